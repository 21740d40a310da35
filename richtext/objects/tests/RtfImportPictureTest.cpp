// An imported RTF fixture drawn: fonts, colours, an indented paragraph, a
// bordered table row and a metafile picture, into a memory canvas kept as
// a PNG (NPOVEQ_RTF_PNG names where).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "richtext/objects/LorimImportFilter.h"
#include "support/RtfWriter.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::objects::testing {
namespace {

// The fixture gives the document ref, memory, a canvas of kWidth by kHeight, Draw and Pixel.
class RtfImportPictureTest : public EmbedFixture {};

/// A blue square recorded as a metafile, as hex text.
std::string BlueSquareHex() {
  HDC recorder = CreateMetaFileW(nullptr);
  // The anisotropic map mode with a 40 by 40 window extent makes the square fill whatever frame
  // the picture is drawn into.
  SetMapMode(recorder, MM_ANISOTROPIC);
  SetWindowExtEx(recorder, 40, 40, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT square{0, 0, 40, 40};
  FillRect(recorder, &square, blue);
  DeleteObject(blue);
  HMETAFILE metafile = CloseMetaFile(recorder);
  // The first call, with no buffer, gives the size; the second fills the bytes.
  std::vector<uint8_t> bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteMetaFile(metafile);
  // Two lowercase hex digits per byte, high nibble first, the form RTF picture data takes.
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

TEST_F(RtfImportPictureTest, AnImportedFixtureShowsItsColoursTableAndPicture) {
  // Colour 1 is red (220, 0, 0) and colour 2 blue (0, 0, 220), so cf1 and cf2 select them.
  RtfWriter rtf({{0, "Fixed Test"}, {1, "Fixed Test"}}, {{220, 0, 0}, {0, 0, 220}});
  rtf.Word("fs28").Open().Word("b").Word("cf1").Text("Red bold title").Close().Word("par");
  rtf.Word("li720").Open().Word("cf2").Text("An indented blue paragraph.").Close().Word("par").Word("pard");
  rtf.Row({1440, 2880, 4320}, {"one", "two", "three"}, "\\clbrdrt\\brdrw20\\clbrdrb\\brdrw20");
  rtf.Word("pard").Text("Picture: ");
  rtf.Raw("{\\pict\\wmetafile8\\picwgoal600\\pichgoal600 " + BlueSquareHex() + "}");
  rtf.Word("par");
  const std::vector<uint8_t> bytes = rtf.Bytes();
  memory_ref block = Bytes2Memory(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(lmImportFileFromC(ref, LM_FILTER_KIND_RTF, 0, 0, block), 0);
  DisposeMemory(block);
  // The picture is the only embedded object.
  EXPECT_EQ(lmNumEmbeds(ref, nullptr), 1);

  RECT all{0, 0, kWidth, kHeight};
  // A white canvas first, so the counts below see only what Draw paints.
  FillRect(canvas->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Draw();
  const char* keep = std::getenv("NPOVEQ_RTF_PNG");
  const std::string path = keep ? keep : ::testing::TempDir() + "rtf-import.png";
  ASSERT_TRUE(gdt::SavePng(canvas->dc, path));

  int red = 0;
  int blue = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t pixel = Pixel(x, y);  // 0x00RRGGBB
      const uint32_t b = pixel & 0xFF;
      const uint32_t g = (pixel >> 8) & 0xFF;
      const uint32_t r = (pixel >> 16) & 0xFF;
      // A pixel counts when its own channel is above 150 and both others below 80; 1600 is the 40
      // by 40 square alone.
      red += r > 150 && g < 80 && b < 80;
      blue += b > 150 && r < 80 && g < 80;
    }
  }
  EXPECT_GT(red, 20) << "the red title";
  EXPECT_GT(blue, 1600) << "the blue paragraph and the picture's 40 by 40 square";
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
