// The scroll geometry and the values handed to scroll bars: units that keep
// every value within 16367, maxima aligned and never negative, the page
// area repeated as the content, values reported with change detection, and
// the alignment setter's masks.
#include <gtest/gtest.h>

#include <cstdint>

#include "richtext/windows/LorimWindows.h"
#include "support/ScrollDocument.h"

namespace npoveq::richtext::windows {
namespace {

class ScrollGeometryTest : public testing::ScrollDocumentTest {
 protected:
  /// The page area becomes the content, `bottom` tall and `right` wide.
  void UsePageAsContent(int32_t bottom, int32_t right) {
    doc->info.attributes |= 0x20 | LM_DOCINFO_PAGINATE;
    const rectangle page{0, 0, bottom, right};
    lmSetShapeRect(doc->page_area, &page);
  }
  struct Geometry {
    int32_t maxH, maxV, unitH, unitV;
    int16_t unitsH, unitsV;
  };
  Geometry Get() {
    Geometry g{};
    lmScrollParamValues(doc, &g.maxH, &g.maxV, &g.unitH, &g.unitV, &g.unitsH, &g.unitsV);
    return g;
  }
};

TEST_F(ScrollGeometryTest, UnitsKeepEveryValueWithinTheScrollBarsRange) {
  struct Row {
    int32_t bottom;
    int16_t extraV;
    int16_t alignV;  // 0: none
    int32_t unit;
    int32_t max;
    int16_t units;
  };
  const Row rows[] = {
      {1000000, 0, 0, 64, 1000000 - kHeight, 15623},
      {16367, 0, 0, 1, 16367 - kHeight, 16267},
      {16368, 0, 0, 2, 16368 - kHeight, 8134},
      {50, 0, 0, 1, 0, 0},  // shorter than the view: nothing to scroll
      // An extra range past the extent still stays within the range.
      {16367, 30000, 0, 4, 16367 + 30000 - kHeight, 11566},
      // The maximum is aligned down to the step of 8.
      {1000, 0, 4, 1, 896, 896},
      {2000000000, 0, 0, 131072, 2000000000 - kHeight, 15258},
  };
  Open(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bottom);
    UsePageAsContent(row.bottom, kWidth);
    lmSetScrollParams(ref, 0, 0, 0, row.extraV);
    doc->minus_one[1] = -1;
    if (row.alignV) {
      lmSetScrollAlign(ref, 0, row.alignV);
    }
    const Geometry g = Get();
    EXPECT_EQ(g.unitV, row.unit);
    EXPECT_EQ(g.maxV, row.max);
    EXPECT_EQ(g.unitsV, row.units);
    EXPECT_LE(g.unitsV, LM_SCROLL_MAX_VALUE);
  }
}

TEST_F(ScrollGeometryTest, TheHorizontalRangeIsTheContentPastTheViewPlusTheExtraRange) {
  Open(3, false, 500);
  Geometry g = Get();
  EXPECT_EQ(g.maxH, 500 - kWidth);
  EXPECT_EQ(g.unitH, 1);
  EXPECT_EQ(g.unitsH, 300);
  lmSetScrollParams(ref, 0, 0, 50, 0);
  EXPECT_EQ(Get().maxH, 350);
  lmSetScrollParams(ref, 0, 0, -400, 0);
  EXPECT_EQ(Get().maxH, 0);
}

TEST_F(ScrollGeometryTest, RepeatedPagesMakeTheContentEveryPageInUse) {
  Open(1);
  UsePageAsContent(300, kWidth);
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN;
  doc->info.page_values[0] = 20;  // the gap between pages
  // Content down to 700 reaches the third page of 300 + 20.
  doc->doc_bounds = rectangle{0, 0, 700, kWidth};
  EXPECT_EQ(Get().maxV, 3 * 320 - 20 - kHeight);
  // The page count stops at the text's last page; the extra range goes
  // below it.
  lmSetScrollParams(ref, 0, 0, 0, 300);
  EXPECT_EQ(Get().maxV, 3 * 320 - 20 + 300 - kHeight);
}

TEST_F(ScrollGeometryTest, ScrollBarValuesReportOnlyChanges) {
  Open(30);  // 620 tall: maximum 520 at unit 1
  int16_t h = -1, v = -1, hMax = -1, vMax = -1;
  EXPECT_EQ(lmGetScrollValues(ref, &h, &v, &hMax, &vMax), 1);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(hMax, 0);
  EXPECT_EQ(vMax, 520);
  EXPECT_EQ(lmGetScrollValues(ref, &h, &v, &hMax, &vMax), 0);

  lmScrollPixels(ref, 0, -100, 0);
  // Only what is asked for is compared (and remembered).
  EXPECT_EQ(lmGetScrollValues(ref, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lmGetScrollValues(ref, nullptr, &v, nullptr, nullptr), 1);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(lmGetScrollValues(ref, &h, &v, &hMax, &vMax), 0);
}

TEST_F(ScrollGeometryTest, TheMaximumPositionReadsAsTheMaximumValueAtAnyUnit) {
  Open(1);
  UsePageAsContent(1000000, kWidth);
  const Geometry g = Get();
  int16_t v = 0, vMax = 0;
  lmScrollPixels(ref, 0, -640, 0);
  lmGetScrollValues(ref, nullptr, &v, nullptr, &vMax);
  EXPECT_EQ(v, 10);
  // The maximum is no multiple of 64, yet it is the top value.
  lmScroll(ref, 0, LM_SCROLL_END, 0);
  EXPECT_EQ(Position().v, g.maxV);
  lmGetScrollValues(ref, nullptr, &v, nullptr, &vMax);
  EXPECT_EQ(v, vMax);
  EXPECT_EQ(vMax, g.unitsV);
  // A position left beyond a shrunk range still reads within it.
  UsePageAsContent(10000, kWidth);
  lmGetScrollValues(ref, nullptr, &v, nullptr, &vMax);
  EXPECT_EQ(v, vMax);
}

TEST_F(ScrollGeometryTest, AlignmentValuesSetMasksOfPowersOfTwo) {
  struct Row {
    int16_t value;
    int16_t reported;  // what the getter gives afterwards
    uint32_t mask;
  };
  const Row rows[] = {
      {4, 4, 0xFFFFFFF8u},       {0, 4, 0xFFFFFFF8u},  // 0 and 1 leave the axis as it was
      {1, 4, 0xFFFFFFF8u},       {2, 2, 0xFFFFFFFEu},
      {32, 32, 0x80000000u},     {33, 1, 0xFFFFFFFFu},  // a shift of 32 wraps to none
      {-32768, 32, 0x80000000u},                        // 32768: a shift of 32767 mod 32
      {-5, 32, 0x80000000u},                            // 65531: out of range
  };
  Open(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    lmSetScrollAlign(ref, row.value, row.value);
    int16_t h = 0, v = 0;
    lmGetScrollAlign(ref, &h, &v);
    EXPECT_EQ(h, row.reported);
    EXPECT_EQ(v, row.reported);
    EXPECT_EQ(static_cast<uint32_t>(doc->minus_one[0]), row.mask);
    EXPECT_EQ(static_cast<uint32_t>(doc->minus_one[1]), row.mask);
  }
}

TEST_F(ScrollGeometryTest, ANewDocumentHasNoAlignment) {
  Open(1);
  int16_t h = 0, v = 0;
  lmGetScrollAlign(ref, &h, &v);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace npoveq::richtext::windows
