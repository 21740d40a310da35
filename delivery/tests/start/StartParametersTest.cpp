// The page parameters of a test start, read alone.
#include "delivery/StartParameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace npoveq::delivery {
namespace {

// One row of the yes/no table: the page value (null standing for an absent parameter), the flag's
// value before reading, and what ReadYesNo must return.
struct YesNoCase {
  const char* value;
  bool current;
  bool expected;
};

TEST(StartParametersTest, YesNoAppliesOnlyWhenPresentAndNotEmpty) {
  // The rows show the rule: null or empty keeps current as it is, "yes" in any letter case gives
  // true, and any other text gives false even over a true current, including "yes" with a space on
  // either side or one letter more or less.
  const YesNoCase cases[] = {
      {nullptr, true, true}, {nullptr, false, false}, {"", true, true},      {"", false, false},
      {"yes", false, true},  {"YES", false, true},    {"yEs", false, true},  {"no", true, false},
      {"true", true, false}, {"1", true, false},      {"yes ", true, false}, {" yes", true, false},
      {"ye", true, false},   {"yess", true, false},
  };
  for (const YesNoCase& c : cases) {
    // The message names the value and the current flag, so a failing row can be told apart from
    // the others.
    EXPECT_EQ(ReadYesNo(c.value, c.current), c.expected)
        << (c.value != nullptr ? c.value : "(null)") << " over " << c.current;
  }
}

// Hidden is set by "true" in any letter case; "yes", "1", padded or cut text, the empty text and
// null all read as not hidden.
TEST(StartParametersTest, HiddenIsTrueInAnyCaseOnly) {
  EXPECT_TRUE(IsHiddenStart("true"));
  EXPECT_TRUE(IsHiddenStart("TRUE"));
  EXPECT_TRUE(IsHiddenStart("True"));
  for (const char* value : {"", "yes", "1", "truee", "tru", " true"})
    EXPECT_FALSE(IsHiddenStart(value)) << value;
  EXPECT_FALSE(IsHiddenStart(nullptr));
}

// Null and empty give the built-in text passed as the second argument. Otherwise every '#'
// anywhere is dropped, so "##12#34#56" becomes "123456", and "#" alone gives the empty text rather
// than the built-in. Text that is not hex, such as "zz", passes through unchanged.
TEST(StartParametersTest, ColourTextsLoseEveryHashAndKeepTheBuiltInWhenEmpty) {
  struct Case {
    const char* value;
    const char* expected;
  } const cases[] = {
      {nullptr, "4272A2"}, {"", "4272A2"}, {"#ff0000", "ff0000"}, {"##12#34#56", "123456"},
      {"#", ""},           {"abc", "abc"}, {"00FF00", "00FF00"},  {"zz", "zz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadColorText(c.value, "4272A2"), c.expected) << (c.value != nullptr ? c.value : "(null)");
  }
}

// A page as a map; names absent from it read as the empty text.
ParameterLookup Page(const std::map<std::string, std::string>& values) {
  // The lambda holds its own copy of the map, so the pointers it returns stay valid as long as the
  // lookup itself lives, whatever happens to the caller's map.
  return [values](const char* name) {
    auto it = values.find(name);
    return it != values.end() ? it->second.c_str() : "";
  };
}

TEST(StartParametersTest, AnEmptyPageKeepsTheDefaults) {
  const std::map<std::string, std::string> empty;
  StartParameters p = ReadStartParameters(Page(empty));
  EXPECT_TRUE(p.displayScores);
  EXPECT_FALSE(p.review);
  EXPECT_FALSE(p.printTest);
  EXPECT_FALSE(p.instPrint);
  EXPECT_TRUE(p.correctAnswer);
  EXPECT_TRUE(p.studentAnswer);
  EXPECT_FALSE(p.originalOrder);
  EXPECT_FALSE(p.explanations);
  EXPECT_EQ(p.answerColor, "00FF00");
  EXPECT_EQ(p.buttonColor, "4272A2");
  EXPECT_EQ(p.rootUrl, "");
}

// Each row pairs a parameter name with a pointer to member, so one loop can set and read any flag
// through start.*field.
TEST(StartParametersTest, EachFlagReadsItsOwnParameter) {
  struct Case {
    const char* name;
    bool StartParameters::*field;
  } const cases[] = {
      {"displayscores", &StartParameters::displayScores}, {"review", &StartParameters::review},
      {"printtest", &StartParameters::printTest},         {"instprint", &StartParameters::instPrint},
      {"correctanswer", &StartParameters::correctAnswer}, {"studentanswer", &StartParameters::studentAnswer},
      {"originalorder", &StartParameters::originalOrder}, {"explanations", &StartParameters::explanations}};
  for (const Case& c : cases) {
    for (bool on : {false, true}) {
      // "Yes" in mixed case turns the flag on and "no" turns it off, so both directions are
      // checked for each parameter.
      std::map<std::string, std::string> page{{c.name, on ? "Yes" : "no"}};
      StartParameters start;
      // Every other flag starts opposite to what this one is set to, so a
      // parameter read into the wrong flag shows.
      for (const Case& other : cases) start.*other.field = !on;
      // The two-argument form reads over the given start, so flags whose parameter is absent keep
      // their start value.
      StartParameters p = ReadStartParameters(Page(page), start);
      for (const Case& other : cases) {
        // Only the flag named by the parameter takes on; every other flag must still hold !on.
        EXPECT_EQ(p.*other.field, other.field == c.field ? on : !on) << c.name << " -> " << other.name;
      }
    }
  }
}

// An absent or empty displayscores keeps the default true, and any other text that is not yes,
// such as "off" or "false", turns it off.
TEST(StartParametersTest, AbsentScoresAreNotNo) {
  EXPECT_TRUE(ReadStartParameters(Page({})).displayScores);
  EXPECT_TRUE(ReadStartParameters(Page({{"displayscores", ""}})).displayScores);
  EXPECT_FALSE(ReadStartParameters(Page({{"displayscores", "no"}})).displayScores);
  EXPECT_FALSE(ReadStartParameters(Page({{"displayscores", "off"}})).displayScores);
  EXPECT_FALSE(ReadStartParameters(Page({{"correctanswer", "false"}})).correctAnswer);
  EXPECT_TRUE(ReadStartParameters(Page({{"correctanswer", ""}})).correctAnswer);
}

TEST(StartParametersTest, ColoursAndRootUrl) {
  StartParameters p = ReadStartParameters(
      Page({{"answercolor", "#FF0000"}, {"buttoncolor", "#00#00ff"}, {"rooturl", "http://host/tests/"}}));
  EXPECT_EQ(p.answerColor, "FF0000");
  EXPECT_EQ(p.buttonColor, "0000ff");
  EXPECT_EQ(p.rootUrl, "http://host/tests/");
  // An empty colour keeps what the window has.
  StartParameters start;
  start.answerColor = "123456";
  EXPECT_EQ(ReadStartParameters(Page({{"answercolor", ""}}), start).answerColor, "123456");
}

// Turns the shell's text into a std::string through SystemText, so it can be compared with
// literals.
std::string Text(const shell::UnicodeString& text) { return text.SystemText(); }

TEST(StartParametersTest, TitleComesFromTestTitleOrTheBaseNameOfSrc) {
  // A non-empty testtitle wins. Otherwise the title is the part of src after its last '/' or '\\'
  // with its last dot suffix cut: "unit.2.quiz.tst" gives "unit.2.quiz". A dot in a folder name,
  // as in "a.b/final.tst", does not count, a name with no dot is kept whole, and ".tst" gives the
  // empty text.
  struct Case {
    const char* testTitle;
    const char* src;
    const char* expected;
  } const cases[] = {
      {"Chapter 3 quiz", "http://host/tests/quiz.tst", "Chapter 3 quiz"},
      {"", "http://host/tests/quiz.tst", "quiz"},
      {"", "http://host/tests/quiz", "quiz"},
      {"", "http://host/tests/unit.2.quiz.tst", "unit.2.quiz"},
      {"", "HTTP://host.example.com/quiz", "quiz"},
      {"", "http://host/a.b/final.tst", "final"},
      {"", "C:\\tests\\midterm.tst", "midterm"},
      {"", "midterm.tst", "midterm"},
      {"", "", ""},
      {nullptr, nullptr, ""},
      {"", ".tst", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(ReadTestTitle(c.testTitle, c.src)), c.expected)
        << (c.testTitle ? c.testTitle : "(null)") << " / " << (c.src ? c.src : "(null)");
  }
}

}  // namespace
}  // namespace npoveq::delivery
