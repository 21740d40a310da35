// Variable fields: choosing the text a field shows, its highlight, its
// texts, and evaluating its formula with a question's variables.
#include "textservices/VariableFields.h"

#include <cstring>
#include <memory>
#include <string>

#include "equation/EquationTree.h"
#include "model/ColorCodes.h"
#include "model/MResourceManager.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/windows/LorimControl.h"
#include "store/CArxDatabase.h"
#include "textservices/EscapeRenderers.h"
#include "textservices/SmartFields.h"

namespace npoveq::equation {

namespace {

using model::CArxCountedRef;
using model::MFormattedText;

// The three alternatives a variable field's subref keeps. 0 holds the shown result, 1 the formula
// source and 2 the rendered formula view. GetMode maps them back to mode flags and SetMode selects
// among them.
constexpr int32_t kResultAlternative = 0;
constexpr int32_t kFormulaAlternative = 1;
constexpr int32_t kFormulaViewAlternative = 2;

// Sent to the owner together with an lm_style_spec. SetValueText narrows the answer to 16 bits and
// uses it as the style sheet of the formula-view text.
constexpr UINT kStyleFromSpecMessage = 0x2615;
// The formula view's style: Times New Roman, 10 points, dark red, no
// background of its own.
constexpr const char16_t* kValueFontName = u"Times New Roman";
constexpr int32_t kValuePointSize = 10;
// Only the red channel is written. Green and blue stay zero from the spec's value initialisation.
constexpr uint16_t kValueRed = 30000;
// A channel at this value counts as unset. IsUnset requires all three channels at it, and
// SetValueText fills the back colour with it.
constexpr uint16_t kUnsetChannel = 0xFFFF;

// True only when red, green and blue are all unset, so a partly set colour counts as set.
bool IsUnset(const lm_color& colour) {
  return colour.red == kUnsetChannel && colour.green == kUnsetChannel && colour.blue == kUnsetChannel;
}

// Compares red, green and blue only, so colours that differ only in their fourth member still
// match.
bool SameColour(const lm_color& a, const lm_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

/// The toolkit's White as the engine's colour.
lm_color PlainBackground() {
  // PlainBackground leaves the fourth member at 0.
  const toolkit::Colour white = model::ColorFromCode(model::kColorCodeWhite);
  return lm_color{white.red, white.green, white.blue, 0};
}

// Copies exactly Length() units, so the source need not be terminated. c_str() of the copy then
// gives FormulaTextRenderer a terminated buffer.
std::u16string Utf16Of(const shell::UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<size_t>(text.Length()));
}

/// The whole text of the template being edited.
select_pair EnteredText(lm_ref doc) { return select_pair{0, lmTextSize(doc)}; }

}  // namespace

// With no document, or with any alternative other than 1 or 2, the field reads as kShowResult.
int32_t VariableField::GetMode() const {
  const lm_ref doc = GetDoc();
  if (!doc) return kShowResult;
  switch (eqGetSubrefAlternative(doc, GetSubref())) {
    case kFormulaAlternative:
      return kShowFormula;
    case kFormulaViewAlternative:
      return kShowFormulaView;
    default:
      return kShowResult;
  }
}

// Works in two steps. First it selects (or, for the formula view, builds) the shown alternative.
// Then it sets the highlight over the whole text of the entered subref. kShowFormulaView wins over
// the other flags. If the formula is empty, no view is built and the alternative stays as it was,
// but the highlight step still runs.
void VariableField::SetMode(int32_t flags) {
  const lm_ref doc = GetDoc();
  if (!doc) return;
  const memory_ref subref = GetSubref();
  if (flags & kShowFormulaView) {
    const shell::UnicodeString formula = AlternativeText(kFormulaAlternative);
    if (!formula.IsEmpty()) {
      eqSelectSubrefAlternative(doc, subref, kFormulaViewAlternative);
      eqEnterSubref(doc, subref);
      // The entered text is cleared first so the renderer writes into an empty subref. Without
      // this, a view from an earlier call would stay ahead of the new one.
      DeleteEnteredText();
      const std::u16string source = Utf16Of(formula);
      FormulaTextRenderer renderer(source.c_str(), GetOwner());
      renderer.Dispatch();
      eqLeaveSubref(doc, subref);
      eqInvalidateSubrefChain(doc, subref);
    }
  } else {
    // kShowResult beats kShowFormula when both are set, and flags with neither fall back to the
    // result. Example: kShowFormula|kHighlight selects alternative 1.
    const int32_t alternative = (flags & kShowResult)    ? kResultAlternative
                                : (flags & kShowFormula) ? kFormulaAlternative
                                                         : kResultAlternative;
    eqSelectSubrefAlternative(doc, subref, alternative);
    eqInvalidateSubrefChain(doc, subref);
  }

  // Entered again even after the view branch left, because the style calls below act on the
  // entered subref's text.
  eqEnterSubref(doc, subref);
  const select_pair all = EnteredText(doc);
  style_info style{};
  style_info same{};
  lmGetStyleInfo(doc, &all, 0, &style, &same);
  // Only a background this field gave itself changes; one the author chose
  // stays.
  if (SameColour(style.bg_color, kHighlightColour) || IsUnset(style.bg_color)) {
    style_info wanted{};
    // Example: a field that was highlighted earlier and now gets flags without kHighlight is reset
    // to White, not to unset.
    wanted.bg_color = (flags & kHighlight) ? kHighlightColour : PlainBackground();
    style_info mask{};
    // Only the mask's background bytes are set, so only the background changes and the rest of the
    // field's styling stays.
    std::memset(&mask.bg_color, 0xFF, sizeof mask.bg_color);
    lmSetStyleInfo(doc, &all, &wanted, &mask, 0);
  }
  eqLeaveSubref(doc, subref);
}

// Writes only the result alternative and commits; the other two alternatives keep their text.
void VariableField::SetLabelText(const shell::UnicodeString& text) {
  SetAlternativeText(kResultAlternative, text);
  Commit();
}

void VariableField::SetFormulaText(const shell::UnicodeString& text) {
  SetAlternativeText(kFormulaAlternative, text);
  Commit();
}

void VariableField::SetValueText(const shell::UnicodeString& text) {
  const lm_ref doc = GetDoc();
  if (!doc) return;
  lm_style_spec spec{};
  // Copies the name up to its terminator. The spec's remaining characters stay zero from value
  // initialisation.
  for (int i = 0; kValueFontName[i]; ++i) spec.font_name[i] = kValueFontName[i];
  spec.point_size = kValuePointSize;
  spec.text_color[0] = kValueRed;
  // An unset back colour gives the view no background of its own. SetMode treats such a background
  // as the field's, not the author's.
  for (uint16_t& channel : spec.back_color) channel = kUnsetChannel;
  const auto sheet = static_cast<int16_t>(
      GetOwner()->SendMessage(kStyleFromSpecMessage, 0, reinterpret_cast<LPARAM>(&spec)));
  eqSetSubrefText(doc, GetSubref(), kFormulaViewAlternative, reinterpret_cast<const uint16_t*>(text.Chars()),
                  text.Length(), sheet);
  Commit();
}

// Does nothing without a document or with an empty formula. Otherwise it remembers the mode and
// switches to the result. It drops the plot resources of the earlier result and renders the
// evaluated text. Finally it restores the mode and commits.
void VariableField::Evaluate(const VariableContext& context) {
  const lm_ref doc = GetDoc();
  if (!doc) return;
  const shell::UnicodeString formula = AlternativeText(kFormulaAlternative);
  if (formula.IsEmpty()) return;
  const memory_ref subref = GetSubref();
  const int32_t mode = GetMode();
  // The result is written into alternative 0, so that alternative is selected before the subref is
  // entered.
  SetMode(kShowResult);

  eqEnterSubref(doc, subref);
  // Plots an earlier evaluation drew belong to the text being replaced.
  {
    FunctionPlotFieldList plots;
    CollectFunctionPlotFields(GetOwner(), plots);
    CArxCountedRef<model::MResourceManager> manager =
        model::GetResourceManagerOf(dynamic_cast<store::CArxDatabase*>(GetOwner()->GetDatabase()));
    // Without a resource manager the loop runs zero times, and the earlier plots' resources stay.
    for (int32_t i = 0; manager.IsSet() && i < plots.Count(); ++i) {
      shell::UnicodeString name;
      plots.At(i)->GetResourceName(name);
      manager->RemoveByName(model::MResourceName(name));
    }
  }
  // With no evaluator, or when it returns null, the formula text itself is rendered as the result.
  shell::UnicodeString result = formula;
  if (model::FieldProvider* evaluator = context.GetEvaluator()) {
    // The returned string is owned here, and unique_ptr deletes it.
    std::unique_ptr<shell::UnicodeString> evaluated(evaluator->GetField(formula));
    if (evaluated) result = *evaluated;
  }
  DeleteEnteredText();
  RenderEscapeTextInto(Utf16Of(result), GetOwner(), /*templateFlag=*/1);
  eqLeaveSubref(doc, subref);

  // The result alternative is already selected, so only other modes are set again.
  if (mode != kShowResult) SetMode(mode);
  eqInvalidateSubrefTree(doc, subref);
  Commit();
}

// Passes style sheet 0 and does not commit; the setters above commit after calling this.
void VariableField::SetAlternativeText(int32_t alternative, const shell::UnicodeString& text) {
  const lm_ref doc = GetDoc();
  if (!doc) return;
  eqSetSubrefText(doc, GetSubref(), alternative, reinterpret_cast<const uint16_t*>(text.Chars()),
                  text.Length(), 0);
}

shell::UnicodeString VariableField::AlternativeText(int32_t alternative) const {
  // An empty string comes back when there is no document or the alternative holds no text.
  const memory_ref text = GetDoc() ? lmGetSubRefText(nullptr, GetSubref(), alternative) : 0;
  if (!text) return shell::UnicodeString();
  richtext::MemoryLock lock(text);
  return shell::UnicodeString(lock.As<char16_t>(), GetMemorySize(text));
}

// Deletes the whole text of the subref that is currently entered, so callers enter the subref
// first.
void VariableField::DeleteEnteredText() {
  const lm_ref doc = GetDoc();
  const select_pair all = EnteredText(doc);
  lmDelete(doc, &all, 0);
}

// ---- Passes over a text's fields.

namespace {

/// Runs the action on every variable field of the text in document order,
/// the selection saved around it.
template <class Action>
void ForEachVariableField(const CArxCountedRef<MFormattedText>& text, int32_t* count, Action&& action) {
  // count is zeroed first, so a null text or a missing document reports 0 fields.
  if (count) *count = 0;
  if (text.IsNull()) return;
  model::MTextLock lock(text);
  const lm_ref doc = lock.GetDocument();
  if (!doc) return;
  VariableFieldList list;
  CollectVariableFields(text, list);
  // count reports the number of fields found, set before any action runs.
  if (count) *count = list.Count();
  // The actions enter and leave subrefs, so the selection is saved once here and restored after
  // the whole pass.
  const memory_ref saved = eqSaveSelectionState(doc);
  VariableFieldIterator fields(list);
  // The do-while needs a current field, so an empty list skips it.
  if (fields.Count() > 0) {
    do {
      action(*fields.Current());
    } while (fields.Next());
  }
  eqRestoreSelectionState(doc, saved);
}

}  // namespace

void SetVariableFieldsMode(const CArxCountedRef<MFormattedText>& text, int32_t flags) {
  ForEachVariableField(text, nullptr, [&](VariableField& field) { field.SetMode(flags); });
}

void EvaluateVariableFields(const CArxCountedRef<MFormattedText>& text, const VariableContext& context,
                            int32_t* count) {
  ForEachVariableField(text, count, [&](VariableField& field) { field.Evaluate(context); });
}

}  // namespace npoveq::equation
