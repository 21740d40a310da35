// The mouse in a hosted control: clicks and drags become drag selections
// (words, paragraphs, extended and added ranges), owners hear of clicks,
// drags and releases, capture follows tracking, moves outside the view keep
// scrolling, and the cursor shows where text is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlInt.h"
#include "support/ControlInputFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlInputFixture;

// The middle of the first line, and the left part of character n on it.
constexpr int kFirstLineY = 18;
// The arithmetic takes characters as 10 pixels wide starting at x 10, plus 2 to land inside one.
// For example, CharX(3) = 10 + 30 + 2 = 42.
constexpr int CharX(int n) { return 10 + 10 * n + 2; }

// The last mouse record an owner was handed, copied while it was alive.
lm_control_click gLastClick{};
// Holds the library's modifier bits as they were during the notification, since a release clears
// them afterwards.
uint16_t gModifiersSeen = 0;

// Runs while a notice is delivered. For the mouse codes, the notice value is the address of a
// click record, which is copied out because it is only read during the call.
void KeepClick(const testing::Notice& notice) {
  switch (notice.code) {
    case LMN_CLICK:
    case LMN_DOUBLECLICK:
    case LMN_DRAG:
    case LMN_MOUSEUP:
    case LMN_MOUSEOVER:
    case LMN_CONTAINERCLICK:
      gLastClick = *reinterpret_cast<const lm_control_click*>(notice.value);
      gModifiersSeen = Library().modifiers;
      break;
    default:
      break;
  }
}

class ControlMouseTest : public ControlInputFixture {
 protected:
  void SetUp() override {
    ControlInputFixture::SetUp();
    gLastClick = {};
    gModifiersSeen = 0;
    notices.during = KeepClick;
    SetText(u"hello world\rsecond par");
  }
  void TearDown() override {
    // Removes moves the control posted back to the host during a test, so they are not handled in
    // the next test.
    DrainMouseMoves();
    ControlInputFixture::TearDown();
  }
  void Click(int n, WPARAM keys = MK_LBUTTON) {
    Mouse(WM_LBUTTONDOWN, CharX(n), kFirstLineY, keys);
    Mouse(WM_LBUTTONUP, CharX(n), kFirstLineY, keys);
  }
  void DoubleClick(int n) {
    Click(n);
    Mouse(WM_LBUTTONDBLCLK, CharX(n), kFirstLineY, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, CharX(n), kFirstLineY);
  }
  /// Removes the moves waiting for the host window; how many there were.
  int DrainMouseMoves() {
    int count = 0;
    MSG waiting{};
    // Only WM_MOUSEMOVE is taken, and nothing is read once the host window is gone.
    while (host && PeekMessageW(&waiting, host, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
      ++count;
    }
    return count;
  }
};

TEST_F(ControlMouseTest, AClickPlacesTheCaretAndTheReleaseEndsTracking) {
  SetNotifyMask(LMN_MASK_CLICK | LMN_MASK_MOUSEUP | LMN_MASK_CHANGE);
  // A tracked press returns 1, captures the mouse for the host and sets a nonzero tracking area.
  // The click notice carries that area and the caret at 3.
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, CharX(3), kFirstLineY, MK_LBUTTON), 1);
  EXPECT_EQ(GetCapture(), host);
  EXPECT_NE(Instance()->tracking_area, 0);
  ASSERT_EQ(notices.Of(LMN_CLICK).size(), 1u);
  EXPECT_EQ(gLastClick.point.v, kFirstLineY);
  EXPECT_EQ(gLastClick.point.h, CharX(3));
  EXPECT_EQ(gLastClick.keys, MK_LBUTTON);
  EXPECT_EQ(gLastClick.area, Instance()->tracking_area);
  EXPECT_EQ(gLastClick.is_double, 0);
  EXPECT_EQ(gLastClick.sel_begin, 3);
  EXPECT_EQ(gLastClick.sel_end, 3);

  // The release returns 0, frees the capture and clears the tracking area. It also sends
  // LMN_KEYDONE with value 0 as well as the masked mouse-up notice.
  EXPECT_EQ(Mouse(WM_LBUTTONUP, CharX(3), kFirstLineY), 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Instance()->tracking_area, 0);
  EXPECT_EQ(notices.Of(LMN_MOUSEUP).size(), 1u);
  ASSERT_EQ(notices.Of(LMN_KEYDONE).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_KEYDONE)[0].value, 0);
  EXPECT_EQ(Selection(), std::make_pair(3, 3));
  // A second release, not tracking, does nothing.
  Mouse(WM_LBUTTONUP, CharX(3), kFirstLineY);
  EXPECT_EQ(notices.Of(LMN_KEYDONE).size(), 1u);
}

TEST_F(ControlMouseTest, ADragSelectsAndTellsTheOwner) {
  SetNotifyMask(LMN_MASK_DRAG);
  Mouse(WM_LBUTTONDOWN, CharX(2), kFirstLineY, MK_LBUTTON);
  // A move with the button held extends the selection from the press point, 2, to the pointer, 7,
  // and the owner sees that range.
  Mouse(WM_MOUSEMOVE, CharX(7), kFirstLineY, MK_LBUTTON);
  ASSERT_EQ(notices.Of(LMN_DRAG).size(), 1u);
  EXPECT_EQ(gLastClick.sel_begin, 2);
  EXPECT_EQ(gLastClick.sel_end, 7);
  EXPECT_EQ(gLastClick.keys, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, CharX(7), kFirstLineY);
  EXPECT_EQ(Selection(), std::make_pair(2, 7));
}

TEST_F(ControlMouseTest, TwoDoubleClicksMakeATripleClick) {
  SetNotifyMask(LMN_MASK_DOUBLECLICK);
  DoubleClick(8);
  ASSERT_EQ(notices.Of(LMN_DOUBLECLICK).size(), 1u);
  EXPECT_EQ(gLastClick.is_double, 1);
  EXPECT_EQ(gLastClick.is_triple, 0);
  // During the double click only the double bit is set. The next double click swaps it for the
  // triple bit.
  EXPECT_EQ(gModifiersSeen & (LM_MODIFIER_DOUBLE | LM_MODIFIER_TRIPLE), LM_MODIFIER_DOUBLE);
  EXPECT_EQ(Selection(), std::make_pair(6, 11));  // "world"

  Mouse(WM_LBUTTONDBLCLK, CharX(8), kFirstLineY, MK_LBUTTON);
  EXPECT_EQ(gLastClick.is_triple, 1);
  EXPECT_EQ(gModifiersSeen & (LM_MODIFIER_DOUBLE | LM_MODIFIER_TRIPLE), LM_MODIFIER_TRIPLE);
  Mouse(WM_LBUTTONUP, CharX(8), kFirstLineY);
  // Character 11 is the paragraph break of "hello world", so the end may stop before or after it.
  EXPECT_EQ(Selection().first, 0);  // the whole first paragraph
  EXPECT_GE(Selection().second, 11);
  EXPECT_LE(Selection().second, 12);
  // The release cleared the click bits; a single click starts afresh.
  EXPECT_EQ(Modifiers(), 0);
  Click(1);
  EXPECT_EQ(Instance()->state_bits & LM_CONTROL_STATE_DOUBLE, 0);
  EXPECT_EQ(Selection(), std::make_pair(1, 1));
}

TEST_F(ControlMouseTest, ShiftClickExtendsControlClickAddsARange) {
  Click(2);
  // Shift extends the caret at 2 to 8 as a single range, and the release clears the modifier bits.
  Click(8, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(Selection(), std::make_pair(2, 8));
  EXPECT_EQ(lmNumSelections(doc), 1);
  EXPECT_EQ(Modifiers(), 0);

  Mouse(WM_LBUTTONDOWN, CharX(0), kFirstLineY, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, CharX(3), kFirstLineY, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, CharX(3), kFirstLineY);
  // Control sets the add-range bit for the press. The drag then adds 6 to 9 beside 0 to 3, and
  // Selection() reads 0 to 9 across both ranges.
  Mouse(WM_LBUTTONDOWN, CharX(6), kFirstLineY, MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(Modifiers() & LM_MODIFIER_ADD_RANGE, LM_MODIFIER_ADD_RANGE);
  Mouse(WM_MOUSEMOVE, CharX(9), kFirstLineY, MK_LBUTTON | MK_CONTROL);
  Mouse(WM_LBUTTONUP, CharX(9), kFirstLineY);
  EXPECT_EQ(lmNumSelections(doc), 2);
  EXPECT_EQ(Selection(), std::make_pair(0, 9));
  EXPECT_EQ(Modifiers(), 0);
}

TEST_F(ControlMouseTest, AClickInAControlThatLostTheFocusOnlyFocuses) {
  lmSetSelection(doc, 1, 4, 0, 0);
  lmSetHiliteStates(doc, 2, 0, 0);
  SetFocus(nullptr);
  // The press is taken and only restores the focus. There is no capture or tracking, and the
  // earlier selection 1 to 4 survives the release.
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, CharX(8), kFirstLineY, MK_LBUTTON), 1);
  EXPECT_EQ(GetFocus(), host);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Instance()->tracking_area, 0);
  Mouse(WM_LBUTTONUP, CharX(8), kFirstLineY);
  EXPECT_EQ(Selection(), std::make_pair(1, 4));
}

TEST_F(ControlMouseTest, APointOutsideTheViewStartsNothing) {
  lmSetSelection(doc, 1, 4, 0, 0);
  // Taken (the point is beside the view) but not tracked.
  EXPECT_EQ(SendLorimMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(300, 250)), 1);
  EXPECT_EQ(Selection(), std::make_pair(1, 4));
  EXPECT_EQ(Instance()->tracking_area, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlMouseTest, AnOwnerTakingTheClickEndsTracking) {
  SetNotifyMask(LMN_MASK_CLICK);
  notices.Answer(LMN_CLICK, 1);
  // An owner answering 1 makes the press return 2. Tracking ends, and even the shift bit is
  // cleared.
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, CharX(3), kFirstLineY, MK_LBUTTON | MK_SHIFT), 2);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Instance()->tracking_area, 0);
  EXPECT_EQ(Modifiers(), 0);
}

TEST_F(ControlMouseTest, AContainerClickGoesToTheOwnerFirst) {
  int32_t container = 0;
  const co_ordinate point{kFirstLineY, static_cast<int32_t>(CharX(3))};
  // The click point must hit a container for the test to mean anything. Its number is kept to
  // compare with the notice's area.
  ASSERT_NE(lmPtInContainer(doc, &point, &container), 0);
  SetNotifyMask(LMN_MASK_CONTAINERCLICK);
  // Let through: the click selects as usual.
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, CharX(3), kFirstLineY, MK_LBUTTON), 1);
  ASSERT_EQ(notices.Of(LMN_CONTAINERCLICK).size(), 1u);
  EXPECT_EQ(gLastClick.area, container);  // the container's number, not the hit-test bits
  Mouse(WM_LBUTTONUP, CharX(3), kFirstLineY);
  EXPECT_EQ(Selection(), std::make_pair(3, 3));

  // Taken: the owner's answer is the result and nothing is tracked.
  notices.Answer(LMN_CONTAINERCLICK, 5);
  // The owner's answer 5 is the press result. Neither capture nor tracking starts, and the caret
  // stays at 3.
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, CharX(7), kFirstLineY, MK_LBUTTON), 5);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Instance()->tracking_area, 0);
  EXPECT_EQ(Selection(), std::make_pair(3, 3));
}

TEST_F(ControlMouseTest, AMoveOutsideTheViewRepostsItselfOnlyWhenNoMouseMessageWaits) {
  struct Row {
    uint32_t style;
    int y;
    bool otherWaiting;
    int waitingAfter;
  };
  // Only a drag below the view in an auto-scrolling control leaves a move waiting. When another
  // move is already queued, that one stays and no second is added.
  const Row rows[] = {
      {LM_STYLE_BIT_AUTO_VSCROLL, 200, false, 1},  // reposted
      {LM_STYLE_BIT_AUTO_VSCROLL, 200, true, 1},   // only the other one
      {LM_STYLE_BIT_AUTO_VSCROLL, kFirstLineY, false, 0},
      {0, 200, false, 0},  // no automatic scrolling
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.style << " y " << row.y << " other " << row.otherWaiting);
    MakeInputControl(row.style);
    SetText(u"hello world");
    Mouse(WM_LBUTTONDOWN, CharX(2), kFirstLineY, MK_LBUTTON);
    if (row.otherWaiting) {
      // This move waits in the queue before the control handles the one below the view.
      PostMessageW(host, WM_MOUSEMOVE, MK_LBUTTON, PointParam(CharX(4), kFirstLineY));
    }
    Mouse(WM_MOUSEMOVE, CharX(4), row.y, MK_LBUTTON);
    MSG waiting{};
    if (row.waitingAfter) {
      ASSERT_TRUE(PeekMessageW(&waiting, host, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE));
      // The high word of lParam is the y coordinate. It tells whether the waiting move is the
      // queued one at 18 or a repost at 200.
      EXPECT_EQ(HIWORD(waiting.lParam), row.otherWaiting ? kFirstLineY : row.y);
    }
    EXPECT_EQ(DrainMouseMoves(), row.waitingAfter);
    Mouse(WM_LBUTTONUP, CharX(4), row.y);
  }
}

TEST_F(ControlMouseTest, TheCursorIsAnIBeamOverTextOnly) {
  const HCURSOR ibeam = LoadCursorW(nullptr, IDC_IBEAM);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // The cursor is cleared first, so an I-beam or arrow afterwards can only have been set by the
  // control.
  SetCursor(nullptr);
  EXPECT_EQ(Mouse(WM_MOUSEMOVE, CharX(3), kFirstLineY), 0);
  EXPECT_EQ(GetCursor(), ibeam);
  // At y 100 the point is below the text, so the arrow is shown.
  Mouse(WM_MOUSEMOVE, CharX(3), 100);  // below the last line
  EXPECT_EQ(GetCursor(), arrow);

  // An owner that answers the move keeps the cursor its own.
  SetNotifyMask(LMN_MASK_MOUSEOVER);
  notices.Answer(LMN_MOUSEOVER, 7);
  SetCursor(nullptr);
  // The owner's answer 7 becomes the result, and the control leaves the cursor as it was.
  EXPECT_EQ(Mouse(WM_MOUSEMOVE, CharX(3), kFirstLineY, MK_SHIFT), 7);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(gLastClick.keys, MK_SHIFT);
  EXPECT_EQ(gLastClick.point.h, CharX(3));
  EXPECT_NE(gLastClick.area & LM_ZONE_TEXT, 0);
  EXPECT_EQ(gLastClick.sel_begin, 0);  // a zeroed record
}

}  // namespace
}  // namespace npoveq::richtext::windows
