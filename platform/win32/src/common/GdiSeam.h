// The seam between user32's windows and gdi32's device contexts.
//
// user32 counts GetDC/ReleaseDC and BeginPaint/EndPaint and owns windows;
// gdi32 owns the DCs and the backing surfaces. gdi32 defines the functions
// below (in src/gdi/); they are declared weak so user32 links and runs
// before gdi32 is present, in which case GetDC and BeginPaint fail with
// ERROR_CALL_NOT_IMPLEMENTED. Window facts gdi32 needs are in
// common/WindowInternals.h.
#pragma once

#include "win32/WinTypes.h"

namespace npoveq::win32 {

/// Makes a DC that draws into hwnd's client area: on the backing surface of
/// hwnd's top-level window, offset to hwnd's client origin and clipped to its
/// client rectangle, and further to `clip` (client coordinates) when `clip`
/// is not null (BeginPaint passes the update region as rectangles). Returns
/// null when hwnd is not a window or no surface can be made.
[[gnu::weak]] HDC CreateWindowDC(HWND hwnd, const RECT* clip, int clipCount);

/// Destroys a DC made by CreateWindowDC. False when hdc is not such a DC.
[[gnu::weak]] bool DestroyWindowDC(HDC hdc);

}  // namespace npoveq::win32
