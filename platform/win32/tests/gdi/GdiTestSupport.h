// Small helpers for the gdi32 tests: a memory DC over a white bitmap.
#pragma once

#include "win32/WinError.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace gdt = npoveq::win32::testing;

namespace npoveq::win32::gditest {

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

  uint32_t Pixel(int x, int y) const { return gdt::PixelAt(dc, x, y); }

  HDC screen;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

inline LOGFONTW Font(const char16_t* face, int height, int weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

}  // namespace npoveq::win32::gditest
