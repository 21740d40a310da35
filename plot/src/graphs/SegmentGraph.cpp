// Segments, rays and lines: ends at infinities clamped to the window, the
// directions in which the ends' symbols face, and the line between the
// symbols.
#include "plot/SegmentGraph.h"

#include <algorithm>
#include <cmath>

#include "PlotPixels.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"

namespace npoveq::plot {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The direction of a vertical segment, as written rather than π/2.
constexpr double kUpright = 1.5708;

std::unique_ptr<PointGraph> MakeEnd(std::int16_t kind, std::int32_t style) {
  auto end = std::make_unique<PointGraph>(0);
  end->SetKind(kind);
  end->SetStyle(style);
  end->SetShown(1);
  return end;
}

}  // namespace

SegmentGraph::SegmentGraph(std::int16_t type, std::int16_t kind, std::int32_t style)
    : PlotItem(type), first_(MakeEnd(kind, style)), second_(MakeEnd(kind, style)) {}

bool SegmentGraph::Refresh() {
  const bool first = first_->Refresh();
  const bool second = second_->Refresh();
  return first && second;
}

void SegmentGraph::SetFrame(PlotFrame* frame) {
  PlotItem::SetFrame(frame);
  first_->SetFrame(frame);
  second_->SetFrame(frame);
}

void SegmentGraph::SetColour(std::int16_t code) {
  PlotItem::SetColour(code);
  first_->SetColour(code);
  second_->SetColour(code);
}

void SegmentGraph::Draw() {
  if (!IsShown() || Frame() == nullptr) return;
  PlotFrame& frame = *Frame();
  // 3 pixels on a number line, 1 on the plane; a kind from a damaged plot
  // can neither make the pen vanish nor grow it without end.
  std::int16_t pen = static_cast<std::int16_t>(std::clamp(5 - 2 * first_->Kind(), 1, 5));
  std::int16_t penHeight = pen;
  frame.ScaleToDevice(pen, penHeight);

  std::unique_ptr<PlotPoint> p1 = first_->MakePoint(0);
  std::unique_ptr<PlotPoint> p2 = second_->MakePoint(0);
  toolkit::Point d1 = frame.PlaneToPixel(*p1);
  toolkit::Point d2 = frame.PlaneToPixel(*p2);
  bool drawSecond = true;
  const PlotValue x1 = p1->GetX();
  const PlotValue x2 = p2->GetX();
  if (!x1.IsKind(PlotValue::kFinite) || !x2.IsKind(PlotValue::kFinite)) {
    // Ends at infinities stand at the window's edge. The second end's
    // symbol shows only where the segment runs out toward it.
    PlotBox box(*p1, *p2);
    PlotBox window = frame.GetWindowBox();
    box.ClampToWindow(window.First(), window.Second());
    const PlotValue from = box.First().GetX();
    const PlotValue to = box.Second().GetX();
    if (x2.IsKind(PlotValue::kPlusInfinity)) {
      drawSecond = !PlotValueLess(to, from);
    } else if (x2.IsKind(PlotValue::kMinusInfinity)) {
      drawSecond = !PlotValueLess(from, to);
    } else {
      drawSecond = false;
    }
    if (!x1.IsKind(PlotValue::kFinite)) d1 = frame.PlaneToPixel(box.First());
    if (!x2.IsKind(PlotValue::kFinite)) d2 = frame.PlaneToPixel(box.Second());
    d2.x = std::max(d2.x, 0);
  }

  // Both symbols face outward.
  const double dx = d2.x - d1.x;
  const double dy = d2.y - d1.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double direction = dx == 0 ? kUpright : std::atan(dy / dx) + (dx < 0 ? kPi : 0);
  first_->SetDirection(direction + kPi);
  second_->SetDirection(direction);
  first_->Draw();
  if (drawSecond) second_->Draw();
  if (!(length > 0)) return;

  // The line runs between the symbols, not through them.
  const int half = pen / 2;
  const int r1 = first_->SymbolRadius();
  const int r2 = second_->SymbolRadius();
  if (dx != 0) {
    d1.x += pixels::Round((half + r1) / length * dx);
    d1.y += pixels::Round((half + r1) / length * dy);
    d2.x -= pixels::Round((half + r2) / length * dx);
    d2.y -= pixels::Round((half + r2) / length * dy);
  } else {
    const int sign = dy > 0 ? 1 : -1;
    d1.y += sign * (r1 + half);
    d2.y -= sign * (r2 + half);
  }
  const toolkit::Colour colour = GetPen();
  if (!frame.BeginPlot(colour, colour, PlotPen("Solid"), DashCode(), PlotPattern("Patt", "Solid"), 0)) return;
  const toolkit::Point kept = frame.GetPenSize();
  frame.SetPenSize(pen, pen);
  // A thick pen hangs below its line: centred on it instead.
  d1.y -= half;
  d2.y -= half;
  frame.DrawPlotLine(d1, d2);
  frame.SetPenSize(kept.x, kept.y);
  frame.EndPlot();
}

}  // namespace npoveq::plot
