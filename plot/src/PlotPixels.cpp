// Pixel arithmetic, text extents and strokes shared by axes and frames.
#include "PlotPixels.h"

#include <algorithm>
#include <string>

namespace npoveq::plot::pixels {

toolkit::Point TextExtent(const toolkit::Font& font, std::u16string_view text) {
  if (text.empty()) return {0, 0};
  return {toolkit::MeasureText(font, text), LineHeight(font)};
}

int Ascent(const toolkit::Font& font) {
  toolkit::FontMetrics metrics = toolkit::GetFontMetrics(font);
  return metrics.ascent + metrics.internalLeading;
}

int LineHeight(const toolkit::Font& font) {
  toolkit::FontMetrics metrics = toolkit::GetFontMetrics(font);
  return metrics.ascent + metrics.internalLeading + metrics.descent;
}

void DrawThickStroke(int x1, int y1, int x2, int y2, int thickness) {
  toolkit::Point saved = toolkit::GetPenSize();
  toolkit::SetPenSize(1, 1);
  thickness = std::min(thickness, kMaxStrokeThickness);
  for (int i = 0; i < thickness; ++i) toolkit::DrawLine(x1 - i, y1, x2 - i, y2);
  toolkit::SetPenSize(saved.x, saved.y);
}

void DrawArrowStrokes(int x, int y, int length, int openingDegrees, double direction, int thickness) {
  // The two strokes lie half the rest of a half turn to either side of the
  // arrow's own axis. Mirrored about the tip's row instead, an arrow that
  // points up or slants would point sideways.
  double half = ((180 - openingDegrees) / 2) / 57.2958;
  for (double u : {half + direction, 3.14159265358979 - half + direction}) {
    int dx = static_cast<int>(Limit(std::floor(length * std::sin(u) + kRoundingBias), kPixelLimit));
    int dy = static_cast<int>(Limit(std::floor(length * std::cos(u) + kRoundingBias), kPixelLimit));
    DrawThickStroke(x - dx, y - dy, x, y, thickness);
  }
}

int DrawSymbolText(int x, int y, std::u16string_view text, const toolkit::Font& plain,
                   const toolkit::Font& symbol) {
  std::u16string shown(text);
  for (char16_t& c : shown) {
    if (c == 0x212F) c = u'e';
    if (c == 0x03C0) c = u'p';
  }
  return DrawTextRuns(x, y, shown, plain, symbol, [&](std::size_t i) { return text[i] >= 0x100; });
}

}  // namespace npoveq::plot::pixels
