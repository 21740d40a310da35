// Direction runs, their reordering and mirroring, the direction pass over a
// block and the secondary caret, on hand-made line pieces.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Flag bit the tests OR into a piece's flag word to make it right-to-left; the case comments read
// pieces without it as left-to-right.
constexpr uint16_t kRtl = 0x1000;

// Hand-written form of one line piece: its text offset, its raw flag word and its horizontal
// extent. Pieces expands each one into a line_segment.
struct Piece {
  uint16_t offset;
  uint16_t flags;
  int32_t left, right;
};

/// A block's pieces on one row of height 20, closed by the end record.
std::vector<line_segment> Pieces(const std::vector<Piece>& pieces, uint16_t length) {
  std::vector<line_segment> lines;
  for (const Piece& p : pieces) {
    line_segment s{};
    s.offset = p.offset;
    s.flags = p.flags;
    // Only the horizontal edges vary between pieces; every piece spans rows 0 to 20.
    s.bounds = rectangle{0, p.left, 20, p.right};
    lines.push_back(s);
  }
  // The closing record takes the block length as its offset and the flag word 0xFFFF. The tests
  // count on it to end runs: a run started on it has length 0.
  line_segment end{};
  end.offset = length;
  end.flags = 0xFFFF;
  lines.push_back(end);
  return lines;
}

// Pairs up the left and right edge of every record but the last, so the end record never appears
// in an expected list. Writing the test as i + 1 < size keeps an empty vector from wrapping the
// unsigned bound.
std::vector<std::pair<int32_t, int32_t>> Edges(const std::vector<line_segment>& lines) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    out.emplace_back(lines[i].bounds.left, lines[i].bounds.right);
  }
  return out;
}

using EdgeList = std::vector<std::pair<int32_t, int32_t>>;

// lmDirectionRun counts how many pieces, starting at the given one, share its direction. A nonzero
// third argument walks toward lower indices. For example, from piece 1 going forward, pieces 1 and
// 2 are both right-to-left and the count is 2. From piece 2 going backward, pieces 2 and 1 give 2,
// but piece 3 starts the second line and gives 1.
TEST(DirectionRunTest, CountsWithinTheLineAndTheLimit) {
  // Line 1: L R R | line 2: R L.
  auto lines = Pieces({{0, 0x0C00, 0, 10},
                       {1, kRtl | 0x0800, 10, 20},
                       {2, kRtl | 0x8800, 20, 30},
                       {3, kRtl | 0x0C00, 0, 10},
                       {4, 0x8800, 10, 20}},
                      5);
  // index selects the starting record, limit is passed through unchanged, and backwards is the
  // direction switch. A nonzero limit cuts every two-piece count here down to 1.
  struct Case {
    int index;
    int32_t limit;
    int16_t backwards;
    int32_t expected;
  } cases[] = {
      {0, 0, 0, 1}, {1, 0, 0, 2}, {1, 1, 0, 1}, {2, 0, 0, 1},  // the line end stops a run
      {2, 0, 1, 2}, {3, 0, 1, 1},                              // a line start stops a backward run
      {2, 1, 1, 1},                                            // so does the limit
      {4, 0, 0, 1}, {5, 0, 0, 0},                              // the end record is no piece
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The call receives a pointer into the vector, so it can see the neighbouring records on both
    // sides and the end record.
    EXPECT_EQ(lmDirectionRun(&lines[c.index], c.limit, c.backwards), c.expected);
  }
  EXPECT_EQ(lmHasRightLeftRun(&lines[0], 0), 1);
  EXPECT_EQ(lmHasRightLeftRun(&lines[0], 1), 0);
  // From piece 4 only a left-to-right piece and the end record are left, so the answer is 0 even
  // though piece 3 is right-to-left.
  EXPECT_EQ(lmHasRightLeftRun(&lines[4], 0), 0);
  // A run left open by its last piece stops at the end record.
  auto open = Pieces({{0, kRtl | 0x0400, 0, 10}, {1, kRtl, 10, 20}}, 2);
  // Both pieces are right-to-left, so the count takes both and stops at 2 on reaching the end
  // record.
  EXPECT_EQ(lmDirectionRun(&open[0], 0, 0), 2);
}

TEST(BiDirectionsTest, ReversesRightToLeftRunsOnly) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    EdgeList expected;
  } cases[] = {
      {"middle piece alone keeps everything in place",
       {{0, 0x0C00, 0, 40}, {4, kRtl | 0x0800, 40, 60}, {6, 0x8800, 60, 100}},
       {{0, 40}, {40, 60}, {60, 100}}},
      {"a run of two swaps its pieces",
       {{0, 0x0C00, 0, 40}, {4, kRtl | 0x0800, 40, 60}, {6, kRtl | 0x0800, 60, 90}, {9, 0x8800, 90, 100}},
       {{0, 40}, {70, 90}, {40, 70}, {90, 100}}},
      {"no right-to-left piece changes nothing",
       {{0, 0x0C00, 0, 40}, {4, 0x8800, 40, 60}},
       {{0, 40}, {40, 60}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = Pieces(c.pieces, 10);
    // The count passed excludes the end record; the third argument is null in every case.
    lmAdjustBiDirections(lines.data(), static_cast<int32_t>(c.pieces.size()), nullptr);
    EXPECT_EQ(Edges(lines), c.expected);
  }
}

// The page runs from 0 to 500, so a run covering left..right is moved as a whole to
// 500-right..500-left, and its pieces keep their order. For example, the run 10..110 goes to
// 390..490, a shift of 380 that turns 10..60 into 390..440.
TEST(BiDirectionsTest, MirrorsEveryRunWithinTheRectangle) {
  const rectangle page{0, 0, 100, 500};
  // One left-to-right run is mirrored as a whole.
  auto single = Pieces({{0, 0x0C00, 10, 60}, {5, 0x8800, 60, 110}}, 10);
  lmAdjustRightLeftStarts(nullptr, &page, -1, single.data(), 2);
  EXPECT_EQ(Edges(single), (EdgeList{{390, 440}, {440, 490}}));
  // Two runs each move by their own mirrored extent.
  auto two = Pieces({{0, 0x0C00, 0, 100}, {5, kRtl | 0x8800, 100, 150}}, 10);
  // The left-to-right run 0..100 shifts by 400 to 400..500. The right-to-left piece 100..150
  // shifts by 250 to 350..400.
  lmAdjustRightLeftStarts(nullptr, &page, -1, two.data(), 0);
  EXPECT_EQ(Edges(two), (EdgeList{{400, 500}, {350, 400}}));
  // A reordered run is mirrored by the extent of all its pieces.
  auto reordered = Pieces({{0, kRtl | 0x0C00, 30, 50}, {2, kRtl | 0x8800, 0, 30}}, 4);
  // The run's extent is 0..50, which mirrors to 450..500. Both pieces shift by 450, so 30..50
  // becomes 480..500 and 0..30 becomes 450..480.
  lmAdjustRightLeftStarts(nullptr, &page, -1, reordered.data(), 0);
  EXPECT_EQ(Edges(reordered), (EdgeList{{480, 500}, {450, 480}}));
  // Mirroring again takes the run back where it was.
  EXPECT_EQ(lmRightLeftOffset(&page, &two[1], -1), -250);
}

// Flipping maps x to page.left + page.right - x: 10 + 110 - 30 = 90. Directions -1 and 1 both
// flip, and 0 leaves the value as it is.
TEST(BiDirectionsTest, FlipsAreTheirOwnInverse) {
  const rectangle page{0, 10, 100, 110};
  EXPECT_EQ(lmFlipLong(&page, 30, -1), 90);
  EXPECT_EQ(lmFlipLong(&page, 30, 1), 90);
  EXPECT_EQ(lmFlipLong(&page, 30, 0), 30);
  rectangle r{5, 20, 15, 50};
  // Left and right are each flipped and then trade places: 20..50 becomes 120-50..120-20 =
  // 70..100. Top stays at 5.
  lmFlipRect(&page, &r, -1);
  EXPECT_EQ(r.left, 70);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.top, 5);
  lmFlipRect(&page, &r, -1);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 50);
}

// Value the fake systemDirection hook returns. InstallLayers puts it back to 1 so that a test
// setting -1 does not carry over into the next one.
int16_t gSystemDirection = 1;
int16_t FakeSystemDirection(lm_globals*) { return gSystemDirection; }

class DirectionDocumentTest : public testing::DocumentFixture {
 protected:
  // Installs a machine layer whose only filled slot reports the value of gSystemDirection.
  void InstallLayers() override {
    gSystemDirection = 1;
    MachineLayer layer{};
    layer.systemDirection = FakeSystemDirection;
    InstallMachineLayer(&layer);
  }
  // The block record is read only for its lines handle. The handle's memory is resized to exactly
  // lines.size() records and filled through a lock, so the stored block sees the new lines.
  void SetLines(const std::vector<line_segment>& lines) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    SetMemorySize(block.lines, static_cast<int32_t>(lines.size()));
    MemoryLock lock(block.lines);
    std::copy(lines.begin(), lines.end(), lock.As<line_segment>());
  }
  // Reads back as many records as the lines handle currently holds, end record included.
  std::vector<line_segment> Lines() {
    text_block block = Block();
    std::vector<line_segment> lines(static_cast<size_t>(GetMemorySize(block.lines)));
    MemoryLock lock(block.lines);
    std::copy_n(lock.As<line_segment>(), lines.size(), lines.begin());
    return lines;
  }
};

TEST_F(DirectionDocumentTest, PrimaryDirectionFallsBackToTheSystem) {
  par_info par{};
  // Without a paragraph the system direction decides, which is 1 here.
  EXPECT_EQ(lmPrimaryTextDirection(globals.get(), nullptr), 1);
  par.aux_par_short_1 = -1;
  // A nonzero aux_par_short_1 overrides the system. A value of 0 falls back to it, which shows
  // once the system turns to -1.
  EXPECT_EQ(lmPrimaryTextDirection(globals.get(), &par), -1);
  gSystemDirection = -1;
  par.aux_par_short_1 = 0;
  EXPECT_EQ(lmPrimaryTextDirection(globals.get(), &par), -1);
  par.aux_par_short_1 = 1;
  EXPECT_EQ(lmPrimaryTextDirection(globals.get(), &par), 1);
}

TEST_F(DirectionDocumentTest, DirectionChangeMarksBlocksOnce) {
  SetText(u"abc");
  // The system direction still matches the document's, so the first check reports no change.
  EXPECT_EQ(lmCheckDirectionChange(doc), 0);
  // The caret value is set to 7 so that the reset to 0 after the change can be seen.
  doc->caret_values[0] = 7;
  gSystemDirection = -1;
  EXPECT_EQ(lmCheckDirectionChange(doc), 1);
  EXPECT_TRUE(Block().flags & LM_BLOCK_DIRECTION);
  EXPECT_EQ(doc->caret_values[0], 0);
  select_point first;
  GetMemoryRecord(doc->selections, 0, &first);
  EXPECT_TRUE(first.flags & 0x1);
  // The change has already been applied, so a second check with the same system direction reports
  // 0 again.
  EXPECT_EQ(lmCheckDirectionChange(doc), 0);
}

TEST_F(DirectionDocumentTest, DirectionPassMirrorsLinesAndBounds) {
  SetText(u"abcdefghij");
  rectangle page{0, 0, 400, 500};
  lmSetShapeRect(doc->page_area, &page);
  // Each piece is mirrored on its own against the 500-wide page: 0..100 becomes 400..500 and 0..50
  // becomes 450..500.
  SetLines(Pieces({{0, 0x8C00, 0, 100}, {5, 0x8C00, 0, 50}}, 10));
  {
    // The stored record is edited under a lock before Block() copies it, so the copy passed to
    // lmAdjustDirection carries these flags and bounds.
    MemoryLock lock(doc->text_blocks);
    text_block& block = lock.As<text_block>()[0];
    block.flags = LM_BLOCK_DIRECTION;
    block.bounds = rectangle{0, 0, 20, 100};
  }
  doc->direction = -1;
  text_block block = Block();
  lmAdjustDirection(doc, &block);
  EXPECT_FALSE(block.flags & LM_BLOCK_DIRECTION);
  EXPECT_EQ(Edges(Lines()), (EdgeList{{400, 500}, {450, 500}}));
  EXPECT_EQ(block.bounds.left, 100);  // the old right edge starts the union
  EXPECT_EQ(block.bounds.right, 500);

  // A block waiting for a whole rebuild only has its bounds mirrored.
  block.flags = LM_BLOCK_DIRECTION | LM_BLOCK_WHOLE_REBUILD;
  block.bounds = rectangle{0, 0, 20, 100};
  lmAdjustDirection(doc, &block);
  EXPECT_EQ(block.bounds.left, 400);
  EXPECT_EQ(block.bounds.right, 500);
  EXPECT_EQ(Edges(Lines()), (EdgeList{{400, 500}, {450, 500}}));
}

TEST_F(DirectionDocumentTest, ADirectionPassLeavesAParagraphWithItsOwnDirectionInPlace) {
  SetText(u"abcdefghij");
  rectangle page{0, 0, 400, 500};
  lmSetShapeRect(doc->page_area, &page);
  par_info own{};
  par_info mask;
  // The mask is cleared except for aux_par_short_1, so lmSetParInfo is asked to set only that
  // field over offsets 0..10. This gives both paragraphs direction 1 against the document's -1.
  lmInitParMask(&mask, 0);
  own.aux_par_short_1 = 1;
  mask.aux_par_short_1 = -1;
  const select_pair all{0, 10};
  lmSetParInfo(ref, &all, &own, &mask, 0);
  SetLines(Pieces({{0, 0x8C00, 0, 100}, {5, 0x8C00, 0, 50}}, 10));
  doc->direction = -1;
  text_block block = Block();
  block.flags = LM_BLOCK_DIRECTION;
  lmAdjustDirection(doc, &block);
  EXPECT_EQ(Edges(Lines()), (EdgeList{{0, 100}, {0, 50}}));
  EXPECT_EQ(block.bounds.right, 100) << "the lines still make the block's bounds";
}

TEST_F(DirectionDocumentTest, SecondaryCaretAtADirectionBoundary) {
  SetText(u"abcdefghijklmnopqrst");
  // A left-to-right piece (0..9) then a right-to-left one (10..19).
  SetLines(Pieces({{0, 0x0C00, 0, 100}, {10, kRtl | 0x8800, 100, 200}}, 20));
  text_block block = Block();
  struct Case {
    const char* name;
    int32_t offset;
    uint16_t line;
    int32_t position;
    int32_t primary, secondary;
  } cases[] = {
      {"inside a piece both carets agree", 5, 0, 50, 50, 50},
      {"end of the left-to-right piece: second caret at the far edge", 10, 0, 100, 100, 200},
      {"start of the right-to-left piece: the caret moves to its edge", 10, 1, 30, 0, 30},
      {"end of the line keeps the caret", 20, 1, 100, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh zeroed point for each case keeps one case's secondary value from leaking into the
    // next.
    select_point point{};
    point.offset = c.offset;
    point.line = c.line;
    point.position = c.position;
    lmSetSecondaryCaret(doc, &block, &point);
    EXPECT_EQ(point.position, c.primary);
    EXPECT_EQ(point.secondary, c.secondary);
  }
}

TEST_F(DirectionDocumentTest, ALineContinuedFromTheBlockBeforeIsReadWithinTheBlock) {
  SetText(u"abcdefghij");
  // The block's first piece carries no line start: its line began in the
  // block before. Nothing before the block's first piece may be read.
  SetLines(Pieces({{0, kRtl | 0x0800, 0, 50}, {5, 0x8800, 50, 100}}, 10));
  text_block block = Block();
  select_point point{};
  point.offset = 5;
  point.line = 0;
  point.position = 50;
  lmSetSecondaryCaret(doc, &block, &point);
  EXPECT_EQ(point.position, 50);  // the run's right edge
  rectangle page{0, 0, 400, 500};
  lmSetShapeRect(doc->page_area, &page);
  doc->direction = -1;
  // Each piece is mirrored on its own against the 500-wide page: 0..50 becomes 450..500 and
  // 50..100 becomes 400..450.
  lmAdjustDirection(doc, &block);
  EXPECT_EQ(Edges(Lines()), (EdgeList{{450, 500}, {400, 450}}));
}

}  // namespace
}  // namespace npoveq::richtext
