// What the rest of the layer (gdi32 above all) may know about a window
// beyond the public user32 calls. Windows have no non-client area here: a
// window's client rectangle is its whole window rectangle.
#pragma once

#include "win32/WinTypes.h"

#include <vector>

namespace npoveq::win32 {

/// The slot where gdi32 keeps the pixels of a top-level window. user32 only
/// stores it and calls `destroy(surface)` when the window is destroyed, or
/// when it is resized (gdi32 then makes a new surface on the next DC).
struct BackingSurfaceSlot {
  void* surface = nullptr;
  void (*destroy)(void* surface) = nullptr;
};

/// The window that owns hwnd's pixels: hwnd itself for a top-level window,
/// else the top-level ancestor. Null when hwnd is not a window.
HWND GetTopLevelWindowOf(HWND hwnd);

/// hwnd's client origin in its top-level window's client coordinates.
bool GetClientOriginInTopLevel(HWND hwnd, POINT* origin);

/// The backing-surface slot of a top-level window (null for a child window or
/// a stale handle). Borrowed; valid until the window is destroyed.
BackingSurfaceSlot* GetBackingSurfaceSlot(HWND topLevel);

/// hwnd's update region as disjoint rectangles in client coordinates (empty
/// when nothing is invalid). False when hwnd is not a window.
bool GetUpdateRects(HWND hwnd, std::vector<RECT>* rects);

}  // namespace npoveq::win32
