// Window DCs: drawing lands on the top-level window's backing surface at the
// child's client origin, clipped to the client area and, while painting, to
// the update region; windows save as PNGs.
#include "common/LayerFixture.h"

#include "GdiTestSupport.h"
#include "win32/Windows.h"

namespace npoveq::win32 {
namespace {

class WindowDcTest : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GdiCanvas";
    ASSERT_NE(RegisterClassW(&wc), 0);
    top = CreateWindowExW(0, u"GdiCanvas", u"top", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                          nullptr);
    child = CreateWindowExW(0, u"GdiCanvas", u"child", WS_VISIBLE | WS_CHILD, 20, 10, 50, 30, top, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(child, nullptr);
  }

  uint32_t TopPixel(int x, int y) {
    HDC dc = GetDC(top);
    uint32_t pixel = gdt::PixelAt(dc, x, y);
    ReleaseDC(top, dc);
    return pixel;
  }

  HWND top = nullptr;
  HWND child = nullptr;
};

TEST_F(WindowDcTest, ChildDrawingLandsOnTheTopLevelSurface) {
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT everything{-50, -50, 500, 500};
  FillRect(dc, &everything, red);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 30);
  ReleaseDC(child, dc);
  EXPECT_EQ(TopPixel(20, 10), 0xFF0000u);
  EXPECT_EQ(TopPixel(69, 39), 0xFF0000u);
  EXPECT_EQ(TopPixel(19, 10), 0xFFFFFFu);
  EXPECT_EQ(TopPixel(70, 10), 0xFFFFFFu);
  EXPECT_EQ(TopPixel(20, 40), 0xFFFFFFu);

  std::string path = gditest::TempPath("gdi-window.png");
  EXPECT_TRUE(gdt::SaveWindowPng(top, path));
  EXPECT_TRUE(gdt::SaveWindowPng(child, path));
  DeleteObject(red);
}

TEST_F(WindowDcTest, PaintingIsClippedToTheUpdateRegion) {
  ValidateRect(top, nullptr);
  RECT dirty{100, 50, 120, 60};
  InvalidateRect(top, &dirty, FALSE);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(top, &ps);
  ASSERT_NE(dc, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT everything{0, 0, 200, 100};
  FillRect(dc, &everything, blue);
  EndPaint(top, &ps);
  EXPECT_EQ(TopPixel(100, 50), 0x0000FFu);
  EXPECT_EQ(TopPixel(119, 59), 0x0000FFu);
  EXPECT_EQ(TopPixel(99, 50), 0xFFFFFFu);
  EXPECT_EQ(TopPixel(120, 59), 0xFFFFFFu);
  DeleteObject(blue);
}

}  // namespace
}  // namespace npoveq::win32

namespace npoveq::win32 {
namespace {

TEST_F(WindowDcTest, DesktopDcMeasuresAtScreenResolution) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  HDC memory = CreateCompatibleDC(dc);
  EXPECT_NE(memory, nullptr);
  DeleteDC(memory);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_FALSE(DeleteDC(dc));
}

}  // namespace
}  // namespace npoveq::win32
