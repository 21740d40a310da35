// Parabolas, ellipses and circles: their parametric expressions, the
// interval a parabola samples and the resolution an ellipse takes from its
// size on the device.
#include "plot/ConicGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "GraphSampling.h"
#include "PlotText.h"
#include "plot/PlotFrame.h"

namespace npoveq::plot {
namespace {

using sampling::RealOf;

// The parameter values at which an ellipse's extremes are measured, as
// written rather than multiples of π.
constexpr double kRightParameter = 0;
// With f = a*cos(t) and g = b*sin(t), t = 0 and t = 3.14 give the rightmost and leftmost points,
// and 1.57 and 4.71 give the top and bottom, so their pixel distances approximate the two
// diameters.
constexpr double kLeftParameter = 3.14;
constexpr double kTopParameter = 1.57;
constexpr double kBottomParameter = 4.71;
// A resolution for every this many pixels of an ellipse's smaller diameter.
constexpr int kPixelsPerResolution = 8;

}  // namespace

// ---- ParabolaGraph ----------------------------------------------------------------

ParabolaGraph::ParabolaGraph()
    : ParametricGraph(kParabolaGraphType), aText_("1"), alongText_("0"), acrossText_("0") {
  SetResolution(20);
}

// Forms outside 0 to 3 get an empty name, for example form 4.
std::string_view ParabolaGraph::FormName(std::int32_t form) {
  constexpr std::string_view kNames[] = {"parabola_a", "parabola_b", "parabola_c", "parabola_d"};
  return form >= 0 && form <= 3 ? kNames[form] : std::string_view();
}

bool ParabolaGraph::Refresh() {
  const std::u16string a = Utf16(aText_);
  const std::u16string along = Utf16(alongText_);
  const std::u16string across = Utf16(acrossText_);
  const std::u16string square = u"t*t/(4*" + a + u")";
  const std::u16string shiftedSquare = u"(t-" + across + u")(t-" + across + u")/(4*" + a + u")+" + along;
  // Cached as a number because GetRange and Draw need the sign and size of a, not its text.
  a_ = RealOf(aText_);
  std::u16string f;
  std::u16string g;
  switch (form_) {
    case kOpensSideways:
      f = square;
      g = u"t";
      SetMirrorFlag(1);
      SetCentre(0, 0);
      break;
    case kOpensUpward:
      f = u"t";
      g = square;
      SetMirrorFlag(0);
      SetCentre(0, 0);
      break;
    case kOpensSidewaysAt:
      f = shiftedSquare;
      g = u"t";
      SetMirrorFlag(1);
      SetCentre(RealOf(alongText_), RealOf(acrossText_));
      break;
    case kOpensUpwardAt:
      f = u"t";
      g = shiftedSquare;
      SetMirrorFlag(0);
      // Kept in the same order as the sideways form; nothing reads them.
      SetCentre(RealOf(alongText_), RealOf(acrossText_));
      break;
    default:
      // An unknown form clears the evaluation texts, and its result becomes Refresh's result.
      return ClearEvalTexts();
  }
  return ConvertExpressions(ToUnicodeString(f), ToUnicodeString(g));
}

// The parameter t runs along x for an upward parabola and along y for a sideways one, so only the
// sideways forms need the solved interval.
bool ParabolaGraph::GetRange(double& from, double& to, bool ofWidget) {
  PlotFrame* frame = Frame();
  if (frame == nullptr) return false;
  const double left = frame->WindowTopLeft(ofWidget).GetX().GetReal();
  const double right = frame->WindowBottomRight(ofWidget).GetX().GetReal();
  if (form_ != kOpensSideways && form_ != kOpensSidewaysAt) {
    from = left;
    to = right;
    return true;
  }
  // Out to the edge the parabola opens toward: x - h = (y - k)² / 4a there.
  const double h = CentreH();
  const double k = CentreK();
  // For a > 0 the curve opens right, otherwise left. An a of 0 reaches nothing, since the square
  // root is of 0.
  const double farEdge = a_ > 0 ? right : left;
  const bool vertexBeyond = a_ > 0 ? farEdge < h : h < farEdge;
  // Example: a = 1 with the vertex at h = 5 while the right edge is 3. No part of the curve is in
  // the window, so the interval is 0 to 0.
  if (vertexBeyond) {
    from = to = 0;
    return true;
  }
  // Example: a = 1, h = 0, k = 0 and a right edge of 4 give reach = sqrt(16) = 4, so t runs from
  // -4 to 4. For a < 0 both factors are non-positive, so the root stays real.
  const double reach = std::sqrt(4 * a_ * (farEdge - h));
  from = k - reach;
  to = k + reach;
  return true;
}

void ParabolaGraph::Draw() {
  if (!IsShown() || Frame() == nullptr) return;
  double from = 0;
  double to = 0;
  // Frame() was checked above, so GetRange fills the interval here.
  GetRange(from, to, /*ofWidget=*/false);
  SetTInterval(from, to);
  // Opening upward, "lt" (x² < 4ay) lies above the curve.
  const bool opensUpward = form_ == kOpensUpward || form_ == kOpensUpwardAt;
  // With a < 0 the upward parabola opens downward, and the side of the relation already matches.
  const bool reverse = opensUpward && a_ > 0 && Relation() != kRelationEq;
  {
    // The block limits the changed relation to this one DrawParametric call.
    sampling::RelationGuard direction(*this, reverse ? sampling::ReversedRelation(Relation()) : Relation());
    DrawParametric();
  }
  // The interval holds only for this drawing.
  SetTInterval(0, 0);
}

// ---- EllipseGraph -----------------------------------------------------------------

EllipseGraph::EllipseGraph() : EllipseGraph(kEllipseGraphType) {}

EllipseGraph::EllipseGraph(std::int16_t type)
    : ParametricGraph(type), aText_("1"), bText_("1"), hText_("0"), kText_("0") {
  // From -3.15 to 3.15 is slightly more than one full turn, so the curve closes.
  SetTStartText(shell::UnicodeString("-3.15"));
  SetTEndText(shell::UnicodeString("3.15"));
  SetResolution(20);
}

std::string_view EllipseGraph::FormName(bool translated) { return translated ? "ellipse_b" : "ellipse_a"; }

bool EllipseGraph::Refresh() {
  std::u16string f = Utf16(aText_) + u"*cos(t)";
  std::u16string g = Utf16(bText_) + u"*sin(t)";
  if (IsTranslated()) {
    f += u"+" + Utf16(hText_);
    g += u"+" + Utf16(kText_);
    SetCentre(RealOf(hText_), RealOf(kText_));
  } else {
    SetCentre(0, 0);
  }
  return ConvertExpressions(ToUnicodeString(f), ToUnicodeString(g));
}

void EllipseGraph::Draw() {
  // Empty evaluation texts mean Refresh produced no expressions, and MakePoint would have nothing
  // to evaluate.
  if (!IsShown() || FEvalText().IsEmpty() || GEvalText().IsEmpty() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  auto pixel = [&](double t) { return frame.PlaneToPixel(*MakePoint(t)); };
  const int across = std::abs(pixel(kRightParameter).x - pixel(kLeftParameter).x);
  const int down = std::abs(pixel(kTopParameter).y - pixel(kBottomParameter).y);
  // Example: 200 pixels across and 96 down give 96 / 8 = 12. A tiny ellipse gives 0, which is
  // clamped up to 1.
  SetResolution(std::clamp(std::min(across, down) / kPixelsPerResolution, 1, kMaxSamplingResolution));
  DrawParametric();
}

// ---- CircleGraph ------------------------------------------------------------------

CircleGraph::CircleGraph() : EllipseGraph(kCircleGraphType) {}

// A circle is drawn and refreshed as an ellipse. Only its type and form names differ.
std::string_view CircleGraph::FormName(bool translated) { return translated ? "circle_b" : "circle_a"; }

}  // namespace npoveq::plot
