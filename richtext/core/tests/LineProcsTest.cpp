// Line boundaries in a block's line list and the page-break rule.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

using LineProcsTest = testing::DocumentFixture;

TEST_F(LineProcsTest, LineBoundaryFindsTheLineOfAPiece) {
  SetText(u"abcdefgh");
  text_block block = Block();
  SetLineStarts(block, {{0, 0x0E00}, {3, 0x8800}, {5, 0x8C00}, {8, 0xFFFF}});
  struct Case {
    int16_t piece;
    int16_t first;
    int32_t pieces;
    uint16_t start, end;
  };
  // The closing record counts as a line of one piece from 8 to 8.
  const Case cases[] = {{0, 0, 2, 0, 5}, {1, 0, 2, 0, 5}, {2, 2, 1, 5, 8}, {3, 3, 1, 8, 8}};
  for (const Case& c : cases) {
    int16_t index = c.piece;
    // The sentinel makes an output that is never written fail the check.
    uint16_t start = 0xEEEE, end = 0xEEEE;
    EXPECT_EQ(lmLineBoundary(doc, &block, &index, &start, &end), c.pieces) << "piece " << c.piece;
    EXPECT_EQ(index, c.first) << "piece " << c.piece;
    EXPECT_EQ(start, c.start) << "piece " << c.piece;
    EXPECT_EQ(end, c.end) << "piece " << c.piece;
  }
  int16_t index = 1;
  // Null start and end pointers are accepted; only the piece count is returned.
  EXPECT_EQ(lmLineBoundary(doc, &block, &index, nullptr, nullptr), 2);

  // A block not laid out yet has no line records: no line, nothing read.
  SetMemorySize(block.lines, 0);
  index = 3;
  uint16_t start = 0xEEEE, end = 0xEEEE;
  // An empty line list yields 0 and zeroes all three outputs.
  EXPECT_EQ(lmLineBoundary(doc, &block, &index, &start, &end), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
}

TEST_F(LineProcsTest, PageBreaksFollowBreakCharactersAndParagraphFormats) {
  SetText(u"ab\rcd");
  struct Case {
    const char* name;
    uint32_t docAttributes;
    uint16_t classWord;
    uint16_t previous;
    int32_t offset;
    uint32_t table;
    int16_t breaks;
  };
  const Case cases[] = {
      {"never without paginating or repeating", 0, 0x0004, 0x0004, 3, 0, 0},
      {"after a page break", LM_DOCINFO_PAGINATE, 0, 0x0004, 3, 0, 1},
      {"after a container break", LM_DOCINFO_REPEAT_DOWN, 0, 0x0008, 3, 0, 1},
      {"inside a paragraph", LM_DOCINFO_PAGINATE, 0x0004, 0x8000, 3, 0, 0},
      {"in a table", LM_DOCINFO_PAGINATE, 0x0004, 0xC000, 3, 1, 0},
      {"at the text start", LM_DOCINFO_PAGINATE, 0x0004, 0xC000, 0, 0, 0},
      {"a paragraph asking for it", LM_DOCINFO_PAGINATE, 0x0004, 0xC000, 3, 0, 1},
      {"a paragraph not asking", LM_DOCINFO_PAGINATE, 0x0001, 0xC000, 3, 0, 0},
  };
  for (const Case& c : cases) {
    // Both the document attributes and the first paragraph's class word are rewritten on each
    // case.
    doc->info.attributes = c.docAttributes;
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()->class_word = c.classWord;
    }
    // A fresh state for every case, with only the table field set.
    line_build_state state{};
    state.table = c.table;
    EXPECT_EQ(lmShouldBreakPage(doc, &state, c.previous, c.offset), c.breaks) << c.name;
  }
}

TEST_F(LineProcsTest, DefaultHooksLeaveTheLineAlone) {
  line_build_state state{};
  line_segment piece{};
  const uint16_t text[] = {'a', 'b'};
  // The default parse takes all characters offered, here 2.
  EXPECT_EQ(lmLineParse(doc, &state, text, &piece, 0, 2), 2);
  lmInitLineProc(doc, &state, 1);
  rectangle r{1, 2, 3, 4};
  lmPageModify(doc, 0, &r);
  // The default page hook leaves the rectangle's bottom at 3.
  EXPECT_EQ(r.bottom, 3);
}

TEST_F(LineProcsTest, RealDescentIsTheGreatestOnTheLine) {
  SetText(u"abcdefghij");
  SetMemorySize(doc->style_list, 2);
  {
    MemoryLock styles(doc->style_list);
    style_info* style = styles.As<style_info>();
    // Style 1 starts as a copy of style 0, so only its descent and leading differ.
    style[1] = style[0];
    style[0].descent = 4;
    style[0].leading = 0;
    style[1].descent = 9;
    style[1].leading = 3;
  }
  SetMemorySize(doc->style_runs, 3);
  {
    MemoryLock runs(doc->style_runs);
    runs.As<style_run>()[0] = style_run{0, 0, 0};
    // Characters 0 to 4 use style 0, and from 5 on they use style 1.
    runs.As<style_run>()[1] = style_run{5, 1, 0};
    runs.As<style_run>()[2] = style_run{doc->text_size + 2, 0xFFFF, 0};
  }
  text_block block = Block();
  line_segment lines[4]{};
  lines[0].flags = 0x8C00;  // "abc"
  lines[1].offset = 3;
  lines[1].flags = 0x0C00;  // "de" and "fghij" on one line
  lines[2].offset = 5;
  lines[2].flags = 0x8800;
  lines[3].offset = 10;
  lines[3].flags = 0xFFFF;
  style_walk walk{};
  lmPrepareStyleWalk(doc, 7, &walk, 0);
  // The line of pieces 1 and 2 spans offsets 3 to 10 across both styles. Its largest descent plus
  // leading is 9 + 3 = 12, from style 1.
  EXPECT_EQ(lmGetLineRealDescent(&block, &lines[2], &walk), 12);
  // The caller's walk is left at the offset it was prepared for.
  EXPECT_EQ(walk.offset, 7);
  // "abc" lies wholly in style 0, so its descent is 4 + 0.
  EXPECT_EQ(lmGetLineRealDescent(&block, &lines[0], &walk), 4);
  EXPECT_EQ(walk.offset, 7);
  lmPrepareStyleWalk(doc, 0, nullptr, 0);
}

}  // namespace
}  // namespace npoveq::richtext
