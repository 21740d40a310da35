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
      {"start of text", 7, 0, 0}, {"end of text", 7, 1, 13},
      {"start of line", 7, 2, 5}, {"start of a first line", 3, 2, 0},
      {"next word", 1, 4, 5},     {"next word from a space", 4, 4, 5},
      {"previous word", 7, 5, 5}, {"previous word from a start", 5, 5, 0},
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

TEST_F(QueryCaretTest, LineStartWalksBackOverTheLinesPieces) {
  // The second line is cut in two pieces at 7.
  SetLines(
      {{0, 0x8E00, 0, 50}, {5, 0x0C00, 0, 20}, {7, 0xC800, 20, 50}, {10, 0xCE00, 0, 30}, {13, 0x8E00, 0, 0}});
  SetInsertion(8);
  lmSetCaretPosition(ref, 2, 0);
  EXPECT_EQ(Point(0).offset, 5);
  EXPECT_EQ(Point(0).position, 0);
}

TEST_F(QueryCaretTest, NextWordFromAWordsStartGoesToItsEnd) {
  SetInsertion(5);
  lmSetCaretPosition(ref, 4, 0);
  EXPECT_EQ(Point(0).offset, 9);
}

TEST_F(QueryCaretTest, WordMovesStepOverTheLaterUnitsOfACharacter) {
  // "bbbb" as two characters of two units each.
  style_info wide{};
  style_info mask{};
  lmInitStyleMask(&mask, 0);
  wide.aux_short_1 = 1;
  mask.aux_short_1 = 0xFFFF;
  select_pair range{5, 9};
  lmSetStyleInfo(ref, &range, &wide, &mask, 0);
  // One step from 5 lands on the first character's second unit, so the
  // move goes on from the second character and ends after it.
  SetInsertion(5);
  lmSetCaretPosition(ref, 4, 0);
  EXPECT_EQ(Point(0).offset, 9);
}

TEST_F(QueryCaretTest, PreviousWordStopsWhereAControlCharacterEndsARun) {
  // A soft hyphen is a control character that does not break the word.
  SetText(
      u"ab\x1F"
      u"cd");
  SetInsertion(4);
  lmSetCaretPosition(ref, 5, 0);
  EXPECT_EQ(Point(0).offset, 3);
  SetInsertion(3);
  lmSetCaretPosition(ref, 5, 0);
  EXPECT_EQ(Point(0).offset, 0);
}

TEST_F(QueryCaretTest, ALineEdgeMoveAnchorsTheSelectionThere) {
  SetInsertion(7);
  doc->anchor = 7;
  lmSetCaretPosition(ref, 3, 0);
  EXPECT_EQ(doc->anchor, 9);
  lmSetCaretPosition(ref, 2, 0);
  EXPECT_EQ(doc->anchor, 5);
}

int16_t gCaretVerb = -1;
void RecordCaretState(lm_ref, int16_t verb) {
  if (gCaretVerb < 0) {
    gCaretVerb = verb;
  }
}

TEST_F(QueryCaretTest, AShownCaretIsTakenAwayBeforeItMoves) {
  SelectionServices services;
  services.setCursorState = RecordCaretState;
  InstallSelectionServices(&services);
  struct Case {
    const char* name;
    uint32_t attributes;
    bool range;
    int16_t first;
  } cases[] = {
      {"caret shown", 0x40000, false, 4},
      {"caret state kept", 0x8000000, false, 4},
      {"caret not shown", 0, false, 3},
      {"a range has no caret", 0x40000, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetInsertion(7);
    if (c.range) {
      MemoryLock lock(doc->selections);
      lock.As<select_point>()[1].offset = 9;
      doc->num_selects = 1;
    }
    doc->attributes = (doc->attributes & ~0x8040000u) | c.attributes;
    gCaretVerb = -1;
    lmSetCaretPosition(ref, 0, 1);
    EXPECT_EQ(gCaretVerb, c.first);
  }
  InstallSelectionServices(nullptr);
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
