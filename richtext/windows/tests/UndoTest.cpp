// Undo records: typed runs, deleted characters, cleared and pasted text
// and inserted data undone and redone, with the change counter and the
// record's kind and reference value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/LorimQueries.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

class UndoTest : public testing::SelectDocumentTest {
 protected:
  void TearDown() override {
    for (memory_ref undo : records) lmDisposeUndo(undo);
    for (lm_ref scrap : scraps) lmDispose(scrap);
    SelectDocumentTest::TearDown();
  }
  // Adds a non-zero record only once, because lmPrepareUndo hands back the same record while a run
  // is being extended; without this check TearDown would dispose of that record once for every
  // keystroke.
  memory_ref Keep(memory_ref undo) {
    if (undo && std::find(records.begin(), records.end(), undo) == records.end()) records.push_back(undo);
    return undo;
  }
  // Reads the whole text block by block. Each pass finds the block holding `at`, copies from `at`
  // to the block's end, then moves on to that end. Each lookup is paired with one UnuseMemory of
  // text_blocks. For example, blocks 0..4 and 4..7 take two passes, starting at 0 and then at 4.
  std::u16string Text() {
    std::u16string all;
    for (int32_t at = 0; at < doc->text_size;) {
      text_block* block = lmFindTextBlock(doc, at, nullptr, 0, 1);
      {
        MemoryLock text(block->text);
        const auto* units = text.As<char16_t>();
        all.append(units + (at - block->begin), units + (block->end - block->begin));
      }
      at = block->end;
      UnuseMemory(doc->text_blocks);
    }
    return all;
  }
  // An offset of -1 inserts at the selection. With the selection at 1 in "ab", putting "x" gives
  // "axb".
  void Put(const std::u16string& text, int32_t offset = -1) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), offset,
             2, 0, 0);
  }
  select_pair Selection() {
    select_pair range{};
    lmGetSelection(ref, &range.begin, &range.end);
    return range;
  }
  // Sets one style element over [begin, end). The mask of -1 on that element alone leaves every
  // other element of the range as it was.
  void Style(int32_t begin, int32_t end, int element) {
    style_info style{};
    style_info mask{};
    style.styles[element] = 1;
    mask.styles[element] = -1;
    const select_pair range{begin, end};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  // Reads the style at one offset, then releases style_list before answering.
  bool Has(int32_t offset, int element) {
    const bool set = lmFindTextStyle(doc, offset)->styles[element] != 0;
    UnuseMemory(doc->style_list);
    return set;
  }
  std::vector<memory_ref> records;
  std::vector<lm_ref> scraps;
};

// Each lmPrepareUndo gets the previous record, so the three keys share one record and a single
// lmUndo removes "xyz". Passing 1 asks for a redo record, whose kind is the negated kind read as
// uint16.
TEST_F(UndoTest, TypedCharactersMakeOneRecordUndoneAtOnce) {
  Put(u"ab");
  lmSetSelection(ref, 1, 1, 0, 0);
  memory_ref undo = 0;
  for (char16_t key : std::u16string(u"xyz")) {
    memory_ref next = lmPrepareUndo(ref, LM_UNDO_KEYS, reinterpret_cast<void*>(static_cast<uintptr_t>(undo)));
    ASSERT_TRUE(undo == 0 || next == undo) << "the run is extended";
    undo = Keep(next);
    Put(std::u16string(1, key));
  }
  ASSERT_EQ(Text(), u"axyzb");
  EXPECT_EQ(lmUndoType(undo), LM_UNDO_KEYS);
  memory_ref redo = Keep(lmUndo(ref, undo, 1, 0));
  EXPECT_EQ(Text(), u"ab");
  EXPECT_EQ(lmUndoType(redo), static_cast<uint16_t>(-LM_UNDO_KEYS));
  lmUndo(ref, redo, 0, 0);
  EXPECT_EQ(Text(), u"axyzb");
}

// Bold covers offsets 1 and 2 ("BC"). Backspaces from 4 delete d, then C, then B. Forward deletes
// at 1 remove B, C and d, since the text closes up each time. Both cases leave "ae", and undo must
// bring back bold on 1 and 2 but not on 3.
TEST_F(UndoTest, BackspaceAndForwardDeleteRunsComeBackWithTheirStyles) {
  struct Case {
    const char* name;
    int16_t kind;
    int32_t insertion;
    std::vector<select_pair> deletes;
  };
  const std::vector<Case> cases = {
      {"backspaces", LM_UNDO_BACKSPACE_KEYS, 4, {{3, 4}, {2, 3}, {1, 2}}},
      {"forward deletes", LM_UNDO_FORWARD_KEYS, 1, {{1, 2}, {1, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the fixture so each case begins from a fresh document.
    TearDown();
    SetUp();
    Put(u"aBCde");
    Style(1, 3, LM_STYLE_BOLD);
    lmSetSelection(ref, c.insertion, c.insertion, 0, 0);
    memory_ref undo = 0;
    for (const select_pair& range : c.deletes) {
      memory_ref next = lmPrepareUndo(ref, c.kind, reinterpret_cast<void*>(static_cast<uintptr_t>(undo)));
      ASSERT_TRUE(undo == 0 || next == undo);
      undo = Keep(next);
      lmDelete(ref, &range, 0);
    }
    ASSERT_EQ(Text(), u"ae");
    lmUndo(ref, undo, 0, 0);
    EXPECT_EQ(Text(), u"aBCde");
    EXPECT_TRUE(Has(1, LM_STYLE_BOLD));
    EXPECT_TRUE(Has(2, LM_STYLE_BOLD));
    EXPECT_FALSE(Has(3, LM_STYLE_BOLD));
  }
}

// A backspace at offset 0 or a forward delete at the end (3 of "abc") has nothing to remove, so
// lmPrepareUndo answers with the record it was given.
TEST_F(UndoTest, NothingToDeleteReturnsThePreviousRecord) {
  Put(u"abc");
  memory_ref previous = Keep(lmPrepareUndo(ref, LM_UNDO_INSERT_DATA, nullptr));
  ASSERT_NE(previous, 0u);
  lmSetSelection(ref, 0, 0, 0, 0);
  EXPECT_EQ(
      lmPrepareUndo(ref, LM_UNDO_BACKSPACE_KEYS, reinterpret_cast<void*>(static_cast<uintptr_t>(previous))),
      previous);
  lmSetSelection(ref, 3, 3, 0, 0);
  EXPECT_EQ(
      lmPrepareUndo(ref, LM_UNDO_FORWARD_KEYS, reinterpret_cast<void*>(static_cast<uintptr_t>(previous))),
      previous);
}

// The scrap holds "abc" copied from a separate document. Pasting it over 2..5 replaces "234",
// giving "01abc56". Undo must restore both the text and the 2..5 selection, and lower the change
// counter by one.
TEST_F(UndoTest, PasteOverASelectionIsUndoneAndRedone) {
  lm_ref source = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  scraps.push_back(source);
  lmInsert(source, reinterpret_cast<const uint16_t*>(u"abc"), 3, 0, 2, 0, 0);
  const select_pair all{0, 3};
  lm_ref scrap = lmCopy(source, &all);
  scraps.push_back(scrap);

  Put(u"0123456");
  lmSetSelection(ref, 2, 5, 0, 0);
  memory_ref undo =
      Keep(lmPrepareUndo(ref, LM_UNDO_PASTE_SCRAP, reinterpret_cast<void*>(static_cast<uintptr_t>(scrap))));
  lmPaste(ref, scrap, -1, 0, 0);
  ASSERT_EQ(Text(), u"01abc56");
  const int32_t counter = lmGetChangeCtr(ref);

  memory_ref redo = Keep(lmUndo(ref, undo, 1, 0));
  EXPECT_EQ(Text(), u"0123456");
  EXPECT_EQ(Selection().begin, 2);
  EXPECT_EQ(Selection().end, 5);
  EXPECT_EQ(lmGetChangeCtr(ref), counter - 1);
  EXPECT_EQ(lmUndoType(redo), 0xFFFB);

  lmUndo(ref, redo, 0, 0);
  EXPECT_EQ(Text(), u"01abc56");
  EXPECT_EQ(lmGetChangeCtr(ref), counter);
}

// Clearing 1..3 removes the italic "bc". Undo brings back the text and its italic, since 1 is
// italic again and 3 is not. Undoing the redo record yields a record of the plain clear kind, and
// the counter returns to its value after the clear.
TEST_F(UndoTest, ClearUndoneThenDoneAgainMovesTheCounterDownAndUp) {
  Put(u"abcdef");
  Style(1, 3, LM_STYLE_ITALIC);
  lmSetSelection(ref, 1, 3, 0, 0);
  memory_ref undo = Keep(lmPrepareUndo(ref, LM_UNDO_CLEAR, nullptr));
  lmDelete(ref, nullptr, 0);
  ASSERT_EQ(Text(), u"adef");
  const int32_t counter = lmGetChangeCtr(ref);

  memory_ref redo = Keep(lmUndo(ref, undo, 1, 0));
  EXPECT_EQ(Text(), u"abcdef");
  EXPECT_TRUE(Has(1, LM_STYLE_ITALIC));
  EXPECT_FALSE(Has(3, LM_STYLE_ITALIC));
  EXPECT_EQ(lmGetChangeCtr(ref), counter - 1);
  EXPECT_EQ(lmUndoType(redo), static_cast<uint16_t>(-LM_UNDO_CLEAR));

  memory_ref again = Keep(lmUndo(ref, redo, 1, 0));
  EXPECT_EQ(Text(), u"adef");
  EXPECT_EQ(lmGetChangeCtr(ref), counter);
  EXPECT_EQ(lmUndoType(again), LM_UNDO_CLEAR);
}

TEST_F(UndoTest, InsertedDataIsRemovedAndPutBack) {
  struct Case {
    const char* name;
    int16_t kind;
    std::vector<int32_t> values;
  };
  const std::vector<Case> cases = {
      {"count at the insertion point", LM_UNDO_INSERT_DATA, {2}},
      {"a pair at an offset", LM_UNDO_INSERT_PAIR, {1}},
      {"a range", LM_UNDO_INSERT_RANGE, {1, 2}},
  };
  // The values go in through a non-const pointer, so each case works on a copy. Undo takes "XY"
  // back out, and the redo record puts it back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Put(u"abc");
    lmSetSelection(ref, 1, 1, 0, 0);
    std::vector<int32_t> values = c.values;
    memory_ref undo = Keep(lmPrepareUndo(ref, c.kind, values.data()));
    Put(u"XY", 1);
    ASSERT_EQ(Text(), u"aXYbc");
    memory_ref redo = Keep(lmUndo(ref, undo, 1, 0));
    EXPECT_EQ(Text(), u"abc");
    ASSERT_NE(redo, 0u);
    lmUndo(ref, redo, 0, 0);
    EXPECT_EQ(Text(), u"aXYbc");
  }
}

// With no record, the kind and reference value both read 0 and setting a value has no effect.
TEST_F(UndoTest, KindAndReferenceValueOfARecord) {
  EXPECT_EQ(lmUndoType(0), 0);
  EXPECT_EQ(lmGetUndoRefCon(0), 0);
  lmSetUndoRefCon(0, 5);  // no record: nothing happens
  Put(u"abc");
  memory_ref undo = Keep(lmPrepareUndo(ref, LM_UNDO_FORMATS, nullptr));
  EXPECT_EQ(lmUndoType(undo), LM_UNDO_FORMATS);
  lmSetUndoRefCon(undo, 77);
  EXPECT_EQ(lmGetUndoRefCon(undo), 77);
}

// The whole text is selected before preparing, so the format record covers the underline later set
// on 2..4.
TEST_F(UndoTest, FormatChangesAreUndoneAndRedone) {
  Put(u"abcdef");
  lmSetSelection(ref, 0, 6, 0, 0);
  memory_ref undo = Keep(lmPrepareUndo(ref, LM_UNDO_FORMATS, nullptr));
  Style(2, 4, LM_STYLE_UNDERLINE);
  ASSERT_TRUE(Has(2, LM_STYLE_UNDERLINE));
  memory_ref redo = Keep(lmUndo(ref, undo, 1, 0));
  EXPECT_FALSE(Has(2, LM_STYLE_UNDERLINE));
  lmUndo(ref, redo, 0, 0);
  EXPECT_TRUE(Has(2, LM_STYLE_UNDERLINE));
}

}  // namespace
}  // namespace npoveq::richtext::windows
