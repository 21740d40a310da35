// The two picture formats of the system, their layouts and what their
// readers share: a buffered byte reader over a toolkit stream, and the
// band writer that turns column bytes into pixels.
//
// OO picture. A 1-bit picture in bands six pixels high. Bytes, no padding.
//
//   OFFSET  SIZE  FIELD   MEANING
//        0     1  w       width in units of 8 pixels; 1 to 79, else refused
//        1     1  h       number of bands; 1 to 99, else refused
//        2  rest  bands   h bands, each run-length coded to 8 x w column bytes
//
// The picture is 8 x w pixels wide and 6 x h high. Band coding: a byte
// below 0x80 is one column byte; a byte of 0x80 or more is followed by one
// byte repeated (byte & 0x7F) times (0x80 repeats it none). A band ends as
// soon as it has 8 x w column bytes: what its last run makes beyond that is
// dropped. The file holds nothing after the last band: a byte left over, or
// data that ends inside a band (a run byte without its value among them),
// refuses the file. Column byte x of band b gives pixels (x, 6b) to
// (x, 6b + 5): bit 0 the top one, bit 5 the bottom one, a 1 sets the pixel;
// bits 6 and 7 are not used.
//
// Example: 01 01 83 05 81 22 07 03 03 03 is one band of 8 columns: 05 05
// 05 22 07 03 03 03, so column 0 has its top and third pixels set.
// Written by the tests' OO writer, read by OOFormat (OOFormat.cpp); tested
// in PictureFormatsTest.
//
// PCX picture, as this system takes it. A 128-byte header, little-endian,
// then the run-length coded rows.
//
//   OFFSET  SIZE  FIELD         MEANING
//        0     1  manufacturer  10, else not taken
//        1     1  version       above 4, else not taken
//        2     1  encoding      1 (run-length), else not taken
//        3     1  bits/pixel    1, else not taken
//        4     2  Xmin          the window, unsigned; Xmax - Xmin above
//        6     2  Ymin          2048 is refused with the width message;
//        8     2  Xmax          Xmax below Xmin or Ymax below Ymin is
//       10     2  Ymax          refused, and so is an image beyond the
//                               toolkit's limits (kMaxImageSide high,
//                               kMaxImagePixels in all)
//       65     1  planes        1, else not taken
//       66     2  bytes/line    decoded bytes of each row; at least
//                               ceil(width / 8) and at most 1024, else refused
//
// Other header bytes are not read. Width = Xmax - Xmin + 1, height =
// Ymax - Ymin + 1. Row coding: a byte of 0xC0 or more gives a count
// (byte & 0x3F) for the byte that follows; any other byte stands for
// itself. A run may carry on into the next row. Of each row's decoded bytes
// the first ceil(width / 8) are used, bit 7 the leftmost pixel, a 0 bit
// setting the pixel. The image is ceil(width / 8) x 8 by ceil(height / 6)
// x 6 pixels; its pixels outside the window, and rows the data ends before,
// stay clear. Each band of six rows goes through the same column bytes as
// an OO band.
// Written by the tests' PCX writer, read by PCXFormat (PCXFormat.cpp);
// tested in PictureFormatsTest.
#pragma once

#include "toolkit/Image.h"
#include "toolkit/Streams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace npoveq::model::picture {

inline constexpr int kBandHeight = 6;
inline constexpr int kOOMaxWidthUnits = 79;
inline constexpr int kOOMaxBands = 99;

inline constexpr int kPcxHeaderSize = 128;
inline constexpr int kPcxMaxSpan = 2048;  // Xmax - Xmin
inline constexpr int kPcxMaxBytesPerLine = 1024;
inline constexpr char kPcxTooWideMessage[] = "Cannot import PCX over 2048 pixel in width.";

/// Bytes of a stream from its position, read in blocks; every read is
/// bounded by what the stream holds.
class ByteReader {
 public:
  explicit ByteReader(toolkit::Stream& stream) : stream_(stream) {}
  /// The next byte; false at the end of the data.
  bool Next(std::uint8_t& byte);
  /// True when no byte is left.
  bool AtEnd();

 private:
  toolkit::Stream& stream_;
  std::uint8_t buffer_[4096] = {};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
};

/// Sets the pixels of band `band` of a 1-bit image from its column bytes
/// (column x gives pixels x of the band's six rows, bit 0 the top one).
/// Pixels outside the image are left alone.
void WriteBand(toolkit::Image& image, int band, const std::vector<std::uint8_t>& columns);

/// What a PCX header says, once checked.
struct PcxHeader {
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
};

enum class PcxCheck { Accepted, NotTaken, TooWide };

/// Checks the 128 header bytes; fills the header when accepted.
PcxCheck CheckPcxHeader(const std::uint8_t* bytes, PcxHeader& header);

}  // namespace npoveq::model::picture
