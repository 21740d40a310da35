// Points: their evaluator texts, their plane point, their symbol and their
// label.
#include "plot/PointGraph.h"

#include <cmath>
#include <string>

#include "PlotText.h"
#include "algo/ConvertHook.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"

namespace npoveq::plot {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Labels turn by this constant, not by π.
constexpr double kLabelPi = 3.14;

// The size is scaled as both width and height, but only the width is returned; without a frame it
// is returned unscaled.
std::int16_t Scaled(const PlotFrame* frame, std::int32_t size) {
  std::int16_t first = static_cast<std::int16_t>(size);
  std::int16_t second = first;
  if (frame != nullptr) frame->ScaleToDevice(first, second);
  return first;
}

// Alignment codes of plot texts for the label positions.
int HorizontalAlignment(std::int32_t degrees) {
  // Positions to the right of the point (0, 45, 315) get code 2, those to the left get 0, and
  // straight above or below get 1.
  switch (degrees) {
    case 0:
    case 45:
    case 315:
      return 2;
    case 135:
    case 180:
    case 225:
      return 0;
    default:
      return 1;
  }
}

// Positions above the point (45, 90, 135) get code 0, those below get 2, and level with it (0,
// 180) get 1.
int VerticalAlignment(std::int32_t degrees) {
  switch (degrees) {
    case 45:
    case 90:
    case 135:
      return 0;
    case 225:
    case 270:
    case 315:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// Only a number-line point takes the number-line kind, and only a polar point type makes it polar.
PointGraph::PointGraph(std::int16_t type) : PlotItem(type) {
  SetKind(type == kNumberLinePointType ? kNumberLineKind : kPlaneKind);
  polar_ = type == kPolarPointType ? 1 : 0;
}

void PointGraph::SetKind(std::int16_t kind) {
  kind_ = kind;
  // The symbol's half size is 3 - kind, so a larger kind draws smaller symbols.
  halfWidth_ = halfHeight_ = static_cast<std::int16_t>(3 - kind);
}

// Copies are converted each time, so the display texts stay as entered; a point is usable only
// with an x text, and, on the plane, a y text as well.
bool PointGraph::Refresh() {
  xEvalText_ = xText_;
  algo::CallConvertHook(xEvalText_);
  yEvalText_ = yText_;
  algo::CallConvertHook(yEvalText_);
  return !xEvalText_.IsEmpty() && (kind_ != kPlaneKind || !yEvalText_.IsEmpty());
}

// The argument is ignored; in a polar point the two values are the coordinates handed to
// PolarPlotPoint.
std::unique_ptr<PlotPoint> PointGraph::MakePoint(double) {
  PlotValue x = ParsePlotValue(xEvalText_, /*convert=*/true);
  PlotValue y = ParsePlotValue(yEvalText_, /*convert=*/true);
  if (IsPolar()) return std::make_unique<PolarPlotPoint>(x, y);
  return std::make_unique<PlotPoint>(x, y);
}

void PointGraph::SetDirection(double angle) {
  // A non-finite angle becomes 0, and afterwards the stored direction lies in [-π, π); for
  // example, 7 becomes 7 - 2π ≈ 0.717.
  if (!std::isfinite(angle)) angle = 0;
  if (angle >= kPi || angle < -kPi) {
    // Whole turns at once, either way: the remainder is exact and takes no
    // longer for an angle far beyond π. It lies in [-π, π], and π itself
    // turns once more.
    angle = std::remainder(angle, 2 * kPi);
    if (angle >= kPi) angle -= 2 * kPi;
  }
  direction_ = angle;
}

// Half the circle diameter that DrawSymbol uses, with integer division: a half size of 2 gives 7 /
// 2 = 3, scaled, minus one; other styles report 0.
std::int16_t PointGraph::SymbolRadius() const {
  if (style_ != kEmptyCircle && style_ != kFilledCircle) return 0;
  return static_cast<std::int16_t>(Scaled(Frame(), (2 * halfWidth_ + 3) / 2) - 1);
}

void PointGraph::Draw() {
  if (!IsShown() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  std::unique_ptr<PlotPoint> point = MakePoint(0);
  // An end at an infinity stands at the window's edge.
  if (!point->GetX().IsKind(PlotValue::kFinite)) {
    PlotBox window = frame.GetWindowBox();
    point->ClampInto(window.First(), window.Second());
  }
  const bool filled = style_ == kFilledCircle;
  const toolkit::Colour pen = GetPen();
  if (!frame.BeginPlot(pen, filled ? pen : PlotColour("Transparent"), PlotPen("Solid"), DashCode(),
                       PlotPattern("Patt", filled ? "Solid" : "Empty"), 0)) {
    return;
  }
  // Every symbol style except the circles changes the pen size, so it is restored before the label
  // is drawn.
  toolkit::Point keptPen = frame.GetPenSize();
  DrawSymbol(frame, *point, halfWidth_);
  frame.SetPenSize(keptPen.x, keptPen.y);
  DrawLabel(frame, *point, halfWidth_);
  frame.EndPlot();
}

// The sizes are 2h+3 for circle diameters, 2h+25 for a parenthesis arc of -30 to 30 degrees, 2h+4
// for a bracket and 8 for an arrow head; "none" and unknown styles draw nothing.
void PointGraph::DrawSymbol(PlotFrame& frame, const PlotPoint& point, std::int16_t half) {
  std::int16_t scaledHalf = Scaled(&frame, half);
  switch (style_) {
    case kEmptyCircle:
    case kFilledCircle: {
      std::int16_t size = Scaled(&frame, 2 * half + 3);
      frame.DrawPlotOval(point, size, size);
      return;
    }
    case kParenthesis: {
      frame.SetPenSize(scaledHalf, scaledHalf);
      std::int16_t size = Scaled(&frame, 2 * half + 25);
      frame.DrawPlotArc(point, size, size, -30, 30, direction_);
      return;
    }
    case kBracket: {
      frame.SetPenSize(scaledHalf, scaledHalf);
      std::int16_t size = Scaled(&frame, 2 * half + 4);
      frame.DrawPlotBracket(point, size, size, direction_);
      return;
    }
    case kArrow:
      frame.SetPenSize(scaledHalf, scaledHalf);
      frame.DrawArrowHead(point, Scaled(&frame, 8), 90, direction_);
      return;
    default:
      return;
  }
}

void PointGraph::DrawLabel(PlotFrame& frame, const PlotPoint& point, std::int16_t half) {
  // Text mode shows the label text, and coordinate mode shows the converted texts as "(x, y)", or
  // as "(x)" when y is empty; any other mode shows nothing.
  std::u16string label;
  if (labelMode_ == kTextLabel) {
    label = Utf16(labelText_);
  } else if (labelMode_ == kCoordinateLabel) {
    label = u"(";
    label += Utf16(xEvalText_);
    if (!yEvalText_.IsEmpty()) {
      label += u", ";
      label += Utf16(yEvalText_);
    }
    label += u")";
  }
  if (label.empty()) return;
  double offset = Scaled(&frame, 2 * half + 4);
  toolkit::Point pixel = frame.PlaneToPixel(point);
  // The y offset is subtracted because pixel rows grow downward; for example, at 90 degrees the
  // angle is 1.57, its cosine is about 0.0008, and times an offset of 8 this truncates to 0, so
  // the label sits straight above the point.
  double angle = labelAngle_ * kLabelPi / 180;
  toolkit::Point anchor{static_cast<int>(std::trunc(pixel.x + offset * std::cos(angle))),
                        static_cast<int>(std::trunc(pixel.y - offset * std::sin(angle)))};
  frame.BeginShade(GetPen(), PlotColour("Transparent"), PlotPen("Solid"), PlotPattern("Patt", "Empty"));
  frame.DrawPlotText(ToUnicodeString(label), anchor, HorizontalAlignment(labelAngle_),
                     VerticalAlignment(labelAngle_));
}

}  // namespace npoveq::plot
