// GDI objects: SelectObject hands back exactly the previous object, objects
// are freed (once deselected) and counted, regions combine as Windows says.
#include "GdiTestSupport.h"
#include "win32/testing/LayerTesting.h"

using namespace npoveq::win32::gditest;

// Both counts are taken before the block, so the final checks measure only what this test creates;
// they hold only if the canvas releases its own DC and bitmap when its scope ends.
TEST(GdiObjectsTest, SelectReturnsThePreviousObjectAndCountsStayBalanced) {
  size_t before = gdt::LiveGdiObjects();
  size_t dcsBefore = gdt::LiveDeviceContexts();
  {
    MemoryCanvas canvas(10, 10);
    HDC dc = canvas.dc;
    HGDIOBJ stockPen = GetStockObject(BLACK_PEN);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_DASH, 1, RGB(0, 0, 255));
    // The count is 2 even though the black stock pen was fetched just above, so stock objects are
    // not counted as live pens.
    EXPECT_EQ(gdt::LiveGdiObjects(OBJ_PEN), 2u);
    // A fresh memory DC starts with the black stock pen selected, so the first selection hands
    // back exactly that handle.
    EXPECT_EQ(SelectObject(dc, red), stockPen);
    EXPECT_EQ(SelectObject(dc, blue), static_cast<HGDIOBJ>(red));
    // Selecting the null stock pen takes blue out of the DC, so the later DeleteObject(blue) frees
    // it at once instead of waiting.
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), static_cast<HGDIOBJ>(blue));
    LOGPEN lp{};
    // GetObjectW returns the number of bytes it wrote, here the whole LOGPEN; the style and colour
    // read back must be the ones given to CreatePen.
    ASSERT_EQ(GetObjectW(blue, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
    EXPECT_EQ(lp.lopnColor, RGB(0, 0, 255));

    // Deleting a selected object waits for it to be deselected.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    EXPECT_TRUE(DeleteObject(brush));
    // DeleteObject has already reported success, yet the brush is still counted because it is
    // still selected into the DC.
    EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BRUSH), 1u);
    SelectObject(dc, oldBrush);
    // Putting the old brush back deselects it, which completes the deferred delete; from then on
    // the handle is invalid, so GetObjectType returns 0.
    EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BRUSH), 0u);
    EXPECT_EQ(GetObjectType(brush), 0u);

    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
    // The second delete of the same handle fails, and the failure is reported through GetLastError
    // as ERROR_INVALID_HANDLE.
    EXPECT_FALSE(DeleteObject(red));  // a stale handle
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // Deleting a stock object reports success but does nothing, so the stock brush still answers
    // as a brush afterwards.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));

    // A bitmap lives in one memory DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    // canvas.bitmap is still selected in canvas.dc, so this selection fails; the failure shows as
    // a null return instead of a previous object.
    EXPECT_EQ(SelectObject(other, canvas.bitmap), nullptr);
    DeleteDC(other);
  }
  // Every object and DC made inside the block, including the canvas's, must be gone by now,
  // whether it was deleted directly or released when it was deselected.
  EXPECT_EQ(gdt::LiveGdiObjects(), before);
  EXPECT_EQ(gdt::LiveDeviceContexts(), dcsBefore);
}

// The test interface's failing creations: memory DCs and bitmaps fail once
// the allowance is spent, with nothing left behind; other objects and
// zero-sized bitmaps (the stock one) are still made; a reset stops it.
TEST(GdiObjectsTest, CreationsFailOnceTheAllowanceIsSpent) {
  size_t before = gdt::LiveGdiObjects();
  size_t dcsBefore = gdt::LiveDeviceContexts();
  gdt::FailGdiCreations(1);
  HDC first = CreateCompatibleDC(nullptr);
  EXPECT_NE(first, nullptr);
  SetLastError(0);
  EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(CreateCompatibleBitmap(first, 4, 4), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 1, nullptr), nullptr);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 2;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  EXPECT_EQ(CreateDIBitmap(first, &header, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
  EXPECT_NE(CreateCompatibleBitmap(first, 0, 0), nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_NE(brush, nullptr);
  DeleteObject(brush);
  EXPECT_EQ(gdt::LiveDeviceContexts(), dcsBefore + 1);
  gdt::FailGdiCreations(-1);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 4, 4);
  EXPECT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
  gdt::FailGdiCreations(0);
  gdt::ResetLayer();
  HDC second = CreateCompatibleDC(nullptr);
  EXPECT_NE(second, nullptr);
  DeleteDC(second);
  DeleteDC(first);
  EXPECT_EQ(gdt::LiveGdiObjects(), before);
  EXPECT_EQ(gdt::LiveDeviceContexts(), dcsBefore);
}

TEST(GdiObjectsTest, FontKeepsTheWholeLogFont) {
  LOGFONTW lf = Font(u"Palatino Linotype", -15, FW_BOLD);
  lf.lfItalic = 1;
  lf.lfCharSet = SYMBOL_CHARSET;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
  HFONT font = CreateFontIndirectW(&lf);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(font, sizeof back, &back), 92);
  EXPECT_EQ(std::memcmp(&lf, &back, sizeof lf), 0);
  DeleteObject(font);
}

TEST(GdiObjectsTest, RegionsCombineWithWindowsResultKinds) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    int kind;
    RECT box;
    POINT inside, outside;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {7, 7}, {2, 2}},
      {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {12, 12}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {2, 2}, {7, 7}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {2, 7}, {7, 7}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {9, 9}, {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind);
    RECT box{};
    EXPECT_EQ(GetRgnBox(d, &box), c.kind);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
    EXPECT_TRUE(PtInRegion(d, c.inside.x, c.inside.y));
    EXPECT_FALSE(PtInRegion(d, c.outside.x, c.outside.y));
  }
  HRGN far = CreateRectRgn(50, 50, 60, 60);
  EXPECT_EQ(CombineRgn(d, a, far, RGN_AND), NULLREGION);
  EXPECT_EQ(OffsetRgn(a, 50, 50), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(a, far));
  RECT probe{55, 55, 56, 56};
  EXPECT_TRUE(RectInRegion(a, &probe));
  EXPECT_EQ(CombineRgn(d, a, nullptr, RGN_OR), ERROR);
  for (HRGN r : {a, b, d, far}) DeleteObject(r);
}

TEST(GdiObjectsDeathTest, DcsLeftOpenAtExitAreHarmless) {
  // A host that exits with DCs and objects still alive must exit cleanly.
  EXPECT_EXIT(
      {
        HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        HDC memory = CreateCompatibleDC(screen);
        SelectObject(memory, CreateCompatibleBitmap(screen, 4, 4));
        SelectObject(memory, CreatePen(PS_SOLID, 1, 0));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
