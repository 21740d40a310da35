// Frames drawn on a real device: the frame rectangle in the page colour,
// the inset content area in the frame's colour, nothing outside the
// visible area, and the redraw flag cleared by drawing.
#include <gtest/gtest.h>

#include <memory>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRedColour = 0x0000FF;  // colours are given as 0x00BBGGRR
constexpr uint32_t kRedPixel = 0xFF0000;   // pixels read as 0x00RRGGBB

class FrameDrawTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    canvas = std::make_unique<gdt::MemoryCanvas>(120, 80);
    const rectangle all{0, 0, 80, 120};
    shape_ref area = lmRectToShape(&memory, &all);
    ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(canvas->dc), area, area, 0, 0);
    lmDisposeShape(area);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    doc->info.page_values[15] = static_cast<int32_t>(kWhite);
    embed = lmAllocateNewRef(&memory, 16, 1, 0, 1);
  }
  void TearDown() override {
    UnuseMemory(ref);
    lmDispose(ref);
    DisposeMemory(embed);
    canvas.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }
  frame_rec Frame(const rectangle& bounds) {
    frame_rec frame{};
    frame.kind = 0;
    frame.embed = embed;
    frame.flags = (4u << 16) | LM_FRAME_REDRAW;  // content inset 4
    frame.color = static_cast<int32_t>(kRedColour);
    frame.bounds = bounds;
    frame.content = bounds;
    return frame;
  }
  uint32_t FlagsOf(int32_t number) {
    frame_rec frame;
    lmGetFrame(ref, number, &frame);
    return frame.flags;
  }

  std::unique_ptr<gdt::MemoryCanvas> canvas;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
  memory_ref embed = 0;
};

TEST_F(FrameDrawTest, TheInnerRectangleTakesTheFrameColourInsideThePageColour) {
  frame_rec frame = Frame({10, 20, 50, 70});
  lmInsertFrame(ref, &frame, nullptr, 0);
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  EXPECT_EQ(canvas->Pixel(40, 30), kRedPixel);  // inside the inset
  EXPECT_EQ(canvas->Pixel(21, 30), kWhite);     // the ring within the inset
  EXPECT_EQ(canvas->Pixel(100, 70), kWhite);    // outside the frame
  EXPECT_EQ(FlagsOf(1) & LM_FRAME_REDRAW, 0u);
}

TEST_F(FrameDrawTest, APageColouredBackgroundAndAFrameOutOfSightDrawNoColour) {
  frame_rec page = Frame({10, 20, 50, 70});
  page.flags |= LM_FRAME_PAGE_BACKGROUND;
  lmInsertFrame(ref, &page, nullptr, 0);
  frame_rec away = Frame({300, 300, 340, 350});
  lmInsertFrame(ref, &away, nullptr, 0);
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  EXPECT_EQ(canvas->Pixel(40, 30), kWhite);
  EXPECT_EQ(FlagsOf(2) & LM_FRAME_REDRAW, 0u);                                      // drawn
  EXPECT_EQ(FlagsOf(1) & LM_FRAME_REDRAW, static_cast<uint32_t>(LM_FRAME_REDRAW));  // out of sight
}

TEST_F(FrameDrawTest, ASelectedFrameIsOutlinedTwoWideUntilDeselected) {
  constexpr uint32_t kOutlinePixel = 0x000040;  // selection colour 0x400000
  frame_rec frame = Frame({10, 20, 50, 70});
  lmInsertFrame(ref, &frame, nullptr, 0);
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  lmSelectFrame(ref, 1, 1);
  struct Probe {
    int x;
    int y;
    uint32_t pixel;
  } selected[] = {
      {20, 30, kOutlinePixel}, {21, 30, kOutlinePixel}, {22, 30, kWhite},  // left edge, 2 wide
      {69, 30, kOutlinePixel}, {40, 10, kOutlinePixel}, {40, 49, kOutlinePixel},
      {40, 30, kRedPixel},  // the content stays
  };
  for (const Probe& p : selected) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(canvas->Pixel(p.x, p.y), p.pixel);
  }
  lmDeselectFrames(ref, 1);
  EXPECT_EQ(canvas->Pixel(20, 30), kWhite);
  EXPECT_EQ(canvas->Pixel(40, 10), kWhite);
  EXPECT_EQ(FlagsOf(1) & (LM_FRAME_SELECTED | LM_FRAME_REDRAW), 0u);
  // Drawing a selected frame outlines it as well.
  lmSelectFrame(ref, 1, 0);
  EXPECT_EQ(canvas->Pixel(20, 30), kWhite);
  lmDrawAllFrames(doc, LM_FRAME_VERB_DRAW);
  EXPECT_EQ(canvas->Pixel(20, 30), kOutlinePixel);
}

}  // namespace
}  // namespace npoveq::richtext::windows
