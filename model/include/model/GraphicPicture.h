// A decoded picture ready to draw: the toolkit's device-independent copy of
// a picture (toolkit::Image::PackedDib8 for pictures of up to 256 colours,
// PackedDib for the others), read field by field into the header, colour
// table and bits that the Win32 DIB calls take.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "win32/WinGdi.h"

namespace npoveq::toolkit {
class Image;
}

namespace npoveq::model {

class GraphicPicture {
 public:
  /// The device-independent copy of a toolkit picture; null when the
  /// toolkit cannot make one.
  static std::unique_ptr<GraphicPicture> FromImage(const toolkit::Image& image);
  /// From a packed DIB (a 40-byte header, little-endian, its colour table
  /// and bottom-up rows padded to 4 bytes) of 8 or 32 bits a pixel,
  /// uncompressed; null for bytes that are not one or are cut short.
  static std::unique_ptr<GraphicPicture> FromPackedDib(const std::vector<uint8_t>& dib);

  int Width() const { return static_cast<int>(info_.header.biWidth); }
  int Height() const { return static_cast<int>(info_.header.biHeight); }
  int BitCount() const { return info_.header.biBitCount; }
  /// Entries of the colour table (0 for 32 bits a pixel).
  int ColourCount() const { return static_cast<int>(info_.header.biClrUsed); }
  const RGBQUAD* Colours() const { return info_.colours; }
  /// The header followed by the colour table, for the DIB calls.
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&info_); }
  const BITMAPINFOHEADER& Header() const { return info_.header; }
  const uint8_t* Bits() const { return bits_.data(); }

 private:
  GraphicPicture() = default;

  struct DibInfo {
    BITMAPINFOHEADER header{};
    RGBQUAD colours[256]{};
  } info_;
  std::vector<uint8_t> bits_;
};

}  // namespace npoveq::model
