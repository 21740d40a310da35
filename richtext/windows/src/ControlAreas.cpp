// How a control's rectangles become its document's areas: the view frame,
// the page frame, the margins and the columns; and the redrawing and
// scroll-bar upkeep that follows a change of them.
#include "ControlInt.h"
#include "ScrollInt.h"
#include "SelectInt.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Bits that mark_clip_changed ORs into device.clip_changed: kClipChanged every time, and
// kClipChangedAll only when its flag argument is nonzero.
constexpr int32_t kClipChanged = 0x1;
constexpr int32_t kClipChangedAll = 0x4;

// Compares the two rectangles byte for byte over the whole struct, so any differing field counts
// as a change; lmEqualStruct returns nonzero for equal.
bool SameRect(const rectangle& a, const rectangle& b) {
  return lmEqualStruct(&a, &b, sizeof(rectangle)) != 0;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Returns 1 when the new page or visible rectangle differs from the bounds the document held
// before, else 0. lmSetDocInfo is called before lmSetAreaBounds, and the columns are built only
// after both, because build_control_columns reads the page bounds just set.
int16_t apply_control_areas(lm_control_inst* instance) {
  // A frame without a pen takes no room: its width is zeroed so the insets below leave the
  // rectangle whole.
  if (!instance->view_frame_pen) {
    instance->view_frame_width = 0;
  }
  if (!instance->page_frame_pen) {
    instance->page_frame_width = 0;
  }
  rectangle visible = instance->view_rect;
  lmInsetRect(&visible, instance->view_frame_width, instance->view_frame_width);
  // With this flag the page rectangle is overwritten each time by the view rectangle minus its
  // frame, so the page frame sits inside the view frame.
  if (instance->control_flags & LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW) {
    instance->page_rect = visible;
  }
  rectangle page = instance->page_rect;
  lmInsetRect(&page, instance->page_frame_width, instance->page_frame_width);
  doc_info info;
  lmGetDocInfo(instance->doc, &info);
  // Margins narrow the page only when the control has a page frame. The downward page gap is
  // widened to 32 bits before summing; for example, margins of 10 and 12 with a rule of 1 give a
  // gap of 23. Without a frame the gap is 1.
  if (!(instance->control_flags & LM_CONTROL_FLAG_NO_PAGE_FRAME)) {
    page.top += instance->top_margin;
    page.left += instance->left_margin;
    page.bottom -= instance->bottom_margin;
    page.right -= instance->right_margin;
    {
      DocLock doc(instance->doc);
      // The extra scroll width shows at least the right margin.
      if (doc->saved_shorts[kExtraH] < instance->right_margin) {
        // Only raised, never lowered: the extra horizontal scroll width keeps the largest right
        // margin ever applied.
        doc->saved_shorts[kExtraH] = instance->right_margin;
      }
    }
    info.page_values[LM_PAGE_GAP_DOWN] =
        int32_t{instance->top_margin} + instance->bottom_margin + instance->column_rule_width;
  } else {
    info.page_values[LM_PAGE_GAP_DOWN] = 1;
  }
  // value_b is what ControlDrawPageProc later tests before drawing the column rule.
  info.value_b = instance->doc_value;
  rectangle oldPage;
  rectangle oldVisible;
  // The old bounds are read before anything is set, so the comparison sees the document as it was.
  lmAreaBounds(instance->doc, &oldPage, &oldVisible);
  const bool changed = !SameRect(page, oldPage) || !SameRect(visible, oldVisible);
  if (instance->control_flags & LM_CONTROL_FLAG_CARET_KEEPS_PLACE) {
    info.attributes |= kDocInfoCaretKeepsPlace;
  } else {
    info.attributes &= ~kDocInfoCaretKeepsPlace;
  }
  lmSetDocInfo(instance->doc, &info, changed ? 1 : 0, 0);
  const bool containers = (instance->state_bits & LM_CONTROL_STATE_CONTAINERS) != 0;
  // A control in containers state keeps its page area: only the visible rectangle is passed, and
  // no columns are built.
  lmSetAreaBounds(instance->doc, containers ? nullptr : &page, &visible);
  if (instance->columns > 1 && !containers) {
    build_control_columns(instance);
  }
  return changed ? 1 : 0;
}

// Splits the page's width into equal columns. Example: width 620, gap 20, 3 columns give (620 -
// 60) / 3 = 186, so columns start at left, left + 206 and left + 412.
void build_control_columns(lm_control_inst* instance) {
  rectangle page;
  lmAreaBounds(instance->doc, &page, nullptr);
  // A count of 0 or less counts as one column, which leaves the doc info untouched and sets one
  // full-width rectangle.
  const int32_t count = instance->columns > 0 ? instance->columns : 1;
  int32_t width = page.right - page.left;
  if (count >= 2) {
    width = (width - int32_t{instance->column_gap} * count) / count;
    doc_info info;
    lmGetDocInfo(instance->doc, &info);
    info.attributes |= kDocInfoPageBits;
    lmSetDocInfo(instance->doc, &info, 0, 0);
  }
  DocLock doc(instance->doc);
  rectangle column{page.top, page.left, page.bottom, page.left + width};
  // The first column replaces the page shape; each later one is the previous column moved right by
  // gap plus width and added to it.
  lmSetShapeRect(doc->page_area, &column);
  for (int32_t i = 1; i < count; ++i) {
    lmOffsetRect(&column, instance->column_gap + width, 0);
    lmAddRectToShape(doc->page_area, &column);
  }
  mark_clip_changed(doc.get(), 0);
}

void mark_clip_changed(lorim_rec* doc, int16_t flag) {
  // Invalidates the selection over the whole text, from 0 to text_size.
  lmInvalSelect(doc->self, 0, doc->text_size);
  doc->device.clip_changed |= kClipChanged | (flag ? kClipChangedAll : 0);
}

void redraw_control_area(HWND window, lm_control_inst* instance, int16_t invalidate_only) {
  // Scroll bars are updated before either branch. Invalidate-only marks the scaled visible area
  // for a later repaint with erasing; otherwise the text is redrawn at once and the owner hears
  // the new height.
  update_scroll_bars(window, instance, 0);
  if (invalidate_only) {
    if (!window) {
      return;
    }
    rectangle visible;
    lmAreaBounds(instance->doc, nullptr, &visible);
    scale_rec scaling;
    lmGetScaling(instance->doc, &scaling);
    lmScaleRect(&scaling, nullptr, &visible);
    RECT rect;
    RectangleToRect(&visible, nullptr, &rect);
    InvalidateRect(window, &rect, TRUE);
    return;
  }
  {
    DocLock doc(instance->doc);
    lmUpdateText(doc.get(), nullptr, 0, -1, 0, 0, nullptr, instance->edit_mode, 1);
  }
  notify_height(instance);
}

void update_scroll_bars(HWND window, lm_control_inst* instance, int16_t scroll_caret) {
  // Does nothing without a window or without a horizontal or vertical scroll style; the state bit
  // is then also left set.
  const uint32_t bars = instance->style_bits & (LM_STYLE_BIT_HSCROLL | LM_STYLE_BIT_VSCROLL);
  if (!window || !bars) {
    return;
  }
  // The caret scroll is tried only when the document reports no selections. The loop runs at most
  // twice: it sets the bars, scrolls, and sets them again only if the scroll moved the view.
  bool scrollCaret = scroll_caret && lmNumSelections(instance->doc) == 0;
  for (;;) {
    int16_t h = 0;
    int16_t v = 0;
    int16_t hMax = 0;
    int16_t vMax = 0;
    if (lmGetScrollValues(instance->doc, &h, &v, &hMax, &vMax)) {
      // A maximum below 1 becomes 1, because a Win32 scroll range whose minimum equals its maximum
      // hides the bar.
      hMax = hMax < 1 ? 1 : hMax;
      vMax = vMax < 1 ? 1 : vMax;
      if (bars & LM_STYLE_BIT_HSCROLL) {
        // The range is set without redrawing; the position call that follows redraws the bar once.
        SetScrollRange(window, SB_HORZ, 0, hMax, FALSE);
        SetScrollPos(window, SB_HORZ, h, TRUE);
      }
      if (bars & LM_STYLE_BIT_VSCROLL) {
        SetScrollRange(window, SB_VERT, 0, vMax, FALSE);
        SetScrollPos(window, SB_VERT, v, TRUE);
      }
    }
    if (!scrollCaret) {
      break;
    }
    scrollCaret = false;
    // A scroll moved the values: give the bars the new ones.
    if (!lmScrollToView(instance->doc, -1, instance->h_slack, instance->v_slack, 1, instance->scroll_mode)) {
      break;
    }
  }
  instance->state_bits &= ~LM_CONTROL_STATE_SCROLL_BARS;
}

}  // extern "C"
