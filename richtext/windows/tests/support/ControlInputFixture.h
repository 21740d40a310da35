// One hosted control with the focus, its text on the "Fixed Test" face (10
// pixels a character), driven through its host window as the window
// system would: keys, characters, scroll bars and the mouse reach it
// through IsLorimEvent.
#pragma once

#include <string>

#include "support/ControlFixture.h"
#include "support/FixedFace.h"

namespace npoveq::richtext::windows::testing {

class ControlInputFixture : public ControlFixture {
 protected:
  /// The control's view: 20 characters across, a few lines down.
  static constexpr rectangle kView{10, 10, 110, 210};

  void SetUp() override {
    ControlFixture::SetUp();
    MakeInputControl(0);
  }

  /// Replaces the fixture's control with one of the given style bits.
  void MakeInputControl(uint32_t style, uint32_t flags = 0, const rectangle& view = kView) {
    if (control) {
      Dispose(control);
    }
    control = MakeControl(view, ClaimingOwner, style, flags);
    doc = control->instance->doc;
    {
      MemoryLock lock(doc);
      UseFixedFace(lock.As<lorim_rec>());
    }
    SetLorimFocus(control);
    notices.notices.clear();
  }

  lm_control_inst* Instance() const { return control->instance; }

  /// Sends a message to the host window.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(host, message, wParam, lParam);
  }
  LRESULT Key(WPARAM key) {
    LRESULT result = Send(WM_KEYDOWN, key);
    Send(WM_KEYUP, key);
    return result;
  }
  LRESULT Char(char16_t character) { return Send(WM_CHAR, character); }
  void Type(const std::u16string& text) {
    for (char16_t c : text) {
      Char(c);
    }
  }
  LRESULT Mouse(UINT message, int x, int y, WPARAM keys = 0) { return Send(message, keys, PointParam(x, y)); }

  /// Plain text without drawing.
  void SetText(const std::u16string& text) {
    InsertText(doc, text);
    lmSetSelection(doc, 0, 0, 0, 0);
  }
  std::u16string Text() const {
    std::u16string text(static_cast<size_t>(lmTextSize(doc)) + 1, u'\0');
    SendLorimMessage(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.pop_back();
    return text;
  }
  std::pair<int32_t, int32_t> Selection() const {
    int32_t begin = 0;
    int32_t end = 0;
    lmGetSelection(doc, &begin, &end);
    return {begin, end};
  }
  uint16_t Modifiers() const { return Library().modifiers; }
  void SetNotifyMask(uint32_t mask) { SendLorimMessage(control, LM_SETNOTIFY, 0, static_cast<LPARAM>(mask)); }

  lm_control_rec* control = nullptr;
  lm_ref doc = 0;
};

}  // namespace npoveq::richtext::windows::testing
