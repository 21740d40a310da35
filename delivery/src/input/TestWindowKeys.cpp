// The answer area's procedure: the answer field bound to it, the symbols
// and templates the buttons and shortcuts insert, the character filters,
// Tab stepping from box to box, the caret kept in view and the area
// following the text's height; and the answer input the language menu
// holds while it is open.
#include <cstdint>
#include <memory>

#include "base/HighResolutionOutput.h"
#include "delivery/AnswerField.h"
#include "delivery/TestWindow.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "model/MLorim.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimSelection.h"
#include "shell/LorimStartup.h"
#include "textservices/FieldDrawing.h"
#include "toolkit/Print.h"
#include "toolkit/Resources.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {

namespace {

// Events of the answer area beyond those the field sends.
constexpr int kAnswerTemplate = 20001;
// How far one request to scroll towards a point moves the area.
constexpr int kScrollStep = 16;
// Room kept below the caret when the area scrolls down to it.
constexpr int kCaretSlack = 2;
// The engine refuses templates nested deeper.
constexpr int32_t kMaxTemplateDepth = 10;
// A damaged tree could lead the stepping round in circles.
constexpr int kMaxSteps = 4096;

constexpr char kNestingMessage[] = "Maximum template nesting has been reached.";

struct Shortcut {
  char16_t letter;
  const char16_t* key;  ///< inserted by name, or
  int16_t code;         ///< a template code
};

const Shortcut kShortcuts[] = {
    {u'A', u"~alpha_l", 0}, {u'B', u"~beta_l", 0},   {u'E', u"~exponential", 0}, {u'F', nullptr, -2},
    {u'G', u"~gamma_l", 0}, {u'I', u"~infinity", 0}, {u'M', nullptr, -3},        {u'N', u"~intersect", 0},
    {u'O', u"~theta_l", 0}, {u'P', u"~pi_l", 0},     {u'S', nullptr, -4},        {u'U', u"~union", 0},
};

bool IsDigit(std::uint16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(std::uint16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The window of the answer area: the owner of its toolkit window.
TestWindow* WindowOf(toolkit::Widget* widget) {
  toolkit::Window* window = widget->GetWindow();
  return window != nullptr ? static_cast<TestWindow*>(window->Owner()) : nullptr;
}

// Scrolls the area vertically to y, kept within its extent.
void ScrollTo(toolkit::Widget* area, int y) {
  const int most = area->ExtentHeight() - area->Bounds().height;
  if (y > most) y = most;
  if (y < 0) y = 0;
  if (y == area->ScrollPosition().y) return;
  area->SetScrollPosition(area->ScrollPosition().x, y);
  // The text control is laid out again at its next drawing, so that its
  // text follows the area.
  area->Send(toolkit::kEventGeometry);
}

// The template around the selection: the selection goes into it.
void InsertTemplateAround(TestWindow* self, AnswerField* field, int16_t code) {
  TextRef text = field->GetDocument();
  if (text.IsNull()) return;
  {
    // At the nesting limit nothing may change: the selection the student
    // chose stays where it is.
    model::MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    if (document != 0 && eqSubrefDepth(document, eqGetCurrentSubref(document, 0)) >= kMaxTemplateDepth) {
      if (self != nullptr) self->ReportError("%s", kNestingMessage);
      return;
    }
  }
  TextRef selected;
  if (text->HasRangeSelected()) {
    int32_t start = 0;
    int32_t end = 0;
    text->GetSelection(start, end);
    selected = TextRef(new model::MFormattedText());
    selected->RemoveReference();
    selected->ReplaceWithRange(text, start, end);
  }
  text->DeleteSelection();
  text->PrepareUndo(model::kUndoInsertObject, 1);
  if (!text->InsertTemplate(code, /*stay=*/true)) {
    if (self != nullptr) self->ReportError("%s", kNestingMessage);
    // The removed selection comes back rather than being lost.
    if (selected.IsSet()) text->InsertText(selected, false);
  } else if (selected.IsSet()) {
    text->InsertText(selected, false);
  }
  field->RedrawWidget();
}

// Keeps the caret inside the visible part of the area.
void ScrollToCaret(TestWindow* self, toolkit::Widget* area, AnswerField* field) {
  if (!field->IsDrawn()) return;
  Rect16 caret;
  field->GetCaretRect(caret);
  const int scroll = area->ScrollPosition().y;
  const int visible = area->Bounds().height;
  if (caret.top < 0) {
    ScrollTo(area, scroll + caret.top);
  } else if (caret.top + caret.height + kCaretSlack > visible) {
    ScrollTo(area, scroll + caret.top + caret.height + kCaretSlack - visible);
  }
  if (self != nullptr) self->UpdateTutorialButtons();
}

}  // namespace

bool PassesAnswerFilter(int filter, std::uint16_t character) {
  // The filters judge the character of the system code page (one the page
  // lacks reads as "?"). Control characters and those from 128 up
  // (negative as signed 8-bit characters) pass whatever the filter.
  if (character >= 128) {
    const shell::UnicodeString unit(static_cast<char16_t>(character));
    character = static_cast<unsigned char>(unit.SystemText()[0]);
  }
  if (character < 32 || character >= 128 || character == ' ') return true;
  switch (filter) {
    case 1:
      return IsDigit(character) || character == ',' || character == '-';
    case 2:
      return IsDigit(character) || character == '.' || character == ',' || character == '-';
    case 3:
      return IsLetter(character);
    case 4:
      return !IsDigit(character);
    case 5:
      return IsDigit(character) || character == '$' || character == '.' || character == ',';
    default:
      return true;
  }
}

namespace {

// Steps the caret of the open document to its next answer box.
void StepAnswerBoxes(lm_ref document) {
  memory_ref current = eqGetCurrentSubref(document, 0);
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    int32_t start = 0;
    int32_t end = 0;
    lmGetSelection(document, &start, &end);
    // The first box of the current one that starts at or after the caret.
    memory_ref next = 0;
    for (int32_t n = 1;; ++n) {
      const memory_ref child = eqGetChildSubref(document, current, n);
      if (child == 0) break;
      if (eqSubrefHomePosition(document, child) >= end) {
        next = child;
        break;
      }
    }
    if (next != 0) {
      eqEnterSubref(document, next);
      lmSetSelection(document, 0, 0, 0, 0);
      current = next;
    } else if (current != 0) {
      // The next box beside the current one, else just after it in the
      // enclosing text (looked up there: the top level's boxes are those of
      // the text being edited).
      const memory_ref parent = eqGetParentSubref(current);
      eqLeaveSubref(document, current);
      const int32_t index = eqIndexOfChildSubref(document, parent, current);
      next = index > 0 ? eqGetChildSubref(document, parent, index + 1) : 0;
      if (next != 0) {
        eqEnterSubref(document, next);
        lmSetSelection(document, 0, 0, 0, 0);
        current = next;
      } else {
        const int32_t home = eqSubrefHomePosition(document, current);
        lmSetSelection(document, home + 1, home + 1, 0, 0);
        current = eqGetCurrentSubref(document, 0);
        if (current == 0) return;
      }
    } else {
      lmSetSelection(document, 0, 0, 0, 0);
      return;
    }
    if (eqSubrefTakesFocus(current)) return;
  }
}

}  // namespace

bool StepToNextAnswerBox(const TextRef& text) {
  if (text.IsNull() || text->SendMessage(LM_HASSELECTION, 0, 0) != 0 || !text->HasText()) return false;
  model::MTextLock lock(text);
  const lm_ref document = lock.GetDocument();
  if (document == 0) return false;
  StepAnswerBoxes(document);
  // The box the caret is in takes the focus, whose frame is drawn: the
  // box it left is drawn without one.
  int32_t start = 0;
  int32_t end = 0;
  lmGetSelection(document, &start, &end);
  lmSetSelectionEx(document, eqGetCurrentSubref(document, 0), start, end, 0, 0);
  return true;
}

std::intptr_t TestWindow::OnEquationKey(toolkit::Widget* widget, int event, std::intptr_t data) {
  toolkit::Window* window = widget->GetWindow();
  TestWindow* self = WindowOf(widget);
  auto* field = static_cast<AnswerField*>(widget->Owner());
  std::unique_ptr<AnswerField>* slot = nullptr;
  if (self != nullptr) {
    for (std::unique_ptr<AnswerField>& bound : self->answerFields) {
      if (bound != nullptr && bound->GetWidget() == widget) slot = &bound;
    }
  }
  switch (event) {
    case 0: {  // created
      const std::intptr_t result = widget->DefaultProc(event, data);
      if (self != nullptr && slot == nullptr) {
        // The review's area keeps the second place, whatever else is bound.
        const bool inReview =
            widget->Parent() != nullptr && toolkit::SameName(widget->Parent()->Name(), "PanelReplay");
        std::unique_ptr<AnswerField>& place = self->answerFields[inReview ? 1 : 0];
        if (place == nullptr) {
          place = std::make_unique<AnswerField>(widget);
          place->SetReadOnly(inReview);
        }
      }
      return result;
    }
    case 1:  // destroyed
      if (slot != nullptr) {
        if (self->suspendedField == slot->get()) self->suspendedField = nullptr;
        slot->reset();
      }
      return widget->DefaultProc(event, data);
    case toolkit::kEventMouseDown: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      widget->TakeFocus();
      if (window != nullptr && window->Native() != nullptr) SetFocus(window->Native());
      return result;
    }
    case toolkit::kEventMouseHover:
      if (window != nullptr) window->SetKeyboardCapture(widget);
      return 1;
    case toolkit::kEventVisibility: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      if (field != nullptr) {
        if (window != nullptr && window->IsShown()) {
          field->TakeFocusOnDraw();
        } else {
          SetLorimFocus(nullptr);
        }
      }
      return result;
    }
    case toolkit::kEventPrintPage:
      return 1;
    case toolkit::kEventPrintRange: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      if (auto* range = reinterpret_cast<toolkit::PrintRange*>(data)) {
        range->firstPage = 1;
        range->lastPage = 1;
      }
      return result;
    }
    case kAnswerKeyText:
      if (field == nullptr) return 0;
      field->TakeFocusOnDraw();
      field->HandleEvent(event, data);
      field->RedrawWidget();
      toolkit::UpdateWindows();
      return 1;
    case kAnswerTemplate:
      if (field != nullptr) InsertTemplateAround(self, field, static_cast<int16_t>(data));
      return 1;
    case kAnswerFence:
      return field != nullptr ? field->HandleEvent(event, data) : 0;
    case kAnswerDrawTemplate:
      if (field != nullptr) {
        equation::DrawFieldTemplate(reinterpret_cast<eq_object_rec*>(data), shell::CurrentDisplay(),
                                    field->GetDocument());
      }
      return 1;
    case kAnswerMeasureTemplate: {
      if (field == nullptr) return 0;
      TextRef text = field->GetDocument();
      MeasureFieldTemplate(reinterpret_cast<eq_object_rec*>(data), shell::CurrentDisplay(),
                           model::RefConOf(text.Get()));
      return 1;
    }
    case kAnswerCaretMoved:
    case kAnswerTextChanged:
      if (field != nullptr) ScrollToCaret(self, widget, field);
      return 0;
    case kAnswerScrollTo: {
      const int y = static_cast<int>(data);
      const int scroll = widget->ScrollPosition().y;
      if (y < 0) {
        ScrollTo(widget, scroll - kScrollStep);
      } else if (y > widget->Bounds().height) {
        ScrollTo(widget, scroll + kScrollStep);
      }
      toolkit::UpdateWindows();
      return 0;
    }
    case kAnswerShortcut:
      for (const Shortcut& shortcut : kShortcuts) {
        if (shortcut.letter != data) continue;
        if (shortcut.key != nullptr) {
          widget->Send(kAnswerKeyText, reinterpret_cast<std::intptr_t>(shortcut.key));
        } else {
          widget->Send(kAnswerTemplate, shortcut.code);
        }
        break;
      }
      return 1;
    case kAnswerFilter:
      if (data == '\t') {
        if (field != nullptr && StepToNextAnswerBox(field->GetDocument())) field->RedrawWidget();
        return 0;
      }
      return self != nullptr && !PassesAnswerFilter(self->answerFilter, static_cast<std::uint16_t>(data))
                 ? 0
                 : data;
    case kAnswerHeightChanged: {
      static bool following = false;
      if (following || field == nullptr) return 0;
      following = true;
      const int32_t height = field->GetTextHeight();
      if (height != widget->ExtentHeight()) widget->SetExtent(widget->ExtentWidth(), height);
      following = false;
      return 0;
    }
    default:
      break;
  }
  if (event >= toolkit::kEventApplication) return 0;
  if (event == toolkit::kEventScroll) return widget->DefaultProc(event, data);
  const std::intptr_t result = widget->DefaultProc(event, data);
  if (field == nullptr) return result;
  const std::intptr_t handled = field->HandleEvent(event, data);
  return event == toolkit::kEventDraw || event == toolkit::kEventResize || event == toolkit::kEventIdle ||
                 (event >= toolkit::kEventFocusLeaving && event <= toolkit::kEventFocusLost) ||
                 event == toolkit::kEventGeometry
             ? handled
             : result;
}

void TestWindow::SuspendAnswerInput() {
  if (!answerInputOn) return;
  suspendedField = GetAnswerField();
  if (suspendedField != nullptr) suspendedField->BeginDrawing(false);
  answerInputOn = false;
  shell::SuspendLorimEvents();
}

void TestWindow::ResumeAnswerInput() {
  if (answerInputOn) return;
  // The field still bound: its widget may have gone while the menu was open.
  for (const std::unique_ptr<AnswerField>& field : answerFields) {
    if (field != nullptr && field.get() == suspendedField) suspendedField->EndDrawing(false);
  }
  suspendedField = nullptr;
  answerInputOn = true;
  shell::ResumeLorimEvents();
}

}  // namespace npoveq::delivery
