// Small numeric rules shared by the calculation stack machine, variable
// generation and number formatting.
#pragma once

namespace npoveq::algo {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kE = 2.718281828459045;
/// Rounding adds this bias before floor, not 0.5, so values a hair below
/// one half (after binary conversion) still round up.
inline constexpr double kRoundingBias = 0.5000000005;

/// Greatest common divisor of |a| and |b| by repeated remainders; 1 when |a|
/// is 0, |a| when |b| is 0. Works on non-whole values too (1.5, 0.5 gives 0.5).
double RealGcd(double a, double b);

/// floor(x * 10^5 + bias) / 10^5, scaling one power of ten at a time.
void RoundToFiveDecimals(double& x);

}  // namespace npoveq::algo
