// Plot axes: steps, tick labels and the drawing of both axes.
#include "plot/PlotAxis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PlotPixels.h"
#include "PlotText.h"
#include "plot/PlotResources.h"
#include "plot/PlotValue.h"
#include "toolkit/Drawing.h"
#include "toolkit/Widget.h"

namespace npoveq::plot {
namespace {

constexpr char16_t kPi = 0x03C0;
constexpr char16_t kScriptE = 0x212F;
// The symbol part of a step text keeps at most this many characters.
constexpr std::size_t kMaxSymbolLength = 7;
constexpr double kPiApprox = 3.14159265358979;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads a number made of digits and a decimal point at `pos`, with an
// optional sign; a sign alone counts as 1 of that sign. Returns 0 when there
// is no number.
double ReadLeadingNumber(const std::u16string& text, std::size_t& pos) {
  // A lone sign with no digits after it counts as 1 of that sign, and nothing at all counts as 0;
  // `start` is what tells these two cases apart. For "-x", `pos` moves past '-' and the result is
  // -1; for "x", `pos` stays put and the result is 0.
  double sign = 1;
  std::size_t start = pos;
  if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) {
    sign = text[pos] == u'-' ? -1 : 1;
    ++pos;
  }
  std::string digits;
  while (pos < text.size() && (IsDigit(text[pos]) || text[pos] == u'.'))
    digits.push_back(static_cast<char>(text[pos++]));
  if (digits.empty()) {
    if (pos == start) return 0;
    return sign;
  }
  // `pos` has already moved past every digit and dot, but strtod stops at the first character it
  // cannot use. So "1.2.3" reads as 1.2 and the trailing ".3" is consumed without being used.
  return sign * std::strtod(digits.c_str(), nullptr);
}

// Infinite and NaN values are not whole, so GreatestCommonDivisor never runs its fmod loop on
// them.
bool IsWhole(double value) { return std::isfinite(value) && std::floor(value) == value; }

// Euclid's algorithm on doubles; 1 when either value is not whole or the
// second is 0.
double GreatestCommonDivisor(double a, double b) {
  // Worked example for a = 6, b = 4: fmod gives 2, then (4, 2) gives 0, so the result is 2. For a
  // = 0 and b = 4 the loop ends with a = 4.
  if (b == 0 || !IsWhole(a) || !IsWhole(b)) return 1;
  a = std::fabs(a);
  b = std::fabs(b);
  while (b != 0) {
    double rest = std::fmod(a, b);
    a = b;
    b = rest;
  }
  return a == 0 ? 1 : a;
}

// Keeps five significant digits, so 0.5 stays "0.5" while 123456 becomes "1.2346e+05". Each byte
// of the result is widened to one char16_t.
std::u16string Format5g(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.5g", value);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Replaces the two special characters with plain letters. DrawLabelText then draws each 'p' in the
// symbol font, while 'e' stays in the label font.
void ShowSymbols(std::u16string& text) {
  for (char16_t& c : text) {
    if (c == kScriptE) c = u'e';
    if (c == kPi) c = u'p';
  }
}

toolkit::Font LabelFont(int size) { return PlotFont(kPlotFontName, size); }
toolkit::Font SymbolFont(int size) { return PlotFont(kPlotSymbolFontName, size); }

// Labels show 'p' in the symbol font, where it is π.
int DrawLabelText(int x, int y, const std::u16string& text, int size) {
  return pixels::DrawTextRuns(x, y, text, LabelFont(size), SymbolFont(size),
                              [&](std::size_t i) { return text[i] == u'p'; });
}

void DrawName(int x, int y, const std::u16string& name, int size) {
  pixels::DrawSymbolText(x, y, name, LabelFont(size), SymbolFont(size));
}

void Fill(int left, int top, int width, int height) { toolkit::FillRectangle({left, top, width, height}); }

// The widget's extent along an axis: ticks and numbers beyond it are not
// drawn, so a frame far larger than its widget costs no more than it shows.
void WidgetSpan(const toolkit::Widget* widget, bool alongX, int& low, int& high) {
  // With no widget the span is ±2^30, so no tick or number is left out.
  low = -(1 << 30);
  high = 1 << 30;
  if (widget == nullptr) return;
  toolkit::Rect rect = widget->LocalRect();
  low = alongX ? rect.left : rect.top;
  // The minus one makes `high` the last pixel inside the widget, so both ends of the span are
  // inclusive.
  high = (alongX ? rect.Right() : rect.Bottom()) - 1;
}

// The first tick from `from` on whose offset from the first tick is
// `phase` plus a whole number of intervals.
std::int32_t FirstLabelFrom(std::int32_t from, std::int32_t phase, std::int32_t interval) {
  // Worked example for from = 7, phase = 2, interval = 3: the offset 5 rounds up to 2 intervals,
  // giving 2 + 6 = 8. The sum is formed in 64 bits so that `from - phase + interval - 1` cannot
  // overflow.
  if (from <= phase) return phase;
  return phase +
         static_cast<std::int32_t>((static_cast<std::int64_t>(from - phase) + interval - 1) / interval) *
             interval;
}

}  // namespace

// Forwards to algo::SetConvertHook and returns its result unchanged.
algo::ConvertHookProc SetPlotTextHook(algo::ConvertHookProc hook) { return algo::SetConvertHook(hook); }

// ---- Fields -------------------------------------------------------------------

PlotAxis::PlotAxis() : stepText_("1"), stepEvalText_("1") {}

// The lower bound of 1 keeps the tick spacing positive, and the upper bound keeps it within int16.
void PlotAxis::SetTickSpacing(std::int32_t spacing) {
  tickSpacing_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(spacing, 1, 32767));
}

// The lower bound of 1 matters because the interval divides in PhaseOf and in FirstLabelFrom, so 0
// must never reach them.
void PlotAxis::SetLabelInterval(std::int32_t interval) {
  labelInterval_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(interval, 1, 32767));
}

// A pen size of zero is allowed. The arrows still draw with at least 1 pixel, through max(1, pen).
void PlotAxis::SetPenSize(std::int32_t width, std::int32_t height) {
  penWidth_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(width, 0, 32767));
  penHeight_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(height, 0, 32767));
}

void PlotAxis::SetFontSize(std::int32_t size) {
  fontSize_ = static_cast<std::int16_t>(std::clamp<std::int32_t>(size, 0, 32767));
}

// Each call multiplies the current pen sizes again, so repeated calls compound. `scale_` also
// feeds TickLength and the half tick length in both Draw methods.
void PlotAxis::SetScale(double scale) {
  scale_ = pixels::DeviceScale(scale);
  penWidth_ = std::max<std::int16_t>(0, pixels::RoundInt16(penWidth_ * scale_));
  penHeight_ = std::max<std::int16_t>(0, pixels::RoundInt16(penHeight_ * scale_));
}

// The spacing is scaled in place and never drops below 1 pixel.
void PlotAxis::ScaleSpacing(double scale) {
  tickSpacing_ = std::max<std::int16_t>(1, pixels::RoundInt16(tickSpacing_ * pixels::DeviceScale(scale)));
}

// Only the two axis kinds rescale their tick spacing; PlotAxis::SetScale alone leaves the spacing
// as it is.
void HorizontalAxis::SetScale(double scale) {
  PlotAxis::SetScale(scale);
  ScaleSpacing(scale);
}

void VerticalAxis::SetScale(double scale) {
  PlotAxis::SetScale(scale);
  ScaleSpacing(scale);
}

// Worked example: a pen height of 1 and a scale of 1 give a tick length of 4.
int PlotAxis::TickLength() const { return pixels::Trunc(2 * penHeight_ + 2 * scale_); }

// Uses a floor-based remainder, so the result lies in [0, interval) even for negative indices. For
// index -1 and interval 3: -1 - (-1)·3 = 2, where the % operator would give -1.
std::int32_t PlotAxis::PhaseOf(std::int32_t index) const {
  std::int32_t interval = labelInterval_;
  return static_cast<std::int32_t>(index - std::floor(static_cast<double>(index) / interval) * interval);
}

// ---- Steps ----------------------------------------------------------------------

void PlotAxis::SetStepText(const shell::UnicodeString& text) {
  // `stepText_` keeps the text as the user entered it. The cleaned and converted copy is the one
  // that both RecomputeStep and FormatTickLabel parse.
  stepText_ = text;
  shell::UnicodeString evalText(text);
  algo::CleanEvalText(evalText);
  algo::CallConvertHook(evalText);
  stepEvalText_ = evalText;
  RecomputeStep();
}

void PlotAxis::RecomputeStep() {
  // A step that is non-finite, beyond float range, or becomes 0 as a float falls back to 1. For
  // example, "1e-50" gives 1, while "2" gives 2.
  double value = ParsePlotValue(stepEvalText_, /*convert=*/true).GetReal();
  // The step divides every mapping between the plane and pixels.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX || static_cast<float>(value) == 0) {
    step_ = 1;
    return;
  }
  step_ = static_cast<float>(value);
}

// ---- Tick labels -----------------------------------------------------------------

void PlotAxis::FormatTickLabel(std::int32_t index, bool numberZero, bool keepSymbols) {
  // Both parts are cleared first, so an early return leaves an empty numerator. DrawTickLabel then
  // draws nothing, and MeasureTickLabel returns 0×0.
  labelNumerator_ = shell::UnicodeString();
  labelDenominator_ = shell::UnicodeString();
  if (index == 0 && !numberZero) return;

  // The step's evaluator text: a leading number, a symbol part, and an
  // optional divisor after a '/'.
  std::u16string step = Utf16(stepEvalText_);
  std::size_t pos = 0;
  // The step text splits into coefficient, symbol and divisor. For "3x/4": c = 3, symbol "x", q =
  // 4. When there is no leading number, c becomes 1, so "x/2" has c = 1.
  double c = ReadLeadingNumber(step, pos);
  if (c == 0) c = 1;
  std::size_t slash = step.find(u'/', pos);
  std::u16string symbol = step.substr(pos, (slash == std::u16string::npos ? step.size() : slash) - pos);
  // Only the first seven characters of the symbol are kept.
  if (symbol.size() > kMaxSymbolLength) symbol.resize(kMaxSymbolLength);
  double q = 1;
  if (slash != std::u16string::npos) {
    std::size_t after = slash + 1;
    // Only the number right after the '/' is read. Anything that follows it is ignored, and a
    // missing or zero divisor becomes 1.
    q = ReadLeadingNumber(step, after);
    if (q == 0) q = 1;
  }

  // Worked example for step "3x/4" at index 2: g = 6, the divisor is gcd(6, 4) = 2, and the label
  // is "3x" over "2". When g is not whole, the fraction is left unreduced: step "0.5/2" at index 3
  // gives "1.5" over "2".
  double g = index * c;
  double divisor = GreatestCommonDivisor(g, q);
  double numerator = g / divisor;
  double denominator = q / divisor;

  std::u16string top;
  // A numerator of ±1 with a symbol prints only the sign and the symbol, so step "x/2" at index 1
  // gives "x" over "2".
  if (std::fabs(numerator) == 1 && !symbol.empty()) {
    top = numerator < 0 ? u"-" : u"";
  } else {
    top = Format5g(numerator);
  }
  // At index 0, g is 0 and gcd(0, q) equals q. The label is therefore a bare "0", with no symbol
  // and no denominator.
  if (numerator != 0) top += symbol;
  std::u16string bottom;
  if (denominator != 1) bottom = Format5g(denominator);
  if (!keepSymbols) {
    ShowSymbols(top);
    ShowSymbols(bottom);
  }
  labelNumerator_ = ToUnicodeString(top);
  labelDenominator_ = ToUnicodeString(bottom);
}

// The cached line height is keyed on font size alone. The width is the wider of the two lines, and
// the height is one line height for each part that is not empty.
toolkit::Point PlotAxis::MeasureTickLabel() const {
  toolkit::Font font = LabelFont(fontSize_);
  // Layout measures many labels in a row: the font's line height is kept.
  if (measuredSize_ != fontSize_) {
    measuredSize_ = fontSize_;
    lineHeight_ = pixels::LineHeight(font);
  }
  int top = labelNumerator_.IsEmpty() ? 0 : toolkit::MeasureText(font, Utf16(labelNumerator_));
  int bottom = labelDenominator_.IsEmpty() ? 0 : toolkit::MeasureText(font, Utf16(labelDenominator_));
  int height =
      (labelNumerator_.IsEmpty() ? 0 : lineHeight_) + (labelDenominator_.IsEmpty() ? 0 : lineHeight_);
  return {std::max(top, bottom), height};
}

void PlotAxis::DrawTickLabel(const toolkit::Rect& box, bool rightAligned) const {
  if (labelNumerator_.IsEmpty()) return;
  toolkit::Point size = MeasureTickLabel();
  // A right-aligned label ends at the box's right edge; otherwise it is centred, plus one pixel.
  int x = rightAligned ? box.left + box.width - size.x : box.left + (box.width - size.x) / 2 + 1;
  std::u16string top = Utf16(labelNumerator_);
  if (labelDenominator_.IsEmpty()) {
    // Worked example for the baseline of a single line: with box top 100, height 20 and text
    // height 15, y = 100 + 17 - 3 = 114. The fifth of the height lifts the baseline off the box
    // centre.
    int y = box.top + (box.height + size.y) / 2 - size.y / 5;
    DrawLabelText(x, y, top, fontSize_);
    return;
  }
  std::u16string bottom = Utf16(labelDenominator_);
  toolkit::Font font = LabelFont(fontSize_);
  // `y` is the top of the two-line block and `bar` is its middle. The numerator sits just above
  // the bar, and the denominator just above the block's bottom.
  int y = box.top + (box.height - size.y) / 2;
  int bar = y + size.y / 2;
  // The bar is always one pixel thick, and the caller's pen is restored afterwards.
  toolkit::Point savedPen = toolkit::GetPenSize();
  toolkit::SetPenSize(1, 1);
  toolkit::DrawLine(x - 1, bar, x + size.x, bar);
  toolkit::SetPenSize(savedPen.x, savedPen.y);
  // Each line is centred over the wider of the two.
  DrawLabelText(x + (size.x - toolkit::MeasureText(font, top)) / 2, bar - 3, top, fontSize_);
  DrawLabelText(x + (size.x - toolkit::MeasureText(font, bottom)) / 2, y + size.y - 3, bottom, fontSize_);
}

// ---- Drawing ------------------------------------------------------------------------

void HorizontalAxis::Draw(const toolkit::Rect& plotArea, toolkit::Point origin, toolkit::Point axisPosition,
                          int breakOffset, bool numberZero, bool startAtOtherAxis) {
  // Ticks are numbered as k from `firstTick`, and index = k - firstIndex_ counts from the tick at
  // `origin.x`.
  const int spacing = tickSpacing_;
  const int tickLength = TickLength();
  const int y = axisPosition.y;

  // The line, broken where the other axis was moved into view.
  int start = startAtOtherAxis ? axisPosition.x : plotArea.left;
  int end = plotArea.Right();
  // A break replaces `startAtOtherAxis`. For axisPosition.x = 200 and breakOffset = -12, the line
  // runs from the plot's left edge to 188. A positive offset instead runs it from 200 + offset to
  // the right edge.
  if (breakOffset < 0) {
    start = plotArea.left;
    end = axisPosition.x + breakOffset;
  } else if (breakOffset > 0) {
    start = axisPosition.x + breakOffset;
  }
  // The line is `penHeight_` thick and centred on y.
  Fill(start, y - penHeight_ / 2, end - start, penHeight_);
  // The break mark is a three-stroke zigzag across the gap. For size 12 and left 188 it runs
  // through x = 188, 192, 196 and 200, alternating 6 pixels below and above the line.
  if (breakOffset != 0) {
    int size = std::abs(breakOffset);
    int left = std::min(axisPosition.x, axisPosition.x + breakOffset);
    toolkit::DrawLine(left, y + size / 2, left + size / 3, y - size / 2);
    toolkit::DrawLine(left + size / 3, y - size / 2, left + 2 * size / 3, y + size / 2);
    toolkit::DrawLine(left + 2 * size / 3, y + size / 2, left + size, y - size / 2);
  }

  // An arrow is drawn only at an end that the line still reaches after a break. The low end also
  // needs the line to start at the plot's edge.
  if (ArrowAtHighEnd() && breakOffset >= 0) {
    pixels::DrawArrowStrokes(end - 1, y, tickLength, 90, 0, std::max<int>(1, penHeight_));
  }
  if (ArrowAtLowEnd() && breakOffset <= 0 && !startAtOtherAxis) {
    pixels::DrawArrowStrokes(start, y, tickLength, 90, kPiApprox, std::max<int>(1, penHeight_));
  }

  int low;
  int high;
  WidgetSpan(widget_, /*alongX=*/true, low, high);
  // Worked example: with firstIndex_ 5, spacing 10 and origin.x 300, firstTick is 250, and k = 5
  // (index 0) falls at 300.
  const double firstTick = origin.x - static_cast<double>(firstIndex_) * spacing;
  const int halfTick = pixels::Trunc(penHeight_ / 2 + 3 * scale_);
  if (ShowsTicks()) {
    std::int32_t from;
    std::int32_t to;
    // The span is widened by the pen width, so ticks lying partly inside the widget are still
    // drawn.
    pixels::VisibleIndices(firstTick, spacing, tickCount_, low - penWidth_, high + penWidth_, from, to);
    for (std::int32_t k = from; k <= to; ++k) {
      std::int32_t index = k - firstIndex_;
      if (index == 0 && !numberZero) continue;
      int x = origin.x + index * spacing;
      // Each tick is penWidth_ wide and 2·halfTick + 1 tall, centred on the line.
      Fill(x - penWidth_ / 2, y - halfTick, penWidth_, 2 * halfTick + 1);
    }
  }

  // The name ends at the line's right end, or starts at its left end when
  // the line breaks on the right; numbers keep clear of it.
  int numbersStart = start;
  int numbersEnd = end;
  if (!name_.IsEmpty()) {
    toolkit::Font font = LabelFont(fontSize_);
    toolkit::Point size = pixels::TextExtent(font, Utf16(name_));
    // The name sits below the line, lowered by three-quarters of the tick length plus four-fifths
    // of its own height.
    int baseline = y + (3 * tickLength) / 4 + (4 * size.y) / 5;
    DrawName(breakOffset < 0 ? start + 1 : end - size.x, baseline, Utf16(name_), fontSize_);
    if (breakOffset < 0) {
      numbersStart = start + size.x + 1;
    } else {
      numbersEnd = end - size.x;
    }
  }

  if (!ShowsNumbers()) return;
  // The label for index 1 sets the height used for every label box.
  FormatTickLabel(1, numberZero);
  const int labelHeight = MeasureTickLabel().y;
  // Each box spans one label interval, so neighbouring boxes never overlap. For example, interval
  // 2 with spacing 15 gives boxes 30 pixels wide.
  const int boxWidth = labelInterval_ * spacing;
  const int boxTop = y + halfTick + 1;
  std::int32_t from;
  std::int32_t to;
  pixels::VisibleIndices(firstTick, spacing, tickCount_, low - boxWidth, high + boxWidth, from, to);
  // Only ticks whose phase matches `labelPhase_` get numbers. The loop stops past `to`, or if k
  // ever turns negative.
  for (std::int32_t k = FirstLabelFrom(from, labelPhase_, labelInterval_); k >= 0 && k <= to;
       k += labelInterval_) {
    std::int32_t index = k - firstIndex_;
    FormatTickLabel(index, numberZero);
    int width = MeasureTickLabel().x;
    toolkit::Rect box{origin.x + index * spacing - boxWidth / 2, boxTop, boxWidth, labelHeight};
    // This repeats DrawTickLabel's centring, so the skip test below sees the same x the label will
    // get.
    int x = box.left + (box.width - width) / 2 + 1;
    // Numbers stay on the line's side of a break.
    if (x + width >= numbersEnd || (breakOffset < 0 && x <= numbersStart)) continue;
    DrawTickLabel(box, /*rightAligned=*/false);
  }
}

void VerticalAxis::Draw(const toolkit::Rect& plotArea, toolkit::Point origin, toolkit::Point axisPosition,
                        int breakOffset, bool numberZero, bool startAtOtherAxis) {
  const int spacing = tickSpacing_;
  const int tickLength = TickLength();
  const int x = axisPosition.x;

  // This works like the horizontal line, turned on its side. A negative break keeps the part above
  // axisPosition.y + breakOffset, and a positive one keeps the part from there down to the plot's
  // bottom.
  int top = plotArea.top;
  int bottom = startAtOtherAxis ? axisPosition.y : plotArea.Bottom();
  if (breakOffset < 0) {
    bottom = axisPosition.y + breakOffset;
  } else if (breakOffset > 0) {
    top = axisPosition.y + breakOffset;
    bottom = plotArea.Bottom();
  }
  Fill(x - penWidth_ / 2, top, penWidth_, bottom - top);
  if (breakOffset != 0) {
    int size = std::abs(breakOffset);
    int upper = std::min(axisPosition.y, axisPosition.y + breakOffset);
    // The break mark is a three-stroke zigzag that spans x ± size/2 across the gap.
    toolkit::DrawLine(x - size / 2, upper, x + size / 2, upper + size / 3);
    toolkit::DrawLine(x + size / 2, upper + size / 3, x - size / 2, upper + 2 * size / 3);
    toolkit::DrawLine(x - size / 2, upper + 2 * size / 3, x + size / 2, upper + size);
  }

  if (ArrowAtHighEnd() && breakOffset <= 0) {
    pixels::DrawArrowStrokes(x, top, tickLength, 90, kPiApprox / 2, std::max<int>(1, penWidth_));
  }
  if (ArrowAtLowEnd() && breakOffset >= 0 && !startAtOtherAxis) {
    pixels::DrawArrowStrokes(x, bottom - 1, tickLength, 90, -kPiApprox / 2, std::max<int>(1, penWidth_));
  }

  int low;
  int high;
  WidgetSpan(widget_, /*alongX=*/false, low, high);
  // Rows j count down from `topTick`, and index = firstIndex_ - j grows upward. With firstIndex_
  // 4, spacing 10 and origin.y 200, j = 0 is index 4 at y = 160.
  const double topTick = origin.y - static_cast<double>(firstIndex_) * spacing;
  // On this axis the tick's half length is based on the pen width, not the pen height.
  const int halfTick = pixels::Trunc(penWidth_ / 2 + 3 * scale_);
  if (ShowsTicks()) {
    std::int32_t from;
    std::int32_t to;
    pixels::VisibleIndices(topTick, spacing, tickCount_, low - penHeight_, high + penHeight_, from, to);
    for (std::int32_t j = from; j <= to; ++j) {
      std::int32_t index = firstIndex_ - j;
      if (index == 0 && !numberZero) continue;
      int y = origin.y - index * spacing;
      Fill(x - halfTick, y - penHeight_ / 2, 2 * halfTick + 1, penHeight_);
    }
  }

  if (!name_.IsEmpty()) {
    toolkit::Font font = LabelFont(fontSize_);
    // The name starts just past the line's right edge and a tick length further out. Its baseline
    // sits one ascent below the line's top.
    DrawName(x - penWidth_ / 2 + penWidth_ + tickLength + 2, top + pixels::Ascent(font), Utf16(name_),
             fontSize_);
  }

  if (!ShowsNumbers()) return;
  FormatTickLabel(1, numberZero);
  toolkit::Point first = MeasureTickLabel();
  // Boxes end one pixel short of the tick length left of the axis. With label width 8, tick length
  // 4 and x = 100, the box is 80 to 94. A wider label spills further left.
  const int boxWidth = 2 * first.x - 1;
  const int boxLeft = x - (2 * first.x + tickLength);
  std::int32_t from;
  std::int32_t to;
  // The span is widened by one label height, so numbers lying partly inside the widget are drawn.
  pixels::VisibleIndices(topTick, spacing, tickCount_, low - first.y, high + first.y, from, to);
  for (std::int32_t j = FirstLabelFrom(from, labelPhase_, labelInterval_); j >= 0 && j <= to;
       j += labelInterval_) {
    std::int32_t index = firstIndex_ - j;
    FormatTickLabel(index, numberZero);
    int y = origin.y - index * spacing;
    // Each box is centred vertically on its tick.
    DrawTickLabel({boxLeft, y - first.y / 2, boxWidth, first.y}, /*rightAligned=*/true);
  }
}

}  // namespace npoveq::plot
