// Images: 1-bit, 8-bit (with a colour table) and 32-bit pictures, read
// from PNG, JPEG and GIF files and buffers and from the formats added to
// the image-format registry; image lists; a picture's serialised form.
#pragma once

#include "toolkit/Streams.h"
#include "toolkit/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::toolkit {

/// One RGB entry of a colour table.
struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

/// A picture. Depth 1: one bit per pixel, rows padded to bytes, bit 7 the
/// leftmost pixel, a set bit is black (colour table entry 1 when given).
/// Depth 8: one colour-table index per pixel. Depth 32: 0xAARRGGBB.
class Image {
 public:
  /// A blank image; null for a size above 32767 or a depth other than 1,
  /// 8 and 32.
  static std::unique_ptr<Image> Create(int width, int height, int depth);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Depth() const { return depth_; }
  int RowBytes() const { return rowBytes_; }
  std::uint8_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * rowBytes_; }
  const std::uint8_t* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * rowBytes_; }
  std::vector<PaletteEntry>& ColourTable() { return palette_; }
  const std::vector<PaletteEntry>& ColourTable() const { return palette_; }
  /// Colour index of a transparent pixel of an 8-bit image, or -1.
  int TransparentIndex() const { return transparentIndex_; }
  void SetTransparentIndex(int index) { transparentIndex_ = index; }

  /// 1-bit images: set or clear one pixel; outside the image nothing.
  void SetBit(int x, int y, bool on);
  bool GetBit(int x, int y) const;
  /// The pixel as 0xAARRGGBB whatever the depth; 0 outside.
  std::uint32_t Argb(int x, int y) const;

  /// The serialised form, whose size is the vector's; empty when the
  /// picture cannot be encoded. See "Serialised form" below.
  std::vector<std::uint8_t> Serialize() const;
  /// The device-independent copy: a packed DIB (a 40-byte
  /// BITMAPINFOHEADER, little-endian, then 32-bit BGRA rows bottom-up).
  std::vector<std::uint8_t> PackedDib() const;
  /// The device-independent copy of a 1-bit or 8-bit picture with its
  /// colour table: a packed DIB of 8 bits per pixel (the 40-byte header
  /// with biClrUsed 256, then 256 RGBQUAD entries: the colour table, the
  /// rest zero, then one index a pixel, rows padded to 4 bytes, bottom-up).
  /// A transparent index keeps its colour. Empty for a 32-bit picture.
  std::vector<std::uint8_t> PackedDib8() const;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

 private:
  Image() = default;
  int width_ = 0;
  int height_ = 0;
  int depth_ = 0;
  int rowBytes_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<PaletteEntry> palette_;
  int transparentIndex_ = -1;
  std::string name_;
};

// Serialised form: what Serialize writes is what tests store as a
// "Graphic", so it is a file format of ours. It is a plain PNG file:
//   - a 1-bit picture: a 1-bit palette PNG of its two-entry table;
//   - an 8-bit picture: a palette PNG of its table (1, 2, 4 or 8 bits a
//     pixel, as libpng chooses for the table's size), its transparent index
//     as the one entry of alpha 0 (a tRNS chunk);
//   - a 32-bit picture, or an 8-bit one whose pixels use indexes beyond its
//     table: an RGBA PNG.
// Reading goes through the image formats like any picture (ReadImageBuffer):
// a palette PNG whose table is exactly white, black comes back as a 1-bit
// picture, any other palette PNG as an 8-bit one (as 32-bit when its table
// has partly transparent entries), every other PNG as 32-bit. A damaged or
// truncated one is refused with a message (LastImageError), as are PNGs
// beyond the size limits below. Written by EncodePng, read by DecodePng;
// tested in ToolkitImageTest.

/// Limits for decoded images (larger ones are refused).
constexpr int kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = 16ull << 20;

/// An image format: its name, a test of the leading bytes (the stream's
/// position is put back by the caller), and its reader.
struct ImageFormat {
  std::string name;
  bool (*test)(Stream& stream) = nullptr;
  std::unique_ptr<Image> (*load)(Stream& stream) = nullptr;
};

/// Adds a format at the end of the registry (a second format of the same
/// name replaces the first in its place).
void AddImageFormat(const ImageFormat& format);
const std::vector<ImageFormat>& ImageFormats();
/// The toolkit's own built-in format ("ToolkitFormat": PNG, JPEG and GIF).
ImageFormat BuiltInImageFormat();

/// Reads a picture from a stream through the registry: each format's test
/// runs at the stream's position (put back afterwards) and the first that
/// accepts reads it. Null with a message (LastImageError) otherwise.
std::unique_ptr<Image> ReadImage(Stream& stream);
std::unique_ptr<Image> ReadImageFile(const std::string& path);
std::unique_ptr<Image> ReadImageBuffer(const void* data, std::size_t size);
std::string LastImageError();

// The decoders themselves, for a whole buffer.
std::unique_ptr<Image> DecodePng(const std::uint8_t* data, std::size_t size, std::string& error);
std::unique_ptr<Image> DecodeJpeg(const std::uint8_t* data, std::size_t size, std::string& error);
std::unique_ptr<Image> DecodeGif(const std::uint8_t* data, std::size_t size, std::string& error);
/// PNG bytes of an image (the serialised form); empty on failure.
std::vector<std::uint8_t> EncodePng(const Image& image);

/// An image of a resource module (loaded once and kept until shutdown), or
/// null when the module has no such image or its file is bad.
Image* ModuleImage(std::string_view module, std::string_view name);

/// A list of images, owned or borrowed.
class ImageList {
 public:
  ImageList() = default;
  int Count() const { return static_cast<int>(images_.size()); }
  Image* Get(int index) const { return index >= 0 && index < Count() ? images_[index] : nullptr; }
  /// Adds an image the list does not own.
  void Add(Image* image) { images_.push_back(image); }
  /// Adds an image the list owns.
  void Add(std::unique_ptr<Image> image) {
    images_.push_back(image.get());
    owned_.push_back(std::move(image));
  }

 private:
  std::vector<Image*> images_;
  std::vector<std::unique_ptr<Image>> owned_;
};

/// An image list of a resource module (its images borrowed from
/// ModuleImage), kept until shutdown; null when unknown.
ImageList* ModuleImageList(std::string_view module, std::string_view name);

}  // namespace npoveq::toolkit
