// The text control's window procedure: the dispatch of control messages to
// their groups by number, the life of a control (WM_CREATE, WM_DESTROY),
// focus, the dialog code and the modifier keys, and the small shared
// helpers every group uses.
#include <string>

#include "ControlInt.h"
#include "ScrollInt.h"
#include "SelectInt.h"
#include "ShapeGuard.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Document attributes every control's document gets, and those its flags
// and style bits add.
constexpr uint32_t kControlDocAttributes = 0x222;
constexpr uint32_t kNoWrapAttribute = 0x1;
constexpr uint32_t kReadOnlyAttribute = 0x8;
// What a new control's document starts with: the extra depth below the
// last page, the gap between pages and the extra scroll ranges.
constexpr int32_t kInitialExtraDepth = 32;
constexpr int32_t kInitialPageGap = 16;
constexpr int16_t kInitialExtraWidth = 16;
constexpr int16_t kInitialExtraHeight = 24;
constexpr int16_t kInitialHSlack = 16;

// Dialog codes: arrows, selection and characters, and all keys.
constexpr LRESULT kDialogCode = 0x89;
constexpr LRESULT kDialogAllKeys = 0x4;

struct MessageGroup {
  UINT first;
  LRESULT (*handler)(HWND, UINT, WPARAM, LPARAM);
};

// Highest group first: a message belongs to the first group it reaches.
constexpr MessageGroup kGroups[] = {
    {LM_CONTAINER_GROUP, handle_container_message}, {LM_DOCUMENT_GROUP, handle_docinfo_message},
    {LM_SUBREF_GROUP, handle_subref_message},       {LM_EMBED_GROUP, handle_embed_message},
    {LM_FILE_GROUP, handle_file_message},           {LM_EDIT_GROUP, handle_edit_message},
    {LM_PARAGRAPH_GROUP, handle_par_message},       {LM_STYLE_GROUP, handle_style_message},
    {LM_GENERAL_GROUP, handle_general_message},
};

int16_t DefaultJustification(uint32_t styleBits) {
  if (styleBits & LM_STYLE_BIT_CENTER) {
    return 1;
  }
  return (styleBits & LM_STYLE_BIT_RIGHT) ? 2 : 0;
}

LRESULT CreateControl(const lm_control_create* block) {
  ControlLibrary& library = Library();
  if (!block || !LibraryStarted()) {
    return 0;
  }
  lm_control_inst* instance = NewControlInstance(&library.memory, 0);
  instance->h_slack = kInitialHSlack;
  instance->columns = 1;
  instance->notify_mask = LMN_MASK_CHANGE;
  instance->style_bits = block->style_bits;
  instance->control_flags = block->control_flags;
  instance->notify_window = block->host_window;
  instance->id = static_cast<uint16_t>(block->id);
  instance->owner = block->owner;
  instance->view_rect = block->view_rect;
  instance->page_rect = block->page_rect;
  // Every document made from now on takes the control's alignment.
  library.globals.default_par.justification = DefaultJustification(instance->style_bits);
  uint32_t attributes = kControlDocAttributes;
  if (instance->control_flags & LM_CONTROL_FLAG_NO_WRAP) {
    attributes |= kNoWrapAttribute;
  }
  if (instance->style_bits & LM_STYLE_BIT_READ_ONLY) {
    attributes |= kReadOnlyAttribute;
  }
  instance->state_bits |= LM_CONTROL_STATE_CREATED;
  try {
    ShapeGuard view(&library.memory, &instance->view_rect);
    ShapeGuard page(&library.memory, &instance->page_rect);
    instance->doc = lmNew(&library.globals, reinterpret_cast<intptr_t>(block->host_window), view.get(),
                          page.get(), 0, attributes);
    if (!instance->doc) {
      Raise(&library.memory, LM_ERR_NO_MEMORY, 0);
    }
    lmSetTabBase(instance->doc, -1);
    apply_control_areas(instance);
  } catch (...) {
    if (instance->doc) {
      lmDispose(instance->doc);
    }
    DisposeMemory(instance->self);
    throw;
  }
  {
    DocLock doc(instance->doc);
    doc->info.value_b = kInitialExtraDepth;
    doc->info.page_values[LM_PAGE_GAP_DOWN] = kInitialPageGap;
    doc->info.attributes |= kDocInfoControl;
    doc->saved_shorts[kExtraH] = kInitialExtraWidth;
    doc->saved_shorts[kExtraV] = kInitialExtraHeight;
    doc->control_notify = instance->notify_mask;
    doc->control = instance;
    if (!(instance->style_bits & LM_STYLE_BIT_AUTO_VSCROLL)) {
      doc->attributes2 |= kNoVerticalAutoScroll;
    }
    if (!(instance->style_bits & LM_STYLE_BIT_AUTO_HSCROLL)) {
      doc->attributes2 |= kNoHorizontalAutoScroll;
    }
  }
  if (InstalledEquationSeam().initInstance) {
    InstalledEquationSeam().initInstance(instance->doc);
  }
  return reinterpret_cast<LRESULT>(instance);
}

void DeletePen(HPEN pen) {
  if (pen) {
    DeleteObject(pen);
  }
}

LRESULT DestroyControl(HWND window, lm_control_inst* instance) {
  DeletePen(instance->page_frame_pen);
  DeletePen(instance->view_frame_pen);
  DeletePen(instance->column_pen);
  instance->page_frame_pen = instance->view_frame_pen = instance->column_pen = nullptr;
  // The user data and the undo list live under the document's id: they go
  // before the document does.
  dispose_control_undo(instance);
  DisposeNonNilMemory(instance->user_data);
  instance->user_data = 0;
  const lm_ref doc = instance->doc;
  DirectSend* send = Library().currentDirect;
  if (!window && send && send->doc == doc) {
    send->disposed = true;  // control note 3
  }
  ForgetCaretState(doc);
  lmDispose(doc);
  DisposeControlInstance(instance);
  return 0;
}

LRESULT KeyDown(HWND window, WPARAM key) {
  uint16_t& modifiers = Library().modifiers;
  switch (key) {
    case VK_SHIFT:
      modifiers |= LM_MODIFIER_SHIFT;
      return 1;
    case VK_CONTROL:
      modifiers |= LM_MODIFIER_CTRL;
      return 0;
    case VK_MENU:
      modifiers |= LM_MODIFIER_ALT;
      return 1;
    default:
      return ControlKeyDown(window, key);
  }
}

LRESULT KeyUp(WPARAM key) {
  uint16_t& modifiers = Library().modifiers;
  switch (key) {
    case VK_SHIFT:
      modifiers &= ~LM_MODIFIER_SHIFT;
      return 1;
    case VK_CONTROL:
      modifiers &= ~LM_MODIFIER_CTRL;
      return 0;
    case VK_MENU:
      modifiers &= ~(LM_MODIFIER_CTRL | LM_MODIFIER_ALT);
      return 1;
    default:
      return 0;
  }
}

LRESULT WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return CreateControl(reinterpret_cast<const lm_control_create*>(lParam));
    case WM_MOVE:
      return 0;
    case WM_KEYDOWN:
      return KeyDown(window, wParam);
    case WM_KEYUP:
      // Only the modifier word changes, so the key-up that IsLorimEvent
      // passes on with window 0 needs no control.
      return KeyUp(wParam);
    default:
      break;
  }
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  switch (message) {
    case WM_DESTROY:
      return DestroyControl(window, instance);
    case WM_SETFOCUS:
      notify_control_owner(instance, LMN_SETFOCUS, 0, 0);
      lmSetHiliteStates(instance->doc, 1, 0, 1);
      return 0;
    case WM_KILLFOCUS:
      // A control that keeps its highlight without the focus keeps a
      // selected range shown.
      if (!((instance->style_bits & LM_STYLE_BIT_KEEP_HILITE) && lmNumSelections(instance->doc) != 0)) {
        lmSetHiliteStates(instance->doc, 2, 0, 1);
      }
      return 0;
    case WM_GETDLGCODE:
      return kDialogCode | ((instance->style_bits & LM_STYLE_BIT_WANT_ALL_KEYS) ? kDialogAllKeys : 0);
    case WM_SETTEXT:
      return ControlSetText(window, instance, reinterpret_cast<const uint16_t*>(lParam));
    case WM_GETTEXT:
      return ControlGetText(instance, wParam, reinterpret_cast<uint16_t*>(lParam));
    case WM_SETFONT:
      return ControlSetFont(window, instance, reinterpret_cast<HFONT>(wParam), lParam);
    case WM_GETFONT:
      return ControlGetFont(instance);
    case WM_UNICHAR:
      if (wParam == UNICODE_NOCHAR) {
        // The question whether the window takes WM_UNICHAR: it does.
        return TRUE;
      }
      return ControlCharacter(window, instance, LOWORD(wParam));
    case WM_CHAR:
      return ControlCharacter(window, instance, LOWORD(wParam));
    case WM_SYSCHAR:
      return ControlSysChar(instance, wParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
      return ControlScroll(window, instance, message, wParam);
    case WM_MOUSEMOVE:
      return ControlMouseMove(window, instance, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return ControlButtonDown(window, instance, message, wParam, lParam);
    case WM_LBUTTONUP:
      return ControlButtonUp(instance, lParam);
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
      return ClipboardMessage(window, instance, message);
    case WM_UNDO:
      lorim_wnd_proc(window, LM_UNDO, 1, lParam);
      return 1;
    default:
      if (IsEditControlMessage(message)) {
        return handle_edit_control_message(window, message, wParam, lParam);
      }
      return 0;
  }
}

}  // namespace

LRESULT CALLBACK LorimClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  // The system never makes a window of the class. A real one carries a
  // CREATESTRUCT, not a control block, and must not destroy whatever
  // control is current: its life cycle gets default processing.
  if (message == WM_CREATE || message == WM_DESTROY || (message >= WM_NCCREATE && message <= WM_NCACTIVATE)) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  try {
    return lorim_wnd_proc(window, message, wParam, lParam);
  } catch (const std::exception& failure) {
    Log(std::string("control window procedure: message ") + std::to_string(message) +
        " failed: " + failure.what());
  } catch (...) {
    Log("control window procedure: message " + std::to_string(message) + " failed with an engine failure");
  }
  return 0;
}

lm_ref CurrentDirectDocument() {
  DirectSend* send = Library().currentDirect;
  return send && !send->disposed ? send->doc : 0;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

LRESULT lorim_wnd_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LM_IGNORED) {
    return 0;
  }
  for (const MessageGroup& group : kGroups) {
    if (message >= group.first) {
      return group.handler(window, message, wParam, lParam);
    }
  }
  return WindowMessage(window, message, wParam, lParam);
}

lm_control_inst* find_control_inst(HWND window) {
  if (window) {
    lm_control_rec* control = Library().currentControl;
    return control ? control->instance : nullptr;
  }
  lm_ref doc = CurrentDirectDocument();
  if (!doc) {
    return nullptr;
  }
  DocLock record(doc);
  return record->control;
}

void split_point_param(LPARAM lParam, int32_t* vertical, int32_t* horizontal) {
  *vertical = static_cast<int16_t>(HIWORD(lParam));
  *horizontal = static_cast<int16_t>(LOWORD(lParam));
}

void fill_click_record(lm_control_click* click, const co_ordinate* point, lm_control_inst* instance) {
  click->point = *point;
  click->keys = instance->click_keys;
  click->area = instance->tracking_area;
  click->is_double = (instance->state_bits & LM_CONTROL_STATE_DOUBLE) ? 1 : 0;
  click->is_triple = (Library().modifiers & LM_MODIFIER_TRIPLE) ? 1 : 0;
  lmGetSelection(instance->doc, &click->sel_begin, &click->sel_end);
}

}  // extern "C"
