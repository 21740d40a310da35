// user32 windows and messages: classes, creation and destruction, nested
// sends, subclassing, the queue, paint, timers and input state.
#include "common/LayerFixture.h"

#include "common/GdiSeam.h"
#include "common/WindowInternals.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace npoveq::win32 {
namespace {

// One recorded message: the window, the message and wParam. lParam is not kept.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
};

// The log is a function-local static, so it exists before any window sends to it. It is shared by
// both recording procedures and is cleared by SetUp and by tests just before the step they check.
std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// Class procedure of Recorder. It logs each message and then gives it to the default procedure, so
// tests can check order without changing behaviour.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Seen{hwnd, message, wParam});
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Filters the shared log to one window, keeping arrival order.
std::vector<UINT> MessagesFor(HWND hwnd) {
  std::vector<UINT> out;
  for (const Seen& seen : Log())
    if (seen.hwnd == hwnd) out.push_back(seen.message);
  return out;
}

class WindowsTest : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    Log().clear();
    WNDCLASSW wc{};
    wc.style = 0x408B;  // the text control's: redraws, double clicks, parent DC, global
    wc.lpfnWndProc = RecordingProc;
    // Four extra bytes per window. The window-longs test reads and writes slot 0 and probes offset
    // 4.
    wc.cbWndExtra = 4;
    wc.lpszClassName = u"Recorder";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }

  // Turns the rectangle into position and size: the default {10, 20, 110, 70} gives x 10, y 20,
  // width 100 and height 50. A parent adds WS_CHILD, so callers pass only the other bits.
  HWND Make(HWND parent = nullptr, DWORD style = WS_VISIBLE, RECT r = {10, 20, 110, 70}) {
    if (parent) style |= WS_CHILD;
    return CreateWindowExW(0, u"Recorder", u"w", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, nullptr, nullptr, nullptr);
  }
};

TEST_F(WindowsTest, CreationSendsItsMessagesAndDestructionFreesTheHandle) {
  HWND top = Make();
  ASSERT_NE(top, nullptr);
  HWND child = Make(top);
  std::vector<UINT> created = MessagesFor(child);
  // Only the first four messages are checked in order; creation may send more after them.
  ASSERT_GE(created.size(), 4u);
  EXPECT_EQ(std::vector<UINT>(created.begin(), created.begin() + 4),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // A null class description is refused with 0.
  EXPECT_EQ(RegisterClassW(nullptr), 0);
  WNDCLASSW again{};
  again.lpfnWndProc = RecordingProc;
  again.lpszClassName = u"RECORDER";
  EXPECT_EQ(RegisterClassW(&again), 0) << "class names ignore case";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

  // Cleared so the order check below sees only destruction messages.
  Log().clear();
  EXPECT_TRUE(DestroyWindow(top));
  // WM_DESTROY goes parent first, WM_NCDESTROY child first.
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& seen : Log())
    if (seen.message == WM_DESTROY || seen.message == WM_NCDESTROY)
      order.emplace_back(seen.hwnd, seen.message);
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
  // Both handles must be dead: a send returns 0 and sets ERROR_INVALID_WINDOW_HANDLE, and a post
  // fails.
  for (HWND gone : {top, child}) {
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(SendMessageW(gone, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
  }
  EXPECT_FALSE(DestroyWindow(top));
  // Destroying top alone must have taken child with it, leaving no live window.
  EXPECT_EQ(testing::LiveWindowCount(), 0u);
  EXPECT_FALSE(UnregisterClassW(u"Nope", nullptr));
  // Unregistering works by a name spelled in a different case from the one registered.
  EXPECT_TRUE(UnregisterClassW(u"recorder", nullptr));
}

TEST_F(WindowsTest, RectanglesParentsAndChildren) {
  HWND top = Make(nullptr, WS_VISIBLE, {100, 50, 500, 350});
  HWND child = Make(top, WS_VISIBLE, {10, 20, 110, 70});
  HWND second = Make(top, WS_VISIBLE, {0, 0, 5, 5});
  RECT rect;
  // The child's screen rectangle is its parent's origin plus its own offsets: 100 + 10 = 110 and
  // 50 + 20 = 70, and its 100 by 50 size gives 210 and 120.
  ASSERT_TRUE(GetWindowRect(child, &rect));
  EXPECT_TRUE(EqualRect(&rect, std::data({RECT{110, 70, 210, 120}})));
  ASSERT_TRUE(GetClientRect(child, &rect));
  EXPECT_TRUE(EqualRect(&rect, std::data({RECT{0, 0, 100, 50}})));
  POINT point{0, 0};
  ClientToScreen(child, &point);
  EXPECT_EQ(point.x, 110);
  EXPECT_EQ(point.y, 70);

  EXPECT_EQ(GetParent(child), top);
  // second was created after child, so it heads top's child list and child comes next.
  EXPECT_EQ(GetWindow(top, GW_CHILD), second) << "the newest child is on top";
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), child);
  EXPECT_TRUE(IsChild(top, child));
  EXPECT_EQ(GetAncestor(child, GA_ROOT), top);

  HWND other = Make(nullptr, WS_VISIBLE, {0, 0, 50, 50});
  // SetParent returns the old parent. The child keeps its offsets, and other lies at the screen
  // origin, so the child's left edge becomes 0 + 10 = 10.
  EXPECT_EQ(SetParent(child, other), top);
  EXPECT_FALSE(IsChild(top, child));
  ASSERT_TRUE(GetWindowRect(child, &rect));
  EXPECT_EQ(rect.left, 10);
  // other is now child's parent, so putting other inside child would form a loop; the call is
  // refused with nullptr.
  EXPECT_EQ(SetParent(other, child), nullptr) << "a window cannot go inside its own child";

  Log().clear();
  ASSERT_TRUE(MoveWindow(child, 1, 2, 30, 40, TRUE));
  std::vector<UINT> moved = MessagesFor(child);
  EXPECT_NE(std::find(moved.begin(), moved.end(), WM_SIZE), moved.end());
  ASSERT_TRUE(GetWindowRect(child, &rect));
  // child's parent other sits at 0,0, so a move to 1,2 with size 30 by 40 spans 1,2 to 31,42 on
  // screen.
  EXPECT_TRUE(EqualRect(&rect, std::data({RECT{1, 2, 31, 42}})));
  // SWP_NOSIZE keeps the 30 by 40 size while the window moves to 0,0; SWP_NOZORDER makes the null
  // insert-after handle irrelevant.
  ASSERT_TRUE(SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(child, &rect));
  EXPECT_TRUE(EqualRect(&rect, std::data({RECT{0, 0, 30, 40}})));
}

// A parent that keeps clicks on its children from activating anything.
LRESULT CALLBACK NoActivateProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Seen{hwnd, message, wParam});
  // Answering here, without DefWindowProcW, is what stops the question from going on to this
  // window's own parent.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(WindowsTest, MouseActivationAsksTheParentsFirst) {
  HWND top = Make(nullptr, WS_VISIBLE, {0, 0, 200, 200});
  HWND middle = Make(top, WS_VISIBLE, {0, 0, 100, 100});
  HWND leaf = Make(middle, WS_VISIBLE, {0, 0, 50, 50});
  // The hit-test code goes in the low word and the mouse message in the high word.
  LPARAM hit = MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN);
  Log().clear();
  // leaf's default handling asks middle, middle's default asks top, and top, being top-level,
  // answers MA_ACTIVATE. Each of them therefore logs exactly one WM_MOUSEACTIVATE.
  EXPECT_EQ(SendMessageW(leaf, WM_MOUSEACTIVATE, WPARAM(top), hit), MA_ACTIVATE);
  EXPECT_EQ(MessagesFor(middle), std::vector<UINT>{WM_MOUSEACTIVATE}) << "the parent is asked";
  EXPECT_EQ(MessagesFor(top), std::vector<UINT>{WM_MOUSEACTIVATE}) << "and its parent";

  // Only middle's procedure is swapped; leaf still uses the default handling, which asks middle
  // first.
  SetWindowLongPtrW(middle, GWLP_WNDPROC, LONG_PTR(&NoActivateProc));
  Log().clear();
  EXPECT_EQ(SendMessageW(leaf, WM_MOUSEACTIVATE, WPARAM(top), hit), MA_NOACTIVATEANDEAT)
      << "the parent's answer holds";
  EXPECT_TRUE(MessagesFor(top).empty()) << "a parent that answers ends the walk";
  EXPECT_EQ(SendMessageW(top, WM_MOUSEACTIVATE, WPARAM(top), hit), MA_ACTIVATE)
      << "a top-level window decides alone";
}

// Nested sends: A asks B, B asks A again while A's first message is running.
int depth;
// Deepest nesting reached. depth must come back to 0 once every level has returned.
int deepest;
HWND windowA;
HWND windowB;

// Messages below WM_USER, such as those sent during creation, go straight to the default and leave
// both counters alone.
LRESULT CALLBACK NestingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message < WM_USER) return DefWindowProcW(hwnd, message, wParam, lParam);
  ++depth;
  deepest = std::max(deepest, depth);
  LRESULT result = 0;
  // Trace for WM_USER with wParam 5 on A: A sends 6 to B, B sends 7 back to A, and A returns 7. B
  // adds 100 to give 107, and A adds 1000 to give 1107, at depth 3.
  if (message == WM_USER && hwnd == windowA)
    result = SendMessageW(windowB, WM_USER + 1, wParam + 1, 0) + 1000;
  else if (message == WM_USER + 1)
    result = SendMessageW(windowA, WM_USER + 2, wParam + 1, 0) + 100;
  else if (message == WM_USER + 2)
    result = LRESULT(wParam);
  --depth;
  return result;
}

TEST_F(WindowsTest, NestedSendMessageReturnsThroughEveryLevel) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = NestingProc;
  wc.lpszClassName = u"Nesting";
  ASSERT_NE(RegisterClassW(&wc), 0);
  windowA = CreateWindowW(u"Nesting", u"a", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  windowB = CreateWindowW(u"Nesting", u"b", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  depth = deepest = 0;
  EXPECT_EQ(SendMessageW(windowA, WM_USER, 5, 0), 1000 + 100 + 7);
  EXPECT_EQ(deepest, 3);
  EXPECT_EQ(depth, 0);
}

// Holds the procedure that was replaced. SubclassProc forwards to it, so it must be set before any
// message reaches the subclass.
WNDPROC originalProc;
int subclassCalls;

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++subclassCalls;
  // Returning without CallWindowProcW keeps RecordingProc from logging this message.
  if (message == WM_USER + 7) return 77;  // taken by the subclass
  return CallWindowProcW(originalProc, hwnd, message, wParam, lParam);
}

TEST_F(WindowsTest, SubclassingAndRestoringAWindowProcedure) {
  HWND hwnd = Make();
  originalProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  // SetWindowLongPtrW returns the previous procedure, here the class's RecordingProc.
  EXPECT_EQ(originalProc, RecordingProc);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SubclassProc));
  subclassCalls = 0;
  Log().clear();
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 7, 0, 0), 77);
  EXPECT_TRUE(MessagesFor(hwnd).empty()) << "the original never saw the taken message";
  SendMessageW(hwnd, WM_USER + 8, 0, 0);
  EXPECT_EQ(MessagesFor(hwnd), std::vector<UINT>{WM_USER + 8}) << "others are passed on";
  EXPECT_EQ(subclassCalls, 2);

  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc)),
            reinterpret_cast<LONG_PTR>(SubclassProc));
  SendMessageW(hwnd, WM_USER + 7, 0, 0);
  EXPECT_EQ(subclassCalls, 2) << "restored: the subclass is out of the path";
  // Reading the procedure through the 32-bit call gives 0 and sets ERROR_INVALID_INDEX instead of
  // a cut-down pointer.
  EXPECT_EQ(GetWindowLongW(hwnd, GWLP_WNDPROC), 0) << "a procedure does not fit the 32-bit form";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
}

TEST_F(WindowsTest, WindowLongsExtraSlotsAndProperties) {
  HWND hwnd = Make();
  int object = 0;
  // The class has 4 extra bytes; the slot still holds a whole pointer.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(&object)), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), reinterpret_cast<LONG_PTR>(&object));
  // Reading at offset 4 yields 0 and sets ERROR_INVALID_INDEX, even though slot 0 has just taken a
  // full pointer.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 4), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
  // The previous user data is returned; on a new window that is 0.
  EXPECT_EQ(SetWindowLongW(hwnd, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 42);
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_VISIBLE);
  SetWindowLongW(hwnd, GWL_STYLE, style | WS_VSCROLL);
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL);

  EXPECT_TRUE(SetPropW(hwnd, u"instance->pdata", &object));
  EXPECT_EQ(GetPropW(hwnd, u"INSTANCE->PDATA"), &object) << "property names ignore case";
  EXPECT_EQ(RemovePropW(hwnd, u"instance->pdata"), &object);
  EXPECT_EQ(GetPropW(hwnd, u"instance->pdata"), nullptr);
  EXPECT_EQ(RemovePropW(hwnd, u"instance->pdata"), nullptr);
  EXPECT_TRUE(SetWindowTextW(hwnd, u"title"));
  // A 4-character buffer holds 3 characters plus the terminator, so "title" comes back as "tit"
  // with a count of 3, while the length call still reports all 5.
  WCHAR text[4];
  EXPECT_EQ(GetWindowTextW(hwnd, text, 4), 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), u"tit");
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
}

TEST_F(WindowsTest, PeekWithARangeAndNoRemovalLeavesTheQueueAlone) {
  HWND a = Make(nullptr, 0);
  HWND b = Make(nullptr, 0);
  PostMessageW(a, WM_USER, 1, 0);
  PostMessageW(b, WM_MOUSEMOVE, 2, 0);
  PostMessageW(a, WM_LBUTTONDOWN, 3, 0);
  PostMessageW(a, WM_USER, 4, 0);

  // Every case peeks with PM_NOREMOVE, so all of them see the same four posted messages; a range
  // of 0,0 means no filter.
  struct Case {
    HWND hwnd;
    UINT min, max;
    UINT expectedMessage;
    WPARAM expectedParam;
  };
  // Queue-wide, the first mouse message is b's move (2); a's first mouse message is its button
  // press (3); a's first WM_USER is 1, not 4.
  const Case cases[] = {
      {nullptr, 0, 0, WM_USER, 1},
      {nullptr, WM_MOUSEFIRST, WM_MOUSELAST, WM_MOUSEMOVE, 2},
      {a, WM_MOUSEFIRST, WM_MOUSELAST, WM_LBUTTONDOWN, 3},
      {b, 0, 0, WM_MOUSEMOVE, 2},
      {a, WM_USER, WM_USER, WM_USER, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedParam);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, c.hwnd, c.min, c.max, PM_NOREMOVE));
    EXPECT_EQ(msg.message, c.expectedMessage);
    EXPECT_EQ(msg.wParam, c.expectedParam);
  }
  MSG msg;
  // b has only a mouse move queued, so a keyboard range on b finds nothing.
  EXPECT_FALSE(PeekMessageW(&msg, b, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));

  // Removing a mouse message takes only that one; the rest keep their order.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  std::vector<WPARAM> rest;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.wParam);
  // Removing the move leaves 1, 3 and 4 in the order they were posted.
  EXPECT_EQ(rest, (std::vector<WPARAM>{1, 3, 4}));
}

TEST_F(WindowsTest, InvalidRegionsProduceWmPaintUntilValidated) {
  HWND hwnd = Make(nullptr, WS_VISIBLE, {0, 0, 100, 100});
  MSG msg;
  // Creating the window visible leaves its whole client area invalid, so the first message out is
  // WM_PAINT.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT) << "a window shown has everything to paint";
  ValidateRect(hwnd, nullptr);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));

  RECT a{10, 10, 20, 20}, b{50, 60, 150, 70};
  InvalidateRect(hwnd, &a, FALSE);
  InvalidateRect(hwnd, &b, TRUE);
  RECT bounds;
  ASSERT_TRUE(GetUpdateRect(hwnd, &bounds, FALSE));
  // The bounds are the union clipped to the 100 by 100 client area: left 10, top 10, right
  // min(150, 100) = 100, bottom 70.
  EXPECT_TRUE(EqualRect(&bounds, std::data({RECT{10, 10, 100, 70}}))) << "clipped to the client area";
  std::vector<RECT> rects;
  ASSERT_TRUE(GetUpdateRects(hwnd, &rects));
  // The two rectangles are kept apart rather than merged into their bounds.
  EXPECT_EQ(rects.size(), 2u);

  PostMessageW(hwnd, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER) << "posted messages come before paint";
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  // A second WM_PAINT still comes out because the first one's removal left the region invalid; msg
  // now holds that WM_PAINT for the dispatch below.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "removing WM_PAINT does not validate";
  ValidateRect(hwnd, &a);
  ASSERT_TRUE(GetUpdateRect(hwnd, &bounds, FALSE));
  // Validating a leaves only b clipped to the client area: 50, 60, 100, 70.
  EXPECT_TRUE(EqualRect(&bounds, std::data({RECT{50, 60, 100, 70}})));
  DispatchMessageW(&msg);  // the default procedure paints and validates
  EXPECT_FALSE(GetUpdateRect(hwnd, &bounds, FALSE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));

  ShowWindow(hwnd, SW_HIDE);
  InvalidateRect(hwnd, nullptr, TRUE);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE))
      << "hidden windows are not painted";
}

// Timer ids passed to TimerProc, in call order.
std::vector<UINT_PTR> firedTimers;

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) { firedTimers.push_back(id); }

TEST_F(WindowsTest, TimersDueTogetherFireInTheOrderTheyWereSet) {
  HWND hwnd = Make(nullptr, 0);
  // All three have the same period and are set at the same clock time, so one advance makes them
  // due together.
  for (UINT_PTR id : {5u, 3u, 9u}) SetTimer(hwnd, id, 100, nullptr);
  testing::AdvanceClock(100);
  std::vector<WPARAM> fired;
  MSG msg;
  // At most three are taken, so the loop ends even if more timer messages keep arriving.
  while (fired.size() < 3 && PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
    fired.push_back(msg.wParam);
  EXPECT_EQ(fired, (std::vector<WPARAM>{5, 3, 9}));
  for (UINT_PTR id : {5u, 3u, 9u}) KillTimer(hwnd, id);
}

TEST_F(WindowsTest, TimersFireWhenTheClockIsAdvanced) {
  HWND hwnd = Make(nullptr, 0);
  EXPECT_EQ(SetTimer(hwnd, 7, 100, nullptr), 7u);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // 99 is one short of the 100 period; one more makes the timer due.
  testing::AdvanceClock(99);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  testing::AdvanceClock(1);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the period starts again on removal";
  // 250 covers two and a half periods, yet only one WM_TIMER is queued.
  testing::AdvanceClock(250);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "late timers fire once, not once per period";

  // A thread timer with a procedure; GetMessage waits by moving the clock.
  firedTimers.clear();
  // A null window with id 0 makes a thread timer; the id the layer returns is the one TimerProc
  // later receives.
  UINT_PTR thread = SetTimer(nullptr, 0, 40, TimerProc);
  ASSERT_NE(thread, 0u);
  DWORD before = GetTickCount();
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  // With nothing queued, GetMessageW moves the clock forward to the next timer that falls due,
  // exactly the 40 set here.
  EXPECT_EQ(GetTickCount() - before, 40u);
  // A WM_TIMER that carries a procedure is dispatched to TimerProc, which records the thread
  // timer's id.
  DispatchMessageW(&msg);
  EXPECT_EQ(firedTimers, std::vector<UINT_PTR>{thread});

  EXPECT_TRUE(KillTimer(hwnd, 7));
  EXPECT_FALSE(KillTimer(hwnd, 7));
  EXPECT_TRUE(KillTimer(nullptr, thread));
  // After the kills, even a long advance queues no timer message.
  testing::AdvanceClock(1000);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  SetTimer(hwnd, 1, 10, nullptr);
  DestroyWindow(hwnd);
  testing::AdvanceClock(100);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "a window's timers die with it";
}

TEST_F(WindowsTest, QuitIsRecordedAndEndsGetMessage) {
  // A post to a null window goes to the thread's own queue.
  PostMessageW(nullptr, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  // WM_QUIT waits until the queue has emptied: first the WM_USER comes back with TRUE, then FALSE
  // with the exit code 3 in wParam.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE) << "the queue empties before WM_QUIT";
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  // The layer keeps each code passed to PostQuitMessage so tests can check it after the loop ends.
  EXPECT_EQ(testing::QuitMessages(), std::vector<int>{3});
}

TEST_F(WindowsTest, GetMessageWakesForAPostFromAnotherThreadAndNeverWaitsForever) {
  HWND hwnd = Make(nullptr, 0);
  // The 50 ms sleep makes GetMessageW start waiting before the post arrives from the other thread.
  std::thread poster([hwnd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessageW(hwnd, WM_USER + 3, 9, 0);
  });
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, UINT(WM_USER + 3));
  EXPECT_EQ(msg.wParam, 9u);
  poster.join();

  // With no timer and no poster nothing can wake the wait. The limit makes GetMessageW give -1 and
  // ERROR_TIMEOUT, and the three-second bound checks that it did not hang.
  testing::SetMessageWaitLimit(100);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), -1) << "nothing can arrive";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(WindowsTest, FocusCaptureCaretAndScrollBars) {
  HWND a = Make();
  HWND b = Make();
  Log().clear();
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  // a received the focus and then lost it to b, in that order.
  EXPECT_EQ(MessagesFor(a), (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS}));
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr) << "a destroyed window loses the focus";

  ASSERT_TRUE(CreateCaret(a, nullptr, 1, 12));
  EXPECT_FALSE(testing::GetCaretState().visible) << "a new caret is hidden";
  EXPECT_TRUE(ShowCaret(a));
  EXPECT_TRUE(SetCaretPos(5, 6));
  testing::CaretState caret = testing::GetCaretState();
  EXPECT_TRUE(caret.visible);
  EXPECT_EQ(caret.pos.x, 5);
  EXPECT_EQ(caret.height, 12);
  EXPECT_TRUE(HideCaret(a));
  // Two hides need two shows, so after one show the caret is still hidden.
  EXPECT_TRUE(HideCaret(a));
  EXPECT_TRUE(ShowCaret(a));
  EXPECT_FALSE(testing::GetCaretState().visible) << "hides and shows are counted";
  EXPECT_TRUE(DestroyCaret());
  EXPECT_FALSE(DestroyCaret());

  ASSERT_TRUE(SetScrollRange(a, SB_VERT, 0, 50, FALSE));
  // The old position 0 is returned, and 80 is clamped to the range's top of 50.
  EXPECT_EQ(SetScrollPos(a, SB_VERT, 80, TRUE), 0);
  EXPECT_EQ(GetScrollPos(a, SB_VERT), 50) << "kept inside the range";
  SCROLLINFO info{sizeof info, SIF_PAGE, 0, 0, 11, 0, 0};
  SetScrollInfo(a, SB_VERT, &info, TRUE);
  // A page of 11 caps the position at max - page + 1 = 50 - 11 + 1 = 40.
  EXPECT_EQ(GetScrollPos(a, SB_VERT), 40) << "and inside what the page allows";
  int low, high;
  ASSERT_TRUE(GetScrollRange(a, SB_VERT, &low, &high));
  EXPECT_EQ(high, 50);
  EXPECT_EQ(GetScrollPos(a, SB_HORZ), 0);
  SCROLLINFO wide{sizeof wide, SIF_ALL, INT32_MIN, INT32_MAX, 10, INT32_MAX, 0};
  // From INT32_MIN to INT32_MAX with a page of 10, the cap is max - page + 1 = INT32_MAX - 9, and
  // it is reached without overflow.
  EXPECT_EQ(SetScrollInfo(a, SB_HORZ, &wide, FALSE), INT32_MAX - 9) << "the widest range does not overflow";

  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
  EXPECT_NE(arrow, beam);
  // Loading the same system cursor twice gives the same handle.
  EXPECT_EQ(arrow, LoadCursorW(nullptr, IDC_ARROW));
  SetCursor(arrow);
  // SetCursor returns the cursor it replaces.
  EXPECT_EQ(SetCursor(beam), arrow);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(10, 36, 106));
  SetCursorPos(-5, 7);
  // The posted message takes the cursor position set above, negative x included.
  PostMessageW(a, WM_MOUSEMOVE, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, a, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(msg.pt.x, -5) << "messages carry the cursor position";
  EXPECT_EQ(msg.pt.y, 7);
}

TEST_F(WindowsTest, DcsAreCountedWhenGdiIsPresent) {
  // A null address for CreateWindowDC marks a build without gdi32, so the DC tests skip.
  if (!&CreateWindowDC) GTEST_SKIP() << "gdi32 is not in this build";
  HWND hwnd = Make();
  HDC first = GetDC(hwnd);
  HDC second = GetDC(hwnd);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(testing::OutstandingDCs(hwnd), 2);
  // The first release of a DC gives 1; a second release of the same DC gives 0 and does not lower
  // the count again.
  EXPECT_EQ(ReleaseDC(hwnd, first), 1);
  EXPECT_EQ(ReleaseDC(hwnd, first), 0) << "a DC goes back once";
  PAINTSTRUCT paint;
  InvalidateRect(hwnd, nullptr, FALSE);
  ASSERT_NE(BeginPaint(hwnd, &paint), nullptr);
  // BeginPaint hands out one DC, so the count is back to 2 with the one from the second GetDC;
  // EndPaint returns it.
  EXPECT_EQ(testing::OutstandingDCs(hwnd), 2);
  EXPECT_TRUE(EndPaint(hwnd, &paint));
  EXPECT_EQ(testing::OutstandingDCs(hwnd), 1);
  DestroyWindow(hwnd);  // takes the DC still out with it
  // The DC that was still out went with the window, so releasing it afterwards gives 0.
  EXPECT_EQ(ReleaseDC(hwnd, second), 0);
}

TEST_F(WindowsTest, RedrawReachesChildrenOnlyWhenAskedTo) {
  HWND top = Make();
  HWND child = Make(top);
  HWND grandchild = Make(child, WS_VISIBLE, {0, 0, 10, 10});
  // In the first pass only top must be invalidated; in the second, RDW_ALLCHILDREN must reach
  // child and grandchild as well.
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    // Creation left all three invalid, so each pass starts by validating them.
    for (HWND hwnd : {top, child, grandchild}) ValidateRect(hwnd, nullptr);
    ASSERT_TRUE(RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | (all ? RDW_ALLCHILDREN : 0)));
    RECT bounds;
    EXPECT_TRUE(GetUpdateRect(top, &bounds, FALSE));
    EXPECT_EQ(GetUpdateRect(child, &bounds, FALSE), all);
    EXPECT_EQ(GetUpdateRect(grandchild, &bounds, FALSE), all);
  }
  HWND alone = Make();
  // RDW_ALLCHILDREN on a window without children still succeeds.
  EXPECT_TRUE(RedrawWindow(alone, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN));
}

TEST_F(WindowsTest, ATimerForAWindowThatIsGoneIsRefused) {
  HWND hwnd = Make();
  DestroyWindow(hwnd);
  // SetTimer on a destroyed window gives 0, and no WM_TIMER appears even after the period has
  // passed.
  EXPECT_EQ(SetTimer(hwnd, 7, 100, nullptr), 0u);
  testing::AdvanceClock(200);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
}

TEST_F(WindowsTest, PaintingTellsWhetherTheBackgroundWasErased) {
  if (!&CreateWindowDC) GTEST_SKIP() << "gdi32 is not in this build";
  struct Case {
    const char16_t* name;
    HBRUSH background;
    BOOL erased;  // fErase: TRUE when the window must still erase it
  };
  // Without a brush, BeginPaint reports that the window must still erase; with a class brush the
  // erase has been done, and fErase is FALSE.
  const Case cases[] = {{u"Bare", nullptr, TRUE},
                        {u"Filled", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background ? "with a background" : "without one");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = c.background;
    wc.lpszClassName = c.name;
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwnd = CreateWindowW(c.name, u"", WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    // Clearing the paint left by creation means BeginPaint sees only the invalidation below, which
    // asks for an erase.
    ValidateRect(hwnd, nullptr);
    InvalidateRect(hwnd, nullptr, TRUE);
    PAINTSTRUCT paint{};
    ASSERT_NE(BeginPaint(hwnd, &paint), nullptr);
    EXPECT_EQ(paint.fErase, c.erased);
    EndPaint(hwnd, &paint);
    DestroyWindow(hwnd);
  }
}

TEST_F(WindowsTest, TheDefaultPaintErasesWithTheClassBackground) {
  if (!&CreateWindowDC) GTEST_SKIP() << "gdi32 is not in this build";
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1);  // a system colour
  wc.lpszClassName = u"Painted";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowW(u"Painted", u"", WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  // Counted after creation, so only objects made while painting can change the count.
  std::size_t objects = testing::LiveGdiObjects();
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(testing::PixelAt(dc, 5, 5), 0x0A246Au);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(testing::LiveGdiObjects(), objects) << "the brush made for the erase is gone";
}

using WindowsDeathTest = WindowsTest;

// ShowWindow knows SW_HIDE to SW_RESTORE only: any other command is the
// caller's mistake. A debug build stops at it; a release build refuses it
// with ERROR_INVALID_PARAMETER. Either way the window stays as it was.
TEST_F(WindowsDeathTest, ShowWindowRefusesACommandItDoesNotKnow) {
  // The threadsafe style starts a fresh run of the test program for each death statement rather
  // than forking the current one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each death test's child runs this test afresh up to its statement and
  // dies there, before its TearDown: the fixture's root, which windows do
  // not use, goes now, so that no child leaves its own behind.
  std::filesystem::remove_all(root);
  // One visible and one hidden window, so an unknown command can be shown to change neither state.
  HWND shown = Make(nullptr, WS_VISIBLE), hidden = Make(nullptr, 0);
  ASSERT_TRUE(shown && hidden);
  const struct {
    const char* what;
    HWND hwnd;
    int command;
  } cases[] = {
      {"SW_SHOWDEFAULT on a hidden window", hidden, SW_RESTORE + 1},
      {"SW_FORCEMINIMIZE on a shown window", shown, SW_RESTORE + 2},
      {"a negative command on a shown window", shown, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Visibility and style are recorded before the call and compared after it.
    const BOOL visible = IsWindowVisible(c.hwnd);
    const LONG style = GetWindowLongW(c.hwnd, GWL_STYLE);
    Log().clear();
    // The error is cleared first, so a code left by an earlier call cannot satisfy the check.
    EXPECT_DEBUG_DEATH(
        {
          SetLastError(ERROR_SUCCESS);
          EXPECT_FALSE(ShowWindow(c.hwnd, c.command));
          EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        },
        "ShowWindow: unhandled command");
    EXPECT_EQ(IsWindowVisible(c.hwnd), visible);
    EXPECT_EQ(GetWindowLongW(c.hwnd, GWL_STYLE), style);
    // The log was cleared for each case, so an empty list means ShowWindow sent the window
    // nothing.
    EXPECT_TRUE(MessagesFor(c.hwnd).empty()) << "no WM_SHOWWINDOW, no move";
  }
}

TEST_F(WindowsTest, MessageBoxesAreRecordedAndAnsweredFromTheScript) {
  struct Case {
    UINT type;
    int expected;
  };
  // With no script, each box gives its default button: the first one, unless MB_DEFBUTTON2 selects
  // the second, here IDNO.
  const Case defaults[] = {{MB_OK, IDOK},
                           {MB_OKCANCEL, IDOK},
                           {MB_YESNO | MB_ICONQUESTION, IDYES},
                           {MB_RETRYCANCEL, IDRETRY},
                           {MB_YESNO | MB_DEFBUTTON2, IDNO}};
  for (const Case& c : defaults)
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"Orvanta Plug-in", c.type), c.expected) << c.type;
  // Scripted answers are used in order by the next boxes; once they run out, boxes fall back to
  // their defaults.
  testing::ScriptMessageBoxAnswers({IDNO, IDCANCEL});
  HWND owner = Make();
  EXPECT_EQ(MessageBoxW(owner, u"Continue?", u"Orvanta Plug-in", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(owner, u"Retry?", u"Orvanta Plug-in", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(owner, u"again", u"Orvanta Plug-in", MB_YESNO), IDYES) << "script used up";
  std::vector<testing::MessageBoxCall> calls = testing::MessageBoxCalls();
  // Five default boxes plus three owned ones make 8, so index 5 is the first box with an owner.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[5].owner, owner);
  EXPECT_EQ(calls[5].text, u"Continue?");
  EXPECT_EQ(calls[5].caption, u"Orvanta Plug-in");
  EXPECT_EQ(calls[5].answer, IDNO);
  // A layer reset drops the recorded calls.
  testing::ResetLayer();
  EXPECT_TRUE(testing::MessageBoxCalls().empty());
}

}  // namespace
}  // namespace npoveq::win32
