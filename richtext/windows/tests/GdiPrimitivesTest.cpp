// GDI primitives on a device over a memory canvas: bars for lines, frames
// and fills, polygon and picture recording and scaled drawing, clip saving,
// colour arithmetic and the grey-scale shades.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

class GdiPrimitivesTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    canvas = std::make_unique<gdt::MemoryCanvas>(120, 80);
    lmInitDevice(globals.get(), nullptr, canvas->dc, &device);
  }
  void TearDown() override {
    lmCloseDevice(globals.get(), &device);
    canvas.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }
  /// The recorded calls of one name, in order.
  std::vector<gdt::GdiCall> Calls(const std::string& name) {
    std::vector<gdt::GdiCall> found;
    for (const gdt::GdiCall& call : gdt::RecordedCalls(canvas->dc)) {
      if (call.name == name) {
        found.push_back(call);
      }
    }
    return found;
  }
  static std::vector<int32_t> Points(memory_ref polygon) {
    std::vector<int32_t> values;
    MemoryLock lock(polygon);
    const auto* p = lock.As<uint8_t>();
    int count = p[6] | (p[7] << 8);
    for (int i = 0; i < count * 2; ++i) {
      const uint8_t* v = p + 8 + 4 * i;
      values.push_back(
          static_cast<int32_t>(v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24)));
    }
    return values;
  }

  std::unique_ptr<gdt::MemoryCanvas> canvas;
  graf_device device{};
};

TEST_F(GdiPrimitivesTest, LinesAreBarsOfThePenSize) {
  struct Case {
    co_ordinate from, to;
    int16_t pen;
    std::vector<int32_t> bar;  // left, top, right, bottom
  };
  const Case cases[] = {
      {{10, 5}, {10, 40}, 2, {5, 10, 42, 12}},    // across: right and bottom grow by the pen
      {{30, 8}, {10, 8}, 3, {8, 10, 11, 33}},     // down, given bottom to top
      {{50, 20}, {50, 20}, 0, {20, 50, 21, 51}},  // pen 0 draws as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pen);
    gdt::StartRecording(canvas->dc);
    lmLineDraw(&device, &c.from, &c.to, 0x0000FF, c.pen);
    auto fills = Calls("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].args, c.bar);
    EXPECT_EQ(fills[0].brush.lbColor, 0x0000FFu);
  }
  // The device's colour flags go with the colour.
  device.color_flags = 0x02000000;
  gdt::StartRecording(canvas->dc);
  lmLineDraw(&device, &cases[0].from, &cases[0].to, 0x0000FF, 1);
  auto fills = Calls("FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].brush.lbColor, 0x020000FFu);
  device.color_flags = 0;
}

TEST_F(GdiPrimitivesTest, DottedLinesAlternateDashesAndGapsOfThePenSize) {
  co_ordinate from{4, 0};
  co_ordinate to{4, 17};
  gdt::StartRecording(canvas->dc);
  lmLineDraw(&device, &from, &to, 0x01000000, 3);
  auto fills = Calls("FillRect");
  // The bar runs 0..20: dashes at 0, 6, 12 and a last one cut at 20.
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(fills[0].args, (std::vector<int32_t>{0, 4, 3, 7}));
  EXPECT_EQ(fills[1].args, (std::vector<int32_t>{6, 4, 9, 7}));
  EXPECT_EQ(fills[3].args, (std::vector<int32_t>{18, 4, 20, 7}));
  EXPECT_EQ(canvas->Pixel(1, 5), kBlack);
  EXPECT_EQ(canvas->Pixel(4, 5), kWhite);
}

TEST_F(GdiPrimitivesTest, OnlyPlainRectanglesAreFramedOrPainted) {
  rectangle r{10, 10, 30, 50};
  gdt::StartRecording(canvas->dc);
  for (int16_t kind = 0; kind < 4; ++kind) {
    lmFrameObject(&device, &r, 0, kind, 1);
    lmPaintObject(&device, &r, 0, kind, 0x00FF00);
  }
  EXPECT_EQ(Calls("FrameRect").size(), 1u);
  ASSERT_EQ(Calls("FillRect").size(), 1u);
  EXPECT_EQ(canvas->Pixel(20, 20), 0x00FF00u);
  lmFrameRect(&device, &r, 0x0000FF, 1);  // COLORREF red; pixels read 0xRRGGBB
  EXPECT_EQ(canvas->Pixel(10, 10), 0xFF0000u);
  // A framed rectangle has a black edge around an untouched inside.
  rectangle framed{60, 60, 70, 90};
  lmFrameObject(&device, &framed, 0, 0, 1);
  EXPECT_EQ(canvas->Pixel(60, 60), kBlack);
  EXPECT_EQ(canvas->Pixel(70, 65), kWhite);
  // While a picture records, painting draws nothing.
  rectangle bounds{0, 0, 40, 40};
  lmOpenPicture(&memory, &bounds, &device);
  gdt::StartRecording(canvas->dc);
  lmPaintObject(&device, &r, 0, 0, 0x00FF00);
  EXPECT_TRUE(Calls("FillRect").empty());
  DisposeMemory(lmClosePicture(&device));
}

TEST_F(GdiPrimitivesTest, RecordingAPolygonTakesEveryFrameButKindThree) {
  rectangle bounds{0, 0, 40, 60};
  lmOpenPoly(&memory, &bounds, &device);
  rectangle r{2, 4, 12, 24};
  gdt::StartRecording(canvas->dc);
  for (int16_t kind = 0; kind < 4; ++kind) {
    lmFrameObject(&device, &r, 0, kind, 2);
  }
  co_ordinate from{1, 1};
  co_ordinate to{1, 9};
  lmLineDraw(&device, &from, &to, 0, 1);
  lmPaintObject(&device, &r, 0, 0, 0);
  memory_ref polygon = lmClosePoly(&device);
  EXPECT_EQ(device.poly_ref, 0u);
  EXPECT_TRUE(gdt::RecordedCalls(canvas->dc).empty());  // nothing reached the device
  std::vector<int32_t> points = Points(polygon);
  ASSERT_EQ(points.size(), (3 * 8 + 2) * 2u);
  // One frame: top-left, top right - pen, bottom - pen right - pen, bottom - pen left.
  EXPECT_EQ(std::vector<int32_t>(points.begin(), points.begin() + 16),
            (std::vector<int32_t>{2, 4, 2, 22, 2, 22, 10, 22, 10, 22, 10, 4, 10, 4, 2, 4}));
  int32_t width = 0, height = 0;
  lmPolyBounds(polygon, &width, &height);
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 40);
  DisposeMemory(polygon);
}

TEST_F(GdiPrimitivesTest, APolygonIsScaledIntoItsTarget) {
  rectangle bounds{0, 0, 10, 10};
  lmOpenPoly(&memory, &bounds, &device);
  co_ordinate from{2, 1};
  co_ordinate to{2, 5};
  lmLineDraw(&device, &from, &to, 0, 1);
  memory_ref polygon = lmClosePoly(&device);
  rectangle target{30, 40, 50, 60};  // twice the size
  gdt::StartRecording(canvas->dc);
  lmFramePoly(&device, polygon, &target, 1);
  auto fills = Calls("FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].args, (std::vector<int32_t>{42, 34, 51, 35}));
  lmFillPoly(&device, polygon, 0);
  EXPECT_EQ(Calls("FillRect").size(), 1u);
  DisposeMemory(polygon);
}

TEST_F(GdiPrimitivesTest, APenItemChangesOnlyTheItemsAfterIt) {
  rectangle bounds{0, 0, 40, 40};
  lmOpenPicture(&memory, &bounds, &device);
  co_ordinate a{5, 2};
  co_ordinate b{5, 30};
  co_ordinate c{20, 2};
  co_ordinate d{20, 30};
  lmLineDraw(&device, &a, &b, 0, 1);
  lmLineDraw(&device, &c, &d, 0, 4);
  rectangle box{25, 2, 35, 30};
  lmFrameObject(&device, &box, 0, 1, 4);  // an oval: recorded, drawn as nothing
  memory_ref picture = lmClosePicture(&device);
  int32_t width = 0, height = 0;
  lmPictureBounds(picture, &width, &height);
  EXPECT_EQ(width, 40);

  rectangle target{0, 0, 40, 40};
  gdt::StartRecording(canvas->dc);
  lmDrawPicture(&device, picture, &target, 1, 1, 1);
  auto fills = Calls("FillRect");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].args[3] - fills[0].args[1], 1);  // before the pen item
  EXPECT_EQ(fills[1].args[3] - fills[1].args[1], 4);  // after it
  // The clip was the target for the drawing and is gone afterwards.
  EXPECT_EQ(fills[0].clipBox.right, 40);
  EXPECT_EQ(GetClipRgn(canvas->dc, CreateRectRgn(0, 0, 0, 0)), 0);
  DisposeMemory(picture);
}

// A picture item's flags decide how its rectangle follows the target: kept
// unscaled on one axis (0x4000 across, 0x8000 down), scaled in size only
// about its own corner (0x2000), or pinned to the target's right (0x1000),
// left (0x800), bottom (0x200) or top (0x400) edge.
TEST_F(GdiPrimitivesTest, PictureItemFlagsScaleAndPinTheDrawnRectangle) {
  // A 20 x 10 picture drawn into 80 x 40 at (20, 10): four times larger.
  const rectangle target{10, 20, 50, 100};
  auto picture = [&](uint16_t flags) {
    memory_ref made = MemoryAllocClearID(&memory, 1, 16 + 28, 0, 0);
    MemoryLock lock(made);
    auto* p = lock.As<uint8_t>();
    auto put16 = [&](int at, int32_t v) {
      p[at] = static_cast<uint8_t>(v);
      p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, 20);  // width
    put16(2, 10);  // height
    put16(6, 1);   // one item
    put16(16, 0);  // a rectangle, painted (flags' low byte 0)
    put16(18, flags);
    const int32_t r[] = {2, 5, 4, 10};  // top, left, bottom, right
    for (int i = 0; i < 4; ++i) put16(16 + 8 + 4 * i, r[i]);
    put16(16 + 24, 14);  // the item's size in words
    return made;
  };
  const struct {
    const char* name;
    uint16_t flags;
    int16_t scaleH;
    RECT drawn;  // left, top, right, bottom
  } cases[] = {
      {"scaled about the target's corner", 0, 1, {40, 18, 60, 26}},
      {"kept across", 0x4000, 1, {25, 18, 30, 26}},
      {"kept down", 0x8000, 1, {40, 12, 60, 14}},
      {"only the size scaled", 0x2000, 1, {25, 12, 45, 20}},
      {"right edge pinned", 0x1000, 1, {40, 18, 100, 26}},
      {"left edge pinned", 0x0800, 1, {20, 18, 60, 26}},
      {"bottom pinned", 0x0200, 1, {40, 18, 60, 50}},
      {"top pinned", 0x0400, 1, {40, 10, 60, 26}},
      {"kept and pinned together", 0x4000 | 0x8000 | 0x1000 | 0x0400, 1, {25, 10, 100, 14}},
      {"no scaling across asked", 0, 0, {25, 18, 30, 26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref item = picture(c.flags);
    gdt::StartRecording(canvas->dc);
    lmDrawPicture(&device, item, &target, c.scaleH, 1, 0);
    auto fills = Calls("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].args,
              (std::vector<int32_t>{c.drawn.left, c.drawn.top, c.drawn.right, c.drawn.bottom}));
    DisposeMemory(item);
  }
}

TEST_F(GdiPrimitivesTest, ADamagedPictureStopsAtItsFirstBadItem) {
  rectangle bounds{0, 0, 10, 10};
  lmOpenPicture(&memory, &bounds, &device);
  co_ordinate a{1, 1};
  co_ordinate b{1, 8};
  lmLineDraw(&device, &a, &b, 0, 1);
  lmLineDraw(&device, &a, &b, 0, 1);
  memory_ref picture = lmClosePicture(&device);
  {
    MemoryLock lock(picture);
    auto* p = lock.As<uint8_t>();
    p[16 + 24] = 0xFF;  // the first item claims far more words than there are
    p[16 + 25] = 0xFF;
    p[6] = 0xFF;  // and the header far more items
  }
  gdt::StartRecording(canvas->dc);
  lmDrawPicture(&device, picture, &bounds, 0, 0, 0);
  EXPECT_TRUE(Calls("FillRect").empty());
  DisposeMemory(picture);
}

TEST_F(GdiPrimitivesTest, APolygonItemWithoutRoomForItsPolygonDrawsNothing) {
  // A picture of one polygon item whose size covers the item fields only:
  // the polygon header would lie past the record.
  memory_ref picture = MemoryAllocClearID(&memory, 1, 16 + 28, 0, 0);
  {
    MemoryLock lock(picture);
    auto* p = lock.As<uint8_t>();
    p[0] = 10;        // width
    p[2] = 10;        // height
    p[6] = 1;         // one item
    p[16] = 4;        // a polygon
    p[16 + 24] = 14;  // 14 words: the item itself
  }
  rectangle target{0, 0, 10, 10};
  gdt::StartRecording(canvas->dc);
  lmDrawPicture(&device, picture, &target, 1, 1, 0);
  EXPECT_TRUE(gdt::RecordedCalls(canvas->dc).empty());
  DisposeMemory(picture);
}

TEST_F(GdiPrimitivesTest, SetClipRectGivesBackTheClipItReplaced) {
  rectangle first{0, 0, 50, 50};
  rectangle other{10, 20, 90, 90};
  HRGN none = lmSetClipRect(&device, &first, &other);
  EXPECT_EQ(none, nullptr);
  RECT box{};
  GetClipBox(canvas->dc, &box);
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.bottom, 50);
  rectangle second{5, 5, 8, 8};
  HRGN saved = lmSetClipRect(&device, &second, nullptr);
  ASSERT_NE(saved, nullptr);
  lmRestoreClipRgn(&device, saved);
  GetClipBox(canvas->dc, &box);
  EXPECT_EQ(box.right, 50);
  lmRestoreClipRgn(&device, none);
  EXPECT_EQ(GetClipRgn(canvas->dc, CreateRectRgn(0, 0, 0, 0)), 0);
  // Rectangles that do not meet clip everything away.
  rectangle apart{60, 60, 70, 70};
  HRGN empty = lmSetClipRect(&device, &first, &apart);
  GetClipBox(canvas->dc, &box);
  EXPECT_EQ(box.right - box.left, 0);
  lmRestoreClipRgn(&device, empty);
}

TEST_F(GdiPrimitivesTest, ForeAndBackColoursComeFromTheContext) {
  SetTextColor(canvas->dc, 0x00123456);
  SetBkColor(canvas->dc, 0x00ABCDEF);
  lm_color fore{};
  lm_color back{};
  lmGetForeColor(&device, &fore);
  lmGetBackColor(&device, &back);
  EXPECT_EQ(lmRGBToLong(&fore), 0x123456);
  EXPECT_EQ(lmRGBToLong(&back), 0xABCDEF);
}

TEST(GdiColours, ChannelsConvertBetweenBytesAndSixteenBits) {
  lm_color color{};
  lmLongToRGB(0x00FF8001, &color);
  EXPECT_EQ(color.red, 0x0101);
  EXPECT_EQ(color.green, 0x8080);
  EXPECT_EQ(color.blue, 0xFFFF);
  EXPECT_EQ(lmRGBToLong(&color), 0xFF8001);
  EXPECT_EQ(lmColorIntensity(0x00FF8001), (0xFF + 0x80 + 1) / 3);
  COLORREF ref = 0x00FF0010;
  lmOSToLmColor(&ref, &color);
  EXPECT_EQ(color.red, 0x1010);
  EXPECT_EQ(color.green, 0);
  EXPECT_EQ(color.blue, 0xFFFF);
  COLORREF back = 0;
  lmColorToOS(&color, &back);
  EXPECT_EQ(back, ref);
}

TEST(GdiColours, GreyScaleShadesMoveEveryChannelAtLeast24) {
  // 0x64 by 23 %: 100 + 23, a move of 23, is too small.
  const struct {
    uint32_t rgb;
    int16_t percent;
  } cases[] = {{0x808080, 13},  {0x808080, -54}, {0xF0F0F0, 13},   {0x404040, -27}, {0x30A0E0, 13},
               {0xFFFFFF, -27}, {0x2040C0, 100}, {0x606060, -100}, {0x646464, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    lm_color color{};
    lmLongToRGB(static_cast<int32_t>(c.rgb), &color);
    auto shade = static_cast<uint32_t>(lmGetGrayScale(&color, c.percent));
    for (int shift : {0, 8, 16}) {
      int own = static_cast<int>((c.rgb >> shift) & 0xFF);
      int got = static_cast<int>((shade >> shift) & 0xFF);
      EXPECT_GE(std::abs(got - own), 24) << "channel " << shift;
      EXPECT_LE(got, 255);
    }
  }
  lm_color grey{0x8080, 0x8080, 0x8080, 0};
  EXPECT_EQ(lmGetGrayScale(&grey, -54), 0x454545);  // 128 x 54 / 100 = 69
  lm_color black{};
  // Black is first raised to 32, then darkened: within 23, so 32 + 24.
  EXPECT_EQ(lmGetGrayScale(&black, -54), 0x383838);
}

}  // namespace
}  // namespace npoveq::richtext::windows
