// Pixel opcodes of pictures: the bitmap and pixel map records, PackBits on
// bytes, words and component planes, and the conversion of each decoded row
// into a bottom-up DIB drawn with StretchDIBits under a matching palette.
#include "PictPixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "PictResources.h"

namespace npoveq::richtext::windows::pict {

namespace {

constexpr uint16_t kPixMapFlag = 0x8000;
// Direct pixel opcodes must carry this base address word, else they are refused.
constexpr uint32_t kDirectBaseAddress = 0x000000FF;
constexpr uint32_t kMaxColors = 256;
constexpr int kIndexedPixels = 0;
// Transfer mode 1, drawn with SRCAND: with a bitmap's white-0, black-1 table the destination stays
// where the source is white and turns black where it is black.
constexpr int kSrcOr = 1;
// A pixel pattern of this type holds only the pattern and one RGB colour, no pixel map.
constexpr uint16_t kDitherPattern = 2;
constexpr uint16_t kLogPaletteVersion = 0x300;

/// How a decoded row holds its pixels.
enum class RowForm {
  Chunky,  ///< pixel after pixel, pixelSize bits each (32-bit: x, R, G, B)
  Rgb,     ///< packType 2: R, G, B per pixel
  Planar   ///< packType 4: all reds, then greens, then blues (alpha first when 4)
};

struct PixelRecord {
  bool pixMap = false;
  int32_t rowBytes = 0;
  PictRect bounds;
  int32_t packType = 0;
  int32_t pixelType = kIndexedPixels;
  int32_t pixelSize = 1;
  int32_t cmpCount = 1;
  uint32_t colorCount = 0;
  // Up to 256 entries in table order; a bitmap gets white at 0 and black at 1.
  RGBQUAD colors[kMaxColors] = {};
  int32_t Width() const { return bounds.Width(); }
  int32_t Rows() const { return bounds.Height(); }
};

/// How the rows of one record are stored and decoded.
struct RowPlan {
  RowForm form = RowForm::Chunky;
  bool packed = false;
  bool words = false;    ///< PackBits items are 16-bit words
  size_t rowLength = 0;  ///< decoded bytes per row
};

RGBQUAD Quad(uint8_t red, uint8_t green, uint8_t blue) {
  RGBQUAD quad{};
  quad.rgbRed = red;
  quad.rgbGreen = green;
  quad.rgbBlue = blue;
  return quad;
}

void ReadColorTable(PictReader& reader, PixelRecord& record) {
  reader.Skip(6);  // seed and flags
  // The stored count is one less than the entries: 0 means 1, 255 means 256; anything past 256 is
  // refused.
  uint32_t entries = reader.U16() + 1u;
  if (entries > kMaxColors) {
    reader.Fail("colour table of " + std::to_string(entries) + " entries; at most 256");
  }
  record.colorCount = entries;
  for (uint32_t i = 0; i < entries; ++i) {
    reader.Skip(2);  // the entry's value: colours go in table order
    // Each 16-bit component keeps its high byte: 0xFFFF gives 255, 0x8000 gives 128.
    uint8_t red = static_cast<uint8_t>(reader.U16() >> 8);
    uint8_t green = static_cast<uint8_t>(reader.U16() >> 8);
    uint8_t blue = static_cast<uint8_t>(reader.U16() >> 8);
    record.colors[i] = Quad(red, green, blue);
  }
}

/// The pixel map fields after rowBytes and bounds, and the colour table.
void ReadPixMapFields(PictReader& reader, PixelRecord& record) {
  // With rowBytes and bounds, these skips and reads take 46 bytes before the colour table, which
  // only indexed pixel type 0 carries.
  reader.Skip(2);  // version
  record.packType = reader.U16();
  reader.Skip(12);  // packed size, resolutions
  record.pixelType = reader.U16();
  record.pixelSize = reader.U16();
  record.cmpCount = reader.U16();
  reader.Skip(14);  // component size, plane offset, table handle, reserved
  if (record.pixelType == kIndexedPixels) {
    ReadColorTable(reader, record);
  }
}

/// rowBytes, bounds and, for a pixel map, its fields. `pixMap` forces the
/// pixel map form (patterns carry no bitmaps).
void ReadRecordHead(PictReader& reader, PixelRecord& record, bool pixMap) {
  uint16_t word = reader.U16();
  // The top bit of the first word marks a pixel map and the other 15 bits are rowBytes: 0x8050 is
  // a pixel map of 80-byte rows.
  record.pixMap = pixMap || (word & kPixMapFlag) != 0;
  record.rowBytes = word & ~kPixMapFlag;
  record.bounds = reader.Rect();
  if (record.pixMap) {
    ReadPixMapFields(reader, record);
    return;
  }
  // A one-bit bitmap: 0 is white, 1 black.
  record.colorCount = 2;
  record.colors[0] = Quad(255, 255, 255);
  record.colors[1] = Quad(0, 0, 0);
}

bool IsOneOf(int32_t value, std::initializer_list<int32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

/// Checks the record and works out how its rows are stored.
RowPlan PlanRows(const PictReader& reader, const PixelRecord& record, bool packedOpcode) {
  const PictRect& b = record.bounds;
  if (b.right < b.left || b.bottom < b.top) {
    reader.Fail("inverted pixel bounds (" + std::to_string(b.top) + ", " + std::to_string(b.left) + ", " +
                std::to_string(b.bottom) + ", " + std::to_string(b.right) + ")");
  }
  RowPlan plan;
  int64_t width = record.Width();
  int64_t rowBytes = record.rowBytes;
  // Rows shorter than 8 bytes are never packed.
  bool small = rowBytes < 8;
  if (!record.pixMap) {
    plan.packed = packedOpcode && !small;
  } else {
    bool indexed = record.pixelType == kIndexedPixels;
    if (indexed ? !IsOneOf(record.pixelSize, {1, 2, 4, 8}) : !IsOneOf(record.pixelSize, {16, 32})) {
      reader.Fail("pixel size " + std::to_string(record.pixelSize) + " with pixel type " +
                  std::to_string(record.pixelType));
    }
    int32_t pack = record.packType;
    // Packing 3 is allowed only with 16-bit pixels, 2 and 4 only with 32-bit ones; 0 and 1 take
    // any size.
    if (pack < 0 || pack > 4 || (pack == 3 && record.pixelSize != 16) ||
        ((pack == 2 || pack == 4) && record.pixelSize != 32)) {
      reader.Fail("packing type " + std::to_string(pack) + " with pixel size " +
                  std::to_string(record.pixelSize));
    }
    if (!small && pack == 2) {
      // Packing 2 stores R, G, B for each pixel without the pad byte, and its rows are read raw,
      // not through PackBits.
      plan.form = RowForm::Rgb;
    } else if (!small && pack == 4) {
      plan.form = RowForm::Planar;
      plan.packed = true;
    } else {
      // Packing 1 means raw rows; 0 and 3 use PackBits, 3 on 16-bit words.
      plan.packed = !small && pack != 1;
      plan.words = pack == 3;
    }
  }
  switch (plan.form) {
    case RowForm::Chunky:
      plan.rowLength = static_cast<size_t>(rowBytes);
      // The products are taken in 64 bits so large widths cannot wrap: 100 pixels of 8 bits need
      // rowBytes of at least 100.
      if (width * record.pixelSize > rowBytes * 8) {
        reader.Fail(std::to_string(width) + " pixels of " + std::to_string(record.pixelSize) +
                    " bits do not fit a row of " + std::to_string(rowBytes) + " bytes");
      }
      break;
    case RowForm::Rgb:
      // Three of every four bytes stay: rowBytes 400 gives 300, room for 100 pixels.
      plan.rowLength = static_cast<size_t>(rowBytes * 3 / 4);
      if (width * 3 > static_cast<int64_t>(plan.rowLength)) {
        reader.Fail(std::to_string(width) + " pixels do not fit a packing-2 row of " +
                    std::to_string(plan.rowLength) + " bytes");
      }
      break;
    case RowForm::Planar:
      if (record.cmpCount != 3 && record.cmpCount != 4) {
        reader.Fail("packing type 4 with " + std::to_string(record.cmpCount) + " components");
      }
      if (width * record.cmpCount > rowBytes) {
        reader.Fail(std::to_string(width) + " pixels of " + std::to_string(record.cmpCount) +
                    " planes do not fit a row of " + std::to_string(rowBytes) + " bytes");
      }
      // Each plane is width bytes, so 100 pixels of 4 components decode to 400 bytes, which
      // rowBytes must reach.
      plan.rowLength = static_cast<size_t>(width * record.cmpCount);
      break;
  }
  return plan;
}

/// Takes bytes from the picture's pixel budget.
void Charge(const PictReader& reader, PixelTarget& target, size_t bytes) {
  // The budget in target is spent across the records of a picture: each record's bytes come off
  // what the earlier ones left.
  if (bytes > target.budget) {
    reader.Fail("pixel data of " + std::to_string(bytes) + " bytes exceeds what is left of the picture's " +
                std::to_string(kPixelBudget) + "-byte limit");
  }
  target.budget -= bytes;
}

/// A PackBits flag byte, checked against the room left in the row.
size_t RunLength(const PictReader& packed, int8_t flag, size_t room, size_t itemBytes) {
  // A flag of 0 to 127 starts flag + 1 literal items, a negative one repeats the next item 1 -
  // flag times: -3 gives 4. The room check is in bytes, so word items count double.
  size_t items = flag < 0 ? static_cast<size_t>(1 - flag) : static_cast<size_t>(flag) + 1;
  if (items * itemBytes > room) {
    packed.Fail("PackBits run of " + std::to_string(items * itemBytes) + " bytes passes the row's end (" +
                std::to_string(room) + " left)");
  }
  return items;
}

size_t Unpack(PictReader& packed, uint8_t* row, size_t size, size_t itemBytes) {
  size_t written = 0;
  // Stops once the row is full or the row's packed bytes run out; the result may then fall short
  // of size.
  while (written < size && !packed.AtEnd()) {
    int8_t flag = packed.S8();
    // -128 is a no-op in PackBits and uses only its flag byte.
    if (flag == -128) {
      continue;
    }
    size_t items = RunLength(packed, flag, size - written, itemBytes);
    size_t bytes = items * itemBytes;
    if (flag >= 0) {
      std::memcpy(row + written, packed.Bytes(bytes), bytes);
    } else {
      const uint8_t* item = packed.Bytes(itemBytes);
      for (size_t i = 0; i < items; ++i) {
        std::memcpy(row + written + i * itemBytes, item, itemBytes);
      }
    }
    written += bytes;
  }
  return written;
}

/// Reads every row of the record; `onRow(y, row)` sees each decoded row.
template <typename OnRow>
void ReadRows(PictReader& reader, const PixelRecord& record, const RowPlan& plan, OnRow&& onRow) {
  int32_t rows = record.Rows();
  // The scratch row serves packed rows only; raw rows come straight from the reader, so 1 byte is
  // enough then.
  PictBuffer scratch(reader.Globals(), plan.packed ? plan.rowLength : 1);
  for (int32_t y = 0; y < rows; ++y) {
    if (!plan.packed) {
      onRow(y, reader.Bytes(plan.rowLength));
      continue;
    }
    // Rows of more than 250 bytes give their packed length as a word, others as a byte.
    size_t count = record.rowBytes > 250 ? reader.U16() : reader.U8();
    uint8_t* row = scratch.Data();
    size_t written = 0;
    if (count != 0) {
      // Decoding reads only from this row's count bytes.
      PictReader packed = reader.Sub(count);
      written = Unpack(packed, row, plan.rowLength, plan.words ? 2 : 1);
    }
    // A short or empty packed row is zero-filled, so every row handed on is rowLength bytes long.
    std::memset(row + written, 0, plan.rowLength - written);
    onRow(y, row);
  }
}

// Spreads a 5-bit component over 8 bits by repeating its top bits: 31 gives 255, 16 gives 132, 0
// stays 0.
uint8_t Widen5(unsigned component) { return static_cast<uint8_t>((component << 3) | (component >> 2)); }

// A DIB has no 2-bit form, so 2-bit pixels go out as 4-bit; 16- and 32-bit pixels become 24-bit.
int OutputBits(const PixelRecord& record) {
  if (record.pixelSize > 8) {
    return 24;
  }
  return record.pixelSize == 2 ? 4 : record.pixelSize;
}

/// Writes one decoded row into a DIB row.
void ConvertRow(const PixelRecord& record, const RowPlan& plan, const uint8_t* row, uint8_t* out,
                size_t stride) {
  size_t width = static_cast<size_t>(record.Width());
  switch (record.pixelSize) {
    case 1:
    case 4:
    case 8:
      // Indexed rows of 1, 4 and 8 bits already match the DIB layout: 10 pixels of 4 bits copy 5
      // bytes.
      std::memcpy(out, row, (width * static_cast<size_t>(record.pixelSize) + 7) / 8);
      return;
    case 2:
      // Four 2-bit pixels become two bytes of 4-bit pixels.
      for (size_t i = 0; i < (width + 3) / 4 && 2 * i + 1 < stride; ++i) {
        uint8_t b = row[i];
        out[2 * i] = static_cast<uint8_t>((((b >> 6) & 3) << 4) | ((b >> 4) & 3));
        out[2 * i + 1] = static_cast<uint8_t>((((b >> 2) & 3) << 4) | (b & 3));
      }
      return;
    case 16:
      for (size_t x = 0; x < width; ++x) {
        // Big-endian 1-5-5-5: blue in the low 5 bits, then green, then red, written blue first as
        // 24-bit DIBs store it; 0x7C00 is pure red.
        unsigned pixel = static_cast<unsigned>(row[2 * x] << 8 | row[2 * x + 1]);
        out[3 * x] = Widen5(pixel & 31);
        out[3 * x + 1] = Widen5((pixel >> 5) & 31);
        out[3 * x + 2] = Widen5((pixel >> 10) & 31);
      }
      return;
    default:
      break;
  }
  // 32-bit pixels become blue, green, red.
  for (size_t x = 0; x < width; ++x) {
    uint8_t red, green, blue;
    if (plan.form == RowForm::Planar) {
      // With four planes the first is alpha and is passed over.
      const uint8_t* planes = row + (record.cmpCount == 4 ? width : 0);
      red = planes[x];
      green = planes[width + x];
      blue = planes[2 * width + x];
    } else if (plan.form == RowForm::Rgb) {
      red = row[3 * x];
      green = row[3 * x + 1];
      blue = row[3 * x + 2];
    } else {
      // Chunky 32-bit pixels start with an unused byte.
      red = row[4 * x + 1];
      green = row[4 * x + 2];
      blue = row[4 * x + 3];
    }
    out[3 * x] = blue;
    out[3 * x + 1] = green;
    out[3 * x + 2] = red;
  }
}

// Laid out as a BITMAPINFO with room for the largest colour table.
struct DibInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colors[kMaxColors];
};

// A LOGPALETTE with room for 256 entries.
struct PaletteRecord {
  WORD version;
  WORD count;
  PALETTEENTRY entries[kMaxColors];
};

/// The palette selected around the drawing: the record's colours, or for
/// direct pixels 256 colours spread over the colour cube.
HPALETTE MakePalette(const PixelRecord& record, uint32_t* count) {
  PaletteRecord palette{};
  palette.version = kLogPaletteVersion;
  if (record.pixelSize > 8) {
    for (uint32_t i = 0; i < kMaxColors; ++i) {
      // 8 reds, 8 greens and 4 blues make the 256 entries: entry 255 is (224, 224, 192).
      palette.entries[i] = {static_cast<BYTE>(32 * (i % 8)), static_cast<BYTE>(32 * ((i / 8) % 8)),
                            static_cast<BYTE>(64 * (i / 64)), 0};
    }
    *count = kMaxColors;
  } else {
    for (uint32_t i = 0; i < record.colorCount; ++i) {
      const RGBQUAD& c = record.colors[i];
      palette.entries[i] = {c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    *count = record.colorCount;
  }
  palette.count = static_cast<WORD>(*count);
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

void DrawDib(const PictReader& reader, const PixelRecord& record, const uint8_t* bits, int bitCount,
             const PictRect& source, const PictRect& destination, int32_t mode, const PixelTarget& target) {
  // Sizes are taken as absolute values and capped, the destination by the picture's size and the
  // source by the record's.
  int32_t width = std::min(std::abs(destination.Width()), target.pictureWidth);
  int32_t height = std::min(std::abs(destination.Height()), target.pictureHeight);
  int32_t sourceWidth = std::min(std::abs(source.Width()), record.Width());
  int32_t sourceHeight = std::min(std::abs(source.Height()), record.Rows());
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    return;
  }
  DibInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = record.Width();
  // A positive height makes the DIB bottom-up, matching the row order ReadAndDraw writes.
  info.header.biHeight = record.Rows();
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bitCount);
  info.header.biCompression = BI_RGB;
  if (bitCount <= 8) {
    // Indexes past the colour table draw as entry 0.
    uint32_t slots = 1u << bitCount;
    for (uint32_t i = 0; i < slots; ++i) {
      info.colors[i] = i < record.colorCount ? record.colors[i] : record.colors[0];
    }
    info.header.biClrUsed = slots;
  }
  uint32_t paletteColors = 0;
  PictGdiObject palette(MakePalette(record, &paletteColors));
  if (!palette.Get()) {
    reader.Fail("palette of " + std::to_string(paletteColors) + " colours not created");
  }
  HDC dc = target.dc;
  HPALETTE previous = SelectPalette(dc, static_cast<HPALETTE>(palette.Get()), FALSE);
  RealizePalette(dc);
  // Two-colour records stretch with BLACKONWHITE, which keeps black pixels when shrinking; the
  // others with COLORONCOLOR.
  SetStretchBltMode(dc, paletteColors > 2 || bitCount > 8 ? COLORONCOLOR : BLACKONWHITE);
  int drawn = StretchDIBits(dc, destination.left, destination.top, width, height, 0, 0, sourceWidth,
                            sourceHeight, bits, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                            mode == kSrcOr ? SRCAND : SRCCOPY);
  if (previous) {
    SelectPalette(dc, previous, FALSE);
  }
  // A null result from SelectPalette, meaning the palette was not selected, fails the drawing just
  // as a zero StretchDIBits result does.
  if (!previous || drawn == 0) {
    reader.Fail("pixel map of " + std::to_string(record.Width()) + " x " + std::to_string(record.Rows()) +
                " not drawn");
  }
}

/// Reads the rows of a record and, with a DC, draws them.
void ReadAndDraw(PictReader& reader, const PixelRecord& record, const RowPlan& plan, const PictRect& source,
                 const PictRect& destination, int32_t mode, PixelTarget& target) {
  size_t rows = static_cast<size_t>(record.Rows());
  // The raw size is charged even when nothing is drawn, so skipped records use the budget too.
  Charge(reader, target, static_cast<size_t>(record.rowBytes) * rows);
  if (!target.dc) {
    // Without a DC the rows are still read so that the reader ends after the record.
    ReadRows(reader, record, plan, [](int32_t, const uint8_t*) {});
    return;
  }
  int bitCount = OutputBits(record);
  // DIB rows are padded to 4 bytes: 10 pixels at 24 bits take 240 bits, rounded to 256, so 32
  // bytes.
  size_t stride = ((static_cast<size_t>(record.Width()) * static_cast<size_t>(bitCount) + 31) / 32) * 4;
  Charge(reader, target, stride * rows);
  PictBuffer dib(reader.Globals(), stride * rows);
  uint8_t* bits = dib.Data();
  ReadRows(reader, record, plan, [&](int32_t y, const uint8_t* row) {
    // Row y goes to DIB row rows - 1 - y, turning the picture's top-down rows into bottom-up
    // order.
    ConvertRow(record, plan, row, bits + (rows - 1 - static_cast<size_t>(y)) * stride, stride);
  });
  DrawDib(reader, record, bits, bitCount, source, destination, mode, target);
}

}  // namespace

void DrawPixelOpcode(PictReader& reader, uint16_t opcode, PixelTarget& target) {
  // 0x9A and 0x9B are the direct pixel opcodes and begin with a base address word.
  bool direct = opcode == 0x9A || opcode == 0x9B;
  if (direct) {
    uint32_t base = reader.U32();
    if (base != kDirectBaseAddress) {
      reader.Fail("direct pixels with base address " + std::to_string(base) + " (not 255)");
    }
  }
  PixelRecord record;
  // Here the top bit of rowBytes alone decides between bitmap and pixel map.
  ReadRecordHead(reader, record, /*pixMap=*/false);
  PictRect source = reader.Rect();
  PictRect destination = reader.Rect();
  int32_t mode = reader.U16();
  // 0x91, 0x99 and 0x9B carry a region after the transfer mode.
  bool withRegion = opcode == 0x91 || opcode == 0x99 || opcode == 0x9B;
  if (withRegion) {
    reader.Region();  // the mask is not applied
  }
  // Only 0x90 and 0x91 store raw bitmap rows; the others may use PackBits.
  bool packedOpcode = opcode != 0x90 && opcode != 0x91;
  RowPlan plan = PlanRows(reader, record, packedOpcode);
  ReadAndDraw(reader, record, plan, source, destination, mode, target);
}

void SkipPixelPattern(PictReader& reader, PixelTarget& target) {
  uint16_t type = reader.U16();
  // These 8 bytes are the one-bit pattern, present for every type.
  reader.Skip(8);  // the one-bit pattern
  if (type == kDitherPattern) {
    reader.Skip(6);  // its RGB colour
    return;
  }
  PixelRecord record;
  ReadRecordHead(reader, record, /*pixMap=*/true);
  RowPlan plan = PlanRows(reader, record, /*packedOpcode=*/true);
  // The pattern's pixels are read through a copy without a DC, so nothing is drawn, and the budget
  // the copy spent is carried back.
  PixelTarget skipping = target;
  skipping.dc = nullptr;
  ReadAndDraw(reader, record, plan, {}, {}, 0, skipping);
  target.budget = skipping.budget;
}

// Byte and word PackBits decoding for callers outside this file, with the same checks against the
// row's room.
size_t UnpackBytes(PictReader& packed, uint8_t* row, size_t size) { return Unpack(packed, row, size, 1); }

size_t UnpackWords(PictReader& packed, uint8_t* row, size_t size) { return Unpack(packed, row, size, 2); }

}  // namespace npoveq::richtext::windows::pict
