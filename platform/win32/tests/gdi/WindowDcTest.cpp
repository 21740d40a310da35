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

// A DC kept from GetDC draws where its window is when it draws: moved,
// resized, or put into another top-level window after the DC was had.
TEST_F(WindowDcTest, AKeptDcFollowsItsWindow) {
  HWND other = CreateWindowExW(0, u"GdiCanvas", u"other", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  HDC kept = GetDC(child);
  ASSERT_NE(kept, nullptr);
  SetParent(child, other);
  MoveWindow(child, 100, 50, 80, 60, FALSE);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT everything{-50, -50, 500, 500};
  FillRect(kept, &everything, red);
  EXPECT_EQ(TopPixel(20, 10), 0xFFFFFFu) << "nothing lands where the window was";
  HDC otherDc = GetDC(other);
  EXPECT_EQ(gdt::PixelAt(otherDc, 100, 50), 0xFF0000u);
  EXPECT_EQ(gdt::PixelAt(otherDc, 179, 109), 0xFF0000u) << "the new size counts";
  EXPECT_EQ(gdt::PixelAt(otherDc, 180, 110), 0xFFFFFFu);
  EXPECT_EQ(gdt::PixelAt(otherDc, 99, 50), 0xFFFFFFu);
  ReleaseDC(other, otherDc);
  ReleaseDC(child, kept);
  DeleteObject(red);
  DestroyWindow(other);
}

// The visible part of a kept DC's window counts at each call, even when the
// DC drew just before the window changed.
TEST_F(WindowDcTest, AKeptDcDrawsWithinTheWindowOfEachCall) {
  HDC kept = GetDC(child);
  ASSERT_NE(kept, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT everything{-50, -50, 500, 500};
  FillRect(kept, &everything, red);
  EXPECT_EQ(TopPixel(69, 39), 0xFF0000u);
  EXPECT_EQ(TopPixel(80, 45), 0xFFFFFFu);
  MoveWindow(child, 20, 10, 100, 60, FALSE);
  FillRect(kept, &everything, blue);
  EXPECT_EQ(TopPixel(80, 45), 0x0000FFu) << "the grown window is drawn into";
  EXPECT_EQ(TopPixel(119, 69), 0x0000FFu);
  EXPECT_EQ(TopPixel(120, 70), 0xFFFFFFu);
  MoveWindow(child, 20, 10, 10, 10, FALSE);
  FillRect(kept, &everything, red);
  EXPECT_EQ(TopPixel(25, 15), 0xFF0000u);
  EXPECT_EQ(TopPixel(80, 45), 0x0000FFu) << "the shrunk window leaves the rest alone";
  ReleaseDC(child, kept);
  DeleteObject(red);
  DeleteObject(blue);
}

// Pixels are made when a DC first draws or reads: what a DC measures before
// that is its window's, and what it draws then lands on the window as it is
// by then.
TEST_F(WindowDcTest, AWindowDcMeasuresItsWindowBeforeItDraws) {
  struct Case {
    const char* what;
    HWND* window;
    LONG width, height;
  };
  const Case cases[] = {{"top-level", &top, 200, 100}, {"child", &child, 50, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HDC dc = GetDC(*c.window);
    ASSERT_NE(dc, nullptr);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, c.width);
    EXPECT_EQ(box.bottom, c.height);
    EXPECT_EQ(gdt::PixelAt(dc, 0, 0), 0xFFFFFFu) << "a new window is white";
    EXPECT_EQ(gdt::PixelAt(dc, c.width, 0), 0xFFFFFFFFu) << "past the client area";
    EXPECT_EQ(gdt::PixelAt(dc, 0, c.height), 0xFFFFFFFFu) << "below the client area";
    EXPECT_EQ(ReleaseDC(*c.window, dc), 1);
  }
}

TEST_F(WindowDcTest, PaintingAfterTheWindowGrewDrawsOnItsNewPixels) {
  EXPECT_EQ(TopPixel(0, 0), 0xFFFFFFu);  // the old size's pixels exist
  MoveWindow(top, 0, 0, 300, 150, FALSE);
  ValidateRect(top, nullptr);
  RECT dirty{250, 120, 260, 130};
  InvalidateRect(top, &dirty, FALSE);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(top, &ps);
  ASSERT_NE(dc, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT everything{0, 0, 300, 150};
  FillRect(dc, &everything, blue);
  EndPaint(top, &ps);
  EXPECT_EQ(TopPixel(250, 120), 0x0000FFu);
  EXPECT_EQ(TopPixel(259, 129), 0x0000FFu);
  EXPECT_EQ(TopPixel(249, 120), 0xFFFFFFu);
  DeleteObject(blue);
}

TEST_F(WindowDcTest, ADcWhoseWindowIsGoneBeforeItDrawsDrawsNothing) {
  HWND gone =
      CreateWindowExW(0, u"GdiCanvas", u"gone", WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  HDC dc = GetDC(gone);
  ASSERT_NE(dc, nullptr);
  DestroyWindow(gone);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT everything{0, 0, 40, 40};
  FillRect(dc, &everything, red);  // must not crash nor draw elsewhere
  EXPECT_EQ(TopPixel(10, 10), 0xFFFFFFu);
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
