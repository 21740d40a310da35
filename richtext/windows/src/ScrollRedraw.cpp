// Redrawing what scrolling uncovers: a move's pixels scrolled axis by axis
// with the strips they expose redrawn, the caret hidden and put back
// around a move, a pixel scroll of the visible area alone and the redraw of
// the strips a pixel scroll left.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "DrawingInt.h"
#include "GdiCalls.h"
#include "ScrollInt.h"
#include "SelectInt.h"
#include "ShapeGuard.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

using FourArgumentHook = void (*)(void*, void*, void*, void*);
using PointToOffsetHook = void (*)(lorim_rec*, co_ordinate*, int32_t, select_point*);

void* AsArgument(intptr_t value) { return reinterpret_cast<void*>(value); }

void CallScrollAdjustHook(lorim_rec* doc, int32_t h, int32_t v, int16_t drawMode) {
  if (auto hook = reinterpret_cast<FourArgumentHook>(doc->hooks.slot[LM_HOOK_SCROLL_ADJUST])) {
    hook(doc, AsArgument(h), AsArgument(v), AsArgument(drawMode));
  }
}

/// The visible area's bounds as the device sees them, less the inset.
rectangle ScrollArea(lorim_rec* doc) {
  rectangle area{};
  if (doc->vis_area) {
    lmShapeBounds(doc->vis_area, &area);
  }
  if (doc->attributes & kAttrScaledVisible) {
    lmScaleRect(&doc->device.scale, nullptr, &area);
  }
  lmInsetRect(&area, doc->vis_inset, doc->vis_inset);
  return area;
}

/// A document amount in device units.
int32_t ToDevice(const lorim_rec* doc, int32_t amount) {
  lmScaleLong(doc->device.scale.ratio, 0, &amount);
  return amount;
}

/// Scrolls the area's pixels and adds what was exposed to the shape (in
/// the visible area's units). The region lmScrollRect makes is deleted
/// unless it is the device's own update region.
void ScrollPixels(lorim_rec* doc, const rectangle& area, int32_t h, int32_t v, shape_ref exposed) {
  rectangle update{};
  HRGN region = lmScrollRect(doc, &area, h, v, &update);
  if (region && region != doc->device.update_region) {
    gdi::DeleteGdiObject(region);
  }
  if ((doc->attributes & kAttrScaledVisible) && doc->device.scale.ratio) {
    const scale_rec inverse{doc->device.scale.origin, -doc->device.scale.ratio};
    lmScaleRect(&inverse, nullptr, &update);
  }
  if (exposed && !lmEmptyRect(&update)) {
    lmAddRectToShape(exposed, &update);
  }
}

/// Redraws the text and the pages inside the shape (the subrefs left for
/// it), with the draw-scroll hook before.
void RedrawShape(lorim_rec* doc, shape_ref shape, int16_t drawMode, bool erase) {
  SavedSubrefs nested(doc, /*leave=*/true);
  if (erase) {
    lmErasePageArea(doc->self, shape);
  }
  CallDrawScrollHook(doc, 0, shape, drawMode);
  const int16_t mode = ScrollDrawMode(drawMode);
  const uint32_t attributes2 = doc->attributes2;
  if (drawMode == 5) {
    doc->attributes2 |= kAttr2OffscreenRedraw;
  }
  struct Restore {
    lorim_rec* doc;
    uint32_t attributes2;
    ~Restore() {
      doc->attributes2 = (doc->attributes2 & ~kAttr2OffscreenRedraw) | (attributes2 & kAttr2OffscreenRedraw);
      // The clip was cut to the shape: the next drawing builds its own.
      doc->device.clip_changed = 1;
    }
  } restore{doc, attributes2};
  // The clip is built from the shape, whatever it was built from before.
  doc->device.clip_changed = 1;
  lmUpdateText(doc, nullptr, 0, -1, 0, shape, nullptr, mode, 0);
  lmDrawPages(doc, nullptr, nullptr, shape, mode);
}

}  // namespace

void CallDrawScrollHook(lorim_rec* doc, int16_t verb, shape_ref shape, int16_t drawMode) {
  if (auto hook = reinterpret_cast<FourArgumentHook>(doc->hooks.slot[LM_HOOK_DRAW_SCROLL])) {
    hook(doc, AsArgument(verb), AsArgument(static_cast<intptr_t>(shape)), AsArgument(drawMode));
  }
}

ScrollCaret::ScrollCaret(lorim_rec* doc)
    : doc_(doc), active_(doc->num_selects == 0 && !(doc->attributes & kAttrCaretsInactive)) {}

void ScrollCaret::Hide() {
  if (!active_ || hidden_) {
    return;
  }
  hidden_ = true;
  // Only a document on a window has a caret whose place can be asked for.
  if ((doc_->info.attributes & kInfoCaretKeepsPlace) && doc_->device.window) {
    if (doc_->caret_place.h == 0) {
      CallCursorHook(doc_, 9);
      rectangle visible{};
      lmShapeBounds(doc_->vis_area, &visible);
      const co_ordinate point = DocumentCaretState(doc_).point;
      doc_->caret_place = co_ordinate{point.v - visible.top, point.h - visible.left};
    }
  }
  if (doc_->attributes & kAttrCaretOn) {
    CallCursorHook(doc_, 4);
  }
}

void ScrollCaret::Show() {
  if (!active_ || !hidden_) {
    return;
  }
  hidden_ = false;
  if (doc_->info.attributes & kInfoCaretKeepsPlace) {
    FollowPlace();
  }
  CallCursorHook(doc_, 8);
}

// The insertion point goes to the character under the remembered window
// place; a caret that sticks out of the view moves the place by the
// overlap and tries again, three times at most.
void ScrollCaret::FollowPlace() {
  auto hook = reinterpret_cast<PointToOffsetHook>(doc_->hooks.slot[LM_HOOK_PT2OFFSET]);
  if (!hook) {
    return;
  }
  rectangle visible{};
  lmShapeBounds(doc_->vis_area, &visible);
  for (int attempt = 0; attempt <= 3; ++attempt) {
    const co_ordinate window{visible.top + doc_->caret_place.v, visible.left + doc_->caret_place.h};
    co_ordinate at{};
    lmConvertInputPoint(doc_, &window, nullptr, &at);
    select_point hit{};
    hook(doc_, &at, 0, &hit);
    lmSetInsertSelect(doc_, hit.offset);
    rectangle caret{};
    CaretPosition(doc_, -1, &caret);
    lmOffsetRect(&caret, doc_->device.origin.h, doc_->device.origin.v);
    if (caret.top - 2 < visible.top) {
      doc_->caret_place.v += visible.top - (caret.top - 2) + 1;
    } else if (caret.bottom + 2 > visible.bottom) {
      doc_->caret_place.v -= caret.bottom + 2 - visible.bottom + 1;
    } else {
      return;
    }
  }
}

void RedrawMove(lorim_rec* doc, co_ordinate moved, bool hooks, int16_t drawMode, ScrollCaret* caret) {
  const co_ordinate pixels{ToDevice(doc, moved.v), ToDevice(doc, moved.h)};
  const rectangle area = ScrollArea(doc);
  ShapeGuard exposed(doc);
  {
    // One context for the whole redraw.
    FetchedDC held(&doc->device);
    auto step = [&](int32_t h, int32_t v) {
      if (hooks) {
        CallScrollAdjustHook(doc, h, v, drawMode);
      }
      if (drawMode) {
        ScrollPixels(doc, area, h, v, exposed.get());
      }
      if (hooks) {
        CallScrollAdjustHook(doc, 0, 0, drawMode);
      }
    };
    if (pixels.v) {
      step(0, pixels.v);
    }
    if (pixels.h) {
      step(pixels.h, 0);
    }
    if (drawMode) {
      RedrawShape(doc, exposed.get(), drawMode, drawMode != 5);
    }
    CallDrawScrollHook(doc, 1, exposed.get(), drawMode);
  }
  if (caret) {
    caret->Show();
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

HRGN lmScrollViewRect(lm_ref ref, int32_t h, int32_t v) {
  DocLock doc(ref);
  const rectangle area = ScrollArea(doc.get());
  HRGN last = nullptr;
  auto step = [&](int32_t dh, int32_t dv) {
    if (last && last != doc->device.update_region) {
      gdi::DeleteGdiObject(last);
    }
    last = lmScrollRect(doc.get(), &area, dh, dv, nullptr);
  };
  if (v) {
    step(0, v);
  }
  if (h) {
    step(h, 0);
  }
  return last;
}

void lmDrawScrolledArea(lm_ref ref, int32_t h, int32_t v, const co_ordinate* offset,
                        const co_ordinate* window_origin, int16_t draw_mode) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  SavedSubrefs nested(d, /*leave=*/true);
  if (window_origin) {
    lmWindowOriginChanged(ref, nullptr, window_origin);
  }
  rectangle visible{};
  lmShapeBounds(d->vis_area, &visible);
  ShapeGuard strips(d);
  // A strip as wide as the amount along the edge the pixels left.
  const int64_t width = std::min<int64_t>(std::abs(int64_t{h}), int64_t{visible.right} - visible.left);
  const int64_t height = std::min<int64_t>(std::abs(int64_t{v}), int64_t{visible.bottom} - visible.top);
  if (h > 0) {
    const rectangle strip{visible.top, visible.left, visible.bottom,
                          static_cast<int32_t>(visible.left + width)};
    lmAddRectToShape(strips.get(), &strip);
  } else if (h < 0) {
    const rectangle strip{visible.top, static_cast<int32_t>(visible.right - width), visible.bottom,
                          visible.right};
    lmAddRectToShape(strips.get(), &strip);
  }
  if (v > 0) {
    const rectangle strip{visible.top, visible.left, static_cast<int32_t>(visible.top + height),
                          visible.right};
    lmAddRectToShape(strips.get(), &strip);
  } else if (v < 0) {
    const rectangle strip{static_cast<int32_t>(visible.bottom - height), visible.left, visible.bottom,
                          visible.right};
    lmAddRectToShape(strips.get(), &strip);
  }
  if (lmEmptyShape(strips.get())) {
    return;
  }
  const int16_t mode = ScrollDrawMode(draw_mode);
  lmSetupGrafDevice(d, nullptr, strips.get(), 1);
  struct Release {
    lorim_rec* doc;
    ~Release() {
      if (auto hook = reinterpret_cast<lm_set_graf_device_proc>(doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE])) {
        hook(doc, 1, &doc->device, nullptr);
      }
    }
  } release{d};
  if (!lmTransColor(d->globals, &d->page_color)) {
    lmErasePageArea(ref, strips.get());
  }
  CallDrawScrollHook(d, 0, strips.get(), mode);
  {
    struct Reclip {
      lorim_rec* doc;
      ~Reclip() { doc->device.clip_changed = 1; }
    } reclip{d};
    d->device.clip_changed = 1;
    if (mode) {
      lmUpdateText(d, nullptr, 0, -1, 0, strips.get(), offset, mode, 0);
      lmDrawPages(d, nullptr, offset, strips.get(), mode);
    }
  }
  CallDrawScrollHook(d, 1, strips.get(), mode);
  if (d->num_selects == 0 && !(d->attributes & kAttrCaretsInactive)) {
    CallCursorHook(d, 8);
  }
}

}  // extern "C"
