// The GDI and window-system calls of the machine layer. While the Win32
// layer's gdi32 and user32 are not part of the build, each call takes a
// "not available" branch: no context, no region, resolution 0, logged once.
#pragma once

#include "win32/Windows.h"

namespace npoveq::richtext::windows::gdi {

/// False while the machine layer runs without gdi32 and user32.
bool Available();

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
void DeleteGdiObject(HGDIOBJ object);
void QuitMessageLoop(int code);

}  // namespace npoveq::richtext::windows::gdi
