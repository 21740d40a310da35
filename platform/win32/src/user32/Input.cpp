// user32 input state: focus, activation, capture, cursors, the caret and
// scroll bars; system colours and metrics; rectangle helpers.
#include "user32/WindowManager.h"

#include "common/HandleTable.h"
#include "common/LayerInternals.h"
#include "win32/testing/LayerTesting.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>

namespace npoveq::win32 {
namespace {

// The one caret of the layer: owner is null while none exists, and it counts as visible only while
// hideCount is zero, so each HideCaret must be matched by a ShowCaret before it shows again.
struct Caret {
  HWND owner = nullptr;
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
  POINT pos{};
  int hideCount = 1;  ///< a new caret starts hidden
};

// Process-wide state behind the focus, activation, capture, cursor and caret calls; only cursorPos
// is atomic, and the other fields are read and written without a lock.
struct InputState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  // Packed x and y: PostMessageW stamps messages with it from any thread.
  std::atomic<std::uint64_t> cursorPos{0};
  // Raised and lowered by ShowCursor, which returns the new value; it may go below zero, and
  // nothing else here reads it.
  int cursorShowCount = 0;
  Caret caret;
  // Milliseconds reported by GetCaretBlinkTime; ResetInput restores this starting value.
  UINT caretBlink = 530;
};

// A function-local static, built on first use; ResetInput puts every field back to these defaults.
InputState& InputGlobals() {
  static InputState state;
  return state;
}

/// The system's cursors and icons: one handle per resource id, made once.
struct SystemImage {
  // The integer id passed to LoadCursorW or LoadIconW.
  WORD resourceId = 0;
};

// One table holds both cursors and icons; each Insert passes its own tag, so the tag given to the
// constructor is not the only one stored.
HandleTable<SystemImage>& Images() {
  static HandleTable<SystemImage> table(HandleTag::Cursor);
  return table;
}

// Memoises one handle per (id, tag) pair, so loading the same system cursor twice gives the same
// handle, while the same id loaded as an icon gets its own entry. The map is not cleared by
// ResetInput, so these handles outlive a reset.
std::uint32_t SystemImageId(WORD resourceId, HandleTag tag) {
  static std::map<std::pair<WORD, HandleTag>, std::uint32_t> ids;
  auto key = std::make_pair(resourceId, tag);
  if (auto it = ids.find(key); it != ids.end()) return it->second;
  std::uint32_t id = Images().Insert(std::make_unique<SystemImage>(SystemImage{resourceId}), tag);
  ids[key] = id;
  return id;
}

// Returns null for an unknown window without setting an error, and for any bar other than SB_HORZ
// or SB_VERT; debug builds assert on that, and release builds set ERROR_INVALID_PARAMETER.
// ShowScrollBar and EnableScrollBar split SB_BOTH before calling here.
ScrollBarState* Bar(HWND hwnd, int bar) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return nullptr;
  if (bar != SB_HORZ && bar != SB_VERT) {
    assert(!"scroll bars: only SB_HORZ and SB_VERT of a window are handled");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return bar == SB_HORZ ? &window->hscroll : &window->vscroll;
}

/// Keeps the position inside the range the page allows.
void ClampPos(ScrollBarState& bar) {
  // The top is worked out in 64 bits so that max minus page cannot overflow; with no page it is
  // max itself. For example, min 0, max 99 and page 10 give a top of 90, so a pos of 95 becomes
  // 90. When the page is larger than the range, the top falls below min, and std::max keeps the
  // upper bound at min so that clamp still gets lo <= hi.
  std::int64_t top = std::int64_t(bar.max) - (bar.page ? std::int64_t(bar.page) - 1 : 0);
  bar.pos = int(std::clamp<std::int64_t>(bar.pos, bar.min, std::max<std::int64_t>(bar.min, top)));
}

// True when a caret exists and hwnd is either null, which matches a caret owned by any window, or
// its owner; the hide count is not consulted, so callers check it themselves.
bool IsCaretShownIn(HWND hwnd) {
  const Caret& caret = InputGlobals().caret;
  return caret.owner && (!hwnd || caret.owner == hwnd);
}

}  // namespace

// Clears every reference to a window being destroyed. Capture is released first, so the window
// still gets its WM_CAPTURECHANGED. If the window or one of its descendants holds focus,
// WM_KILLFOCUS goes to hwnd itself and focus becomes null rather than moving elsewhere. A caret it
// owns is discarded.
void ForgetWindowInInput(HWND hwnd) {
  InputState& state = InputGlobals();
  if (state.capture == hwnd) ReleaseCapture();
  if (state.focus == hwnd || IsChild(hwnd, state.focus)) {
    SendMessageW(hwnd, WM_KILLFOCUS, 0, 0);
    state.focus = nullptr;
  }
  if (state.active == hwnd) state.active = nullptr;
  if (state.caret.owner == hwnd) state.caret = Caret{};
}

// Restores the starting state directly, sending no messages; the system cursor and icon handles
// stay in place.
void ResetInput() {
  InputState& state = InputGlobals();
  state.focus = state.active = state.capture = nullptr;
  state.cursor = nullptr;
  state.cursorPos = 0;
  state.cursorShowCount = 0;
  state.caret = Caret{};
  state.caretBlink = 530;
}

namespace testing {
// The visible flag uses the same rule ShowCaret keeps: a caret exists and its hide count is zero.
CaretState GetCaretState() {
  const Caret& caret = InputGlobals().caret;
  return CaretState{caret.owner, caret.pos, caret.width, caret.height, caret.owner && caret.hideCount == 0};
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

// A non-null handle to an unknown window returns null and leaves focus unchanged, while null
// clears focus. Focus is stored before WM_KILLFOCUS is sent, so the losing window's handler sees
// the new focus through GetFocus. Returns the previous focus.
extern "C" HWND SetFocus(HWND hwnd) {
  InputState& state = InputGlobals();
  if (hwnd && !LookupWindow(hwnd)) return nullptr;
  HWND old = state.focus;
  if (old == hwnd) return old;
  state.focus = hwnd;
  if (old && PeekWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // Checked again because a WM_KILLFOCUS handler may call SetFocus itself; the newer call has then
  // already sent its own messages, and this WM_SETFOCUS would be stale.
  if (hwnd && PeekWindow(hwnd) && state.focus == hwnd)
    SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

extern "C" HWND GetFocus(void) { return InputGlobals().focus; }

// Same shape as SetFocus: the losing window gets WM_ACTIVATE with the new window in lParam, then
// the new window gets it with the old one. No recheck follows the first message.
extern "C" HWND SetActiveWindow(HWND hwnd) {
  if (hwnd && !LookupWindow(hwnd)) return nullptr;
  HWND old = InputGlobals().active;
  if (old == hwnd) return old;
  InputGlobals().active = hwnd;
  if (old && PeekWindow(old))
    SendMessageW(old, WM_ACTIVATE, 0 /* WA_INACTIVE */, reinterpret_cast<LPARAM>(hwnd));
  if (hwnd) SendMessageW(hwnd, WM_ACTIVATE, 1 /* WA_ACTIVE */, reinterpret_cast<LPARAM>(old));
  return old;
}

extern "C" HWND GetActiveWindow(void) { return InputGlobals().active; }

// A null or unknown window returns null and leaves capture unchanged. Setting the same window
// again sends nothing; otherwise the previous holder gets WM_CAPTURECHANGED with the new holder in
// lParam.
extern "C" HWND SetCapture(HWND hwnd) {
  if (!LookupWindow(hwnd)) return nullptr;
  HWND old = InputGlobals().capture;
  InputGlobals().capture = hwnd;
  if (old && old != hwnd && PeekWindow(old))
    SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

// Clears capture before notifying, so the handler sees GetCapture return null. Returns TRUE even
// when nothing held capture.
extern "C" BOOL ReleaseCapture(void) {
  HWND old = InputGlobals().capture;
  InputGlobals().capture = nullptr;
  if (old && PeekWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

extern "C" HWND GetCapture(void) { return InputGlobals().capture; }

// A fixed 500 ms; nothing here changes it.
extern "C" UINT GetDoubleClickTime(void) { return 500; }

// Only system cursors are served: the instance must be null and the name an integer resource id.
extern "C" HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || !IS_INTRESOURCE(name)) {
    // Cursor resources of a module are the toolkit's business, not ours.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WORD id = WORD(reinterpret_cast<ULONG_PTR>(name));
  // Any id inside this range gets its own handle through SystemImageId.
  if (id < 32512 || id > 32650) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return IdToHandle<HCURSOR>(SystemImageId(id, HandleTag::Cursor));
}

// Same rules as LoadCursorW, except that there is no range check on the id, so any integer id gets
// an icon handle.
extern "C" HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (instance || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return IdToHandle<HICON>(SystemImageId(WORD(reinterpret_cast<ULONG_PTR>(name)), HandleTag::Icon));
}

// Stores the handle only; nothing is checked or drawn. Returns the previous cursor.
extern "C" HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = InputGlobals().cursor;
  InputGlobals().cursor = cursor;
  return old;
}

extern "C" HCURSOR GetCursor(void) { return InputGlobals().cursor; }

extern "C" BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  // x sits in the high 32 bits and y in the low 32 bits. Each half is cast back to LONG, so
  // negative coordinates survive: SetCursorPos(-5, 7) stores 0xFFFFFFFB in the high half, and it
  // reads back as -5.
  std::uint64_t packed = InputGlobals().cursorPos;
  *point = POINT{LONG(std::uint32_t(packed >> 32)), LONG(std::uint32_t(packed))};
  return TRUE;
}

extern "C" BOOL SetCursorPos(int x, int y) {
  // Both coordinates go into one atomic store, so a reader on another thread never sees x from one
  // call and y from another. The position is not clamped to the screen.
  InputGlobals().cursorPos = std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y);
  return TRUE;
}

// Only a counter: it is not checked against anything, and the cursor is never drawn.
extern "C" int ShowCursor(BOOL show) {
  return show ? ++InputGlobals().cursorShowCount : --InputGlobals().cursorShowCount;
}

// Replaces any existing caret, even one owned by another window, without telling it. A zero width
// or height falls back to the border metrics of 1. The new caret sits at 0,0 with a hide count of
// 1, so a single ShowCaret makes it visible.
extern "C" BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
  if (!LookupWindow(hwnd)) return FALSE;
  InputGlobals().caret = Caret{hwnd,
                               bitmap,
                               width ? width : GetSystemMetrics(SM_CXBORDER),
                               height ? height : GetSystemMetrics(SM_CYBORDER),
                               POINT{0, 0},
                               1};
  return TRUE;
}

// FALSE when no caret exists.
extern "C" BOOL DestroyCaret(void) {
  if (!InputGlobals().caret.owner) return FALSE;
  InputGlobals().caret = Caret{};
  return TRUE;
}

// Fails when hwnd does not match the owner or the caret is already showing, so the hide count
// never drops below zero.
extern "C" BOOL ShowCaret(HWND hwnd) {
  Caret& caret = InputGlobals().caret;
  if (!IsCaretShownIn(hwnd) || caret.hideCount == 0) return FALSE;
  --caret.hideCount;
  return TRUE;
}

// The count has no upper limit: two HideCarets need two ShowCarets.
extern "C" BOOL HideCaret(HWND hwnd) {
  Caret& caret = InputGlobals().caret;
  if (!IsCaretShownIn(hwnd)) return FALSE;
  ++caret.hideCount;
  return TRUE;
}

// The position is not checked against the owner's client area.
extern "C" BOOL SetCaretPos(int x, int y) {
  Caret& caret = InputGlobals().caret;
  if (!caret.owner) return FALSE;
  caret.pos = POINT{x, y};
  return TRUE;
}

// Succeeds even with no caret, and then reports the 0,0 of the reset caret.
extern "C" BOOL GetCaretPos(LPPOINT point) {
  if (!point) return FALSE;
  *point = InputGlobals().caret.pos;
  return TRUE;
}

extern "C" UINT GetCaretBlinkTime(void) { return InputGlobals().caretBlink; }

// Any value is accepted as it stands.
extern "C" BOOL SetCaretBlinkTime(UINT ms) {
  InputGlobals().caretBlink = ms;
  return TRUE;
}

// The redraw flag is ignored. The stored value is clamped, so it may differ from pos. Returns the
// old position, or 0 on failure, which is also a valid position.
extern "C" int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
  ScrollBarState* state = Bar(hwnd, bar);
  if (!state) return 0;
  int old = state->pos;
  state->pos = pos;
  ClampPos(*state);
  return old;
}

extern "C" int GetScrollPos(HWND hwnd, int bar) {
  ScrollBarState* state = Bar(hwnd, bar);
  return state ? state->pos : 0;
}

// The span is computed in 64 bits, so for example min -1 with max INT_MAX gives 2^31 and is
// refused. The page is left unchanged here.
extern "C" BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL) {
  ScrollBarState* state = Bar(hwnd, bar);
  if (!state) return FALSE;
  if (std::int64_t(maxPos) - minPos > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state->min = minPos;
  state->max = maxPos;
  // A range of nothing hides the bar, as on the platform.
  state->shown = minPos != maxPos;
  ClampPos(*state);
  return TRUE;
}

// Both output pointers are required; on failure neither is written.
extern "C" BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
  ScrollBarState* state = Bar(hwnd, bar);
  if (!state || !minPos || !maxPos) return FALSE;
  *minPos = state->min;
  *maxPos = state->max;
  return TRUE;
}

// The range is applied before the page, so the page is capped against the new range at max - min +
// 1, or 0 when max < min. For example, min 0, max 9 and nPage 20 store a page of 10. The position
// is clamped even without SIF_POS, and the clamped position is returned. SIF_DISABLENOSCROLL
// passes the mask check and has no other effect, and unlike SetScrollRange this does not change
// shown.
extern "C" int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL) {
  ScrollBarState* state = Bar(hwnd, bar);
  if (!state || !info || info->cbSize != sizeof(SCROLLINFO) ||
      (info->fMask & ~UINT(SIF_ALL | SIF_DISABLENOSCROLL))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (info->fMask & SIF_RANGE) {
    state->min = info->nMin;
    state->max = info->nMax;
  }
  if (info->fMask & SIF_PAGE)
    state->page = UINT(std::min<std::int64_t>(
        info->nPage, std::max<std::int64_t>(0, std::int64_t(state->max) - state->min + 1)));
  if (info->fMask & SIF_POS) state->pos = info->nPos;
  ClampPos(*state);
  return state->pos;
}

// Only the members named in fMask are written. nTrackPos is filled from the stored position.
extern "C" BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  ScrollBarState* state = Bar(hwnd, bar);
  if (!state || !info || info->cbSize != sizeof(SCROLLINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->fMask & SIF_RANGE) {
    info->nMin = state->min;
    info->nMax = state->max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = state->page;
  if (info->fMask & SIF_POS) info->nPos = state->pos;
  // Reports the stored position as the track position.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = state->pos;
  return TRUE;
}

extern "C" BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  // The && stops at the first failure, so if the horizontal bar fails the vertical one is not
  // touched.
  if (bar == SB_BOTH) return ShowScrollBar(hwnd, SB_HORZ, show) && ShowScrollBar(hwnd, SB_VERT, show);
  ScrollBarState* state = Bar(hwnd, bar);
  if (!state) return FALSE;
  state->shown = show;
  return TRUE;
}

extern "C" BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_BOTH) return EnableScrollBar(hwnd, SB_HORZ, arrows) && EnableScrollBar(hwnd, SB_VERT, arrows);
  ScrollBarState* state = Bar(hwnd, int(bar));
  if (!state) return FALSE;
  // Only ESB_ENABLE_BOTH enables the bar; any other value, including one that disables a single
  // arrow, marks the whole bar disabled.
  state->enabled = arrows == ESB_ENABLE_BOTH;
  return TRUE;
}

extern "C" DWORD GetSysColor(int index) {
  // The classic desktop scheme.
  static const COLORREF colours[] = {
      RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
      RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
      RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
      RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
  };
  // A negative index or one past the table returns 0.
  if (index < 0 || std::size_t(index) >= std::size(colours)) return 0;
  return colours[index];
}

// Fixed answers that do not depend on any window or setting.
extern "C" int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return 1024;
    case SM_CYSCREEN:
      return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    default:
      return 0;  // as the platform answers an unknown index
  }
}

// Stores the values as given, without reordering, so left may exceed right.
extern "C" BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

extern "C" BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

// Either pointer null fails, leaving the destination untouched.
extern "C" BOOL CopyRect(LPRECT to, const RECT* from) {
  if (!to || !from) return FALSE;
  *to = *from;
  return TRUE;
}

// Moves all four edges in place; the size is kept.
extern "C" BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// A negative dx or dy shrinks the rectangle and can invert it, which IsRectEmpty then treats as
// empty.
extern "C" BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

// A null pointer and any rectangle with zero or negative width or height count as empty.
extern "C" BOOL IsRectEmpty(const RECT* rect) {
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

// For example, {0,0,10,10} and {5,5,20,20} give {5,5,10,10}. Rectangles that are disjoint, or that
// only touch, so that right 10 meets left 10, produce zero width; they empty out and return FALSE.
extern "C" BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = r;
  return TRUE;
}

// An empty input is ignored rather than stretching the bounds to include it: {0,0,0,0} with
// {5,5,10,10} gives {5,5,10,10}.
extern "C" BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    SetRectEmpty(out);
    return FALSE;
  }
  if (IsRectEmpty(a)) {
    *out = *b;
    return TRUE;
  }
  if (IsRectEmpty(b)) {
    *out = *a;
    return TRUE;
  }
  *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

// A null on either side compares unequal; no normalising is done, so two empty rectangles with
// different coordinates differ.
extern "C" BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Left and top are inclusive, right and bottom exclusive: point (10,5) lies outside {0,0,10,10}.
extern "C" BOOL PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
         point.y < rect->bottom;
}
