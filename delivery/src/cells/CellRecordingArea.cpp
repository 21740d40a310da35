/*
 * Stands in for a drawing area but draws nothing: each draw call becomes a leaf cell that is
 * inserted, ordered by top, into a target container. Measuring calls go to the target's own area
 * and give zero when there is none. A recorded cell takes the area's current geometry as its rect
 * unless a rect is passed in. Without a target, every cell made is deleted again, so draw calls
 * then leave no trace.
 */
#include "delivery/CellRecordingArea.h"

#include <memory>

#include "delivery/DrawingCells.h"
#include "delivery/LayoutCell.h"
#include "model/MFormattedText.h"

namespace npoveq::delivery {

namespace {

struct CellDeleter {
  void operator()(LayoutCell* cell) const { delete cell; }
};

}  // namespace

// The area starts with the target's rect; SetRect takes top, left, height, width in that order,
// hence y before x. UpdateVisible runs even without a target.
CellRecordingArea::CellRecordingArea(ContainerCell* target) : target_(target) {
  if (target) {
    const CellRect r = target->GetRect();
    SetRect(r.y, r.x, r.height, r.width);
  }
  UpdateVisible();
}

// The clone records into the same target and carries over the current geometry.
DrawingArea* CellRecordingArea::Clone() const {
  auto* copy = new CellRecordingArea(target_);
  CopyGeometryTo(*copy);
  return copy;
}

// The target's area is found through the cell tree, so measurements match the fonts and resolution
// the cells are later drawn with.
DrawingArea* CellRecordingArea::MeasuringArea() const { return target_ ? target_->GetArea() : nullptr; }

int32_t CellRecordingArea::GetStringWidth(const shell::UnicodeString& text, const model::MFontSpec& font) {
  DrawingArea* area = MeasuringArea();
  return area ? area->GetStringWidth(text, font) : 0;
}

int32_t CellRecordingArea::MeasureString(const shell::UnicodeString& text, const model::MFontSpec& font,
                                         int32_t* baseline) {
  DrawingArea* area = MeasuringArea();
  if (area) return area->MeasureString(text, font, baseline);
  // Callers that read the baseline get 0 rather than a stale value when nothing can measure.
  if (baseline) *baseline = 0;
  return 0;
}

int32_t CellRecordingArea::MeasureStringAtWidth(int32_t width, const shell::UnicodeString& text,
                                                const model::MFontSpec& font, int32_t* baseline) {
  DrawingArea* area = MeasuringArea();
  if (area) return area->MeasureStringAtWidth(width, text, font, baseline);
  if (baseline) *baseline = 0;
  return 0;
}

// Takes ownership of made at once. With no target, or if Insert throws, the holder deletes it. It
// is released only after Insert has returned and the container holds it.
void CellRecordingArea::Record(LeafCell* made, int32_t tag, const CellRect* rect) {
  std::unique_ptr<LayoutCell, CellDeleter> cell(made);
  if (target_ == nullptr) return;
  made->SetTag(tag);
  // The default rect is the area's own left, top, width and height, e.g. a sub-area at left 10,
  // top 40, width 200, height 20 gives the cell {10, 40, 200, 20}.
  made->SetRect(rect ? *rect : CellRect{left, top, width, height});
  target_->Insert(made, true);
  cell.release();
}

void CellRecordingArea::DrawString(const shell::UnicodeString& text, const model::MFontSpec& font,
                                   int16_t alignment, int32_t position, int32_t tag) {
  auto* cell = new StringCell(text, font, alignment, position, false);
  cell->SetBackColor(static_cast<int32_t>(GetFontSpec().GetBackColor()));
  // Only the selectable tag makes a string cell selectable; any other tag gives a cell that clicks
  // pass through to its parent.
  cell->SetSelectable(tag == kSelectableStringTag);
  Record(cell, tag);
}

void CellRecordingArea::DrawStringShown(const shell::UnicodeString& text, const model::MFontSpec& font,
                                        int16_t alignment, int32_t position, int16_t showFlags, int32_t tag) {
  // The show flags and the tag are dropped, so such a string is recorded with tag 0 and is never
  // selectable.
  DrawString(text, font, alignment, position, 0);
}

void CellRecordingArea::DrawWholeString(const shell::UnicodeString& text, const model::MFontSpec& font,
                                        int32_t tag) {
  auto* cell = new StringCell(text, font, 0, 0, true);
  cell->SetBackColor(static_cast<int32_t>(GetFontSpec().GetBackColor()));
  Record(cell, tag);
}

// A rule as tall as the area; -1 for left and width makes RuleCell::Draw use the full width.
void CellRecordingArea::DrawBottomRule() { Record(new RuleCell(height, -1, -1), 0); }

void CellRecordingArea::DrawIcon(const toolkit::Image* icon, int16_t showFlags, bool transparent,
                                 int32_t tag) {
  Record(new PictureCell(icon, showFlags), tag);
}

void CellRecordingArea::DrawBubble(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter) {
  Record(new BubbleCell(font, inset, filled, letter), 0);
}

void CellRecordingArea::DrawText(const TextRef& document, int32_t textWidth, int32_t tag, int32_t fieldMode) {
  // An unset document takes the area's height, so the cell still covers the slot it was drawn
  // into.
  const int32_t textHeight = document.IsSet() ? MeasureText(document, textWidth, nullptr, fieldMode) : height;
  auto* cell = new RichTextCell(document);
  cell->SetBackColor(static_cast<int32_t>(GetFontSpec().GetBackColor()));
  // The width is the text width passed in, not the area's width.
  const CellRect rect{left, top, textWidth, textHeight};
  Record(cell, tag, &rect);
}

int32_t CellRecordingArea::MeasureText(const TextRef& document, int32_t textWidth, int32_t* baseline,
                                       int32_t fieldMode) {
  // The baseline is cleared first, so an unset document gives 0 for both results.
  if (baseline) *baseline = 0;
  if (!document.IsSet()) return 0;
  // The field mode holds only while the scope lives, so both height and baseline are measured in
  // it.
  FieldModeScope scope(document, fieldMode);
  const int32_t textHeight = document->GetHeight(textWidth);
  if (baseline) *baseline = document->GetFirstBaseline(textWidth);
  return textHeight;
}

}  // namespace npoveq::delivery
