// Selections on the "Fixed Test" face: setting, reading, extending and
// aligning them, a point's line and carets, the rectangle of a range, the
// highlighted part of a line, and what goes stale when text changes.
//
// The text lays out as "abcdefgh " (0 to 9, wrapped), "ijklmnopqrstuvwxyz\r"
// (9 to 28) and "next" (28 to 32), each line 20 pixels high.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "faultsim/FaultSim.h"
#include "richtext/core/ProcSlots.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

// The text is 32 characters long, so 32 is the end offset that selecting all, clamping and
// extending forward all reach in these tests.
constexpr char16_t kText[] = u"abcdefgh ijklmnopqrstuvwxyz\rnext";

class SelectTest : public testing::SelectDocumentTest {
 protected:
  // Reads back one begin and end; with several ranges, the tests show these run from the first
  // range's begin to the last range's end.
  select_pair Selection() {
    select_pair range{};
    lmGetSelection(ref, &range.begin, &range.end);
    return range;
  }
  // One call's amount and the range expected after it; steps run in order, each starting from the
  // range the previous step left.
  struct ExtendStep {
    int32_t amount;
    int32_t begin, end;
  };
  /// Extends the selection step by step, checking the range after each.
  void ExtendInSteps(std::initializer_list<ExtendStep> steps, int16_t modifiers) {
    for (const ExtendStep& s : steps) {
      SCOPED_TRACE(s.amount);
      lmExtendSelection(ref, s.amount, modifiers, 0);
      select_pair range = Selection();
      EXPECT_EQ(range.begin, s.begin);
      EXPECT_EQ(range.end, s.end);
    }
  }
  // Rectangles are written top, left, bottom, right, so {0, 30, 20, 50} is characters 3 to 5 on
  // the first line, at 10 pixels a character.
  struct RangeRect {
    const char* name;
    select_pair range;
    rectangle r;
  };
  /// Checks the document rectangle of each range.
  void ExpectRangeRects(std::initializer_list<RangeRect> cases) {
    for (const RangeRect& c : cases) {
      SCOPED_TRACE(c.name);
      rectangle r{};
      lmTextRect(ref, &c.range, 0, 0, &r);
      EXPECT_EQ(r.top, c.r.top);
      EXPECT_EQ(r.left, c.r.left);
      EXPECT_EQ(r.bottom, c.r.bottom);
      EXPECT_EQ(r.right, c.r.right);
    }
  }
  // Only the offset and flags are set before lmCalcSelect fills in the line and position. Flag 0x1
  // marks a point still to compute and should come back cleared; adding 0x2 picks the end of the
  // line before a wrap, as offset 9 shows.
  select_point Calc(int32_t offset, uint16_t flags = 0x1) {
    select_point point{};
    point.offset = offset;
    point.flags = flags;
    lmCalcSelect(doc, &point);
    return point;
  }
};

TEST_F(SelectTest, TwoRangesReportFromTheFirstBeginToTheLastEnd) {
  LayOut(kText);
  lmSetSelection(ref, 3, 5, 0, 0);
  lmSetSelection(ref, 9, 12, 0x20, 0);
  EXPECT_EQ(lmNumSelections(ref), 2);
  // Each range takes two point records, so two ranges make four.
  EXPECT_EQ(GetMemorySize(doc->selections), 4);
  select_pair range = Selection();
  EXPECT_EQ(range.begin, 3);
  EXPECT_EQ(range.end, 12);
  // Ends given backwards still count by their offsets.
  lmSetSelection(ref, 20, 14, 0, 0);
  range = Selection();
  EXPECT_EQ(range.begin, 14);
  EXPECT_EQ(range.end, 20);
  // A set without 0x20 replaces both ranges with one, and the records drop back to two.
  EXPECT_EQ(lmNumSelections(ref), 1);
  EXPECT_EQ(GetMemorySize(doc->selections), 2);
}

TEST_F(SelectTest, AnEmptyRangeIsTheInsertionPointAndTheAnchor) {
  LayOut(kText);
  lmSetSelection(ref, 3, 5, 0, 0);
  lmSetSelection(ref, 7, 7, 0, 0);
  // An empty range counts as no selection, yet its point record stays with the 0x1 mark.
  EXPECT_EQ(lmNumSelections(ref), 0);
  EXPECT_EQ(doc->anchor, 7);
  EXPECT_EQ(Points()[0].offset, 7);
  EXPECT_EQ(Points()[0].flags & 0x1, 0x1);  // line and carets still to compute
  select_pair range = Selection();
  EXPECT_EQ(range.begin, 7);
  EXPECT_EQ(range.end, 7);
  // -1 is the insertion point; offsets beyond the text are limited to it.
  lmSetSelection(ref, -1, 500, 0, 0);
  range = Selection();
  EXPECT_EQ(range.begin, 7);
  // The end 500 is limited to the text's end, 32.
  EXPECT_EQ(range.end, 32);
  // An added empty range still counts until a drag removes it.
  lmSetSelection(ref, 2, 2, 0x20, 0);
  EXPECT_EQ(lmNumSelections(ref), 2);
}

TEST_F(SelectTest, ExtendingMovesEitherEndAndStopsAtTheTextsEnds) {
  LayOut(kText);
  lmSetSelection(ref, 3, 5, 0, 0);
  // From 3..5: +1 moves the end to 6, -1 the begin to 2, -2 the begin to 0, -1 at 0 stays there,
  // and +40 stops at 32.
  ExtendInSteps({{1, 3, 6}, {-1, 2, 6}, {-2, 0, 6}, {-1, 0, 6}, {40, 0, 32}}, 0);
  // From an insertion point the insertion point is the anchor.
  lmSetSelection(ref, 0, 0, 0, 0);
  lmExtendSelection(ref, -1, 0, 0);
  EXPECT_EQ(Selection().begin, 0);
  EXPECT_EQ(lmNumSelections(ref), 0);
  // At the text's end a forward step leaves the insertion point at 32.
  lmSetSelection(ref, 32, 32, 0, 0);
  lmExtendSelection(ref, 1, 0, 0);
  EXPECT_EQ(Selection().end, 32);
  // A forward step from an insertion point keeps the begin at 4 and moves the end to 6.
  lmSetSelection(ref, 4, 4, 0, 0);
  lmExtendSelection(ref, 2, 0, 0);
  EXPECT_EQ(Selection().begin, 4);
  EXPECT_EQ(Selection().end, 6);
}

TEST_F(SelectTest, ExtendingFromTheAnchorKeepsTheAnchorFixed) {
  LayOut(kText);
  // Shift-arrows from an insertion point at 10: the anchor stays at 10
  // whichever side of it the moving end goes.
  lmSetSelection(ref, 10, 10, 0, 0);
  // From 10: -8 gives 2..10 and +1 gives 3..10; +7 brings the moving end back to the anchor,
  // 10..10; +3 gives 10..13 and -1 gives 10..12; -4 crosses the anchor to 8..10.
  ExtendInSteps({{-8, 2, 10}, {1, 3, 10}, {7, 10, 10}, {3, 10, 13}, {-1, 10, 12}, {-4, 8, 10}}, 0x4000);
  EXPECT_EQ(doc->anchor, 10);
}

// One recorded call to the dragSelect service.
struct DragCall {
  co_ordinate point;
  int16_t verb;
  int16_t modifiers;
};
// Global so RecordDrag, a plain function, can reach it; the test clears it before use.
std::vector<DragCall> dragCalls;
// Copies the point, verb and modifiers of each call and returns 0; the other arguments are
// ignored.
int32_t RecordDrag(lm_ref, const co_ordinate* point, int16_t verb, int16_t modifiers, int32_t, int16_t) {
  dragCalls.push_back(DragCall{*point, verb, modifiers});
  return 0;
}

TEST_F(SelectTest, ExtendingByDraggingDragsToTheNewCaret) {
  LayOut(kText);
  const SelectionServices installed = InstalledSelectionServices();
  SelectionServices withDrag = installed;
  withDrag.dragSelect = RecordDrag;
  InstallSelectionServices(&withDrag);
  dragCalls.clear();
  // These offsets turn the caret's document place into the window point the drag is given.
  doc->device.origin = co_ordinate{100, 50};
  doc->scroll = co_ordinate{20, 0};
  lmSetSelection(ref, 3, 5, 0, 0);
  lmExtendSelection(ref, 8, 0x2, 1);
  // Restored before any ASSERT can return early, so later tests run with the services that were
  // installed before.
  InstallSelectionServices(&installed);
  // Offset 13 lies on the second line, 40 pixels in.
  ASSERT_EQ(dragCalls.size(), 2u);
  EXPECT_EQ(dragCalls[0].verb, 1);
  // The first call carries the given modifiers with 0x1 added; the second carries them unchanged.
  EXPECT_EQ(dragCalls[0].modifiers, 0x3);
  EXPECT_EQ(dragCalls[1].verb, 2);
  EXPECT_EQ(dragCalls[1].modifiers, 0x2);
  for (const DragCall& call : dragCalls) {
    // v is the line top 20, less scroll.v 20, plus 1, plus origin.v 100; h is the caret's 40 plus
    // origin.h 50, since scroll.h is 0.
    EXPECT_EQ(call.point.v, 20 - 20 + 1 + 100);
    EXPECT_EQ(call.point.h, 40 + 50);
  }
}

TEST_F(SelectTest, UnitsWidenTheRange) {
  LayOut(kText);
  // Modifier 0x2 widens the insertion point at 2 to at least the first word, and sets 0x10 on the
  // point.
  lmSetSelection(ref, 2, 2, 0x2, 0);
  select_pair range = Selection();
  EXPECT_EQ(range.begin, 0);
  EXPECT_GE(range.end, 8);
  EXPECT_EQ(Points()[0].flags & 0x10, 0x10);
  // 0x8 widens 12..14 to the whole second line, 9..28, and 0x4 widens 30 to the last line, 28..32.
  lmSetSelection(ref, 12, 14, 0x8, 0);
  range = Selection();
  EXPECT_EQ(range.begin, 9);
  EXPECT_EQ(range.end, 28);
  lmSetSelection(ref, 30, 30, 0x4, 0);
  range = Selection();
  EXPECT_EQ(range.begin, 28);
  EXPECT_EQ(range.end, 32);
}

TEST_F(SelectTest, APointsLineAndCaretComeFromItsOffset) {
  LayOut(kText);
  struct Case {
    const char* name;
    int32_t offset;
    uint16_t flags;
    uint16_t line;
    int32_t position;
  };
  // Positions are characters from the line's start times 10: offset 27 is 18 into the line that
  // starts at 9, so 180, and offset 32 is 4 past 28, so 40.
  const Case cases[] = {
      {"start", 0, 0x1, 0, 0},
      {"inside the first line", 4, 0x1, 0, 40},
      {"a wrapped line's start", 9, 0x1, 1, 0},
      {"the same offset at the line's end", 9, 0x3, 0, 90},
      {"inside the second line", 12, 0x1, 1, 30},
      {"before the paragraph end", 27, 0x1, 1, 180},
      {"the text's end", 32, 0x1, 2, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_point point = Calc(c.offset, c.flags);
    EXPECT_EQ(point.line, c.line);
    EXPECT_EQ(point.position, c.position);
    // Computing clears 0x1 but keeps 0x2 as given.
    EXPECT_EQ(point.flags & 0x1, 0);
    EXPECT_EQ(point.flags & 0x2, c.flags & 0x2);
  }
}

TEST_F(SelectTest, TheRectangleOfARange) {
  LayOut(kText);
  // A range over several lines gives the union of its pieces: {3, 12} takes left 0 from the second
  // line and right 90 from the first.
  ExpectRangeRects({
      {"within a line", {3, 5}, {0, 30, 20, 50}},
      {"to a wrapped line's end: that line's right part", {3, 9}, {0, 30, 20, 90}},
      {"over two lines: the second up to the end", {3, 12}, {0, 0, 40, 90}},
      {"over three lines", {3, 30}, {0, 0, 60, 180}},
  });
  // The selection's own rectangle, in the window.
  lmSetSelection(ref, 12, 14, 0, 0);
  // In window terms (the 1 below) the document rectangle 20, 30..50 loses scroll.v 20 and scroll.h
  // 5, giving top 0 and 25..45.
  doc->scroll = co_ordinate{20, 5};
  rectangle r{};
  lmTextRect(ref, nullptr, 1, 0, &r);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.right, 45);
}

TEST_F(SelectTest, TheRectangleOfARangeAcrossColumnsHoldsEveryLineBetween) {
  ASSERT_NO_FATAL_FAILURE(LayOutTwoColumns());
  // The third piece's right bound is the right column's edge.
  const int32_t rightEdge = Pieces()[2].bounds.right;
  // The lines between the ends count whatever their height on the page,
  // and ends at one height in two columns lie on two lines.
  ExpectRangeRects({
      {"to the right column's second line", {3, 32}, {0, 0, 40, rightEdge}},
      {"to the right column's first line", {3, 23}, {0, 0, 40, 160}},
      {"within the right column's first line", {21, 23}, {0, 140, 20, 160}},
  });
}

TEST_F(SelectTest, TheHighlightedPartOfALine) {
  LayOut(kText);
  const rectangle firstLine{0, 0, 20, 90};
  lmSetSelection(ref, 3, 5, 0, 0);
  select_pair piece{0, 9};
  rectangle out{};
  // The piece 0..9 is narrowed to the part selected, 3..5, and out is that part's rectangle within
  // the given line.
  EXPECT_EQ(lmGetHiliteOffsets(doc, &piece, &firstLine, &out), 1);
  EXPECT_EQ(piece.begin, 3);
  EXPECT_EQ(piece.end, 5);
  EXPECT_EQ(out.left, 30);
  EXPECT_EQ(out.right, 50);
  EXPECT_EQ(out.top, 0);
  EXPECT_EQ(out.bottom, 20);

  // A range that runs on past the line keeps the line's right edge.
  lmSetSelection(ref, 6, 20, 0, 0);
  piece = select_pair{0, 9};
  EXPECT_EQ(lmGetHiliteOffsets(doc, &piece, &firstLine, &out), 1);
  EXPECT_EQ(out.left, 60);
  EXPECT_EQ(out.right, 90);

  // A line the range misses, and inactive highlighting, report nothing.
  piece = select_pair{28, 32};
  // When the range misses the line, out comes back with no width.
  EXPECT_EQ(lmGetHiliteOffsets(doc, &piece, &firstLine, &out), 0);
  EXPECT_EQ(out.left, out.right);
  // Highlight state 2 stops lmGetHiliteOffsets from reporting; the caret reads back 1 although 0
  // was passed.
  lmSetHiliteStates(ref, 2, 0, 0);
  int16_t hilite = 0;
  int16_t caret = 0;
  lmGetHiliteStates(ref, &hilite, &caret);
  EXPECT_EQ(hilite, 2);
  EXPECT_EQ(caret, 1);
  piece = select_pair{0, 9};
  EXPECT_EQ(lmGetHiliteOffsets(doc, &piece, &firstLine, &out), 0);
  // Setting state 1 again makes the same piece report once more.
  lmSetHiliteStates(ref, 1, 0, 0);
  EXPECT_EQ(lmGetHiliteOffsets(doc, &piece, &firstLine, &out), 1);
}

TEST_F(SelectTest, AnAddedRangeCountsAsARangeEvenWhenEmpty) {
  LayOut(kText);
  lmSetSelection(ref, 4, 4, 0x20, 0);
  EXPECT_EQ(doc->num_selects, 1);
  lmSetSelection(ref, 4, 4, 0, 0);
  EXPECT_EQ(doc->num_selects, 0) << "without the modifier it is the insertion point";
}

TEST_F(SelectTest, ASelectionsEndsAlignToUnitsOutwardAndAnUnsteeredOffsetToTheNearerSide) {
  LayOut(u"abcdefghijkl");
  {
    // Every four characters form one unit.
    MemoryLock styles(doc->style_list);
    // The first style's aux_short_1 of 3 makes four-character units.
    styles.As<style_info>()->aux_short_1 = 3;
  }
  // 5..9 aligns outward to 4..12: the begin goes back and the end goes forward.
  lmSetSelection(ref, 5, 5 + 4, 0, 0);
  EXPECT_EQ(Selection().begin, 4);
  EXPECT_EQ(Selection().end, 12) << "the end goes forward even from near a unit's start";
  int32_t offset = 5;
  // Direction 0 aligns to the nearer side and returns 1 because the offset moved.
  EXPECT_EQ(lmAlignSelection(doc, 0, &offset), 1);
  EXPECT_EQ(offset, 4) << "a quarter in: back";
  offset = 7;
  lmAlignSelection(doc, 0, &offset);
  EXPECT_EQ(offset, 8) << "three quarters in: on";
}

TEST_F(SelectTest, ExtendingBackOntoACharactersLastUnitTakesTheWholeCharacter) {
  LayOut(u"abcdefgh");
  {
    // Every two characters form one unit.
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->aux_short_1 = 1;
  }
  lmSetSelection(ref, 4, 4, 0, 0);
  // One step back from 4 lands on 3, inside the unit 2..4, so the begin takes the whole unit.
  lmExtendSelection(ref, -1, 0, 0);
  EXPECT_EQ(Selection().begin, 2);
  EXPECT_EQ(Selection().end, 4);
}

// One entry per activate call: its highlight state, caret state and draw flag.
std::vector<std::vector<int32_t>> gActivations;
void RecordActivation(lorim_rec*, style_info*, select_pair*, uint16_t*, int32_t hilite, int32_t caret,
                      int32_t draw) {
  gActivations.push_back({hilite, caret, draw});
}

TEST_F(SelectTest, DeactivatingWithoutDrawingStillTellsTheText) {
  LayOut(kText);
  {
    MemoryLock styles(doc->style_list);
    style_info& style = *styles.As<style_info>();
    style.class_bits |= 0x800;
    // The hook goes in the first style's activate slot, so every call for this text reaches
    // RecordActivation.
    style.procs.slot[LM_STYLE_ACTIVATE] = StyleSlot<LM_STYLE_ACTIVATE>(RecordActivation);
  }
  gActivations.clear();
  // The draw flag is 0, yet the text is still told of the change.
  lmSetHiliteStates(ref, 2, 2, 0);
  ASSERT_FALSE(gActivations.empty());
  EXPECT_EQ(gActivations.back(), (std::vector<int32_t>{2, 2, 0}));
  gActivations.clear();
  lmSetHiliteStates(ref, 2, 2, 0);
  EXPECT_TRUE(gActivations.empty()) << "no change, nothing told";
}

TEST_F(SelectTest, EmptyRangesLeftByADragAreFound) {
  LayOut(kText);
  lmSetSelection(ref, 3, 5, 0, 0);
  lmSetSelection(ref, 5, 8, 0x20, 0);
  int16_t index = -1;
  // The ranges touch: both records go and the ranges merge.
  EXPECT_EQ(lmFindEmptyHilite(doc, &index), 2);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(doc->num_selects, 1);

  lmSetSelection(ref, 4, 9, 0, 0);
  lmSetSelection(ref, 6, 6, 0x20, 0);
  // The empty added range at 6 lies inside 4..9 and is found at index 2.
  EXPECT_EQ(lmFindEmptyHilite(doc, &index), 2);
  EXPECT_EQ(index, 2);

  lmSetSelection(ref, 4, 4, 0, 0);
  // An insertion point alone has no empty range to find, so 0 is returned.
  EXPECT_EQ(lmFindEmptyHilite(doc, &index), 0);
}

TEST_F(SelectTest, AligningStepsOverTheRestOfACharacterUnit) {
  LayOut(u"abcdefghi");
  {
    // Every three characters form one unit.
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->aux_short_1 = 2;
  }
  struct Case {
    int32_t offset;
    int16_t direction;
    int32_t aligned;
  };
  // Units of three: direction 2 goes back to the unit start and 1 forward to the next; 3 and 6 are
  // already aligned and stay; direction 0 sends 4 on to 6.
  const Case cases[] = {{4, 2, 3}, {4, 1, 6}, {5, 2, 3}, {5, 1, 6},
                        {3, 1, 3}, {6, 2, 6}, {4, 0, 6}, {7, 2, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " direction " << c.direction);
    int32_t offset = c.offset;
    // 1 is returned only when the offset moved.
    EXPECT_EQ(lmAlignSelection(doc, c.direction, &offset), c.offset != c.aligned ? 1 : 0);
    EXPECT_EQ(offset, c.aligned);
  }
  // The selection's end is aligned forward.
  lmSetSelection(ref, 3, 5, 0, 0);
  select_pair range{};
  lmGetSelection(ref, &range.begin, &range.end);
  EXPECT_EQ(range.begin, 3);
  EXPECT_EQ(range.end, 6);
}

TEST_F(SelectTest, ChangedTextMarksBlocksAndPointsForRecomputing) {
  LayOut(kText);
  lmSetSelection(ref, 12, 12, 0, 0);
  select_point point = Calc(12);
  {
    MemoryLock lock(doc->selections);
    // Storing the computed point clears its 0x1 mark, so the mark seen afterwards must come from
    // lmInvalSelect.
    lock.As<select_point>()[0] = point;
  }
  // Nonzero so that the reset to 0 is visible.
  doc->caret_values[0] = 7;
  lmInvalSelect(ref, 10, 11);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  // The block is marked to rebuild and as new, and is no longer marked as laid out.
  EXPECT_EQ(block.flags & (LM_BLOCK_REBUILD | LM_BLOCK_NEW | LM_BLOCK_LAID_OUT),
            LM_BLOCK_REBUILD | LM_BLOCK_NEW);
  EXPECT_EQ(Points()[0].flags & 0x1, 0x1);
  EXPECT_EQ(doc->caret_values[0], 0);
  EXPECT_NE(doc->attributes & 0x80000000u, 0u);

  // Laid out again, the point computes as before.
  lmPaginateNow(ref, doc->text_size, 0);
  point = Calc(12);
  EXPECT_EQ(point.line, 1);
  EXPECT_EQ(point.position, 30);
}

TEST_F(SelectTest, LayoutChangesAndScalingMarkTheSelectionForRecomputing) {
  LayOut(kText);
  // An ASSERT inside the lambda returns only from the lambda, so the test goes on after it fails.
  auto computedInsertion = [&] {
    lmSetSelection(ref, 12, 12, 0, 0);
    rectangle r{};
    lmCaretPosition(ref, -1, &r);
    ASSERT_EQ(Points()[0].flags & 0x1, 0);
  };
  computedInsertion();
  // Each later step checks that the change brings back the 0x1 mark the lambda saw cleared.
  lmSetAttributes(ref, doc->attributes | LM_ATTR_HIDE_HIDDEN);
  EXPECT_EQ(Points()[0].flags & 0x1, 0x1);

  computedInsertion();
  const scale_rec twice{{0, 0}, (2 << 16) | 1};
  lmSetScaling(ref, &twice, 0);
  EXPECT_EQ(Points()[0].flags & 0x1, 0x1);
}

TEST_F(SelectTest, DrawnSelectionsKeepTheRangesTheyAreAddedTo) {
  LayOut(kText);
  lmSetSelection(ref, 3, 5, 0, 1);
  lmSetSelection(ref, 9, 12, 0x20, 1);
  EXPECT_EQ(lmNumSelections(ref), 2);
  select_pair range = Selection();
  EXPECT_EQ(range.begin, 3);
  EXPECT_EQ(range.end, 12);
  // The drawn insertion point also falls back to the two records of a single point.
  lmSetSelection(ref, 7, 7, 0, 1);
  EXPECT_EQ(lmNumSelections(ref), 0);
  EXPECT_EQ(GetMemorySize(doc->selections), 2);
  lmSelectAll(ref, 1);
  range = Selection();
  EXPECT_EQ(range.begin, 0);
  EXPECT_EQ(range.end, 32);
  // Switching the highlight off and on again leaves the select-all range in place.
  lmSetHiliteStates(ref, 2, 2, 1);
  lmSetHiliteStates(ref, 1, 1, 1);
  EXPECT_EQ(lmNumSelections(ref), 1);
}

TEST_F(SelectTest, HidingHiddenTextMovesTheSelectionOutOfIt) {
  LayOut(u"abcHIDDENdef");
  style_info hidden{};
  hidden.styles[LM_STYLE_HIDDEN] = 1;
  style_info mask{};
  lmInitStyleMask(&mask, 0);
  mask.styles[LM_STYLE_HIDDEN] = -1;
  const select_pair word{3, 9};
  // Characters 3 to 8, "HIDDEN", become hidden text; the mask limits the change to the hidden
  // style.
  lmSetStyleInfo(ref, &word, &hidden, &mask, 0);

  // A range wholly inside the hidden text vanishes.
  lmSetSelection(ref, 4, 7, 0, 0);
  lmSetAttributes(ref, doc->attributes | LM_ATTR_HIDE_HIDDEN);
  EXPECT_EQ(lmNumSelections(ref), 0);
  select_pair range = Selection();
  // The range collapses to an insertion point at 9, where the hidden run ends.
  EXPECT_EQ(range.begin, 9);
  EXPECT_EQ(range.end, 9);

  // A range that only begins in it keeps its visible part.
  lmSetAttributes(ref, doc->attributes & ~static_cast<uint32_t>(LM_ATTR_HIDE_HIDDEN));
  lmSetSelection(ref, 5, 11, 0, 0);
  lmSetAttributes(ref, doc->attributes | LM_ATTR_HIDE_HIDDEN);
  EXPECT_EQ(lmNumSelections(ref), 1);
  range = Selection();
  EXPECT_EQ(range.begin, 9);
  // Only the begin moves, out of the hidden run to 9; the visible end 11 stays.
  EXPECT_EQ(range.end, 11);
}

TEST_F(SelectTest, SelectingAllAndTheInsertPoint) {
  LayOut(kText);
  lmSelectAll(ref, 0);
  select_pair range = Selection();
  EXPECT_EQ(range.begin, 0);
  EXPECT_EQ(range.end, 32);
  EXPECT_EQ(lmNumSelections(ref), 1);
  lmSetInsertSelect(doc, 5);
  EXPECT_EQ(lmNumSelections(ref), 0);
  EXPECT_EQ(GetMemorySize(doc->selections), 2);
  // The insertion point is stored with only the still-to-compute mark.
  EXPECT_EQ(Points()[0].flags, 0x1);
  range = Selection();
  EXPECT_EQ(range.begin, 5);
  EXPECT_EQ(range.end, 5);
}

TEST_F(SelectTest, SelectingWhenMemoryRunsOutLeavesNothingLocked) {
  struct Case {
    const char* name;
    int32_t begin, end;
    int16_t modifiers, draw;
    bool afterDeleting;  // the layout is left to catch up
  };
  for (const Case& c :
       {Case{"range", 3, 12, 0, 0, false}, Case{"words", 3, 12, 0x2, 0, false},
        Case{"drawn", 3, 12, 0, 1, false}, Case{"drawn words", 3, 12, 0x2, 1, false},
        Case{"added range", 14, 20, 0x20, 1, false}, Case{"insertion point", 7, 7, 0, 1, false},
        Case{"after deleting", 3, 12, 0, 0, true}, Case{"point after deleting", 1, 1, 0, 0, true},
        Case{"drawn after deleting", 3, 12, 0x2, 1, true}}) {
    SCOPED_TRACE(c.name);
    for (bool failAll : {false, true}) {
      SCOPED_TRACE(failAll ? "all later" : "next");
      bool completed = false;
      // allowed sets how many allocations succeed before the failure is injected. It rises until
      // the call completes without failing, up to 500, so each allocation point in the call is
      // failed once.
      for (long allowed = 0; allowed < 500 && !completed; ++allowed) {
        SCOPED_TRACE(allowed);
        // Each attempt rebuilds the same document, so a failed attempt cannot affect the next.
        lmSelectAll(ref, 0);
        lmDelete(ref, nullptr, 0);
        LayOut(kText);
        lmSetSelection(ref, 1, 2, 0, 0);
        if (c.afterDeleting) {
          lmDelete(ref, nullptr, 0);
        }
        // These counters may already be nonzero, so they are read here and compared after the
        // call. The selection and run records are expected to be unlocked.
        const int16_t locks = GetAccessCtr(ref);
        const int16_t blockLocks = GetAccessCtr(doc->text_blocks);
        int16_t code = 0;
        faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
        // Protected runs the call and, when the engine fails, hands the failure's code to the
        // handler.
        Protected(
            &memory, [&] { lmSetSelection(ref, c.begin, c.end, c.modifiers, c.draw); },
            [&](const EngineFailure& failure) { code = failure.code; });
        // Cleared before the checks, so the checks themselves do not fail.
        faultsim::ClearFailures();
        completed = code == 0;
        if (!completed) {
          EXPECT_TRUE(code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT) << code;
        }
        EXPECT_EQ(GetAccessCtr(ref), locks);
        EXPECT_EQ(GetAccessCtr(doc->text_blocks), blockLocks);
        EXPECT_EQ(GetAccessCtr(doc->selections), 0);
        EXPECT_EQ(GetAccessCtr(doc->style_runs), 0);
      }
      // Fails if the call never got through within 500 allowed allocations.
      EXPECT_TRUE(completed);
    }
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
