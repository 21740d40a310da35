// The "PCXFormat" picture reader for monochrome PCX files (the layout is in
// PictureFormatInt.h).
#include "PictureFormatInt.h"
#include "model/PictureFormats.h"

#include "base/MessageBoxes.h"

namespace npoveq::model {

namespace picture {

namespace {

int Word(const std::uint8_t* bytes, int offset) { return bytes[offset] | bytes[offset + 1] << 8; }

}  // namespace

PcxCheck CheckPcxHeader(const std::uint8_t* bytes, PcxHeader& header) {
  if (bytes[0] != 10 || bytes[1] <= 4 || bytes[2] != 1 || bytes[3] != 1 || bytes[65] != 1) {
    return PcxCheck::NotTaken;
  }
  int xMin = Word(bytes, 4);
  int yMin = Word(bytes, 6);
  int xMax = Word(bytes, 8);
  int yMax = Word(bytes, 10);
  if (xMax - xMin > kPcxMaxSpan) {
    return PcxCheck::TooWide;
  }
  // A window turned inside out or too high, or rows shorter than the window
  // or absurdly long, come only from a damaged file.
  int width = xMax - xMin + 1;
  int height = yMax - yMin + 1;
  int bytesPerLine = Word(bytes, 66);
  if (width < 1 || height < 1 || bytesPerLine < (width + 7) / 8 || bytesPerLine > kPcxMaxBytesPerLine) {
    return PcxCheck::NotTaken;
  }
  std::uint64_t imageWidth = static_cast<std::uint64_t>(width + 7) / 8 * 8;
  std::uint64_t imageHeight =
      static_cast<std::uint64_t>(height + kBandHeight - 1) / kBandHeight * kBandHeight;
  if (imageHeight > toolkit::kMaxImageSide || imageWidth * imageHeight > toolkit::kMaxImagePixels) {
    return PcxCheck::NotTaken;
  }
  header = {width, height, bytesPerLine};
  return PcxCheck::Accepted;
}

}  // namespace picture

namespace {

using picture::PcxCheck;
using picture::PcxHeader;

// The run-length decoder; a run may carry on from one row into the next.
class RowDecoder {
 public:
  explicit RowDecoder(toolkit::Stream& stream) : in_(stream) {}

  /// Fills the row with decoded bytes; bytes the data ends before are left
  /// as they are. False when the data ended before the row was full.
  bool Fill(std::vector<std::uint8_t>& row) {
    for (std::uint8_t& byte : row) {
      if (runLeft_ == 0 && !Start()) {
        return false;
      }
      byte = runValue_;
      --runLeft_;
    }
    return true;
  }

 private:
  bool Start() {
    std::uint8_t code = 0;
    do {
      if (!in_.Next(code)) {
        return false;
      }
      if (code < 0xC0) {
        runValue_ = code;
        runLeft_ = 1;
        return true;
      }
      runLeft_ = code & 0x3F;
      if (!in_.Next(runValue_)) {
        return false;
      }
    } while (runLeft_ == 0);
    return true;
  }

  picture::ByteReader in_;
  std::uint8_t runValue_ = 0;
  int runLeft_ = 0;
};

bool ReadHeader(toolkit::Stream& stream, PcxHeader& header, PcxCheck& check) {
  std::uint8_t bytes[picture::kPcxHeaderSize];
  if (!stream.ReadExact(bytes, sizeof bytes)) {
    check = PcxCheck::NotTaken;
    return false;
  }
  check = picture::CheckPcxHeader(bytes, header);
  return check == PcxCheck::Accepted;
}

bool PCXTest(toolkit::Stream& stream) {
  std::uint64_t start = stream.Position();
  PcxHeader header;
  PcxCheck check = PcxCheck::NotTaken;
  bool accepted = ReadHeader(stream, header, check);
  stream.Seek(start);
  if (check == PcxCheck::TooWide) {
    shell::ReportError(picture::kPcxTooWideMessage);
  }
  return accepted;
}

std::unique_ptr<toolkit::Image> PCXLoad(toolkit::Stream& stream) {
  PcxHeader header;
  PcxCheck check = PcxCheck::NotTaken;
  if (!ReadHeader(stream, header, check)) {
    return nullptr;
  }
  int rowBytes = (header.width + 7) / 8;
  int bands = (header.height + picture::kBandHeight - 1) / picture::kBandHeight;
  auto image = toolkit::Image::Create(rowBytes * 8, bands * picture::kBandHeight, 1);
  if (!image) {
    return nullptr;
  }
  RowDecoder decoder(stream);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(header.bytesPerLine));
  std::vector<std::uint8_t> columns(static_cast<std::size_t>(rowBytes) * 8);
  bool more = true;
  for (int band = 0; band < bands && more; ++band) {
    std::fill(columns.begin(), columns.end(), 0);
    for (int line = 0; line < picture::kBandHeight && more; ++line) {
      if (band * picture::kBandHeight + line >= header.height) {
        break;
      }
      // Bytes the data ends before read as white.
      std::fill(row.begin(), row.end(), 0xFF);
      more = decoder.Fill(row);
      for (int x = 0; x < header.width; ++x) {
        if ((row[static_cast<std::size_t>(x >> 3)] & (0x80 >> (x & 7))) == 0) {
          columns[static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << line);
        }
      }
    }
    picture::WriteBand(*image, band, columns);
  }
  return image;
}

}  // namespace

toolkit::ImageFormat PCXFormat() { return {"PCXFormat", PCXTest, PCXLoad}; }

}  // namespace npoveq::model
