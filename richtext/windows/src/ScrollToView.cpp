// Scrolling a text offset into view: the caret at the offset, with slacks
// around it, brought inside the visible area by the smallest move; a caret
// taller than the view is centred in it.
#include <algorithm>
#include <cstdint>

#include "ScrollInt.h"
#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext::windows {

namespace {

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

/// The move along one axis that brings [low, high] inside [viewLow,
/// viewHigh] with the slack: the far side first.
int32_t AxisAmount(int64_t low, int64_t high, int64_t viewLow, int64_t viewHigh, int64_t slack) {
  if (high > viewHigh) {
    return Clamp32(viewHigh - high - slack);
  }
  if (low < viewLow) {
    return Clamp32(viewLow + slack - low);
  }
  return 0;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int16_t lmScrollToView(lm_ref ref, int32_t offset, int16_t h_slack, int16_t v_slack, int16_t line_align,
                       int16_t draw_mode) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  // The caret does not follow its window place while it is scrolled to.
  struct KeepsPlace {
    lorim_rec* doc;
    uint32_t flag;
    ~KeepsPlace() { doc->info.attributes |= flag; }
  } keepsPlace{d, d->info.attributes & kInfoCaretKeepsPlace};
  d->info.attributes &= ~kInfoCaretKeepsPlace;
  const int16_t mode = ScrollDrawMode(draw_mode);

  const int32_t at = offset == -1 ? -1 : lmFixOffset(d, offset);
  rectangle caret{};
  CaretPosition(d, at, &caret);
  // In document coordinates, one unit wider on each side.
  lmOffsetRect(&caret, d->scroll.h, d->scroll.v);
  lmInsetRect(&caret, -1, 0);
  const bool subrefActive = d->active_subref != 0;
  SavedSubrefs nested(d, /*leave=*/true);

  const rectangle view = ViewInDocument(d);
  const int64_t viewHeight = int64_t{view.bottom} - view.top;
  const int64_t viewWidth = int64_t{view.right} - view.left;
  const int64_t caretHeight = int64_t{caret.bottom} - caret.top;
  int64_t vSlack = v_slack;
  int64_t hSlack = h_slack;
  bool alignToLine = line_align != 0;
  const bool centre = viewHeight < caretHeight;
  if (centre || caretHeight * 4 > viewHeight) {
    vSlack = 0;
    alignToLine = false;
  }
  if (vSlack * 3 > viewHeight) {
    vSlack = 0;
  }
  if (hSlack * 2 > viewWidth) {
    hSlack = viewWidth / 2;
  }

  co_ordinate amount{};
  if (!(d->attributes2 & kAttr2NoVerticalView)) {
    if (centre) {
      // Taller than the view: its middle goes to the view's middle.
      const int64_t middle = (int64_t{caret.top} + caret.bottom) / 2;
      amount.v = Clamp32((int64_t{view.top} + view.bottom) / 2 - middle);
    } else {
      amount.v = AxisAmount(caret.top, caret.bottom, view.top, view.bottom, vSlack);
    }
  }
  if (!(d->attributes2 & kAttr2NoHorizontalView)) {
    amount.h = AxisAmount(caret.left, caret.right, view.left, view.right, hSlack);
  }

  d->previous_scroll = ScrollPosition(d);
  const co_ordinate moved = ClampMove(d, amount, MoveAlignment{});
  ScrollCaret scrollCaret(d);
  if (!IsZero(moved)) {
    scrollCaret.Hide();
    StoreMove(d, moved);
  }
  if (alignToLine && !subrefActive) {
    ExtendToLineEdge(d, moved.v, scrollCaret);
  }
  d->caret_place = co_ordinate{};
  const co_ordinate total = LastMove(d);
  if (IsZero(total)) {
    return 0;
  }
  RedrawMove(d, total, /*hooks=*/true, mode, &scrollCaret);
  return 1;
}

}  // extern "C"
