// Bitmap record: an image in memory that lmCopyBits draws and lmPackBitMap
// stores whole in the keyed format, so its layout is a file format.
//
// A memory_ref of 1-byte records. Little-endian, fields at fixed offsets:
//
//   OFFSET  SIZE  FIELD          MEANING
//        0     2  mark           256; a reader refuses any other value
//        2     2  zero           0; a reader refuses any other value
//        4     4  h resolution   16.16, the horizontal dots per inch in the high half
//        8     4  v resolution   16.16
//       12    16  bounds         rectangle top, left, bottom, right (32-bit each)
//       28     2  width          pixels, 0..32767
//       30     2  height         pixels, 0..32767
//       32     2  depth          bits per pixel: 1, 2, 4, 8, 16, 24 or 32
//       34     2  row bytes      ((width x depth + 15) >> 4) x 2: rows padded to 16 bits,
//                                as CreateBitmap reads them; a reader refuses fewer.
//                                Wider rows are accepted and drawn at their own stride
//       36     4  colour table   memory_ref of the colour table (depth <= 8), else 0.
//                                Written 0 to files; a reader sets it to the table it reads
//       40     4  value          the caller's value
//       44     *  pixel bits     height x row bytes, top row first
//
// The block holds height x row bytes + 46 bytes. A record read from outside
// must hold 44 + height x row bytes bytes at least (IsSoundBitmapRecord);
// lmUnpackBitMap raises 776 for one that does not.
//
// Example: a 9 x 2 record of depth 1 has row bytes 2 and is 50 bytes long;
// its header begins 00 01 00 00.
// Made by lmInitBitMap, drawn by lmCopyBits, packed by lmPackBitMap, read by
// lmUnpackBitMap; tested in BitmapRecordTest and the bitmap fuzz target.
#pragma once

#include <cstdint>

namespace npoveq::richtext::windows::bitmap {

enum Offset : int32_t {
  kMark = 0,
  kZero = 2,
  kHorizontalRes = 4,
  kVerticalRes = 8,
  kBounds = 12,
  kWidth = 28,
  kHeight = 30,
  kDepth = 32,
  kRowBytes = 34,
  kColorTable = 36,
  kValue = 40,
  kBits = 44
};

constexpr uint16_t kMarkValue = 256;
/// The widest and tallest record: width and height are read back signed.
constexpr int32_t kMaxSide = 32767;
/// Row bytes are a 16-bit field.
constexpr int32_t kMaxRowBytes = 0xFFFF;

/// The row bytes a record of the width and depth has.
inline int32_t RowBytes(int32_t width, int32_t depth) { return ((width * depth + 15) >> 4) * 2; }

inline bool IsKnownDepth(int32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

/// True when the size bytes hold a record whose header is consistent and
/// whose pixel rows lie inside the block.
bool IsSoundBitmapRecord(const uint8_t* bytes, int64_t size);

}  // namespace npoveq::richtext::windows::bitmap
