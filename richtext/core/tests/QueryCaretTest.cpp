// The caret verbs on hand-made lines: text ends, line ends (a wrapped line
// and a paragraph-ending one), words, and extending the selection.
#include <gtest/gtest.h>

#include "QueryTestSupport.h"

namespace npoveq::richtext {
namespace {

class QueryCaretTest : public testing::QueryDocumentFixture {
 protected:
  void SetUp() override {
    QueryDocumentFixture::SetUp();
    // "aaaa bbbb\rcc\r": the first paragraph wraps after "aaaa ".
    SetText(u"aaaa bbbb\rcc\r");
    SetLines({{0, 0x8E00, 0, 50}, {5, 0xCC00, 0, 50}, {10, 0xCE00, 0, 30}, {13, 0x8E00, 0, 0}});
  }
  select_pair Selection() { return select_pair{Point(0).offset, Point(doc->num_selects ? 1 : 0).offset}; }
};

TEST_F(QueryCaretTest, LineEndOfAWrappedLineStaysOnIt) {
  SetInsertion(2);
  lmSetCaretPosition(ref, 3, 0);
  select_point caret = Point(0);
  EXPECT_EQ(caret.offset, 5);
  EXPECT_TRUE(caret.flags & 0x2);  // shown at the end of the first line
  EXPECT_EQ(caret.line, 0);
  EXPECT_EQ(caret.position, 50);
  EXPECT_EQ(doc->num_selects, 0);
}

TEST_F(QueryCaretTest, LineEndOfAParagraphGoesBeforeItsEnd) {
  SetInsertion(7);
  lmSetCaretPosition(ref, 3, 0);
  select_point caret = Point(0);
  EXPECT_EQ(caret.offset, 9);
  EXPECT_FALSE(caret.flags & 0x2);
  EXPECT_EQ(caret.line, 1);
}

TEST_F(QueryCaretTest, MovesByVerb) {
  struct Case {
    const char* name;
    int32_t from;
    int16_t verb;
    int32_t to;
  } cases[] = {
      {"start of text", 7, 0, 0},       {"end of text", 7, 1, 13},   {"start of line", 7, 2, 5},
      {"start of a first line", 3, 2, 0}, {"next word", 1, 4, 5},      {"next word from a space", 4, 4, 5},
      {"previous word", 7, 5, 5},       {"previous word from a start", 5, 5, 0},
      {"unknown verb", 7, 9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInsertion(c.from);
    lmSetCaretPosition(ref, c.verb, 0);
    EXPECT_EQ(Point(0).offset, c.to);
    EXPECT_EQ(doc->num_selects, 0);
  }
  // A caret shown at a line's end moves to the start of that line, shown there.
  SetInsertion(10);
  {
    MemoryLock lock(doc->selections);
    lock.As<select_point>()[0].flags = 0x1 | 0x2;
  }
  lmSetCaretPosition(ref, 2, 0);
  EXPECT_EQ(Point(0).offset, 5);
  EXPECT_EQ(Point(0).flags & 0x2, 0);
}

TEST_F(QueryCaretTest, ExtendingAtBothEnds) {
  SetInsertion(7);
  lmSetCaretPosition(ref, static_cast<int16_t>(0x8003), 0);
  EXPECT_EQ(doc->num_selects, 1);
  EXPECT_EQ(Selection().begin, 7);
  EXPECT_EQ(Selection().end, 9);
  lmSetCaretPosition(ref, static_cast<int16_t>(0x8001), 0);
  EXPECT_EQ(Selection().begin, 7);
  EXPECT_EQ(Selection().end, 13);

  SetInsertion(7);
  lmSetCaretPosition(ref, static_cast<int16_t>(0x8002), 0);
  EXPECT_EQ(Selection().begin, 5);
  EXPECT_EQ(Selection().end, 7);
  lmSetCaretPosition(ref, static_cast<int16_t>(0x8000), 0);
  EXPECT_EQ(Selection().begin, 0);
  EXPECT_EQ(Selection().end, 7);
}

TEST_F(QueryCaretTest, ExtendingFromALineStartTakesTheLineBefore) {
  SetInsertion(5);
  lmSetCaretPosition(ref, static_cast<int16_t>(0x8002), 0);
  EXPECT_EQ(Selection().begin, 0);
  EXPECT_EQ(Selection().end, 5);
}

}  // namespace
}  // namespace npoveq::richtext
