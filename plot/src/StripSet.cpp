// Strip sets: the vertical lines of a shading, narrowed and joined sample by
// sample.
#include "plot/StripSet.h"

#include <cmath>
#include <utility>

#include "plot/PlotFrame.h"

namespace npoveq::plot {
namespace {

constexpr double kRoundingBias = 0.5000000005;

PlotValue Infinity(std::int32_t kind) {
  PlotValue value;
  value.SetKind(kind);
  return value;
}

// How much a bound moves per step on its way from one sample to the next;
// bounds that are not finite at either end stay as they are.
double BoundIncrement(const PlotValue& from, const PlotValue& to, double ratio) {
  if (!from.IsKind(PlotValue::kFinite) || !to.IsKind(PlotValue::kFinite)) return 0;
  return ratio * (to.GetReal() - from.GetReal());
}

void MoveBound(PlotPoint& corner, double increment, double times) {
  PlotValue y = corner.GetY();
  if (!y.IsKind(PlotValue::kFinite) || increment == 0) return;
  y.SetReal(y.GetReal() + increment * times);
  corner.SetY(y);
}

struct BoxIncrements {
  double top = 0;
  double bottom = 0;
};

// How often AddPair steps over the lines left of the set.
constexpr int kStepsOver = 24;

BoxIncrements Increments(const PlotBox& from, const PlotBox& to, double ratio) {
  return {BoundIncrement(from.First().GetY(), to.First().GetY(), ratio),
          BoundIncrement(from.Second().GetY(), to.Second().GetY(), ratio)};
}

void MoveBox(PlotBox& box, const BoxIncrements& increments, double times) {
  MoveBound(box.First(), increments.top, times);
  MoveBound(box.Second(), increments.bottom, times);
}

void SetBoxX(PlotBox& box, double x) {
  for (PlotBox* piece = &box; piece != nullptr; piece = piece->Partner()) {
    piece->First().SetX(PlotValue(x));
    piece->Second().SetX(PlotValue(x));
  }
}

}  // namespace

StripSet::StripSet(double lowest, double highest, double step, bool unbounded) {
  if (highest < lowest) std::swap(lowest, highest);
  lowest_ = lowest;
  highest_ = highest;
  step_ = step;
  double span = highest - lowest;
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(span)) return;
  double count = std::trunc(span / step);
  if (!(count <= kMaxStrips)) {
    count = kMaxStrips;
    step_ = span / kMaxStrips;
  }
  PlotValue top = unbounded ? Infinity(PlotValue::kPlusInfinity) : PlotValue(0.0);
  PlotValue bottom = unbounded ? Infinity(PlotValue::kMinusInfinity) : PlotValue(0.0);
  strips_.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
    PlotValue x(lowest_ + i * step_);
    strips_.emplace_back(PlotPoint(x, top), PlotPoint(x, bottom));
  }
}

std::int32_t StripSet::Locate(const PlotBox& box) const {
  PlotValue x = box.First().GetX();
  if (!x.IsKind(PlotValue::kFinite) || strips_.empty()) return -1;
  double index = std::floor((x.GetReal() - lowest_) / step_ + kRoundingBias);
  if (!(index >= 0 && index < Count())) return -1;
  return static_cast<std::int32_t>(index);
}

void StripSet::LocateAndIntersect(const PlotBox& box) {
  std::int32_t index = Locate(box);
  if (index >= 0) strips_[static_cast<std::size_t>(index)].IntersectRegions(box);
}

void StripSet::LocateAndJoin(const PlotBox& box) {
  std::int32_t index = Locate(box);
  if (index >= 0) strips_[static_cast<std::size_t>(index)].JoinTopsAndBottoms(box);
}

void StripSet::IntersectWith(const StripSet& other) {
  for (const PlotBox& strip : other.strips_) LocateAndIntersect(strip);
}

void StripSet::JoinWith(const StripSet& other) {
  for (const PlotBox& strip : other.strips_) LocateAndJoin(strip);
}

void StripSet::IntersectWithVerticalBox(const PlotBox& box) {
  if (!PlotValueEqual(box.First().GetX(), box.Second().GetX())) return;
  for (PlotBox& strip : strips_) strip.IntersectRegions(box);
}

void StripSet::AddIntersectingPair(const PlotBox& a, const PlotBox& b) { AddPair(a, b, /*intersect=*/true); }

void StripSet::AddJoiningPair(const PlotBox& a, const PlotBox& b) { AddPair(a, b, /*intersect=*/false); }

void StripSet::Place(const PlotBox& box, bool intersect) {
  if (intersect) {
    LocateAndIntersect(box);
  } else {
    LocateAndJoin(box);
  }
}

void StripSet::AddPair(const PlotBox& a, const PlotBox& b, bool intersect) {
  const PlotBox* first = &a;
  const PlotBox* second = &b;
  if (PlotValueLess(b.First().GetX(), a.First().GetX())) std::swap(first, second);
  Place(*first, intersect);
  PlotValue firstX = first->First().GetX();
  PlotValue secondX = second->First().GetX();
  if (!strips_.empty() && firstX.IsKind(PlotValue::kFinite) && secondX.IsKind(PlotValue::kFinite) &&
      secondX.GetReal() > firstX.GetReal()) {
    double end = secondX.GetReal();
    double d = end - firstX.GetReal();
    double ratio = step_ / d;
    PlotBox line = intersect ? PlotBox(*first) : PlotBox(first->First(), first->Second());
    BoxIncrements main = Increments(*first, *second, ratio);
    BoxIncrements partner;
    if (line.Partner() != nullptr && second->Partner() != nullptr) {
      partner = Increments(*first->Partner(), *second->Partner(), ratio);
    }
    double x = firstX.GetReal();
    // Lines left of the set are never placed: step over them at once, so
    // samples far outside the window cost nothing.
    double behind = std::floor((lowest_ - step_ - x) / step_);
    // A gap wholly left of the set has no line to place.
    const bool reachesSet = !(behind > 0) || x + behind * step_ < end;
    // Far from the set x is coarse, so one step over can land well short of
    // it: the step over is repeated from where it landed.
    for (int over = 0; over < kStepsOver && behind > 0 && reachesSet; ++over) {
      x += behind * step_;
      MoveBox(line, main, behind);
      if (line.Partner() != nullptr) MoveBox(*line.Partner(), partner, behind);
      behind = std::floor((lowest_ - step_ - x) / step_);
    }
    // Past the set's strips no line is placed; a line still short of the
    // set after the steps over stops there too rather than crawl to it.
    std::int64_t lines = 0;
    while (reachesSet && x + step_ < end && lines++ <= Count() + 1) {
      double next = x + step_;
      if (next == x) break;  // the step is lost in x's precision
      x = next;
      MoveBox(line, main, 1);
      if (line.Partner() != nullptr) MoveBox(*line.Partner(), partner, 1);
      if (std::floor((x - lowest_) / step_ + kRoundingBias) >= Count()) break;  // past the set
      SetBoxX(line, x);
      Place(line, intersect);
    }
  }
  Place(*second, intersect);
}

void StripSet::Draw(PlotFrame& frame) {
  for (PlotBox& strip : strips_) strip.Draw(frame);
}

}  // namespace npoveq::plot
