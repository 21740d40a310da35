// Variable fields: ~variable templates showing one of three texts, the
// displayed result (alternative 0, "ungenerated!" until first evaluated),
// the formula as written (alternative 1) and the formula view (alternative
// 2). Mode flags 1, 2 and 4 choose the text; 8 gives it a highlight
// background.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "model/TemplateField.h"
#include "richtext/core/Lorim.h"
#include "textservices/VariableContext.h"

namespace npoveq::equation {

/// Mode flags of variable fields.
enum VariableFieldMode : int32_t {
  kShowResult = 1,
  kShowFormula = 2,
  kShowFormulaView = 4,
  kHighlight = 8,
};

/// The highlight background, 16-bit channels.
inline constexpr lm_color kHighlightColour{0xF9F9, 0xC9C9, 0xF9F9, 0};

/// A ~variable template of a text.
class VariableField : public model::TemplateField {
 public:
  using TemplateField::TemplateField;

  /// 2 while the formula shows, 4 while the formula view shows, else 1.
  int32_t GetMode() const;
  /// Shows the text the flags choose (4 before 2 before 1; 4 only when
  /// there is a formula) and sets the background: the highlight with 8,
  /// else the plain one; a background of another colour stays.
  void SetMode(int32_t flags);
  /// The displayed result's text.
  void SetLabelText(const shell::UnicodeString& text);
  /// The formula's text.
  void SetFormulaText(const shell::UnicodeString& text);
  /// The formula view's text.
  void SetValueText(const shell::UnicodeString& text);
  /// The result becomes the context's evaluation of the formula (the
  /// formula itself without an evaluator); plots drawn by an earlier
  /// evaluation go. The mode shown before comes back. Nothing without a
  /// formula.
  void Evaluate(const VariableContext& context);

 private:
  void SetAlternativeText(int32_t alternative, const shell::UnicodeString& text);
  shell::UnicodeString AlternativeText(int32_t alternative) const;
  /// Empties the entered template's text.
  void DeleteEnteredText();
};

using VariableFieldList = model::TemplateFieldList<VariableField>;
using VariableFieldIterator = model::TemplateFieldIterator<VariableField>;

/// Every ~variable template of the text, by the template walk.
void CollectVariableFields(const model::CArxCountedRef<model::MFormattedText>& text, VariableFieldList& list);
/// SetMode with the flags on every variable field, the selection kept.
void SetVariableFieldsMode(const model::CArxCountedRef<model::MFormattedText>& text, int32_t flags);
/// Evaluate with the context on every variable field, the selection kept;
/// the number of fields goes to count when one is given.
void EvaluateVariableFields(const model::CArxCountedRef<model::MFormattedText>& text,
                            const VariableContext& context, int32_t* count);

}  // namespace npoveq::equation
