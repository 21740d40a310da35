// Scroll moves: verbs and pixel amounts, what a move would make in
// pixels, scroll-bar thumb values (laying out enough text first), the
// maximum after the content changed, and the standard auto-scroll hook.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ScrollInt.h"
#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

using WaitHook = void (*)(void*, void*, void*, void*);

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t Sign(int32_t verb) { return verb < 0 ? -1 : 1; }

/// The amount of one horizontal verb.
int32_t HorizontalAmount(lorim_rec* doc, int32_t verb, const ScrollGeometry& g) {
  const rectangle visible = VisibleBounds(doc);
  const int64_t width = int64_t{visible.right} - visible.left;
  int64_t amount = 0;
  switch (std::abs(verb)) {
    case LM_SCROLL_LINE:
      amount =
          doc->saved_shorts[kLineUnitH] ? doc->saved_shorts[kLineUnitH] : std::max<int64_t>(width / 8, 1);
      break;
    case LM_SCROLL_PAGE:
      amount = width;
      break;
    case LM_SCROLL_HOME:
      amount = ScrollPosition(doc).h;
      break;
    case LM_SCROLL_END:
      amount = -int64_t{g.max.h};
      break;
    default:
      return 0;
  }
  return Clamp32(Sign(verb) * amount);
}

/// The amount of one vertical verb: line moves stop at line edges and a
/// page move shows a line straddling its leading edge again.
int32_t VerticalAmount(lorim_rec* doc, int32_t verb, const ScrollGeometry& g) {
  const rectangle visible = VisibleBounds(doc);
  const int64_t height = int64_t{visible.bottom} - visible.top;
  const bool up = verb > 0;
  int64_t amount = 0;
  switch (std::abs(verb)) {
    case LM_SCROLL_LINE:
      amount = doc->saved_shorts[kLineUnitV];
      if (amount == 0) {
        amount = LineEdgeDistance(doc, up, /*pageMove=*/false);
        if (amount == 0) {
          amount = 16;
        }
      }
      break;
    case LM_SCROLL_PAGE:
      amount = height - LineEdgeDistance(doc, up, /*pageMove=*/true);
      break;
    case LM_SCROLL_HOME:
      amount = ScrollPosition(doc).v;
      break;
    case LM_SCROLL_END:
      amount = -int64_t{g.max.v};
      break;
    default:
      return 0;
  }
  return Clamp32(Sign(verb) * amount);
}

co_ordinate VerbAmounts(lorim_rec* doc, int16_t hVerb, int16_t vVerb) {
  const ScrollGeometry g = GetScrollGeometry(doc);
  return co_ordinate{VerticalAmount(doc, vVerb, g), HorizontalAmount(doc, hVerb, g)};
}

/// A move of the amounts with hooks and drawing (design notes 1 and 2).
void ScrollBy(lorim_rec* doc, co_ordinate amount, int16_t drawMode) {
  doc->previous_scroll = ScrollPosition(doc);
  const co_ordinate moved = ClampMove(doc, amount, MoveAlignment{});
  if (IsZero(moved)) {
    return;
  }
  ScrollCaret caret(doc);
  caret.Hide();
  StoreMove(doc, moved);
  RedrawMove(doc, LastMove(doc), /*hooks=*/true, ScrollDrawMode(drawMode), &caret);
}

/// The value kept at the same proportion of a range whose maximum changed
/// from `from` to `to` (16.16, rounded to the nearest unit). A range that
/// was empty has no proportion: the value is only kept within the new one.
int32_t Rescale(int32_t value, int32_t from, int32_t to) {
  if (from <= 0) {
    return std::clamp(value, 0, std::max(to, 0));
  }
  const int64_t ratio = (int64_t{std::clamp(value, 0, from)} << 16) / from;
  return static_cast<int32_t>((ratio * to + 0x8000) >> 16);
}

int64_t TargetOf(int32_t value, int32_t units, int32_t unit, int32_t max) {
  return value == units ? int64_t{max} : int64_t{value} * unit;
}

/// Lays out blocks in order until one, moved up by the value's position,
/// meets the visible area (one more when it ends above the visible
/// bottom), reporting to the wait hook; the value follows every change of
/// the range. Returns the value.
int32_t LayOutForValue(lorim_rec* doc, int32_t value) {
  const rectangle visible = VisibleBounds(doc);
  ScrollGeometry g = GetScrollGeometry(doc);
  int32_t units = g.units.v;
  const int32_t blocks = lmNumTextblocks(doc->self);
  auto wait = reinterpret_cast<WaitHook>(doc->hooks.slot[LM_HOOK_WAIT]);
  bool lastOne = false;
  for (int32_t i = 0; i < blocks; ++i) {
    if (wait) {
      wait(doc, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(i)),
           reinterpret_cast<void*>(static_cast<intptr_t>(blocks)));
    }
    const text_block block = PaginateBlockAt(doc, i);
    g = GetScrollGeometry(doc);
    if (g.units.v != units) {
      value = Rescale(value, units, g.units.v);
      units = g.units.v;
    }
    if (lastOne) {
      break;
    }
    if (block.flags & LM_BLOCK_HIDDEN) {
      continue;
    }
    const int64_t position = TargetOf(value, units, g.unit.v, g.max.v);
    const int64_t top = block.bounds.top - position;
    const int64_t bottom = block.bounds.bottom - position;
    if (top < visible.bottom && bottom > visible.top) {
      if (bottom >= visible.bottom) {
        break;
      }
      lastOne = true;
    }
  }
  return value;
}

}  // namespace

void ExtendToLineEdge(lorim_rec* doc, int32_t movedV, ScrollCaret& caret) {
  if (movedV == 0 || ScrollPosition(doc).v >= GetScrollGeometry(doc).max.v) {
    return;
  }
  const int32_t distance = movedV > 0 ? LineEdgeDistance(doc, /*topEdge=*/true, /*pageMove=*/false)
                                      : -LineEdgeDistance(doc, /*topEdge=*/false, /*pageMove=*/false);
  const co_ordinate more = ClampMove(doc, co_ordinate{distance, 0}, MoveAlignment{});
  if (!IsZero(more)) {
    caret.Hide();
    StoreMove(doc, more);
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmScroll(lm_ref ref, int16_t h_verb, int16_t v_verb, int16_t draw_mode) {
  DocLock doc(ref);
  SavedSubrefs nested(doc.get(), /*leave=*/true);
  ScrollBy(doc.get(), VerbAmounts(doc.get(), h_verb, v_verb), draw_mode);
}

void lmScrollPixels(lm_ref ref, int32_t h, int32_t v, int16_t draw_mode) {
  DocLock doc(ref);
  SavedSubrefs nested(doc.get(), /*leave=*/true);
  ScrollBy(doc.get(), co_ordinate{v, h}, draw_mode);
}

void lmScrollUnitsToPixels(lm_ref ref, int16_t h_verb, int16_t v_verb, int16_t keep, int16_t notice,
                           int32_t* h_pixels, int32_t* v_pixels) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  SavedSubrefs nested(d, /*leave=*/true);
  const co_ordinate origin = d->scroll;
  const co_ordinate position = ScrollPosition(d);
  const co_ordinate previous = d->previous_scroll;
  const uint32_t attributes = d->attributes;
  d->previous_scroll = position;
  StoreMove(d, ClampMove(d, VerbAmounts(d, h_verb, v_verb), MoveAlignment{}));
  co_ordinate moved = LastMove(d);
  lmScaleLong(d->device.scale.ratio, 0, &moved.v);
  lmScaleLong(d->device.scale.ratio, 0, &moved.h);
  if (h_pixels) *h_pixels = moved.h;
  if (v_pixels) *v_pixels = moved.v;
  if (!keep) {
    ScrollPosition(d) = position;
    d->previous_scroll = previous;
    d->attributes = attributes;
  }
  d->scroll = origin;
  if (notice) {
    const co_ordinate now = ScrollPosition(d);
    lmWindowOriginChanged(ref, nullptr, &now);
  }
}

void lmSetScrollValues(lm_ref ref, int16_t h_value, int16_t v_value, int16_t line_align, int16_t draw_mode) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  d->previous_scroll = ScrollPosition(d);
  SavedSubrefs nested(d, /*leave=*/true);
  const int16_t mode = ScrollDrawMode(draw_mode);
  const int32_t vValue = LayOutForValue(d, v_value);
  const ScrollGeometry g = GetScrollGeometry(d);
  const co_ordinate& position = ScrollPosition(d);
  const int64_t targetV = TargetOf(vValue, g.units.v, g.unit.v, g.max.v);
  const int64_t targetH = TargetOf(h_value, g.units.h, g.unit.h, g.max.h);
  const co_ordinate amount{Clamp32(position.v - targetV), Clamp32(position.h - targetH)};
  // The maximum value goes to the maximum position exactly, unaligned.
  const co_ordinate moved = ClampMove(d, amount, MoveAlignment{vValue != g.units.v, h_value != g.units.h});
  ScrollCaret caret(d);
  if (!IsZero(moved)) {
    caret.Hide();
    StoreMove(d, moved);
  }
  if (line_align) {
    ExtendToLineEdge(d, moved.v, caret);
  }
  const co_ordinate total = LastMove(d);
  if (!IsZero(total) && mode) {
    RedrawMove(d, total, /*hooks=*/true, mode, &caret);
  }
}

int16_t lmAdjustScrollMax(lm_ref ref, int16_t draw_mode) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  SavedSubrefs nested(d, /*leave=*/true);
  lmComputeDocHeight(d, 1);
  const ScrollGeometry g = GetScrollGeometry(d);
  const co_ordinate& position = ScrollPosition(d);
  const co_ordinate back{position.v > g.max.v ? Clamp32(int64_t{position.v} - g.max.v) : 0,
                         position.h > g.max.h ? Clamp32(int64_t{position.h} - g.max.h) : 0};
  if (!IsZero(back)) {
    ScrollBy(d, back, draw_mode);
  }
  return 0;
}

void lmAutoScrollProc(lorim_rec* doc, int16_t h_verb, int16_t v_verb, co_ordinate* point, int16_t draw_mode) {
  lmScroll(doc->self, h_verb, v_verb, draw_mode);
  if (point && (doc->attributes & kAttrOriginStays)) {
    // The origin stayed: the point follows the text that moved under it.
    const co_ordinate moved = LastMove(doc);
    point->v = Clamp32(int64_t{point->v} - moved.v);
    point->h = Clamp32(int64_t{point->h} - moved.h);
  }
}

}  // extern "C"
