// Number formatting for question texts: fixed decimals or significant
// digits, exponent forms with a raised exponent ("\r" ... "\l"), the test's
// thousands and decimal separators, currency, plus sign, parentheses,
// padding and a raised sign.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace npoveq::algo {

struct VariableTable;

/// The separators of a text without a test: "," thousands, "." decimals.
inline constexpr char16_t kDefaultSeparatorText[] = u",.10";

/// The test's four separator characters: thousands separator, decimal
/// separator, "1" when four-digit whole numbers stay ungrouped, "1" when
/// decimals are grouped in threes too.
struct NumberSeparators {
  std::array<char16_t, 4> chars{u',', u'.', u'1', u'0'};

  /// The first four characters of `text`; missing ones keep the default.
  static NumberSeparators FromText(std::u16string_view text);

  char16_t Thousands() const { return chars[0]; }
  char16_t Decimal() const { return chars[1]; }
  bool KeepFourDigits() const { return chars[2] == u'1'; }
  bool GroupDecimals() const { return chars[3] == u'1'; }
};

/// Format options written in a text after a value (":$", ":+", ":12" ...).
struct NumberFormatOptions {
  std::uint8_t currency = 0;
  std::uint8_t groupDigits = 1;
  std::uint8_t centred = 0;
  std::uint8_t raisedSign = 0;
  std::uint8_t plusSign = 0;
  std::uint8_t parentheses = 0;
  std::int16_t kind = u'f';
  std::int16_t width = 0;
  NumberSeparators separators;
};

/// Formats `table.result` by the formatter fields into `table.text` (at
/// most 29 characters). Values too large for a 255-character fixed form
/// take the exponent form.
void FormatNumber(VariableTable& table, const NumberSeparators& separators);

/// Copies the options into the formatter fields when given, then sets
/// `formatKind` by magnitude: "f" for 0 and for |result| strictly between
/// 1e-9 and 999999999, else "e" (so a kind in the options is always
/// replaced).
void PrepareNumberFormat(VariableTable& table, const NumberFormatOptions* options);

/// Formats `value` on the process-wide formatter table with automatic
/// decimals. Without options, currency, centring, raised sign, plus sign
/// and width are cleared while grouping and parentheses keep their last
/// values, and the default separators are used.
std::u16string FormatValue(double value, const NumberFormatOptions* options);

/// Reads option codes, each after a ":", into `options` and returns the
/// position after them. Clears currency, centring, raised sign, plus sign,
/// width and kind and sets grouping first; parentheses and separators keep
/// their values.
const char16_t* ParseFormatOptions(const char16_t* text, NumberFormatOptions& options);

}  // namespace npoveq::algo
