#include "delivery/QuestionPageView.h"

#include <new>

#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/ExamSession.h"
#include "delivery/QuestionCells.h"
#include "delivery/WidgetAreas.h"
#include "model/MExam.h"
#include "model/MQuestion.h"
#include "store/ArxFailure.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

// Logging may itself run short of memory; then the note is lost.
void NoteLayoutFailure(int32_t position) noexcept {
  try {
    shell::LogMessage("Question %d could not be laid out: out of memory\n", static_cast<int>(position));
  } catch (...) {
  }
}

}  // namespace

QuestionPageView::QuestionPageView(ExamSession* exam) : exam_(exam) {
  if (exam_) examObject_ = model::CArxCountedRef<model::MProblemSet>(exam_->GetExam().Get());
}

QuestionPageView::~QuestionPageView() { examObject_.Release(); }

DisplayContext* QuestionPageView::GetDisplayContext() {
  return exam_ ? static_cast<DisplayContext*>(exam_) : PageView::GetDisplayContext();
}

int32_t QuestionPageView::PageWidth() {
  const int32_t resolution = LayoutResolution();
  toolkit::Widget* area = exam_ ? exam_->GetPageArea() : nullptr;
  if (area == nullptr) return 5 * resolution;
  return area->Bounds().width - 16 - resolution / 2;
}

DrawingArea* QuestionPageView::EnsureArea() {
  if (GetArea() == nullptr) SetArea(new PanelArea(exam_ ? exam_->GetPageArea() : nullptr));
  return GetArea();
}

CellRect QuestionPageView::GetRect() {
  CellGroup* page = GetPage(1);
  if (page == nullptr) return CellRect();
  // Read only: a page being filled may ask its view for this rect, and a
  // column made here would lie over what the page already holds.
  ContainerCell* column = page->GetCurrentColumn();
  const int32_t bottom = column ? column->GetFreeArea().y : page->GetFreeArea().y;
  return CellRect{0, 0, PageWidth(), bottom};
}

void QuestionPageView::DrawPage(int16_t page, DrawingArea* area) {
  if (CellGroup* group = GetPage(page)) group->Draw(GetArea());
}

void QuestionPageView::Refresh(bool redraw) { ShowQuestion(exam_ ? exam_->GetCurrentQuestion() : -1); }

void QuestionPageView::ShowQuestion(int32_t position) {
  try {
    // Store objects made for the layout fail into this frame.
    store::CArxFailureFrame frame;
    LayOut(position);
  } catch (const std::bad_alloc&) {
    // Better an empty page than a half-built one.
    ClearPages();
    NoteLayoutFailure(position);
  } catch (const store::ArxFailure& failure) {
    ClearPages();
    if (failure.Code() != store::kArxOutOfMemory)
      store::ArxFail(failure.Code(), failure.Message(), failure.Where());
    NoteLayoutFailure(position);
  }
}

void QuestionPageView::LayOut(int32_t position) {
  ClearPages();
  CellGroup* page = AddPage();
  if (page == nullptr || exam_ == nullptr) return;
  const NodeRef node = exam_->GetQuestion(position);
  if (node.IsNull()) return;
  // The question stays loaded while its cells are made.
  const model::CArxCountedRef<model::MQuestion> held = ExamSession::QuestionOf(node);
  auto* question = new QuestionCell(node, kQuestionPageFlags, 0);
  LayoutCell* cell = question;
  try {
    page->Place(cell, false, nullptr, false);
  } catch (...) {
    delete cell;  // null once the page holds it
    throw;
  }
  if (question->GetParent() == nullptr) {
    delete question;
    return;
  }
  question->BuildChildren(GetDisplayContext());
}

}  // namespace npoveq::delivery
