// The scroll geometry and state: the content extent, units and maxima of
// both axes, the values handed to scroll bars, the parameters and
// alignment of moves, and clamping, aligning and storing a move.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "ScrollInt.h"
#include "SelectInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows {

namespace {

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

/// The bounds of the laid-out content that the scroll range covers: the
/// page area when it is the content, repeated over the pages in use.
rectangle ContentExtent(lorim_rec* doc) {
  const uint32_t info = doc->info.attributes;
  if (!((info & kInfoPageExtent) && (info & kInfoPaginated))) {
    return doc->doc_bounds;
  }
  rectangle extent{};
  lmShapeBounds(doc->page_area, &extent);
  if (info & kInfoRepeatDown) {
    co_ordinate last{Clamp32(int64_t{doc->doc_bounds.bottom} + doc->saved_shorts[kExtraV]),
                     doc->doc_bounds.right};
    int32_t step = 0;
    const int64_t pages =
        int64_t{1} + PixelToPage(doc, &last, nullptr, nullptr, &step, nullptr, /*inWindow=*/false);
    extent.bottom = Clamp32(int64_t{extent.top} + pages * step - doc->info.page_values[LM_PAGE_GAP_DOWN]);
  }
  return extent;
}

/// The smallest power of two that brings the extent within the scroll
/// bar's range.
int64_t UnitFor(int64_t extent) {
  int64_t unit = 1;
  while (extent / unit > LM_SCROLL_MAX_VALUE) {
    unit *= 2;
  }
  return unit;
}

struct AxisGeometry {
  int32_t max = 0;
  int32_t unit = 1;
  int16_t units = 0;
};

AxisGeometry AxisOf(int64_t far, int64_t extra, int64_t visible, uint32_t mask) {
  AxisGeometry axis;
  int64_t max = std::max<int64_t>(far + extra - visible, 0);
  max = std::min<int64_t>(max, INT32_MAX);
  axis.max = static_cast<int32_t>(static_cast<uint32_t>(max) & mask);
  int64_t unit = UnitFor(far);
  // An extra range may reach past the extent: the values still stay within
  // the scroll bar's range.
  while (axis.max / unit > LM_SCROLL_MAX_VALUE) {
    unit *= 2;
  }
  axis.unit = static_cast<int32_t>(unit);
  axis.units = static_cast<int16_t>(axis.max / unit);
  return axis;
}

/// The scroll-bar value of one axis: the maximum in units exactly at the
/// maximum position.
int16_t ValueOf(int32_t position, const AxisGeometry& axis) {
  if (position == axis.max) {
    return axis.units;
  }
  return static_cast<int16_t>(std::clamp<int64_t>(position / axis.unit, 0, axis.units));
}

AxisGeometry Axis(const ScrollGeometry& g, bool vertical) {
  return vertical ? AxisGeometry{g.max.v, g.unit.v, static_cast<int16_t>(g.units.v)}
                  : AxisGeometry{g.max.h, g.unit.h, static_cast<int16_t>(g.units.h)};
}

/// One axis of a move: the amount, rounded up to the alignment step unless
/// the move reaches the maximum, then clamped to 0..max; what remains.
int32_t ClampAxis(int32_t position, int32_t amount, int32_t max, uint32_t mask, bool align) {
  int64_t a = amount;
  if (align && mask != 0xFFFFFFFFu && int64_t{position} - a < max) {
    // The step is 2 to the power of the mask's trailing zeros, up to 2^31.
    const int64_t step = int64_t{1} << std::countr_zero(mask);
    const int64_t magnitude = (std::abs(a) + step - 1) / step * step;
    a = a < 0 ? -magnitude : magnitude;
  }
  const int64_t target = std::clamp<int64_t>(int64_t{position} - a, 0, std::max(max, 0));
  return Clamp32(int64_t{position} - target);
}

}  // namespace

ScrollGeometry GetScrollGeometry(lorim_rec* doc) {
  const rectangle extent = ContentExtent(doc);
  const rectangle visible = VisibleBounds(doc);
  // The far edge of the view at position 0, in document units: a view that
  // does not start at the window's edge must still reach the content's end
  // (its size alone would leave the last lines above the view).
  const AxisGeometry v =
      AxisOf(extent.bottom, doc->saved_shorts[kExtraV], int64_t{visible.bottom} - doc->device.origin.v,
             AlignMask(doc, /*vertical=*/true));
  const AxisGeometry h =
      AxisOf(extent.right, doc->saved_shorts[kExtraH], int64_t{visible.right} - doc->device.origin.h,
             AlignMask(doc, /*vertical=*/false));
  ScrollGeometry g;
  g.max = co_ordinate{v.max, h.max};
  g.unit = co_ordinate{v.unit, h.unit};
  g.units = co_ordinate{v.units, h.units};
  return g;
}

rectangle VisibleBounds(lorim_rec* doc) {
  rectangle bounds{};
  if (doc->vis_area) {
    lmShapeBounds(doc->vis_area, &bounds);
  }
  if (!(doc->attributes & kAttrScaledVisible) && doc->device.scale.ratio) {
    const scale_rec inverse{doc->device.scale.origin, -doc->device.scale.ratio};
    lmScaleRect(&inverse, nullptr, &bounds);
  }
  return bounds;
}

rectangle ViewInDocument(lorim_rec* doc) {
  rectangle view = VisibleBounds(doc);
  const co_ordinate& position = ScrollPosition(doc);
  view.top = Clamp32(int64_t{view.top} + position.v - doc->device.origin.v);
  view.bottom = Clamp32(int64_t{view.bottom} + position.v - doc->device.origin.v);
  view.left = Clamp32(int64_t{view.left} + position.h - doc->device.origin.h);
  view.right = Clamp32(int64_t{view.right} + position.h - doc->device.origin.h);
  return view;
}

co_ordinate ClampMove(lorim_rec* doc, co_ordinate amount, MoveAlignment alignment) {
  const ScrollGeometry g = GetScrollGeometry(doc);
  const co_ordinate& position = ScrollPosition(doc);
  return co_ordinate{
      ClampAxis(position.v, amount.v, g.max.v, AlignMask(doc, /*vertical=*/true), alignment.v),
      ClampAxis(position.h, amount.h, g.max.h, AlignMask(doc, /*vertical=*/false), alignment.h)};
}

void StoreMove(lorim_rec* doc, co_ordinate moved) {
  if (IsZero(moved)) {
    return;
  }
  doc->attributes |= kAttrScrollMoved;
  co_ordinate& position = ScrollPosition(doc);
  position.v -= moved.v;
  position.h -= moved.h;
  if (!(doc->attributes & kAttrOriginStays)) {
    doc->scroll = position;
  }
}

co_ordinate LastMove(const lorim_rec* doc) {
  return co_ordinate{Clamp32(int64_t{doc->previous_scroll.v} - doc->saved_scroll.v),
                     Clamp32(int64_t{doc->previous_scroll.h} - doc->saved_scroll.h)};
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmScrollParamValues(lorim_rec* doc, int32_t* max_h, int32_t* max_v, int32_t* unit_h, int32_t* unit_v,
                         int16_t* units_h, int16_t* units_v) {
  const ScrollGeometry g = GetScrollGeometry(doc);
  if (max_h) *max_h = g.max.h;
  if (max_v) *max_v = g.max.v;
  if (unit_h) *unit_h = g.unit.h;
  if (unit_v) *unit_v = g.unit.v;
  if (units_h) *units_h = static_cast<int16_t>(g.units.h);
  if (units_v) *units_v = static_cast<int16_t>(g.units.v);
}

int16_t lmGetScrollValues(lm_ref ref, int16_t* h_value, int16_t* v_value, int16_t* h_max, int16_t* v_max) {
  DocLock doc(ref);
  const ScrollGeometry g = GetScrollGeometry(doc.get());
  const co_ordinate& position = ScrollPosition(doc.get());
  const int16_t values[4] = {ValueOf(position.h, Axis(g, /*vertical=*/false)),
                             ValueOf(position.v, Axis(g, /*vertical=*/true)), static_cast<int16_t>(g.units.h),
                             static_cast<int16_t>(g.units.v)};
  int16_t* outs[4] = {h_value, v_value, h_max, v_max};
  int16_t changed = 0;
  for (int i = 0; i < 4; ++i) {
    if (!outs[i]) {
      continue;
    }
    *outs[i] = values[i];
    if (doc->reported_scroll[i] != values[i]) {
      changed = 1;
    }
    doc->reported_scroll[i] = values[i];
  }
  return changed;
}

void lmSetScrollParams(lm_ref ref, int16_t h_unit, int16_t v_unit, int16_t h_extra, int16_t v_extra) {
  DocLock doc(ref);
  doc->saved_shorts[kLineUnitH] = h_unit;
  doc->saved_shorts[kLineUnitV] = v_unit;
  doc->saved_shorts[kExtraH] = h_extra;
  doc->saved_shorts[kExtraV] = v_extra;
}

void lmGetScrollParams(lm_ref ref, int16_t* h_unit, int16_t* v_unit, int16_t* h_extra, int16_t* v_extra) {
  DocLock doc(ref);
  if (h_unit) *h_unit = doc->saved_shorts[kLineUnitH];
  if (v_unit) *v_unit = doc->saved_shorts[kLineUnitV];
  if (h_extra) *h_extra = doc->saved_shorts[kExtraH];
  if (v_extra) *v_extra = doc->saved_shorts[kExtraV];
}

void lmSetScrollAlign(lm_ref ref, int16_t h_align, int16_t v_align) {
  DocLock doc(ref);
  // The value is taken as unsigned, so 32768 arrives as -32768.
  auto set = [](int32_t& mask, int16_t value) {
    const uint32_t n = static_cast<uint16_t>(value);
    if (n < 2 || n > 32768) {
      return;
    }
    mask = static_cast<int32_t>(0xFFFFFFFFu << ((n - 1) % 32));
  };
  set(doc->minus_one[0], h_align);
  set(doc->minus_one[1], v_align);
}

void lmGetScrollAlign(lm_ref ref, int16_t* h_align, int16_t* v_align) {
  DocLock doc(ref);
  if (h_align)
    *h_align = static_cast<int16_t>(1 + std::countr_zero(AlignMask(doc.get(), /*vertical=*/false)));
  if (v_align) *v_align = static_cast<int16_t>(1 + std::countr_zero(AlignMask(doc.get(), /*vertical=*/true)));
}

void lmScrollPosition(lm_ref ref, co_ordinate* position) {
  DocLock doc(ref);
  if (position) {
    *position = ScrollPosition(doc.get());
  }
}

void lmLastScrollAmount(lm_ref ref, int32_t* h, int32_t* v) {
  DocLock doc(ref);
  const co_ordinate last = LastMove(doc.get());
  if (h) *h = last.h;
  if (v) *v = last.v;
}

}  // extern "C"
