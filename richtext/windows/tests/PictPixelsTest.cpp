// Pixel data of pictures: PackBits on bytes and words, bitmaps and pixel
// maps of 1 to 32 bits in each packing, their colours, and the records the
// translator refuses.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "PictPixels.h"
#include "PictTestSupport.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::windows::testing {
namespace {

using Args = std::vector<int32_t>;
using Bytes = std::vector<uint8_t>;

class PictPixelsTest : public PictTest {
 protected:
  /// A picture of the given size holding one pixel opcode.
  static PictWriter Picture(int16_t width, int16_t height) {
    // Boxes are top, left, bottom, right, so height comes third and width fourth.
    return PictWriter::Version2({0, 0, height, width});
  }

  /// An indexed pixel map of one row per entry of `rows`.
  static PictPixMap Indexed(uint16_t pixelSize, uint16_t rowBytes, int16_t width, std::vector<Bytes> rows,
                            std::vector<std::array<uint16_t, 3>> colors) {
    PictPixMap map;
    map.rowBytes = rowBytes;
    // One bounds row per entry of rows. Source and destination copy the bounds, so the whole map
    // lands at the same place.
    int16_t height = static_cast<int16_t>(rows.size());
    map.bounds = {0, 0, height, width};
    map.source = map.bounds;
    map.destination = map.bounds;
    map.pixelSize = pixelSize;
    map.colors = std::move(colors);
    map.rows = std::move(rows);
    return map;
  }

  /// A direct pixel map (16 or 32 bits).
  static PictPixMap Direct(uint16_t pixelSize, uint16_t packType, uint16_t rowBytes, int16_t width,
                           std::vector<Bytes> rows, uint16_t cmpCount = 3) {
    PictPixMap map = Indexed(pixelSize, rowBytes, width, std::move(rows), {});
    map.pixelType = 16;
    map.packType = packType;
    map.cmpCount = cmpCount;
    // Sixteen-bit pixels carry 5-bit components and everything else 8-bit ones. Every direct map
    // is marked with pixel type 16.
    map.cmpSize = pixelSize == 16 ? 5 : 8;
    return map;
  }

  /// The pixel colours of the canvas's first `rows` rows and `width` columns.
  std::vector<std::vector<uint32_t>> Pixels(int width, int rows) {
    std::vector<std::vector<uint32_t>> out(static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        // Indexed as out[y][x], one inner vector per canvas row.
        out[static_cast<size_t>(y)].push_back(canvas->Pixel(x, y));
      }
    }
    return out;
  }

  /// Runs a PackBits decoder; nullopt when it raised a failure.
  std::optional<Bytes> Unpack(const Bytes& packed, size_t size, bool words) {
    // The row is prefilled with 0xEE and then cut to the count the decoder returns, so bytes
    // beyond what it wrote never reach the comparison.
    Bytes row(size, 0xEE);
    size_t written = 0;
    bool ok = false;
    Protected(
        &memory,
        [&] {
          pict::PictReader reader(&memory, packed.data(), packed.size());
          written = words ? pict::UnpackWords(reader, row.data(), size)
                          : pict::UnpackBytes(reader, row.data(), size);
          // Reached only when the decoder returns normally. A raised failure goes to the empty
          // handler and leaves ok false.
          ok = true;
        },
        [](const EngineFailure&) {});
    if (!ok) {
      return std::nullopt;
    }
    row.resize(written);
    return row;
  }
};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

TEST_F(PictPixelsTest, PackBitsOnBytesAndWords) {
  struct Case {
    const char* name;
    Bytes packed;
    size_t size;
    bool words;
    std::optional<Bytes> expected;
  };
  // Counts follow PackBits: 0xFE is -2, a run of 3 copies, and 0x02 is a literal of 3 bytes. For
  // words the unit is two bytes, so 0xFF repeats one word twice. Running out of packed bytes
  // before the row is full returns what was written rather than failing.
  const std::vector<Case> cases = {
      {"repeat", {0xFE, 0xAA}, 3, false, Bytes{0xAA, 0xAA, 0xAA}},
      {"literal", {0x02, 0x01, 0x02, 0x03}, 3, false, Bytes{1, 2, 3}},
      {"0x80 skipped", {0x80, 0x00, 0x07}, 1, false, Bytes{7}},
      {"both kinds", {0xFE, 0xAA, 0x01, 0x01, 0x02}, 5, false, Bytes{0xAA, 0xAA, 0xAA, 1, 2}},
      {"packed bytes end first", {0x00, 0x05}, 4, false, Bytes{5}},
      {"repeat past the row's end", {0xFE, 0xAA}, 2, false, std::nullopt},
      {"literal past the row's end", {0x02, 0x01, 0x02, 0x03}, 2, false, std::nullopt},
      {"literal past the packed bytes", {0x03, 0x01, 0x02}, 8, false, std::nullopt},
      {"repeat without its byte", {0xFF}, 4, false, std::nullopt},
      {"word repeat", {0xFF, 0x12, 0x34}, 4, true, Bytes{0x12, 0x34, 0x12, 0x34}},
      {"word literal", {0x01, 0xAB, 0xCD, 0xEF, 0x01}, 4, true, Bytes{0xAB, 0xCD, 0xEF, 0x01}},
      {"word repeat past the row's end", {0xFF, 0x12, 0x34}, 3, true, std::nullopt},
      {"half a word", {0x00, 0x12}, 2, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Unpack(c.packed, c.size, c.words), c.expected);
  }
  // Even after the failing cases, nothing may remain on the engine's memory chain.
  EXPECT_EQ(memory.chain, nullptr);
}

TEST_F(PictPixelsTest, BitmapRowsComeOutTopDown) {
  // Row width 2, 3 rows: the picture's first row is the DIB's last.
  const std::vector<Bytes> rows = {{0xF0, 0x00}, {0x0F, 0x00}, {0xFF, 0xFF}};
  for (uint16_t opcode : {uint16_t{0x90}, uint16_t{0x98}}) {
    SCOPED_TRACE(opcode);
    PictWriter w = Picture(16, 3);
    // The last argument packs the rows only for 0x98. With 1-bit pixels a set bit draws black, so
    // 0xF0 in the top row makes x 0..3 black and x 4 white.
    w.Op(opcode).BitMap(2, {0, 0, 3, 16}, {0, 0, 3, 16}, {0, 0, 3, 16}, 0, rows, opcode == 0x98);
    std::vector<gdt::GdiCall> calls = Calls(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "BitBlt");
    // The first four BitBlt arguments are x, y, width and height, and they must cover the whole 16
    // × 3 map.
    EXPECT_EQ(Args(calls[0].args.begin(), calls[0].args.begin() + 4), (Args{0, 0, 16, 3}));
    auto pixels = Pixels(16, 3);
    EXPECT_EQ(pixels[0][3], kBlack);
    EXPECT_EQ(pixels[0][4], kWhite);
    EXPECT_EQ(pixels[1][3], kWhite);
    EXPECT_EQ(pixels[1][4], kBlack);
    EXPECT_EQ(pixels[2][15], kBlack);
  }
}

TEST_F(PictPixelsTest, PackedBitmapRowsAndTheirRegionVariant) {
  // Only the first and last bits of the 80-pixel row are set, so pixels 0 and 79 are black and the
  // rest white.
  Bytes row(10, 0x00);
  row[0] = 0x80;
  row[9] = 0x01;
  for (bool region : {false, true}) {
    SCOPED_TRACE(region);
    PictWriter w = Picture(80, 2);
    // 0x99 adds the mask region, and the output must match the plain packed form.
    w.Op(region ? 0x99 : 0x98)
        .BitMap(10, {0, 0, 2, 80}, {0, 0, 2, 80}, {0, 0, 2, 80}, 0, {row, row}, true, region);
    ASSERT_EQ(Calls(w.Finish()).size(), 1u);
    EXPECT_EQ(canvas->Pixel(0, 1), kBlack);
    EXPECT_EQ(canvas->Pixel(1, 1), kWhite);
    EXPECT_EQ(canvas->Pixel(79, 0), kBlack);
  }
}

TEST_F(PictPixelsTest, WideRowsOfTheUnpackedOpcodeAreReadRaw) {
  // rowBytes is 10, which would be packed under 0x98. Under 0x90 the bytes must still be read as
  // they stand.
  Bytes row(10, 0x00);
  row[0] = 0x80;
  row[9] = 0x01;
  PictWriter w = Picture(80, 2);
  w.Op(0x90).BitMap(10, {0, 0, 2, 80}, {0, 0, 2, 80}, {0, 0, 2, 80}, 0, {row, row}, false);
  ASSERT_EQ(Calls(w.Finish()).size(), 1u);
  EXPECT_EQ(canvas->Pixel(0, 1), kBlack);
  EXPECT_EQ(canvas->Pixel(1, 1), kWhite);
  EXPECT_EQ(canvas->Pixel(79, 0), kBlack);
}

TEST_F(PictPixelsTest, APackedRowEndingEarlyIsFilledWithZeroesNotTheRowBefore) {
  PictWriter w = Picture(80, 2);
  w.Op(0x98).BitMap(10, {0, 0, 2, 80}, {0, 0, 2, 80}, {0, 0, 2, 80}, 0, {}, true);
  w.PackedRow(10, {0xF7, 0xFF});  // ten bytes of 0xFF
  w.PackedRow(10, {0x00, 0x80});  // one byte, then nothing
  ASSERT_EQ(Calls(w.Finish()).size(), 1u);
  EXPECT_EQ(canvas->Pixel(79, 0), kBlack);
  EXPECT_EQ(canvas->Pixel(0, 1), kBlack);
  EXPECT_EQ(canvas->Pixel(1, 1), kWhite);
  // Row 1's nine missing bytes must be zero, that is white. Copying row 0's 0xFF bytes would make
  // pixel 79 black.
  EXPECT_EQ(canvas->Pixel(79, 1), kWhite);
}

TEST_F(PictPixelsTest, IndexedPixelsTakeTheirTableAndOutOfTableIndexesDrawAsEntryZero) {
  // Components are 16 bits and the high byte becomes the colour, so 0xFF00 gives 0x00FF00 green.
  const std::vector<std::array<uint16_t, 3>> colors = {
      {0xFFFF, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0xFFFF}, {0, 0, 0}};
  struct Case {
    uint16_t pixelSize;
    Bytes row;  // the pixels 0, 1, 2, 3, 4 (4 is past the four-entry table)
  };
  const Case cases[] = {
      {8, {0, 1, 2, 3, 4, 0, 0, 0}},
      {4, {0x01, 0x23, 0x40, 0, 0, 0, 0, 0}},
      {2, {0x1B, 0x00, 0, 0, 0, 0, 0, 0}},  // 0, 1, 2, 3 and a fifth 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelSize);
    std::vector<std::array<uint16_t, 3>> table = colors;
    if (c.pixelSize == 2) {
      table.pop_back();  // three entries: index 3 is past the table
    }
    PictPixMap map = Indexed(c.pixelSize, 8, 5, {c.row, c.row}, table);
    for (uint16_t opcode : {uint16_t{0x98}, uint16_t{0x90}}) {
      SCOPED_TRACE(opcode);
      PictWriter w = Picture(5, 2);
      w.Op(opcode).PixMap(map);
      ASSERT_EQ(Calls(w.Finish()).size(), 1u);
      // The fourth pixel is black entry 3, except with 2-bit pixels where index 3 is past the
      // three-entry table and draws as entry 0, red. The fifth is red in every case, either as
      // index 4 past the table or as index 0.
      std::vector<uint32_t> expected = {kRed, kGreen, kBlue, c.pixelSize == 2 ? kRed : kBlack, kRed};
      EXPECT_EQ(Pixels(5, 2)[0], expected);
      EXPECT_EQ(Pixels(5, 2)[1], expected);
    }
  }
}

TEST_F(PictPixelsTest, SixteenBitPixelsWidenEachComponent) {
  // Five 5-5-5 pixels: 0x7FFF is white, 0x7C00 red, 0x03E0 green, 0x001F blue, and 0x4210 holds 16
  // in each component. For 31 the widening gives (31 << 3) | (31 >> 2) = 255.
  Bytes row = {0x7F, 0xFF, 0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x42, 0x10};
  for (uint16_t packType : {uint16_t{0}, uint16_t{1}, uint16_t{3}}) {
    SCOPED_TRACE(packType);
    PictWriter w = Picture(5, 1);
    // 0x9A records carry a 32-bit base address before the pixel map, written here as 0xFF.
    w.Op(0x9A).Long(0xFF).PixMap(Direct(16, packType, 10, 5, {row}));
    ASSERT_EQ(Calls(w.Finish()).size(), 1u);
    // 0x10 widens to 0x84: (16 << 3) | (16 >> 2).
    EXPECT_EQ(Pixels(5, 1)[0], (std::vector<uint32_t>{kWhite, kRed, kGreen, kBlue, 0x848484}));
  }
}

TEST_F(PictPixelsTest, ThirtyTwoBitPixelsInEveryPacking) {
  // Pixels as stored: pad, red, green, blue.
  Bytes row = {0, 0xFF, 0, 0, 0, 0, 0x80, 0, 0, 0x12, 0x34, 0x56};
  struct Case {
    uint16_t packType;
    uint16_t cmpCount;
    uint16_t opcode;
  };
  const Case cases[] = {{4, 3, 0x9A}, {4, 4, 0x9A}, {4, 3, 0x9B}, {2, 3, 0x9A},
                        {1, 3, 0x9A}, {0, 3, 0x9A}, {4, 3, 0x98}, {4, 3, 0x90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.packType << "/" << c.cmpCount << "/" << c.opcode);
    PictWriter w = Picture(3, 2);
    w.Op(c.opcode);
    // Only 0x9A and 0x9B carry the base address. The 0x98 and 0x90 cases put the direct map
    // straight after the opcode.
    if (c.opcode >= 0x9A) {
      w.Long(0xFF);
    }
    w.PixMap(Direct(32, c.packType, 12, 3, {row, row}, c.cmpCount), c.opcode == 0x9B);
    ASSERT_EQ(Calls(w.Finish()).size(), 1u);
    // Row 1 is checked so that the second row of each packing is decoded too, not only the first.
    EXPECT_EQ(Pixels(3, 2)[1], (std::vector<uint32_t>{kRed, 0x008000, 0x123456}));
  }
  // Rows below 8 bytes are stored unpacked whatever the packing type.
  PictWriter w = Picture(1, 1);
  // The row is 4 bytes, one 32-bit pixel, so it is read raw although the packing type is 4.
  w.Op(0x9A).Long(0xFF).PixMap(Direct(32, 4, 4, 1, {{0, 0x12, 0x34, 0x56}}));
  ASSERT_EQ(Calls(w.Finish()).size(), 1u);
  EXPECT_EQ(canvas->Pixel(0, 0), 0x123456u);
}

TEST_F(PictPixelsTest, RowByteCountsWidenAbove250Bytes) {
  // 250 is the last row size whose packed byte count is a single byte. At 251 the count becomes a
  // 16-bit word, so the two sizes test both forms.
  for (uint16_t rowBytes : {uint16_t{250}, uint16_t{251}}) {
    SCOPED_TRACE(rowBytes);
    Bytes row(rowBytes, 1);
    row.back() = 2;
    PictWriter w = Picture(static_cast<int16_t>(rowBytes), 2);
    w.Op(0x98).PixMap(Indexed(8, rowBytes, static_cast<int16_t>(rowBytes), {row, row},
                              {{0, 0, 0}, {0xFFFF, 0, 0}, {0, 0, 0xFFFF}}));
    std::vector<uint8_t> bytes = w.Finish();
    ASSERT_EQ(Calls(bytes).size(), 1u);
    EXPECT_EQ(canvas->Pixel(0, 1), kRed);
    EXPECT_EQ(canvas->Pixel(rowBytes - 1, 1), kBlue);
  }
  // A 251-byte row with 8-bit counts reads a count far past the data.
  Bytes row(251, 1);
  PictPixMap map = Indexed(8, 251, 251, {}, {{0, 0, 0}, {0xFFFF, 0, 0}});
  map.bounds = {0, 0, 1, 251};
  map.source = map.bounds;
  PictWriter w = Picture(251, 1);
  // The rows are left out of the map and written by hand below, so the count can be given in the
  // wrong width.
  w.Op(0x98).PixMapHead(map).Box(map.source).Box(map.source).Word(0);
  Bytes packed = PackBits(row);
  w.Byte(static_cast<uint8_t>(packed.size())).Raw(packed);
  EXPECT_EQ(Translate(w.Finish()), nullptr);
}

TEST_F(PictPixelsTest, TransferModeAndDestinationLimits) {
  struct Case {
    uint16_t mode;
    PictBox destination;
    Args expected;  // x, y, width, height, then the raster operation
  };
  // x and y come from the box's left and top. Width and height are capped at the picture's 20 ×
  // 10. For {6, 8, 2, 4} the size is |4 - 8| = 4 by |2 - 6| = 4. Mode 1 maps to SRCAND, while 0
  // and 3 both map to SRCCOPY.
  const Case cases[] = {
      {0, {0, 0, 2, 8}, {0, 0, 8, 2, SRCCOPY}},
      {1, {0, 0, 2, 8}, {0, 0, 8, 2, SRCAND}},
      {3, {0, 0, 2, 8}, {0, 0, 8, 2, SRCCOPY}},
      {0, {5, 4, 500, 900}, {4, 5, 20, 10, SRCCOPY}},  // limited to the picture
      {0, {6, 8, 2, 4}, {8, 6, 4, 4, SRCCOPY}},        // sizes taken as absolute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PictWriter w = Picture(20, 10);
    w.Op(0x90).BitMap(1, {0, 0, 2, 8}, {0, 0, 2, 8}, c.destination, c.mode, {{0x81}, {0x18}}, false);
    std::vector<gdt::GdiCall> calls = Calls(w.Finish());
    ASSERT_EQ(calls.size(), 1u);
    const Args& a = calls[0].args;
    // a.back() is the raster operation, after the four placement values.
    EXPECT_EQ((Args{a[0], a[1], a[2], a[3], a.back()}), c.expected);
  }
}

TEST_F(PictPixelsTest, DirectBitsAreSteppedOverInVersion1) {
  PictWriter w = PictWriter::Version1({0, 0, 2, 3});
  Bytes row = {0, 0xFF, 0, 0, 0, 0, 0x80, 0, 0, 0x12, 0x34, 0x56};
  w.Op(0x9A).Long(0xFF).PixMap(Direct(32, 4, 12, 3, {row, row}));
  // The rectangle opcode after the skipped record must still be read, which shows the translator
  // stepped over the pixel data correctly and did not stop.
  w.Op(0x30).Box({0, 0, 1, 1});
  std::vector<gdt::GdiCall> calls = Calls(w.Finish());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "Rectangle");
}

TEST_F(PictPixelsTest, RefusedPixelRecords) {
  Bytes row32 = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  Bytes row8 = {0, 1, 0, 1, 0, 1, 0, 1};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto direct = [&](PictPixMap map, uint32_t base = 0xFF) {
    PictWriter w = Picture(3, 2);
    w.Op(0x9A).Long(base).PixMap(map);
    return w.Finish();
  };
  auto indexed = [&](PictPixMap map) {
    PictWriter w = Picture(8, 2);
    w.Op(0x98).PixMap(map);
    return w.Finish();
  };
  PictPixMap narrow = Direct(32, 4, 8, 3, {row32, row32});  // 3 x 3 planes > 8 bytes
  // Each map is valid apart from the one field its case names.
  PictPixMap typeThree = Direct(32, 3, 12, 3, {row32, row32});
  PictPixMap typeFive = Direct(32, 4, 12, 3, {row32, row32});
  typeFive.packType = 5;
  PictPixMap typeTwoSixteen = Direct(16, 2, 12, 3, {row32, row32});
  PictPixMap planes = Direct(32, 4, 12, 3, {row32, row32}, 2);
  PictPixMap inverted = Direct(32, 4, 12, 3, {row32, row32});
  // Top 2 with bottom 0 gives a negative height.
  inverted.bounds = {2, 0, 0, 3};
  // Nine 8-bit pixels need 9 bytes, but each row is given 8.
  PictPixMap wide = Indexed(8, 8, 9, {row8, row8}, {{0, 0, 0}, {1, 1, 1}});
  wide.rows = {Bytes(8, 0), Bytes(8, 0)};
  PictPixMap oddSize = Indexed(3, 8, 8, {row8, row8}, {{0, 0, 0}, {1, 1, 1}});
  // A direct map with 8-bit pixels, which this opcode refuses.
  PictPixMap directEight = Direct(8, 0, 8, 8, {row8, row8});
  std::vector<Case> cases = {
      {"packing type 3 with 32-bit pixels", direct(typeThree)},
      {"packing type 5", direct(typeFive)},
      {"packing type 2 with 16-bit pixels", direct(typeTwoSixteen)},
      {"type-4 row narrower than width x 3", direct(narrow)},
      {"type 4 with two components", direct(planes)},
      {"inverted bounds", direct(inverted)},
      {"base address 0", direct(Direct(32, 4, 12, 3, {row32, row32}), 0)},
      {"row narrower than its pixels", indexed(wide)},
      {"3-bit pixels", indexed(oddSize)},
      {"direct 8-bit pixels", indexed(directEight)},
  };
  {
    // A colour table of 257 entries.
    PictPixMap big = Indexed(8, 8, 8, {row8}, std::vector<std::array<uint16_t, 3>>(257));
    cases.push_back({"colour table of 257 entries", indexed(big)});
  }
  {
    // 0x7FFF-byte rows 3000 times over the pixel budget, each row blank.
    PictPixMap huge = Indexed(8, 0x7FFF, 8, {}, {{0, 0, 0}});
    // The map claims 3000 rows of 0x7FFF bytes, while source and destination stay 8 × 8, so only
    // the pixel budget can refuse it.
    huge.bounds = {0, 0, 3000, 8};
    PictWriter w = Picture(8, 8);
    w.Op(0x98).PixMapHead(huge).Box({0, 0, 8, 8}).Box({0, 0, 8, 8}).Word(0);
    for (int i = 0; i < 3000; ++i) {
      // Rows over 250 bytes take word counts, so each blank row is a zero word.
      w.Word(0);
    }
    cases.push_back({"rows over the pixel budget", w.Finish()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Translate(c.bytes), nullptr);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows::testing
