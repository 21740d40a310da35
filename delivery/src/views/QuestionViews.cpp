// The view factory, the unsupported view and the layout every formatted
// view shares.
#include "delivery/QuestionViews.h"

#include <algorithm>

#include "delivery/LayoutCell.h"
#include "model/MAnswer.h"
#include "model/MFormattedText.h"
#include "model/MFormattedTextResource.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "toolkit/Image.h"

namespace npoveq::delivery {

using shell::UnicodeString;

namespace {

// The white every background colour goes back to.
constexpr model::ColorCode kNormalBackColor = 2;

// Builds a new string holding a followed by b through Concat2; the inputs are const references, so
// neither of them changes.
UnicodeString Concat(const UnicodeString& a, const UnicodeString& b) {
  UnicodeString result;
  result.Concat2(a, b);
  return result;
}

// Returns an unset TextRef when the resource is unset or when MFormattedTextResource::From yields
// null for it, so callers only have to test the result with IsSet.
TextRef ResourceText(const ResourceRef& resource) {
  if (!resource.IsSet()) return TextRef();
  auto* text = model::MFormattedTextResource::From(resource.Get());
  return text ? text->GetText() : TextRef();
}

// Stricter than IsSet: the text must also report HasText. The instruction uses this test, so an
// instruction whose text is empty takes no space, while the note only needs its text to be set.
bool HasText(const TextRef& text) { return text.IsSet() && text->HasText(); }

// The classification the factory and the unsupported view's line use.
int ClassifyForContext(const QuestionRef& question, DisplayContext* context) {
  // With no context the classification runs with vocabulary form 5 and false for the other two
  // flags. With a context, the bimodal option is passed inverted.
  if (!context) return model::ClassifyQuestion(question, 5, false, false);
  return model::ClassifyQuestion(question, context->GetVocabularyForm(), !context->GetBimodalOption(),
                                 context->ShowTrueFalseAsChoices());
}

// Pieces cut off a working area: the working area becomes what is left
// (null when nothing is). Every piece is a child of the area tree.
DrawingArea* CutTop(DrawingArea*& rest, int32_t h) {
  // When rest is null or h is not positive, it returns null and leaves rest alone. Layout relies
  // on this while only measuring: rest starts null, every cut yields null, and the heights are
  // still summed. Otherwise rest becomes the part below the piece, which can be null.
  if (!rest || h <= 0) return nullptr;
  DrawingArea* piece = nullptr;
  DrawingArea* below = nullptr;
  rest->SplitAtHeight(h, &piece, &below, true);
  rest = below;
  return piece;
}

// Works like CutTop but horizontally: the piece is the left w units and rest becomes the right
// part. Callers test rest == area afterwards to learn whether a cut happened.
DrawingArea* CutLeft(DrawingArea*& rest, int32_t w) {
  if (!rest || w <= 0) return nullptr;
  DrawingArea* piece = nullptr;
  DrawingArea* right = nullptr;
  rest->SplitAtWidth(w, &piece, &right, true);
  rest = right;
  return piece;
}

// Splits at the area's width minus w so that the piece is the rightmost w units. For example,
// width 500 and w 120 split at 380, and rest keeps the left 380.
DrawingArea* CutRight(DrawingArea*& rest, int32_t w) {
  if (!rest || w <= 0) return nullptr;
  DrawingArea* left = nullptr;
  DrawingArea* piece = nullptr;
  rest->SplitAtWidth(rest->GetWidth() - w, &left, &piece, true);
  rest = left;
  return piece;
}

// Holds the pointer it is given, not a copy of the characters, so text passed to SetSaveErrorText
// must outlive every later GetSaveErrorText call.
const char* gSaveErrorText = "";

// A null area (a cut that failed) or a null icon (an image the module lacks) draws nothing. The
// icon is shown both on screen and in print, with tag 0.
void DrawColumnIcon(DrawingArea* area, const toolkit::Image* icon) {
  if (area && icon) area->DrawIcon(icon, kShowOnScreen | kShowWhenPrinting, true, 0);
}

}  // namespace

// ---------------------------------------------------------------------------

QuestionView::QuestionView(const NodeRef& node, DisplayContext* context, int32_t flags)
    : node(node), context(context), flags(flags) {}

QuestionView::~QuestionView() = default;

// Looks the manager up lazily and caches it. The question's manager is preferred and the node's
// own is the fallback. While the node is unset the reference stays unset, and the lookup is tried
// again on the next call.
model::CArxCountedRef<model::MResourceManager> QuestionView::GetResourceManager() {
  if (!resourceManager.IsSet() && node.IsSet()) {
    QuestionRef question = node->GetQuestion();
    resourceManager = question.IsSet() ? question->GetResourceManager() : node->GetResourceManager();
  }
  return resourceManager;
}

// Maps a classification number to a display name. Both 5 and 6 read "Vocabulary", and any number
// outside 0–7 gives "Unknown Type".
UnicodeString QuestionTypeName(int kindClass) {
  switch (kindClass) {
    case 0:
      return "Multiple Choice";
    case 1:
      return "Essay";
    case 2:
      return "Short Answer";
    case 3:
      return "Matching";
    case 4:
      return "True/False";
    case 5:
    case 6:
      return "Vocabulary";
    case 7:
      return "Glossary";
    default:
      return "Unknown Type";
  }
}

// Falls back to UnsupportedQuestionView when there is no context, the node is unset, the content
// ID is 0, the content class is not a question, or the node has no question. The caller receives a
// heap object from new and must delete it.
QuestionView* CreateQuestionView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  if (!context || !node.IsSet() || node->GetContentID() == 0 ||
      node->GetContentClassID() != model::kQuestionClass) {
    return new UnsupportedQuestionView(node, context, flags);
  }
  QuestionRef question = node->GetQuestion();
  if (!question.IsSet()) return new UnsupportedQuestionView(node, context, flags);
  // Only classifications 0, 2 and 4 have dedicated views. Every other class, and a null result
  // from MakeMultipleChoiceView, ends at the unsupported view below.
  switch (ClassifyForContext(question, context)) {
    case 0:
      if (QuestionView* view = MakeMultipleChoiceView(node, context, flags)) return view;
      break;
    case 2:
      return new ShortAnswerView(node, context, flags);
    case 4:
      return new TrueFalseView(node, context, flags);
    default:
      break;
  }
  return new UnsupportedQuestionView(node, context, flags);
}

// ---------------------------------------------------------------------------

int32_t UnsupportedQuestionView::Measure(int32_t, DrawingArea*) { return 16; }

// Reports the break at offset 0, the top of this fixed 16-unit view.
int32_t UnsupportedQuestionView::FindPageBreak(int32_t, int32_t, DrawingArea*) { return 0; }

// Yields the lookup error when there is no question. Otherwise it names the classification, for
// example 3 gives "Illegal question type: Matching".
UnicodeString UnsupportedQuestionView::GetMessage() {
  QuestionRef question = node.IsSet() ? node->GetQuestion() : QuestionRef();
  if (!question.IsSet()) return "Error: Could not locate question.";
  return Concat("Illegal question type: ", QuestionTypeName(ClassifyForContext(question, context)));
}

// Draws the message left-aligned with a default-constructed font spec, at baseline 0.
void UnsupportedQuestionView::Draw(DrawingArea* area) {
  if (!area) return;
  const model::MFontSpec font;
  area->DrawString(GetMessage(), font, kAlignLeft, 0, 0);
}

// ---------------------------------------------------------------------------

FormattedQuestionView::FormattedQuestionView(const NodeRef& node, DisplayContext* context, int32_t flags)
    : QuestionView(node, context, flags) {
  // The context is dereferenced without a test, so it must be non-null. CreateQuestionView only
  // builds formatted views once it has checked this.
  if (node.IsSet()) question = node->GetQuestion();
  // With kViewNoLetters, displayLetters stays empty, so HasLetter is false for every letter and no
  // labelled part or letter-driven information line is laid out. Answer-only views take their
  // letters from GetAnswerOnlyOptions instead.
  if (!HasFlag(kViewNoLetters)) {
    displayLetters =
        HasFlag(kViewAnswerOnly) ? context->GetAnswerOnlyOptions(node) : context->GetDisplayOptions(node);
  }
  // Each style is filled through an out-parameter. The outline style also depends on the node's
  // depth, which is 0 when the node is unset.
  context->GetInfoStyle(node, infoStyle);
  context->GetNumberStyle(node, numberStyle);
  context->GetOutlineStyle(node, outlineStyle, node.IsSet() ? node->GetDepth() : 0);
  context->GetHeadingStyle(node, headingStyle);
  context->GetExtraStyle(node, extraStyle);
  context->GetLabelStyle(node, labelStyle);
  // Dimming recolours only the number and outline styles, the two used on a dimmed row.
  if (HasFlag(kViewDimmed)) {
    numberStyle.SetTextColor(kDimmedTextColor);
    outlineStyle.SetTextColor(kDimmedTextColor);
  }
}

FormattedQuestionView::~FormattedQuestionView() = default;

// Linear scan over the option letters. Each letter switches on one piece, such as A for the answer
// part, E for explanation, R for comment, N for pronunciation, and the info letters.
bool FormattedQuestionView::HasLetter(char16_t letter) const {
  for (int32_t i = 0; i < displayLetters.Length(); ++i) {
    if (*displayLetters.CharAt(i) == letter) return true;
  }
  return false;
}

// Layout treats this as units per inch: r * points / 72 converts points to units, r / 4 is a
// quarter inch and r / 24 a small spacing.
int32_t FormattedQuestionView::Resolution() { return LayoutResolution(); }

int32_t FormattedQuestionView::FieldMode() { return context->GetFieldMode(); }

// Measures a single space in the style, returning its ascent and optionally its line height. Both
// are 0 without a measuring area.
int32_t FormattedQuestionView::SpaceAscent(const model::MFontSpec& style, DrawingArea* measureArea,
                                           int32_t* lineHeight) {
  int32_t ascent = 0;
  const int32_t height = measureArea ? measureArea->MeasureString(" ", style, &ascent) : 0;
  if (lineHeight) *lineHeight = height;
  return ascent;
}

const toolkit::Image* FormattedQuestionView::ViewIcon(const char* module, const char* name) {
  return toolkit::ModuleImage(module, name);
}

// Draws a 10-unit-high icon box whose bottom sits at max(baseline, 10) below the area's top. The
// box's width is the requested width clamped to the area's width.
void FormattedQuestionView::DrawMarkIcon(DrawingArea* area, int32_t width, int32_t baseline,
                                         const char* module, const char* name, int32_t tag) {
  const toolkit::Image* icon = ViewIcon(module, name);
  // A resource file without the icon draws nothing in its place.
  if (!area || !icon) return;
  // For example, baseline 14 puts the box top 4 below the area top. Baseline 6 lifts the box
  // bottom to 10, so the box starts at the top.
  const int32_t boxHeight = std::max(baseline, 10);
  DrawingArea* box = area->MakeSubArea(area->GetTop() + boxHeight - 10, area->GetLeft(),
                                       std::min(boxHeight, 10), std::min(width, area->GetWidth()));
  box->DrawIcon(icon, kShowOnScreen | kShowWhenPrinting, true, tag);
}

UnicodeString FormattedQuestionView::GetNumberText() { return context->GetQuestionNumber(node); }

// Zero points means no answer column is cut in Layout.
int32_t FormattedQuestionView::GetAnswerColumnPoints(DrawingArea*) { return 0; }

// Zero means Layout's return is not raised for a minimum body; subclasses return a larger floor.
int32_t FormattedQuestionView::GetMinimumBodyHeight() { return 0; }

// A quarter of Resolution(), and none for answer-only rows.
int32_t FormattedQuestionView::GetIconColumnWidth() {
  return HasFlag(kViewAnswerOnly) ? 0 : Resolution() / 4;
}

// Both the instruction and the note are found by name through the resource manager, so without one
// they are not shown.
bool FormattedQuestionView::WantsInstruction() {
  return GetResourceManager().IsSet() && context->ShowInstruction(node);
}

bool FormattedQuestionView::WantsNote() { return GetResourceManager().IsSet() && context->ShowNote(node); }

bool FormattedQuestionView::WantsKindHeading() { return context->ShowKindHeading(node); }

// The default break hooks return the area's top, which moves the whole section past the break.
// Subclasses override them to split inside their content.
int32_t FormattedQuestionView::BreakInBody(DrawingArea* area, int32_t) { return area ? area->GetTop() : 0; }
int32_t FormattedQuestionView::BreakInAnswer(DrawingArea* area, int32_t) { return area ? area->GetTop() : 0; }
int32_t FormattedQuestionView::BreakInExplanation(DrawingArea* area, int32_t) {
  return area ? area->GetTop() : 0;
}
int32_t FormattedQuestionView::BreakInComment(DrawingArea* area, int32_t) {
  return area ? area->GetTop() : 0;
}
int32_t FormattedQuestionView::BreakInWorkSpace(DrawingArea* area, int32_t) {
  return area ? area->GetTop() : 0;
}

// An empty default body has height 0, so the labelled part disappears unless ShowEmptyParts is on.
int32_t FormattedQuestionView::MeasureExplanationBody(int32_t, int32_t* baseline, DrawingArea*) {
  if (baseline) *baseline = 0;
  return 0;
}
void FormattedQuestionView::DrawExplanationBody(DrawingArea*, int32_t) {}

int32_t FormattedQuestionView::MeasurePronunciationBody(int32_t, int32_t* baseline, DrawingArea*) {
  if (baseline) *baseline = 0;
  return 0;
}
void FormattedQuestionView::DrawPronunciationBody(DrawingArea*, int32_t) {}

// Measures the question's TextRef2 at the width left beside the label, reporting its first
// baseline.
int32_t FormattedQuestionView::MeasureCommentBody(int32_t width, int32_t* baseline,
                                                  DrawingArea* measureArea) {
  if (baseline) *baseline = 0;
  if (!measureArea || !question.IsSet()) return 0;
  return measureArea->MeasureText(question->GetTextRef2(), width, baseline, FieldMode());
}

void FormattedQuestionView::DrawCommentBody(DrawingArea* area, int32_t baseline) {
  if (!question.IsSet()) return;
  DrawTextOnBaseline(area, question->GetTextRef2(), baseline, kTagComment);
}

// Shifts the text down so that its first line lands on the requested baseline. A negative push
// does not move it up.
void FormattedQuestionView::DrawTextOnBaseline(DrawingArea* area, const TextRef& text, int32_t baseline,
                                               int32_t tag) {
  if (!area || !text.IsSet()) return;
  const int32_t mode = FieldMode();
  DrawingArea* target = area;
  // For example, baseline 14 with a first baseline of 10 gives push 4: the sub-area starts 4 lower
  // and is 4 shorter.
  const int32_t push = baseline - area->GetFirstBaseline(text, area->GetWidth(), mode);
  int32_t width = area->GetWidth();
  // When the font's background is not the normal white, the width shrinks to the text's own width
  // so the coloured background does not fill the whole row.
  if (area->GetFontSpec().GetBackColor() != kNormalBackColor)
    width = std::min(width, area->GetTextWidth(text, mode));
  // A sub-area is made only when the position or width changes; otherwise the text draws into the
  // area itself.
  if (push > 0 || width != area->GetWidth()) {
    const int32_t down = std::max(push, 0);
    target = area->MakeSubArea(area->GetTop() + down, area->GetLeft(), area->GetHeight() - down, width);
  }
  target->DrawText(text, target->GetWidth(), tag, mode);
}

// Labelled parts ------------------------------------------------------------

int32_t FormattedQuestionView::LabelledPartHeight(const UnicodeString&, int32_t bodyHeight,
                                                  int32_t bodyBaselineIn, int32_t* partBaseline,
                                                  DrawingArea* measureArea) {
  // The label's own text does not enter the result. The part's baseline is the deeper of the
  // body's baseline and the label line's ascent, and the height adds the larger descent below it.
  // For example, body 30 high with baseline 12, and a space with ascent 10 and height 14, gives
  // baseline 12 and height 12 + max(18, 4) = 30.
  if (partBaseline) *partBaseline = 0;
  // An empty body hides the part unless ShowEmptyParts is on. In that case it gets one label line.
  if (bodyHeight == 0 && !context->ShowEmptyParts()) return 0;
  int32_t spaceHeight = 0;
  const int32_t spaceAscent = SpaceAscent(labelStyle, measureArea, &spaceHeight);
  const int32_t baseline = std::max(bodyBaselineIn, spaceAscent);
  if (partBaseline) *partBaseline = baseline;
  return baseline + std::max(bodyHeight - bodyBaselineIn, spaceHeight - spaceAscent);
}

namespace {
const char* const kAnswerLabel = "Answer: ";
const char* const kExplanationLabel = "Explanation: ";
const char* const kCommentLabel = "Comment: ";
const char* const kPronunciationLabel = "Pronunciation: ";

// The width left for a body beside its label, floored at 0. For example, 300 minus a label 80 wide
// gives 220, and a label wider than the row gives 0.
int32_t BodyWidth(DrawingArea* measureArea, const UnicodeString& label, const model::MFontSpec& style,
                  int32_t width) {
  const int32_t labelWidth = measureArea ? measureArea->GetStringWidth(label, style) : 0;
  const int32_t rest = width - labelWidth;
  return rest < 1 ? 0 : rest;
}
}  // namespace

// Each part measures its body at the width left after the label, then combines heights and
// baselines through LabelledPartHeight.
int32_t FormattedQuestionView::MeasureAnswerPart(int32_t width, int32_t* baseline, DrawingArea* measureArea) {
  int32_t bodyBase = 0;
  const int32_t h =
      MeasureAnswerBody(measureArea, BodyWidth(measureArea, kAnswerLabel, labelStyle, width), &bodyBase);
  return LabelledPartHeight(kAnswerLabel, h, bodyBase, baseline, measureArea);
}

int32_t FormattedQuestionView::MeasureExplanationPart(int32_t width, int32_t* baseline,
                                                      DrawingArea* measureArea) {
  int32_t bodyBase = 0;
  const int32_t h = MeasureExplanationBody(BodyWidth(measureArea, kExplanationLabel, labelStyle, width),
                                           &bodyBase, measureArea);
  return LabelledPartHeight(kExplanationLabel, h, bodyBase, baseline, measureArea);
}

int32_t FormattedQuestionView::MeasureCommentPart(int32_t width, int32_t* baseline,
                                                  DrawingArea* measureArea) {
  int32_t bodyBase = 0;
  const int32_t h =
      MeasureCommentBody(BodyWidth(measureArea, kCommentLabel, labelStyle, width), &bodyBase, measureArea);
  return LabelledPartHeight(kCommentLabel, h, bodyBase, baseline, measureArea);
}

// Unlike the other parts, the height here is the larger of the body height and one label line, not
// baseline plus descent.
int32_t FormattedQuestionView::MeasurePronunciationPart(int32_t width, int32_t* baseline,
                                                        DrawingArea* measureArea) {
  int32_t bodyBase = 0;
  const int32_t h = MeasurePronunciationBody(BodyWidth(measureArea, kPronunciationLabel, labelStyle, width),
                                             &bodyBase, measureArea);
  if (baseline) *baseline = 0;
  if (h == 0 && !context->ShowEmptyParts()) return 0;
  int32_t lineHeight = 0;
  const int32_t ascent = SpaceAscent(labelStyle, measureArea, &lineHeight);
  if (baseline) *baseline = std::max(bodyBase, ascent);
  return std::max(h, lineHeight);
}

// Cuts a strip as wide as the label off the left and draws the label on the part's baseline unless
// that strip is hidden. It returns the remaining body area, or null when nothing was cut or
// nothing remains, and in that case the caller draws no body.
DrawingArea* FormattedQuestionView::DrawPartLabel(DrawingArea* area, const UnicodeString& label,
                                                  int32_t baseline) {
  if (!area) return nullptr;
  DrawingArea* rest = area;
  DrawingArea* labelPiece = CutLeft(rest, area->GetStringWidth(label, labelStyle));
  if (labelPiece && !labelPiece->IsHidden())
    labelPiece->DrawString(label, labelStyle, kAlignLeft, baseline, 0);
  return rest == area ? nullptr : rest;
}

// Performs the same cut as DrawPartLabel without drawing, so FindPageBreak asks the same body area
// that drawing used.
DrawingArea* FormattedQuestionView::PartBodyPiece(DrawingArea* partArea, const UnicodeString& label) {
  if (!partArea) return nullptr;
  DrawingArea* rest = partArea;
  CutLeft(rest, partArea->GetStringWidth(label, labelStyle));
  return rest == partArea ? nullptr : rest;
}

// The answer baseline comes from the last Layout, so this must run after it.
void FormattedQuestionView::DrawAnswerPart(DrawingArea* area) {
  if (DrawingArea* body = DrawPartLabel(area, kAnswerLabel, answerBaseline))
    DrawAnswerBody(body, answerBaseline);
}

void FormattedQuestionView::DrawExplanationPart(DrawingArea* area) {
  if (DrawingArea* body = DrawPartLabel(area, kExplanationLabel, explanationBaseline)) {
    DrawExplanationBody(body, explanationBaseline);
  }
}

void FormattedQuestionView::DrawCommentPart(DrawingArea* area) {
  if (DrawingArea* body = DrawPartLabel(area, kCommentLabel, commentBaseline)) {
    DrawCommentBody(body, commentBaseline);
  }
}

void FormattedQuestionView::DrawPronunciationPart(DrawingArea* area) {
  if (DrawingArea* body = DrawPartLabel(area, kPronunciationLabel, pronunciationBaseline)) {
    DrawPronunciationBody(body, pronunciationBaseline);
  }
}

// Layout ---------------------------------------------------------------------

void FormattedQuestionView::ClearSubAreas() {
  // Resets every sub-area pointer before a new layout, so a section that a new flag set skips
  // keeps no area from an earlier layout.
  for (DrawingArea** sub : {&headingArea, &noteArea, &instructionArea, &iconArea, &numberArea,
                            &answerColumnArea, &bodyArea, &outlineArea, &answerArea, &explanationArea,
                            &commentArea, &pronunciationArea, &infoArea, &workSpaceArea, &gapArea}) {
    *sub = nullptr;
  }
}

int32_t FormattedQuestionView::LayoutHeader(DrawingArea*& rest, int32_t width, DrawingArea* measureArea) {
  // A header appears only on full, non-dimmed views that have a question.
  if (!HasFlag(kViewFull) || HasFlag(kViewDimmed) || !question.IsSet()) return 0;
  int32_t total = 0;
  const int32_t r = Resolution();
  if (WantsKindHeading()) {
    // The heading's classification takes vocabulary form 5 or 6 from UseVocabularyForm5, not the
    // context's GetVocabularyForm that the factory uses.
    const int kindClass =
        model::ClassifyQuestion(question, context->UseVocabularyForm5() ? 5 : 6, !context->GetBimodalOption(),
                                context->ShowTrueFalseAsChoices());
    headingText = context->GetKindHeading(kindClass);
    // The heading height is the wrapped heading text plus r / 8 of spacing below it.
    const int32_t h =
        (measureArea ? measureArea->MeasureStringAtWidth(width, headingText, headingStyle, nullptr) : 0) +
        r / 8;
    total += h;
    headingArea = CutTop(rest, h);
  }
  if (WantsNote()) {
    note = GetResourceManager()->FindNote(question->GetNoteName());
    const TextRef text = ResourceText(note);
    // A note needs set text, whereas the instruction below needs non-empty text. Each one adds to
    // the header's total even when there is no area to cut.
    if (text.IsSet() && measureArea) {
      const int32_t h = measureArea->MeasureText(text, width, nullptr, 0);
      total += h;
      noteArea = CutTop(rest, h);
    }
  }
  if (WantsInstruction()) {
    instruction = GetResourceManager()->FindInstruction(question->GetInstructionName());
    const TextRef text = ResourceText(instruction);
    if (HasText(text) && measureArea) {
      const int32_t h = measureArea->MeasureText(text, width, nullptr, 0);
      total += h;
      instructionArea = CutTop(rest, h);
    }
  }
  return total;
}

// It has two modes. Given an area, it cuts real sub-areas, takes the width from the area and sets
// laidOut. Given null, as from Measure, every cut yields null and only the heights are summed. The
// cut order sets the geometry: header strips from the top first, then the icon, number and answer
// columns from the sides, then the body, parts, information, work space and gap stacked downward.
int32_t FormattedQuestionView::Layout(DrawingArea* area, int32_t width, DrawingArea* measureArea) {
  if (area) {
    width = area->GetWidth();
    measureArea = area;
    laidOut = true;
  }
  ClearSubAreas();
  headingText = UnicodeString();
  const int32_t r = Resolution();
  DrawingArea* rest = area;
  int32_t w = width;
  int32_t total = 0;
  int32_t fixed = 0;
  int32_t minimumBody = 0;

  if (HasFlag(kViewOutline) && !HasFlag(kViewFull)) {
    // The outline indent is the node's indent levels times r / 12, taken from the left before
    // anything else.
    const int32_t indent = context->GetIndentLevels(node) * (r / 12);
    if (indent > 0) {
      w -= indent;
      CutLeft(rest, indent);
    }
  }

  if (context->ShowQuestionHeader()) {
    const int32_t h = LayoutHeader(rest, w, measureArea);
    total += h;
    fixed += h;
  }

  // The icon width is subtracted from w whether or not an icon area results.
  const int32_t iconWidth = GetIconColumnWidth();
  w -= iconWidth;
  iconArea = CutLeft(rest, iconWidth);

  const UnicodeString number = GetNumberText();
  if (!number.IsEmpty() && measureArea) {
    // The number column is measured on a fixed sample, so its width does not depend on the actual
    // number. The width is subtracted even when the column is not cut, which keeps body widths the
    // same with or without visible numbers.
    const int32_t numberWidth =
        measureArea->GetStringWidth("8888) ", HasFlag(kViewFull) ? numberStyle : outlineStyle);
    w -= numberWidth;
    if (context->ShowQuestionNumber(node) && !HasFlag(kViewNoLetters))
      numberArea = CutLeft(rest, numberWidth);
  }

  if (HasFlag(kViewFull) && !HasFlag(kViewDimmed)) {
    const int32_t points = GetAnswerColumnPoints(measureArea);
    minimumBody = GetMinimumBodyHeight();
    if (points != 0) {
      // Points are converted to units, for example r 144 and 72 points give 144. The column is
      // used only if it is positive and narrower than what remains.
      const int32_t columnWidth = r * points / 72;
      if (columnWidth > 0 && columnWidth < w) {
        w -= columnWidth;
        answerColumnArea = CutRight(rest, columnWidth);
      }
    }
  }

  if (HasFlag(kViewFull) && !HasFlag(kViewDimmed)) {
    // The body is measured r / 6 narrower than the row, and that margin is left empty on the
    // right.
    const int32_t bodyWidth = w - r / 6;
    int32_t h = MeasureBody(bodyWidth, &bodyBaseline, measureArea);
    int32_t push = 0;
    if (h > 0) {
      const int32_t ascent = SpaceAscent(numberStyle, measureArea);
      // Aligns the body's first baseline with the number's baseline, which is the number style's
      // space ascent. With ascent 12 and body baseline 9, push is 3: the body grows by 3 and its
      // baseline becomes 12. With body baseline 15, push is -3 and fixed grows by 3.
      push = ascent - bodyBaseline;
      bodyBaseline = std::max(bodyBaseline, ascent);
      if (push > 0) {
        h += push;
      } else {
        fixed -= push;
      }
    }
    total += h;
    // The r / 24 spacing after a non-empty body is counted here and cut from rest at the end of
    // this branch.
    if (h > 0) total += r / 24;
    bodyArea = CutTop(rest, h);
    // The push is cut off the body's top so the text starts lower. The body is then narrowed to
    // bodyWidth from the left, leaving the r / 6 margin unused.
    if (bodyArea && push > 0) {
      DrawingArea* body = bodyArea;
      CutTop(body, push);
      bodyArea = body;
    }
    if (bodyArea) {
      DrawingArea* body = bodyArea;
      bodyArea = CutLeft(body, bodyWidth);
    }
    if (h > 0) CutTop(rest, r / 24);
  } else if (HasFlag(kViewOutline) || HasFlag(kViewDimmed)) {
    int32_t ascent = 0;
    const int32_t h = measureArea ? measureArea->MeasureString(" ", outlineStyle, &ascent) : 0;
    bodyBaseline = ascent;
    total += h;
    outlineArea = CutTop(rest, h);
  }
  if (HasFlag(kViewAnswerOnly)) {
    // The answer body replaces any body area cut above. When the answer is empty, one number-style
    // line still reserves a row.
    int32_t h = MeasureAnswerBody(measureArea, w, &bodyBaseline);
    if (h == 0 && measureArea) h = measureArea->MeasureString("", numberStyle, &bodyBaseline);
    total += h;
    bodyArea = CutTop(rest, h);
  }

  const bool parts = !HasFlag(kViewDimmed);
  // Full views show every part. kViewPartsAlone lets explanation and comment appear on views that
  // are not full.
  const bool partsAlone = HasFlag(kViewFull) || HasFlag(kViewPartsAlone);
  if (HasFlag(kViewFull) && HasLetter(u'A') && parts) {
    const int32_t h = MeasureAnswerPart(w, &answerBaseline, measureArea);
    total += h;
    answerArea = CutTop(rest, h);
  }
  if (partsAlone && HasLetter(u'E') && parts) {
    const int32_t h = MeasureExplanationPart(w, &explanationBaseline, measureArea);
    total += h;
    if (h != 0) explanationArea = CutTop(rest, h);
  }
  if (partsAlone && HasLetter(u'R') && parts) {
    const int32_t h = MeasureCommentPart(w, &commentBaseline, measureArea);
    total += h;
    if (h != 0) commentArea = CutTop(rest, h);
  }
  // Pronunciation applies only to questions of kind 6.
  if (HasFlag(kViewFull) && HasLetter(u'N') && parts && question.IsSet() && question->GetKind() == 6) {
    const int32_t h = MeasurePronunciationPart(w, &pronunciationBaseline, measureArea);
    total += h;
    pronunciationArea = CutTop(rest, h);
  }
  if (parts) {
    const int32_t h = InformationHeight(w, measureArea);
    if (h > 0) {
      // The r / 24 spacing after the information is counted in total but not cut from rest.
      total += h + r / 24;
      infoArea = CutTop(rest, h);
    }
  }
  if (HasFlag(kViewFull) && context->ShowWorkSpace() && parts) {
    const int32_t h = WorkSpaceHeight(w, measureArea);
    if (h > 0) {
      total += h;
      fixed += h;
      workSpaceArea = CutTop(rest, h);
    }
  }
  // The question gap follows only when a body baseline was set. Like the work space, it counts
  // toward fixed.
  if (HasFlag(kViewFull) && bodyBaseline != 0) {
    const int32_t gap = context->GetQuestionGap();
    total += gap;
    fixed += gap;
    gapArea = CutTop(rest, gap);
  }
  // The minimum body height raises the result only through fixed. For example, total 300, fixed 80
  // and minimum body 250 return 330.
  return std::max(total, fixed + minimumBody);
}

// The question's TextRef4, when set, decides the height. Otherwise the height is a count of blank
// lines: the worksheet number capped at r / 6, times the context's scale, times one label-style
// line, and never less than one line. For example, a line of 14, worksheet 3 and scale 2 give 84,
// while worksheet 0 gives 14.
int32_t FormattedQuestionView::WorkSpaceHeight(int32_t width, DrawingArea* measureArea) {
  if (!question.IsSet() || !measureArea) return 0;
  const TextRef text = question->GetTextRef4();
  if (text.IsSet()) return measureArea->MeasureText(text, width, nullptr, FieldMode());
  int32_t ascent = 0;
  const int32_t unit = measureArea->MeasureString("", labelStyle, &ascent);
  const int32_t count = std::min<int32_t>(question->GetWorksheetNumber(), Resolution() / 6);
  return std::max(count * context->GetWorkSpaceScale() * unit, unit);
}

// Information lines -----------------------------------------------------------

namespace {
// Pairs the option letter that shows a descriptor with the index n passed to GetDescriptor and
// GetDescriptorLabel.
struct Descriptor {
  char16_t letter;
  int n;
};
constexpr Descriptor kDescriptors[] = {{u'T', 1}, {u'S', 2}, {u'O', 3}, {u'1', 4}, {u'2', 5}};

// Converts the value to text through the long constructor.
UnicodeString Number(int32_t value) { return UnicodeString(static_cast<long>(value)); }
}  // namespace

// Adds one information-style line when any of D, Q, W, V or P is shown, one when G, M or U is set,
// and one for L. Each shown descriptor then adds its text wrapped at the width left after its
// label.
int32_t FormattedQuestionView::InformationHeight(int32_t width, DrawingArea* measureArea) {
  if (!question.IsSet() || !measureArea) return 0;
  const bool empties = context->ShowEmptyParts();
  // A letter shows its item only when the letter is on and the item has a value or ShowEmptyParts
  // is on.
  auto shown = [&](char16_t letter, bool hasValue) { return HasLetter(letter) && (empties || hasValue); };
  int32_t ascent = 0;
  const int32_t line = measureArea->MeasureString("", infoStyle, &ascent);
  int32_t count = 0;
  if (shown(u'D', question->GetDifficulty() > 0) || shown(u'Q', !question->GetKindName().IsEmpty()) ||
      shown(u'W', question->GetWorksheetNumber() > 0) || shown(u'V', !question->GetVariantText().IsEmpty()) ||
      shown(u'P', !question->GetPageText().IsEmpty())) {
    ++count;
  }
  if (HasLetter(u'G') || HasLetter(u'M') || HasLetter(u'U')) ++count;
  if (HasLetter(u'L')) ++count;
  int32_t height = count * line;
  auto manager = GetResourceManager();
  // Without a resource manager, descriptor strings cannot be looked up, so only the fixed lines
  // count.
  if (!manager.IsSet()) return height;
  for (const Descriptor& d : kDescriptors) {
    const model::MResourceName value = question->GetDescriptor(d.n);
    if (!shown(d.letter, !value.IsEmpty())) continue;
    const UnicodeString label = Concat(context->GetDescriptorLabel(d.n, node), ": ");
    auto resource = manager->FindString(value);
    const UnicodeString text = resource.IsSet() ? resource->GetText() : UnicodeString();
    const int32_t rest = width - measureArea->GetStringWidth(label, infoStyle);
    height += measureArea->MeasureStringAtWidth(rest, text, infoStyle, nullptr);
  }
  return height;
}

// Strings shorter than 18 characters come back unchanged. Longer ones become a space, then length
// - 18 characters from index 4, then the last 5 characters. A 24-character string therefore yields
// 1 + 6 + 5 = 12 characters, and an 18-character one yields a space and its last 5.
UnicodeString ShortenDate(const UnicodeString& date) {
  const int32_t length = date.Length();
  if (length < 18) return date;
  UnicodeString result(" ");
  result.Append(date.Substring(4, length - 18));
  result.Append(date.Substring(length - 5, 5));
  return result;
}

// Draws top to bottom in this order: the ID line, the D/Q/W/V/P line, the created and modified
// line, then each descriptor wrapped under its label. rest tracks what is still free.
void FormattedQuestionView::DrawInformation(DrawingArea* area) {
  if (!area || !question.IsSet()) return;
  const bool empties = context->ShowEmptyParts();
  auto shown = [&](char16_t letter, bool hasValue) { return HasLetter(letter) && (empties || hasValue); };
  int32_t ascent = 0;
  const int32_t line = area->MeasureString("", infoStyle, &ascent);
  const int32_t em = area->GetStringWidth("M", infoStyle);
  DrawingArea* rest = area;

  // Items left to right in one line; the line is used up only when an item
  // was drawn on it.
  auto drawLine = [&](auto&& fill) {
    // The strip is a sub-area as tall as a line (clamped to what remains) rather than a cut. A
    // fill that draws nothing leaves rest untouched.
    if (!rest) return;
    DrawingArea* strip = rest->MakeSubArea(rest->GetTop(), rest->GetLeft(), std::min(line, rest->GetHeight()),
                                           rest->GetWidth());
    if (fill(strip)) CutTop(rest, line);
  };
  // Each cell is its label's width plus k widths of "M". For example, a label 40 wide, an M 8 wide
  // and k 3 give 64. When the cut fails, the text goes into lineRest itself. Once lineRest is used
  // up, later items return false.
  auto item = [&](DrawingArea*& lineRest, const UnicodeString& label, const UnicodeString& value, int32_t k) {
    if (!lineRest) return false;
    DrawingArea* cell = CutLeft(lineRest, area->GetStringWidth(label, infoStyle) + k * em);
    DrawingArea* target = cell ? cell : lineRest;
    target->DrawString(Concat(label, value), infoStyle, kAlignLeft, 0, 0);
    return true;
  };

  if (HasLetter(u'L')) {
    drawLine([&](DrawingArea* strip) {
      strip->DrawString(Concat("ID: ", node->GetName()), infoStyle, kAlignLeft, 0, 0);
      return true;
    });
  }
  drawLine([&](DrawingArea* strip) {
    DrawingArea* lineRest = strip;
    bool drawn = false;
    if (shown(u'D', question->GetDifficulty() > 0)) {
      drawn |= item(lineRest, "Diff: ", Number(question->GetDifficulty()), 3);
    }
    if (shown(u'Q', !question->GetKindName().IsEmpty())) {
      drawn |= item(lineRest, "Type: ", question->GetKindName(), 4);
    }
    if (shown(u'W', question->GetWorksheetNumber() > 0)) {
      drawn |= item(lineRest, "WS: ", Number(question->GetWorksheetNumber()), 4);
    }
    if (shown(u'V', !question->GetVariantText().IsEmpty())) {
      drawn |= item(lineRest, "Var: ", question->GetVariantText(), 5);
    }
    // The page reference takes whatever remains of the line, without a cell of its own, so it is
    // placed last.
    if (shown(u'P', !question->GetPageText().IsEmpty()) && lineRest) {
      lineRest->DrawString(context->FormatPageReference(question->GetPageText()), infoStyle, kAlignLeft, 0,
                           0);
      drawn = true;
    }
    return drawn;
  });
  if (HasLetter(u'G') || HasLetter(u'M')) {
    drawLine([&](DrawingArea* strip) {
      DrawingArea* lineRest = strip;
      bool drawn = false;
      if (HasLetter(u'G'))
        drawn |= item(lineRest, "Created On: ", ShortenDate(question->GetCreatedDate()), 0);
      if (HasLetter(u'M'))
        drawn |= item(lineRest, "Modified On:", ShortenDate(question->GetModifiedDate()), 0);
      return drawn;
    });
  }
  auto manager = GetResourceManager();
  if (!manager.IsSet()) return;
  for (const Descriptor& d : kDescriptors) {
    const model::MResourceName value = question->GetDescriptor(d.n);
    // A descriptor is skipped once no area remains below.
    if (!shown(d.letter, !value.IsEmpty()) || !rest) continue;
    const UnicodeString label = Concat(context->GetDescriptorLabel(d.n, node), ": ");
    auto resource = manager->FindString(value);
    const UnicodeString text = resource.IsSet() ? resource->GetText() : UnicodeString();
    const int32_t labelWidth = area->GetStringWidth(label, infoStyle);
    // The row height comes from wrapping the text at the width left after the label. The text is
    // drawn only when the label was really cut off the strip.
    const int32_t h = area->MeasureStringAtWidth(rest->GetWidth() - labelWidth, text, infoStyle, nullptr);
    DrawingArea* strip = CutTop(rest, h);
    if (!strip) continue;
    DrawingArea* textPiece = strip;
    DrawingArea* labelPiece = CutLeft(textPiece, labelWidth);
    if (labelPiece) labelPiece->DrawString(label, infoStyle, kAlignLeft, 0, 0);
    if (textPiece && textPiece != strip) textPiece->DrawWholeString(text, infoStyle, 0);
  }
}

// Columns ---------------------------------------------------------------------

namespace {
// The area cut to the height that puts a line of the style on the
// baseline.
DrawingArea* CutToBaseline(DrawingArea* area, const model::MFontSpec& style, int32_t baseline) {
  // The cut keeps baseline plus the style's descent. For example, baseline 14, line height 16 and
  // ascent 12 give 18.
  int32_t ascent = 0;
  const int32_t lineHeight = area->MeasureString(" ", style, &ascent);
  DrawingArea* rest = area;
  DrawingArea* piece = CutTop(rest, baseline + lineHeight - ascent);
  return piece;
}
}  // namespace

void FormattedQuestionView::DrawNumber(DrawingArea* area, int32_t baseline) {
  if (!area) return;
  UnicodeString text = GetNumberText();
  // Suffix style 1 ends the number with "."; any other style ends it with ")".
  text.Append(context->GetNumberSuffixStyle(node) == 1 ? "." : ")");
  const model::MFontSpec& style = HasFlag(kViewFull) ? numberStyle : outlineStyle;
  DrawingArea* line = CutToBaseline(area, style, baseline);
  if (!line) return;
  DrawingArea* piece = line;
  // The number is right-aligned in the line minus (r / 18 - 1) units, leaving that gap before the
  // body.
  const int32_t keep = line->GetWidth() - (Resolution() / 18 - 1);
  DrawingArea* left = CutLeft(piece, keep);
  if (left) left->DrawString(text, style, kAlignRight, baseline, 0);
}

// Draws the number at the left with r / 16 of space after it. The remainder is a blank for the
// answer, with the student's letter and a rule under it. blank == line means nothing was cut, so
// no blank exists.
void FormattedQuestionView::DrawAnswerColumn(DrawingArea* area, int32_t baseline) {
  if (!area || !question.IsSet()) return;
  UnicodeString number = GetNumberText();
  number.Append(context->GetNumberSuffixStyle(node) == 1 ? "." : ")");
  DrawingArea* line = CutToBaseline(area, numberStyle, baseline);
  if (!line) return;
  DrawingArea* blank = line;
  DrawingArea* numberPiece = CutLeft(blank, line->GetStringWidth(number, numberStyle) + Resolution() / 16);
  if (numberPiece && context->ShowQuestionNumber(node)) {
    numberPiece->DrawString(number, numberStyle, kAlignLeft, baseline, 0);
  }
  if (!blank || blank == line) return;
  // The rule goes last: a string's white background would cover it.
  DrawStudentLetter(blank, baseline);
  blank->DrawBottomRule();
}

// Acts only when the response state contains "#regened". It draws that state's first character
// centred, then an X at the right when the state does not start with the key. The key is T or F
// for kind 4; otherwise it is the letter of the correct answer's index, for example 3 gives "C",
// with indexes outside 1–26 leaving the key empty.
void FormattedQuestionView::DrawStudentLetter(DrawingArea* blank, int32_t baseline) {
  const UnicodeString identity = question->GetResponseState();
  if (!identity.Contains("#regened")) return;
  blank->DrawString(identity.Substring(0, 1), numberStyle, kAlignCentre, baseline, 0);
  UnicodeString key;
  if (question->GetKind() == 4) {
    key = question->GetTrueFalseAnswer() ? "T" : "F";
  } else {
    const int32_t correct = question->FindCorrectAnswer(1);
    if (correct >= 1 && correct <= 26) key = UnicodeString(static_cast<char16_t>(u'A' + correct - 1));
  }
  if (!identity.StartsWith(key, true)) {
    DrawingArea* mark = blank;
    DrawingArea* xCell = CutRight(mark, blank->GetStringWidth("X", numberStyle));
    if (xCell) xCell->DrawString("X", numberStyle, kAlignRight, baseline, 0);
  }
}

// Mask bit 1 adds a pin above the rest, max(baseline, 16) tall, for nodes that cannot move. The
// strip below it is max(baseline, 13) tall. Bit 4 draws a book icon 15 wide at its left for kind
// 5. Bit 2 draws an arrow icon 13 units in, for questions with more than one variant when letter H
// is on; frozen questions get the up arrow.
void FormattedQuestionView::DrawIconColumn(DrawingArea* area, int32_t baseline) {
  if (!area || !question.IsSet()) return;
  const int32_t mask = context->GetQuestionIconMask();
  DrawingArea* rest = area;
  if ((mask & 1) != 0 && node.IsSet() && !node->IsMovable()) {
    DrawingArea* pin = CutTop(rest, std::max(baseline, 16));
    DrawColumnIcon(pin, ViewIcon("TBarIcons", "CMD_Pin"));
  }
  DrawingArea* strip = CutTop(rest, std::max(baseline, 13));
  if (!strip) return;
  if ((mask & 4) != 0 && question->GetKind() == 5) {
    DrawingArea* piece = strip;
    DrawingArea* book = CutLeft(piece, 15);
    DrawColumnIcon(book, ViewIcon("OVIcons", "BookBI"));
  }
  if ((mask & 2) != 0 && question->GetVariantCount() > 1 && HasLetter(u'H')) {
    DrawingArea* piece = strip;
    CutLeft(piece, 13);
    if (piece != strip)
      DrawColumnIcon(piece, ViewIcon("OVIcons", question->IsFrozen() ? "BookArrowUp" : "BookArrowDown"));
  }
}

// Draws TextRef4 when it is set, then ruled lines. Kind 1 takes its spacing from the context and
// kind 8 from GetPackedHigh. The pitch is 12 + 6 × step, for example 24 for step 2.
void FormattedQuestionView::DrawWorkSpace(DrawingArea* area) {
  if (!area || !question.IsSet()) return;
  const TextRef text = question->GetTextRef4();
  if (text.IsSet()) area->DrawText(text, area->GetWidth(), kTagWorkSpace, FieldMode());
  int32_t step = 0;
  if (question->GetKind() == 1) step = context->GetRuleSpacing(node);
  if (question->GetKind() == 8) step = question->GetPackedHigh();
  if (step <= 0) return;
  const int32_t pitch = 12 + 6 * step;
  DrawingArea* rest = area;
  while (rest) {
    DrawingArea* strip = CutTop(rest, pitch);
    if (!strip) break;
    // A rule goes only under strips of the full pitch, so a short strip at the bottom is left
    // unruled.
    if (strip->GetHeight() == pitch) strip->DrawBottomRule();
  }
}

void FormattedQuestionView::DrawResource(DrawingArea* area, const ResourceRef& resource, int32_t tag,
                                         bool isInstruction) {
  if (!area || area->IsHidden() || !resource.IsSet()) return;
  // Inside a live cell container, a successful AddResourceCell replaces the static text.
  // Otherwise, or on failure, the resource text is drawn.
  if (area->GetLiveCellContainer() && AddResourceCell(area, resource, tag, node, context)) return;
  (void)isInstruction;
  area->DrawText(ResourceText(resource), area->GetWidth(), tag, 0);
}

// Draw and break ----------------------------------------------------------------

int32_t FormattedQuestionView::Measure(int32_t width, DrawingArea* measureArea) {
  // Measure runs Layout with no area, so it only sums heights and cuts nothing.
  return Layout(nullptr, width, measureArea);
}

void FormattedQuestionView::Draw(DrawingArea* area) {
  // Nothing is drawn unless BeginDrawing succeeds. Draw reuses the areas from an earlier Layout
  // made with an area; only the first draw without one lays out here.
  if (!area || !area->BeginDrawing()) return;
  if (!laidOut) Layout(area, area->GetWidth(), area);
  auto shows = [](DrawingArea* sub) { return sub && !sub->IsHidden(); };
  if (!headingText.IsEmpty() && shows(headingArea)) {
    headingArea->DrawWholeString(headingText, headingStyle, kTagHeading);
  }
  DrawResource(noteArea, note, kTagNote, false);
  DrawResource(instructionArea, instruction, kTagInstruction, true);
  if (numberArea) DrawNumber(numberArea, bodyBaseline);
  if (iconArea) DrawIconColumn(iconArea, bodyBaseline);
  if (shows(bodyArea)) {
    if (!HasFlag(kViewAnswerOnly)) {
      DrawBody(bodyArea);
    } else if (HasFlag(kViewNoLetters)) {
      DrawingArea* rest = bodyArea;
      DrawAnswerColumn(CutLeft(rest, Resolution() * 3 / 4), bodyBaseline);
    } else {
      DrawAnswerBody(bodyArea, bodyBaseline);
    }
  }
  if (shows(outlineArea)) {
    outlineArea->DrawString(context->GetOutlineName(node), outlineStyle, kAlignLeft, bodyBaseline, 0);
  }
  if (answerColumnArea) DrawAnswerColumn(answerColumnArea, bodyBaseline);
  if (shows(answerArea)) DrawAnswerPart(answerArea);
  if (shows(explanationArea)) DrawExplanationPart(explanationArea);
  if (shows(commentArea)) DrawCommentPart(commentArea);
  if (shows(pronunciationArea)) DrawPronunciationPart(pronunciationArea);
  if (shows(infoArea)) DrawInformation(infoArea);
  if (shows(workSpaceArea)) DrawWorkSpace(workSpaceArea);
  area->EndDrawing();
}

// Returns the area's top when there is no text. Otherwise it asks for a break within limit - top,
// for example top 100 and limit 160 ask within 60, and returns top plus the reported offset.
int32_t FormattedQuestionView::BreakInResource(DrawingArea* area, const ResourceRef& resource,
                                               int32_t limit) {
  const TextRef text = ResourceText(resource);
  const int32_t top = area->GetTop();
  if (!text.IsSet()) return top;
  return top + area->GetBreakOffset(text, area->GetWidth(), limit - top, 0);
}

int32_t FormattedQuestionView::FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) {
  if (!area) return limit;
  // Lays out again in the given area, so the sub-areas and baselines match what Draw will use.
  Layout(area, width, area);
  // Positions are the view's own: the area's top is the view's top.
  const int32_t origin = area->GetTop();
  // Sections are tested in the order Layout stacked them, so the first one whose bottom reaches
  // the limit is the one the limit falls in. For example, origin 200 and limit 150 give at 350; a
  // body spanning 260–400 with the default BreakInBody breaks at 260, which returns 60.
  const int32_t at = origin + limit;
  auto reaches = [&](DrawingArea* sub) { return sub && sub->GetBottom() >= at; };
  int32_t found = at;
  if (reaches(headingArea)) {
    // A heading that reaches the limit breaks before the whole view.
    return 0;
  } else if (reaches(noteArea)) {
    found = BreakInResource(noteArea, note, at);
  } else if (reaches(instructionArea)) {
    found = BreakInResource(instructionArea, instruction, at);
  } else if (reaches(bodyArea)) {
    found = HasFlag(kViewAnswerOnly) ? BreakInAnswer(bodyArea, at) : BreakInBody(bodyArea, at);
  } else if (reaches(answerArea)) {
    DrawingArea* piece = PartBodyPiece(answerArea, kAnswerLabel);
    found = piece ? BreakInAnswer(piece, at) : answerArea->GetTop();
  } else if (reaches(explanationArea)) {
    DrawingArea* piece = PartBodyPiece(explanationArea, kExplanationLabel);
    found = piece ? BreakInExplanation(piece, at) : explanationArea->GetTop();
  } else if (reaches(commentArea)) {
    DrawingArea* piece = PartBodyPiece(commentArea, kCommentLabel);
    found = piece ? BreakInComment(piece, at) : commentArea->GetTop();
  } else if (reaches(pronunciationArea)) {
    found = pronunciationArea->GetTop();
  } else if (reaches(infoArea)) {
    found = infoArea->GetTop();
  } else if (reaches(workSpaceArea)) {
    found = BreakInWorkSpace(workSpaceArea, at);
  } else if (reaches(gapArea)) {
    // The gap's bottom is at or past at, so the std::min below yields the limit itself.
    found = gapArea->GetBottom();
  }
  return std::min(found, at) - origin;
}

// Save error text ----------------------------------------------------------------

void SetSaveErrorText(const char* text) { gSaveErrorText = text ? text : ""; }
// Restores the empty text returned before any error was set.
void ResetSaveErrorText() { gSaveErrorText = ""; }
// Returns the pointer last stored by SetSaveErrorText, or an empty string.
const char* GetSaveErrorText() { return gSaveErrorText; }

}  // namespace npoveq::delivery
