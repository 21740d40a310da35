// user32 painting: update regions, BeginPaint/EndPaint, and the counting of
// the DCs that gdi32 makes for windows.
#include "user32/WindowManager.h"

#include "common/GdiSeam.h"
#include "common/LayerInternals.h"
#include "win32/testing/LayerTesting.h"

#include <algorithm>
#include <cassert>
#include <map>

namespace npoveq::win32 {
namespace {

/// DCs handed out, each with the window it belongs to.
std::map<HDC, HWND>& OpenDCs() {
  // The map is the record of every outstanding DC. Each window's dcCount mirrors how many entries
  // name that window, and MakeDC and FreeDC keep the two in step.
  static std::map<HDC, HWND> dcs;
  return dcs;
}

// Client coordinates start at the window's top-left, so the client rectangle is the window's size
// placed at the origin. For example, a window at {10,20,110,70} gives {0,0,100,50}.
IntRect ClientBounds(const WindowRecord& window) {
  return IntRect{0, 0, Width(window.rect), Height(window.rect)};
}

HDC MakeDC(HWND hwnd, const std::vector<RECT>* clip) {
  // The address check fails when CreateWindowDC resolves to null. In that case the call sets
  // ERROR_CALL_NOT_IMPLEMENTED and makes no DC.
  if (!&CreateWindowDC) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  HDC dc = clip ? CreateWindowDC(hwnd, clip->data(), int(clip->size())) : CreateWindowDC(hwnd, nullptr, 0);
  if (!dc) return nullptr;
  // The map entry is made even when the window record is gone. Only the count depends on the
  // record still existing.
  OpenDCs()[dc] = hwnd;
  if (WindowRecord* window = PeekWindow(hwnd)) ++window->dcCount;
  return dc;
}

// A null hwnd releases the DC whatever its owner. A non-null hwnd must match the recorded owner,
// or nothing changes and false is returned. An unknown DC also gives false, so releasing the same
// DC twice fails the second time.
bool FreeDC(HWND hwnd, HDC dc) {
  auto it = OpenDCs().find(dc);
  if (it == OpenDCs().end() || (hwnd && it->second != hwnd)) return false;
  HWND owner = it->second;
  OpenDCs().erase(it);
  // The count is taken from the recorded owner, not from the hwnd argument, which may be null.
  if (WindowRecord* window = PeekWindow(owner)) --window->dcCount;
  // gdi32 is asked to destroy the DC only after the bookkeeping is done. This step is skipped when
  // DestroyWindowDC has no address.
  if (&DestroyWindowDC) DestroyWindowDC(dc);
  return true;
}

// Clips the rectangle to the client area before OR-ing it into the update region. For example,
// {-5,-5,20,20} on a 100x50 window adds {0,0,20,20}, and a null rect adds the whole client area.
// The erase flag only accumulates here; it is cleared by validation or painting.
void AddUpdate(HWND hwnd, const RECT* rect, bool erase) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return;
  IntRect area = ClientBounds(*window);
  if (rect) {
    IntRect given{rect->left, rect->top, rect->right, rect->bottom};
    area = IntRect{std::max(area.left, given.left), std::max(area.top, given.top),
                   std::min(area.right, given.right), std::min(area.bottom, given.bottom)};
  }
  // An intersection that is empty adds nothing and leaves the erase flag as it was. This covers a
  // rectangle wholly outside the client area or an inverted one.
  if (area.IsEmpty()) return;
  window->update = RectList::Combine(window->update, RectList(area), RectList::Op::Or);
  window->eraseOnPaint = window->eraseOnPaint || erase;
}

// A null rect validates everything. Otherwise the rectangle is subtracted unclipped, and the erase
// request is dropped only once nothing is left to paint.
void RemoveUpdate(HWND hwnd, const RECT* rect) {
  WindowRecord* window = PeekWindow(hwnd);
  if (!window) return;
  if (!rect) {
    window->update = RectList();
    window->eraseOnPaint = false;
    return;
  }
  window->update =
      RectList::Combine(window->update, RectList(IntRect{rect->left, rect->top, rect->right, rect->bottom}),
                        RectList::Op::Diff);
  if (window->update.IsEmpty()) window->eraseOnPaint = false;
}

}  // namespace

void InvalidateWhole(HWND hwnd, bool erase) { AddUpdate(hwnd, nullptr, erase); }

void ReleaseWindowDCs(HWND hwnd) {
  // Handles are collected first and freed afterwards, because FreeDC erases entries from the map
  // being walked.
  std::vector<HDC> doomed;
  for (auto& [dc, owner] : OpenDCs())
    if (owner == hwnd) doomed.push_back(dc);
  for (HDC dc : doomed) FreeDC(hwnd, dc);
}

void ResetPaint() {
  std::vector<HDC> doomed;
  for (auto& [dc, owner] : OpenDCs()) doomed.push_back(dc);
  // A null hwnd lets FreeDC release each DC whatever window it was recorded against.
  for (HDC dc : doomed) FreeDC(nullptr, dc);
}

namespace testing {
int OutstandingDCs(HWND hwnd) {
  WindowRecord* window = PeekWindow(hwnd);
  // Returns 0 for a handle that no longer names a window.
  return window ? window->dcCount : 0;
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null window invalidates only top-level windows, and always uses their whole client area; the
  // rect argument is ignored.
  if (!hwnd) {
    // A null window means every top-level window.
    for (std::uint32_t id : WindowTable().Ids())
      if (WindowRecord* window = WindowTable().Lookup(id); window && !window->parent)
        AddUpdate(IdToHandle<HWND>(id), nullptr, erase);
    return TRUE;
  }
  // Unlike the null case, a bad handle fails here, with the last error set by LookupWindow.
  if (!LookupWindow(hwnd)) return FALSE;
  AddUpdate(hwnd, rect, erase);
  return TRUE;
}

extern "C" BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  if (!LookupWindow(hwnd)) return FALSE;
  RemoveUpdate(hwnd, rect);
  return TRUE;
}

extern "C" BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return FALSE;
  // Only the bounding box of the update region is reported. The return value is FALSE when that
  // box is empty.
  IntRect bounds = window->update.Bounds();
  if (rect) *rect = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
  // Erasing happens only when the caller asks, an erase is pending and there is something to
  // paint. It uses an unclipped GetDC DC.
  if (erase && window->eraseOnPaint && !window->update.IsEmpty()) {
    if (HDC dc = GetDC(hwnd)) {
      SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
      ReleaseDC(hwnd, dc);
    }
    // The record is fetched again because the window procedure may have destroyed the window while
    // handling WM_ERASEBKGND.
    if ((window = PeekWindow(hwnd)) != nullptr) window->eraseOnPaint = false;
  }
  return bounds.IsEmpty() ? FALSE : TRUE;
}

extern "C" BOOL UpdateWindow(HWND hwnd) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window) return FALSE;
  // WM_PAINT is sent synchronously, and only when the region is non-empty and the window and all
  // its parents are visible. Otherwise the call still returns TRUE.
  if (!window->update.IsEmpty() && IsShownOnScreen(hwnd)) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

extern "C" BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  constexpr UINT kKnown = RDW_INVALIDATE | RDW_ERASE | RDW_VALIDATE | RDW_NOERASE | RDW_NOCHILDREN |
                          RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW | RDW_FRAME | RDW_NOFRAME |
                          RDW_INTERNALPAINT | RDW_NOINTERNALPAINT;
  // A region argument or any flag outside kKnown fails with ERROR_INVALID_PARAMETER. A region also
  // asserts in debug builds.
  if (region || (flags & ~kKnown)) {
    assert(!region && "RedrawWindow: regions are not handled");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!hwnd) hwnd = GetDesktopWindow();
  if (!LookupWindow(hwnd)) return FALSE;
  std::vector<HWND> targets{hwnd};
  // The loop indexes rather than iterating because targets grows while it is walked, and insert
  // may reallocate. The result is a breadth-first list of hwnd and every descendant.
  if (flags & RDW_ALLCHILDREN)
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (WindowRecord* window = PeekWindow(targets[i]))
        targets.insert(targets.end(), window->children.begin(), window->children.end());
  for (HWND target : targets) {
    // rect is in hwnd's client coordinates, so it applies to hwnd alone. Descendants are
    // invalidated or validated whole.
    const RECT* area = target == hwnd ? rect : nullptr;
    if (flags & RDW_INVALIDATE) AddUpdate(target, area, flags & RDW_ERASE);
    // When both flags are given, validation runs second and so wins for the same area.
    if (flags & RDW_VALIDATE) RemoveUpdate(target, area);
  }
  // Painting starts only after every region has been changed. UpdateWindow fails harmlessly for
  // any target destroyed by an earlier WM_PAINT.
  if (flags & RDW_UPDATENOW)
    for (HWND target : targets) UpdateWindow(target);
  return TRUE;
}

extern "C" HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  WindowRecord* window = LookupWindow(hwnd);
  if (!window || !paint) return nullptr;
  std::vector<RECT> clip;
  // The clip rectangles, erase flag and bounds are read before the region is cleared, since
  // clearing happens even if no DC is made.
  GetUpdateRects(hwnd, &clip);
  bool erase = window->eraseOnPaint;
  IntRect bounds = window->update.Bounds();
  HideCaret(hwnd);
  // The window is valid from here on, whether or not a DC can be made.
  window->update = RectList();
  window->eraseOnPaint = false;
  *paint = PAINTSTRUCT{};
  // rcPaint is the bounding box of the update region, while the DC is clipped to the exact
  // rectangle list.
  paint->rcPaint = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
  HDC dc = MakeDC(hwnd, &clip);
  if (!dc) {
    // The caret is shown again on failure so that every HideCaret is paired with a ShowCaret.
    ShowCaret(hwnd);
    return nullptr;
  }
  paint->hdc = dc;
  if (erase)
    paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

extern "C" BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  // FreeDC checks that the DC was made for hwnd. The caret is shown either way, which balances
  // BeginPaint's HideCaret.
  bool released = FreeDC(hwnd, paint->hdc);
  ShowCaret(hwnd);
  return released ? TRUE : FALSE;
}

extern "C" HDC GetDC(HWND hwnd) {
  // A null handle means the desktop, which GetDesktopWindow makes on first use.
  if (!hwnd) hwnd = GetDesktopWindow();
  if (!LookupWindow(hwnd)) return nullptr;
  return MakeDC(hwnd, nullptr);
}

extern "C" int ReleaseDC(HWND hwnd, HDC dc) {
  // The null-to-desktop mapping matches GetDC, so a DC from GetDC(nullptr) is released by
  // ReleaseDC(nullptr, dc).
  if (!hwnd) hwnd = GetDesktopWindow();
  return FreeDC(hwnd, dc) ? 1 : 0;
}
