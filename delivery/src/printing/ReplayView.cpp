/*
 * Lays out an exam's questions as printed pages, each with a header holding the title and "Page n
 * of m" and a footer holding the student id and the end date and time. PrintedPageView builds
 * those two texts once per layout, shares them across pages, and takes paper size and margins from
 * the exam session, or zero without one. ReplayView walks the questions in order and carries what
 * a page could not show of a question on to the next page. Build runs LayOut through RunBuild, so
 * running out of memory clears the pages and is logged rather than thrown. The page total is
 * written into the header only after the last page.
 */
#include "delivery/ReplayView.h"

#include <new>

#include "base/DateTimeText.h"
#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/DrawingCells.h"
#include "delivery/ExamSession.h"
#include "delivery/QuestionCells.h"
#include "delivery/WidgetAreas.h"
#include "model/MExam.h"
#include "model/MQuestion.h"
#include "store/ArxFailure.h"
#include "textservices/SmartFields.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

using model::CArxCountedRef;
using model::MFormattedText;
using shell::UnicodeString;

namespace {

// Stop kinds of the shared texts: the right-aligned one at the page's
// right edge.
constexpr int32_t kRightStop = 3;

// Drops the reference the text was made with, leaving the returned ref to keep it alive.
CArxCountedRef<MFormattedText> NewPageText() {
  auto* made = new MFormattedText();
  CArxCountedRef<MFormattedText> held(made);
  made->RemoveReference();
  return held;
}

// A cell of the page that a page did not take is still the caller's.
void PlaceOrDrop(bool placed, LayoutCell* cell) {
  if (!placed) delete cell;
}

// Tells whether a placement that threw had already taken the cell.
bool Holds(const ContainerCell& page, const LayoutCell* cell) {
  for (int32_t i = 0; i < page.CountChildren(); ++i) {
    if (page.ChildAt(i) == cell) return true;
  }
  return false;
}

// Places the header or footer; one that a failure left outside the page
// goes with the failure.
template <class Place>
void PlaceOwned(CellGroup& page, LayoutCell* cell, Place place) {
  bool placed = false;
  try {
    placed = place();
  } catch (...) {
    if (!Holds(page, cell)) delete cell;
    throw;
  }
  PlaceOrDrop(placed, cell);
}

}  // namespace

// ---- The printed pages' common part.

PrintedPageView::PrintedPageView(ExamSession* exam) : exam_(exam) {}

PrintedPageView::~PrintedPageView() = default;

int32_t PrintedPageView::PageWidth() { return exam_ ? exam_->GetPaperWidth() : 0; }

int32_t PrintedPageView::PageHeight() { return exam_ ? exam_->GetPaperHeight() : 0; }

int16_t PrintedPageView::TopMargin() { return exam_ ? static_cast<int16_t>(exam_->GetTopMargin()) : 0; }

int16_t PrintedPageView::LeftMargin() { return exam_ ? static_cast<int16_t>(exam_->GetLeftMargin()) : 0; }

int16_t PrintedPageView::BottomMargin() { return exam_ ? static_cast<int16_t>(exam_->GetBottomMargin()) : 0; }

int16_t PrintedPageView::RightMargin() { return exam_ ? static_cast<int16_t>(exam_->GetRightMargin()) : 0; }

// The header and footer go too, so the next page rebuilds them with the current title, width and
// margins.
void PrintedPageView::ClearPages() {
  PageView::ClearPages();
  header_.Release();
  footer_.Release();
}

// The right stop sits one unit inside the text width: paper 950 wide with margins of 50 gives 849.
// The selection moves to the end so the page field goes in after "Page ".
void PrintedPageView::MakeHeader() {
  CArxCountedRef<MFormattedText> text = NewPageText();
  text->SetIndents(kRightStop, PageWidth() - LeftMargin() - RightMargin() - 1);
  text->AppendString((exam_ ? exam_->GetTitle() : UnicodeString()) + "\tPage ");
  const int32_t end = text->GetRawTextSize();
  text->SetSelection(end, end, 0);
  equation::PreparePageFields(text);
  text->AppendString(UnicodeString(" of ") + "\r");
  header_ = text;
}

// Without an exam the footer is only the line break. With one, the end time is turned into 12-hour
// form and pm chooses the " PM" or " AM" suffix.
void PrintedPageView::MakeFooter() {
  CArxCountedRef<MFormattedText> text = NewPageText();
  text->SetIndents(kRightStop, PageWidth() - LeftMargin() - RightMargin() - 1);
  UnicodeString line("\r");
  if (exam_) {
    int pm = 0;
    const UnicodeString end = exam_->GetEndTimeText();
    const UnicodeString clock(shell::TimeTo12Hour(end.SystemText(), &pm));
    line = line + exam_->GetStudentId() + "\t" + exam_->GetDateText() + " " + clock + (pm ? " PM" : " AM");
  }
  text->AppendString(line);
  footer_ = text;
}

// Each page gets its own cells over the shared header and footer texts, so the page total added
// later shows on every page.
CellGroup* PrintedPageView::AddPage() {
  CellGroup* page = PageView::AddPage();
  if (page == nullptr) return nullptr;
  if (header_.IsNull()) MakeHeader();
  LayoutCell* header = new RichTextCell(header_);
  PlaceOwned(*page, header, [&] { return page->PlaceHeader(header, true, nullptr); });
  if (footer_.IsNull()) MakeFooter();
  LayoutCell* footer = new RichTextCell(footer_);
  PlaceOwned(*page, footer, [&] { return page->PlaceFooter(footer, nullptr); });
  return page;
}

// Does nothing before any page exists. Each call inserts another copy of the total into the shared
// header, so it runs once per layout.
void PrintedPageView::InsertPageCount() {
  if (header_.IsNull()) return;
  const int32_t size = header_->GetRawTextSize();
  header_->InsertString(UnicodeString(static_cast<int>(GetPageCount())), size - kHeaderCountOffset);
}

void PrintedPageView::Note(const char* text, const char* what) noexcept {
  // Logging may itself run short of memory; then the note is lost.
  try {
    shell::LogMessage("%s: %s\n", what, text);
  } catch (...) {
  }
}

// Store failures other than running out of memory are raised again after the pages are cleared.
// Exceptions of other kinds pass through and leave the pages as they were.
void PrintedPageView::RunBuild(const std::function<void()>& layOut, const char* what) {
  try {
    // Store objects made for the layout fail into this frame.
    store::CArxFailureFrame frame;
    layOut();
  } catch (const std::bad_alloc&) {
    ClearPages();
    Note("out of memory", what);
  } catch (const store::ArxFailure& failure) {
    ClearPages();
    if (failure.Code() != store::kArxOutOfMemory)
      store::ArxFail(failure.Code(), failure.Message(), failure.Where());
    Note("out of memory", what);
  }
}

// ---- The whole test.

ReplayView::ReplayView(ExamSession* exam, DisplayContext* displayContext)
    : PrintedPageView(exam), displayContext_(displayContext) {
  if (exam_) examObject_ = CArxCountedRef<model::MProblemSet>(exam_->GetExam().Get());
}

ReplayView::~ReplayView() {
  ClearPages();
  examObject_.Release();
}

DisplayContext* ReplayView::GetDisplayContext() {
  if (displayContext_) return displayContext_;
  return exam_ ? static_cast<DisplayContext*>(exam_) : PageView::GetDisplayContext();
}

DrawingArea* ReplayView::EnsureArea() {
  if (GetArea() == nullptr) SetArea(new PanelArea(exam_ ? exam_->GetPageArea() : nullptr));
  return GetArea();
}

// redraw is ignored: every refresh lays the pages out again.
void ReplayView::Refresh(bool redraw) { Build(); }

void ReplayView::Build() {
  RunBuild([this] { LayOut(); }, "The test could not be laid out for printing");
}

// The loop runs at least once, so an exam without questions still prints one page with a header
// and footer. Questions count from 1. When one splits, rest is what the page could not show, and
// the next page continues the question from there.
void ReplayView::LayOut() {
  ClearPages();
  if (examObject_.IsNull() || exam_ == nullptr) return;
  const NodeRef outline = examObject_->GetCurrentNode();
  if (outline.IsNull()) return;
  const int32_t count = outline->CountChildren();
  int32_t n = 1;
  int32_t left = 0;  // what the last page did not show of question n
  bool start = true;
  while (n <= count || start) {
    start = false;
    CellGroup* page = AddPage();
    if (page == nullptr) {
      ClearPages();
      Note("the margins leave no room on the paper", "The test could not be laid out for printing");
      return;
    }
    bool placed = true;
    bool took = false;
    while (placed && n <= count) {
      const NodeRef node = exam_->GetQuestion(n);
      // The question stays loaded while its cell is measured.
      const CArxCountedRef<model::MQuestion> held = ExamSession::QuestionOf(node);
      LayoutCell* cell = new QuestionCell(node, kQuestionPageFlags, left);
      int32_t rest = 0;
      try {
        placed = page->Place(cell, true, &rest, false);
      } catch (...) {
        delete cell;  // null once the page holds it
        throw;
      }
      PlaceOrDrop(placed, cell);
      // Windows may redraw; input waits until the layout is done.
      toolkit::UpdateWindows();
      if (!placed) break;
      took = true;
      if (rest == 0) {
        ++n;
        left = 0;
      } else {
        left = rest;
        break;
      }
    }
    // The pages made so far are kept and still get their total.
    if (!took && n <= count) {
      // A fresh page that takes nothing: every page after it would too.
      Note("a page has no room for a question", "The test could not be laid out for printing");
      break;
    }
  }
  InsertPageCount();
}

}  // namespace npoveq::delivery
