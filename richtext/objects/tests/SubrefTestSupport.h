// The fixture of the subref tests: a document on the "Fixed Test" face
// with the engine's layers installed, and helpers that insert subrefs,
// build a nesting of three levels and read back the current text and the
// entered chain.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryInt.h"
#include "richtext/objects/LorimObjects.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::objects::testing {

/// The live blocks of the memory manager with the id (every block for 0).
inline int32_t LiveBlocks(lmm_globals* memory, int32_t id = 0) {
  const auto* directory = static_cast<const MasterDirectory*>(memory->master_directory);
  int32_t count = 0;
  for (MasterBlock master : directory->blocks) {
    for (int slot = 0; slot < LM_MASTER_SLOTS; ++slot) {
      if (master[slot] && (id == 0 || master[slot]->mem_id == id)) {
        ++count;
      }
    }
  }
  return count;
}

/// A style change that makes text bold: the values, with its mask.
inline style_info BoldChange(style_info* mask) {
  style_info bold{};
  lmInitStyleMask(mask, 0);
  bold.styles[LM_STYLE_BOLD] = 1;
  mask->styles[LM_STYLE_BOLD] = -1;
  return bold;
}

/// Marks the whole document for layout from nothing: every block of the
/// main text and of every subref in it, and every cached measure.
inline void MarkWholeLayout(lorim_rec* doc) {
  const select_pair all{0, doc->text_size};
  lmInvalSubrefSelect(doc, &all);
  lmInvalCharLocs(doc);
  MemoryLock blocks(doc->text_blocks);
  for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
    blocks.As<text_block>()[i].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
  }
}

class SubrefDocumentTest : public windows::testing::SelectDocumentTest {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }

  /// Inserts a new subref at offset of the current text, holding text; the
  /// flags are given to record 0 first.
  memory_ref AddSubref(int32_t offset, const std::u16string& text, uint32_t flags = 0) {
    memory_ref subref = lmNewSubRef(&memory);
    EXPECT_NE(subref, 0u);
    if (flags) {
      MemoryLock lock(subref);
      lock.As<subref_rec>()->flags = flags;
    }
    lmInsertSubRef(ref, subref, offset, 0, 0, reinterpret_cast<const uint16_t*>(text.data()),
                   static_cast<int32_t>(text.size()), 0);
    return subref;
  }

  /// A subref holding outerText at offset of the main text, and in it at 1 a
  /// subref holding innerText; outer first. Nothing is left entered.
  std::vector<memory_ref> AddTwoLevels(int32_t offset, const std::u16string& outerText,
                                       const std::u16string& innerText) {
    const memory_ref outer = AddSubref(offset, outerText);
    lmUseSubRef(doc, outer, nullptr, nullptr);
    const memory_ref inner = AddSubref(1, innerText);
    lmRestoreSubRefs(doc, 0);
    return {outer, inner};
  }

  /// The main text "ab\7cd" whose subref holds "x\7y", whose subref holds
  /// "p\7q", whose subref holds "deep"; outermost first. Nothing is left
  /// entered.
  std::vector<memory_ref> BuildThreeLevels(uint32_t innerFlags = 0, uint32_t middleFlags = 0) {
    LayOut(u"abcd");
    std::vector<memory_ref> levels;
    levels.push_back(AddSubref(2, u"xy"));
    lmUseSubRef(doc, levels[0], nullptr, nullptr);
    levels.push_back(AddSubref(1, u"pq", middleFlags));
    lmUseSubRef(doc, levels[1], nullptr, nullptr);
    levels.push_back(AddSubref(1, u"deep", innerFlags));
    lmRestoreSubRefs(doc, 0);
    return levels;
  }

  /// Enters the levels from the outermost.
  void EnterAll(const std::vector<memory_ref>& levels) {
    for (memory_ref level : levels) {
      lmUseSubRef(doc, level, nullptr, nullptr);
    }
  }

  /// The entered subrefs, outermost first, without leaving them.
  std::vector<memory_ref> Entered() {
    memory_ref state = lmGetSubrefState(doc, 0);
    std::vector<memory_ref> entered;
    if (state) {
      entered.resize(static_cast<size_t>(GetMemorySize(state)));
      {
        MemoryLock lock(state);
        std::copy_n(lock.As<memory_ref>(), entered.size(), entered.begin());
      }
      DisposeMemory(state);
    }
    return entered;
  }

  /// The characters of the current text.
  std::u16string CurrentText() { return TextOfBlocks(doc->text_blocks); }

  /// The characters of a text block list.
  static std::u16string TextOfBlocks(memory_ref blocks) {
    std::u16string text;
    for (int32_t i = 0; i < GetMemorySize(blocks); ++i) {
      text_block block;
      GetMemoryRecord(blocks, i, &block);
      std::u16string part(static_cast<size_t>(block.end - block.begin), u'\0');
      if (!part.empty()) {
        MemoryLock chars(block.text);
        std::copy_n(chars.As<char16_t>(), part.size(), part.begin());
      }
      text += part;
    }
    return text;
  }

  /// Nests count new subrefs, one in the other, below root: each parent's
  /// text becomes one placeholder for its child. The subrefs, root first.
  std::vector<memory_ref> Nest(memory_ref root, int32_t count) {
    std::vector<memory_ref> chain{root};
    for (int32_t i = 0; i < count; ++i) {
      const memory_ref parent = chain.back();
      const memory_ref child = lmNewSubRef(&memory);
      {
        MemoryLock lock(child);
        lock.As<subref_rec>()->parent = parent;
        lock.As<subref_rec>()->unique_id = 1000 + i;
      }
      MemoryLock lock(parent);
      subref_rec& record = *lock.As<subref_rec>();
      MemoryLock blocks(record.text_blocks);
      text_block& block = *blocks.As<text_block>();
      SetMemorySize(block.text, 1);
      {
        MemoryLock text(block.text);
        *text.As<uint16_t>() = LM_SUBREF_CHAR;
      }
      block.end = 1;
      record.text_size = 1;
      *static_cast<memory_ref*>(AppendMemory(block.subrefs, 1, 0)) = child;
      UnuseMemory(block.subrefs);
      chain.push_back(child);
    }
    return chain;
  }

  /// A copy of record index of a subref.
  static subref_rec Record(memory_ref subref, int32_t index = 0) {
    subref_rec record;
    GetMemoryRecord(subref, index, &record);
    return record;
  }
};

}  // namespace npoveq::richtext::objects::testing
