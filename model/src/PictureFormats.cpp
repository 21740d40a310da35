// Registering the system's picture formats with the toolkit, and what the
// two readers share (see PictureFormatInt.h).
#include "model/PictureFormats.h"

#include "PictureFormatInt.h"

namespace npoveq::model {

void RegisterPictureFormats() {
  toolkit::AddImageFormat(toolkit::BuiltInImageFormat());
  toolkit::AddImageFormat(OOFormat());
  toolkit::AddImageFormat(PCXFormat());
}

namespace picture {

// Refills the buffer only once it is drained, so the stream is read in blocks of up to 4096 bytes;
// a read of zero bytes is the only end signal.
bool ByteReader::Next(std::uint8_t& byte) {
  if (position_ == length_) {
    length_ = stream_.Read(buffer_, sizeof buffer_);
    position_ = 0;
    if (length_ == 0) {
      return false;
    }
  }
  byte = buffer_[position_++];
  return true;
}

// A drained buffer is refilled here rather than just tested, so the block read is kept and the
// next call to Next returns its first byte.
bool ByteReader::AtEnd() {
  if (position_ < length_) {
    return false;
  }
  length_ = stream_.Read(buffer_, sizeof buffer_);
  position_ = 0;
  return length_ == 0;
}

// Only sets pixels and never clears them, so the image must start clear. Bits 6 and 7 are ignored
// because the bit loop stops at kBandHeight. Example: band 2 starts at row 12, and column byte
// 0x05 sets rows 12 and 14.
void WriteBand(toolkit::Image& image, int band, const std::vector<std::uint8_t>& columns) {
  int top = band * kBandHeight;
  for (std::size_t x = 0; x < columns.size(); ++x) {
    for (int bit = 0; bit < kBandHeight; ++bit) {
      if (columns[x] & (1 << bit)) {
        image.SetBit(static_cast<int>(x), top + bit, true);
      }
    }
  }
}

}  // namespace picture
}  // namespace npoveq::model
