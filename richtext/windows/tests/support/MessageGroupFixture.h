// A hosted control with text, all of it selected, for the tests of the
// format message groups: sends messages to it and reads back what the
// engine holds for the selection, how many undo steps the control recorded
// and how many change notices its owner heard.
#pragma once

#include <span>
#include <string>

#include "ControlFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows::testing {

/// What one message leaves behind: an undo step, a change notice.
struct Trail {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  int undoSteps;
  size_t changeNotices;
};

class MessageGroupFixture : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    control = MakeControl({0, 0, 200, 300}, RecordOwnerNotice);
    instance = control->instance;
    doc = instance->doc;
    InsertText(doc, kText);
    SelectAll();
  }

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendLorimMessage(control, message, wParam, lParam);
  }
  template <typename T>
  LRESULT SendWith(UINT message, WPARAM wParam, T* block) {
    return Send(message, wParam, reinterpret_cast<LPARAM>(block));
  }

  void SelectAll() { lmSetSelection(doc, 0, lmTextSize(doc), 0, 0); }
  /// Puts the text in place of the whole text, without undo steps or
  /// notices.
  void Replace(const std::u16string& text) {
    SelectAll();
    lmDelete(doc, nullptr, 0);
    InsertText(doc, text);
  }
  /// At most count characters from the offset, read with LM_GETTEXT (a
  /// negative count: to the end).
  std::u16string Text(int32_t offset = 0, int32_t count = -1) {
    if (count < 0) {
      count = lmTextSize(doc);
    }
    std::u16string out(static_cast<size_t>(count), u'\0');
    lm_text_request request{offset, count, reinterpret_cast<uint16_t*>(out.data())};
    out.resize(static_cast<size_t>(SendWith(LM_GETTEXT, 0, &request)));
    return out;
  }
  void Select(int32_t begin, int32_t end) { lmSetSelection(doc, begin, end, 0, 0); }

  style_info Style(int32_t begin = 0, int32_t end = -1) {
    select_pair range{begin, end < 0 ? lmTextSize(doc) : end};
    style_info style;
    style_info mask;
    lmGetStyleInfo(doc, &range, 0, &style, &mask);
    return style;
  }
  par_info Par() {
    par_info par;
    par_info mask;
    lmGetParInfo(doc, nullptr, 0, &par, &mask);
    return par;
  }
  doc_info Info() {
    doc_info info;
    lmGetDocInfo(doc, &info);
    return info;
  }

  int UndoSteps() const { return instance->undo_index; }
  size_t ChangeNotices() const { return notices.Of(LMN_CHANGE).size(); }

  /// Sends each message, once recording undo steps and once with the
  /// control flag that records none, and checks what each left behind.
  void ExpectTrails(std::span<const Trail> trails) {
    for (uint32_t flags : {0u, uint32_t{LM_CONTROL_FLAG_NO_UNDO}}) {
      Send(LM_SETFLAGS, 0, flags);
      for (const Trail& trail : trails) {
        SCOPED_TRACE(::testing::Message() << trail.name << " flags " << std::hex << flags);
        const int steps = UndoSteps();
        const size_t changes = ChangeNotices();
        Send(trail.message, trail.wParam, trail.lParam);
        EXPECT_EQ(UndoSteps() - steps, flags ? 0 : trail.undoSteps);
        EXPECT_EQ(ChangeNotices() - changes, trail.changeNotices);
      }
    }
  }

  static constexpr char16_t kText[] = u"Styled text in two lines";

  lm_control_rec* control = nullptr;
  lm_control_inst* instance = nullptr;
  lm_ref doc = 0;
};

}  // namespace npoveq::richtext::windows::testing
