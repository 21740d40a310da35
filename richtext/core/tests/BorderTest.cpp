// Paragraph borders: which sides a line keeps, the space they add, the box
// they are drawn around, and the spacing the line-adjust hook gives them.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Border word: 1-pixel pens on every side (left, right, top, bottom bytes).
constexpr int32_t kAllSides = 0x01010101;
// A second border word with pens of 2 on every side, used to make neighbouring paragraphs differ.
constexpr int32_t kOtherWord = 0x02020202;

// Pages passed to WideningPageModify, in call order. It is set only by the box test and cleared at
// its end.
std::vector<int32_t>* gPages = nullptr;

void WideningPageModify(lorim_rec*, int32_t page, rectangle* extras) {
  gPages->push_back(page);
  extras->left += 7;
  extras->right += 9;
}

/// Three paragraphs "aaaa\r", "bbbb\r", "cccc", one line each, 20 high,
/// in a page area of one container 500 wide.
class BorderTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // Carriage return is set as the control character that ends a paragraph in the text below.
    globals->ctl_chars[0] = 13;
    SetText(u"aaaa\rbbbb\rcccc");
    const rectangle page{0, 0, 1000, 500};
    lmSetShapeRect(doc->page_area, &page);
    GetMemoryRecord(doc->text_blocks, 0, &block);
    SetMemorySize(block.lines, 4);
    MemoryLock lock(block.lines);
    line_segment* lines = lock.As<line_segment>();
    // Three one-line paragraphs at rows 0, 20 and 40, each spanning 0..40, and then the end record
    // at the text length of 14.
    const uint16_t flags[] = {0xCE00, 0xCE00, 0x8E00, 0xFFFF};
    const uint16_t offsets[] = {0, 5, 10, 14};
    for (int i = 0; i < 4; ++i) {
      lines[i] = line_segment{};
      lines[i].offset = offsets[i];
      lines[i].flags = flags[i];
      lines[i].bounds = rectangle{20 * i, 0, 20 * i + 20, 40};
    }
  }

  /// Gives the three paragraphs formats with these border words (and the
  /// same spacing: border spacing 3, inset 2, space before 4, after 6).
  void Words(int32_t a, int32_t b, int32_t c, int32_t shading = 0) {
    SetMemorySize(doc->par_list, 3);
    {
      MemoryLock pars(doc->par_list);
      par_info* par = pars.As<par_info>();
      const int32_t words[] = {a, b, c};
      for (int i = 0; i < 3; ++i) {
        par[i] = globals->default_par;
        par[i].table_values[3] = words[i];
        par[i].table_values[4] = 3;
        par[i].table_values[5] = i == 1 ? shading : 0;
        par[i].table_values[10] = 2;
        par[i].aux_par_long_6 = 4;
        par[i].aux_par_long_7 = 6;
        par[i].use_count = 1;
      }
    }
    // Offsets 0, 5 and 10 map to formats 0, 1 and 2. The closing run lies past the text end and
    // carries format 0xFFFF.
    SetMemorySize(doc->par_runs, 4);
    MemoryLock runs(doc->par_runs);
    style_run* run = runs.As<style_run>();
    run[0] = style_run{0, 0, 0};
    run[1] = style_run{5, 1, 0};
    run[2] = style_run{10, 2, 0};
    run[3] = style_run{doc->text_size + 2, 0xFFFF, 0};
  }

  // Collects every output of lmGetBorderInfo so each test can check just the fields it needs.
  struct Info {
    int16_t result;
    rectangle border, shading, pens;
    int32_t shade, word, above, below;
  };
  Info Get(int line) {
    Info out{};
    MemoryLock lock(block.lines);
    // The pointer passed is to one line inside the locked block, and the last argument is null.
    out.result = lmGetBorderInfo(doc, &block, lock.As<line_segment>() + line, &out.border, &out.shading,
                                 &out.pens, &out.shade, &out.word, &out.above, &out.below, nullptr);
    return out;
  }
  text_block block{};
};

TEST_F(BorderTest, EqualAdjacentParagraphsShareOneBox) {
  struct Case {
    const char* name;
    int32_t a, b, c;
    int line;
    int16_t result;
    bool top, bottom;
  };
  const Case cases[] = {
      {"first of three equal: top only", kAllSides, kAllSides, kAllSides, 0, 1, true, false},
      {"middle of three equal: neither", kAllSides, kAllSides, kAllSides, 1, 1, false, false},
      {"last of three equal: bottom only", kAllSides, kAllSides, kAllSides, 2, 1, false, true},
      {"between different words: both", kOtherWord, kAllSides, kOtherWord, 1, 1, true, true},
      {"alone among plain paragraphs: both", 0, kAllSides, 0, 1, 1, true, true},
      {"no border, no shading, no table", 0, kAllSides, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    Words(c.a, c.b, c.c);
    const Info info = Get(c.line);
    EXPECT_EQ(info.result, c.result) << c.name;
    // When no border is reported, the remaining outputs are not checked.
    if (!c.result) continue;
    EXPECT_EQ(info.pens.top, c.top ? 1 : 0) << c.name;
    EXPECT_EQ(info.pens.bottom, c.bottom ? 1 : 0) << c.name;
    EXPECT_NE(info.pens.left, 0) << c.name;
    EXPECT_NE(info.pens.right, 0) << c.name;
    // Spacing 3 plus twice the inset above; the inset plus spacing below.
    EXPECT_EQ(info.above, c.top ? 7 : 0) << c.name;
    EXPECT_EQ(info.below, c.bottom ? 5 : 0) << c.name;
    // A top border sits below the space before, a bottom one above the
    // space after.
    EXPECT_EQ(info.border.top, 20 * c.line + (c.top ? 4 : 0)) << c.name;
    EXPECT_EQ(info.border.bottom, 20 * c.line + 20 - (c.bottom ? 6 : 0)) << c.name;
  }
}

TEST_F(BorderTest, ShadingAloneStillAnswers) {
  Words(0, 0, 0, 0x00FF00);
  const Info info = Get(1);
  EXPECT_EQ(info.result, 1);
  EXPECT_EQ(info.word, 0);
  EXPECT_EQ(info.shade, 0x00FF00);
  EXPECT_EQ(info.above, 0);
  // The paragraph's only line is its first and its last.
  EXPECT_EQ(info.shading.top, 24);
  EXPECT_EQ(info.shading.bottom, 34);
}

TEST_F(BorderTest, TableCellLinesTakeTheCellsBorder) {
  Words(0, 0, 0);
  {
    MemoryLock pars(doc->par_list);
    // The middle paragraph becomes a two-column table row. The first tab holds the first cell's
    // border word in leader and its shade in tab_value.
    par_info& row = pars.As<par_info>()[1];
    row.table_columns = 2;
    row.tab_count = 2;
    row.tabs[0].leader = kOtherWord;  // the first cell's border word
    row.tabs[0].tab_value = 0x123456;
    row.table_values[3] = kAllSides;
  }
  struct Case {
    const char* name;
    uint16_t cell;
    int32_t top, bottom, left;
    int32_t below;
  };
  const Case cases[] = {
      {"a middle line of the cell: sides only", 0x0001, 0, 0, 2, 0},
      {"the cell's first line", 0x8001, 2, 0, 2, 0},
      {"the cell's last line, with the inset below", 0x4001, 0, 2, 2, 2 + 3},
      {"the left pen from the paragraph's word", 0x0801, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    {
      MemoryLock lock(block.lines);
      lock.As<line_segment>()[1].cell = c.cell;
    }
    const Info info = Get(1);
    EXPECT_EQ(info.result, 1) << c.name;
    EXPECT_EQ(info.shade, 0x123456) << c.name;
    EXPECT_EQ(info.pens.top, c.top) << c.name;
    EXPECT_EQ(info.pens.bottom, c.bottom) << c.name;
    EXPECT_EQ(info.pens.left, c.left) << c.name;
    EXPECT_EQ(info.below, c.below) << c.name;
  }
}

TEST_F(BorderTest, TheBoxIsTheContainerLessIndentsAndPageIndents) {
  std::vector<int32_t> pages;
  gPages = &pages;
  doc->hooks.slot[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(WideningPageModify);
  par_info par = globals->default_par;
  par.indents = par_indents{10, 20, -5};
  line_segment piece{};
  piece.bounds = rectangle{100, 30, 120, 90};
  piece.space_above = 3;
  piece.space_below = 4;
  rectangle box{};
  // The piece's own horizontal edges, 30..90, play no part; the box is taken from the 500-wide
  // container.
  lmLineBorderBox(doc, &piece, &par, &box);
  // Top is 100 - 3 of space above; bottom is 120 + 4 of space below.
  EXPECT_EQ(box.top, 97);
  EXPECT_EQ(box.bottom, 124);
  // 10 indent, -5 first-line indent widens it, 7 from the page hook.
  EXPECT_EQ(box.left, 12);
  EXPECT_EQ(box.right, 500 - 20 - 9);
  // The page hook is asked once, for page 0.
  EXPECT_EQ(pages, std::vector<int32_t>{0});
  gPages = nullptr;
}

TEST(AdjustBordersTest, WidensForLeftAndRightPens) {
  struct Case {
    const char* name;
    int32_t word;
    int32_t left, right;
  };
  // Each side gains the spacing of 3 plus its pen, and only when that side has a pen. The low byte
  // of the word is the left pen.
  const Case cases[] = {
      {"no border word", 0, 0, 0},
      {"every side of pen 1", kAllSides, 3 + 1, 3 + 1},
      {"top and bottom only", 0x01010000, 0, 0},
      {"a left pen of 2", 0x00000002, 3 + 2, 0},
  };
  for (const Case& c : cases) {
    par_info par{};
    par.table_values[3] = c.word;
    par.table_values[4] = 3;
    int32_t left = 0;
    int32_t right = 0;
    lmAdjustBorders(&par, &left, &right);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(right, c.right) << c.name;
  }
}

TEST_F(BorderTest, LineAdjustAddsBorderSpaceAndPens) {
  // The middle paragraph's word differs from both neighbours, so it keeps its top and bottom
  // borders.
  Words(kAllSides, kOtherWord, kAllSides);
  line_build_state state{};
  state.block = &block;
  par_info par{};
  GetMemoryRecord(doc->par_list, 1, &par);
  MemoryLock lock(block.lines);
  line_segment* line = lock.As<line_segment>() + 1;
  line->descent = 4;
  rectangle part = line->bounds;
  // The line's own bounds are passed as the part rectangle, and both the line and the part are
  // expected to grow.
  lmLineAdjustProc(doc, &state, line, 1, &part, &par);
  // Above: spacing 3 + inset 2 x 2 + space before 4 + top pen 2 = 13.
  // Below: inset 2 + spacing 3 + space after 6 + bottom pen 2 = 13.
  EXPECT_EQ(state.extra_height, 26);
  EXPECT_EQ(state.extra_below, 13);
  EXPECT_EQ(line->bounds.bottom, 40 + 26);
  EXPECT_EQ(line->descent, 4 + 13);
  EXPECT_EQ(part.bottom, 40 + 26);
}

}  // namespace
}  // namespace npoveq::richtext
