// The OO and PCX picture formats: their registration after the toolkit's
// own, the fixtures read pixel for pixel, the refusals of the tests (with
// the read position put back) and what the loaders do with damaged data.
#include "PictureFormatInt.h"
#include "PictureTestFixture.h"
#include "PictureWriters.h"

#include "model/PictureFormats.h"
#include "toolkit/Image.h"
#include "toolkit/Streams.h"

#include <cstdlib>
#include <fstream>

namespace npoveq::model {
namespace {

using namespace testwriters;

constexpr char kTooWide[] = "Cannot import PCX over 2048 pixel in width.";

// The image's pixels against the art; pixels beyond the art must be clear.
void ExpectPixelsOfArt(const toolkit::Image& image, const Art& art) {
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      bool want = y < static_cast<int>(art.size()) && x < static_cast<int>(art[y].size()) && art[y][x] == '#';
      ASSERT_EQ(image.GetBit(x, y), want) << "at " << x << "," << y;
    }
  }
}

// Runs a format's test on the bytes placed after a prefix, and checks the
// stream is back at the prefix's end.
bool TestAfterPrefix(const toolkit::ImageFormat& format, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> all = {'x', 'y', 'z'};
  all.insert(all.end(), bytes.begin(), bytes.end());
  toolkit::MemoryStream stream(all);
  stream.Seek(3);
  bool accepted = format.test(stream);
  EXPECT_EQ(stream.Position(), 3u) << "the read position is put back";
  return accepted;
}

std::unique_ptr<toolkit::Image> Load(const toolkit::ImageFormat& format,
                                     const std::vector<std::uint8_t>& bytes) {
  toolkit::MemoryStream stream(bytes);
  return format.load(stream);
}

class PictureFormatsTest : public PictureTestFixture {};

TEST_F(PictureFormatsTest, TheFormatsFollowTheToolkitsOwnOnce) {
  RegisterPictureFormats();
  const auto& formats = toolkit::ImageFormats();
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(formats[0].name, "ToolkitFormat");
  EXPECT_EQ(formats[1].name, "OOFormat");
  EXPECT_EQ(formats[2].name, "PCXFormat");
  // Without the toolkit's defaults in place the built-in format still comes first.
  toolkit::testing::ResetToolkit();
  toolkit::InitModules();
  RegisterPictureFormats();
  ASSERT_EQ(toolkit::ImageFormats().size(), 3u);
  EXPECT_EQ(toolkit::ImageFormats()[0].name, "ToolkitFormat");
}

TEST_F(PictureFormatsTest, BothFixturesOpenAsWholeUprightOneBitPictures) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const Art& art;
    int width;
    int height;
  };
  const Case cases[] = {
      {"OO", WriteOO(OOArt()), OOArt(), 24, 18},
      {"PCX", WritePcx(PcxArt()), PcxArt(), 24, 18},
      {"PCX with its window away from the origin", WritePcx(PcxArt(), {.xMin = 300, .yMin = 40}), PcxArt(),
       24, 18},
      // Padding bits of 0 would read as set pixels; they lie outside the window.
      {"PCX padded with zero bits", WritePcx(PcxArt(), {.padWithZero = true}), PcxArt(), 24, 18},
      {"PCX with longer lines", WritePcx(PcxArt(), {.bytesPerLine = 9}), PcxArt(), 24, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = toolkit::ReadImageBuffer(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(image) << toolkit::LastImageError();
    EXPECT_EQ(image->Depth(), 1);
    EXPECT_EQ(image->Width(), c.width);
    EXPECT_EQ(image->Height(), c.height);
    ExpectPixelsOfArt(*image, c.art);
    auto fromFile = toolkit::ReadImageFile(Save("picture", c.bytes));
    ASSERT_TRUE(fromFile) << toolkit::LastImageError();
    ExpectPixelsOfArt(*fromFile, c.art);
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PictureFormatsTest, OOFilesOfBadSizeOrLengthAreRefused) {
  const std::vector<std::uint8_t> good = WriteOO(OOArt());
  std::vector<std::uint8_t> extra = good;
  extra.push_back(0);
  std::vector<std::uint8_t> runWithoutValue = {1, 1, 0x87, 1, 0x81};
  // One band of 79 units and 99 bands of one unit, all in runs.
  std::vector<std::uint8_t> widest = {79, 1};
  for (int i = 0; i < 4; ++i) widest.insert(widest.end(), {0xFF, 0x3F});
  widest.insert(widest.end(), {0x80 | 124, 0x3F});
  std::vector<std::uint8_t> highest = {1, 99};
  for (int i = 0; i < 99; ++i) highest.insert(highest.end(), {0x88, 0x01});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  auto withSize = [](int w, int h) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h)};
    bytes.resize(2 + static_cast<std::size_t>(w) * 8 * static_cast<std::size_t>(h), 0);
    return bytes;
  };
  const Case cases[] = {
      {"the fixture", good, true},
      {"79 units wide", widest, true},
      {"99 bands", highest, true},
      {"80 units wide", withSize(80, 1), false},
      {"100 bands", withSize(1, 100), false},
      {"0 units wide", {0, 3}, false},
      {"no bands", {3, 0}, false},
      {"a byte after the last band", extra, false},
      {"ending inside a band", std::vector<std::uint8_t>(good.begin(), good.end() - 1), false},
      {"a run byte without its value", runWithoutValue, false},
      {"a header only", {1, 1}, false},
      {"one byte", {1}, false},
      {"nothing", {}, false},
  };
  toolkit::ImageFormat oo = OOFormat();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TestAfterPrefix(oo, c.bytes), c.accepted);
    EXPECT_EQ(Load(oo, c.bytes) != nullptr, c.accepted) << "the load checks as much on its own";
  }
}

TEST_F(PictureFormatsTest, ABandDropsWhatItsLastRunMakesBeyondIt) {
  // One unit: 8 columns. A run of 10 ends the band; the 2 over are dropped,
  // and the next band starts with the next byte.
  std::vector<std::uint8_t> bytes = {1, 2, 0x8A, 0x21, 0x01, 0x87, 0x00};
  auto image = toolkit::ReadImageBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(image) << toolkit::LastImageError();
  EXPECT_EQ(image->Width(), 8);
  EXPECT_EQ(image->Height(), 12);
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(image->GetBit(x, 0));  // 0x21: bits 0 and 5
    EXPECT_FALSE(image->GetBit(x, 1));
    EXPECT_TRUE(image->GetBit(x, 5));
    EXPECT_EQ(image->GetBit(x, 6), x == 0);  // band 2: 0x01 then seven 0x00
  }
}

TEST_F(PictureFormatsTest, APcxWindowOf2049PixelsIsTakenOneWiderIsRefusedWithTheMessage) {
  std::vector<std::uint8_t> widest = PcxHeaderOnly(2048, 5, 258);
  std::vector<std::uint8_t> tooWide = PcxHeaderOnly(2049, 5, 258);
  toolkit::ImageFormat pcx = PCXFormat();
  EXPECT_TRUE(TestAfterPrefix(pcx, widest));
  EXPECT_TRUE(BoxTexts().empty());
  auto image = toolkit::ReadImageBuffer(widest.data(), widest.size());
  ASSERT_TRUE(image) << toolkit::LastImageError();
  EXPECT_EQ(image->Width(), 2056);
  EXPECT_EQ(image->Height(), 6);
  EXPECT_FALSE(image->GetBit(0, 0)) << "rows the data ends before stay clear";

  EXPECT_FALSE(TestAfterPrefix(pcx, tooWide));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kTooWide});
  EXPECT_FALSE(toolkit::ReadImageBuffer(tooWide.data(), tooWide.size()));
  EXPECT_EQ(BoxTexts().size(), 2u) << "each test that meets it says so";
  EXPECT_FALSE(Load(pcx, tooWide));
  EXPECT_EQ(BoxTexts().size(), 2u) << "the load refuses without a second message";
}

TEST_F(PictureFormatsTest, PcxFilesOfOtherKindsOrWithBadHeadersAreNotTaken) {
  const std::vector<std::uint8_t> good = WritePcx(PcxArt());
  struct Case {
    const char* name;
    std::size_t offset;
    int value;
    bool word;  // a 16-bit field (the window and the line length), else a byte
  };
  const Case cases[] = {
      {"manufacturer", 0, 11, false},
      {"version 4", 1, 4, false},
      {"stored rows", 2, 0, false},
      {"2 bits per pixel", 3, 2, false},
      {"three planes", 65, 3, false},
      {"Xmin beyond Xmax", 4, 100, true},
      {"Ymin beyond Ymax", 6, 100, true},
      {"lines shorter than the window", 66, 2, true},
      {"lines of 1025 bytes", 66, 1025, true},
      {"16385 rows", 10, 16384, true},
      {"more than the pixel limit", 10, 16379, true},
  };
  toolkit::ImageFormat pcx = PCXFormat();
  ASSERT_TRUE(TestAfterPrefix(pcx, good));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    bytes[c.offset] = static_cast<std::uint8_t>(c.value);
    if (c.word) {
      bytes[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
    }
    if (std::string(c.name) == "more than the pixel limit") {
      bytes[8] = 0x00;  // Xmax 2048: 2056 x 16380 pixels
      bytes[9] = 0x08;
      bytes[66] = 0x02;  // 258 bytes a line
      bytes[67] = 0x01;
    }
    EXPECT_FALSE(TestAfterPrefix(pcx, bytes));
    EXPECT_FALSE(Load(pcx, bytes));
  }
  EXPECT_FALSE(TestAfterPrefix(pcx, std::vector<std::uint8_t>(good.begin(), good.begin() + 127)));
  EXPECT_TRUE(BoxTexts().empty());
  // The widest image the limits allow is taken.
  std::vector<std::uint8_t> tallest = PcxHeaderOnly(2047, 8159, 256);
  EXPECT_TRUE(TestAfterPrefix(pcx, tallest));
}

TEST_F(PictureFormatsTest, PcxDataThatEndsEarlyLeavesTheRestClear) {
  const std::vector<std::uint8_t> whole = WritePcx(PcxArt());
  // Each of the 17 rows of 4 bytes codes to at most 4 bytes; cut after the
  // coded bytes of about five rows.
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 128 + 12);
  auto image = toolkit::ReadImageBuffer(cut.data(), cut.size());
  ASSERT_TRUE(image) << toolkit::LastImageError();
  EXPECT_TRUE(image->GetBit(0, 0));    // the top row came
  EXPECT_FALSE(image->GetBit(0, 16));  // the bottom one did not
  EXPECT_FALSE(image->GetBit(20, 16));
  // A run that ends the data half way through a row leaves that row's rest white.
  std::vector<std::uint8_t> oneRun = PcxHeaderOnly(15, 0, 2);
  oneRun.insert(oneRun.end(), {0xC1, 0x00});
  image = toolkit::ReadImageBuffer(oneRun.data(), oneRun.size());
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->GetBit(7, 0));
  EXPECT_FALSE(image->GetBit(8, 0));
  // A run byte without its value ends the data there.
  std::vector<std::uint8_t> dangling = PcxHeaderOnly(15, 0, 2);
  dangling.insert(dangling.end(), {0x0F, 0xC2});
  image = toolkit::ReadImageBuffer(dangling.data(), dangling.size());
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->GetBit(0, 0));
  EXPECT_FALSE(image->GetBit(4, 0));
  EXPECT_FALSE(image->GetBit(8, 0));
}

TEST_F(PictureFormatsTest, APcxRunMayCarryOnIntoTheNextRow) {
  // Two rows of one byte a line; one run of two 0x0F bytes and nothing else.
  std::vector<std::uint8_t> bytes = PcxHeaderOnly(7, 1, 1);
  bytes.insert(bytes.end(), {0xC0, 0x55, 0xC2, 0x0F});  // an empty run first
  auto image = toolkit::ReadImageBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(image) << toolkit::LastImageError();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(image->GetBit(x, y), x < 4) << x << "," << y;
    }
  }
}

TEST_F(PictureFormatsTest, WritesSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_PICTURE_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_PICTURE_SEEDS to a directory to write the fuzz seeds";
  }
  std::vector<std::uint8_t> widest = PcxHeaderOnly(2048, 5, 258);
  widest.insert(widest.end(), {0xC1, 0x00, 0xFF, 0x0F});
  struct Seed {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Seed seeds[] = {
      {"fixture.oo", WriteOO(OOArt())},
      {"runs.oo", {1, 2, 0x8A, 0x21, 0x01, 0x87, 0x00}},
      {"fixture.pcx", WritePcx(PcxArt())},
      {"window-away.pcx",
       WritePcx(PcxArt(), {.xMin = 300, .yMin = 40, .bytesPerLine = 9, .padWithZero = true})},
      {"too-wide.pcx", PcxHeaderOnly(2049, 5, 258)},
      {"widest.pcx", widest},
  };
  for (const Seed& seed : seeds) {
    std::ofstream out(std::string(directory) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    EXPECT_TRUE(out.good());
  }
}

}  // namespace
}  // namespace npoveq::model
