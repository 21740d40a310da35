// Date and clock-time texts and numbers: MM/DD/YY, hh:mm and hh:mm:ss
// (24-hour), hhmm and hhmmss numbers, day numbers for date differences, the
// build and version texts and the operating-system text.
//
// Every text result lives in a static buffer of its function and stays
// valid until that function is called again.
#pragma once

#include <cstdint>

namespace npoveq::shell {

/// Today as MM/DD/YY.
const char* CurrentDateText();
/// Now as hh:mm:ss (withSeconds) or hh:mm.
const char* CurrentTimeText(bool withSeconds);
/// The toolkit's tick count.
std::uint32_t CurrentTicks();

/// "Www Mmm dd hh:mm:ss yyyy" (a line break may follow) as MM/DD/YY. A
/// month it cannot find is 00; characters missing from a short text count
/// as "0".
const char* BuildDateToShortDate(const char* text);
/// Characters 11 to 18 of the same long form (hh:mm:ss); fewer when the
/// text is shorter.
const char* BuildTimeToText(const char* text);
/// hhmm, or hhmmss with withSeconds; a text longer than 8 characters is
/// taken as the long form and cut to its time.
std::int32_t TimeTextToNumber(const char* text, bool withSeconds);
/// A day number of MM/DD/YY (or of the long form): differences count days.
/// Years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
std::int32_t DateTextToDayNumber(const char* text);
/// h:mm or hh:mm (or hmm, hhmm) with *pm (1 afternoon, 0 morning; null
/// counts as 0) as 24-hour text; "##:##" for any other length.
const char* TimeTo24Hour(const char* text, const int* pm);
/// 24-hour text as 12-hour text, *pm set to 1 for 12:00 and later;
/// "##:##" for a text not 4 or 5 characters long (*pm untouched).
const char* TimeTo12Hour(const char* text, int* pm);
/// "%02d:%02d" of the hours and minutes of an hhmm number.
const char* FormatHhMm(std::int32_t hhmm);
/// a - b of two hhmm numbers, borrowing 60 minutes from an hour.
std::int32_t SubtractHhMm(std::int32_t a, std::int32_t b);
/// The text up to the first colon (the whole text without one).
const char* TimeHourPart(const char* text);
/// Index of the last colon, -1 when none.
int LastColonIndex(const char* text);

/// "07/31/07".
const char* BuildDate();
/// "Version 7.4".
const char* VersionText();
/// "Windows 95 4.0 (Build n)", "Windows 98 ...", "Windows NT ..." from
/// the system's version; the empty text on failure or another platform.
const char* OsVersionText();

}  // namespace npoveq::shell
