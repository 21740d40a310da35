// Tests of plot values: kinds, reading from texts, text forms and order.
#include "plot/PlotValue.h"

#include "PlotTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace npoveq::plot {
namespace {

// Starting from "stale" shows that `FormatPlotValue` replaces the text instead of appending to it.
std::u16string Format(const PlotValue& value) {
  shell::UnicodeString text("stale");
  FormatPlotValue(value, text);
  return std::u16string(text.Chars(), text.Length());
}

// A default value is finite 0; setting any other kind drops the number, and an unknown kind such
// as 17 becomes undefined.
TEST(PlotValueTest, KindsAndNumbers) {
  PlotValue value;
  EXPECT_TRUE(value.IsKind(PlotValue::kFinite));
  EXPECT_EQ(value.GetReal(), 0);
  value.SetReal(2.5);
  value.SetKind(PlotValue::kPlusInfinity);
  EXPECT_EQ(value.GetReal(), 0) << "only finite values keep a number";
  value.SetKind(17);
  EXPECT_TRUE(value.IsKind(PlotValue::kUndefined));
  PlotValue copy;
  copy.Assign(PlotValue(4));
  EXPECT_TRUE(PlotValueEqual(copy, 4));
}

// The infinity sign alone, or followed by other text, is plus infinity, and an ASCII or Unicode
// minus before it gives minus infinity. Empty text and a bare minus are undefined; other texts
// follow the inline notes on each case.
TEST(PlotValueTest, ParsesInfinitiesAndEvaluatorCode) {
  struct Case {
    std::u16string text;
    std::int32_t kind;
    double number;
  };
  const Case cases[] = {
      {u"\u221E", PlotValue::kPlusInfinity, 0},
      {u"\u221Eabc", PlotValue::kPlusInfinity, 0},
      {u"-\u221E", PlotValue::kMinusInfinity, 0},
      {u"\u2212\u221E", PlotValue::kMinusInfinity, 0},
      {u"", PlotValue::kUndefined, 0},
      {u"-", PlotValue::kUndefined, 0},
      {u"(2e3+)", PlotValue::kFinite, 5},
      {u"2.5", PlotValue::kFinite, 2.5},
      {u"0r", PlotValue::kPlusInfinity, 0},     // error word 2
      {u"0ir", PlotValue::kPlusInfinity, 0},    // -0 never arises: 1/0
      {u"1e0/", PlotValue::kUndefined, 0},      // error word 1
      {u"10ie401^", PlotValue::kUndefined, 0},  // range error with -infinity: 12
      {u"2e3", PlotValue::kUndefined, 0},       // does not parse
  };
  for (const Case& c : cases) {
    // Narrows each UTF-16 unit to char; the trace only labels the case.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // `false` turns off display-math conversion, which the `DisplayMathIsConverted` test turns on.
    PlotValue value = ParsePlotValue(shell::UnicodeString(c.text.c_str(), c.text.size()), false);
    EXPECT_EQ(value.GetKind(), c.kind);
    EXPECT_EQ(value.GetReal(), c.number);
  }
}

TEST(PlotValueTest, MinusInfinityFromTheErrorWord) {
  // Only a word of exactly 4 is minus infinity.
  PlotValue value = ParsePlotValue(shell::UnicodeString("0e0r-"), false);
  EXPECT_TRUE(value.IsKind(PlotValue::kUndefined)) << "the reciprocal already set bit 2: word 6";
  value = ParsePlotValue(shell::UnicodeString("10e300^ie10e10^*"), false);  // -1e300 * 1e10
  EXPECT_TRUE(value.IsKind(PlotValue::kMinusInfinity));
}

// With `true`, display math such as "PI" is converted before reading; a free variable such as x
// gives undefined, and the infinity sign is still read.
TEST(PlotValueTest, DisplayMathIsConverted) {
  PlotValue converted = ParsePlotValue(shell::UnicodeString("2 + 3*PI"), true);
  ASSERT_TRUE(converted.IsKind(PlotValue::kFinite));
  EXPECT_NEAR(converted.GetReal(), 2 + 3 * 3.141592653589793, 1e-12);
  EXPECT_TRUE(ParsePlotValue(shell::UnicodeString("2+x"), true).IsKind(PlotValue::kUndefined));
  EXPECT_TRUE(ParsePlotValue(shell::UnicodeString(u"\u221E"), true).IsKind(PlotValue::kPlusInfinity));
}

TEST(PlotValueTest, TextForms) {
  // Large numbers take exponent form with four decimals (1234567 gives "1.2346e+06"); smaller ones
  // stay plain.
  EXPECT_EQ(Format(PlotValue(1234567)), u"1.2346e+06");
  EXPECT_EQ(Format(PlotValue(0.5)), u"0.5");
  EXPECT_EQ(Format(PlotValue(-2)), u"-2");
  EXPECT_EQ(Format(OfKind(PlotValue::kMinusInfinity)), u"-\u221E");
  EXPECT_EQ(Format(OfKind(PlotValue::kPlusInfinity)), u"\u221E");
  EXPECT_EQ(Format(OfKind(PlotValue::kUndefined)), u"undefined");
}

// Undefined is unordered against everything, itself included, and never equal to 0. The infinities
// lie beyond every finite value, even ±1e300, and no value is less than itself.
TEST(PlotValueTest, Order) {
  const PlotValue minus = OfKind(PlotValue::kMinusInfinity);
  const PlotValue plus = OfKind(PlotValue::kPlusInfinity);
  const PlotValue undefined = OfKind(PlotValue::kUndefined);
  const PlotValue five(5);
  EXPECT_TRUE(PlotValueLess(minus, five));
  EXPECT_TRUE(PlotValueLess(five, plus));
  EXPECT_TRUE(PlotValueLess(minus, plus));
  EXPECT_FALSE(PlotValueLess(plus, plus));
  EXPECT_FALSE(PlotValueLess(minus, minus));
  EXPECT_FALSE(PlotValueLess(undefined, plus));
  EXPECT_FALSE(PlotValueLess(minus, undefined));
  EXPECT_FALSE(PlotValueLess(undefined, undefined));
  EXPECT_TRUE(PlotValueLess(PlotValue(4), five));
  EXPECT_FALSE(PlotValueLess(five, five));
  EXPECT_TRUE(PlotValueLess(1e300, plus));
  EXPECT_TRUE(PlotValueLess(minus, -1e300));
  EXPECT_FALSE(PlotValueLess(3, undefined));
  EXPECT_FALSE(PlotValueLess(undefined, 3));
  EXPECT_TRUE(PlotValueEqual(plus, plus));
  EXPECT_FALSE(PlotValueEqual(plus, minus));
  EXPECT_TRUE(PlotValueEqual(five, 5));
  EXPECT_FALSE(PlotValueEqual(undefined, 0));
}

// Codes 0 to 5 map to a relation sign and its ASCII text; codes outside give '?'. Connective codes
// 0 to 2 give '&', '|' and '!', and 3 gives '?'.
TEST(PlotValueTest, RelationAndConnectiveCodes) {
  const char16_t chars[] = {0x2260, u'=', u'<', 0x2264, u'>', 0x2265};
  const std::u16string_view texts[] = {u"<>", u"=", u"<", u"<=", u">", u">="};
  for (int code = 0; code < 6; ++code) {
    EXPECT_EQ(RelationChar(code), chars[code]);
    EXPECT_EQ(RelationText(code), texts[code]);
  }
  EXPECT_EQ(RelationChar(6), u'?');
  EXPECT_EQ(RelationText(-1), u"?");
  EXPECT_EQ(ConnectiveChar(0), u'&');
  EXPECT_EQ(ConnectiveChar(1), u'|');
  EXPECT_EQ(ConnectiveChar(2), u'!');
  EXPECT_EQ(ConnectiveChar(3), u'?');
}

}  // namespace
}  // namespace npoveq::plot
