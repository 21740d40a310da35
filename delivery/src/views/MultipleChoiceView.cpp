// The multiple-choice view: measuring the question text and the choices in
// columns, cutting the body into choice areas, drawing labels, answer
// buttons, marks and texts, the answer and explanation parts, and page
// breaks inside the body and the explanation.
#include "delivery/MultipleChoiceView.h"

#include <algorithm>
#include <memory>

#include "delivery/DrawingCells.h"
#include "delivery/LayoutCell.h"
#include "model/MAnswer.h"
#include "model/MFormattedText.h"
#include "model/MQuestion.h"
#include "model/PreferenceTable.h"

namespace npoveq::delivery {
namespace {

// Compared with the question's GetKind(): a question of this kind gets two fixed True/False
// choices and no answer texts of its own.
constexpr int32_t kTrueFalseKind = 4;
// With letters K and J, a correct answer of this kind that has parts gets the expected-answer icon
// instead of the plain correct mark.
constexpr int32_t kBimodalKind = 5;
/// An answer button is 22 pixels high: 15 above the baseline, 7 below.
constexpr int32_t kButtonAscent = 15;
constexpr int32_t kButtonDescent = 7;
// Both the width and the height of an answer button's box, which DrawChoiceLabel cuts out of the
// label column.
constexpr int32_t kButtonSize = 20;
// Width of the lock column. LabelColumnWidth adds it when letter F is on, and DrawChoiceLabel cuts
// it off the label's left side.
constexpr int32_t kLockWidth = 12;
// Each mark's right edge sits at the beside area's left minus the lead plus this width. For
// example, a 10-wide mark starts 2 pixels right of the beside area's left edge and ends 12 pixels
// right of it.
constexpr int32_t kMarkStripWidth = 22;
constexpr int32_t kMarkStripLead = 10;
// Upper bound on a mark's height; DrawChoiceMarks shrinks the box further when the baseline or the
// beside area is lower.
constexpr int32_t kMarkHeight = 10;
// DrawChoice sets the choice text's background back to this after drawing, so a correct-answer
// highlight does not carry over.
constexpr model::ColorCode kNormalBackColor = 2;

// Lets a cell be held through a LayoutCell pointer until the container has taken it; if Insert
// throws, the cell is deleted.
struct CellDeleter {
  void operator()(LayoutCell* cell) const { delete cell; }
};

// Index 1 gives "True"; any other index gives "False".
shell::UnicodeString TrueFalseWord(int32_t index) {
  return shell::UnicodeString(index == 1 ? "True" : "False");
}

// True only when the reference is set and its text is not empty.
bool HoldsText(const TextRef& text) { return text.IsSet() && text->HasText(); }

}  // namespace

// Heights, baselines and label offsets are indexed by choice number 1..choiceCount, so each array
// gets one slot more than there are choices. True/false questions always have two choices.
MultipleChoiceView::MultipleChoiceView(const NodeRef& node, DisplayContext* context, int32_t flags)
    : FormattedQuestionView(node, context, flags) {
  if (question.IsSet()) choiceCount = IsTrueFalse() ? 2 : question->GetAnswerCount();
  choiceHeights.Resize(choiceCount + 1);
  choiceBaselines.Resize(choiceCount + 1);
  labelOffsets.Resize(choiceCount + 1);
  choiceAreas.Resize(choiceCount + 1);
}

bool MultipleChoiceView::IsTrueFalse() const {
  return question.IsSet() && question->GetKind() == kTrueFalseKind;
}

int32_t MultipleChoiceView::LabelForm() { return context->GetChoiceLabelStyle(node); }

// True/false choices have no answer texts, and a view without a question has none either, so both
// return an empty reference.
AnswerRef MultipleChoiceView::ChoiceAnswer(int32_t index) {
  if (!question.IsSet() || IsTrueFalse()) return AnswerRef();
  return question->GetAnswer(index);
}

// Letters are shifted only for letter forms, only when the context turns alternate letters on, and
// only for a question number whose last digit is even. For question "12", choice 1 becomes "F)"
// and choice 4 becomes "J)", because the letter after H skips I.
shell::UnicodeString MultipleChoiceView::ChoiceLabel(int32_t index, bool punctuation) {
  const int32_t form = LabelForm();
  const bool shifted = form != kLabelNumberParen && form != kLabelNumberDot &&
                       context->AlternateChoiceLetters(node) &&
                       IsShiftedQuestionNumber(context->GetQuestionNumber(node));
  return FormatChoiceLabel(form, index, shifted, punctuation);
}

// The width is computed once and cached, so later calls return the first result whatever area they
// pass. For example, a sample 14 wide, plus 12 for the lock, plus 3 for a resolution of 72 gives
// 29, and 29 * 3 / 2 = 43.
int32_t MultipleChoiceView::LabelColumnWidth(DrawingArea* measureArea) {
  if (labelColumnWidth != 0) return labelColumnWidth;
  const shell::UnicodeString sample = LabelColumnSample(LabelForm(), choiceCount);
  int32_t width = measureArea ? measureArea->GetStringWidth(sample, numberStyle) : 0;
  if (HasLetter(u'F')) width += kLockWidth;
  width += Resolution() / 24;
  labelColumnWidth = width * 3 / 2;
  return labelColumnWidth;
}

int32_t MultipleChoiceView::GetAnswerColumnPoints(DrawingArea* measureArea) {
  (void)measureArea;
  // The measure area is not used: the column is 54 points when letter B is on and 0 otherwise.
  return HasLetter(u'B') ? 54 : 0;
}

void MultipleChoiceView::LabelMetrics(DrawingArea* measureArea, int32_t* ascent, int32_t* descent) {
  // Button labels use fixed metrics. Other labels take the ascent of numberStyle's line, and the
  // descent is whatever remains of the line height.
  if (LabelForm() == kLabelButton) {
    *ascent = kButtonAscent;
    *descent = kButtonDescent;
    return;
  }
  int32_t lineHeight = 0;
  *ascent = SpaceAscent(numberStyle, measureArea, &lineHeight);
  *descent = lineHeight - *ascent;
}

// Stores columns and rows and fills the per-choice heights, baselines and label offsets;
// PlaceChoices and the drawing code rely on these. The return value is the text's height plus the
// choices' height, or the larger of the two when the choices sit beside the text.
int32_t MultipleChoiceView::MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) {
  const int32_t resolution = Resolution();
  int32_t labelAscent = 0;
  int32_t labelDescent = 0;
  LabelMetrics(measureArea, &labelAscent, &labelDescent);
  const bool beside = context->ChoicesBesideText();
  // Beside the text, the choices get half the width less an eighth of the resolution; PlaceChoices
  // cuts the area with the same numbers.
  if (beside) width = width / 2 - resolution / 8;
  // Set here so that PlaceChoices does not measure again.
  choicesMeasured = 1;

  int32_t textBaseline = 0;
  const TextRef text = question.IsSet() ? question->GetQuestionText() : TextRef();
  const int32_t textHeight =
      text.IsSet() && measureArea ? measureArea->MeasureText(text, width, &textBaseline, FieldMode()) : 0;
  if (baseline) *baseline = textBaseline;
  const int32_t n = choiceCount;
  if (n <= 0 || !context->ShowChoices(node)) return textHeight;

  ChoiceColumnFit fit;
  fit.count = n;
  fit.width = width;
  fit.resolution = resolution;
  fit.labelColumnWidth = LabelColumnWidth(measureArea);
  fit.singleColumn = context->IsSingleColumn(node) || beside;
  fit.trueFalse = IsTrueFalse();
  // Natural widths matter only when several columns are possible, and entry j-1 holds choice j's
  // width, as FitChoiceColumns expects.
  if (!fit.singleColumn && !fit.trueFalse && measureArea) {
    for (int32_t j = 1; j <= n; ++j) {
      const AnswerRef answer = ChoiceAnswer(j);
      const TextRef answerText = answer.IsSet() ? answer->GetText() : TextRef();
      fit.naturalWidths.push_back(answerText.IsSet() ? measureArea->GetTextWidth(answerText, FieldMode())
                                                     : 0);
    }
  }
  columns = FitChoiceColumns(fit);
  // The division is exact: FitChoiceColumns returns 1, n, or a count that divides n.
  rows = n / columns;
  // A body narrower than the label column still lays its texts out one
  // unit wide rather than at a width the text engine cannot use.
  const int32_t textWidth = std::max(ChoiceTextWidth(fit, columns), 1);

  for (int32_t j = 1; j <= n; ++j) {
    int32_t answerHeight = 0;
    int32_t answerBaseline = 0;
    if (IsTrueFalse()) {
      // Both true/false rows are measured with the word "True" in labelStyle.
      if (measureArea)
        answerHeight = measureArea->MeasureString(TrueFalseWord(1), labelStyle, &answerBaseline);
    } else {
      const AnswerRef answer = ChoiceAnswer(j);
      const TextRef answerText = answer.IsSet() ? answer->GetText() : TextRef();
      if (answerText.IsSet() && measureArea) {
        answerHeight = measureArea->MeasureText(answerText, textWidth, &answerBaseline, FieldMode());
      }
    }
    // The text is dropped so that its baseline meets the label's. For example, with a label ascent
    // of 15, a text baseline of 11 and a text height of 30, the baseline is 15, the offset is 4
    // and the height is 15 + max(19, 7) = 34.
    const int32_t choiceBaseline = std::max(answerBaseline, labelAscent);
    choiceBaselines.Set(j, choiceBaseline);
    choiceHeights.Set(j, choiceBaseline + std::max(answerHeight - answerBaseline, labelDescent));
    labelOffsets.Set(j, std::max(labelAscent - answerBaseline, 0));
  }

  int32_t choicesHeight = 0;
  if (columns == 1) {
    for (int32_t j = 1; j <= n; ++j) choicesHeight += *choiceHeights.At(j);
  } else {
    // Side by side, every choice stands on one baseline.
    int32_t common = labelAscent;
    for (int32_t j = 1; j <= n; ++j) common = std::max(common, *choiceBaselines.At(j));
    int32_t tallest = 0;
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t lift = common - *choiceBaselines.At(j);
      *choiceHeights.At(j) += lift;
      *labelOffsets.At(j) += lift;
      choiceBaselines.Set(j, common);
      tallest = std::max(tallest, *choiceHeights.At(j));
    }
    // Every row is as tall as the tallest choice after lifting. For example, heights 34 and 40 in
    // 2 rows give 80 before gaps.
    choicesHeight = tallest * rows;
  }
  const int32_t topGap = context->GetChoiceTopGap(node);
  // The top gap is counted once, above the first row, and the row gap once between each pair of
  // rows; negative gaps add nothing.
  if (topGap > 0) choicesHeight += topGap;
  const int32_t rowGap = context->GetChoiceRowGap(node);
  if (rowGap > 0) choicesHeight += rowGap * (rows - 1);
  return beside ? std::max(textHeight, choicesHeight) : textHeight + choicesHeight;
}

// Runs at most once per view. It cuts off the text area, then one area per choice, and stores the
// choice areas from slot 0 onward.
void MultipleChoiceView::PlaceChoices(DrawingArea* area) {
  if (choicesPlaced || area == nullptr) return;
  choicesPlaced = 1;
  const int32_t resolution = Resolution();
  const int32_t gap = resolution / 4;
  // Called here only so that the label column width is cached from this area before choices are
  // measured or drawn.
  LabelColumnWidth(area);
  // Gaps read as none when negative, as the measurement takes them.
  int32_t g = std::max(context->GetChoiceTopGap(node), 0);
  const int32_t r = std::max(context->GetChoiceRowGap(node), 0);

  DrawingArea* choices = nullptr;
  if (context->ChoicesBesideText()) {
    DrawingArea* rest = nullptr;
    // The left half, less an eighth of the resolution, takes the text. A quarter-resolution gap is
    // then skipped, and the rest takes the choices.
    area->SplitAtWidth(area->GetWidth() / 2 - resolution / 8, &textArea, &rest, true);
    if (rest) rest->SplitAtWidth(gap, nullptr, &choices, true);
  } else {
    const TextRef text = question.IsSet() ? question->GetQuestionText() : TextRef();
    // The text is measured at the area's full width. A body with no text height hands the whole
    // area to the choices.
    const int32_t textHeight =
        text.IsSet() ? area->MeasureText(text, area->GetWidth(), nullptr, FieldMode()) : 0;
    if (textHeight > 0) {
      area->SplitAtHeight(textHeight, &textArea, &choices, true);
    } else {
      choices = area->MakeSubArea(area->GetTop(), area->GetLeft(), area->GetHeight(), area->GetWidth());
    }
  }
  const int32_t n = choiceCount;
  if (n <= 0 || !context->ShowChoices(node) || choices == nullptr) return;
  // Columns, rows and heights come from MeasureBody. If it has not run yet, it runs now at this
  // area's width.
  if (!choicesMeasured) MeasureBody(area->GetWidth(), nullptr, area);

  const int32_t columnWidth = (choices->GetWidth() - gap * (columns - 1)) / columns;
  if (columns == 1) {
    DrawingArea* rest = choices;
    for (int32_t i = 0; i < n && rest; ++i) {
      DrawingArea* piece = nullptr;
      DrawingArea* below = nullptr;
      // Each piece includes its gap above it and is then inset by that gap, so the gap stays
      // outside the choice. The first piece uses the top gap and every later piece uses the row
      // gap.
      rest->SplitAtHeight(g + *choiceHeights.At(i + 1), &piece, &below, true);
      if (piece && g > 0) piece->Inset(g, 0, 0, 0);
      choiceAreas.Set(i, piece);
      rest = below;
      g = r;
    }
    return;
  }
  int32_t tallest = 0;
  for (int32_t j = 1; j <= n; ++j) tallest = std::max(tallest, *choiceHeights.At(j));
  DrawingArea* rest = choices;
  DrawingArea* strip = nullptr;
  if (rows > 1) {
    // The first row strip is the tallest choice plus the top gap. A single row uses the whole
    // choices area as its strip.
    rest->SplitAtHeight(tallest + g, &strip, &rest, true);
  } else {
    strip = choices;
    rest = nullptr;
  }
  for (int32_t i = 0; i < n; ++i) {
    DrawingArea* piece = nullptr;
    DrawingArea* right = nullptr;
    // Each choice takes a column-wide piece from the left of the strip. After a quarter-resolution
    // gap, the remainder becomes the strip for the next column.
    if (strip) strip->SplitAtWidth(columnWidth, &piece, &right, true);
    if (piece && g > 0) piece->Inset(g, 0, 0, 0);
    choiceAreas.Set(i, piece);
    strip = nullptr;
    if (right) right->SplitAtWidth(gap, nullptr, &strip, true);
    // After the last column of a row, the next row's strip is cut from the rest with the row gap,
    // unless no choices remain. For example, with 4 choices in 2 columns, the row changes after
    // the second choice.
    if ((i + 1) % columns == 0 && i + 1 < n) {
      g = r;
      strip = nullptr;
      if (rest) {
        DrawingArea* below = nullptr;
        rest->SplitAtHeight(tallest + r, &strip, &below, true);
        rest = below;
      }
    }
  }
}

// Places first, so drawing always uses the areas that PlaceChoices and BreakInBody share.
void MultipleChoiceView::DrawBody(DrawingArea* area) {
  if (area == nullptr) return;
  PlaceChoices(area);
  const TextRef text = question.IsSet() ? question->GetQuestionText() : TextRef();
  if (textArea && text.IsSet()) textArea->DrawText(text, textArea->GetWidth(), kTagQuestionText, FieldMode());
  if (choiceCount <= 0 || !context->ShowChoices(node)) return;
  for (int32_t i = 1; i <= choiceCount; ++i) {
    DrawingArea* choiceArea = ChoiceArea(i);
    if (choiceArea) DrawChoice(i, choiceArea);
  }
}

void MultipleChoiceView::DrawChoice(int32_t index, DrawingArea* area) {
  const AnswerRef answer = ChoiceAnswer(index);
  // On screen the choice is a live answer cell of its own that the drawing
  // below is recorded into.
  std::unique_ptr<DrawingArea> live;
  // The recording area is destroyed when this method returns; the cell it recorded into stays in
  // the container.
  if (area->GetLiveCellContainer()) live = OpenAnswerCell(area, answer, false);
  DrawingArea* target = live ? live.get() : area;

  const int32_t labelWidth = LabelColumnWidth(target);
  DrawingArea* labelArea = nullptr;
  DrawingArea* textPiece = nullptr;
  target->SplitAtWidth(labelWidth, &labelArea, &textPiece, true);
  if (labelArea) DrawChoiceLabel(index, labelArea, target);
  if (!textPiece) return;

  const int32_t baseline = *choiceBaselines.At(index);
  // Only the choice at the index FindCorrectAnswer(1) returns gets the correct-answer background,
  // and never a true/false choice.
  if (question.IsSet() && !IsTrueFalse() && index == question->FindCorrectAnswer(1)) {
    textPiece->SetBackColor(static_cast<model::ColorCode>(context->GetCorrectAnswerColor()));
  }
  if (IsTrueFalse()) {
    textPiece->DrawString(TrueFalseWord(index), labelStyle, kAlignLeft, baseline, 0);
  } else if (answer.IsSet()) {
    const TextRef answerText = answer->GetText();
    if (answerText.IsSet()) DrawTextOnBaseline(textPiece, answerText, baseline, kTagAnswerText);
  }
  textPiece->SetBackColor(kNormalBackColor);
}

void MultipleChoiceView::DrawChoiceLabel(int32_t index, DrawingArea* labelArea, DrawingArea* choiceArea) {
  const int32_t baseline = *choiceBaselines.At(index);
  if (LabelForm() == kLabelButton) {
    // A button shows as chosen only when the context shows recorded answers and this choice is the
    // one recorded.
    const bool selected = context->ShowRecordedAnswer() && GetRecordedAnswer() == index;
    DrawingArea* button = nullptr;
    labelArea->SplitAtWidth(kButtonSize, &button, nullptr, true);
    // The box is moved down so that its top is kButtonAscent above the choice baseline. For
    // example, a baseline of 18 skips 3 pixels and then takes a 20-high box.
    if (button && baseline > kButtonAscent) {
      DrawingArea* lower = nullptr;
      button->SplitAtHeight(baseline - kButtonAscent, nullptr, &lower, true);
      button = lower;
    }
    DrawingArea* box = nullptr;
    if (button) button->SplitAtHeight(kButtonSize, &box, nullptr, true);
    if (!box) return;
    const ChoiceButtonIcons icons = ChoiceIcons(index);
    if (ContainerCell* container = box->GetLiveCellContainer()) {
      // Past Z the button has no picture: its box stays empty and a click
      // still records the choice.
      std::unique_ptr<ChoiceMarkCell, CellDeleter> cell(new ChoiceMarkCell(icons.normal, icons.chosen));
      // The cell's tag is the zero-based choice index.
      cell->SetTag(index - 1);
      cell->SetRect(CellRect{box->GetLeft(), box->GetTop(), box->GetWidth(), box->GetHeight()});
      container->Insert(cell.get(), true);
      ChoiceMarkCell* placed = cell.release();
      // Selection is applied only after the container holds the cell.
      if (selected) placed->Select(false);
    } else if (const toolkit::Image* picture = selected ? icons.chosen : icons.normal) {
      box->DrawIcon(picture, kShowOnScreen | kShowWhenPrinting, false, 0);
    }
    DrawChoiceMarks(index, box, choiceArea);
    return;
  }
  DrawingArea* labelPiece = nullptr;
  // The right padding of a resolution twenty-fourth, which LabelColumnWidth added, is trimmed so
  // that the right-aligned label ends before the text.
  labelArea->SplitAtWidth(labelArea->GetWidth() - Resolution() / 24, &labelPiece, nullptr, true);
  if (!labelPiece) return;
  DrawingArea* marksBeside = labelPiece;
  if (HasLetter(u'F')) {
    DrawingArea* lockPiece = nullptr;
    DrawingArea* rest = nullptr;
    labelPiece->SplitAtWidth(kLockWidth, &lockPiece, &rest, true);
    // With locks on, the marks go beside the lock column and the label uses the rest; otherwise
    // the marks go beside the label itself.
    marksBeside = lockPiece;
    labelPiece = rest;
  }
  if (labelPiece) labelPiece->DrawString(ChoiceLabel(index, true), numberStyle, kAlignRight, baseline, 0);
  if (marksBeside) DrawChoiceMarks(index, marksBeside, choiceArea);
}

void MultipleChoiceView::DrawChoiceMarks(int32_t index, DrawingArea* beside, DrawingArea* choiceArea) {
  const AnswerRef answer = ChoiceAnswer(index);
  // An answer set here implies a question is set, because ChoiceAnswer returns nothing without
  // one; so question is not checked again below.
  if (!answer.IsSet()) return;
  struct Mark {
    const char* module;
    const char* name;
    int32_t width;
    int32_t tag;
  };
  // At most two marks: one for the correct answer, from letter K and GetFlag2, and one for the
  // lock, from letter F and GetFlag1.
  Mark marks[2];
  int32_t count = 0;
  if (HasLetter(u'K') && answer->GetFlag2()) {
    if (question->GetKind() == kBimodalKind && HasLetter(u'J') && answer->GetPartCount() > 0) {
      marks[count++] = {"CExam", "IconEAnsGrn", 12, kTagExpectedAnswerIcon};
    } else {
      marks[count++] = {"OVIcons", "CorrectAnswerMark", 10, kTagCorrectMark};
    }
  }
  if (HasLetter(u'F') && answer->GetFlag1()) {
    marks[count++] = {"OVIcons", model::GetDeveloperOption() == 7 ? "LockAnsPosRed" : "LockAnsPos", 10,
                      kTagLockIcon};
  }
  const int32_t baseline = *choiceBaselines.At(index);
  for (int32_t k = 0; k < count; ++k) {
    const toolkit::Image* icon = ViewIcon(marks[k].module, marks[k].name);
    if (!icon) continue;
    const int32_t stripLeft = beside->GetLeft() - kMarkStripLead;
    // The mark's bottom sits on the choice baseline, clamped to the beside area. For example, with
    // a baseline of 15 and a beside height of 22, the box starts 5 below the beside area's top and
    // is 10 high.
    const int32_t boxHeight = std::min(std::max(baseline, kMarkHeight), beside->GetHeight());
    const int32_t boxTop = beside->GetTop() + boxHeight - std::min(boxHeight, kMarkHeight);
    DrawingArea* box = choiceArea->MakeSubArea(boxTop, stripLeft + kMarkStripWidth - marks[k].width,
                                               std::min(boxHeight, kMarkHeight), marks[k].width);
    box->DrawIcon(icon, kShowOnScreen | kShowWhenPrinting, true, marks[k].tag);
  }
}

// Returns the choice number the response state records, or 0 when there is none. The state must
// contain "#regened". A first letter 'A' gives 1, 'B' gives 2, and so on, while true/false uses
// 'T' and 'F'. Values outside 1..choiceCount give 0.
int32_t MultipleChoiceView::GetRecordedAnswer() {
  if (!question.IsSet()) return 0;
  const shell::UnicodeString identity = question->GetResponseState();
  if (identity.Length() == 0 || !identity.Contains(shell::UnicodeString("#regened"))) return 0;
  const char16_t first = identity.Chars()[0];
  if (first == u' ') return 0;
  if (IsTrueFalse()) {
    if (first == u'T') return 1;
    if (first == u'F') return 2;
    return 0;
  }
  const int32_t chosen = static_cast<int32_t>(first) - 64;
  return chosen >= 1 && chosen <= choiceCount ? chosen : 0;
}

int32_t MultipleChoiceView::MeasureAnswerBody(DrawingArea* measureArea, int32_t width, int32_t* baseline) {
  (void)width;
  if (!measureArea) return 0;
  // The width passed in is ignored: the part is one "A)" line in numberStyle, measured at a fixed
  // width of 1000.
  return measureArea->MeasureStringAtWidth(1000, shell::UnicodeString("A)"), numberStyle, baseline);
}

void MultipleChoiceView::DrawAnswerBody(DrawingArea* area, int32_t baseline) {
  if (area == nullptr || !question.IsSet()) return;
  shell::UnicodeString key;
  if (IsTrueFalse()) {
    // The key comes from the question's true/false answer and is shown as choice 1 or 2 without
    // punctuation.
    key = ChoiceLabel(question->GetTrueFalseAnswer() ? 1 : 2, false);
  } else {
    for (int32_t i = 1; i <= choiceCount; ++i) {
      const AnswerRef answer = question->GetAnswer(i);
      if (!answer.IsSet() || !answer->GetFlag2()) continue;
      // Each answer with GetFlag2 set is listed, for example "A, C".
      if (key.Length() > 0) key.Append(shell::UnicodeString(", "));
      key.Append(ChoiceLabel(i, false));
    }
  }
  if (key.Length() == 0) key = shell::UnicodeString("No Correct Answer Was Provided.");
  area->DrawString(key, labelStyle, kAlignLeft, baseline, 0);
}

AnswerRef MultipleChoiceView::ExplainedAnswer() {
  const int32_t chosen = GetRecordedAnswer();
  if (chosen == 0 || !question.IsSet()) return AnswerRef();
  // A true/false question keeps its explanation on answer 1, whichever choice was recorded.
  return question->GetAnswer(IsTrueFalse() ? 1 : chosen);
}

int32_t MultipleChoiceView::MeasureExplanationBody(int32_t width, int32_t* baseline,
                                                   DrawingArea* measureArea) {
  if (baseline) *baseline = 0;
  const AnswerRef answer = ExplainedAnswer();
  if (!answer.IsSet() || !measureArea) return 0;
  const TextRef text = answer->GetSecondText();
  // A missing or empty explanation takes no room unless the context shows empty parts.
  if (!HoldsText(text) && !context->ShowEmptyParts()) return 0;
  int32_t textBaseline = 0;
  const int32_t textHeight =
      text.IsSet() ? measureArea->MeasureText(text, width, &textBaseline, FieldMode()) : 0;
  int32_t lineHeight = 0;
  const int32_t ascent = SpaceAscent(labelStyle, measureArea, &lineHeight);
  // The baseline is at least labelStyle's ascent, and the height at least its line height, so even
  // an empty part is one line tall.
  const int32_t partBaseline = std::max(textBaseline, ascent);
  if (baseline) *baseline = partBaseline;
  return partBaseline + std::max(textHeight - textBaseline, lineHeight - ascent);
}

void MultipleChoiceView::DrawExplanationBody(DrawingArea* area, int32_t baseline) {
  if (area == nullptr) return;
  const AnswerRef answer = ExplainedAnswer();
  if (!answer.IsSet()) return;
  const TextRef text = answer->GetSecondText();
  // An empty but set text still draws when the measurement gives it room.
  if (!text.IsSet()) return;
  int32_t partBaseline = 0;
  const int32_t height = MeasureExplanationBody(area->GetWidth(), &partBaseline, area);
  if (height <= 0) return;
  DrawingArea* piece = nullptr;
  area->SplitAtHeight(height, &piece, nullptr, true);
  if (!piece) return;
  std::unique_ptr<DrawingArea> live;
  if (piece->GetLiveCellContainer()) live = OpenAnswerCell(piece, answer, true);
  DrawTextOnBaseline(live ? live.get() : piece, text, baseline, kTagSecondText);
}

// Returns the y at which to break the page, or limit when nothing reaches it.
int32_t MultipleChoiceView::BreakInBody(DrawingArea* area, int32_t limit) {
  if (area == nullptr) return limit;
  PlaceChoices(area);
  // When the question text reaches the limit, the break goes inside that text, measured from the
  // text area's top.
  if (textArea && textArea->GetBottom() >= limit) {
    const TextRef text = question.IsSet() ? question->GetQuestionText() : TextRef();
    const int32_t top = textArea->GetTop();
    if (!text.IsSet()) return top;
    return top + textArea->GetBreakOffset(text, textArea->GetWidth(), limit - top, FieldMode());
  }
  for (int32_t i = 1; i <= choiceCount; ++i) {
    DrawingArea* choiceArea = ChoiceArea(i);
    if (!choiceArea || choiceArea->GetBottom() < limit) continue;
    const int32_t top = choiceArea->GetTop();
    // A choice that reaches the limit is moved whole by breaking at its top. Only a choice that
    // starts at 0 is broken inside its text, below its label offset.
    if (top > 0) return top;
    const int32_t offset = *labelOffsets.At(i);
    if (IsTrueFalse()) return top + offset;
    const AnswerRef answer = ChoiceAnswer(i);
    const TextRef text = answer.IsSet() ? answer->GetText() : TextRef();
    if (!text.IsSet()) return top + offset;
    // Same text width as MeasureBody uses: the choice width less the label column, at least 1.
    const int32_t textWidth = std::max(choiceArea->GetWidth() - LabelColumnWidth(choiceArea), 1);
    return top + offset + choiceArea->GetBreakOffset(text, textWidth, limit - top - offset, FieldMode());
  }
  return limit;
}

// Stacks the explanation of every answer that has one, not only the recorded answer's, each as
// tall as MeasureExplanationBody would make it, and breaks at the first strip that reaches the
// limit.
int32_t MultipleChoiceView::BreakInExplanation(DrawingArea* area, int32_t limit) {
  if (area == nullptr || !question.IsSet()) return limit;
  int32_t lineHeight = 0;
  const int32_t ascent = SpaceAscent(labelStyle, area, &lineHeight);
  int32_t top = area->GetTop();
  const int32_t width = area->GetWidth();
  const int32_t count = question->GetAnswerCount();
  for (int32_t i = 1; i <= count; ++i) {
    const AnswerRef answer = question->GetAnswer(i);
    const TextRef text = answer.IsSet() ? answer->GetSecondText() : TextRef();
    if (!HoldsText(text) && !context->ShowEmptyParts()) continue;
    int32_t textBaseline = 0;
    const int32_t textHeight = text.IsSet() ? area->MeasureText(text, width, &textBaseline, FieldMode()) : 0;
    const int32_t stripHeight =
        std::max(textBaseline, ascent) + std::max(textHeight - textBaseline, lineHeight - ascent);
    if (top + stripHeight >= limit) {
      // That strip is moved whole unless it starts at 0. True/false explanations are never split.
      if (top > 0 || IsTrueFalse()) return top;
      // The text is pushed down to meet the label ascent, and the break is found below that push.
      const int32_t push = std::max(ascent - textBaseline, 0);
      if (!text.IsSet()) return top + push;
      return top + push + area->GetBreakOffset(text, width, limit - top - push, FieldMode());
    }
    top += stripHeight;
  }
  return limit;
}

}  // namespace npoveq::delivery
