// A styled document of several pages drawn into a window through the
// display loop: pages repeating downwards on a grey desk with their
// borders, several fonts, underline kinds, shared boxes, bullets, a
// bordered and shaded paragraph and an inverted selection. Checks the
// pixels that tell the parts apart, and that the offscreen modes give the
// same picture; with NPOVEQ_DISPLAY_PNG set to a file name it also saves
// the window as a PNG to look at.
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

constexpr int kWidth = 460;
constexpr int kHeight = 620;
constexpr rectangle kPage{20, 30, 250, 430};
constexpr int32_t kGap = 20;
constexpr uint32_t kDesk = 0xC8C8C8;

const std::u16string kText =
    u"Display of a styled document\r"
    u"Times, Courier and Arial words share a line with underlined, double underlined, dotted, "
    u"struck out and overlined ones, and a boxed pair of runs.\r"
    u"A bordered and shaded paragraph stands apart from the rest of the text around it.\r"
    u"First bullet\r"
    u"Second bullet, long enough to wrap onto a second line below the first one.\r"
    u"The selected words here are drawn inverted by the line highlight.\r"
    u"The last paragraph runs on so that the text fills the first page and carries over to the second "
    u"page, where the drawing continues with the same styles and fonts. More words follow to fill the "
    u"lines of the second page, one after another, until the paragraph ends here. Another sentence "
    u"keeps the text going for a little while longer, and one more closes it.";

int32_t Find(const std::u16string& part) { return static_cast<int32_t>(kText.find(part)); }

class DrawSnapshotTest : public testing::WindowDocumentFixture {
 protected:
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"display-snapshot-test", kWidth, kHeight, kPage));
    Build();
  }

  void Style(const std::u16string& words, int element) {
    style_info style{};
    style_info mask{};
    style.styles[element] = -1;
    mask.styles[element] = -1;
    const select_pair range{Find(words), Find(words) + static_cast<int32_t>(words.size())};
    lmSetStyleInfo(ref, &range, &style, &mask, 0);
  }
  void Face(const std::u16string& words, const std::u16string& face) {
    font_info font = richtext::testing::CountedFont(face);
    font_info mask{};
    std::fill(std::begin(mask.name), std::end(mask.name), 0xFFFF);
    const select_pair range{Find(words), Find(words) + static_cast<int32_t>(words.size())};
    lmSetFontInfo(ref, &range, &font, &mask, 0);
  }
  void Paragraph(const std::u16string& words, const par_info& values, const par_info& mask) {
    const select_pair range{Find(words), Find(words) + static_cast<int32_t>(words.size())};
    lmSetParInfo(ref, &range, &values, &mask, 0);
  }

  void Build() {
    // Pages repeat downwards with a gap, on a grey desk, each framed.
    doc_info info{};
    lmGetDocInfo(ref, &info);
    info.attributes = (info.attributes & ~0x40u) | LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
    info.page_values[0] = kGap;
    info.page_values[15] = static_cast<int32_t>(kDesk);
    info.page_values[16] = 0x01010101;
    lmSetDocInfo(ref, &info, 1, 0);
    // The context is held while the text is laid out, as a control holds it.
    lmSetGrafDevice(doc, 0, &doc->device, nullptr);
    lmInsert(ref, reinterpret_cast<const uint16_t*>(kText.data()), static_cast<int32_t>(kText.size()), -1, 2,
             0, 0);
    Style(u"Display", LM_STYLE_BOLD);
    Face(u"Times", u"Times New Roman");
    Face(u"Courier", u"Courier New");
    Face(u"Arial", u"Arial");
    Style(u"underlined,", LM_STYLE_UNDERLINE);
    Style(u"double underlined", LM_STYLE_DOUBLE_UNDERLINE);
    Style(u"dotted", LM_STYLE_DOTTED_UNDERLINE);
    Style(u"struck out", LM_STYLE_STRIKEOUT);
    Style(u"overlined", LM_STYLE_OVERLINE);
    Style(u"boxed pair", 3);
    Style(u"pair", LM_STYLE_ITALIC);  // a second boxed run beside the first

    par_info bordered{};
    par_info borderedMask{};
    bordered.table_values[3] = 0x01010101;  // the border word
    bordered.table_values[4] = 4;           // its spacing
    bordered.table_values[5] = 0xFFE8E0;    // the shading, red in the low byte
    borderedMask.table_values[3] = borderedMask.table_values[4] = borderedMask.table_values[5] = -1;
    Paragraph(u"A bordered", bordered, borderedMask);

    par_info bullets{};
    par_info bulletsMask{};
    bullets.class_word = 0x1000;
    bullets.indents.left_indent = 30;
    bulletsMask.class_word = 0xFFFF;
    bulletsMask.indents.left_indent = -1;
    Paragraph(u"First bullet\rSecond bullet", bullets, bulletsMask);
    lmSetGrafDevice(doc, 1, &doc->device, nullptr);

    // The selection.
    const int32_t selected = Find(u"selected words");
    memory_ref list = MemoryAllocClearID(&memory, sizeof(select_pair), 1, 0, 0);
    *static_cast<select_pair*>(UseMemory(list)) = select_pair{selected, selected + 14};
    UnuseMemory(list);
    lmSetSelectionList(ref, list, 0, 0);
    DisposeMemory(list);
  }

  std::vector<uint32_t> Draw(int16_t mode) {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    lmDisplay(ref, nullptr, 0, 0, nullptr, mode);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels.push_back(gdt::PixelAt(dc, x, y));
      }
    }
    return pixels;
  }
  // Where two pictures differ, for a failure message: the count and the
  // first few places.
  static std::string Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::string out;
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] != b[i] && ++count <= 8) {
        out += " (" + std::to_string(i % kWidth) + "," + std::to_string(i / kWidth) + ")";
      }
    }
    return std::to_string(count) + " pixels differ:" + out;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y * kWidth + x)];
  }
  // The rectangle of a character's line, in window pixels.
  rectangle LineOf(int32_t offset) {
    rectangle r{};
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      for (int32_t k = 0; k < GetMemorySize(block.lines); ++k) {
        line_segment piece;
        GetMemoryRecord(block.lines, k, &piece);
        if (piece.flags != 0xFFFF && block.begin + piece.offset <= offset) {
          r = piece.bounds;
        }
      }
    }
    return r;
  }
};

TEST_F(DrawSnapshotTest, AStyledDocumentOfSeveralPagesDrawsIntoAWindow) {
  const std::vector<uint32_t> pixels = Draw(2);
  if (const char* png = std::getenv("NPOVEQ_DISPLAY_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  // The desk round the pages, the margin inside the first page, the border
  // just outside it.
  EXPECT_EQ(At(pixels, 5, 5), kDesk);
  EXPECT_EQ(At(pixels, kPage.right - 5, kPage.top + 2), 0xFFFFFFu);
  EXPECT_LT(At(pixels, kPage.left - 1, kPage.top + 50), 0x202020u);
  // The gap between the pages is desk, the second page below it paper.
  const int32_t secondTop = kPage.bottom + kGap;
  EXPECT_EQ(At(pixels, 200, kPage.bottom + kGap / 2), kDesk);
  EXPECT_EQ(At(pixels, kPage.left + 2, secondTop + 2), 0xFFFFFFu);

  // The text reaches the second page.
  const rectangle last = LineOf(static_cast<int32_t>(kText.size()) - 1);
  EXPECT_GT(last.top, secondTop);

  // The shaded paragraph's background, between its border and its text.
  const rectangle shaded = LineOf(Find(u"A bordered"));
  EXPECT_EQ(At(pixels, kPage.right - 3, (shaded.top + shaded.bottom) / 2), 0xE0E8FFu);

  // The selection is inverted: its line's background turns black there.
  const rectangle selected = LineOf(Find(u"selected words"));
  bool inverted = false;
  for (int x = kPage.left; x < kPage.right && !inverted; ++x) {
    inverted = At(pixels, x, selected.top + 1) == 0u;
  }
  EXPECT_TRUE(inverted);
}

// Straight to the window (mode 3) and through a bitmap line by line, in
// one band or in many, the picture is the same. Opaque (mode 2) it is too,
// but where a run's cell covers what the glyph before it draws past its
// advance (the bold "y" of the heading): an opaque text cell stays inside
// its line and takes the line's shading.
TEST_F(DrawSnapshotTest, DirectAndOffscreenDrawingGiveTheSamePicture) {
  const std::vector<uint32_t> offscreen = Draw(5);
  const std::vector<uint32_t> transparent = Draw(3);
  EXPECT_TRUE(transparent == offscreen) << Differences(transparent, offscreen);
  const std::vector<uint32_t> opaque = Draw(2);
  size_t differing = 0;
  for (size_t i = 0; i < opaque.size(); ++i) {
    differing += opaque[i] != offscreen[i] ? 1 : 0;
  }
  EXPECT_LE(differing, 2u) << Differences(opaque, offscreen);
  globals->max_offscreen = 6000;  // every line in several bands
  const std::vector<uint32_t> banded = Draw(5);
  EXPECT_TRUE(banded == offscreen) << Differences(banded, offscreen);
  EXPECT_EQ(globals->offscreen_state, 0);
}

// Border sides lie inside the rectangle they frame: a paragraph's right
// and bottom sides on its own last column and row (not on the page colour
// or under the next line), a page's right and bottom sides on the first
// column and row outside the paper, as its top and left sides are.
TEST_F(DrawSnapshotTest, BorderSidesMeetWhatTheyFrame) {
  for (int16_t mode : {2, 5}) {
    SCOPED_TRACE(mode);
    const std::vector<uint32_t> pixels = Draw(mode);
    const rectangle first = LineOf(Find(u"A bordered"));
    const rectangle last = LineOf(Find(u"around it."));
    ASSERT_GT(last.top, first.top);
    const int middle = (first.top + first.bottom) / 2;
    const int x = (kPage.left + kPage.right) / 2;
    EXPECT_EQ(At(pixels, x, first.top), 0u);               // top side
    EXPECT_EQ(At(pixels, x, last.bottom - 1), 0u);         // bottom side
    EXPECT_EQ(At(pixels, x, last.bottom - 2), 0xE0E8FFu);  // shading above it
    EXPECT_EQ(At(pixels, x, last.bottom), 0xFFFFFFu);      // the next line
    EXPECT_EQ(At(pixels, kPage.left, middle), 0u);         // left side
    EXPECT_EQ(At(pixels, kPage.right - 1, middle), 0u);    // right side
    EXPECT_EQ(At(pixels, kPage.right - 2, middle), 0xE0E8FFu);

    EXPECT_EQ(At(pixels, kPage.left - 1, kPage.top + 50), 0u);
    EXPECT_EQ(At(pixels, kPage.right, kPage.top + 50), 0u);
    EXPECT_EQ(At(pixels, kPage.right + 1, kPage.top + 50), kDesk);
    EXPECT_EQ(At(pixels, x, kPage.top - 1), 0u);
    EXPECT_EQ(At(pixels, x, kPage.bottom), 0u);
    EXPECT_EQ(At(pixels, x, kPage.bottom + 1), kDesk);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
