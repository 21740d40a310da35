// The normal density curve and the shading of an interval under (or over)
// it: the curve's own bands narrow a comb of strips that starts as the
// region above the x axis over the interval, and the comb is painted.
#include <algorithm>
#include <memory>
#include <utility>

#include "GraphSampling.h"
#include "PlotText.h"
#include "plot/CurveGraph.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "plot/StripSet.h"

namespace npoveq::plot {
namespace {

// An end of the shading interval as a real: infinite ends stop at the
// sampled range's ends; an undefined one gives none.
bool IntervalEnd(const PlotValue& end, double from, double to, double& out) {
  switch (end.GetKind()) {
    case PlotValue::kFinite:
      out = end.GetReal();
      return true;
    case PlotValue::kMinusInfinity:
      out = from;
      return true;
    case PlotValue::kPlusInfinity:
      out = to;
      return true;
    default:
      return false;
  }
}

}  // namespace

NormalCurveGraph::NormalCurveGraph()
    : FunctionGraph(kNormalCurveGraphType), meanText_("0"), deviationText_("1") {
  SetRelation(kRelationLeq);
  SetResolution(10);
}

void NormalCurveGraph::SetMeanText(const shell::UnicodeString& text) {
  meanText_ = text;
  mean_ = ParsePlotValue(text, /*convert=*/true).GetReal();
}

void NormalCurveGraph::SetDeviationText(const shell::UnicodeString& text) {
  deviationText_ = text;
  deviation_ = ParsePlotValue(text, /*convert=*/true).GetReal();
}

void NormalCurveGraph::SetShadeFromText(const shell::UnicodeString& text) {
  shadeFromText_ = text;
  shadeFrom_ = ParsePlotValue(text, /*convert=*/true);
}

void NormalCurveGraph::SetShadeToText(const shell::UnicodeString& text) {
  shadeToText_ = text;
  shadeTo_ = ParsePlotValue(text, /*convert=*/true);
}

bool NormalCurveGraph::Refresh() {
  const std::u16string sigma = Utf16(deviationText_);
  const std::u16string mu = Utf16(meanText_);
  std::u16string display =
      u"(1/(" + sigma + u"*(2*pi)^.5))*(2.71828182845904523536^(-1/2*((x-" + mu + u")/" + sigma + u")^2))";
  SetDisplayText(ToUnicodeString(display));
  return ConvertToEvalText(DisplayText());
}

void NormalCurveGraph::Draw() {
  if (!IsShown()) return;
  {
    sampling::RelationGuard curveOnly(*this, kRelationEq);
    DrawFunction();
  }
  if (Relation() == kRelationEq || EvalText().IsEmpty() || Frame() == nullptr) return;
  ShadeInterval(*Frame());
}

void NormalCurveGraph::ShadeInterval(PlotFrame& frame) {
  const toolkit::Colour pen = GetPen();
  const toolkit::Pen solid = PlotPen("Solid");
  StripSet* outer = ClipStrips();
  std::unique_ptr<StripSet> strips;
  if (frame.BeginPlot(pen, pen, solid, 0, FillPattern(), Resolution())) {
    // The curve is drawn again, invisibly, for its bands.
    SetPen(PlotColour("Transparent"));
    frame.SetPlainSampling(true);
    const double step = frame.SamplingStep();
    double from = 0;
    double to = 0;
    double low = 0;
    double high = 0;
    // The strips start at the lower bound, one step apart, as the samples
    // of the drawing below are: each sample rounds to a strip of its own.
    // They stay inside the sampled range, where every strip is narrowed by
    // a sample; one outside it would be shaded to the top.
    if (GetRange(from, to, !IsFresh()) && sampling::IsSamplable(from, to, step) &&
        IntervalEnd(shadeFrom_, from, to, low) && IntervalEnd(shadeTo_, from, to, high)) {
      if (high < low) std::swap(low, high);
      low = std::max(low, from);
      high = std::min(high, to);
      if (low < high) strips = std::make_unique<StripSet>(low, high, step, /*unbounded=*/true);
    }
    if (strips) {
      SetClipStrips(strips.get());
      PlotValue plusInfinity = sampling::OfKind(PlotValue::kPlusInfinity);
      strips->IntersectWithVerticalBox(PlotBox(PlotPoint(PlotValue(0.0), plusInfinity), PlotPoint(0.0, 0.0)));
      DrawFunction();
    }
    frame.EndPlot();
    SetPen(pen);
  }
  if (strips && frame.BeginPlot(pen, pen, solid, 0, FillPattern(), Resolution())) {
    strips->Draw(frame);
    frame.EndPlot();
  }
  SetClipStrips(outer);
}

}  // namespace npoveq::plot
