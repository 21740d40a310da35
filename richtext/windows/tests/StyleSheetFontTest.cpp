// Style sheets on a real face: a redefinition runs the init procedure of
// every derived record, so the new size reaches the font metrics of the
// text, local bold included.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class StyleSheetFontTest : public testing::FixedFaceDocumentFixture {
 protected:
  style_info At(int32_t offset) {
    select_pair range{offset, offset + 1};
    style_info style, mask;
    lmGetStyleInfo(ref, &range, 0, &style, &mask);
    return style;
  }
};

TEST_F(StyleSheetFontTest, ARedefinedSizeReachesTheMetricsOfDerivedText) {
  SetText(u"abcdef");
  style_info base;
  GetMemoryRecord(doc->style_list, 0, &base);
  int16_t id = lmNewStyle(ref, &base, nullptr);
  select_pair all{0, 6};
  lmSetStyleSheet(ref, &all, id, 0);
  select_pair middle{2, 4};
  style_info bold{};
  bold.styles[LM_STYLE_BOLD] = 1;
  style_info mask;
  lmInitStyleMask(&mask, 0);
  mask.styles[LM_STYLE_BOLD] = -1;
  lmSetStyleInfo(ref, &middle, &bold, &mask, 0);
  const int16_t before = At(0).ascent;
  ASSERT_GT(before, 0);
  style_info larger = base;
  larger.point_size = 40 << 16;
  lmChangeStyle(ref, id, &larger, nullptr, 0);
  EXPECT_EQ(At(0).point_size, 40 << 16);
  EXPECT_GT(At(0).ascent, before);
  EXPECT_EQ(At(2).point_size, 40 << 16);
  EXPECT_EQ(At(2).ascent, At(0).ascent);
  EXPECT_NE(At(2).styles[LM_STYLE_BOLD], 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
