// QuickDraw picture (PICT) data as the translator reads it: the header, the
// opcode stream and the records inside opcodes. Private to the translator.
//
// Every number is big-endian; the reader takes it byte by byte. Points are
// (vertical, horizontal) 16-bit values, rectangles (top, left, bottom,
// right). A picture carries no memory addresses that are used.
//
// Header, at the start of the data:
//   OFFSET SIZE FIELD          MEANING
//        0    2 picSize        ignored (wrong for pictures over 32 KB anyway)
//        2    8 picFrame       rectangle; width and height (right - left,
//                              bottom - top) from 1 to 32767, or the picture
//                              is refused; they are the metafile's window
//                              extent
//       10    2 version        0x1101: version 1 (opcode 0x11, version 1 as
//                              bytes), byte opcodes follow at offset 12;
//                              0x0011: version 2, the extended header follows;
//                              anything else is refused
// Version 2 continues:
//       12    2 version        0x02FF, else refused
//       14    2 header opcode  0x0C00, else refused
//       16    4 header version read, not checked
//       20    4 hRes           16.16 horizontal resolution
//       24    4 vRes           16.16 vertical resolution
//       28    8 srcRect        the frame used instead of picFrame when its top
//                              is not -1 and the integer part of hRes or vRes
//                              is 288
//       36    4 reserved       ignored
// and 16-bit opcodes follow at offset 40.
//
// Opcodes. Version 1 uses single-byte opcodes, version 2 16-bit ones. In
// version 2 every opcode starts at an even offset: after an opcode whose data
// has an odd length (texts, regions, polygons, comments, pixel data, skipped
// long opcodes, the 1-byte TxFace) one pad byte follows. 0xFF (0x00FF) ends
// the picture. The opcodes with effects, and what each reads, are in
// PictToWmf.cpp (Dispatch); every other opcode is stepped over by the length
// SkipRuleOf gives, and one with no known length ends the translation.
//
// Region: size (16-bit, the whole record in bytes, at least 10), bounds
// (rectangle), size - 10 bytes of scan lines (not read).
// Polygon: size (16-bit, at least 10), bounds, (size - 10) / 4 points; a
// remainder of size - 10 is stepped over.
// Text: count (1 byte), count bytes of the system code page.
// Classic colour (FgColor, BkColor): one of 30 white, 33 black, 69 yellow,
// 137 magenta, 205 red, 273 cyan, 341 green, 409 blue; other values refused.
//
// Bitmap and pixel map records (BitsRect and relatives) are described in
// PictPixels.h.
//
// Example (version 1, 22 bytes): 00 16 | 00 00 00 00 00 20 00 40 | 11 01 |
// 30 00 02 00 03 00 12 00 23 | FF is a 64 x 32 picture holding one framed
// rectangle from (3, 2) to (35, 18), (h, v).
//
// Read by TranslatePictToWMFInc (PictToWmf.cpp) through PictReader; written
// for tests by tests/support/PictWriter.h; tested in PictToWmfTest and
// PictPixelsTest, fuzzed by fuzz/pict_fuzz.cpp.
#pragma once

#include <cstdint>

namespace npoveq::richtext::windows::pict {

constexpr uint16_t kVersion1Word = 0x1101;
constexpr uint16_t kVersion2Word = 0x0011;
constexpr uint16_t kVersion2Version = 0x02FF;
constexpr uint16_t kHeaderOpcode = 0x0C00;
constexpr uint16_t kEndOpcode = 0x00FF;
constexpr int32_t kExtendedResolution = 288;

/// Bytes of the version-2 header after the version word.
constexpr uint32_t kVersion2HeaderRest = 28;

/// Smallest region or polygon record: the size word and the bounds.
constexpr int32_t kMinShapeRecord = 10;

/// How an opcode without a handler (or one whose handler is off in
/// version-1 mode) is stepped over.
enum class SkipKind {
  Fixed,       ///< `fixedBytes` bytes
  Length16,    ///< a 16-bit length, then that many bytes
  Length32,    ///< a 32-bit length, then that many bytes
  PixPat,      ///< a pixel pattern record
  Polygon,     ///< one polygon record
  Region,      ///< one region record
  DirectBits,  ///< base address, pixel map and its data (read, not drawn)
  Unknown      ///< no known length: the translation fails
};

struct SkipRule {
  SkipKind kind;
  uint32_t fixedBytes;
};

/// The published lengths of the PICT opcode table.
SkipRule SkipRuleOf(uint16_t opcode);

}  // namespace npoveq::richtext::windows::pict
