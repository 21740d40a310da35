// The current variable context and the substitution of its values into
// plot texts.
#include "textservices/VariableContext.h"

#include "model/MCalcVariant.h"

namespace npoveq::equation {

namespace {

// Empty at load; whatever is still held goes at process exit.
model::CArxCountedRef<model::MCalcVariant>& CurrentContext() {
  static model::CArxCountedRef<model::MCalcVariant> current;
  return current;
}

}  // namespace

void SetCurrentVariableContext(const VariableContext& context) {
  // The plug-in's own providers answer fields but hold no variables: only
  // a calculation variant can become the current context.
  SetCurrentVariableContext(dynamic_cast<model::MCalcVariant*>(context.GetEvaluator()));
}

void SetCurrentVariableContext(model::MCalcVariant* variant) {
  model::CArxCountedRef<model::MCalcVariant> held(variant);
  if (held.IsSet() && held->GetCurrentVariant() > 0) {
    CurrentContext() = held;
    return;
  }
  CurrentContext().Release();
}

model::MCalcVariant* CurrentVariableContext() { return CurrentContext().Get(); }

bool SubstituteCurrentVariables(shell::UnicodeString& text) {
  model::MCalcVariant* current = CurrentContext().Get();
  if (!current || text.IsEmpty()) return false;
  current->RenderText(text, text);
  return true;
}

}  // namespace npoveq::equation
