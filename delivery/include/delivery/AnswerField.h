// The student's answer box: a text-engine control with equations over a
// toolkit widget, which owns it. It keeps the answer as a formatted text
// while a control is attached, lays the control out inside the widget and
// draws it through the widget's visible parts, moves the keyboard focus
// between the toolkit and the engine, keeps a fixed-size box from growing,
// turns typed operator characters into equation symbols and forwards the
// control's notifications to the widget as its own events (from 20000).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "delivery/DrawingArea.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::delivery {

/// Widget flags the field uses.
inline constexpr uint16_t kLengthCheckPending = 0x1000;
inline constexpr uint16_t kLayoutPending = 0x2000;

/// Events the field sends its widget.
enum AnswerEvent : int {
  kAnswerDrawTemplate = 20025,
  kAnswerCaretMoved = 20028,
  kAnswerTextChanged = 20029,
  kAnswerMeasureTemplate = 20030,
  kAnswerClick = 20021,
  kAnswerScrollTo = 20036,
  kAnswerEmbed = 20037,
  kAnswerPasteRequest = 20038,
  kAnswerShortcut = 20040,
  kAnswerFilter = 20041,
  kAnswerHeightChanged = 23000,
};

/// Events the widget sends the field.
inline constexpr int kAnswerKeyText = 20000;
inline constexpr int kAnswerFence = 20002;

/// The base the answer views share: two owned lists that the field keeps
/// for its owner.
class AnswerView {
 public:
  virtual ~AnswerView() = default;
  /// The first (0) or second list; its elements are deleted with it.
  virtual std::vector<std::unique_ptr<AnswerView>>& GetList(int which);

 private:
  std::vector<std::unique_ptr<AnswerView>> lists_[2];
};

class AnswerField : public AnswerView {
 public:
  /// Becomes the widget's owner object.
  explicit AnswerField(toolkit::Widget* widget);
  /// Detaches the control without saving.
  ~AnswerField() override;
  AnswerField(const AnswerField&) = delete;
  AnswerField& operator=(const AnswerField&) = delete;

  /// The widget's events: draw, resize, focus, the length check,
  /// geometry, key text and fences. Answers as the toolkit expects.
  intptr_t HandleEvent(int event, intptr_t data = 0);
  /// The answer text, made on first request from the control's document.
  TextRef GetDocument();
  /// Detaches any control, then makes one showing the text.
  void SetDocument(const TextRef& text);
  /// Copies the text into the target (when given) and disposes the control.
  void Detach(const TextRef& target);
  bool HasControl() const { return control_ != nullptr; }
  bool IsDrawn() const { return drawn_; }
  intptr_t GetControlValue();
  /// The caret rectangle in widget coordinates (left, top, width, height).
  void GetCaretRect(Rect16& rect);
  /// The text height and twice the default margin; 0 without a control.
  int32_t GetTextHeight();
  void RedrawWidget();
  void DrawControl();
  void CheckLength() { HandleEvent(120); }
  void NotifyCaretMoved();
  void BeginDrawing(bool clip);
  void EndDrawing(bool clip);
  void TakeFocusOnDraw() { focusOnDraw_ = true; }
  bool WillTakeFocus() const { return focusOnDraw_; }
  void SetFixedSize() { autoSize_ = false; }
  void SetAutoSize() { autoSize_ = true; }
  void SetMargins(int32_t top, int32_t left, int32_t bottomEdge, int32_t rightEdge);
  AnswerField* AsField() { return this; }
  bool ContainsPoint(int32_t x, int32_t y) const;
  void SetFramed(bool framed) { framed_ = framed; }
  void SetDefaultMargin(int32_t margin) { defaultMargin_ = margin; }
  void SetFixedLayout(bool fixed) { fixedLayout_ = fixed; }
  bool IsFixedLayout() const { return fixedLayout_; }
  void SetControlOption(bool flag);
  /// Takes effect at the next SetDocument.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool IsReadOnly() const { return readOnly_; }
  void SetAcceptClicks(bool accept) { acceptClicks_ = accept; }
  bool AcceptsClicks() const { return acceptClicks_; }
  void SetReply(int32_t reply) { reply_ = reply; }
  int32_t GetReply() const { return reply_; }
  void SetRefValue(int32_t value) { refValue_ = value; }

  toolkit::Widget* GetWidget() const { return widget_; }
  lm_control_rec* GetControl() const { return control_; }
  bool IsOverflowed() const { return overflowed_; }
  /// The control's notifications (its notification procedure).
  intptr_t Notify(int16_t code, intptr_t value);

  /// The sound of a refused change; the toolkit's beep unless replaced
  /// (tests count it). Answers the previous one.
  using BeepProc = void (*)();
  static BeepProc SetBeep(BeepProc beep);

 private:
  void Layout();
  /// The widget takes the toolkit's keyboard focus and the control the
  /// engine's.
  void FocusStep();
  bool ControlHasFocus() const;
  intptr_t TypedCharacter(uint16_t character);
  lm_ref ControlDocument() const;

  toolkit::Widget* widget_;
  lm_control_rec* control_ = nullptr;
  int32_t leftMargin_ = 0;
  int32_t topMargin_ = 0;
  int32_t rightEdge_ = 0;
  int32_t bottomEdge_ = 0;
  int32_t defaultMargin_ = 3;
  bool drawn_ = false;
  bool autoSize_ = true;
  bool focusOnDraw_ = false;
  bool overflowed_ = false;
  int32_t reply_ = 0;
  int32_t refValue_ = 0;
  bool readOnly_ = false;
  bool acceptClicks_ = true;
  bool framed_ = false;
  bool fixedLayout_ = false;
  int32_t drawDepth_ = 0;
  TextRef document_;
  Rect16 frameRect_;
};

/// The control's notification procedure: finds the widget through the
/// equation ref-con of the control's document and the field as its owner.
intptr_t AnswerNotifyProc(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value);

}  // namespace npoveq::delivery
