// A document fixture for the container, exclusion and frame tests: blocks
// of text laid out by hand (bounds, one line piece each, its container), so
// the first affected block of an area change can be seen in block flags.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext::testing {

/// One hand-made block: its text, bounds and the container of its line.
struct BlockSpec {
  std::u16string text;
  rectangle bounds;
  int32_t container;
};

class AreasFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    globals->ctl_chars[0] = 13;
  }

  /// Replaces the blocks; each is laid out (flag 0x4) with one line piece.
  void SetBlocks(const std::vector<BlockSpec>& specs) {
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block old;
      GetMemoryRecord(doc->text_blocks, i, &old);
      DisposeNonNilMemory(old.text);
      DisposeNonNilMemory(old.lines);
      DisposeNonNilMemory(old.subrefs);
    }
    SetMemorySize(doc->text_blocks, 0);
    int32_t offset = 0;
    for (const BlockSpec& spec : specs) {
      auto size = static_cast<int32_t>(spec.text.size());
      memory_ref chars = lmAllocateNewRef(&memory, 2, size, 32, 0);
      if (size) {
        MemoryLock lock(chars);
        std::copy(spec.text.begin(), spec.text.end(), lock.As<uint16_t>());
      }
      text_block block;
      lmInitTextblock(doc, offset, chars, &block, 0);
      block.flags = LM_BLOCK_LAID_OUT;
      block.bounds = spec.bounds;
      {
        MemoryLock lines(block.lines);
        line_segment* pieces = lines.As<line_segment>();
        pieces[0].flags = 0xCE00;
        pieces[0].container = spec.container;
        pieces[0].bounds = spec.bounds;
        pieces[1].offset = static_cast<uint16_t>(size);
        block.last_line = pieces[0];
      }
      *static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 0)) = block;
      UnuseMemory(doc->text_blocks);
      offset = block.end;
    }
    doc->text_size = offset;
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
