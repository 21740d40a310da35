// Sorted lists, the string list, date and time texts and numbers, the
// operating-system text and the field provider.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "base/DateTimeText.h"
#include "base/SortedLists.h"
#include "base/StringList.h"
#include "base/UnicodeString.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/PluginFieldProvider.h"
#include "support/NetTestFixture.h"
#include "support/NetTestInstance.h"
#include "win32/LayerConfig.h"

namespace npoveq::shell {
namespace {

// A sorted list of fixed integers with a key, to drive FindPosition alone.
class FixedList : public SortedList {
 public:
  // Each case's entries are already ascending, because FixedList supplies only Count and CompareAt
  // and the expected positions assume sorted order.
  FixedList(std::vector<int> entries, int key) : entries(std::move(entries)), key(key) {}
  // The count is narrowed to the interface's 16-bit type; every case here is far below that limit.
  std::int16_t Count() const override { return static_cast<std::int16_t>(entries.size()); }
  // Answers the sign of the entry against key: -1 when below, 1 when above and 0 when equal. The
  // key reaches FindPosition only through these answers.
  int CompareAt(int index) const override {
    ++compares;
    if (entries[index] < key) return -1;
    return entries[index] > key ? 1 : 0;
  }
  std::vector<int> entries;
  int key;
  // This is mutable so that the const CompareAt can count its own calls.
  mutable int compares = 0;
};

// The expected position is the first index whose entry is not below the key. For {1, 3, 5} and key
// 4, entries 1 and 3 are below and 5 is not, so the position is 2. An equal entry, as with key 3,
// gives its own index 1, and a key above every entry gives the count.
TEST(SortedListTest, FindPositionOnAFewLists) {
  struct Case {
    std::vector<int> entries;
    int key;
    int position;
  } cases[] = {
      {{1, 3, 5}, 4, 2},
      {{1, 3, 5}, 6, 3},
      {{1, 3, 5}, 0, 0},
      {{1, 3, 5}, 3, 1},
      {{}, 7, 0},
      {{5}, 4, 0},
      {{5}, 6, 1},
      {{5}, 5, 0},
      {{1, 2}, 3, 2},
      {{1, 2}, 0, 0},
      {{1, 3, 5, 7, 9, 11}, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " in " + std::to_string(c.entries.size()) + " entries");
    FixedList list(c.entries, c.key);
    EXPECT_EQ(list.FindPosition(), c.position);
  }
}

TEST(SortedListTest, IntegersStayInOrderAndAreFound) {
  SortedIntList list;
  // Insert answers a non-negative index for each value, and the repeated 12 is stored twice rather
  // than refused.
  for (int value : {50, -7, 12, 99, 12, 0, -100}) EXPECT_GE(list.Insert(value), 0);
  // Reads the stored values straight out of the backing array, so the order is checked apart from
  // Contains.
  std::vector<int> stored(list.Array().Data(), list.Array().Data() + list.Count());
  EXPECT_EQ(stored, (std::vector<int>{-100, -7, 0, 12, 12, 50, 99}));
  EXPECT_TRUE(list.Contains(12));
  EXPECT_TRUE(list.Contains(-100));
  EXPECT_TRUE(list.Contains(99));
  EXPECT_FALSE(list.Contains(13));
  EXPECT_FALSE(list.Contains(100));
  // An empty list finds nothing, not even zero.
  EXPECT_FALSE(SortedIntList().Contains(0));
}

TEST(SortedListTest, StringsSortWithoutRegardToCase) {
  SortedStringList list;
  for (const char* text : {"delta", "Alpha", "charlie", "Bravo", "alpha", "_under"}) list.Insert(text);
  std::vector<std::string> stored;
  for (int i = 0; i < list.Count(); ++i) stored.push_back(list.List().Item(i).SystemText());
  ASSERT_EQ(stored.size(), 6u);
  // "_under" coming first shows that letters are compared as lower case. In ASCII '_' lies between
  // 'Z' and 'a', so against upper-case letters it would sort after them.
  EXPECT_EQ(stored[0], "_under");
  // The two spellings of alpha are compared only without case, so which of them comes first is
  // left open.
  EXPECT_STRCASEEQ(stored[1].c_str(), "alpha");
  EXPECT_STRCASEEQ(stored[2].c_str(), "alpha");
  EXPECT_EQ((std::vector<std::string>(stored.begin() + 3, stored.end())),
            (std::vector<std::string>{"Bravo", "charlie", "delta"}));
  // Contains is the list's own: case counts.
  EXPECT_TRUE(list.Contains("Bravo"));
  EXPECT_FALSE(list.Contains("bravo"));
}

TEST(StringListTest, InsertAtContainsAndItem) {
  StringList list;
  EXPECT_TRUE(list.Append("b"));
  // Inserting at index 0 moves "b" to index 1.
  EXPECT_TRUE(list.InsertAt("a", 0));
  EXPECT_TRUE(list.InsertAt("end1", 2));   // at the count: appends
  EXPECT_TRUE(list.InsertAt("end2", -1));  // negative: appends
  EXPECT_TRUE(list.InsertAt("end3", 99));  // past the count: appends
  // Inserting at 1 lands between "a" and "b" and pushes the rest down, which gives the order
  // checked below.
  EXPECT_TRUE(list.InsertAt("mid", 1));
  std::vector<std::string> stored;
  for (int i = 0; i < list.Count(); ++i) stored.push_back(list.Item(i).SystemText());
  EXPECT_EQ(stored, (std::vector<std::string>{"a", "mid", "b", "end1", "end2", "end3"}));
  // Contains matches the whole text with its case, so "Mid" and the prefix "mi" miss and the empty
  // text is not found.
  EXPECT_TRUE(list.Contains("mid"));
  EXPECT_FALSE(list.Contains("Mid"));
  EXPECT_FALSE(list.Contains("mi"));
  EXPECT_FALSE(list.Contains(""));
  // An index outside 0 to Count-1, whether negative or past the end, reads as an empty text of
  // length 0.
  for (int index : {-1, 6, 1000}) {
    EXPECT_TRUE(list.Item(index).IsEmpty());
    EXPECT_EQ(list.Item(index).Length(), 0);
  }
}

TEST(StringListTest, CopiesAreTheListsOwn) {
  StringList list;
  UnicodeString text("first");
  // Append stores a copy and answers a pointer to the list's slot, not to the caller's text, so
  // reassigning text afterwards leaves the entry "first".
  UnicodeString* stored = list.Append(text);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &text);
  EXPECT_EQ(stored, &list.At(0)) << "Append answers the stored copy";
  text = UnicodeString("changed");
  EXPECT_STREQ(list.Item(0).SystemText(), "first");
  UnicodeString* inserted = list.InsertAt("zero", 0);
  EXPECT_EQ(inserted, &list.At(0)) << "InsertAt answers the stored copy";
  // Clear on a list that is already empty leaves the count at 0.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Slots emptied by DeleteRange keep their places and read as the list's own
// empty string; RemoveAt takes a slot away.
TEST(StringListTest, DeleteRangeEmptiesSlotsAndKeepsTheCount) {
  struct Case {
    int start;
    int count;
    const char* left;  // '-' marks an emptied slot
  } cases[] = {
      {0, 2, "--c"}, {1, 5, "a--"},         {-1, 2, "-bc"}, {2, 0, "abc"},
      {3, 1, "abc"}, {0, INT32_MAX, "---"}, {-5, 3, "abc"},
  };
  // Each case starts from a fresh list of "a", "b" and "c". The range runs from start to
  // start+count-1 and is clipped to 0..2. So (-1, 2) reaches only index 0, (-5, 3) ends before 0
  // and empties nothing, and (3, 1) starts past the end. With INT32_MAX the end does not wrap
  // around.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DeleteRange(" << c.start << ", " << c.count << ")");
    StringList list;
    for (const char* text : {"a", "b", "c"}) list.Append(text);
    list.DeleteRange(c.start, c.count);
    // DeleteRange does not shrink the list: the count stays 3 for every range.
    ASSERT_EQ(list.Count(), 3);
    std::string left;
    for (int i = 0; i < 3; ++i) {
      const UnicodeString& item = list.At(i);
      left += item.IsEmpty() ? '-' : item.SystemText()[0];
      if (item.IsEmpty()) {
        EXPECT_EQ(&item, &list.At(-1)) << "the list's own empty string";
      }
    }
    EXPECT_EQ(left, c.left);
    // An emptied slot no longer matches the text it held.
    for (const char* text : {"a", "b", "c"})
      EXPECT_EQ(list.Contains(text), left.find(text[0]) != std::string::npos);
    EXPECT_FALSE(list.Contains(""));
  }

  StringList list;
  for (const char* text : {"a", "b", "c"}) list.Append(text);
  list.DeleteRange(0, 1);
  list.RemoveAt(0);  // the emptied slot goes
  // After the first removal the count is 2, so RemoveAt(-1) and RemoveAt(2) both leave the list as
  // it is.
  list.RemoveAt(-1);
  list.RemoveAt(2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_STREQ(list.At(0).SystemText(), "b");
  EXPECT_STREQ(list.At(1).SystemText(), "c");
  list.RemoveAt(1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.At(0).SystemText(), "b");
  // Past the end, At answers the empty string, as Item does.
  EXPECT_TRUE(list.At(1).IsEmpty());
}

TEST(StringListTest, TheSixteenBitCountIsAHardLimit) {
  StringList list;
  // Every Append up to kMaxCount must succeed.
  for (int i = 0; i < StringList::kMaxCount; ++i) ASSERT_TRUE(list.Append("x"));
  EXPECT_EQ(list.Count(), StringList::kMaxCount);
  // One more Append is refused with a null answer, and the count is unchanged.
  EXPECT_FALSE(list.Append("one too many"));
  EXPECT_EQ(list.Count(), StringList::kMaxCount);
}

TEST(DateTimeTextTest, DayNumbersCountDays) {
  struct Case {
    const char* later;
    const char* earlier;
    int days;
  } cases[] = {
      {"03/01/00", "02/28/00", 2},  // 2000 is a leap year
      {"03/01/99", "02/28/99", 1},
      {"01/01/01", "12/31/00", 1},
      {"03/01/04", "02/28/04", 2},
      // 79 is 2079 and 80 is 1980: a century and 25 leap days apart.
      {"12/31/79", "01/01/80", 36524},
      // The long form is converted first.
      {"Wed Mar  1 10:00:00 2000\n", "02/28/00", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.later) + " - " + c.earlier);
    // Only differences are checked, so the day numbers' starting point is left open.
    EXPECT_EQ(DateTextToDayNumber(c.later) - DateTextToDayNumber(c.earlier), c.days);
  }
}

TEST(DateTimeTextTest, LongFormsBecomeShortTexts) {
  struct Case {
    const char* text;
    const char* date;
    const char* time;
  } cases[] = {
      {"Tue Jul 31 14:05:09 2007", "07/31/07", "14:05:09"},
      {"Mon Jan  1 00:00:00 2001\n", "01/01/01", "00:00:00"},
      {"wed DEC  9 23:59:59 1999", "12/09/99", "23:59:59"},
      {"Sun Xyz 10 01:02:03 2010", "00/10/10", "01:02:03"},
      // A one-digit day followed by a blank gets its "0" too.
      {"Sun Jun 5 08:00:00 2005", "06/05/05", "8:00:00 "},
      {"", "00/00/00", ""},
      {"Jan", "01/00/an", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Month names match without case ("DEC"), and an unknown month gives "00". The time is read
    // from fixed columns: "Sun Jun 5" is one character short, so the time comes out shifted as
    // "8:00:00 ". A short text such as "Jan" still gives a date of the same shape, "01/00/an".
    EXPECT_STREQ(BuildDateToShortDate(c.text), c.date);
    EXPECT_STREQ(BuildTimeToText(c.text), c.time);
  }
}

TEST(DateTimeTextTest, TimeNumbers) {
  struct Case {
    const char* text;
    bool seconds;
    int number;
  } cases[] = {
      {"14:05", false, 1405},
      {"14:05:09", true, 140509},
      {"7:5", false, 705},
      {"09:30:15", false, 930},
      {"Tue Jul 31 14:05:09 2007", true, 140509},
      {"12", false, 1200},
      {"", false, 0},
      // Numbers are held at 9999, so no text overflows the result.
      {"99999999", true, 99990000},
      {"1:99999", false, 9999 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Hours and minutes become hhmm, and seconds add two more digits: "14:05:09" with seconds
    // gives 140509, while "09:30:15" without them gives 930. A lone "12" is an hour, giving 1200,
    // and the long date form yields its time part. The cap shows in "1:99999": the minutes are
    // held at 9999 and 1 * 100 is added, giving 10099.
    EXPECT_EQ(TimeTextToNumber(c.text, c.seconds), c.number);
  }
}

TEST(DateTimeTextTest, HhMmArithmetic) {
  // Both operands and the result are hhmm numbers subtracted as times. 10:05 minus 9:50 is 15
  // minutes, and 1:00 minus 0:01 borrows an hour to give 59, not 99.
  EXPECT_EQ(SubtractHhMm(1005, 950), 15);
  EXPECT_STREQ(FormatHhMm(15), "00:15");
  EXPECT_EQ(SubtractHhMm(1230, 1015), 215);
  EXPECT_EQ(SubtractHhMm(100, 1), 59);
  EXPECT_STREQ(FormatHhMm(SubtractHhMm(2300, 45)), "22:15");
  EXPECT_STREQ(FormatHhMm(1405), "14:05");
}

TEST(DateTimeTextTest, TwelveAndTwentyFourHourTexts) {
  struct To12 {
    const char* text;
    const char* result;
    int pm;
  } to12[] = {
      {"00:15", "12:15", 0}, {"13:05", "01:05", 1}, {"12:00", "12:00", 1},
      {"11:59", "11:59", 0}, {"9:30", "09:30", 0},  {"23:59", "11:59", 1},
  };
  for (const To12& c : to12) {
    SCOPED_TRACE(c.text);
    int pm = -1;
    // Hour 0 becomes 12, and hours 13 to 23 drop by 12. pm is set from hour 12 onward, so "12:00"
    // is pm and "00:15" is am. A one-digit hour gains a leading 0.
    EXPECT_STREQ(TimeTo12Hour(c.text, &pm), c.result);
    EXPECT_EQ(pm, c.pm);
  }
  int untouched = 7;
  // Each rejected text gives "##:##" in both directions and leaves the pm flag untouched.
  for (const char* bad : {"7:5", "", "123456", "10:30:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_STREQ(TimeTo12Hour(bad, &untouched), "##:##");
    EXPECT_STREQ(TimeTo24Hour(bad, &untouched), "##:##");
  }
  EXPECT_EQ(untouched, 7);

  struct To24 {
    const char* text;
    int pm;
    const char* result;
  } to24[] = {
      {"1:30", 1, "13:30"}, {"12:30", 0, "00:30"}, {"12:30", 1, "12:30"},
      {"9:05", 0, "09:05"}, {"0130", 1, "1330"},   {"11:00", 1, "23:00"},
  };
  for (const To24& c : to24) {
    SCOPED_TRACE(c.text);
    // With pm set, 12 is added to hours 1 to 11, and with am an hour of 12 becomes 00. A text
    // without a colon, such as "0130", is accepted as well and keeps its shape.
    EXPECT_STREQ(TimeTo24Hour(c.text, &c.pm), c.result);
  }
  // A null pm pointer is read as am.
  EXPECT_STREQ(TimeTo24Hour("12:30", nullptr), "00:30");
}

TEST(DateTimeTextTest, SmallTexts) {
  // TimeHourPart stops at the first colon, or answers the whole text when there is none.
  // LastColonIndex answers -1 both when there is no colon and for null.
  EXPECT_STREQ(TimeHourPart("14:05:09"), "14");
  EXPECT_STREQ(TimeHourPart("1405"), "1405");
  EXPECT_EQ(LastColonIndex("14:05:09"), 5);
  EXPECT_EQ(LastColonIndex("1405"), -1);
  EXPECT_EQ(LastColonIndex(nullptr), -1);
  EXPECT_STREQ(BuildDate(), "07/31/07");
  EXPECT_STREQ(VersionText(), "Version 7.4");
  // The current texts are checked only by shape: an eight-character date, HH:MM:SS and HH:MM.
  EXPECT_EQ(std::string(CurrentDateText()).size(), 8u);
  EXPECT_EQ(std::string(CurrentTimeText(true)).size(), 8u);
  EXPECT_EQ(std::string(CurrentTimeText(false)).size(), 5u);
  EXPECT_EQ(CurrentTimeText(false)[2], ':');
}

// The clock texts are the 24-hour time and the month-first date of the
// local clock: a zone is chosen for each case so that it is that hour there
// now, and the texts are compared with the C library's own forms.
TEST(DateTimeTextTest, ClockTextsAreTwentyFourHourAndMonthFirst) {
  // This runs in a fresh process because TZ is changed below for the whole process.
  npapi::testing::RunInFreshProcess([] {
    auto form = [](std::time_t when, const char* format) {
      std::tm local{};
      localtime_r(&when, &local);
      char text[32];
      std::strftime(text, sizeof text, format, &local);
      return std::string(text);
    };
    for (int hour : {0, 13, 23}) {
      SCOPED_TRACE(hour);
      std::tm utc{};
      std::time_t now = std::time(nullptr);
      gmtime_r(&now, &utc);
      // POSIX TZ offsets count hours west of UTC, so "ZZZ-N" is N hours ahead. With UTC at hour 20
      // and a target hour of 13, ahead is (13 - 20 + 24) % 24 = 17, and the local hour is 13.
      int ahead = (hour - utc.tm_hour + 24) % 24;
      std::string zone = "ZZZ-" + std::to_string(ahead);
      ASSERT_EQ(setenv("TZ", zone.c_str(), 1), 0);
      // tzset makes the C library take up the new TZ before localtime_r is used.
      tzset();
      // The times taken before and after bracket the calls, so a second or minute that turns over
      // between them still matches one of the two forms.
      std::time_t before = std::time(nullptr);
      std::string withSeconds = CurrentTimeText(true);
      std::string hhmm = CurrentTimeText(false);
      std::string date = CurrentDateText();
      std::time_t after = std::time(nullptr);
      EXPECT_TRUE(withSeconds == form(before, "%H:%M:%S") || withSeconds == form(after, "%H:%M:%S"))
          << withSeconds;
      EXPECT_TRUE(hhmm == form(before, "%H:%M") || hhmm == form(after, "%H:%M")) << hhmm;
      EXPECT_TRUE(date == form(before, "%m/%d/%y") || date == form(after, "%m/%d/%y")) << date;
    }
  });
}

TEST(DateTimeTextTest, OperatingSystemText) {
  // The version settings are process-wide, so they are saved here and restored after the cases.
  win32::VersionConfig saved = win32::GetVersionConfig();
  struct Case {
    DWORD platform;
    DWORD major;
    DWORD minor;
    DWORD build;
    const char* text;
  } cases[] = {
      {2, 5, 1, 2600, "Windows NT 5.1 (Build 2600)"},
      {1, 4, 0, 0x04000457, "Windows 95 4.0 (Build 1111)"},
      {1, 4, 10, 0x040A0822, "Windows 98 4.10 (Build 2082)"},
      {0, 3, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    win32::VersionConfig config = saved;
    config.platformId = c.platform;
    config.major = c.major;
    config.minor = c.minor;
    config.build = c.build;
    win32::SetVersionConfig(config);
    // Platform 2 expects the NT text, platform 1 expects the 95 or 98 name chosen by the minor
    // version, and platform 0 expects an empty text. Only the low 16 bits of build appear in the
    // expected texts: 0x0457 is 1111 and 0x0822 is 2082.
    EXPECT_STREQ(OsVersionText(), c.text);
  }
  win32::SetVersionConfig(saved);
}

TEST(PluginFieldProviderTest, AnswersItsFieldsByExactName) {
  // The reference taken just below is the provider's only one. It is given no instance, which
  // these fields do not use.
  auto* provider = new PluginFieldProvider(nullptr);
  provider->AddReference();
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"Plugin-Date", "07/31/07"},     {"Plugin-Version", "Version 7.4"},
      {"OS-Version", OsVersionText()}, {"plugin-date", "Unknown Field"},
      {"", "Unknown Field"},           {"Plugin-Date ", "Unknown Field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each GetField answers a new text that the caller deletes. Names match exactly, with case and
    // without a trailing blank, and any other name answers "Unknown Field".
    UnicodeString* answer = provider->GetField(c.name);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->SystemText(), c.answer);
    delete answer;
  }
  provider->AddReference();
  // A matching AddReference and Release leave the count at 1, so the object survives.
  provider->Release();
  EXPECT_EQ(provider->References(), 1);
  provider->Release();  // deletes it: the sanitizer sees a leak otherwise
}

using FieldProviderPostTest = testing::NetTestFixture;

TEST_F(FieldProviderPostTest, TestPostFieldRunsTheInstancesTestPost) {
  // The instance needs a started plug-in, which is kept to its own process.
  npapi::testing::RunInFreshProcess([&] {
    testing::StartedPlugin plugin;
    testing::NetTestInstance instance(plugin, {{"hidden", "no"}, {"target", "cgi/t"}});
    PluginFieldProvider provider(instance.Get());
    // Test-Post is answered through the instance's test post, and that reply comes back as the
    // field's text.
    UnicodeString* answer = provider.GetField("Test-Post");
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer->SystemText(), "POST: No Target Specified for test.");
    delete answer;
  });
}

}  // namespace
}  // namespace npoveq::shell
