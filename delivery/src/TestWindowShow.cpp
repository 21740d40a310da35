// The test window's page areas, timer and message page, as far as the
// window's binding needs them.
// TODO [TEST-WINDOW]: showing a question, the counter and the page areas'
// events replace this file whole.
#include "delivery/AnswerField.h"
#include "delivery/ExamSession.h"
#include "delivery/TestWindow.h"
#include "model/MQuizOptions.h"

namespace npoveq::delivery {

namespace {

constexpr char kTimerName[] = "hh";

}  // namespace

bool TestWindow::HasContent() const {
  return examSession != nullptr || documentView != nullptr || errorView != nullptr;
}

bool TestWindow::StartTimer(toolkit::Widget* pageArea) {
  if (pageArea == nullptr || timerRunning || timerStopped) return false;
  pageArea->StartTimer(kTimerName, 1000);
  timerRunning = true;
  return true;
}

void TestWindow::StopTimer(toolkit::Widget* pageArea) {
  timerStopped = true;
  if (pageArea != nullptr && pageArea->HasTimer(kTimerName)) {
    pageArea->StopTimer(kTimerName);
    timerRunning = false;
  }
}

AnswerField* TestWindow::GetAnswerField() {
  toolkit::Widget* area = examSession != nullptr ? examSession->GetPageArea() : nullptr;
  if (area == nullptr && toolkitWindow != nullptr) {
    toolkit::Widget* test = toolkitWindow->Find("PanelTest");
    area = test != nullptr ? test->Find("SPanl1") : nullptr;
  }
  toolkit::Widget* panel = area != nullptr ? area->Parent() : nullptr;
  toolkit::Widget* input = panel != nullptr ? panel->Find("SPanlInput") : nullptr;
  if (input == nullptr || !input->IsVisible()) return nullptr;
  for (const std::unique_ptr<AnswerField>& field : answerFields) {
    if (field != nullptr && field->GetWidget() == input) return field.get();
  }
  return nullptr;
}

void TestWindow::ShowError(const char* text, const char* title, bool showReturn) {
  shell::TestWindow::ShowError(text, title, showReturn);
}

std::intptr_t TestWindow::PageAreaProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  return widget->DefaultProc(event, data);
}

}  // namespace npoveq::delivery
