// Date and page field texts.
#include "textservices/FieldTexts.h"

#include <cstring>

namespace npoveq::equation {

void FormatText0(shell::UnicodeString& out, const shell::UnicodeString& text) {
  shell::UnicodeString empty;
  // The text joined with nine empty strings, so out ends up as a copy of text.
  out.Concat10(&text, &empty, &empty, &empty, &empty, &empty, &empty, &empty, &empty, &empty);
}

shell::UnicodeString DateFieldText(const char* shortDate) {
  shell::UnicodeString date(shortDate);
  int32_t length = date.Length();
  if (length < 2) return date;
  long twoDigits = 0;
  // The last two characters are read as the year; "3/14/95" becomes "3/14/1995", and "1/2/07"
  // becomes "1/2/2007".
  date.Substring(length - 2, 2).ToLong(&twoDigits);
  // The shell's date text has a two-digit year; it keeps its century this
  // way until 2079.
  long year = twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits;
  shell::UnicodeString text = date.Substring(0, length - 2);
  text.Append(shell::UnicodeString(year));
  return text;
}

shell::UnicodeString PageFieldText(int16_t number, int16_t section) {
  shell::UnicodeString digits(static_cast<int>(number));
  if (section == 0) {
    shell::UnicodeString text;
    FormatText0(text, digits);
    return text;
  }
  // Sections are shown as letters from 'A' for section 1, so page 7 of section 2 reads "B-7";
  // section 0 shows only the digits.
  shell::UnicodeString text(static_cast<char16_t>(64 + section));
  text.Append(shell::UnicodeString("-"));
  text.Append(digits);
  return text;
}

}  // namespace npoveq::equation
