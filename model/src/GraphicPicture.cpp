// Decoded pictures: the toolkit's device-independent copy read into the
// records of the DIB calls.
#include "model/GraphicPicture.h"

#include <cstddef>
#include <cstring>

#include "toolkit/Image.h"

namespace npoveq::model {
namespace {

// The size of a BITMAPINFOHEADER. A packed DIB whose first field differs is refused.
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kMaxColours = 256;

// Little-endian read; the caller must make sure four bytes exist at at.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t Get16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Pictures are drawn with the AND raster operation, so white is what lets
// the page show through: a transparent pixel becomes white, a partly
// transparent one its colour over white.
uint8_t OverWhite(uint8_t component, uint8_t alpha) {
  // Rounded blend over white. For example, alpha 0 gives (0 + 65025 + 127) / 255 = 255, alpha 255
  // gives the component itself, and component 0 at alpha 128 gives 127.
  return static_cast<uint8_t>((component * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

std::unique_ptr<GraphicPicture> GraphicPicture::FromImage(const toolkit::Image& image) {
  // Depths 1 and 8 are packed as 8-bit indexed DIBs; every other depth uses the toolkit's other
  // packing.
  bool indexed = image.Depth() == 1 || image.Depth() == 8;
  std::unique_ptr<GraphicPicture> picture = FromPackedDib(indexed ? image.PackedDib8() : image.PackedDib());
  if (!picture) return nullptr;
  if (indexed) {
    int transparent = image.TransparentIndex();
    // A transparent index outside the table is ignored. One inside it is turned white, so the page
    // shows through under SRCAND.
    if (transparent >= 0 && transparent < picture->ColourCount()) {
      picture->info_.colours[transparent] = RGBQUAD{255, 255, 255, 0};
    }
    return picture;
  }
  // Each 4-byte pixel is blended over white using its fourth byte, which is then cleared. All
  // three colour bytes are treated alike, so their order does not matter.
  for (size_t at = 0; at + 3 < picture->bits_.size(); at += 4) {
    uint8_t* pixel = &picture->bits_[at];
    for (int component = 0; component < 3; ++component)
      pixel[component] = OverWhite(pixel[component], pixel[3]);
    pixel[3] = 0;
  }
  return picture;
}

std::unique_ptr<GraphicPicture> GraphicPicture::FromPackedDib(const std::vector<uint8_t>& dib) {
  // At least a full header is needed, and its size field must be exactly 40.
  if (dib.size() < kHeaderBytes || Get32(dib, 0) != kHeaderBytes) return nullptr;
  auto width = static_cast<int32_t>(Get32(dib, 4));
  auto height = static_cast<int32_t>(Get32(dib, 8));
  uint16_t bitCount = Get16(dib, 14);
  uint32_t compression = Get32(dib, 16);
  uint32_t colours = Get32(dib, 32);
  // Only uncompressed 8-bit or 32-bit pictures with positive width and height are accepted.
  if (width <= 0 || height <= 0 || compression != BI_RGB || (bitCount != 8 && bitCount != 32)) return nullptr;
  // An 8-bit header with no colour count means a full 256-entry table.
  if (bitCount == 8 && colours == 0) colours = kMaxColours;
  if (colours > kMaxColours) return nullptr;
  // For example, a width of 10 gives (80 + 31) / 32 * 4 = 12 bytes at 8 bits per pixel, and 40
  // bytes at 32 bits.
  uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  uint64_t tableBytes = uint64_t{colours} * 4;
  uint64_t imageBytes = stride * static_cast<uint64_t>(height);
  // The sizes are summed in 64 bits, so a huge width or height cannot wrap past this check.
  if (dib.size() < kHeaderBytes + tableBytes + imageBytes) return nullptr;

  std::unique_ptr<GraphicPicture> picture(new GraphicPicture());
  BITMAPINFOHEADER& header = picture->info_.header;
  header.biSize = kHeaderBytes;
  header.biWidth = width;
  // The height stays positive, so the rows are kept bottom-up as in the source DIB.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(imageBytes);
  header.biXPelsPerMeter = static_cast<LONG>(Get32(dib, 24));
  header.biYPelsPerMeter = static_cast<LONG>(Get32(dib, 28));
  header.biClrUsed = colours;
  header.biClrImportant = 0;
  for (uint32_t i = 0; i < colours; ++i) {
    size_t at = kHeaderBytes + size_t{i} * 4;
    // The reserved byte of each colour is forced to zero.
    picture->info_.colours[i] = RGBQUAD{dib[at], dib[at + 1], dib[at + 2], 0};
  }
  auto bits = dib.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + tableBytes);
  picture->bits_.assign(bits, bits + static_cast<std::ptrdiff_t>(imageBytes));
  return picture;
}

}  // namespace npoveq::model
