// Device-independent bitmaps: decoding the DIB layouts callers and metafile
// records hand us (1, 4, 8, 16, 24 and 32 bits, top-down or bottom-up) into
// pixels, and encoding pixels as a 24-bit or monochrome DIB.
#pragma once

#include "gdi/GdiObjects.h"
#include "win32/WinGdi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace npoveq::win32 {

/// The most pixels a DIB may have, read or written: far beyond a printed page
/// at 300 dpi, so run-length or hostile headers cannot ask for gigabytes.
constexpr size_t kMaxDibPixels = size_t(1) << 25;

/// Bytes of one DIB row (rows are padded to 4 bytes).
size_t DibStride(int width, int bitCount);

/// Pixels from a header, its colour table and its bits; null when the
/// header is unsupported or the bits are shorter than it says. `mono` tells
/// a two-colour black-and-white image.
std::shared_ptr<Pixels> DecodeDib(const BITMAPINFOHEADER& header, const RGBQUAD* colors, size_t colorCount,
                                  const uint8_t* bits, size_t bitsSize, bool* mono = nullptr);

/// A packed DIB (header, colour table, bits) from outside bytes, checked
/// against `size`; null on any inconsistency.
std::shared_ptr<Pixels> DecodePackedDib(const uint8_t* data, size_t size, bool* mono = nullptr);

/// A packed bottom-up DIB of a part of `pixels` (white outside them): 24-bit,
/// or with `mono` 1-bit with a black-and-white colour table.
std::vector<uint8_t> EncodePackedDib(const Pixels& pixels, int x, int y, int width, int height,
                                     bool mono = false);

}  // namespace npoveq::win32
