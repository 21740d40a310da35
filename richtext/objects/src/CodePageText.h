// 8-bit text of a known code page read as UTF-16 by the import filters: the
// code pages of RTF font character sets and document words, and of HTML
// pages. Where the engine has a character table of its own (Windows 1250 to
// 1258, Mac OS Roman, the Symbol font) it is used, so that an imported byte
// means what the character mapping of imported fonts says; every other code
// page comes from the system's conversion.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::objects {

/// Code pages beyond the Windows numbers: the Symbol font's set, and UTF-8.
constexpr int32_t kSymbolCodePage = 42;
constexpr int32_t kMacRomanCodePage = 10000;
constexpr int32_t kUtf8CodePage = 65001;
constexpr int32_t kWindowsCodePage = 1252;

/// The code page of a font character set (the RTF word "fcharset", the
/// Windows LOGFONT values); 0 for the default set (1) and for sets that
/// name no code page, which read in the document's code page.
int32_t CodePageOfCharSet(int32_t charSet);

/// Whether the code page is one the system can read.
bool IsKnownCodePage(int32_t codePage);

/// Whether characters of the code page may take two bytes.
bool IsDoubleByteCodePage(int32_t codePage);

/// Whether the byte begins a two-byte character of the code page.
bool IsLeadByte(int32_t codePage, uint8_t byte);

/// The character a single byte stands for, 0 when it stands for none (an
/// undefined position, or a lead byte alone). Bytes below 128 are ASCII in
/// every code page but the Symbol font's, whose table covers 32 to 255.
char16_t ByteCharacter(int32_t codePage, uint8_t byte);

/// The character of a lead byte and its trail byte, 0 when they make none.
char16_t PairCharacter(int32_t codePage, uint8_t lead, uint8_t trail);

/// Whether the font is the system's equation font, whose characters its
/// family tables map.
bool IsEquationFont(const font_info& font);

/// What a character of the font becomes by the document's character tables
/// (the mapping of imported text, lmMapCharacters); 0 when it has none.
uint16_t MapFontCharacter(const lorim_rec* doc, const font_info& font, uint16_t c);

}  // namespace npoveq::richtext::objects
