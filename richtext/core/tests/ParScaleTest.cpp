// Paragraph formats scale with the document; pens halve.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class ParScaleTest : public testing::DocumentFixture {};

TEST_F(ParScaleTest, SizesDoubleAboutTheirOrigins) {
  par_info par{};
  par.indents = par_indents{10, 20, -6};
  par.tab_count = 2;
  par.tabs[0].position = 100;
  par.tabs[1].position = 150;
  par.tabs[2].position = 7;  // past tab_count: untouched
  par.tab_spacing = 48;
  par.aux_par_long_3 = 2;
  par.aux_par_long_5 = 30;
  par.aux_par_long_6 = 5;
  par.aux_par_long_7 = 7;
  par.aux_par_long_8 = 3;
  par.aux_par_long_9 = 4;
  // The last two arguments act as a ratio here, so 2 and 1 double every listed length, including
  // the negative first indent, which goes from -6 to -12.
  lmScaleParInfo(doc, &par, 2, 1);
  EXPECT_EQ(par.indents.left_indent, 20);
  EXPECT_EQ(par.indents.right_indent, 40);
  EXPECT_EQ(par.indents.first_indent, -12);
  EXPECT_EQ(par.tabs[0].position, 200);
  EXPECT_EQ(par.tabs[1].position, 300);
  EXPECT_EQ(par.tabs[2].position, 7);
  EXPECT_EQ(par.tab_spacing, 96);
  EXPECT_EQ(par.aux_par_long_3, 4);
  EXPECT_EQ(par.aux_par_long_5, 60);
  EXPECT_EQ(par.aux_par_long_6, 10);
  EXPECT_EQ(par.aux_par_long_7, 14);
  EXPECT_EQ(par.aux_par_long_8, 6);
  EXPECT_EQ(par.aux_par_long_9, 8);

  // Scaling the document scales its formats.
  {
    // The lock lives only in this block, so it is released before lmScaleDocument works on the
    // same list.
    MemoryLock pars(doc->par_list);
    pars.As<par_info>()->indents.left_indent = 15;
  }
  // The arguments 1 and 3 divide by three, so the stored left indent of 15 should come back as 5.
  lmScaleDocument(doc, 1, 3, 0);
  MemoryLock pars(doc->par_list);
  EXPECT_EQ(pars.As<par_info>()->indents.left_indent, 5);
}

TEST(HalfPenSizeTest, OddPensSplitIntoTwoHalves) {
  struct Case {
    int32_t size;
    int16_t upper;
    int32_t half;
  };
  // Even sizes halve exactly; an odd size of 5 gives 3 when upper is nonzero and 2 otherwise; zero
  // stays zero.
  const Case cases[] = {{4, 0, 2}, {4, 1, 2}, {5, 0, 2}, {5, 1, 3}, {0, 1, 0}};
  for (const Case& c : cases) {
    int32_t size = c.size;
    lmHalfPenSize(&size, c.upper);
    EXPECT_EQ(size, c.half) << c.size << " upper " << c.upper;
  }
}

}  // namespace
}  // namespace npoveq::richtext
