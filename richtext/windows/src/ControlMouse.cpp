// The mouse in a text control: a button-down starts a drag selection
// (words on a double click, paragraphs on a second double click), moves
// extend it and keep it scrolling while the mouse stands outside the view,
// the button-up ends it; owners hear of clicks, drags and moves over the
// text, and the cursor shows an I-beam over text.
//
// Tracking runs from a button-down that hits the view (the instance's
// tracking area is nonzero and the window has the capture) to the
// button-up, or to an owner's answer that takes the click.
#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimSelection.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// lmDragSelect verbs.
constexpr int16_t kDragDown = 0;
constexpr int16_t kDragMove = 1;
constexpr int16_t kDragUp = 2;
// Added to a hit-test result over an embedded object.
constexpr uint16_t kOverEmbed = 0x200;
// The hit-test bits that decide the cursor: over visible text and not over
// an object.
constexpr uint16_t kCursorBits = kOverEmbed | LM_ZONE_TEXT | LM_ZONE_VISIBLE;
constexpr uint16_t kIBeamArea = LM_ZONE_TEXT | LM_ZONE_VISIBLE;
// The modifier bits a click sets and the end of tracking clears.
constexpr uint16_t kClickModifiers =
    LM_MODIFIER_SHIFT | LM_MODIFIER_DOUBLE | LM_MODIFIER_TRIPLE | LM_MODIFIER_ADD_RANGE;
// Style bits that let a drag scroll the view.
constexpr uint32_t kAutoScrollBits = LM_STYLE_BIT_AUTO_VSCROLL | LM_STYLE_BIT_AUTO_HSCROLL;

co_ordinate PointOf(LPARAM lParam) {
  co_ordinate point{};
  split_point_param(lParam, &point.v, &point.h);
  return point;
}

bool HiliteInactive(lm_ref doc) {
  DocLock record(doc);
  return (record->attributes & kAttrInactive) == kAttrHiliteInactive;
}

bool HasBackgrounds(lm_ref doc) {
  DocLock record(doc);
  return record->background_list != 0;
}

/// An owner's answer to a container or exclusion click; 0 when the area
/// bit or the mask bit is missing, or the owner let the click through.
LRESULT AreaClick(lm_control_inst* instance, lm_control_click* click, const co_ordinate& point,
                  bool exclusion) {
  const uint16_t areaBit = exclusion ? LM_ZONE_EXCLUSION : LM_ZONE_PAGE;
  const uint32_t maskBit = exclusion ? LMN_MASK_EXCLUSIONCLICK : LMN_MASK_CONTAINERCLICK;
  if (!(instance->tracking_area & areaBit) || !(instance->notify_mask & maskBit)) {
    return 0;
  }
  int32_t number = 0;
  if (exclusion) {
    lmPtInExclusion(instance->doc, &point, &number);
  } else {
    lmPtInContainer(instance->doc, &point, &number);
  }
  click->area = static_cast<uint16_t>(number);
  return notify_control_owner(instance, exclusion ? LMN_EXCLUSIONCLICK : LMN_CONTAINERCLICK, 0,
                              reinterpret_cast<intptr_t>(click));
}

void SetClickModifiers(bool isDouble, bool isTriple, WPARAM keys) {
  uint16_t& modifiers = Library().modifiers;
  modifiers &= ~(LM_MODIFIER_DOUBLE | LM_MODIFIER_TRIPLE);
  if (isDouble) {
    modifiers |= isTriple ? LM_MODIFIER_TRIPLE : LM_MODIFIER_DOUBLE;
  }
  if (keys & MK_SHIFT) {
    modifiers |= LM_MODIFIER_SHIFT;
  }
  if (keys & MK_CONTROL) {
    modifiers |= LM_MODIFIER_ADD_RANGE;
  }
}

bool MouseMessageWaiting(HWND window) {
  MSG waiting{};
  return PeekMessageW(&waiting, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) != 0;
}

}  // namespace

LRESULT ControlButtonDown(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam,
                          LPARAM lParam) {
  const lm_ref doc = instance->doc;
  const co_ordinate point = PointOf(lParam);
  instance->tracking_area = static_cast<uint16_t>(lmPtInView(doc, &point, nullptr));
  if (!instance->tracking_area) {
    instance->state_bits &= ~LM_CONTROL_STATE_DOUBLE;
    return 0;
  }
  if (!(instance->tracking_area & LM_ZONE_VISIBLE)) {
    instance->tracking_area = 0;
    return 1;
  }
  // The first click into a control that lost the focus only brings the
  // focus back.
  if (HiliteInactive(doc)) {
    SetFocus(window);
    instance->tracking_area = 0;
    return 1;
  }
  const bool isDouble = message == WM_LBUTTONDBLCLK;
  lm_control_click click{};
  click.point = point;
  click.keys = static_cast<uint16_t>(wParam);
  instance->click_keys = click.keys;
  bool isTriple = false;
  if (isDouble) {
    click.is_double = 1;
    // A second double click in a row selects whole paragraphs.
    isTriple = (instance->state_bits & LM_CONTROL_STATE_DOUBLE) != 0;
    click.is_triple = isTriple ? 1 : 0;
    instance->state_bits |= LM_CONTROL_STATE_DOUBLE;
  } else {
    instance->state_bits &= ~LM_CONTROL_STATE_DOUBLE;
  }
  for (bool exclusion : {false, true}) {
    if (const LRESULT answer = AreaClick(instance, &click, point, exclusion)) {
      end_mouse_tracking(instance, lParam);
      return answer;
    }
  }
  SetClickModifiers(isDouble, isTriple, wParam);
  SetCapture(window);
  lmDragSelect(doc, &point, kDragDown, static_cast<int16_t>(Library().modifiers), 0, 1);
  click.area = instance->tracking_area;
  LRESULT result = 1;
  const uint32_t clickMask = isDouble ? LMN_MASK_DOUBLECLICK : LMN_MASK_CLICK;
  if (instance->notify_mask & clickMask) {
    lmGetSelection(doc, &click.sel_begin, &click.sel_end);
    if (notify_control_owner(instance, isDouble ? LMN_DOUBLECLICK : LMN_CLICK, 0,
                             reinterpret_cast<intptr_t>(&click))) {
      end_mouse_tracking(instance, lParam);
      return 2;
    }
  }
  if (instance->background_notices && HasBackgrounds(doc)) {
    result = notify_control_owner(instance, LMN_BACKGROUNDCLICK, 0, reinterpret_cast<intptr_t>(&click));
    end_mouse_tracking(instance, lParam);
  }
  return result;
}

LRESULT ControlMouseMove(HWND window, lm_control_inst* instance, WPARAM wParam, LPARAM lParam) {
  const lm_ref doc = instance->doc;
  const co_ordinate point = PointOf(lParam);
  if (instance->tracking_area) {
    const bool autoScroll = (instance->style_bits & kAutoScrollBits) != 0;
    lmDragSelect(doc, &point, kDragMove, static_cast<int16_t>(Library().modifiers), 0, autoScroll ? 1 : 0);
    update_scroll_bars(window, instance, 0);
    // Standing still outside the view must keep the text scrolling: the
    // move comes again until the mouse does something else.
    if (autoScroll && window && !MouseMessageWaiting(window) &&
        !(lmPtInView(doc, &point, nullptr) & LM_ZONE_VISIBLE)) {
      PostMessageW(window, WM_MOUSEMOVE, wParam, lParam);
    }
    if (instance->notify_mask & LMN_MASK_DRAG) {
      lm_control_click click{};
      fill_click_record(&click, &point, instance);
      notify_control_owner(instance, LMN_DRAG, 0, reinterpret_cast<intptr_t>(&click));
    }
    return 0;
  }
  const ControlObjectsOps& objects = InstalledControlObjects();
  instance->embed_under_mouse = objects.embedUnderPoint ? objects.embedUnderPoint(doc, &point) : 0;
  auto area = static_cast<uint16_t>(lmPtInView(doc, &point, nullptr));
  if (instance->embed_under_mouse) {
    area = static_cast<uint16_t>(area + kOverEmbed);
  }
  if (instance->notify_mask & LMN_MASK_MOUSEOVER) {
    lm_control_click click{};
    click.point = point;
    click.keys = static_cast<uint16_t>(wParam);
    click.area = area;
    if (const intptr_t answer =
            notify_control_owner(instance, LMN_MOUSEOVER, 0, reinterpret_cast<intptr_t>(&click))) {
      return answer;
    }
  }
  const ControlLibrary& library = Library();
  SetCursor((area & kCursorBits) == kIBeamArea ? library.ibeamCursor : library.arrowCursor);
  return 0;
}

LRESULT ControlButtonUp(lm_control_inst* instance, LPARAM lParam) {
  if (!instance->tracking_area) {
    return 0;
  }
  if (instance->notify_mask & LMN_MASK_MOUSEUP) {
    const co_ordinate point = PointOf(lParam);
    lm_control_click click{};
    fill_click_record(&click, &point, instance);
    notify_control_owner(instance, LMN_MOUSEUP, 0, reinterpret_cast<intptr_t>(&click));
  }
  end_mouse_tracking(instance, lParam);
  notify_control_owner(instance, LMN_KEYDONE, 0, 0);
  return 0;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext::windows;

extern "C" {

void end_mouse_tracking(lm_control_inst* instance, LPARAM lParam) {
  if (!instance->tracking_area) {
    return;
  }
  const co_ordinate point = PointOf(lParam);
  uint16_t& modifiers = Library().modifiers;
  lmDragSelect(instance->doc, &point, kDragUp, static_cast<int16_t>(modifiers), 0, 0);
  modifiers &= ~kClickModifiers;
  instance->tracking_area = 0;
  instance->embed_under_mouse = 0;
  ReleaseCapture();
}

}  // extern "C"
