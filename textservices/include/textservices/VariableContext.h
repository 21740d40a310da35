// The variable context through which a question's variable set reaches the
// variable fields of its texts, and the one process-wide current context
// through which plot texts get the current algorithmic values substituted
// while plots are recomputed.
#pragma once

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/FieldProvider.h"

namespace npoveq::model {
class MCalcVariant;
}

namespace npoveq::equation {

/// A counted hold on the field provider (evaluator) of a variable set; it
/// may be empty. Copies share the provider.
class VariableContext {
 public:
  VariableContext() = default;
  /// Holds the provider (null: empty), adding a reference.
  explicit VariableContext(model::FieldProvider* provider) : provider_(provider) {}

  /// True when an evaluator is held.
  bool HasEvaluator() const { return provider_.IsSet(); }
  /// The evaluator, borrowed; null when empty.
  model::FieldProvider* GetEvaluator() const { return provider_.Get(); }

 private:
  model::CArxCountedRef<model::FieldProvider> provider_;
};

/// Makes the variable set the current context when it is a calculation
/// variant whose current variant number is above 0 (asking for the number
/// makes its values the current table); anything else, an empty context
/// included, empties the current context.
void SetCurrentVariableContext(const VariableContext& context);
/// The same for a variant held directly (null empties the context).
void SetCurrentVariableContext(model::MCalcVariant* variant);
/// The current variant, borrowed; null when the context is empty.
model::MCalcVariant* CurrentVariableContext();

/// Replaces the text by the current variant's rendering of it (variable
/// references become values). False, with the text unchanged, when the
/// context is empty or the text is empty.
bool SubstituteCurrentVariables(shell::UnicodeString& text);

}  // namespace npoveq::equation
