/*
 * Defines the leaf cells: plain strings, rich text, rules, pictures, bubbles and choice marks.
 * Each cell's Draw renders into the area its container hands it, clipped to the cell. String and
 * rich-text cells can be split across columns or pages: Split copies the cell, gives the copy the
 * height still to show as continuedHeight_, and links it as the next part. A continued part
 * reports that height as its own, and a rich-text part draws only the tail of its text. A choice
 * mark writes the chosen letter into its question's response state when clicked.
 */
#include "delivery/DrawingCells.h"

#include <memory>

#include "delivery/DisplayContext.h"
#include "model/EmbeddedObjects.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"
#include "toolkit/Image.h"

namespace npoveq::delivery {

namespace {

// Sets (1) or clears (0) the document flag that a text control option asks
// for around the drawing of a rich-text cell.
constexpr UINT kTextControlOptionMessage = 12816;
// For a question of this kind, choices are lettered T and F instead of A, B, C and so on.
constexpr int32_t kTrueFalseKind = 4;

// Frees the sub-area ChoiceMarkCell::Redraw makes for itself.
struct AreaDeleter {
  void operator()(DrawingArea* area) const { delete area; }
};

}  // namespace

// --------------------------------------------------------------- StringCell

StringCell::StringCell(const shell::UnicodeString& text, const model::MFontSpec& font, int16_t alignment,
                       int32_t position, bool whole)
    : text_(text), font_(font), alignment_(alignment), position_(position), whole_(whole ? 1 : 0) {}

// Used by Split and Clone. The LayoutCell base copies only rect and tag, so the copy starts
// without the original's parent or part links.
StringCell::StringCell(const StringCell& other)
    : LayoutCell(other),
      LeafCell(other),
      text_(other.text_),
      font_(other.font_),
      alignment_(other.alignment_),
      position_(other.position_),
      whole_(other.whole_) {}

bool StringCell::Draw(DrawingArea* area) {
  // False when the area refuses to begin drawing; nothing is drawn then.
  if (area == nullptr || !area->BeginDrawing()) return false;
  // The cell's back colour goes into its font, so the text background matches the recorded colour.
  font_.SetBackColor(static_cast<model::ColorCode>(backColor_));
  if (whole_)
    area->DrawWholeString(text_, font_, 0);
  else
    area->DrawString(text_, font_, alignment_, topSpace_ + position_, 0);
  if (framed_) area->DrawOutline(kFrameColorCode);
  if (selected_) DrawSelection(area, SelectionFrameFlag(), true);
  area->EndDrawing();
  return true;
}

// A continued part keeps the height it was given. Without any area the current rect height stands.
// Otherwise the measured height of the text plus top and bottom space is used.
int32_t StringCell::HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
  if (continuedHeight_ != 0) return continuedHeight_;
  if (area == nullptr) area = GetArea();
  if (area == nullptr) return rect_.height;
  return area->MeasureStringAtWidth(width, text_, font_, nullptr) + topSpace_ + bottomSpace_;
}

// remaining is the height not yet shown; the copy shows it as the next part, after this cell.
LayoutCell* StringCell::Split(int32_t remaining) {
  auto* part = new StringCell(*this);
  part->continuedHeight_ = remaining;
  LinkNextPart(part);
  return part;
}

LayoutCell* StringCell::Clone() { return new StringCell(*this); }

// ------------------------------------------------------------- RichTextCell

RichTextCell::RichTextCell(const TextRef& document) : document_(document) {}

int32_t RichTextCell::FieldMode() {
  DisplayContext* context = GetDisplayContext();
  // Without a display context, fields show in the normal mode.
  return context ? context->GetFieldMode() : kNormalFieldMode;
}

void RichTextCell::EvaluateVariables() {
  if (document_.IsSet() && variables_.HasEvaluator()) {
    // The tag goes to the evaluator before the fields are worked out.
    variables_.GetEvaluator()->SetCellTag(tag_);
    equation::EvaluateVariableFields(document_, variables_, nullptr);
  }
}

bool RichTextCell::Draw(DrawingArea* area) {
  // Page, date, chapter and variable fields are all brought up to date before the text is drawn.
  // The chapter number comes from the low 16 bits of the tag, e.g. tag 0x00020005 gives 5.
  if (!document_.IsSet() || area == nullptr || !area->BeginDrawing()) return false;
  equation::SetPageFields(document_, static_cast<int16_t>(GetPageNumber()), 0);
  equation::UpdateDateFields(document_);
  model::NumberChapterFields(document_, static_cast<int16_t>(tag_ & 0xFFFF));
  EvaluateVariables();
  area->SetBackColor(static_cast<model::ColorCode>(backColor_));
  DisplayContext* context = GetDisplayContext();
  // The option flag is set only when the context asks for it, but it is cleared after drawing in
  // every case.
  if (context && context->UseTextControlOption()) document_->SendMessage(kTextControlOptionMessage, 1, 0);
  const int32_t mode = FieldMode();
  const int32_t width = area->GetWidth();
  if (continuedHeight_ == 0) {
    area->DrawText(document_, width, 0, mode);
  } else {
    // Taller by what earlier parts showed, and moved up by as much, so that
    // only the last units show inside this cell.
    const int32_t shown = area->MeasureText(document_, width, nullptr, mode) - continuedHeight_;
    // With a text 300 high and continuedHeight_ 120, shown is 180. The sub-area starts 180 above
    // the cell and is 180 taller, so text from 180 to 300 falls inside the cell.
    DrawingArea* sub =
        area->MakeSubArea(area->GetTop() - shown, area->GetLeft(), area->GetHeight() + shown, width);
    if (sub) sub->DrawText(document_, width, 0, mode);
  }
  if (framed_) area->DrawOutline(kFrameColorCode);
  document_->SendMessage(kTextControlOptionMessage, 0, 0);
  // The area's back colour goes back to white, so later drawing does not inherit this cell's
  // colour.
  area->SetBackColor(model::kColorCodeWhite);
  if (selected_) DrawSelection(area, SelectionFrameFlag(), true);
  area->EndDrawing();
  return true;
}

// Variables are evaluated first because their values change the measured height. The field mode
// comes from the context passed in, not from the cell's own chain.
int32_t RichTextCell::HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
  if (continuedHeight_ != 0) return continuedHeight_;
  if (!document_.IsSet()) return rect_.height;
  EvaluateVariables();
  if (area == nullptr) area = GetArea();
  if (area == nullptr) return rect_.height;
  const int32_t mode = context ? context->GetFieldMode() : kNormalFieldMode;
  return area->MeasureText(document_, width, nullptr, mode);
}

// Returns how much of this cell's height fits in available. For a continued part, offsets are
// asked in whole-text terms: with 180 already shown and 100 available, the break is sought at 280,
// and an offset of 270 gives 90. An unset text takes all of available; without an area nothing
// fits.
int32_t RichTextCell::BreakHeight(int32_t width, int32_t available, bool force) {
  if (!document_.IsSet()) return available;
  EvaluateVariables();
  DrawingArea* area = GetArea();
  if (area == nullptr) return 0;
  const int32_t mode = FieldMode();
  int32_t shown = 0;
  if (continuedHeight_ != 0) shown = area->MeasureText(document_, width, nullptr, mode) - continuedHeight_;
  const int32_t at = area->GetBreakOffset(document_, width, available + shown, mode) - shown;
  // A column with less than an inch of room that must take part of the
  // text still cuts it at a line top, not through a line.
  if (at <= 0 && force) return area->GetLineTop(document_, width, available + shown, mode) - shown;
  return at;
}

// Like StringCell::Split: the copy carries the rest and is linked as the next part.
LayoutCell* RichTextCell::Split(int32_t remaining) {
  auto* part = new RichTextCell(*this);
  part->continuedHeight_ = remaining;
  LinkNextPart(part);
  return part;
}

LayoutCell* RichTextCell::Clone() { return new RichTextCell(*this); }

// ----------------------------------------------------------------- RuleCell

RuleCell::RuleCell(int32_t height, int32_t left, int32_t width)
    : height_(height), left_(left), width_(width) {}

// A left_ of other than -1 cuts that width off the left and keeps the right piece. A width_ of
// other than -1 then keeps only that much from the left.
bool RuleCell::Draw(DrawingArea* area) {
  if (area == nullptr) return false;
  // The pieces are the area's children and go with it.
  if (left_ != -1) {
    DrawingArea* right = nullptr;
    area->SplitAtWidth(left_, nullptr, &right, true);
    area = right;
  }
  if (area && width_ != -1) {
    DrawingArea* left = nullptr;
    area->SplitAtWidth(width_, &left, nullptr, true);
    area = left;
  }
  if (area == nullptr || !area->BeginDrawing()) return false;
  DrawingArea* top = nullptr;
  // The rule goes along the bottom of a piece one unit shorter than the area.
  area->SplitAtHeight(area->GetHeight() - 1, &top, nullptr, true);
  if (top) top->DrawBottomRule();
  area->EndDrawing();
  return true;
}

LayoutCell* RuleCell::Clone() { return new RuleCell(*this); }

// -------------------------------------------------------------- PictureCell

PictureCell::PictureCell(const toolkit::Image* picture, int16_t showFlags)
    : picture_(picture), showFlags_(showFlags) {}

bool PictureCell::Draw(DrawingArea* area) {
  if (area == nullptr) return false;
  // The picture is always drawn as transparent and with tag 0.
  area->DrawIcon(picture_, showFlags_, true, 0);
  return true;
}

int32_t PictureCell::HeightForWidth(int32_t width, DisplayContext* context, DrawingArea* area) {
  // Height comes from the picture alone, whatever the width.
  return picture_ ? picture_->Height() : rect_.height;
}

LayoutCell* PictureCell::Clone() { return new PictureCell(*this); }

// --------------------------------------------------------------- BubbleCell

BubbleCell::BubbleCell(const model::MFontSpec& font, int32_t inset, bool filled, int16_t letter)
    : font_(font), inset_(inset), filled_(filled ? 1 : 0), letter_(letter) {}

bool BubbleCell::Draw(DrawingArea* area) {
  if (area == nullptr) return false;
  // The stored fill state is kept as 0 or 1 and turned back into a bool here.
  area->DrawBubble(font_, inset_, filled_ != 0, letter_);
  return true;
}

LayoutCell* BubbleCell::Clone() { return new BubbleCell(*this); }

// ----------------------------------------------------------- ChoiceMarkCell

ChoiceMarkCell::ChoiceMarkCell(const toolkit::Image* normal, const toolkit::Image* chosen)
    : normal_(normal), chosen_(chosen) {}

bool ChoiceMarkCell::Draw(DrawingArea* area) {
  if (area == nullptr) return false;
  // The chosen image shows while the mark is selected; the show flags are fixed at 1.
  area->DrawIcon(selected_ ? chosen_ : normal_, 1, false, 0);
  return true;
}

// Draws again just the cell's own rect of the page's area; the sub-area is freed on return.
void ChoiceMarkCell::Redraw() {
  DrawingArea* page = GetArea();
  if (page == nullptr) return;
  std::unique_ptr<DrawingArea, AreaDeleter> sub(
      page->MakeSubArea(rect_.y, rect_.x, rect_.height, rect_.width));
  if (sub) Draw(sub.get());
}

// Unlike leaf selection, this sets the flag without checking selectable_ and without walking
// parts.
void ChoiceMarkCell::Select(bool redraw) {
  SetSelectedFlag(true);
  if (redraw) Redraw();
}

void ChoiceMarkCell::Deselect(bool redraw) {
  SetSelectedFlag(false);
  if (redraw) Redraw();
}

// Everything under the page view, or under the root, is deselected first, so this mark is left as
// the only choice shown. The click always counts as handled, so the container's Click stops here.
bool ChoiceMarkCell::Click(int32_t x, int32_t y) {
  // Outside a page view the root of the tree stands for it.
  LayoutCell* page = GetPageView();
  if (page == nullptr) {
    page = this;
    while (page->GetParent()) page = page->GetParent();
  }
  page->Deselect(true);
  Select(true);
  // The nearest cell above that shows a question: the mark sits in the
  // cell of its answer, or straight in the question's when the choice has
  // no answer of its own (true and false shown as choices).
  model::CArxCountedRef<model::MQuestion> question;
  for (LayoutCell* owner = parent_; owner != nullptr && !question.IsSet(); owner = owner->GetParent()) {
    const NodeRef node = owner->GetNode(false);
    if (node.IsSet()) question = node->GetQuestion();
  }
  if (!question.IsSet()) return true;
  shell::UnicodeString identity = question->GetResponseState();
  // An empty state is padded to three spaces so there is a first character to replace.
  if (identity.Length() == 0) identity = shell::UnicodeString("   ");
  // Choices are lettered by tag: tag 2 gives C. For a true/false question, tag 0 gives T and any
  // other tag gives F.
  char16_t letter = static_cast<char16_t>(u'A' + tag_);
  if (question->GetKind() == kTrueFalseKind) letter = tag_ == 0 ? u'T' : u'F';
  identity.SetCharAt(0, letter);
  question->SetResponseState(identity);
  return true;
}

LayoutCell* ChoiceMarkCell::Clone() { return new ChoiceMarkCell(*this); }

}  // namespace npoveq::delivery
