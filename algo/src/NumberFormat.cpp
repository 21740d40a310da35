// Number formatting: printf forms rewritten for the test's separators and
// the escape codes of question texts.
#include "algo/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "CalcMessageDelivery.h"
#include "FormatOptionCodes.h"
#include "TextCharacters.h"
#include "algo/CalculationParser.h"
#include "algo/DeveloperOption.h"
#include "algo/VariableTable.h"

namespace npoveq::algo {
namespace {

// The multiplication sign that RewriteExponent inserts; the 's' branch of FormatNumber searches
// for it to find where the mantissa ends.
constexpr char16_t kTimesSign = 0x00D7;
// The fixed form the formatter builds on holds 255 characters; longer
// values take the exponent form instead.
constexpr int kIntermediateCapacity = 255;
// Room for any double in "%0.0f" (309 digits and a sign) with 9 decimals.
constexpr int kScratchCapacity = 400;
// The cap on decimals for every kind; in 'f' with automatic decimals it is also the digit budget
// that whole and fractional digits share.
constexpr int kMaxDecimals = 9;

std::u16string Widen(const char* text) {
  std::u16string wide;
  for (; *text != 0; ++text) wide.push_back(static_cast<unsigned char>(*text));
  return wide;
}

// The "*" in `format` takes its precision from `decimals`; output longer than the buffer is cut
// off, and each byte is widened to one UTF-16 unit.
std::u16string Printf(const char* format, int decimals, double value) {
  char buffer[kScratchCapacity];
  std::snprintf(buffer, sizeof buffer, format, decimals, value);
  return Widen(buffer);
}

// "1.50e+003" becomes "1.50 × 10\r3\l"; a zero exponent leaves the mantissa.
void RewriteExponent(std::u16string& text) {
  // Only the first 'e' counts, and the character after it is taken as the sign. Leading zeros of
  // the exponent are dropped, so "2.5e-007" gives "2.5 × 10\r-7\l" and "2.5e+000" leaves "2.5".
  std::size_t e = text.find(u'e');
  if (e == std::u16string::npos || e + 1 >= text.size()) return;
  bool negative = text[e + 1] == u'-';
  std::size_t digits = e + 2;
  while (digits < text.size() && text[digits] == u'0') ++digits;
  std::u16string exponent = text.substr(digits);
  std::u16string mantissa = text.substr(0, e);
  if (exponent.empty()) {
    text = mantissa;
    return;
  }
  text = mantissa + u" \u00D7 10\\r" + (negative ? u"-" : u"") + exponent + u"\\l";
}

// Thousands separators in every run of digits and decimal separators.
std::u16string GroupDigits(const std::u16string& text, const NumberSeparators& separators) {
  std::u16string out;
  const char16_t decimal = separators.Decimal();
  // A run is any stretch of digits and decimal separators, so in "-12345.678" the minus stays
  // outside and "12345.678" is one run.
  auto inRun = [&](char16_t c) { return IsDigit(c) || c == decimal; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!inRun(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && inRun(text[end])) ++end;
    std::u16string_view run(text.data() + i, end - i);
    // Only the first decimal separator splits the run; any later separator stays in `rest` with
    // the decimals.
    std::size_t point = run.find(decimal);
    std::u16string_view whole = run.substr(0, point);
    std::u16string_view rest = point == std::u16string_view::npos ? std::u16string_view() : run.substr(point);

    // With KeepFourDigits a four-digit whole part such as 1234 stays ungrouped; otherwise grouping
    // starts at four digits.
    const std::size_t threshold = separators.KeepFourDigits() ? 4 : 3;
    if (whole.size() > threshold) {
      // Groups of three counted from the right, while a digit stands before.
      std::size_t lead = whole.size() % 3;
      // Example: "1234567" has 7 digits, lead 1, and gives "1,234,567"; "123456" gives lead 0,
      // raised to 3, so no separator comes first.
      if (lead == 0) lead = 3;
      out.append(whole.substr(0, lead));
      for (std::size_t at = lead; at < whole.size(); at += 3) {
        out.push_back(separators.Thousands());
        out.append(whole.substr(at, 3));
      }
    } else {
      out.append(whole);
    }
    if (!rest.empty()) {
      out.push_back(rest[0]);
      std::u16string_view decimals = rest.substr(1);
      // Decimals are grouped from the left, so "14159" becomes "141,59"; three or fewer decimals
      // are never grouped.
      if (separators.GroupDecimals() && decimals.size() > 3) {
        for (std::size_t at = 0; at < decimals.size(); at += 3) {
          if (at > 0) out.push_back(separators.Thousands());
          out.append(decimals.substr(at, 3));
        }
      } else {
        out.append(decimals);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace

NumberSeparators NumberSeparators::FromText(std::u16string_view text) {
  NumberSeparators separators;
  // Copies at most as many units as `chars` holds and stops at the end of the text or at a zero
  // unit; slots not reached keep their defaults.
  for (std::size_t i = 0; i < separators.chars.size() && i < text.size() && text[i] != 0; ++i) {
    separators.chars[i] = text[i];
  }
  return separators;
}

void FormatNumber(VariableTable& table, const NumberSeparators& separators) {
  char whole[kScratchCapacity];
  // The whole-number print measures the length of the whole part, sign included; this length sets
  // the automatic decimals and the switch from 'f' to 'e'.
  std::snprintf(whole, sizeof whole, "%0.0f", table.result);
  int wholeLength = static_cast<int>(std::strlen(whole));
  if (DeveloperOption() > 6 && wholeLength > kIntermediateCapacity) {
    char message[128];
    std::snprintf(message, sizeof message, "ERROR: Variable exceeded %d chars. Length was: %d",
                  kIntermediateCapacity + 1, wholeLength);
    DeliverCalcMessage(message);
  }
  // Negative zero prints as "-0" but counts as one digit, so it gets the same decimals as 0.
  if (std::strcmp(whole, "-0") == 0) wholeLength = 1;

  int kind = table.formatKind;
  // A whole part longer than kIntermediateCapacity characters forces exponent form even when fixed
  // form was chosen.
  if (kind == u'f' && wholeLength > kIntermediateCapacity) kind = u'e';
  int d = table.fixedDecimals;
  std::u16string text;
  std::size_t lastMantissa = 0;
  if (kind == u'f') {
    // Automatic decimals fill the nine-digit budget: 123.456 has whole length 3 and gets 6
    // decimals, and nine or more whole characters get 0.
    if (d == -1) d = std::max(0, kMaxDecimals - wholeLength);
    d = std::min(d, kMaxDecimals);
    text = Printf("%0.*f", d, table.result);
    lastMantissa = text.size() - 1;
  } else if (kind == u's') {
    if (table.significantDigits != 0) {
      // With n significant digits the mantissa gets n - 1 decimals, so 3 digits prints 12345 as
      // "1.23e+004" before the rewrite.
      d = table.significantDigits - 1;
    } else if (d == -1) {
      d = kMaxDecimals;
    }
    d = std::min(d, kMaxDecimals);
    text = Printf("%0.*e", d, table.result);
    RewriteExponent(text);
    std::size_t times = text.find(kTimesSign);
    // The mantissa ends two units before the sign, which skips the space: in "1.50 × 10..." it is
    // the final '0' at index 3.
    lastMantissa = times != std::u16string::npos && times >= 2 ? times - 2 : text.size() - 1;
    // Significant digits keep their trailing zeros.
    d = 0;
  } else {
    if (d == -1) d = kMaxDecimals;
    d = std::min(d, kMaxDecimals);
    // The 'e' kind keeps printf's exponent text unrewritten, so its mantissa ends just before the
    // 'e'.
    text = Printf("%0.*e", d, table.result);
    std::size_t e = text.find(u'e');
    lastMantissa = e != std::u16string::npos && e > 0 ? e - 1 : text.size() - 1;
  }
  std::size_t point = text.find(u'.');
  if (point != std::u16string::npos) text[point] = separators.Decimal();

  // Trailing zeros are stripped only with automatic decimals and d above 0, and the separator goes
  // with them when nothing follows it: "1.500000" becomes "1.5" and "2.000000" becomes "2".
  if (table.fixedDecimals == -1 && d > 0 && !text.empty()) {
    std::size_t at = lastMantissa;
    while (at > 0 && text[at] == u'0') text.erase(at--, 1);
    if (text[at] == separators.Decimal()) text.erase(at, 1);
  }

  // Only the 'f' and 's' kinds are grouped; in 's' the exponent digits form runs of their own.
  if (table.groupDigits != 0 && (kind == u'f' || kind == u's')) text = GroupDigits(text, separators);
  // A plus goes in front only when no minus leads. The currency sign goes after a leading minus,
  // so -5 reads "-$5".
  if (table.plusSign != 0 && (text.empty() || !IsMinus(text[0]))) text.insert(0, u"+");
  if (table.currency != 0) text.insert(!text.empty() && IsMinus(text[0]) ? 1 : 0, u"$");
  // The leading character, the minus for a negative value, becomes "(" and ")" is appended, so -5
  // with currency reads "($5)".
  if (table.parentheses != 0 && table.result < 0 && !text.empty()) {
    text[0] = u'(';
    text.push_back(u')');
  }
  int length = static_cast<int>(text.size());
  if (table.width > length) {
    int missing = table.width - length;
    // Centring puts the odd extra space in front: a width of 8 on 5 characters gives 2 spaces
    // before and 1 after. Without centring all of the padding goes in front.
    int front = table.centred != 0 ? (missing + 1) / 2 : missing;
    text.insert(0, front, u' ');
    text.append(missing - front, u' ');
  }
  if (table.raisedSign != 0) {
    // The first sign after the leading padding is wrapped between the "\r" and "\l" codes.
    std::size_t at = text.find_first_not_of(u' ');
    if (at != std::u16string::npos && (text[at] == u'+' || IsMinus(text[at]))) {
      text.insert(at + 1, u"\\l");
      text.insert(at, u"\\r");
    }
  }

  if (DeveloperOption() > 6 && static_cast<int>(text.size()) > VariableTable::kTextCapacity) {
    char message[128];
    std::snprintf(message, sizeof message, "Warning, variable exceeded %d characters.",
                  VariableTable::kTextCapacity + 1);
    DeliverCalcMessage(message);
  }
  // The table text holds at most kTextCapacity units, and everything after the kept part is zeroed
  // so readers stop at the first zero.
  std::size_t kept = std::min<std::size_t>(text.size(), VariableTable::kTextCapacity);
  std::copy_n(text.begin(), kept, table.text.begin());
  std::fill(table.text.begin() + kept, table.text.end(), u'\0');
}

void CopyOptionFlags(VariableTable& table, const NumberFormatOptions& options) {
  table.currency = options.currency;
  table.groupDigits = options.groupDigits;
  table.centred = options.centred;
  table.raisedSign = options.raisedSign;
  table.plusSign = options.plusSign;
  table.parentheses = options.parentheses;
  table.width = options.width;
}

void PrepareNumberFormat(VariableTable& table, const NumberFormatOptions* options) {
  if (options != nullptr) CopyOptionFlags(table, *options);
  double magnitude = std::fabs(table.result);
  // Fixed form applies to 0 and to magnitudes strictly between 1e-9 and 999999999; anything else,
  // including infinity and not-a-number, gets exponent form. Any kind set before is overwritten.
  bool fixed = magnitude == 0 || (magnitude > 1e-9 && magnitude < 999999999);
  table.formatKind = fixed ? u'f' : u'e';
}

std::u16string FormatValue(double value, const NumberFormatOptions* options) {
  // All of this works in the shared formatter table, so each call overwrites its result, flags and
  // text. Without options, groupDigits and parentheses keep whatever the table already held.
  VariableTable& table = FormatterTable();
  table.fixedDecimals = -1;
  table.result = value;
  if (options != nullptr) {
    CopyOptionFlags(table, *options);
  } else {
    table.currency = 0;
    table.centred = 0;
    table.raisedSign = 0;
    table.plusSign = 0;
    table.width = 0;
  }
  PrepareNumberFormat(table, nullptr);
  FormatNumber(table,
               options != nullptr ? options->separators : NumberSeparators::FromText(kDefaultSeparatorText));
  // The returned copy ends at the first zero unit of table.text.
  return std::u16string(table.text.data());
}

const char16_t* ParseFormatOptions(const char16_t* text, NumberFormatOptions& options) {
  // Parentheses are left untouched here, and because parenthesesCode is false a "P" code ends the
  // reading.
  options.currency = 0;
  options.centred = 0;
  options.raisedSign = 0;
  options.plusSign = 0;
  options.width = 0;
  options.kind = 0;
  options.groupDigits = 1;
  return ReadFormatOptionCodes(text, options, false);
}

const char16_t* ReadFormatOptionCodes(const char16_t* text, NumberFormatOptions& options,
                                      bool parenthesesCode) {
  const char16_t* p = text;
  // Each code is a ":" and one character. A digit starts a width that ParseNumberText reads and
  // that is clamped to int16, and reading goes on from where the number ended. An unknown code
  // returns a pointer to its character, just past the ":".
  while (*p == u':') {
    ++p;
    char16_t code = *p;
    if (IsDigit(code)) {
      double width = 0;
      bool isNumber = false;
      p = ParseNumberText(p, width, isNumber);
      options.width = static_cast<std::int16_t>(std::clamp(width, -32768.0, 32767.0));
      continue;
    }
    switch (code) {
      case u'$':
        options.currency = 1;
        break;
      case u'+':
        options.plusSign = 1;
        break;
      case u'C':
      case u'c':
        options.centred = 1;
        break;
      case u'E':
      case u'e':
        options.kind = u'e';
        break;
      case u'F':
      case u'f':
        options.kind = u'f';
        break;
      case u'N':
      case u'n':
        options.groupDigits = 0;
        break;
      case u'S':
      case u's':
        options.kind = u's';
        break;
      case u'^':
        options.raisedSign = 1;
        break;
      case u'P':
      case u'p':
        if (!parenthesesCode) return p;
        options.parentheses = 1;
        break;
      default:
        return p;
    }
    ++p;
  }
  return p;
}

}  // namespace npoveq::algo
