/*
 * Lays out a single page of results for every question, set side by side as blocks of nested
 * columns: a number column plus a column split into points, result and pointer columns. Numbers
 * run down one block and then continue in the next, and rows past the last question are padded
 * with blanks so that all blocks line up. Build runs LayOut inside a store failure frame, and any
 * memory or store failure leaves an empty table. The cells in the current question's row are
 * selected, and the table height is taken from the first block's number column.
 */
#include "delivery/ResultsTableView.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/ExamSession.h"
#include "delivery/TextCell.h"
#include "delivery/WidgetAreas.h"
#include "model/MExam.h"
#include "model/MFontSpec.h"
#include "model/MQuizOptions.h"
#include "store/ArxFailure.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

// Question numbers: style bits 5, and the colour tells a regenerated
// question from the others.
constexpr int32_t kNumberStyle = 5;
constexpr model::ColorCode kRegeneratedColor = 10;
constexpr model::ColorCode kNumberColor = 7;
// Where the result icon and the pointer go in their cells: centred at the
// top, and in the top-left corner.
constexpr int32_t kResultPlacement = 1;
constexpr int32_t kPointerPlacement = 0;

// Logging may itself run short of memory; then the note is lost.
void NoteTableLayout(const char* why) noexcept {
  try {
    shell::LogMessage("The results table could not be laid out: %s\n", why);
  } catch (...) {
  }
}

// Decimal text of the value.
shell::UnicodeString NumberText(int value) { return shell::UnicodeString(std::to_string(value).c_str()); }

// The columns of one block; a column that did not fit is null.
struct Block {
  ContainerCell* number = nullptr;
  ContainerCell* points = nullptr;
  ContainerCell* result = nullptr;
  ContainerCell* pointer = nullptr;
};

// Places the cell at the bottom of the column: the placed cell, or null
// when the column is missing or full (the cell is then deleted).
TextCell* PlaceIn(ContainerCell* column, TextCell* made) {
  // The holder deletes the cell on every path where it is not placed.
  std::unique_ptr<TextCell> cell(made);
  if (column == nullptr) return nullptr;
  LayoutCell* placing = cell.get();
  if (!column->Place(placing, false, nullptr, false)) return nullptr;
  return cell.release();
}

}  // namespace

ResultsTableView::ResultsTableView(ExamSession* exam) : exam_(exam) {}

DisplayContext* ResultsTableView::GetDisplayContext() {
  return exam_ ? static_cast<DisplayContext*>(exam_) : PageView::GetDisplayContext();
}

int32_t ResultsTableView::PageWidth() {
  const int32_t resolution = LayoutResolution();
  toolkit::Widget* area = exam_ ? exam_->GetPageArea() : nullptr;
  if (area == nullptr) return 5 * resolution;
  // With no page area the width falls back to five resolution units; otherwise the panel width
  // less 16 and half a resolution.
  return area->Bounds().width - resolution / 2 - 16;
}

DrawingArea* ResultsTableView::EnsureArea() {
  // The area draws into panel_, which may still be null.
  if (GetArea() == nullptr) SetArea(new PanelArea(panel_));
  return GetArea();
}

CellRect ResultsTableView::GetRect() {
  if (GetPageCount() == 0) return CellRect();
  return CellRect{0, 0, PageWidth(), contentHeight_};
}

void ResultsTableView::SetIcons(const toolkit::Image* mark, const toolkit::Image* correct,
                                const toolkit::Image* incorrect, const toolkit::Image* youAreHere) {
  markIcon_ = mark;
  correctIcon_ = correct;
  incorrectIcon_ = incorrect;
  youAreHereIcon_ = youAreHere;
}

// The old area and pages belong to the previous panel, so both are dropped.
void ResultsTableView::SetPanel(toolkit::Widget* panel) {
  panel_ = panel;
  SetArea(nullptr);
  ClearPages();
}

void ResultsTableView::Refresh(bool redraw) { Build(panel_); }

void ResultsTableView::Build(toolkit::Widget* panel) {
  // The area draws into the panel it was made for.
  if (panel != panel_) SetPanel(panel);
  try {
    // Store objects read for the table fail into this frame.
    store::CArxFailureFrame frame;
    LayOut();
  } catch (const std::bad_alloc&) {
    // Better no table than half a table.
    ClearPages();
    contentHeight_ = 0;
    NoteTableLayout("out of memory");
  } catch (const store::ArxFailure& failure) {
    ClearPages();
    contentHeight_ = 0;
    // Other store failures are passed on through ArxFail; out of memory is only logged.
    if (failure.Code() != store::kArxOutOfMemory)
      store::ArxFail(failure.Code(), failure.Message(), failure.Where());
    NoteTableLayout("out of memory");
  }
}

void ResultsTableView::LayOut() {
  ClearPages();
  contentHeight_ = 0;
  if (exam_ == nullptr) return;
  const int32_t resolution = LayoutResolution();
  model::MFontSpec font;
  font.SetFontName(shell::UnicodeString("Arial"));
  font.SetSize(10);
  const bool points = exam_->UsesQuestionPoints();
  const bool reviewing = reviewing_ != 0;
  const int32_t count = exam_->GetQuestionCount();
  // With resolution 100, points shown and not reviewing, a block is 6 * 100 / 2 + 100 = 400 wide.
  const int32_t blockWidth = (points ? 6 : 4) * resolution / 2 + (reviewing ? 0 : resolution);
  // At least one block even when the page is narrower than a block.
  const int32_t blocks = std::max(1, PageWidth() / blockWidth);
  // Ceiling of count over blocks; for example, 7 questions in 2 blocks give 4 rows, so the eighth
  // slot is blank.
  const int32_t rows = (count - 1) / blocks + 1;

  CellGroup* page = AddPage();
  if (page == nullptr) {
    NoteTableLayout("the page area leaves no room");
    return;
  }
  page->SetColumnCount(blocks);
  page->SetColumnGap(0);

  const int32_t ascent = font.GetAscentHeight();
  const auto space = static_cast<int16_t>(resolution / 16);
  const auto pointerSpace = static_cast<int16_t>(resolution / 32);
  const int32_t current = exam_->GetCurrentQuestion();
  ContainerCell* firstNumber = nullptr;

  for (int32_t i = 0; i < blocks; ++i) {
    ContainerCell* column = page->AddColumn(0);
    if (column == nullptr) break;
    column->SetColumnCount(2);
    column->SetColumnGap(resolution / 16);
    Block block;
    block.number = column->AddColumn(resolution * 7 / 8);
    // One rest column each for points (if used), result and the pointer (when not reviewing).
    const int32_t e = (points ? 1 : 0) + (reviewing ? 0 : 1) + 1;
    // The rest columns are made only when the number column fitted.
    ContainerCell* rest = block.number ? column->AddColumn(e * resolution) : nullptr;
    if (rest) {
      rest->SetColumnCount(e);
      rest->SetColumnGap(0);
      if (points) block.points = rest->AddColumn(0);
      block.result = rest->AddColumn(0);
      if (!reviewing) block.pointer = rest->AddColumn(0);
    }
    if (i == 0) firstNumber = block.number;

    auto heading = [&](ContainerCell* in, const char* text) {
      if (in == nullptr) return;
      auto* cell = new TextCell(shell::UnicodeString(text), font, 1, ascent, false);
      cell->SetBottomSpace(space);
      PlaceIn(in, cell);
    };
    heading(block.number, "Question");
    if (points) heading(block.points, "Points");
    heading(block.result, reviewing ? "Result" : "Answered");
    if (!reviewing) heading(block.pointer, "");

    for (int32_t j = 1; j <= rows; ++j) {
      // Block i holds questions i * rows + 1 through (i + 1) * rows.
      const int32_t n = j + i * rows;
      TextCell* placed[4] = {};
      if (n <= count) {
        auto entry = [&](ContainerCell* in, const shell::UnicodeString& text, const model::MFontSpec& with,
                         const toolkit::Image* picture, int32_t placement) -> TextCell* {
          auto* cell = new TextCell(text, with, 1, ascent, false);
          cell->SetTag(n);
          cell->SetSelectable(true);
          cell->SetFramed(true);
          cell->SetBottomSpace(space);
          if (picture) {
            cell->SetPicture(picture);
            cell->SetPicturePlacement(placement);
          }
          return PlaceIn(in, cell);
        };
        model::MFontSpec numberFont(font);
        numberFont.SetStyle(kNumberStyle);
        numberFont.SetTextColor(exam_->IsRegenerated(n) ? kRegeneratedColor : kNumberColor);
        // The mark icon appears only outside review.
        const toolkit::Image* mark = !reviewing && exam_->IsMarked(n) ? markIcon_ : nullptr;
        placed[0] = entry(block.number, NumberText(n), numberFont, mark, kPictureTopLeft);
        if (points)
          placed[1] = entry(block.points, NumberText(exam_->GetQuestionPoints(n)), font, nullptr, 0);
        if (reviewing) {
          const toolkit::Image* result = exam_->IsCorrect(n) ? correctIcon_ : incorrectIcon_;
          // In review the result is an icon, with a space as its text.
          placed[2] = entry(block.result, shell::UnicodeString(" "), font, result, kResultPlacement);
        } else {
          placed[2] =
              entry(block.result, shell::UnicodeString(exam_->IsAnswered(n) ? "Y" : " "), font, nullptr, 0);
          // The pointer cell is neither framed, tagged nor selectable; it only carries the icon in
          // the current row.
          auto* pointer = new TextCell(shell::UnicodeString(" "), font, 0, 0, false);
          pointer->SetTopSpace(pointerSpace);
          pointer->SetBottomSpace(pointerSpace);
          if (n == current && youAreHereIcon_) {
            pointer->SetPicture(youAreHereIcon_);
            pointer->SetPicturePlacement(kPointerPlacement);
          }
          placed[3] = PlaceIn(block.pointer, pointer);
        }
      } else {
        // Blank rows add no pointer cell.
        auto blank = [&](ContainerCell* in) {
          auto* cell = new TextCell(shell::UnicodeString(""), font, 0, 0, false);
          cell->SetFramed(true);
          cell->SetBottomSpace(space);
          return PlaceIn(in, cell);
        };
        placed[0] = blank(block.number);
        if (points) placed[1] = blank(block.points);
        placed[2] = blank(block.result);
      }
      // Every cell placed in the current question's row is selected, without redrawing.
      if (n == current) {
        for (TextCell* cell : placed)
          if (cell) cell->Select(false);
      }
    }
  }
  // Every block has the same number of rows, so the first number column's filled height, plus a
  // quarter of a resolution unit, is the table height.
  if (firstNumber) contentHeight_ = firstNumber->GetFreeArea().y + resolution / 4;
}

}  // namespace npoveq::delivery
