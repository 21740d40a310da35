// Sampling of graph expressions (private to the plot library): evaluation
// at a parameter with the status mapped to a plot value, the conversion of
// display texts, the limit on samples per drawing, and the relation that a
// graph changes for one drawing.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "algo/EvalNode.h"
#include "base/UnicodeString.h"
#include "plot/PlotItem.h"
#include "plot/PlotValue.h"

namespace npoveq::plot {
class PlotFrame;
}

namespace npoveq::plot::sampling {

/// No drawing takes more samples than this: a wide frame with the finest
/// resolution would otherwise evaluate tens of millions of times. The step
/// is widened to fit.
inline constexpr double kMaxSamples = 1 << 20;

/// A value of a kind that is not finite.
inline PlotValue OfKind(std::int32_t kind) {
  PlotValue value;
  value.SetKind(kind);
  return value;
}

/// Sets the frame's plain sampling from a graph's sampling mode: on for 0,
/// off for 2, else on when the expression is continuous.
void ChooseSampling(PlotFrame& frame, std::int16_t mode, algo::EvalNode& expression);

/// The parsed evaluator text; null when it is empty or does not parse.
std::unique_ptr<algo::EvalNode> Parse(const shell::UnicodeString& evalText);

/// The expression at `parameter`, bound as the plot variable with the
/// status cleared first: status 0 a finite value, 2 plus infinity, 4 minus
/// infinity, any other status undefined. A result that is not a number is
/// undefined whatever the status says.
PlotValue Evaluate(algo::EvalNode& expression, double parameter);

/// Converts a display text for the evaluator with `variable` as its free
/// variable, after cleaning it; the empty text when it does not convert.
shell::UnicodeString ConvertForEvaluator(const shell::UnicodeString& display, std::u16string_view variable);

/// `step`, widened so that [from, to] takes at most kMaxSamples of them.
inline double LimitStep(double from, double to, double step) {
  double span = to - from;
  return span / step > kMaxSamples ? span / kMaxSamples : step;
}

/// Whole steps in [from, to] (truncated), at most kMaxSamples; -1 when the
/// interval is empty.
inline std::int32_t StepCount(double from, double to, double step) {
  double count = std::trunc((to - from) / step);
  if (!(count >= 0)) return -1;
  return static_cast<std::int32_t>(count > kMaxSamples ? kMaxSamples : count);
}

/// The i-th value of a walk from `from` by `step`. Counted, not summed: a
/// running sum drifts, so it can end with one sample too many just short of
/// the far end and miss a value the walk should land on (x = 0 from -5 by
/// 0.05, where 1/x must break).
inline double SampleAt(double from, std::int64_t i, double step) {
  return from + static_cast<double>(i) * step;
}

/// Both ends finite and the step positive and finite: something to sample.
inline bool IsSamplable(double from, double to, double step) {
  return std::isfinite(from) && std::isfinite(to) && std::isfinite(step) && step > 0;
}

/// The value of a parameter text (display math, evaluated now); 0 unless
/// finite.
inline double RealOf(const shell::UnicodeString& text) { return ParsePlotValue(text, true).GetReal(); }

/// Relations that shade below a curve (inside a conic's chord) and above it.
inline bool ShadesBelow(std::int32_t relation) { return relation == kRelationLt || relation == kRelationLeq; }
inline bool ShadesAbove(std::int32_t relation) { return relation == kRelationGt || relation == kRelationGeq; }
/// The relation of the other direction: 2 and 4, 3 and 5 swap; the others
/// stay.
inline std::int16_t ReversedRelation(std::int16_t relation) {
  switch (relation) {
    case kRelationLt:
      return kRelationGt;
    case kRelationGt:
      return kRelationLt;
    case kRelationLeq:
      return kRelationGeq;
    case kRelationGeq:
      return kRelationLeq;
    default:
      return relation;
  }
}

/// Sets a graph's relation for one drawing and puts it back afterwards.
class RelationGuard {
 public:
  RelationGuard(Graph& graph, std::int16_t relation) : graph_(graph), saved_(graph.Relation()) {
    graph.SetRelation(relation);
  }
  ~RelationGuard() { graph_.SetRelation(saved_); }
  RelationGuard(const RelationGuard&) = delete;
  RelationGuard& operator=(const RelationGuard&) = delete;

 private:
  Graph& graph_;
  std::int16_t saved_;
};

}  // namespace npoveq::plot::sampling
