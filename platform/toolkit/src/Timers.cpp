// Named one-shot timers of widgets on the Win32 layer's clock.
#include "ToolkitInternals.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"

#include "win32/WinBase.h"

#include <algorithm>
#include <string>
#include <vector>

namespace npoveq::toolkit::detail {

namespace {

struct Timer {
  Widget* widget;
  std::string name;
  DWORD due;
  std::uint64_t serial;  // start order, so timers due together fire in order
};

struct TimerState {
  std::vector<Timer> timers;
  std::uint64_t serial = 0;
  std::uint64_t fired = 0;
};

TimerState& Timers() {
  static TimerState state;
  return state;
}

// Wrap-safe: the tick count wraps after 49 days.
bool IsDue(DWORD due, DWORD now) { return static_cast<std::int32_t>(now - due) >= 0; }

void RescheduleWakes() {
  DWORD now = GetTickCount();
  std::vector<Timer> byDue = Timers().timers;
  std::sort(byDue.begin(), byDue.end(),
            [&](const Timer& a, const Timer& b) { return static_cast<std::int32_t>(a.due - b.due) > 0; });
  // Latest first, so each native window's wake ends at its earliest timer.
  for (const Timer& t : byDue) {
    ScheduleWake(t.widget, IsDue(t.due, now) ? 1 : t.due - now);
  }
}

}  // namespace

void AddTimer(Widget* widget, std::string_view name, std::uint32_t ms) {
  RemoveTimer(widget, name);
  Timers().timers.push_back({widget, std::string(name), GetTickCount() + ms, ++Timers().serial});
  RescheduleWakes();
}

bool RemoveTimer(Widget* widget, std::string_view name) {
  auto& timers = Timers().timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.widget == widget && SameName(t.name, name); });
  if (it == timers.end()) {
    return false;
  }
  timers.erase(it);
  return true;
}

bool HasTimer(const Widget* widget, std::string_view name) {
  const auto& timers = Timers().timers;
  return std::any_of(timers.begin(), timers.end(),
                     [&](const Timer& t) { return t.widget == widget && SameName(t.name, name); });
}

void RemoveTimersOf(const Widget* widget) {
  auto& timers = Timers().timers;
  timers.erase(
      std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.widget == widget; }),
      timers.end());
}

int FireDueTimers() {
  int fired = 0;
  // One pass over the timers due now: a timer started by a handler waits
  // for the next pass even when its time is 0, so a handler that restarts
  // its own timer cannot loop here.
  DWORD now = GetTickCount();
  std::vector<Timer> due;
  auto& timers = Timers().timers;
  for (const Timer& t : timers) {
    if (IsDue(t.due, now)) {
      due.push_back(t);
    }
  }
  std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
    return a.due != b.due ? static_cast<std::int32_t>(a.due - b.due) < 0 : a.serial < b.serial;
  });
  for (const Timer& t : due) {
    // Removed first (it is one-shot); skipped when an earlier handler
    // stopped or restarted it, or deleted its widget.
    auto it =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& x) { return x.serial == t.serial; });
    if (it == timers.end()) {
      continue;
    }
    timers.erase(it);
    ++fired;
    ++Timers().fired;
    t.widget->Send(kEventTimer, reinterpret_cast<std::intptr_t>(t.name.c_str()));
  }
  if (fired) {
    RescheduleWakes();
  }
  return fired;
}

void ClearTimers() { Timers().timers.clear(); }

std::uint64_t TimersFired() { return Timers().fired; }

}  // namespace npoveq::toolkit::detail
