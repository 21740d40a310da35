// The standard edit-control messages a text control answers, so that code
// written for an edit box can drive it. Some take their arguments in other
// places than an edit box does (EM_GETLINE's line, EM_LINEFROMCHAR's
// offset): callers of the control rely on these places.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Data kind lmInsert gets for EM_REPLACESEL text.
constexpr int16_t kPlainData = 2;
// EM_LINESCROLL moves this many pixels per horizontal count.
constexpr int32_t kColumnWidth = 7;

// With LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW the visible area answers EM_GETRECT; otherwise the page.
rectangle EditRect(const lm_control_inst* instance) {
  rectangle page{};
  rectangle visible{};
  lmAreaBounds(instance->doc, &page, &visible);
  return (instance->control_flags & LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW) ? visible : page;
}

// The rectangle becomes the page; the visible area is kept, unless the flag makes both the same.
void SetEditRect(lm_control_inst* instance, const RECT* rect) {
  rectangle page{};
  rectangle visible{};
  lmAreaBounds(instance->doc, nullptr, &visible);
  RectToRectangle(rect, &page);
  if (instance->control_flags & LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW) {
    visible = page;
  }
  lmSetAreaBounds(instance->doc, &page, &visible);
}

// The low word counts columns of 7 pixels and the high word lines as tall as character 0's
// rectangle, both as signed 16 bits: a low word of 0xFFFF scrolls −7 pixels.
LRESULT LineScroll(lm_control_inst* instance, LPARAM lParam) {
  rectangle first{};
  lmCharacterRect(instance->doc, 0, 0, 0, &first);
  const int32_t lineHeight = first.bottom - first.top;
  const int32_t columns = static_cast<int16_t>(LOWORD(lParam));
  const int32_t lines = static_cast<int16_t>(HIWORD(lParam));
  lmScrollPixels(instance->doc, kColumnWidth * columns, lineHeight * lines, instance->scroll_mode);
  return 0;
}

// Empty text with a range deletes it as a clear step; empty text at an insertion point changes
// nothing; other text gets an undo step unless undo is off, and the scroll bars update only when
// lmInsert reports a change.
LRESULT ReplaceSelection(HWND window, lm_control_inst* instance, const uint16_t* text) {
  const lm_ref doc = instance->doc;
  const int32_t length = text ? text_length(text) : 0;
  if (length == 0) {
    // Nothing to replace an insertion point with: no change, no step.
    if (lmNumSelections(doc) == 0) {
      return 0;
    }
    RecordUndoStep(instance, kUndoClear);
    lmDelete(doc, nullptr, 1);
    update_scroll_bars(window, instance, 1);
    return 0;
  }
  if (!(instance->control_flags & LM_CONTROL_FLAG_NO_UNDO)) {
    int32_t count = length;
    push_control_undo(instance, lmPrepareUndo(doc, kUndoInsertData, &count));
  }
  if (lmInsert(doc, text, length, -1, kPlainData, 0, instance->edit_mode)) {
    update_scroll_bars(window, instance, 1);
  }
  return 0;
}

/// The line is copied over the size word at the buffer's start; a size
/// word below 1 leaves the buffer alone.
LRESULT GetLine(lm_ref doc, WPARAM line, uint16_t* buffer) {
  // The size word is read as signed 16 bits; the copy holds at most that many units and returns
  // how many it copied.
  const auto size = static_cast<int16_t>(buffer[0]);
  if (size <= 0) {
    return 0;
  }
  int32_t begin = 0;
  int32_t end = 0;
  lmLineNumToOffset(doc, static_cast<int32_t>(line), &begin, &end);
  const select_pair range{begin, end};
  const memory_ref text = lmCopyText(doc, &range, 0);
  if (!text) {
    return 0;
  }
  const int32_t count = std::min<int32_t>(GetMemorySize(text), size);
  if (count > 0) {
    MemoryLock lock(text);
    std::memcpy(buffer, lock.As<uint16_t>(), static_cast<size_t>(count) * sizeof(uint16_t));
  }
  DisposeMemory(text);
  return std::max(count, 0);
}

LRESULT EditControlMessage(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam,
                           LPARAM lParam) {
  const lm_ref doc = instance->doc;
  switch (message) {
    case EM_SETSEL:
      // Begin and end come from lParam's low and high words; wParam is not read.
      lmSetSelection(doc, LOWORD(lParam), HIWORD(lParam), 0, 1);
      return 0;
    case EM_GETRECT:
      if (lParam) {
        const rectangle r = EditRect(instance);
        RectangleToRect(&r, nullptr, reinterpret_cast<RECT*>(lParam));
      }
      return 0;
    case EM_SETRECT:
      // EM_SETRECT redraws the control; EM_SETRECTNP only sets the scroll-bar state bit.
      if (lParam) {
        SetEditRect(instance, reinterpret_cast<const RECT*>(lParam));
        redraw_control_area(window, instance, 0);
      }
      return 0;
    case EM_SETRECTNP:
      if (lParam) {
        SetEditRect(instance, reinterpret_cast<const RECT*>(lParam));
        instance->state_bits |= LM_CONTROL_STATE_SCROLL_BARS;
      }
      return 0;
    case EM_LINESCROLL:
      return LineScroll(instance, lParam);
    case EM_GETMODIFY:
      // Either the document's change counter or the instance's own flag counts as modified.
      return (lmGetChangeCtr(doc) != 0 || instance->modified != 0) ? 1 : 0;
    case EM_SETMODIFY:
      // Whatever wParam asks, the text counts as unchanged afterwards.
      lmSetChangeCtr(doc, 0);
      instance->modified = 0;
      return 0;
    case EM_GETLINECOUNT:
      return lmNumLines(doc);
    case EM_LINEINDEX: {
      int32_t begin = 0;
      lmLineNumToOffset(doc, static_cast<int32_t>(wParam), &begin, nullptr);
      return begin;
    }
    case EM_LINELENGTH: {
      int32_t begin = 0;
      int32_t end = 0;
      // wParam is passed as a text offset, so the length is that of the line holding it.
      lmFindLine(doc, static_cast<int32_t>(wParam), &begin, &end);
      return end - begin;
    }
    case EM_REPLACESEL:
      return ReplaceSelection(window, instance, reinterpret_cast<const uint16_t*>(lParam));
    case EM_GETLINE:
      return lParam ? GetLine(doc, wParam, reinterpret_cast<uint16_t*>(lParam)) : 0;
    case EM_LIMITTEXT:
      instance->text_limit = static_cast<int32_t>(wParam);
      return 0;
    case EM_CANUNDO:
      return get_control_undo(instance, instance->undo_index) ? 1 : 0;
    case EM_UNDO:
      // The undo goes through the window procedure, and the message reports 1 whatever it did.
      lorim_wnd_proc(window, LM_UNDO, 1, lParam);
      return 1;
    case EM_LINEFROMCHAR: {
      // wParam reaches a control as 16 bits: a negative offset is one of
      // them read with its sign.
      int32_t offset = static_cast<int16_t>(wParam);
      if (offset < 0) {
        lmGetSelection(doc, &offset, nullptr);
      } else {
        // A non-negative offset is read again from the whole wParam; a negative one means the
        // selection start.
        offset = static_cast<int32_t>(wParam);
      }
      return lmOffsetToLineNum(doc, offset, 0);
    }
    case EM_EMPTYUNDOBUFFER:
      dispose_control_undo(instance);
      return 0;
    default:
      // EM_SETTABSTOPS and the messages the control does not answer.
      return 0;
  }
}

}  // namespace

// Nothing is recorded while the control runs without undo.
void RecordUndoStep(lm_control_inst* instance, int16_t kind) {
  if (instance->control_flags & LM_CONTROL_FLAG_NO_UNDO) {
    return;
  }
  push_control_undo(instance, PrepareUndoStep(instance, kind, 0));
}

// EM_SETTABSTOPS is claimed here although the handler answers it with 0 and does nothing.
bool IsEditControlMessage(UINT message) {
  switch (message) {
    case EM_SETSEL:
    case EM_GETRECT:
    case EM_SETRECT:
    case EM_SETRECTNP:
    case EM_LINESCROLL:
    case EM_GETMODIFY:
    case EM_SETMODIFY:
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_REPLACESEL:
    case EM_GETLINE:
    case EM_LIMITTEXT:
    case EM_CANUNDO:
    case EM_UNDO:
    case EM_LINEFROMCHAR:
    case EM_SETTABSTOPS:
    case EM_EMPTYUNDOBUFFER:
      return true;
    default:
      return false;
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// A window with no control instance gets 0.
LRESULT handle_edit_control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  lm_control_inst* instance = find_control_inst(window);
  return instance ? EditControlMessage(window, instance, message, wParam, lParam) : 0;
}

}  // extern "C"
