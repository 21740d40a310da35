// Tests of answer checking: one table of patterns with options, student
// texts and verdicts over every kind of segment and option, then the
// pieces whose faults the table would hide (option readers, the variable
// list, digit grouping, significant digits, the hook put back).
#include "delivery/AnswerCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "algo/ConvertHook.h"
#include "model/MCalcVariant.h"
#include "model/MEnvironment.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;

// Patterns are written with these stand-ins for the markers.
std::u16string Pattern(std::u16string_view written) {
  std::u16string out;
  for (char16_t c : written) {
    switch (c) {
      case u'T':
        out.push_back(kTextMarker);
        break;
      case u'N':
        out.push_back(kNumberMarker);
        break;
      case u'E':
        out.push_back(kExpressionMarker);
        break;
      case u'O':
        out.push_back(kOptionsMarker);
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x20 ? '|' : c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

class AnswerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { model::MCalcVariant::ForgetCurrent(); }
  model::MEnvironment environment;
};

TEST_F(AnswerCheckTest, PatternsOptionsAndStudentTexts) {
  struct Case {
    std::u16string pattern;  // T text, N number, E expression, O options
    std::u16string student;
    bool matches;
  };
  const Case cases[] = {
      // Tolerance.
      {u"N3.14159O numerictolerance=\"0.01\"", u"3.14", true},
      {u"N3.14159O numerictolerance=\"0.01\"", u"3.13", false},
      {u"N3.14159", u"3.14", false},
      {u"N3.14159", u"3.14159", true},
      {u"N-2.5", u"-2.5", true},
      {u"N-2.5", u"\u22122.5", true},
      {u"N\u22122.5", u"-2.5", true},
      {u"N-2.5", u"2.5", false},
      {u"E1/3O expressiontolerance=\"0.001\"", u"0.333", true},
      {u"E1/3O numerictolerance=\"0.001\"", u"0.333", false},  // the expression's own tolerance
      // Significant digits.
      {u"N1200O sigdigits=\"2\"", u"1200", true},
      {u"N1200O sigdigits=\"3\"", u"1200", true},
      {u"N1200O sigdigits=\"4\"", u"1200", true},
      {u"N1200O sigdigits=\"5\"", u"1200", false},
      {u"N1200O sigdigits=\"3\"", u"1,200", true},
      {u"N1200O sigdigits=\"3\"", u"1200.0", false},
      {u"N1200O sigdigits=\"5\"", u"1200.0", true},
      {u"N0.012O sigdigits=\"4\"", u"0.0120", true},  // zeros after the point count
      {u"N0.012O sigdigits=\"3\"", u"0.0120", false},
      {u"N12O sigdigits=\"2\"", u"+012", true},
      {u"N12O sigdigits=\"2\"", u"12.", true},
      {u"N3.14159O sigdigits=\"3\"", u"3.14", true},  // the correct value rounded to three
      {u"N3.14159O sigdigits=\"3\"", u"3.142", false},
      {u"E3.14159O sigdigits=\"3\"", u"3.14", true},
      {u"E3.14159O sigdigits=\"4\"", u"3.14", false},
      // Digit grouping.
      {u"N12345.6", u"12,345.6", true},
      {u"N123", u"1,23", false},
      {u"N1234.567", u"1.234,567", false},
      {u"N123", u",123", false},
      {u"N1234567", u"1,234,567", true},
      {u"N5", u"5x", false},
      {u"N5", u"+-5", false},      // value -5
      {u"N5", u"2+3", false},      // a number, not a sum
      {u"N1200", u"1 200", true},  // blanks inside a number are dropped
      // Equivalence over value sets.
      {u"E2*xO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\"", u"x+x", true},
      {u"E2*xO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\"", u"x^2", false},
      {u"E2*xO name=\"x\" value1=\"2\" value2=\"2\" value3=\"2\"", u"x^2", true},  // equal at 2
      {u"Ex+yO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\" name=\"y\" value1=\"4\" value2=\"5\" "
       u"value3=\"6\"",
       u"y+x", true},
      {u"Ex+yO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\" name=\"y\" value1=\"4\" value2=\"5\" "
       u"value3=\"6\"",
       u"2*x", false},
      {u"ExO name=\"x\" value1=\"1;2;3;4;5;6;7;8;9;10\" value2=\"1\" value3=\"1\"", u"x", true},
      {u"ExO name=\"x\" value1=\"1;2;3;4;5;6;7;8;9;10;11\" value2=\"1\" value3=\"1\"", u"x", false},
      {u"E1/xO name=\"x\" value1=\"2\"", u"0.5", true},  // sets left out are not zeros
      {u"E2*x", u"x+", false},                           // does not convert
      {u"E1/0", u"1/0", false},                          // not a finite number
      // The difference is rounded to ten places.
      {u"E0.1+0.2", u"0.3", true},
      {u"E0.3", u"0.30000000001", true},
      {u"E0.3", u"0.3000000001", false},
      // Reduced and similar form.
      {u"E1/2O reduced=\"true\"", u"2/4", false},
      {u"E1/2O reduced=\"true\"", u"1/2", true},
      {u"E1/2O reduced=\"true\"", u"0.5", true},
      {u"E1/2O reduced=\"true\"", u"-(2)/4", false},
      {u"E1/2O reduced=\"True\"", u"2/4", true},  // "true" is compared exactly
      {u"E1/2O similarform=\"true\"", u"0.5", false},
      {u"E1/2O similarform=\"true\"", u"3/6", true},
      {u"E1/2O similarform=\"true\"", u"1/2", true},
      {u"E1/2", u"0.5", true},
      {u"E-xO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\" similarform=\"true\"", u"-(x)", true},
      {u"E1-xO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\" similarform=\"true\"", u"-x+1", true},
      {u"E1-xO name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\" similarform=\"true\"", u"1-2*x+x", false},
      // Mixed numbers: the answer is converted with its blanks, which
      // conversion reads before it drops them.
      {u"E7/2", u"3 1/2", true},
      {u"E7/2O matchspace=\"true\"", u"3 1/2", true},
      {u"E31/2", u"3 1/2", false},
      {u"E31/2", u"31/2", true},
      {u"E7/2", u"3div1/2", true},
      {u"E7/2Tcm", u"3 1/2 cm", true},
      {u"E-7/2", u"-3 1/2", false},  // the sign belongs to the whole part only
      {u"E2*xO name=\"x\" value1=\"1\" value2=\"2\"", u"x + x", true},
      // Text.
      {u"Tx + 1", u"x+1", true},
      {u"Tx + 1O matchspace=\"true\"", u"x+1", false},
      {u"Tx + 1O matchspace=\"true\"", u"x + 1", true},
      {u"TParis", u"PARIS", true},
      {u"TParisO matchcase=\"true\"", u"PARIS", false},
      {u"TParisO matchcase=\"true\"", u"Paris", true},
      {u"E7Tcm", u"3+4 cm", true},
      {u"E7Tcm", u"7cm", true},
      {u"E7Tcm", u"7 cm", true},
      {u"E7Tcm", u"8cm", false},
      {u"E7Tcm", u"7cm2", false},  // trailing text
      {u"TParis", u"Paris!", false},
      {u"N7Tcm", u"7 cm", true},
      {u"E3N.14", u"3.14", true},
      {u"E5N14", u"3.14", false},  // ends although a point stands before the digits
      {u"Tx=N3", u"x = 3", true},
      {u"Tx=N3", u"x = 4", false},
      {u"N2T+N3", u"2+3", true},  // text between two numbers ends the first
      {u"N2T+N3", u"2+4", false},
      {u"ignored T Paris", u"Paris", true},  // text before the first marker
      {u"", u"", true},
      {u"", u"x", false},
  };
  for (const Case& c : cases) {
    std::u16string pattern = Pattern(c.pattern);
    SCOPED_TRACE(Narrow(pattern) + " <- " + Narrow(c.student));
    int32_t result = -1;
    CompareAnswer(UnicodeString(c.student.c_str(), static_cast<int32_t>(c.student.size())),
                  UnicodeString(pattern.c_str(), static_cast<int32_t>(pattern.size())), result, false);
    EXPECT_EQ(result, c.matches ? 1 : 0);
    EXPECT_TRUE(CurrentAnswerVariant().IsNull());
  }
  int32_t result = -1;
  std::u16string pattern = Pattern(u"TParis");
  CompareAnswer(UnicodeString(u"Paris"), UnicodeString(pattern.c_str(), static_cast<int32_t>(pattern.size())),
                result, /*never=*/true);
  EXPECT_EQ(result, 0);
}

TEST_F(AnswerCheckTest, OptionReaders) {
  const std::u16string options =
      u"x numerictolerance=\"0.5\" sigdigits=\"3x\" matchcase= \"true\" reduced=\"true";
  EXPECT_EQ(AnswerOptionValue(options, u"numerictolerance"), u"0.5");
  EXPECT_EQ(AnswerNumericTolerance(options), 0.5);
  EXPECT_EQ(AnswerSigDigits(options), 3);
  EXPECT_FALSE(AnswerMatchCase(options)) << "the quote must follow the equals sign";
  EXPECT_FALSE(AnswerReduced(options)) << "no closing quote";
  EXPECT_EQ(AnswerExpressionTolerance(options), 0);
  // A count beyond a thousand either way is no count at all.
  const struct {
    std::u16string options;
    int digits;
  } sigDigits[] = {
      {u"sigdigits=\"99999999999\"", 0}, {u"sigdigits=\"1000\"", 1000}, {u"sigdigits=\"1001\"", 0},
      {u"sigdigits=\"-1000\"", -1000},   {u"sigdigits=\"-1001\"", 0},
  };
  for (const auto& c : sigDigits) {
    SCOPED_TRACE(Narrow(c.options));
    EXPECT_EQ(AnswerSigDigits(c.options), c.digits);
  }

  struct Case {
    std::u16string options;
    std::u16string list;  // "|" for 0x16
  };
  const Case cases[] = {
      {u"", u""},
      {u"name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\"", u"|x|1|2|3"},
      {u"name=\"x\" value1=\"1\" value2=\"2\" value3=\"3\" name=\"y\" value1=\"4\" value2=\"5\" value3=\"6\"",
       u"|xy|1;4|2;5|3;6"},
      {u"name=\"x\" value1=\"1\" name=\"y\" value1=\"4\"", u"|x|1||"},  // a missing set ends the scan
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.options));
    std::u16string list = AnswerVariables(c.options);
    for (char16_t& ch : list) {
      if (ch == kVariableListSeparator) ch = u'|';
    }
    EXPECT_EQ(list, c.list);
  }
}

TEST_F(AnswerCheckTest, GroupingSignificantDigitsAndNormalising) {
  struct Grouping {
    std::u16string text;
    bool ok;
    std::u16string after;
  };
  for (const Grouping& g :
       {Grouping{u"12,345.6", true, u"12345.6"}, Grouping{u"1,23", false, u""},
        Grouping{u"1.234,567", false, u""}, Grouping{u",123", false, u""},
        Grouping{u"1,234x5,678", true, u"1234x5678"}, Grouping{u"1.5x1,000", true, u"1.5x1000"}}) {
    SCOPED_TRACE(Narrow(g.text));
    std::u16string text = g.text;
    bool ok = false;
    CheckDigitGrouping(text, ok);
    EXPECT_EQ(ok, g.ok);
    if (g.ok) {
      EXPECT_EQ(text, g.after);
    }
  }
  struct Digits {
    std::u16string text;
    int n;
    bool valid;
  };
  for (const Digits& d : {Digits{u"1200", 1, false}, Digits{u"1200", 2, true}, Digits{u"1200", 4, true},
                          Digits{u"1200", 5, false}, Digits{u"1200.0", 5, true}, Digits{u"0.0120", 4, true},
                          Digits{u"-0012", 2, true}, Digits{u"\u221212", 2, true}, Digits{u"000", 1, false},
                          Digits{u"", 1, false}, Digits{u"12.", 2, true}}) {
    SCOPED_TRACE(Narrow(d.text) + " " + std::to_string(d.n));
    EXPECT_EQ(CheckSignificantDigits(d.text, d.n), d.valid);
  }
  EXPECT_EQ(NormaliseAnswerText(u"A b\u2212C\u00C9", true, true), u"ab-c\u00C9");
  EXPECT_EQ(NormaliseAnswerText(u"A b", false, false), u"A b");
}

void MarkingHook(UnicodeString& text) { text = UnicodeString("42"); }

TEST_F(AnswerCheckTest, ComparingPutsTheHookBackAndLeavesNoVariant) {
  algo::ConvertHookProc before = algo::SetConvertHook(MarkingHook);
  bool ok = true;
  // An eleventh value fails the set before anything is evaluated.
  std::u16string tooMany =
      u"\x16x\x16"
      u"1;2;3;4;5;6;7;8;9;10;11\x16\x16";
  CompareNumbers(UnicodeString(u"\x16v51)"), UnicodeString(u"\x16v51)"), tooMany, ok, 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(algo::SetConvertHook(MarkingHook), MarkingHook);
  // A set that fails after evaluating.
  std::u16string sets =
      u"\x16x\x16"
      u"1\x16"
      u"2\x16"
      u"3";
  CompareNumbers(UnicodeString(u"1)"), UnicodeString(u"2)"), sets, ok, 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(algo::SetConvertHook(before), MarkingHook);
  EXPECT_TRUE(CurrentAnswerVariant().IsNull());
  EXPECT_EQ(model::MCalcVariant::Current(), nullptr) << "the temporary variant is gone";
}

}  // namespace
}  // namespace npoveq::delivery
