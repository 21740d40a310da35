// The text rule shared by the boxes and the log.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "win32/WinTypes.h"

namespace npoveq::shell {

inline constexpr std::size_t kLongestFormat = 254;
inline constexpr std::size_t kMessageTextSize = 512;

/// Fills text (kMessageTextSize bytes) from the format: a format longer than
/// 254 characters gives its first 255 characters unformatted; otherwise the
/// formatted text, cut to 511 characters, in which the format is copied
/// unchanged from its first unknown conversion on.
void FormatMessageText(char* text, const char* format, va_list args);

/// Shows a box through the Win32 layer; the answer (IDOK, IDYES, ...).
int ShowBox(HWND owner, const char* text, const char* caption, unsigned type);

}  // namespace npoveq::shell
