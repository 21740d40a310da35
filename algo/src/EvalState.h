// The process-wide evaluation state (error word and current plot value),
// with inline forms of the guard that every node applies to its result.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>

#include "algo/EvalNode.h"

namespace npoveq::algo::eval_state {

[[gnu::always_inline]] inline double Guard(double x) {
  // errno is nearly always 0: one test on the common path.
  if (int error = *errnoAddress; error != 0) [[unlikely]] {
    if (error == EDOM) {
      errorWord |= kEvalDomainError;
    } else if (error == ERANGE) {
      errorWord |= kEvalRangeError;
    }
  }
  if (std::isinf(x)) errorWord |= x > 0 ? kEvalPlusInfinity : kEvalMinusInfinity;
  return x;
}

[[gnu::always_inline]] inline double Domain() {
  errorWord |= kEvalDomainError;
  return 0;
}

}  // namespace npoveq::algo::eval_state

namespace npoveq::algo {

/// An operand's value: leaves in place, other nodes by their Evaluate.
[[gnu::always_inline]] inline double EvaluateOperand(EvalNode& node) {
  if (node.leaf == EvalNode::Leaf::Number) return node.leafValue;
  if (node.leaf == EvalNode::Leaf::Variable && eval_state::plotValue != 0) return eval_state::plotValue;
  return node.Evaluate();
}

}  // namespace npoveq::algo
