// Fixture of the insertion and deletion tests: a document whose blocks,
// style runs and selection are set up directly, with a character
// information procedure that knows blanks, paragraph ends and tabs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DocumentInt.h"
#include "EditInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext::testing {

inline int32_t EditCharInfo(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t,
                            int32_t index, int32_t mask) {
  uint16_t c = text[index];
  int32_t bits = 0;
  if (c == u' ') bits |= 0x1 | 0x2;
  if (c == 13) bits |= 0x100;
  if (c == 9) bits |= 0x400;
  return bits & mask;
}

class EditFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    globals->ctl_chars[0] = 13;
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(EditCharInfo);
  }

  std::u16string Text() {
    std::u16string all;
    for (const std::u16string& piece : BlockTexts()) {
      all += piece;
    }
    return all;
  }

  /// Adds count distinct character styles (bold 1, 2, ...) and returns the
  /// index of the first.
  uint16_t AddStyles(int count) {
    uint16_t first = static_cast<uint16_t>(GetMemorySize(doc->style_list));
    style_info base;
    GetMemoryRecord(doc->style_list, 0, &base);
    for (int i = 0; i < count; ++i) {
      style_info style = base;
      style.styles[LM_STYLE_BOLD] = static_cast<int16_t>(i + 1);
      style.use_count = 1;
      *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = style;
      UnuseMemory(doc->style_list);
    }
    return first;
  }

  /// Replaces a run list with the (offset, index) pairs and its sentinel.
  void SetRuns(memory_ref list, const std::vector<std::pair<int32_t, uint16_t>>& runs) {
    SetMemorySize(list, static_cast<int32_t>(runs.size() + 1));
    MemoryLock lock(list);
    style_run* out = lock.As<style_run>();
    for (size_t i = 0; i < runs.size(); ++i) {
      out[i] = style_run{runs[i].first, runs[i].second, 0};
    }
    out[runs.size()] = style_run{doc->text_size + 2, runs.back().second, 0};
  }

  /// The (offset, index) pairs of a run list without its sentinel.
  std::vector<std::pair<int32_t, uint16_t>> RunPairs(memory_ref list) {
    std::vector<std::pair<int32_t, uint16_t>> out;
    int32_t count = GetMemorySize(list);
    MemoryLock lock(list);
    for (int32_t i = 0; i + 1 < count; ++i) {
      out.emplace_back(lock.As<style_run>()[i].offset, lock.As<style_run>()[i].index);
    }
    return out;
  }

  /// Sets the selection: one point (an insertion point) or ranges of two.
  void Select(const std::vector<int32_t>& offsets) {
    int32_t count = std::max<int32_t>(2, static_cast<int32_t>(offsets.size()));
    SetMemorySize(doc->selections, count);
    MemoryLock lock(doc->selections);
    select_point* points = lock.As<select_point>();
    for (int32_t i = 0; i < count; ++i) {
      points[i] = select_point{};
      points[i].offset = offsets[std::min<size_t>(static_cast<size_t>(i), offsets.size() - 1)];
    }
    doc->num_selects = offsets.size() > 1 ? static_cast<uint16_t>(offsets.size() / 2) : 0;
  }

  std::vector<select_point> Points() {
    std::vector<select_point> out(static_cast<size_t>(GetMemorySize(doc->selections)));
    MemoryLock lock(doc->selections);
    std::copy_n(lock.As<select_point>(), out.size(), out.begin());
    return out;
  }

  int32_t InsertRaw(const std::u16string& text, int32_t offset, paginate_info* info = nullptr,
                    int16_t dataType = 2) {
    return lmInsertRawData(doc, reinterpret_cast<const uint16_t*>(text.data()),
                           static_cast<int32_t>(text.size()), offset, info, dataType);
  }
};

}  // namespace npoveq::richtext::testing
