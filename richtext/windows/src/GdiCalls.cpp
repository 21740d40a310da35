// GDI and window-system calls of the machine layer (see GdiCalls.h).
#include "GdiCalls.h"

#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows::gdi {

#if defined(NPOVEQ_TEXT_HAVE_GDI)

bool Available() { return true; }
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
  if (dc) {
    DeleteDC(dc);
  }
}
HDC FetchDC(HWND window) { return GetDC(window); }
void GiveBackDC(HWND window, HDC dc) { ReleaseDC(window, dc); }
int Dpi(HDC dc, bool horizontal) { return dc ? GetDeviceCaps(dc, horizontal ? LOGPIXELSX : LOGPIXELSY) : 0; }
int DesktopDpi() {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  int dpi = Dpi(dc, true);
  if (dc) {
    ReleaseDC(desktop, dc);
  }
  return dpi;
}
HWND FocusWindow() { return GetFocus(); }
HPALETTE SelectAndRealizePalette(HDC dc, HPALETTE palette) {
  HPALETTE previous = SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  return previous;
}
void SelectBack(HDC dc, HGDIOBJ object) { SelectObject(dc, object); }
void ApplyScaling(HDC dc, int windowX, int windowY, int viewportX, int viewportY) {
  SetMapMode(dc, MM_ISOTROPIC);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, windowX, windowY, nullptr);
  SetViewportExtEx(dc, viewportX, viewportY, nullptr);
}
void PlainMapping(HDC dc) {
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
void SetRegion(HRGN region, const RECT& rect) { SetRectRgn(region, rect.left, rect.top, rect.right, rect.bottom); }
void UniteRegion(HRGN region, HRGN other) { CombineRgn(region, region, other, RGN_OR); }
void DeleteGdiObject(HGDIOBJ object) {
  if (object) {
    DeleteObject(object);
  }
}
void QuitMessageLoop(int code) { PostQuitMessage(code); }

#else

namespace {
void NotAvailable() {
  static bool logged = false;
  if (!logged) {
    logged = true;
    Log("engine: gdi32 and user32 not available; graf devices have no device context");
  }
}
}  // namespace

// TODO(issue 4): take the branch above once gdi32 and user32 are committed.
bool Available() { return false; }
HDC CreateDisplayDC() {
  NotAvailable();
  return nullptr;
}
void DeleteDisplayDC(HDC) {}
HDC FetchDC(HWND) {
  NotAvailable();
  return nullptr;
}
void GiveBackDC(HWND, HDC) {}
int Dpi(HDC, bool) { return 0; }
int DesktopDpi() { return 0; }
HWND FocusWindow() { return nullptr; }
HPALETTE SelectAndRealizePalette(HDC, HPALETTE) { return nullptr; }
void SelectBack(HDC, HGDIOBJ) {}
void ApplyScaling(HDC, int, int, int, int) {}
void PlainMapping(HDC) {}
RECT ClipBox(HDC) { return RECT{}; }
int Save(HDC) { return 0; }
void Restore(HDC, int) {}
void SetBackground(HDC, COLORREF) {}
HRGN EmptyRegion() { return nullptr; }
void SetRegion(HRGN, const RECT&) { NotAvailable(); }
void UniteRegion(HRGN, HRGN) {}
void DeleteGdiObject(HGDIOBJ) {}
void QuitMessageLoop(int) { NotAvailable(); }

#endif

}  // namespace npoveq::richtext::windows::gdi
