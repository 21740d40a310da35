// Images: the three decoders from buffers and files, 1-bit and 8-bit
// images with colour tables, the format registry with an added format,
// refusals of bad and oversized pictures, and module images and lists.
#include "ImageWriters.h"
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Image.h"

#include "win32/WinGdi.h"
#include "win32/testing/MemoryCanvas.h"

#include <fstream>

namespace npoveq::toolkit {
namespace {

using namespace testwriters;

class ToolkitImageTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    InstallDefaultHooks();
  }
  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return WriteFile(name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(ToolkitImageTest, PngDecodesToItsPixels) {
  auto bytes = TwoColourPng(8, 4);
  auto image = ReadImageBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(image) << LastImageError();
  EXPECT_EQ(image->Width(), 8);
  EXPECT_EQ(image->Height(), 4);
  EXPECT_EQ(image->Argb(0, 0), 0xFF00FF00u);
  EXPECT_EQ(image->Argb(1, 3), 0xFFFF0000u);
  EXPECT_EQ(image->Argb(7, 3), 0xFF0000FFu);
  EXPECT_EQ(image->Argb(8, 0), 0u);  // outside
  // The serialised form reads back the same.
  auto again = ReadImageBuffer(image->Serialize().data(), image->Serialize().size());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Argb(7, 3), 0xFF0000FFu);
}

TEST_F(ToolkitImageTest, GifDecodesToAnEightBitImageWithItsColourTable) {
  std::string path = Save("striped.gif", StripedGif(6, 3, true));
  auto image = ReadImageFile(path);
  ASSERT_TRUE(image) << LastImageError();
  EXPECT_EQ(image->Depth(), 8);
  EXPECT_EQ(image->ColourTable().size(), 4u);
  EXPECT_EQ(image->Row(1)[1], 2);
  EXPECT_EQ(image->Argb(1, 1), 0xFFFF0000u);
  EXPECT_EQ(image->TransparentIndex(), 3);
  EXPECT_EQ(image->Argb(3, 0), 0u);  // the transparent blue
  auto opaque = ReadImageBuffer(StripedGif(6, 3, false).data(), StripedGif(6, 3, false).size());
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->Argb(3, 0), 0xFF0000FFu);
}

TEST_F(ToolkitImageTest, JpegDecodes) {
  auto bytes = GreyJpeg(16, 8, 128);
  auto image = ReadImageBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(image) << LastImageError();
  EXPECT_EQ(image->Width(), 16);
  std::uint32_t p = image->Argb(5, 5);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 128, 3);
}

TEST_F(ToolkitImageTest, BadPicturesAreRefusedWithAMessage) {
  auto png = TwoColourPng(4, 4);
  auto gif = StripedGif(4, 4, false);
  auto jpeg = GreyJpeg(8, 8, 10);
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  std::vector<std::uint8_t> hugeGif = gif;
  hugeGif[6] = 0xFF;  // screen width 0x??FF, height kept: width 65535 is beyond the limit
  hugeGif[7] = 0xFF;
  const Case cases[] = {
      {{}, "no image format accepts"},
      {{'n', 'o', 'p', 'e'}, "no image format accepts"},
      {std::vector<std::uint8_t>(png.begin(), png.begin() + 40), "PNG"},
      {std::vector<std::uint8_t>(gif.begin(), gif.begin() + 20), "GIF"},
      {std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 30), "JPEG"},
      {hugeGif, "outside the limits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(ReadImageBuffer(c.bytes.data(), c.bytes.size()));
    EXPECT_NE(LastImageError().find(c.message), std::string::npos) << LastImageError();
  }
}

TEST_F(ToolkitImageTest, ThePackedDibIsBottomUpBgra) {
  auto bytes = TwoColourPng(2, 2);
  auto image = ReadImageBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(image);
  std::vector<std::uint8_t> dib = image->PackedDib();
  ASSERT_EQ(dib.size(), 40u + 2 * 2 * 4);
  EXPECT_EQ(dib[0], 40);
  EXPECT_EQ(dib[4], 2);    // width
  EXPECT_EQ(dib[14], 32);  // bits per pixel
  // Row 0 of the picture is the last row of the DIB; its first pixel is green.
  std::size_t top = 40 + 2 * 4;
  EXPECT_EQ(dib[top + 0], 0x00);
  EXPECT_EQ(dib[top + 1], 0xFF);
  EXPECT_EQ(dib[top + 2], 0x00);
}

// Every pixel of two images the same as 0xAARRGGBB.
void ExpectSamePixels(const Image& a, const Image& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      ASSERT_EQ(a.Argb(x, y), b.Argb(x, y)) << "at " << x << "," << y;
    }
  }
}

TEST_F(ToolkitImageTest, TheSerialisedFormKeepsDepthTableAndPixels) {
  auto oneBit = Image::Create(13, 5, 1);
  for (int i = 0; i < 13; ++i) {
    oneBit->SetBit(i, i % 5, true);
  }
  auto indexed = Image::Create(7, 3, 8);
  indexed->ColourTable() = {{10, 20, 30}, {200, 0, 0}, {0, 0, 255}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      indexed->Row(y)[x] = static_cast<std::uint8_t>((x + y) % 3);
    }
  }
  indexed->SetTransparentIndex(2);
  // Two entries that are not white and black stay an 8-bit table.
  auto twoColour = Image::Create(4, 2, 8);
  twoColour->ColourTable() = {{255, 0, 0}, {0, 255, 0}};
  twoColour->Row(1)[3] = 1;
  // White and black first are not enough for a 1-bit picture.
  auto threeColour = Image::Create(3, 1, 8);
  threeColour->ColourTable() = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
  threeColour->Row(0)[1] = 1;
  threeColour->Row(0)[2] = 2;
  // An index beyond the table cannot go out as a palette.
  auto beyond = Image::Create(3, 1, 8);
  beyond->ColourTable() = {{1, 2, 3}};
  beyond->Row(0)[2] = 9;
  auto bytes = TwoColourPng(6, 4);
  auto deep = ReadImageBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(deep);
  struct Case {
    const char* name;
    const Image* image;
    int depth;
  };
  const Case cases[] = {
      {"1-bit", oneBit.get(), 1},
      {"8-bit with transparency", indexed.get(), 8},
      {"8-bit of two colours", twoColour.get(), 8},
      {"8-bit beginning white and black", threeColour.get(), 8},
      {"8-bit beyond its table", beyond.get(), 32},
      {"32-bit", deep.get(), 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> stored = c.image->Serialize();
    ASSERT_GT(stored.size(), 8u);
    EXPECT_EQ(stored[1], 'P');  // a PNG file
    auto back = ReadImageBuffer(stored.data(), stored.size());
    ASSERT_TRUE(back) << LastImageError();
    EXPECT_EQ(back->Depth(), c.depth);
    ExpectSamePixels(*c.image, *back);
    if (c.depth == 8) {
      EXPECT_EQ(back->ColourTable().size(), c.image->ColourTable().size());
      EXPECT_EQ(back->TransparentIndex(), c.image->TransparentIndex());
      EXPECT_EQ(back->Row(0)[1], c.image->Row(0)[1]);
    }
  }
  // 1-bit pictures go out at one bit a pixel: IHDR's bit depth and colour type.
  std::vector<std::uint8_t> stored = oneBit->Serialize();
  EXPECT_EQ(stored[24], 1);
  EXPECT_EQ(stored[25], 3);
}

TEST_F(ToolkitImageTest, ADamagedSerialisedFormIsRefused) {
  auto image = Image::Create(16, 16, 1);
  image->SetBit(3, 3, true);
  const std::vector<std::uint8_t> stored = image->Serialize();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> badCrc = stored;
  badCrc[29] ^= 0xFF;  // IHDR's CRC
  std::vector<std::uint8_t> badData = stored;
  badData[badData.size() - 20] ^= 0x55;  // inside the compressed pixels or their CRC
  std::vector<std::uint8_t> hugeWidth = stored;
  hugeWidth[16] = 0x7F;  // IHDR width far beyond the limits
  const Case cases[] = {
      {"cut in the header", std::vector<std::uint8_t>(stored.begin(), stored.begin() + 30)},
      {"cut in the pixels", std::vector<std::uint8_t>(stored.begin(), stored.end() - 16)},
      {"header CRC", badCrc},
      {"pixel data", badData},
      {"width", hugeWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadImageBuffer(c.bytes.data(), c.bytes.size()));
    EXPECT_NE(LastImageError().find("PNG"), std::string::npos) << LastImageError();
  }
}

TEST_F(ToolkitImageTest, TheEightBitCopyHasAFullTableAndPaddedBottomUpRows) {
  auto oneBit = Image::Create(10, 3, 1);
  oneBit->SetBit(0, 0, true);  // top-left
  oneBit->SetBit(9, 2, true);  // bottom-right
  std::vector<std::uint8_t> dib = oneBit->PackedDib8();
  constexpr std::size_t kBits = 40 + 256 * 4;
  constexpr std::size_t kStride = 12;  // 10 indexes padded to 4 bytes
  ASSERT_EQ(dib.size(), kBits + 3 * kStride);
  EXPECT_EQ(dib[14], 8);                   // bits per pixel
  EXPECT_EQ(dib[32] | dib[33] << 8, 256);  // colours used
  // Entry 0 white, entry 1 black (blue, green, red, 0), the rest zero.
  EXPECT_EQ(std::vector<std::uint8_t>(dib.begin() + 40, dib.begin() + 48),
            (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dib[40 + 255 * 4 + 2], 0);
  // The last DIB row is the picture's top one.
  EXPECT_EQ(dib[kBits + 2 * kStride + 0], 1);
  EXPECT_EQ(dib[kBits + 0 * kStride + 9], 1);
  EXPECT_EQ(dib[kBits + 0 * kStride + 8], 0);
  EXPECT_EQ(dib[kBits + 0 * kStride + 10], 0);  // padding

  // A device bitmap made from the copy shows the same pixels.
  win32::testing::MemoryCanvas canvas(10, 3);
  const auto* header = reinterpret_cast<const BITMAPINFO*>(dib.data());
  ASSERT_EQ(
      StretchDIBits(canvas.dc, 0, 0, 10, 3, 0, 0, 10, 3, dib.data() + kBits, header, DIB_RGB_COLORS, SRCCOPY),
      3);
  EXPECT_EQ(canvas.Pixel(0, 0), 0x000000u);
  EXPECT_EQ(canvas.Pixel(1, 0), 0xFFFFFFu);
  EXPECT_EQ(canvas.Pixel(9, 2), 0x000000u);

  auto indexed = Image::Create(2, 1, 8);
  indexed->ColourTable() = {{1, 2, 3}, {4, 5, 6}};
  indexed->Row(0)[1] = 1;
  dib = indexed->PackedDib8();
  ASSERT_EQ(dib.size(), kBits + 4);
  EXPECT_EQ(dib[40 + 4 + 2], 4);  // red of entry 1
  EXPECT_EQ(dib[kBits + 1], 1);
  EXPECT_TRUE(Image::Create(2, 2, 32)->PackedDib8().empty());
}

TEST_F(ToolkitImageTest, OneBitImagesSetAndReadTheirBits) {
  auto image = Image::Create(10, 3, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->RowBytes(), 2);
  image->SetBit(9, 2, true);
  image->SetBit(0, 0, true);
  image->SetBit(0, 0, false);
  image->SetBit(10, 0, true);  // outside: nothing
  EXPECT_TRUE(image->GetBit(9, 2));
  EXPECT_FALSE(image->GetBit(0, 0));
  EXPECT_EQ(image->Row(2)[1], 0x40);
  EXPECT_EQ(image->Argb(9, 2), 0xFF000000u);
  EXPECT_EQ(image->Argb(8, 2), 0xFFFFFFFFu);
  EXPECT_FALSE(Image::Create(10, 3, 4));
  EXPECT_FALSE(Image::Create(40000, 3, 1));
}

// A format of its own: "XX" then one byte per side, a 1-bit image whose
// pixels are all set.
bool XxTest(Stream& stream) {
  char head[2] = {0};
  return stream.Read(head, 2) == 2 && head[0] == 'X' && head[1] == 'X';
}
std::unique_ptr<Image> XxLoad(Stream& stream) {
  std::uint8_t bytes[4];
  if (!stream.ReadExact(bytes, 4)) {
    return nullptr;
  }
  auto image = Image::Create(bytes[2], bytes[3], 1);
  for (int y = 0; y < bytes[3]; ++y) {
    for (int x = 0; x < bytes[2]; ++x) {
      image->SetBit(x, y, true);
    }
  }
  return image;
}

TEST_F(ToolkitImageTest, AddedFormatsAreTriedInOrderAndTheStreamIsPutBack) {
  ASSERT_EQ(ImageFormats().size(), 1u);
  AddImageFormat({"XXFormat", XxTest, XxLoad});
  ASSERT_EQ(ImageFormats().size(), 2u);
  EXPECT_EQ(ImageFormats()[1].name, "XXFormat");
  const std::uint8_t xx[] = {'X', 'X', 3, 2};
  MemoryStream stream(xx, sizeof xx);
  auto image = ReadImage(stream);
  ASSERT_TRUE(image) << LastImageError();
  EXPECT_EQ(image->Depth(), 1);
  EXPECT_EQ(image->Width(), 3);
  EXPECT_TRUE(image->GetBit(2, 1));
  auto png = TwoColourPng(2, 2);
  EXPECT_TRUE(ReadImageBuffer(png.data(), png.size()));  // the built-in format still first
}

TEST_F(ToolkitImageTest, ModuleImagesAndListsComeFromTheResourceFile) {
  Save("face.png", TwoColourPng(4, 4));
  Save("down.gif", StripedGif(4, 4, false));
  ASSERT_TRUE(
      OpenText("toolkit-resources 1\nmodule npIcons\n image Face file=\"face.png\"\n"
               " image Down file=\"down.gif\"\n image Broken file=\"missing.png\"\n"
               " imagelist Button images=Face,Down\n"))
      << LastResourceError();
  Image* face = ModuleImage("NPICONS", "face");
  ASSERT_TRUE(face);
  EXPECT_EQ(face, ModuleImage("npIcons", "Face"));  // loaded once
  ImageList* list = ModuleImageList("npicons", "button");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0), face);
  EXPECT_EQ(list->Get(1)->Depth(), 8);
  EXPECT_EQ(list->Get(2), nullptr);
  ClearReportedErrors();
  EXPECT_FALSE(ModuleImage("npIcons", "Broken"));
  EXPECT_EQ(ReportedErrors().size(), 1u);
  EXPECT_FALSE(ModuleImage("npIcons", "Nothing"));
}

}  // namespace
}  // namespace npoveq::toolkit
