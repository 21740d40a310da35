// Hosted controls in a window of the Win32 layer whose procedure offers
// every message to IsLorimEvent first: which control a message reaches,
// focus and tracking, the keys IsLorimEvent handles itself, disposal, the
// clip, and two controls drawing their text into the host window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ControlInt.h"
#include "support/ControlFixture.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlFixture;
using testing::Notice;

struct Routed {
  const lm_control_rec* control;
  UINT message;
};
std::vector<Routed>* gRouted = nullptr;

void RecordRouted(const lm_control_rec* control, UINT message) {
  if (gRouted) {
    gRouted->push_back({control, message});
  }
}

// The two controls of the host window, one above the other.
constexpr rectangle kUpper{10, 10, 60, 190};
constexpr rectangle kLower{70, 10, 120, 190};

class HostedControlsTest : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    gRouted = &routed;
    WatchRoutedMessages(RecordRouted);
    upper = MakeControl(kUpper);
    lower = MakeControl(kLower);
    routed.clear();
    notices.notices.clear();
    hostMessages.clear();
  }
  void TearDown() override {
    gRouted = nullptr;
    ControlFixture::TearDown();
  }

  // Sends a message to the host window as the window system would.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(host, message, wParam, lParam);
  }
  LRESULT Mouse(UINT message, int x, int y) { return Send(message, 0, PointParam(x, y)); }

  // The messages of one kind routed to the controls, in order.
  std::vector<const lm_control_rec*> RoutedOf(UINT message) const {
    std::vector<const lm_control_rec*> out;
    for (const Routed& r : routed) {
      if (r.message == message) {
        out.push_back(r.control);
      }
    }
    return out;
  }

  std::vector<Routed> routed;
  lm_control_rec* upper = nullptr;
  lm_control_rec* lower = nullptr;
};

TEST_F(HostedControlsTest, AClickFocusesTheControlUnderItAndStartsTracking) {
  Mouse(WM_LBUTTONDOWN, 50, 90);
  EXPECT_EQ(GetLorimFocus(), lower);
  EXPECT_EQ(RoutedOf(WM_SETFOCUS), (std::vector<const lm_control_rec*>{lower}));
  EXPECT_EQ(RoutedOf(WM_LBUTTONDOWN), (std::vector<const lm_control_rec*>{lower}));
  EXPECT_EQ(isLorimTracking(), 1);
  ASSERT_EQ(notices.Of(LMN_SETFOCUS).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_SETFOCUS)[0].control, lower);
  Mouse(WM_LBUTTONUP, 50, 90);
  EXPECT_EQ(RoutedOf(WM_LBUTTONUP), (std::vector<const lm_control_rec*>{lower}));
  EXPECT_EQ(isLorimTracking(), 0);

  // The other control takes the focus from it.
  routed.clear();
  Mouse(WM_LBUTTONDBLCLK, 20, 20);
  EXPECT_EQ(GetLorimFocus(), upper);
  EXPECT_EQ(RoutedOf(WM_KILLFOCUS), (std::vector<const lm_control_rec*>{lower}));
  EXPECT_EQ(RoutedOf(WM_SETFOCUS), (std::vector<const lm_control_rec*>{upper}));
  EXPECT_EQ(RoutedOf(WM_LBUTTONDBLCLK), (std::vector<const lm_control_rec*>{upper}));
  EXPECT_EQ(isLorimTracking(), 0);  // only a button-down starts tracking
}

TEST_F(HostedControlsTest, MouseMessagesOutsideEveryControlPassUnlessTracking) {
  // Bounds exclude their right and bottom edges.
  for (POINT outside : {POINT{300, 250}, POINT{190, 20}, POINT{20, 60}, POINT{5, 65}}) {
    SCOPED_TRACE(::testing::Message() << outside.x << "," << outside.y);
    EXPECT_EQ(Mouse(WM_LBUTTONDOWN, outside.x, outside.y), 0);
    EXPECT_TRUE(RoutedOf(WM_LBUTTONDOWN).empty());
  }
  EXPECT_EQ(isLorimTracking(), 0);
  EXPECT_EQ(HostMessagesOf(WM_LBUTTONDOWN).size(), 4u);

  // A button-down inside starts tracking: moves and the release outside
  // still go to the focus control.
  Mouse(WM_LBUTTONDOWN, 20, 20);
  Mouse(WM_MOUSEMOVE, 300, 250);
  Mouse(WM_LBUTTONUP, 300, 250);
  EXPECT_EQ(RoutedOf(WM_MOUSEMOVE), (std::vector<const lm_control_rec*>{upper}));
  EXPECT_EQ(RoutedOf(WM_LBUTTONUP), (std::vector<const lm_control_rec*>{upper}));
  Mouse(WM_MOUSEMOVE, 300, 250);
  EXPECT_EQ(RoutedOf(WM_MOUSEMOVE).size(), 1u);
}

TEST_F(HostedControlsTest, MovingOverAnotherControlKeepsTheFocusPressingMovesIt) {
  SetLorimFocus(upper);
  routed.clear();
  Mouse(WM_MOUSEMOVE, 50, 90);
  EXPECT_EQ(GetLorimFocus(), upper);
  // The move goes to the focus control, not to the one under the mouse.
  EXPECT_EQ(RoutedOf(WM_MOUSEMOVE), (std::vector<const lm_control_rec*>{upper}));
  Mouse(WM_LBUTTONDOWN, 50, 90);
  EXPECT_EQ(GetLorimFocus(), lower);
  Mouse(WM_LBUTTONUP, 50, 90);
}

TEST_F(HostedControlsTest, AControlItsOwnerDoesNotClaimTakesNoClicksButKeys) {
  lm_control_rec* unclaimed = MakeControl({130, 10, 180, 190}, testing::RecordOwnerNotice);
  routed.clear();
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, 50, 150), 0);
  EXPECT_EQ(GetLorimFocus(), nullptr);
  // Every control of the window was asked, the unclaimed one too.
  EXPECT_EQ(notices.Of(LM_QUERYOWNER).size(), 3u);
  EXPECT_EQ(notices.Of(LM_QUERYOWNER).back().control, unclaimed);
  SetLorimFocus(unclaimed);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_SHIFT), 1);
  EXPECT_EQ(RoutedOf(WM_KEYDOWN), (std::vector<const lm_control_rec*>{unclaimed}));
  EXPECT_TRUE(HostMessagesOf(WM_KEYDOWN).empty());
  Send(WM_KEYUP, VK_SHIFT);
}

TEST_F(HostedControlsTest, OverlappingControlsGiveTheClickToTheEarlierOne) {
  lm_control_rec* over = MakeControl({0, 0, 200, 200});
  Mouse(WM_LBUTTONDOWN, 50, 90);
  EXPECT_EQ(GetLorimFocus(), lower);
  Mouse(WM_LBUTTONUP, 50, 90);
  Mouse(WM_LBUTTONDOWN, 195, 195);
  EXPECT_EQ(GetLorimFocus(), over);
  Mouse(WM_LBUTTONUP, 195, 195);
}

TEST_F(HostedControlsTest, CtrlAndADigitTypeTheDigitAtKeyUp) {
  SetLorimFocus(upper);
  Send(WM_KEYDOWN, VK_CONTROL);
  Send(WM_KEYDOWN, '5');
  EXPECT_TRUE(RoutedOf(WM_CHAR).empty());
  Send(WM_KEYUP, '5');
  // The character went through the controls, and the focus control typed it.
  EXPECT_EQ(RoutedOf(WM_CHAR), (std::vector<const lm_control_rec*>{upper}));
  uint16_t text[8] = {};
  EXPECT_EQ(SendLorimMessage(upper, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(text)), 1);
  EXPECT_EQ(text[0], u'5');
  // A letter, or Alt held too, types nothing.
  Send(WM_KEYUP, 'A');
  Send(WM_KEYDOWN, VK_MENU);
  Send(WM_KEYDOWN, VK_CONTROL);
  Send(WM_KEYUP, '7');
  EXPECT_EQ(RoutedOf(WM_CHAR).size(), 1u);
  Send(WM_KEYUP, VK_MENU);
  Send(WM_KEYUP, '7');
  EXPECT_EQ(RoutedOf(WM_CHAR).size(), 1u);  // Alt's key-up lifted Ctrl too
  EXPECT_EQ(Library().modifiers, 0);
}

TEST_F(HostedControlsTest, DisposingTheFocusControlLeavesNone) {
  SetLorimFocus(lower);
  Dispose(lower);
  EXPECT_EQ(GetLorimFocus(), nullptr);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_SHIFT), 0);
  EXPECT_EQ(HostMessagesOf(WM_KEYDOWN).size(), 1u);
  // It is no longer found under the mouse either.
  Mouse(WM_LBUTTONDOWN, 50, 90);
  EXPECT_EQ(GetLorimFocus(), nullptr);
  EXPECT_EQ(Library().controlList ? GetMemorySize(Library().controlList) : 0, 1);
}

// The control an owner disposes of from inside a notification of the code,
// and what the owner still finds of it right after the call.
struct DisposeInside {
  lm_control_rec* control = nullptr;
  int16_t code = 0;
  bool disposed = false;
  int32_t textAfterward = -1;
};
DisposeInside* gDisposeInside = nullptr;

void DisposeOnNotice(const Notice& notice) {
  DisposeInside& order = *gDisposeInside;
  if (order.disposed || notice.control != order.control || notice.code != order.code) {
    return;
  }
  order.disposed = true;
  const lm_ref doc = order.control->instance->doc;
  DisposeLorimControl(order.control);
  // The message that asked is still running: the control and its text are
  // still there for it.
  order.textAfterward = lmTextSize(doc);
}

TEST_F(HostedControlsTest, AControlDisposedInsideItsOwnNotificationGoesWhenTheMessageReturns) {
  struct Case {
    const char* name;
    int16_t code;
    std::function<void()> act;
  };
  auto click = [this] {
    SetLorimFocus(upper);
    Mouse(WM_LBUTTONDOWN, 50, 90);
    Mouse(WM_LBUTTONUP, 50, 90);
  };
  const Case cases[] = {
      {"a typed character's change notice", LMN_CHANGE,
       [this] {
         SetLorimFocus(lower);
         Send(WM_CHAR, 'a');
       }},
      {"an arrow key's key-done notice", LMN_KEYDONE,
       [this] {
         SetLorimFocus(lower);
         Send(WM_KEYDOWN, VK_LEFT);
       }},
      {"the focus a click gives", LMN_SETFOCUS, click},
      {"the owner question of a hit test", LM_QUERYOWNER, click},
      {"a message the owner sends back", LM_ASKOWNER,
       [this] {
         SetLorimFocus(lower);
         SendLorimMessage(lower, LM_ASKOWNER, 1, 0);
         Send(WM_CHAR, 'b');
       }},
  };
  Dispose(lower);  // each case makes its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lower = MakeControl(kLower);
    std::erase(controls, lower);  // the owner disposes of it
    const int32_t listed = GetMemorySize(Library().controlList);
    DisposeInside order{lower, c.code};
    gDisposeInside = &order;
    notices.during = DisposeOnNotice;
    routed.clear();
    c.act();
    notices.during = nullptr;
    gDisposeInside = nullptr;
    ASSERT_TRUE(order.disposed);
    EXPECT_GE(order.textAfterward, 0);
    // It went once the message had returned: destroyed once and after
    // everything sent to it, out of the list, without the focus, and
    // nothing reaches it any more.
    EXPECT_EQ(RoutedOf(WM_DESTROY), (std::vector<const lm_control_rec*>{lower}));
    auto destroyed = std::find_if(routed.begin(), routed.end(), [&](const Routed& r) {
      return r.message == static_cast<UINT>(WM_DESTROY);
    });
    EXPECT_TRUE(std::none_of(destroyed + (destroyed != routed.end()), routed.end(),
                             [&](const Routed& r) { return r.control == lower; }));
    EXPECT_EQ(GetMemorySize(Library().controlList), listed - 1);
    EXPECT_NE(GetLorimFocus(), lower);
    EXPECT_EQ(Library().currentControl, nullptr);
    routed.clear();
    Mouse(WM_LBUTTONDOWN, 50, 90);
    Mouse(WM_LBUTTONUP, 50, 90);
    Send(WM_CHAR, 'c');
    for (const Routed& r : routed) {
      EXPECT_NE(r.control, lower);
    }
    lower = nullptr;
  }
}

TEST_F(HostedControlsTest, CaretStatesGoWithTheirControlOrItsWindow) {
  auto stateOf = [](lm_ref doc) { DocumentCaretState(Record(doc)).width = 2; };
  const size_t before = CaretStateCount();
  stateOf(upper->instance->doc);
  stateOf(lower->instance->doc);
  ASSERT_EQ(CaretStateCount(), before + 2);
  // The control goes.
  Dispose(upper);
  EXPECT_EQ(CaretStateCount(), before + 1);
  // A windowless document's control instance goes.
  lm_ref direct = MakeDirectDocument();
  stateOf(direct);
  ASSERT_EQ(CaretStateCount(), before + 2);
  UnInitDirectEQRef(direct);
  EXPECT_EQ(CaretStateCount(), before + 1);
  // A second host window goes with its control still made: its control's
  // state goes, the first window's stays.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = testing::HostProc;
  windowClass.lpszClassName = u"second-host";
  RegisterClassW(&windowClass);
  HWND second = CreateWindowExW(0, u"second-host", u"second", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  const rectangle view{0, 0, 50, 150};
  lm_control_rec* inSecond = NewLorimControl(second, 0, &view, &view, 0, 0, testing::ClaimingOwner, 7);
  ASSERT_NE(inSecond, nullptr);
  stateOf(inSecond->instance->doc);
  ASSERT_EQ(CaretStateCount(), before + 2);
  DestroyWindow(second);
  EXPECT_EQ(CaretStateCount(), before + 1);
  DisposeLorimControl(inSecond);
  EXPECT_EQ(CaretStateCount(), before + 1);
  EXPECT_EQ(DocumentCaretState(Record(lower->instance->doc)).width, 2)
      << "the first window's control kept its";
}

TEST_F(HostedControlsTest, TheHostWindowsOwnMessagesAreNeverTaken) {
  SetLorimFocus(upper);
  routed.clear();
  for (UINT message : {WM_CREATE, WM_DESTROY, WM_MOVE, WM_SETFOCUS, WM_KILLFOCUS, WM_SETTEXT, WM_GETTEXT}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(IsLorimEvent(host, message, 0, 0), 0);
  }
  EXPECT_TRUE(routed.empty());
  // Everything else goes to the focus control.
  IsLorimEvent(host, WM_VSCROLL, 0, 0);
  IsLorimEvent(host, LM_GETFLAGS, 0, 0);
  EXPECT_EQ(routed.size(), 2u);
}

TEST_F(HostedControlsTest, SendsCarry16BitValuesAndMakeTheControlCurrent) {
  static std::vector<lm_control_inst*> current;
  current.clear();
  notices.during = [](const Notice&) { current.push_back(GetControlRef(nullptr, 0)); };
  SendLorimMessage(upper, LM_ASKOWNER, 0x10041, 0);
  ASSERT_EQ(notices.Of(LM_ASKOWNER).size(), 1u);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].value, 0x41);
  EXPECT_EQ(notices.Of(LM_ASKOWNER)[0].control, upper);
  EXPECT_EQ(current, (std::vector<lm_control_inst*>{upper->instance}));
  EXPECT_EQ(GetControlRef(host, 0), nullptr);
  EXPECT_EQ(SendLorimMessage(upper, 0x10000 | LM_GETDOCREF, 0, 0),
            static_cast<LRESULT>(upper->instance->doc));
  EXPECT_EQ(SendLorimMessage(nullptr, LM_GETDOCREF, 0, 0), 0);
  EXPECT_EQ(GetLorimRefCon(upper), 7);
  EXPECT_EQ(GetLorimRefCon(nullptr), 0);
}

TEST_F(HostedControlsTest, TheClipIsRemovedFromTheControlsDeviceContext) {
  HDC dc = GetDC(host);
  lm_control_rec* clipped =
      MakeControl({130, 10, 180, 190}, testing::ClaimingOwner, 0, 0, reinterpret_cast<intptr_t>(dc));
  HRGN region = CreateRectRgn(0, 0, 5, 5);
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  SelectClipRgn(dc, region);
  ASSERT_EQ(GetClipRgn(dc, probe), 1);
  SetLorimClip(clipped);
  EXPECT_EQ(GetClipRgn(dc, probe), 0);

  SelectClipRgn(dc, region);
  SetLorimClip(nullptr);  // no focus control: nothing
  EXPECT_EQ(GetClipRgn(dc, probe), 1);
  SetLorimFocus(clipped);
  SetLorimClip(nullptr);
  EXPECT_EQ(GetClipRgn(dc, probe), 0);
  DeleteObject(region);
  DeleteObject(probe);
  ReleaseDC(host, dc);
}

TEST_F(HostedControlsTest, AFailureInsideARoutedMessageIsTakenAndLeavesStateAsItWas) {
  notices.during = [](const Notice& notice) {
    if (notice.code == LMN_SETFOCUS) {
      lmFailure(&Library().memory, LM_ERR_NO_MEMORY, 0);
    }
  };
  EXPECT_EQ(Mouse(WM_LBUTTONDOWN, 50, 90), 1);
  EXPECT_EQ(Library().currentControl, nullptr);
  EXPECT_EQ(GetLorimFocus(), lower);
  notices.during = nullptr;
  EXPECT_EQ(SendLorimMessage(lower, LM_GETDOCREF, 0, 0), static_cast<LRESULT>(lower->instance->doc));
}

TEST_F(HostedControlsTest, ControlsDrawTheirTextIntoTheHostWindow) {
  InsertText(upper->instance->doc, u"The upper control's text");
  InsertText(lower->instance->doc, u"And the lower one's");
  // A white window first, as the host paints it.
  HDC dc = GetDC(host);
  RECT all{0, 0, 400, 300};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(host, dc);
  SendLorimMessage(upper, LM_DISPLAY, 2, 0);
  RECT lowerRect{10, 70, 190, 120};
  SendLorimMessage(lower, LM_DISPLAY, 2, reinterpret_cast<LPARAM>(&lowerRect));

  const char* keep = std::getenv("NPOVEQ_CONTROL_PNG");
  const std::string path = keep ? keep : ::testing::TempDir() + "hosted-controls.png";
  ASSERT_TRUE(win32::testing::SaveWindowPng(host, path));
  dc = GetDC(host);
  auto inked = [&](const rectangle& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        count += win32::testing::PixelAt(dc, x, y) != 0xFFFFFF;
      }
    }
    return count;
  };
  EXPECT_GT(inked(kUpper), 20);
  EXPECT_GT(inked(kLower), 20);
  EXPECT_EQ(inked({130, 0, 300, 400}), 0);  // nothing outside the controls
  ReleaseDC(host, dc);
}

}  // namespace
}  // namespace npoveq::richtext::windows
