// The "OOFormat" picture reader (the layout is in PictureFormatInt.h).
#include "PictureFormatInt.h"
#include "model/PictureFormats.h"

#include <algorithm>

namespace npoveq::model {

namespace {

using picture::ByteReader;

struct OOSize {
  int widthUnits = 0;
  int bands = 0;
};

bool ReadSize(ByteReader& in, OOSize& size) {
  std::uint8_t width = 0;
  std::uint8_t bands = 0;
  if (!in.Next(width) || !in.Next(bands)) {
    return false;
  }
  size = {width, bands};
  // An empty picture is no picture.
  return size.widthUnits >= 1 && size.widthUnits <= picture::kOOMaxWidthUnits && size.bands >= 1 &&
         size.bands <= picture::kOOMaxBands;
}

// Decodes every band, into the image when one is given. False when the
// data ends inside a band or bytes are left after the last one.
bool DecodeBands(ByteReader& in, const OOSize& size, toolkit::Image* image) {
  std::size_t columns = static_cast<std::size_t>(size.widthUnits) * 8;
  std::vector<std::uint8_t> band(columns);
  for (int b = 0; b < size.bands; ++b) {
    std::size_t filled = 0;
    while (filled < columns) {
      std::uint8_t code = 0;
      if (!in.Next(code)) {
        return false;
      }
      if (code < 0x80) {
        band[filled++] = code;
        continue;
      }
      std::uint8_t value = 0;
      if (!in.Next(value)) {
        return false;
      }
      std::size_t run = std::min<std::size_t>(code & 0x7F, columns - filled);
      std::fill_n(band.begin() + static_cast<std::ptrdiff_t>(filled), run, value);
      filled += run;
    }
    if (image) {
      picture::WriteBand(*image, b, band);
    }
  }
  return in.AtEnd();
}

bool OOTest(toolkit::Stream& stream) {
  std::uint64_t start = stream.Position();
  ByteReader in(stream);
  OOSize size;
  bool accepted = ReadSize(in, size) && DecodeBands(in, size, nullptr);
  stream.Seek(start);
  return accepted;
}

std::unique_ptr<toolkit::Image> OOLoad(toolkit::Stream& stream) {
  ByteReader in(stream);
  OOSize size;
  if (!ReadSize(in, size)) {
    return nullptr;
  }
  auto image = toolkit::Image::Create(size.widthUnits * 8, size.bands * picture::kBandHeight, 1);
  if (!image || !DecodeBands(in, size, image.get())) {
    return nullptr;
  }
  return image;
}

}  // namespace

toolkit::ImageFormat OOFormat() { return {"OOFormat", OOTest, OOLoad}; }

}  // namespace npoveq::model
