// Private numeric helpers shared by the stack machine and the tree nodes.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace npoveq::algo {

/// Truncation toward zero that saturates at the int32 range (NaN gives 0),
/// where a plain cast would be undefined.
inline std::int32_t TruncToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

/// True for a finite whole number, without a library call.
inline bool IsFiniteWhole(double x) {
  if (!std::isfinite(x)) return false;
  // From 2^52 on every double is whole.
  if (std::fabs(x) >= 4503599627370496.0) return true;
  return static_cast<double>(static_cast<std::int64_t>(x)) == x;
}

/// The root of the largest square that divides floor(|x|): 72 gives 6, 7
/// gives 1, 0 gives 1; not-a-number stays not-a-number, infinity gives 1.
double LargestSquareFactorRoot(double x);

/// The number of '0' characters in x printed with "%.0f".
double CountZeroDigits(double x);

/// Scales `a` by 10 while `counter` is above 0 (counting down by 1), takes
/// floor(a + bias) and scales back the same number of times.
double RoundScaled(double a, double counter);

/// Appends ASCII text to UTF-16 text.
void AppendAscii(std::u16string& out, std::string_view text);

/// Reads the whole text as a decimal number: optional leading spaces, a
/// sign, digits with one '.', an optional exponent, trailing spaces. False
/// (and 0) for anything else, including an empty text.
bool ReadWholeDecimal(std::u16string_view text, double& value);

/// The value of the longest prefix of an ASCII digits-and-points text that
/// reads as a decimal number; 0 when none does.
double ReadDecimalPrefix(std::u16string_view digits);

}  // namespace npoveq::algo
