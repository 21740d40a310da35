// Short-answer and true/false views: the question text as body, and their
// own answer column, answer part and explanation part.
#include <algorithm>

#include "delivery/LayoutCell.h"
#include "delivery/QuestionViews.h"
#include "model/MAnswer.h"
#include "model/MFormattedText.h"
#include "model/MQuestion.h"
#include "richtext/core/Lorim.h"
#include "richtext/core/LorimQueries.h"

namespace npoveq::delivery {

using shell::UnicodeString;

namespace {

// The background value restored after an answer is drawn. A correct-answer color equal to it means
// no highlight.
constexpr model::ColorCode kNormalBackColor = 2;
// The strip left of an expected answer that carries the alternate-parts
// icon.
constexpr int32_t kAlternateIconWidth = 14;
// The answer column of a true/false question without the "T or F" text.
constexpr int32_t kTrueFalseColumnPoints = 54;

// True only for a set reference whose text is not empty.
bool HasText(const TextRef& text) { return text.IsSet() && text->HasText(); }

// The mark the author's checking options follow in a correct answer.
constexpr uint16_t kOptionsMark = 0x0F;

// Where the text's options begin; -1 when it has none.
int32_t OptionsOffset(const TextRef& text) {
  // The text is held locked while it is scanned. The scan goes offset by offset from the start and
  // returns the first unit that is a single unit equal to kOptionsMark.
  model::MTextLock lock(text);
  const lm_ref document = lock.GetDocument();
  if (!document) return -1;
  const int32_t size = lmTextSize(document);
  for (int32_t offset = 0; offset < size; ++offset) {
    uint16_t units[4] = {};
    if (lmCharByte(document, offset, units) == 1 && units[0] == kOptionsMark) return offset;
  }
  return -1;
}

// The answer as a student is shown it: the pattern alone, without the
// options that only the checking reads.
TextRef ShownAnswerText(const TextRef& text) {
  // An unset text or one without options is returned as is. Otherwise a copy is cut from the
  // options mark to the end, leaving the original untouched. For example, a mark at offset 5 keeps
  // units 0 to 4.
  if (!text.IsSet()) return text;
  const int32_t options = OptionsOffset(text);
  if (options < 0) return text;
  // The new text starts with one reference. After the RemoveReference below, shown holds the only
  // one.
  auto* made = new model::MFormattedText(UnicodeString());
  TextRef shown(made);
  made->RemoveReference();
  shown->CopyFrom(text);
  shown->SetSelection(options, shown->GetRawTextSize(), 0);
  shown->DeleteSelection();
  return shown;
}

// The question text's last line break that fits the height below the
// area's top.
int32_t BreakInQuestionText(DrawingArea* area, const QuestionRef& question, int32_t limit, int32_t mode) {
  // A null area gives 0. A missing question or text gives the area's top, meaning no question text
  // fits.
  if (!area) return 0;
  const int32_t top = area->GetTop();
  if (!question.IsSet()) return top;
  const TextRef text = question->GetQuestionText();
  if (!text.IsSet()) return top;
  // The break is looked for within the height left below the top and returned relative to the
  // area. For example, top 20 and limit 500 search 480 and add 20.
  return top + area->GetBreakOffset(text, area->GetWidth(), limit - top, mode);
}

// A part's break: a part that does not start at the page's top moves
// whole; otherwise the last line break of its text that fits, the text
// starting where it is drawn (its first line on the part's baseline).
int32_t BreakInPartText(DrawingArea* area, const TextRef& text, int32_t partBaseline, int32_t limit,
                        int32_t mode) {
  if (!area) return 0;
  const int32_t top = area->GetTop();
  // A top of 1 or more means the part is not at the page's top, so the part's start is returned
  // and it moves whole.
  if (top >= 1) return top;
  if (!text.IsSet()) return limit;
  const int32_t width = area->GetWidth();
  // The push puts the text's first line on the part's baseline, and it is never negative. For
  // example, part baseline 14 and text baseline 10 give 4, and a limit of 500 then searches 496.
  const int32_t offset = std::max(partBaseline - area->GetFirstBaseline(text, width, mode), 0);
  return top + offset + area->GetBreakOffset(text, width, limit - offset - top, mode);
}

// Draws a text pushed down so that its first line sits on the baseline.
void DrawPushed(DrawingArea* area, const TextRef& text, int32_t baseline, int32_t tag, int32_t mode,
                bool narrowToText) {
  if (!area || !text.IsSet()) return;
  // The push is the same as in BreakInPartText, so drawing and breaking agree on where the text
  // starts.
  const int32_t push = std::max(baseline - area->GetFirstBaseline(text, area->GetWidth(), mode), 0);
  int32_t width = area->GetWidth();
  // narrowToText limits the width to the text's own width, so a background color covers only the
  // text.
  if (narrowToText) width = std::min(width, area->GetTextWidth(text, mode));
  DrawingArea* target = area;
  // A sub-area is made only when the text must move down or be narrowed; otherwise the area itself
  // is drawn into.
  if (push > 0 || width != area->GetWidth()) {
    target = area->MakeSubArea(area->GetTop() + push, area->GetLeft(), area->GetHeight() - push, width);
  }
  target->DrawText(text, target->GetWidth(), tag, mode);
}

}  // namespace

// Short answer ------------------------------------------------------------------

ShortAnswerView::ShortAnswerView(const NodeRef& node, DisplayContext* context, int32_t flags)
    : FormattedQuestionView(node, context, flags) {}

// The column has the question's blank width only when letter B is set, and is 0 otherwise.
int32_t ShortAnswerView::GetAnswerColumnPoints(DrawingArea*) {
  return HasLetter(u'B') && question.IsSet() ? question->GetBlankWidth() : 0;
}

int32_t ShortAnswerView::GetMinimumBodyHeight() {
  const int32_t lines = question.IsSet() ? question->GetAnswerLineCount() : 0;
  // n answer lines need 2n-1 line heights, matching the drawing, which puts the first rule on the
  // baseline and each later one two line heights lower. For example, 3 lines need 5 line heights.
  return lines > 0 ? (2 * lines - 1) * numberStyle.GetLineHeight() : 0;
}

void ShortAnswerView::DrawAnswerColumn(DrawingArea* area, int32_t baseline) {
  if (!area || !question.IsSet()) return;
  UnicodeString number = GetNumberText();
  if (!number.IsEmpty()) number.Append(") ");
  DrawingArea* rest = area;
  if (!number.IsEmpty()) {
    DrawingArea* numberPiece = nullptr;
    DrawingArea* linesPiece = nullptr;
    // The number text, such as "4) ", gets its own strip. The rules take the rest of the width.
    area->SplitAtWidth(area->GetStringWidth(number, numberStyle), &numberPiece, &linesPiece, true);
    if (numberPiece) numberPiece->DrawString(number, numberStyle, kAlignLeft, baseline, 0);
    rest = linesPiece;
  }
  if (!rest) return;
  const bool lettered = question->HasLetteredLines();
  int32_t count = question->GetAnswerLineCount();
  UnicodeString label;
  int32_t labelWidth = 0;
  if (lettered) {
    label = "a.  ";
    labelWidth = rest->GetStringWidth(label, numberStyle);
    // A lettered question with no line count still draws one strip, in which the label split takes
    // the whole width.
    if (count == 0) {
      count = 1;
      labelWidth = rest->GetWidth();
    }
  }
  const int32_t pitch = 2 * numberStyle.GetLineHeight();
  for (int32_t i = 0; i < count && rest; ++i) {
    // The first strip ends at the baseline so its rule sits under the answer line. Each later
    // strip is two line heights tall.
    const int32_t h = i == 0 ? baseline : pitch;
    if (h <= 0) break;
    DrawingArea* strip = nullptr;
    DrawingArea* below = nullptr;
    rest->SplitAtHeight(h, &strip, &below, true);
    rest = below;
    if (!strip) break;
    DrawingArea* labelPiece = nullptr;
    DrawingArea* rulePiece = strip;
    if (labelWidth > 0) strip->SplitAtWidth(labelWidth, &labelPiece, &rulePiece, true);
    if (labelPiece && lettered) labelPiece->DrawString(label, numberStyle, kAlignLeft, h, 0);
    if (rulePiece) rulePiece->DrawBottomRule();
    // The label's letter is advanced for the next line: "a." becomes "b.", and so on.
    if (lettered) label.SetCharAt(0, static_cast<char16_t>(*label.CharAt(0) + 1));
  }
}

int32_t ShortAnswerView::MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) {
  if (baseline) *baseline = 0;
  if (!measureArea || !question.IsSet()) return 0;
  return measureArea->MeasureText(question->GetQuestionText(), width, baseline, FieldMode());
}

void ShortAnswerView::DrawBody(DrawingArea* area) {
  if (!area || !question.IsSet()) return;
  area->DrawText(question->GetQuestionText(), area->GetWidth(), kTagQuestionText, FieldMode());
}

// The expected answer is the first answer, counting from 1, with GetFlag2 set and non-empty text.
// Otherwise the result is an unset reference.
AnswerRef ShortAnswerView::ExpectedAnswer() {
  if (!question.IsSet()) return AnswerRef();
  for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
    AnswerRef answer = question->GetAnswer(i);
    if (answer.IsSet() && answer->GetFlag2() && HasText(answer->GetText())) return answer;
  }
  return AnswerRef();
}

bool ShortAnswerView::ShowsAlternateIcon(const AnswerRef& answer) {
  return !HasFlag(kViewAnswerOnly) && HasLetter(u'J') && answer.IsSet() && answer->GetPartCount() > 0;
}

int32_t ShortAnswerView::MeasureAnswerBody(DrawingArea* measureArea, int32_t width, int32_t* baseline) {
  if (baseline) *baseline = 0;
  const AnswerRef answer = ExpectedAnswer();
  if (!answer.IsSet() || !measureArea) return 0;
  // The alternate icon's strip is taken off the width, and the result is clamped at 0.
  const int32_t w = ShowsAlternateIcon(answer) ? width - kAlternateIconWidth : width;
  return measureArea->MeasureText(ShownAnswerText(answer->GetText()), std::max(w, 0), baseline, FieldMode());
}

void ShortAnswerView::DrawAnswerBody(DrawingArea* area, int32_t baseline) {
  const AnswerRef answer = ExpectedAnswer();
  if (!area || !answer.IsSet()) return;
  std::unique_ptr<DrawingArea> cell;
  // A cell is opened only inside a live cell container. It is closed when cell goes out of scope
  // at the end.
  if (area->GetLiveCellContainer()) cell = OpenAnswerCell(area, answer, false);
  DrawingArea* target = cell ? cell.get() : area;
  const int32_t color = context->GetCorrectAnswerColor();
  // The correct-answer color is set for the drawing and put back to kNormalBackColor at the end.
  target->SetBackColor(static_cast<model::ColorCode>(color));
  DrawingArea* textArea = target;
  if (ShowsAlternateIcon(answer)) {
    DrawingArea* iconPiece = nullptr;
    DrawingArea* rest = nullptr;
    target->SplitAtWidth(kAlternateIconWidth, &iconPiece, &rest, true);
    DrawMarkIcon(iconPiece, kAlternateIconWidth, baseline, "CExam", "IconEAnsGrn", kTagExpectedAnswerIcon);
    textArea = rest;
  }
  // When a highlight color is in use the text is narrowed to its own width, so the color does not
  // fill the whole column.
  DrawPushed(textArea, ShownAnswerText(answer->GetText()), baseline, kTagAnswerText, FieldMode(),
             color != kNormalBackColor);
  target->SetBackColor(kNormalBackColor);
}

int32_t ShortAnswerView::MeasureExplanationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) {
  if (baseline) *baseline = 0;
  if (!measureArea || !question.IsSet()) return 0;
  // Answers with empty explanations are skipped unless empty parts are to be shown.
  const bool empties = context->ShowEmptyParts();
  int32_t total = 0;
  bool first = true;
  // Heights of all shown explanations are summed. Only the first measured text sets the reported
  // baseline.
  for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
    AnswerRef answer = question->GetAnswer(i);
    if (!answer.IsSet()) continue;
    const TextRef text = answer->GetSecondText();
    if (!HasText(text) && !empties) continue;
    int32_t b = 0;
    total += measureArea->MeasureText(text, width, &b, FieldMode());
    if (first && baseline) *baseline = b;
    first = false;
  }
  return total;
}

void ShortAnswerView::DrawExplanationBody(DrawingArea* area, int32_t baseline) {
  if (!area || !question.IsSet()) return;
  const bool empties = context->ShowEmptyParts();
  DrawingArea* rest = area;
  bool first = true;
  for (int32_t i = 1; i <= question->GetAnswerCount() && rest; ++i) {
    AnswerRef answer = question->GetAnswer(i);
    if (!answer.IsSet()) continue;
    const TextRef text = answer->GetSecondText();
    if (!HasText(text) && !empties) continue;
    int32_t b = 0;
    int32_t h = rest->MeasureText(text, rest->GetWidth(), &b, FieldMode());
    // The first text sits on the part's baseline, lower than its own.
    const int32_t lineBase = first ? baseline : b;
    // The first strip grows by the push that brings its text down to the part's baseline. For
    // example, baseline 20 over a text baseline of 12 adds 8.
    if (first) h += std::max(baseline - b, 0);
    first = false;
    // Strips of no height are skipped, so they take no space from the rest.
    if (h <= 0) continue;
    DrawingArea* strip = nullptr;
    DrawingArea* below = nullptr;
    rest->SplitAtHeight(h, &strip, &below, true);
    rest = below;
    if (!strip) break;
    std::unique_ptr<DrawingArea> cell;
    if (strip->GetLiveCellContainer()) cell = OpenAnswerCell(strip, answer, true);
    DrawPushed(cell ? cell.get() : strip, text, lineBase, kTagSecondText, FieldMode(), false);
  }
}

int32_t ShortAnswerView::BreakInBody(DrawingArea* area, int32_t limit) {
  return BreakInQuestionText(area, question, limit, FieldMode());
}

// Breaks are found with answer 1's shown text, placed on the stored answerBaseline.
int32_t ShortAnswerView::BreakInAnswer(DrawingArea* area, int32_t limit) {
  const AnswerRef answer = question.IsSet() ? question->GetAnswer(1) : AnswerRef();
  return BreakInPartText(area, answer.IsSet() ? ShownAnswerText(answer->GetText()) : TextRef(),
                         answerBaseline, limit, FieldMode());
}

int32_t ShortAnswerView::BreakInExplanation(DrawingArea* area, int32_t limit) {
  const AnswerRef answer = question.IsSet() ? question->GetAnswer(1) : AnswerRef();
  return BreakInPartText(area, answer.IsSet() ? answer->GetSecondText() : TextRef(), explanationBaseline,
                         limit, FieldMode());
}

// True/false --------------------------------------------------------------------

TrueFalseView::TrueFalseView(const NodeRef& node, DisplayContext* context, int32_t flags)
    : FormattedQuestionView(node, context, flags) {}

// Without letter B there is no column. Without the blank the column is a fixed 54 points. With it,
// the column is the width of "T or F", or 0 without a measure area.
int32_t TrueFalseView::GetAnswerColumnPoints(DrawingArea* measureArea) {
  if (!HasLetter(u'B')) return 0;
  if (!context->ShowTrueFalseBlank(node)) return kTrueFalseColumnPoints;
  return measureArea ? measureArea->GetStringWidth("T or F", numberStyle) : 0;
}

void TrueFalseView::DrawAnswerColumn(DrawingArea* area, int32_t baseline) {
  if (!area) return;
  if (!context->ShowTrueFalseBlank(node)) {
    // Without the blank, the column is drawn as any formatted question's, by the base class.
    FormattedQuestionView::DrawAnswerColumn(area, baseline);
    return;
  }
  area->DrawString("T or F", numberStyle, kAlignLeft, baseline, 0);
}

int32_t TrueFalseView::MeasureBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) {
  if (baseline) *baseline = 0;
  if (!measureArea || !question.IsSet()) return 0;
  return measureArea->MeasureText(question->GetQuestionText(), width, baseline, FieldMode());
}

void TrueFalseView::DrawBody(DrawingArea* area) {
  if (!area || !question.IsSet()) return;
  area->DrawText(question->GetQuestionText(), area->GetWidth(), kTagQuestionText, FieldMode());
}

int32_t TrueFalseView::MeasureAnswerBody(DrawingArea* measureArea, int32_t, int32_t* baseline) {
  if (baseline) *baseline = 0;
  // The height is that of the word "TRUE" in labelStyle, whatever width the caller passes.
  return measureArea ? measureArea->MeasureStringAtWidth(1000, "TRUE", labelStyle, baseline) : 0;
}

void TrueFalseView::DrawAnswerBody(DrawingArea* area, int32_t baseline) {
  if (!area || !question.IsSet()) return;
  const bool isTrue = question->GetTrueFalseAnswer();
  // In answer-only mode, or when choices are not shown, only the correct word is written.
  if (HasFlag(kViewAnswerOnly) || !context->ShowTrueFalseChoices()) {
    area->DrawString(isTrue ? "TRUE" : "FALSE", labelStyle, kAlignLeft, baseline, 0);
    return;
  }
  const int32_t r = LayoutResolution();
  // For example, a resolution of 72 gives an inset of 14, and 300 gives 28, by integer division.
  const int32_t inset = r / 16 + 10;
  DrawingArea* rest = area;
  for (int choice = 1; choice <= 2 && rest; ++choice) {
    const UnicodeString word = choice == 1 ? "True" : "False";
    DrawingArea* cellArea = nullptr;
    DrawingArea* after = nullptr;
    // Each choice's cell is the word's width plus the inset. The mark goes in the inset and the
    // word after it.
    rest->SplitAtWidth(rest->GetStringWidth(word, labelStyle) + inset, &cellArea, &after, true);
    rest = after;
    if (!cellArea) break;
    std::unique_ptr<DrawingArea> cell;
    if (cellArea->GetLiveCellContainer()) cell = OpenAnswerCell(cellArea, question->GetAnswer(choice), false);
    DrawingArea* target = cell ? cell.get() : cellArea;
    // Choice 1 is "True", so the mark goes on the choice that matches the stored answer.
    if ((choice == 1) == isTrue) {
      DrawMarkIcon(target, 10, baseline, "OVIcons", "CorrectAnswerMark", kTagCorrectMark);
    }
    DrawingArea* wordPiece = nullptr;
    DrawingArea* left = nullptr;
    target->SplitAtWidth(inset, &left, &wordPiece, true);
    if (wordPiece) wordPiece->DrawString(word, labelStyle, kAlignLeft, baseline, 0);
    // After "True", a gap of a quarter of the resolution is skipped before "False". For example,
    // 72 gives 18.
    if (choice == 1 && rest) {
      DrawingArea* gap = nullptr;
      DrawingArea* beyond = nullptr;
      rest->SplitAtWidth(r / 4, &gap, &beyond, true);
      rest = beyond;
    }
  }
}

TextRef TrueFalseView::ExplanationText() {
  if (!question.IsSet()) return TextRef();
  const bool empties = context->ShowEmptyParts();
  const AnswerRef first = question->GetAnswer(1);
  // Answer 1's explanation is used, or the question's answer text when there is no answer 1. An
  // empty text gives an unset reference unless empty parts are shown.
  const TextRef text = first.IsSet() ? first->GetSecondText() : question->GetAnswerText();
  return HasText(text) || empties ? text : TextRef();
}

int32_t TrueFalseView::MeasureExplanationBody(int32_t width, int32_t* baseline, DrawingArea* measureArea) {
  if (baseline) *baseline = 0;
  if (!measureArea) return 0;
  return measureArea->MeasureText(ExplanationText(), width, baseline, FieldMode());
}

void TrueFalseView::DrawExplanationBody(DrawingArea* area, int32_t baseline) {
  DrawPushed(area, ExplanationText(), baseline, kTagSecondText, FieldMode(), false);
}

int32_t TrueFalseView::BreakInBody(DrawingArea* area, int32_t limit) {
  return BreakInQuestionText(area, question, limit, FieldMode());
}

int32_t TrueFalseView::BreakInExplanation(DrawingArea* area, int32_t limit) {
  return BreakInPartText(area, ExplanationText(), explanationBaseline, limit, FieldMode());
}

}  // namespace npoveq::delivery
