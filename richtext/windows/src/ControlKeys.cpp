// Keys and typed characters in a text control: the keys that move the
// caret or scroll, the character path (key filter, nested-document arrow
// step, text limit, case, undo steps, the typing itself, notices) and
// WM_SYSCHAR.
//
// Arrow and delete keys are sent on as WM_CHAR with the engine's codes, so
// a hosted control sees them come back through its host window and
// IsLorimEvent, and an owner's key filter sees them like any character.
#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "richtext/windows/LorimScrolling.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Indexes of the globals' control codes.
enum : int {
  kParEndCode = 0,
  kLineEndCode = 1,
  kTabCode = 2,
  kBackspaceCode = 4,
  kLeftCode = 7,
  kRightCode = 8,
  kUpCode = 9,
  kDownCode = 10,
  kForwardDeleteCode = 11,
};

// What Ctrl+Tab types: a character the owner's key filter can tell apart
// from a plain tab.
constexpr uint16_t kCtrlTabCharacter = 0xFF;
// lmSetCaretPosition verbs.
constexpr int16_t kCaretTextStart = 0;
constexpr int16_t kCaretTextEnd = 1;
constexpr int16_t kCaretLineStart = 2;
constexpr int16_t kCaretLineEnd = 3;
constexpr int16_t kCaretExtend = static_cast<int16_t>(0x8000);
// The first character code that adds text whatever the codes table says.
constexpr uint16_t kFirstPrintable = 0x20;

uint16_t Code(int index) { return Library().globals.ctl_chars[index]; }

LRESULT SendCharacter(HWND window, uint16_t character) { return SendMessageW(window, WM_CHAR, character, 0); }

bool ShiftDown() { return (Library().modifiers & LM_MODIFIER_SHIFT) != 0; }
bool CtrlDown() { return (Library().modifiers & LM_MODIFIER_CTRL) != 0; }

/// Home and End: to the start or end of the line, or of the text with
/// Ctrl, extending the selection with Shift.
LRESULT MoveCaretToEdge(HWND window, bool toEnd) {
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  int16_t verb =
      CtrlDown() ? (toEnd ? kCaretTextEnd : kCaretTextStart) : (toEnd ? kCaretLineEnd : kCaretLineStart);
  if (ShiftDown()) {
    verb |= kCaretExtend;
  }
  lmSetCaretPosition(instance->doc, verb, 1);
  if (lmNumSelections(instance->doc) == 0) {
    update_scroll_bars(window, instance, 1);
  }
  return 1;
}

/// Page Up and Page Down scroll by a page. Typing their characters (11 and
/// 12) would put a page break into the text, which in a student's answer
/// is text the student never meant to write.
LRESULT ScrollPage(HWND window, bool down) {
  lm_control_inst* instance = find_control_inst(window);
  if (!instance) {
    return 0;
  }
  const int16_t verb = down ? -LM_SCROLL_PAGE : LM_SCROLL_PAGE;
  lmScroll(instance->doc, 0, verb, instance->scroll_mode);
  update_scroll_bars(window, instance, 0);
  return 1;
}

bool AddsText(uint16_t character) {
  if (character == Code(kForwardDeleteCode)) {
    return false;
  }
  return character >= kFirstPrintable || character == Code(kParEndCode) || character == Code(kLineEndCode) ||
         character == Code(kTabCode);
}

uint16_t ApplyCaseBits(uint32_t styleBits, uint16_t character) {
  if (styleBits & LM_STYLE_BIT_LOWERCASE) {
    return (character >= 'A' && character <= 'Z') ? static_cast<uint16_t>(character + ('a' - 'A'))
                                                  : character;
  }
  if (styleBits & LM_STYLE_BIT_UPPERCASE) {
    return (character >= 'a' && character <= 'z') ? static_cast<uint16_t>(character - ('a' - 'A'))
                                                  : character;
  }
  return character;
}

bool IsTypingKind(int16_t kind) {
  return kind == kUndoKeys || kind == kUndoBackspaceKeys || kind == kUndoForwardKeys;
}

/// A run of typing stays one undo step: the current step is offered for
/// extension while it is a typing step, and only a new step is pushed.
void RecordTypingUndo(lm_control_inst* instance, uint16_t character) {
  int16_t kind = kUndoKeys;
  if (character == Code(kBackspaceCode)) {
    kind = kUndoBackspaceKeys;
  } else if (character == Code(kForwardDeleteCode)) {
    kind = kUndoForwardKeys;
  }
  const memory_ref current = get_control_undo(instance, instance->undo_index);
  if (current && IsTypingKind(lmUndoType(current))) {
    const memory_ref step = PrepareUndoStep(instance, kind, current);
    if (step != current) {
      push_control_undo(instance, step);
    }
    return;
  }
  if (const memory_ref step = PrepareUndoStep(instance, kind, 0)) {
    push_control_undo(instance, step);
  }
}

/// After an arrow with Shift: the end of the range that moved is shown.
void ScrollMovedEndIntoView(lm_control_inst* instance, int32_t oldBegin, int32_t oldEnd) {
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(instance->doc, &begin, &end);
  int32_t shown = -2;
  if (end != oldEnd) {
    shown = end;
  } else if (begin != oldBegin) {
    shown = begin;
  }
  if (shown != -2) {
    lmScrollToView(instance->doc, shown, instance->h_slack, instance->v_slack, 1, instance->scroll_mode);
  }
}

}  // namespace

LRESULT ControlKeyDown(HWND window, WPARAM key) {
  switch (key) {
    case VK_TAB:
      if (CtrlDown() && find_control_inst(window)) {
        SendCharacter(window, kCtrlTabCharacter);
      }
      return 1;
    case VK_PRIOR:
      return ScrollPage(window, /*down=*/false);
    case VK_NEXT:
      return ScrollPage(window, /*down=*/true);
    case VK_END:
      return MoveCaretToEdge(window, /*toEnd=*/true);
    case VK_HOME:
      return MoveCaretToEdge(window, /*toEnd=*/false);
    case VK_LEFT:
      return SendCharacter(window, Code(kLeftCode));
    case VK_UP:
      return SendCharacter(window, Code(kUpCode));
    case VK_RIGHT:
      return SendCharacter(window, Code(kRightCode));
    case VK_DOWN:
      return SendCharacter(window, Code(kDownCode));
    case VK_DELETE:
      return SendCharacter(window, Code(kForwardDeleteCode));
    default:
      return 0;
  }
}

LRESULT ControlCharacter(HWND window, lm_control_inst* instance, uint16_t character) {
  if (instance->notify_mask & LMN_MASK_KEYFILTER) {
    if (const intptr_t answer = notify_control_owner(instance, LMN_KEYFILTER, character, 0)) {
      return answer % 2;
    }
  }
  if (subref_arrow_step(instance, character)) {
    notify_control_owner(instance, LMN_KEYDONE, character, 0);
    return 1;
  }
  const lm_ref doc = instance->doc;
  if (instance->text_limit > 0 && AddsText(character) && lmTextSize(doc) >= instance->text_limit) {
    return 0;
  }
  character = ApplyCaseBits(instance->style_bits, character);
  const bool arrow = is_arrow_char(character) != 0;
  if (!(instance->control_flags & LM_CONTROL_FLAG_NO_UNDO) && !arrow) {
    RecordTypingUndo(instance, character);
  }
  const int16_t selectionsBefore = lmNumSelections(doc);
  const bool shift = ShiftDown();
  int32_t oldBegin = 0;
  int32_t oldEnd = 0;
  if (shift) {
    lmGetSelection(doc, &oldBegin, &oldEnd);
  }
  const int32_t inserted = lmInsert(doc, &character, 1, -1, instance->insert_mode,
                                    static_cast<int16_t>(Library().modifiers), instance->edit_mode);
  if (inserted) {
    if (selectionsBefore) {
      lmAdjustScrollMax(doc, instance->edit_mode);
    }
    if (arrow && shift) {
      ScrollMovedEndIntoView(instance, oldBegin, oldEnd);
    }
    update_scroll_bars(window, instance, 1);
    notify_height(instance);
    if (!arrow) {
      notify_change(instance);
    }
  } else {
    notify_height(instance);
  }
  if (arrow || character == Code(kBackspaceCode) || character == Code(kForwardDeleteCode)) {
    notify_control_owner(instance, LMN_KEYDONE, character, 0);
  }
  return 1;
}

LRESULT ControlSysChar(lm_control_inst* instance, WPARAM wParam) {
  if (!(instance->notify_mask & LMN_MASK_KEYFILTER)) {
    return 0;
  }
  uint16_t& modifiers = Library().modifiers;
  modifiers |= LM_MODIFIER_ALT;
  const intptr_t answer = notify_control_owner(instance, LMN_KEYFILTER, static_cast<intptr_t>(wParam), 0);
  modifiers &= ~LM_MODIFIER_ALT;
  return answer % 2;
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext::windows;

extern "C" {

int16_t is_arrow_char(uint16_t character) {
  for (int index : {kLeftCode, kUpCode, kRightCode, kDownCode}) {
    if (character == Code(index)) {
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
