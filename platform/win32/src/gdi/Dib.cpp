// DIB decoding and encoding, byte by byte and little-endian.
#include "gdi/Dib.h"
#include "gdi/GdiMath.h"

#include <algorithm>
#include <cstring>

namespace npoveq::win32 {
namespace {
// Largest width or height accepted.
constexpr int kMaxDimension = 32768;
// Caps width times height.
constexpr size_t kMaxPixels = kMaxDibPixels;

/// Expands BI_RLE8 or BI_RLE4 bits into plain rows of indexes (rows padded
/// to 4 bytes, bottom-up). Pixels the runs never reach stay index 0; runs
/// past a row's end are cut; any read past the input fails.
bool ExpandRle(const uint8_t* data, size_t size, int width, int height, int bpp, std::vector<uint8_t>& out) {
  // Zero-filled so pixels the runs never reach stay index 0.
  size_t stride = DibStride(width, bpp);
  out.assign(stride * height, 0);
  // Writes one index; anything outside the bitmap is dropped, which cuts long runs and stray
  // deltas. At 4 bits an even x takes the high nibble.
  auto put = [&](int x, int y, unsigned index) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* row = out.data() + stride * y;
    if (bpp == 8) {
      row[x] = static_cast<uint8_t>(index);
      return;
    }
    int shift = x % 2 ? 0 : 4;
    row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0xF << shift)) | (index & 0xF) << shift);
  };
  int x = 0, y = 0;
  size_t pos = 0;
  while (pos + 2 <= size) {
    unsigned count = data[pos], value = data[pos + 1];
    pos += 2;
    // An encoded run writes count pixels of one value; at 4 bits the two nibbles alternate, so
    // count 5 with 0x12 writes 1, 2, 1, 2, 1.
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i, ++x)
        put(x, y, bpp == 8 ? value : (i % 2 ? value & 0xF : value >> 4));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      // A delta needs two more bytes, added to x and y as unsigned amounts; a larger y is a higher
      // row, since rows are bottom-up.
      if (pos + 2 > size) return false;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      // Bytes the literal pixels take: 5 pixels are 5 bytes at 8 bits and 3 bytes at 4 bits; the
      // skip rounds up to even, giving 6 and 4.
      size_t bytes = bpp == 8 ? value : (value + 1) / 2;
      if (pos + bytes > size) return false;
      for (unsigned i = 0; i < value; ++i, ++x)
        put(x, y, bpp == 8 ? data[pos + i] : (i % 2 ? data[pos + i / 2] & 0xF : data[pos + i / 2] >> 4));
      pos += (bytes + 1) & ~size_t(1);
    }
    // Stops once y passes the row count; y equal to height still reads on, though put drops its
    // pixels.
    if (y > height) return true;
  }
  // Running out of input without an end-of-bitmap marker still succeeds.
  return true;
}

}  // namespace

// Bits per row, rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, three words, 12
// bytes. Computed in size_t so the product does not overflow int.
size_t DibStride(int width, int bitCount) { return ((size_t(width) * bitCount + 31) / 32) * 4; }

std::shared_ptr<Pixels> DecodeDib(const BITMAPINFOHEADER& h, const RGBQUAD* colors, size_t colorCount,
                                  const uint8_t* bits, size_t bitsSize, bool* mono) {
  int width = h.biWidth;
  bool topDown = h.biHeight < 0;
  // In 64 bits, so that the most negative height cannot overflow.
  int64_t height64 = topDown ? -int64_t{h.biHeight} : int64_t{h.biHeight};
  if (height64 > kMaxDimension) return nullptr;
  int height = static_cast<int>(height64);
  int bpp = h.biBitCount;
  // Checked before any allocation: positive sizes within the limits, and non-null bits.
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension || !bits) return nullptr;
  if (size_t(width) * height > kMaxPixels) return nullptr;
  // RLE is accepted only with its matching bit depth; BI_BITFIELDS only at 16 or 32 bits.
  bool rle = (h.biCompression == BI_RLE8 && bpp == 8) || (h.biCompression == BI_RLE4 && bpp == 4);
  if (h.biCompression != BI_RGB && !rle && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)))
    return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  std::vector<uint8_t> expanded;
  if (rle) {
    // Run-length bits become plain bottom-up rows of indexes first.
    if (topDown || !ExpandRle(bits, bitsSize, width, height, bpp, expanded)) return nullptr;
    bits = expanded.data();
    bitsSize = expanded.size();
  }
  size_t stride = DibStride(width, bpp);
  // Every row must be present in the input.
  if (stride * height > bitsSize) return nullptr;
  if (mono)
    *mono = bpp == 1 && colorCount >= 2 && (colors[0].rgbRed | colors[0].rgbGreen | colors[0].rgbBlue) == 0 &&
            (colors[1].rgbRed & colors[1].rgbGreen & colors[1].rgbBlue) == 255;
  auto pixels = std::make_shared<Pixels>(width, height);
  cairo_surface_flush(pixels->surface);
  auto palette = [&](unsigned index) -> uint32_t {
    // Indexes past the colour table give black.
    if (index >= colorCount) return 0;
    return uint32_t(colors[index].rgbRed) << 16 | colors[index].rgbGreen << 8 | colors[index].rgbBlue;
  };
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = bits + stride * row;
    // Bottom-up input stores the last image row first.
    int y = topDown ? row : height - 1 - row;
    uint32_t* dst = pixels->Row(y);
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      switch (bpp) {
        case 1:
          rgb = palette(src[x / 8] >> (7 - x % 8) & 1);
          break;
        case 4:
          rgb = palette(src[x / 2] >> (x % 2 ? 0 : 4) & 0xF);
          break;
        case 8:
          rgb = palette(src[x]);
          break;
        case 16: {
          uint16_t v = ReadLe16(src + 2 * x);
          // Read as 5-5-5 with the top bit ignored; each channel scales 31 to 255, so 0x7FFF is
          // white.
          rgb = uint32_t((v >> 10 & 0x1F) * 255 / 31) << 16 | ((v >> 5 & 0x1F) * 255 / 31) << 8 |
                (v & 0x1F) * 255 / 31;
          break;
        }
        case 24:
          // The bytes are blue, green, red.
          rgb = uint32_t(src[3 * x + 2]) << 16 | src[3 * x + 1] << 8 | src[3 * x];
          break;
        case 32:
          // The top byte is dropped.
          rgb = ReadLe32(src + 4 * x) & 0xFFFFFF;
          break;
      }
      dst[x] = rgb;
    }
  }
  cairo_surface_mark_dirty(pixels->surface);
  return pixels;
}

std::shared_ptr<Pixels> DecodePackedDib(const uint8_t* data, size_t size, bool* mono) {
  // A 40-byte BITMAPINFOHEADER is the smallest accepted; larger headers are skipped by biSize, and
  // the colour table follows them.
  if (size < 40) return nullptr;
  BITMAPINFOHEADER h{};
  h.biSize = ReadLe32(data);
  if (h.biSize < 40 || h.biSize > size) return nullptr;
  h.biWidth = static_cast<LONG>(ReadLe32(data + 4));
  h.biHeight = static_cast<LONG>(ReadLe32(data + 8));
  h.biPlanes = ReadLe16(data + 12);
  h.biBitCount = ReadLe16(data + 14);
  h.biCompression = ReadLe32(data + 16);
  h.biClrUsed = ReadLe32(data + 32);
  size_t colorCount = 0;
  // Up to 8 bits a colour table follows: biClrUsed entries capped at 2^bpp, or the full 2^bpp when
  // it is 0; deeper images have none.
  if (h.biBitCount <= 8)
    colorCount =
        h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << h.biBitCount) : size_t(1) << h.biBitCount;
  // For BI_BITFIELDS, three 4-byte masks follow a plain 40-byte header.
  size_t masks = h.biCompression == BI_BITFIELDS && h.biSize == 40 ? 12 : 0;
  size_t offset = h.biSize + masks;
  if (offset + colorCount * 4 > size) return nullptr;
  std::vector<RGBQUAD> colors(colorCount);
  for (size_t i = 0; i < colorCount; ++i) {
    const uint8_t* c = data + offset + 4 * i;
    // Bytes in file order are blue, green, red, reserved, matching RGBQUAD's fields.
    colors[i] = RGBQUAD{c[0], c[1], c[2], c[3]};
  }
  offset += colorCount * 4;
  // The bits follow the colour table directly.
  return DecodeDib(h, colors.data(), colorCount, data + offset, size - offset, mono);
}

// Negative sizes become 0. The output is a 40-byte header, then a black-and-white table for mono,
// then bottom-up rows.
std::vector<uint8_t> EncodePackedDib(const Pixels& pixels, int x, int y, int width, int height, bool mono) {
  width = std::max(0, width);
  height = std::max(0, height);
  int bits = mono ? 1 : 24;
  std::vector<uint8_t> out;
  PutLe32(out, 40);
  PutLe32(out, static_cast<uint32_t>(width));
  // A positive height marks the rows as bottom-up.
  PutLe32(out, static_cast<uint32_t>(height));
  PutLe16(out, 1);
  PutLe16(out, static_cast<uint16_t>(bits));
  PutLe32(out, BI_RGB);
  size_t stride = DibStride(width, bits);
  PutLe32(out, static_cast<uint32_t>(stride * height));
  PutLe32(out, 3780);  // 96 dpi in pixels per metre
  PutLe32(out, 3780);
  // Colours used: 2 for mono, 0 for 24 bits.
  PutLe32(out, mono ? 2 : 0);
  PutLe32(out, 0);
  if (mono) {
    PutLe32(out, 0);         // black
    PutLe32(out, 0xFFFFFF);  // white
  }
  cairo_surface_flush(pixels.surface);
  // Rows go out bottom first, matching the positive height.
  for (int row = height - 1; row >= 0; --row) {
    size_t start = out.size();
    out.resize(start + stride, 0);
    for (int col = 0; col < width; ++col) {
      int sx = x + col, sy = y + row;
      uint32_t rgb =
          sx >= 0 && sy >= 0 && sx < pixels.width && sy < pixels.height ? pixels.Get(sx, sy) : 0xFFFFFF;
      if (mono) {
        // Light pixels are the white (1) bits.
        uint32_t level = (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF);
        if (level >= 384) out[start + col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
        continue;
      }
      // Written little-endian as blue, green, red.
      out[start + 3 * col] = static_cast<uint8_t>(rgb);
      out[start + 3 * col + 1] = static_cast<uint8_t>(rgb >> 8);
      out[start + 3 * col + 2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
  return out;
}

}  // namespace npoveq::win32
