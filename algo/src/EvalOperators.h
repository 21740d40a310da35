// The operators and functions of the evaluator language as small structs:
// each says how to compute, guard and write one code; the tree's node
// templates are instantiated over them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "EvalState.h"
#include "MathRules.h"
#include "algo/EvalNode.h"
#include "algo/RealMath.h"

namespace npoveq::algo::eval_ops {

using eval_state::Domain;
using eval_state::Guard;

inline constexpr double kHalfPi = kPi / 2;

// e^x as exp(x). The power of the constant e would raise the double nearest
// e, a little below e; exp raises e itself. The error bits are the same for
// every x (overflow, underflow, infinities, not-a-number), and the values
// differ only from the 16th significant digit on (by x times 5.3e-17,
// relatively), far inside the 10 decimal places an answer check rounds to.
inline double ExpOf(double x) { return std::exp(x); }

// ---------------------------------------------------------------------------
// One-operand codes. kFollows: the node's continuity is its operand's,
// else 0.

#define NPOVEQ_UNARY_OP(Name, code, prefix, suffix, follows, ...)        \
  struct Name {                                                          \
    static constexpr char16_t kCode = code;                              \
    static constexpr bool kFollows = follows;                            \
    static constexpr std::u16string_view kPrefix = prefix;               \
    static constexpr std::u16string_view kSuffix = suffix;               \
    [[gnu::always_inline]] static double Value(double x) { __VA_ARGS__ } \
  };

NPOVEQ_UNARY_OP(Sin, u's', u"sin(", u")", true, return Guard(std::sin(x));)
NPOVEQ_UNARY_OP(Cos, u'c', u"cos(", u")", true, return Guard(std::cos(x));)
NPOVEQ_UNARY_OP(Tan, u't', u"tan(", u")", false, return Guard(std::tan(x));)
NPOVEQ_UNARY_OP(Atan, u'a', u"atan(", u")", true, return Guard(std::atan(x));)
// asin(±1) and acos(±1) are answers, not domain errors: the calculation
// stack machine gives pi/2, 0 and pi there, and both evaluators must agree.
// At ±1 the formula meets atan(±infinity) and gives those values exactly.
NPOVEQ_UNARY_OP(Asin, u'S', u"asin(", u")", false, if (!(std::fabs(x) <= 1)) return Domain();
                return Guard(std::atan(x / std::sqrt(1 - x * x)));)
NPOVEQ_UNARY_OP(Acos, u'C', u"acos(", u")", false, x = Guard(x); if (!(std::fabs(x) <= 1)) return Domain();
                return Guard(kHalfPi - std::atan(x / std::sqrt(1 - x * x)));)
NPOVEQ_UNARY_OP(Acot, u'H', u"acot(", u")", true, return Guard(kHalfPi - std::atan(x));)
NPOVEQ_UNARY_OP(Acsc, u'B', u"acsc(", u")", false, if (!(std::fabs(x) >= 1)) return Domain();
                return Guard(std::atan(1 / std::sqrt(x * x - 1)) + (EvalSign(x) - 1) * kHalfPi);)
NPOVEQ_UNARY_OP(Asec, u'J', u"asec(", u")", true, if (!(std::fabs(x) >= 1)) return Domain();
                return Guard(std::atan(std::sqrt(x * x - 1)) + (EvalSign(x) - 1) * kHalfPi);)
NPOVEQ_UNARY_OP(Csc, u'b', u"csc(", u")", false, double s = std::sin(x); if (s == 0) return Domain();
                return Guard(1 / s);)
NPOVEQ_UNARY_OP(Sec, u'j', u"sec(", u")", false, return Guard(1 / std::cos(x));)
NPOVEQ_UNARY_OP(Cot, u'h', u"cot(", u")", false, double t = std::tan(x); if (t == 0) return Domain();
                return Guard(1 / t);)
NPOVEQ_UNARY_OP(Sinh, u'y', u"sinh(", u")", true, return Guard((ExpOf(x) - ExpOf(-x)) * 0.5);)
NPOVEQ_UNARY_OP(Cosh, u'T', u"cosh(", u")", true, return Guard((ExpOf(x) + ExpOf(-x)) * 0.5);)
NPOVEQ_UNARY_OP(Tanh, u'q', u"tanh(", u")", true, double up = ExpOf(x); double down = ExpOf(-x);
                return Guard((up - down) * 0.5) / ((up + down) * 0.5);)
NPOVEQ_UNARY_OP(Coth, u'u', u"coth(", u")", false, double up = ExpOf(x); double down = ExpOf(-x);
                return Guard((up + down) * 0.5) / ((up - down) * 0.5);)
NPOVEQ_UNARY_OP(Csch, u'N', u"csch(", u")", false, if (x == 0) return Domain();
                return Guard(2 / (ExpOf(x) - ExpOf(-x)));)
NPOVEQ_UNARY_OP(Sech, u'k', u"sech(", u")", true, return Guard(2 / (ExpOf(x) + ExpOf(-x)));)
NPOVEQ_UNARY_OP(Asinh, u'Y', u"asinh(", u")", true, return Guard(std::log(std::sqrt(x * x + 1) + x));)
// acosh(1) = 0 is an answer, as in the calculation stack machine.
NPOVEQ_UNARY_OP(Acosh, u'R', u"acosh(", u")", true, if (!(x >= 1)) return Domain();
                return Guard(std::log(std::sqrt(x * x - 1) + x));)
NPOVEQ_UNARY_OP(Atanh, u'Q', u"atanh(", u")", false, if (!(std::fabs(x) <= 1)) return Domain();
                return Guard(0.5 * std::log((1 + x) / (1 - x)));)
NPOVEQ_UNARY_OP(Acoth, u'U', u"acoth(", u")", false, if (!(std::fabs(x) > 1)) return Domain();
                return Guard(0.5 * std::log((1 + x) / (x - 1)));)
NPOVEQ_UNARY_OP(Acsch, u'V', u"acsch(", u")", false, if (x == 0) return Domain();
                return Guard(std::log((1 + EvalSign(x) * std::sqrt(1 + x * x)) / x));)
NPOVEQ_UNARY_OP(Asech, u'K', u"asech(", u")", false, if (!(x >= 0 && x <= 1)) return Domain();
                return Guard(std::log((std::sqrt(1 - x * x) + 1) / x));)
NPOVEQ_UNARY_OP(Sqrt, u'D', u"sqrt(", u")", true, if (!(x >= 0)) return Domain(); return Guard(std::sqrt(x));)
NPOVEQ_UNARY_OP(Ln, u'l', u"ln(", u")", false, if (!(x > 0)) return Domain(); return Guard(std::log(x));)
NPOVEQ_UNARY_OP(Abs, u'p', u"abs(", u")", true, return Guard(std::fabs(x));)
NPOVEQ_UNARY_OP(Negate, u'i', u"-(", u")", true, x = Guard(x); return x == 0 ? 0.0 : -x;)
NPOVEQ_UNARY_OP(Reciprocal, u'r', u"1/(", u")", false, return Guard(1 / x);)
NPOVEQ_UNARY_OP(FactorialOp, u'!', u"", u"!", false, return Guard(EvalFactorial(x));)
NPOVEQ_UNARY_OP(Zeros, u'n', u"zeros(", u")", true, return CountZeroDigits(x);)
NPOVEQ_UNARY_OP(Factor, u'f', u"factor(", u")", true, return LargestSquareFactorRoot(x);)
NPOVEQ_UNARY_OP(Trunc, u'z', u"trunc(", u")", true, return std::floor(x);)

#undef NPOVEQ_UNARY_OP

// ---------------------------------------------------------------------------
// Two-operand codes. a and b are the operands in code-text order.

enum class Flow { Never, Both, First };

// "(" a ") op (" b ")"
template <char16_t kOperator>
void WriteInfix(std::u16string& out, EvalNode& a, EvalNode& b) {
  out += u'(';
  a.WriteText(out);
  out += u") ";
  out += kOperator;
  out += u" (";
  b.WriteText(out);
  out += u')';
}

// name "((" a "),(" b "))"
inline void WriteFunctionOfTwo(std::u16string& out, std::u16string_view name, EvalNode& a, EvalNode& b) {
  out += name;
  out += u"((";
  a.WriteText(out);
  out += u"),(";
  b.WriteText(out);
  out += u"))";
}

struct Sum {
  static constexpr char16_t kCode = u'+';
  static constexpr bool kSwapped = true;
  static constexpr Flow kFlow = Flow::Both;
  static double Value(double a, double b) { return Guard(a + b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'+'>(out, a, b); }
};

struct Difference {
  static constexpr char16_t kCode = u'-';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Both;
  static double Value(double a, double b) { return Guard(a - b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'-'>(out, a, b); }
};

struct Product {
  static constexpr char16_t kCode = u'*';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Both;
  static double Value(double a, double b) { return Guard(a * b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'*'>(out, a, b); }
};

struct Quotient {
  static constexpr char16_t kCode = u'/';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Never;
  [[gnu::always_inline]] static double Value(double a, double b) {
    if (b == 0) return Domain();
    return Guard(a / b);
  }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteInfix<u'/'>(out, a, b); }
};

struct Logarithm {
  static constexpr char16_t kCode = u'L';
  static constexpr bool kSwapped = true;
  static constexpr Flow kFlow = Flow::Never;
  static double Value(double a, double b) {
    if (!(a > 0 && b > 0)) return Domain();
    return Guard(std::log(b) / std::log(a));
  }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    out += u"log(";
    b.WriteText(out);
    out += u") / log(";
    a.WriteText(out);
    out += u')';
  }
};

struct Modulo {
  static constexpr char16_t kCode = u'm';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::Never;
  static double Value(double a, double b) { return std::floor(std::fmod(a, b) + kRoundingBias); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteFunctionOfTwo(out, u"mod", a, b); }
};

struct Gcd {
  static constexpr char16_t kCode = u'g';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::First;
  static double Value(double a, double b) { return EvalGcd(a, b); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) { WriteFunctionOfTwo(out, u"gfc", a, b); }
};

struct Round {
  static constexpr char16_t kCode = u'd';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::First;
  static double Value(double a, double b) { return RoundScaled(a, TruncToInt32(b)); }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    std::u16string digits;
    b.WriteText(digits);
    out += u"round(";
    a.WriteText(out);
    if (digits != u"0") {
      out += u", -";
      out += digits;
    }
    out += u')';
  }
};

struct SignificantDigits {
  static constexpr char16_t kCode = u'Z';
  static constexpr bool kSwapped = false;
  static constexpr Flow kFlow = Flow::First;
  static double Value(double a, double b) {
    double n = TruncToInt32(b);
    if (a == 0) return 0;
    double p = std::floor(std::log(std::fabs(a)) / std::log(10.0)) - n + 1;
    double s = std::pow(10.0, p);
    return std::floor(a / s + kRoundingBias) * s;
  }
  static void Write(std::u16string& out, EvalNode& a, EvalNode& b) {
    out += u"sigdig:";
    b.WriteText(out);
    out += u'(';
    a.WriteText(out);
    out += u')';
  }
};

inline bool IsWhole32(double x) {
  return x >= -2147483648.0 && x <= 2147483647.0 && static_cast<std::int32_t>(x) == x;
}

/// The rounding error of the product a * b (which rounded to `product`),
/// exactly, by Dekker's splitting into 26-bit halves: products and sums
/// only, no library call. Exact while no partial product overflows or
/// leaves the normal range.
inline double ProductError(double a, double b, double product) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  double aSplit = kSplitter * a;
  double aHigh = aSplit - (aSplit - a);
  double aLow = a - aHigh;
  double bSplit = kSplitter * b;
  double bHigh = bSplit - (bSplit - b);
  double bLow = b - bHigh;
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

/// base^3 (or base^4 when `fourth`) by products, with the rounding errors of
/// the products carried along, so that the result is the correctly rounded
/// power in all but about one case in a thousand, where it is one unit in
/// the last place away (as the power function may be). For 2^-200 < |base|
/// < 2^200 only, where every partial result is a normal number.
inline double SmallWholePower(double base, bool fourth) {
  double square = base * base;
  double squareError = ProductError(base, base, square);
  if (fourth) {
    double power = square * square;
    return power + (ProductError(square, square, power) + 2 * square * squareError);
  }
  double power = square * base;
  return power + (ProductError(square, base, power) + squareError * base);
}

/// base ^ exponent once a quotient exponent has been applied.
inline double PowerOf(double base, double exponent) {
  if (base == 0) {
    // 0^0 is undefined; the C library answers 1 without an error.
    if (exponent == 0) return Domain();
    return 0;
  }
  if (base < 0 && std::floor(exponent) != exponent) return Domain();
  // x^1 is x, exactly as the power function gives it, and without errno.
  if (exponent == 1) return Guard(base);
  if (exponent == 2) {
    // The square is the commonest power. A product is correctly rounded,
    // and while it stays a normal number the library power function would
    // neither overflow nor underflow, so the error word is the same.
    double square = base * base;
    if (std::isnormal(square)) return Guard(square);
  }
  if (exponent == 3 || exponent == 4) {
    // Cubes and fourth powers well inside the normal range: the library
    // power function could set no error there either.
    double magnitude = std::fabs(base);
    if (magnitude > 0x1p-200 && magnitude < 0x1p200) return Guard(SmallWholePower(base, exponent == 4));
  }
  if (base == kE) return Guard(ExpOf(exponent));
  return Guard(std::pow(base, exponent));
}

}  // namespace npoveq::algo::eval_ops
