// Character classes the parsers, formatters and renderers of the
// calculations share.
#pragma once

namespace npoveq::algo {

/// The minus sign U+2212, read and written beside the hyphen-minus.
inline constexpr char16_t kMinusSign = 0x2212;

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

/// The hyphen-minus or the minus sign.
inline bool IsMinus(char16_t c) { return c == u'-' || c == kMinusSign; }

}  // namespace npoveq::algo
