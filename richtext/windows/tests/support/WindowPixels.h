// What the drawing tests of a document in a window read back: the window's
// pixels drawn afresh on white, one pixel of them, and the line piece that
// starts at an offset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows::testing {

/// The document drawn on a white window of the size, its pixels row by row.
inline std::vector<uint32_t> DrawnPixels(lm_ref ref, HDC dc, int width, int height) {
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 3);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(win32::testing::PixelAt(dc, x, y));
  }
  return pixels;
}

/// The first piece of the line starting at the offset.
inline line_segment LineStartingAt(lm_ref ref, int32_t offset) {
  text_block block;
  lmGetTextblock(ref, offset, &block, 1);
  for (int32_t k = 0; k < GetMemorySize(block.lines); ++k) {
    line_segment piece;
    GetMemoryRecord(block.lines, k, &piece);
    if (piece.flags != 0xFFFF && block.begin + piece.offset == offset) return piece;
  }
  ADD_FAILURE() << "no line at " << offset;
  return line_segment{};
}

}  // namespace npoveq::richtext::windows::testing
