// Tests of the calculation stack machine: codes, statistics, rounding,
// significant digits, terminators and messages.
#include "algo/CalcStackMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "algo/CalcMessages.h"
#include "algo/RealMath.h"
#include "algo/VariableTable.h"
#include "algo/testing/CalcMessageLog.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::algo {
namespace {

// Drains the message log and keeps, in order, only the texts not marked debug-only.
std::vector<std::string> ShownMessages() {
  std::vector<std::string> shown;
  for (const auto& m : testing::TakeCalcMessages()) {
    if (!m.debugOnly) shown.push_back(m.text);
  }
  return shown;
}

class CalcStackMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TakeCalcMessages();
    SetCalcMessagesQuiet(false);
  }
  void TearDown() override { SetCalcMessagesQuiet(false); }

  // Evaluates `text` and returns the offset of the returned terminator.
  long Run(const std::u16string& text) {
    // Evaluate returns the terminator it stopped on; for "3 4 +" with no terminator that is the
    // closing zero, offset 5.
    const char16_t* end = Evaluate(text.c_str(), table);
    return end - text.c_str();
  }

  VariableTable table;
};

TEST_F(CalcStackMachineTest, ValuesOfCodes) {
  struct Case {
    std::u16string text;
    double expected;
  };
  const double pi = kPi;
  // Each text is postfix: operands, then a code. Worked checks: "0 7 - 3 m" gives -1, so the
  // remainder keeps the dividend's sign; "72 f" gives 6 because 72 = 6 * 6 * 2, and "2205 f" gives
  // 21 because 2205 = 21 * 21 * 5; "2 e 3 o 4 O ± + +" sums to 9, so e, o, O and ± leave their
  // operands unchanged.
  const Case cases[] = {
      {u"3 4 +", 7},
      {u"10 4 -", 6},
      {u"10 4 \u2212", 6},
      {u"6 7 *", 42},
      {u"7 2 /", 3.5},
      {u"2 10 ^", 1024},
      {u"0 0 ^", 1},  // the library power function; only the tree makes it an error
      {u"2 8 L", 3},
      {u"7 3 m", 1},
      {u"0 7 - 3 m", -1},
      {u"2.4999999999 1 m", 1},  // the rounding bias is a little above 0.5
      {u"12 18 g", 6},
      {u"0 5 g", 1},
      {u"1.5 0.5 g", 0.5},
      {u"12.3456 2 d", 12.35},
      {u"2.5 0 d", 3},
      {u"0 2.5 - 0 d", -2},
      {u"2.345 1.5 d", 2.35},  // the counter 1.5, 0.5 scales twice (a whole 1 would give 2.3)
      {u"1 2 x -", 1},
      {u"5 !", 120},
      {u"5.9 !", 120},
      {u"0 !", 1},
      {u"0 3 - p", 3},
      {u"0 i", 0},
      {u"3 i", -3},
      {u"4 r", 0.25},
      {u"0 2.5 - z", -3},
      {u"16 D", 4},
      {u"1000 n", 3},
      {u"105 n", 1},
      {u"72 f", 6},
      {u"12 f", 2},
      {u"7 f", 1},
      {u"0 f", 1},
      {u"2205 f", 21},
      {u"2000012000018 f", 1000003},  // 2 times the square of a prime above the cube root
      {u"1 S", pi / 2},
      {u"0 1 - S", -pi / 2},
      {u"1 C", 0},
      {u"0 1 - C", pi},
      {u"0 H", pi / 2},
      {u"1 B", pi / 2},
      {u"0 1 - B", -pi / 2},
      {u"\u03c0", pi},
      {u"\u03a0 2 /", pi / 2},
      {u"\u212f", kE},
      {u"2 e 3 o 4 O \u00b1 + +", 9},
      {u"1 R", 0},
      {u"0 y", 0},
      {u"0 T", 1},
      // One row per function code, at a point where a neighbouring formula
      // would differ.
      {u"100 l", 4.605170185988092},
      {u"\u03c0 2 / s", 1},
      {u"\u03c0 c", -1},
      {u"\u03c0 4 / t", 1},
      {u"\u03c0 6 / b", 2},
      {u"\u03c0 3 / j", 2},
      {u"\u03c0 4 / h", 1},
      {u"1 a", pi / 4},
      {u"0.5 S", pi / 6},
      {u"0.5 C", pi / 3},
      {u"1 H", pi / 4},
      {u"2 B", pi / 6},
      {u"0 2 - B", pi / 6 - pi},
      {u"2 J", pi / 3},
      {u"0 2 - J", pi / 3 - pi},
      {u"1 y", 1.1752011936438014},
      {u"1 T", 1.5430806348152437},
      {u"1 q", 0.7615941559557649},
      {u"1 u", 1.3130352854993315},
      {u"1 N", 0.8509181282393216},
      {u"1 k", 0.6480542736638855},
      {u"1 Y", 0.881373587019543},
      {u"2 R", 1.3169578969248166},
      {u"0.5 Q", 0.5493061443340548},
      {u"2 U", 0.5493061443340548},
      {u"1 V", 0.881373587019543},
      {u"0 1 - V", -0.8813735870195428},
      {u"0.5 K", 1.3169578969248166},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // A fresh table per case, since Evaluate never clears the error word and a bit left by one
    // case would keep the next result at 0.
    table = VariableTable{};
    Run(c.text);
    EXPECT_EQ(table.errors, 0);
    // The transcendental rows are compared to within 1e-12 rather than exactly.
    EXPECT_NEAR(table.result, c.expected, 1e-12);
  }
  // None of the rows may leave a shown message.
  EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(CalcStackMachineTest, NegatingZeroGivesPlusZero) {
  // A minus zero would be shown as "-0".
  Run(u"0 i");
  EXPECT_EQ(table.result, 0);
  // EXPECT_EQ against 0 also passes for minus zero, so the sign bit is checked separately.
  EXPECT_FALSE(std::signbit(table.result));
}

TEST_F(CalcStackMachineTest, SumLeavesNoSuggestionAndStopsOnTheTerminator) {
  // Preset so the test shows Evaluate resetting them: with no Z code, number becomes -1 and the
  // significant digits 0.
  table.number = 5;
  table.significantDigits = 9;
  EXPECT_EQ(Run(u"3 4 +"), 5);
  EXPECT_EQ(table.result, 7);
  EXPECT_EQ(table.number, -1.0);
  EXPECT_EQ(table.significantDigits, 0);
}

TEST_F(CalcStackMachineTest, VariableReferencesInBothForms) {
  table.values[2] = 2;
  table.values[3] = 3;
  // The closed references compute 2 ^ 3 = 8, and evaluation stops at the '=' instead of reading
  // past it.
  std::u16string text = u"\\v\\o2\\v \\v\\o3\\v ^=";
  EXPECT_EQ(Run(text), static_cast<long>(text.find(u'=')));
  EXPECT_EQ(table.result, 8);
  table.values[12] = 5;
  // The open form takes digits up to the space, here variable 12.
  Run(u"\\v12 1 +");
  EXPECT_EQ(table.result, 6);
  table.values[50] = 7;
  Run(u"\\v50");
  EXPECT_EQ(table.result, 7) << "the last readable variable";
  EXPECT_EQ(table.errors, 0);
}

TEST_F(CalcStackMachineTest, EveryTerminatorEndsTheExpression) {
  // Each of the six terminators stops "1 2 +" at offset 5, so the " 9" after it is never pushed
  // and the result stays 3.
  for (char16_t terminator : std::u16string(u"&):<=>")) {
    std::u16string text = u"1 2 +";
    text += terminator;
    text += u" 9";
    table = VariableTable{};
    EXPECT_EQ(Run(text), 5);
    EXPECT_EQ(table.result, 3);
  }
}

TEST_F(CalcStackMachineTest, SignificantDigits) {
  struct Case {
    std::u16string text;
    double result;
    double number;
    int digits;
  };
  // Z rounds to the given significant digits and stores that count; number comes out as the rows
  // list, for example 4 for 0.0123 and -1 for 1230. The rows 999.6 and 9.996 show the carry into a
  // new digit, giving 1000 and 10.
  const Case cases[] = {
      {u"1234.5 3 Z", 1230, -1, 3},
      {u"0.012345 3 Z", 0.0123, 4, 3},
      {u"999.6 3 Z", 1000, -1, 3},
      {u"9.996 3 Z", 10, 1, 3},
      {u"0 9.996 - 3 Z", -10, 2, 3},
      {u"0 4 Z", 0, 4, 4},
      // A fractional count scales by itself; only the stored count is cut.
      {u"12.3 2.5 Z", 12.33288287465668, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    table = VariableTable{};
    Run(c.text);
    EXPECT_EQ(table.errors, 0);
    EXPECT_NEAR(table.result, c.result, 1e-12);
    EXPECT_EQ(table.number, c.number);
    EXPECT_EQ(table.significantDigits, c.digits);
  }
}

TEST_F(CalcStackMachineTest, Statistics) {
  struct Case {
    std::u16string text;
    std::vector<double> values;
    double expected;
  };
  // The expected values fit these formulas: @1(1,3) over 2, 4, 9 is the mean 15 / 3 = 5, @9 is the
  // sum 15, @4 is the median (2 + 4) / 2 = 3 of 1, 2, 4, 5, and @5 over 2, 4, 4, 6 is sqrt((4 + 0
  // + 0 + 4) / 4).
  const Case cases[] = {
      {u"@1(1,3)", {2, 4, 9}, 5},
      {u"@4(1,4)", {5, 1, 4, 2}, 3},
      {u"@4(1,3)", {5, 1, 4}, 4},
      {u"@2(1,4)", {3, 1, 3, 1}, 3},
      {u"@3(1,4)", {3, 1, 3, 1}, 2},
      {u"@3(1,4)", {3, 1, 3, 2}, 1},
      {u"@5(1,4)", {2, 4, 4, 6}, std::sqrt(2.0)},
      {u"@9(1,3)", {2, 4, 9}, 15},
      {u"@1(\\v1,\\v\\o3\\v)", {2, 4, 9}, 5},  // a reference's digits are the number
      {u"@1(2,2) 1 +", {0, 7}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    table = VariableTable{};
    // Variable indices start at 1; index 0 is refused, as the next test shows.
    for (std::size_t i = 0; i < c.values.size(); ++i) table.values[i + 1] = c.values[i];
    Run(c.text);
    EXPECT_EQ(table.errors, 0);
    EXPECT_NEAR(table.result, c.expected, 1e-12);
  }
}

TEST_F(CalcStackMachineTest, StatisticsRefuseEmptyReversedAndOutsideRanges) {
  struct Case {
    std::u16string text;
    std::string message;
  };
  // A reversed range reports its second bound, an empty or missing range reports 0, and 111 lies
  // past the table.
  const Case cases[] = {
      {u"@1(3,1)", "Calculation variable index out of range: 1."},
      {u"@1(0,2)", "Calculation variable index out of range: 0."},
      {u"@5(1,111)", "Calculation variable index out of range: 111."},
      {u"@1(,)", "Calculation variable index out of range: 0."},
      {u"@1", "Calculation variable index out of range: 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    table = VariableTable{};
    Run(c.text);
    // Each refusal sets the structural bit, leaves the result at 0 and is followed by "Calculation
    // terminated!".
    EXPECT_TRUE(table.errors & kCalcStructuralError);
    EXPECT_EQ(table.result, 0);
    EXPECT_EQ(ShownMessages(), (std::vector<std::string>{c.message, "Calculation terminated!"}));
  }
}

TEST_F(CalcStackMachineTest, ErrorsReportAndEndTheEvaluation) {
  struct Case {
    std::u16string text;
    std::string message;
    std::uint16_t bit;
  };
  // Eleven pushes overflow the stack. A leading '-' is the subtraction code with nothing under it,
  // so it underflows. '?' and '#' are not codes.
  const Case cases[] = {
      {u"1 0 /", "Attempt to divide by 0.", kCalcArithmeticError},
      {u"0 4 - D", "Attempt to take squareroot of a negative.", kCalcArithmeticError},
      {u"0 3 - !", "Negative number in factorial.", kCalcArithmeticError},
      {u"1 2 3 4 5 6 7 8 9 10 11", "Stack overflow.", kCalcStructuralError},
      {u"-2.5", "Stack underflow.", kCalcStructuralError},
      {u"2 ?", "Unknown operator.", kCalcStructuralError},
      {u"2 #", "Unknown operator.", kCalcStructuralError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    table = VariableTable{};
    Run(c.text);
    EXPECT_TRUE(table.errors & c.bit);
    EXPECT_EQ(table.result, 0);
    std::vector<std::string> shown = ShownMessages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), c.message);
  }
}

TEST_F(CalcStackMachineTest, AnErrorSkipsToTheNextTerminator) {
  std::u16string text = u"1 0 / 5 6 + 7 < 2";
  // After the division fails, "5 6 + 7" is skipped; the return is the '<' and the result stays 0.
  EXPECT_EQ(Run(text), static_cast<long>(text.find(u'<')));
  EXPECT_EQ(table.result, 0);
}

TEST_F(CalcStackMachineTest, VariableIndexOutOfRangeTerminates) {
  // An index above 50, index 0, and a \v with no digits each give the range message and then the
  // termination message.
  for (const char16_t* text : {u"\\v51 1 +", u"\\v0", u"\\v 2"}) {
    table = VariableTable{};
    Run(text);
    EXPECT_TRUE(table.errors & kCalcStructuralError);
    std::vector<std::string> shown = ShownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Calculation terminated!");
  }
  Run(u"\\v51");
  EXPECT_EQ(ShownMessages().front(), "Calculation variable index out of range: 51.");
}

TEST_F(CalcStackMachineTest, StackLeftoversAndEmptyStack) {
  // With two values left over, the result is the top one, 3, and "Stack error." is shown without
  // setting an error bit; an empty text sets the structural bit without any message.
  Run(u"5 3");
  EXPECT_EQ(table.result, 3);
  EXPECT_EQ(table.errors, 0);
  EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Stack error."});

  table = VariableTable{};
  Run(u"");
  EXPECT_EQ(table.errors, kCalcStructuralError);
  EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(CalcStackMachineTest, ErrorWordIsNeverCleared) {
  // An error bit set before the call survives, and even a valid text then yields 0.
  table.errors = kCalcArithmeticError;
  Run(u"2 3 +");
  EXPECT_EQ(table.errors, kCalcArithmeticError);
  EXPECT_EQ(table.result, 0);
}

TEST_F(CalcStackMachineTest, LengthOfStringIsIgnoredWithADebugLine) {
  table.values[1] = 4;
  // The 'o' after the reference asks for a string length, which is only noted in a debug line; the
  // reference then pushes nothing.
  Run(u"2 \\v1o +");
  // The reference pushes nothing, so "+" underflows.
  std::vector<testing::CalcMessage> messages = testing::TakeCalcMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "Attempt to use length of string operator.");
  EXPECT_TRUE(messages[0].debugOnly);
  EXPECT_EQ(messages[1].text, "Stack underflow.");
}

TEST_F(CalcStackMachineTest, LiteralsThatDoNotReadGiveMinusOne) {
  // A literal with a second decimal point or 300 digits does not read, and it is taken as -1.
  Run(u"1.2.3");
  EXPECT_EQ(table.result, -1);
  std::u16string longLiteral(300, u'1');
  table = VariableTable{};
  Run(longLiteral);
  EXPECT_EQ(table.result, -1);
}

TEST_F(CalcStackMachineTest, QuietFlagSilencesMessages) {
  // The setter returns the previous flag, so the first call gives false and the second gives true.
  EXPECT_FALSE(SetCalcMessagesQuiet(true));
  Run(u"1 0 /");
  EXPECT_TRUE(table.errors & kCalcArithmeticError);
  EXPECT_TRUE(SetCalcMessagesQuiet(false));
  EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(CalcStackMachineTest, MessagesReachThePluginErrorBox) {
  std::size_t before = win32::testing::MessageBoxCalls().size();
  Run(u"1 0 /");
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().text, u"Attempt to divide by 0.");
  EXPECT_EQ(calls.back().caption, u"Orvanta Plug-in");

  // With quiet set, no further box is opened.
  SetCalcMessagesQuiet(true);
  Run(u"1 0 /");
  EXPECT_EQ(win32::testing::MessageBoxCalls().size(), before + 1);
}

TEST_F(CalcStackMachineTest, MessagesAreCutTo151Characters) {
  std::string longWord(300, 'x');
  // A 300-character message is cut to 151 characters before it is logged.
  ReportCalcMessage("%s", longWord.c_str());
  std::vector<std::string> shown = ShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].size(), 151u);
}

TEST_F(CalcStackMachineTest, LoopsOnHugeOperandsEnd) {
  // Each would count down one at a time for ever without a bound.
  Run(u"2 1000000000 d");
  EXPECT_TRUE(std::isinf(table.result));
  table = VariableTable{};
  Run(u"1000000000000000000000000000000 f");
  EXPECT_EQ(table.errors, 0);
  table = VariableTable{};
  Run(u"9007199254740881 f");  // a prime near 2^53
  EXPECT_EQ(table.result, 1);
  table = VariableTable{};
  Run(u"1000000000 !");
  EXPECT_TRUE(std::isinf(table.result));
}

TEST(FactorialTest, Values) {
  EXPECT_EQ(Factorial(0), 1);
  EXPECT_EQ(Factorial(1), 1);
  EXPECT_EQ(Factorial(5), 120);
  // The argument is cut to its whole part, so 5.9 gives 5! = 120.
  EXPECT_EQ(Factorial(5.9), 120);
  EXPECT_TRUE(std::isfinite(Factorial(170)));
  // 171! exceeds the largest double, while 170! still fits.
  EXPECT_TRUE(std::isinf(Factorial(171)));
}

TEST(RealGcdTest, Values) {
  EXPECT_EQ(RealGcd(12, 18), 6);
  EXPECT_EQ(RealGcd(-12, 18), 6);
  EXPECT_EQ(RealGcd(0, 5), 1);
  EXPECT_EQ(RealGcd(7, 0), 7);
  EXPECT_EQ(RealGcd(1.5, 0.5), 0.5);
  double rounded = 1.234567;
  // RoundToFiveDecimals changes its argument in place.
  RoundToFiveDecimals(rounded);
  EXPECT_DOUBLE_EQ(rounded, 1.23457);
}

}  // namespace
}  // namespace npoveq::algo
