// Measuring a document made on a real window: whatever reaches the measure
// procedure (the location cache, an insertion's partial re-measure, line
// building) must measure in the style's font, with or without the device
// set up for drawing around it. A window's context is fetched afresh for
// each use, so a font put into one fetch is gone by the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimPagination.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// 100 pixels wide: ten "Fixed Test" characters at 10 pixels each.
constexpr rectangle kPage{0, 0, 200, 100};

class MeasureWindowTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    testWindow = std::make_unique<testing::TestWindow>(u"measure-window-test", 200, 200);
    window = testWindow->get();
    ASSERT_NE(window, nullptr);
    const rectangle visible{0, 0, 200, 200};
    ref = testing::NewWindowDocument(globals.get(), &memory, window, visible, kPage);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    ASSERT_EQ(doc->device.window, window);
    testing::UseFixedFace(doc);
  }
  void TearDown() override {
    if (ref) {
      UnuseMemory(ref);
      lmDispose(ref);
    }
    testWindow.reset();
    EngineFixture::TearDown();
    win32::testing::ResetLayer();
  }
  void SetText(const std::u16string& text) {
    doc->text_size = static_cast<int32_t>(text.size());
    text_block block = Block();
    SetMemorySize(block.text, doc->text_size);
    {
      MemoryLock chars(block.text);
      std::copy(text.begin(), text.end(), chars.As<uint16_t>());
    }
    block.end = doc->text_size;
    block.flags |= LM_BLOCK_REBUILD;
    MemoryLock blocks(doc->text_blocks);
    *blocks.As<text_block>() = block;
  }
  text_block Block() {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    return block;
  }
  std::vector<int32_t> Positions() {
    text_block block = Block();
    memory_ref positions = 0;
    memory_ref classes = 0;
    int32_t* at = lmGetCharLocs(doc, &block, &positions, &classes);
    EXPECT_NE(at, nullptr);
    if (!at) {
      return {};
    }
    std::vector<int32_t> out(at, at + GetMemorySize(positions));
    UnuseMemory(positions);
    lmReleaseCharLocs(doc, positions);
    return out;
  }
  std::vector<int32_t> LineStarts() {
    text_block* block = lmFindTextBlock(doc, 0, nullptr, 0, 1);
    lmPaginateBlock(doc, block, nullptr, 1);
    std::vector<int32_t> starts;
    {
      MemoryLock lines(block->lines);
      for (int32_t i = 0; i < GetMemorySize(block->lines); ++i) {
        const line_segment& line = lines.As<line_segment>()[i];
        if (line.flags == 0xFFFF) {
          break;
        }
        starts.push_back(line.offset);
      }
    }
    UnuseMemory(doc->text_blocks);
    return starts;
  }
  static std::vector<int32_t> Steps(int count) {
    std::vector<int32_t> out;
    for (int i = 0; i <= count; ++i) {
      out.push_back(10 * i);
    }
    return out;
  }
  /// Runs the call with the device set up for drawing around it, as the
  /// display loop does, or bare.
  template <typename Call>
  auto WithDevice(bool setUp, Call call) {
    if (setUp) {
      lmSetGrafDevice(doc, 0, &doc->device, nullptr);
    }
    auto result = call();
    if (setUp) {
      lmSetGrafDevice(doc, 1, &doc->device, nullptr);
    }
    EXPECT_EQ(doc->device.use_count, 0) << "the window's context is held after measuring";
    return result;
  }

  std::unique_ptr<testing::TestWindow> testWindow;
  HWND window = nullptr;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
};

TEST_F(MeasureWindowTest, LocationsAreTheSameWithOrWithoutTheDeviceSetUp) {
  for (bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "device set up" : "bare");
    SetText(u"abc de");
    lmInvalCharLocs(doc);
    EXPECT_EQ(WithDevice(setUp, [&] { return Positions(); }), Steps(6));
  }
}

TEST_F(MeasureWindowTest, AnInsertionRemeasuresInTheStyleFont) {
  for (bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "device set up" : "bare");
    SetText(u"abcd");
    lmInvalCharLocs(doc);
    ASSERT_EQ(Positions(), Steps(4));
    // The cached list follows the insertion through the partial re-measure.
    const std::u16string typed = u"xyz";
    WithDevice(setUp, [&] {
      return lmInsertRawData(doc, reinterpret_cast<const uint16_t*>(typed.data()), 3, 2, nullptr, 2);
    });
    EXPECT_EQ(Positions(), Steps(7));
  }
}

TEST_F(MeasureWindowTest, LinesBreakWhereTheStyleFontFills) {
  // Eleven characters do not fit in 100 pixels: "fghij" goes to a second line.
  for (bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "device set up" : "bare");
    SetText(u"abcde fghij");
    lmInvalCharLocs(doc);
    EXPECT_EQ(WithDevice(setUp, [&] { return LineStarts(); }), (std::vector<int32_t>{0, 6}));
  }
}

TEST_F(MeasureWindowTest, WithAPrinterContextEveryCallerMeasuresOnIt) {
  // A real face: its hinted advances differ between screen and printer, so
  // only measuring on the same context gives the same positions.
  {
    MemoryLock fonts(doc->font_list);
    font_info* font = fonts.As<font_info>();
    *font = richtext::testing::CountedFont(u"Arial");
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    style->point_size = 11 << 16;
    lmStyleInitProc(doc, style, font);
  }
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  doc->device.print_dc = printer;
  SetText(u"The quick brown fox jumps over the lazy dog, illicit millimetres.");
  lmInvalCharLocs(doc);
  lmSetMeasureDevice(doc);
  std::vector<int32_t> asDrawn = Positions();
  lmUnsetMeasureDevice(doc);
  lmInvalCharLocs(doc);
  std::vector<int32_t> bare = Positions();
  doc->device.print_dc = nullptr;
  lmInvalCharLocs(doc);
  std::vector<int32_t> onScreen = Positions();
  DeleteDC(printer);
  EXPECT_EQ(bare, asDrawn);
  EXPECT_EQ(doc->device.use_count, 0);
  EXPECT_EQ(doc->device.measure_nesting, 0);
  // Not a vacuous check: the screen measures this text otherwise.
  EXPECT_NE(onScreen, asDrawn);
}

TEST_F(MeasureWindowTest, ScaledPointSizesAreMeasuredInTheirOwnFont) {
  SetText(u"ab");
  {
    MemoryLock styles(doc->style_list);
    styles.As<style_info>()->point_size = 11 << 16;  // 5 pixels a character at 72 dpi
  }
  doc->given_scale = (3 << 16) | 2;
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 0);
  const uint16_t text[] = {'a', 'b'};
  int32_t flag = 0, second = 0;
  // 10 scaled to 15; at 108 dpi the face is 17 high and 8 wide: 16.
  EXPECT_EQ(lmScalePointSize(doc, &walk, text, 2, &flag, &second), -1);
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
  doc->given_scale = 0;
  EXPECT_EQ(doc->device.use_count, 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
