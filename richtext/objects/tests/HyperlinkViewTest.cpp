// Hyperlinks on the screen: line pieces that end where links begin and
// end, source links drawn underlined in the colour of their state and a
// target on its pale background after edits before and inside them (with
// NPOVEQ_LINKS_PNG set to a file name the window is also saved as a PNG to
// look at), and scrolling a link into the band below the view's top.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "HyperlinkTestSupport.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::objects {
namespace {

namespace gdt = npoveq::win32::testing;
using testing::U16;

constexpr int kWidth = 440;
constexpr int kHeight = 150;
constexpr rectangle kPage{10, 20, 140, 420};  // 40 characters a line

constexpr uint32_t kNormal = 0x0000E0;   // state 0: blue
constexpr uint32_t kActive = 0xE00000;   // state 1: red
constexpr uint32_t kVisited = 0xE000E0;  // state 2: magenta
constexpr uint32_t kTargetBack = 0xFCFD7C;

const std::u16string kText = u"Links: first, second and third lead to the target here. The rest is plain.";

class HyperlinkViewTest : public windows::testing::WindowDocumentFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"hyperlink-view-test", kWidth, kHeight, kPage));
    windows::testing::UseFixedFace(doc);
    lmSetGrafDevice(doc, 0, &doc->device, nullptr);
    lmInsert(ref, U16(kText), static_cast<int32_t>(kText.size()), -1, 2, 0, 0);
    lmSetGrafDevice(doc, 1, &doc->device, nullptr);
  }
  int32_t Find(const std::u16string& words) {
    const std::u16string text = Text();
    return static_cast<int32_t>(text.find(words));
  }
  std::u16string Text() {
    std::u16string text(static_cast<size_t>(doc->text_size), u'\0');
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    MemoryLock chars(block.text);
    std::copy_n(chars.As<char16_t>(), text.size(), text.begin());
    return text;
  }
  select_pair Words(const std::u16string& words) {
    const int32_t at = Find(words);
    return select_pair{at, at + static_cast<int32_t>(words.size())};
  }
  std::vector<uint32_t> Draw() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels.push_back(gdt::PixelAt(dc, x, y));
      }
    }
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y * kWidth + x)];
  }
  /// The colours found in the window rectangle of the range's characters.
  std::set<uint32_t> ColoursOver(const std::vector<uint32_t>& pixels, const select_pair& range) {
    rectangle first{};
    rectangle last{};
    lmCharacterRect(ref, range.begin, 1, 1, &first);
    lmCharacterRect(ref, range.end - 1, 1, 1, &last);
    std::set<uint32_t> colours;
    for (int y = first.top; y < first.bottom + 2; ++y) {
      for (int x = first.left; x < last.right; ++x) {
        colours.insert(At(pixels, x, y));
      }
    }
    return colours;
  }
  /// Whether a row just below the characters' baseline is the colour all
  /// across them: the underline.
  bool Underlined(const std::vector<uint32_t>& pixels, const select_pair& range, uint32_t colour) {
    rectangle first{};
    rectangle last{};
    lmCharacterRect(ref, range.begin, 1, 1, &first);
    lmCharacterRect(ref, range.end - 1, 1, 1, &last);
    for (int y = first.top; y < first.bottom + 2; ++y) {
      bool whole = true;
      for (int x = first.left + 1; x < last.right - 1 && whole; ++x) {
        whole = At(pixels, x, y) == colour;
      }
      if (whole) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(HyperlinkViewTest, LinesArePiecedAtLinkBoundaries) {
  const select_pair first = Words(u"first");
  const select_pair target = Words(u"target");
  lmSetHyperlinkSource(ref, &first, U16(u"one"), 0, nullptr, nullptr, 0, 1, 0, 0, 0, 0);
  lmSetHyperlinkTarget(ref, &target, U16(u"aim"), 0, nullptr, 0, 9, 0, 0);
  lmPaginateNow(ref, doc->text_size, 0);
  std::set<int32_t> starts;
  for (const line_segment& piece : windows::testing::BlockPieces(ref, 0)) {
    starts.insert(piece.offset);
  }
  for (int32_t boundary : {first.begin, first.end, target.begin, target.end}) {
    EXPECT_TRUE(starts.count(boundary)) << "no piece starts at " << boundary;
  }
}

TEST_F(HyperlinkViewTest, SourceLinksDrawInTheirStatesColourUnderlinedAndATargetOnItsBackground) {
  doc->attributes2 |= LM_ATTR2_SHOW_TARGETS;
  for (const char16_t* words : {u"first", u"second", u"third"}) {
    const select_pair range = Words(words);
    lmSetHyperlinkSource(ref, &range, U16(words), 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
  }
  const select_pair aim = Words(u"target");
  lmSetHyperlinkTarget(ref, &aim, U16(u"aim"), 0, nullptr, 0, 0, 0, 0);
  // Edits before the links and inside them move them and grow them.
  lmInsert(ref, U16(u"New "), 4, 0, 2, 0, 0);
  lmInsert(ref, U16(u"-ish"), 4, Find(u"second") + 3, 2, 0, 0);
  const select_pair inThird{Find(u"third") + 1, Find(u"third") + 3};
  lmDelete(ref, &inThird, 0);
  lmSetHyperlinkSourceState(ref, Find(u"sec"), 1, 0);
  lmSetHyperlinkSourceState(ref, Find(u"trd"), 2, 0);
  EXPECT_EQ(Text().substr(0, 41), u"New Links: first, sec-ishond and trd lead");

  const std::vector<uint32_t> pixels = Draw();
  if (const char* png = std::getenv("NPOVEQ_LINKS_PNG")) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, png));
  }
  const select_pair first = Words(u"first");
  const select_pair second = Words(u"sec-ishond");
  const select_pair third = Words(u"trd");
  const select_pair target = Words(u"target");
  EXPECT_TRUE(Underlined(pixels, first, kNormal));
  EXPECT_TRUE(Underlined(pixels, second, kActive)) << "the whole grown link";
  EXPECT_TRUE(Underlined(pixels, third, kVisited));
  EXPECT_TRUE(ColoursOver(pixels, first).count(kNormal));
  EXPECT_FALSE(ColoursOver(pixels, first).count(kActive));
  EXPECT_TRUE(ColoursOver(pixels, target).count(kTargetBack));
  EXPECT_FALSE(Underlined(pixels, target, 0));
  const select_pair plain = Words(u"plain");
  for (uint32_t colour : {kNormal, kActive, kVisited, kTargetBack}) {
    EXPECT_FALSE(ColoursOver(pixels, plain).count(colour))
        << "plain text in link colour " << std::hex << colour;
  }

  // Without the document flag targets look like the text around them.
  doc->attributes2 &= ~static_cast<uint32_t>(LM_ATTR2_SHOW_TARGETS);
  lmInvalSelect(ref, 0, doc->text_size);
  lmInvalCharLocs(doc);
  EXPECT_FALSE(ColoursOver(Draw(), target).count(kTargetBack));
}

class HyperlinkScrollTest : public testing::LinkDocumentTest {};

TEST_F(HyperlinkScrollTest, ALinkFarBelowComesIntoTheBandUnderTheViewsTop) {
  std::u16string text;
  for (int i = 0; i < 40; ++i) {
    text += u"line of text " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"      ";
  }
  LayOut(text);
  const rectangle view{0, 0, 60, kPageWidth};
  lmSetShapeRect(doc->vis_area, &view);
  const int32_t far = 25 * 20 + 5;  // line 25 of 40: the view can reach it
  Source(far, far + 4, u"far", 1);
  lmPaginateNow(ref, doc->text_size, 0);
  rectangle r{};
  lmCharacterRect(ref, far, 1, 1, &r);
  ASSERT_GT(r.top, 400) << "far below the view";
  int32_t end = 0;
  EXPECT_EQ(lmFindHyperlinkSource(ref, 0, &end, U16(u"far"), 0, 0, /*scroll=*/1), far);
  lmCharacterRect(ref, far, 1, 1, &r);
  EXPECT_GE(r.top, view.top + 8);
  EXPECT_LT(r.top, view.top + 32);
  // And back up to a link above.
  Source(22, 26, u"near", 2);
  lmScrollToLink(ref, 22);
  lmCharacterRect(ref, 22, 1, 1, &r);
  EXPECT_GE(r.top, view.top + 8);
  EXPECT_LT(r.top, view.top + 32);
}

}  // namespace
}  // namespace npoveq::richtext::objects
