// Tab stops as the display loop draws a line on a window with this layer's
// drawing, on the fixed face (every character 10 wide): several tabs in a
// line, left, centre and right stops, a right stop at the line's end, and
// the gap handed to the tab-draw procedure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

struct Drawn {
  std::u16string text;
  int32_t left;
};
struct Gap {
  int32_t begin;
  int32_t end;
  int32_t position;
};
std::vector<Drawn>* gDrawn = nullptr;
std::vector<Gap>* gGaps = nullptr;

// Records where each run starts, then draws it as the standard procedure
// does (which moves the end to where the characters stopped).
void RecordingDraw(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t position, int16_t count,
                   draw_points* points, int32_t extra, int16_t mode) {
  gDrawn->push_back(
      {std::u16string(reinterpret_cast<const char16_t*>(text) + position, count), points->begin.h});
  lmDrawProc(doc, walk, text, position, count, points, extra, mode);
}

void RecordingTab(lorim_rec* doc, style_walk* walk, const tab_stop* tab, draw_points* points) {
  gGaps->push_back({points->begin.h, points->end.h, tab->position});
  lmTabDrawProc(doc, walk, tab, points);
}

constexpr int kWidth = 400;
constexpr int kHeight = 120;
constexpr rectangle kPage{10, 10, 110, 390};

class TabDrawTest : public testing::WindowDocumentFixture {
 protected:
  void SetUp() override {
    WindowDocumentFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindowDocument(u"tab-draw-test", kWidth, kHeight, kPage));
    gDrawn = &drawn;
    gGaps = &gaps;
  }
  void TearDown() override {
    gDrawn = nullptr;
    gGaps = nullptr;
    WindowDocumentFixture::TearDown();
  }

  // A fresh document with the text and stops, drawn once; the runs drawn
  // by their text.
  std::map<std::u16string, int32_t> DrawLine(const std::u16string& text, const std::vector<tab_stop>& stops) {
    UnuseMemory(ref);
    lmDispose(ref);
    ref = testing::NewWindowDocument(globals.get(), &memory, window, rectangle{0, 0, kHeight, kWidth}, kPage);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    testing::UseFixedFace(doc);
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), 0, 2, 0,
             0);
    const select_pair all{0, doc->text_size};
    for (const tab_stop& stop : stops) lmSetTab(ref, &all, &stop, 0);
    {
      MemoryLock styles(doc->style_list);
      for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i)
        styles.As<style_info>()[i].procs.slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(RecordingDraw);
    }
    {
      MemoryLock pars(doc->par_list);
      for (int32_t i = 0; i < GetMemorySize(doc->par_list); ++i)
        pars.As<par_info>()[i].procs.slot[LM_PAR_TAB_DRAW] = ParSlot<LM_PAR_TAB_DRAW>(RecordingTab);
    }
    drawn.clear();
    gaps.clear();
    lmDisplay(ref, nullptr, 0, 0, nullptr, 2);
    std::map<std::u16string, int32_t> lefts;
    for (const Drawn& d : drawn) lefts[d.text] = d.left;
    return lefts;
  }

  std::vector<Drawn> drawn;
  std::vector<Gap> gaps;
};

TEST_F(TabDrawTest, EveryTabOfALineTakesTheTextAfterItToItsStop) {
  constexpr int32_t kLeft = 1;
  constexpr int32_t kCentre = 2;
  constexpr int32_t kRight = 3;
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<tab_stop> stops;
    std::map<std::u16string, int32_t> lefts;  // from the tab base, "a" from the line's left
  };
  const Case cases[] = {
      {"three left stops",
       u"a\tbb\tccc\td\r",
       {{kLeft, 50, 0, 0}, {kLeft, 100, 0, 0}, {kLeft, 150, 0, 0}},
       {{u"a", 0}, {u"bb", 50}, {u"ccc", 100}, {u"d", 150}}},
      {"a right stop ends its text there", u"a\tbb\r", {{kRight, 200, 0, 0}}, {{u"a", 0}, {u"bb", 180}}},
      {"a centre stop centres its text", u"a\tbbbb\r", {{kCentre, 200, 0, 0}}, {{u"a", 0}, {u"bbbb", 180}}},
      {"left, centre and right in one line",
       u"a\tbb\tcc\tdd\r",
       {{kLeft, 50, 0, 0}, {kCentre, 150, 0, 0}, {kRight, 250, 0, 0}},
       {{u"a", 0}, {u"bb", 50}, {u"cc", 140}, {u"dd", 230}}},
      {"text wider than a run to its stop is not pulled back",
       u"aaaaaaa\tbb\tc\r",
       {{kLeft, 50, 0, 0}, {kLeft, 100, 0, 0}, {kLeft, 150, 0, 0}},
       {{u"aaaaaaa", 0}, {u"bb", 100}, {u"c", 150}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::u16string, int32_t> lefts = DrawLine(c.text, c.stops);
    const int32_t base = lmGetLeftTabBase(doc, kPage.left);
    std::map<std::u16string, int32_t> expected;
    for (const auto& [text, left] : c.lefts) expected[text] = left + (left == 0 ? kPage.left : base);
    EXPECT_EQ(lefts, expected);
  }
}

TEST_F(TabDrawTest, ARightStopAtTheLinesEndPutsTheTextFlushRight) {
  // As a printed page's header: a title, then "Page k of N" against a
  // right stop one unit inside the line's right edge.
  const int32_t base = lmGetLeftTabBase(doc, kPage.left);
  const std::map<std::u16string, int32_t> lefts =
      DrawLine(u"Title\tPage 1 of 2\r", {{3, kPage.right - base - 1, 0, 0}});
  const std::map<std::u16string, int32_t> expected{{u"Title", kPage.left},
                                                   {u"Page 1 of 2", kPage.right - 1 - 110}};
  EXPECT_EQ(lefts, expected);
}

TEST_F(TabDrawTest, TheTabDrawProcedureGetsTheGapFromTheTextToTheStop) {
  const std::map<std::u16string, int32_t> lefts = DrawLine(u"ab\tc\td\r", {{1, 60, '.', 0}, {3, 200, 0, 0}});
  const int32_t base = lmGetLeftTabBase(doc, kPage.left);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0].begin, kPage.left + 20) << "after \"ab\"";
  EXPECT_EQ(gaps[0].end, base + 60);
  EXPECT_EQ(gaps[0].position, 60);
  EXPECT_EQ(gaps[1].begin, base + 60 + 10) << "after \"c\"";
  EXPECT_EQ(gaps[1].end, base + 190);
  EXPECT_EQ(lefts.at(u"d"), base + 190);
}

}  // namespace
}  // namespace npoveq::richtext::windows
