// Alignment, spacing and full justification of line parts.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class LineAdjustTest : public testing::DocumentFixture {
 protected:
  // text_size is 100, so a following piece at offset 100 marks the document's last line, because
  // block.begin is 0.
  void SetUp() override {
    DocumentFixture::SetUp();
    doc->text_size = 100;
    block.begin = 0;
    state.block = &block;
  }
  /// Pieces with the given left/right edges on one line 20 high; the next
  /// line's first piece follows at offset next.
  void Line(const std::vector<std::pair<int32_t, int32_t>>& edges, uint16_t lastFlags, uint16_t next = 50) {
    pieces.clear();
    for (size_t i = 0; i < edges.size(); ++i) {
      line_segment piece{};
      // Each piece starts five characters after the one before it.
      piece.offset = static_cast<uint16_t>(i * 5);
      piece.flags = i == 0 ? 0x0C00 : 0x0800;
      piece.descent = 4;
      piece.bounds = rectangle{.top = 0, .left = edges[i].first, .bottom = 20, .right = edges[i].second};
      pieces.push_back(piece);
    }
    // Only the line's last piece gets the caller's flags, together with 0x8000.
    pieces.back().flags |= lastFlags | 0x8000;
    // A piece after the line, at offset next, gives the start of the next line.
    line_segment following{};
    following.offset = next;
    following.flags = 0x0C00;
    pieces.push_back(following);
  }
  void Adjust(const par_info& par, int16_t count) {
    // part is reset on every call, 100 wide and 20 high, because the spacing tests read its bottom
    // back.
    part = rectangle{.top = 0, .left = 0, .bottom = 20, .right = 100};
    lmLineAdjustProc(doc, &state, pieces.data(), count, &part, &par);
  }
  text_block block{};
  line_build_state state{};
  std::vector<line_segment> pieces;
  rectangle part{};
};

TEST_F(LineAdjustTest, AlignsAndJustifiesOnePiece) {
  struct Case {
    const char* name;
    int16_t justification;
    int32_t left, right;
    uint16_t lastFlags;
    uint16_t next;
    int32_t newLeft, newRight, jextra;
  };
  // Centre: the slack is 100 - 60 = 40, and half of it moves the piece to 20..80. Full: the piece
  // grows to 100 and lmGetJExtra reports the 40 added. Left moves a piece at 10..70 to 0..60.
  // Flags 0x4000, 0x2000 and 0x0004, or a next line at offset 100, leave a full line as it is.
  const Case cases[] = {
      {"left pulls to the edge", 0, 10, 70, 0, 50, 0, 60, 0},
      {"centre", 1, 0, 60, 0, 50, 20, 80, 0},
      {"right", 2, 0, 60, 0, 50, 40, 100, 0},
      {"other values stay", 7, 10, 70, 0, 50, 10, 70, 0},
      {"full stretches the piece", 3, 0, 60, 0, 50, 0, 100, 40},
      {"full leaves a paragraph's last line", 3, 0, 60, 0x4000, 50, 0, 60, 0},
      {"full leaves a line break", 3, 0, 60, 0x2000, 50, 0, 60, 0},
      {"full leaves a page break", 3, 0, 60, 0x0004, 50, 0, 60, 0},
      {"full leaves the document's last line", 3, 0, 60, 0, 100, 0, 60, 0},
  };
  for (const Case& c : cases) {
    Line({{c.left, c.right}}, c.lastFlags, c.next);
    par_info par{};
    par.justification = c.justification;
    Adjust(par, 1);
    EXPECT_EQ(pieces[0].bounds.left, c.newLeft) << c.name;
    EXPECT_EQ(pieces[0].bounds.right, c.newRight) << c.name;
    EXPECT_EQ(lmGetJExtra(&pieces[0]), c.jextra) << c.name;
  }
}

// The slack of 40 is split over two pieces, 20 each. The first piece keeps its right edge 30 but
// carries 20 extra. The second piece shifts by 20 and grows to 100.
TEST_F(LineAdjustTest, FullJustificationSharesSlackAfterTheLastTab) {
  par_info par{};
  par.justification = 3;
  Line({{0, 30}, {30, 60}}, 0);
  Adjust(par, 2);
  EXPECT_EQ(pieces[0].bounds.right, 30);  // only the line's last piece grows
  EXPECT_EQ(lmGetJExtra(&pieces[0]), 20);
  EXPECT_EQ(pieces[1].bounds.left, 50);
  EXPECT_EQ(pieces[1].bounds.right, 100);
  EXPECT_EQ(lmGetJExtra(&pieces[1]), 20);

  Line({{0, 30}, {30, 60}}, 0);
  // The tab flag on the first piece sends all 40 of slack to the piece after it.
  pieces[0].flags |= 0x0080;  // ends at a tab: the text before it stays
  Adjust(par, 2);
  EXPECT_EQ(pieces[0].bounds.right, 30);
  EXPECT_EQ(lmGetJExtra(&pieces[0]), 0);
  EXPECT_EQ(pieces[1].bounds.left, 30);
  EXPECT_EQ(pieces[1].bounds.right, 100);
  EXPECT_EQ(lmGetJExtra(&pieces[1]), 40);
}

TEST_F(LineAdjustTest, SpacingGrowsTheLine) {
  struct Case {
    const char* name;
    int32_t factor, before, after;
    uint16_t firstFlags, lastFlags;
    int16_t noSpacing;
    int32_t bottom, descent;
  };
  const Case cases[] = {
      {"1.5 spacing adds 10 above a line of 20", 0x18000, 0, 0, 0, 0, 0, 30, 4},
      {"double spacing", 0x20000, 0, 0, 0, 0, 0, 40, 4},
      {"space before on a paragraph's first line", 0, 5, 7, 0x0200, 0, 0, 25, 4},
      {"space after below a paragraph's last line", 0, 5, 7, 0, 0x4000, 0, 27, 11},
      {"both", 0, 5, 7, 0x0200, 0x4000, 0, 32, 11},
      {"no spacing inside tables", 0, 5, 7, 0x0200, 0x4000, 1, 20, 4},
  };
  for (const Case& c : cases) {
    Line({{0, 60}}, c.lastFlags);
    pieces[0].flags |= c.firstFlags;
    par_info par{};
    par.aux_par_long_2 = c.factor;
    par.aux_par_long_6 = c.before;
    par.aux_par_long_7 = c.after;
    // With no_spacing set, the factor, before and after values have no effect.
    state.no_spacing = c.noSpacing;
    Adjust(par, 1);
    EXPECT_EQ(pieces[0].bounds.bottom, c.bottom) << c.name;
    EXPECT_EQ(part.bottom, c.bottom) << c.name;
    EXPECT_EQ(pieces[0].descent, c.descent) << c.name;
    EXPECT_EQ(state.extra_height, c.bottom - 20) << c.name;
    EXPECT_EQ(state.extra_below, c.descent - 4) << c.name;
  }
}

TEST(LineAdjustExtraTest, ExtraWordsDecode) {
  struct Case {
    uint16_t word;
    int32_t amount;
  };
  // A word below 0x4000 is the amount itself, and 0x4005 decodes to -5. A word of 0x4000, 0x8003
  // or 0x2003 gives 0.
  const Case cases[] = {{40, 40}, {0x4005, -5}, {0x4000, 0}, {0x8003, 0}, {0x2003, 0}};
  for (const Case& c : cases) {
    line_segment piece{};
    piece.extra = static_cast<int16_t>(c.word);
    EXPECT_EQ(lmGetJExtra(&piece), c.amount) << c.word;
  }
}

}  // namespace
}  // namespace npoveq::richtext
