// user32 windows: classes, creation and destruction, geometry, parents and
// children, styles, window longs and properties.
#include "user32/WindowManager.h"

#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace npoveq::win32 {
namespace {

// Atoms are handed out upward from 0xC000 and never reused, even after a class is unregistered.
// The map owns each class.
struct ClassRegistry {
  std::map<ATOM, std::unique_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
};

// May still hold a handle after the desktop window is gone, for example after ResetUser32. For
// that reason every user checks it with PeekWindow.
HWND desktopWindow = nullptr;

/// The desktop, without making it when it does not exist yet.
bool IsDesktop(HWND hwnd) { return hwnd && hwnd == desktopWindow && PeekWindow(hwnd); }

ClassRegistry& Classes() {
  static ClassRegistry registry;
  return registry;
}

// An integer resource value is looked up as an atom. A string is compared case-insensitively
// through FoldCase against every registered name in turn.
WindowClass* FindClass(LPCWSTR name) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) return FindClassByAtom(ATOM(reinterpret_cast<ULONG_PTR>(name)));
  std::u16string wanted = FoldCase(reinterpret_cast<const char16_t*>(name));
  for (auto& [atom, cls] : Classes().classes)
    if (FoldCase(cls->name) == wanted) return cls.get();
  return nullptr;
}

/// The property key: names without case, atoms as "#n".
std::u16string PropKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  return FoldCase(reinterpret_cast<const char16_t*>(name));
}

/// A bound on class and window extra bytes, far above what any class asks.
constexpr int kMaxExtraBytes = 1024;

// Only these class styles are accepted. Any other bit asserts in debug builds and fails
// registration.
constexpr UINT kKnownClassStyles = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC | CS_CLASSDC |
                                   CS_PARENTDC | CS_NOCLOSE | CS_SAVEBITS | CS_BYTEALIGNCLIENT |
                                   CS_BYTEALIGNWINDOW | CS_GLOBALCLASS;

// Checks the arguments, refuses a name already registered with ERROR_CLASS_ALREADY_EXISTS, then
// copies the fields and assigns the next atom.
ATOM Register(const WNDCLASSEXW& wc) {
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
      wc.cbClsExtra > kMaxExtraBytes || wc.cbWndExtra > kMaxExtraBytes || (wc.style & ~kKnownClassStyles)) {
    // The assert covers only style bits. Other bad arguments fail quietly with
    // ERROR_INVALID_PARAMETER.
    assert(!(wc.style & ~kKnownClassStyles) && "RegisterClassW: unhandled class style");
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (FindClass(wc.lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_unique<WindowClass>();
  ClassRegistry& registry = Classes();
  cls->atom = registry.nextAtom++;
  // A class named by an integer resource is stored with an empty name.
  cls->name = IS_INTRESOURCE(wc.lpszClassName) ? std::u16string() : std::u16string(wc.lpszClassName);
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->classExtra = wc.cbClsExtra;
  cls->windowExtra = wc.cbWndExtra;
  cls->instance = wc.hInstance;
  cls->icon = wc.hIcon;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  // Class extra bytes start zeroed, one byte per cbClsExtra.
  cls->classBytes.assign(std::size_t(wc.cbClsExtra), 0);
  ATOM atom = cls->atom;
  registry.classes[atom] = std::move(cls);
  return atom;
}

/// The extra-bytes slot at a byte offset. Each 4-byte slot the class asks
/// for holds a pointer-sized value, so a pointer kept at offset 0 of a
/// 4-byte window survives; offsets must be multiples of 4.
LONG_PTR* ExtraSlot(WindowRecord* window, int index) {
  // Offsets map to slots by dividing by 4. With cbWndExtra 8 there are two slots: offset 4 reaches
  // slot 1, offset 8 is out of range and offset 2 fails as unaligned. Negative indexes that the
  // GWL switches don't know also fail here.
  if (index < 0 || index % 4 != 0 || std::size_t(index / 4) >= window->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  return &window->extra[std::size_t(index / 4)];
}

void Unlink(HWND hwnd, HWND parent) {
  // A null or vanished parent makes this a no-op.
  if (WindowRecord* p = PeekWindow(parent)) std::erase(p->children, hwnd);
}

/// Sends WM_DESTROY top-down, then frees bottom-up with WM_NCDESTROY.
void DestroyTree(HWND hwnd) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window || window->destroying) return;
  // The flag stops re-entry when a handler calls DestroyWindow on the same window, and stops the
  // owner scan from visiting a window already being torn down.
  window->destroying = true;
  ForgetWindowInInput(hwnd);
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  window = PeekWindow(hwnd);
  // If a handler already removed the record, the rest of the teardown is skipped.
  if (!window) return;
  // The child list is copied because each recursive call unlinks its child from window->children.
  std::vector<HWND> children = window->children;
  for (HWND child : children) DestroyTree(child);
  // Owned top-level windows go with their owner.
  for (std::uint32_t id : WindowTable().Ids()) {
    // The result is checked because earlier steps of this loop may have destroyed the window with
    // this id.
    WindowRecord* other = WindowTable().Lookup(id);
    if (other && other->owner == hwnd && !other->destroying) DestroyTree(IdToHandle<HWND>(id));
  }
  // WM_NCDESTROY goes out only after all descendants and owned windows are gone.
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  window = PeekWindow(hwnd);
  if (!window) return;
  // The record is unlinked and its messages, clipboard use and DCs are dropped before it leaves
  // the table. The record's destructor then frees any backing surface.
  Unlink(hwnd, window->parent);
  ForgetWindowInMessages(hwnd);
  ForgetWindowInClipboard(hwnd);
  ReleaseWindowDCs(hwnd);
  WindowTable().Remove(HandleToId(hwnd));
}

/// Moves and sizes a window, with the notifications a real move sends.
void Place(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return;
  // pos starts from the caller's values, with the current position or size filled in for
  // SWP_NOMOVE and SWP_NOSIZE. A WM_WINDOWPOSCHANGING handler may edit it, and the edited values
  // are the ones applied.
  WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
  if (flags & SWP_NOMOVE) {
    pos.x = window->rect.left;
    pos.y = window->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = Width(window->rect);
    pos.cy = Height(window->rect);
  }
  if (!(flags & SWP_NOSENDCHANGING))
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  window = PeekWindow(hwnd);
  if (!window) return;
  // The resize test uses the old rect, before it is overwritten.
  bool resized = pos.cx != Width(window->rect) || pos.cy != Height(window->rect);
  // Negative sizes collapse to zero, so x=10 with cx=-5 gives left=right=10.
  window->rect = RECT{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
  if (resized && window->backing.surface) {
    // The pixels are the old size: let gdi32 make a new surface on demand.
    if (window->backing.destroy) window->backing.destroy(window->backing.surface);
    window->backing = BackingSurfaceSlot{};
  }
  // The window is moved to the front of its parent's list unless insertAfter is HWND_BOTTOM.
  // Top-level windows have no list here, so their order is untouched.
  if (!(flags & SWP_NOZORDER)) {
    if (WindowRecord* parent = PeekWindow(window->parent)) {
      std::erase(parent->children, hwnd);
      if (insertAfter == HWND_BOTTOM)
        parent->children.push_back(hwnd);
      else
        parent->children.insert(parent->children.begin(), hwnd);
    }
  }
  // Visibility changes directly here. Callers send WM_SHOWWINDOW beforehand.
  if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) window->style &= ~DWORD(WS_VISIBLE);
  if (resized) {
    // The update region never reaches outside the client area.
    window->update =
        RectList::Combine(window->update, RectList(IntRect{0, 0, Width(window->rect), Height(window->rect)}),
                          RectList::Op::And);
  }
  // A resize, show or frame change invalidates the whole window with erase unless SWP_NOREDRAW is
  // given. Hiding never invalidates.
  if (!(flags & SWP_NOREDRAW) && (resized || (flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED))))
    InvalidateWhole(hwnd, true);
  // Sent even when nothing changed, carrying the values that were applied.
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

}  // namespace

HandleTable<WindowRecord>& WindowTable() {
  static HandleTable<WindowRecord> table(HandleTag::Window);
  return table;
}

WindowClass* FindClassByAtom(ATOM atom) {
  auto it = Classes().classes.find(atom);
  return it == Classes().classes.end() ? nullptr : it->second.get();
}

// A null handle returns null without touching the table.
WindowRecord* PeekWindow(HWND hwnd) { return hwnd ? WindowTable().Lookup(HandleToId(hwnd)) : nullptr; }

WindowRecord* LookupWindow(HWND hwnd) {
  WindowRecord* window = PeekWindow(hwnd);
  // The last error is set only on failure; success leaves it unchanged.
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

// Adds up the origin of each rect up the parent chain. For example, a child at (5,5) inside a
// top-level window at (100,200) gives (105,205). A bad handle gives (0,0).
POINT ScreenOrigin(HWND hwnd) {
  POINT origin{0, 0};
  for (WindowRecord* window = PeekWindow(hwnd); window; window = PeekWindow(window->parent)) {
    origin.x += window->rect.left;
    origin.y += window->rect.top;
  }
  return origin;
}

bool IsShownOnScreen(HWND hwnd) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return false;
  // Only parents are walked, not owners, and a bad handle counts as not shown.
  for (; window; window = PeekWindow(window->parent))
    if (!(window->style & WS_VISIBLE)) return false;
  return true;
}

void ResetUser32() {
  // Top-level windows go through DestroyWindow so their procedures receive WM_DESTROY and
  // WM_NCDESTROY, and children go with them. Clear then drops any record still left, before
  // classes and the message, input and paint state are reset.
  for (std::uint32_t id : WindowTable().Ids()) {
    WindowRecord* window = WindowTable().Lookup(id);
    if (window && !window->parent) DestroyWindow(IdToHandle<HWND>(id));
  }
  WindowTable().Clear();
  Classes().classes.clear();
  ResetMessages();
  ResetInput();
  ResetPaint();
}

// What gdi32 may know of a window.
HWND GetTopLevelWindowOf(HWND hwnd) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return nullptr;
  // Follows parents only; owners are not followed.
  while (window->parent) {
    hwnd = window->parent;
    window = PeekWindow(hwnd);
  }
  return hwnd;
}

bool GetClientOriginInTopLevel(HWND hwnd, POINT* origin) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window || !origin) return false;
  *origin = POINT{0, 0};
  // Adds every rect except the top-level window's own. The result is the client origin relative to
  // the top-level window's client area, and (0,0) for a top-level window.
  while (window->parent) {
    origin->x += window->rect.left;
    origin->y += window->rect.top;
    window = PeekWindow(window->parent);
  }
  return true;
}

BackingSurfaceSlot* GetBackingSurfaceSlot(HWND topLevel) {
  WindowRecord* window = PeekWindow(topLevel);
  // Child windows get null; only top-level windows carry a backing surface slot.
  if (!window || window->parent) return nullptr;
  return &window->backing;
}

bool GetUpdateRects(HWND hwnd, std::vector<RECT>* rects) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window || !rects) return false;
  // The vector is cleared first, so an empty region leaves it empty.
  rects->clear();
  for (const IntRect& r : window->update.Rects()) rects->push_back(RECT{r.left, r.top, r.right, r.bottom});
  return true;
}

namespace testing {
std::size_t LiveWindowCount() { return WindowTable().Size(); }
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The short form is widened with no small icon and sent through Register. Register does not read
  // the menu name.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return Register(ex);
}

extern "C" ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // cbSize must match exactly, so an older or larger structure is refused.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

extern "C" BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  WindowClass* cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The instance argument is ignored. The class is refused while any live window uses it.
  for (std::uint32_t id : WindowTable().Ids()) {
    if (WindowTable().Lookup(id)->classAtom == cls->atom) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  Classes().classes.erase(cls->atom);
  return TRUE;
}

extern "C" BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, LPWNDCLASSW wc) {
  WindowClass* cls = FindClass(className);
  if (!cls || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = WNDCLASSW{cls->style, cls->proc,   cls->classExtra, cls->windowExtra, cls->instance,
                  cls->icon,  cls->cursor, cls->background, nullptr,          className};
  return TRUE;
}

extern "C" int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
  WindowRecord* window = LookupWindow(hwnd);
  WindowClass* cls = window ? FindClassByAtom(window->classAtom) : nullptr;
  if (!cls || !buffer || size <= 0) return 0;
  // Truncates to size-1 characters and always terminates. For example, "Button" with size 4 gives
  // "But" and returns 3.
  std::u16string name = cls->name.substr(0, std::size_t(size - 1));
  name.copy(reinterpret_cast<char16_t*>(buffer), name.size());
  buffer[name.size()] = 0;
  return int(name.size());
}

extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                LPVOID param) {
  WindowClass* cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // A message-only or desktop parent makes a top-level window with no owner.
  if (parent == HWND_MESSAGE || IsDesktop(parent)) parent = nullptr;
  if (parent && !PeekWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // CW_USEDEFAULT in x also discards y, and in width also discards height, giving 640x480.
  if (x == CW_USEDEFAULT) {
    x = 0;
    y = 0;
  }
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  auto record = std::make_unique<WindowRecord>();
  record->classAtom = cls->atom;
  record->text = windowName ? std::u16string(windowName) : std::u16string();
  // WS_VISIBLE is held back so the closing ShowWindow sees a change, sends WM_SHOWWINDOW and
  // invalidates the window.
  record->style = style & ~DWORD(WS_VISIBLE);
  record->exStyle = exStyle;
  record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  record->proc = cls->proc;
  record->instance = instance;
  // Extra bytes round up to whole 4-byte slots, so cbWndExtra 6 gives 2 slots.
  record->extra.assign(std::size_t(cls->windowExtra + 3) / 4, 0);
  if (style & WS_CHILD) {
    record->parent = parent;
    record->id = reinterpret_cast<LONG_PTR>(menu);
  } else {
    // A non-child window given a parent is owned by that parent's root window, not by the parent
    // itself.
    record->owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  }
  std::uint32_t id = WindowTable().Insert(std::move(record));
  if (!id) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND hwnd = IdToHandle<HWND>(id);
  // A new child goes to the top of its parent's z-order.
  if (WindowRecord* p = PeekWindow(parent); p && (style & WS_CHILD))
    p->children.insert(p->children.begin(), hwnd);

  CREATESTRUCTW create{param, instance, menu,        parent,     height,    width,
                       y,     x,        LONG(style), windowName, className, exStyle};
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 aborts creation. The half-made window is
  // destroyed, so it still receives WM_DESTROY and WM_NCDESTROY.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
      SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The record is fetched again after each message because any handler may destroy the window.
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return nullptr;
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(window->rect), Height(window->rect)));
  if ((window = PeekWindow(hwnd)) != nullptr)
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(window->rect.left, window->rect.top));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  // Null is returned if the window died during any of the closing messages.
  return PeekWindow(hwnd) ? hwnd : nullptr;
}

extern "C" BOOL DestroyWindow(HWND hwnd) {
  if (!LookupWindow(hwnd)) return FALSE;
  DestroyTree(hwnd);
  return TRUE;
}

extern "C" BOOL IsWindow(HWND hwnd) { return PeekWindow(hwnd) ? TRUE : FALSE; }

extern "C" BOOL IsWindowVisible(HWND hwnd) { return IsShownOnScreen(hwnd) ? TRUE : FALSE; }

extern "C" BOOL IsWindowEnabled(HWND hwnd) {
  WindowRecord* window = LookupWindow(hwnd);
  return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return FALSE;
  bool wasDisabled = window->style & WS_DISABLED;
  // Nothing is sent when the state would not change. The return value is the previous disabled
  // state, so enabling a disabled window returns TRUE.
  if (bool(enable) == !wasDisabled) return wasDisabled ? TRUE : FALSE;
  if (enable)
    window->style &= ~DWORD(WS_DISABLED);
  else
    window->style |= WS_DISABLED;
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

extern "C" BOOL ShowWindow(HWND hwnd, int command) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return FALSE;
  // Every command from SW_HIDE to SW_RESTORE is accepted, but only hide versus show matters. Other
  // commands simply show the window. The return value is the previous visibility.
  if (command < SW_HIDE || command > SW_RESTORE) {
    assert(!"ShowWindow: unhandled command");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool wasVisible = window->style & WS_VISIBLE;
  bool show = command != SW_HIDE;
  if (show == wasVisible) return wasVisible ? TRUE : FALSE;
  SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // Place is told not to move, size or reorder, so only visibility changes, and showing
  // invalidates the whole window.
  Place(hwnd, nullptr, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  return wasVisible ? TRUE : FALSE;
}

extern "C" BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  if (!LookupWindow(hwnd)) return FALSE;
  Place(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
  return TRUE;
}

extern "C" BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  constexpr UINT kKnown = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE |
                          SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_NOCOPYBITS |
                          SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;
  if (!LookupWindow(hwnd)) return FALSE;
  // Unless SWP_NOZORDER is set, only HWND_TOP and HWND_BOTTOM are accepted as insertAfter.
  if ((flags & ~kKnown) ||
      (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM)) {
    assert(!"SetWindowPos: unhandled flag or z-order position");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // WM_SHOWWINDOW goes out only when visibility actually changes. With both flags set, Place
  // clears WS_VISIBLE last, so the window ends up hidden.
  if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
    if (WindowRecord* window = PeekWindow(hwnd);
        window && bool(window->style & WS_VISIBLE) != bool(flags & SWP_SHOWWINDOW))
      SendMessageW(hwnd, WM_SHOWWINDOW, (flags & SWP_SHOWWINDOW) ? TRUE : FALSE, 0);
  Place(hwnd, insertAfter, x, y, cx, cy, flags);
  return TRUE;
}

extern "C" BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window || !rect) return FALSE;
  // The size stays as it is and only the origin moves to screen coordinates.
  POINT origin = ScreenOrigin(hwnd);
  *rect = RECT{origin.x, origin.y, origin.x + Width(window->rect), origin.y + Height(window->rect)};
  return TRUE;
}

extern "C" BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window || !rect) return FALSE;
  *rect = RECT{0, 0, Width(window->rect), Height(window->rect)};
  return TRUE;
}

extern "C" BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!LookupWindow(hwnd) || !point) return FALSE;
  POINT origin = ScreenOrigin(hwnd);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

extern "C" BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!LookupWindow(hwnd) || !point) return FALSE;
  POINT origin = ScreenOrigin(hwnd);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

extern "C" int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // A null or desktop handle stands for screen coordinates. The return value packs dx and dy; for
  // example, mapping from a client origin at (105,205) to the screen gives dx=105, dy=205.
  POINT a = from && !IsDesktop(from) ? ScreenOrigin(from) : POINT{0, 0};
  POINT b = to && !IsDesktop(to) ? ScreenOrigin(to) : POINT{0, 0};
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(dx, dy);
}

extern "C" HWND GetParent(HWND hwnd) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return nullptr;
  // Child windows report their parent; top-level windows report their owner.
  return (window->style & WS_CHILD) ? window->parent : window->owner;
}

extern "C" HWND SetParent(HWND child, HWND newParent) {
  WindowRecord* window = LookupWindow(child);
  if (!window) return nullptr;
  if (IsDesktop(newParent)) newParent = nullptr;
  // Making a window its own parent or a child of its own descendant would form a cycle, so it is
  // refused.
  if (newParent && (!LookupWindow(newParent) || newParent == child || IsChild(child, newParent))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND old = window->parent;
  Unlink(child, old);
  window->parent = newParent;
  if (newParent) {
    // The moved window goes to the top of its new parent's z-order, and WS_CHILD follows whether
    // it now has a parent.
    PeekWindow(newParent)->children.insert(PeekWindow(newParent)->children.begin(), child);
    window->style |= WS_CHILD;
  } else {
    window->style &= ~DWORD(WS_CHILD);
  }
  // A window that becomes a child drops its backing surface, since only top-level windows keep
  // one.
  if (window->backing.surface && newParent) {
    if (window->backing.destroy) window->backing.destroy(window->backing.surface);
    window->backing = BackingSurfaceSlot{};
  }
  return old ? old : GetDesktopWindow();
}

extern "C" HWND GetAncestor(HWND hwnd, UINT flags) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return window->parent ? window->parent : GetDesktopWindow();
    case GA_ROOT:
      return GetTopLevelWindowOf(hwnd);
    case GA_ROOTOWNER: {
      HWND root = GetTopLevelWindowOf(hwnd);
      // Bounded: an owner chain set through GWLP_HWNDPARENT may loop.
      int steps = 0;
      // Each step jumps to the top-level window of the current owner. The count caps the walk at
      // 64 steps.
      for (WindowRecord* top = PeekWindow(root); top && top->owner && steps < 64;
           top = PeekWindow(root), ++steps)
        root = GetTopLevelWindowOf(top->owner);
      return root;
    }
    default:
      assert(!"GetAncestor: unhandled flag");
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

extern "C" HWND GetWindow(HWND hwnd, UINT command) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return nullptr;
  std::vector<HWND> siblings;
  // A child's siblings are its parent's list in z-order. A top-level window's siblings are all
  // top-level windows in table order.
  if (WindowRecord* parent = PeekWindow(window->parent)) {
    siblings = parent->children;
  } else {
    for (std::uint32_t id : WindowTable().Ids())
      if (!WindowTable().Lookup(id)->parent) siblings.push_back(IdToHandle<HWND>(id));
  }
  auto here = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (command) {
    case GW_CHILD:
      // GW_CHILD reads the window's own list and ignores siblings.
      return window->children.empty() ? nullptr : window->children.front();
    case GW_OWNER:
      return window->owner;
    case GW_HWNDFIRST:
      return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
      return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
      return here == siblings.end() || here + 1 == siblings.end() ? nullptr : *(here + 1);
    case GW_HWNDPREV:
      return here == siblings.begin() || here == siblings.end() ? nullptr : *(here - 1);
    default:
      assert(!"GetWindow: unhandled command");
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

extern "C" HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  return GetWindow(hwnd, GW_CHILD);
}

extern "C" BOOL IsChild(HWND parent, HWND hwnd) {
  WindowRecord* window = PeekWindow(hwnd);
  // Every ancestor counts, not just the direct parent, and a window is never its own child.
  while (window && window->parent) {
    if (window->parent == parent) return TRUE;
    window = PeekWindow(window->parent);
  }
  return FALSE;
}

extern "C" HWND GetDesktopWindow(void) {
  // The desktop is a window of its own class, made on first use, the size of
  // the screen.
  if (PeekWindow(desktopWindow)) return desktopWindow;
  static const char16_t kDesktopClass[] = u"#32769";
  // The class is registered on first use only. Later calls that find the desktop gone reuse it.
  if (!FindClass(kDesktopClass)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kDesktopClass;
    RegisterClassW(&wc);
  }
  desktopWindow = CreateWindowExW(0, kDesktopClass, u"", WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
  // Nothing is drawn on the desktop by the layer itself.
  ValidateRect(desktopWindow, nullptr);
  return desktopWindow;
}

extern "C" BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!LookupWindow(hwnd)) return FALSE;
  // The text goes through the window procedure, so a procedure that ignores WM_SETTEXT decides the
  // result.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

extern "C" int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  if (!LookupWindow(hwnd) || !buffer || size <= 0) return 0;
  return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

extern "C" int GetWindowTextLengthW(HWND hwnd) {
  if (!LookupWindow(hwnd)) return 0;
  return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return 0;
  // Known indexes are handled first. Any other value is taken as a byte offset into the window's
  // extra slots.
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      // Reports the parent for a child and the owner otherwise.
      return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      return LONG_PTR(LONG(window->style));
    case GWL_EXSTYLE:
      return LONG_PTR(LONG(window->exStyle));
    case GWLP_USERDATA:
      return window->userData;
    default:
      break;
  }
  LONG_PTR* slot = ExtraSlot(window, index);
  return slot ? *slot : 0;
}

extern "C" LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return 0;
  LONG_PTR old = 0;
  // The last error is cleared first so a caller can tell a stored 0 from a failure.
  SetLastError(ERROR_SUCCESS);
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(window->proc);
      // A null procedure is refused and the window keeps its old one.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      window->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_ID:
      old = window->id;
      window->id = value;
      return old;
    case GWL_STYLE:
      old = LONG(window->style);
      window->style = DWORD(value);
      return old;
    case GWL_EXSTYLE:
      old = LONG(window->exStyle);
      window->exStyle = DWORD(value);
      return old;
    case GWLP_USERDATA:
      old = window->userData;
      window->userData = value;
      return old;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(window->owner);
      // Only the owner is replaced. A child's parent link and child lists are untouched.
      window->owner = reinterpret_cast<HWND>(value);
      return old;
    default:
      break;
  }
  LONG_PTR* slot = ExtraSlot(window, index);
  if (!slot) return 0;
  old = *slot;
  *slot = value;
  return old;
}

extern "C" LONG GetWindowLongW(HWND hwnd, int index) {
  // The narrow forms refuse the procedure index with ERROR_INVALID_INDEX. Other values are
  // truncated to LONG.
  if (index == GWLP_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return LONG(GetWindowLongPtrW(hwnd, index));
}

extern "C" LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index == GWLP_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return LONG(SetWindowLongPtrW(hwnd, index, value));
}

extern "C" BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window || !name) return FALSE;
  // Setting a key that already exists overwrites it. Keys go through PropKey, so names differing
  // only in case share one entry.
  window->props[PropKey(name)] = data;
  return TRUE;
}

extern "C" HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  // Uses PeekWindow, so a bad handle returns null without setting the last error.
  WindowRecord* window = PeekWindow(hwnd);
  if (!window || !name) return nullptr;
  auto it = window->props.find(PropKey(name));
  return it == window->props.end() ? nullptr : it->second;
}

extern "C" HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window || !name) return nullptr;
  auto it = window->props.find(PropKey(name));
  // Removing a missing property returns null, which cannot be told apart from a stored null
  // handle.
  if (it == window->props.end()) return nullptr;
  HANDLE data = it->second;
  window->props.erase(it);
  return data;
}
