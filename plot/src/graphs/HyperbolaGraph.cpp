// Hyperbolas: the expressions of one branch, the turn to the other branch,
// the interval that reaches the window's edges, and the shading of both
// branches together through two strip sets.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "GraphSampling.h"
#include "PlotText.h"
#include "plot/ConicGraph.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "plot/StripSet.h"

namespace npoveq::plot {
namespace {

using sampling::RealOf;

// Evaluator codes of the hyperbolic functions and of negation.
constexpr char16_t kCoshCode = u'T';
constexpr char16_t kSinhCode = u'y';
constexpr char16_t kNegationCode = u'i';

// Puts a negation after the first `code` of an evaluator text, or takes it
// away again. Only a negation is ever taken away, so texts that were not
// turned (a stored branch flag that does not match them) lose nothing.
void TurnAfter(shell::UnicodeString& text, char16_t code, bool back) {
  std::u16string units = Utf16(text);
  std::size_t at = units.find(code);
  if (at == std::u16string::npos) return;
  if (!back) {
    units.insert(at + 1, 1, kNegationCode);
  } else if (at + 1 < units.size() && units[at + 1] == kNegationCode) {
    units.erase(at + 1, 1);
  } else {
    return;
  }
  text = ToUnicodeString(units);
}

}  // namespace

HyperbolaGraph::HyperbolaGraph()
    : ParametricGraph(kHyperbolaGraphType), aText_("1"), bText_("1"), hText_("0"), kText_("0") {
  SetResolution(15);
}

std::string_view HyperbolaGraph::FormName(std::int32_t form) {
  constexpr std::string_view kNames[] = {"hyperbola_a", "hyperbola_b", "hyperbola_c", "hyperbola_d"};
  return form >= 0 && form <= 3 ? kNames[form] : std::string_view();
}

bool HyperbolaGraph::Refresh() {
  const std::u16string cosh = Utf16(aText_) + u"*cosh(-t)";
  const std::u16string sinh = Utf16(bText_) + u"*sinh(-t)";
  const std::u16string h = u"+" + Utf16(hText_);
  const std::u16string k = u"+" + Utf16(kText_);
  a_ = RealOf(aText_);
  b_ = RealOf(bText_);
  flipped_ = false;
  std::u16string f;
  std::u16string g;
  switch (form_) {
    case kOpensSideways:
      f = cosh;
      g = sinh;
      SetCentre(0, 0);
      break;
    case kOpensUpward:
      f = sinh;
      g = cosh;
      SetCentre(0, 0);
      break;
    case kOpensSidewaysAt:
      f = cosh + h;
      g = sinh + k;
      SetCentre(RealOf(hText_), RealOf(kText_));
      break;
    case kOpensUpwardAt:
      f = sinh + h;
      g = cosh + k;
      SetCentre(RealOf(hText_), RealOf(kText_));
      break;
    default:
      return ClearEvalTexts();
  }
  return ConvertExpressions(ToUnicodeString(f), ToUnicodeString(g));
}

bool HyperbolaGraph::GetRange(double& from, double& to, bool ofWidget) {
  PlotFrame* frame = Frame();
  if (frame == nullptr) return false;
  const double divisor = OpensSideways() ? a_ : b_;
  double T = 0;
  for (double edge : {frame->WindowBottomRight(ofWidget).GetX().GetReal(),
                      frame->WindowTopLeft(ofWidget).GetX().GetReal()}) {
    double v = divisor == 0 ? 0 : (edge - CentreH()) / divisor;
    // x - h is a·cosh(t) for the sideways forms, b·sinh(t) for the others.
    double t = OpensSideways() ? algo::EvalAcosh(std::fabs(v)) : std::fabs(algo::EvalAsinh(v));
    T = std::max(T, t);
  }
  from = -T;
  to = T;
  return true;
}

void HyperbolaGraph::FlipBranch() {
  shell::UnicodeString f = FEvalText();
  shell::UnicodeString g = GEvalText();
  TurnAfter(f, OpensSideways() ? kCoshCode : kSinhCode, flipped_);
  TurnAfter(g, OpensSideways() ? kSinhCode : kCoshCode, flipped_);
  SetFEvalText(f);
  SetGEvalText(g);
  flipped_ = !flipped_;
}

void HyperbolaGraph::DrawBranch(bool flipped) {
  if (flipped_ == flipped) {
    DrawParametric();
    return;
  }
  FlipBranch();
  DrawParametric();
  FlipBranch();
}

void HyperbolaGraph::Draw() {
  if (!IsShown() || FEvalText().IsEmpty() || GEvalText().IsEmpty() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  if (!frame.BeginPlot(GetPen(), SecondColour(), PlotPen("Solid"), DashCode(), FillPattern(), 0)) {
    SetTInterval(0, 0);
    return;
  }
  double from = 0;
  double to = 0;
  GetRange(from, to, /*ofWidget=*/false);
  SetTInterval(from, to);
  if (Relation() == kRelationEq) {
    DrawBranch(/*flipped=*/true);
    DrawBranch(/*flipped=*/false);
  } else {
    ShadeBranches(frame);
  }
  frame.EndPlot();
  SetTInterval(0, 0);
}

void HyperbolaGraph::ShadeBranches(PlotFrame& frame) {
  StripSet* outer = ClipStrips();
  auto wholeLines = [&frame] {
    frame.SetPlainSampling(true);
    return std::make_unique<StripSet>(frame.WindowTopLeft(/*ofWidget=*/true).GetX().GetReal(),
                                      frame.WindowBottomRight(/*ofWidget=*/true).GetX().GetReal(),
                                      frame.SamplingStep(),
                                      /*unbounded=*/true);
  };
  std::unique_ptr<StripSet> strips = wholeLines();
  std::unique_ptr<StripSet> aside;
  SetClipStrips(strips.get());
  {
    // Each branch's chords span the inside of a sideways hyperbola but the
    // room between the branches of an upward one: the sideways forms shade
    // the other way.
    sampling::RelationGuard direction(*this,
                                      OpensSideways() ? sampling::ReversedRelation(Relation()) : Relation());
    DrawBranch(/*flipped=*/true);
    // Chords of one branch leave the other's columns empty: each branch
    // gets its own set, and the two are joined.
    if (sampling::ShadesBelow(Relation())) {
      aside = std::move(strips);
      strips = wholeLines();
      SetClipStrips(strips.get());
    }
    DrawBranch(/*flipped=*/false);
  }
  if (aside) {
    aside->JoinWith(*strips);
    strips = std::move(aside);
  }
  if (outer != nullptr) {
    outer->IntersectWith(*strips);
  } else {
    strips->Draw(frame);
  }
  SetClipStrips(outer);
}

}  // namespace npoveq::plot
