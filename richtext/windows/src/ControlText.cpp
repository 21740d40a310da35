// The plain text and font messages of a text control: WM_SETTEXT replaces
// the whole text, WM_GETTEXT copies it out, WM_SETFONT applies a font
// object to the selection and WM_GETFONT answers the selection's font.
#include <algorithm>

#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrolling.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// lmInsert's data type for plain data (never typed keys).
constexpr int16_t kPlainData = 2;

void ReplaceText(HWND window, lm_control_inst* instance, const uint16_t* text) {
  const lm_ref doc = instance->doc;
  dispose_control_undo(instance);
  const int32_t length = text ? text_length(text) : 0;
  if (length == 0) {
    const select_pair all{0, lmTextSize(doc)};
    lmDelete(doc, &all, instance->edit_mode);
    lmAdjustScrollMax(doc, instance->edit_mode);
    update_scroll_bars(window, instance, 1);
    return;
  }
  lmSetSelection(doc, 0, lmTextSize(doc), 0, 0);
  // At the insertion point, so the selected old text is what the new text
  // replaces; an insertion at offset 0 would leave it behind the new text.
  lmInsert(doc, text, length, -1, kPlainData, 0, instance->edit_mode);
  notify_height(instance);
}

}  // namespace

LRESULT ControlSetText(HWND window, lm_control_inst* instance, const uint16_t* text) {
  ProtectedEdit(instance, [&] { ReplaceText(window, instance, text); });
  return 0;
}

LRESULT ControlGetText(lm_control_inst* instance, WPARAM size, uint16_t* buffer) {
  if (size == 0 || !buffer) {
    return 0;
  }
  const lm_ref doc = instance->doc;
  const int32_t textSize = lmTextSize(doc);
  // Room for the terminator is always kept, whatever the text holds.
  const int64_t room = static_cast<int64_t>(size) - 1;
  int32_t copied = 0;
  while (copied < textSize && copied < room) {
    memory_ref block = 0;
    int32_t count = 0;
    const uint16_t* chars = lmExamineText(doc, copied, &block, &count);
    if (!chars) {
      break;
    }
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(count, room - copied));
    std::copy_n(chars, take, buffer + copied);
    UnuseMemory(block);
    if (take <= 0) {
      break;
    }
    copied += take;
  }
  buffer[copied] = 0;
  return copied;
}

LRESULT ControlSetFont(HWND window, lm_control_inst* instance, HFONT font, LPARAM lParam) {
  // The style message records the format undo step: one step per change.
  LOGFONTW logFont{};
  if (GetObjectW(font, sizeof logFont, &logFont) != static_cast<int>(sizeof logFont)) {
    return 0;
  }
  return handle_style_message(window, LM_SETFONT, LOWORD(lParam), reinterpret_cast<LPARAM>(&logFont));
}

LRESULT ControlGetFont(lm_control_inst* instance) {
  style_info style{};
  style_info mask{};
  lmGetStyleInfo(instance->doc, nullptr, 0, &style, &mask);
  return reinterpret_cast<LRESULT>(style.machine_font);
}

}  // namespace npoveq::richtext::windows
