// A line whose last piece is hidden text carries no last-piece flag: the
// queries that look for a line's end must stop where the next line begins,
// not run on into it (caret moves, line bounds, line rectangles, line
// numbers, the lines an edit invalidates).
#include <gtest/gtest.h>

#include <string>

#include "QueryTestSupport.h"

namespace npoveq::richtext {
namespace {

constexpr uint16_t kDown = 31;

class QueryHiddenLineEndTest : public testing::QueryDocumentFixture {
 protected:
  void SetUp() override {
    QueryDocumentFixture::SetUp();
    // "abc" + hidden "xy" on row 0 (the hidden piece ends the line without
    // 0x8000), "def" on row 20, "gh\r" on row 40, the empty last line on 60.
    SetText(u"abcxydefgh\r");
    SetLines({{0, 0x0E00, 0, 30},
              {3, 0x0802, 30, 30},
              {5, 0x8C00, 0, 30},
              {8, 0xCC00, 0, 30},
              {11, 0x8E00, 0, 0}});
  }
};

TEST_F(QueryHiddenLineEndTest, TheLineEndCaretStaysOnTheLine) {
  SetInsertion(1);
  lmSetCaretPosition(ref, 3, 0);
  const select_point caret = Point(0);
  EXPECT_EQ(caret.offset, 5);
  EXPECT_TRUE(caret.flags & 0x2);  // shown at the end of the first line
  EXPECT_EQ(caret.line, 1);
}

TEST_F(QueryHiddenLineEndTest, DownGoesToTheNextLineNotTheOneAfter) {
  SetInsertion(1);
  const char16_t key = kDown;
  lmInsert(ref, reinterpret_cast<const uint16_t*>(&key), 1, -1, 0, 0, 0);
  EXPECT_EQ(lmCurrentInsertion(doc), 6);
}

TEST_F(QueryHiddenLineEndTest, LineBoundsAndRectanglesCoverOneLine) {
  std::vector<line_segment> lines = Lines();
  rectangle bounds;
  EXPECT_EQ(lmLineBounds(&lines[0], &bounds), 0x0802);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.bottom, 20);

  struct Case {
    uint16_t piece;
    int32_t top, bottom;
  };
  const Case cases[] = {{0, 0, 20}, {1, 0, 20}, {2, 20, 40}};
  text_block block = Block();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    select_point point{};
    point.offset = lines[c.piece].offset;
    point.line = c.piece;
    rectangle line{};
    int16_t descent = 0;
    lmRectFromSelection(doc, &block, &point, &line, &descent);
    EXPECT_EQ(line.top, c.top);
    EXPECT_EQ(line.bottom, c.bottom);
  }
}

TEST_F(QueryHiddenLineEndTest, LineNumbersCountTheLineOnce) {
  SetCounts(0, 4, 2, 0, 0);
  doc->attributes |= 0x20;
  const int32_t cases[][2] = {{1, 1}, {4, 1}, {5, 2}, {6, 2}, {9, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(lmOffsetToLineNum(ref, c[0], 0), c[1]);
  }
  int32_t begin = 0;
  int32_t end = 0;
  lmLineNumToOffset(ref, 2, &begin, &end);
  EXPECT_EQ(begin, 5);
  EXPECT_EQ(end, 7);  // its last character
}

TEST_F(QueryHiddenLineEndTest, AnEditInTheNextLineInvalidatesFromThatLine) {
  text_block block = Block();
  EXPECT_EQ(lmInvalTextBlock(doc, &block, 6, 1), 5);
  std::vector<line_segment> lines = Lines();
  EXPECT_TRUE(lines[1].flags & 0x0800) << "the hidden piece ends the line above";
  EXPECT_FALSE(lines[2].flags & 0x0800);
  EXPECT_TRUE(lines[3].flags & 0x0800) << "the line after the edited one";
}

}  // namespace
}  // namespace npoveq::richtext
