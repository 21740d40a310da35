// Drawing of frames: the grid, both axes and the captions of planes, the
// number line, and the grids of the cartesian and the polar plane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PlotPixels.h"
#include "PlotText.h"
#include "plot/PlotFrame.h"
#include "plot/PlotResources.h"
#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

namespace npoveq::plot {
namespace {

// Selects what a frame draws with and puts back what was there.
class FrameDrawingState {
 public:
  FrameDrawingState(const toolkit::Colour& frameColour, const toolkit::Colour& background,
                    const toolkit::Font& font)
      : pen_(toolkit::GetPen()), back_(toolkit::GetBackColour()), font_(toolkit::GetFont()) {
    toolkit::SetStandardPen("Solid1x1");
    toolkit::SetForeColour(frameColour);
    toolkit::SetBackColour(background);
    // The frame fills nothing: its fill pattern ("Empty") is not selected,
    // as the toolkit would stroke its lines with it.
    toolkit::SetFont(font);
  }
  ~FrameDrawingState() {
    toolkit::SetPen(pen_);
    toolkit::SetBackColour(back_);
    toolkit::SetFont(font_);
  }
  FrameDrawingState(const FrameDrawingState&) = delete;
  FrameDrawingState& operator=(const FrameDrawingState&) = delete;

 private:
  toolkit::Pen pen_;
  toolkit::Colour back_;
  toolkit::Font font_;
};

}  // namespace

toolkit::Rect PlaneFrame::VisibleBounds() const {
  if (widget_ == nullptr) return {};
  return bounds_.Intersect(widget_->LocalRect());
}

// ---- Captions -------------------------------------------------------------------

void AxisFrame::DrawXCaption(int raise) {
  if (xCaption_.IsEmpty()) return;
  toolkit::Font font = Font();
  std::u16string text = Utf16(xCaption_);
  toolkit::Point size = pixels::TextExtent(font, text);
  int room = XCaptionRoom();
  int roomTop = bounds_.Bottom() - room - raise;
  int yRoom = YCaptionRoom();
  int centre = bounds_.left + yRoom + (bounds_.width - yRoom) / 2;
  if (XCaptionHorizontal()) {
    pixels::DrawSymbolText(centre - size.x / 2, roomTop + pixels::Ascent(font), text, font,
                           PlotFont(kPlotSymbolFontName, fontSize_));
    return;
  }
  toolkit::DrawTextTurned(centre - size.y / 2 + pixels::Ascent(font), roomTop + size.x + 1, text);
}

void PlaneFrame::DrawYCaption(int shift) {
  if (yCaption_.IsEmpty()) return;
  toolkit::Font font = Font();
  std::u16string text = Utf16(yCaption_);
  toolkit::Point size = pixels::TextExtent(font, text);
  int xRoom = XCaptionRoom();
  int height = bounds_.height - xRoom;
  if (YCaptionHorizontal()) {
    pixels::DrawSymbolText(bounds_.left + shift, bounds_.top + (height - size.y) / 2 + pixels::Ascent(font),
                           text, font, PlotFont(kPlotSymbolFontName, fontSize_));
    return;
  }
  toolkit::DrawTextTurned(bounds_.left + shift + pixels::Ascent(font), bounds_.top + (height + size.x) / 2,
                          text);
}

// ---- Planes -----------------------------------------------------------------------

void PlaneFrame::Draw() {
  if (IsHidden()) return;
  Layout(bounds_);
  if (!toolkit::BeginDrawing(widget_, &bounds_)) return;
  {
    FrameDrawingState state(FrameColour(), BackgroundColour(), Font());
    DrawGrid(gridStart_, vertical_.TickCount(), horizontal_.TickCount());
    const bool xFromZero = !IsCentred() && xMinimum_ == 0;
    const bool yFromZero = !IsCentred() && yMinimum_ == 0;
    horizontal_.Draw(plotArea_, origin_, axisPosition_, horizontalBreak_, /*numberZero=*/false, xFromZero);
    vertical_.Draw(plotArea_, origin_, axisPosition_, verticalBreak_, /*numberZero=*/false, yFromZero);
    DrawXCaption(yFromZero ? 10 : 0);
    DrawYCaption(xFromZero ? 10 : 0);
  }
  toolkit::EndDrawing();
}

void CartesianFrame::DrawGrid(toolkit::Point gridStart, std::int32_t verticalTickCount,
                              std::int32_t horizontalTickCount) {
  if (gridStyle_ != 0 && gridStyle_ != 1) return;
  const int hSpacing = horizontal_.TickSpacing();
  const int vSpacing = vertical_.TickSpacing();
  // Only what the widget shows is drawn: a grid of single-pixel spacing
  // over the largest bounds would otherwise take a billion dots.
  const toolkit::Rect visible = VisibleBounds();
  if (visible.IsEmpty()) return;
  std::int32_t firstColumn, lastColumn, firstRow, lastRow;
  pixels::VisibleIndices(gridStart.x, hSpacing, horizontalTickCount, visible.left, visible.Right() - 1,
                         firstColumn, lastColumn);
  pixels::VisibleIndices(gridStart.y, vSpacing, verticalTickCount, visible.top, visible.Bottom() - 1,
                         firstRow, lastRow);
  if (gridStyle_ == 0) {
    for (std::int32_t j = firstRow; j <= lastRow; ++j) {
      for (std::int32_t i = firstColumn; i <= lastColumn; ++i) {
        toolkit::FillRectangle({gridStart.x + i * hSpacing, gridStart.y + j * vSpacing, 1, 1});
      }
    }
    return;
  }
  if (horizontalTickCount <= 0 || verticalTickCount <= 0) return;
  toolkit::SetStandardPen("Dash1x1");
  // The lines through the origin are left to the axes, unless their pens
  // have no size. Each line is a one-pixel band filled with the pen's
  // pattern: the same pixels as the patterned line, in one call.
  const int topY = std::max(gridStart.y, visible.top);
  const int bottomY = std::min(gridStart.y + (verticalTickCount - 1) * vSpacing, visible.Bottom() - 1);
  for (std::int32_t i = firstColumn; i <= lastColumn; ++i) {
    if (i == horizontal_.FirstIndex() && horizontal_.PenWidth() != 0) continue;
    int x = gridStart.x + i * hSpacing;
    if (topY <= bottomY) toolkit::FillRectangle({x, topY, 1, bottomY - topY + 1});
  }
  const int leftX = std::max(gridStart.x, visible.left);
  const int rightX = std::min(gridStart.x + (horizontalTickCount - 1) * hSpacing, visible.Right() - 1);
  for (std::int32_t j = firstRow; j <= lastRow; ++j) {
    if (j == vertical_.FirstIndex() && vertical_.PenHeight() != 0) continue;
    int y = gridStart.y + j * vSpacing;
    if (leftX <= rightX) toolkit::FillRectangle({leftX, y, rightX - leftX + 1, 1});
  }
  toolkit::SetStandardPen("Solid1x1");
}

void PolarFrame::DrawGrid(toolkit::Point gridStart, std::int32_t, std::int32_t) {
  if (gridStyle_ != 1) return;
  const toolkit::Rect visible = VisibleBounds();
  if (visible.IsEmpty()) return;
  const std::int64_t hSpacing = horizontal_.TickSpacing();
  const std::int64_t vSpacing = vertical_.TickSpacing();
  const std::int64_t ox = origin_.x;
  const std::int64_t oy = origin_.y;
  // The outermost oval passes through the grid's start, measured to the
  // middle of the axis pen.
  std::int64_t radius =
      std::max(std::llabs(ox - (gridStart.x + horizontal_.PenWidth() / 2)), std::llabs(oy - gridStart.y));
  // Ovals that miss what the widget shows are skipped: those beyond its
  // farthest corner at once, and the loop ends below its nearest point.
  auto distance = [&](std::int64_t x, std::int64_t y) { return std::hypot(double(x - ox), double(y - oy)); };
  double farthest =
      std::max({distance(visible.left, visible.top), distance(visible.Right(), visible.top),
                distance(visible.left, visible.Bottom()), distance(visible.Right(), visible.Bottom())});
  std::int64_t nearX = std::clamp<std::int64_t>(ox, visible.left, visible.Right());
  std::int64_t nearY = std::clamp<std::int64_t>(oy, visible.top, visible.Bottom());
  double nearest = distance(nearX, nearY);
  std::int64_t rx = radius;
  std::int64_t ry = radius;
  std::int64_t beyond =
      static_cast<std::int64_t>((std::min(rx, ry) - farthest) / std::max(hSpacing, vSpacing));
  if (beyond > 0) {
    rx -= beyond * hSpacing;
    ry -= beyond * vSpacing;
  }
  toolkit::SetForeColour(PlotColour("Gray"));
  constexpr std::int64_t kLargestRadius = 1 << 28;
  for (; rx > 0 && ry > 0; rx -= hSpacing, ry -= vSpacing) {
    if (static_cast<double>(std::max(rx, ry)) < nearest) break;
    if (rx > kLargestRadius || ry > kLargestRadius) continue;
    toolkit::FrameOval({static_cast<int>(ox - rx), static_cast<int>(oy - ry), static_cast<int>(2 * rx),
                        static_cast<int>(2 * ry)});
  }
  toolkit::SetForeColour(FrameColour());
}

// ---- Number lines -------------------------------------------------------------------

void NumberLineFrame::Draw() {
  if (IsHidden()) return;
  Layout(bounds_);
  if (!toolkit::BeginDrawing(widget_, &bounds_)) return;
  {
    FrameDrawingState state(FrameColour(), BackgroundColour(), Font());
    horizontal_.Draw(plotArea_, origin_, origin_, 0, /*numberZero=*/true, /*startAtOtherAxis=*/false);
    DrawXCaption(0);
  }
  toolkit::EndDrawing();
}

}  // namespace npoveq::plot
