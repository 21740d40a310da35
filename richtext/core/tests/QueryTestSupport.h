// A document with hand-made lines and a small character-information
// procedure, for the queries, typing and line-query tests of the core
// (no Windows layer: classes and positions are exact by construction).
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext::testing {

/// Classes like the Windows layer's for the characters the tests use:
/// blanks and punctuation break words, letters are 0x20, 13 and 10 end
/// paragraphs and lines, 31 is the soft hyphen, quotes carry their classes,
/// and a style of several units per character gives first/middle/last.
inline int32_t TestCharInfo(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t, int32_t, int32_t,
                            int32_t index, int32_t mask) {
  const style_info* style = walk->cur_style;
  if ((doc->attributes & LM_ATTR_HIDE_HIDDEN) && style->styles[LM_STYLE_HIDDEN]) {
    return 0;
  }
  uint16_t c = text[index];
  uint32_t bits = 0;
  int32_t n = style->aux_short_1 + 1;
  if (n > 1) {
    int32_t runStart = walk->cur_style_run ? walk->cur_style_run->offset : 0;
    int32_t position = (walk->offset + index - runStart) % n;
    bits = position == 0 ? 0x806 : (position == n - 1 ? 0x1036 : 0x2000);
  } else if (c == 13) {
    bits = 0x147;
  } else if (c == 10) {
    bits = 0x247;
  } else if (c == 9) {
    bits = 0x447;
  } else if (c == 31) {
    bits = 0x39 | 0x40;
  } else if (c == ' ') {
    bits = 0x7;
  } else if (c == '"') {
    bits = 0x04000014;
  } else if (c == '\'') {
    bits = 0x0C000014;
  } else if (c < 0x30 || (c >= 0x3A && c <= 0x40)) {
    bits = 0x14;
  } else {
    bits = 0x30;
  }
  return static_cast<int32_t>(bits & static_cast<uint32_t>(mask));
}

/// Every character advances 10 units.
inline void TestMeasure(lorim_rec*, style_walk*, const uint16_t*, int32_t length, uint16_t,
                        int32_t* positions, uint16_t* classes, int16_t, int32_t, int16_t, int16_t) {
  for (int32_t i = 0; i < length; ++i) {
    positions[i + 1] = positions[i] + 10;
    if (classes) {
      classes[i] = 0;
    }
  }
}

/// The piece under the point and the nearer character boundary in it (10
/// units a character); a point beside every piece takes the nearest line.
inline void TestPointToOffset(lorim_rec* doc, co_ordinate* point, int32_t, select_point* out) {
  int32_t found = 0;
  int32_t blocks = GetMemorySize(doc->text_blocks);
  for (int32_t b = 0; b < blocks; ++b) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, b, &block);
    int32_t n = GetMemorySize(block.lines);
    std::vector<line_segment> lines(static_cast<size_t>(n));
    {
      MemoryLock lock(block.lines);
      std::copy_n(lock.As<line_segment>(), n, lines.begin());
    }
    for (int32_t j = 0; j + 1 < n && lines[j].flags != 0xFFFF; ++j) {
      const line_segment& p = lines[j];
      if (point->v < p.bounds.top || point->v >= p.bounds.bottom) {
        continue;
      }
      int32_t last = lines[j + 1].offset;
      if (point->h < p.bounds.left) {
        found = block.begin + p.offset;
      } else {
        int32_t at = p.offset + (point->h - p.bounds.left + 5) / 10;
        found = block.begin + std::min(at, last);
        if (point->h >= p.bounds.right && !(p.flags & 0x8000)) {
          continue;
        }
      }
      out->offset = found;
      return;
    }
  }
  out->offset = found;
}

struct TestPiece {
  uint16_t offset;
  uint16_t flags;
  int32_t left, right;
  int32_t top = 0;
};

class QueryDocumentFixture : public DocumentFixture {
 protected:
  static constexpr int32_t kLineHeight = 20;

  void SetUp() override {
    DocumentFixture::SetUp();
    // The machine layer's control characters and quote display characters.
    static constexpr uint16_t kControls[14] = {13, 10, 9, 31, 8, 12, 14, 28, 29, 30, 31, 127, 27, 0};
    std::copy(std::begin(kControls), std::end(kControls), globals->ctl_chars);
    static constexpr uint16_t kQuotes[4] = {8216, 8217, 8220, 8221};
    for (int i = 0; i < 4; ++i) {
      globals->display_chars[11 + i] = lm_display_char{1, {kQuotes[i], 0, 0}};
    }
    for (style_info* style :
         {static_cast<style_info*>(UseMemory(doc->style_list)), &globals->default_style}) {
      style->procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(TestCharInfo);
      style->procs.slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(TestMeasure);
    }
    UnuseMemory(doc->style_list);
    doc->hooks.slot[LM_HOOK_PT2OFFSET] = HookSlot<LM_HOOK_PT2OFFSET>(TestPointToOffset);
  }

  /// The first block's line list; pieces without a top take the row of
  /// their line (every 0x0400 starts a new row).
  void SetLines(const std::vector<TestPiece>& pieces, int32_t blockIndex = 0) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, blockIndex, &block);
    std::vector<line_segment> lines;
    int32_t row = -1;
    for (const TestPiece& p : pieces) {
      if (p.flags & 0x0400) {
        ++row;
      }
      line_segment s{};
      s.offset = p.offset;
      s.flags = p.flags;
      int32_t top = p.top ? p.top : std::max(row, 0) * kLineHeight;
      s.bounds = rectangle{top, p.left, top + kLineHeight, p.right};
      s.descent = 4;
      lines.push_back(s);
    }
    line_segment end{};
    end.offset = static_cast<uint16_t>(block.end - block.begin);
    end.flags = 0xFFFF;
    end.bounds = lines.empty() ? rectangle{} : lines.back().bounds;
    lines.push_back(end);
    SetMemorySize(block.lines, static_cast<int32_t>(lines.size()));
    {
      MemoryLock lock(block.lines);
      std::copy(lines.begin(), lines.end(), lock.As<line_segment>());
    }
    block.flags = LM_BLOCK_LAID_OUT;
    block.bounds = rectangle{};
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      lmLineUnionRect(&lines[i], &block.bounds);
    }
    PutBlock(blockIndex, block);
  }

  /// Cuts the text into blocks at the given offsets (after SetText).
  void SplitBlocks(const std::vector<int32_t>& cuts) {
    text_block whole;
    GetMemoryRecord(doc->text_blocks, 0, &whole);
    std::u16string text(static_cast<size_t>(doc->text_size), u'\0');
    {
      MemoryLock chars(whole.text);
      std::copy_n(chars.As<uint16_t>(), text.size(), text.begin());
    }
    std::vector<int32_t> bounds{0};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(doc->text_size);
    SetMemorySize(whole.text, bounds[1]);
    whole.end = bounds[1];
    PutBlock(0, whole);
    for (size_t i = 1; i + 1 < bounds.size(); ++i) {
      memory_ref chars = lmAllocateNewRef(&memory, 2, bounds[i + 1] - bounds[i], 32, 0);
      {
        MemoryLock lock(chars);
        std::copy(text.begin() + bounds[i], text.begin() + bounds[i + 1], lock.As<char16_t>());
      }
      text_block block;
      lmInitTextblock(doc, bounds[i], chars, &block, 0);
      auto* added = static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 1));
      *added = block;
      UnuseMemory(doc->text_blocks);
    }
  }

  void PutBlock(int32_t index, const text_block& block) {
    MemoryLock lock(doc->text_blocks);
    lock.As<text_block>()[index] = block;
  }

  text_block Block(int32_t index = 0) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, index, &block);
    return block;
  }

  /// A copy of a block's line list, the closing record included.
  std::vector<line_segment> Lines(int32_t blockIndex = 0) {
    text_block block = Block(blockIndex);
    std::vector<line_segment> lines(static_cast<size_t>(GetMemorySize(block.lines)));
    MemoryLock lock(block.lines);
    std::copy_n(lock.As<line_segment>(), lines.size(), lines.begin());
    return lines;
  }

  /// The selection point at index.
  select_point Point(int index) {
    select_point point;
    GetMemoryRecord(doc->selections, index, &point);
    return point;
  }

  void SetCounts(int32_t index, uint16_t lines, uint16_t pars, int32_t firstLine, int32_t firstPar) {
    text_block block = Block(index);
    block.line_count = lines;
    block.par_count = pars;
    block.first_line = firstLine;
    block.first_par = firstPar;
    PutBlock(index, block);
  }

  std::u16string Text() {
    std::u16string out;
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block = Block(i);
      if (!block.text) {
        continue;
      }
      MemoryLock chars(block.text);
      out.append(chars.As<char16_t>(), static_cast<size_t>(GetMemorySize(block.text)));
    }
    return out;
  }
};

}  // namespace npoveq::richtext::testing
