// Small helpers shared by the plot tests: values of a kind, texts, and
// conversion hooks that put a number for a letter.
#pragma once

#include <cstdint>
#include <string>

#include "PlotText.h"
#include "plot/PlotValue.h"

namespace npoveq::plot {

/// A value of a kind (its number 0 unless finite).
inline PlotValue OfKind(std::int32_t kind) {
  PlotValue value;
  value.SetKind(kind);
  return value;
}

/// A conversion hook: every `letter` becomes `digit`.
template <char16_t letter, char16_t digit>
void SubstituteLetter(shell::UnicodeString& text) {
  std::u16string units = Utf16(text);
  for (char16_t& c : units) {
    if (c == letter) c = digit;
  }
  text = ToUnicodeString(units);
}

}  // namespace npoveq::plot
