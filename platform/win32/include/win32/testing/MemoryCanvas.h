// A white memory canvas for drawing tests: a memory DC with a
// display-compatible bitmap selected, freed with the canvas.
#pragma once

#include <cstdint>

#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::win32::testing {

/// A memory DC with a white width x height bitmap selected; frees both.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height) {
    screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~MemoryCanvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteDC(screen);
  }
  MemoryCanvas(const MemoryCanvas&) = delete;
  MemoryCanvas& operator=(const MemoryCanvas&) = delete;

  std::uint32_t Pixel(int x, int y) const { return PixelAt(dc, x, y); }

  HDC screen;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

}  // namespace npoveq::win32::testing
