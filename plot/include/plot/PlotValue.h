// Plot values: a real number or minus infinity, plus infinity or undefined,
// the extended real line on which plot bounds and samples live; their
// reading from texts, their text form and their order.
#pragma once

#include <cstdint>

#include "algo/RelationCodes.h"
#include "base/UnicodeString.h"

namespace npoveq::plot {

class PlotValue {
 public:
  enum Kind : std::int32_t { kMinusInfinity = 0, kFinite = 1, kPlusInfinity = 2, kUndefined = 3 };

  /// Finite 0.
  PlotValue() = default;
  /// Finite `value`.
  explicit PlotValue(double value) : number(value) {}

  /// Makes the value finite.
  void SetReal(double value);
  /// Any kind but finite sets the number to 0; a kind outside 0 .. 3 (from
  /// a damaged stream) becomes undefined.
  void SetKind(std::int32_t newKind);
  bool IsKind(std::int32_t someKind) const { return kind == someKind; }
  std::int32_t GetKind() const { return kind; }
  /// The number; 0 unless finite.
  double GetReal() const { return number; }
  void Assign(const PlotValue& other) { *this = other; }

 private:
  std::int32_t kind = kFinite;
  double number = 0;
};

/// "∞" is plus infinity, "-∞" (either minus sign) minus infinity. Otherwise
/// the text is evaluated: with `convert` as display math, else as evaluator
/// code as it stands. A text that does not parse is undefined; an evaluation
/// error word of 2 gives plus infinity, 4 minus infinity, any other undefined.
PlotValue ParsePlotValue(const shell::UnicodeString& text, bool convert);

/// Finite values "%.5g"; "-∞", "∞", "undefined".
void FormatPlotValue(const PlotValue& value, shell::UnicodeString& out);

/// Minus infinity < finite < plus infinity; undefined values and two
/// infinities of the same sign are never less.
bool PlotValueLess(const PlotValue& a, const PlotValue& b);
bool PlotValueLess(double a, const PlotValue& b);
bool PlotValueLess(const PlotValue& a, double b);
/// Same kind and same number.
bool PlotValueEqual(const PlotValue& a, const PlotValue& b);
bool PlotValueEqual(const PlotValue& a, double b);

// The relation and connective codes live with the parser that reads them.
using algo::ConnectiveChar;
using algo::RelationChar;
using algo::RelationText;

}  // namespace npoveq::plot
