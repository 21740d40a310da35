// The answer entry field over its toolkit widget.
#include "delivery/AnswerField.h"

#include <algorithm>

#include "equation/EquationDraw.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "model/MLinkedText.h"
#include "model/PreferenceTable.h"
#include "richtext/core/Engine.h"
#include "richtext/core/Lorim.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimPrinting.h"
#include "richtext/windows/LorimScrap.h"
#include "richtext/windows/LorimSelection.h"
#include "richtext/windows/LorimWindows.h"
#include "shell/LorimStartup.h"
#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {
namespace {

using model::MFormattedText;

// Control styles: wrapping with vertical auto-scroll, and read-only.
constexpr uint32_t kFieldStyle = 0x10000040;
constexpr uint32_t kReadOnlyFieldStyle = 0x10000840;
// Notifications asked for: the key filter among them.
constexpr uint32_t kFieldControlFlags = 64;
constexpr LPARAM kFieldNotifyMask = 1587050;
// The document keeps its layout width.
constexpr uint32_t kFixedLayoutAttribute = 0x40000000;
// Control messages.
constexpr UINT kSetFlags = 5124;
constexpr UINT kSetNotify = 5126;
constexpr UINT kGetDocument = 5129;
constexpr UINT kGetTextHeight = 5134;
constexpr UINT kGetTextSize = 5135;
constexpr UINT kGetModifiers = 5150;
constexpr UINT kUndo = 11270;
constexpr UINT kGetObjectNames = 12301;
constexpr UINT kSetObjectNames = 12302;
constexpr UINT kControlOption = 12816;
constexpr UINT kSetPageRect = 13312;
constexpr UINT kGetPageRect = 13313;
constexpr UINT kSetViewRect = 13314;
constexpr UINT kKillFocus = 8;
// Modifier bits of kGetModifiers.
constexpr uint16_t kControlKey = 0x200;
constexpr uint16_t kSystemKey = 0x800;
// Caret verbs.
constexpr int16_t kCaretHidden = 5;
constexpr int16_t kCaretShown = 3;
constexpr int16_t kDrawWithBackground = 5;
// Template codes the widget draws itself: plot, graphic and variable fields.
constexpr int32_t kWidgetTemplates[] = {0xFFC2, 0xFFC3, 0xFFC4};

// Typed characters that become equation symbols.
struct TypedSymbol {
  char16_t character;
  const char16_t* symbol;
};
// TypedCharacter looks each typed character up here. A match inserts the paired symbol into the
// answer instead of the character and reports the key handled.
constexpr TypedSymbol kTypedSymbols[] = {
    {u'+', u"~plus"}, {u'-', u"~minus"}, {u'<', u"~lt"}, {u'=', u"~equal"}, {u'>', u"~gt"}, {u'~', u"~tilde"},
};

// The answer text while a control is attached: the control's own document.
// Detaching leaves a copy still held elsewhere without a document, rather
// than pointing at the disposed one.
class FieldText : public model::MWrappedText {
 public:
  using MWrappedText::MWrappedText;
  // Detach calls this before disposing the control, so the wrapper cached in document_ no longer
  // refers to that control's document.
  void Forget() { ForgetDocument(); }
};

// Shared by every field; a null hook falls back to the toolkit's beep.
AnswerField::BeepProc beepProc = nullptr;

void Beep() {
  if (beepProc) {
    beepProc();
  } else {
    toolkit::Beep();
  }
}

toolkit::Window* WindowOf(toolkit::Widget* widget) { return widget ? widget->GetWindow() : nullptr; }

// The engine takes rectangles in top, left, bottom, right order, unlike ControlRect below.
rectangle EngineRect(const toolkit::Rect& r) { return {r.top, r.left, r.Bottom(), r.Right()}; }

// Rectangles go to the control as left, top, right, bottom.
RECT ControlRect(const toolkit::Rect& r) { return {r.left, r.top, r.Right(), r.Bottom()}; }

}  // namespace

std::vector<std::unique_ptr<AnswerView>>& AnswerView::GetList(int which) {
  return lists_[which == 0 ? 0 : 1];
}

// Returns the previous hook, so a caller can put it back.
AnswerField::BeepProc AnswerField::SetBeep(BeepProc beep) { return std::exchange(beepProc, beep); }

// Owning the widget is what lets AnswerNotifyProc get from a control's document back to this
// field.
AnswerField::AnswerField(toolkit::Widget* widget) : widget_(widget) {
  if (widget_) widget_->SetOwner(this);
}

// Detaches with an empty target, so the text is not copied anywhere. The widget's owner is cleared
// only if it still points here.
AnswerField::~AnswerField() {
  Detach(TextRef());
  if (widget_ && widget_->Owner() == this) widget_->SetOwner(nullptr);
}

lm_ref AnswerField::ControlDocument() const {
  return control_ && control_->instance ? control_->instance->doc : 0;
}

bool AnswerField::ControlHasFocus() const { return control_ && GetLorimFocus() == control_; }

// ---- The control and its text.

void AnswerField::SetDocument(const TextRef& text) {
  // Any earlier control is dropped without saving its text. With no window, the field is left
  // without a control.
  Detach(TextRef());
  drawn_ = false;
  toolkit::Window* window = WindowOf(widget_);
  if (!window) return;
  const rectangle area = EngineRect(widget_->NativeRect());
  control_ = NewLorimControl(window->Native(), 0, &area, &area, readOnly_ ? kReadOnlyFieldStyle : kFieldStyle,
                             kFieldControlFlags, AnswerNotifyProc, reinterpret_cast<intptr_t>(window));
  if (!control_) return;
  SendLorimMessage(control_, kSetNotify, 0, kFieldNotifyMask);
  SendLorimMessage(control_, kSetFlags, 0, 64);
  const lm_ref doc = static_cast<lm_ref>(SendLorimMessage(control_, kGetDocument, 0, 0));
  // AnswerNotifyProc reads this back to find the widget, and through the widget's owner, this
  // field.
  eqSetGlobalRefCon(doc, reinterpret_cast<intptr_t>(widget_));
  lmSetPrintDevice(doc, shell::PrinterDC());
  const uint32_t attributes = lmGetAttributes(doc);
  lmSetAttributes(doc,
                  fixedLayout_ ? attributes | kFixedLayoutAttribute : attributes & ~kFixedLayoutAttribute);
  if (text.IsSet() && text->HasText()) {
    model::MTextLock lock(text);
    if (const lm_ref given = lock.GetDocument()) {
      // The stored answer's content is pasted into the new control's document. Then the insert
      // index is reset and the object names are carried over from the stored document.
      lmPaste(doc, given, -1, 0, 0);
      {
        richtext::MemoryLock record(doc);
        lmSetNextInsertIndex(record.As<lorim_rec>());
      }
      const LRESULT names = SendDirectMessage(given, kGetObjectNames, 0, 0);
      SendDirectMessage(doc, kSetObjectNames, 0, names);
    }
  }
  SendLorimMessage(control_, kKillFocus, 0, 0);
  // Pasting a stored answer asks for the length check; an empty one must
  // too, or the area keeps the height of the last question's text.
  widget_->SetFlags(widget_->Flags() | kLayoutPending | kLengthCheckPending);
}

TextRef AnswerField::GetDocument() {
  // The wrapper is made once per control and cached in document_ until Detach. Without a control
  // or document, the result is null.
  if (control_ && document_.IsNull()) {
    if (const lm_ref doc = ControlDocument()) {
      TextRef made(new FieldText(doc));
      made->RemoveReference();
      document_ = made;
    }
  }
  return document_;
}

void AnswerField::Detach(const TextRef& target) {
  // The text is copied out first, while the control and its document still exist. The wrapper then
  // forgets the document before the control holding it is disposed.
  if (target.IsSet() && control_) target->CopyFrom(GetDocument());
  if (ControlHasFocus()) SetLorimFocus(nullptr);
  lm_control_rec* control = std::exchange(control_, nullptr);
  if (document_.IsSet()) static_cast<FieldText*>(document_.Get())->Forget();
  document_.Release();
  if (control) DisposeLorimControl(control);
  drawn_ = false;
}

intptr_t AnswerField::GetControlValue() {
  return control_ ? static_cast<intptr_t>(SendLorimMessage(control_, kGetTextSize, 0, 0)) : 0;
}

int32_t AnswerField::GetTextHeight() {
  if (!control_) return 0;
  // Adds the default margin above and below: a text height of 40 with a margin of 3 gives 46.
  return static_cast<int32_t>(SendLorimMessage(control_, kGetTextHeight, 0, 0)) + 2 * defaultMargin_;
}

void AnswerField::GetCaretRect(Rect16& rect) {
  rect = {};
  const lm_ref doc = ControlDocument();
  if (!doc || !widget_) return;
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(doc, &begin, &end);
  rectangle caret{};
  // The caret is a one-pixel-wide rectangle at the selection's start, made relative to the
  // widget's native rectangle.
  lmCharacterRect(doc, begin, 1, 0, &caret);
  const toolkit::Rect origin = widget_->NativeRect();
  rect = {static_cast<int16_t>(caret.left - origin.left), static_cast<int16_t>(caret.top - origin.top), 1,
          static_cast<int16_t>(caret.bottom - caret.top)};
}

void AnswerField::RedrawWidget() {
  if (widget_) widget_->Redraw(false);
}

void AnswerField::SetControlOption(bool flag) {
  if (document_.IsSet()) document_->SendMessage(kControlOption, flag ? 1 : 0, 0);
}

void AnswerField::SetMargins(int32_t top, int32_t left, int32_t bottomEdge, int32_t rightEdge) {
  topMargin_ = top;
  leftMargin_ = left;
  bottomEdge_ = bottomEdge;
  rightEdge_ = rightEdge;
  // Event 127 marks layout as pending and invalidates the widget, so the new margins apply on the
  // next draw.
  HandleEvent(127);
}

bool AnswerField::ContainsPoint(int32_t x, int32_t y) const {
  return leftMargin_ <= x && x <= rightEdge_ && topMargin_ <= y && y <= bottomEdge_;
}

void AnswerField::NotifyCaretMoved() {
  if (widget_) widget_->Send(kAnswerCaretMoved, 0);
}

// ---- Layout and drawing.

void AnswerField::Layout() {
  if (!control_ || !widget_) return;
  const toolkit::Rect inner = widget_->InnerRect();
  // A zero margin or edge means the default. With an inner width of 200, no margins and a default
  // margin of 4, the text starts 4 in and is 192 wide.
  const int32_t leftInset = leftMargin_ ? leftMargin_ : defaultMargin_;
  toolkit::Rect text;
  text.left = inner.left + leftInset;
  text.top = inner.top + topMargin_;
  // An explicit right edge gives a width measured from leftMargin_, not from the inset.
  text.width = rightEdge_ ? rightEdge_ - leftMargin_ : inner.width - leftInset - defaultMargin_;
  text.height = bottomEdge_ ? bottomEdge_ - topMargin_ : inner.height - topMargin_;
  frameRect_ = {static_cast<int16_t>(text.left - 1), static_cast<int16_t>(text.top - 1),
                static_cast<int16_t>(text.width + 2), static_cast<int16_t>(text.height + 2)};
  const toolkit::Rect native = widget_->NativeRect();
  const toolkit::Rect view = text.Offset(native.left, native.top);
  const toolkit::Point scroll = widget_->ScrollPosition();
  // The page rectangle follows the scroll position; the view rectangle stays unscrolled.
  const RECT page = ControlRect(view.Offset(-scroll.x, -scroll.y));
  RECT current{};
  SendLorimMessage(control_, kGetPageRect, 0, reinterpret_cast<LPARAM>(&current));
  const lm_ref doc = ControlDocument();
  // The page rectangle is sent only when it has changed, with the document's selection saved
  // before and restored after.
  if (current.left != page.left || current.top != page.top || current.right != page.right ||
      current.bottom != page.bottom) {
    const memory_ref state = doc ? eqSaveSelectionState(doc) : 0;
    SendLorimMessage(control_, kSetPageRect, 0, reinterpret_cast<LPARAM>(&page));
    if (doc) eqRestoreSelectionState(doc, state);
  }
  const RECT viewRect = ControlRect(view);
  SendLorimMessage(control_, kSetViewRect, 0, reinterpret_cast<LPARAM>(&viewRect));
}

void AnswerField::DrawControl() {
  const lm_ref doc = ControlDocument();
  toolkit::Window* window = WindowOf(widget_);
  lm_globals* globals = GetLorimGlobalsPtr();
  // Draws nothing unless the document, the window and the engine globals all exist.
  if (!doc || !window || !globals) return;
  // The control's rectangles are in the native window: the context draws
  // with no origin of its own, and the engine clips to each visible part.
  if (!toolkit::BeginDrawing(widget_)) return;
  HDC dc = toolkit::CurrentDrawingDC();
  SetWindowOrgEx(dc, 0, 0, nullptr);
  graf_device device{};
  lmInitDevice(globals, nullptr, dc, &device);
  const toolkit::Point offset = window->NativeOffset();
  const toolkit::Rect windowRect = widget_->WindowRect();
  const toolkit::Rect inner = widget_->InnerRect().Offset(windowRect.left, windowRect.top);
  // Each visible part is clipped to the widget's inner rectangle and moved into native window
  // coordinates. It is then drawn as its own shape, which is freed straight after.
  for (const toolkit::Rect& part : widget_->VisibleRegion()) {
    const toolkit::Rect shown = part.Intersect(inner);
    if (shown.IsEmpty()) continue;
    const rectangle r = EngineRect(shown.Offset(offset.x, offset.y));
    const shape_ref shape = lmRectToShape(globals->mem_globals, &r);
    lmDisplay(doc, &device, shape, 0, nullptr, kDrawWithBackground);
    lmDisposeShape(shape);
  }
  lmCloseDevice(globals, &device);
  toolkit::EndDrawing();
}

void AnswerField::BeginDrawing(bool clip) {
  // Only the outermost BeginDrawing hides the caret, and only the matching last EndDrawing shows
  // it again, in both cases only while the control has focus. An EndDrawing at depth zero is
  // ignored.
  if (drawDepth_++ == 0 && ControlHasFocus()) {
    if (clip) SetLorimClip(control_);
    lmSetCursorState(ControlDocument(), kCaretHidden);
  }
}

void AnswerField::EndDrawing(bool clip) {
  if (drawDepth_ > 0 && --drawDepth_ == 0 && ControlHasFocus()) {
    if (clip) SetLorimClip(control_);
    lmSetCursorState(ControlDocument(), kCaretShown);
  }
}

void AnswerField::FocusStep() {
  toolkit::Window* window = WindowOf(widget_);
  // Focus asked for earlier is taken only when the window is active and a control exists.
  // Otherwise focusOnDraw_ stays set, and the next draw or length check tries again.
  if (!focusOnDraw_ || !window || !window->IsActive() || !control_) return;
  widget_->TakeFocus();
  SetLorimFocus(control_);
  focusOnDraw_ = false;
}

// ---- The widget's events.

intptr_t AnswerField::HandleEvent(int event, intptr_t data) {
  if (!widget_) return 0;
  switch (event) {
    case 109:  // draw
      if (!control_) return 0;
      // Marking the field as drawn lets a later focus arrival hand focus straight to the control.
      drawn_ = true;
      // Layout here leaves the pending flag set; the length check clears it.
      if (widget_->IsShown() && (widget_->Flags() & kLayoutPending)) Layout();
      if (framed_ && toolkit::BeginDrawing(widget_)) {
        toolkit::SetPenSize(1, 1);
        toolkit::SetForeColour(toolkit::NamedColour(3));
        toolkit::FrameRectangle({frameRect_.left, frameRect_.top, frameRect_.width, frameRect_.height});
        toolkit::EndDrawing();
      }
      DrawControl();
      FocusStep();
      return 1;
    case 111:  // resize
      if (control_ && widget_->IsShown()) widget_->Send(kAnswerHeightChanged, 0);
      return 0;
    case 114:
      return widget_->DefaultProc(event, data);
    case 115:
    case 118:  // focus leaves
      if (ControlHasFocus()) SetLorimFocus(nullptr);
      return 0;
    case 116:  // focus arrives
      // Before the first draw the focus is only recorded, and FocusStep takes it once the field
      // has been drawn.
      if (drawn_ && control_) {
        SetLorimFocus(control_);
        if (toolkit::Window* window = WindowOf(widget_)) SetFocus(window->Native());
        SetLorimClip(control_);
      } else {
        TakeFocusOnDraw();
      }
      return 0;
    case 117:
      if (control_ && widget_->HasFocus()) SetLorimFocus(control_);
      return 0;
    case 120: {  // the length check
      if (!control_) return 0;
      if (widget_->Flags() & kLengthCheckPending) {
        // The flag is cleared first, so each pending check runs once whatever it finds.
        widget_->SetFlags(widget_->Flags() & ~kLengthCheckPending);
        int32_t height = static_cast<int32_t>(SendLorimMessage(control_, kGetTextHeight, 0, 0));
        const int32_t boxHeight = widget_->Bounds().height;
        if (autoSize_) {
          // With a bottom edge of 120 and a top margin of 20, the target is 100, so a text height
          // of 96 asks the owner to resize. Without a bottom edge, the box height is the target.
          if ((bottomEdge_ && height != bottomEdge_ - topMargin_) || (!bottomEdge_ && height != boxHeight)) {
            widget_->Send(kAnswerHeightChanged, 0);
          }
        } else if (height > boxHeight) {
          Beep();
          // One undo only: a change that still overflows after it is left
          // for the student to shorten.
          if (!overflowed_) {
            SendLorimMessage(control_, kUndo, 0, 0);
            height = static_cast<int32_t>(SendLorimMessage(control_, kGetTextHeight, 0, 0));
          }
          // overflowed_ remembers a change that is still too tall after the undo, so the next
          // overflowing change beeps without undoing again.
          overflowed_ = height > boxHeight;
        } else {
          overflowed_ = false;
        }
      }
      // Pending layout is done and its flag cleared here, after the length check.
      if (widget_->Flags() & kLayoutPending) {
        Layout();
        widget_->SetFlags(widget_->Flags() & ~kLayoutPending);
      }
      if (focusOnDraw_ && drawn_) FocusStep();
      return 0;
    }
    case 127:  // geometry changed
      widget_->SetFlags(widget_->Flags() | kLayoutPending);
      widget_->Invalidate();
      return 0;
    case kAnswerKeyText: {
      const TextRef text = GetDocument();
      // data must point to the symbol's UTF-16 text. A zero data value or a missing document does
      // nothing and returns 0.
      if (text.IsNull() || !data) return 0;
      BeginDrawing(true);
      text->InsertSymbol(shell::UnicodeString(reinterpret_cast<const char16_t*>(data)), 0);
      EndDrawing(true);
      DrawControl();
      return 1;
    }
    case kAnswerFence: {
      if (!control_) return 0;
      const TextRef text = GetDocument();
      if (text.IsNull()) return 0;
      // Only the low 16 bits count, as two byte-sized parts. From developer option 7 up, a part
      // left zero is filled from eqGetFence: code 0x0300 with kinds 0x0102 becomes 0x0302.
      int32_t code = static_cast<int32_t>(data & 0xFFFF);
      bool merge = false;
      if (model::GetDeveloperOption() >= 7) {
        int32_t kinds = 0;
        int32_t mark = 0;
        eqGetFence(ControlDocument(), &kinds, &mark);
        if (!(code & 0xFF)) code |= kinds & 0xFF;
        if (!(code & 0xFF00)) code |= kinds & 0xFF00;
        merge = true;
      }
      text->InsertFence(code, merge);
      DrawControl();
      return 1;
    }
    default:
      return 0;
  }
}

// ---- The control's notifications.

intptr_t AnswerField::TypedCharacter(uint16_t character) {
  // The control answers its modifier flags into a 16-bit word.
  uint16_t modifiers = 0;
  // Without a control, the modifiers stay zero and the key goes on to the filter.
  if (control_) SendLorimMessage(control_, kGetModifiers, 0, reinterpret_cast<LPARAM>(&modifiers));
  const bool systemKey = (modifiers & kSystemKey) != 0;
  const bool controlKey = (modifiers & kControlKey) != 0;
  // The system key alone sends the character as a shortcut. The control key alone sends it plus
  // 64, so 1 becomes 65. Both keys together go on to the checks below.
  if (systemKey && !controlKey) {
    widget_->Send(kAnswerShortcut, character);
    return 1;
  }
  // In a fixed layout, Return (13) and Tab (9) are answered with 2, as are Escape and codes 11 and
  // 12 further down.
  if (fixedLayout_ && (character == 13 || character == 9)) return 2;
  if (controlKey && !systemKey) {
    widget_->Send(kAnswerShortcut, character + 64);
    return 1;
  }
  // A zero reply from the widget's filter ends handling with 1, before any symbol is inserted.
  const intptr_t filtered = widget_->Send(kAnswerFilter, character);
  if (filtered == 0) return 1;
  if (character == 27 || character == 11 || character == 12) return 2;
  for (const TypedSymbol& typed : kTypedSymbols) {
    if (typed.character != character) continue;
    const TextRef text = GetDocument();
    if (text.IsNull()) return 0;
    BeginDrawing(true);
    text->InsertSymbol(shell::UnicodeString(typed.symbol), 0);
    EndDrawing(true);
    DrawControl();
    return 1;
  }
  return 0;
}

// Turns the control's notification codes into messages to the widget; each case's return value is
// the answer given back to the control.
intptr_t AnswerField::Notify(int16_t code, intptr_t value) {
  toolkit::Window* window = WindowOf(widget_);
  switch (static_cast<uint16_t>(code)) {
    case 5151: {
      toolkit::Widget* panel = widget_->Parent();
      // Answers true only while the window is active and the parent panel, if there is one, is
      // shown.
      return window && window->IsActive() && (!panel || panel->IsShown());
    }
    case 5152:
      // reply_ is cleared before sending so the widget's handler can set it during the call. A
      // read-only field answers nonzero either way.
      reply_ = 0;
      widget_->Send(kAnswerPasteRequest, value);
      return readOnly_ || reply_;
    case 5154:
      // value points to a slot that receives the cached wrapper, which stays held by document_.
      if (value) *reinterpret_cast<MFormattedText**>(value) = GetDocument().Get();
      return 0;
    case 13830:
      widget_->Send(kAnswerDrawTemplate, value);
      return 0;
    case 13832: {
      const toolkit::Rect native = widget_->NativeRect();
      widget_->Send(kAnswerScrollTo, value - native.top);
      return 0;
    }
    case 13834:
      if (window) SetFocus(window->Native());
      // The native window takes focus, and a read-only field that does not accept clicks answers
      // 1.
      return readOnly_ && !acceptClicks_;
    case 13835:
      reply_ = 0;
      widget_->Send(kAnswerClick, value);
      return readOnly_ || reply_;
    case 13842:
      widget_->Send(kAnswerEmbed, value);
      return 0;
    case 13848:
      return TypedCharacter(static_cast<uint16_t>(value));
    case 13849:
      widget_->Send(kAnswerTextChanged, 0);
      return 0;
    case 13850:
      // Schedules the length check and a redraw. A focused field also retakes control focus on its
      // next draw.
      if (widget_->HasFocus()) TakeFocusOnDraw();
      widget_->SetFlags(widget_->Flags() | kLengthCheckPending);
      widget_->Invalidate();
      return 0;
    case 13851: {
      auto* record = reinterpret_cast<eq_object_rec*>(value);
      if (!record) return 0;
      // The code is read as an unsigned 16-bit value so it can match the widget's template codes.
      // Other nonzero codes are drawn by the equation engine into the rectangle stored in the
      // record's style_sheet_key field, and zero draws nothing.
      const int32_t templateCode = static_cast<uint16_t>(record->subref.template_code);
      if (std::find(std::begin(kWidgetTemplates), std::end(kWidgetTemplates), templateCode) !=
          std::end(kWidgetTemplates)) {
        widget_->Send(kAnswerDrawTemplate, value);
      } else if (templateCode != 0) {
        eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
      }
      return 0;
    }
    case 13852:
      widget_->Send(kAnswerMeasureTemplate, value);
      return 0;
    case 13856:
      widget_->Send(kAnswerCaretMoved, value);
      return 0;
    case 13857:
      if (!widget_->HasFocus()) {
        // A click into an unfocused field collapses the selection to the start before the widget
        // takes focus.
        if (const lm_ref doc = ControlDocument()) lmSetSelection(doc, 0, 0, 0, 0);
        widget_->TakeFocus();
      }
      return 0;
    case 13858:
      Beep();
      return 0;
    default:
      return 0;
  }
}

intptr_t AnswerNotifyProc(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value) {
  (void)id;
  // Reaches the field from the document's global ref con through the widget's owner. A control
  // that is not the field's current one, or any missing link, answers 0.
  if (!control || !control->instance) return 0;
  auto* widget = reinterpret_cast<toolkit::Widget*>(eqGetGlobalRefCon(control->instance->doc));
  auto* field = widget ? static_cast<AnswerField*>(widget->Owner()) : nullptr;
  if (!field || field->GetControl() != control) return 0;
  return field->Notify(code, value);
}

}  // namespace npoveq::delivery
