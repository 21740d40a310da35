// user32 messages: sending, the posted-message queue, WM_PAINT and WM_TIMER
// generation, timers on the layer's clock, and the default procedure.
//
// Design notes:
// 1. Retrieval order, as on the platform: posted messages in order, then
//    WM_QUIT once the queue is empty, then WM_PAINT for a visible window
//    with an update region, then WM_TIMER for a timer that has fallen due.
// 2. WM_PAINT and WM_TIMER are never queued: they are made when looked for,
//    so PM_NOREMOVE leaves them pending and a validated window stops
//    producing them.
// 3. Removing a WM_TIMER restarts its period from the current time.
#include "user32/WindowManager.h"

#include "common/LayerClock.h"
#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"
#include "win32/WinNls.h"
#include "win32/testing/LayerTesting.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// Filling the background is gdi32's; without it nothing is erased.
extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
extern "C" HBRUSH CreateSolidBrush(COLORREF colour);
extern "C" BOOL DeleteObject(HGDIOBJ object);
#pragma weak FillRect
#pragma weak CreateSolidBrush
#pragma weak DeleteObject

namespace npoveq::win32 {
namespace {

// due is an absolute time on LayerClock, in the same milliseconds as elapse; a null hwnd marks a
// thread timer.
struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  std::uint64_t due = 0;
  TIMERPROC proc = nullptr;
};

// timers, nextThreadTimerId, last and keys are used without the mutex.
struct MessageState {
  std::mutex mutex;  ///< guards posted, quit and the quit record (posting may come from any thread)
  std::condition_variable posted_cv;
  std::deque<MSG> posted;
  bool quitPending = false;
  int quitCode = 0;
  // Every PostQuitMessage code, kept after the WM_QUIT has been retrieved.
  std::vector<int> quitRecord;
  std::vector<Timer> timers;
  // Only ever increases; ResetMessages does not rewind it.
  UINT_PTR nextThreadTimerId = 1;
  // The last message removed from the queue; GetMessageTime and GetMessagePos read it.
  MSG last{};
  // One byte per virtual key: 0x80 while the key is down, 0x01 as its toggle.
  BYTE keys[256] = {};
};

MessageState& MessageGlobals() {
  static MessageState state;
  return state;
}

// A filter of 0 and 0 means no filter; a min above max matches nothing.
bool InRange(UINT message, UINT min, UINT max) {
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// A null filter matches everything; -1 matches only thread messages, whose hwnd is null.
bool WindowMatches(HWND filter, HWND hwnd) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(LONG_PTR(-1))) return hwnd == nullptr;
  return filter == hwnd;
}

// The time is LayerClock truncated to 32 bits, and the point is the current cursor position.
MSG Stamp(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{hwnd, message, wParam, lParam, DWORD(LayerClock::Now()), {}};
  GetCursorPos(&msg.pt);
  return msg;
}

// Takes the first matching message in posting order; messages that do not match stay queued, in
// place. WM_QUIT is only offered when no posted message matches and the window filter is null, not
// -1, and it is rebuilt from quitCode each time.
bool TakePosted(MSG* out, HWND hwnd, UINT min, UINT max, bool remove) {
  MessageState& state = MessageGlobals();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto it = state.posted.begin(); it != state.posted.end(); ++it) {
    if (!WindowMatches(hwnd, it->hwnd) || !InRange(it->message, min, max)) continue;
    *out = *it;
    if (remove) state.posted.erase(it);
    return true;
  }
  if (state.quitPending && InRange(WM_QUIT, min, max) && hwnd == nullptr) {
    *out = Stamp(nullptr, WM_QUIT, WPARAM(state.quitCode), 0);
    if (remove) state.quitPending = false;
    return true;
  }
  return false;
}

// Scans windows in the table's id order and returns the first one that is shown and has a
// non-empty update region. Nothing is removed; only validating the region stops the message. A
// window filter accepts that window and its descendants, while -1 is treated like null.
bool TakePaint(MSG* out, HWND hwnd, UINT min, UINT max) {
  if (!InRange(WM_PAINT, min, max)) return false;
  for (std::uint32_t id : WindowTable().Ids()) {
    HWND candidate = IdToHandle<HWND>(id);
    WindowRecord* window = WindowTable().Lookup(id);
    if (!window || window->update.IsEmpty() || !IsShownOnScreen(candidate)) continue;
    if (hwnd && hwnd != reinterpret_cast<HWND>(LONG_PTR(-1)) && hwnd != candidate &&
        !IsChild(hwnd, candidate))
      continue;
    *out = Stamp(candidate, WM_PAINT, 0, 0);
    return true;
  }
  return false;
}

// Picks the earliest due timer; on a tie, the first in the vector wins. On removal, the next due
// time counts from now, not from the old due time: elapse 100, due 1000 and retrieved at 1250 give
// 1350, so late retrieval yields no burst. lParam carries the callback.
bool TakeTimer(MSG* out, HWND hwnd, UINT min, UINT max, bool remove) {
  if (!InRange(WM_TIMER, min, max)) return false;
  std::uint64_t now = LayerClock::Now();
  MessageState& state = MessageGlobals();
  Timer* best = nullptr;
  for (Timer& timer : state.timers)
    if (timer.due <= now && WindowMatches(hwnd, timer.hwnd) && (!best || timer.due < best->due))
      best = &timer;
  if (!best) return false;
  *out = Stamp(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
  if (remove) best->due = now + best->elapse;
  return true;
}

// The order is posted, paint, then timer. Only a removal updates the last message and the key
// state, so peeking leaves GetKeyState unchanged.
bool Peek(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove) {
  if (TakePosted(msg, hwnd, min, max, remove) || TakePaint(msg, hwnd, min, max) ||
      TakeTimer(msg, hwnd, min, max, remove)) {
    if (remove) {
      MessageGlobals().last = *msg;
      UpdateKeyState(*msg);
    }
    return true;
  }
  return false;
}

// The earliest due time among the matching timers, even one already past; empty when there are
// none.
std::optional<std::uint64_t> NextTimerDue(HWND hwnd) {
  std::optional<std::uint64_t> next;
  for (const Timer& timer : MessageGlobals().timers)
    if (WindowMatches(hwnd, timer.hwnd) && (!next || timer.due < *next)) next = timer.due;
  return next;
}

// How long GetMessageW waits with no timer pending before failing with ERROR_TIMEOUT.
constexpr int kDefaultIdleLimitMs = 5000;
std::atomic<int> idleLimitMs{kDefaultIdleLimitMs};

}  // namespace

// Drops the posted messages and timers of a destroyed window; thread messages and thread timers
// stay.
void ForgetWindowInMessages(HWND hwnd) {
  MessageState& state = MessageGlobals();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    std::erase_if(state.posted, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
  }
  std::erase_if(state.timers, [hwnd](const Timer& timer) { return timer.hwnd == hwnd; });
}

// nextThreadTimerId and quitCode keep their values.
void ResetMessages() {
  MessageState& state = MessageGlobals();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.posted.clear();
  state.quitPending = false;
  state.quitRecord.clear();
  state.timers.clear();
  state.last = MSG{};
  std::fill(std::begin(state.keys), std::end(state.keys), BYTE(0));
}

// The toggle flips only on a transition from up, so repeated keydowns leave it alone. From 0: a
// press gives 0x81, a release 0x01, and a second press 0x80.
void UpdateKeyState(const MSG& msg) {
  BYTE* keys = MessageGlobals().keys;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!(keys[msg.wParam & 0xFF] & 0x80)) keys[msg.wParam & 0xFF] ^= 0x01;  // toggled on each press
      keys[msg.wParam & 0xFF] |= 0x80;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      keys[msg.wParam & 0xFF] &= 0x7F;
      break;
    default:
      break;
  }
}

namespace testing {
// A zero or negative value restores the default of 5000 ms.
void SetMessageWaitLimit(int ms) { idleLimitMs = ms > 0 ? ms : kDefaultIdleLimitMs; }

std::vector<int> QuitMessages() {
  std::lock_guard<std::mutex> lock(MessageGlobals().mutex);
  return MessageGlobals().quitRecord;
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

// A null procedure answers 0.
extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// A broadcast goes to the top-level windows, those without a parent, and returns 0. An unknown
// window returns 0. The procedure is called directly on the caller's thread.
extern "C" LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (std::uint32_t id : WindowTable().Ids())
      if (WindowRecord* window = WindowTable().Lookup(id); window && !window->parent)
        SendMessageW(IdToHandle<HWND>(id), message, wParam, lParam);
    return 0;
  }
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return 0;
  // The procedure is read at each call, so a subclassing made inside a
  // nested send takes effect for the next message.
  return CallWindowProcW(window->proc, hwnd, message, wParam, lParam);
}

// Only the bytes 0x80 to 0xFF of WM_CHAR and WM_SYSCHAR are converted through CP_ACP; lower bytes
// and all other messages reach the wide procedure unchanged.
extern "C" LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      assert(!"SendMessageA: text messages are not translated");
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
      if (wParam >= 0x80 && wParam <= 0xFF) {
        char byte = char(wParam);
        WCHAR wide = 0;
        MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1);
        wParam = wide;
      }
      break;
    default:
      break;
  }
  return SendMessageW(hwnd, message, wParam, lParam);
}

// A null hwnd posts a thread message. The notify comes after the lock is released and wakes any
// thread blocked in GetMessageW or WaitMessage.
extern "C" BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (std::uint32_t id : WindowTable().Ids())
      if (WindowRecord* window = WindowTable().Lookup(id); window && !window->parent)
        PostMessageW(IdToHandle<HWND>(id), message, wParam, lParam);
    return TRUE;
  }
  if (hwnd && !LookupWindow(hwnd)) return FALSE;
  MessageState& state = MessageGlobals();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.posted.push_back(Stamp(hwnd, message, wParam, lParam));
  }
  state.posted_cv.notify_all();
  return TRUE;
}

// PM_NOYIELD is accepted and otherwise ignored; a -1 window filter skips the window check.
extern "C" BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg || (remove & ~UINT(PM_REMOVE | PM_NOYIELD))) {
    assert(!(remove & ~UINT(PM_REMOVE | PM_NOYIELD)) && "PeekMessageW: unhandled flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(LONG_PTR(-1)) && !LookupWindow(hwnd)) return FALSE;
  return Peek(msg, hwnd, filterMin, filterMax, remove & PM_REMOVE) ? TRUE : FALSE;
}

// Returns FALSE for WM_QUIT, and -1 for a bad argument or when the idle limit passes with no timer
// pending. On the manual clock, time is advanced to the next timer and the loop runs again, so
// there is no sleeping.
extern "C" BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(LONG_PTR(-1)) && !LookupWindow(hwnd)) return -1;
  auto idleSince = std::chrono::steady_clock::now();
  while (true) {
    if (Peek(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // A plain value and flag rather than the optional itself: GCC's
    // optimiser cannot follow the optional through the wait below.
    const std::optional<std::uint64_t> nextDue =
        InRange(WM_TIMER, filterMin, filterMax) ? NextTimerDue(hwnd) : std::nullopt;
    const bool hasDue = nextDue.has_value();
    const std::uint64_t due = nextDue.value_or(0);
    if (hasDue && LayerClock::IsManual()) {
      // Waiting on the manual clock: time jumps to the next timer.
      std::uint64_t now = LayerClock::Now();
      if (due > now) LayerClock::Advance(due - now);
      continue;
    }
    MessageState& state = MessageGlobals();
    std::unique_lock<std::mutex> lock(state.mutex);
    // The queue is checked again under the lock, so a post made between Peek and the wait is not
    // missed. The continue releases the lock as the scope ends.
    if (!state.posted.empty() || state.quitPending) continue;
    // With no timer pending, the loop wakes every 50 ms, because setting a paint region does not
    // notify the condition variable.
    auto wait = std::chrono::milliseconds(50);
    if (hasDue) {
      std::uint64_t now = LayerClock::Now();
      wait = std::chrono::milliseconds(due > now ? due - now : 0);
    }
    state.posted_cv.wait_for(lock, wait);
    // The idle limit applies only while no timer is pending, and it counts from entry into the
    // call.
    if (!hasDue &&
        std::chrono::steady_clock::now() - idleSince > std::chrono::milliseconds(idleLimitMs.load())) {
      SetLastError(ERROR_TIMEOUT);
      return -1;
    }
  }
}

// Returns at once when anything could be retrieved. With any timer pending it waits zero
// milliseconds rather than until the timer is due; on the manual clock it advances time instead.
// Always TRUE.
extern "C" BOOL WaitMessage(void) {
  MSG msg;
  if (Peek(&msg, nullptr, 0, 0, false)) return TRUE;
  std::optional<std::uint64_t> due = NextTimerDue(nullptr);
  if (due && LayerClock::IsManual()) {
    std::uint64_t now = LayerClock::Now();
    if (*due > now) LayerClock::Advance(*due - now);
    return TRUE;
  }
  MessageState& state = MessageGlobals();
  std::unique_lock<std::mutex> lock(state.mutex);
  state.posted_cv.wait_for(lock, std::chrono::milliseconds(due ? 0 : 50));
  return TRUE;
}

extern "C" LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer that carries a callback goes to that callback instead of the window procedure, with
  // GetTickCount as its last argument.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // Thread messages without a callback are dropped, returning 0.
  if (!msg->hwnd) return 0;
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Key state comes from messages already removed, so shift counts as down only once its WM_KEYDOWN
// has been retrieved. For example, 'A' without shift posts 'a' (0x41 + 32). The character is
// queued after any messages already posted.
extern "C" BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // No keyboard layout here: digits, letters, space and the control keys
  // that type a character; letters follow the shift key.
  WPARAM key = msg->wParam;
  WPARAM character = 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB ||
      key == VK_ESCAPE)
    character = key;
  else if (key >= 'A' && key <= 'Z')
    character = shift ? key : key + 32;
  if (!character) return FALSE;
  PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character, msg->lParam);
  return TRUE;
}

// A second call replaces the exit code but leaves a single WM_QUIT pending; the record keeps every
// code.
extern "C" void PostQuitMessage(int exitCode) {
  MessageState& state = MessageGlobals();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.quitRecord.push_back(exitCode);
    state.quitPending = true;
    state.quitCode = exitCode;
  }
  state.posted_cv.notify_all();
}

extern "C" LONG GetMessageTime(void) { return LONG(MessageGlobals().last.time); }

// MAKELONG keeps the low 16 bits of each coordinate, x in the low word and y in the high word.
extern "C" DWORD GetMessagePos(void) {
  const MSG& last = MessageGlobals().last;
  return DWORD(MAKELONG(last.pt.x, last.pt.y));
}

// The key index is masked to 8 bits. Bit 0x8000 sets the sign of SHORT, so a down key reads as
// negative, with the toggle in bit 0.
extern "C" SHORT GetKeyState(int key) {
  BYTE state = MessageGlobals().keys[key & 0xFF];
  return SHORT((state & 0x80 ? 0x8000 : 0) | (state & 0x01));
}

// Reads the same table as GetKeyState, so it reflects only retrieved messages; the toggle bit is
// dropped.
extern "C" SHORT GetAsyncKeyState(int key) { return SHORT(GetKeyState(key) & 0x8000); }

extern "C" UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd && !LookupWindow(hwnd)) return 0;
  // The interval is clamped into the USER_TIMER bounds before it is stored.
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  MessageState& state = MessageGlobals();
  if (!hwnd) {
    // A thread timer gets a fresh id unless it names one of its own.
    bool known = std::any_of(state.timers.begin(), state.timers.end(),
                             [id](const Timer& t) { return !t.hwnd && t.id == id; });
    // A thread timer keeps its id only when a thread timer with that id already exists; any other
    // id, 0 included, is replaced by the next counter value.
    if (!known) id = state.nextThreadTimerId++;
  }
  // An existing timer with the same window and id is replaced, which restarts its period.
  std::erase_if(state.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  state.timers.push_back(Timer{hwnd, id, elapse, LayerClock::Now() + elapse, proc});
  return hwnd ? (id ? id : 1) : id;
}

// Fails with ERROR_INVALID_PARAMETER when no timer matches, and then leaves the queue alone.
extern "C" BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::size_t removed =
      std::erase_if(MessageGlobals().timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (!removed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A WM_TIMER already queued for it goes too.
  MessageState& state = MessageGlobals();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::erase_if(state.posted,
                [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
  return TRUE;
}

// A window unknown to PeekWindow answers 0 to every message.
extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT:
      // lParam is read as UTF-16 text ending in a zero; null clears the text.
      window->text = lParam ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string();
      return TRUE;
    case WM_GETTEXT: {
      // wParam is the buffer size including the terminator: for the text "hello", wParam 3 copies
      // "he" and returns 2.
      if (wParam == 0 || !lParam) return 0;
      std::u16string text = window->text.substr(0, wParam - 1);
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      text.copy(buffer, text.size());
      buffer[text.size()] = 0;
      return LRESULT(text.size());
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(window->text.size());
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // EndPaint is what validates the update region here, so TakePaint stops offering this
      // window.
      if (BeginPaint(hwnd, &paint))
        EndPaint(hwnd, &paint);
      else
        ValidateRect(hwnd, nullptr);  // no DCs yet: still stop the paint messages
      return 0;
    }
    case WM_ERASEBKGND: {
      WindowClass* cls = FindClassByAtom(window->classAtom);
      // wParam is the DC to fill, and nothing is erased without one.
      if (!cls || !cls->background || !&FillRect || !wParam) return 0;
      RECT client{0, 0, Width(window->rect), Height(window->rect)};
      auto value = reinterpret_cast<ULONG_PTR>(cls->background);
      // Values above COLOR_INFOBK + 1 are used as brush handles.
      if (value > COLOR_INFOBK + 1) {
        FillRect(reinterpret_cast<HDC>(wParam), &client, cls->background);
        return 1;
      }
      // A class background of (HBRUSH)(COLOR_xxx + 1) names a system colour.
      if (!&CreateSolidBrush || !&DeleteObject) return 0;
      // The value is the system colour index plus one: COLOR_WINDOW + 1 fills with
      // GetSysColor(COLOR_WINDOW).
      HBRUSH brush = CreateSolidBrush(GetSysColor(int(value) - 1));
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_CLOSE:
      // The window is destroyed outright; no confirmation is asked.
      DestroyWindow(hwnd);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      // WM_SIZE is always sent as SIZE_RESTORED, with the new size packed into 16-bit halves;
      // WM_MOVE follows unless SWP_NOMOVE is set.
      if (!(pos->flags & SWP_NOSIZE))
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(pos->cx, pos->cy));
      if (!(pos->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      return 0;
    }
    case WM_SETCURSOR: {
      WindowClass* cls = FindClassByAtom(window->classAtom);
      if (cls && cls->cursor) SetCursor(cls->cursor);
      // TRUE only when the class has a cursor, which has then been set.
      return cls && cls->cursor ? TRUE : FALSE;
    }
    case WM_MOUSEACTIVATE:
      // A child window lets its parent decide first, so a click on a window
      // that another component owns still reaches the window around it.
      if ((window->style & WS_CHILD) && window->parent) {
        if (LRESULT answer = SendMessageW(window->parent, WM_MOUSEACTIVATE, wParam, lParam)) return answer;
      }
      return MA_ACTIVATE;
    case WM_NCHITTEST:
      // The whole window counts as client area.
      return 1;  // HTCLIENT
    case WM_GETDLGCODE:
      return 0;
    case WM_SYSCOMMAND:
      return 0;
    default:
      return 0;
  }
}
