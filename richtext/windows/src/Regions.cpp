// Shapes turned into GDI regions.
#include "richtext/windows/LorimWindows.h"

#include "GdiCalls.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows {

namespace {

RECT ShapeRect(const rectangle& source, int32_t hOffset, int32_t vOffset, const scale_rec* scaling, int16_t inset,
               const rectangle* clip) {
  rectangle r = source;
  if (clip && !lmSectRect(&source, clip, &r)) {
    r = rectangle{};
  }
  if (scaling && scaling->ratio) {
    rectangle unscaled = r;
    lmScaleRectToRect(scaling, &unscaled, &r, nullptr);
  }
  co_ordinate offset{vOffset, hOffset};
  RECT rect{};
  RectangleToRect(&r, &offset, &rect);
  rect.left += inset;
  rect.top += inset;
  rect.right -= inset;
  rect.bottom -= inset;
  return rect;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void ShapeToRgn(memory_ref shape, int32_t h_offset, int32_t v_offset, const scale_rec* scaling, int16_t inset,
                const rectangle* clip, HRGN region) {
  int32_t count = GetMemorySize(shape);
  if (count < 2) {
    gdi::SetRegion(region, RECT{});
    return;
  }
  MemoryLock lock(shape);
  const rectangle* rects = lock.As<rectangle>();
  gdi::SetRegion(region, ShapeRect(rects[1], h_offset, v_offset, scaling, inset, clip));
  if (count < 3) {
    return;
  }
  HRGN piece = gdi::EmptyRegion();
  for (int32_t i = 2; i < count; ++i) {
    gdi::SetRegion(piece, ShapeRect(rects[i], h_offset, v_offset, scaling, inset, clip));
    gdi::UniteRegion(region, piece);
  }
  gdi::DeleteGdiObject(piece);
}

}  // extern "C"
