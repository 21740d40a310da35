// Tests of the texts date and page fields show: the century a two-digit
// year is given, and page labels with and without a section.
#include "textservices/FieldTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "base/DateTimeText.h"

namespace npoveq::equation {
namespace {

// Copies exactly Length() units, so the result holds no terminator.
std::u16string Text(const shell::UnicodeString& text) { return std::u16string(text.Chars(), text.Length()); }

// The cases show where the century switches: 80 and above get 19 (80 gives 1980), below 80 get 20
// (79 gives 2079, 00 gives 2000).
TEST(FieldTextsTest, TwoDigitYearsKeepTheirCentury) {
  struct Case {
    const char* date;
    const char16_t* expected;
  } cases[] = {
      {"12/31/99", u"12/31/1999"}, {"03/04/05", u"03/04/2005"}, {"01/01/80", u"01/01/1980"},
      {"01/01/79", u"01/01/2079"}, {"06/15/00", u"06/15/2000"}, {"07/31/07", u"07/31/2007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(Text(DateFieldText(c.date)), c.expected);
  }
}

// The short date is eight characters in mm/dd/yy form; the full text keeps its first six and its
// last two and puts two century digits between them, making ten.
TEST(FieldTextsTest, TodayIsWrittenWithItsFullYear) {
  std::string shortDate = shell::CurrentDateText();
  std::u16string full = Text(DateFieldText(shortDate.c_str()));
  ASSERT_EQ(full.size(), 10u);
  EXPECT_EQ(full.substr(0, 6), std::u16string(shortDate.begin(), shortDate.begin() + 6));
  // The full text from index 8 must equal the short date's two-digit year, which starts at index
  // 6.
  EXPECT_EQ(full.substr(8), std::u16string(shortDate.begin() + 6, shortDate.end()));
  EXPECT_TRUE(full.substr(6, 2) == u"20" || full.substr(6, 2) == u"19");
}

TEST(FieldTextsTest, AShortOrUnreadableDateStaysAsItIs) {
  EXPECT_EQ(Text(DateFieldText("")), u"");
  EXPECT_EQ(Text(DateFieldText("7")), u"7");
  // No number in the year's place reads as year 00.
  EXPECT_EQ(Text(DateFieldText("ab/cd/ef")), u"ab/cd/2000");
}

// Section 0 gives the bare number; section n gives the n-th capital letter and a hyphen before the
// number, so 3 gives "C-7" and 26 gives "Z-105".
TEST(FieldTextsTest, PageLabels) {
  struct Case {
    int16_t number;
    int16_t section;
    const char16_t* expected;
  } cases[] = {
      {7, 0, u"7"}, {7, 3, u"C-7"}, {12, 2, u"B-12"}, {1, 1, u"A-1"}, {0, 0, u"0"}, {105, 26, u"Z-105"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.number << " in section " << c.section);
    EXPECT_EQ(Text(PageFieldText(c.number, c.section)), c.expected);
  }
}

// The whole output is replaced, whether the old text is longer than the new one or the new one is
// empty.
TEST(FieldTextsTest, FormatText0CopiesTheWholeText) {
  shell::UnicodeString out(u"old text that is longer");
  FormatText0(out, shell::UnicodeString(u"B-12"));
  EXPECT_EQ(Text(out), u"B-12");
  FormatText0(out, shell::UnicodeString());
  EXPECT_EQ(Text(out), u"");
}

}  // namespace
}  // namespace npoveq::equation
