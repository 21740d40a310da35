// The control messages of the container group (0x3400 up): the control's
// page and view rectangles, the containers of the document's page area
// (the rectangles text flows in) and its exclusion areas (the rectangles
// text flows around) with their reference values, and the uniform inset.
#include <algorithm>

#include "ControlInt.h"
#include "FormatMessagesInt.h"
#include "SelectInt.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// SetInset writes the same value into each of these four page-indent slots.
constexpr int kInsetSlots[] = {LM_PAGE_INDENT_TOP, LM_PAGE_INDENT_LEFT, LM_PAGE_INDENT_BOTTOM,
                               LM_PAGE_INDENT_RIGHT};

// When this flag is set, page rectangles sent to the control are written to the view rectangle
// instead.
bool PageFollowsView(const lm_control_inst* instance) {
  return (instance->control_flags & LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW) != 0;
}

rectangle FromRect(const RECT* rect) {
  rectangle r;
  RectToRectangle(rect, &r);
  return r;
}

void InvalidateView(HWND window, lm_control_inst* instance) { redraw_control_area(window, instance, 1); }

/// A shape's record (0 the bounds, then the rectangles) into an area
/// record; a number beyond the shape leaves the record zeroed.
void GetArea(lm_ref ref, memory_ref lorim_rec::*shape, WPARAM number, lm_area_record* record) {
  *record = lm_area_record{};
  // The comparison is unsigned and a negative record count counts as 0, so an empty shape, or a
  // number like (WPARAM)-1, leaves the record zeroed.
  DocLock doc(ref);
  const memory_ref area = doc.get()->*shape;
  if (number >= static_cast<WPARAM>(std::max(GetMemorySize(area), 0))) {
    return;
  }
  GetMemoryRecord(area, static_cast<int32_t>(number), &record->bounds);
  co_ordinate scroll{};
  lmScrollPosition(ref, &scroll);
  // The scroll position is stored negated: a scroll of v 30, h 10 gives {-30, -10}.
  record->scroll = co_ordinate{-scroll.v, -scroll.h};
}

// Redraws only when apply_control_areas reports a change and the caller asked for a redraw.
LRESULT SetPageRect(HWND window, lm_control_inst* instance, WPARAM redraw, const RECT* rect) {
  (PageFollowsView(instance) ? instance->view_rect : instance->page_rect) = FromRect(rect);
  if (apply_control_areas(instance) && redraw) {
    InvalidateView(window, instance);
  }
  return 0;
}

// When the page follows the view, the same rectangle is also passed as the page bounds.
LRESULT SetViewRect(HWND window, lm_control_inst* instance, WPARAM redraw, const RECT* rect) {
  instance->view_rect = FromRect(rect);
  lmSetAreaBounds(instance->doc, PageFollowsView(instance) ? &instance->view_rect : nullptr,
                  &instance->view_rect);
  if (redraw) {
    InvalidateView(window, instance);
  }
  return 0;
}

// Replaces the page area with one rectangle and sets the containers state bit, so LM_NUMCONTAINERS
// counts from then on. The document lock ends before the flags are mapped and the change is
// notified.
LRESULT SetContainer(HWND window, lm_control_inst* instance, WPARAM redraw, const lm_area_record& record) {
  {
    DocLock doc(instance->doc);
    lmSetShapeRect(doc->page_area, &record.bounds);
    mark_clip_changed(doc.get(), 0);
  }
  instance->state_bits |= LM_CONTROL_STATE_CONTAINERS;
  MapControlFlags(instance, instance->control_flags);
  notify_change(instance);
  if (redraw) {
    InvalidateView(window, instance);
  }
  return 0;
}

// Here wParam picks merging instead of adding, so this message always redraws.
LRESULT AddContainer(HWND window, lm_control_inst* instance, bool merge, const lm_area_record& record) {
  instance->state_bits |= LM_CONTROL_STATE_CONTAINERS;
  {
    DocLock doc(instance->doc);
    if (merge) {
      lmMergeRectToShape(doc->page_area, &record.bounds);
    } else {
      lmAddRectToShape(doc->page_area, &record.bounds);
    }
    mark_clip_changed(doc.get(), 0);
  }
  InvalidateView(window, instance);
  notify_change(instance);
  return 0;
}

LRESULT RemoveContainer(HWND window, lm_control_inst* instance, uint16_t number) {
  {
    DocLock doc(instance->doc);
    // Example: with 3 records (the bounds and 2 containers), number 1 or 2 can be removed; with 2
    // records nothing is removed.
    const int32_t records = GetMemorySize(doc->page_area);
    // Record 0 is the bounds, not a container; the last container stays.
    if (number >= 1 && number < records && records - 1 > 1) {
      DeleteMemory(doc->page_area, number, 1);
      lmResetBounds(doc->page_area);
      mark_clip_changed(doc.get(), 0);
    }
  }
  InvalidateView(window, instance);
  notify_change(instance);
  return 0;
}

co_ordinate PointOf(LPARAM lParam) {
  int32_t v = 0;
  int32_t h = 0;
  split_point_param(lParam, &v, &h);
  return co_ordinate{v, h};
}

// The whole text range is invalidated first, then the exclusion shape is emptied, the change is
// notified, and the clip is marked changed.
LRESULT ClearExclusions(HWND window, lm_control_inst* instance, WPARAM redraw) {
  const lm_ref ref = instance->doc;
  lmInvalSelect(ref, 0, lmTextSize(ref));
  {
    DocLock doc(ref);
    lmSetShapeRect(doc->exclude_area, nullptr);
  }
  notify_change(instance);
  // A new lock is taken because the first one ended before notify_change.
  DocLock doc(ref);
  mark_clip_changed(doc.get(), 1);
  // The exclusion reference values went with their rectangles.
  if (doc->long_list) {
    SetMemorySize(doc->long_list, 0);
  }
  if (redraw) {
    InvalidateView(window, instance);
  }
  return 0;
}

// A nonzero inset sets the page-indent attribute and 0 clears it; after that, all text is
// invalidated so it lays out again.
LRESULT SetInset(lm_control_inst* instance, int32_t inset) {
  doc_info info;
  lmGetDocInfo(instance->doc, &info);
  for (int slot : kInsetSlots) {
    info.page_values[slot] = inset;
  }
  if (inset) {
    info.attributes |= LM_DOCINFO_PAGE_INDENTS;
  } else {
    info.attributes &= ~LM_DOCINFO_PAGE_INDENTS;
  }
  lmSetDocInfo(instance->doc, &info, 0, 0);
  lmInvalSelect(instance->doc, 0, lmTextSize(instance->doc));
  return 0;
}

// lParam is read as a pointer for most messages; a message that needs one and gets null returns 0
// and changes nothing.
LRESULT ContainerMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam, LPARAM lParam) {
  void* pointer = reinterpret_cast<void*>(lParam);
  const auto* record = static_cast<const lm_area_record*>(pointer);
  const lm_ref doc = instance->doc;
  switch (message) {
    case LM_SETPAGERECT:
      return pointer ? SetPageRect(window, instance, wParam, static_cast<const RECT*>(pointer)) : 0;
    case LM_GETPAGERECT:
      if (pointer) {
        RectangleToRect(&instance->page_rect, nullptr, static_cast<RECT*>(pointer));
      }
      return 0;
    case LM_SETVIEWRECT:
      return pointer ? SetViewRect(window, instance, wParam, static_cast<const RECT*>(pointer)) : 0;
    case LM_GETVIEWBOUNDS:
      if (pointer) {
        rectangle visible;
        lmAreaBounds(doc, nullptr, &visible);
        RectangleToRect(&visible, nullptr, static_cast<RECT*>(pointer));
      }
      return 0;
    case LM_SETCONTAINER:
      return record ? SetContainer(window, instance, wParam, *record) : 0;
    case LM_ADDCONTAINER:
      return record ? AddContainer(window, instance, wParam != 0, *record) : 0;
    // Reports 0 until containers have been set or added; LM_AUTOCONTAINERS clears the bit again.
    case LM_NUMCONTAINERS:
      if (!(instance->state_bits & LM_CONTROL_STATE_CONTAINERS)) {
        return 0;
      } else {
        DocLock locked(doc);
        return lmNumRectsInShape(locked->page_area);
      }
    case LM_GETCONTAINER:
      if (pointer) {
        GetArea(doc, &lorim_rec::page_area, wParam, static_cast<lm_area_record*>(pointer));
      }
      return 0;
    case LM_REMOVECONTAINER:
      // The container number is cut to 16 bits.
      return RemoveContainer(window, instance, static_cast<uint16_t>(wParam));
    case LM_REPLACECONTAINER:
      if (record) {
        lmReplaceContainer(doc, static_cast<uint16_t>(wParam), &record->bounds, 0);
        notify_change(instance);
      }
      return 0;
    // For the point tests, lParam carries a packed point, not a pointer; the result is cut to 16
    // bits.
    case LM_PTINCONTAINER: {
      const co_ordinate point = PointOf(lParam);
      return static_cast<int16_t>(lmPtInContainer(doc, &point, nullptr));
    }
    // Clearing the state bit hands the containers back to the control's own areas, which
    // apply_control_areas sets up again.
    case LM_AUTOCONTAINERS:
      instance->state_bits &= ~LM_CONTROL_STATE_CONTAINERS;
      apply_control_areas(instance);
      notify_change(instance);
      if (wParam) {
        InvalidateView(window, instance);
      }
      return 0;
    case LM_ADDEXCLUSION:
      if (record) {
        // The new exclusion is appended after the last existing one.
        lmInsertExclusion(doc, &record->bounds, lmNumExclusions(doc), 0, 0);
        InvalidateView(window, instance);
        notify_change(instance);
      }
      return 0;
    case LM_NUMEXCLUSIONS:
      return lmNumExclusions(doc);
    case LM_GETEXCLUSION:
      if (pointer) {
        GetArea(doc, &lorim_rec::exclude_area, wParam, static_cast<lm_area_record*>(pointer));
      }
      return 0;
    case LM_REMOVEEXCLUSION:
      lmRemoveExclusion(doc, static_cast<uint16_t>(wParam), 0);
      InvalidateView(window, instance);
      notify_change(instance);
      return 0;
    case LM_REPLACEEXCLUSION:
      if (record) {
        lmReplaceExclusion(doc, static_cast<uint16_t>(wParam), &record->bounds, 0);
        notify_change(instance);
      }
      return 0;
    case LM_CLEAREXCLUSIONS:
      return ClearExclusions(window, instance, wParam);
    case LM_PTINEXCLUSION: {
      const co_ordinate point = PointOf(lParam);
      return static_cast<int16_t>(lmPtInExclusion(doc, &point, nullptr));
    }
    case LM_SETEXCLUSIONREFCON:
      // The number comes from wParam as 32 bits here, while LM_GETEXCLUSIONREFCON cuts it to 16.
      lmSetExclusionRefCon(doc, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
      return 0;
    case LM_GETEXCLUSIONREFCON:
      return lmGetExclusionRefCon(doc, static_cast<uint16_t>(wParam));
    case LM_SWAPEXCLUSIONS:
      // The two exclusions to swap are the high and low words of lParam.
      lmSwapExclusions(doc, HIWORD(lParam), LOWORD(lParam), RedrawMode(instance, wParam));
      return 0;
    case LM_SETINSET:
      return SetInset(instance, static_cast<int32_t>(lParam));
    default:
      return 0;
  }
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Hands the message to ForControl with ContainerMessage as its handler.
LRESULT handle_container_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ForControl(window, message, wParam, lParam, ContainerMessage);
}

}  // extern "C"
