// A document fixture for the container, exclusion and frame tests: blocks
// of text laid out by hand (bounds, one line piece each, its container), so
// the first affected block of an area change can be seen in block flags.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestFixture.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext::testing {

/// One hand-made block: its text, bounds and the container of its line.
struct BlockSpec {
  std::u16string text;
  rectangle bounds;
  int32_t container;
};

class AreasFixture : public EditFixture {
 protected:
  /// Replaces the blocks; each is laid out (flag 0x4) with one line piece.
  void SetBlocks(const std::vector<BlockSpec>& specs) {
    std::vector<std::u16string> texts;
    for (const BlockSpec& spec : specs) {
      texts.push_back(spec.text);
    }
    EditFixture::SetBlocks(texts);
    MemoryLock lock(doc->text_blocks);
    for (size_t i = 0; i < specs.size(); ++i) {
      text_block& block = lock.As<text_block>()[i];
      block.flags = LM_BLOCK_LAID_OUT;
      block.bounds = specs[i].bounds;
      MemoryLock lines(block.lines);
      line_segment* pieces = lines.As<line_segment>();
      pieces[0].flags = 0xCE00;
      pieces[0].container = specs[i].container;
      pieces[0].bounds = specs[i].bounds;
      pieces[1].offset = static_cast<uint16_t>(specs[i].text.size());
      block.last_line = pieces[0];
    }
  }

  /// Three paragraphs in three blocks stacked 100 apart: block 0 in
  /// container 0, blocks 1 and 2 in container 1.
  void ThreeBlocks() {
    SetBlocks({{u"first\r", {0, 0, 100, 200}, 0},
               {u"second\r", {100, 0, 200, 200}, 1},
               {u"third\r", {200, 0, 300, 200}, 1}});
    ClearMarks();
  }

  /// Which blocks are marked for layout (flag 0x1).
  std::vector<bool> Marked() {
    std::vector<bool> marked;
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      marked.push_back((lock.As<text_block>()[i].flags & LM_BLOCK_REBUILD) != 0);
    }
    return marked;
  }

  void ClearMarks() {
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      lock.As<text_block>()[i].flags = LM_BLOCK_LAID_OUT;
    }
    doc->attributes &= ~static_cast<uint32_t>(LM_ATTR_DELETED);
  }

  static bool Same(const rectangle& a, const rectangle& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  }
};

}  // namespace npoveq::richtext::testing
