// The test window's command buttons and the hand-over of the results.
#include <cmath>
#include <cstdio>
#include <string>

#include "TestWindowWidgets.h"
#include "base/DateTimeText.h"
#include "base/MessageBoxes.h"
#include "base/PluginDirectories.h"
#include "delivery/BusyWindow.h"
#include "delivery/DisplayContext.h"
#include "delivery/DoneUrl.h"
#include "delivery/ExamSession.h"
#include "delivery/PrintPages.h"
#include "delivery/ReplayView.h"
#include "delivery/TestWindow.h"
#include "model/MExam.h"
#include "shell/BrowserPeer.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"
#include "shell/ResultFields.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

// Handles the test window's command buttons: scoring and exiting, checking and regenerating one
// question, reviewing, printing, and leaving for the page's done address. Each handler is static
// and gets the toolkit window. Most of them find the object and its exam through ExamOf and do
// nothing without an exam. Scoring fills the scores panel and posts the results behind a sending
// busy window, and IsSending reports that window so that clicks arriving during the post are
// ignored. The print handlers point printView at a stack view only while PrintPages runs.
constexpr char kScoreIncomplete[] = "Do you wish to score a test which is incomplete?";
constexpr char kSubmitIncomplete[] = "Do you wish to submit a test which is incomplete?";
constexpr char kAnswerCorrect[] = "Your answer is correct.";
constexpr char kAnswerIncorrect[] = "Sorry, your answer is incorrect.";
constexpr char kSessionComplete[] = R"(<CENTER><font face="Arial" size="2">Your test session is complete.)";
constexpr char kSendingMessage[] = "Sending file...";
constexpr int kSendingSteps = 100;

void SetAreaText(toolkit::Widget* panel, const char* name, const std::string& text) {
  if (toolkit::Widget* area = FindIn(panel, name)) area->SetText(text);
}

// "1 item", "2 items".
std::string Items(int count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

// The window's exam, or null (with the window itself left in self).
ExamSession* ExamOf(toolkit::Window* window, TestWindow*& self) {
  // self is set even when the exam is null, so callers may use it only after the exam check
  // passes.
  self = TestWindow::FromToolkitWindow(window);
  return self != nullptr ? self->Exam() : nullptr;
}

const char* DoneUrlOf(shell::PluginInstance* instance) {
  shell::PageParameters* parameters = instance != nullptr ? instance->Parameters() : nullptr;
  // Gives an empty text when there is no instance or no parameter set.
  return parameters != nullptr ? parameters->Get("doneurl") : "";
}

// Sends the browser to the page's "doneurl" in this frame. False when
// there is none, or when it was refused (and logged) as unsafe.
bool GoToDoneUrl(TestWindow& self) {
  shell::PluginInstance* instance = self.Instance();
  const char* url = DoneUrlOf(instance);
  if (*url == '\0') return false;
  // An unknown plugin directory is passed on as an empty text.
  if (!IsAllowedDoneUrl(url, shell::PluginDirectory() != nullptr ? shell::PluginDirectory() : "")) {
    // The page's own text: control characters would forge lines of the log.
    std::string shown(url);
    for (char& c : shown) {
      // Bytes below 0x20 and DEL become '?', so "a\nb" is logged as "a?b".
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    shell::LogMessage("The done address was refused: %s\n", shown.c_str());
    return false;
  }
  // The address opens in the plug-in's own frame; without a browser peer nothing opens, yet the
  // function still returns true.
  if (instance->Peer() != nullptr) instance->Peer()->GetURL(url, "_self", nullptr);
  return true;
}

}  // namespace

bool TestWindow::IsSending() const {
  // True from BeginSending until EndSending, and also while the instance itself reports that it is
  // sending results.
  return sendingBusy != nullptr || (Instance() != nullptr && Instance()->IsSendingResults());
}

void TestWindow::OnScore(toolkit::Window* window) {
  TestWindow* self = nullptr;
  ExamSession* exam = ExamOf(window, self);
  // The post's retry wait lets clicks and the timer through: they may not
  // score or post a second time.
  if (exam == nullptr || self->IsSending()) return;
  self->SaveCurrentAnswer();
  const bool timeUp =
      exam->HasTimeLimit() && shell::TimeTextToNumber(exam->GetTimeLeftText().SystemText(), false) == 0;
  if (exam->CountUnanswered() > 0 && !timeUp) {
    // In tutorial mode, the question asks about submitting rather than scoring.
    if (!self->AskYesNo("%s", self->IsTutorialMode() ? kSubmitIncomplete : kScoreIncomplete)) return;
    // The box let events through; the window may have closed meanwhile.
    exam = self->Exam();
    if (exam == nullptr || self->IsSending()) return;
  }
  // An exam that already has results is not scored again.
  if (exam->HasResults()) return;
  // When scores are not displayed, ShowScores has still posted the results, and the student goes
  // on through OnFinish.
  if (!self->ShowScores()) {
    OnFinish(window);
    return;
  }
  toolkit::Widget* scores = window->Find("PanelScores");
  // Without review, the review button and the TArea12 text are hidden.
  if (!self->review) {
    SetShown(FindIn(scores, "PButReview"), false);
    SetShown(FindIn(scores, "TArea12"), false);
  }
  SetShown(scores, true);
  SetShown(window->Find("PanelTest"), false);
  toolkit::UpdateWindows();
}

void TestWindow::OnExit(toolkit::Window* window) { OnScore(window); }

bool TestWindow::ShowScores() {
  // With no session, or with an exam that already has results, only the display setting is
  // returned and nothing is posted.
  if (examSession == nullptr) return displayScores;
  ExamSession* exam = examSession;
  if (exam->HasResults()) return displayScores;
  exam->GetResultsText();
  StopTimer(exam->GetPageArea());

  if (toolkit::Widget* panel = toolkitWindow != nullptr ? toolkitWindow->Find("PanelScores") : nullptr;
      panel != nullptr && displayScores) {
    const bool points = exam->UsesQuestionPoints();
    const int correct = exam->GetCorrectCount();
    const int count = exam->GetQuestionCount();
    const std::string percent = std::to_string(exam->GetPercentScore());
    SetAreaText(panel, "TArea7", Items(correct));
    SetAreaText(panel, "TArea8", Items(exam->GetNotCorrectCount()));
    SetAreaText(panel, "TArea10", Items(count));
    SetAreaText(panel, "TArea11",
                points ? std::to_string(correct) + "/" + std::to_string(count) : percent + "%");
    SetAreaText(panel, "TArea9", std::string(exam->GetElapsedTimeText().SystemText()) + " min.");
    std::string pointsCorrect, pointsIncorrect, pointsTotal, pointsPercent;
    // The four point areas get empty texts when the exam uses no points, which clears what they
    // held. For example, 15 of 20 points gives "15 pts", "5 pts", "20 pts" and "15/20 pts"
    // followed by the percent.
    if (points) {
      const int won = exam->GetPointsCorrect();
      const int total = exam->GetPointsTotal();
      pointsCorrect = std::to_string(won) + " pts";
      pointsIncorrect = std::to_string(total - won) + " pts";
      pointsTotal = std::to_string(total) + " pts";
      pointsPercent = std::to_string(won) + "/" + std::to_string(total) + " pts    " + percent + "%";
    }
    SetAreaText(panel, "TAreaPtsCorrect", pointsCorrect);
    SetAreaText(panel, "TAreaPtsIncorrect", pointsIncorrect);
    SetAreaText(panel, "TAreaPtsTotal", pointsTotal);
    SetAreaText(panel, "TAreaPercent", pointsPercent);
  }

  // Posted whether or not the scores are shown. The post may let the
  // window close: nothing of the exam is used after it.
  const shell::ResultValues values = exam->GetResultValues();
  BeginSending();
  if (shell::PluginInstance* instance = Instance()) instance->SendResults(values);
  EndSending();
  return displayScores;
}

void TestWindow::BeginSending() {
  // Any earlier sending window is deleted first, so only one exists at a time.
  delete sendingBusy;
  sendingBusy = new BusyWindow(kSendingMessage);
  sendingBusy->SetStepCount(kSendingSteps);
  sendingBusy->Show();
}

void TestWindow::SetSendingProgress(double percent) {
  if (sendingBusy == nullptr) return;
  // Cut, not rounded: 99.9 is not yet done.
  int step = 0;
  // For example, 99.9 gives 99 and 150 gives 100. A negative percent gives 0, and so does NaN,
  // since both comparisons fail for it.
  if (percent >= kSendingSteps) {
    step = kSendingSteps;
  } else if (percent > 0) {
    step = static_cast<int>(std::trunc(percent));
  }
  sendingBusy->SetPosition(step);
}

void TestWindow::EndSending() {
  delete sendingBusy;
  sendingBusy = nullptr;
}

void TestWindow::OnCheck(toolkit::Window* window) {
  TestWindow* self = nullptr;
  ExamSession* exam = ExamOf(window, self);
  if (exam == nullptr) return;
  self->SaveCurrentAnswer();
  const int current = exam->GetCurrentQuestion();
  // The answer counts as correct only when scoring returns exactly the text "CORRECT".
  const bool correct = exam->ScoreQuestion(current) == shell::UnicodeString("CORRECT");
  self->ReportError("%s", correct ? kAnswerCorrect : kAnswerIncorrect);
  // The exam is fetched again after the message, and the handler stops if the window no longer has
  // one.
  exam = self->Exam();
  if (exam == nullptr) return;
  // A preview lets the author answer the same question again.
  if (self->IsPreviewMode()) exam->UnscoreQuestion(current, false);
  // The same question is shown again at once, so its new state is drawn.
  self->ShowQuestion(current, /*updateNow=*/true);
}

void TestWindow::OnRegenerate(toolkit::Window* window) {
  TestWindow* self = nullptr;
  ExamSession* exam = ExamOf(window, self);
  if (exam == nullptr) return;
  const int current = exam->GetCurrentQuestion();
  // Unlike the preview path in OnCheck, this unscores with the regenerate flag set and then
  // redraws the same question.
  exam->UnscoreQuestion(current, /*alsoRegenerated=*/true);
  self->ShowQuestion(current, /*updateNow=*/true);
}

void TestWindow::OnReview(toolkit::Window* window) {
  TestWindow* self = nullptr;
  ExamSession* exam = ExamOf(window, self);
  if (exam == nullptr) return;
  toolkit::Widget* replay = window->Find("PanelReplay");
  // The page view is closed before the page area moves to the replay panel's SPanl1.
  exam->ClosePageView();
  exam->SetPageArea(FindIn(replay, "SPanl1"));
  if (model::CArxCountedRef<model::MExam> test = exam->GetExam(); test.IsSet()) {
    model::CArxCountedRef<model::MNode> outline =
        self->originalOrder ? test->GetRootNode() : test->GetStartNode();
    test->SetCurrentNode(outline.Get());
  }
  // Question 1 is shown without an immediate update; UpdateWindows below draws once the panels
  // have been swapped.
  self->ShowQuestion(1, /*updateNow=*/false);
  if (!self->printTest) SetShown(FindIn(replay, "PButPrint"), false);
  SetShown(replay, true);
  SetShown(window->Find("PanelScores"), false);
  toolkit::UpdateWindows();
}

void TestWindow::OnDoneUrl(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  // Does nothing until the window has content, and nothing further when the address is missing or
  // refused.
  if (self == nullptr || !self->HasContent()) return;
  GoToDoneUrl(*self);
}

void TestWindow::OnFinish(toolkit::Window* window) {
  TestWindow* self = FromToolkitWindow(window);
  if (self == nullptr) return;
  // A refused address still ends the test: the student sees it is over.
  if (GoToDoneUrl(*self)) return;
  // Without a usable address, the window shows the completion message in place of the test.
  self->ShowError(kSessionComplete, " ", false);
  toolkit::UpdateWindows();
}

void TestWindow::PrintTest(toolkit::Window* window) {
  TestWindow* self = nullptr;
  ExamSession* exam = ExamOf(window, self);
  // The print's busy window lets clicks through: one print at a time.
  if (exam == nullptr || self->printView != nullptr) return;
  // The context and the view live on the stack for the print run only, and printView is cleared
  // right after PrintPages returns.
  PrintDisplayContext context(exam);
  // Correct answers are printed only when the correctAnswer setting is on.
  context.SetShowCorrectAnswers(self->correctAnswer);
  ReplayView view(exam, &context);
  model::CArxCountedRef<model::MExam> test = exam->GetExam();
  view.SetExamObject(model::CArxCountedRef<model::MProblemSet>(test.Get()));
  self->printView = &view;
  PrintPages(exam->GetPageArea(), &exam->GetPrinterRecord(), /*showDialog=*/true, kPlainPrintMode,
             /*reuseSetup=*/false, std::string());
  self->printView = nullptr;
}

void TestWindow::PrintTestSummary(toolkit::Window* window) {
  TestWindow* self = nullptr;
  ExamSession* exam = ExamOf(window, self);
  if (exam == nullptr || self->printView != nullptr) return;
  // The summary prints from the scores panel's page area; without one, nothing prints.
  toolkit::Widget* area = FindIn(window->Find("PanelScores"), "SPanl1");
  if (area == nullptr) return;
  ScoresView view(exam);
  view.SetPanel(area);
  self->printView = &view;
  PrintPages(area, &exam->GetPrinterRecord(), /*showDialog=*/true, kPlainPrintMode, /*reuseSetup=*/false,
             std::string());
  self->printView = nullptr;
}

}  // namespace npoveq::delivery
