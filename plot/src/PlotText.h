// Conversions between the system's UTF-16 strings and standard UTF-16
// strings, shared by the plot sources (private to the plot library).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/UnicodeString.h"

namespace npoveq::plot {

inline std::u16string Utf16(const shell::UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<std::size_t>(text.Length()));
}

inline shell::UnicodeString ToUnicodeString(std::u16string_view text) {
  return shell::UnicodeString(text.data(), static_cast<std::int32_t>(text.size()));
}

}  // namespace npoveq::plot
