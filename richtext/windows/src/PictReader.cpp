// The picture cursor: checked big-endian reads and the failure raise.
#include "PictReader.h"

#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows::pict {

// Compares count with Remaining() instead of adding count to the position, so a huge count cannot
// overflow. Fail never returns, so every read that follows Need stays inside the data.
void PictReader::Need(size_t count) {
  if (count > Remaining()) {
    Fail("need " + std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left");
  }
}

uint8_t PictReader::U8() {
  Need(1);
  return data_[position_++];
}

uint16_t PictReader::U16() {
  Need(2);
  // The first byte is the high one: bytes 12 34 give 0x1234.
  uint16_t value = static_cast<uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
  position_ += 2;
  return value;
}

uint32_t PictReader::U32() {
  // The high word is read in its own statement, so it always comes from the earlier two bytes; two
  // U16 calls in one expression would be evaluated in unspecified order.
  uint32_t high = U16();
  return (high << 16) | U16();
}

PictPoint PictReader::Point() {
  PictPoint point;
  // Points are stored vertical first, then horizontal.
  point.v = S16();
  point.h = S16();
  return point;
}

PictRect PictReader::Rect() {
  PictRect rect;
  rect.top = S16();
  rect.left = S16();
  rect.bottom = S16();
  rect.right = S16();
  return rect;
}

PictRect PictReader::Region() {
  // The size counts its own 2 bytes and the 8-byte bounds, hence the minimum of 10. A size of
  // exactly 10 is a region with no scan-line data.
  uint16_t size = U16();
  if (size < 10) {
    Fail("region size " + std::to_string(size) + " below 10");
  }
  PictRect bounds = Rect();
  Skip(size - 10u);
  return bounds;
}

const uint8_t* PictReader::Bytes(size_t count) {
  Need(count);
  const uint8_t* bytes = data_ + position_;
  position_ += count;
  return bytes;
}

PictReader PictReader::Sub(size_t count) {
  size_t start = Offset();
  const uint8_t* bytes = Bytes(count);
  // The new cursor's base is the offset before stepping, so its failure messages still give
  // positions in the whole picture.
  return PictReader(globals_, bytes, count, start);
}

void PictReader::AlignToWord() {
  if (Offset() % 2 != 0) {
    Skip(1);
  }
}

void PictReader::Fail(const std::string& what) const {
  // The same offset goes into the log line and the raised failure.
  Log("pict: " + what + " at byte " + std::to_string(Offset()));
  Raise(globals_, LM_ERR_BAD_FILE, static_cast<int32_t>(Offset()));
}

}  // namespace npoveq::richtext::windows::pict
