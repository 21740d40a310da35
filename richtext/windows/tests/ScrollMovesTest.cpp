// Scroll moves on a document of 31 lines 20 high (620 tall) in a view 100
// high: the verbs' amounts with line edges and straddling lines, clamping
// and alignment, moves that do nothing, the pixels and strips a move
// redraws as a recording DC sees them, the hooks around a move, what a
// move would make in pixels, thumb values (with their layout, progress and
// rescaling), the maximum after an edit, and the auto-scroll hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"
#include "support/ScrollDocument.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace gdt = npoveq::win32::testing;

class ScrollMovesTest : public testing::ScrollDocumentTest {
 protected:
  static constexpr int32_t kMax = 620 - kHeight;
};

TEST_F(ScrollMovesTest, VerbsMoveByTheirAmounts) {
  struct Row {
    const char* what;
    int32_t fromV;
    int32_t fromH;
    int16_t hVerb;
    int16_t vVerb;
    int32_t toV;
    int32_t toH;
  };
  const Row rows[] = {
      {"line down to the next line bottom", 0, 0, 0, -1, 20, 0},
      {"line down from between lines", 30, 0, 0, -1, 40, 0},
      {"line up to the line top above", 30, 0, 0, 1, 20, 0},
      {"line up from a line top", 40, 0, 0, 1, 20, 0},
      {"line up at the top", 0, 0, 0, 1, 0, 0},
      {"page down", 0, 0, 0, -2, 100, 0},
      {"page down, half a line straddling", 30, 0, 0, -2, 130, 0},
      {"page down, most of a line straddling", 31, 0, 0, -2, 120, 0},
      {"page down, more than a slice straddling", 35, 0, 0, -2, 135, 0},
      {"page up", 200, 0, 0, 2, 100, 0},
      {"page up, most of a line straddling", 209, 0, 0, 2, 120, 0},
      {"page up, more than a slice straddling", 205, 0, 0, 2, 105, 0},
      {"to the top", 200, 0, 0, 3, 0, 0},
      {"to the bottom", 200, 0, 0, 4, kMax, 0},
      {"verb -4 to the top", 200, 0, 0, -4, 0, 0},
      {"verb -3 doubles the position, clamped", 300, 0, 0, -3, kMax, 0},
      {"an unknown verb", 200, 0, 0, 5, 200, 0},
      {"column right by an eighth of the view", 0, 0, -1, 0, 0, 25},
      {"page right", 0, 0, -2, 0, 0, 200},
      {"page right, clamped", 0, 250, -2, 0, 0, 300},
      {"to the right end", 0, 0, 4, 0, 0, 300},
      {"to the left end", 0, 100, 3, 0, 0, 0},
      {"both at once", 100, 100, 1, -1, 120, 75},
  };
  Open(30, false, 500);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MoveTo(row.fromV, row.fromH);
    lmScroll(ref, row.hVerb, row.vVerb, 0);
    EXPECT_EQ(Position().v, row.toV);
    EXPECT_EQ(Position().h, row.toH);
    // The scroll origin follows the position.
    EXPECT_EQ(doc->scroll.v, row.toV);
    EXPECT_EQ(doc->scroll.h, row.toH);
    int32_t h = 0, v = 0;
    lmLastScrollAmount(ref, &h, &v);
    EXPECT_EQ(v, row.fromV - row.toV);
    EXPECT_EQ(h, row.fromH - row.toH);
  }
}

TEST_F(ScrollMovesTest, LineUnitsReplaceTheDerivedLineMoves) {
  Open(30, false, 500);
  lmSetScrollParams(ref, 7, 13, 0, 0);
  lmScroll(ref, -1, -1, 0);
  EXPECT_EQ(Position().v, 13);
  EXPECT_EQ(Position().h, 7);
  lmScroll(ref, 1, 1, 0);
  EXPECT_EQ(Position().v, 0);
  EXPECT_EQ(Position().h, 0);
}

TEST_F(ScrollMovesTest, AlignedMovesAreMultiplesOfTheStepAndTheEndIsReached) {
  Open(30);
  lmSetScrollParams(ref, 0, 13, 0, 0);
  lmSetScrollAlign(ref, 0, 4);  // steps of 8
  lmScroll(ref, 0, -1, 0);
  EXPECT_EQ(Position().v, 16);
  int32_t v = 0;
  lmLastScrollAmount(ref, nullptr, &v);
  EXPECT_EQ(v, -16);
  lmScroll(ref, 0, 1, 0);
  EXPECT_EQ(Position().v, 0);
  // With steps of 16 the maximum 520 is aligned down to 512; a line move
  // that reaches it stops there exactly.
  lmSetScrollAlign(ref, 0, 33);  // none
  MoveTo(500);
  lmSetScrollAlign(ref, 0, 5);
  lmScroll(ref, 0, -1, 0);
  EXPECT_EQ(Position().v, 512);
  lmScroll(ref, 0, -1, 0);
  EXPECT_EQ(Position().v, 512);
}

TEST_F(ScrollMovesTest, ALineMoveAtTheBottomMovesAndDrawsNothing) {
  Open(30);
  MoveTo(kMax);
  lmScroll(ref, 0, -2, 0);
  RecordHooks();
  gdt::StartRecording(dc);
  const uint32_t attributes = doc->attributes & ~0x80000000u;
  doc->attributes = attributes;
  lmScroll(ref, 0, -1, 1);
  EXPECT_TRUE(gdt::RecordedCalls(dc).empty());
  EXPECT_TRUE(hookCalls.empty());
  EXPECT_EQ(Position().v, kMax);
  EXPECT_EQ(doc->attributes, attributes) << "no move marks the document";
  int32_t v = -1;
  lmLastScrollAmount(ref, nullptr, &v);
  EXPECT_EQ(v, 0);
  gdt::StopRecording(dc);
}

TEST_F(ScrollMovesTest, AMoveScrollsThePixelsAndRedrawsOnlyTheUncoveredStrip) {
  Open(30);
  lmDisplay(ref, nullptr, 0, 0, nullptr, 1);
  RecordHooks();
  gdt::StartRecording(dc);
  lmScroll(ref, 0, -1, 1);
  EXPECT_EQ(Position().v, 20);
  const std::vector<gdt::GdiCall> scrolls = Calls("ScrollDC");
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0].args, (std::vector<int32_t>{0, -20}));
  // Only the line that came into view is drawn: "line F" (the sixth),
  // clipped to the strip 80 to 100 that the scroll uncovered.
  const std::vector<gdt::GdiCall> texts = Calls("TextOutW");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.substr(0, 6), u"line F");
  EXPECT_EQ(texts[0].clipBox.top, 80);
  EXPECT_EQ(texts[0].clipBox.bottom, 100);
  // Everything painted after the scroll stays in the strip.
  for (const gdt::GdiCall& call : gdt::RecordedCalls(dc)) {
    if (call.name == "ScrollDC") {
      continue;
    }
    SCOPED_TRACE(call.name);
    const int32_t top =
        call.name == "FillRect" ? std::max<int32_t>(call.args[1], call.clipBox.top) : call.clipBox.top;
    EXPECT_GE(top, 80);
  }
  const std::vector<testing::HookCall> expected = {
      {"adjust", 0, -20, 9}, {"adjust", 0, 0, 9}, {"draw", 0, 0, 9}, {"draw", 1, 0, 9}};
  EXPECT_EQ(hookCalls, expected);
  EXPECT_NE(doc->attributes & 0x80000000u, 0u);
  gdt::StopRecording(dc);
}

TEST_F(ScrollMovesTest, ScrolledPixelsAndTheRedrawnStripMatchAWholeRedraw) {
  // Lines of different lengths, so that every place of the view differs.
  std::u16string text;
  for (int i = 0; i < 30; ++i) {
    text += std::u16string(static_cast<size_t>(1 + (i * 7) % 19), u'x') + u"\r";
  }
  OpenText(text);
  lmPaginateNow(ref, doc->text_size, 0);
  auto pixels = [&] {
    std::vector<uint32_t> out;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        out.push_back(gdt::PixelAt(dc, x, y));
      }
    }
    return out;
  };
  const char* png = std::getenv("NPOVEQ_SCROLL_PNG");
  lmDisplay(ref, nullptr, 0, 0, nullptr, 1);
  const std::vector<uint32_t> before = pixels();
  if (png) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, std::string(png) + "-before.png"));
  }
  // A line down, then 35 more: the view stops inside a line.
  const size_t regions = gdt::LiveGdiObjects(OBJ_REGION);
  lmScroll(ref, 0, -1, 1);
  lmScrollPixels(ref, 0, -35, 1);
  ASSERT_EQ(Position().v, 55);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_REGION), regions) << "no region is left behind";
  const std::vector<uint32_t> after = pixels();
  if (png) {
    EXPECT_TRUE(gdt::SaveWindowPng(window, std::string(png) + "-after.png"));
  }
  // The pixels that stayed in view moved up by 55.
  for (int y = 0; y + 55 < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(after[static_cast<size_t>(y * kWidth + x)],
                before[static_cast<size_t>((y + 55) * kWidth + x)])
          << x << ", " << y;
    }
  }
  // And everything, the redrawn strip included, is what drawing the whole
  // view at the new position shows.
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  lmDisplay(ref, nullptr, 0, 0, nullptr, 1);
  EXPECT_EQ(pixels(), after);
  EXPECT_NE(after, before);
}

TEST_F(ScrollMovesTest, PixelsScrolledApartFromAMoveAndTheirStripDrawnAfter) {
  Open(30);
  lmDisplay(ref, nullptr, 0, 0, nullptr, 1);
  const uint32_t lineE = gdt::PixelAt(dc, 5, 85);
  // The position moves without drawing; the caller moves the pixels and
  // has the uncovered strip drawn.
  lmScrollPixels(ref, 0, -20, 0);
  HRGN region = lmScrollViewRect(ref, 0, -20);
  ASSERT_NE(region, nullptr);
  RECT box{};
  GetRgnBox(region, &box);
  EXPECT_EQ(box.top, 80);
  EXPECT_EQ(box.bottom, 100);
  DeleteObject(region);
  EXPECT_EQ(Position().v, 20) << "the pixels alone moved";
  EXPECT_EQ(gdt::PixelAt(dc, 5, 65), lineE);
  RecordHooks();
  gdt::StartRecording(dc);
  lmDrawScrolledArea(ref, 0, -20, nullptr, nullptr, 1);
  std::vector<gdt::GdiCall> texts = Calls("TextOutW");
  gdt::StopRecording(dc);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.substr(0, 6), u"line F");
  EXPECT_EQ(texts[0].clipBox.top, 80);
  EXPECT_EQ(hookCalls, (std::vector<testing::HookCall>{{"draw", 0, 0, 9}, {"draw", 1, 0, 9}}));
  // The strip of a horizontal move lies along the edge the pixels left.
  gdt::StartRecording(dc);
  lmDrawScrolledArea(ref, 30, 0, nullptr, nullptr, 1);
  texts = Calls("TextOutW");
  gdt::StopRecording(dc);
  ASSERT_FALSE(texts.empty());
  for (const gdt::GdiCall& call : texts) {
    EXPECT_EQ(call.clipBox.left, 0);
    EXPECT_EQ(call.clipBox.right, 30);
  }
  // Both ways: the region of the last (horizontal) move, none left over.
  const size_t regions = gdt::LiveGdiObjects(OBJ_REGION);
  region = lmScrollViewRect(ref, -10, -20);
  GetRgnBox(region, &box);
  EXPECT_EQ(box.left, kWidth - 10);
  DeleteObject(region);
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_REGION), regions);
  // Nothing to scroll and nothing to draw.
  EXPECT_EQ(lmScrollViewRect(ref, 0, 0), nullptr);
  hookCalls.clear();
  lmDrawScrolledArea(ref, 0, 0, nullptr, nullptr, 1);
  EXPECT_TRUE(hookCalls.empty());
}

TEST_F(ScrollMovesTest, ScrolledPixelsGoToTheDevicesUpdateRegionWhenItHasOne) {
  Open(30);
  doc->device.update_region = CreateRectRgn(0, 0, 0, 0);
  HRGN region = lmScrollViewRect(ref, -10, -20);
  EXPECT_EQ(region, doc->device.update_region);
  EXPECT_TRUE(PtInRegion(region, 50, 90)) << "the strip of the vertical move";
  EXPECT_TRUE(PtInRegion(region, 195, 10)) << "and of the horizontal one";
  DeleteObject(doc->device.update_region);
  doc->device.update_region = nullptr;
}

TEST_F(ScrollMovesTest, ABothWaysMoveScrollsVerticallyFirst) {
  Open(30, false, 500);
  RecordHooks();
  gdt::StartRecording(dc);
  lmScrollPixels(ref, -30, -40, 1);
  const std::vector<gdt::GdiCall> scrolls = Calls("ScrollDC");
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0].args, (std::vector<int32_t>{0, -40}));
  EXPECT_EQ(scrolls[1].args, (std::vector<int32_t>{-30, 0}));
  const std::vector<testing::HookCall> expected = {{"adjust", 0, -40, 9}, {"adjust", 0, 0, 9},
                                                   {"adjust", -30, 0, 9}, {"adjust", 0, 0, 9},
                                                   {"draw", 0, 0, 9},     {"draw", 1, 0, 9}};
  EXPECT_EQ(hookCalls, expected);
  gdt::StopRecording(dc);
}

TEST_F(ScrollMovesTest, WithoutADrawModeOnlyTheHooksHearOfAMove) {
  Open(30);
  RecordHooks();
  gdt::StartRecording(dc);
  lmScroll(ref, 0, -2, 0);
  EXPECT_EQ(Position().v, 100);
  EXPECT_TRUE(Calls("ScrollDC").empty());
  EXPECT_TRUE(Calls("TextOutW").empty());
  const std::vector<testing::HookCall> expected = {
      {"adjust", 0, -100, 0}, {"adjust", 0, 0, 0}, {"draw", 1, 0, 0}};
  EXPECT_EQ(hookCalls, expected);
  gdt::StopRecording(dc);
}

TEST_F(ScrollMovesTest, TheInsetKeepsTheViewsEdgesStill) {
  Open(30);
  doc->vis_inset = 10;
  auto paint = [&](int top, COLORREF color) {
    RECT band{0, top, kWidth, top + 10};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  };
  paint(0, RGB(255, 0, 0));
  paint(40, RGB(0, 0, 255));
  lmScroll(ref, 0, -1, 1);
  EXPECT_EQ(Position().v, 20);
  // Outside the inset the band stays; inside, the pixels moved up by 20.
  EXPECT_EQ(gdt::PixelAt(dc, 100, 5), 0xFF0000u);
  EXPECT_EQ(gdt::PixelAt(dc, 100, 25), 0x0000FFu);
  EXPECT_NE(gdt::PixelAt(dc, 100, 45), 0x0000FFu);
}

TEST_F(ScrollMovesTest, UnitsToPixelsTellsTheMoveWithoutMakingIt) {
  Open(30);
  MoveTo(40);
  int32_t h = -1, v = 0;
  lmScrollUnitsToPixels(ref, 0, -2, 0, 0, &h, &v);
  EXPECT_EQ(v, -100);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(Position().v, 40);
  int32_t last = 0;
  lmLastScrollAmount(ref, nullptr, &last);
  EXPECT_EQ(last, -40) << "the previous position is put back";

  // Kept: the position moves, the origin that drawing uses does not.
  lmScrollUnitsToPixels(ref, 0, -2, 1, 0, nullptr, &v);
  EXPECT_EQ(v, -100);
  EXPECT_EQ(Position().v, 140);
  EXPECT_EQ(doc->scroll.v, 40);
  lmLastScrollAmount(ref, nullptr, &last);
  EXPECT_EQ(last, -100);

  // With the notice the visible area follows the new window origin.
  lmScrollUnitsToPixels(ref, 0, -1, 1, 1, nullptr, &v);
  EXPECT_EQ(v, -20);
  rectangle visible{};
  lmShapeBounds(doc->vis_area, &visible);
  EXPECT_EQ(visible.top, 160);
}

TEST_F(ScrollMovesTest, TheOriginStaysWhenTheDocumentSaysSo) {
  Open(30);
  lmSetAttributes(ref, doc->attributes | LM_ATTR_NO_SCROLL);
  lmScroll(ref, 0, -2, 0);
  EXPECT_EQ(Position().v, 100);
  EXPECT_EQ(doc->scroll.v, 0);
  // The auto-scroll hook moves the mouse point with the text under it.
  co_ordinate point{50, 20};
  lmAutoScrollProc(doc, 0, -1, &point, 0);
  EXPECT_EQ(Position().v, 120);
  EXPECT_EQ(point.v, 70);
  EXPECT_EQ(point.h, 20);
}

TEST_F(ScrollMovesTest, TheAutoScrollHookIsStandardAndScrolls) {
  Open(30);
  EXPECT_EQ(doc->hooks.slot[LM_HOOK_AUTO_SCROLL], reinterpret_cast<lm_proc>(lmAutoScrollProc));
  co_ordinate point{50, 20};
  lmAutoScrollProc(doc, 0, -1, &point, 0);
  EXPECT_EQ(Position().v, 20);
  // The origin moved with the text: the window point stays as it was.
  EXPECT_EQ(point.v, 50);
  lmAutoScrollProc(doc, 0, 1, nullptr, 0);
  EXPECT_EQ(Position().v, 0);
}

TEST_F(ScrollMovesTest, ThumbValuesGoToTheirPositions) {
  Open(30);
  RecordHooks();
  lmSetScrollValues(ref, 0, 100, 0, 0);
  EXPECT_EQ(Position().v, 100);
  // One block: progress is reported for it.
  ASSERT_FALSE(hookCalls.empty());
  EXPECT_EQ(hookCalls.front(), (testing::HookCall{"wait", 0, 0, 1}));
  // Aligned to steps of 16: 512 is the maximum.
  lmSetScrollAlign(ref, 0, 5);
  lmSetScrollValues(ref, 0, 30, 0, 0);
  EXPECT_EQ(Position().v, 20) << "a move of 70 up rounds to 80";
  int16_t vMax = 0;
  lmGetScrollValues(ref, nullptr, nullptr, nullptr, &vMax);
  EXPECT_EQ(vMax, 512);
  lmSetScrollValues(ref, 0, vMax, 0, 0);
  EXPECT_EQ(Position().v, 512);
}

TEST_F(ScrollMovesTest, TheMaximumValueReachesTheMaximumExactlyUnaligned) {
  Open(1);
  // 1000000 tall: unit 64, and a maximum no multiple of it.
  doc->info.attributes |= 0x20 | LM_DOCINFO_PAGINATE;
  const rectangle page{0, 0, 1000003, kWidth};
  lmSetShapeRect(doc->page_area, &page);
  int16_t vMax = 0;
  lmGetScrollValues(ref, nullptr, nullptr, nullptr, &vMax);
  lmSetScrollValues(ref, 0, vMax, 0, 0);
  EXPECT_EQ(Position().v, 1000003 - kHeight);
  lmSetScrollValues(ref, 0, 10, 0, 0);
  EXPECT_EQ(Position().v, 640);
}

TEST_F(ScrollMovesTest, ThumbValuesWithLineAlignStopAtALineEdge) {
  Open(30);
  lmSetScrollValues(ref, 0, 30, 0, 0);
  EXPECT_EQ(Position().v, 30);
  MoveTo(0);
  lmSetScrollValues(ref, 0, 30, 1, 0);
  EXPECT_EQ(Position().v, 40) << "on down to the next line bottom";
  MoveTo(60);
  lmSetScrollValues(ref, 0, 50, 1, 0);
  EXPECT_EQ(Position().v, 40) << "on up to the line top above";
  int32_t v = 0;
  lmLastScrollAmount(ref, nullptr, &v);
  EXPECT_EQ(v, 20) << "one move, however many steps";
}

TEST_F(ScrollMovesTest, AThumbMoveRedrawsOnceWithHooks) {
  Open(30);
  RecordHooks();
  gdt::StartRecording(dc);
  lmSetScrollValues(ref, 0, 30, 1, 1);
  EXPECT_EQ(Position().v, 40);
  const std::vector<gdt::GdiCall> scrolls = Calls("ScrollDC");
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0].args, (std::vector<int32_t>{0, -40}));
  std::vector<testing::HookCall> adjusts;
  std::copy_if(hookCalls.begin(), hookCalls.end(), std::back_inserter(adjusts),
               [](const testing::HookCall& call) { return call.hook == "adjust"; });
  EXPECT_EQ(adjusts, (std::vector<testing::HookCall>{{"adjust", 0, -40, 9}, {"adjust", 0, 0, 9}}));
  gdt::StopRecording(dc);
}

/// Paragraphs of `chars` characters (words of four and a space), each
/// wrapping into chars / 20 lines of the 200-wide page.
std::u16string LongParagraphs(int count, int chars) {
  std::u16string paragraph;
  while (static_cast<int>(paragraph.size()) < chars) {
    paragraph += u"abcd ";
  }
  paragraph.back() = u'\r';
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    text += paragraph;
  }
  return text;
}

/// Estimates every block: one line height per paragraph.
void EstimateAll(lorim_rec* doc) {
  MemoryLock blocks(doc->text_blocks);
  lmPaginateBlock(doc, blocks.As<text_block>() + GetMemorySize(doc->text_blocks) - 1, nullptr, 0);
}

TEST_F(ScrollMovesTest, ThumbValuesKeepTheirProportionWhileTheTextIsLaidOut) {
  // 100 paragraphs of 10 lines, estimated at one line each.
  OpenText(LongParagraphs(100, 200), false, kWidth, rectangle{0, 0, kHeight, kWidth}, 0x40000000);
  EstimateAll(doc);
  const int32_t blocks = GetMemorySize(doc->text_blocks);
  ASSERT_GT(blocks, 2);
  int16_t vMax = 0;
  lmGetScrollValues(ref, nullptr, nullptr, nullptr, &vMax);
  EXPECT_EQ(vMax, 100 * 20 - kHeight) << "estimated";
  const double proportion = 0.9;
  RecordHooks();
  lmSetScrollValues(ref, 0, static_cast<int16_t>(vMax * proportion), 0, 0);
  // Progress for the blocks laid out, in order, out of all of them.
  std::vector<testing::HookCall> waits;
  for (const testing::HookCall& call : hookCalls) {
    if (call.hook == "wait" && call.c == blocks) {
      waits.push_back(call);
    }
  }
  ASSERT_GE(waits.size(), 2u);
  for (size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(waits[i].b, static_cast<intptr_t>(i));
  }
  // The range grew as blocks were measured; the thumb kept its place in it.
  int16_t v = 0;
  lmGetScrollValues(ref, nullptr, &v, nullptr, &vMax);
  EXPECT_GT(vMax, 100 * 20);
  EXPECT_NEAR(static_cast<double>(v) / vMax, proportion, static_cast<double>(waits.size()) / vMax);
  // What is shown there is laid out.
  const co_ordinate middle{kHeight / 2, 10};
  text_block shown;
  lmGetTextblock(ref, lmPtToChar(ref, &middle, nullptr), &shown, 0);
  EXPECT_EQ(shown.flags & (LM_BLOCK_REBUILD | LM_BLOCK_REPLACE), 0);
}

TEST_F(ScrollMovesTest, AThumbValueInARangeThatWasEmptyIsKeptWithinTheNewOne) {
  // Four paragraphs estimated at 80, shorter than the view: no range at all
  // until they are measured at 50 lines each.
  OpenText(LongParagraphs(4, 1000), false, kWidth, rectangle{0, 0, kHeight, kWidth}, 0x40000000);
  EstimateAll(doc);
  int16_t vMax = -1;
  lmGetScrollValues(ref, nullptr, nullptr, nullptr, &vMax);
  ASSERT_EQ(vMax, 0);
  lmSetScrollValues(ref, 0, 50, 0, 0);
  EXPECT_EQ(Position().v, 50);
  lmGetScrollValues(ref, nullptr, nullptr, nullptr, &vMax);
  EXPECT_EQ(vMax, 4 * 1000 + 20 - kHeight);
}

TEST_F(ScrollMovesTest, AdjustingTheMaximumPullsThePositionBack) {
  Open(30);
  lmScroll(ref, 0, 4, 0);
  EXPECT_EQ(Position().v, kMax);
  // Ten lines fewer: the text is 200 shorter.
  const select_pair range{0, 70};
  lmDelete(ref, &range, 0);
  EXPECT_EQ(lmAdjustScrollMax(ref, 0), 0);
  EXPECT_EQ(Position().v, kMax - 200);
  EXPECT_EQ(doc->scroll.v, kMax - 200);
  // Nothing left beyond the maximum: nothing moves.
  EXPECT_EQ(lmAdjustScrollMax(ref, 0), 0);
  EXPECT_EQ(Position().v, kMax - 200);
}

}  // namespace
}  // namespace npoveq::richtext::windows
