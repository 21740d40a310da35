// Function graphs y = f(x) and x = f(y): the evaluator text, the sampled
// range, and the drawing of curves and of the bands of inequalities.
#include "plot/FunctionGraph.h"

#include <cmath>
#include <limits>

#include "GraphSampling.h"
#include "plot/PlotFrame.h"
#include "plot/StripSet.h"
#include "toolkit/Drawing.h"

namespace npoveq::plot {
namespace {

using sampling::OfKind;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The start of a range narrowed by a lower bound: the bound when the edge
// lies below it (an infinite bound as such), else the edge.
double NarrowFrom(double edge, const PlotValue& bound) {
  if (!PlotValueLess(edge, bound)) return edge;
  return bound.IsKind(PlotValue::kFinite) ? bound.GetReal() : kInfinity;
}

double NarrowTo(double edge, const PlotValue& bound) {
  if (!PlotValueLess(bound, edge)) return edge;
  return bound.IsKind(PlotValue::kFinite) ? bound.GetReal() : -kInfinity;
}

// Which way a graph's variable runs: along x for y = f(x), along y for
// x = f(y).
enum class Along { X, Y };

PlotPoint PointAt(Along along, double parameter, const PlotValue& value) {
  return along == Along::X ? PlotPoint(PlotValue(parameter), value) : PlotPoint(value, PlotValue(parameter));
}

void MoveOrLine(PlotFrame& frame, const PlotPoint& point, const PlotValue& value) {
  if (value.IsKind(PlotValue::kFinite)) {
    frame.LineTo(point);
  } else {
    frame.MoveTo(point);
  }
}

// The band of one sample of an inequality: from the curve to the frame's
// edge below or above (left or right for x = f(y)). A relation that shades
// neither way keeps both corners at the plane origin. A sample that is
// undefined gives an empty band at the far edge: the relation holds
// nowhere there.
PlotBox BandAt(Along along, std::int32_t relation, double parameter, const PlotValue& value) {
  const bool below = relation == kRelationLt || relation == kRelationLeq;
  const bool above = relation == kRelationGt || relation == kRelationGeq;
  if (!below && !above) return PlotBox();
  PlotValue farEdge = OfKind(below ? PlotValue::kMinusInfinity : PlotValue::kPlusInfinity);
  PlotValue curve = value.IsKind(PlotValue::kUndefined) ? farEdge : value;
  PlotPoint onCurve = PointAt(along, parameter, curve);
  if (along == Along::X) {
    PlotPoint atEdge(PlotValue(parameter), farEdge);
    return below ? PlotBox(onCurve, atEdge) : PlotBox(atEdge, onCurve);
  }
  PlotPoint atEdge(farEdge, PlotValue(parameter));
  return below ? PlotBox(atEdge, onCurve) : PlotBox(onCurve, atEdge);
}

// The frame's sampling step is a fraction of an x pixel. x = f(y) runs
// along y, so it takes that fraction of a y pixel: with the x step, a frame
// whose y scale is far finer than its x scale sampled by the hundred
// thousand (seconds of bands), and a coarser one sampled too sparsely.
double StepAlong(Along along, const PlotFrame& frame, double step) {
  if (along == Along::X) return step;
  PlotPoint origin = frame.PixelToPlane({0, 0});
  PlotPoint corner = frame.PixelToPlane({1, 1});
  double xPixel = std::fabs(corner.GetX().GetReal() - origin.GetX().GetReal());
  double yPixel = std::fabs(corner.GetY().GetReal() - origin.GetY().GetReal());
  if (!std::isfinite(xPixel) || !std::isfinite(yPixel) || !(xPixel > 0) || !(yPixel > 0)) return step;
  return step / xPixel * yPixel;
}

// What both function kinds draw between BeginPlot and EndPlot.
class SampledDrawing {
 public:
  SampledDrawing(Graph& graph, PlotFrame& frame, algo::EvalNode& expression, Along along)
      : graph_(graph), frame_(frame), expression_(expression), along_(along) {}

  void Draw(double from, double to) {
    if (!std::isfinite(from) || !std::isfinite(to)) return;
    frame_.MoveTo(PointAt(along_, from, sampling::Evaluate(expression_, from)));
    sampling::ChooseSampling(frame_, graph_.SamplingMode(), expression_);
    double step = StepAlong(along_, frame_, frame_.SamplingStep());
    if (!sampling::IsSamplable(from, to, step)) return;
    step = sampling::LimitStep(from, to, step);
    if (graph_.Relation() == kRelationEq) {
      Curve(from, to, step);
      return;
    }
    std::int32_t count = sampling::StepCount(from, to, step);
    // y = f(x) samples the middles of the steps, one more than there are
    // whole steps; x = f(y) the starts of the whole steps.
    if (along_ == Along::X) {
      Bands(from - step / 2, count, step);
    } else {
      Bands(from, count - 1, step);
    }
  }

 private:
  // Samples at from + i * step while below `to`. The step is limited, so
  // the walk ends within kMaxSamples steps; where the step is lost in the
  // precision of the values, a value the walk already took is not taken
  // again.
  void Curve(double from, double to, double step) {
    double previous = 0;
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(sampling::kMaxSamples); ++i) {
      double v = sampling::SampleAt(from, i, step);
      if (!(v < to)) break;
      if (i > 0 && v == previous) continue;
      previous = v;
      PlotValue value = sampling::Evaluate(expression_, v);
      MoveOrLine(frame_, PointAt(along_, v, value), value);
    }
  }

  // Samples at first + i * step for i = 0 .. last, each with its band.
  void Bands(double first, std::int32_t last, double step) {
    StripSet* strips = graph_.ClipStrips();
    for (std::int32_t i = 0; i <= last; ++i) {
      double v = sampling::SampleAt(first, i, step);
      PlotValue value = sampling::Evaluate(expression_, v);
      MoveOrLine(frame_, PointAt(along_, v, value), value);
      PlotBox band = BandAt(along_, graph_.Relation(), v, value);
      if (strips != nullptr) {
        strips->LocateAndIntersect(band);
        continue;
      }
      if (along_ == Along::X) toolkit::SetPatternOrigin(0, 2);
      band.Draw(frame_);
    }
  }

  Graph& graph_;
  PlotFrame& frame_;
  algo::EvalNode& expression_;
  Along along_;
};

}  // namespace

// ---- OneVariableGraph -------------------------------------------------------------

OneVariableGraph::OneVariableGraph(std::int16_t type, bool alongY)
    : Graph(type),
      alongY_(alongY),
      lowerText_(u"-\u221E"),
      lower_(OfKind(PlotValue::kMinusInfinity)),
      upperText_(u"\u221E"),
      upper_(OfKind(PlotValue::kPlusInfinity)) {}

void OneVariableGraph::SetLowerBoundText(const shell::UnicodeString& text) {
  lowerText_ = text;
  lower_ = ParsePlotValue(text, /*convert=*/true);
}

void OneVariableGraph::SetUpperBoundText(const shell::UnicodeString& text) {
  upperText_ = text;
  upper_ = ParsePlotValue(text, /*convert=*/true);
}

bool OneVariableGraph::Refresh() { return ConvertToEvalText(displayText_); }

bool OneVariableGraph::ConvertToEvalText(const shell::UnicodeString& display) {
  evalText_ = sampling::ConvertForEvaluator(display, alongY_ ? u"y" : u"x");
  // Bounds may hold variables too.
  lower_ = ParsePlotValue(lowerText_, /*convert=*/true);
  upper_ = ParsePlotValue(upperText_, /*convert=*/true);
  return !evalText_.IsEmpty();
}

void OneVariableGraph::NarrowToBounds(double& from, double& to) const {
  from = NarrowFrom(from, lower_);
  to = NarrowTo(to, upper_);
}

std::unique_ptr<PlotPoint> OneVariableGraph::MakePoint(double parameter) {
  std::unique_ptr<algo::EvalNode> expression = sampling::Parse(evalText_);
  PlotValue value = expression ? sampling::Evaluate(*expression, parameter) : OfKind(PlotValue::kUndefined);
  return std::make_unique<PlotPoint>(PointAt(alongY_ ? Along::Y : Along::X, parameter, value));
}

void OneVariableGraph::DrawSamples(const toolkit::Colour& second, bool ofWidget) {
  if (!IsShown() || evalText_.IsEmpty() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  if (!BeginGraphPlot(frame, second)) return;
  // Arithmetic faults while sampling only show as evaluation statuses:
  // floating-point traps stay masked and the evaluator guards its
  // divisions, so no signal handler is needed here.
  double from = 0;
  double to = 0;
  std::unique_ptr<algo::EvalNode> expression = sampling::Parse(evalText_);
  if (expression && GetRange(from, to, ofWidget)) {
    SampledDrawing(*this, frame, *expression, alongY_ ? Along::Y : Along::X).Draw(from, to);
  }
  frame.EndPlot();
}

// ---- FunctionGraph ----------------------------------------------------------------

FunctionGraph::FunctionGraph() : FunctionGraph(kFunctionGraphType) {}

FunctionGraph::FunctionGraph(std::int16_t type) : OneVariableGraph(type, /*alongY=*/false) {}

bool FunctionGraph::GetRange(double& from, double& to, bool ofWidget) {
  PlotFrame* frame = Frame();
  if (frame == nullptr) return false;
  from = frame->WindowTopLeft(ofWidget).GetX().GetReal();
  to = frame->WindowBottomRight(ofWidget).GetX().GetReal();
  NarrowToBounds(from, to);
  return true;
}

void FunctionGraph::Draw() { DrawFunction(); }

void FunctionGraph::DrawFunction() {
  if (!IsShown() || EvalText().IsEmpty()) return;
  DrawSamples(GetPen(), !IsFresh());
  // Cleared whether or not the frame let it draw.
  SetFresh(false);
}

// ---- XFunctionGraph ---------------------------------------------------------------

XFunctionGraph::XFunctionGraph() : OneVariableGraph(kXFunctionGraphType, /*alongY=*/true) {}

bool XFunctionGraph::GetRange(double& from, double& to, bool) {
  PlotFrame* frame = Frame();
  if (frame == nullptr) return false;
  from = frame->WindowBottomRight(/*ofWidget=*/true).GetY().GetReal();
  to = frame->WindowTopLeft(/*ofWidget=*/true).GetY().GetReal();
  NarrowToBounds(from, to);
  return true;
}

void XFunctionGraph::Draw() { DrawSamples(SecondColour(), /*ofWidget=*/true); }

}  // namespace npoveq::plot
