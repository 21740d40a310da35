// A PNG of drawn text and shapes, for a person to look at, and pixel checks
// that the drawing landed where it was asked to.
#include "GdiTestSupport.h"

#include <cstdio>

using namespace npoveq::win32::gditest;

TEST(GdiSnapshotTest, TextAndShapesLandWhereDrawn) {
  MemoryCanvas canvas(480, 240);
  HDC dc = canvas.dc;
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 160));
  HBRUSH brush = CreateSolidBrush(RGB(255, 220, 120));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Rectangle(dc, 10, 10, 110, 70);
  Ellipse(dc, 130, 10, 230, 70);
  RoundRect(dc, 250, 10, 350, 70, 20, 20);
  Pie(dc, 370, 10, 470, 110, 470, 60, 420, 10);
  POINT triangle[] = {{20, 200}, {70, 110}, {120, 200}};
  Polygon(dc, triangle, 3);
  MoveToEx(dc, 140, 100, nullptr);
  LineTo(dc, 460, 100);
  Arc(dc, 380, 130, 460, 210, 460, 170, 380, 170);

  HFONT serif = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Times New Roman", -24)));
  HFONT sans = CreateFontIndirectW(&static_cast<const LOGFONTW&>(Font(u"Arial", -18, FW_BOLD)));
  HGDIOBJ oldFont = SelectObject(dc, serif);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutW(dc, 140, 120, u"Quiz 7: x\u00B2 + y\u00B2", 15);
  SelectObject(dc, sans);
  SetTextColor(dc, RGB(160, 0, 0));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(220, 240, 255));
  TextOutW(dc, 240, 170, u"Score 95%", 9);

  std::string path = TempPath("gdi-snapshot.png");
  ASSERT_TRUE(gdt::SavePng(dc, path));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  // The shapes: pen on the outline, brush inside, nothing outside.
  EXPECT_EQ(canvas.Pixel(10, 40), 0x0000A0u);
  EXPECT_EQ(canvas.Pixel(60, 40), 0xFFDC78u);
  EXPECT_EQ(canvas.Pixel(9, 40), 0xFFFFFFu);
  EXPECT_EQ(canvas.Pixel(180, 40), 0xFFDC78u);
  EXPECT_EQ(canvas.Pixel(70, 170), 0xFFDC78u);
  EXPECT_EQ(canvas.Pixel(300, 100), 0x0000A0u);
  // Some ink in the text's box, none above it.
  int ink = 0;
  for (int y = 120; y < 150; ++y)
    for (int x = 140; x < 300; ++x) ink += canvas.Pixel(x, y) != 0xFFFFFFu;
  EXPECT_GT(ink, 100);
  for (int x = 140; x < 300; ++x) EXPECT_EQ(canvas.Pixel(x, 118), 0xFFFFFFu) << x;

  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(serif);
  DeleteObject(sans);
  DeleteObject(pen);
  DeleteObject(brush);
}
