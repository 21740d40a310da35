// Scrolling the caret into view with slacks, line alignment, centring and
// the document's refusals; and the caret around a move: hidden before,
// shown after at its new place, or kept at its place in the window with
// the insertion point following the text under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "support/ScrollDocument.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace lt = npoveq::win32::testing;

class ScrollToViewTest : public testing::ScrollDocumentTest {
 protected:
  /// Puts the insertion point at the offset, its place computed, and shows
  /// the caret there.
  void ShowCaretAt(int32_t offset) {
    lmSetSelection(ref, offset, offset, 0, 0);
    rectangle caret{};
    lmCaretPosition(ref, -1, &caret);
    lmSetCursorState(ref, 3);
  }
  int32_t Insertion() {
    int32_t begin = -1;
    lmGetSelection(ref, &begin, nullptr);
    return begin;
  }
};

TEST_F(ScrollToViewTest, TheCaretComesIntoViewWithItsSlack) {
  struct Row {
    const char* what;
    int32_t from;
    int32_t line;
    int16_t vSlack;
    int32_t to;
    int16_t result;
  };
  const Row rows[] = {
      {"below: its bottom to the view's", 0, 10, 0, 120, 1},
      {"below, with a slack", 0, 10, 20, 140, 1},
      {"a slack over a third of the view is dropped", 0, 10, 40, 120, 1},
      {"above: its top to the view's", 200, 2, 0, 40, 1},
      {"above, with a slack", 200, 2, 10, 30, 1},
      {"already in view", 0, 2, 10, 0, 0},
      {"past the end: as far as the maximum", 0, 30, 0, 520, 1},
  };
  Open(30);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MoveTo(row.from);
    EXPECT_EQ(lmScrollToView(ref, row.line * kLineChars, 0, row.vSlack, 0, 0), row.result);
    EXPECT_EQ(Position().v, row.to);
    EXPECT_EQ(doc->scroll.v, row.to);
  }
}

TEST_F(ScrollToViewTest, TheInsertionPointIsScrolledToByDefault) {
  Open(30);
  lmSetSelection(ref, 12 * kLineChars, 12 * kLineChars, 0, 0);
  EXPECT_EQ(lmScrollToView(ref, -1, 0, 0, 0, 0), 1);
  EXPECT_EQ(Position().v, 260 - kHeight);
}

TEST_F(ScrollToViewTest, HorizontalSlacksAreCutToHalfTheView) {
  // One line 450 wide on a page 500 wide: the view reaches 300 across.
  OpenText(std::u16string(45, u'x'), false, 500);
  lmPaginateNow(ref, doc->text_size, 0);
  // The caret after character 30 stands at 300, widened to 299..302.
  EXPECT_EQ(lmScrollToView(ref, 30, 16, 0, 0, 0), 1);
  EXPECT_EQ(Position().h, 302 + 16 - kWidth);
  EXPECT_EQ(lmScrollToView(ref, 0, 16, 0, 0, 0), 1);
  EXPECT_EQ(Position().h, 0) << "299 - 16 of the left edge";
  // 150 is over half the view's 200: 100 is kept.
  EXPECT_EQ(lmScrollToView(ref, 20, 150, 0, 0, 0), 1);
  EXPECT_EQ(Position().h, 202 + 100 - kWidth);
}

TEST_F(ScrollToViewTest, ACaretTallerThanTheViewIsCentredWithoutSlacks) {
  Open(30, false, kWidth, rectangle{0, 0, 10, kWidth});
  // Line 10 runs from 200 to 220: its middle 210 goes to the view's middle.
  EXPECT_EQ(lmScrollToView(ref, 10 * kLineChars, 0, 4, 1, 0), 1);
  EXPECT_EQ(Position().v, 205);
  EXPECT_EQ(lmScrollToView(ref, 10 * kLineChars, 0, 4, 1, 0), 0) << "already centred";
  MoveTo(0);
  EXPECT_EQ(lmScrollToView(ref, 2 * kLineChars, 0, 4, 1, 0), 1);
  EXPECT_EQ(Position().v, 45);
}

TEST_F(ScrollToViewTest, LineAlignStopsAMoveAtALineEdge) {
  Open(30);
  // The slack leaves the view's bottom at 225, inside line 11: on to its
  // bottom.
  EXPECT_EQ(lmScrollToView(ref, 10 * kLineChars, 0, 5, 1, 0), 1);
  EXPECT_EQ(Position().v, 140);
  // A caret taller than a quarter of the view takes no line alignment.
  MoveTo(0);
  const rectangle small{0, 0, 60, kWidth};
  lmSetShapeRect(doc->vis_area, &small);
  EXPECT_EQ(lmScrollToView(ref, 10 * kLineChars, 0, 5, 1, 0), 1);
  EXPECT_EQ(Position().v, 220 - 60) << "and no slack either";
}

TEST_F(ScrollToViewTest, TheDocumentCanRefuseEitherDirection) {
  OpenText(std::u16string(45, u'x') + u"\r" + std::u16string(u"y\ry\ry\ry\ry\ry\ry\ry\r"), false, 500);
  lmPaginateNow(ref, doc->text_size, 0);
  doc->attributes2 |= 0x100000;
  // Line 8 lies below and the caret 300 across.
  const int32_t target = 46 + 7 * 2;
  EXPECT_EQ(lmScrollToView(ref, target, 0, 0, 0, 0), 0);
  EXPECT_EQ(Position().v, 0);
  EXPECT_EQ(lmScrollToView(ref, 30, 0, 0, 0, 0), 1);
  EXPECT_EQ(Position().h, 302 - kWidth);
  doc->attributes2 = (doc->attributes2 & ~0x100000u) | 0x80000u;
  MoveTo(0, 0);
  EXPECT_EQ(lmScrollToView(ref, 30, 0, 0, 0, 0), 0);
  EXPECT_EQ(lmScrollToView(ref, target, 0, 0, 0, 0), 1);
  EXPECT_EQ(Position().h, 0);
  EXPECT_EQ(Position().v, 180 - kHeight);
}

TEST_F(ScrollToViewTest, AScrollIntoViewRedrawsWithHooks) {
  Open(30);
  RecordHooks();
  doc->caret_place = co_ordinate{40, 3};
  EXPECT_EQ(lmScrollToView(ref, 10 * kLineChars, 0, 0, 0, 1), 1);
  ASSERT_GE(hookCalls.size(), 2u);
  EXPECT_EQ(hookCalls[0], (testing::HookCall{"adjust", 0, -120, 9}));
  EXPECT_EQ(hookCalls.back(), (testing::HookCall{"draw", 1, 0, 9}));
  EXPECT_EQ(doc->caret_place.v, 0);
  EXPECT_EQ(doc->caret_place.h, 0);
}

class ScrollCaretTest : public ScrollToViewTest {
 protected:
  void SetUp() override {
    ScrollToViewTest::SetUp();
    Open(30, true);
  }
};

TEST_F(ScrollCaretTest, TheCaretIsHiddenForAMoveAndShownAtItsNewPlace) {
  ShowCaretAt(3 * kLineChars);
  ASSERT_EQ(lt::GetCaretState().owner, window);
  EXPECT_EQ(lt::GetCaretState().pos.y, 60);
  lmScroll(ref, 0, -1, 1);
  ASSERT_EQ(lt::GetCaretState().owner, window);
  EXPECT_EQ(lt::GetCaretState().pos.y, 40);
  EXPECT_TRUE(lt::GetCaretState().visible);
  // Scrolled out of the view it is not made again.
  lmScroll(ref, 0, -2, 1);
  EXPECT_EQ(lt::GetCaretState().owner, nullptr);
  EXPECT_EQ(Insertion(), 3 * kLineChars) << "the insertion point stays";
}

TEST_F(ScrollCaretTest, AnInactiveCaretIsLeftAlone) {
  ShowCaretAt(3 * kLineChars);
  doc->attributes |= 0x20000;
  lmScroll(ref, 0, -1, 0);
  EXPECT_EQ(lt::GetCaretState().pos.y, 60) << "neither hidden nor moved";
}

TEST_F(ScrollCaretTest, TheCaretKeepsItsWindowPlaceAndTheInsertionFollowsTheText) {
  doc->info.attributes |= 0x400;
  ShowCaretAt(2 * kLineChars + 3);
  ASSERT_EQ(lt::GetCaretState().pos.y, 40);
  lmScroll(ref, 0, -1, 1);
  // The place (41, 30) in the window now lies over line 3, character 3.
  EXPECT_EQ(doc->caret_place.v, 41);
  EXPECT_EQ(doc->caret_place.h, 30);
  EXPECT_EQ(Insertion(), 3 * kLineChars + 3);
  EXPECT_EQ(lt::GetCaretState().pos.y, 40);
  lmScroll(ref, 0, -2, 1);
  EXPECT_EQ(Insertion(), 8 * kLineChars + 3);
  EXPECT_EQ(lt::GetCaretState().pos.y, 40);
}

TEST_F(ScrollCaretTest, ScrollingTheCaretIntoViewKeepsTheInsertionPoint) {
  doc->info.attributes |= 0x400;
  ShowCaretAt(10 * kLineChars);
  EXPECT_EQ(lmScrollToView(ref, -1, 0, 0, 0, 1), 1);
  EXPECT_EQ(Position().v, 120);
  EXPECT_EQ(Insertion(), 10 * kLineChars) << "the caret does not keep its window place here";
  EXPECT_EQ(lt::GetCaretState().pos.y, 200 - 120);
  EXPECT_NE(doc->info.attributes & 0x400, 0u);
}

TEST_F(ScrollCaretTest, ACaretStickingOutOfTheViewMovesItsPlaceInside) {
  doc->info.attributes |= 0x400;
  // Remembered near the bottom: after a move of 10 the line under it,
  // 90 to 110 in the window, sticks out by 12 with its margin.
  doc->caret_place = co_ordinate{95, 3};
  lmScrollPixels(ref, 0, -10, 0);
  EXPECT_EQ(doc->caret_place.v, 95 - 13);
  EXPECT_EQ(Insertion(), 4 * kLineChars);
}

}  // namespace
}  // namespace npoveq::richtext::windows
