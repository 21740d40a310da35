// Typed keys through lmInsert: refusal, buffering, runs, the editing keys at
// both ends of the text, smart quotes, the soft hyphen, table keys and
// vertical moves (within a block and across a block boundary).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {
namespace {

// Editing keys are single code units sent through lmInsert like typed text; code 31 also serves as
// the stored soft hyphen, as ATypedSoftHyphenIsInsertedAndCode31MovesDown checks.
constexpr uint16_t kBackspace = 8;
constexpr uint16_t kLeft = 28;
constexpr uint16_t kRight = 29;
constexpr uint16_t kUp = 30;
constexpr uint16_t kDown = 31;
constexpr uint16_t kDelete = 127;

// Read by the insert-query hook; SetUp sets it back to 0 so a test that leaves it at 1 cannot make
// later tests buffer their keys.
int16_t gMoreKeysWaiting = 0;
// Nonzero tells lmInsert that more keys are coming; with a nonzero draw mode the tests then expect
// the keys to be held in pending_keys instead of inserted.
int16_t MoreKeysWaiting(lorim_rec*, const uint16_t*, int32_t) { return gMoreKeysWaiting; }

class TypingTest : public testing::QueryDocumentFixture {
 protected:
  void SetUp() override {
    QueryDocumentFixture::SetUp();
    gMoreKeysWaiting = 0;
    // Installed on each test's fresh document, so every lmInsert in these tests asks this hook.
    doc->hooks.slot[LM_HOOK_INSERT_QUERY] = HookSlot<LM_HOOK_INSERT_QUERY>(MoreKeysWaiting);
  }
  void TearDown() override {
    // Removes any selection services a test installed, so the next test starts without table or
    // extension callbacks.
    InstallSelectionServices(nullptr);
    QueryDocumentFixture::TearDown();
  }
  // Offset -1 puts the keys at the current insertion point; the result is lmInsert's, 0 when
  // typing is refused or the keys wait and 1 when waiting keys were flushed.
  int32_t Type(const std::u16string& keys, int16_t modifiers = 0, int16_t dataType = 0,
               int16_t drawMode = 0) {
    return lmInsert(ref, reinterpret_cast<const uint16_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                    -1, dataType, modifiers, drawMode);
  }
  int32_t Key(uint16_t key, int16_t modifiers = 0) {
    return Type(std::u16string(1, static_cast<char16_t>(key)), modifiers);
  }
  int32_t Insertion() { return lmCurrentInsertion(doc); }
};

// Each of the three attribute bits is set alone and cleared again, so every pass checks only its
// own bit; the attributes2 bit is checked last.
TEST_F(TypingTest, TypingIsRefusedWhereItIsOff) {
  SetText(u"abc");
  for (uint32_t off : {0x8u, 0x10000u, 0x20000u}) {
    SCOPED_TRACE(off);
    doc->attributes |= off;
    EXPECT_EQ(Type(u"xy"), 0);
    EXPECT_EQ(Text(), u"abc");
    doc->attributes &= ~off;
  }
  doc->attributes2 |= 0x40000;
  EXPECT_EQ(Type(u"xy"), 0);
  EXPECT_EQ(Text(), u"abc");
}

TEST_F(TypingTest, RunsGoInAtTheInsertionPoint) {
  SetText(u"ad");
  SetInsertion(1);
  Type(u"bc");
  EXPECT_EQ(Text(), u"abcd");
  EXPECT_EQ(Insertion(), 3);
  // An explicit offset becomes the insertion point first.
  lmInsert(ref, reinterpret_cast<const uint16_t*>(u"!"), 1, 0, 0, 0, 0);
  EXPECT_EQ(Text(), u"!abcd");
}

TEST_F(TypingTest, KeysWaitWhileMoreAreComingUnlessTheyEdit) {
  SetText(u"");
  gMoreKeysWaiting = 1;
  // Draw mode 2 with more keys coming: nothing is inserted, the two keys are stored and the draw
  // mode is remembered for the flush.
  EXPECT_EQ(Type(u"ab", 0, 0, 2), 0);
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 2);
  EXPECT_EQ(doc->pending_draw_mode, 2);
  // Without drawing nothing waits; flushing the waiting keys counts.
  EXPECT_EQ(Type(u"c", 0, 0, 0), 1);
  EXPECT_EQ(Text(), u"abc");
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);
  EXPECT_EQ(doc->pending_draw_mode, 0);

  Type(u"de", 0, 1, 2);  // data type 1 waits without asking
  EXPECT_EQ(Text(), u"abc");
  std::u16string withBackspace = u"f";
  withBackspace += static_cast<char16_t>(kBackspace);
  Type(withBackspace, 0, 0, 0);  // an editing key flushes and is performed
  EXPECT_EQ(Text(), u"abcde");
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);

  // The keys wait again; lmInsertPendingKeys returns 1 when it inserted waiting keys and 0 on the
  // next call, when none are left.
  gMoreKeysWaiting = 1;
  Type(u"gh", 0, 0, 2);
  gMoreKeysWaiting = 0;
  EXPECT_EQ(lmInsertPendingKeys(ref), 1);
  EXPECT_EQ(Text(), u"abcdegh");
  EXPECT_EQ(lmInsertPendingKeys(ref), 0);
}

TEST_F(TypingTest, AnEditingKeyAmongWaitingKeysIsPerformedAtOnce) {
  SetText(u"abc");
  SetInsertion(3);
  gMoreKeysWaiting = 1;
  std::u16string keys = u"x";
  keys += static_cast<char16_t>(kBackspace);
  Type(keys, 0, 0, 2);
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);
  EXPECT_EQ(Text(), u"abc");  // typed and taken back
  gMoreKeysWaiting = 0;
}

// With the attribute set, a right arrow from 1 lands on 3, skipping 2, the place just before the
// line end; without it the caret stops on 2.
TEST_F(TypingTest, WithPairedLineEndsTheCaretSkipsThePlaceBeforeALineEnd) {
  SetText(u"ab\ncd");
  doc->attributes |= LM_ATTR_LINE_END_JOINS;
  SetInsertion(1);
  Key(kRight);
  EXPECT_EQ(Insertion(), 3);
  doc->attributes &= ~static_cast<uint32_t>(LM_ATTR_LINE_END_JOINS);
  SetInsertion(1);
  Key(kRight);
  EXPECT_EQ(Insertion(), 2);
}

// After a single 300-key run the test expects inserted_since_repair to read 0 again.
TEST_F(TypingTest, ALongTypedRunRepairsTheBlockList) {
  SetText(u"");
  Type(std::u16string(300, u'x'));
  EXPECT_EQ(doc->inserted_since_repair, 0);
}

TEST_F(TypingTest, BackspaceAndDeleteAtBothEnds) {
  SetText(u"abc");
  struct Case {
    const char* name;
    int32_t at;
    uint16_t key;
    std::u16string text;
    int32_t insertion;
  } cases[] = {
      {"backspace at the start", 0, kBackspace, u"abc", 0}, {"delete at the end", 3, kDelete, u"abc", 3},
      {"backspace at the end", 3, kBackspace, u"ab", 2},    {"delete at the start", 0, kDelete, u"bc", 0},
      {"backspace inside", 2, kBackspace, u"ac", 1},
  };
  // Each case starts from "abc"; change_ctr must rise only when the text changed, so a backspace
  // at 0 or a delete at 3 counts as no change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(u"abc");
    SetInsertion(c.at);
    int32_t changes = doc->change_ctr;
    Key(c.key);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(Insertion(), c.insertion);
    EXPECT_EQ(doc->change_ctr > changes, c.text != u"abc");
  }
}

TEST_F(TypingTest, DeleteKeysTakeTheSelectedRange) {
  SetText(u"abcdef");
  // Clears any selection first, so the list set below is the only range.
  lmSetSelectionList(ref, 0, 0, 0);
  memory_ref list = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
  {
    MemoryLock lock(list);
    // Range 1 to 4 covers "bcd"; a delete key removes the range instead of one character and
    // leaves the caret at its start, 1.
    lock.As<select_pair>()[0] = {1, 4};
  }
  lmSetSelectionList(ref, list, 0, 0);
  DisposeMemory(list);
  Key(kBackspace);
  EXPECT_EQ(Text(), u"aef");
  EXPECT_EQ(Insertion(), 1);
}

TEST_F(TypingTest, HiddenTextIsNeitherDeletedNorStoppedIn) {
  SetText(u"abcd");
  style_info hidden{};
  style_info mask{};
  lmInitStyleMask(&mask, 0);
  hidden.styles[LM_STYLE_HIDDEN] = 1;
  // Marks only the hidden style field for change, so lmSetStyleInfo hides "bc" (offsets 1 to 3)
  // and changes no other style.
  mask.styles[LM_STYLE_HIDDEN] = -1;
  select_pair range{1, 3};
  lmSetStyleInfo(ref, &range, &hidden, &mask, 0);
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  SetInsertion(3);
  // The character before 3 is the hidden "c", so the text stays "abcd"; a right arrow from 1 then
  // passes over the hidden range to 3.
  Key(kBackspace);
  EXPECT_EQ(Text(), u"abcd");
  SetInsertion(1);
  Key(kRight);
  EXPECT_EQ(Insertion(), 3);
}

// The expected values are the curly quotes: 8220 and 8221 open and close double quotes, 8216 and
// 8217 single ones; an apostrophe after a letter closes.
TEST_F(TypingTest, SmartQuotesOpenAfterBlanksAndAtBlockStarts) {
  doc->attributes |= 0x800;
  struct Case {
    const char* name;
    std::u16string before;
    char16_t typed;
    char16_t expected;
  } cases[] = {
      {"double after a space", u"say ", u'"', 8220}, {"double after a letter", u"say", u'"', 8221},
      {"double at the start", u"", u'"', 8220},      {"single after a letter", u"it", u'\'', 8217},
      {"single after a space", u"a ", u'\'', 8216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(c.before);
    SetInsertion(static_cast<int32_t>(c.before.size()));
    Type(std::u16string(1, c.typed));
    EXPECT_EQ(Text(), c.before + c.expected);
  }
  // At the start of a later block the quote opens whatever precedes it.
  SetText(u"abcd");
  // Blocks "ab" and "cd": offset 2 is block 1's start, so the quote opens although "b" precedes
  // it; count comes back as 1.
  SplitBlocks({2});
  uint16_t quote = '"';
  int16_t count = 0;
  lmSmartQuotesProc(doc, 2, 0x04000000, &quote, &count);
  EXPECT_EQ(quote, 8220);
  EXPECT_EQ(count, 1);
  quote = '"';
  // Offset 3 follows "c" in the same block, so the quote closes.
  lmSmartQuotesProc(doc, 3, 0x04000000, &quote, &count);
  EXPECT_EQ(quote, 8221);
  // Not a straight quote: left alone.
  quote = 'x';
  lmSmartQuotesProc(doc, 3, 0, &quote, &count);
  EXPECT_EQ(quote, 'x');
}

TEST_F(TypingTest, ATypedSoftHyphenIsInsertedAndCode31MovesDown) {
  SetText(u"ab");
  SetInsertion(1);
  // A typed U+00AD is stored as code 31 between "a" and "b".
  Type(u"\u00AD");
  EXPECT_EQ(Text(), std::u16string(u"a") + char16_t{31} + u"b");
  Key(kDown);  // the shared code is the down arrow
  EXPECT_EQ(Text(), std::u16string(u"a") + char16_t{31} + u"b");
}

TEST_F(TypingTest, ArrowsStepCollapseAndExtend) {
  SetText(u"abcdef");
  SetInsertion(2);
  Key(kRight);
  EXPECT_EQ(Insertion(), 3);
  Key(kLeft);
  Key(kLeft);
  EXPECT_EQ(Insertion(), 1);
  // Modifier 0x1 extends: two shifted right arrows from 1 make the range 1 to 3.
  Key(kRight, 0x1);
  Key(kRight, 0x1);
  EXPECT_EQ(doc->num_selects, 1);
  EXPECT_EQ(Point(0).offset, 1);
  EXPECT_EQ(Point(1).offset, 3);
  Key(kLeft);  // a range collapses to its start and steps from there...
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 0);
  Key(kRight, 0x1);
  Key(kRight, 0x1);
  EXPECT_EQ(Point(1).offset, 2);
  Key(kRight);  // ...or to its end
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 3);

  // At either end of the text a plain arrow leaves the caret where it is.
  SetInsertion(0);
  Key(kLeft);
  EXPECT_EQ(Insertion(), 0);
  SetInsertion(6);
  Key(kRight);
  EXPECT_EQ(Insertion(), 6);
}

TEST_F(TypingTest, TheCaretStepsOverASoftHyphen) {
  // "a", a soft hyphen (code 31), "bc": the places on either side of the
  // hyphen look the same, so an arrow never stops on the second one.
  struct Case {
    const char* name;
    int32_t from;
    uint16_t key;
    int32_t to;
  } cases[] = {
      {"right up to the hyphen", 0, kRight, 1},
      {"right over the hyphen", 1, kRight, 3},
      {"left over the hyphen", 2, kLeft, 0},
      {"left up to the hyphen", 3, kLeft, 2},
  };
  // Text "a", 31, "b", "c": right from 1 goes to 3 and left from 2 goes to 0, each skipping one
  // place next to the hyphen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(std::u16string(u"a") + char16_t{31} + u"bc");
    SetInsertion(c.from);
    Key(c.key);
    EXPECT_EQ(Insertion(), c.to);
  }
}

TEST_F(TypingTest, AnArrowAtTheTextsEndCollapsesARange) {
  // The range starts at offset 0, so a left arrow cannot step past it; it only collapses to 0.
  select_pair range{0, 3};
  SetText(u"abcdef");
  memory_ref list = lmAllocateNewRef(&memory, sizeof(select_pair), 1, 0, 1);
  {
    MemoryLock lock(list);
    lock.As<select_pair>()[0] = range;
  }
  lmSetSelectionList(ref, list, 0, 0);
  DisposeMemory(list);
  ASSERT_EQ(doc->num_selects, 1);
  Key(kLeft);
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 0);
}

int16_t gInTable = 0;
int32_t gTabs = 0;
int32_t gBackTabs = 0;
// Reports table membership from gInTable for every position asked.
int16_t InTable(lorim_rec*, int32_t, select_pair*) { return gInTable; }
// Counts each cell move, and separately those called with backwards nonzero.
void CountTab(lorim_rec*, int16_t backwards) {
  ++gTabs;
  gBackTabs += backwards ? 1 : 0;
}

TEST_F(TypingTest, InATableParagraphEndsBreakLinesAndTabsMoveCells) {
  SelectionServices services;
  services.positionInTable = InTable;
  services.tabToCell = CountTab;
  InstallSelectionServices(&services);
  gInTable = 1;
  gTabs = 0;
  SetText(u"ab");
  SetInsertion(1);
  // In a table the return is stored as a line end ("\n"), and the tab calls tabToCell once instead
  // of going into the text.
  Type(u"\r\t");
  EXPECT_EQ(Text(), u"a\nb");
  EXPECT_EQ(gTabs, 1);
  gInTable = 0;
}

TEST_F(TypingTest, ArrowsWithTheWordModifierMoveByWords) {
  SetText(u"ab cd ef");
  SetInsertion(0);
  // Modifier 0x0200 moves by words: from 0 in "ab cd ef" to 3, the start of "cd"; with shift added
  // it extends 3 to 6, and from 7 it moves back to 6.
  Key(kRight, 0x0200);
  EXPECT_EQ(Insertion(), 3);
  Key(kRight, 0x0200 | 0x1);
  EXPECT_EQ(doc->num_selects, 1);
  EXPECT_EQ(Point(0).offset, 3);
  EXPECT_EQ(Point(1).offset, 6);
  SetInsertion(7);
  Key(kLeft, 0x0200);
  EXPECT_EQ(Insertion(), 6);
}

std::vector<int32_t> gExtensions;
// Records the amount of each extendSelection call, so the test sees both whether the service ran
// and which way it moved.
void RecordExtension(lm_ref, int32_t amount, int16_t, int16_t) { gExtensions.push_back(amount); }

TEST_F(TypingTest, AShiftedArrowAtTheTextStartStillMovesTheFarEndOfARangeAnchoredThere) {
  SelectionServices services;
  services.extendSelection = RecordExtension;
  InstallSelectionServices(&services);
  SetText(u"abcdef");
  SetInsertion(0);
  {
    MemoryLock lock(doc->selections);
    // Builds the range 0 to 3 directly in the selection points and num_selects, without going
    // through lmSetSelectionList.
    lock.As<select_point>()[1].offset = 3;
  }
  doc->num_selects = 1;
  for (int32_t anchor : {0, 3}) {
    SCOPED_TRACE(anchor);
    doc->anchor = anchor;
    gExtensions.clear();
    Key(kLeft, 0x1);
    // Anchored at the start the range's far end moves back; anchored at its
    // end there is nothing left to extend over.
    EXPECT_EQ(gExtensions, anchor == 0 ? std::vector<int32_t>{-1} : std::vector<int32_t>{});
  }
}

TEST_F(TypingTest, EditingKeysForgetTheRememberedCaretColumn) {
  // A tab that moves between table cells changes nothing else.
  SelectionServices services;
  services.positionInTable = InTable;
  services.tabToCell = CountTab;
  InstallSelectionServices(&services);
  gInTable = 1;
  SetText(u"ab");
  SetInsertion(1);
  // Nonzero values that a tab moving between cells must reset to 0.
  doc->caret_values[0] = 33;
  doc->caret_values[1] = 44;
  Type(u"\t");
  EXPECT_EQ(doc->caret_values[0], 0);
  EXPECT_EQ(doc->caret_values[1], 0);
  gInTable = 0;
}

TEST_F(TypingTest, KeysWithModifiersNeverWait) {
  SelectionServices services;
  services.positionInTable = InTable;
  services.tabToCell = CountTab;
  InstallSelectionServices(&services);
  SetText(u"ab");
  SetInsertion(1);
  gMoreKeysWaiting = 1;
  // A shifted key goes in at once, even while more keys are coming.
  Type(u"X", 0x1, 0, 2);
  EXPECT_EQ(Text(), u"aXb");
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);
  // A shift-tab in a table still goes back a cell.
  gInTable = 1;
  gTabs = 0;
  gBackTabs = 0;
  // Shifted tab in a table: one cell move, counted as backwards.
  Type(u"\t", 0x1, 0, 2);
  EXPECT_EQ(gTabs, 1);
  EXPECT_EQ(gBackTabs, 1);
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);
  EXPECT_EQ(Text(), u"aXb");
  gInTable = 0;
}

// Shares TypingTest's setup; the cases below give the lines their offsets with SetLines.
class VerticalMoveTest : public TypingTest {};

TEST_F(VerticalMoveTest, UpAndDownWithinABlock) {
  // "aaaa bbbb\rcc\r" on rows 0, 20, 40 and an empty last row at 60.
  SetText(u"aaaa bbbb\rcc\r");
  // The first field of each entry is the line's start offset: 0, 5, 10 and 13.
  SetLines({{0, 0x8E00, 0, 50}, {5, 0xCC00, 0, 50}, {10, 0xCE00, 0, 30}, {13, 0x8E00, 0, 0}});
  struct Case {
    const char* name;
    int32_t from;
    uint16_t key;
    int32_t to;
  } cases[] = {
      {"down", 7, kDown, 12},
      {"up", 7, kUp, 2},
      {"up from the first line stays", 2, kUp, 2},
  };
  // From 7, column 2 of the line at 5, down lands on 12 (10 plus 2) and up on 2; up from the first
  // line leaves the caret in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInsertion(c.from);
    Key(c.key);
    EXPECT_EQ(Insertion(), c.to);
  }
}

TEST_F(VerticalMoveTest, ShiftExtendsFromTheAnchor) {
  SetText(u"aaaa bbbb\rcc\r");
  SetLines({{0, 0x8E00, 0, 50}, {5, 0xCC00, 0, 50}, {10, 0xCE00, 0, 30}, {13, 0x8E00, 0, 0}});
  SetInsertion(7);
  // Shift-down from 7 makes the range 7 to 12; the plain down arrow that follows starts at 12 and
  // reaches 13, the empty last line.
  Key(kDown, 0x1);
  EXPECT_EQ(doc->num_selects, 1);
  EXPECT_EQ(Point(0).offset, 7);
  EXPECT_EQ(Point(1).offset, 12);
  Key(kDown);  // without shift the move starts from the range's end
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(Insertion(), 13);
}

TEST_F(VerticalMoveTest, ABlockBoundarySkipsNoLine) {
  SetText(u"ab\rcd\ref\r");
  // Three blocks "ab\r", "cd\r" and "ef\r", one line each; the last SetLines argument picks the
  // block.
  SplitBlocks({3, 6});
  SetLines({{0, 0xCE00, 0, 30}}, 0);
  SetLines({{0, 0xCE00, 0, 30, 20}}, 1);
  SetLines({{0, 0xCE00, 0, 30, 40}, {3, 0x8E00, 0, 0, 60}}, 2);
  SetInsertion(4);
  // From 4, in block 1, down lands on 7 in block 2 and up on 1 in block 0: no line is skipped
  // across either boundary.
  Key(kDown);
  EXPECT_EQ(Insertion(), 7);
  SetInsertion(4);
  Key(kUp);
  EXPECT_EQ(Insertion(), 1);
}

TEST_F(VerticalMoveTest, ALineContinuedInTheNextBlockCountsOnce) {
  // "aaaa" ends block 0 but its line goes on with "bbbb\r" in block 1.
  SetText(u"aaaabbbb\rcc\r");
  SplitBlocks({4});
  SetLines({{0, 0x0C01, 0, 40}}, 0);
  SetLines({{0, 0xC800, 40, 90}, {5, 0xCE00, 0, 30, 20}, {8, 0x8E00, 0, 0, 40}}, 1);
  {
    // Block is a copy, so the flag takes effect only once PutBlock writes it back.
    text_block block = Block(0);
    block.flags |= LM_BLOCK_CONTINUES;
    PutBlock(0, block);
  }
  // Down from 2 must reach the "cc" line (ending at 11), not the "bbbb" continuation of the same
  // line; up from 10 comes back to 1.
  SetInsertion(2);
  Key(kDown);
  EXPECT_EQ(Insertion(), 11);
  SetInsertion(10);
  Key(kUp);
  EXPECT_EQ(Insertion(), 1);
}

}  // namespace
}  // namespace npoveq::richtext
