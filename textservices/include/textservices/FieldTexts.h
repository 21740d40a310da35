// The texts that date and page fields show: today's date with a four-digit
// year, and a page label (the bare number, or the section's letter, a
// hyphen and the number).
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"

namespace npoveq::equation {

/// Makes `out` a copy of `text` (the concatenation of the text and nine
/// empty strings).
void FormatText0(shell::UnicodeString& out, const shell::UnicodeString& text);

/// A date as MM/DD/YY (the shell's date text) with its year written out:
/// two-digit years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
/// The last two characters are read as the year (a text whose last two
/// characters are no number counts as year 00).
shell::UnicodeString DateFieldText(const char* shortDate);

/// The label of a page: the number alone for section 0, else the
/// character 64 + section (1 is "A"), "-" and the number.
shell::UnicodeString PageFieldText(int16_t number, int16_t section);

/// What a reset page field shows.
inline constexpr const char16_t* kResetPageText = u"#";

}  // namespace npoveq::equation
