// Pixel data of pictures: bitmap and pixel map records, their PackBits
// compression, and their output as bottom-up DIBs drawn with StretchDIBits
// into the translator's metafile DC.
//
// Bitmap record (BitsRect 0x90, BitsRgn 0x91, PackBitsRect 0x98,
// PackBitsRgn 0x99), big-endian:
//   SIZE FIELD      MEANING
//      2 rowBytes   bytes per stored row; bit 15 clear (set: a pixel map)
//      8 bounds     rows = bottom - top, pixels per row = right - left;
//                   inverted bounds are refused; a row must hold the pixels
//      8 srcRect    its width and height give the source size
//      8 dstRect    where the pixels go; size limited to the picture
//      2 mode       transfer mode: 1 (srcOr) draws with SRCAND, others SRCCOPY
//     10+ maskRgn   region variants only: read, not applied
//      … data       the rows (below)
//
// Pixel map record: rowBytes (bit 15 set), bounds, then
//   SIZE FIELD      MEANING
//      2 pmVersion  ignored
//      2 packType   0 to 4, else refused; 3 needs pixelSize 16, 2 and 4 need 32
//      4 packSize   ignored
//      8 h/vRes     ignored
//      2 pixelType  0 indexed (pixelSize 1, 2, 4, 8); any other value, 16 in
//                   practice, direct (pixelSize 16 or 32); other sizes refused
//      2 pixelSize
//      2 cmpCount   type 4 only: 3 (R, G, B planes) or 4 (alpha plane first)
//      2 cmpSize    ignored
//     12 planeBytes, pmTable, pmReserved: ignored
// then for indexed maps a colour table: ctSeed (4), ctFlags (2), ctSize (2,
// entries - 1, at most 255), entries of value (ignored), red, green, blue
// (16-bit each, high byte used); a pixel beyond the table draws as entry 0.
// Then srcRect, dstRect, mode, [maskRgn] and the data, as for bitmaps.
// DirectBitsRect 0x9A and DirectBitsRgn 0x9B start with a 32-bit base
// address that must be 0x000000FF.
//
// Data. Unpacked rows (BitsRect and BitsRgn bitmaps, rowBytes below 8,
// packType 1) are rowBytes bytes each; packType 2 rows are rowBytes * 3 / 4
// bytes of R, G, B. Otherwise each row is a byte count (16-bit when rowBytes
// is above 250, else 8-bit; 0 leaves the row blank) and that many bytes of
// PackBits runs: a flag byte n of 0 to 127 copies n + 1 items, -1 to -127
// repeats the next item 1 - n times, -128 is skipped. Items are bytes, or
// 16-bit words for packType 3; packType 4 decodes bytes into the row's
// component planes. A run that passes the end of the row or of its packed
// bytes is refused; a row whose runs end early keeps zeros in the rest.
//
// Example: with rowBytes 8 the packed row 08 FE AA 04 01 02 03 04 05 (count
// 8, then a repeat run and a literal run) decodes to AA AA AA 01 02 03 04 05.
//
// Output: bottom-up DIBs, rows padded to 4 bytes; 1-, 4- and 8-bit rows
// as they are, 2-bit pixels widened to 4 bits, 16-bit (1-5-5-5) and 32-bit
// pixels (pad, R, G, B when not planar) as 24-bit blue, green, red.
//
// One picture decodes at most kPixelBudget bytes of rows and DIBs together,
// so small hostile data cannot ask for unbounded work or memory. Read by
// DrawPixelOpcode and SkipPixelPattern; written for tests by
// tests/support/PictWriter.h; tested in PictPixelsTest and PictDamageTest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PictReader.h"
#include "win32/WinGdi.h"

namespace npoveq::richtext::windows::pict {

/// Bytes of decoded rows and DIBs one picture may produce in all; more
/// fails the translation.
constexpr size_t kPixelBudget = size_t{64} << 20;

/// Where pixel opcodes draw. With no DC the data is read, checked and
/// decoded, but nothing is drawn (opcodes stepped over).
struct PixelTarget {
  HDC dc = nullptr;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  size_t budget = kPixelBudget;  ///< what is left of the picture's pixel budget
};

/// Reads one of the opcodes 0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B (the data
/// after the opcode) and draws it.
void DrawPixelOpcode(PictReader& reader, uint16_t opcode, PixelTarget& target);

/// Steps over a pixel pattern (BkPixPat, PnPixPat, FillPixPat data).
void SkipPixelPattern(PictReader& reader, PixelTarget& target);

/// PackBits on bytes: decodes one row's packed bytes into row[0..size) and
/// returns the bytes written (fewer when the packed bytes end first). A run
/// passing the row's end or the packed bytes fails.
size_t UnpackBytes(PictReader& packed, uint8_t* row, size_t size);
/// PackBits on 16-bit words: each item is two bytes.
size_t UnpackWords(PictReader& packed, uint8_t* row, size_t size);

}  // namespace npoveq::richtext::windows::pict
