// The process-wide evaluation state (error word and current plot value),
// with inline forms of the guard that every node applies to its result.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>

#include "algo/EvalNode.h"

namespace npoveq::algo::eval_state {

extern std::uint16_t errorWord;
extern double plotValue;

inline double Guard(double x) {
  int error = errno;
  if (error == EDOM) {
    errorWord |= kEvalDomainError;
  } else if (error == ERANGE) {
    errorWord |= kEvalRangeError;
  }
  if (std::isinf(x)) errorWord |= x > 0 ? kEvalPlusInfinity : kEvalMinusInfinity;
  return x;
}

inline double Domain() {
  errorWord |= kEvalDomainError;
  return 0;
}

}  // namespace npoveq::algo::eval_state
