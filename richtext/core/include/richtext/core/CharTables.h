// The engine's built-in character tables: what each byte of 8-bit text
// stands for in UTF-16, for the Macintosh, Windows and Symbol character
// sets. Defined once; the reader, the import filters and the Windows
// layer's system code page all use these.
#pragma once

#include <cstdint>

namespace npoveq::richtext {

/// Entries of the Macintosh and Windows tables: bytes 128 to 255.
constexpr int kUpperHalfSize = 128;
/// Entries of the Symbol table: bytes 32 to 255.
constexpr int kSymbolTableSize = 224;

/// Mac OS Roman, entry i for byte 128 + i.
const uint16_t* MacRomanTable();
/// Windows-1252, entry i for byte 128 + i; 0 at 0x81, 0x8D, 0x8F, 0x90, 0x9D.
const uint16_t* Windows1252Table();
/// The Symbol font, entry i for byte 32 + i; 0 where it has no character.
const uint16_t* SymbolTable();

}  // namespace npoveq::richtext
