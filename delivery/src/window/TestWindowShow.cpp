// Showing a question in the test window: the question's page with the
// answer area, palette and prompt arranged around it, the header strip's
// counter, bookmark and time, the one-second test timer, the message page,
// the mode buttons, and the procedure of every page area.
#include "delivery/TestWindowShow.h"

#include <cstdio>
#include <initializer_list>

#include "TestWindowWidgets.h"
#include "delivery/AnswerField.h"
#include "delivery/CellGroup.h"
#include "delivery/DisplayContext.h"
#include "delivery/DocumentView.h"
#include "delivery/ExamSession.h"
#include "delivery/PageView.h"
#include "delivery/QuestionCells.h"
#include "delivery/TestWindow.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "plot/PlotFrame.h"
#include "richtext/core/Lorim.h"
#include "richtext/core/LorimQueries.h"
#include "toolkit/Drawing.h"
#include "toolkit/Print.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

void ReplaceAll(std::string& text, std::string_view needle, std::string_view replacement) {
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + replacement.size())) {
    text.replace(at, needle.size(), replacement);
  }
}

// The output is cut to 15 characters plus the null; a "%3d" value pads to at least three columns.
std::string Formatted(const char* format, int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// panel must not be null; a missing child name is ignored.
void SetShown(toolkit::Widget* panel, std::string_view name, bool shown) {
  toolkit::Widget* widget = panel->Find(name);
  if (widget == nullptr) return;
  if (shown) {
    widget->Show();
  } else {
    widget->Hide();
  }
}

void HideAll(toolkit::Widget* panel, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) SetShown(panel, name, false);
}

}  // namespace

// Picks the pattern, then fills it. The current number is right-aligned in three columns and the
// total is left-aligned in three, so with 4 of 12 the text after the total keeps its place for
// values up to 999. A position-only counter leaves out the unanswered count; ~points is replaced
// even when the pattern has no such placeholder.
std::string CounterText(const CounterFigures& figures) {
  std::string text;
  if (figures.positionOnly) {
    text = "#~current of ~total";
  } else if (figures.questionPoints) {
    text = "#~current of ~total  ~points points     # Unanswered: ~unanswered";
  } else {
    text = "#~current of ~total     # Unanswered: ~unanswered";
  }
  ReplaceAll(text, "~current", Formatted("%3d", figures.current));
  ReplaceAll(text, "~total", Formatted("%-3d", figures.total));
  ReplaceAll(text, "~points", Formatted("%3d", figures.points));
  // The blank keeps the columns after it where they are.
  if (figures.points == 1) ReplaceAll(text, "1 points", "1 point ");
  ReplaceAll(text, "~unanswered", Formatted("%3d", figures.unanswered));
  return text;
}

std::string TimeRemainingText(std::string_view timeLeft) {
  // An empty time gives an empty text, which clears the area when it is set.
  if (timeLeft.empty()) return std::string();
  return "Time remaining: " + std::string(timeLeft);
}

// For example, 7 correct at 70 percent gives "7 correct 70%".
std::string PercentScoreText(int correct, int percent) {
  std::string text = "~correct correct ~percent%";
  ReplaceAll(text, "~correct", std::to_string(correct));
  ReplaceAll(text, "~percent", std::to_string(percent));
  return text;
}

// Returns true only when the text really changed, which lets the timer tick skip a window update.
bool SetChangedText(toolkit::Widget* area, std::string_view text) {
  if (area == nullptr || area->Text() == text) return false;
  area->SetText(text);
  return true;
}

// Sets the buttons of a panel for the session mode; every mode without its own case uses the
// default. Only the buttons named in a case are touched, and all others keep their state.
void ApplyModeToPanel(toolkit::Widget* panel, int16_t mode, bool instPrint, int firstQuestionVariants) {
  if (panel == nullptr) return;
  switch (mode) {
    case kModeTutorial:
      HideAll(panel, {"PButCheck", "PButScore", "PButRegen", "PButSave"});
      SetShown(panel, "PButPrint", instPrint);
      return;
    case kModePreview: {
      SetShown(panel, "PButCheck", true);
      SetShown(panel, "PButRegen", true);
      if (toolkit::Widget* regenerate = panel->Find("PButRegen")) {
        // Regenerating is offered only when the first question has more than one variant;
        // firstQuestionVariants is 0 when there is no first question.
        if (firstQuestionVariants > 1) {
          regenerate->Enable();
        } else {
          regenerate->Disable();
        }
      }
      HideAll(panel, {"PButNext", "PButPrevious", "PButScore", "PButSummary", "PButMark", "PButExit",
                      "PButSave", "PButPrint"});
      return;
    }
    case kModeEdit:
      HideAll(panel, {"PButSummary", "PButCheck", "PButRegen", "PButMark", "PButExit", "PButScore"});
      return;
    default:
      HideAll(panel, {"PButExit", "PButCheck", "PButRegen", "PButSave"});
      SetShown(panel, "PButPrint", instPrint);
      return;
  }
}

// The check button and the four navigation buttons are never shown together: a checkable question
// shows only Check, and any other shows only navigation.
void ShowTutorialButtons(toolkit::Widget* panel, bool checkable) {
  if (panel == nullptr) return;
  SetShown(panel, "PButCheck", checkable);
  for (std::string_view name : {"PButPrevious", "PButNext", "PButSummary", "PButMark"})
    SetShown(panel, name, !checkable);
}

// ---- The test window.

namespace {

constexpr char kTimerName[] = "hh";
// The timer period in milliseconds, one tick per second.
constexpr int kTimerPeriod = 1000;
// The answer highlight outside a scored question or a review that hides
// the correct answers.
constexpr int32_t kPlainAnswerColor = 2;

// The page view a page area works on (its owner object), or null.
PageView* ViewOf(toolkit::Widget* area) {
  // Every owner set on a page area in these files is a PageView, which this cast relies on.
  return area != nullptr ? static_cast<PageView*>(area->Owner()) : nullptr;
}

// Walks the cells below cell and lists the answer cells among them, moved
// from page to widget coordinates.
void ListAnswerCells(LayoutCell* cell, bool trueFalse, toolkit::Widget* area, int question,
                     toolkit::AnswerCellList& list) {
  // Only container cells are walked; a leaf passed in adds nothing. The walk stops adding when the
  // list holds kMostEntries entries.
  auto* container = dynamic_cast<ContainerCell*>(cell);
  if (container == nullptr) return;
  int answers = 0;
  for (int32_t i = 0; i < container->CountChildren() && list.count < toolkit::AnswerCellList::kMostEntries;
       ++i) {
    LayoutCell* child = container->ChildAt(i);
    int kind = 0;
    int choice = 0;
    if (dynamic_cast<ChoiceMarkCell*>(child) != nullptr) {
      // A true/false question may be shown as two choices.
      kind = trueFalse ? toolkit::AnswerCellList::kTrueFalse : toolkit::AnswerCellList::kChoiceMark;
      // Tags are 0-based, and the listed choice is 1-based.
      choice = child->GetTag() + 1;
    } else if (trueFalse && dynamic_cast<AnswerCell*>(child) != nullptr) {
      kind = toolkit::AnswerCellList::kTrueFalse;
      // answers is local to this call, so answer cells are numbered 1, 2, ... within each
      // container.
      choice = ++answers;
    }
    if (kind != 0) {
      const CellRect rect = child->GetRect();
      const toolkit::Rect inner = area->InnerRect();
      const toolkit::Point scroll = area->ScrollPosition();
      toolkit::AnswerCellList::Entry& entry = list.entries[list.count++];
      // Page coordinates become widget coordinates by adding the border offset and subtracting the
      // scroll; this is the reverse of PageAreaMouseDown.
      entry = {question,   kind,       choice, rect.x + inner.left - scroll.x, rect.y + inner.top - scroll.y,
               rect.width, rect.height};
    }
    // Every child is walked, including those just listed, so nested answer cells are found too.
    ListAnswerCells(child, trueFalse, area, question, list);
  }
}

// Whether a character draws no ink at the start of a text. Other control
// units stand for objects (equations, fields, pictures), which draw.
bool IsBlankUnit(uint16_t unit) {
  switch (unit) {
    case u'\t':
    case u'\n':
    case 0x0B:
    case 0x0C:
    case u'\r':
    case u' ':
    case 0xA0:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// Where the text's layout at the width puts its first glyph, relative to the
// text's own top left, and its first units from there; false when the
// text has no glyph near its start.
bool FindFirstGlyph(const TextRef& text, int32_t width, toolkit::TextCellList::Entry& entry) {
  // Blanks further in than this are no text's start.
  constexpr int32_t kMostLeadingBlanks = 256;
  model::MTextLock lock(text);
  const lm_ref doc = lock.GetDocument();
  if (!doc) return false;
  // The layout width is set to the cell's width, so the first glyph's box matches the position the
  // cell draws it at.
  text->SetLayoutWidth(width);
  const int32_t size = lmTextSize(doc);
  lmPaginateNow(doc, size, 0);
  uint16_t units[2] = {};
  int32_t first = 0;
  // Leading blanks are skipped. The scan stops at the text's end, after kMostLeadingBlanks units,
  // or when a unit cannot be read.
  while (first < size && first < kMostLeadingBlanks && lmCharByte(doc, first, units) > 0 &&
         IsBlankUnit(units[0]))
    ++first;
  // A text that is all blanks, or whose blanks reach the limit, reports no glyph.
  if (first >= size || first >= kMostLeadingBlanks) return false;
  rectangle box{};
  lmCharacterRect(doc, first, /*in_window=*/0, /*scale=*/0, &box);
  entry.glyphLeft = box.left;
  entry.glyphTop = box.top;
  entry.glyphWidth = box.right - box.left;
  entry.glyphHeight = box.bottom - box.top;
  int count = 0;
  // Up to kTextUnits units are copied from the first glyph on, stopping early at a unit that
  // cannot be read.
  for (int32_t at = first; at < size && count < toolkit::TextCellList::kTextUnits; ++at) {
    const int32_t length = lmCharByte(doc, at, units);
    if (length <= 0) break;
    // An object shows as the character that stands for one.
    const char16_t unit = static_cast<char16_t>(units[0]);
    entry.text[count++] = IsBlankUnit(unit) ? u' ' : unit < 0x20 ? u'\uFFFC' : unit;
  }
  entry.text[count] = 0;
  return true;
}

// Walks the cells below cell and lists the formatted texts among them, the
// question's own and each answer's, moved from page to widget coordinates.
void ListTextCells(LayoutCell* cell, int answer, toolkit::Widget* area, int question, int& answers,
                   toolkit::TextCellList& list) {
  // Texts in the question itself get answer 0. Descending into an AnswerCell takes the next number
  // from the shared answers counter, so answers are numbered in page order across all pages, and
  // texts nested in an answer keep its number.
  auto* container = dynamic_cast<ContainerCell*>(cell);
  if (container == nullptr) return;
  for (int32_t i = 0; i < container->CountChildren() && list.count < toolkit::TextCellList::kMostEntries;
       ++i) {
    LayoutCell* child = container->ChildAt(i);
    if (auto* text = dynamic_cast<RichTextCell*>(child); text != nullptr && text->GetDocument().IsSet()) {
      const CellRect rect = child->GetRect();
      const toolkit::Rect inner = area->InnerRect();
      const toolkit::Point scroll = area->ScrollPosition();
      toolkit::TextCellList::Entry& entry = list.entries[list.count++];
      // Cleared first, so a text without a glyph leaves the glyph fields at zero and hasGlyph
      // false.
      entry = {};
      entry.question = question;
      entry.answer = answer;
      entry.left = rect.x + inner.left - scroll.x;
      entry.top = rect.y + inner.top - scroll.y;
      entry.width = rect.width;
      entry.height = rect.height;
      entry.hasGlyph = FindFirstGlyph(text->GetDocument(), rect.width, entry);
      if (entry.hasGlyph) {
        // FindFirstGlyph gives a position relative to the text; adding the cell's widget position
        // makes it widget-relative like the rest of the entry.
        entry.glyphLeft += entry.left;
        entry.glyphTop += entry.top;
      }
      // A text cell is not searched for further texts inside it.
      continue;
    }
    ListTextCells(child, dynamic_cast<AnswerCell*>(child) != nullptr ? ++answers : answer, area, question,
                  answers, list);
  }
}

std::string Utf8Of(const shell::UnicodeString& text) {
  // Times and counts are plain ASCII; anything else reads as the system
  // code page, which shares ASCII with UTF-8.
  return text.SystemText();
}

// The answer field over the widget, or null.
AnswerField* BoundFieldOf(const TestWindow& window, const toolkit::Widget* input) {
  // Both bound answer fields (0 and 1) are checked; a widget bound to neither gives null.
  for (int which = 0; which < 2; ++which) {
    AnswerField* field = window.BoundAnswerField(which);
    if (field != nullptr && field->GetWidget() == input) return field;
  }
  return nullptr;
}

}  // namespace

// Each mode predicate is false while there is no session.
bool TestWindow::IsTutorialMode() const {
  return examSession != nullptr && examSession->GetMode() == kModeTutorial;
}
bool TestWindow::IsPreviewMode() const {
  return examSession != nullptr && examSession->GetMode() == kModePreview;
}
bool TestWindow::IsEditMode() const { return examSession != nullptr && examSession->GetMode() == kModeEdit; }
bool TestWindow::IsPrintMode() const {
  return examSession != nullptr && examSession->GetMode() == kModePrint;
}

bool TestWindow::IsReviewing() const {
  if (examSession == nullptr || toolkitWindow == nullptr) return false;
  toolkit::Widget* replay = toolkitWindow->Find("PanelReplay");
  // Reviewing means the session's page area lies inside the replay panel.
  return replay != nullptr && IsWithin(examSession->GetPageArea(), replay);
}

bool TestWindow::HasContent() const {
  return examSession != nullptr || documentView != nullptr || errorView != nullptr;
}

AnswerField* TestWindow::GetAnswerField() {
  toolkit::Widget* area = examSession != nullptr ? examSession->GetPageArea() : nullptr;
  // Without a session page area, the test panel's area is used. The field is found only while its
  // SPanlInput sibling is visible.
  if (area == nullptr && toolkitWindow != nullptr) area = FindIn(toolkitWindow->Find("PanelTest"), "SPanl1");
  toolkit::Widget* input = FindIn(area != nullptr ? area->Parent() : nullptr, "SPanlInput");
  if (input == nullptr || !input->IsVisible()) return nullptr;
  return BoundFieldOf(*this, input);
}

void TestWindow::SaveCurrentAnswer() {
  AnswerField* field = GetAnswerField();
  // A field without its control holds no answer: handing its empty text
  // to the exam would remove the answer stored before.
  if (examSession == nullptr || field == nullptr || !field->HasControl()) return;
  examSession->SetStudentAnswer(examSession->GetCurrentQuestion(), field->GetDocument());
  // The document is read and handed to the exam before the field is detached with an empty
  // reference.
  field->Detach(TextRef());
}

bool TestWindow::IsCurrentAnswered() {
  if (examSession == nullptr) return false;
  const int current = examSession->GetCurrentQuestion();
  // For kind 2 questions, which ShowQuestion gives the typed-answer field, the field's live
  // document decides, so unsaved typing counts as answered. Other kinds ask the exam for their
  // status text.
  if (examSession->GetQuestionKind(current) == 2) {
    AnswerField* field = GetAnswerField();
    if (field == nullptr) return false;
    TextRef document = field->GetDocument();
    return document.IsSet() && document->HasText();
  }
  return examSession->GetQuestionStatusText(current) == shell::UnicodeString("ANSWERED");
}

void TestWindow::UpdateTutorialButtons() {
  if (!IsTutorialMode()) return;
  toolkit::Widget* area = examSession->GetPageArea();
  if (area == nullptr) return;
  // Check is offered only for an answered question that has not been scored yet.
  const bool checkable = IsCurrentAnswered() && !examSession->IsScoredAt(examSession->GetCurrentQuestion());
  ShowTutorialButtons(area->Parent(), checkable);
}

void TestWindow::ApplyModeToButtons() {
  if (examSession == nullptr || toolkitWindow == nullptr) return;
  int variants = 0;
  if (model::CArxCountedRef<model::MQuestion> first = ExamSession::QuestionOf(examSession->GetQuestion(1));
      first.IsSet()) {
    variants = first->GetVariantCount();
  }
  // Only the test panel's buttons are set; variants come from question 1 alone.
  ApplyModeToPanel(toolkitWindow->Find("PanelTest"), examSession->GetMode(), instPrint, variants);
}

// Refreshes the tutorial buttons, the counter, the percent score, the bookmark icon and the time
// in the panel holding the page area. A panel missing any of these areas simply skips it.
void TestWindow::UpdateCounter() {
  if (examSession == nullptr) return;
  UpdateTutorialButtons();
  toolkit::Widget* area = examSession->GetPageArea();
  toolkit::Widget* panel = area != nullptr ? area->Parent() : nullptr;
  const int current = examSession->GetCurrentQuestion();
  if (toolkit::Widget* counter = FindIn(panel, "TAreaCurrentQuestion")) {
    CounterFigures figures;
    // Reviews and edit mode show only the position, with no unanswered count.
    figures.positionOnly = IsReviewing() || IsEditMode();
    figures.questionPoints = examSession->UsesQuestionPoints();
    figures.current = current;
    figures.total = examSession->GetQuestionCount();
    figures.points = examSession->GetQuestionPoints(current);
    figures.unanswered = examSession->CountUnanswered();
    counter->SetText(CounterText(figures));
  }
  if (toolkit::Widget* score = FindIn(panel, "TAreaPercentScore")) {
    score->SetText(PercentScoreText(examSession->GetCorrectCount(), examSession->GetPercentScore()));
  }
  SetShown(FindIn(panel, "IAreaBookmark"), examSession->IsMarked(current));
  UpdateTimer(examSession->GetTimeLeftText());
}

bool TestWindow::UpdateTimer(const shell::UnicodeString& timeLeft) {
  toolkit::Widget* area = examSession != nullptr ? examSession->GetPageArea() : nullptr;
  toolkit::Widget* panel = area != nullptr ? area->Parent() : nullptr;
  if (panel == nullptr && toolkitWindow != nullptr) panel = toolkitWindow->Find("PanelTest");
  // Returns whether the time text changed, so the timer tick can skip redrawing.
  return SetChangedText(FindIn(panel, "TAreaTimeRemaining"), TimeRemainingText(Utf8Of(timeLeft)));
}

bool TestWindow::StartTimer(toolkit::Widget* pageArea) {
  // Once StopTimer has set timerStopped, this refuses to start until that flag is cleared. It also
  // refuses while a timer is already running.
  if (pageArea == nullptr || timerRunning || timerStopped) return false;
  pageArea->StartTimer(kTimerName, kTimerPeriod);
  timerRunning = true;
  return true;
}

// timerStopped is set even when the area has no timer, so a later StartTimer is refused either
// way.
void TestWindow::StopTimer(toolkit::Widget* pageArea) {
  timerStopped = true;
  if (pageArea != nullptr && pageArea->HasTimer(kTimerName)) {
    pageArea->StopTimer(kTimerName);
    timerRunning = false;
  }
}

// The scroll extent is the view's page size, or the area's own bounds when it has no view, which
// leaves nothing to scroll. The scroll goes back to the top left.
void TestWindow::RefreshPageArea(toolkit::Widget* pageArea, bool updateNow) {
  if (pageArea == nullptr) return;
  if (PageView* view = ViewOf(pageArea)) {
    const CellRect size = view->GetRect();
    pageArea->SetExtent(size.width, size.height);
  } else {
    pageArea->SetExtent(pageArea->Bounds().width, pageArea->Bounds().height);
  }
  pageArea->SetScrollPosition(0, 0);
  pageArea->Invalidate();
  if (updateNow) toolkit::UpdateWindows();
}

void TestWindow::ShowQuestion(int number, bool updateNow) {
  if (examSession == nullptr) return;
  toolkit::Widget* area = examSession->GetPageArea();
  toolkit::Widget* panel = area != nullptr ? area->Parent() : nullptr;
  toolkit::Widget* input = FindIn(panel, "SPanlInput");
  toolkit::Widget* palette = FindIn(panel, "PanelPalette");
  toolkit::Widget* prompt = FindIn(panel, "TAreaPrompt");
  toolkit::Widget* languagePanel = FindIn(panel, "PanelLanguage");
  toolkit::Widget* languageButton = FindIn(panel, "IButLanguage");

  if (IsReviewing()) {
    // During a review the window's display choices apply, and the correct-answer colour is used
    // only while correct answers are shown.
    examSession->SetShowCorrectAnswers(correctAnswer);
    examSession->SetAnswerColor(correctAnswer ? static_cast<int32_t>(answerColor) : kPlainAnswerColor);
    examSession->SetShowStudentAnswer(studentAnswer);
    examSession->SetShowExplanations(explanations);
  } else {
    // This must come before examSession->ShowQuestion, while the question being left is still
    // current, or the typed answer would be stored under the new number.
    SaveCurrentAnswer();
    const bool scored = examSession->IsScoredAt(number);
    // Outside a review, the answer colour and explanations depend on whether the question about to
    // be shown is scored.
    examSession->SetAnswerColor(scored ? static_cast<int32_t>(answerColor) : kPlainAnswerColor);
    examSession->SetShowExplanations(scored);
    examSession->SetShowStudentAnswer(true);
  }

  examSession->ShowQuestion(number);

  bool takesInput = false;
  if (input != nullptr && area != nullptr) {
    // r starts as the page area's bounds and is resized to make room for the input, palette and
    // prompt.
    toolkit::Rect r = area->Bounds();
    const toolkit::Rect f = input->Bounds();
    if (IsEditMode()) {
      input->Hide();
      // The palette is moved to the top of the area only when it does not already end where the
      // area starts, so a repeated call does not push the area down again.
      if (palette != nullptr && palette->Bounds().Bottom() != r.top) {
        const int height = palette->Bounds().height;
        palette->Show();
        palette->SetBounds({r.left, r.top, r.width, height});
        r.top += height;
        r.height -= height;
      }
      SetShown(prompt, false);
      // The area reaches down to where the hidden input ends; with the area top at 40 and the
      // input bottom at 400 the height is 360.
      r.height = f.Bottom() - r.top;
      FillPalette(number);
    } else if (examSession->GetQuestionKind(number) == 2) {
      if (AnswerField* field = BoundFieldOf(*this, input)) {
        // A scored question's answer can be read but not changed.
        field->SetReadOnly(examSession->IsScoredAt(number));
        field->SetDocument(examSession->GetStudentAnswer(number));
        field->CheckLength();
        field->TakeFocusOnDraw();
      }
      input->Invalidate(/*withBorder=*/false);
      if (palette != nullptr) {
        SetShown(languagePanel, true);
        SetShown(languageButton, true);
        // The language button shows the current language's icon.
        SetLanguageIcon();
        if (FillPalette(number)) {
          // The area ends one pixel above the palette: with the area top at 40 and the palette top
          // at 300, the height is 259.
          r.height = palette->Bounds().top - r.top - 1;
          palette->Show();
          palette->Invalidate();
        } else {
          const int below = languagePanel != nullptr ? languagePanel->Bounds().top : f.top;
          // Without palette content, the area ends three pixels above the language panel, or above
          // the input when there is no language panel.
          r.height = below - r.top - 3;
          palette->Hide();
        }
      } else {
        r.height = f.top - r.top - 3;
      }
      input->Show();
      SetShown(prompt, true);
      answerFilter = examSession->GetAnswerFilter(number);
      takesInput = true;
    } else {
      input->Hide();
      if (palette != nullptr) {
        palette->Hide();
        SetShown(languagePanel, false);
        SetShown(languageButton, false);
      }
      SetShown(prompt, false);
      // Questions without a typed answer give the input's space to the page.
      r.height = f.Bottom() - r.top;
    }
    // A resource file whose areas overlap gets an empty page area, never a
    // negative height.
    if (r.height < 0) r.height = 0;
    area->SetBounds(r);
  }
  // The browser's keys go to the text engine only while an answer can be
  // typed.
  SetLorimEvents(takesInput);

  UpdateCounter();
  RefreshPageArea(area, updateNow);
}

void TestWindow::ShowError(const char* text, const char* title, bool showReturn) {
  toolkit::Widget* panel = toolkitWindow != nullptr ? toolkitWindow->Find("PanelError") : nullptr;
  if (panel == nullptr) return;
  // A title of "none" clears the title, an empty title keeps the resource's title, and a null
  // title leaves it as it is.
  if (toolkit::Widget* titleArea = panel->Find("TAreaTitle1"); titleArea != nullptr && title != nullptr) {
    if (std::string_view(title) == "none") {
      titleArea->SetText("");
    } else if (*title != '\0') {
      titleArea->SetText(title);
    }
  }
  // The return button is only ever hidden here, never shown again.
  if (!showReturn) SetShown(panel->Find("PButReturn"), false);

  const std::string_view html = text != nullptr ? std::string_view(text) : std::string_view();
  TextRef message(new model::MFormattedText());
  message->RemoveReference();
  message->Import(html.data(), static_cast<int32_t>(html.size()), model::kHtmlKind);
  // A message that imports to nothing leaves the panel hidden and the old view in place.
  if (!message->HasText()) return;
  if (displayContext == nullptr) displayContext = new DisplayContext();
  toolkit::Widget* area = panel->Find("SPanl1");
  if (errorView != nullptr) {
    // The area stops owning the old view before the view is deleted, so it never points at freed
    // memory.
    if (area != nullptr && area->Owner() == errorView) area->SetOwner(nullptr);
    delete errorView;
    errorView = nullptr;
  }
  errorView = new DocumentView(message, displayContext);
  if (area != nullptr) {
    errorView->Build(area);
    area->SetOwner(static_cast<PageView*>(errorView));
    RefreshPageArea(area, /*updateNow=*/false);
  }
  panel->Show();
}

// Any widget whose window has no TestWindow gets the default handling. Clicks are passed to
// PageAreaMouseDown; the other cases handle printing, resizing, the test timer, the cell lists and
// drawing.
std::intptr_t TestWindow::PageAreaProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  toolkit::Window* window = widget->GetWindow();
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr) return widget->DefaultProc(event, data);
  PageView* view = ViewOf(widget);
  switch (event) {
    case toolkit::kEventMouseDown:
      return self->PageAreaMouseDown(widget, data);
    case toolkit::kEventPrintRange: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      auto* range = reinterpret_cast<toolkit::PrintRange*>(data);
      PageView* printed = self->PrintView();
      if (printed == nullptr || range == nullptr) return result;
      printed->SetContinuous();
      printed->Refresh(false);
      range->firstPage = 1;
      // The printed view is laid out as one continuous page run, and the range offered is every
      // one of its pages.
      range->lastPage = printed->GetPageCount();
      return result;
    }
    case toolkit::kEventPrintPage:
      if (PageView* printed = self->PrintView();
          printed != nullptr && data >= 1 && data <= printed->GetPageCount()) {
        printed->DrawPageInOwnArea(static_cast<int16_t>(data));
      }
      return 0;
    case toolkit::kEventResize: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      if (view == nullptr) return result;
      // While the window is hidden, the layout is only flagged and is done at the next draw
      // request.
      if (window->IsVisible()) {
        view->Refresh(false);
        self->RefreshPageArea(widget, /*updateNow=*/false);
      } else {
        // Laid out at the next draw, when the window shows.
        view->SetNeedsRefresh(true);
      }
      return result;
    }
    case toolkit::kEventTimer: {
      const char* name = reinterpret_cast<const char*>(data);
      if (name == nullptr || std::string_view(name) != kTimerName) return widget->DefaultProc(event, data);
      // Each tick clears timerRunning so that StartTimer below can start the next one.
      self->timerRunning = false;
      ExamSession* exam = self->examSession;
      if (exam == nullptr) return 0;
      if (exam->CheckTimeWarning()) {
        // After OnScore no new tick is started, so the timer ends here.
        OnScore(window);
        return 0;
      }
      if (self->UpdateTimer(exam->GetTimeLeftText())) toolkit::UpdateWindows();
      self->StartTimer(widget);
      return 0;
    }
    case toolkit::kEventListAnswerCells: {
      auto* list = reinterpret_cast<toolkit::AnswerCellList*>(data);
      ExamSession* exam = self->examSession;
      // Only the session's own page area answers; 0 means the list was not filled, and 1 means it
      // was.
      if (list == nullptr || view == nullptr || exam == nullptr || exam->GetPageArea() != widget) return 0;
      const int question = exam->GetCurrentQuestion();
      model::CArxCountedRef<model::MQuestion> shown = ExamSession::QuestionOf(exam->GetQuestion(question));
      // A true/false question's answer cells are listed as true/false entries rather than choice
      // marks.
      const bool trueFalse = shown.IsSet() && shown->GetKind() == model::kTrueFalse;
      list->count = 0;
      for (int32_t page = 1; page <= view->GetPageCount(); ++page) {
        ListAnswerCells(view->GetPage(page), trueFalse, widget, question, *list);
      }
      return 1;
    }
    case toolkit::kEventListTextCells: {
      auto* list = reinterpret_cast<toolkit::TextCellList*>(data);
      ExamSession* exam = self->examSession;
      if (list == nullptr || view == nullptr || exam == nullptr || exam->GetPageArea() != widget) return 0;
      const int question = exam->GetCurrentQuestion();
      list->count = 0;
      int answers = 0;
      for (int32_t page = 1; page <= view->GetPageCount(); ++page) {
        ListTextCells(view->GetPage(page), /*answer=*/0, widget, question, answers, *list);
      }
      return 1;
    }
    case toolkit::kEventDrawRequest: {
      const auto* request = reinterpret_cast<const toolkit::DrawRequest*>(data);
      // Only kind 1 requests on a visible window with a view are drawn here; all others get the
      // default handling.
      if (request == nullptr || request->kind != 1 || view == nullptr || !window->IsVisible()) {
        return widget->DefaultProc(event, data);
      }
      // Here the layout deferred by a resize on a hidden window is done.
      if (view->NeedsRefresh()) {
        view->Refresh(false);
        self->RefreshPageArea(widget, /*updateNow=*/false);
        view->SetNeedsRefresh(false);
      }
      const toolkit::Rect rect{request->left, request->top, request->width, request->height};
      if (toolkit::BeginDrawing(widget, &rect)) {
        // Plots drawn in the page use this window, and page 1 is drawn clipped to the requested
        // rectangle.
        plot::SetSharedPlotWidget(window);
        view->DrawPage(1, nullptr);
        toolkit::EndDrawing();
      }
      return 0;
    }
    default:
      return widget->DefaultProc(event, data);
  }
}

}  // namespace npoveq::delivery
