// Tests of number formatting: the formatter's forms, separators, flags and
// padding, the option codes, and the size limits of its texts.
#include "algo/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "algo/DeveloperOption.h"
#include "algo/RealMath.h"
#include "algo/VariableTable.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::algo {
namespace {

// One row for FormatNumber. Fields are filled in declaration order by aggregate initialization, so
// a row that sets the width must also spell out every flag before it, as the padding rows do. Rows
// use a fixedDecimals of -1 when no fixed count is wanted.
struct FormatCase {
  const char* name;
  double value;
  char16_t kind;
  int fixedDecimals;
  int significantDigits;
  std::u16string separators;
  std::u16string expected;
  bool group = true;
  bool currency = false;
  bool plus = false;
  bool parentheses = false;
  bool raised = false;
  int width = 0;
  bool centred = false;
};

// Copies each case field into a fresh VariableTable and runs FormatNumber with the case's
// separators. fixedDecimals and width are narrowed to 16 bits and significantDigits to 8.
std::u16string Format(const FormatCase& c) {
  VariableTable table;
  table.result = c.value;
  table.formatKind = c.kind;
  table.fixedDecimals = static_cast<std::int16_t>(c.fixedDecimals);
  table.significantDigits = static_cast<std::uint8_t>(c.significantDigits);
  table.groupDigits = c.group;
  table.currency = c.currency;
  table.plusSign = c.plus;
  table.parentheses = c.parentheses;
  table.raisedSign = c.raised;
  table.width = static_cast<std::int16_t>(c.width);
  table.centred = c.centred;
  FormatNumber(table, NumberSeparators::FromText(c.separators));
  // table.text is read as a null-terminated buffer, so the result ends at its first u'\0'.
  return std::u16string(table.text.data());
}

TEST(NumberFormatTest, FormsSeparatorsAndFlags) {
  // The rows pin down the separator text. The first character is the thousands mark and the second
  // the decimal mark. A third character of '0' groups even four-digit whole parts (1234 gives
  // "1,234"), where '1' leaves "1234.5" alone. A fourth '1' groups decimals in threes from the
  // decimal mark (0.1234567 gives "0,123.456.7"). A minus sign costs one decimal, so -0.123456789
  // rounds to eight places. Centring puts the odd space in front, and padding is counted before
  // the raised-sign markers are added. Text is cut to 29 characters keeping its front, so width 40
  // around "1" leaves 29 spaces.
  const FormatCase cases[] = {
      {"four digits stay ungrouped", 1234.5, u'f', -1, 0, u",.10", u"1234.5"},
      {"five digits grouped", 12345.678, u'f', -1, 0, u",.10", u"12,345.678"},
      {"fixed decimals keep zeros", 0.5, u'f', 3, 0, u",.10", u"0.500"},
      {"at most nine decimals", 0.5, u'f', 12, 0, u",.10", u"0.500000000"},
      {"minus zero counts as one character", -0.123456789, u'f', -1, 0, u",.10", u"-0.12345679"},
      {"significant digits raise the exponent", 0.000012, u's', -1, 3, u",.10", u"1.20 \u00D7 10\\r-5\\l"},
      {"positive exponent", 1500, u's', -1, 3, u",.10", u"1.50 \u00D7 10\\r3\\l"},
      {"zero exponent leaves the mantissa", 2.5, u's', -1, 2, u",.10", u"2.5"},
      {"no digit count shows nine decimals", 1500, u's', -1, 0, u",.10", u"1.500000000 \u00D7 10\\r3\\l"},
      {"parentheses", -5, u'f', -1, 0, u",.10", u"(5)", true, false, false, true},
      {"parentheses only for negatives", 5, u'f', -1, 0, u",.10", u"5", true, false, false, true},
      {"currency after the minus", -5, u'f', -1, 0, u",.10", u"-$5", true, true},
      {"plus sign", 5, u'f', -1, 0, u",.10", u"+5", true, false, true},
      {"plus sign not before a minus", -5, u'f', -1, 0, u",.10", u"-5", true, false, true},
      {"centred padding", 12, u'f', -1, 0, u",.10", u"  12  ", true, false, false, false, false, 6, true},
      {"odd padding puts more in front", 12, u'f', -1, 0, u",.10", u"  12 ", true, false, false, false, false,
       5, true},
      {"right-aligned padding", 12, u'f', -1, 0, u",.10", u"   12", true, false, false, false, false, 5},
      {"raised sign after padding", -5, u'f', -1, 0, u",.10", u" \\r-\\l5", true, false, false, false, true,
       3},
      {"period thousands, comma decimals", 1234567.5, u'f', 1, 0, u".,10", u"1.234.567,5"},
      {"decimals grouped from the separator", 0.1234567, u'f', 7, 0, u".,11", u"0,123.456.7"},
      {"both parts grouped", 1234567.1234, u'f', 4, 0, u",.11", u"1,234,567.123,4"},
      {"four digits grouped when asked", 1234, u'f', -1, 0, u",.00", u"1,234"},
      {"no grouping without the flag", 12345.5, u'f', -1, 0, u",.10", u"12345.5", false},
      {"plain exponent drops trailing zeros", 1e12, u'e', -1, 0, u",.10", u"1e+12"},
      {"plain exponent keeps its digits", 1.25e-12, u'e', -1, 0, u",.10", u"1.25e-12"},
      {"plain exponent is never grouped", 1.5e12, u'e', 3, 0, u",.10", u"1.500e+12"},
      {"plain exponent decimals stay ungrouped", 1.23456e12, u'e', 5, 0, u",.11", u"1.23456e+12"},
      {"too long for the fixed form", 1e300, u'f', -1, 0, u",.10", u"1e+300"},
      {"padding cut to 29 characters", 1, u'f', -1, 0, u",.10", std::u16string(29, u' '), true, false, false,
       false, false, 40},
      {"long text keeps its front", 1e28, u'f', 2, 0, u",.10", u"9,999,999,999,999,999,583,119"},
      {"infinity", HUGE_VAL, u'f', -1, 0, u",.10", u"inf"},
  };
  // Each row runs under its name in SCOPED_TRACE, so a failure reports which row broke.
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Format(c), c.expected);
  }
}

// The rows put the switch to 'e' between 1e-9 and 2e-9 and between 999999998 and 999999999. Zero
// stays in the fixed form, and negatives go by magnitude: -123.5 stays 'f' and -1e12 turns 'e'.
TEST(NumberFormatTest, PrepareChoosesTheKindByMagnitude) {
  struct Case {
    double value;
    char16_t kind;
  };
  for (Case c : {Case{0, u'f'}, Case{1e-9, u'e'}, Case{2e-9, u'f'}, Case{-123.5, u'f'}, Case{999999998, u'f'},
                 Case{999999999, u'e'}, Case{1e12, u'e'}, Case{-1e12, u'e'}}) {
    SCOPED_TRACE(c.value);
    VariableTable table;
    table.result = c.value;
    NumberFormatOptions options;
    options.kind = u's';  // always replaced
    PrepareNumberFormat(table, &options);
    EXPECT_EQ(table.formatKind, c.kind);
  }
}

// Each flag and the width are copied from the options into the table one to one; groupDigits is
// set to 0 to show that a cleared flag is copied too.
TEST(NumberFormatTest, PrepareCopiesTheOptions) {
  VariableTable table;
  NumberFormatOptions options;
  options.currency = 1;
  options.groupDigits = 0;
  options.centred = 1;
  options.raisedSign = 1;
  options.plusSign = 1;
  options.parentheses = 1;
  options.width = 9;
  PrepareNumberFormat(table, &options);
  EXPECT_EQ(table.currency, 1);
  EXPECT_EQ(table.groupDigits, 0);
  EXPECT_EQ(table.centred, 1);
  EXPECT_EQ(table.raisedSign, 1);
  EXPECT_EQ(table.plusSign, 1);
  EXPECT_EQ(table.parentheses, 1);
  EXPECT_EQ(table.width, 9);

  // Without options the fields stay as they were.
  table.result = 5;
  PrepareNumberFormat(table, nullptr);
  EXPECT_EQ(table.width, 9);
  // The kind expected here is the fixed form, the same one 5 gets when options are given.
  EXPECT_EQ(table.formatKind, u'f');
}

// The width counts the currency sign: -0.25 becomes the six characters "-$0,25", padded to 8 with
// two spaces in front. "$+12.345,5" is ten characters long and so gets no padding.
TEST(NumberFormatTest, FormatValueUsesTheFormatterTable) {
  NumberFormatOptions options;
  options.currency = 1;
  options.plusSign = 1;
  options.width = 8;
  options.separators = NumberSeparators::FromText(u".,10");
  EXPECT_EQ(FormatValue(12345.5, &options), u"$+12.345,5");  // the currency sign goes in front last
  EXPECT_EQ(FormatValue(-0.25, &options), u"  -$0,25");
  // Without options: currency, plus sign and width cleared, grouping kept
  // from the last options, default separators.
  EXPECT_EQ(FormatValue(12345.5, nullptr), u"12,345.5");
  EXPECT_EQ(FormatValue(1e12, nullptr), u"1e+12");
  // A call without options leaves the shared table with no fixed decimal count (-1).
  EXPECT_EQ(FormatterTable().fixedDecimals, -1);
}

// Each code is a colon and one token, and parsing returns the position just past the last code it
// took. An unknown code stops it right after its colon: ":c:x" stops at 'x' (offset 3), and ":p:$"
// stops at offset 1, so its "$" is never read. In the first row the codes $, +, 12, C, S and ^ set
// currency, plus, width, centring, kind 's' and the raised sign. "n" clears grouping, a width over
// 32767 is held at 32767, and an expected kind of 0 means no kind code was seen.
TEST(NumberFormatTest, ParseFormatOptionsReadsCodes) {
  struct Case {
    std::u16string text;
    long stop;  // offset of the returned position
    int currency, plus, centred, raised, group, width;
    char16_t kind;
  };
  const Case cases[] = {
      {u":$:+:12:C:S:^rest", 13, 1, 1, 1, 1, 1, 12, u's'},
      {u":e", 2, 0, 0, 0, 0, 1, 0, u'e'},
      {u":F:n", 4, 0, 0, 0, 0, 0, 0, u'f'},
      {u":c:x", 3, 0, 0, 1, 0, 1, 0, 0},
      {u"plain", 0, 0, 0, 0, 0, 1, 0, 0},
      {u":", 1, 0, 0, 0, 0, 1, 0, 0},
      {u":99999999", 9, 0, 0, 0, 0, 1, 32767, 0},
      {u":p:$", 1, 0, 0, 0, 0, 1, 0, 0},  // parentheses are no option code here
  };
  for (const Case& c : cases) {
    // Narrowing each char16_t to char is enough for these ASCII texts.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    NumberFormatOptions options;
    options.currency = 1;                                      // cleared first
    options.width = 5;                                         // cleared first
    options.groupDigits = 0;                                   // set first
    options.parentheses = 1;                                   // kept
    options.separators = NumberSeparators::FromText(u".,11");  // kept
    const char16_t* end = ParseFormatOptions(c.text.c_str(), options);
    EXPECT_EQ(end - c.text.c_str(), c.stop);
    EXPECT_EQ(options.currency, c.currency);
    EXPECT_EQ(options.plusSign, c.plus);
    EXPECT_EQ(options.centred, c.centred);
    EXPECT_EQ(options.raisedSign, c.raised);
    EXPECT_EQ(options.groupDigits, c.group);
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.kind, c.kind);
    EXPECT_EQ(options.parentheses, 1);
    EXPECT_EQ(options.separators.Decimal(), u',');
  }
}

// The defaults read ",.10". FromText with a one-character text replaces only the first character
// and keeps the defaults for the rest.
TEST(NumberFormatTest, SeparatorsDefaultAndFromText) {
  NumberSeparators defaults;
  EXPECT_EQ(std::u16string(defaults.chars.begin(), defaults.chars.end()), u",.10");
  NumberSeparators partial = NumberSeparators::FromText(u" ");
  EXPECT_EQ(std::u16string(partial.chars.begin(), partial.chars.end()), u" .10");
}

// With the developer option at 7 the formatter reports size overruns in message boxes. The 40-wide
// case raises the 30-character warning, and 1e300 raises the 256-character error while still
// returning "1e+300". At 6 the wide case adds no box.
TEST(NumberFormatTest, DeveloperOptionShowsSizeWarnings) {
  // Static so the lambda can read it without capturing anything.
  static int option = 0;
  option = 7;
  DeveloperOptionProc previous = SetDeveloperOptionProc([] { return option; });
  std::size_t before = win32::testing::MessageBoxCalls().size();
  FormatCase wide{"", 1, u'f', -1, 0, u",.10", u"", true, false, false, false, false, 40};
  Format(wide);
  FormatCase huge{"", 1e300, u'f', -1, 0, u",.10", u""};
  EXPECT_EQ(Format(huge), u"1e+300");
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].text, u"Warning, variable exceeded 30 characters.");
  EXPECT_EQ(calls[before + 1].text, u"ERROR: Variable exceeded 256 chars. Length was: 301");

  option = 6;
  Format(wide);
  EXPECT_EQ(win32::testing::MessageBoxCalls().size(), before + 2);
  // The earlier hook is put back so later tests see the formatter as before.
  SetDeveloperOptionProc(previous);
}

// The rows show the edge cases: 0 and 5 give 1 rather than 5, and 7 and 0 give 7. A negative
// operand still gives a positive 4, and the reals 2.5 and 7.5 give 2.5.
TEST(NumberFormatTest, RealGcdOfReals) {
  struct Case {
    double a, b, expected;
  };
  for (Case c : {Case{12, 18, 6}, Case{0, 5, 1}, Case{-8, 12, 4}, Case{7, 0, 7}, Case{2.5, 7.5, 2.5}}) {
    EXPECT_EQ(RealGcd(c.a, c.b), c.expected) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace npoveq::algo
