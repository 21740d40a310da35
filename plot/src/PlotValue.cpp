// Plot values: reading, text form and order.
#include "plot/PlotValue.h"

#include <cstdio>
#include <memory>

#include "algo/ConvertHook.h"
#include "algo/DisplayConversion.h"
#include "algo/EvalNode.h"
#include "algo/ExpressionParser.h"

namespace npoveq::plot {
namespace {

constexpr char16_t kInfinitySign = 0x221E;

bool IsMinusSign(char16_t c) { return c == u'-' || c == 0x2212; }

}  // namespace

void PlotValue::SetReal(double value) {
  kind = kFinite;
  number = value;
}

// Kinds outside `kMinusInfinity .. kUndefined` become `kUndefined` (for example 7). Non-finite
// kinds always carry number 0, which lets `PlotValueEqual` treat two values of the same non-finite
// kind as equal.
void PlotValue::SetKind(std::int32_t newKind) {
  kind = newKind >= kMinusInfinity && newKind <= kUndefined ? newKind : kUndefined;
  if (kind != kFinite) number = 0;
}

// Only the first one or two units are tested for the infinity forms, so "∞", "-∞" and "−∞" become
// infinities before any parsing. Every other text is parsed and evaluated, and a conversion or
// parse failure gives `kUndefined`.
PlotValue ParsePlotValue(const shell::UnicodeString& text, bool convert) {
  PlotValue value;
  const char16_t* units = text.Chars();
  if (units[0] == kInfinitySign) {
    value.SetKind(PlotValue::kPlusInfinity);
    return value;
  }
  if (IsMinusSign(units[0]) && units[1] == kInfinitySign) {
    value.SetKind(PlotValue::kMinusInfinity);
    return value;
  }
  shell::UnicodeString code;
  if (convert) {
    // Bounds have no free variables.
    shell::UnicodeString display(text);
    algo::CleanEvalText(display);
    bool ok = true;
    algo::ConvertDisplayToEval(display, code, shell::UnicodeString(), ok);
    if (!ok) {
      value.SetKind(PlotValue::kUndefined);
      return value;
    }
    units = code.Chars();
  }
  std::unique_ptr<algo::EvalNode> root = algo::ParseExpression(units);
  if (!root) {
    value.SetKind(PlotValue::kUndefined);
    return value;
  }
  // The error is cleared first so that a code left by an earlier evaluation cannot decide this
  // value's kind.
  algo::ClearEvalError();
  value.SetReal(root->Evaluate());
  switch (algo::GetEvalError()) {
    case 0:
      break;
    case algo::kEvalPlusInfinity:
      value.SetKind(PlotValue::kPlusInfinity);
      break;
    case algo::kEvalMinusInfinity:
      value.SetKind(PlotValue::kMinusInfinity);
      break;
    // Any other nonzero evaluation error, such as a domain error, makes the value undefined and
    // drops the computed number.
    default:
      value.SetKind(PlotValue::kUndefined);
      break;
  }
  return value;
}

void FormatPlotValue(const PlotValue& value, shell::UnicodeString& out) {
  switch (value.GetKind()) {
    case PlotValue::kMinusInfinity:
      out.SetUtf16(u"-\u221E", 2);
      return;
    case PlotValue::kPlusInfinity:
      out.SetUtf16(u"\u221E", 1);
      return;
    case PlotValue::kUndefined:
      out = shell::UnicodeString("undefined");
      return;
  }
  char text[32];
  // Five significant digits are kept, so 3.14159265 prints as "3.1416" and 123456 as "1.2346e+05".
  std::snprintf(text, sizeof text, "%.5g", value.GetReal());
  out = shell::UnicodeString(text);
}

// Values of one kind compare by number. An undefined value is never less than, nor greater than, a
// value of another kind. Otherwise the kind codes order them: minus infinity, then finite, then
// plus infinity.
bool PlotValueLess(const PlotValue& a, const PlotValue& b) {
  if (a.GetKind() == b.GetKind()) return a.GetReal() < b.GetReal();
  if (a.IsKind(PlotValue::kUndefined) || b.IsKind(PlotValue::kUndefined)) return false;
  return a.GetKind() < b.GetKind();
}

bool PlotValueLess(double a, const PlotValue& b) { return PlotValueLess(PlotValue(a), b); }

bool PlotValueLess(const PlotValue& a, double b) { return PlotValueLess(a, PlotValue(b)); }

// Both kind and number must match; a NaN number never equals anything.
bool PlotValueEqual(const PlotValue& a, const PlotValue& b) {
  return a.GetKind() == b.GetKind() && a.GetReal() == b.GetReal();
}

bool PlotValueEqual(const PlotValue& a, double b) { return PlotValueEqual(a, PlotValue(b)); }

}  // namespace npoveq::plot
