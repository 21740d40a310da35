// Queries over text laid out by pagination on the "Fixed Test" face (every
// character 10 pixels wide, lines of 20 characters in a page 200 wide):
// caret verbs on a wrapped line and on a paragraph's last line, character
// rectangles, and line numbers.
#include <gtest/gtest.h>

#include <string>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

class QueryLayoutTest : public testing::FixedFaceDocumentFixture {
 protected:
  void SetUp() override {
    FixedFaceDocumentFixture::SetUp();
    const rectangle page{0, 0, 1000, 200};
    lmSetShapeRect(doc->page_area, &page);
    // The first paragraph wraps after "dddd ".
    SetText(u"aaaa bbbb cccc dddd eeee ffff\rgg\r");
    lmInvalCharLocs(doc);
    text_block* block = lmFindTextBlock(doc, 0, nullptr, 0, 1);
    block->flags |= LM_BLOCK_REBUILD;
    lmPaginateBlock(doc, block, nullptr, 1);
    UnuseMemory(doc->text_blocks);
    doc->attributes |= 0x20;
  }
  select_point Caret() {
    select_point point;
    GetMemoryRecord(doc->selections, 0, &point);
    return point;
  }
  int32_t Height() {
    style_info style;
    GetMemoryRecord(doc->style_list, 0, &style);
    return style.ascent + style.descent + style.leading;
  }
};

TEST_F(QueryLayoutTest, LineEndOfAWrappedLineAndOfAParagraph) {
  SetInsertion(2);
  lmSetCaretPosition(ref, 3, 0);
  EXPECT_EQ(Caret().offset, 20);
  EXPECT_TRUE(Caret().flags & 0x2);

  SetInsertion(22);
  lmSetCaretPosition(ref, 3, 0);
  EXPECT_EQ(Caret().offset, 29);  // before the paragraph end
  EXPECT_FALSE(Caret().flags & 0x2);

  SetInsertion(25);
  lmSetCaretPosition(ref, 2, 0);
  EXPECT_EQ(Caret().offset, 20);
}

TEST_F(QueryLayoutTest, CharacterRectanglesAndLineNumbers) {
  rectangle r{};
  lmCharacterRect(ref, 21, 0, 0, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.top, Height());
  EXPECT_EQ(r.bottom, 2 * Height());

  EXPECT_EQ(lmOffsetToLineNum(ref, 21, 0), 2);
  EXPECT_EQ(lmOffsetToLineNum(ref, 20, 1), 1);
  EXPECT_EQ(lmOffsetToParNum(ref, 31), 2);
  int32_t begin = -1;
  int32_t end = -1;
  lmLineNumToOffset(ref, 1, &begin, &end);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 19);
  lmFindLine(ref, 25, &begin, &end);
  EXPECT_EQ(begin, 20);
  EXPECT_EQ(end, 30);
}

}  // namespace
}  // namespace npoveq::richtext::windows
