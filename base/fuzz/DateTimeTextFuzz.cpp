// Fuzz target: date and clock-time texts as a page or a test may hand them
// over (start times, dates), through every reader of such texts. Looks for
// crashes, out-of-bounds reads and overflowing arithmetic.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/DateTimeText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The readers take zero-terminated texts; a text ends at its first zero.
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();
  using namespace npoveq::shell;
  BuildDateToShortDate(c);
  BuildTimeToText(c);
  TimeTextToNumber(c, false);
  TimeTextToNumber(c, true);
  DateTextToDayNumber(c);
  int pm = size > 0 ? data[0] & 1 : 0;
  TimeTo24Hour(c, &pm);
  TimeTo12Hour(c, &pm);
  TimeHourPart(c);
  LastColonIndex(c);
  return 0;
}
