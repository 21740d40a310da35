// Mapping modes, extents and origins as GDI computes them, the point
// conversions, and SaveDC/RestoreDC of the mapping state.
#include "GdiTestSupport.h"

using namespace npoveq::win32::gditest;

namespace {

SIZE WindowExt(HDC dc) {
  SIZE s{};
  GetWindowExtEx(dc, &s);
  return s;
}
SIZE ViewportExt(HDC dc) {
  SIZE s{};
  GetViewportExtEx(dc, &s);
  return s;
}

}  // namespace

TEST(GdiMappingTest, FixedModesTakeExtentsFromTheDeviceSize) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  int hs = GetDeviceCaps(dc, HORZSIZE), vs = GetDeviceCaps(dc, VERTSIZE);
  int hr = GetDeviceCaps(dc, HORZRES), vr = GetDeviceCaps(dc, VERTRES);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(SetMapMode(dc, MM_HIMETRIC), MM_TEXT);
  EXPECT_EQ(WindowExt(dc).cx, hs * 100);
  EXPECT_EQ(WindowExt(dc).cy, vs * 100);
  EXPECT_EQ(ViewportExt(dc).cx, hr);
  EXPECT_EQ(ViewportExt(dc).cy, -vr);
  // Fixed modes ignore new extents.
  EXPECT_TRUE(SetWindowExtEx(dc, 5, 5, nullptr));
  EXPECT_EQ(WindowExt(dc).cx, hs * 100);
  // 1 cm right and 1 cm up lands about 38 pixels right and up.
  POINT p{1000, 1000};
  LPtoDP(dc, &p, 1);
  EXPECT_NEAR(p.x, 38, 1);
  EXPECT_NEAR(p.y, -38, 1);
  EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_HIMETRIC);
  EXPECT_EQ(WindowExt(dc).cx, 1);
  EXPECT_EQ(ViewportExt(dc).cy, 1);
  EXPECT_EQ(SetMapMode(dc, 99), 0);
  DeleteDC(dc);
}

TEST(GdiMappingTest, IsotropicThenAnisotropicSetsFreeExtents) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  // The scaling idiom: isotropic first, then anisotropic keeps those extents
  // and lets both pairs be set freely.
  SetMapMode(dc, MM_ISOTROPIC);
  SetMapMode(dc, MM_ANISOTROPIC);
  EXPECT_EQ(WindowExt(dc).cx, GetDeviceCaps(dc, HORZSIZE) * 10);
  ASSERT_TRUE(SetWindowExtEx(dc, 4, 4, nullptr));
  ASSERT_TRUE(SetViewportExtEx(dc, 3, 5, nullptr));
  EXPECT_EQ(ViewportExt(dc).cx, 3);
  EXPECT_EQ(ViewportExt(dc).cy, 5);
  struct Case {
    POINT logical;
    POINT device;
  } cases[] = {
      {{0, 0}, {0, 0}}, {{4, 4}, {3, 5}}, {{100, 100}, {75, 125}}, {{-8, 2}, {-6, 3}}, {{1, 1}, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.logical.x << "," << c.logical.y);
    POINT p = c.logical;
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.x, c.device.x);
    EXPECT_EQ(p.y, c.device.y);
  }
  // Origins: device = (logical - window origin) * scale + viewport origin.
  SetWindowOrgEx(dc, 40, 0, nullptr);
  SetViewportOrgEx(dc, 10, 20, nullptr);
  POINT p{48, 8};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 30);
  DPtoLP(dc, &p, 1);
  EXPECT_EQ(p.x, 48);
  EXPECT_EQ(p.y, 8);
  EXPECT_FALSE(SetWindowExtEx(dc, 0, 4, nullptr));
  DeleteDC(dc);
}

TEST(GdiMappingTest, IsotropicShrinksTheLargerViewportExtent) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  SetViewportExtEx(dc, 300, 150, nullptr);
  // Square pixels: both directions take the smaller scale, signs kept.
  EXPECT_EQ(ViewportExt(dc).cx, 150);
  EXPECT_EQ(ViewportExt(dc).cy, 150);
  SetViewportExtEx(dc, 200, -400, nullptr);
  EXPECT_EQ(ViewportExt(dc).cx, 200);
  EXPECT_EQ(ViewportExt(dc).cy, -200);
  DeleteDC(dc);
}

TEST(GdiMappingTest, SaveAndRestoreByIndexAndByMinusOne) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  SetTextColor(dc, RGB(1, 0, 0));
  int first = SaveDC(dc);
  EXPECT_EQ(first, 1);
  SetMapMode(dc, MM_HIMETRIC);
  SetTextColor(dc, RGB(2, 0, 0));
  EXPECT_EQ(SaveDC(dc), 2);
  SetTextColor(dc, RGB(3, 0, 0));
  EXPECT_EQ(SaveDC(dc), 3);
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetTextColor(dc), RGB(3, 0, 0));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_TRUE(RestoreDC(dc, first));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 0, 0));
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  // Level 2 went with level 1.
  EXPECT_FALSE(RestoreDC(dc, 2));
  EXPECT_FALSE(RestoreDC(dc, -1));
  DeleteDC(dc);
}
