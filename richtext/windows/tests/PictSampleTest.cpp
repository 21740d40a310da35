// The sample picture drawn as a whole: its pixels where shapes, pattern,
// arc, text and pixel map should be, on a canvas and in a window. With
// NPOVEQ_PICT_PNG set the window is saved there as a PNG to look at. The
// fuzz seeds made from the samples are written by fuzz/write_seeds.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PictTestSupport.h"
#include "support/PictSamples.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows::testing {
namespace {

using PictSampleTest = PictTest;

TEST_F(PictSampleTest, SampleDrawsItsParts) {
  int32_t frame[2] = {};
  HMETAFILE metafile = Translate(SampleVersion2(), frame);
  ASSERT_NE(metafile, nullptr);
  ASSERT_EQ(frame[0], 200);
  ASSERT_EQ(frame[1], 140);
  constexpr int kScale = 2;
  canvas = std::make_unique<PictCanvas>(frame[0] * kScale, frame[1] * kScale);
  canvas->Play(metafile, frame[0], frame[1], kScale);
  DeleteMetaFile(metafile);
  auto at = [&](int x, int y) { return canvas->Pixel(x * kScale, y * kScale); };
  EXPECT_EQ(at(10, 30), 0x0000D4u);   // the blue frame of the patterned rectangle
  EXPECT_EQ(at(120, 15), 0xDD0806u);  // the red rounded rectangle
  EXPECT_EQ(at(179, 78), 0xF20884u);  // the magenta oval
  EXPECT_EQ(at(3, 3), 0xFFFFFFu);     // nothing drawn there
  EXPECT_EQ(at(121, 99), 0xDD0806u);  // the pixel map's first band
  EXPECT_EQ(at(40, 127), 0x02ABEAu);  // the cyan region
  // The pie runs clockwise from 1 o'clock to 9 o'clock: its upper-left
  // wedge stays white.
  EXPECT_EQ(at(136, 85), 0xFCF305u);
  EXPECT_EQ(at(150, 71), 0xFCF305u);
  EXPECT_EQ(at(125, 60), 0xFFFFFFu);
  EXPECT_EQ(at(136, 52), 0xFFFFFFu);
  // The diagonal pattern mixes dark dots into white (a one-bit pattern
  // draws in the text colour).
  int dark = 0, white = 0;
  for (int x = 30; x < 60; ++x) {
    uint32_t pixel = at(x, 30);
    dark += pixel == 0x000000u;
    white += pixel == 0xFFFFFFu;
  }
  EXPECT_GT(dark, 3);
  EXPECT_GT(white, 3);
  // Some text pixels are dark.
  dark = 0;
  for (int y = 68; y < 82; ++y) {
    for (int x = 12; x < 80; ++x) {
      dark += (at(x, y) & 0xFF) < 0x40;
    }
  }
  EXPECT_GT(dark, 20);
}

TEST_F(PictSampleTest, SamplePlaysIntoAWindow) {
  int32_t frame[2] = {};
  HMETAFILE metafile = Translate(SampleVersion2(), frame);
  ASSERT_NE(metafile, nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"PictSample";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, u"PictSample", u"picture", WS_VISIBLE, 0, 0, 2 * frame[0], 2 * frame[1],
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  RECT all{0, 0, 2 * frame[0], 2 * frame[1]};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetMapMode(dc, MM_ANISOTROPIC);
  SetViewportExtEx(dc, 2 * frame[0], 2 * frame[1], nullptr);
  EXPECT_TRUE(PlayMetaFile(dc, metafile));
  EXPECT_EQ(gdt::PixelAt(dc, 240, 30), 0xDD0806u);   // the red rounded rectangle
  EXPECT_EQ(gdt::PixelAt(dc, 242, 198), 0xDD0806u);  // the pixel map's first band
  ReleaseDC(window, dc);
  DeleteMetaFile(metafile);
  if (const char* path = std::getenv("NPOVEQ_PICT_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, path));
  }
  npoveq::win32::testing::ResetLayer();
}

}  // namespace
}  // namespace npoveq::richtext::windows::testing
