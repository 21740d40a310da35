// A styled document of two pages drawn into a window through the display
// loop and this layer's hooks: real fonts, underline kinds, a boxed run,
// strike-through, bullets and an opaque background. Checks a few pixels;
// with NPOVEQ_DRAW_PNG set to a file name it also saves the window as a
// PNG to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

// Near white: the fringe of an anti-aliased glyph.
bool IsFaint(uint32_t rgb) {
  return (rgb & 0xFF) >= 0xE0 && ((rgb >> 8) & 0xFF) >= 0xE0 && (rgb >> 16) >= 0xE0;
}

class TextDrawPictureTest : public testing::WindowDocumentFixture {
 protected:
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        OpenWindowDocument(u"engine-picture-test", 460, 560, rectangle{20, 30, 150, 430}));
  }
  void Insert(const std::u16string& text) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
             0);
  }
  void Style(int32_t begin, int32_t end, int element, int16_t value = -1) {
    style_info style{};
    style_info mask{};
    style.styles[element] = value;
    mask.styles[element] = -1;
    select_pair range{begin, end};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  void Colours(int32_t begin, int32_t end, lm_color fg, const lm_color* bg) {
    style_info style{};
    style_info mask{};
    style.fg_color = fg;
    mask.fg_color = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    if (bg) {
      style.bg_color = *bg;
      mask.bg_color = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    }
    select_pair range{begin, end};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  void Bullets(int32_t begin, int32_t end, uint16_t kind) {
    par_info par{};
    par_info mask{};
    par.class_word = 0x1000;
    par.aux_par_short_2 = kind;
    par.indents.left_indent = 30;
    mask.class_word = 0xFFFF;
    mask.aux_par_short_2 = 0xFFFF;
    mask.indents.left_indent = -1;
    select_pair range{begin, end};
    lmSetParInfo(ref, &range, &par, &mask, 0);
  }
  int32_t Find(const std::u16string& whole, const std::u16string& part) {
    return static_cast<int32_t>(whole.find(part));
  }
};

TEST_F(TextDrawPictureTest, AStyledDocumentDrawsIntoAWindow) {
  const std::u16string text =
      u"Styled text drawn by the engine's own hooks.\r"
      u"Plain, underlined, double underlined, dotted, struck out and overlined words sit on one line "
      u"beside a boxed pair of runs and a highlighted phrase.\r"
      u"First bullet\r"
      u"Second bullet, long enough to wrap onto a line of its own below the first one.\r"
      u"Square bullet\r"
      u"The last paragraph runs on and on so that the text fills the first page and carries over to the "
      u"second page, where the drawing continues with the same styles and fonts as above. "
      u"More words follow to fill the lines of the second page as well, one after another.";
  // Pages of 130 repeat downwards 20 apart; the text runs onto the second.
  doc_info info{};
  lmGetDocInfo(ref, &info);
  info.attributes = (info.attributes & ~0x40u) | LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  info.page_values[0] = 20;
  lmSetDocInfo(ref, &info, 1, 0);
  Insert(text);
  Style(0, 6, LM_STYLE_BOLD);
  Style(13, 18, LM_STYLE_ITALIC);
  Style(Find(text, u"underlined,"), Find(text, u"underlined,") + 10, LM_STYLE_UNDERLINE);
  int32_t twice = Find(text, u"double underlined");
  Style(twice, twice + 17, LM_STYLE_DOUBLE_UNDERLINE);
  int32_t dotted = Find(text, u"dotted");
  Style(dotted, dotted + 6, LM_STYLE_DOTTED_UNDERLINE);
  int32_t struck = Find(text, u"struck out");
  Style(struck, struck + 10, LM_STYLE_STRIKEOUT);
  int32_t over = Find(text, u"overlined");
  Style(over, over + 9, LM_STYLE_OVERLINE);
  int32_t boxed = Find(text, u"boxed pair");
  Style(boxed, boxed + 10, 3);
  Colours(boxed + 6, boxed + 10, lm_color{0xC000, 0, 0, 0}, nullptr);  // a second boxed run beside the first
  int32_t marked = Find(text, u"highlighted phrase");
  lm_color yellow{0xFFFF, 0xFFFF, 0x8000, 0};
  Colours(marked, marked + 18, lm_color{0, 0, 0x8000, 0}, &yellow);
  int32_t bullets = Find(text, u"First bullet");
  Bullets(bullets, Find(text, u"Square bullet") - 1, 1);
  Bullets(Find(text, u"Square bullet"), Find(text, u"Square bullet") + 5, 3);

  HDC dc = GetDC(window);
  RECT all{0, 0, 460, 560};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);

  // Something was drawn inside the page and nothing left of it.
  bool inked = false;
  for (int y = 20; y < 270 && !inked; ++y) {
    for (int x = 30; x < 430 && !inked; ++x) {
      inked = gdt::PixelAt(dc, x, y) != 0xFFFFFF;
    }
  }
  EXPECT_TRUE(inked);
  for (int y = 0; y < 560; y += 7) {
    EXPECT_EQ(gdt::PixelAt(dc, 5, y), 0xFFFFFFu) << y;
  }
  if (const char* png = std::getenv("NPOVEQ_DRAW_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }

  // Drawn line by line through offscreen bitmaps (mode 5), every pixel is
  // the same, except that an opaque background drawn directly reaches one
  // row into the next line, which a line's own bitmap cuts off, and the
  // faint edge of a glyph that the next run's opaque background covers
  // when drawn directly.
  std::vector<uint32_t> direct;
  for (int y = 0; y < 560; ++y) {
    for (int x = 0; x < 460; ++x) {
      direct.push_back(gdt::PixelAt(dc, x, y));
    }
  }
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  size_t bitmaps = gdt::LiveGdiObjects(OBJ_BITMAP);
  lmDisplay(ref, nullptr, 0, 0, nullptr, 5);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_BITMAP), bitmaps);
  EXPECT_EQ(globals->offscreen_state, 0);
  size_t differing = 0;
  for (int y = 0; y < 560; ++y) {
    for (int x = 0; x < 460; ++x) {
      uint32_t before = direct[static_cast<size_t>(y * 460 + x)];
      uint32_t after = gdt::PixelAt(dc, x, y);
      differing += after != before && before != 0xFFFF80 && !(IsFaint(before) && IsFaint(after));
    }
  }
  EXPECT_EQ(differing, 0u);
  ReleaseDC(window, dc);
}

}  // namespace
}  // namespace npoveq::richtext::windows
