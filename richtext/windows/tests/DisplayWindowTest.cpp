// The display loop on a real window with the Windows layer's drawing: the
// highlight collected and inverted, typed characters drawn in place, and
// offscreen lines, in bands when a line's bitmap is too large, giving the
// same pixels as direct drawing, and giving their bitmap up when a failure
// leaves the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

struct DrawCall {
  int16_t position;
  int16_t count;
  int32_t left;
  int16_t mode;
  int32_t baseline;
};
std::vector<DrawCall>* gDraws = nullptr;

// Records the run, then draws it as the standard procedure does.
void RecordingDraw(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t position, int16_t count,
                   draw_points* points, int32_t extra, int16_t mode) {
  if (gDraws) {
    gDraws->push_back({position, count, points->begin.h, mode, points->begin.v});
  }
  lmDrawProc(doc, walk, text, position, count, points, extra, mode);
}

constexpr int kWidth = 400;
constexpr int kHeight = 120;
constexpr rectangle kPage{10, 10, 110, 390};

class DisplayWindowTest : public testing::WindowDocumentFixture {
 protected:
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"display-window-test", kWidth, kHeight, kPage));
    testing::UseFixedFace(doc);
    // The text goes straight into the one block, on the one style.
    const std::u16string text = u"abcdefgh ijkl";
    doc->text_size = static_cast<int32_t>(text.size());
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    SetMemorySize(block.text, doc->text_size);
    {
      MemoryLock chars(block.text);
      std::copy(text.begin(), text.end(), chars.As<uint16_t>());
    }
    block.end = doc->text_size;
    block.flags |= LM_BLOCK_REBUILD;
    *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
    UnuseMemory(doc->text_blocks);
    {
      MemoryLock styles(doc->style_list);
      styles.As<style_info>()->procs.slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(RecordingDraw);
    }
    gDraws = &draws;
  }
  void TearDown() override {
    gDraws = nullptr;
    WindowDocumentFixture::TearDown();
  }
  void Select(int32_t begin, int32_t end) {
    memory_ref list = MemoryAllocClearID(&memory, sizeof(select_pair), 1, 0, 0);
    *static_cast<select_pair*>(UseMemory(list)) = select_pair{begin, end};
    UnuseMemory(list);
    lmSetSelectionList(ref, list, 0, 0);
    DisposeMemory(list);
  }
  void Clear() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels.push_back(win32::testing::PixelAt(dc, x, y));
      }
    }
    return pixels;
  }
  int32_t LineTop() {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    line_segment first;
    GetMemoryRecord(block.lines, 0, &first);
    return first.bounds.top;
  }

  std::vector<DrawCall> draws;
};

TEST_F(DisplayWindowTest, TheHighlightIsCollectedIntoTheDevicesShape) {
  Select(2, 6);
  const rectangle none{};
  shape_ref collected = lmRectToShape(&memory, &none);
  doc->device.hilite_shape = collected;
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  doc->device.hilite_shape = 0;
  rectangle bounds{};
  lmShapeBounds(collected, &bounds);
  EXPECT_EQ(bounds.left, 10 + 20);
  EXPECT_EQ(bounds.right, 10 + 60);
  EXPECT_EQ(bounds.top, LineTop());
  EXPECT_EQ(bounds.bottom, LineTop() + 20);
  lmDisposeShape(collected);
}

TEST_F(DisplayWindowTest, TheHighlightRegionOfARangeLeavesTheSelectionAlone) {
  const rectangle none{};
  shape_ref collected = lmRectToShape(&memory, &none);
  const select_pair range{2, 6};
  EXPECT_EQ(lmGetHiliteRgn(ref, &range, 0, collected), 1);
  rectangle bounds{};
  lmShapeBounds(collected, &bounds);
  EXPECT_EQ(bounds.left, 10 + 20);
  EXPECT_EQ(bounds.right, 10 + 60);
  EXPECT_EQ(doc->num_selects, 0);
  EXPECT_EQ(doc->device.hilite_shape, 0u);
  // With only an insertion point and no range there is nothing to collect.
  EXPECT_EQ(lmGetHiliteRgn(ref, nullptr, 0, collected), 0);
  lmDisposeShape(collected);
}

TEST_F(DisplayWindowTest, TheHighlightIsInvertedOnTheWindow) {
  Clear();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  const std::vector<uint32_t> plain = Pixels();
  Clear();
  Select(2, 6);
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  const std::vector<uint32_t> selected = Pixels();
  const int y = LineTop() + 1;
  auto at = [&](const std::vector<uint32_t>& pixels, int x) {
    return pixels[static_cast<size_t>(y * kWidth + x)];
  };
  // Inside the selection every pixel is the inverse of the plain drawing;
  // outside it nothing changed.
  for (int x = 31; x < 69; ++x) {
    EXPECT_EQ(at(selected, x), ~at(plain, x) & 0xFFFFFF) << "x " << x;
  }
  EXPECT_EQ(at(selected, 25), at(plain, 25));
  EXPECT_EQ(at(selected, 75), at(plain, 75));
}

TEST_F(DisplayWindowTest, EveryRangeOfALineIsInvertedOnce) {
  struct Case {
    const char* name;
    std::vector<select_pair> ranges;
    std::string inverted;  // one mark per character of "abcdefgh ijkl"
  };
  const Case cases[] = {
      {"two ranges", {{1, 3}, {5, 7}}, ".xx..xx......"},
      {"listed back to front", {{5, 7}, {1, 3}}, ".xx..xx......"},
      {"three, the last running on", {{0, 1}, {4, 6}, {9, 20}}, "x...xx...xxxx"},
      {"ranges that touch", {{1, 3}, {3, 5}}, ".xxxx........"},
      {"ranges that overlap", {{1, 4}, {3, 6}}, ".xxxxx......."},
  };
  Clear();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  const std::vector<uint32_t> plain = Pixels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_ref list =
        MemoryAllocClearID(&memory, sizeof(select_pair), static_cast<int32_t>(c.ranges.size()), 0, 0);
    {
      MemoryLock pairs(list);
      std::copy(c.ranges.begin(), c.ranges.end(), pairs.As<select_pair>());
    }
    lmSetSelectionList(ref, list, 0, 0);
    DisposeMemory(list);
    Clear();
    lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
    const std::vector<uint32_t> selected = Pixels();
    const int y = LineTop() + 1;
    std::string seen;
    for (size_t i = 0; i < c.inverted.size(); ++i) {
      // The middle of the character's cell (each is 10 wide from x 10).
      const auto at = static_cast<size_t>(y * kWidth + 10 + 10 * static_cast<int>(i) + 5);
      seen += selected[at] == plain[at] ? '.' : (selected[at] == (~plain[at] & 0xFFFFFF) ? 'x' : '?');
    }
    EXPECT_EQ(seen, c.inverted);
  }
}

TEST_F(DisplayWindowTest, TypedCharactersAreDrawnInPlace) {
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  draws.clear();
  EXPECT_TRUE(DrawInsertedCharacters(doc, 3, 2));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].position, 3);
  EXPECT_EQ(draws[0].count, 2);
  EXPECT_EQ(draws[0].left, 10 + 30);
  EXPECT_EQ(draws[0].mode, 3);

  // An update in mode 3 is the display loop: the whole line, once.
  draws.clear();
  EXPECT_EQ(lmUpdateText(doc, nullptr, 3, 5, 0, 0, nullptr, 3, 1), doc->text_size);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].position, 0);

  // Nothing to draw, or a range past the text: the caller redraws lines.
  draws.clear();
  EXPECT_FALSE(DrawInsertedCharacters(doc, 3, 0));
  EXPECT_FALSE(DrawInsertedCharacters(doc, doc->text_size, 1));
  EXPECT_TRUE(draws.empty());
}

// A caller may display the document in a page area of its own: the text is
// laid out for that area while it is drawn, and the document's own area and
// layout are back afterwards.
TEST_F(DisplayWindowTest, AGivenPageAreaLaysTheTextOutInItForTheDrawing) {
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  ASSERT_EQ(draws.size(), 1u);
  const DrawCall own = draws[0];
  const shape_ref ownArea = doc->page_area;
  struct Case {
    const char* name;
    rectangle area;
    int32_t left;
  };
  // "abcdefgh " fills a line 100 wide, so "ijkl" goes on a second line.
  const Case cases[] = {
      {"narrower", {10, 10, 110, 110}, 10},
      {"narrower, further right", {10, 200, 110, 300}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draws.clear();
    shape_ref given = lmRectToShape(&memory, &c.area);
    lmDoDisplay(ref, nullptr, nullptr, 0, given, nullptr, 2);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].position, 0);
    EXPECT_EQ(draws[0].count, 8);
    EXPECT_EQ(draws[0].left, c.left);
    EXPECT_EQ(draws[1].position, 9);
    EXPECT_EQ(draws[1].count, 4);
    EXPECT_EQ(draws[1].left, c.left);
    EXPECT_EQ(draws[1].baseline - draws[0].baseline, 20);
    EXPECT_EQ(doc->page_area, ownArea);
    lmDisposeShape(given);

    // The next display is in the document's own area again: one line.
    draws.clear();
    lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].position, own.position);
    EXPECT_EQ(draws[0].count, own.count);
    EXPECT_EQ(draws[0].left, own.left);
    EXPECT_EQ(draws[0].baseline, own.baseline);
  }
}

// An insertion that needs only its own characters drawn draws them from
// the insertion: text before it on the line is not drawn again over itself
// (mode 3 paints no background, so that would thicken it).
class InsertionInPlaceTest : public DisplayWindowTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(InsertionInPlaceTest, OnlyTheNewCharactersAreDrawn) {
  // Blanks after the insertion keep the rest of the line where it was.
  const int32_t at = doc->text_size;
  ASSERT_EQ(lmInsert(ref, reinterpret_cast<const uint16_t*>(u"    \r"), 5, at, 2, 0, 0), 0);
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  lmSetSelection(ref, at, at, 0, 0);
  draws.clear();
  EXPECT_EQ(lmInsert(ref, reinterpret_cast<const uint16_t*>(u"xy"), 2, -1, GetParam(), 0, 1), 1);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].position, at);
  EXPECT_EQ(draws[0].count, 2);
  EXPECT_EQ(draws[0].left, 10 + 10 * at);
  EXPECT_EQ(draws[0].mode, 3);
}

// Typed keys and plain data.
INSTANTIATE_TEST_SUITE_P(DataTypes, InsertionInPlaceTest, ::testing::Values(int16_t{0}, int16_t{2}));

TEST_F(DisplayWindowTest, OffscreenLinesGiveTheSamePixelsBandByBand) {
  Clear();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  const std::vector<uint32_t> direct = Pixels();
  ASSERT_NE(std::count(direct.begin(), direct.end(), 0xFFFFFFu), static_cast<long>(direct.size()));

  for (int32_t limit : {128000, 4000}) {
    SCOPED_TRACE(limit);
    globals->max_offscreen = limit;
    Clear();
    draws.clear();
    lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
    EXPECT_EQ(Pixels(), direct);
    EXPECT_EQ(globals->offscreen_state, 0);
    // A small limit cuts the 20-pixel line into bands, each drawn again.
    if (limit < 128000) {
      EXPECT_GT(draws.size(), 1u);
    } else {
      EXPECT_EQ(draws.size(), 1u);
    }
  }
}

// Fails the engine's allocations one after another while every line is
// drawn through bitmaps in bands: a failure inside a band (the text
// drawing's width buffer among others) frees the band's bitmap and memory
// context and leaves no offscreen drawing open, and the next display
// draws the same pixels as before.
TEST_F(DisplayWindowTest, AFailureInAnOffscreenBandFreesItsBitmap) {
  globals->max_offscreen = 4000;
  Clear();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
  const std::vector<uint32_t> drawn = Pixels();
  const size_t objects = win32::testing::LiveGdiObjects();
  const size_t contexts = win32::testing::LiveDeviceContexts();
  const int windowDcs = win32::testing::OutstandingDCs(window);
  // A new empty width buffer before every run, so the text drawing must
  // grow it inside a band.
  auto newWidthBuffer = [&] {
    DisposeMemory(globals->width_buffer);
    globals->width_buffer = lmAllocateNewRef(&memory, 4, 0, 0, 0);
  };
  newWidthBuffer();
  const int32_t held = GetAllMemorySize(&memory, 0, 1);
  const int16_t locks = GetAccessCtr(ref);
  graf_device* current = globals->current_device;

  int failedInABand = 0;
  for (bool failAll : {false, true}) {
    bool completed = false;
    for (long allowed = 0; allowed < 500 && !completed; ++allowed) {
      SCOPED_TRACE(::testing::Message()
                   << (failAll ? "failing all after " : "failing only after ") << allowed);
      draws.clear();
      newWidthBuffer();
      int16_t code = 0;
      faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
      Protected(
          &memory, [&] { lmDisplay(ref, nullptr, 0, 0, nullptr, 5); },
          [&](const EngineFailure& failure) { code = failure.code; });
      faultsim::ClearFailures();
      completed = code == 0;
      if (!completed && !draws.empty()) {
        ++failedInABand;
      }
      EXPECT_TRUE(code == 0 || code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT) << code;
      EXPECT_EQ(globals->offscreen_state, 0);
      EXPECT_EQ(globals->offscreen_nesting, 0);
      EXPECT_EQ(globals->offscreen_device.hdc, nullptr);
      EXPECT_EQ(globals->offscreen_bitmap, nullptr);
      EXPECT_EQ(globals->current_device, current);
      EXPECT_EQ(win32::testing::LiveGdiObjects(), objects);
      EXPECT_EQ(win32::testing::LiveDeviceContexts(), contexts);
      EXPECT_EQ(win32::testing::OutstandingDCs(window), windowDcs);
      newWidthBuffer();
      EXPECT_EQ(GetAllMemorySize(&memory, 0, 1), held);
      EXPECT_EQ(GetAccessCtr(ref), locks);
    }
    EXPECT_TRUE(completed);
  }
  EXPECT_GT(failedInABand, 0);
  Clear();
  lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
  EXPECT_EQ(Pixels(), drawn);
}

}  // namespace
}  // namespace npoveq::richtext::windows
