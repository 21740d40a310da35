// Named one-shot timers on the Win32 layer's clock and the timed modal
// wait.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Widget.h"

#include "win32/WinBase.h"
#include "win32/WinUser.h"

#include <algorithm>

#include <string>
#include <vector>

namespace npoveq::toolkit {
namespace {

// Names and tick counts of fired timers, in firing order, cleared in SetUp.
std::vector<std::string> g_fired;
std::vector<DWORD> g_firedAt;

// The timer event's data is the timer's name as a C string, and the handler records it with the
// current tick count.
std::intptr_t TimerProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventTimer) {
    g_fired.push_back(reinterpret_cast<const char*>(data));
    g_firedAt.push_back(GetTickCount());
    return 0;
  }
  return widget->DefaultProc(event, data);
}

// Restarts "hh" at each tick, as a clock display does.
std::intptr_t TickingProc(Widget* widget, int event, std::intptr_t data) {
  if (event == kEventTimer) {
    g_fired.push_back(reinterpret_cast<const char*>(data));
    // Restarting from inside the handler leaves exactly one timer pending for the next period.
    widget->StartTimer("hh", 1000);
  }
  return 0;
}

std::vector<UINT> g_messages;
// Returning false lets every message go on to the toolkit after it is noted.
bool RecordMessages(HWND, UINT message, WPARAM, LPARAM) {
  g_messages.push_back(message);
  return false;
}

class ToolkitTimerTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    g_fired.clear();
    g_firedAt.clear();
    ASSERT_TRUE(
        OpenText("toolkit-resources 1\nmodule M\n window W rect=0,0,100,100\n"
                 "  pagearea Area parent=W rect=0,0,100,100\n"));
    window = LoadWindow("M", "W");
    ASSERT_TRUE(window);
    area = window->Find("Area");
  }
  Window* window = nullptr;
  Widget* area = nullptr;
};

TEST_F(ToolkitTimerTest, ATimerFiresOnTheClockOnce) {
  area->SetProc(TimerProc);
  area->StartTimer("hh", 1000);
  // Names are matched without regard to case: "HH" finds "hh".
  EXPECT_TRUE(area->HasTimer("HH"));
  EXPECT_EQ(testing::AdvanceTimers(999), 0);
  EXPECT_TRUE(g_fired.empty());
  // After 999 ms nothing fires. One more millisecond reaches the 1000 ms due time, and the handler
  // sees a tick count of 1000.
  EXPECT_EQ(testing::AdvanceTimers(1), 1);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0], "hh");
  EXPECT_EQ(g_firedAt[0], 1000u);
  // Having fired once, the timer is gone, and 5000 ms more fire nothing.
  EXPECT_FALSE(area->HasTimer("hh"));
  EXPECT_EQ(testing::AdvanceTimers(5000), 0);
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(ToolkitTimerTest, ARealisedWindowFiresThroughItsNativeMessages) {
  ASSERT_TRUE(window->Realize());
  area->SetProc(TimerProc);
  area->StartTimer("hh", 200);
  g_messages.clear();
  SetMessageFilter(RecordMessages);
  // The clock moves past the 200 ms due time, and ProcessEvents delivers the native timer message
  // that the filter notes.
  win32::testing::AdvanceClock(250);
  ProcessEvents();
  SetMessageFilter(nullptr);
  // The native window's timer message woke the toolkit.
  EXPECT_NE(std::find(g_messages.begin(), g_messages.end(), static_cast<UINT>(WM_TIMER)), g_messages.end());
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(ToolkitTimerTest, RestartStopAndTimersDueTogether) {
  area->SetProc(TimerProc);
  window->SetProc(TimerProc);
  area->StartTimer("a", 100);
  area->StartTimer("a", 300);  // restarts
  window->StartTimer("b", 200);
  area->StartTimer("c", 200);
  // "c" is stopped before it fires, so a second StopTimer finds nothing and answers false.
  EXPECT_TRUE(area->StopTimer("c"));
  EXPECT_FALSE(area->StopTimer("c"));
  // Only "b" at 200 ms and the restarted "a" at 300 ms fire, in order of their due times.
  EXPECT_EQ(testing::AdvanceTimers(1000), 2);
  EXPECT_EQ(g_fired, (std::vector<std::string>{"b", "a"}));
}

TEST_F(ToolkitTimerTest, AHandlerThatRestartsItsTimerTicksOncePerPeriod) {
  area->SetProc(TickingProc);
  area->StartTimer("hh", 1000);
  for (int i = 0; i < 3; ++i) {
    // Each 1000 ms step fires once, three times in all, and the handler's restart leaves "hh"
    // pending.
    testing::AdvanceTimers(1000);
  }
  EXPECT_EQ(g_fired.size(), 3u);
  EXPECT_TRUE(area->HasTimer("hh"));
}

TEST_F(ToolkitTimerTest, DeletingTheWindowDropsItsTimers) {
  area->SetProc(TimerProc);
  area->StartTimer("hh", 10);
  DeleteWindow(window);
  // The timer belonged to a widget of the deleted window, so nothing fires.
  EXPECT_EQ(testing::AdvanceTimers(100), 0);
  EXPECT_TRUE(g_fired.empty());
}

TEST_F(ToolkitTimerTest, TheModalWaitKeepsFiringTimers) {
  area->SetProc(TimerProc);
  area->StartTimer("x", 30);
  DWORD start = GetTickCount();
  // WaitModal(100) lets at least 100 ms pass and fires the 30 ms timer during the wait.
  WaitModal(100);
  EXPECT_GE(GetTickCount() - start, 100u);
  EXPECT_EQ(g_fired.size(), 1u);
  bool stop = true;
  start = GetTickCount();
  // With the stop flag already set, the wait ends well before its 10000 ms limit.
  WaitModal(10000, &stop);
  EXPECT_LT(GetTickCount() - start, 10000u);
}

}  // namespace
}  // namespace npoveq::toolkit
