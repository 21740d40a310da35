// Shapes turned into GDI regions, the page and exclusion regions of a
// document's clip with the test whether the clip must be rebuilt, the clip
// itself, and small region arithmetic.
#include "richtext/windows/LorimWindows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GdiCalls.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

namespace {

// Maps one shape rectangle to a device RECT. The rectangle is cut to clip when one is given,
// scaled when the ratio is nonzero, placed at the offset, then each side is pulled in by inset, so
// inset 2 turns left 0, right 100 into 2, 98.
RECT ShapeRect(const rectangle& source, int32_t hOffset, int32_t vOffset, const scale_rec* scaling,
               int16_t inset, const rectangle* clip) {
  rectangle r = source;
  // A rectangle that misses the clip becomes all zero but still gets the offset and inset below.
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

// Record 0 of a shape holds its bounds, and its rectangles follow from record 1. A null or empty
// shape gives an all-zero rectangle.
rectangle ShapeBounds(memory_ref shape) {
  rectangle bounds{};
  if (shape && GetMemorySize(shape) > 0) {
    GetMemoryRecord(shape, 0, &bounds);
  }
  return bounds;
}

// Where document coordinates land on the device: its origin less the scroll.
co_ordinate DrawingOffset(const lorim_rec* doc) {
  // Example: origin v 100 with scroll v 30 puts document row 0 at device row 70.
  return co_ordinate{doc->device.origin.v - doc->scroll.v, doc->device.origin.h - doc->scroll.h};
}

// The visible bounds in document units (the scaling undone).
rectangle UnscaledVisibleBounds(const lorim_rec* doc, const scale_rec* scaling) {
  rectangle bounds = ShapeBounds(doc->vis_area);
  if (scaling && scaling->ratio) {
    scale_rec inverse{scaling->origin, -scaling->ratio};
    lmScaleRect(&inverse, nullptr, &bounds);
  }
  return bounds;
}

// The clip-state copy: origin, scroll pair, visible bounds, page bounds, ratio.
constexpr int kStateOrigin = 0;
constexpr int kStateScroll = 2;
// Each saved rectangle fills four 32-bit slots: visible bounds take 4 to 7 and page bounds take 8
// to 11.
constexpr int kStateVisible = 4;
constexpr int kStatePage = 8;
constexpr int kStateRatio = 12;

// Repeated pages one clip region takes in, at most.
constexpr int32_t kMaxPageRegions = 4096;

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Sets region to the union of the shape's rectangles, each passed through ShapeRect with the same
// arguments. A shape with no record past its bounds leaves region empty. The caller owns region,
// while the scratch region is made and deleted here.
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

void ScaleRect(const scale_rec* scaling, RECT* rect) {
  rectangle r{};
  RectToRectangle(rect, &r);
  lmScaleRect(scaling, nullptr, &r);
  RectangleToRect(&r, nullptr, rect);
}

// Builds region from the page shape at the drawing offset. For repeating pages it uses one copy
// per visible page, each a page step further on and cut to any margins the page-modify hook
// returns.
void lmBuildPageRegion(lorim_rec* doc, const scale_rec* scaling, HRGN region) {
  co_ordinate offset = DrawingOffset(doc);
  uint32_t repeat = doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS);
  if (!repeat) {
    ShapeToRgn(doc->page_area, offset.h, offset.v, scaling, 0, nullptr, region);
    return;
  }
  rectangle page = ShapeBounds(doc->page_area);
  rectangle visible = UnscaledVisibleBounds(doc, scaling);
  // With both repeat flags set the pages go down and the across step stays zero.
  bool down = repeat & LM_DOCINFO_REPEAT_DOWN;
  // Example: a page from 0 to 800 with gap 20 gives stepV 820.
  int32_t stepV = down ? page.bottom - page.top + doc->info.page_values[LM_PAGE_GAP_DOWN] : 0;
  int32_t stepH = down ? 0 : page.right - page.left + doc->info.page_values[LM_PAGE_GAP_ACROSS];
  // The first visible page and the page steps as lmPixelToPage finds them,
  // but without its limit to the text's last page: the visible pages below
  // the text get their regions too.
  co_ordinate point{visible.top - offset.v, visible.left - offset.h};
  int32_t first = 0;
  if (down && stepV > 0) {
    // Example: a visible top 2000 below the offset, page top 0 and stepV 820 give first 2 by
    // integer division. A point above page 0 is held at 0.
    first = std::max(0, (point.v - page.top) / stepV);
  } else if (!down && stepH > 0) {
    first = std::max(0, (point.h - page.left) / stepH);
  }
  bool singleRect = lmNumRectsInShape(doc->page_area) == 1;
  auto pageModify = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks);
  gdi::SetRegion(region, RECT{});
  HRGN piece = gdi::EmptyRegion();
  // n counts from zero, while the hook receives n + 1.
  for (int32_t n = first; n < first + kMaxPageRegions; ++n) {
    co_ordinate at{offset.v + n * stepV, offset.h + n * stepH};
    rectangle bounds = page;
    lmOffsetRect(&bounds, at.h, at.v);
    // Both rectangles are unscaled. The first page that starts at or past the visible bottom or
    // right ends the loop, since every later page lies further on.
    if (bounds.top >= visible.bottom || bounds.left >= visible.right) {
      break;
    }
    ShapeToRgn(doc->page_area, at.h, at.v, scaling, 0, nullptr, piece);
    rectangle margins{};
    if (singleRect && pageModify) {
      pageModify(doc, n + 1, &margins);
    }
    if (margins.top || margins.left || margins.bottom || margins.right) {
      // Example: bounds 0, 0, 800, 600 with margins of 50 give 50, 50, 750, 550. This inner
      // rectangle is scaled like the page and intersected with it.
      rectangle inner{bounds.top + margins.top, bounds.left + margins.left, bounds.bottom - margins.bottom,
                      bounds.right - margins.right};
      if (scaling && scaling->ratio) {
        lmScaleRect(scaling, nullptr, &inner);
      }
      HRGN inside = gdi::EmptyRegion();
      gdi::SetRegion(inside, RECT{inner.left, inner.top, inner.right, inner.bottom});
      CombineRgn(piece, piece, inside, RGN_AND);
      gdi::DeleteGdiObject(inside);
    }
    gdi::UniteRegion(region, piece);
    // With a zero step every further pass would repeat the same page.
    if (stepV <= 0 && stepH <= 0) {
      break;
    }
  }
  gdi::DeleteGdiObject(piece);
}

// Fills region from the exclusion shape only when the shape's bounds, shifted to the drawing
// offset, overlap the unscaled visible bounds. Returns 1 for a non-empty region and 0 otherwise.
int16_t lmBuildExclusionRegion(lorim_rec* doc, const scale_rec* scaling, HRGN region) {
  co_ordinate offset = DrawingOffset(doc);
  rectangle visible = UnscaledVisibleBounds(doc, scaling);
  rectangle exclusion = ShapeBounds(doc->exclude_area);
  lmOffsetRect(&exclusion, offset.h, offset.v);
  rectangle overlap{};
  if (lmSectRect(&visible, &exclusion, &overlap)) {
    ShapeToRgn(doc->exclude_area, offset.h, offset.v, scaling, 0, nullptr, region);
  } else {
    gdi::SetRegion(region, RECT{});
  }
  return gdi::RegionIsEmpty(region) ? 0 : 1;
}

// Returns 1 when clip_changed is set, or when the origin, scroll, ratio, visible bounds or (for a
// paginated document) page bounds differ from the copy in clip_state. A nonzero update rewrites
// that copy and clears clip_changed whatever the result.
int16_t lmVisRegionChanged(lorim_rec* doc, int16_t update) {
  graf_device& device = doc->device;
  const int32_t* saved = device.clip_state;
  rectangle visible = ShapeBounds(doc->vis_area);
  rectangle page = ShapeBounds(doc->page_area);
  bool changed = device.clip_changed != 0 || saved[kStateOrigin] != device.origin.v ||
                 saved[kStateOrigin + 1] != device.origin.h || saved[kStateScroll] != doc->scroll.v ||
                 saved[kStateScroll + 1] != doc->scroll.h || saved[kStateRatio] != device.scale.ratio ||
                 (!(doc->info.attributes & LM_DOCINFO_NOT_PAGINATED) &&
                  std::memcmp(&saved[kStatePage], &page, sizeof page) != 0) ||
                 std::memcmp(&saved[kStateVisible], &visible, sizeof visible) != 0;
  if (update) {
    int32_t* state = device.clip_state;
    state[kStateOrigin] = device.origin.v;
    state[kStateOrigin + 1] = device.origin.h;
    state[kStateScroll] = doc->scroll.v;
    state[kStateScroll + 1] = doc->scroll.h;
    std::memcpy(&state[kStateVisible], &visible, sizeof visible);
    std::memcpy(&state[kStatePage], &page, sizeof page);
    state[kStateRatio] = device.scale.ratio;
    device.clip_changed = 0;
  }
  return changed ? 1 : 0;
}

// Mode 0 selects the device's clip_region, rebuilt only after a change as the visible rectangle
// cut to the pages and less the exclusion. Other modes select a temporary region of just the
// bounds of shape, or of vis_area when shape is null.
void lmClipGrafDevice(lorim_rec* doc, int16_t mode, shape_ref shape) {
  // A printing document and one that asks for no clipping keep the clip
  // they have.
  if ((doc->attributes & 0x200000) || (doc->info.attributes & 0x20000000)) {
    return;
  }
  graf_device* device = &doc->device;
  HDC dc = lmGetPlatformDevice(device);
  rectangle bounds = ShapeBounds(shape ? shape : doc->vis_area);
  // Bit 0x80000 decides whether device->scale applies, both to the bounds here and to the page and
  // exclusion regions.
  const scale_rec* scaling = (doc->attributes & 0x80000) ? &device->scale : nullptr;
  if (scaling) {
    lmScaleRect(scaling, nullptr, &bounds);
  }
  RECT rect{};
  RectangleToRect(&bounds, nullptr, &rect);
  HRGN region = nullptr;
  if (mode == 0) {
    // Passing 1 saves the state, so a later call with nothing moved reuses this region as built.
    if (lmVisRegionChanged(doc, 1)) {
      gdi::SetRegion(device->clip_region, rect);
      uint32_t info = doc->info.attributes;
      if (!(info & LM_DOCINFO_NOT_PAGINATED) && (info & LM_DOCINFO_PAGINATE)) {
        HRGN page = gdi::EmptyRegion();
        lmBuildPageRegion(doc, scaling, page);
        CombineRgn(device->clip_region, device->clip_region, page, RGN_AND);
        gdi::DeleteGdiObject(page);
      }
      if (doc->exclude_area && !lmEmptyShape(doc->exclude_area)) {
        HRGN exclusion = gdi::EmptyRegion();
        if (lmBuildExclusionRegion(doc, scaling, exclusion)) {
          CombineRgn(device->clip_region, device->clip_region, exclusion, RGN_DIFF);
        }
        gdi::DeleteGdiObject(exclusion);
      }
    }
    region = device->clip_region;
  } else {
    region = CreateRectRgnIndirect(&rect);
  }
  if (dc) {
    if (device->update_region) {
      // SelectClipRgn takes a copy of the region it is given, so the combined region can be
      // deleted at once.
      HRGN limited = gdi::EmptyRegion();
      CombineRgn(limited, region, device->update_region, RGN_AND);
      SelectClipRgn(dc, limited);
      gdi::DeleteGdiObject(limited);
    } else {
      SelectClipRgn(dc, region);
    }
  }
  if (mode != 0) {
    gdi::DeleteGdiObject(region);
  }
  lmReleasePlatformDevice(device);
}

int16_t lmEmptyRgn(HRGN region) { return gdi::RegionIsEmpty(region) ? 1 : 0; }

void lmRectToRgn(HRGN region, const RECT* r) { gdi::SetRegion(region, *r); }

// Moves each side in by dh and dv, or out when they are negative. Example: a span 0 to 100 with dh
// 10 meets itself at 10 to 110, leaving 10 to 100, then at -10 to 90, leaving 10 to 90. With dh
// -10 the passes unite instead, giving -10 to 110.
void lmInsetRgn(HRGN region, int16_t dh, int16_t dv) {
  HRGN copy = gdi::EmptyRegion();
  // Each side moves by the amount: the region meets (or joins) itself
  // shifted both ways.
  auto pass = [&](int32_t amount, bool horizontal) {
    if (amount == 0) {
      return;
    }
    int32_t step = std::abs(amount);
    int combine = amount < 0 ? RGN_OR : RGN_AND;
    CombineRgn(copy, region, nullptr, RGN_COPY);
    OffsetRgn(copy, horizontal ? step : 0, horizontal ? 0 : step);
    CombineRgn(region, region, copy, combine);
    OffsetRgn(copy, horizontal ? -2 * step : 0, horizontal ? 0 : -2 * step);
    CombineRgn(region, region, copy, combine);
  };
  pass(dh, /*horizontal=*/true);
  // The vertical pass works on the region the horizontal pass has already changed.
  pass(dv, /*horizontal=*/false);
  gdi::DeleteGdiObject(copy);
}

}  // extern "C"
