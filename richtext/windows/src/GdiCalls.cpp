// GDI and window-system calls of the machine layer (see GdiCalls.h).
#include "GdiCalls.h"

namespace npoveq::richtext::windows::gdi {

// The loop bound counts the literal's terminating zero, so eight units are copied and the last two
// units of the buffer stay zero.
HDC CreateDisplayDC() {
  // The driver name goes in a zeroed 20-byte buffer, as the system passes it.
  WCHAR name[10] = {};
  const char16_t display[] = u"DISPLAY";
  for (size_t i = 0; i < sizeof display / sizeof display[0]; ++i) {
    name[i] = display[i];
  }
  return CreateDCW(name, nullptr, nullptr, nullptr);
}
void DeleteDisplayDC(HDC dc) {
  // A null context is skipped rather than handed to DeleteDC.
  if (dc) {
    DeleteDC(dc);
  }
}
HDC FetchDC(HWND window) { return GetDC(window); }
void GiveBackDC(HWND window, HDC dc) { ReleaseDC(window, dc); }
// Without a context the answer is 0 dots per inch instead of a system call.
int Dpi(HDC dc, bool horizontal) { return dc ? GetDeviceCaps(dc, horizontal ? LOGPIXELSX : LOGPIXELSY) : 0; }
int DesktopDpi() {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  int dpi = Dpi(dc, /*horizontal=*/true);
  // GetDC can fail; only a context that was fetched is released, and the DPI is then 0.
  if (dc) {
    ReleaseDC(desktop, dc);
  }
  return dpi;
}
HWND FocusWindow() { return GetFocus(); }
HPALETTE SelectAndRealizePalette(HDC dc, HPALETTE palette) {
  // FALSE selects the palette for foreground use; the previous palette is returned so the caller
  // can select it back.
  HPALETTE previous = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  return previous;
}
void SelectBack(HDC dc, HGDIOBJ object) { SelectObject(dc, object); }
void ApplyScaling(HDC dc, int windowX, int windowY, int viewportX, int viewportY) {
  // The window and viewport extents set below take effect only in the isotropic or anisotropic
  // modes, so the mode must be switched first; anisotropic lets each axis scale on its own.
  SetMapMode(dc, MM_ISOTROPIC);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, windowX, windowY, nullptr);
  SetViewportExtEx(dc, viewportX, viewportY, nullptr);
}
void PlainMapping(HDC dc) {
  // In MM_TEXT the extents are ignored, so one logical unit is one device pixel.
  SetMapMode(dc, MM_TEXT);
  SetWindowExtEx(dc, 1, 1, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
}
RECT ClipBox(HDC dc) {
  RECT box{};
  GetClipBox(dc, &box);
  return box;
}
int Save(HDC dc) { return SaveDC(dc); }
void Restore(HDC dc, int saved) { RestoreDC(dc, saved); }
void SetBackground(HDC dc, COLORREF color) { SetBkColor(dc, color); }
HRGN EmptyRegion() { return CreateRectRgn(0, 0, 0, 0); }
void SetRegion(HRGN region, const RECT& rect) {
  SetRectRgn(region, rect.left, rect.top, rect.right, rect.bottom);
}
// The region is both the destination and the first source, so it grows in place.
void UniteRegion(HRGN region, HRGN other) { CombineRgn(region, region, other, RGN_OR); }
bool RegionIsEmpty(HRGN region) {
  RECT box{};
  // Only NULLREGION counts as empty; a failing call (0) reports a region that is not empty.
  return GetRgnBox(region, &box) == NULLREGION;
}
void DeleteGdiObject(HGDIOBJ object) {
  if (object) {
    DeleteObject(object);
  }
}
// Posts WM_QUIT with the code to the calling thread's queue.
void QuitMessageLoop(int code) { PostQuitMessage(code); }

}  // namespace npoveq::richtext::windows::gdi
