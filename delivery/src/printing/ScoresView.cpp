/*
 * Prints the scores panel. BodyText gathers the texts of the areas that kScoresLines names into
 * one tabbed text. LayOut places that text as a rich text cell on as many pages as it needs, each
 * cell starting from what earlier pages did not show. Header, footer, paper size and the build's
 * failure handling come from PrintedPageView. SetPanel chooses the panel and drops the drawing
 * area and pages, so both are made again for it.
 */
#include <string>

#include "delivery/CellGroup.h"
#include "delivery/DrawingCells.h"
#include "delivery/ExamSession.h"
#include "delivery/ReplayView.h"
#include "delivery/WidgetAreas.h"
#include "model/MQuizOptions.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"

namespace npoveq::delivery {

using model::CArxCountedRef;
using model::MFormattedText;
using shell::UnicodeString;

namespace {

// The body's stops: left-aligned, at 1, 2 and 3 inches.
constexpr int32_t kLeftStop = 1;
// These are multiplied by LayoutResolution: at 72 units to the inch the stops fall at 72, 144 and
// 216.
constexpr int32_t kBodyStops[] = {1, 2, 3};

constexpr const char* kScoresBuild = "The scores page could not be laid out for printing";

// The panel's own text area, else its window's: the test window hands over
// the page area inside the scores panel, beside the text areas.
UnicodeString AreaText(toolkit::Widget* panel, const char* name) {
  if (panel == nullptr) return UnicodeString();
  toolkit::Widget* area = panel->Find(name);
  if (area == nullptr && panel->GetWindow() != nullptr) area = panel->GetWindow()->Find(name);
  if (area == nullptr) return UnicodeString();
  const std::u16string text = win32::FromUtf8(area->Text());
  return UnicodeString(text.c_str(), static_cast<int32_t>(text.size()));
}

}  // namespace

ScoresView::ScoresView(ExamSession* exam) : PrintedPageView(exam) {}

ScoresView::~ScoresView() { ClearPages(); }

DisplayContext* ScoresView::GetDisplayContext() {
  return exam_ ? static_cast<DisplayContext*>(exam_) : PageView::GetDisplayContext();
}

DrawingArea* ScoresView::EnsureArea() {
  if (GetArea() == nullptr) SetArea(new PanelArea(panel_));
  return GetArea();
}

void ScoresView::SetPanel(toolkit::Widget* panel) {
  panel_ = panel;
  SetArea(nullptr);
  ClearPages();
}

void ScoresView::Refresh(bool redraw) { Build(); }

// Lines are joined by "\r", and each named area is preceded by a tab. A line naming areas that
// hold "5" and "7" gives "\t5\t7"; null names are skipped.
UnicodeString ScoresView::BodyText(toolkit::Widget* panel) {
  UnicodeString text;
  bool first = true;
  for (const auto& line : kScoresLines) {
    if (!first) text = text + "\r";
    first = false;
    for (const char* name : line) {
      if (name != nullptr) text = text + "\t" + AreaText(panel, name);
    }
  }
  return text;
}

void ScoresView::Build() {
  RunBuild([this] { LayOut(); }, kScoresBuild);
}

void ScoresView::LayOut() {
  ClearPages();
  body_.Release();
  auto* made = new MFormattedText();
  CArxCountedRef<MFormattedText> body(made);
  made->RemoveReference();
  const int32_t resolution = LayoutResolution();
  for (const int32_t inches : kBodyStops) body->SetIndents(kLeftStop, inches * resolution);
  body->AppendString(BodyText(panel_));
  body_ = body;

  CellGroup* page = AddPage();
  int32_t left = 0;  // what earlier pages did not show of the body
  while (page != nullptr) {
    auto* cell = new RichTextCell(body_);
    cell->SetContinuedHeight(left);
    LayoutCell* placing = cell;
    int32_t rest = 0;
    bool placed = false;
    try {
      placed = page->Place(placing, true, &rest, false);
    } catch (...) {
      delete placing;  // null once the page holds it
      throw;
    }
    if (!placed) delete placing;
    toolkit::UpdateWindows();
    // A cell that fits whole ends the loop; a partial fit carries rest on to the next page.
    if (placed && rest == 0) break;
    if (!placed) {
      // A fresh page that takes nothing: every page after it would too.
      Note("a page has no room for the scores", kScoresBuild);
      break;
    }
    left = rest;
    page = AddPage();
  }
  // Page is null only when AddPage failed, either at the start or between pages.
  if (page == nullptr) {
    ClearPages();
    Note("the margins leave no room on the paper", kScoresBuild);
    return;
  }
  InsertPageCount();
}

}  // namespace npoveq::delivery
