// Scrolling and printing with subrefs entered: every move and every page
// works on the main text and leaves the entered subrefs as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects {
namespace {

class SubrefScrollTest : public testing::SubrefDocumentTest {
 protected:
  /// Six lines of main text in a view three lines high, with a subref
  /// holding "xy" after the second character.
  memory_ref Build() {
    LayOut(
        u"abcd efgh ijkl mnop qrst uvwx yzab cdef ghij klmn opqr stuv wxyz abcd efgh ijkl mnop qrst uvwx yz");
    const rectangle view{0, 0, 60, kPageWidth};
    lmSetShapeRect(doc->vis_area, &view);
    memory_ref subref = AddSubref(2, u"xy");
    lmPaginateNow(ref, doc->text_size, 0);
    return subref;
  }
  /// The positions after a series of moves and a page count, from the top.
  std::vector<int32_t> Run() {
    std::vector<int32_t> out;
    auto position = [&] {
      co_ordinate p{};
      lmScrollPosition(ref, &p);
      out.push_back(p.v);
    };
    lmScroll(ref, 0, LM_SCROLL_HOME, 0);
    lmScroll(ref, 0, -LM_SCROLL_LINE, 0);
    position();
    lmScroll(ref, 0, -LM_SCROLL_PAGE, 0);
    position();
    lmSetScrollValues(ref, 0, 5, 1, 0);
    position();
    int32_t pixels = 0;
    lmScrollUnitsToPixels(ref, 0, LM_SCROLL_END, 0, 0, nullptr, &pixels);
    out.push_back(pixels);
    const rectangle page{0, 0, 40, kPageWidth};
    out.push_back(lmPrintToPage(ref, nullptr, 0, &page, 0));
    out.push_back(lmNumPages(ref, &page));
    lmScroll(ref, 0, LM_SCROLL_HOME, 0);
    return out;
  }
};

TEST_F(SubrefScrollTest, MovesAndPagesWorkOnTheMainTextAndLeaveTheSubrefsEntered) {
  const memory_ref subref = Build();
  const std::vector<int32_t> plain = Run();
  EXPECT_EQ(plain[0], 20);
  EXPECT_EQ(plain.back(), 3);
  lmUseSubRef(doc, subref, nullptr, nullptr);
  ASSERT_EQ(Entered(), std::vector<memory_ref>{subref});
  EXPECT_EQ(Run(), plain);
  EXPECT_EQ(Entered(), std::vector<memory_ref>{subref});
  EXPECT_EQ(CurrentText(), u"xy");
  lmRestoreSubRefs(doc, 0);
}

}  // namespace
}  // namespace npoveq::richtext::objects
