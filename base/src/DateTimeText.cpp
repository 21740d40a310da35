// Date and clock-time texts and numbers.
#include "base/DateTimeText.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "toolkit/Toolkit.h"
#include "win32/WinBase.h"

namespace npoveq::shell {
namespace {

// Returned by TimeTo24Hour and TimeTo12Hour when the input is not 4 or 5 characters long.
constexpr char kBadTime[] = "##:##";

// The character at an index, or '0' past the end of a short text.
char CharOr0(const char* text, std::size_t length, std::size_t index) {
  return index < length ? text[index] : '0';
}

// The number that begins the text (after blanks, with an optional sign), or
// 0 for a null text. Its size is held at 9999, so the arithmetic on hours,
// minutes, days and years stays well inside 32 bits whatever the text.
int LeadingNumber(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int value = 0;
  // The cap applies at every digit, so "123456" reads as 9999 once the fifth digit is reached.
  for (; *text >= '0' && *text <= '9'; ++text) value = std::min(value * 10 + (*text - '0'), 9999);
  return negative ? -value : value;
}

// The text after the first occurrence of the character, or null.
const char* After(const char* text, char c) {
  const char* found = text != nullptr ? std::strchr(text, c) : nullptr;
  return found != nullptr ? found + 1 : nullptr;
}

void Copy(char* buffer, std::size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

// The hour of h:mm or hhmm (4 or 5 characters) and what follows it
// unchanged; false for any other length.
bool SplitHour(const char* text, int& hour, std::string& rest) {
  std::string time = text != nullptr ? text : "";
  if (time.size() != 4 && time.size() != 5) return false;
  std::size_t colon = time.find(':');
  // Without a colon, the hour is everything but the last two characters. So "0930" gives hour 9
  // and rest "30", while "9:30" gives hour 9 and rest ":30", colon kept.
  std::size_t split = colon != std::string::npos ? colon : time.size() - 2;
  hour = LeadingNumber(time.substr(0, split).c_str());
  rest = time.substr(split);
  return true;
}

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

// Gives a mm/dd/yy text in a static buffer that the next call overwrites.
const char* CurrentDateText() {
  static char text[16];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  return text;
}

const char* CurrentTimeText(bool withSeconds) {
  static char text[16];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  // Cuts the HH:MM:SS text after the seconds (8) or after the minutes (5).
  text[withSeconds ? 8 : 5] = '\0';
  return text;
}

std::uint32_t CurrentTicks() { return toolkit::TickCount(); }

// Reads the weekday-month-day-time-year layout of the C library's time text. The month is the
// first name found in any case, "00" when there is none; the day sits at indexes 8 and 9; the year
// is the last two characters. "Tue Jul 31 12:00:00 2007\n" gives "07/31/07".
const char* BuildDateToShortDate(const char* text) {
  static char result[16];
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string whole = text != nullptr ? text : "";
  int month = 0;
  for (int i = 0; i < 12 && month == 0; ++i) {
    if (strcasestr(whole.c_str(), kMonths[i]) != nullptr) month = i + 1;
  }
  std::size_t length = whole.size();
  char day[3] = {CharOr0(whole.c_str(), length, 8), CharOr0(whole.c_str(), length, 9), 0};
  // A one-digit day followed by a blank moves right, behind a "0".
  if (day[1] == ' ') {
    day[1] = day[0];
    day[0] = '0';
  }
  // The C library writes a one-digit day after a blank: it gets its "0" too.
  if (day[0] == ' ') day[0] = '0';
  std::size_t end = length;
  if (end > 0 && whole[end - 1] == '\n') --end;
  char year[3] = {end >= 2 ? whole[end - 2] : '0', end >= 1 ? whole[end - 1] : '0', 0};
  std::snprintf(result, sizeof result, "%02d/%s/%s", month, day, year);
  return result;
}

const char* BuildTimeToText(const char* text) {
  static char result[16];
  std::string whole = text != nullptr ? text : "";
  // Index 11 onward holds hh:mm:ss in that layout; a text of 11 characters or fewer gives an empty
  // result.
  Copy(result, sizeof result, whole.size() > 11 ? whole.substr(11, 8) : std::string());
  return result;
}

std::int32_t TimeTextToNumber(const char* text, bool withSeconds) {
  if (text == nullptr) return 0;
  // A text longer than 8 characters is taken as a full date-time text and cut to its hh:mm:ss
  // first.
  const char* time = std::strlen(text) > 8 ? BuildTimeToText(text) : text;
  int hours = LeadingNumber(time);
  const char* minutesText = After(time, ':');
  int minutes = LeadingNumber(minutesText);
  // "12:34:56" gives 1234 without seconds and 123456 with them.
  if (!withSeconds) return hours * 100 + minutes;
  int seconds = LeadingNumber(After(minutesText, ':'));
  return hours * 10000 + minutes * 100 + seconds;
}

std::int32_t DateTextToDayNumber(const char* text) {
  if (text == nullptr) return 0;
  const char* date = std::strlen(text) > 8 ? BuildDateToShortDate(text) : text;
  int month = LeadingNumber(date);
  const char* dayText = After(date, '/');
  int day = LeadingNumber(dayText);
  int year = LeadingNumber(After(dayText, '/'));
  // A year of 80 to 99 means 19xx; every other value has 2000 added.
  year += year >= 80 && year <= 99 ? 1900 : 2000;
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // end of the counted year. As a result 02/28/07 gives 459 + 732691 + 28 = 733178, and 03/01/07
  // gives 122 + 733056 + 1 = 733179.
  if (month > 2) return ((month + 1) * 153) / 5 + (year * 1461) / 4 + day;
  return ((month + 13) * 153) / 5 + ((year - 1) * 1461) / 4 + day;
}

const char* TimeTo24Hour(const char* text, const int* pm) {
  static char result[16];
  int hour = 0;
  std::string rest;
  if (!SplitHour(text, hour, rest)) return kBadTime;
  int flag = pm != nullptr ? *pm : 0;
  // Flag 1 adds 12 except at 12 o'clock, and flag 0 turns 12 into 0. Any other flag value keeps
  // the hour: "0930" with flag 1 gives "2130".
  if (flag == 1 && hour != 12) hour += 12;
  if (flag == 0 && hour == 12) hour = 0;
  Copy(result, sizeof result, TwoDigits(hour) + rest);
  return result;
}

const char* TimeTo12Hour(const char* text, int* pm) {
  static char result[16];
  int hour = 0;
  std::string rest;
  if (!SplitHour(text, hour, rest)) return kBadTime;
  // Hour 0 becomes 12 with flag 0, hour 13 becomes 1 with flag 1, and hour 12 stays 12 with flag
  // 1.
  int afternoon = hour < 12 ? 0 : 1;
  if (afternoon && hour != 12) hour -= 12;
  if (hour == 0) hour = 12;
  if (pm != nullptr) *pm = afternoon;
  Copy(result, sizeof result, TwoDigits(hour) + rest);
  return result;
}

const char* FormatHhMm(std::int32_t hhmm) {
  static char result[32];
  std::snprintf(result, sizeof result, "%02d:%02d", hhmm / 100, hhmm % 100);
  return result;
}

std::int32_t SubtractHhMm(std::int32_t a, std::int32_t b) {
  // 1005 minus 950 gives minutes -45 and result 55; the borrow then makes it 15, that is 0:15.
  std::int32_t minutes = a % 100 - b % 100;
  std::int32_t result = (a / 100) * 100 - (b / 100) * 100 + minutes;
  // A negative minute count borrows one hour: 100 on the hhmm scale, 60 minutes.
  if (minutes < 0) result -= 40;
  return result;
}

const char* TimeHourPart(const char* text) {
  static char result[64];
  std::string time = text != nullptr ? text : "";
  // Without a colon, find gives npos and the whole text is kept.
  Copy(result, sizeof result, time.substr(0, time.find(':')));
  return result;
}

int LastColonIndex(const char* text) {
  const char* colon = text != nullptr ? std::strrchr(text, ':') : nullptr;
  // The byte offset of the last colon, or -1 when the text is null or has none.
  return colon != nullptr ? static_cast<int>(colon - text) : -1;
}

const char* BuildDate() { return "07/31/07"; }

const char* VersionText() { return "Version 7.4"; }

const char* OsVersionText() {
  static char result[96];
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  result[0] = '\0';
  // When the version query fails, the result is an empty text.
  if (!GetVersionExW(&info)) return result;
  const char* format = nullptr;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    format = info.dwMajorVersion == 4 && info.dwMinorVersion == 0 ? "Windows 95 %d.%d (Build %d)"
                                                                  : "Windows 98 %d.%d (Build %d)";
  } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    format = "Windows NT %d.%d (Build %d)";
  }
  // A platform that is neither of the two known IDs gives an empty text.
  if (format == nullptr) return result;
  std::snprintf(result, sizeof result, format, static_cast<int>(info.dwMajorVersion),
                static_cast<int>(info.dwMinorVersion), static_cast<int>(info.dwBuildNumber & 0xFFFF));
  return result;
}

}  // namespace npoveq::shell
