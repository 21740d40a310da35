// Placing an empty line beside exclusions and in the next container.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/LineEmpty.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class LineEmptyTest : public testing::DocumentFixture {
 protected:
  // Rectangles are top, left, bottom, right here. The two containers sit side by side, 0..200 and
  // 300..500 across, and each is 100 high. The page spans both.
  void SetUp() override {
    DocumentFixture::SetUp();
    SetText(u"abc\r");
    GetMemoryRecord(doc->text_blocks, 0, &block);
    // Clearing stay-in-container lets a piece move on to the next container.
    doc->info.attributes &= ~static_cast<uint32_t>(LM_DOCINFO_STAY_IN_CONTAINER);
    containers[0] = rectangle{0, 0, 100, 200};
    containers[1] = rectangle{0, 300, 100, 500};
    state.block = &block;
    state.first_container = containers;
    state.current_container = &containers[0];
    state.line_container = &containers[0];
    state.container_index = 0;
    state.last_container = 1;
    state.available = containers[0];
    state.page_bounds = rectangle{0, 0, 100, 500};
    // Offset 4 is the text size of "abc\r".
    piece.offset = 4;  // the empty line after the paragraph end
    piece.flags = 0x8E00;
  }
  /// Puts the piece (and the line) at top..bottom from the available left.
  void Place(int32_t top, int32_t bottom) {
    // The piece has zero width at the available left edge, and the line matches it.
    piece.bounds = rectangle{top, state.available.left, bottom, state.available.left};
    state.line = piece.bounds;
  }
  void Exclude(const rectangle& r) { lmAddRectToShape(doc->exclude_area, &r); }

  text_block block{};
  rectangle containers[2]{};
  line_build_state state{};
  line_segment piece{};
};

TEST_F(LineEmptyTest, StaysWhereItIsWhenNothingIsInTheWay) {
  Place(20, 32);
  lmAcceptEmptyLine(doc, &piece, &state);
  EXPECT_EQ(piece.bounds.top, 20);
  EXPECT_EQ(piece.bounds.left, 0);
  EXPECT_EQ(piece.container, 0);
  EXPECT_EQ(state.container_index, 0);
}

TEST_F(LineEmptyTest, MovesRightPastAnExclusionWithRoomAfterIt) {
  Exclude(rectangle{10, 0, 40, 50});
  Place(20, 32);
  lmAcceptEmptyLine(doc, &piece, &state);
  EXPECT_EQ(piece.bounds.left, 50);
  EXPECT_EQ(piece.bounds.top, 20) << "a piece moved sideways keeps its place down the page";
  EXPECT_EQ(state.line.left, 50);
}

TEST_F(LineEmptyTest, TakesTheGapBetweenTwoExclusions) {
  // The gap after the first rectangle is too narrow (10 < 16); after the second one it is wide.
  Exclude(rectangle{10, 0, 40, 50});
  // The gap from 50 to 60 lies between the two exclusions.
  Exclude(rectangle{10, 60, 40, 120});
  Place(20, 32);
  lmAcceptEmptyLine(doc, &piece, &state);
  EXPECT_EQ(piece.bounds.left, 120);
}

TEST_F(LineEmptyTest, RightAlignedMovesLeftOfAnExclusion) {
  par_info* par = lmFindParStyle(doc, 4);
  par->justification = 2;
  UnuseMemory(doc->par_list);
  Exclude(rectangle{10, 150, 40, 200});
  // The right-aligned piece sits with zero width at the container's right edge, 200. The exclusion
  // at 150..200 pushes it left to 150.
  piece.bounds = rectangle{20, 200, 32, 200};
  state.line = piece.bounds;
  lmAcceptEmptyLine(doc, &piece, &state);
  EXPECT_EQ(piece.bounds.left, 150);
  EXPECT_EQ(piece.bounds.top, 20);
}

TEST_F(LineEmptyTest, MovesBelowAnExclusionAcrossTheWholeWidth) {
  Exclude(rectangle{10, 0, 40, 200});
  Place(20, 32);
  lmAcceptEmptyLine(doc, &piece, &state);
  EXPECT_EQ(piece.bounds.top, 40);
  EXPECT_EQ(piece.bounds.bottom, 52);
  EXPECT_EQ(state.line.top, 40);
  EXPECT_EQ(piece.bounds.left, 0);
}

TEST_F(LineEmptyTest, BelowTheContainerGoesToTheNextOne) {
  // The line from 95 to 107 crosses the container bottom at 100. It moves to the top of container
  // 1, keeps its height of 12, and starts at that container's left edge, 300.
  state.available.top = 95;  // lines stacked down to here
  Place(95, 107);
  lmAcceptEmptyLine(doc, &piece, &state);
  EXPECT_EQ(piece.container, 1);
  EXPECT_EQ(state.container_index, 1);
  EXPECT_EQ(state.current_container, &containers[1]);
  EXPECT_EQ(piece.bounds.top, 0);
  EXPECT_EQ(piece.bounds.bottom, 12);
  EXPECT_EQ(piece.bounds.left, 300);
  EXPECT_EQ(state.line.left, 300);
  EXPECT_EQ(state.available.left, 300);
}

TEST_F(LineEmptyTest, StaysBelowTheContainerWhenItCannotMove) {
  struct Case {
    const char* name;
    int32_t index;
    bool stay;
    bool noText;
  };
  // Each case blocks the move: container 1 is the last one (last_container is 1), the stay
  // attribute is set, or the text size is 0.
  const Case cases[] = {
      {"the last container", 1, false, false},
      {"kept in its container", 0, true, false},
      {"a document without text", 0, false, true},
  };
  for (const Case& c : cases) {
    state.container_index = c.index;
    state.current_container = &containers[c.index];
    state.available = containers[c.index];
    if (c.stay) doc->info.attributes |= LM_DOCINFO_STAY_IN_CONTAINER;
    if (c.noText) doc->text_size = 0;
    Place(95, 107);
    lmAcceptEmptyLine(doc, &piece, &state);
    EXPECT_EQ(state.container_index, c.index) << c.name;
    EXPECT_EQ(piece.bounds.top, 95) << c.name;
    // The attribute and the text size are restored so that the next case starts from the fixture's
    // state.
    doc->info.attributes &= ~static_cast<uint32_t>(LM_DOCINFO_STAY_IN_CONTAINER);
    doc->text_size = 4;
  }
}

TEST_F(LineEmptyTest, RightToLeftParagraphMirrorsWithinThePage) {
  par_info* par = lmFindParStyle(doc, 4);
  par->aux_par_short_1 = -1;
  UnuseMemory(doc->par_list);
  Place(20, 32);
  piece.bounds.right = 10;
  lmAcceptEmptyLine(doc, &piece, &state);
  // Mirrored within the page width of 500, a piece at 0..10 lands at 490..500.
  EXPECT_EQ(piece.bounds.left, 490);
  EXPECT_EQ(piece.bounds.right, 500);
}

}  // namespace
}  // namespace npoveq::richtext
