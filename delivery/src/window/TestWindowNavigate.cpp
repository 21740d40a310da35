// Moving through a running test: the next and previous question, the mark,
// the question list of the go-to and summary panels with its note, the
// help page, the return buttons, and what a click in a page area does.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "TestWindowWidgets.h"
#include "base/PluginDirectories.h"
#include "delivery/DisplayContext.h"
#include "delivery/DocumentView.h"
#include "delivery/ExamSession.h"
#include "delivery/PageView.h"
#include "delivery/ResultsTableView.h"
#include "delivery/TestWindow.h"
#include "delivery/TestWindowNavigate.h"
#include "model/MFormattedText.h"
#include "model/MQuizOptions.h"
#include "shell/PluginFieldProvider.h"
#include "toolkit/Events.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"
#include "win32/WinBase.h"
#include "win32/WinNls.h"

namespace npoveq::delivery {

namespace {

constexpr char kHelpFileName[] = "npOVEQhelp.html";
// Far beyond any help page; a file larger than this is not one.
constexpr DWORD kLongestHelpFile = 16 * 1024 * 1024;

// Each search resumes just past the inserted text, so a replacement that itself contains the
// needle is not scanned again; for example "#total" becomes "12" and the search goes on after the
// "12".
void ReplaceAll(std::string& text, std::string_view needle, std::string_view replacement) {
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + replacement.size())) {
    text.replace(at, needle.size(), replacement);
  }
}

// Widget texts are UTF-8; the window keeps its texts in UTF-16.
shell::UnicodeString Utf16Of(const std::string& utf8) {
  // The first call only measures. With a length of -1 the count includes the terminating null, so
  // 1 means an empty string and 0 means the conversion failed; both give an empty result.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (length <= 1) return shell::UnicodeString();
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
  // length - 1 leaves the terminating null out of the text.
  return shell::UnicodeString(wide.c_str(), length - 1);
}

std::string Utf8Of(const shell::UnicodeString& text) {
  const int32_t count = text.Length();
  if (count <= 0) return std::string();
  const char16_t* units = text.Chars();
  // The unit count is passed explicitly, so no terminator is counted or written and the string's
  // size is exactly the UTF-8 byte count.
  const int length = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, units, count, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The whole help file of the plug-in directory; empty when it is missing,
// unreadable or not a help page's size.
std::string ReadHelpFile() {
  const shell::PathString path = shell::PluginDirPath(kHelpFileName);
  // The file is opened for reading only, and other readers may open it at the same time.
  HANDLE file = CreateFileW(path.Chars(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // The size must fit in 32 bits (high == 0) and must not exceed kLongestHelpFile; otherwise bytes
  // stays empty and an empty string is returned.
  if (size != INVALID_FILE_SIZE && high == 0 && size <= kLongestHelpFile) {
    bytes.resize(size);
    DWORD read = 0;
    // A zero-size file or a failed read sets read to 0, which empties bytes; a short read keeps
    // only the bytes actually read.
    if (size == 0 || !ReadFile(file, bytes.data(), size, &read, nullptr)) read = 0;
    bytes.resize(read);
  }
  // Every path that opened the file reaches this close.
  CloseHandle(file);
  return bytes;
}

}  // namespace

// Fills a note pattern with the figures. With 10 questions, 3 unanswered and points on with a
// total of 25, "#answered of #total #points" becomes "7 of 10 (25 points)". With points off,
// "#points" is removed entirely.
std::string GoToNoteText(std::string_view pattern, int questionCount, int unanswered, bool questionPoints,
                         int totalPoints) {
  std::string note(pattern);
  ReplaceAll(note, "#total", std::to_string(questionCount));
  ReplaceAll(note, "#points",
             questionPoints ? "(" + std::to_string(totalPoints) + " points)" : std::string());
  ReplaceAll(note, "#answered", std::to_string(questionCount - unanswered));
  return note;
}

// Handlers get the toolkit window and map it back to its TestWindow; without a window, a session
// or questions they do nothing.
void TestWindow::OnNext(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  ExamSession* exam = self != nullptr ? self->examSession : nullptr;
  if (exam == nullptr) return;
  const int count = exam->GetQuestionCount();
  if (count < 1) return;
  const int current = exam->GetCurrentQuestion();
  // From the last question (or from none) the test starts over.
  self->ShowQuestion(current >= 1 && current < count ? current + 1 : 1, /*updateNow=*/true);
}

void TestWindow::OnPrevious(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  ExamSession* exam = self != nullptr ? self->examSession : nullptr;
  if (exam == nullptr) return;
  const int count = exam->GetQuestionCount();
  if (count < 1) return;
  const int current = exam->GetCurrentQuestion();
  // This wraps the other way: with 5 questions, 1 goes to 5, and so does 0 or any number past the
  // count.
  self->ShowQuestion(current > 1 && current <= count ? current - 1 : count, /*updateNow=*/true);
}

// Numbers outside 1..count are ignored. After the question is shown, the panel holding the page
// area is shown (the test or the replay panel) and both list panels are hidden.
void TestWindow::ShowQuestionAt(int number) {
  if (examSession == nullptr || number < 1 || number > examSession->GetQuestionCount()) return;
  ShowQuestion(number, /*updateNow=*/true);
  toolkit::Widget* area = examSession->GetPageArea();
  SetShown(area != nullptr ? area->Parent() : nullptr, true);
  if (toolkitWindow != nullptr) {
    SetShown(toolkitWindow->Find("PanelSummary"), false);
    SetShown(toolkitWindow->Find("PanelGoTo"), false);
  }
  toolkit::UpdateWindows();
}

void TestWindow::OnMark(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  ExamSession* exam = self != nullptr ? self->examSession : nullptr;
  if (exam == nullptr) return;
  const int current = exam->GetCurrentQuestion();
  if (current < 1 || current > exam->GetQuestionCount()) return;
  // Toggles the mark. UpdateCounter then shows or hides the bookmark icon to match it.
  exam->SetMarked(current, !exam->IsMarked(current));
  self->UpdateCounter();
  toolkit::UpdateWindows();
}

void TestWindow::OnQuestionList(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  ExamSession* exam = self != nullptr ? self->examSession : nullptr;
  if (exam == nullptr || self->toolkitWindow == nullptr) return;
  toolkit::Widget* goTo = self->toolkitWindow->Find("PanelGoTo");
  if (goTo == nullptr) return;
  // What the student typed counts as answered in the note and the list.
  self->SaveCurrentAnswer();
  toolkit::Widget* note = goTo->Find("TAreaNote");
  // The note's resource text is kept the first time as the pattern, because SetText below
  // overwrites its placeholders; every later call fills the saved pattern again.
  if (self->goToNote.IsEmpty() && note != nullptr) self->goToNote = Utf16Of(note->Text());
  if (note != nullptr) {
    const bool points = exam->UsesQuestionPoints();
    // The points total is asked for only when question points are in use; otherwise 0 is passed
    // and "#points" is dropped.
    note->SetText(GoToNoteText(Utf8Of(self->goToNote), exam->GetQuestionCount(), exam->CountUnanswered(),
                               points, points ? exam->GetPointsTotal() : 0));
  }
  self->ShowGoTo(goTo);
  goTo->Show();
  // The go-to panel takes the place of the test panel; ShowQuestionAt reverses this.
  SetShown(self->toolkitWindow->Find("PanelTest"), false);
  toolkit::UpdateWindows();
}

// This is the review counterpart of OnQuestionList: the summary panel takes the place of the
// replay panel, and no answer is saved.
void TestWindow::OnReviewList(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr || self->examSession == nullptr || self->toolkitWindow == nullptr) return;
  toolkit::Widget* summary = self->toolkitWindow->Find("PanelSummary");
  if (summary == nullptr) return;
  self->ShowGoTo(summary);
  summary->Show();
  SetShown(self->toolkitWindow->Find("PanelReplay"), false);
  toolkit::UpdateWindows();
}

// One ResultsTableView is made on first use and reused for both list panels. It is rebuilt into
// the panel's SPanl1 area, which then owns it. A panel without that area is left as it is.
void TestWindow::ShowGoTo(toolkit::Widget* panel) {
  if (examSession == nullptr) return;
  toolkit::Widget* area = FindIn(panel, "SPanl1");
  if (area == nullptr) return;
  if (questionListView == nullptr) questionListView = new ResultsTableView(examSession);
  PageView* listPage = questionListView;
  // The list moves between the go-to and the summary panel: the area it
  // leaves keeps no view.
  if (toolkit::Widget* before = questionListView->GetPanel();
      before != nullptr && before != area && before->Owner() == listPage) {
    before->SetOwner(nullptr);
  }
  // Reviewing means the session's page area lies in the replay panel, as decided by IsReviewing.
  questionListView->SetReviewing(IsReviewing());
  questionListView->SetIcons(markIcon, correctIcon, incorrectIcon, youAreHereIcon);
  questionListView->Build(area);
  area->SetOwner(listPage);
  // The window is not updated here; each caller calls UpdateWindows after showing the panel.
  RefreshPageArea(area, /*updateNow=*/false);
}

void TestWindow::OnSummaryReturn(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr || self->examSession == nullptr) return;
  // This returns to the current question; ShowQuestionAt hides both list panels and shows the
  // panel holding the page area.
  self->ShowQuestionAt(self->examSession->GetCurrentQuestion());
}

void TestWindow::OnGoToReturn(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr || self->examSession == nullptr) return;
  // This does the same as OnSummaryReturn, for the go-to panel.
  self->ShowQuestionAt(self->examSession->GetCurrentQuestion());
}

void TestWindow::OnHelp(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr || self->examSession == nullptr || self->toolkitWindow == nullptr) return;
  self->ShowHelp();
  SetShown(self->toolkitWindow->Find("PanelHelp"), true);
  SetShown(self->toolkitWindow->Find("PanelTest"), false);
  toolkit::UpdateWindows();
}

// The help page is built at most once: a non-null helpView means it exists, and later calls only
// show the panel.
void TestWindow::ShowHelp() {
  if (helpView != nullptr || toolkitWindow == nullptr) return;
  const std::string html = ReadHelpFile();
  // A missing or empty file leaves the panel empty; the next Help tries
  // again.
  if (html.empty()) return;
  TextRef text(new model::MFormattedText());
  text->RemoveReference();  // made with one reference: the one above holds it
  text->Import(html.data(), static_cast<int32_t>(html.size()), model::kHtmlKind);
  // Text that imports to nothing builds no view either, so the next Help reads the file again.
  if (!text->HasText()) return;
  // The provider's count starts at 0: the reference taken here lets the
  // text's own references come and go without freeing it.
  auto* provider = new shell::PluginFieldProvider(Instance());
  provider->AddReference();
  text->EvaluateVariableFields(provider);
  provider->Release();
  text->SetVariableFieldsMode(1);
  // The display context is made on first need and shared with the error page's view.
  if (displayContext == nullptr) displayContext = new DisplayContext();
  helpView = new DocumentView(text, displayContext);
  if (toolkit::Widget* area = FindIn(toolkitWindow->Find("PanelHelp"), "SPanl1")) {
    helpView->Build(area);
    // The area owns the view, so clicks and drawing in it reach the help page.
    area->SetOwner(static_cast<PageView*>(helpView));
    RefreshPageArea(area, /*updateNow=*/false);
  }
}

void TestWindow::OnHelpReturn(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr || self->examSession == nullptr || self->toolkitWindow == nullptr) return;
  // The test panel is shown again without redrawing its question; it was hidden, not changed.
  SetShown(self->toolkitWindow->Find("PanelTest"), true);
  SetShown(self->toolkitWindow->Find("PanelHelp"), false);
  toolkit::UpdateWindows();
}

void TestWindow::OnErrorReturn(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  // No session is needed: only the error panel is hidden, and whatever panel lies under it stays
  // as it was.
  if (self == nullptr || self->toolkitWindow == nullptr) return;
  SetShown(self->toolkitWindow->Find("PanelError"), false);
  toolkit::UpdateWindows();
}

// Leaves no page area of the listed panels owned by any of the four views. Areas owned by anything
// else are untouched.
void TestWindow::DisownPageAreas() {
  if (toolkitWindow == nullptr) return;
  const PageView* const views[] = {errorView, helpView, questionListView, documentView};
  for (const char* name : {"PanelTest", "PanelReplay", "PanelSummary", "PanelGoTo", "PanelScores",
                           "PanelHelp", "PanelError", "PanelIWK"}) {
    toolkit::Widget* area = FindIn(toolkitWindow->Find(name), "SPanl1");
    if (area == nullptr || area->Owner() == nullptr) continue;
    for (const PageView* view : views) {
      if (view != nullptr && area->Owner() == view) area->SetOwner(nullptr);
    }
  }
}

std::intptr_t TestWindow::PageAreaMouseDown(toolkit::Widget* area, std::intptr_t data) {
  // The default handling runs first in every case, and its result is what this returns.
  const std::intptr_t result = area->DefaultProc(toolkit::kEventMouseDown, data);
  toolkit::Window* window = area->GetWindow();
  auto* view = static_cast<PageView*>(area->Owner());
  // Nothing more happens while the pointer is captured, when the area has no view, or while the
  // window is hidden.
  if (window == nullptr || window->Capture() != nullptr || view == nullptr || !window->IsVisible()) {
    return result;
  }
  // A review only shows answers; a scored question keeps its answer.
  if (IsWithin(area, toolkitWindow != nullptr ? toolkitWindow->Find("PanelReplay") : nullptr)) return result;
  toolkit::Widget* test = toolkitWindow != nullptr ? toolkitWindow->Find("PanelTest") : nullptr;
  if (IsWithin(area, test) && examSession != nullptr &&
      examSession->IsScoredAt(examSession->GetCurrentQuestion())) {
    return result;
  }
  // The page is drawn inside the border, moved by the scroll offsets.
  const toolkit::Rect inner = area->InnerRect();
  const toolkit::Point scroll = area->ScrollPosition();
  // Widget coordinates become page coordinates. A click at x = 50 with inner.left = 2 and scroll.x
  // = 100 lands at page x 148. ListAnswerCells in TestWindowShow.cpp does the reverse move.
  const CellPoint point{toolkit::PointX(data) - inner.left + scroll.x,
                        toolkit::PointY(data) - inner.top + scroll.y};
  view->Click(point.x, point.y);
  toolkit::Widget* panel = area->Parent();
  if (panel != nullptr &&
      (toolkit::SameName(panel->Name(), "PanelSummary") || toolkit::SameName(panel->Name(), "PanelGoTo"))) {
    // A heading, an empty row or the pointer column carries no question.
    LayoutCell* hit = view->HitTest(point);
    // The hit cell's tag is taken as a question number; ShowQuestionAt ignores a number outside
    // the question range.
    if (hit != nullptr) ShowQuestionAt(hit->GetTag());
    return result;
  }
  // A click on the page may have changed the answer, so the counter and the tutorial buttons are
  // refreshed.
  UpdateCounter();
  toolkit::UpdateWindows();
  return result;
}

}  // namespace npoveq::delivery
