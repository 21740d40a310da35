// The toolkit's test interface (see toolkit/testing/ToolkitTesting.h).
#include "toolkit/testing/ToolkitTesting.h"

#include "ToolkitInternals.h"
#include "toolkit/Toolkit.h"

#include "win32/WinUser.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::toolkit::testing {

namespace {

// False when the widget is missing or not shown. x and y are in the widget's own coordinates, and
// a negative value means its centre. Example: native rect left 10, width 40, x = -1 gives 10 + 20
// = 30.
bool InjectMouse(Window* window, std::string_view name, UINT message, int x, int y) {
  Widget* widget = FindWidget(window, name);
  if (!widget || !widget->IsShown()) {
    return false;
  }
  Rect r = widget->NativeRect();
  int nx = r.left + (x < 0 ? r.width / 2 : x);
  int ny = r.top + (y < 0 ? r.height / 2 : y);
  // Button up carries no keys and button down carries MK_LBUTTON. A move carries MK_LBUTTON unless
  // the window's mouse state is Up.
  WPARAM keys = message == WM_LBUTTONUP
                    ? 0
                    : (window->GetMouseState() == MouseState::Up && message == WM_MOUSEMOVE ? 0 : MK_LBUTTON);
  if (message == WM_LBUTTONDOWN) {
    keys = MK_LBUTTON;
  }
  // Without a native window, the window's HandleMessage is called directly.
  HWND native = window->Native();
  if (native) {
    // Through the native window's own procedure, as the window system
    // would deliver it (a host window passes it on to the toolkit).
    SendMessageW(native, message, keys, MAKELPARAM(nx, ny));
  } else {
    LRESULT result = 0;
    window->HandleMessage(message, keys, MAKELPARAM(nx, ny), result);
  }
  // Brings drawing up to date after each injected message.
  UpdateWindows();
  return true;
}

}  // namespace

void ResetToolkit() { detail::ResetCore(); }

// A null window gives null. The window matches its own name; otherwise the search goes depth-first
// through Find.
Widget* FindWidget(Window* window, std::string_view name) {
  if (!window) {
    return nullptr;
  }
  if (SameName(window->Name(), name)) {
    return window;
  }
  return window->Find(name);
}

bool InjectMouseDown(Window* window, std::string_view name, int x, int y) {
  return InjectMouse(window, name, WM_LBUTTONDOWN, x, y);
}

bool InjectMouseUp(Window* window, std::string_view name, int x, int y) {
  return InjectMouse(window, name, WM_LBUTTONUP, x, y);
}

bool InjectMouseMove(Window* window, std::string_view name, int x, int y) {
  return InjectMouse(window, name, WM_MOUSEMOVE, x, y);
}

// Without a native window, or for a missing or hidden widget, this falls back to separate down and
// up injections, which return false for a missing or hidden widget.
bool InjectClick(Window* window, std::string_view name, int x, int y) {
  Widget* widget = FindWidget(window, name);
  HWND native = window ? window->Native() : nullptr;
  if (!native || !widget || !widget->IsShown()) {
    return InjectMouseDown(window, name, x, y) && InjectMouseUp(window, name, x, y);
  }
  // Both are queued first, so a press-tracking loop in the mouse-down
  // event finds the release waiting.
  Rect r = widget->NativeRect();
  LPARAM at = MAKELPARAM(r.left + (x < 0 ? r.width / 2 : x), r.top + (y < 0 ? r.height / 2 : y));
  PostMessageW(native, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(native, WM_LBUTTONUP, 0, at);
  ProcessEvents();
  return true;
}

// Sends key-down and, for a non-zero character, the character message; no key-up is sent. Alt
// switches to the SYS variants of both.
void InjectKey(Window* window, UINT virtualKey, char16_t character, bool alt) {
  LRESULT result = 0;
  // Bit 29 of a key message's data: Alt is held.
  const LPARAM context = alt ? LPARAM{1} << 29 : 0;
  window->HandleMessage(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, context, result);
  if (character) {
    window->HandleMessage(alt ? WM_SYSCHAR : WM_CHAR, character, context, result);
  }
  UpdateWindows();
}

// Goes through the widget's Send, so a custom procedure receives the event instead of the default
// one. Visibility is not checked.
bool SendEventTo(Window* window, std::string_view name, int event, std::intptr_t data) {
  Widget* widget = FindWidget(window, name);
  if (!widget) {
    return false;
  }
  widget->Send(event, data);
  return true;
}

// Counts through TimersFired, so timers fired while ProcessEvents runs are included along with
// those FireDueTimers fires afterwards.
int AdvanceTimers(std::uint32_t ms) {
  std::uint64_t before = detail::TimersFired();
  win32::testing::AdvanceClock(ms);
  ProcessEvents();
  detail::FireDueTimers();
  return static_cast<int>(detail::TimersFired() - before);
}

}  // namespace npoveq::toolkit::testing
