// Polar and parametric graphs: the conversion of their expressions, the walk
// over the parameter in fixed steps, and the bands with which a parametric
// graph shades its relation.
#include "plot/ParametricGraph.h"

#include <cmath>
#include <optional>

#include "GraphSampling.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "plot/StripSet.h"

namespace npoveq::plot {
namespace {

using sampling::RealOf;

using sampling::OfKind;
using sampling::ShadesAbove;
using sampling::ShadesBelow;

// Where a value of the fixed-step walk stands in it.
enum class WalkPoint { Start, Sample, Closing };

// The walk of the header's steps 1 to 3: `visit(v, point)` at the start,
// at every sample and at the closing value. Nothing at all for an end that
// is not finite: such an interval cannot be stepped through.
template <typename Visit>
void WalkFixedSteps(double from, double to, std::int32_t count, Visit&& visit) {
  if (!std::isfinite(from) || !std::isfinite(to) || count < 1) return;
  double step = (to - from) / count;
  // Ends near the largest reals: their difference overflows, their
  // quotients do not.
  if (!std::isfinite(step)) step = to / count - from / count;
  visit(from, WalkPoint::Start);
  // The values are counted, not summed, so rounding can neither add a
  // sample nor keep the walk from ending.
  std::int32_t i = 0;
  for (; i < count; ++i) {
    double v = from + i * step;
    if (!(v < to)) break;
    visit(v, WalkPoint::Sample);
  }
  visit(i == count ? to : from + i * step, WalkPoint::Closing);
}

void MoveOrLine(PlotFrame& frame, const PlotPoint& point, const PlotValue& last) {
  if (last.IsKind(PlotValue::kFinite)) {
    frame.LineTo(point);
  } else {
    frame.MoveTo(point);
  }
}

std::int32_t StepCount(std::int32_t perResolution, std::int32_t resolution) {
  return perResolution * ClampSamplingResolution(resolution);
}

// The mirror image 2k - y of a value below the line y = k.
PlotValue MirrorImage(const PlotValue& y, double k) {
  if (y.IsKind(PlotValue::kMinusInfinity)) return OfKind(PlotValue::kPlusInfinity);
  double image = 2 * k - y.GetReal();
  if (std::isinf(image)) return OfKind(image > 0 ? PlotValue::kPlusInfinity : PlotValue::kMinusInfinity);
  return PlotValue(image);
}

// The band of one sample of a shading relation, or none: relation 0 (and
// any code that shades neither way) forms none, nor does a mirrored sample
// on or above y = k.
std::optional<PlotBox> BandOf(const PlotPoint& sample, std::int32_t relation, bool mirror, double k) {
  const bool below = ShadesBelow(relation);
  if (!below && !ShadesAbove(relation)) return std::nullopt;
  const PlotValue x = sample.GetX();
  const PlotValue y = sample.GetY();
  const PlotValue minusInfinity = OfKind(PlotValue::kMinusInfinity);
  const PlotValue plusInfinity = OfKind(PlotValue::kPlusInfinity);
  if (!mirror) {
    // An undefined sample: the relation holds nowhere there, an empty band
    // at the far edge.
    PlotValue curve = y.IsKind(PlotValue::kUndefined) ? (below ? minusInfinity : plusInfinity) : y;
    if (below) return PlotBox(PlotPoint(x, curve), PlotPoint(x, minusInfinity));
    return PlotBox(PlotPoint(x, plusInfinity), PlotPoint(x, curve));
  }
  if (!PlotValueLess(y, k)) return std::nullopt;
  const PlotValue image = MirrorImage(y, k);
  // The chord between the sample and its image, or what lies outside it.
  if (below) return PlotBox(PlotPoint(x, image), PlotPoint(x, y));
  PlotBox band(PlotPoint(x, y), PlotPoint(x, minusInfinity));
  band.SetPartner(std::make_unique<PlotBox>(PlotPoint(x, plusInfinity), PlotPoint(x, image)));
  return band;
}

// What a parametric graph draws between BeginPlot and EndPlot.
class ParametricDrawing {
 public:
  ParametricDrawing(ParametricGraph& graph, PlotFrame& frame, algo::EvalNode& f, algo::EvalNode& g)
      : graph_(graph), frame_(frame), f_(f), g_(g) {}

  void Draw(double from, double to, std::int32_t count) {
    WalkFixedSteps(from, to, count, [&](double v, WalkPoint point) {
      PlotValue x = sampling::Evaluate(f_, v);
      PlotValue y = sampling::Evaluate(g_, v);
      PlotPoint sample(x, y);
      if (point == WalkPoint::Start) {
        frame_.MoveTo(sample);
        if (graph_.Relation() != kRelationEq) PrepareStrips();
        // Every piece goes through the frame's continuity test.
        frame_.SetPlainSampling(false);
        return;
      }
      MoveOrLine(frame_, sample, y);
      if (point == WalkPoint::Sample && strips_) AddBand(sample);
    });
    if (!strips_) return;
    if (StripSet* clip = graph_.ClipStrips()) {
      clip->IntersectWith(*strips_);
    } else {
      strips_->Draw(frame_);
    }
  }

 private:
  // One strip per pixel column of the widget's window: whole lines for the
  // relations that intersect, points (which the first join replaces) for
  // the others.
  void PrepareStrips() {
    frame_.SetPlainSampling(true);
    strips_ = std::make_unique<StripSet>(frame_.WindowTopLeft(/*ofWidget=*/true).GetX().GetReal(),
                                         frame_.WindowBottomRight(/*ofWidget=*/true).GetX().GetReal(),
                                         frame_.SamplingStep(), ShadesAbove(graph_.Relation()));
  }

  // Each band is added with the previous one (the first with itself), so
  // the columns between consecutive samples are filled in.
  void AddBand(const PlotPoint& sample) {
    std::optional<PlotBox> band = BandOf(sample, graph_.Relation(), graph_.IsMirrored(), graph_.CentreK());
    if (!band) return;
    const PlotBox& previous = previous_ ? *previous_ : *band;
    if (ShadesAbove(graph_.Relation())) {
      strips_->AddIntersectingPair(previous, *band);
    } else {
      strips_->AddJoiningPair(previous, *band);
    }
    previous_ = std::move(band);
  }

  ParametricGraph& graph_;
  PlotFrame& frame_;
  algo::EvalNode& f_;
  algo::EvalNode& g_;
  std::unique_ptr<StripSet> strips_;
  std::optional<PlotBox> previous_;
};

}  // namespace

// ---- PolarGraph -------------------------------------------------------------------

PolarGraph::PolarGraph() : Graph(kPolarGraphType) {
  SetResolution(5);
  SetThetaStartText(shell::UnicodeString("0"));
  SetThetaEndText(shell::UnicodeString(u"2\u03C0"));
}

void PolarGraph::SetThetaStartText(const shell::UnicodeString& text) {
  thetaStartText_ = text;
  thetaStart_ = RealOf(text);
}

void PolarGraph::SetThetaEndText(const shell::UnicodeString& text) {
  thetaEndText_ = text;
  thetaEnd_ = RealOf(text);
}

bool PolarGraph::Refresh() {
  evalText_ = sampling::ConvertForEvaluator(displayText_, u"\u03B8");
  thetaStart_ = RealOf(thetaStartText_);
  thetaEnd_ = RealOf(thetaEndText_);
  return !evalText_.IsEmpty();
}

bool PolarGraph::GetRange(double& from, double& to, bool) {
  from = thetaStart_;
  to = thetaEnd_;
  return true;
}

std::unique_ptr<PlotPoint> PolarGraph::MakePoint(double theta) {
  std::unique_ptr<algo::EvalNode> f = sampling::Parse(evalText_);
  PlotValue r = f ? sampling::Evaluate(*f, theta) : OfKind(PlotValue::kUndefined);
  return std::make_unique<PolarPlotPoint>(r, PlotValue(theta));
}

void PolarGraph::Draw() {
  if (!IsShown() || evalText_.IsEmpty() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  // The relation neither shades nor changes the dash.
  if (!frame.BeginPlot(GetPen(), SecondColour(), PlotPen("Solid"), DashCode(), FillPattern(), Resolution())) {
    return;
  }
  if (std::unique_ptr<algo::EvalNode> f = sampling::Parse(evalText_)) {
    WalkFixedSteps(thetaStart_, thetaEnd_, StepCount(kStepsPerResolution, Resolution()),
                   [&](double theta, WalkPoint point) {
                     PlotValue r = sampling::Evaluate(*f, theta);
                     PolarPlotPoint sample(r, PlotValue(theta));
                     if (point != WalkPoint::Start) {
                       MoveOrLine(frame, sample, r);
                       return;
                     }
                     frame.MoveTo(sample);
                     frame.SetPlainSampling(false);
                   });
  }
  frame.EndPlot();
}

// ---- ParametricGraph --------------------------------------------------------------

ParametricGraph::ParametricGraph() : ParametricGraph(kParametricGraphType) {}

ParametricGraph::ParametricGraph(std::int16_t type) : Graph(type) {
  SetResolution(10);
  SetTStartText(shell::UnicodeString("-20"));
  SetTEndText(shell::UnicodeString("20"));
}

void ParametricGraph::SetCentre(double h, double k) {
  centreH_ = h;
  centreK_ = k;
}

void ParametricGraph::SetTStartText(const shell::UnicodeString& text) {
  tStartText_ = text;
  tStart_ = RealOf(text);
}

void ParametricGraph::SetTEndText(const shell::UnicodeString& text) {
  tEndText_ = text;
  tEnd_ = RealOf(text);
}

void ParametricGraph::SetTInterval(double from, double to) {
  tStart_ = from;
  tEnd_ = to;
}

bool ParametricGraph::Refresh() { return ConvertExpressions(fDisplayText_, gDisplayText_); }

bool ParametricGraph::ConvertExpressions(const shell::UnicodeString& f, const shell::UnicodeString& g) {
  fDisplayText_ = f;
  gDisplayText_ = g;
  shell::UnicodeString fCode = sampling::ConvertForEvaluator(f, u"t");
  shell::UnicodeString gCode;
  if (!fCode.IsEmpty()) gCode = sampling::ConvertForEvaluator(g, u"t");
  tStart_ = RealOf(tStartText_);
  tEnd_ = RealOf(tEndText_);
  if (fCode.IsEmpty() || gCode.IsEmpty()) return ClearEvalTexts();
  fEvalText_ = fCode;
  gEvalText_ = gCode;
  return true;
}

bool ParametricGraph::ClearEvalTexts() {
  fEvalText_ = shell::UnicodeString();
  gEvalText_ = shell::UnicodeString();
  return false;
}

bool ParametricGraph::GetRange(double& from, double& to, bool) {
  from = tStart_;
  to = tEnd_;
  return true;
}

std::unique_ptr<PlotPoint> ParametricGraph::MakePoint(double t) {
  std::unique_ptr<algo::EvalNode> f = sampling::Parse(fEvalText_);
  std::unique_ptr<algo::EvalNode> g = sampling::Parse(gEvalText_);
  PlotValue x = f ? sampling::Evaluate(*f, t) : OfKind(PlotValue::kUndefined);
  PlotValue y = g ? sampling::Evaluate(*g, t) : OfKind(PlotValue::kUndefined);
  return std::make_unique<PlotPoint>(x, y);
}

void ParametricGraph::Draw() { DrawParametric(); }

void ParametricGraph::DrawParametric() {
  if (!IsShown() || fEvalText_.IsEmpty() || gEvalText_.IsEmpty() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  if (!BeginGraphPlot(frame, SecondColour())) return;
  std::unique_ptr<algo::EvalNode> f = sampling::Parse(fEvalText_);
  std::unique_ptr<algo::EvalNode> g = sampling::Parse(gEvalText_);
  if (f && g) {
    ParametricDrawing(*this, frame, *f, *g)
        .Draw(tStart_, tEnd_, StepCount(kStepsPerResolution, Resolution()));
  }
  frame.EndPlot();
}

}  // namespace npoveq::plot
