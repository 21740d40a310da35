// Renditions of pictures and plots: stored sizes (1/96 inch, or pixels at
// one resolution) turned into pixels at another, the largest rendition
// made, and white bitmaps painted for the display. Stored sizes come from
// files, so the arithmetic is wide and every division guarded.
#pragma once

#include <cstdint>
#include <limits>

#include "toolkit/Image.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::model {

/// value × numerator / denominator, truncated toward zero as the stored
/// sizes always were, held within 32 bits; 0 for a denominator of 0.
inline int32_t ScaleSize(int64_t value, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return 0;
  int64_t scaled = value * numerator / denominator;
  if (scaled > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (scaled < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

/// A mapping extent is never 0: a picture far smaller than its rectangle
/// still maps, at one unit.
inline int32_t NonZeroExtent(int32_t extent) { return extent == 0 ? 1 : extent; }

/// Whether a bitmap or recording of this many pixels is made: a side of at
/// most the toolkit's largest image side and no more pixels than its
/// largest image. A size beyond them comes from a damaged record.
inline bool IsRenderableSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= toolkit::kMaxImageSide && height <= toolkit::kMaxImageSide &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= toolkit::kMaxImagePixels;
}

/// A bitmap of the size compatible with dc, painted white and then by
/// `paint` (given a memory context with the bitmap selected, true when it
/// painted); null when the size is beyond IsRenderableSize, either object
/// cannot be made, or `paint` fails.
template <class Paint>
HBITMAP PaintedBitmap(HDC dc, int32_t width, int32_t height, Paint&& paint) {
  if (!dc || !IsRenderableSize(width, height)) return nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (!bitmap) return nullptr;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    DeleteObject(bitmap);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  bool painted = paint(memory);
  SelectObject(memory, old);
  DeleteDC(memory);
  if (painted) return bitmap;
  DeleteObject(bitmap);
  return nullptr;
}

}  // namespace npoveq::model
