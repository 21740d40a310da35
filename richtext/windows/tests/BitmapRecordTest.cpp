// Bitmap records and packed polygons: the record's fields and fill, drawing
// through a device bitmap, packing round trips, and stored records whose
// header does not fit their block refused with 776 and nothing left behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BitmapRecord.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/TestPacker.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;
using testing::TestPacker;

// Tests the Windows layer's bitmap records and polygons. lmInitBitMap builds a header followed by
// rows filled with a repeated bit pattern. lmCopyBits draws a record onto a 64 by 32 memory canvas
// through BitBlt or StretchBlt. lmPackBitMap, lmUnpackBitMap, lmPackPoly and lmUnpackPoly
// round-trip records through a TestPacker. Header fields are little-endian 16-bit words at fixed
// offsets, read by Get16At and written by WriteRecord. SetUp opens a device on the canvas and
// installs test packer operations, and TearDown undoes both. Unpacking runs inside Protected, so a
// refused record shows up as a failure code, LM_ERR_BAD_FILE, with memory.total unchanged.
uint16_t Get16At(const std::vector<uint8_t>& b, size_t at) {
  // Low byte first: the bytes 0x00, 0x01 give 256, the value of the header's first word.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

class BitmapRecordTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    canvas = std::make_unique<gdt::MemoryCanvas>(64, 32);
    lmInitDevice(globals.get(), nullptr, canvas->dc, &device);
    PackerOps ops = testing::TestPackerOps();
    // Packing and unpacking do nothing without these operations, as the last test shows.
    InstallPackerOps(&ops);
    SetLogSink([](const char*) {});
  }
  void TearDown() override {
    // The reverse of SetUp: operations and log sink first, then the device before the canvas whose
    // DC it draws into, then the engine, then the layer.
    InstallPackerOps(nullptr);
    SetLogSink(nullptr);
    lmCloseDevice(globals.get(), &device);
    canvas.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }
  memory_ref NewBitmap(rectangle bounds, int16_t depth, int32_t fill, memory_ref table = 0) {
    // The block starts with 0 bytes; lmInitBitMap sizes it to header plus rows.
    memory_ref bitmap = MemoryAllocID(&memory, 1, 0, 0, 0);
    // The 77 ends up at header offset 40, as the first test checks.
    lmInitBitMap(&device, &bounds, depth, table, 77, fill, bitmap);
    UnuseMemory(bitmap);
    return bitmap;
  }
  static std::vector<uint8_t> Bytes(memory_ref ref) {
    // Sized from the block's byte count, so the copy holds the header and every row.
    std::vector<uint8_t> bytes(static_cast<size_t>(GetByteSize(ref)));
    MemoryLock lock(ref);
    std::copy_n(lock.As<uint8_t>(), bytes.size(), bytes.begin());
    return bytes;
  }
  /// Runs the unpacking inside a frame; the code it failed with, or 0.
  int16_t Unpack(TestPacker& packer, memory_ref* out) {
    int16_t code = 0;
    // If unpacking fails, the assignment never happens, so *out keeps the 0 the callers put there.
    Protected(
        &memory, [&] { *out = lmUnpackBitMap(packer.Rec()); },
        [&](const EngineFailure& failure) { code = failure.code; });
    return code;
  }

  std::unique_ptr<gdt::MemoryCanvas> canvas;
  // Zeroed so lmInitDevice fills in a device with no leftover fields.
  graf_device device{};
};

TEST_F(BitmapRecordTest, InitFillsTheHeaderAndRepeatsTheFillBits) {
  const struct {
    int16_t depth;
    int32_t width;
    int32_t fill;
    uint16_t rowBytes;
    uint8_t pattern;
  } cases[] = {
      {1, 9, 1, 2, 0xFF}, {2, 5, 2, 2, 0xAA}, {4, 3, 5, 2, 0x55}, {8, 3, 0x1AB, 4, 0xAB}, {32, 2, 7, 8, 0}};
  // Rows round up to an even byte count: 9 one-bit pixels need 2 bytes, and 3 eight-bit pixels
  // need 3 but get 4. The fill is cut to the depth and repeated through each byte: 2 at depth 2
  // gives 10101010, or 0xAA, 5 at depth 4 gives 0x55, and 0x1AB at depth 8 keeps 0xAB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    // A non-zero table, so the header's table field shows whether lmInitBitMap kept a reference to
    // it.
    memory_ref table = MemoryAllocID(&memory, 1, 8, 0, 0);
    memory_ref bitmap = NewBitmap(rectangle{0, 0, 2, c.width}, c.depth, c.fill, table);
    std::vector<uint8_t> b = Bytes(bitmap);
    // Rows begin at offset 44, and the record holds 46 bytes besides them.
    ASSERT_EQ(b.size(), 2u * c.rowBytes + 46);
    EXPECT_EQ(Get16At(b, 0), 256);
    EXPECT_EQ(Get16At(b, 2), 0);
    EXPECT_EQ(Get16At(b, 6), device.resolution & 0xFFFF);  // dpi in the high half of 16.16
    // A rectangle is top, left, bottom, right, so {0, 0, 2, width} is width pixels across and 2
    // rows down.
    EXPECT_EQ(Get16At(b, 28), c.width);
    EXPECT_EQ(Get16At(b, 30), 2);
    EXPECT_EQ(Get16At(b, 32), c.depth);
    EXPECT_EQ(Get16At(b, 34), c.rowBytes);
    bool hasTable = b[36] || b[37] || b[38] || b[39];
    EXPECT_EQ(hasTable, c.depth <= 8);  // a colour table only for 8 bits or fewer
    EXPECT_EQ(b[40], 77);
    EXPECT_EQ(b[44], c.pattern);
    // The last byte of the second row has the same pattern, so the fill reaches the end of the
    // rows.
    EXPECT_EQ(b[44 + 2 * c.rowBytes - 1], c.pattern);
    EXPECT_TRUE(bitmap::IsSoundBitmapRecord(b.data(), static_cast<int64_t>(b.size())));
    DisposeMemory(bitmap);
    DisposeMemory(table);
  }
}

// An empty bitmap is only its header: the record is 46 bytes, and making
// it writes none past them.
TEST_F(BitmapRecordTest, AnEmptyBitmapIsItsHeaderAlone) {
  // Zero height, zero width, or both; each leaves no rows, wherever the rectangle sits.
  for (const rectangle& bounds : {rectangle{0, 0, 0, 0}, rectangle{5, 5, 5, 20}, rectangle{0, 0, 9, 0}}) {
    // Traces bottom and right as one number: 520 for the second rectangle.
    SCOPED_TRACE(bounds.bottom * 100 + bounds.right);
    memory_ref bitmap = NewBitmap(bounds, 8, 1);
    std::vector<uint8_t> b = Bytes(bitmap);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(Get16At(b, 0), 256);
    EXPECT_TRUE(bitmap::IsSoundBitmapRecord(b.data(), static_cast<int64_t>(b.size())));
    DisposeMemory(bitmap);
  }
}

// Bounds and depths the record's fields cannot hold are refused through the
// failure path before the block is sized, so a picture's bounds from a file
// can never make the fill run past the block.
TEST_F(BitmapRecordTest, BoundsAndDepthsTheRecordCannotHoldAreRefused) {
  const struct {
    const char* name;
    rectangle bounds;
    int16_t depth;
    bool refused;
  } cases[] = {
      {"40000 x 30000 at 32 bits", {0, 0, 30000, 40000}, 32, true},
      {"width past 32767", {0, 0, 1, 32768}, 1, true},
      {"height past 32767", {0, 0, 32768, 1}, 1, true},
      {"inverted", {10, 10, 5, 20}, 8, true},
      {"edges at the ends of the range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 8, true},
      {"depth 0", {0, 0, 2, 2}, 0, true},
      {"depth 3", {0, 0, 2, 2}, 3, true},
      {"depth 64", {0, 0, 2, 2}, 64, true},
      {"rows wider than the row-bytes field", {0, 0, 1, 32767}, 32, true},
      {"widest row that fits", {0, 0, 1, 16383}, 32, false},
      {"32767 pixels of one bit", {0, 0, 1, 32767}, 1, false},
      {"32767 rows", {0, 0, 32767, 1}, 1, false},
  };
  // Width and height must fit 32767, bottom may not be above top, and the depths here other than
  // 1, 8 and 32 are refused. Row bytes must also fit: 16383 pixels of 32 bits need 65532 bytes,
  // which fits, but 32767 need 131068, which does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 7-byte block, so after a refusal its size shows it was not resized.
    memory_ref bitmap = MemoryAllocID(&memory, 1, 7, 0, 0);
    int16_t code = 0;
    Protected(
        &memory,
        [&] {
          lmInitBitMap(&device, &c.bounds, c.depth, 0, 0, 0, bitmap);
          UnuseMemory(bitmap);
        },
        [&](const EngineFailure& failure) { code = failure.code; });
    // Each refusal arrives as the bad-file code through the failure path.
    EXPECT_EQ(code, c.refused ? LM_ERR_BAD_FILE : 0);
    if (c.refused) {
      EXPECT_EQ(GetByteSize(bitmap), 7) << "a refused record is left as it was";
    } else {
      std::vector<uint8_t> b = Bytes(bitmap);
      EXPECT_TRUE(bitmap::IsSoundBitmapRecord(b.data(), static_cast<int64_t>(b.size())));
    }
    DisposeMemory(bitmap);
  }
}

TEST_F(BitmapRecordTest, CopyBitsDrawsTheRecordCopiedOrStretched) {
  // One-bit pixels filled with 0 draw black.
  memory_ref black = NewBitmap(rectangle{0, 0, 2, 8}, 1, 0);
  rectangle same{10, 10, 12, 18};
  gdt::StartRecording(canvas->dc);
  // Record and target are both 2 by 8, so a plain BitBlt serves.
  lmCopyBits(&device, black, nullptr, &same, 0);
  EXPECT_EQ(canvas->Pixel(10, 10), 0u);
  EXPECT_EQ(canvas->Pixel(17, 11), 0u);
  // Column 18 is the target's right edge and is not drawn, so the canvas's white shows there.
  EXPECT_EQ(canvas->Pixel(18, 11), 0xFFFFFFu);
  rectangle twice{20, 0, 24, 16};
  // A 4 by 16 target is twice the record's size, so this draw is stretched.
  lmCopyBits(&device, black, nullptr, &twice, 0);
  std::vector<std::string> names;
  for (const auto& call : gdt::RecordedCalls(canvas->dc)) {
    names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"BitBlt", "StretchBlt"}));
  // Column 15 lies within left 0 to right 16, and row 23 within rows 20 to 24 of the stretched
  // target.
  EXPECT_EQ(canvas->Pixel(15, 23), 0u);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), 1u);  // only the canvas's own
  DisposeMemory(black);
}

// Mode 6 ORs the bits onto the device, mode 7 XORs them, any other copies.
TEST_F(BitmapRecordTest, CopyBitsModesOrXorOrCopy) {
  constexpr uint32_t kRed = 0xFF0000;
  const struct {
    const char* name;
    int32_t fill;  // the one-bit pixels: 0 black, 1 white
    int16_t mode;
    DWORD rop;
    uint32_t pixel;
  } cases[] = {
      {"black copied", 0, 0, SRCCOPY, 0x000000}, {"black ORed", 0, 6, SRCPAINT, kRed},
      {"black XORed", 0, 7, SRCINVERT, kRed},    {"white copied", 1, 3, SRCCOPY, 0xFFFFFF},
      {"white ORed", 1, 6, SRCPAINT, 0xFFFFFF},  {"white XORed", 1, 7, SRCINVERT, 0x00FFFF},
  };
  // Over red, black ORed or XORed leaves red. White ORed gives white, and white XORed turns red
  // into 0x00FFFF.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RECT all{0, 0, 64, 32};
    HBRUSH red = CreateSolidBrush(RGB(0xFF, 0, 0));
    FillRect(canvas->dc, &all, red);
    DeleteObject(red);
    // Every case reads this pixel, so the red background is confirmed before each draw.
    ASSERT_EQ(canvas->Pixel(12, 11), kRed);
    memory_ref bits = NewBitmap(rectangle{0, 0, 2, 8}, 1, c.fill);
    rectangle target{10, 10, 12, 18};
    gdt::StartRecording(canvas->dc);
    lmCopyBits(&device, bits, nullptr, &target, c.mode);
    const std::vector<gdt::GdiCall> calls = gdt::RecordedCalls(canvas->dc);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "BitBlt");
    // args[8] is BitBlt's ninth argument, the raster operation.
    EXPECT_EQ(static_cast<DWORD>(calls[0].args[8]), c.rop);
    EXPECT_EQ(canvas->Pixel(12, 11), c.pixel);
    EXPECT_EQ(canvas->Pixel(30, 20), kRed) << "outside the target";
    DisposeMemory(bits);
  }
}

// A record written field by field, its rows stored at rowBytes each.
memory_ref WriteRecord(lmm_globals* memory, int32_t width, int32_t depth, int32_t rowBytes,
                       const std::vector<std::vector<uint8_t>>& rows) {
  const auto height = static_cast<int32_t>(rows.size());
  // Rows start at 44, and the block keeps 2 bytes past the last row, the same layout lmInitBitMap
  // produces.
  std::vector<uint8_t> b(static_cast<size_t>(height * rowBytes + 46), 0);
  auto put16 = [&](size_t at, int32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  // Fields not written stay 0, including the colour-table reference at 36.
  put16(0, 256);
  put16(6, 72);
  put16(10, 72);
  put16(20, height);
  put16(24, width);
  put16(28, width);
  put16(30, height);
  put16(32, depth);
  put16(34, rowBytes);
  for (size_t y = 0; y < rows.size(); ++y) {
    // Each row goes at its own stride, so a rowBytes wider than the pixels need leaves padding
    // between rows.
    std::copy(rows[y].begin(), rows[y].end(), b.begin() + static_cast<std::ptrdiff_t>(44 + y * rowBytes));
  }
  memory_ref record = MemoryAllocID(memory, 1, static_cast<int32_t>(b.size()), 0, 0);
  MemoryLock lock(record);
  std::copy(b.begin(), b.end(), lock.As<uint8_t>());
  return record;
}

// Every depth draws its own pixels (2 bits included: grey levels from
// black), and rows stored wider than they need, as rows padded to 32 bits
// are, are drawn at their own stride rather than sheared.
TEST_F(BitmapRecordTest, CopyBitsDrawsEachRowOfEveryDepthAndRowWidth) {
  constexpr uint32_t kWhite = 0xFFFFFF;
  const struct {
    const char* name;
    int32_t width;
    int32_t depth;
    int32_t rowBytes;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::vector<uint32_t>> pixels;
  } cases[] = {
      {"2 bits",
       4,
       2,
       2,
       {{0x1B, 0}, {0xE4, 0}},
       {{0, 0x555555, 0xAAAAAA, kWhite}, {kWhite, 0xAAAAAA, 0x555555, 0}}},
      {"2 bits, 32-bit rows",
       4,
       2,
       4,
       {{0x1B, 0, 0, 0}, {0xE4, 0, 0, 0}, {0x55, 0, 0, 0}},
       {{0, 0x555555, 0xAAAAAA, kWhite},
        {kWhite, 0xAAAAAA, 0x555555, 0},
        {0x555555, 0x555555, 0x555555, 0x555555}}},
      {"1 bit, 9 pixels, 32-bit rows",
       9,
       1,
       4,
       {{0xFF, 0x80, 0, 0}, {0, 0, 0, 0}, {0x0F, 0, 0, 0}},
       {{kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, kWhite, kWhite, kWhite, kWhite, 0}}},
      {"8 bits, rows of 8",
       3,
       8,
       8,
       {{0x10, 0x20, 0x30, 0, 0, 0, 0, 0}, {0x80, 0xFF, 0, 0, 0, 0, 0, 0}},
       {{0x101010, 0x202020, 0x303030}, {0x808080, kWhite, 0}}},
  };
  // A background none of the pixels has, so every pixel drawn shows.
  HBRUSH background = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  // Two-bit values give grey levels, read from the high bits: 0x1B is 00 01 10 11, so black,
  // 0x555555, 0xAAAAAA, then white, and 0xE4 gives the reverse. At one bit, 0x0F gives four black
  // then four white pixels, and the ninth pixel comes from the high bit of the next byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RECT all{0, 0, 64, 32};
    FillRect(canvas->dc, &all, background);
    memory_ref record = WriteRecord(&memory, c.width, c.depth, c.rowBytes, c.rows);
    const auto height = static_cast<int32_t>(c.rows.size());
    // The target is the record's own size at left 2, top 4, so each record pixel maps to one
    // canvas pixel.
    rectangle target{4, 2, 4 + height, 2 + c.width};
    lmCopyBits(&device, record, nullptr, &target, 0);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        EXPECT_EQ(canvas->Pixel(2 + x, 4 + y), c.pixels[y][x]) << "pixel " << x << "," << y;
      }
    }
    // Drawing leaves no device bitmap behind.
    EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), 1u);
    DisposeMemory(record);
  }
  DeleteObject(background);
}

TEST_F(BitmapRecordTest, PackingKeepsRecordAndColourTable) {
  memory_ref table = MemoryAllocID(&memory, 1, 6, 0, 0);
  {
    MemoryLock lock(table);
    // Distinct bytes 10 to 15, so a copied table can be compared byte for byte.
    for (int i = 0; i < 6; ++i) lock.As<uint8_t>()[i] = static_cast<uint8_t>(10 + i);
  }
  memory_ref bitmap = NewBitmap(rectangle{0, 0, 3, 10}, 4, 9, table);
  TestPacker packer{&memory};
  lmPackBitMap(packer.Rec(), bitmap);
  memory_ref back = 0;
  ASSERT_EQ(Unpack(packer, &back), 0);
  ASSERT_NE(back, 0u);
  std::vector<uint8_t> before = Bytes(bitmap);
  std::vector<uint8_t> after = Bytes(back);
  ASSERT_EQ(after.size(), before.size());
  auto readTable = [](const std::vector<uint8_t>& b) {
    return static_cast<memory_ref>(b[36] | (b[37] << 8) | (b[38] << 16) |
                                   (static_cast<uint32_t>(b[39]) << 24));
  };
  memory_ref copied = readTable(after);
  ASSERT_NE(copied, 0u);
  // Unpacking makes a new table block with the same bytes instead of reusing the old reference.
  EXPECT_NE(copied, table);
  EXPECT_EQ(Bytes(copied), Bytes(table));
  // The two table references must differ, so they are zeroed before the rest of the records is
  // compared.
  std::fill(before.begin() + 36, before.begin() + 40, 0);
  std::fill(after.begin() + 36, after.begin() + 40, 0);
  EXPECT_EQ(after, before);
  // The file never carries the table's handle.
  EXPECT_EQ(packer.bytes[5 + 5 + 36], 0);
  // The unpacked record comes back with an access count of 0.
  EXPECT_EQ(GetAccessCtr(back), 0);
  DisposeMemory(copied);
  DisposeMemory(back);
  DisposeMemory(bitmap);
  DisposeMemory(table);
}

TEST_F(BitmapRecordTest, ARecordWhoseHeaderDoesNotFitItsBlockIsRefused) {
  // 16 eight-bit pixels need 16 row bytes; 4 such rows and the header make 110 bytes.
  memory_ref bitmap = NewBitmap(rectangle{0, 0, 4, 16}, 8, 1);
  std::vector<uint8_t> good = Bytes(bitmap);
  DisposeMemory(bitmap);
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
    int32_t announced;  // the size the stream announces; -1: the record's
  } cases[] = {
      {"mark", 1, 2, -1},
      {"zero word", 2, 1, -1},
      {"depth 3", 32, 3, -1},
      {"row bytes too few", 34, 8, -1},
      {"height past the block", 30, 9, -1},
      {"width negative", 29, 0x80, -1},
      {"size announced wrongly", 0, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    if (c.announced < 0) {
      // Setting byte 1 to 2 makes the first word 512 instead of 256, byte 34 set to 8 gives too
      // few row bytes for 16 pixels, height 9 needs more rows than 4, and byte 29 set to 0x80
      // makes the width word negative.
      bad[c.offset] = c.value;
    }
    TestPacker packer{&memory};
    // A length, the record's bytes, then a trailing 0; only the last case changes the length, to
    // 200 instead of 110.
    packer.PutNumber(c.announced < 0 ? static_cast<int32_t>(bad.size()) : c.announced);
    packer.PutBytes(bad.data(), static_cast<int32_t>(bad.size()));
    packer.PutNumber(0);
    // Taken before unpacking, so anything a refused record allocated must be released again.
    int32_t held = memory.total;
    memory_ref out = 0;
    EXPECT_EQ(Unpack(packer, &out), LM_ERR_BAD_FILE);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(memory.total, held);
  }
  // 20 bytes are fewer than the 46 of a header alone.
  const std::vector<uint8_t> shortHeader(20, 0);
  TestPacker packer{&memory};
  packer.PutNumber(20);
  packer.PutBytes(shortHeader.data(), 20);
  memory_ref out = 0;
  EXPECT_EQ(Unpack(packer, &out), LM_ERR_BAD_FILE);
}

TEST_F(BitmapRecordTest, ATruncatedStreamLeavesNothingBehind) {
  memory_ref table = MemoryAllocID(&memory, 1, 4, 0, 0);
  memory_ref bitmap = NewBitmap(rectangle{0, 0, 2, 8}, 8, 1, table);
  TestPacker whole{&memory};
  lmPackBitMap(whole.Rec(), bitmap);
  // Cuts the stream early, inside the record, and 2 bytes short of its end.
  for (size_t cut : {size_t{3}, size_t{30}, whole.bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    TestPacker packer{&memory, std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + cut)};
    int32_t held = memory.total;
    memory_ref out = 0;
    EXPECT_EQ(Unpack(packer, &out), LM_ERR_BAD_FILE);
    // Memory use is unchanged, so nothing allocated before the stream ran out is kept, the copied
    // table included.
    EXPECT_EQ(memory.total, held);
  }
  DisposeMemory(bitmap);
  DisposeMemory(table);
}

TEST_F(BitmapRecordTest, PolygonsPackAsTheirHeaderAndPoints) {
  TestPacker none{&memory};
  lmPackPoly(none.Rec(), 0);
  // A null polygon packs as five bytes starting with 'N' and unpacks back to 0.
  EXPECT_EQ(none.bytes, (std::vector<uint8_t>{'N', 0, 0, 0, 0}));
  EXPECT_EQ(lmUnpackPoly(none.Rec()), 0u);

  rectangle bounds{0, 0, 20, 30};
  // Lines drawn between lmOpenPoly and lmClosePoly make up the polygon lmClosePoly returns.
  lmOpenPoly(&memory, &bounds, &device);
  co_ordinate from{3, -4};
  // 70000 is beyond a 16-bit value; the polygon still round-trips byte for byte.
  co_ordinate to{3, 70000};
  lmLineDraw(&device, &from, &to, 0, 1);
  memory_ref polygon = lmClosePoly(&device);
  TestPacker packer{&memory};
  lmPackPoly(packer.Rec(), polygon);
  memory_ref back = lmUnpackPoly(packer.Rec());
  ASSERT_NE(back, 0u);
  EXPECT_EQ(Bytes(back), Bytes(polygon));
  DisposeMemory(back);
  DisposeMemory(polygon);
}

TEST_F(BitmapRecordTest, WithoutPackerOperationsNothingIsStoredOrRead) {
  // Removes the operations SetUp installed, so this test runs without any.
  InstallPackerOps(nullptr);
  memory_ref bitmap = NewBitmap(rectangle{0, 0, 1, 1}, 1, 0);
  TestPacker packer{&memory};
  lmPackBitMap(packer.Rec(), bitmap);
  // Packing writes nothing at all.
  EXPECT_TRUE(packer.bytes.empty());
  // Even with a length in the stream, both unpackers return 0.
  packer.PutNumber(8);
  EXPECT_EQ(lmUnpackBitMap(packer.Rec()), 0u);
  EXPECT_EQ(lmUnpackPoly(packer.Rec()), 0u);
  DisposeMemory(bitmap);
}

}  // namespace
}  // namespace npoveq::richtext::windows
