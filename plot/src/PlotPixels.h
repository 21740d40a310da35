// Pixel arithmetic shared by the axes, the frames and the plotting pen
// (private to the plot library): rounding and truncation of reals to whole
// pixels within safe ranges, text extents in the plot fonts, and the
// strokes of arrowheads and break marks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "toolkit/Drawing.h"
#include "toolkit/Types.h"

namespace npoveq::plot::pixels {

/// Added before flooring where a real is rounded to a whole pixel.
inline constexpr double kRoundingBias = 0.5000000005;
/// Pixel coordinates of plotted points stay within this distance of 0.
inline constexpr int kPixelLimit = 32000;
/// Layout values (origins, tick indices) stay within this range, so that
/// sums of a few of them never overflow.
inline constexpr double kLayoutLimit = 1 << 30;

/// Clamps a real into [-limit, limit]; not-a-number gives `otherwise`.
inline double Limit(double value, double limit, double otherwise = 0) {
  if (std::isnan(value)) return otherwise;
  return value < -limit ? -limit : (value > limit ? limit : value);
}

/// floor(value + 0.5000000005), kept within the layout range.
inline int Round(double value) {
  return static_cast<int>(Limit(std::floor(value + kRoundingBias), kLayoutLimit));
}
/// Truncation toward zero, kept within the layout range.
inline int Trunc(double value) { return static_cast<int>(Limit(std::trunc(value), kLayoutLimit)); }
/// Rounded into a 16-bit field.
inline std::int16_t RoundInt16(double value) {
  return static_cast<std::int16_t>(Limit(std::floor(value + kRoundingBias), 32767));
}

/// Device scales are kept within 1/64 .. 64 (not-a-number counts as 1): a
/// damaged stored size could otherwise ask for pixel sizes beyond any
/// integer.
inline double DeviceScale(double scale) {
  if (std::isnan(scale)) return 1;
  return scale < 1.0 / 64 ? 1.0 / 64 : (scale > 64 ? 64 : scale);
}

/// The indices i in [0, count) whose position start + i * spacing lies in
/// [low, high]: first .. last, empty when last < first.
inline void VisibleIndices(double start, double spacing, std::int32_t count, double low, double high,
                           std::int32_t& first, std::int32_t& last) {
  double from = std::ceil((low - start) / spacing);
  double to = std::floor((high - start) / spacing);
  first = static_cast<std::int32_t>(Limit(std::max(0.0, from), 1 << 30));
  last = static_cast<std::int32_t>(Limit(std::min(count - 1.0, to), 1 << 30));
}

/// Width and height of a text in a font; an empty text is 0 by 0.
toolkit::Point TextExtent(const toolkit::Font& font, std::u16string_view text);
/// Distance from the top of a line of text to its baseline.
int Ascent(const toolkit::Font& font);
/// Line height of a font.
int LineHeight(const toolkit::Font& font);

/// Strokes drawn once per pixel of a pen are drawn at most this many times:
/// a pen from a damaged plot could otherwise ask for tens of thousands.
inline constexpr int kMaxStrokeThickness = 256;

/// Draws one stroke `thickness` times (at most kMaxStrokeThickness), moved
/// one pixel left each time, with the pen at 1 x 1 (restored afterwards).
void DrawThickStroke(int x1, int y1, int x2, int y2, int thickness);
/// An arrowhead with its tip at (x, y): two strokes of `length` opening by
/// `openingDegrees`, pointing in `direction` (radians, 0 to the right,
/// counter-clockwise on the screen), `thickness` pixels thick.
void DrawArrowStrokes(int x, int y, int length, int openingDegrees, double direction, int thickness);

/// Text drawn in runs: characters for which `inSymbolFont(index)` answers
/// true in the symbol font, the others in the plain font, each run after
/// the previous one's measured width. The current font is restored; returns
/// the width drawn.
template <typename InSymbolFont>
int DrawTextRuns(int x, int y, std::u16string_view text, const toolkit::Font& plain,
                 const toolkit::Font& symbol, InSymbolFont inSymbolFont) {
  toolkit::Font saved = toolkit::GetFont();
  int start = x;
  std::size_t i = 0;
  while (i < text.size()) {
    bool useSymbol = inSymbolFont(i);
    std::size_t end = i;
    while (end < text.size() && inSymbolFont(end) == useSymbol) ++end;
    const toolkit::Font& font = useSymbol ? symbol : plain;
    std::u16string_view run = text.substr(i, end - i);
    toolkit::SetFont(font);
    toolkit::DrawText(x, y, run);
    x += toolkit::MeasureText(font, run);
    i = end;
  }
  toolkit::SetFont(saved);
  return x - start;
}

/// A plot text: characters from U+0100 in the symbol font, where π is
/// drawn as 'p' and ℯ as 'e'; the rest in the plain font.
int DrawSymbolText(int x, int y, std::u16string_view text, const toolkit::Font& plain,
                   const toolkit::Font& symbol);

}  // namespace npoveq::plot::pixels
