// Drawing with GDI's pixel rules, raster operations, clipping, scrolling
// and DIBs, checked pixel by pixel.
#include "GdiTestSupport.h"

#include <vector>

using namespace npoveq::win32::gditest;

namespace {

// Pixel values here are 0xRRGGBB with red in the high byte, so RGB(255, 0, 0) reads back as
// 0xFF0000 even though the COLORREF it builds holds red in the low byte.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

}  // namespace

TEST(GdiDrawTest, RectanglesFillsAndLinesKeepTheirEdges) {
  MemoryCanvas canvas(40, 40);
  HDC dc = canvas.dc;
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{2, 3, 6, 8};
  // The rectangle {2, 3, 6, 8} covers columns 2 to 5 and rows 3 to 7, so (5,7) is its last filled
  // pixel and (6,7) and (5,8) lie just past it.
  FillRect(dc, &r, red);
  // Right and bottom edges are outside the rectangle.
  EXPECT_EQ(canvas.Pixel(2, 3), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(5, 7), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(6, 7), kWhite);
  EXPECT_EQ(canvas.Pixel(5, 8), kWhite);

  // A one-pixel pen outlines the rectangle's pixels; the brush fills inside.
  HGDIOBJ oldBrush = SelectObject(dc, red);
  // With the default pen the outline sits on the box's own pixels: columns 10 and 19, rows 10 and
  // 15. The red brush fills only the pixels inside them.
  Rectangle(dc, 10, 10, 20, 16);
  EXPECT_EQ(canvas.Pixel(10, 10), kBlack);
  EXPECT_EQ(canvas.Pixel(19, 15), kBlack);
  EXPECT_EQ(canvas.Pixel(20, 15), kWhite);
  EXPECT_EQ(canvas.Pixel(15, 12), 0xFF0000u);
  // With the null pen the filled area is one pixel smaller each way.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  // With no outline drawn, the fill for {22, 10, 30, 16} covers columns 22 to 28 and rows 10 to
  // 14. That is one column and one row short of what the outlined box covered.
  Rectangle(dc, 22, 10, 30, 16);
  EXPECT_EQ(canvas.Pixel(22, 10), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(28, 14), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(29, 14), kWhite);
  EXPECT_EQ(canvas.Pixel(28, 15), kWhite);
  SelectObject(dc, oldPen);

  // A line leaves out its end point.
  MoveToEx(dc, 2, 30, nullptr);
  // The line runs from x 2 through x 11, and the current position moves to the excluded end point,
  // x 12, which the next LineTo would start from.
  LineTo(dc, 12, 30);
  EXPECT_EQ(canvas.Pixel(2, 30), kBlack);
  EXPECT_EQ(canvas.Pixel(11, 30), kBlack);
  EXPECT_EQ(canvas.Pixel(12, 30), kWhite);
  POINT cp{};
  GetCurrentPositionEx(dc, &cp);
  EXPECT_EQ(cp.x, 12);
  MoveToEx(dc, 30, 20, nullptr);
  LineTo(dc, 30, 25);
  EXPECT_EQ(canvas.Pixel(30, 24), kBlack);
  EXPECT_EQ(canvas.Pixel(30, 25), kWhite);

  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT frame{2, 32, 8, 38};
  // FrameRect draws a one-pixel blue border on columns 2 to 7 and rows 32 to 37 and leaves the
  // inside white.
  FrameRect(dc, &frame, blue);
  EXPECT_EQ(canvas.Pixel(2, 32), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(7, 37), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(4, 34), kWhite);
  // Inverting flips every bit: the blue border 0x0000FF becomes 0xFFFF00 and the white inside
  // becomes black.
  InvertRect(dc, &frame);
  EXPECT_EQ(canvas.Pixel(2, 32), 0xFFFF00u);
  EXPECT_EQ(canvas.Pixel(4, 34), kBlack);
  SelectObject(dc, oldBrush);
  DeleteObject(red);
  DeleteObject(blue);
}

// Each corner of a rounded rectangle is its own quarter ellipse: the
// corner pixels stay clear, the edges between them are straight, and
// nothing reaches past the bounding box.
TEST(GdiDrawTest, RoundRectanglesRoundEveryCornerInsideTheirBox) {
  MemoryCanvas canvas(24, 24);
  HDC dc = canvas.dc;
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(dc, red);
  // An 8 by 8 ellipse gives each corner a radius of 4 pixels inside the 20 by 20 box, so the box's
  // outermost corner pixels fall outside every curve.
  ASSERT_TRUE(RoundRect(dc, 0, 0, 20, 20, 8, 8));
  const struct {
    int x, y;
    uint32_t pixel;
  } cases[] = {
      {0, 0, kWhite},     {19, 0, kWhite},  {0, 19, kWhite},    {19, 19, kWhite},   // corners
      {1, 0, kWhite},     {18, 0, kWhite},  {1, 19, kWhite},    {18, 19, kWhite},   // beside them
      {1, 1, kBlack},     {18, 1, kBlack},  {1, 18, kBlack},    {18, 18, kBlack},   // the pen turns
      {10, 0, kBlack},    {0, 10, kBlack},  {19, 10, kBlack},   {10, 19, kBlack},   // edges
      {10, 10, 0xFF0000}, {2, 2, 0xFF0000}, {17, 17, 0xFF0000}, {17, 2, 0xFF0000},  // fill
      {10, 20, kWhite},   {19, 20, kWhite}, {20, 19, kWhite},   {19, 22, kWhite},   // beyond
  };
  for (const auto& c : cases) EXPECT_EQ(canvas.Pixel(c.x, c.y), c.pixel) << c.x << "," << c.y;
  SelectObject(dc, oldBrush);
  DeleteObject(red);
}

TEST(GdiDrawTest, BlitRasterOperationsCombineBits) {
  MemoryCanvas dest(8, 1), source(8, 1);
  // Destination 0x0F0F0F everywhere, source 0x3C3C3C.
  HBRUSH d = CreateSolidBrush(RGB(0x0F, 0x0F, 0x0F)), s = CreateSolidBrush(RGB(0x3C, 0x3C, 0x3C));
  // The expected results are bitwise combinations of destination 0x0F and source 0x3C in each
  // channel. For example, AND gives 0x0C, OR gives 0x3F, XOR gives 0x33, NOT source gives 0xC3 and
  // NOT destination gives 0xF0.
  RECT all{0, 0, 8, 1};
  struct Case {
    DWORD rop;
    uint32_t expected;
  } cases[] = {{SRCCOPY, 0x3C3C3C},    {SRCAND, 0x0C0C0C},    {SRCPAINT, 0x3F3F3F}, {SRCINVERT, 0x333333},
               {NOTSRCCOPY, 0xC3C3C3}, {DSTINVERT, 0xF0F0F0}, {BLACKNESS, 0},       {WHITENESS, 0xFFFFFF}};
  FillRect(source.dc, &all, s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    // The destination is refilled before every blit so each operation starts from 0x0F0F0F.
    // Without this, each result would feed into the next case.
    FillRect(dest.dc, &all, d);
    ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 8, 1, source.dc, 0, 0, c.rop));
    EXPECT_EQ(dest.Pixel(3, 0), c.expected);
  }
  // PATCOPY paints the selected brush.
  HGDIOBJ old = SelectObject(dest.dc, s);
  // PATCOPY ignores any source and copies the brush selected into the destination DC, here the
  // 0x3C grey.
  PatBlt(dest.dc, 0, 0, 4, 1, PATCOPY);
  EXPECT_EQ(dest.Pixel(0, 0), 0x3C3C3Cu);
  SelectObject(dest.dc, old);
  DeleteObject(d);
  DeleteObject(s);
}

TEST(GdiDrawTest, StretchBltScalesAndMirrors) {
  MemoryCanvas source(2, 1), dest(8, 2);
  SetPixel(source.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(source.dc, 1, 0, RGB(0, 0, 255));
  // Two source pixels spread over eight destination pixels, so each source pixel covers four: red
  // on x 0 to 3 and blue on x 4 to 7.
  ASSERT_TRUE(StretchBlt(dest.dc, 0, 0, 8, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dest.Pixel(x, 0), x < 4 ? 0xFF0000u : 0x0000FFu) << x;
  // A negative width mirrors.
  ASSERT_TRUE(StretchBlt(dest.dc, 7, 1, -8, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dest.Pixel(0, 1), 0x0000FFu);
  EXPECT_EQ(dest.Pixel(7, 1), 0xFF0000u);
}

TEST(GdiDrawTest, ClippingAndXorPen) {
  MemoryCanvas canvas(20, 20);
  HDC dc = canvas.dc;
  HRGN clip = CreateRectRgn(5, 5, 10, 10);
  // The clip covers columns and rows 5 to 9, so PatBlt over the whole surface paints only that
  // square. (4,5) and (10,9) lie just outside it.
  EXPECT_EQ(SelectClipRgn(dc, clip), SIMPLEREGION);
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  PatBlt(dc, 0, 0, 20, 20, PATCOPY);
  EXPECT_EQ(canvas.Pixel(5, 5), kBlack);
  EXPECT_EQ(canvas.Pixel(4, 5), kWhite);
  EXPECT_EQ(canvas.Pixel(10, 9), kWhite);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 10);
  // Cutting the 5..6 corner out of the 5..9 square leaves an L shape, which a single rectangle can
  // no longer describe, hence COMPLEXREGION.
  EXPECT_EQ(ExcludeClipRect(dc, 5, 5, 7, 7), COMPLEXREGION);
  SelectClipRgn(dc, nullptr);
  EXPECT_TRUE(PtVisible(dc, 0, 0));
  // R2_XORPEN twice leaves the pixels as they were.
  SetROP2(dc, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  MoveToEx(dc, 0, 15, nullptr);
  LineTo(dc, 20, 15);
  EXPECT_EQ(canvas.Pixel(3, 15), 0x00FF00u);
  MoveToEx(dc, 0, 15, nullptr);
  LineTo(dc, 20, 15);
  EXPECT_EQ(canvas.Pixel(3, 15), kWhite);
  SelectObject(dc, oldPen);
  SelectObject(dc, old);
  DeleteObject(pen);
  DeleteObject(clip);
}

// A DC keeps the clip it worked out last while nothing it depends on
// changes: each change between two drawing calls must still count.
TEST(GdiDrawTest, EveryDrawingCallSeesTheClipOfItsMoment) {
  MemoryCanvas canvas(20, 20);
  HDC dc = canvas.dc;
  // The null pen means Polygon only fills with the brush, so the clip alone decides which pixels
  // change.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH brushes[] = {CreateSolidBrush(RGB(255, 0, 0)), CreateSolidBrush(RGB(0, 0, 255)),
                      CreateSolidBrush(RGB(0, 255, 0)), CreateSolidBrush(RGB(0, 0, 0))};
  HGDIOBJ oldBrush = SelectObject(dc, brushes[0]);
  // A polygon over far more than the surface: only the clip limits it.
  auto fillAll = [&](HBRUSH brush) {
    SelectObject(dc, brush);
    POINT all[4] = {{-10, -10}, {60, -10}, {60, 60}, {-10, 60}};
    Polygon(dc, all, 4);
  };
  HRGN first = CreateRectRgn(0, 0, 5, 5);
  // The first polygon may paint only inside 0..4 and the second only inside 10..14. (7,7) lies in
  // neither clip, so it must stay white.
  SelectClipRgn(dc, first);
  fillAll(brushes[0]);
  HRGN second = CreateRectRgn(10, 10, 15, 15);
  SelectClipRgn(dc, second);
  fillAll(brushes[1]);
  EXPECT_EQ(canvas.Pixel(2, 2), 0xFF0000u) << "the first clip held the first polygon";
  EXPECT_EQ(canvas.Pixel(12, 12), 0x0000FFu) << "the second clip took the second";
  EXPECT_EQ(canvas.Pixel(7, 7), kWhite);

  // A clip narrowed after SaveDC and brought back by RestoreDC.
  int saved = SaveDC(dc);
  // Narrowing to 10..11 lets green reach only (10,10) to (11,11). After RestoreDC the black fill
  // covers the whole 10..14 clip again, so (14,14) turns black. (2,2), outside that clip, keeps
  // its red.
  IntersectClipRect(dc, 10, 10, 12, 12);
  fillAll(brushes[2]);
  RestoreDC(dc, saved);
  fillAll(brushes[3]);
  EXPECT_EQ(canvas.Pixel(11, 11), kBlack);
  EXPECT_EQ(canvas.Pixel(14, 14), kBlack) << "the restored clip is the wider one";
  EXPECT_EQ(canvas.Pixel(2, 2), 0xFF0000u);

  // No clip: the device bounds the drawing, and a wider or a taller bitmap
  // selected afterwards is a larger device.
  SelectClipRgn(dc, nullptr);
  fillAll(brushes[1]);
  EXPECT_EQ(canvas.Pixel(19, 19), 0x0000FFu);
  // (35,5) lies beyond the 20-pixel width of the canvas's own bitmap, so it can only be red if the
  // fill is bounded by the newly selected 40-pixel-wide bitmap.
  HBITMAP wider = CreateCompatibleBitmap(canvas.screen, 40, 20);
  HGDIOBJ original = SelectObject(dc, wider);
  fillAll(brushes[0]);
  EXPECT_EQ(canvas.Pixel(35, 5), 0xFF0000u);
  HBITMAP taller = CreateCompatibleBitmap(canvas.screen, 40, 30);
  SelectObject(dc, taller);
  fillAll(brushes[0]);
  EXPECT_EQ(canvas.Pixel(35, 25), 0xFF0000u);
  // The canvas's own bitmap goes back into the DC before the test deletes wider and taller below.
  SelectObject(dc, original);

  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  for (HBRUSH brush : brushes) DeleteObject(brush);
  DeleteObject(wider);
  DeleteObject(taller);
  DeleteObject(first);
  DeleteObject(second);
}

TEST(GdiDrawTest, ScrollMovesPixelsAndReportsTheUncoveredStrip) {
  MemoryCanvas canvas(20, 20);
  HDC dc = canvas.dc;
  SetPixel(dc, 5, 10, RGB(255, 0, 0));
  RECT area{0, 0, 20, 20};
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  RECT updateRect{};
  // Scrolling by -4 moves the red pixel from (5,10) to (5,6). The rows left uncovered are 16 to
  // 19, which is what the update rectangle and region report.
  ASSERT_TRUE(ScrollDC(dc, 0, -4, &area, &area, update, &updateRect));
  EXPECT_EQ(canvas.Pixel(5, 6), 0xFF0000u);
  EXPECT_EQ(updateRect.top, 16);
  EXPECT_EQ(updateRect.bottom, 20);
  EXPECT_EQ(updateRect.left, 0);
  EXPECT_EQ(updateRect.right, 20);
  EXPECT_TRUE(PtInRegion(update, 3, 17));
  EXPECT_FALSE(PtInRegion(update, 3, 15));
  DeleteObject(update);
}

TEST(GdiDrawTest, DibsRoundTripThroughBitmaps) {
  MemoryCanvas canvas(4, 2);
  // A 4x2 bottom-up 24-bit DIB: bottom row red, top row green.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // Each row holds 4 pixels × 3 bytes = 12 bytes. This is already a multiple of 4, so the rows
  // need no padding. Bytes go blue, green, red, so {0, 0, 255} is red.
  uint8_t bits[2][12];
  for (int x = 0; x < 4; ++x) {
    uint8_t red[3] = {0, 0, 255}, green[3] = {0, 255, 0};
    std::memcpy(bits[0] + 3 * x, red, 3);
    std::memcpy(bits[1] + 3 * x, green, 3);
  }
  // With a positive height the first row in memory is the bottom one: bits[0] (red) lands on y 1
  // and bits[1] (green) on y 0. The return value is the number of scan lines drawn.
  ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(canvas.Pixel(1, 0), 0x00FF00u);
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFF0000u);
  HBITMAP bitmap = CreateDIBitmap(canvas.dc, &info.bmiHeader, CBM_INIT, bits, &info, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  BITMAPINFO out{};
  out.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  out.bmiHeader.biWidth = 4;
  out.bmiHeader.biHeight = 2;
  out.bmiHeader.biPlanes = 1;
  out.bmiHeader.biBitCount = 24;
  uint8_t back[2][12] = {};
  // Reading the bitmap back into a buffer with the same 24-bit header must give exactly the bytes
  // it was created from.
  EXPECT_EQ(GetDIBits(canvas.dc, bitmap, 0, 2, back, &out, DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::memcmp(back, bits, sizeof bits), 0);
  SetLastError(0);
  EXPECT_EQ(GetDIBits(canvas.dc, nullptr, 0, 2, back, &out, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "no bitmap to read";
  // A header with impossible sizes is refused.
  info.bmiHeader.biBitCount = 7;
  // A bit count of 7 is not one the header accepts, so nothing is drawn and zero scan lines are
  // returned.
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0);
  DeleteObject(bitmap);
}

TEST(GdiDrawTest, ABitmapLivesInOneMemoryDcAtATime) {
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  ASSERT_NE(SelectObject(first, bitmap), nullptr);
  // The second DC is refused the bitmap, and SelectObject returns null, while the bitmap is still
  // selected into the first DC.
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "still in the first";
  DeleteDC(first);  // deleted with the bitmap still in it: that lets it go
  HGDIOBJ old = SelectObject(second, bitmap);
  EXPECT_NE(old, nullptr);
  SelectObject(second, old);
  DeleteDC(second);
  DeleteObject(bitmap);
}

TEST(GdiDrawTest, OneBitSourcesTakeTextAndBackgroundColours) {
  // The row needs two bytes because one-bit rows are padded to 16 bits. 0xA0 sets bits 1 0 1 0 for
  // the four pixels.
  uint8_t rows[2] = {0xA0, 0};  // 1 0 1 0: white black white black
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, rows);
  HDC source = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(source, mono);
  MemoryCanvas canvas(4, 1);
  SetTextColor(canvas.dc, RGB(255, 0, 0));
  SetBkColor(canvas.dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, 4, 1, source, 0, 0, SRCCOPY));
  // Set bits take the destination's background colour and clear bits its text colour: pixel 0 (bit
  // 1) becomes blue and pixel 1 (bit 0) becomes red.
  EXPECT_EQ(canvas.Pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(1, 0), 0xFF0000u);
  BITMAP info{};
  GetObjectW(mono, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmWidthBytes, 2);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(mono);
}

// Device bitmaps read rows padded to 16 bits; below 16 bits a pixel is a
// grey level from black up. Two rows of three pixels at every depth.
TEST(GdiDrawTest, DeviceBitmapsReadTheirBitsAtEveryDepth) {
  // Strides for three pixels: 1 bit gives 2 bytes, 2 bits 2, 4 bits 2, 8 bits 3 padded to 4, and
  // 24 bits 9 padded to 10. For example, 0x1B at 2 bits is levels 0, 1, 2 out of 3, giving black,
  // 0x555555 and 0xAAAAAA. At 4 bits, 0x0F 0x80 gives levels 0, 15 and 8, so the third pixel is 8
  // × 0x11 = 0x88 per channel.
  const struct {
    UINT depth;
    std::vector<uint8_t> bits;  // both rows, each padded to its 16-bit stride
    uint32_t pixels[2][3];
  } cases[] = {
      {1, {0xA0, 0, 0x40, 0}, {{kWhite, kBlack, kWhite}, {kBlack, kWhite, kBlack}}},
      {2, {0x1B, 0, 0xE4, 0}, {{kBlack, 0x555555, 0xAAAAAA}, {kWhite, 0xAAAAAA, 0x555555}}},
      {4, {0x0F, 0x80, 0xF0, 0x10}, {{kBlack, kWhite, 0x888888}, {kWhite, kBlack, 0x111111}}},
      {8,
       {0, 0xFF, 0x80, 0, 0x10, 0x20, 0x30, 0},
       {{kBlack, kWhite, 0x808080}, {0x101010, 0x202020, 0x303030}}},
      {24,
       {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0},
       {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFF00, 0xFF00FF, 0x00FFFF}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    HBITMAP bitmap = CreateBitmap(3, 2, 1, c.depth, c.bits.data());
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, c.depth);
    // Two rows times the stride must equal the supplied byte count, which confirms the 16-bit row
    // padding at each depth.
    EXPECT_EQ(static_cast<size_t>(info.bmWidthBytes) * 2, c.bits.size());
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(gdt::PixelAt(dc, x, y), c.pixels[y][x]) << x << "," << y;
      }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // A depth of 3 is not among the accepted depths, so no bitmap is made.
  EXPECT_EQ(CreateBitmap(3, 2, 1, 3, nullptr), nullptr);
}

TEST(GdiDrawTest, HatchedBrushesDrawLinesOnTheBackground) {
  MemoryCanvas canvas(16, 16);
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
  SetBkColor(canvas.dc, RGB(255, 255, 0));
  RECT all{0, 0, 16, 16};
  // The hatch lines take the brush's blue, and the gaps between them take the DC's background
  // colour, yellow, since the DC is in opaque mode.
  FillRect(canvas.dc, &all, hatch);
  EXPECT_EQ(canvas.Pixel(4, 0), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(0, 12), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFFFF00u);
  // Transparent mode leaves the background alone.
  SetBkMode(canvas.dc, TRANSPARENT);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  // After the white fill, a transparent-mode hatch paints only its lines, so gap pixels such as
  // (1,1) keep the white underneath.
  FillRect(canvas.dc, &all, white);
  FillRect(canvas.dc, &all, hatch);
  EXPECT_EQ(canvas.Pixel(1, 1), 0xFFFFFFu);
  EXPECT_EQ(canvas.Pixel(12, 9), 0x0000FFu);
  // Style 9 is outside the accepted hatch styles, so no brush is made.
  EXPECT_EQ(CreateHatchBrush(9, 0), nullptr);
  DeleteObject(hatch);
  DeleteObject(white);
}

TEST(GdiDrawTest, OneBitBitmapsStayBlackAndWhite) {
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, mono);
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0)), red = CreateSolidBrush(RGB(255, 0, 0));
  RECT left{0, 0, 2, 1}, right{2, 0, 4, 1};
  FillRect(dc, &left, yellow);
  FillRect(dc, &right, red);
  // A one-bit surface holds only black and white: the yellow fill reads back as white and the red
  // fill as black.
  EXPECT_EQ(gdt::PixelAt(dc, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(gdt::PixelAt(dc, 3, 0), 0u);
  // Colour into one bit: the source's background colour is white.
  MemoryCanvas colour(4, 1);
  SetPixel(colour.dc, 0, 0, RGB(0, 128, 0));
  SetBkColor(colour.dc, RGB(0, 128, 0));
  // Colour-to-mono conversion turns pixels equal to the source's background colour, green 0,128,0,
  // into white and every other colour into black. So the white pixel at x 1 becomes black.
  ASSERT_TRUE(BitBlt(dc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(gdt::PixelAt(dc, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(gdt::PixelAt(dc, 1, 0), 0u);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(mono);
  DeleteObject(yellow);
  DeleteObject(red);
}

TEST(GdiDrawTest, RunLengthDibsExpand) {
  // 4x2, 8-bit runs: bottom row four white pixels; top row black, white,
  // black as an absolute run, then one white.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 4;
  info.header.biHeight = 2;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RLE8;
  info.header.biClrUsed = 2;
  info.colors[1] = RGBQUAD{255, 255, 255, 0};
  // Decoding: 4,1 is four pixels of index 1, and 0,0 ends the bottom row. 0,3 then begins an
  // absolute run of indices 0,1,0, padded with one 0 to an even length. 1,1 is one more index 1,
  // 0,0 ends the row, and 0,1 ends the bitmap. Index 0 is black because colors[0] stays zeroed.
  const uint8_t runs[] = {4, 1, 0, 0, 0, 3, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1};
  info.header.biSizeImage = sizeof runs;
  MemoryCanvas canvas(4, 2);
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
  ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, runs, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
  const uint32_t expected[2][4] = {{0, 0xFFFFFF, 0, 0xFFFFFF}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.Pixel(x, y), expected[y][x]) << x << "," << y;
  // An absolute run longer than the bytes left is refused.
  const uint8_t cut[] = {0, 9, 1, 1};
  // 0,9 asks for an absolute run of nine indices with only two bytes left, so the call draws
  // nothing and returns 0.
  info.header.biSizeImage = sizeof cut;
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2, cut, bmi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiDrawTest, ShrinkingFollowsTheStretchMode) {
  // Four pixels shrunk onto one. Halftone averages each channel on its
  // own, so the colour rows give every channel a different mean.
  struct Case {
    int mode;
    uint32_t source[4];
    uint32_t pixel;
  } cases[] = {
      {BLACKONWHITE, {kWhite, kBlack, kWhite, kWhite}, kBlack},
      {WHITEONBLACK, {kWhite, kBlack, kWhite, kWhite}, kWhite},
      {HALFTONE, {kWhite, kBlack, kWhite, kWhite}, 0xBFBFBF},
      {HALFTONE, {0x102030, 0x405060, 0x708090, 0xA0B0C0}, 0x586878},
      {HALFTONE, {0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}, 0x00FF00},
      {HALFTONE, {0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF}, 0x800080},
  };
  // BLACKONWHITE keeps black when pixels merge and WHITEONBLACK keeps white. Halftone rounds each
  // channel's mean to nearest: 765/4 = 191.25 gives 0xBF, and 510/4 = 127.5 gives 0x80. For the
  // graded row, red is (0x10+0x40+0x70+0xA0)/4 = 0x58.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << std::hex << c.pixel);
    MemoryCanvas source(4, 1);
    // Each 0xRRGGBB source value is split into its channels for RGB, because SetPixel takes a
    // COLORREF with the byte order reversed.
    for (int x = 0; x < 4; ++x)
      SetPixel(source.dc, x, 0, RGB(c.source[x] >> 16 & 0xFF, c.source[x] >> 8 & 0xFF, c.source[x] & 0xFF));
    MemoryCanvas dest(1, 1);
    SetStretchBltMode(dest.dc, c.mode);
    ASSERT_TRUE(StretchBlt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(dest.Pixel(0, 0), c.pixel);
  }
}

TEST(GdiDrawTest, EightBitDibsComeWithTheirColourTable) {
  MemoryCanvas canvas(3, 1);
  SetPixel(canvas.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(canvas.dc, 1, 0, RGB(0, 0, 0));
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 3;
  info.header.biHeight = 1;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  uint8_t row[4] = {};
  // Asking for 8 bits per pixel returns one palette index per pixel along with a colour table. The
  // row is 4 bytes because three bytes pad to a multiple of 4, and the call reports 1 scan line.
  ASSERT_EQ(
      GetDIBits(canvas.dc, canvas.bitmap, 0, 1, row, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
      1);
  const uint32_t expected[3] = {0xFF0000, 0, 0xFFFFFF};
  for (int x = 0; x < 3; ++x) {
    // Each index is mapped through the returned colour table to get 0xRRGGBB. The third pixel was
    // never set, so it reads as the canvas's white.
    const RGBQUAD& c = info.colors[row[x]];
    EXPECT_EQ(uint32_t(c.rgbRed) << 16 | c.rgbGreen << 8 | c.rgbBlue, expected[x]) << x;
  }
}
