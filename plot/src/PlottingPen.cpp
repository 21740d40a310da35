// The plotting pen of frames: the mapping between plane and pixels, lines
// joined under the continuity test, clipping, dashes, shading, marks and
// texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "PlotPixels.h"
#include "PlotText.h"
#include "base/HighResolutionOutput.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

namespace npoveq::plot {
namespace {

using pixels::kPixelLimit;
using pixels::kRoundingBias;

// A reversal of direction by at least this many pixels is an asymptote.
constexpr int kContinuityReversal = 1000;
// Beyond this many pixels a coordinate has been clamped: not a real piece.
constexpr int kContinuityReach = 31999;
// The deltas after a move.
constexpr std::int32_t kNoDelta = 30000;

// The pen that paints shadings: made by the first BeginPlot of the process
// and kept; every BeginPlot and BeginShade gives it the fill pattern.
toolkit::Pen& ShadingPen() {
  static toolkit::Pen pen;
  return pen;
}

int RoundOffset(double value) {
  return static_cast<int>(pixels::Limit(std::floor(value + kRoundingBias), 1e9));
}

int LimitPixel(double value, int otherwise) {
  return static_cast<int>(pixels::Limit(value, kPixelLimit, otherwise));
}

bool TurnsAgainst(std::int32_t delta, std::int32_t previous) {
  return (delta < 0 && previous > 0) || (delta > 0 && previous < 0);
}

// Where the segment from a to b reaches coordinate `at` along one axis:
// the other coordinate, rounded.
int Interpolate(toolkit::Point a, toolkit::Point b, int at, bool alongX) {
  double from = alongX ? a.x : a.y;
  double to = alongX ? b.x : b.y;
  double other = alongX ? a.y : a.x;
  double otherTo = alongX ? b.y : b.x;
  return RoundOffset(other + (otherTo - other) * (at - from) / (to - from));
}

}  // namespace

// ---- Mapping ----------------------------------------------------------------------

toolkit::Point AxisFrame::PlaneToPixel(const PlotPoint& point) const {
  // The number of x is used whatever its kind: an infinite or undefined x
  // maps to the origin's column.
  double xRatio = horizontal_.TickSpacing() / static_cast<double>(horizontal_.Step());
  int px = LimitPixel(std::floor(point.GetX().GetReal() * xRatio + kRoundingBias) + origin_.x, origin_.x);
  const PlotAxis* vertical = VerticalScaleAxis();
  if (vertical == nullptr) return {px, origin_.y};
  PlotValue y = point.GetY();
  if (y.IsKind(PlotValue::kPlusInfinity)) return {px, -kPixelLimit};
  if (y.IsKind(PlotValue::kMinusInfinity)) return {px, kPixelLimit};
  // Limited rather than compared with thresholds, so that a negative step
  // (an axis running the other way) maps as it should.
  double yRatio = vertical->TickSpacing() / static_cast<double>(vertical->Step());
  int py = LimitPixel(origin_.y - std::floor(y.GetReal() * yRatio + kRoundingBias), origin_.y);
  return {px, py};
}

PlotPoint AxisFrame::PixelToPlane(toolkit::Point pixel) const {
  PlotValue x(horizontal_.Step() * static_cast<double>(pixel.x - origin_.x) / horizontal_.TickSpacing());
  const PlotAxis* vertical = VerticalScaleAxis();
  if (vertical == nullptr) {
    PlotValue minusInfinity;
    minusInfinity.SetKind(PlotValue::kMinusInfinity);
    return PlotPoint(x, minusInfinity);
  }
  PlotValue y(vertical->Step() * static_cast<double>(origin_.y - pixel.y) / vertical->TickSpacing());
  return PlotPoint(x, y);
}

PlotPoint AxisFrame::WindowTopLeft(bool ofWidget) const {
  toolkit::Rect rect = ofWidget && widget_ ? widget_->LocalRect() : clip_;
  return PixelToPlane({rect.left - 1, VerticalScaleAxis() ? rect.top - 1 : 0});
}

PlotPoint AxisFrame::WindowBottomRight(bool ofWidget) const {
  toolkit::Rect rect = ofWidget && widget_ ? widget_->LocalRect() : clip_;
  return PixelToPlane({rect.Right(), VerticalScaleAxis() ? rect.Bottom() : 0});
}

double AxisFrame::SamplingStep() const {
  // Steps are never 0 and spacings never below 1, and the resolution is
  // clamped: the result is positive and finite. Its size is taken, so an
  // axis that runs the other way still samples forward.
  double pixel = std::fabs(horizontal_.Step() / static_cast<double>(horizontal_.TickSpacing()));
  if (plainSampling_) return pixel;
  double resolution = ClampSamplingResolution(resolution_);
  return VerticalScaleAxis() ? pixel / resolution / 10 : pixel / resolution;
}

// ---- Plotting ---------------------------------------------------------------------

bool PlotFrame::BeginPlot(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                          std::int32_t dashLength, const toolkit::Pattern& fillPattern,
                          std::int32_t resolution) {
  DrawPendingLines();
  if (!toolkit::BeginDrawing(widget_, &clip_)) return false;
  ++plotDepth_;
  resolution_ = ClampSamplingResolution(resolution);
  dashLength_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(dashLength, 0, 32767));
  dashPhase_ = 0;
  toolkit::SetPen(pen);
  toolkit::SetForeColour(fore);
  toolkit::SetBackColour(back);
  // The toolkit strokes lines with its pattern too: lines keep the pen's
  // own pattern, and fills take the fill pattern when they are made.
  fillPattern_ = fillPattern;
  ShadingPen().pattern = fillPattern;
  return true;
}

void PlotFrame::BeginShade(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                           const toolkit::Pattern& fillPattern) {
  DrawPendingLines();
  toolkit::SetPen(pen);
  toolkit::SetForeColour(fore);
  toolkit::SetBackColour(back);
  toolkit::SetPatternOrigin(0, 1);
  fillPattern_ = fillPattern;
  ShadingPen().pattern = fillPattern;
}

bool AxisFrame::BeginPlot(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                          std::int32_t dashLength, const toolkit::Pattern& fillPattern,
                          std::int32_t resolution) {
  if (!PlotFrame::BeginPlot(fore, back, pen, dashLength, fillPattern, resolution)) return false;
  valid_ = false;
  return true;
}

void AxisFrame::BeginShade(const toolkit::Colour& fore, const toolkit::Colour& back, const toolkit::Pen& pen,
                           const toolkit::Pattern& fillPattern) {
  valid_ = false;
  PlotFrame::BeginShade(fore, back, pen, fillPattern);
}

void PlotFrame::EndPlot() {
  if (plotDepth_ == 0) return;
  MoveTo(PlotPoint(0.0, 0.0));
  DrawPendingLines();
  --plotDepth_;
  toolkit::EndDrawing();
}

void AxisFrame::MoveTo(const PlotPoint& point) {
  if (valid_ && (currentPixel_.x != lastPixel_.x || currentPixel_.y != lastPixel_.y)) Flush();
  valid_ = point.IsFinite();
  lastPixel_ = currentPixel_ = PlaneToPixel(point);
  previousDx_ = previousDy_ = kNoDelta;
}

void AxisFrame::LineTo(const PlotPoint& point) {
  // A point that is not finite breaks the line (it would map to the
  // origin's column or an edge).
  if (!valid_ || !point.IsFinite()) {
    MoveTo(point);
    return;
  }
  toolkit::Point previous = currentPixel_;
  currentPixel_ = PlaneToPixel(point);
  int dx = currentPixel_.x - lastPixel_.x;
  int dy = currentPixel_.y - lastPixel_.y;
  if ((dx != 0 && dy != 0) || std::abs(dx) > 3 || std::abs(dy) > 3) {
    Flush();
    return;
  }
  if (ContinuityTest()) return;  // the pending piece now ends here
  currentPixel_ = previous;
  MoveTo(point);
}

void AxisFrame::Flush() {
  if (plainSampling_ || ContinuityTest()) DrawPlotLine(lastPixel_, currentPixel_);
  lastPixel_ = currentPixel_;
}

bool AxisFrame::ContinuityTest() {
  std::int32_t dy = currentPixel_.y - lastPixel_.y;
  std::int32_t dx = currentPixel_.x - lastPixel_.x;
  bool pass = true;
  if (TurnsAgainst(dy, previousDy_) && std::abs(dy - previousDy_) >= kContinuityReversal) pass = false;
  if (TurnsAgainst(dx, previousDx_) && std::abs(dx - previousDx_) >= kContinuityReversal) pass = false;
  for (int coordinate : {currentPixel_.x, currentPixel_.y, lastPixel_.x, lastPixel_.y}) {
    if (std::abs(coordinate) > kContinuityReach) pass = false;
  }
  previousDx_ = dx;
  previousDy_ = dy;
  return pass;
}

// ---- Lines and shading ----------------------------------------------------------

void PlotFrame::DrawPlotLine(toolkit::Point a, toolkit::Point b) {
  // A graph drawn only for its bands plots in "Transparent": its line must
  // leave what lies below it (the toolkit would paint the colour's white).
  if (toolkit::GetForeColour().transparent) return;
  const int left = clip_.left;
  const int right = clip_.Right();
  const int top = clip_.top;
  const int bottom = clip_.Bottom();
  // Clipped copies; p[0] stays the end that a became.
  toolkit::Point p[2] = {a, b};
  auto cut = [&](bool alongX, int low, int high) {
    int lo = alongX ? p[0].x <= p[1].x ? 0 : 1 : p[0].y <= p[1].y ? 0 : 1;
    int hi = 1 - lo;
    auto coord = [&](const toolkit::Point& q) { return alongX ? q.x : q.y; };
    auto set = [&](toolkit::Point& q, int at) {
      int other = Interpolate(p[lo], p[hi], at, alongX);
      q = alongX ? toolkit::Point{at, other} : toolkit::Point{other, at};
    };
    toolkit::Point newLo = p[lo];
    toolkit::Point newHi = p[hi];
    if (coord(p[lo]) <= low && coord(p[hi]) > low) set(newLo, low + 1);
    if (coord(p[hi]) > high && coord(p[lo]) <= high) set(newHi, high - 1);
    p[lo] = newLo;
    p[hi] = newHi;
  };
  cut(/*alongX=*/true, left, right);
  cut(/*alongX=*/false, top, bottom);
  auto inside = [&](const toolkit::Point& q) {
    return q.x > left && q.x <= right && q.y > top && q.y <= bottom;
  };
  if (!inside(p[0]) || !inside(p[1])) return;
  if (dashLength_ == 0) {
    if (plotDepth_ == 0) {
      toolkit::DrawLine(p[0].x, p[0].y, p[1].x, p[1].y);
      return;
    }
    pendingLines_.push_back(p[0]);
    pendingLines_.push_back(p[1]);
    // A bound on what waits, whatever the graph.
    constexpr std::size_t kMostPendingLines = 4096;
    if (pendingLines_.size() >= 2 * kMostPendingLines) DrawPendingLines();
    return;
  }
  DrawDashedLine(p[0], p[1]);
}

void PlotFrame::DrawPendingLines() {
  DrawPendingStrip();
  if (pendingLines_.empty()) return;
  toolkit::DrawLines(pendingLines_.data(), pendingLines_.size() / 2);
  pendingLines_.clear();
}

namespace {

// The stretch [first, last] of the line, in distance from `from`, that lies
// within `area` grown by `margin` on every side; false when none does.
bool VisibleSpan(toolkit::Point from, toolkit::Point to, double length, const toolkit::Rect& area, int margin,
                 double& first, double& last) {
  if (area.IsEmpty()) return false;
  const double bounds[2][2] = {
      {static_cast<double>(area.left) - margin, static_cast<double>(area.Right()) + margin},
      {static_cast<double>(area.top) - margin, static_cast<double>(area.Bottom()) + margin}};
  const double origin[2] = {static_cast<double>(from.x), static_cast<double>(from.y)};
  const double step[2] = {(to.x - from.x) / length, (to.y - from.y) / length};
  first = 0;
  last = length;
  for (int axis = 0; axis < 2; ++axis) {
    if (step[axis] == 0) {
      if (origin[axis] < bounds[axis][0] || origin[axis] > bounds[axis][1]) return false;
      continue;
    }
    double enter = (bounds[axis][0] - origin[axis]) / step[axis];
    double leave = (bounds[axis][1] - origin[axis]) / step[axis];
    if (enter > leave) std::swap(enter, leave);
    first = std::max(first, enter);
    last = std::min(last, leave);
  }
  return first <= last;
}

}  // namespace

void PlotFrame::DrawDashedLine(toolkit::Point from, toolkit::Point to) {
  DrawPendingLines();
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double length = std::floor(std::sqrt(dx * dx + dy * dy) + kRoundingBias);
  if (length < 1 || dashLength_ <= 0) return;
  const int dash = dashLength_;
  const int phase = dashPhase_;
  const int penWidth = toolkit::GetPenSize().x;
  auto at = [&](double distance) {
    return toolkit::Point{RoundOffset(from.x + dx * distance / length),
                          RoundOffset(from.y + dy * distance / length)};
  };
  double start = phase >= dash ? 2 * dash - phase : 0;
  double end = phase >= dash ? 3 * dash - phase - penWidth : dash - phase - penWidth;
  // A frame can be far larger than its widget: only the dashes that can
  // show are drawn, the pattern keeping its place along the whole line.
  double first = 0;
  double last = length;
  toolkit::Rect visible = widget_ ? clip_.Intersect(widget_->LocalRect()) : clip_;
  const int margin = std::max(penWidth, toolkit::GetPenSize().y) + 1;
  if (!VisibleSpan(from, to, length, visible, margin, first, last)) {
    start = length + 1;
  } else if (end + 2 * dash < first) {
    // Every later dash starts a whole period after the one before it.
    const double skipped = std::floor((first - end) / (2 * dash));
    start = end + (skipped - 1) * 2 * dash + dash + penWidth;
    end += skipped * 2 * dash;
  }
  last = std::min(last, length);
  // The dashes go to the toolkit together: one fill for all of them where
  // the device allows, instead of a brush and a polygon per dash.
  std::vector<toolkit::Point> dashes;
  while (start <= last) {
    double cutEnd = std::min(end, length);
    if (cutEnd >= start) {
      dashes.push_back(at(start));
      dashes.push_back(at(cutEnd));
    }
    start = end + dash + penWidth;
    end += 2 * dash;
  }
  if (!dashes.empty()) toolkit::DrawLines(dashes.data(), dashes.size() / 2);
  dashPhase_ = static_cast<std::int16_t>(static_cast<std::int64_t>(length + phase) % (2 * dash));
}

void PlotFrame::ShadePlotSegment(const PlotPoint& a, const PlotPoint& b) {
  if (!pendingLines_.empty()) DrawPendingLines();
  if (!PlotShading()) return;
  toolkit::Point from = PlaneToPixel(a);
  toolkit::Point to = PlaneToPixel(b);
  // Shadings are vertical strips (or level lines): only the part that can
  // show is walked, as a patterned line goes pixel by pixel and a large
  // frame has tens of thousands of strips, most outside the widget.
  toolkit::Rect visible = widget_ ? clip_.Intersect(widget_->LocalRect()) : clip_;
  if (from.x == to.x || from.y == to.y) {
    bool vertical = from.x == to.x;
    int across = vertical ? from.x : from.y;
    int low = vertical ? visible.top : visible.left;
    int high = vertical ? visible.Bottom() : visible.Right();
    if (visible.IsEmpty() || across < (vertical ? visible.left : visible.top) ||
        across >= (vertical ? visible.Right() : visible.Bottom())) {
      return;
    }
    int& fromAlong = vertical ? from.y : from.x;
    int& toAlong = vertical ? to.y : to.x;
    fromAlong = std::clamp(fromAlong, low - 1, high);
    toAlong = std::clamp(toAlong, low - 1, high);
  }
  toolkit::Pen pen = ShadingPen();
  pen.colour = toolkit::GetPen().colour;
  toolkit::Colour back = PlotColour(shell::HighResolutionOutput() ? "White" : "Transparent");
  if (from.x == to.x || from.y == to.y) {
    // A straight strip is the band its pen sweeps, filled with the
    // pattern in one call rather than pixel by pixel. A fine step puts
    // thousands of strips in one pixel column: bands that touch in one
    // column (or row) are filled once, as one, which paints the same
    // pixels since the pattern is aligned to the port.
    toolkit::Rect band{std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x) + pen.width,
                       std::abs(to.y - from.y) + pen.height};
    toolkit::Rect& last = pendingStrip_;
    const bool sameState = !last.IsEmpty() && pen == pendingStripPen_ && back == pendingStripBack_;
    const bool sameColumn = band.left == last.left && band.width == last.width && band.top <= last.Bottom() &&
                            last.top <= band.Bottom();
    const bool sameRow = band.top == last.top && band.height == last.height && band.left <= last.Right() &&
                         last.left <= band.Right();
    if (sameState && (sameColumn || sameRow)) {
      const int right = std::max(band.Right(), last.Right());
      const int bottom = std::max(band.Bottom(), last.Bottom());
      last.left = std::min(band.left, last.left);
      last.top = std::min(band.top, last.top);
      last.width = right - last.left;
      last.height = bottom - last.top;
      return;
    }
    DrawPendingStrip();
    pendingStrip_ = band;
    pendingStripPen_ = pen;
    pendingStripBack_ = back;
    return;
  }
  DrawPendingStrip();
  toolkit::Pen savedPen = toolkit::GetPen();
  toolkit::Colour savedBack = toolkit::GetBackColour();
  toolkit::SetBackColour(back);
  toolkit::SetPen(pen);
  toolkit::DrawLine(from.x, from.y, to.x, to.y);
  toolkit::SetPen(savedPen);
  toolkit::SetBackColour(savedBack);
}

void PlotFrame::DrawPendingStrip() {
  if (pendingStrip_.IsEmpty()) return;
  const toolkit::Rect band = pendingStrip_;
  pendingStrip_ = {};
  toolkit::Pen savedPen = toolkit::GetPen();
  toolkit::Colour savedBack = toolkit::GetBackColour();
  toolkit::SetBackColour(pendingStripBack_);
  toolkit::SetPen(pendingStripPen_);
  toolkit::FillRectangle(band);
  toolkit::SetPen(savedPen);
  toolkit::SetBackColour(savedBack);
}

// ---- Marks and texts --------------------------------------------------------------

void PlotFrame::ScaleToDevice(std::int16_t& first, std::int16_t& second) const {
  first = pixels::RoundInt16(first * xScale_);
  second = first;
}

toolkit::Point PlotFrame::GetPenSize() const { return toolkit::GetPenSize(); }

void PlotFrame::SetPenSize(int width, int height) {
  DrawPendingLines();
  toolkit::SetPenSize(width, height);
}

void PlotFrame::DrawPlotOval(const PlotPoint& point, int width, int height) {
  DrawPendingLines();
  toolkit::Point p = PlaneToPixel(point);
  toolkit::Rect rect{p.x - width / 2, p.y - height / 2, width, height};
  toolkit::Pen pen = toolkit::GetPen();
  // An empty pattern on a transparent background fills nothing.
  bool fills = fillPattern_ != toolkit::Pattern{} || !toolkit::GetBackColour().transparent;
  if (fills) {
    toolkit::SetPattern(fillPattern_);
    toolkit::FillOval(rect);
    toolkit::SetPattern(pen.pattern);
  }
  toolkit::FrameOval(rect);
}

void PlotFrame::DrawPlotArc(const PlotPoint& point, int width, int height, double startOffset,
                            double endOffset, double angle) {
  DrawPendingLines();
  if (!std::isfinite(angle)) angle = 0;
  toolkit::Point p = PlaneToPixel(point);
  int left = pixels::Trunc(p.x - (width / 2) * std::cos(angle) - width / 2);
  int top = pixels::Trunc(p.y - (height / 2) * std::sin(angle) - height / 2);
  // The angle turns toward higher y, as the centre's offset and a bracket's
  // arms do; the toolkit counts its arcs the other way round.
  double degrees = angle * 180 / 3.1415;
  toolkit::DrawArc({left, top, width, height}, -(degrees + endOffset), -(degrees + startOffset));
}

void PlotFrame::DrawPlotBracket(const PlotPoint& point, int width, int height, double angle) {
  toolkit::Point p = PlaneToPixel(point);
  int across = std::abs(RoundOffset(std::sin(angle) * (height / 2)));
  int down = std::abs(RoundOffset(std::cos(angle) * (height / 2)));
  int armX = RoundOffset(std::cos(angle) * (width / 2));
  int armY = RoundOffset(std::sin(angle) * (width / 2));
  toolkit::Point pen = toolkit::GetPenSize();
  // Thick strokes hang right of and below their points: horizontal and
  // vertical ones are moved back by half the pen, so that they meet.
  auto stroke = [&](toolkit::Point a, toolkit::Point b) {
    if (a.x == b.x) {
      a.x -= pen.x / 2;
      b.x -= pen.x / 2;
    }
    if (a.y == b.y) {
      a.y -= pen.y / 2;
      b.y -= pen.y / 2;
    }
    DrawPlotLine(a, b);
  };
  toolkit::Point backStart{p.x - across, p.y - down};
  toolkit::Point backEnd{p.x + across, p.y + down};
  stroke(backStart, backEnd);
  stroke(backStart, {backStart.x - armX, backStart.y - armY});
  stroke(backEnd, {backEnd.x - armX, backEnd.y - armY});
}

void PlotFrame::DrawArrowHead(const PlotPoint& point, int length, int openingDegrees, double direction) {
  DrawPendingLines();
  toolkit::Point tip = PlaneToPixel(point);
  toolkit::Point pen = toolkit::GetPenSize();
  tip.x = std::clamp(tip.x, bounds_.left + pen.x - 1, std::max(bounds_.left + pen.x - 1, bounds_.Right()));
  pixels::DrawArrowStrokes(tip.x, tip.y, length, openingDegrees, direction, std::max(1, pen.x));
}

void PlotFrame::DrawPlotText(const shell::UnicodeString& text, toolkit::Point pixel, int horizontalAlign,
                             int verticalAlign) {
  DrawPendingLines();
  toolkit::Font plain = Font();
  toolkit::Point size = pixels::TextExtent(plain, Utf16(text));
  int x = pixel.x;
  int y = pixel.y;
  if (horizontalAlign == 0) x -= size.x - 1;
  if (horizontalAlign == 1) x -= size.x / 2 - 1;
  if (verticalAlign == 1) y += size.y / 2 - 2;
  if (verticalAlign == 2) y += size.y - 4;
  pixels::DrawSymbolText(x, y, Utf16(text), plain, PlotFont(kPlotSymbolFontName, fontSize_));
}

}  // namespace npoveq::plot
