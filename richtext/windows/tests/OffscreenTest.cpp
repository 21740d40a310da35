// Offscreen drawing of a window document: bands for areas larger than the
// offscreen limit, nesting without a second bitmap, a scaled device drawn
// directly; scrolling with the exposed area painted and collected; erasing;
// the document clip and region insets.
#include <gtest/gtest.h>

#include <memory>
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

// Drives the Windows offscreen layer through a document opened on a 320 by 240 test window. SetUp
// makes the document with its visible shape, points globals->current_device at the document's
// device and whitens the window; TearDown undoes this in reverse and resets the GDI testing layer
// last. Tests call lmPrepareOffscreen, draw through Paint on whatever device is current, then call
// lmFinishOffscreen until it returns 1. They read the result back from the window with Pixel and
// count live GDI objects to show each bitmap and region is released again.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// Each test gets a fresh document bound to the window; doc stays in use through UseMemory from
// SetUp until TearDown's UnuseMemory, so the raw pointer holds for the whole test.
class OffscreenTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    testWindow = std::make_unique<testing::TestWindow>(u"engine-offscreen-test", 320, 240);
    window = testWindow->get();
    ASSERT_NE(window, nullptr);
    // Rectangle order is top, left, bottom, right, so this is the whole 320 wide, 240 high window.
    rectangle visible{0, 0, 240, 320};
    vis = lmRectToShape(&memory, &visible);
    ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(window), vis, 0, 0, 0);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    // Tests compare against this after a finish, so drawing starts on the document's own device.
    globals->current_device = &doc->device;
    windowDc = GetDC(window);
    RECT all{0, 0, 320, 240};
    // Every pixel starts white, the 0xFFFFFF that tests compare unpainted spots against.
    FillRect(windowDc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  void TearDown() override {
    // ResetLayer runs last so failure injection or counts set by one test do not carry into the
    // next.
    ReleaseDC(window, windowDc);
    UnuseMemory(ref);
    lmDispose(ref);
    testWindow.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }
  /// Paints a rectangle in the current device's coordinates.
  void Paint(int left, int top, int right, int bottom, COLORREF color) {
    // Uses the device current at the call, so while offscreen the coordinates are the band's, not
    // the window's; the brush is deleted and the device released, leaving no GDI object behind.
    graf_device* device = globals->current_device;
    HDC dc = lmGetPlatformDevice(device);
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    lmReleasePlatformDevice(device);
  }
  // Reads the window DC, not the current device, so offscreen drawing shows only after
  // lmFinishOffscreen copies it; values are 0xRRGGBB, as kRed for RGB(255, 0, 0) shows.
  uint32_t Pixel(int x, int y) { return gdt::PixelAt(windowDc, x, y); }

  std::unique_ptr<testing::TestWindow> testWindow;
  HWND window = nullptr;
  HDC windowDc = nullptr;
  memory_ref vis = 0;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
};

TEST_F(OffscreenTest, ALargeAreaIsDrawnInBandsOfTheLimit) {
  // 300 wide at 32 bits: (300 / 8 + 1) x 32 = 1216 bytes a row; 201 rows
  // exceed 128000 bytes, so the first band holds 128000 / 1216 = 105.
  rectangle area{0, 10, 200, 310};
  rectangle band{};
  co_ordinate offset{};
  size_t bitmaps = gdt::LiveGdiObjects(OBJ_BITMAP);
  // The area is 300 wide and 200 high; the first band is cut at 105 rows, and offset.h -10 maps
  // the area's left edge 10 to band x 0. One bitmap is made for it.
  lmPrepareOffscreen(doc, &area, &band, &offset, 0, nullptr, 0);
  EXPECT_EQ(globals->offscreen_state, 1);
  EXPECT_EQ(globals->current_device, &globals->offscreen_device);
  EXPECT_EQ(band.bottom, 105);
  EXPECT_EQ(band.right, 310);
  EXPECT_EQ(offset.v, 0);
  EXPECT_EQ(offset.h, -10);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), bitmaps + 1);
  Paint(5, 5, 15, 15, RGB(255, 0, 0));  // the band's own coordinates: 15..25 on the window
  EXPECT_EQ(Pixel(18, 8), 0xFFFFFFu);   // nothing on the window yet

  // Returns 0 while bands remain: it copies the red square to the window, then moves band to rows
  // 105..200 and offset.v to -105 so band drawing still starts at y 0.
  ASSERT_EQ(lmFinishOffscreen(doc, 0, nullptr, &offset, &band, 0), 0);
  EXPECT_EQ(Pixel(18, 8), kRed);
  EXPECT_EQ(band.top, 105);
  EXPECT_EQ(band.bottom, 200);
  EXPECT_EQ(offset.v, -105);
  EXPECT_EQ(globals->offscreen_state, 1);
  // In band coordinates x 0..10, y 0..5 lands at window x 10..20, y 105..110, so (12, 107) turns
  // blue and (12, 111) does not.
  Paint(0, 0, 10, 5, RGB(0, 0, 255));
  // The last band returns 1 and tears everything down: state back to 0, the document device
  // current again, the bitmap and memory DC gone.
  EXPECT_EQ(lmFinishOffscreen(doc, 0, nullptr, &offset, &band, 0), 1);
  EXPECT_EQ(Pixel(12, 107), kBlue);
  EXPECT_EQ(Pixel(12, 111), 0xFFFFFFu);  // the band was erased to the background first
  EXPECT_EQ(globals->offscreen_state, 0);
  EXPECT_EQ(globals->current_device, &doc->device);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), bitmaps);
  EXPECT_EQ(globals->offscreen_device.hdc, nullptr);
}

TEST_F(OffscreenTest, ANestedPrepareMakesNoSecondBitmap) {
  rectangle area{20, 20, 60, 100};
  rectangle band{};
  co_ordinate offset{};
  size_t bitmaps = gdt::LiveGdiObjects(OBJ_BITMAP);
  lmPrepareOffscreen(doc, &area, &band, &offset, 0, nullptr, 0);
  rectangle inner{30, 30, 40, 40};
  rectangle innerBand{};
  co_ordinate innerOffset{};
  // The nested call only raises offscreen_nesting; it keeps the outer bitmap and band, so the
  // bitmap count grows by one only.
  lmPrepareOffscreen(doc, &inner, &innerBand, &innerOffset, 0, nullptr, 0);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), bitmaps + 1);
  EXPECT_EQ(globals->offscreen_nesting, 2);
  EXPECT_EQ(globals->current_device, &globals->offscreen_device);
  // Drawn in the outer band's coordinates: (0, 0) is window (20, 20), the area's top-left.
  Paint(0, 0, 5, 5, RGB(255, 0, 0));
  // The inner finish copies nothing to the window; only the outer one, back at one level, copies
  // and frees the bitmap.
  EXPECT_EQ(lmFinishOffscreen(doc, 0, nullptr, &innerOffset, &innerBand, 0), 1);
  EXPECT_EQ(globals->offscreen_state, 1);  // the outer level still draws offscreen
  EXPECT_EQ(Pixel(22, 22), 0xFFFFFFu);
  EXPECT_EQ(lmFinishOffscreen(doc, 0, nullptr, &offset, &band, 0), 1);
  EXPECT_EQ(Pixel(22, 22), kRed);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), bitmaps);
}

// Without a memory context, or without a bitmap for it, the whole area is
// drawn on the window itself: nothing offscreen, no band, nothing left.
TEST_F(OffscreenTest, WithoutAMemoryContextOrBitmapTheAreaIsDrawnOnTheWindow) {
  // made is how many GDI creations succeed before failing: 0 fails the memory DC, 1 lets the DC
  // through and fails the bitmap.
  for (long made : {0L, 1L}) {
    SCOPED_TRACE(made == 0 ? "no memory context" : "no bitmap");
    RECT all{0, 0, 320, 240};
    FillRect(windowDc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    size_t objects = gdt::LiveGdiObjects();
    size_t contexts = gdt::LiveDeviceContexts();
    // Large enough for bands, so the area must still come back whole.
    rectangle area{0, 10, 200, 310};
    rectangle band{};
    // Nonzero so the test sees the fallback reset the offset to 0.
    co_ordinate offset{1, 1};
    gdt::FailGdiCreations(made);
    lmPrepareOffscreen(doc, &area, &band, &offset, 0, nullptr, 0);
    gdt::FailGdiCreations(-1);
    EXPECT_EQ(globals->offscreen_state, 0);
    EXPECT_EQ(globals->offscreen_nesting, 0);
    EXPECT_EQ(globals->current_device, &doc->device);
    EXPECT_EQ(globals->offscreen_device.hdc, nullptr);
    // The band is the whole area, not cut to a band height, since drawing goes straight to the
    // window.
    EXPECT_EQ(band.top, 0);
    EXPECT_EQ(band.bottom, 200);
    EXPECT_EQ(band.left, 10);
    EXPECT_EQ(offset.v, 0);
    EXPECT_EQ(offset.h, 0);
    Paint(15, 5, 25, 15, RGB(255, 0, 0));  // window coordinates
    EXPECT_EQ(Pixel(18, 8), kRed);
    // Returns 1 at once: there is no further band, and the red square drawn directly stays.
    EXPECT_EQ(lmFinishOffscreen(doc, 0, nullptr, &offset, &band, 0), 1);
    EXPECT_EQ(globals->offscreen_state, 0);
    EXPECT_EQ(Pixel(18, 8), kRed);
    EXPECT_EQ(gdt::LiveGdiObjects(), objects);
    EXPECT_EQ(gdt::LiveDeviceContexts(), contexts);
  }
}

TEST_F(OffscreenTest, AScaledDeviceIsDrawnDirectly) {
  // The hook checks it gets the document's own device, verb 0 and the value passed to
  // lmPrepareOffscreen, and counts its calls in values_g[0].
  lm_bitmap_modify_proc hook = [](lorim_rec* d, graf_device* device, int16_t verb, rectangle*, co_ordinate*,
                                  intptr_t value) {
    EXPECT_EQ(device, &d->device);
    EXPECT_EQ(verb, 0);
    EXPECT_EQ(value, 7);
    ++d->values_g[0];
  };
  doc->hooks.slot[LM_HOOK_BITMAP_MODIFY] = HookSlot<LM_HOOK_BITMAP_MODIFY>(hook);
  // A nonzero ratio makes lmPrepareOffscreen skip the bitmap: state -1, no new bitmap, one hook
  // call. It is cleared at the end so TearDown sees an unscaled device.
  doc->device.scale.ratio = (2 << 16) | 1;
  size_t bitmaps = gdt::LiveGdiObjects(OBJ_BITMAP);
  rectangle area{0, 0, 10, 10};
  rectangle band{};
  co_ordinate offset{};
  lmPrepareOffscreen(doc, &area, &band, &offset, 7, nullptr, 0);
  EXPECT_EQ(globals->offscreen_state, -1);
  EXPECT_EQ(doc->values_g[0], 1);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), bitmaps);
  EXPECT_EQ(lmFinishOffscreen(doc, 7, nullptr, &offset, &band, 0), 1);
  EXPECT_EQ(globals->offscreen_state, 0);
  doc->device.scale.ratio = 0;
}

TEST_F(OffscreenTest, ScrollingPaintsAndReportsTheExposedStrip) {
  Paint(0, 0, 100, 50, RGB(255, 0, 0));
  rectangle area{0, 0, 100, 100};
  rectangle update{};
  // The shifts are horizontal then vertical: 0, -30 moves the area up 30, exposing rows 70..100,
  // which update receives.
  HRGN exposed = lmScrollRect(doc, &area, 0, -30, &update);
  ASSERT_NE(exposed, nullptr);
  EXPECT_EQ(update.top, 70);
  EXPECT_EQ(update.bottom, 100);
  EXPECT_EQ(update.right, 100);
  EXPECT_EQ(Pixel(50, 10), kRed);       // moved up
  EXPECT_EQ(Pixel(50, 30), 0xFFFFFFu);  // what was below it
  uint32_t window = GetSysColor(COLOR_WINDOW);
  // GetSysColor returns a COLORREF, 0x00BBGGRR; swapping the red and blue bytes gives Pixel's
  // 0xRRGGBB, so 0x00C0B0A0 becomes 0xA0B0C0.
  uint32_t windowPixel = ((window & 0xFF) << 16) | (window & 0xFF00) | ((window >> 16) & 0xFF);
  EXPECT_EQ(Pixel(50, 80), windowPixel);
  // Without an update region the exposed area comes back as a new region that the caller deletes.
  EXPECT_NE(exposed, doc->device.update_region);
  DeleteObject(exposed);

  // With an update region the exposed area is collected there.
  doc->device.update_region = CreateRectRgn(0, 0, 5, 5);
  doc->info.attributes |= 0x80000000u;  // and not painted
  Paint(0, 0, 100, 100, RGB(0, 0, 255));
  // Scrolling left by 20 exposes x 80..100; that area is added to the update region, which already
  // held (0, 0)..(5, 5), and the region returned is the document's own, so it is not deleted here.
  HRGN collected = lmScrollRect(doc, &area, -20, 0, nullptr);
  EXPECT_EQ(collected, doc->device.update_region);
  EXPECT_TRUE(PtInRegion(collected, 90, 50));
  EXPECT_TRUE(PtInRegion(collected, 2, 2));
  // Still blue: the attribute bit set above stops the strip being painted.
  EXPECT_EQ(Pixel(90, 50), kBlue);
}

TEST_F(OffscreenTest, EraseFillsWithTheCurrentDeviceBackground) {
  // Only green is full, so the erase reads back as 0x00FF00.
  doc->device.bk_color = lm_color{0, 0xFFFF, 0, 0};
  rectangle r{10, 10, 20, 30};
  co_ordinate offset{5, 5};
  // The offset is added to the rectangle: top 10..20 and left 10..30 become rows 15..25 and
  // columns 15..35, which the four probes straddle.
  lmEraseRect(globals.get(), &r, nullptr, &offset);
  EXPECT_EQ(Pixel(16, 16), 0x00FF00u);
  EXPECT_EQ(Pixel(34, 24), 0x00FF00u);
  EXPECT_EQ(Pixel(36, 24), 0xFFFFFFu);
  EXPECT_EQ(Pixel(14, 14), 0xFFFFFFu);
  rectangle empty{100, 100, 100, 190};
  // Top equals bottom, so nothing is painted at (150, 100).
  lmEraseRect(globals.get(), &empty, nullptr, nullptr);
  EXPECT_EQ(Pixel(150, 100), 0xFFFFFFu);
}

TEST_F(OffscreenTest, TheClipIsTheVisibleAreaLimitedByTheUpdateRegion) {
  // The DC is held across all the clip calls, so each GetClipBox reads the clip they set on it.
  HDC dc = lmGetPlatformDevice(&doc->device);
  size_t regions = gdt::LiveGdiObjects(OBJ_REGION);
  lmClipGrafDevice(doc, 0, 0);
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right, 320);
  EXPECT_EQ(box.bottom, 240);

  rectangle small{10, 20, 30, 40};
  memory_ref shape = lmRectToShape(&memory, &small);
  // Mode 1 intersects the shape (top 10, left 20, bottom 30, right 40) with the visible area; the
  // GDI region built for it is deleted before return.
  lmClipGrafDevice(doc, 1, shape);
  GetClipBox(dc, &box);
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.bottom, 30);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_REGION), regions);  // the temporary region is gone

  doc->device.update_region = CreateRectRgn(0, 0, 25, 25);
  lmClipGrafDevice(doc, 1, shape);
  GetClipBox(dc, &box);
  // The update region limits the clip too: columns 20..40 and rows 10..30 meet 0..25 at right 25
  // and bottom 25.
  EXPECT_EQ(box.right, 25);
  EXPECT_EQ(box.bottom, 25);

  // A printing document keeps its clip.
  doc->attributes |= 0x200000;
  lmClipGrafDevice(doc, 0, 0);
  GetClipBox(dc, &box);
  // The clip is left as the previous call set it, right still 25.
  EXPECT_EQ(box.right, 25);
  doc->attributes &= ~0x200000u;
  lmDisposeShape(shape);
  lmReleasePlatformDevice(&doc->device);
}

TEST_F(OffscreenTest, ScrollingPaintsTheExposedStripByTheInformationFlags) {
  uint32_t window = GetSysColor(COLOR_WINDOW);
  const uint32_t systemWindow = ((window & 0xFF) << 16) | (window & 0xFF00) | ((window >> 16) & 0xFF);
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t windowColor;  // the document's own window colour, 0 for none
    uint32_t pixel;
  } cases[] = {
      {"the system window colour", 0, 0, systemWindow},
      {"the document's window colour", 0, static_cast<int32_t>(RGB(0, 0, 255)), kBlue},
      {"the device background", 0x10000000, static_cast<int32_t>(RGB(0, 0, 255)), 0x00FF00},
      {"left alone", 0x80000000u, 0, kRed},
  };
  // A green background, so the case that uses it is told apart from the blue document colour and
  // the red text.
  doc->device.bk_color = lm_color{0, 0xFFFF, 0, 0};
  rectangle area{0, 0, 100, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are replaced whole, so each case starts from only its own settings.
    doc->info.attributes = c.flags;
    doc->info.value_f = c.windowColor;
    // Refilled each case so the area is red throughout and the exposed strip's colour comes only
    // from the scroll.
    Paint(0, 0, 100, 100, RGB(255, 0, 0));
    HRGN exposed = lmScrollRect(doc, &area, 0, -30, nullptr);
    EXPECT_EQ(Pixel(50, 50), kRed);  // moved up
    // Rows 70..100 are exposed: the system window colour, the document's colour, the device
    // background or the untouched red.
    EXPECT_EQ(Pixel(50, 80), c.pixel);
    DeleteObject(exposed);
  }
}

TEST_F(OffscreenTest, TheDocumentClipKeepsToThePagesAndLeavesTheExclusionsOut) {
  rectangle excluded{50, 60, 100, 120};
  shape_ref exclusion = lmRectToShape(&memory, &excluded);
  lmSetAreas(ref, 0, 0, exclusion);
  lmDisposeShape(exclusion);
  HDC dc = lmGetPlatformDevice(&doc->device);
  // Mode 0 clips to the visible area less the exclusion (top 50, left 60, bottom 100, right 120):
  // (90, 75) is cut out while (200, 75) to its right stays visible.
  lmClipGrafDevice(doc, 0, 0);
  EXPECT_TRUE(PtVisible(dc, 10, 10));
  EXPECT_TRUE(PtVisible(dc, 200, 75));
  EXPECT_FALSE(PtVisible(dc, 90, 75));  // inside the exclusion
  // Clipping again to the same areas keeps the clip it built.
  lmClipGrafDevice(doc, 0, 0);
  EXPECT_FALSE(PtVisible(dc, 90, 75));
  // Text paginated into the containers is clipped to the pages as well.
  rectangle pageRect{0, 0, 200, 150};
  shape_ref page = lmRectToShape(&memory, &pageRect);
  // Only the page area is given now, 150 wide and 200 high; the exclusion set earlier still
  // applies, as (90, 75) stays hidden below.
  lmSetAreas(ref, 0, page, 0);
  lmDisposeShape(page);
  // The assignment clears every other info attribute while setting pagination.
  doc->info.attributes = LM_DOCINFO_PAGINATE;
  lmClipGrafDevice(doc, 0, 0);
  EXPECT_TRUE(PtVisible(dc, 10, 10));
  EXPECT_FALSE(PtVisible(dc, 200, 75));  // right of the page
  EXPECT_FALSE(PtVisible(dc, 90, 75));
  lmReleasePlatformDevice(&doc->device);
}

TEST(RegionInset, NegativeAmountsGrowAndPositiveOnesShrink) {
  // Each case insets left 10, top 10, right 50, bottom 40 by dh across and dv down on each side:
  // -2, -3 gives 8, 7, 52, 43. Insetting 30 from each side of the 40 wide region empties it, and
  // GetRgnBox reports an empty region as all zeros.
  const struct {
    int16_t dh, dv;
    RECT expected;
  } cases[] = {
      {-2, -3, {8, 7, 52, 43}}, {2, 3, {12, 13, 48, 37}}, {0, 5, {10, 15, 50, 35}}, {30, 0, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dh);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    RECT start{10, 10, 50, 40};
    lmRectToRgn(region, &start);
    lmInsetRgn(region, c.dh, c.dv);
    RECT box{};
    GetRgnBox(region, &box);
    EXPECT_EQ(box.left, c.expected.left);
    EXPECT_EQ(box.top, c.expected.top);
    EXPECT_EQ(box.right, c.expected.right);
    EXPECT_EQ(box.bottom, c.expected.bottom);
    // Only the emptying case expects a box of zeros, so a right of 0 marks where lmEmptyRgn must
    // return 1.
    EXPECT_EQ(lmEmptyRgn(region), c.expected.right == 0 ? 1 : 0);
    DeleteObject(region);
  }
  // Two rectangles a pixel apart grow into one.
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  // A one-pixel gap at x 10 lies between the two; growing each side by 1 closes it, so (10, 5)
  // ends up inside.
  HRGN other = CreateRectRgn(11, 0, 20, 10);
  CombineRgn(region, region, other, RGN_OR);
  lmInsetRgn(region, -1, 0);
  EXPECT_TRUE(PtInRegion(region, 10, 5));
  DeleteObject(other);
  DeleteObject(region);
}

}  // namespace
}  // namespace npoveq::richtext::windows
