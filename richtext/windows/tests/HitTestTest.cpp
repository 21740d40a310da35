// Hit testing on the "Fixed Test" face: window points to document points,
// the zones of a point, the page of a pixel and the point-to-offset hook.
//
// The text below lays out as three lines 20 pixels high: "abcdefgh "
// (offsets 0 to 9, wrapped), "ijklmnopqrstuvwxyz\r" (9 to 28, ended by its
// paragraph end) and "next" (28 to 32).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/SelectDocument.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

constexpr char16_t kText[] = u"abcdefgh ijklmnopqrstuvwxyz\rnext";

class HitTestTest : public testing::SelectDocumentTest {
 protected:
  /// One long paragraph of wrapped lines, laid out in two blocks at least
  /// (which split inside it, between lines); the first block.
  text_block LayOutSeveralBlocks() {
    std::u16string text;
    for (int i = 0; i < 1000; ++i) {
      text += u"abcd ";
    }
    LayOut(text);
    EXPECT_GE(lmNumTextblocks(ref), 2);
    text_block first;
    lmGetTextblock(ref, 0, &first, 1);
    return first;
  }
};

TEST_F(HitTestTest, PointsFindTheNearestCaretPosition) {
  LayOut(kText);
  struct Case {
    const char* name;
    int32_t v, h, conversion;
    int32_t offset;
    uint16_t line;
    int32_t position;
    bool lineEnd;
  };
  const Case cases[] = {
      {"left edge", 10, 0, 0, 0, 0, 0, false},
      {"nearer the left boundary", 10, 14, 0, 1, 0, 10, false},
      {"halfway picks the later boundary", 10, 15, 0, 2, 0, 20, false},
      {"past a wrapped line's end", 10, 150, 0, 9, 0, 90, true},
      {"past a paragraph's end: before the break", 30, 195, 0, 27, 1, 180, true},
      {"inside the second line", 30, 31, 0, 12, 1, 30, false},
      {"a line's last row", 19, 31, 0, 3, 0, 30, false},
      {"a line's bottom edge is the next line", 20, 31, 0, 12, 1, 30, false},
      {"left of the point", 10, 19, 1, 1, 0, 10, false},
      {"left of the point at a boundary", 10, 20, 1, 2, 0, 20, false},
      {"below the text: its end", 300, 5, 0, 32, 2, 40, true},
      {"above the text: its start", -50, 150, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_point hit = Hit(c.v, c.h, c.conversion);
    EXPECT_EQ(hit.offset, c.offset);
    EXPECT_EQ(hit.line, c.line);
    EXPECT_EQ(hit.position, c.position);
    EXPECT_EQ((hit.flags & 0x2) != 0, c.lineEnd);
    EXPECT_EQ(hit.secondary, hit.position);
  }
}

// The room a line keeps below it (a table line's) belongs to that line: a
// point there is matched to it, not to the next line.
TEST_F(HitTestTest, APointInTheSpaceBelowALineIsOnThatLine) {
  LayOut(kText);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  {
    MemoryLock lines(block.lines);
    ASSERT_EQ(lines.As<line_segment>()[0].bounds.bottom, 20);
    lines.As<line_segment>()[0].space_below = 5;
  }
  struct Case {
    const char* name;
    int32_t v;
    int32_t offset;
    uint16_t line;
  };
  const Case cases[] = {
      {"inside the line", 19, 3, 0},
      {"in the space below it", 24, 3, 0},
      {"past the space: the next line", 25, 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const select_point hit = Hit(c.v, 31);
    EXPECT_EQ(hit.offset, c.offset);
    EXPECT_EQ(hit.line, c.line);
  }
}

// A point exactly on a piece's right edge lies in the next piece of its
// line; one unit to the left it is still in the first.
TEST_F(HitTestTest, APointOnAPiecesRightEdgeIsInTheNextPiece) {
  LayOut(u"ab\tcd");
  const std::vector<line_segment> pieces = Pieces();
  ASSERT_GE(pieces.size(), 2u);
  ASSERT_EQ(pieces[1].offset, 3) << "the tab ends the first piece";
  ASSERT_EQ(pieces[1].bounds.top, pieces[0].bounds.top) << "both pieces on one line";
  const int32_t edge = pieces[0].bounds.right;
  ASSERT_EQ(pieces[1].bounds.left, edge);
  const int32_t v = LineMiddle(0);
  select_point hit = Hit(v, edge);
  EXPECT_EQ(hit.line, 1);
  EXPECT_EQ(hit.offset, 3);
  EXPECT_EQ(hit.value, 3);  // the piece's start
  EXPECT_EQ(hit.position, 0);
  hit = Hit(v, edge - 1);
  EXPECT_EQ(hit.line, 0);
  EXPECT_EQ(hit.value, 0);
}

TEST_F(HitTestTest, AHitInsideACharacterUnitIsAlignedUnlessAskedNotTo) {
  LayOut(u"abcdefghi");
  {
    // Every three characters form one unit.
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->aux_short_1 = 2;
  }
  const int32_t v = LineMiddle(0);
  EXPECT_EQ(Hit(v, 41).offset, 6);
  EXPECT_EQ(Hit(v, 41).values[0], 6);
  EXPECT_EQ(Hit(v, 41, 0x2).offset, 4);
}

TEST_F(HitTestTest, TheCallersPointIsClampedIntoTheText) {
  LayOut(kText);
  co_ordinate point{300, 5};
  select_point hit{};
  lmPt2OffsetProc(doc, &point, 0, &hit);
  // Below the text: one unit inside its bottom-right corner.
  EXPECT_EQ(point.v, 59);
  EXPECT_EQ(point.h, kPageWidth - 1);
  EXPECT_EQ(hit.values[2], 59);
  EXPECT_EQ(hit.values[3], kPageWidth - 1);
  EXPECT_EQ(hit.value, 28);  // the piece's start

  point = co_ordinate{10, -40};
  lmPt2OffsetProc(doc, &point, 0, &hit);
  EXPECT_EQ(point.h, 0);
  EXPECT_EQ(hit.offset, 0);
  // Points at the ends of the coordinate range.
  EXPECT_EQ(Hit(INT32_MAX, INT32_MIN).offset, 32);
  EXPECT_EQ(Hit(INT32_MIN, INT32_MAX).offset, 0);
  const co_ordinate far{INT32_MAX, INT32_MAX};
  doc->scroll = co_ordinate{50, 50};
  co_ordinate converted{};
  lmConvertInputPoint(doc, &far, nullptr, &converted);
  EXPECT_EQ(converted.v, INT32_MAX);
}

TEST_F(HitTestTest, BelowTheTextOfARightToLeftSystemIsTheLastLinesStart) {
  LayOut(kText);
  win32::VersionConfig config = win32::GetVersionConfig();
  const LANGID before = config.systemLanguage;
  config.systemLanguage = 0x040D;  // Hebrew
  win32::SetVersionConfig(config);
  co_ordinate point{300, 150};
  select_point hit{};
  lmPt2OffsetProc(doc, &point, 0, &hit);
  EXPECT_EQ(point.h, 1);
  EXPECT_EQ(hit.offset, 28);
  point = co_ordinate{-30, 50};
  lmPt2OffsetProc(doc, &point, 0, &hit);
  EXPECT_EQ(point.h, kPageWidth - 1);
  EXPECT_EQ(point.v, 1);
  config.systemLanguage = before;
  win32::SetVersionConfig(config);
}

TEST_F(HitTestTest, AClickAtABlockBoundaryIsLineZeroOfTheNextBlock) {
  const text_block first = LayOutSeveralBlocks();
  const std::vector<line_segment> pieces = Pieces(0);
  ASSERT_FALSE(pieces.empty());
  const line_segment& last = pieces.back();
  // The text has no break characters, so the first block ends inside a
  // wrapped line; a layout that ended it otherwise would test nothing.
  ASSERT_EQ(last.flags & 0x600C, 0) << "the first block ends with a break character";
  select_point hit = Hit((last.bounds.top + last.bounds.bottom) / 2, kPageWidth - 1);
  EXPECT_EQ(hit.offset, first.end);
  EXPECT_EQ(hit.line, 0);
  EXPECT_EQ(hit.position, 0);
  EXPECT_EQ(hit.flags & 0x2, 0);
  // Computed from its offset the point is the same.
  select_point point{};
  point.offset = first.end;
  point.flags = 0x1;
  lmCalcSelect(doc, &point);
  EXPECT_EQ(point.line, 0);
  EXPECT_EQ(point.position, 0);
}

TEST_F(HitTestTest, AClickLaysTheTextOutOnlyUpToThePoint) {
  std::u16string text;
  for (int i = 0; i < 3000; ++i) {
    text += u"abcd ";
  }
  LayOut(text);
  const int32_t blocks = lmNumTextblocks(ref);
  ASSERT_GE(blocks, 3);
  {
    MemoryLock lock(doc->text_blocks);
    for (int32_t i = 1; i < blocks; ++i) {
      lock.As<text_block>()[i].flags |= LM_BLOCK_REBUILD;
    }
  }
  EXPECT_EQ(Hit(5, 2).offset, 0);
  text_block last;
  GetMemoryRecord(doc->text_blocks, blocks - 1, &last);
  EXPECT_NE(last.flags & LM_BLOCK_REBUILD, 0);
}

TEST_F(HitTestTest, AnEmptyDocumentGivesOffsetZero) {
  LayOut(u"");
  for (co_ordinate p : {co_ordinate{0, 0}, co_ordinate{500, 500}, co_ordinate{-5, -5}}) {
    select_point hit = Hit(p.v, p.h);
    EXPECT_EQ(hit.offset, 0);
    EXPECT_EQ(hit.position, 0);
  }
}

TEST_F(HitTestTest, HiddenBlocksKeepThePoint) {
  LayOut(kText);
  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()->flags |= LM_BLOCK_HIDDEN;
  }
  select_point hit = Hit(30, 77);
  EXPECT_EQ(hit.offset, 0);
  EXPECT_EQ(hit.values[2], 30);
  EXPECT_EQ(hit.values[3], 77);
}

TEST_F(HitTestTest, AControlStyleTakesTheCharacterWhoseLeftPartHoldsThePoint) {
  LayOut(kText);
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->style_flags |= 0x4;
  }
  select_point hit = Hit(10, 19);
  EXPECT_EQ(hit.offset, 1);
  EXPECT_EQ(hit.flags & 0x20, 0x20);
}

TEST_F(HitTestTest, TheHookIsTheStandardPointToOffset) {
  LayOut(kText);
  EXPECT_EQ(doc->hooks.slot[LM_HOOK_PT2OFFSET], reinterpret_cast<lm_proc>(lmPt2OffsetProc));
  // Window points reach it through the queries: scrolled by 20.
  doc->scroll = co_ordinate{20, 0};
  const co_ordinate window{15, 31};
  EXPECT_EQ(lmPtToChar(ref, &window, nullptr), 12);
}

TEST_F(HitTestTest, ExtremeWindowPointsFallAtTheTextsEnds) {
  LayOut(kText);
  doc->scroll = co_ordinate{20, 5};
  const co_ordinate lowest{INT32_MIN, INT32_MIN};
  const co_ordinate highest{INT32_MAX, INT32_MAX};
  const co_ordinate small{-7, 3};
  struct Case {
    const char* name;
    co_ordinate point;
    const co_ordinate* offset;
    int32_t expected;
  };
  const Case cases[] = {
      {"lowest", lowest, nullptr, 0},
      {"highest", highest, nullptr, 32},
      {"lowest moved further down", lowest, &lowest, 0},
      {"highest moved further up", highest, &highest, 32},
      {"highest moved back a little", highest, &small, 32},
  };
  for (const bool scaled : {false, true}) {
    // Twice the size on the device, or none.
    doc->device.scale = scaled ? scale_rec{{3, 4}, (2 << 16) | 1} : scale_rec{};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(scaled ? "scaled" : "unscaled");
      EXPECT_EQ(lmPtToChar(ref, &c.point, c.offset), c.expected);
      const int32_t zones = lmPtInView(ref, &c.point, c.offset);
      EXPECT_EQ(zones & LM_ZONE_TEXT, 0);
    }
  }
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lmPtInView(ref, &c.point, c.offset) & LM_ZONE_TEXT, 0);
  }
}

TEST_F(HitTestTest, TheVisibleAreaLiesOnTheDevice) {
  LayOut(kText);
  const rectangle visible{0, 0, 100, 100};
  lmSetShapeRect(doc->vis_area, &visible);
  doc->doc_bounds.right = kPageWidth;
  doc->device.origin = co_ordinate{0, 80};
  doc->scroll = co_ordinate{0, 80};
  // Window h 10 is device h 90, in the visible area; window h 30 is
  // device h 110, outside it. Both are document h 10 and 30, on the text.
  const co_ordinate inside{10, 10};
  const co_ordinate outside{10, 30};
  EXPECT_EQ(lmPtInView(ref, &inside, nullptr), LM_ZONE_VISIBLE | LM_ZONE_PAGE | LM_ZONE_TEXT);
  EXPECT_EQ(lmPtInView(ref, &outside, nullptr), LM_ZONE_PAGE | LM_ZONE_TEXT);
  // The extra offset moves the point on the device as well.
  const co_ordinate back{0, -25};
  EXPECT_EQ(lmPtInView(ref, &outside, &back) & LM_ZONE_VISIBLE, LM_ZONE_VISIBLE);
}

TEST_F(HitTestTest, WindowPointsBecomeDocumentPoints) {
  doc->scroll = co_ordinate{5, 3};
  doc->device.origin = co_ordinate{2, 1};
  const co_ordinate window{40, 20};
  const co_ordinate extra{100, 200};
  co_ordinate out{};
  lmConvertInputPoint(doc, &window, nullptr, &out);
  EXPECT_EQ(out.v, 43);
  EXPECT_EQ(out.h, 22);
  lmConvertInputPoint(doc, &window, &extra, &out);
  EXPECT_EQ(out.v, 143);
  EXPECT_EQ(out.h, 222);
  // Twice the size on the device: window points are halved first.
  doc->device.scale = scale_rec{{0, 0}, (2 << 16) | 1};
  lmConvertInputPoint(doc, &window, nullptr, &out);
  EXPECT_EQ(out.v, 23);
  EXPECT_EQ(out.h, 12);
}

TEST_F(HitTestTest, PixelsFallOnRepeatedPages) {
  const rectangle page{0, 0, 100, 200};
  lmSetShapeRect(doc->page_area, &page);
  doc->info.page_values[0] = 10;  // the gap between pages down
  doc->info.page_values[1] = 20;  // and across
  doc->doc_bounds = rectangle{0, 0, 1000, 200};

  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN;
  co_ordinate offset{};
  int32_t width = -1;
  int32_t height = -1;
  int32_t last = 0;
  const co_ordinate third{230, 50};
  EXPECT_EQ(lmPixelToPage(ref, &third, &offset, &width, &height, &last, 0), 2);
  EXPECT_EQ(offset.v, 220);
  EXPECT_EQ(offset.h, 0);
  EXPECT_EQ(height, 110);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(last, 0 + 1000 + 10 - 1);
  // A point past the text's last position counts on the last page.
  const co_ordinate far{50000, 0};
  EXPECT_EQ(lmPixelToPage(ref, &far, nullptr, nullptr, nullptr, nullptr, 0), 1009 / 110);
  // In window coordinates the pages move with the scroll position.
  doc->scroll = co_ordinate{110, 0};
  EXPECT_EQ(lmPixelToPage(ref, &third, nullptr, nullptr, nullptr, nullptr, 1), 3);
  doc->scroll = co_ordinate{};

  // Extreme points give a page without overflowing.
  const co_ordinate lowest{INT32_MIN, INT32_MIN};
  EXPECT_LE(lmPixelToPage(ref, &lowest, &offset, nullptr, nullptr, nullptr, 0), 0);

  doc->info.attributes &= ~LM_DOCINFO_REPEAT_DOWN;
  doc->info.attributes |= LM_DOCINFO_REPEAT_ACROSS;
  const co_ordinate highest{INT32_MAX, INT32_MAX};
  EXPECT_GE(lmPixelToPage(ref, &highest, &offset, nullptr, nullptr, nullptr, 0), 0);
  const co_ordinate across{10, 450};
  EXPECT_EQ(lmPixelToPage(ref, &across, &offset, &width, &height, nullptr, 0), 2);
  EXPECT_EQ(offset.h, 440);
  EXPECT_EQ(width, 220);
  EXPECT_EQ(height, 0);
}

TEST_F(HitTestTest, ZonesOfAPoint) {
  LayOut(kText);
  const rectangle visible{0, 0, 400, 400};
  lmSetShapeRect(doc->vis_area, &visible);
  const rectangle excluded{0, 150, 20, 200};
  lmAddRectToShape(doc->exclude_area, &excluded);
  struct Case {
    const char* name;
    co_ordinate point;
    int32_t zones;
  };
  const Case cases[] = {
      {"on the text", {10, 10}, LM_ZONE_VISIBLE | LM_ZONE_PAGE | LM_ZONE_TEXT},
      {"in the exclusion", {10, 160}, LM_ZONE_VISIBLE | LM_ZONE_PAGE | LM_ZONE_TEXT | LM_ZONE_EXCLUSION},
      // The layout ends the page area with the text.
      {"below the text", {300, 10}, LM_ZONE_VISIBLE | LM_ZONE_BELOW},
      {"right of the page", {10, 300}, LM_ZONE_VISIBLE | LM_ZONE_RIGHT},
      {"outside the window", {500, -5}, LM_ZONE_LEFT | LM_ZONE_BELOW},
  };
  doc->doc_bounds.right = kPageWidth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lmPtInView(ref, &c.point, nullptr), c.zones);
  }
}

TEST_F(HitTestTest, APointBetweenRepeatedPagesIsInNoPage) {
  const rectangle page{0, 0, 100, 200};
  lmSetShapeRect(doc->page_area, &page);
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN;
  doc->info.page_values[0] = 10;
  doc->doc_bounds = rectangle{0, 0, 500, 200};
  int16_t zone = 0;
  const co_ordinate gap{105, 50};
  EXPECT_EQ(lmPtInPageArea(doc, &gap, nullptr, &zone), 0);
  EXPECT_EQ(zone, LM_ZONE_BETWEEN_PAGES);
  zone = 0;
  const co_ordinate second{150, 50};
  EXPECT_EQ(lmPtInPageArea(doc, &second, nullptr, &zone), 1);
  EXPECT_EQ(zone, 0);
}

TEST_F(HitTestTest, RepeatingContainersMatchAPointInAGapToTheNearestContainer) {
  ASSERT_NO_FATAL_FAILURE(LayOutTwoColumns());
  struct Case {
    const char* name;
    int32_t v, h;
    int32_t offset;
    uint16_t line;
  };
  const Case cases[] = {
      {"in the gap near the left column", 25, 105, 20, 1},
      {"in the gap near the right column", 25, 126, 30, 3},
      // Columns grow 16 a step, the left one's right edge excluded: both
      // need two steps at 113, the first column winning the tie; at 114
      // one step reaches the right column only.
      {"two steps from either column: the first", 25, 113, 20, 1},
      {"one step from the right column only", 25, 114, 30, 3},
      {"just right of the left column", 5, 95, 10, 0},
      {"in the right column", 25, 200, 34, 3},
      // The container search ends however far the point lies outside.
      {"far right of both columns", 25, INT32_MAX, 34, 3},
      {"far left of both columns", 25, INT32_MIN, 10, 1},
      {"far below the right column", INT32_MAX, 200, 34, 3},
      {"far above both columns: the text's start", INT32_MIN, INT32_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const select_point hit = Hit(c.v, c.h);
    EXPECT_EQ(hit.offset, c.offset);
    EXPECT_EQ(hit.line, c.line);
  }
}

// A block that waits to be laid out again still holds its old lines; the
// search never matches a point to them. Here the click in the right
// column stops the layout at the second block (the first below the
// point), so the third keeps its old lines in that column.
TEST_F(HitTestTest, TheLinesOfABlockWaitingForLayoutAreNeverMatched) {
  const rectangle left{0, 0, 40, 90};
  const rectangle right{0, 130, 40, 220};
  lmSetShapeRect(doc->page_area, &left);
  lmAddRectToShape(doc->page_area, &right);
  doc->info.attributes |= 0x4;
  const std::u16string par(1, static_cast<char16_t>(globals->ctl_chars[0]));
  SetBlocks({u"aaaa" + par, u"bbbb" + par, u"cccc" + par + u"dddd"});
  for (memory_ref runs : {doc->style_runs, doc->par_runs}) {
    MemoryLock lock(runs);
    lock.As<style_run>()[GetMemorySize(runs) - 1].offset = doc->text_size + 2;
  }
  lmInvalCharLocs(doc);
  lmPaginateNow(ref, doc->text_size, 0);
  const std::vector<line_segment> third = Pieces(10);
  ASSERT_FALSE(third.empty());
  ASSERT_EQ(third[0].bounds.left, 130) << "the third block lies in the right column";
  ASSERT_EQ(Block(1).bounds.top, 20) << "the second block lies below the point";
  const co_ordinate inThird{5, 170};
  const select_point laidOut = Hit(inThird.v, inThird.h);
  EXPECT_EQ(laidOut.offset, 14);  // before the paragraph end

  {
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()[2].flags |= LM_BLOCK_REBUILD;
  }
  const select_point waiting = Hit(inThird.v, inThird.h);
  EXPECT_LT(waiting.offset, 10) << "matched to a line of the block waiting for layout";
  EXPECT_NE(Block(2).flags & LM_BLOCK_REBUILD, 0) << "the click laid out only up to the point";
}

// Without container matching (doc_info attribute 0x4 clear) a point is
// matched to the lines of every container, not only container 0's: in two
// columns that do not repeat, a click in the second column finds the line
// under it. Lines of container 0 only would send it to a block's last line.
TEST_F(HitTestTest, WithoutContainerMatchingAClickFindsItsLineInAnyContainer) {
  const rectangle left{0, 0, 40, 90};
  const rectangle right{0, 130, 40, 220};
  lmSetShapeRect(doc->page_area, &left);
  lmAddRectToShape(doc->page_area, &right);
  ASSERT_EQ(doc->info.attributes & 0x4u, 0u);
  const text_block first = LayOutSeveralBlocks();
  text_block second;
  lmGetTextblock(ref, first.end, &second, 1);
  ASSERT_EQ(second.begin, first.end);
  const std::vector<line_segment> pieces = Pieces(second.begin);
  ASSERT_GT(pieces.size(), 4u);
  for (size_t n : {size_t{1}, pieces.size() / 2}) {
    SCOPED_TRACE(n);
    const line_segment& piece = pieces[n];
    ASSERT_EQ(piece.container, 1) << "the second block lies in the right column";
    const int32_t begin = second.begin + piece.offset;
    const int32_t end = second.begin + pieces[n + 1].offset;
    const select_point hit = Hit((piece.bounds.top + piece.bounds.bottom) / 2, piece.bounds.left + 12);
    EXPECT_EQ(hit.offset, begin + 1);
    EXPECT_LT(hit.offset, end);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
