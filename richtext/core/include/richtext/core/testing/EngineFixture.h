// Test fixture of the engine libraries: started memory globals and engine
// globals, with whichever layers the test installs, and a bare document
// record holding only the globals (for procedures that need no real
// document). Used by tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"

namespace npoveq::richtext::testing {

class EngineFixture : public ::testing::Test {
 protected:
  /// Installs the layers the test runs with (none by default).
  virtual void InstallLayers() {}

  void SetUp() override {
    InstallLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
    document = lorim_rec{};
    document.globals = globals.get();
  }
  void TearDown() override {
    lmShutdown(globals.get());
    lmMemShutdown(&memory);
    InstallMachineLayer(nullptr);
    InstallObjectsLayer(nullptr);
  }
  lorim_rec* Doc() { return &document; }

  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
  lorim_rec document{};
};

/// A font record with counted names.
inline font_info CountedFont(const std::u16string& name, const std::u16string& alternate = u"") {
  font_info font{};
  font.name[0] = static_cast<uint16_t>(name.size());
  std::copy(name.begin(), name.end(), font.name + 1);
  font.alt_name[0] = static_cast<uint16_t>(alternate.size());
  std::copy(alternate.begin(), alternate.end(), font.alt_name + 1);
  return font;
}

/// The engine fixture with one new document (a copy of the globals'
/// default device), locked for the test as doc.
class DocumentFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ref = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
  }
  void TearDown() override {
    if (ref) {
      UnuseMemory(ref);
      lmDispose(ref);
    }
    EngineFixture::TearDown();
  }
  /// Puts the text into the document's one block.
  void SetText(const std::u16string& text) {
    doc->text_size = static_cast<int32_t>(text.size());
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    SetMemorySize(block.text, doc->text_size);
    {
      MemoryLock chars(block.text);
      std::copy(text.begin(), text.end(), chars.As<uint16_t>());
    }
    block.end = doc->text_size;
    *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
    UnuseMemory(doc->text_blocks);
  }

  /// Replaces the document's blocks with one block per string.
  void SetBlocks(const std::vector<std::u16string>& texts) {
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block old;
      GetMemoryRecord(doc->text_blocks, i, &old);
      DisposeNonNilMemory(old.text);
      DisposeNonNilMemory(old.lines);
      DisposeNonNilMemory(old.subrefs);
    }
    SetMemorySize(doc->text_blocks, 0);
    int32_t offset = 0;
    for (const std::u16string& text : texts) {
      memory_ref chars = lmAllocateNewRef(&memory, 2, static_cast<int32_t>(text.size()), 32, 0);
      if (!text.empty()) {
        MemoryLock lock(chars);
        std::copy(text.begin(), text.end(), lock.As<uint16_t>());
      }
      text_block block;
      lmInitTextblock(doc, offset, chars, &block, 0);
      *static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 0)) = block;
      UnuseMemory(doc->text_blocks);
      offset = block.end;
    }
    doc->text_size = offset;
  }

  text_block Block(int32_t index = 0) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, index, &block);
    return block;
  }

  struct LineStart {
    uint16_t offset;
    uint16_t flags;
  };
  /// Replaces the block's line records with these, every other field zero.
  static void SetLineStarts(const text_block& block, const std::vector<LineStart>& starts) {
    SetMemorySize(block.lines, static_cast<int32_t>(starts.size()));
    MemoryLock lock(block.lines);
    line_segment* lines = lock.As<line_segment>();
    for (size_t i = 0; i < starts.size(); ++i) {
      lines[i] = line_segment{};
      lines[i].offset = starts[i].offset;
      lines[i].flags = starts[i].flags;
    }
  }

  /// The block texts, checking that the blocks cover the text in order.
  std::vector<std::u16string> BlockTexts() {
    std::vector<std::u16string> out;
    int32_t expectedBegin = 0;
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block = Block(i);
      EXPECT_EQ(block.begin, expectedBegin) << "block " << i;
      std::u16string text(static_cast<size_t>(GetMemorySize(block.text)), u'\0');
      if (!text.empty()) {
        MemoryLock lock(block.text);
        std::copy_n(lock.As<char16_t>(), text.size(), text.begin());
      }
      EXPECT_EQ(static_cast<int32_t>(text.size()), block.end - block.begin) << "block " << i;
      expectedBegin = block.end;
      out.push_back(text);
    }
    EXPECT_EQ(expectedBegin, doc->text_size);
    return out;
  }

  /// Makes the selection one insertion point at the offset.
  void SetInsertion(int32_t offset) {
    SetMemorySize(doc->selections, 2);
    MemoryLock lock(doc->selections);
    select_point* points = lock.As<select_point>();
    points[0] = select_point{};
    points[0].offset = offset;
    points[0].flags = 0x1;
    points[1] = points[0];
    doc->num_selects = 0;
  }

  /// The character runs, the sentinel included.
  std::vector<style_run> Runs() {
    std::vector<style_run> runs(static_cast<size_t>(GetMemorySize(doc->style_runs)));
    MemoryLock lock(doc->style_runs);
    std::copy_n(lock.As<style_run>(), runs.size(), runs.begin());
    return runs;
  }

  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
};

}  // namespace npoveq::richtext::testing
