// The engine's operations on a document while subrefs are entered, on the
// "Fixed Test" face: those that work on the main text leave the entered
// subrefs for their duration and enter them again; those that work on the
// current text work inside the innermost one. Also the subref walker and
// the conversion of nested texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimDisplay.h"

namespace npoveq::richtext::objects {
namespace {

// What a hook saw of the document while it was called.
struct Seen {
  // Counts the hook's calls. The other two fields keep what the document held at the latest call,
  // and textSize stays -1 if the hook was never called.
  int calls = 0;
  memory_ref active = 0;
  int32_t textSize = -1;
};
// A function-local static shared by both callbacks and the tests. SetUp resets it after its own
// pagination, so the calls counted come only from the case under test.
Seen& SeenByHook() {
  static Seen seen;
  return seen;
}
// Records active_subref and text_size at the moment of the call. When the engine has left the
// entered subrefs first, these read 0 and the main text's length, 5 ("ab", the placeholder, "cd").
void Note(lorim_rec* doc) {
  Seen& seen = SeenByHook();
  ++seen.calls;
  seen.active = doc->active_subref;
  seen.textSize = doc->text_size;
}
int32_t NotingFrameCallback(lorim_rec* doc, frame_rec*, const rectangle*, const co_ordinate*, int16_t) {
  Note(doc);
  return 0;
}
int32_t NotingDrawPage(lorim_rec* doc, shape_ref, int32_t, int32_t, const co_ordinate*, int16_t, int16_t) {
  Note(doc);
  return 0;
}

class SubrefEngineTest : public testing::SubrefDocumentTest {
 protected:
  // Pagination runs before each test, so every block is laid out. A case that expects a rebuild
  // flag therefore sees one that the case itself set.
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    levels = BuildThreeLevels();
    lmPaginateNow(ref, -1, 0);
    SeenByHook() = Seen{};
  }
  /// The innermost subref's block (the current text while all are entered).
  text_block InnermostBlock() {
    text_block block;
    GetMemoryRecord(Record(levels[2]).text_blocks, 0, &block);
    return block;
  }
  // Writes straight into the innermost subref's first block through a lock, bypassing any layout.
  // Callers use it to put a block in a chosen place with chosen flags.
  void SetInnermostBlock(const rectangle& bounds, uint16_t flags) {
    MemoryLock blocks(Record(levels[2]).text_blocks);
    blocks.As<text_block>()->bounds = bounds;
    blocks.As<text_block>()->flags = flags;
  }
  std::vector<memory_ref> levels;
};

TEST_F(SubrefEngineTest, OperationsOnTheMainTextLeaveTheEnteredSubrefsAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<void()> check;
  };
  // The loop runs each case with all three levels entered. It then checks that the same levels are
  // still entered, in the same order and at the same depth. Checks that read the main block leave
  // the subrefs and enter them again, so the state they inspect and the state they leave match the
  // loop's.
  const Case cases[] = {
      {"a display draws the main text",
       [&] {
         doc->hooks.slot[LM_HOOK_DRAW_PAGE] = AsSlot(NotingDrawPage);
         lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
       },
       [&] {
         EXPECT_GT(SeenByHook().calls, 0);
         EXPECT_EQ(SeenByHook().active, 0u);
         // 5 is the main text's size. The innermost text, "deep", would give 4.
         EXPECT_EQ(SeenByHook().textSize, 5);
       }},
      {"a frame drawing calls its frames in the main text",
       [&] {
         frame_rec frame{};
         frame.kind = 1;
         frame.bounds = frame.content = rectangle{200, 0, 240, 40};
         frame.callback = NotingFrameCallback;
         lmInsertFrame(ref, &frame, nullptr, 0);
         // Reset after inserting the frame, so only lmDrawAllFrames' calls count toward the single
         // call expected.
         SeenByHook() = Seen{};
         lmDrawAllFrames(doc, 1);
       },
       [&] {
         EXPECT_EQ(SeenByHook().calls, 1);
         EXPECT_EQ(SeenByHook().active, 0u);
       }},
      {"a pagination lays out the main text",
       [&] {
         // The main text is invalidated while no subref is entered, so the rebuild flag lands on
         // the main block. Pagination then runs with the subrefs entered and must still clear that
         // flag.
         lmRestoreSubRefs(doc, 0);
         lmInvalSelect(ref, 0, 5);
         ASSERT_NE(Block().flags & LM_BLOCK_REBUILD, 0);
         EnterAll(levels);
         lmPaginateNow(ref, 1, 0);
       },
       [&] {
         lmRestoreSubRefs(doc, 0);
         EXPECT_EQ(Block().flags & LM_BLOCK_REBUILD, 0);
         EXPECT_NE(Block().flags & LM_BLOCK_LAID_OUT, 0);
         EnterAll(levels);
       }},
      {"a height with pagination", [&] { EXPECT_GT(lmTotalTextHeight(ref, 1), 0); }, [] {}},
      {"a redefined style sheet marks the main text that uses it",
       [&] {
         lmRestoreSubRefs(doc, 0);
         // The sheet is applied to main-text range 0..2 and paginated clean first. The rebuild
         // flag the check expects can then come only from redefining the sheet while the subrefs
         // are entered.
         const int16_t sheet = lmNewStyle(ref, &globals->default_style, nullptr);
         const select_pair used{0, 2};
         lmSetStyleSheet(ref, &used, sheet, 0);
         lmPaginateNow(ref, -1, 0);
         ASSERT_EQ(Block().flags & LM_BLOCK_REBUILD, 0);
         EnterAll(levels);
         style_info mask{};
         style_info bold = testing::BoldChange(&mask);
         bold.point_size = globals->default_style.point_size;
         lmChangeStyle(ref, sheet, &bold, nullptr, 0);
       },
       [&] {
         lmRestoreSubRefs(doc, 0);
         EXPECT_NE(Block().flags & LM_BLOCK_REBUILD, 0);
         EnterAll(levels);
       }},
      {"an exclusion area looks for the main text in its way",
       [&] {
         // The innermost text lies in the area's way too: it is not the one
         // looked at.
         SetInnermostBlock(rectangle{0, 0, 20, 40}, 0);
         const rectangle area{0, 0, 30, 60};
         lmInsertExclusion(ref, &area, 1, 0, 0);
       },
       [&] { EXPECT_EQ(InnermostBlock().flags & LM_BLOCK_REBUILD, 0); }},
      {"a redraw of the highlight", [&] { lmRedrawHighlight(doc, 0, nullptr, 5); }, [] {}},
      {"an update to the end",
       [&] { lmUpdateText(doc, nullptr, 0, -1, doc->active_subref, 0, nullptr, 5, 1); }, [] {}},
      {"the walker", [&] { EXPECT_EQ(lmTextSizeEx(ref), 5 + 3 + 3 + 4); }, [] {}},
      {"an invalidation marks every enclosing text whole",
       [&] {
         // The outer two levels' flags are cleared after pagination. The invalidation of the
         // innermost text must then mark both of them and the main block for rebuild.
         lmPaginateNow(ref, -1, 0);
         for (memory_ref level : {levels[0], levels[1]}) {
           const subref_rec record = Record(level);
           MemoryLock blocks(record.text_blocks);
           blocks.As<text_block>()->flags = 0;
         }
         lmInvalSelect(ref, 0, 2);
       },
       [&] {
         for (memory_ref level : {levels[0], levels[1]}) {
           text_block block;
           GetMemoryRecord(Record(level).text_blocks, 0, &block);
           EXPECT_NE(block.flags & LM_BLOCK_REBUILD, 0);
         }
         lmRestoreSubRefs(doc, 0);
         EXPECT_NE(Block().flags & LM_BLOCK_REBUILD, 0);
         EnterAll(levels);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmRestoreSubRefs(doc, 0);
    EnterAll(levels);
    c.run();
    EXPECT_EQ(Entered(), levels);
    EXPECT_EQ(CurrentText(), u"deep");
    EXPECT_EQ(doc->focusable_depth, 3);
    c.check();
  }
}

TEST_F(SubrefEngineTest, StyleChangesAndDeletionsWorkInsideTheInnermostSubref) {
  EnterAll(levels);
  style_info mask{};
  const style_info bold = testing::BoldChange(&mask);
  const select_pair first{0, 2};
  lmSetStyleInfo(ref, &first, &bold, &mask, 0);
  EXPECT_EQ(Entered(), levels);
  style_run run;
  GetMemoryRecord(doc->style_runs, 0, &run);
  style_info used;
  GetMemoryRecord(doc->style_list, run.index, &used);
  EXPECT_EQ(used.styles[LM_STYLE_BOLD], 1);
  // Deleting range 0..1 of the innermost text removes its "d", leaving "eep".
  const select_pair gone{0, 1};
  lmDelete(ref, &gone, 0);
  EXPECT_EQ(Entered(), levels);
  EXPECT_EQ(CurrentText(), u"eep");
  lmRestoreSubRefs(doc, 0);
  EXPECT_EQ(Record(levels[2]).text_size, 3);
  // The main text keeps its placeholder, the \a at offset 2, between "ab" and "cd".
  EXPECT_EQ(CurrentText(), u"ab\acd");
}

TEST_F(SubrefEngineTest, SelectAllLeavesEverySubrefAndSelectsTheMainText) {
  EnterAll(levels);
  lmSelectAll(ref, 0);
  EXPECT_TRUE(Entered().empty());
  // Starts at 1, so the check shows lmGetSelectionEx wrote 0, meaning the main text.
  memory_ref where = 1;
  int32_t begin = -1;
  int32_t end = -1;
  lmGetSelectionEx(ref, &begin, &end, &where);
  EXPECT_EQ(where, 0u);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 5);
}

TEST_F(SubrefEngineTest, TheWalkerCountsEveryNestedTextAndKeepsTheEnteredState) {
  EXPECT_EQ(lmTextSizeEx(ref), 15);
  lmUseSubRef(doc, levels[0], nullptr, nullptr);
  EXPECT_EQ(lmTextSizeEx(ref), 15);
  EXPECT_EQ(Entered(), std::vector<memory_ref>{levels[0]});
  subref_walker walker;
  lmNewSubrefWalker(doc, &walker);
  std::vector<memory_ref> visited;
  // The walker enters each group in turn, visiting the levels from outer to inner. Disposing of it
  // restores the single level entered before.
  while (lmNextSubrefGroup(doc, &walker)) {
    visited.push_back(doc->active_subref);
  }
  lmDisposeSubrefWalker(doc, &walker);
  EXPECT_EQ(visited, levels);
  EXPECT_EQ(Entered(), std::vector<memory_ref>{levels[0]});
}

TEST_F(SubrefEngineTest, ASelectionOfAnOuterLevelHighlightsTheEnteredSubrefInItsRange) {
  struct Case {
    const char* name;
    select_pair selected;  // in the main text
    int16_t expected;
  };
  for (const Case& c :
       {Case{"the range holds the placeholder", {1, 3}, 1},
        Case{"the range ends at the placeholder", {0, 2}, 0}, Case{"the range starts at it", {2, 4}, 1}}) {
    SCOPED_TRACE(c.name);
    lmRestoreSubRefs(doc, 0);
    // The selection is set in the main text with no subref entered, and only then are the levels
    // entered.
    lmSetSelection(ref, c.selected.begin, c.selected.end, 0, 0);
    EnterAll(levels);
    select_pair piece{0, 4};
    const rectangle line{0, 0, 20, 40};
    rectangle out{};
    EXPECT_EQ(lmGetHiliteOffsets(doc, &piece, &line, &out), c.expected);
    // The ranges are half-open. 1..3 and 2..4 hold the placeholder at offset 2, while 0..2 stops
    // before it. That case gives 0 and leaves out.left at the line's right edge, 40.
    EXPECT_EQ(out.left, c.expected ? 0 : 40);
  }
}

TEST_F(SubrefEngineTest, EightBitTextsOfEveryAlternativeOfASubrefAreConverted) {
  // The outer subref gets a second alternative; both texts go back to
  // 8-bit records, as a file holds them.
  {
    // Adds a second record to the outer subref and allocates its alternative. current_alt is set
    // back to 0, so the check afterwards shows the conversion did not leave it on the second
    // alternative.
    AppendMemory(levels[0], 1, 1);
    UnuseMemory(levels[0]);
    MemoryLock lock(levels[0]);
    lmAllocateAlternate(lock.As<subref_rec>(), 1);
    lock.As<subref_rec>()->current_alt = 0;
  }
  for (int32_t k = 0; k < 2; ++k) {
    const subref_rec record = Record(levels[0], k);
    text_block block;
    GetMemoryRecord(record.text_blocks, 0, &block);
    // Gives each alternative's text one-byte records holding "m0" or "m1". The block's end and,
    // below, both records' text_size are set to 2 to match.
    SetMemoryRecSize(block.text, 1, 16);
    SetMemorySize(block.text, 2);
    MemoryLock chars(block.text);
    chars.As<uint8_t>()[0] = 'm';
    chars.As<uint8_t>()[1] = static_cast<uint8_t>('0' + k);
    block.end = 2;
    MemoryLock blocks(record.text_blocks);
    *blocks.As<text_block>() = block;
  }
  {
    MemoryLock lock(levels[0]);
    lock.As<subref_rec>()[1].text_size = 2;
    lock.As<subref_rec>()->text_size = 2;
  }
  MemoryLock blocks(doc->text_blocks);
  // The conversion starts from the main block and reaches both alternatives of the nested text.
  // Each record becomes two bytes wide with the same characters, and nothing is left entered.
  lmBlockToUnicode(doc, blocks.As<text_block>());
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    text_block block;
    GetMemoryRecord(Record(levels[0], k).text_blocks, 0, &block);
    ASSERT_EQ(GetMemoryRecSize(block.text), 2);
    MemoryLock chars(block.text);
    EXPECT_EQ(chars.As<char16_t>()[0], u'm');
    EXPECT_EQ(chars.As<char16_t>()[1], static_cast<char16_t>(u'0' + k));
  }
  EXPECT_EQ(Record(levels[0]).current_alt, 0);
  EXPECT_TRUE(Entered().empty());
}

}  // namespace
}  // namespace npoveq::richtext::objects
