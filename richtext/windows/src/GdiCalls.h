// The GDI and window-system calls of the machine layer, kept in one place
// so the rest of the layer reads in engine terms.
#pragma once

#include "win32/Windows.h"

namespace npoveq::richtext::windows::gdi {

HDC CreateDisplayDC();
void DeleteDisplayDC(HDC dc);
HDC FetchDC(HWND window);
void GiveBackDC(HWND window, HDC dc);
/// Horizontal or vertical dots per inch of a context.
int Dpi(HDC dc, bool horizontal);
/// Horizontal dots per inch of the desktop window's context.
int DesktopDpi();
HWND FocusWindow();
HPALETTE SelectAndRealizePalette(HDC dc, HPALETTE palette);
void SelectBack(HDC dc, HGDIOBJ object);
void ApplyScaling(HDC dc, int windowX, int windowY, int viewportX, int viewportY);
void PlainMapping(HDC dc);
RECT ClipBox(HDC dc);
int Save(HDC dc);
void Restore(HDC dc, int saved);
void SetBackground(HDC dc, COLORREF color);
HRGN EmptyRegion();
/// Sets region to the rectangle; ORs other into region.
void SetRegion(HRGN region, const RECT& rect);
void UniteRegion(HRGN region, HRGN other);
bool RegionIsEmpty(HRGN region);
void DeleteGdiObject(HGDIOBJ object);
void QuitMessageLoop(int code);

}  // namespace npoveq::richtext::windows::gdi
