// Layout of frames inside their bounds: the room of the captions, the
// origin (by the centre values or by the minimum values), axes moved into
// view with a break, the tick ranges and the clip rectangle.
#include <algorithm>
#include <cmath>
#include <string>

#include "PlotPixels.h"
#include "PlotText.h"
#include "plot/PlotFrame.h"

namespace npoveq::plot {
namespace {

using pixels::Trunc;

// The widest number label of an axis over a range of tick indices.
int WidestLabel(PlotAxis& axis, std::int32_t from, std::int32_t to) {
  int widest = 0;
  for (std::int32_t index = from; index <= to; ++index) {
    axis.FormatTickLabel(index, /*numberZero=*/false);
    widest = std::max(widest, axis.MeasureTickLabel().x);
  }
  return widest;
}

int LabelHeightOfTickOne(PlotAxis& axis) {
  axis.FormatTickLabel(1, /*numberZero=*/false);
  return axis.MeasureTickLabel().y;
}

// The first tick at or after `limit` whose distance from the origin is a
// whole number of spacings.
double FirstTickFrom(int origin, int limit, int spacing) {
  return (origin - limit) - std::floor((origin - limit) / static_cast<double>(spacing)) * spacing + limit;
}

}  // namespace

int AxisFrame::CaptionExtent(const shell::UnicodeString& caption, bool alongWidth) const {
  toolkit::Point size = pixels::TextExtent(Font(), Utf16(caption));
  return alongWidth ? size.x + 2 : size.y;
}

int PlaneFrame::YCaptionRoom() const { return CaptionExtent(yCaption_, YCaptionHorizontal()); }

void PlaneFrame::Layout(const toolkit::Rect& bounds) {
  horizontal_.SetFontSize(fontSize_);
  vertical_.SetFontSize(fontSize_);
  bounds_ = bounds;

  // The captions' room: the x caption below, the y caption on the left.
  const int xRoom = XCaptionRoom();
  const int yRoom = YCaptionRoom();
  plotArea_ = {bounds.left + yRoom, bounds.top, bounds.width - yRoom, bounds.height - xRoom};
  const int left = plotArea_.left;
  const int top = plotArea_.top;
  const int width = plotArea_.width;
  const int height = plotArea_.height;

  const int hSpacing = horizontal_.TickSpacing();
  const int vSpacing = vertical_.TickSpacing();
  const double hStep = horizontal_.Step();
  const double vStep = vertical_.Step();
  const int hPenWidth = horizontal_.PenWidth();
  const int margin = 2 * hPenWidth + 2;  // M
  const int inset = 2 * margin + 2;
  const bool byMinimum = !IsCentred();

  if (!byMinimum) {
    origin_.x = Trunc(width / 2 - hSpacing * static_cast<double>(xCentre_) / hStep + left);
    origin_.y = Trunc(height / 2 + vSpacing * static_cast<double>(yCentre_) / vStep + top);
  } else {
    // Room on the left for the numbers of the rows that show, and below
    // for the numbers of the horizontal axis.
    const int rows = height / vSpacing;
    const int k0 = Trunc(yMinimum_ / vStep);
    const int k1 = rows + k0 - 1;
    int x = Trunc(margin - hSpacing * static_cast<double>(xMinimum_) / hStep + left);
    const int numbersWidth = fontSize_ == 0 ? 0 : WidestLabel(vertical_, k0 + 1, k1);
    int d = margin + left + numbersWidth - x;
    if (d > 0) {
      d = std::min(d, margin + numbersWidth);
      x = Trunc(x + d + xScale_ * 12);
    }
    int y = Trunc(top + height + vSpacing * static_cast<double>(yMinimum_) / vStep - margin);
    const int numbersHeight = LabelHeightOfTickOne(horizontal_);
    d = y - (top + height - numbersHeight - margin);
    if (d > 0) {
      d = std::min(d, margin + numbersHeight);
      y = Trunc(y - (d + yScale_ * 12));
    }
    origin_ = {x, y};
  }

  axisPosition_ = origin_;
  horizontalBreak_ = 0;
  verticalBreak_ = 0;

  // The ranges the ticks may take: from T down H pixels, from L right W.
  const bool xFromZero = byMinimum && xMinimum_ == 0;
  const bool yFromZero = byMinimum && yMinimum_ == 0;
  int tickTop = top + inset;
  int tickHeight = yFromZero ? origin_.y - tickTop + 2 : top + height - tickTop - inset;
  int tickLeft = xFromZero ? origin_.x : left + inset;
  int tickWidth = left + width - tickLeft - inset;

  // The horizontal axis is kept in view with its numbers: moved up when
  // they would fall below the plot area, down when the vertical axis's name
  // would not fit above it. Where the room changes, the far end of the tick
  // range stays where it was.
  const int numbersHeight = LabelHeightOfTickOne(horizontal_);
  const int below = top + height - (margin + origin_.y + numbersHeight);
  if (below < 0) {
    verticalBreak_ = static_cast<std::int16_t>(Trunc(-yScale_ * 12));
    axisPosition_.y += below;
    plotArea_.height = axisPosition_.y + verticalBreak_ - plotArea_.top;
    tickHeight = plotArea_.Bottom() - tickTop - 3;
  } else {
    int nameHeight = vertical_.Name().IsEmpty()
                         ? 0
                         : toolkit::MeasureTextInBox(Font(), origin_.x - margin - 3, Utf16(vertical_.Name()));
    int shortfall = origin_.y - (bounds.top + nameHeight + 1 + 2 * margin);
    if (shortfall < 0) {
      verticalBreak_ = static_cast<std::int16_t>(Trunc(yScale_ * 12));
      axisPosition_.y -= shortfall;
      int newTop = axisPosition_.y + verticalBreak_;
      plotArea_.height -= newTop - plotArea_.top;
      plotArea_.top = newTop;
      int oldTickTop = tickTop;
      tickTop = horizontal_.PenHeight() / 2 + plotArea_.top + 3;
      tickHeight -= tickTop - oldTickTop;
    }
  }

  // Vertical ticks, from the top one down.
  const int yTop = Trunc(FirstTickFrom(origin_.y, tickTop, vSpacing));
  const int vCount = std::max(0, (tickHeight - (yTop - tickTop)) / vSpacing + 1);
  const int topIndex = Trunc(std::floor((origin_.y - yTop) / static_cast<double>(vSpacing)));
  vertical_.SetFirstIndex(topIndex);
  vertical_.SetTickCount(vCount);
  vertical_.SetLabelPhase(vertical_.PhaseOf(topIndex));

  // Room at the right end for the axis names.
  toolkit::Font font = Font();
  const int hNameWidth = pixels::TextExtent(font, Utf16(horizontal_.Name())).x;
  const int vNameWidth = pixels::TextExtent(font, Utf16(vertical_.Name())).x;
  int endRoom = hNameWidth > margin ? hNameWidth : margin;
  endRoom = std::max(endRoom, margin + vNameWidth + 4);

  // The vertical axis is kept in view with its numbers: moved left when
  // the names would not fit right of it, right when its numbers would fall
  // left of the plot area.
  const int right = left + width - (margin + origin_.x + endRoom);
  if (right < 0) {
    horizontalBreak_ = static_cast<std::int16_t>(Trunc(-xScale_ * 12));
    axisPosition_.x += right;
    plotArea_.width = axisPosition_.x + horizontalBreak_ - plotArea_.left;
    tickWidth = plotArea_.Right() - tickLeft - 3;
  } else {
    int numbersWidth = WidestLabel(vertical_, topIndex - vCount + 1, topIndex);
    int shortfall = axisPosition_.x - (numbersWidth + left + 2 * hPenWidth + 3);
    if (shortfall < 0) {
      horizontalBreak_ = static_cast<std::int16_t>(Trunc(xScale_ * 12));
      axisPosition_.x -= shortfall;
      int newLeft = axisPosition_.x + horizontalBreak_;
      plotArea_.width -= newLeft - plotArea_.left;
      plotArea_.left = newLeft;
      int oldTickLeft = tickLeft;
      tickLeft = hPenWidth / 2 + plotArea_.left + 3;
      tickWidth -= tickLeft - oldTickLeft;
    }
  }

  // Horizontal ticks, from the left one on; the grid starts at both first
  // ticks.
  const int xStart = Trunc(FirstTickFrom(origin_.x, tickLeft, hSpacing) - hPenWidth / 2);
  const int hCount = std::max(0, (tickWidth - (xStart - tickLeft)) / hSpacing + 1);
  const int firstIndex = Trunc(std::floor((origin_.x - xStart) / static_cast<double>(hSpacing)));
  horizontal_.SetFirstIndex(firstIndex);
  horizontal_.SetTickCount(hCount);
  horizontal_.SetLabelPhase(horizontal_.PhaseOf(firstIndex));
  gridStart_ = {xStart, yTop};

  // Where graphs may draw.
  if (!byMinimum) {
    auto span = [&](int start, int length, int breakOffset, int& clipStart, int& clipLength) {
      int from = breakOffset > 0 ? start : start + inset;
      int to = breakOffset < 0 ? start + length : start + length - inset;
      clipStart = from;
      clipLength = std::max(0, to - from);
    };
    span(plotArea_.left, plotArea_.width, horizontalBreak_, clip_.left, clip_.width);
    span(plotArea_.top, plotArea_.height, verticalBreak_, clip_.top, clip_.height);
    return;
  }
  clip_ = {plotArea_.left + inset, plotArea_.top + inset, std::max(0, plotArea_.width - 2 * inset),
           std::max(0, plotArea_.height - 2 * inset)};
  if (xMinimum_ >= 0) {
    int clipRight = clip_.Right();
    clip_.left = axisPosition_.x + horizontalBreak_;
    clip_.width = std::max(0, clipRight - clip_.left);
  }
  if (yMinimum_ >= 0) clip_.height = std::max(0, axisPosition_.y + verticalBreak_ - clip_.top);
}

void NumberLineFrame::Layout(const toolkit::Rect& bounds) {
  horizontal_.SetFontSize(fontSize_);
  bounds_ = bounds;
  const int xRoom = XCaptionRoom();
  plotArea_ = {bounds.left, bounds.top, bounds.width, bounds.height - xRoom};
  clip_ = plotArea_;
  const int left = plotArea_.left;
  const int spacing = horizontal_.TickSpacing();
  const double step = horizontal_.Step();
  const int halfPen = horizontal_.PenWidth() / 2;
  if (IsCentred()) {
    origin_.x = Trunc(plotArea_.width / 2 - spacing * static_cast<double>(xCentre_) / step + left);
  } else {
    origin_.x = Trunc(halfPen + 3 + left + 15 - spacing * static_cast<double>(xMinimum_) / step);
  }
  origin_.y = plotArea_.height / 2 + plotArea_.top;

  // The ticks, from the first one right of the line's start.
  const int tickLeft = left + 8 + 2 * halfPen;
  const int firstTick = Trunc(FirstTickFrom(origin_.x, tickLeft, spacing) - halfPen);
  const int count =
      std::max(0, (plotArea_.width - 4 * halfPen - 16 + tickLeft - firstTick - 2) / spacing + 1);
  const int firstIndex = Trunc(std::floor((origin_.x - firstTick) / static_cast<double>(spacing)));
  horizontal_.SetFirstIndex(firstIndex);
  horizontal_.SetTickCount(count);
  horizontal_.SetLabelPhase(horizontal_.PhaseOf(firstIndex));
}

}  // namespace npoveq::plot
