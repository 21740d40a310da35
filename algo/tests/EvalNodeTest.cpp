// Tests of the evaluation tree: values, the domain table, the power rule,
// error bits, text forms, continuity flags, operand links and variables.
#include "algo/EvalNode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "algo/ConvertHook.h"
#include "algo/ExpressionParser.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {
namespace {

// The double nearest pi, used to build the expected angles of the inverse functions.
constexpr double kPiValue = 3.141592653589793;

// Maps each UTF-16 unit below 128 to its ASCII character and every other unit to '#'. This keeps
// traces readable and makes text comparisons treat any two non-ASCII units alike.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '#';
  return out;
}

// A failed parse records a test failure naming the text but still returns the null pointer.
// Callers either skip it or dereference it directly.
std::unique_ptr<EvalNode> Parse(const std::u16string& text) {
  auto root = ParseExpression(text.c_str());
  EXPECT_TRUE(root) << Narrow(text);
  return root;
}

// Seeding the string with "stale" checks that AppendText replaces the contents rather than adding
// to them: no expected text in TextForms carries the seed.
std::u16string TextOf(EvalNode& node) {
  std::u16string text = u"stale";
  return node.AppendText(text);
}

// One expression in postfix code, its expected value and the exact error word it must leave; a
// case with an error usually expects the value 0.
struct ValueCase {
  std::u16string code;
  double value;
  std::uint16_t error;
};

// The word is cleared before each evaluation, so the expected bits come from that expression
// alone. The word is compared exactly, so one extra bit fails the case. Infinite expectations are
// compared exactly so the sign must match; finite ones allow 1e-9.
void CheckValues(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(Narrow(c.code));
    auto root = Parse(c.code);
    if (!root) continue;
    ClearEvalError();
    double value = root->Evaluate();
    EXPECT_EQ(GetEvalError(), c.error);
    if (std::isinf(c.value)) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_NEAR(value, c.value, 1e-9);
    }
  }
}

TEST(EvalNodeTest, ArithmeticAndRounding) {
  // In the code, 'e' separates two numbers and 'i' negates. For example, "2e8L" gives 3, the log
  // of 8 to base 2, and "7ie3m" gives -1, keeping the sign of -7. Rounding "2.5ie0d" gives -2, so
  // halves go up. Factorials of fractions step down by one: 2.5*1.5*0.5 = 1.875. "171!" and "0r"
  // set only the infinity bit, while the overflowing power "10e400^" also sets the range bit. 'z'
  // goes down: -0.5 gives -1 and -2.5 gives -3.
  CheckValues({
      {u"2e3+", 5, 0},
      {u"7e2-", 5, 0},
      {u"6e7*", 42, 0},
      {u"7e2/", 3.5, 0},
      {u"1e0/", 0, kEvalDomainError},
      {u"2e8L", 3, 0},
      {u"0e8L", 0, kEvalDomainError},
      {u"2e8iL", 0, kEvalDomainError},
      {u"7e3m", 1, 0},
      {u"7ie3m", -1, 0},
      {u"2.4999999999e1m", 1, 0},  // the rounding bias is a little above 0.5
      {u"12e18g", 6, 0},
      {u"1.5e3g", 1, 0},
      {u"2.345e2d", 2.35, 0},
      {u"2.5e0d", 3, 0},
      {u"2.5ie0d", -2, 0},
      {u"2.345e2.9d", 2.35, 0},  // the digits are truncated
      {u"1234.5e2Z", 1200, 0},
      {u"1234.5e2.5Z", 1200, 0},  // the digits are truncated
      {u"0e2Z", 0, 0},
      {u"0.012345e3Z", 0.0123, 0},
      {u"3i", -3, 0},
      {u"4r", 0.25, 0},
      {u"0r", HUGE_VAL, kEvalPlusInfinity},
      {u"10ie401^", -HUGE_VAL, kEvalRangeError | kEvalMinusInfinity},
      {u"0ir", HUGE_VAL, kEvalPlusInfinity},  // negating 0 gives 0, never -0
      {u"3i!", 1, 0},
      {u"5!", 120, 0},
      {u"2.5!", 1.875, 0},
      {u"0.5!", 0.5, 0},
      {u"171!", HUGE_VAL, kEvalPlusInfinity},
      {u"100.4n", 2, 0},
      {u"1000n", 3, 0},
      {u"105n", 1, 0},
      {u"0n", 1, 0},
      {u"72f", 6, 0},
      {u"12f", 2, 0},
      {u"7f", 1, 0},
      {u"0f", 1, 0},
      {u"0.5iz", -1, 0},
      {u"2.5iz", -3, 0},
      {u"3ip", 3, 0},
      {u"10e400^", HUGE_VAL, kEvalRangeError | kEvalPlusInfinity},
  });
}

TEST(EvalNodeTest, PowerRule) {
  // A negative base raised to a quotient of whole numbers is taken as a root after reducing the
  // fraction. 2/6 becomes 1/3, so (-8)^(2/6) = -2. An even denominator is a domain error. 0^0 is a
  // domain error, but 0 to a negative power gives 0. In "2e1e0/^", the quotient 1/0 yields 0 with
  // the domain bit, and then 2^0 gives 1 with that bit still set.
  CheckValues({
      {u"8ie1e3/^", -2, 0},  // (-8)^(1/3)
      {u"8ie2e3/^", 4, 0},   // (-8)^(2/3)
      {u"8ie2e6/^", -2, 0},  // 2/6 reduces to 1/3
      {u"8ie1e3i/^", -0.5, 0},
      {u"8e1e3/^", 2, 0},
      {u"8ie0.5^", 0, kEvalDomainError},
      {u"8ie1e2/^", 0, kEvalDomainError},  // even root of a negative
      {u"8ie2^", 64, 0},
      {u"0e1i^", 0, 0},
      {u"0e2^", 0, 0},
      {u"0e0^", 0, kEvalDomainError},     // 0^0, coded without errno
      {u"0e0e3/^", 0, kEvalDomainError},  // 0^(0/3)
      {u"2e10^", 1024, 0},
      {u"2e1e0/^", 1, kEvalDomainError},  // the quotient 1/0 is a domain error; 2^0 follows
      {u"3e1^", 3, 0},
      {u"1.5e2^", 2.25, 0},
      {u"1.5ie2^", 2.25, 0},
      // Squares that leave the normal range keep the power function's errors.
      {u"10e200^e2^", HUGE_VAL, kEvalRangeError | kEvalPlusInfinity},
      {u"10e200i^e2^", 0, kEvalRangeError},
  });
}

// What the power function gives for base ^ exponent (or exp for a power of
// e): the value and the error word its result would leave.
struct LibraryPower {
  // The result the library call produced.
  double value;
  // The bits that result maps to, built the way the evaluator's word is.
  std::uint16_t error;
};

// errno is cleared before the call so only this call's indicator is read. EDOM maps to the domain
// bit, ERANGE to the range bit, and an infinite result to the infinity bit of its sign.
LibraryPower Library(double (*function)(double, double), double a, double b) {
  errno = 0;
  double value = function(a, b);
  std::uint16_t error = 0;
  if (errno == EDOM) error |= kEvalDomainError;
  if (errno == ERANGE) error |= kEvalRangeError;
  if (std::isinf(value)) error |= value > 0 ? kEvalPlusInfinity : kEvalMinusInfinity;
  return {value, error};
}

// Cubes and fourth powers are taken by products, and powers of e by exp:
// the same doubles and error words as the library's functions give (the
// rows where plain products x*x*x or (x*x)*(x*x) would be one unit off are
// marked), including the results that leave the normal range.
TEST(EvalNodeTest, SmallWholePowersAndPowersOfEAsTheLibraryGivesThem) {
  // Each case holds the base both as code text and as the double it must read as; the two have to
  // agree for the comparison to mean anything.
  struct Case {
    std::u16string base;  // code text
    double x;
    int exponent;
  };
  // The first rows check exact rounding of products. The rows built from powers of ten overflow or
  // underflow, which checks that the evaluator then hands the case to the power function.
  const Case powers[] = {
      {u"2.3", 2.3, 3},      // x*x*x is one unit off
      {u"1.3i", -1.3, 3},    // so is this one
      {u"1.001", 1.001, 3},  // and this
      {u"1.37", 1.37, 3},
      {u"12.75", 12.75, 3},
      {u"0.25", 0.25, 3},
      {u"0.7", 0.7, 4},  // (x*x)*(x*x) is one unit off
      {u"1.37", 1.37, 4},
      {u"2.3i", -2.3, 4},
      {u"7.77", 7.77, 4},
      // Outside the products' range the power function decides.
      {u"10e200^", std::pow(10.0, 200), 3},
      {u"10e200^i", -std::pow(10.0, 200), 3},
      {u"10e100^", std::pow(10.0, 100), 4},
      {u"10e200i^", std::pow(10.0, -200), 3},
      {u"10e105i^", std::pow(10.0, -105), 3},
      {u"10e80i^", std::pow(10.0, -80), 4},
  };
  for (const Case& c : powers) {
    // The code is the base followed by " 3 ^" or " 4 ^"; for example "2.3 3 ^".
    std::u16string code = c.base + u" " + (c.exponent == 3 ? u"3" : u"4") + u" ^";
    SCOPED_TRACE(Narrow(code));
    auto root = Parse(code);
    if (!root) continue;
    LibraryPower expected = Library(std::pow, c.x, c.exponent);
    ClearEvalError();
    // EXPECT_EQ compares to the last bit, so a product one unit away from std::pow fails.
    EXPECT_EQ(root->Evaluate(), expected.value);
    EXPECT_EQ(GetEvalError(), expected.error);
  }

  // The double nearest e, used to compare pow on that double with exp.
  const double kEValue = 2.718281828459045;
  struct ExpCase {
    std::u16string exponent;  // code text
    double u;
  };
  // The exponents run from ordinary values to the ends of the double range on both sides: 709.5
  // against 710, and -745 against -746 and -1000.
  const ExpCase exps[] = {
      {u"1", 1},         {u"0.5", 0.5}, {u"2.5", 2.5},   {u"1.25i", -1.25}, {u"10", 10},       {u"100", 100},
      {u"709.5", 709.5}, {u"710", 710}, {u"745i", -745}, {u"746i", -746},   {u"1000i", -1000},
  };
  for (const ExpCase& c : exps) {
    std::u16string code = u"\u212F " + c.exponent + u" ^";
    SCOPED_TRACE(Narrow(code));
    auto root = Parse(code);
    if (!root) continue;
    // The lambda ignores its first argument so that exp fits Library's two-argument signature.
    LibraryPower expected = Library([](double, double u) { return std::exp(u); }, 0, c.u);
    LibraryPower viaPow = Library(std::pow, kEValue, c.u);
    ClearEvalError();
    double value = root->Evaluate();
    EXPECT_EQ(value, expected.value);
    EXPECT_EQ(GetEvalError(), expected.error);
    // The power of the double nearest e sets the same bits and differs only
    // far past the digits an answer check compares.
    EXPECT_EQ(viaPow.error, expected.error);
    // The ratio is checked only for normal results. A zero or infinite value makes the ratio
    // meaningless, and a subnormal one holds too few bits for 1e-13.
    if (std::isnormal(value)) {
      EXPECT_NEAR(viaPow.value / value, 1, 1e-13);
    }
  }
}

TEST(EvalNodeTest, QuotientExponentFollowsItsOperands) {
  // The same tree evaluated at two plot values: (-8)^(x/3).
  auto root = Parse(u"8ie\u001651e3/^");
  // Repeating x = 1 after x = 2 checks that nothing from an earlier plot value is reused.
  // (-8)^(x/3) gives -2, 4, -2 and 16.
  for (double x : {1.0, 2.0, 1.0, 4.0}) {
    SCOPED_TRACE(x);
    SetEvalXY(x);
    ClearEvalError();
    EXPECT_NEAR(root->Evaluate(), std::pow(-2.0, x), 1e-9);
    EXPECT_EQ(GetEvalError(), 0);
  }
  // The plot value is shared by every evaluation, so it is reset for the tests that follow.
  SetEvalXY(0);
}

TEST(EvalNodeTest, DomainTable) {
  const double halfPi = kPiValue / 2;
  // Outside a domain the result is 0 with the domain bit, and the end points count as inside: "1S"
  // gives pi/2 and "1C" gives 0. "0K" and "1Q" lie inside their domains yet give +infinity with
  // only the infinity bit. "0u" gives infinity with no bit at all.
  CheckValues({
      // asin, acos and acosh take their end points as the stack machine does.
      {u"1S", halfPi, 0},
      {u"1iS", -halfPi, 0},
      {u"0.5S", std::asin(0.5), 0},
      {u"2S", 0, kEvalDomainError},
      {u"1C", 0, 0},
      {u"1iC", kPiValue, 0},
      {u"0.5C", std::acos(0.5), 0},
      {u"1.5iC", 0, kEvalDomainError},
      {u"1R", 0, 0},
      {u"2R", std::acosh(2.0), 0},
      {u"0.5R", 0, kEvalDomainError},
      {u"2iB", std::atan(1 / std::sqrt(3.0)) - kPiValue, 0},
      {u"1B", halfPi, 0},
      {u"0.5B", 0, kEvalDomainError},
      {u"2J", std::acos(0.5), 0},
      {u"0.5J", 0, kEvalDomainError},
      {u"0b", 0, kEvalDomainError},
      {u"0h", 0, kEvalDomainError},
      {u"0N", 0, kEvalDomainError},
      {u"0.5Q", std::atanh(0.5), 0},
      {u"2Q", 0, kEvalDomainError},
      {u"1Q", HUGE_VAL, kEvalPlusInfinity},
      {u"2U", 0.5 * std::log(3.0), 0},
      {u"0.5U", 0, kEvalDomainError},
      {u"1U", 0, kEvalDomainError},
      {u"1V", std::asinh(1.0), 0},
      {u"0V", 0, kEvalDomainError},
      {u"1K", 0, 0},
      {u"0K", HUGE_VAL, kEvalPlusInfinity},  // 0 is inside the domain
      {u"0.5iK", 0, kEvalDomainError},
      {u"2K", 0, kEvalDomainError},
      {u"1iD", 0, kEvalDomainError},
      {u"0D", 0, 0},
      {u"0l", 0, kEvalDomainError},
      {u"1il", 0, kEvalDomainError},
      {u"1H", kPiValue / 4, 0},
      {u"1Y", std::asinh(1.0), 0},
      {u"1y", std::sinh(1.0), 0},
      {u"1T", std::cosh(1.0), 0},
      {u"1q", std::tanh(1.0), 0},
      {u"1u", 1 / std::tanh(1.0), 0},
      {u"0u", HUGE_VAL, 0},  // the quotient is not guarded
      {u"1k", 1 / std::cosh(1.0), 0},
      {u"1N", 1 / std::sinh(1.0), 0},
      {u"1s", std::sin(1.0), 0},
      {u"1c", std::cos(1.0), 0},
      {u"1t", std::tan(1.0), 0},
      {u"1a", std::atan(1.0), 0},
      {u"1b", 1 / std::sin(1.0), 0},
      {u"1j", 1 / std::cos(1.0), 0},
      {u"1h", 1 / std::tan(1.0), 0},
      {u"1000y", HUGE_VAL, kEvalRangeError | kEvalPlusInfinity},
  });
}

TEST(EvalNodeTest, TextForms) {
  struct Case {
    std::u16string code;
    std::u16string text;
  };
  // Two-operand forms parenthesize each operand, and U+2212 prints as '-'. Rounding shows the
  // digits negated, or omits them when they are 0. Numbers print with at most six decimals, so
  // 0.0000001 prints as 0 and pi as 3.141593.
  const Case cases[] = {
      {u"1e0/", u"(1) / (0)"},
      {u"2e3+", u"(2) + (3)"},
      {u"2e3-", u"(2) - (3)"},
      {u"2e3\u2212", u"(2) - (3)"},
      {u"2e3*", u"(2) * (3)"},
      {u"2e3^", u"(2) ^ (3)"},
      {u"2e8L", u"log(8) / log(2)"},
      {u"7e3m", u"mod((7),(3))"},
      {u"12e18g", u"gfc((12),(18))"},
      {u"2.345e2d", u"round(2.345, -2)"},
      {u"2.5e0d", u"round(2.5)"},
      {u"1234.5e2Z", u"sigdig:2(1234.5)"},
      {u"4D", u"sqrt(4)"},
      {u"4i", u"-(4)"},
      {u"4r", u"1/(4)"},
      {u"4!", u"4!"},
      {u"4l", u"ln(4)"},
      {u"4S", u"asin(4)"},
      {u"4z", u"trunc(4)"},
      {u"4n", u"zeros(4)"},
      {u"4f", u"factor(4)"},
      {u"\u00165", u"v5"},
      {u"0.1", u"0.1"},
      {u"0.0000001", u"0"},
      {u"100", u"100"},
      {u"\u03c0", u"3.141593"},
      {u"2.5", u"2.5"},
      {u"1e2e3+*", u"(1) * ((2) + (3))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.code));
    auto root = Parse(c.code);
    if (!root) continue;
    // Both sides are narrowed, so any non-ASCII unit in either text compares as '#'.
    EXPECT_EQ(Narrow(TextOf(*root)), Narrow(c.text));
  }
}

TEST(EvalNodeTest, SumAndLogarithmKeepTheSecondOperandInTheFirstLink) {
  struct Case {
    std::u16string code;
    double left;
    double right;
  };
  // For "2e3+" the first link evaluates to 3 and the second to 2, and "2e8L" is swapped the same
  // way. The other four codes keep their operands in reading order.
  for (Case c : {Case{u"2e3+", 3, 2}, Case{u"2e8L", 8, 2}, Case{u"2e3-", 2, 3}, Case{u"2e3/", 2, 3},
                 Case{u"2e3^", 2, 3}, Case{u"2e3*", 2, 3}}) {
    SCOPED_TRACE(Narrow(c.code));
    auto root = Parse(c.code);
    // The static_cast relies on each code parsing to a two-operand root.
    auto& binary = static_cast<EvalBinaryNode&>(*root);
    EXPECT_EQ(binary.Left()->Evaluate(), c.left);
    EXPECT_EQ(binary.Right()->Evaluate(), c.right);
  }
}

TEST(EvalNodeTest, ContinuityFlags) {
  struct Case {
    std::u16string code;
    int flag;
  };
  // A node is 1 only when its own operation joins points and every operand is 1. Division, power,
  // mod, the logarithm, reciprocal and factorial give 0 even for "x 1 /". An if-then-else gives 1
  // even with a 1/0 branch.
  const Case cases[] = {
      {u"2e3+", 1},
      {u"1e0/", 0},
      {u"\u001651s", 1},
      {u"\u001651t", 0},
      {u"\u001651ts", 0},
      {u"\u001651e2^", 0},
      {u"\u001651e1+", 1},
      {u"\u001651e1/e1+", 0},
      {u"12e18g", 1},
      {u"1e0/e2g", 0},
      {u"2e3m", 0},
      {u"2e8L", 0},
      {u"(1<2?1e0/:0)", 1},
      {u"4!", 0},
      {u"4r", 0},
      {u"4i", 1},
      {u"4D", 1},
      {u"4l", 0},
      {u"4R", 1},
      {u"4u", 0},
      {u"1e\u001651e1/+", 0},  // a sum needs both operands, the second too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.code));
    auto root = Parse(c.code);
    if (root) {
      EXPECT_EQ(root->IsContinuous(), c.flag);
    }
  }

  // Every function either follows its operand or never joins the points.
  for (char16_t code : std::u16string(u"scaHJyTqkYRDpinfz")) {
    SCOPED_TRACE(Narrow(std::u16string(1, code)));
    EXPECT_EQ(Parse(std::u16string(u"4") + code)->IsContinuous(), 1);
    EXPECT_EQ(Parse(std::u16string(u"1e0/") + code)->IsContinuous(), 0);
  }
  // These codes give 0 even over a constant.
  for (char16_t code : std::u16string(u"tSCBbjhuNQUVKlr!")) {
    SCOPED_TRACE(Narrow(std::u16string(1, code)));
    EXPECT_EQ(Parse(std::u16string(u"4") + code)->IsContinuous(), 0);
  }
}

void SubstituteVariableFive(shell::UnicodeString& text) {
  // The hook sees the variable's text as "\v5". Its trailing space shows the text is still read as
  // 2.5. Any other variable gets text that is not a number, and that evaluates to 0.
  text = shell::UnicodeString(text == shell::UnicodeString(u"\\v5") ? "2.5 " : "not a number");
}

// A nonzero plot value wins over the hook, as x = -1 shows. A zero plot value sends every variable
// to the hook, or to 0 without one. SetConvertHook returns the hook it replaced, which is how the
// original is restored.
TEST(EvalNodeTest, VariablesFollowThePlotValueOrTheHook) {
  auto root = Parse(u"\u00165");
  SetEvalXY(3);
  EXPECT_EQ(root->Evaluate(), 3);
  SetEvalXY(0);
  EXPECT_EQ(root->Evaluate(), 0) << "no hook installed";
  ConvertHookProc previous = SetConvertHook(SubstituteVariableFive);
  EXPECT_EQ(root->Evaluate(), 2.5);
  auto other = Parse(u"\u00166");
  EXPECT_EQ(other->Evaluate(), 0);
  SetEvalXY(-1);
  EXPECT_EQ(root->Evaluate(), -1);
  EXPECT_EQ(SetConvertHook(previous), SubstituteVariableFive);
  SetEvalXY(0);
}

// Bits from separate evaluations are ORed together and stay until ClearEvalError.
TEST(EvalNodeTest, ErrorWordAccumulatesUntilCleared) {
  auto divide = Parse(u"1e0/");
  auto infinite = Parse(u"0r");
  ClearEvalError();
  divide->Evaluate();
  infinite->Evaluate();
  EXPECT_EQ(GetEvalError(), kEvalDomainError | kEvalPlusInfinity);
  ClearEvalError();
  EXPECT_EQ(GetEvalError(), 0);
}

// CheckMathResult returns its argument unchanged and ORs bits for errno and for infinities. It
// leaves errno set, whereas ClearEvalError resets errno to 0 as well. An infinity with errno 0
// sets only the infinity bit.
TEST(EvalNodeTest, CheckMathResultReadsErrnoAndInfinities) {
  ClearEvalError();
  errno = EDOM;
  EXPECT_EQ(CheckMathResult(1.5), 1.5);
  EXPECT_EQ(GetEvalError(), kEvalDomainError);
  EXPECT_EQ(errno, EDOM) << "the indicator is not cleared";
  ClearEvalError();
  EXPECT_EQ(errno, 0);
  errno = ERANGE;
  CheckMathResult(-HUGE_VAL);
  EXPECT_EQ(GetEvalError(), kEvalRangeError | kEvalMinusInfinity);
  ClearEvalError();
  CheckMathResult(HUGE_VAL);
  EXPECT_EQ(GetEvalError(), kEvalPlusInfinity);
  ClearEvalError();
}

TEST(EvalNodeTest, Helpers) {
  // EvalGcd(1071, 462) follows the remainders 1071 = 2*462 + 147, then 462 = 3*147 + 21, then 147
  // = 7*21, giving 21. Note the asymmetry: (0, 5) gives 5, but (5, 0) gives 1. Fractions and
  // infinities give 1.
  EXPECT_EQ(EvalGcd(12, 18), 6);
  EXPECT_EQ(EvalGcd(-12, 18), 6);
  EXPECT_EQ(EvalGcd(0, 5), 5);
  EXPECT_EQ(EvalGcd(5, 0), 1);
  EXPECT_EQ(EvalGcd(1.5, 3), 1);
  EXPECT_EQ(EvalGcd(HUGE_VAL, 2), 1);
  EXPECT_EQ(EvalGcd(1e300, 3e299), 1e299);
  // Whole-number steps below 2^26 and double steps above give the same divisors.
  const double big = 67108864.0;  // 2^26
  EXPECT_EQ(EvalGcd(big * 6, big * 4), big * 2);
  EXPECT_EQ(EvalGcd(big - 1, (big - 1) / 3), (big - 1) / 3);
  EXPECT_EQ(EvalGcd(2147483647.0, 2147483646.0), 1);
  EXPECT_EQ(EvalGcd(1071, 462), 21);
  EXPECT_EQ(EvalSign(0), 0);
  EXPECT_EQ(EvalSign(-3), -1);
  EXPECT_EQ(EvalSign(2), 1);
  // NaN has sign 0, below-domain acosh gives 0, and a negative factorial gives 1.
  EXPECT_EQ(EvalSign(NAN), 0);
  EXPECT_EQ(EvalAcosh(0.5), 0);
  EXPECT_EQ(EvalAcosh(1), 0);
  EXPECT_NEAR(EvalAcosh(2), std::acosh(2.0), 1e-12);
  EXPECT_NEAR(EvalAsinh(-2), std::asinh(-2.0), 1e-12);
  EXPECT_EQ(EvalFactorial(-3), 1);
  EXPECT_EQ(EvalFactorial(0), 1);
  EXPECT_TRUE(std::isinf(EvalFactorial(1e300)));
}

TEST(EvalNodeTest, SetValueOnlyChangesNumbers) {
  auto number = Parse(u"2");
  number->SetValue(7);
  EXPECT_EQ(number->Evaluate(), 7);
  auto sum = Parse(u"2e3+");
  sum->SetValue(7);
  EXPECT_EQ(sum->Evaluate(), 5);
}

}  // namespace
}  // namespace npoveq::algo

namespace npoveq::algo {
namespace {

TEST(EvalNodeTest, TextFormIntoAUnicodeString) {
  auto root = Parse(u"2e8L");
  shell::UnicodeString text("stale");
  // AppendText on a UnicodeString returns a reference to that same object, and it replaces
  // "stale".
  EXPECT_EQ(&root->AppendText(text), &text);
  EXPECT_TRUE(text == shell::UnicodeString("log(8) / log(2)"));
}

TEST(ConvertHookTest, CleanEvalTextLowersAndDropsSpaces) {
  shell::UnicodeString text(u"Sin (X) + \u03c0 Y");
  // ASCII letters are lowered and spaces removed, while pi is kept. The same call works on
  // std::u16string.
  CleanEvalText(text);
  EXPECT_TRUE(text == shell::UnicodeString(u"sin(x)+\u03c0y"));
  std::u16string plain = u" A B ";
  CleanEvalText(plain);
  EXPECT_EQ(plain, u"ab");
}

}  // namespace
}  // namespace npoveq::algo
