// Test hook for the two forms of a parsed expression: the flat form that a
// parsed root evaluates through, and the walk of its tree, which must agree
// in value, error word and errno.
#pragma once

namespace npoveq::algo {
class EvalNode;
}

namespace npoveq::algo::testing {

/// True when `root` has been lowered and evaluates through a flat form.
bool HasFlatForm(const EvalNode& root);
/// Evaluates `root` by walking its tree, flat form or not.
double EvaluateByWalk(EvalNode& root);

}  // namespace npoveq::algo::testing
