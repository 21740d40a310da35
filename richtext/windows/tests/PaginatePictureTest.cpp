// A document of several paragraphs paginated into two columns and drawn
// into a window: two bordered paragraphs with the same border share one
// box, a justified paragraph with 1.5 line spacing, and the text flowing
// on into the second column. Checks a few rows of pixels; with
// NPOVEQ_PAGINATE_PNG set to a file name it also saves the window as a PNG
// to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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

// Builds a 420 by 300 test window and a document on it whose page shape is two columns, rows
// 20..280 at columns 20..200 and 220..400, with pagination on in the document info. The test
// inserts the text, formats it through Format and draws it with lmDisplay. It then checks the
// picture two ways: LineAt reads where the layout put a line, and RuledNear and IsInk read pixels
// back from the window DC at those places.
constexpr int kWidth = 420;
constexpr int kHeight = 300;

// A dark pixel: each 0xRRGGBB channel below 0x80, so the white background never counts.
bool IsInk(uint32_t rgb) { return (rgb & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb >> 16) < 0x80; }

class PaginatePictureTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    testWindow = std::make_unique<testing::TestWindow>(u"paginate-picture-test", kWidth, kHeight);
    window = testWindow->get();
    ASSERT_NE(window, nullptr);
    // Top, left, bottom, right: the whole window is visible.
    const rectangle visible{0, 0, kHeight, kWidth};
    // Two columns side by side, 20 apart.
    const rectangle left{20, 20, 280, 200};
    const rectangle right{20, 220, 280, 400};
    shape_ref page = lmRectToShape(&memory, &left);
    lmAddRectToShape(page, &right);
    ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(window), lmRectToShape(&memory, &visible), page, 0,
                0);
    ASSERT_NE(ref, 0u);
    doc_info info{};
    lmGetDocInfo(ref, &info);
    // Clears the 0x40 bit and sets pagination, keeping the other attributes.
    info.attributes = (info.attributes & ~0x40u) | LM_DOCINFO_PAGINATE;
    lmSetDocInfo(ref, &info, 1, 0);
  }
  void TearDown() override {
    lmDispose(ref);
    testWindow.reset();
    EngineFixture::TearDown();
    gdt::ResetLayer();
  }
  // par and mask start zeroed; the callback sets the new values and -1 in the mask for just those
  // fields, so lmSetParInfo changes nothing else in begin..end.
  void Format(int32_t begin, int32_t end, void (*change)(par_info&, par_info&)) {
    par_info par{};
    par_info mask{};
    change(par, mask);
    const select_pair range{begin, end};
    lmSetParInfo(ref, &range, &par, &mask, 0);
  }
  /// The first line piece that holds offset.
  line_segment LineAt(int32_t offset) {
    text_block block;
    lmGetTextblock(ref, offset, &block, 1);
    MemoryLock lock(block.lines);
    const line_segment* pieces = lock.As<line_segment>();
    // Advances while the next piece is not the 0xFFFF closing record and starts at or before
    // offset, then steps back to the nearest piece with the 0x0400 flag, stopping at piece 0.
    int32_t i = 0;
    while (pieces[i + 1].flags != 0xFFFF && block.begin + pieces[i + 1].offset <= offset) ++i;
    while (i > 0 && !(pieces[i].flags & 0x0400)) --i;
    return pieces[i];
  }
  /// Whether a row near y is inked all across [left, right).
  bool RuledNear(HDC dc, int y, int left, int right) {
    // Looks two rows either side of y, so a rule a pixel or two off the line's top still counts;
    // one fully dark row is enough.
    for (int row = y - 2; row <= y + 2; ++row) {
      bool all = true;
      for (int x = left; x < right && all; ++x) all = IsInk(gdt::PixelAt(dc, x, row));
      if (all) return true;
    }
    return false;
  }

  std::unique_ptr<testing::TestWindow> testWindow;
  HWND window = nullptr;
  lm_ref ref = 0;
};

TEST_F(PaginatePictureTest, ParagraphsFlowIntoTheNextColumnAndEqualBordersShareABox) {
  const std::u16string first =
      u"A plain paragraph opens the page and wraps over a few lines of its column.\r";
  const std::u16string boxedA = u"This paragraph and the next have the same border.\r";
  const std::u16string boxedB = u"So they are drawn inside one box, with no rule between them.\r";
  const std::u16string justified =
      u"A justified paragraph with one and a half line spacing runs on long enough to fill the rest of the "
      u"first column and carry on at the top of the second one, where its lines keep their spacing.\r";
  const std::u16string last = u"The last paragraph ends the text.";
  const std::u16string text = first + boxedA + boxedB + justified + last;
  lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 0, 0,
           0);
  // a, b, c and d are where boxedA, boxedB, justified and last start in the text.
  const auto a = static_cast<int32_t>(first.size());
  const auto b = a + static_cast<int32_t>(boxedA.size());
  const auto c = b + static_cast<int32_t>(boxedB.size());
  const auto d = c + static_cast<int32_t>(justified.size());
  // Both bordered paragraphs get the same border values, which is what lets them share one box.
  Format(a, c, [](par_info& par, par_info& mask) {
    par.table_values[3] = 0x01010101;  // a one-pixel pen on every side
    par.table_values[4] = 2;
    mask.table_values[3] = -1;
    mask.table_values[4] = -1;
  });
  Format(c, d, [](par_info& par, par_info& mask) {
    par.justification = 3;
    par.aux_par_long_2 = 0x18000;
    mask.justification = -1;
    mask.aux_par_long_2 = -1;
  });

  HDC dc = GetDC(window);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
  if (const char* png = std::getenv("NPOVEQ_PAGINATE_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }

  const line_segment topLine = LineAt(a);
  // The first line of boxedB, where a rule would sit if the two were drawn as separate boxes.
  const line_segment seam = LineAt(b);
  EXPECT_EQ(topLine.container, 0);
  // x 30..190 stays inside the left column's 20..200.
  EXPECT_TRUE(RuledNear(dc, topLine.bounds.top, 30, 190)) << "the box's top rule";
  EXPECT_FALSE(RuledNear(dc, seam.bounds.top, 30, 190)) << "no rule between equal borders";
  // d - 1 is the justified paragraph's \r, so d - 2 is its last visible character.
  EXPECT_EQ(LineAt(d - 2).container, 1) << "the justified paragraph ends in the second column";
  EXPECT_EQ(LineAt(static_cast<int32_t>(text.size()) - 1).container, 1);
  bool inkedRight = false;
  // Any dark pixel in rows 20..100 of the right column, x 225..395, shows text drawn there.
  for (int y = 20; y < 100 && !inkedRight; ++y) {
    for (int x = 225; x < 395 && !inkedRight; ++x) inkedRight = IsInk(gdt::PixelAt(dc, x, y));
  }
  EXPECT_TRUE(inkedRight) << "text at the top of the second column";
  ReleaseDC(window, dc);
}

}  // namespace
}  // namespace npoveq::richtext::windows
