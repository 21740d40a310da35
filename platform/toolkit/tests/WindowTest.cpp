// Windows, panels and widgets: loading by name, nested lookup, visibility
// and enabling with ancestors, the three coordinate systems, visible
// regions, events from native messages, focus and capture, and hosting in
// a foreign native window.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Widget.h"

#include "win32/WinUser.h"

#include <stdexcept>
#include <vector>

namespace npoveq::toolkit {
namespace {

const char* const kWindowFile = R"(toolkit-resources 1
module RMod1
  window Win1 rect=100,50,400,300 text="Test"
    panel PanelMain parent=Win1 rect=0,0,400,300
      panel PanelTest parent=PanelMain rect=10,20,380,260 border=2
        button Next parent=PanelTest rect=5,6,80,24 text="Next"
        button Prev parent=PanelTest rect=100,6,80,24 text="Prev" enabled=no
        pagearea SPanl1 parent=PanelTest rect=0,40,380,200 extent=380,1000
          widget Inner parent=SPanl1 rect=10,10,50,50
        slider Bar parent=PanelTest rect=0,250,101,10 range=0,100
      panel Cover parent=PanelMain rect=0,0,60,60 visible=no
)";

struct Recorded {
  Widget* widget;
  int event;
  std::intptr_t data;
};
std::vector<Recorded> g_events;

std::intptr_t RecordingProc(Widget* widget, int event, std::intptr_t data) {
  g_events.push_back({widget, event, data});
  return widget->DefaultProc(event, data);
}

int CountEvents(int event) {
  int n = 0;
  for (const Recorded& r : g_events) {
    n += r.event == event;
  }
  return n;
}

class ToolkitWindowTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    g_events.clear();
    ASSERT_TRUE(OpenText(kWindowFile)) << LastResourceError();
    window = LoadWindow("rmod1", "WIN1");
    ASSERT_TRUE(window);
  }
  Window* window = nullptr;
};

TEST_F(ToolkitWindowTest, LoadsTheTreeAndFindsNestedWidgetsByName) {
  EXPECT_EQ(window->Name(), "Win1");
  EXPECT_EQ(window->Placement(), (Rect{100, 50, 400, 300}));
  Widget* inner = window->Find("inner");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Kind(), WidgetKind::Widget);
  EXPECT_EQ(inner->Parent()->Name(), "SPanl1");
  EXPECT_EQ(inner->GetWindow(), window);
  Widget* panelTest = window->Find("PanelTest");
  EXPECT_EQ(panelTest->Find("Next")->Text(), "Next");
  EXPECT_FALSE(panelTest->Find("PanelMain"));  // only below
  EXPECT_FALSE(window->Find("Nowhere"));
  EXPECT_FALSE(LoadWindow("RMod1", "PanelMain"));  // not a window
  EXPECT_FALSE(LoadWindow("NoModule", "Win1"));
  EXPECT_EQ(ReportedErrors().size(), 2u);
}

TEST_F(ToolkitWindowTest, VisibilityAndEnablingCountTheAncestors) {
  Widget* panel = window->Find("PanelTest");
  Widget* next = window->Find("Next");
  Widget* prev = window->Find("Prev");
  EXPECT_TRUE(next->IsShown());
  panel->Hide();
  EXPECT_TRUE(next->IsVisible());
  EXPECT_FALSE(next->IsShown());
  panel->Show();
  EXPECT_TRUE(next->IsShown());
  EXPECT_FALSE(window->Find("Cover")->IsShown());

  EXPECT_FALSE(prev->IsEnabledWithAncestors());
  EXPECT_TRUE(next->IsEnabledWithAncestors());
  window->Find("PanelMain")->Disable();
  EXPECT_TRUE(next->IsEnabled());
  EXPECT_FALSE(next->IsEnabledWithAncestors());
  window->Find("PanelMain")->Enable();
  EXPECT_TRUE(next->IsEnabledWithAncestors());
}

TEST_F(ToolkitWindowTest, RectanglesInWidgetWindowAndNativeCoordinates) {
  Widget* next = window->Find("Next");
  EXPECT_EQ(next->LocalRect(), (Rect{0, 0, 80, 24}));
  EXPECT_EQ(next->WindowRect(), (Rect{15, 26, 80, 24}));
  window->SetNativeOffset({7, 3});
  EXPECT_EQ(next->NativeRect(), (Rect{22, 29, 80, 24}));
  Widget* panel = window->Find("PanelTest");
  EXPECT_EQ(panel->InnerRect(), (Rect{2, 2, 376, 256}));

  // Children of a page area move with its scroll position, kept within
  // the extent.
  Widget* area = window->Find("SPanl1");
  Widget* inner = window->Find("Inner");
  EXPECT_EQ(inner->WindowRect(), (Rect{20, 70, 50, 50}));
  area->SetScrollPosition(0, 5000);
  EXPECT_EQ(area->ScrollPosition(), (Point{0, 800}));
  EXPECT_EQ(inner->WindowRect(), (Rect{20, -730, 50, 50}));
}

TEST_F(ToolkitWindowTest, VisibleRegionLeavesOutWhatCoversTheWidget) {
  Widget* next = window->Find("Next");  // window rect 15,26 80x24
  ASSERT_EQ(next->VisibleRegion().size(), 1u);
  Widget* cover = window->Find("Cover");  // 0,0 60x60, a later sibling of PanelTest
  cover->Show();
  std::vector<Rect> region = next->VisibleRegion();
  int area = 0;
  for (const Rect& r : region) {
    area += r.width * r.height;
    EXPECT_TRUE(r.Intersect({0, 0, 60, 60}).IsEmpty());
  }
  EXPECT_EQ(area, 80 * 24 - 45 * 24);
  window->Find("PanelTest")->Hide();
  EXPECT_TRUE(next->VisibleRegion().empty());
}

TEST_F(ToolkitWindowTest, AButtonClickReachesItsProcedure) {
  Widget* next = window->Find("Next");
  next->SetProc(RecordingProc);
  ASSERT_TRUE(testing::InjectClick(window, "next"));
  EXPECT_EQ(CountEvents(kEventMouseDown), 1);
  EXPECT_EQ(CountEvents(kEventMouseUp), 1);
  EXPECT_EQ(CountEvents(kEventClick), 1);
  EXPECT_EQ(window->Capture(), nullptr);
  EXPECT_EQ(window->GetMouseState(), MouseState::Up);
  // The point of the press arrives in widget coordinates.
  EXPECT_EQ(PointX(g_events[0].data), 40);
  EXPECT_EQ(PointY(g_events[0].data), 12);

  // A click at a point of the widget arrives there.
  g_events.clear();
  ASSERT_TRUE(testing::InjectClick(window, "Next", 3, 20));
  ASSERT_EQ(CountEvents(kEventClick), 1);
  EXPECT_EQ(PointX(g_events[0].data), 3);
  EXPECT_EQ(PointY(g_events[0].data), 20);
}

TEST_F(ToolkitWindowTest, ReleaseOutsideOrOnADisabledButtonIsNoClick) {
  Widget* next = window->Find("Next");
  Widget* prev = window->Find("Prev");
  next->SetProc(RecordingProc);
  prev->SetProc(RecordingProc);
  ASSERT_TRUE(testing::InjectMouseDown(window, "Next"));
  EXPECT_EQ(window->Capture(), next);
  EXPECT_TRUE(next->IsPressed());
  EXPECT_EQ(window->GetMouseState(), MouseState::SinglePress);
  // The release lands on Prev, but the capture sends it to Next.
  ASSERT_TRUE(testing::InjectMouseUp(window, "Prev"));
  EXPECT_EQ(CountEvents(kEventClick), 0);
  EXPECT_FALSE(next->IsPressed());
  ASSERT_TRUE(testing::InjectClick(window, "Prev"));
  EXPECT_EQ(CountEvents(kEventClick), 0);
  for (const Recorded& r : g_events) {
    EXPECT_NE(r.widget, prev);  // a disabled widget gets no mouse events
  }
}

TEST_F(ToolkitWindowTest, FocusCaptureAndKeys) {
  Widget* next = window->Find("Next");
  Widget* inner = window->Find("Inner");
  next->SetProc(RecordingProc);
  inner->SetProc(RecordingProc);
  inner->TakeFocus();
  EXPECT_TRUE(inner->HasFocus());
  testing::InjectKey(window, 'A', u'a');
  next->TakeFocus();
  ASSERT_GE(g_events.size(), 5u);
  EXPECT_EQ(g_events[0].event, kEventFocusGained);
  EXPECT_EQ(g_events[1].event, kEventKeyDown);
  EXPECT_EQ(g_events[2].event, kEventChar);
  EXPECT_EQ(g_events[2].data, u'a');
  EXPECT_EQ(g_events[3].event, kEventFocusLeaving);
  EXPECT_EQ(g_events[4].event, kEventFocusLost);
  // Hiding a panel takes the focus from a widget inside it.
  window->Find("PanelTest")->Hide();
  EXPECT_EQ(window->Focus(), nullptr);
}

// A widget that takes the mouse takes its native window's capture, so a
// drag that leaves the window still reaches it.
TEST_F(ToolkitWindowTest, CapturingAWidgetCapturesItsNativeWindow) {
  ASSERT_TRUE(window->Realize());
  Widget* next = window->Find("Next");
  window->SetCapture(next);
  EXPECT_EQ(window->Capture(), next);
  EXPECT_EQ(GetCapture(), window->Native());
  window->ReleaseCapture();
  EXPECT_EQ(window->Capture(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ToolkitWindowTest, KeyboardCaptureTakesKeysFromTheFocus) {
  Widget* next = window->Find("Next");
  Widget* inner = window->Find("Inner");
  next->SetProc(RecordingProc);
  inner->SetProc(RecordingProc);
  next->TakeFocus();
  window->SetKeyboardCapture(inner);
  g_events.clear();
  testing::InjectKey(window, 'B', u'b');
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].widget, inner);
  window->Find("SPanl1")->Hide();
  EXPECT_EQ(window->KeyboardCapture(), nullptr);
}

// A key pressed with Alt arrives as a system key; it reaches the widgets
// as any key does, and the window says it is a system key while its
// events are sent (the answer field's shortcuts are Alt and a letter).
struct KeyEvent {
  Widget* widget;
  int event;
  std::intptr_t data;
  bool systemKey;
};
std::vector<KeyEvent> g_keys;

std::intptr_t KeyRecordingProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventKeyDown || event == kEventChar) {
    g_keys.push_back({widget, event, data, widget->GetWindow()->IsSystemKey()});
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitWindowTest, SystemKeysReachTheFocusMarkedAsSystemKeys) {
  ASSERT_TRUE(window->Realize());
  HWND native = window->Native();
  Widget* next = window->Find("Next");
  Widget* inner = window->Find("Inner");
  next->SetProc(KeyRecordingProc);
  inner->SetProc(KeyRecordingProc);
  inner->TakeFocus();
  g_keys.clear();
  constexpr LPARAM kAltHeld = 0x20000001;  // context bit: Alt is down
  EXPECT_EQ(ToolkitWindowProc(native, WM_SYSKEYDOWN, 'S', kAltHeld), 0);
  EXPECT_EQ(ToolkitWindowProc(native, WM_SYSCHAR, 'S', kAltHeld), 0);
  EXPECT_FALSE(window->IsSystemKey()) << "only while the events are sent";
  ToolkitWindowProc(native, WM_KEYDOWN, 'A', 1);
  ToolkitWindowProc(native, WM_CHAR, 'a', 1);
  ASSERT_EQ(g_keys.size(), 4u);
  const KeyEvent expected[] = {{inner, kEventKeyDown, 'S', true},
                               {inner, kEventChar, 'S', true},
                               {inner, kEventKeyDown, 'A', false},
                               {inner, kEventChar, 'a', false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_keys[i].widget, expected[i].widget);
    EXPECT_EQ(g_keys[i].event, expected[i].event);
    EXPECT_EQ(g_keys[i].data, expected[i].data);
    EXPECT_EQ(g_keys[i].systemKey, expected[i].systemKey);
  }
  // The keyboard capture takes them too.
  window->SetKeyboardCapture(next);
  g_keys.clear();
  testing::InjectKey(window, 'F', u'F', /*alt=*/true);
  ASSERT_EQ(g_keys.size(), 2u);
  EXPECT_EQ(g_keys[1].widget, next);
  EXPECT_EQ(g_keys[1].event, kEventChar);
  EXPECT_EQ(g_keys[1].data, 'F');
  EXPECT_TRUE(g_keys[1].systemKey);
  // A key a widget took is the toolkit's: the window system does not act
  // on it as well (no menu opens, no beep).
  LRESULT taken = 0;
  EXPECT_TRUE(window->HandleMessage(WM_SYSKEYDOWN, 'F', kAltHeld, taken));
  EXPECT_TRUE(window->HandleMessage(WM_SYSCHAR, 'F', kAltHeld, taken));
  // A handler that throws leaves no system key behind.
  next->SetProc([](Widget*, int event, std::intptr_t) -> std::intptr_t {
    if (event == kEventChar) throw std::runtime_error("shortcut failed");
    return 0;
  });
  EXPECT_EQ(ToolkitWindowProc(native, WM_SYSCHAR, 'G', kAltHeld), 0);
  EXPECT_FALSE(window->IsSystemKey());
  next->SetProc(KeyRecordingProc);
  // With no widget to take it, a system key is left to the window
  // system's own handling.
  window->SetKeyboardCapture(nullptr);
  inner->Parent()->Hide();
  ASSERT_EQ(window->Focus(), nullptr);
  LRESULT result = 0;
  EXPECT_FALSE(window->HandleMessage(WM_SYSKEYDOWN, VK_F4, kAltHeld, result));
  EXPECT_FALSE(window->HandleMessage(WM_SYSCHAR, 'x', kAltHeld, result));
  EXPECT_TRUE(window->HandleMessage(WM_KEYDOWN, 'A', 1, result)) << "ordinary keys stay the toolkit's";
}

TEST_F(ToolkitWindowTest, TheBusyCursorStepsThroughItsFramesUnlessAButtonIsDown) {
  for (int i = 0; i < 127; ++i) {
    window->AdvanceBusyCursor();
  }
  EXPECT_EQ(window->BusyCursorFrame(), 127);
  window->AdvanceBusyCursor();
  EXPECT_EQ(window->BusyCursorFrame(), 0);
  ASSERT_TRUE(testing::InjectMouseDown(window, "Inner"));
  window->AdvanceBusyCursor();
  EXPECT_EQ(window->BusyCursorFrame(), 0);
}

TEST_F(ToolkitWindowTest, HoverEventsFollowThePointer) {
  Widget* next = window->Find("Next");
  next->SetProc(RecordingProc);
  ASSERT_TRUE(testing::InjectMouseMove(window, "Next"));
  ASSERT_TRUE(testing::InjectMouseMove(window, "Prev"));
  ASSERT_GE(g_events.size(), 3u);
  EXPECT_EQ(g_events[0].event, kEventMouseEnter);
  EXPECT_EQ(g_events[1].event, kEventMouseHover);
  EXPECT_EQ(g_events.back().event, kEventMouseLeave);
}

TEST_F(ToolkitWindowTest, SliderTakesItsValueFromThePress) {
  Widget* bar = window->Find("Bar");
  ASSERT_TRUE(testing::InjectMouseDown(window, "Bar", 50, 5));
  EXPECT_EQ(bar->Value(), 50);
  bar->SetValue(500);
  EXPECT_EQ(bar->Value(), 100);
}

TEST_F(ToolkitWindowTest, GeometryChangesSendTheirEvents) {
  Widget* inner = window->Find("Inner");
  inner->SetProc(RecordingProc);
  inner->SetBounds({10, 10, 70, 50});
  EXPECT_EQ(CountEvents(kEventGeometry), 1);
  EXPECT_EQ(CountEvents(kEventResize), 1);
  EXPECT_EQ(CountEvents(kEventMove), 0);
  inner->SetBounds({11, 10, 70, 50});
  EXPECT_EQ(CountEvents(kEventMove), 1);
  EXPECT_EQ(CountEvents(kEventResize), 1);
}

TEST_F(ToolkitWindowTest, InvalidatedWidgetsAreDrawnOnUpdate) {
  Widget* next = window->Find("Next");
  Widget* inner = window->Find("Inner");
  next->SetProc(RecordingProc);
  inner->SetProc(RecordingProc);
  window->Update();
  g_events.clear();
  next->Invalidate();
  UpdateWindows();
  EXPECT_EQ(CountEvents(kEventDraw), 1);
  EXPECT_EQ(g_events[0].widget, next);
  const Rect* drawn = reinterpret_cast<const Rect*>(g_events[0].data);
  (void)drawn;  // valid only during the event
  g_events.clear();
  UpdateWindows();
  EXPECT_EQ(CountEvents(kEventDraw), 0);  // nothing pending any more
  // Pieces pending in different places are all drawn.
  next->Invalidate();
  inner->Invalidate();
  UpdateWindows();
  int nextDrawn = 0, innerDrawn = 0;
  for (const Recorded& r : g_events) {
    nextDrawn += r.event == kEventDraw && r.widget == next;
    innerDrawn += r.event == kEventDraw && r.widget == inner;
  }
  EXPECT_EQ(nextDrawn, 1);
  EXPECT_EQ(innerDrawn, 1);
  g_events.clear();
  window->Find("PanelTest")->Hide();
  next->Invalidate();
  UpdateWindows();
  EXPECT_EQ(CountEvents(kEventDraw), 0);  // hidden widgets are not drawn
}

// A browser-like host window whose procedure passes every message to the
// toolkit, as the plug-in's window procedure does.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ToolkitWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(ToolkitWindowTest, HostedInAForeignNativeWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = u"TestHost";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND host = CreateWindowExW(0, u"TestHost", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(host);
  ASSERT_TRUE(window->Realize());
  HWND own = window->OwnNative();
  ASSERT_TRUE(own);
  window->SetHosted(true);
  window->SetPlacement(0, 0, 400, 300);
  window->SetNative(host);
  RegisterNativeWindow(host, window);
  EXPECT_EQ(window->Native(), host);
  EXPECT_EQ(WindowFromNative(host), window);

  window->Find("Next")->SetProc(RecordingProc);
  ASSERT_TRUE(testing::InjectClick(window, "Next"));  // through the host's procedure
  EXPECT_EQ(CountEvents(kEventClick), 1);
  // A click at a point of the widget arrives there through the host too.
  g_events.clear();
  ASSERT_TRUE(testing::InjectClick(window, "Next", 70, 2));
  ASSERT_EQ(CountEvents(kEventMouseDown), 1);
  EXPECT_EQ(PointX(g_events[0].data), 70);
  EXPECT_EQ(PointY(g_events[0].data), 2);
  // Every paint was answered: the own native window's too, though it
  // shows nothing while the window is hosted.
  EXPECT_EQ(ProcessEvents(), 0);

  // Detach: the window draws into its own native window again.
  UnregisterNativeWindow(host);
  window->SetHosted(false);
  window->SetNative(nullptr);
  EXPECT_EQ(window->Native(), own);
  EXPECT_EQ(WindowFromNative(host), nullptr);
  DeleteWindow(window);
  EXPECT_FALSE(IsWindow(own));
  DestroyWindow(host);
}

bool g_filterConsumes = false;
std::vector<UINT> g_filtered;
// Takes the mouse buttons' messages; a filter that took the paint
// messages too would be asked to paint for ever, as on the platform.
bool Filter(HWND, UINT message, WPARAM, LPARAM) {
  bool button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
  if (button) {
    g_filtered.push_back(message);
  }
  return g_filterConsumes && button;
}

TEST_F(ToolkitWindowTest, TheMessageFilterSeesEveryMessageFirst) {
  ASSERT_TRUE(window->Realize());
  window->Find("Next")->SetProc(RecordingProc);
  g_filtered.clear();
  g_filterConsumes = true;
  EXPECT_EQ(SetMessageFilter(Filter), nullptr);
  ASSERT_TRUE(testing::InjectClick(window, "Next"));
  EXPECT_EQ(g_filtered, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(CountEvents(kEventMouseDown), 0);
  g_filterConsumes = false;
  ASSERT_TRUE(testing::InjectClick(window, "Next"));
  EXPECT_EQ(CountEvents(kEventClick), 1);
  EXPECT_EQ(SetMessageFilter(nullptr), Filter);
}

// What a handler throws, of any type, ends at the window procedure: the
// message is answered 0 and the error reported.
bool ThrowingFilter(HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_LBUTTONDOWN) return false;
  throw 7;
}

TEST_F(ToolkitWindowTest, NothingAHandlerThrowsLeavesTheWindowProcedure) {
  ASSERT_TRUE(window->Realize());
  EXPECT_EQ(SetMessageFilter(ThrowingFilter), nullptr);
  const size_t reported = ReportedErrors().size();
  EXPECT_EQ(ToolkitWindowProc(window->Native(), WM_LBUTTONDOWN, 0, 0), 0);
  ASSERT_EQ(ReportedErrors().size(), reported + 1);
  EXPECT_NE(ReportedErrors().back().find("window procedure"), std::string::npos);
  EXPECT_EQ(SetMessageFilter(nullptr), ThrowingFilter);
}

}  // namespace
}  // namespace npoveq::toolkit

namespace npoveq::toolkit {
namespace {

int g_selfDraws = 0;
std::intptr_t SelfInvalidatingProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventDraw) {
    ++g_selfDraws;
    widget->Invalidate();
  }
  return widget->DefaultProc(event, data);
}

TEST_F(ToolkitWindowTest, ARealisedWindowShowsAndHidesItsNativeWindow) {
  ASSERT_TRUE(window->Realize());
  HWND native = window->OwnNative();
  EXPECT_TRUE(IsWindowVisible(native));
  window->Hide();
  EXPECT_FALSE(IsWindowVisible(native));
  window->Show();
  EXPECT_TRUE(IsWindowVisible(native));
  window->SetHosted(true);
  window->Hide();
  EXPECT_TRUE(IsWindowVisible(native));  // a hosted window leaves it alone
}

int g_tracked = 0;
int g_trackedClicks = 0;
// Tracks the press itself, as image buttons do, and clicks on a release
// inside.
std::intptr_t TrackingProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventMouseDown) {
    return widget->DefaultProc(event, data);
  }
  Window* window = widget->GetWindow();
  window->SetCapture(widget);
  while (StillDown(window)) {
    ++g_tracked;
  }
  window->ReleaseCapture();
  Point p = window->MousePosition();
  if (widget->WindowRect().Contains(p.x, p.y)) {
    ++g_trackedClicks;
  }
  return 1;
}

TEST_F(ToolkitWindowTest, PressTrackingFindsTheQueuedRelease) {
  ASSERT_TRUE(window->Realize());
  window->Find("Next")->SetProc(TrackingProc);
  ASSERT_TRUE(testing::InjectClick(window, "Next"));
  EXPECT_EQ(g_trackedClicks, 1);
  EXPECT_EQ(g_tracked, 0);  // the release was already waiting
  EXPECT_EQ(window->GetMouseState(), MouseState::Up);
  EXPECT_EQ(window->Capture(), nullptr);
}

std::vector<Point> g_trackedPositions;
// Notes every position the tracking loop sees.
std::intptr_t PositionTrackingProc(Widget* widget, int event, std::intptr_t data) {
  if (event != kEventMouseDown) {
    return widget->DefaultProc(event, data);
  }
  Window* window = widget->GetWindow();
  while (StillDown(window)) {
    g_trackedPositions.push_back(window->MousePosition());
  }
  g_trackedPositions.push_back(window->MousePosition());
  return 1;
}

TEST_F(ToolkitWindowTest, PressTrackingSeesEveryQueuedPosition) {
  ASSERT_TRUE(window->Realize());
  Widget* next = window->Find("Next");
  next->SetProc(PositionTrackingProc);
  const Rect r = next->NativeRect();
  auto post = [&](UINT message, int x, int y) {
    PostMessageW(window->Native(), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                 MAKELPARAM(r.left + x, r.top + y));
  };
  post(WM_LBUTTONDOWN, 5, 5);
  post(WM_MOUSEMOVE, 200, 5);
  post(WM_MOUSEMOVE, 7, 8);
  post(WM_LBUTTONUP, 9, 9);
  ProcessEvents();
  const Rect w = next->WindowRect();
  ASSERT_EQ(g_trackedPositions.size(), 3u);
  EXPECT_EQ(g_trackedPositions[0].x, w.left + 200);
  EXPECT_EQ(g_trackedPositions[1].x, w.left + 7);
  EXPECT_EQ(g_trackedPositions[1].y, w.top + 8);
  EXPECT_EQ(g_trackedPositions[2].x, w.left + 9) << "the release's position";
  EXPECT_EQ(window->GetMouseState(), MouseState::Up);
}

TEST_F(ToolkitWindowTest, AProcedureThatInvalidatesWhileDrawingDoesNotLoopForever) {
  Widget* inner = window->Find("Inner");
  inner->SetProc(SelfInvalidatingProc);
  window->Update();
  g_selfDraws = 0;
  inner->Invalidate();
  window->Update();
  EXPECT_EQ(g_selfDraws, 4);
  EXPECT_FALSE(window->InvalidArea().empty());  // left for the next update
}

}  // namespace
}  // namespace npoveq::toolkit
