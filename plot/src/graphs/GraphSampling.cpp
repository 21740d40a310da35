// Sampling of graph expressions: evaluation with its status, the sampling
// mode, and the conversion of display texts.
#include "GraphSampling.h"

#include "algo/ConvertHook.h"
#include "algo/DisplayConversion.h"
#include "algo/ExpressionParser.h"
#include "plot/PlotFrame.h"

namespace npoveq::plot {

namespace sampling {

std::unique_ptr<algo::EvalNode> Parse(const shell::UnicodeString& evalText) {
  // An empty text returns null without reaching the parser, so callers such as MakePoint fall back
  // to an undefined value.
  if (evalText.IsEmpty()) return nullptr;
  return algo::ParseExpression(evalText.Chars());
}

void ChooseSampling(PlotFrame& frame, std::int16_t mode, algo::EvalNode& expression) {
  switch (mode) {
    case 0:
      frame.SetPlainSampling(true);
      return;
    case 2:
      frame.SetPlainSampling(false);
      return;
    default:
      // Mode 1 and every other value, negative ones included, are decided by the expression's
      // continuity.
      frame.SetPlainSampling(expression.IsContinuous() != 0);
      return;
  }
}

PlotValue Evaluate(algo::EvalNode& expression, double parameter) {
  // The error status is shared evaluator state, so without clearing it first a status left over
  // from an earlier sample would mark this one.
  algo::ClearEvalError();
  algo::SetEvalXY(parameter);
  double result = expression.Evaluate();
  PlotValue value;
  switch (algo::GetEvalError()) {
    case 0:
      // With status 0 the raw result still decides: an infinite result is reported by its sign.
      if (std::isnan(result)) {
        value.SetKind(PlotValue::kUndefined);
      } else if (std::isinf(result)) {
        value.SetKind(result > 0 ? PlotValue::kPlusInfinity : PlotValue::kMinusInfinity);
      } else {
        value.SetReal(result);
      }
      return value;
    case algo::kEvalPlusInfinity:
      value.SetKind(PlotValue::kPlusInfinity);
      return value;
    case algo::kEvalMinusInfinity:
      value.SetKind(PlotValue::kMinusInfinity);
      return value;
    // Any other status gives undefined even when the returned result is finite.
    default:
      value.SetKind(PlotValue::kUndefined);
      return value;
  }
}

shell::UnicodeString ConvertForEvaluator(const shell::UnicodeString& display, std::u16string_view variable) {
  // The cleaning works on a copy, so the caller's display text stays unchanged.
  shell::UnicodeString cleaned(display);
  algo::CleanEvalText(cleaned);
  shell::UnicodeString code;
  bool ok = true;
  algo::ConvertDisplayToEval(
      cleaned, code, shell::UnicodeString(variable.data(), static_cast<std::int32_t>(variable.size())), ok);
  // On failure any partly written code is discarded, and callers see the failure as an empty text.
  return ok ? code : shell::UnicodeString();
}

}  // namespace sampling

}  // namespace npoveq::plot
