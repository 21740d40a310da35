// Curves through given points, zeros, critical points or zeros of the
// second derivative: their display texts built from the points and the
// coefficients, and their drawing with the points over the curve.
#include "plot/CurveGraph.h"

#include <cstdio>
#include <string>
#include <vector>

#include "PlotText.h"

namespace npoveq::plot {
namespace {

std::u16string Ascii(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// A real as "%f" writes it; long enough for any double.
std::u16string FixedText(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return Ascii(text);
}

// A real in its plot-value form ("%.5g").
std::u16string PlotValueText(double value) {
  shell::UnicodeString text;
  FormatPlotValue(PlotValue(value), text);
  return Utf16(text);
}

std::u16string Power(std::int32_t k) { return Ascii(std::to_string(k).c_str()); }

// The coefficients c0 .. cn of (x - x1) ... (x - xn) in ascending powers:
// c[k] is the coefficient of x^k, the leading one 1.
std::vector<double> MonicProduct(const std::vector<double>& zeros) {
  const std::size_t n = zeros.size();
  std::vector<double> a(n + 3, 1.0);
  a[0] = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = i; j >= 1; --j) a[j] = a[j - 1] - zeros[i - 1] * a[j];
  }
  return std::vector<double>(a.begin() + 1, a.begin() + static_cast<std::ptrdiff_t>(n) + 2);
}

}  // namespace

CurveGraph::CurveGraph() : FunctionGraph(kCurveGraphType), aText_("1"), bText_("0"), cText_("1") {
  SetResolution(10);
}

std::string_view CurveGraph::KindName(std::int32_t kind) {
  constexpr std::string_view kNames[] = {"Points", "Zeros", "CriticalPoints", "SecondDerivativeZeros"};
  return kind >= 0 && kind <= 3 ? kNames[kind] : std::string_view();
}

void CurveGraph::SetAText(const shell::UnicodeString& text) {
  aText_ = text;
  a_ = ParsePlotValue(text, /*convert=*/true).GetReal();
}

void CurveGraph::SetBText(const shell::UnicodeString& text) {
  bText_ = text;
  b_ = ParsePlotValue(text, /*convert=*/true).GetReal();
}

void CurveGraph::SetCText(const shell::UnicodeString& text) {
  cText_ = text;
  c_ = ParsePlotValue(text, /*convert=*/true).GetReal();
}

bool CurveGraph::AddPoint(std::unique_ptr<PointGraph> point) {
  if (point == nullptr || pointCount_ >= kMaxPoints) return false;
  point->SetFrame(Frame());
  points_[static_cast<std::size_t>(pointCount_++)] = std::move(point);
  return true;
}

PointGraph* CurveGraph::Point(std::int32_t index) const {
  return index >= 0 && index < pointCount_ ? points_[static_cast<std::size_t>(index)].get() : nullptr;
}

void CurveGraph::SetFrame(PlotFrame* frame) {
  FunctionGraph::SetFrame(frame);
  for (std::int32_t i = 0; i < pointCount_; ++i) points_[static_cast<std::size_t>(i)]->SetFrame(frame);
}

std::optional<shell::UnicodeString> CurveGraph::BuildDisplayText() const {
  const std::int32_t n = pointCount_;
  std::vector<std::u16string> xTexts;
  std::vector<std::u16string> yTexts;
  std::vector<double> xs;
  for (std::int32_t i = 0; i < n; ++i) {
    const PointGraph& point = *points_[static_cast<std::size_t>(i)];
    xTexts.push_back(Utf16(point.XText()));
    yTexts.push_back(Utf16(point.YText()));
    xs.push_back(ParsePlotValue(point.XEvalText(), /*convert=*/true).GetReal());
  }
  const std::u16string a = Utf16(aText_);
  const std::u16string b = Utf16(bText_);
  std::u16string text;
  switch (curveKind_) {
    case kThroughPoints:
      // Lagrange's form: coinciding x values divide by zero, which the
      // evaluator reports as undefined.
      text = u"0";
      for (std::int32_t i = 0; i < n; ++i) {
        text += u"+(1";
        double divisor = 1;
        for (std::int32_t j = 0; j < n; ++j) {
          if (j == i) continue;
          text += u"*(x-" + xTexts[j] + u")";
          divisor *= xs[i] - xs[j];
        }
        text += u"*" + yTexts[i] + u"/" + FixedText(divisor) + u")";
      }
      break;
    case kZeros:
      text = a;
      for (std::int32_t i = 0; i < n; ++i) text += u"*(x-" + xTexts[i] + u")";
      break;
    case kCriticalPoints: {
      // P'(x) = A (x - x1) ... (x - xn), integrated term by term.
      std::vector<double> c = MonicProduct(xs);
      for (std::int32_t k = 1; k <= n + 1; ++k) {
        text += PlotValueText(c[k - 1] / k) + u"*" + a + u"*x^" + Power(k) + u"+";
      }
      text += b;
      break;
    }
    case kSecondDerivativeZeros: {
      // P''(x) = A (x - x1) ... (x - xn), integrated twice; C x + B.
      std::vector<double> c = MonicProduct(xs);
      text = Utf16(cText_) + u"*x^1+";
      for (std::int32_t k = 2; k <= n + 2; ++k) {
        text += PlotValueText(c[k - 2] / ((k - 1.0) * k)) + u"*" + a + u"*x^" + Power(k) + u"+";
      }
      text += b;
      break;
    }
    default:
      return std::nullopt;
  }
  return ToUnicodeString(text);
}

bool CurveGraph::Refresh() {
  for (std::int32_t i = 0; i < pointCount_; ++i) points_[static_cast<std::size_t>(i)]->Refresh();
  std::optional<shell::UnicodeString> display = BuildDisplayText();
  if (!display) {
    SetEvalText(shell::UnicodeString());
    return false;
  }
  SetDisplayText(*display);
  return ConvertToEvalText(*display);
}

void CurveGraph::Draw() {
  if (!IsShown()) return;
  DrawFunction();
  for (std::int32_t i = 0; i < pointCount_; ++i) points_[static_cast<std::size_t>(i)]->Draw();
}

}  // namespace npoveq::plot
