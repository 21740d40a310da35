// Line and paragraph numbering, ranges and bounds, and the word,
// control-word, line and paragraph around an offset.
#include <gtest/gtest.h>

#include "QueryTestSupport.h"

namespace npoveq::richtext {
namespace {

// Tests that call Lay get its four-line layout; the others set their own text, and where they ask
// for line numbers they set the same attribute bit themselves, since the numbering queries answer
// 0 without it.
class LineQueriesTest : public testing::QueryDocumentFixture {
 protected:
  // "aaaa bbbb\rcc\r": a wrapped first paragraph of two lines, a second
  // paragraph, and the empty line after the last paragraph end.
  void Lay() {
    // The space is at 4, the first \r at 9, "cc" at 10 and 11, the last \r at 12, and the text
    // ends at 13; the SetLines entries start lines at 0, 5, 10 and 13.
    SetText(u"aaaa bbbb\rcc\r");
    SetLines({{0, 0x8E00, 0, 50}, {5, 0xCC00, 0, 50}, {10, 0xCE00, 0, 30}, {13, 0x8E00, 0, 0}});
    SetCounts(0, 4, 3, 0, 0);
    doc->attributes |= 0x20;
  }
};

TEST_F(LineQueriesTest, CountingOffAnswersNothing) {
  Lay();
  // Clearing the bit that Lay set makes every count, number and range come back as 0, whatever the
  // offset.
  doc->attributes &= ~0x20u;
  EXPECT_EQ(lmNumLines(ref), 0);
  EXPECT_EQ(lmNumPars(ref), 0);
  EXPECT_EQ(lmOffsetToLineNum(ref, 7, 0), 0);
  EXPECT_EQ(lmOffsetToParNum(ref, 7), 0);
  int32_t begin = -1;
  int32_t end = -1;
  lmLineNumToOffset(ref, 2, &begin, &end);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 0);
  lmParNumToOffset(ref, 2, &begin, &end);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 0);
}

TEST_F(LineQueriesTest, OffsetsToNumbers) {
  Lay();
  EXPECT_EQ(lmNumLines(ref), 4);
  EXPECT_EQ(lmNumPars(ref), 3);
  struct Case {
    int32_t offset;
    int16_t bias;
    int32_t line, par;
  } cases[] = {
      {0, 0, 1, 1}, {4, 0, 1, 1},  {5, 0, 2, 1},  // a line's start belongs to it...
      {5, 1, 1, 1},                               // ...or, with the bias, to the line before
      {9, 0, 2, 1}, {10, 0, 3, 2}, {12, 0, 3, 2}, {13, 0, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(lmOffsetToLineNum(ref, c.offset, c.bias), c.line);
    EXPECT_EQ(lmOffsetToParNum(ref, c.offset), c.par);
  }
  SetInsertion(10);
  EXPECT_EQ(lmOffsetToLineNum(ref, -1, 0), 3);
}

TEST_F(LineQueriesTest, NumbersToRangesAndBounds) {
  Lay();
  struct Case {
    int32_t number;
    bool line;
    int32_t begin, end;
  } cases[] = {
      {1, true, 0, 4},  {2, true, 5, 9},    {3, true, 10, 12}, {4, true, 13, 13},
      {1, false, 0, 9}, {2, false, 10, 12}, {0, true, 0, 0},  // numbers count from 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.number << (c.line ? " line" : " paragraph"));
    int32_t begin = -1;
    int32_t end = -1;
    if (c.line) {
      lmLineNumToOffset(ref, c.number, &begin, &end);
    } else {
      lmParNumToOffset(ref, c.number, &begin, &end);
    }
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(end, c.end);
  }
  rectangle r{};
  EXPECT_EQ(lmLineNumToBounds(ref, 2, 0, 0, &r), 1);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_EQ(lmParNumToBounds(ref, 1, 0, 0, &r), 1);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 40);
}

// What the installed lmTextRect was last asked.
struct TextRectCall {
  select_pair range{-1, -1};
  int16_t inWindow = -1;
  int16_t scaled = -1;
};
TextRectCall lastTextRect;

// Records its arguments and returns a fixed rectangle, so a test sees both what the bounds queries
// pass on and that they hand back the service's rectangle.
int16_t RecordTextRect(lm_ref, const select_pair* range, int16_t in_window, int16_t scaled, rectangle* r) {
  lastTextRect = TextRectCall{*range, in_window, scaled};
  *r = rectangle{1, 2, 3, 4};
  return 1;
}

TEST_F(LineQueriesTest, BoundsPassTheOptionsOnToTheTextRectangle) {
  Lay();
  SelectionServices services;
  services.textRect = RecordTextRect;
  InstallSelectionServices(&services);
  struct Case {
    bool line;
    int16_t inWindow, scaled;
    select_pair range;
  } cases[] = {
      {true, 1, 0, {5, 9}},
      {true, 0, 1, {5, 9}},
      {false, 1, 1, {0, 8}},  // a paragraph's range ends before its last character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.line ? "line " : "paragraph ") << c.inWindow << c.scaled);
    rectangle r{};
    int16_t found = c.line ? lmLineNumToBounds(ref, 2, c.inWindow, c.scaled, &r)
                           : lmParNumToBounds(ref, 1, c.inWindow, c.scaled, &r);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(lastTextRect.inWindow, c.inWindow);
    EXPECT_EQ(lastTextRect.scaled, c.scaled);
    EXPECT_EQ(lastTextRect.range.begin, c.range.begin);
    EXPECT_EQ(lastTextRect.range.end, c.range.end);
    // 3 is the bottom that RecordTextRect wrote, not the 40 the same line query gave without the
    // service.
    EXPECT_EQ(r.bottom, 3);
  }
  InstallSelectionServices(nullptr);
}

TEST_F(LineQueriesTest, NumbersRunOnAcrossBlocks) {
  // The blocks hold "ab\r", "cd\r" and "ef\r"; each block's SetLines offsets count from its own
  // start, so block 2's entry at 3 is the empty last line at 9.
  SetText(u"ab\rcd\ref\r");
  SplitBlocks({3, 6});
  SetLines({{0, 0xCE00, 0, 30}}, 0);
  SetLines({{0, 0xCE00, 0, 30}}, 1);
  SetLines({{0, 0xCE00, 0, 30}, {3, 0x8E00, 0, 0}}, 2);
  SetCounts(0, 1, 1, 0, 0);
  SetCounts(1, 1, 1, 1, 1);
  SetCounts(2, 2, 2, 2, 2);
  doc->attributes |= 0x20;
  EXPECT_EQ(lmNumLines(ref), 4);
  EXPECT_EQ(lmOffsetToLineNum(ref, 4, 0), 2);
  EXPECT_EQ(lmOffsetToLineNum(ref, 7, 0), 3);
  EXPECT_EQ(lmOffsetToParNum(ref, 7), 3);
  int32_t begin = 0;
  int32_t end = 0;
  lmLineNumToOffset(ref, 3, &begin, &end);
  EXPECT_EQ(begin, 6);
  EXPECT_EQ(end, 8);
  lmParNumToOffset(ref, 2, &begin, &end);
  EXPECT_EQ(begin, 3);
  EXPECT_EQ(end, 6);  // the block's last paragraph ends with the block
}

TEST_F(LineQueriesTest, WordsAroundAnOffset) {
  // The comma is at 5, the blank after it at 6, "world" at 7 to 11, two blanks at 12 and 13,
  // "again" at 14 to 18, the \r at 19, and the text ends at 20.
  SetText(u"hello, world  again\r");
  struct Case {
    const char* name;
    int32_t offset;
    int16_t leftBias, trailing;
    int32_t begin, end;
  } cases[] = {
      {"inside a word", 2, 0, 0, 0, 5},
      {"with trailing blanks", 8, 0, 1, 7, 14},
      {"empty word takes the character after", 6, 0, 0, 6, 7},
      {"empty word with the left bias takes the one before", 6, 1, 0, 5, 6},
      {"at the text end", 20, 1, 0, 19, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t begin = -1;
    int32_t end = -1;
    // From 8 with trailing set, "world" takes its two blanks: 7..14; at 6, a blank, the word is
    // empty, so the result is the next character, or with the left bias the comma at 5.
    lmFindWord(ref, c.offset, &begin, &end, c.leftBias, c.trailing);
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(end, c.end);
  }
  int32_t begin = -1;
  int32_t end = -1;
  // From 9 the control word covers the whole text, so neither the comma nor the blanks end it.
  lmFindCtlWord(ref, 9, &begin, &end, 0);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 20);  // the control character that ends it is included
}

TEST_F(LineQueriesTest, EmptyDocumentHasAnEmptyWord) {
  int32_t begin = -1;
  int32_t end = -1;
  // No text is set here, so offset 0 gives the empty range 0..0 even with the left bias.
  lmFindWord(ref, 0, &begin, &end, 1, 0);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 0);
  doc->attributes |= 0x20;
  EXPECT_EQ(lmOffsetToLineNum(ref, 0, 0), 1) << "even no text is on line 1";
}

TEST_F(LineQueriesTest, AWordOfADoubleUnitStyleIsOneCharacter) {
  SetText(u"abcdefgh");
  style_info wide{};
  style_info mask{};
  lmInitStyleMask(&mask, 0);
  wide.aux_short_1 = 1;
  mask.aux_short_1 = 0xFFFF;
  // The style covers units 2 to 5; offset 5 lies in the pair 4..5, and the word found is exactly
  // that pair.
  select_pair range{2, 6};
  lmSetStyleInfo(ref, &range, &wide, &mask, 0);
  int32_t begin = -1;
  int32_t end = -1;
  lmFindWord(ref, 5, &begin, &end, 0, 0);
  EXPECT_EQ(begin, 4);
  EXPECT_EQ(end, 6);
}

TEST_F(LineQueriesTest, ParagraphsAndTheirHiddenEnds) {
  SetText(u"one\rtwo\rthree");
  struct Case {
    int32_t offset, begin, end;
  } cases[] = {{0, 0, 4}, {5, 4, 8}, {4, 4, 8}, {10, 8, 13}, {13, 8, 13}};
  // The \r characters are at 3 and 7 and "three" is at 8 to 12; lmFindPar includes the \r, and
  // offset 4, a paragraph's first character, belongs to the paragraph it starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    int32_t begin = -1;
    int32_t end = -1;
    lmFindPar(ref, c.offset, &begin, &end);
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(end, c.end);
  }
  select_pair range{5, 0};
  // A range beginning at 4, a paragraph start, answers 1 and one at 5 answers 0; with nullptr the
  // insertion point is used, and offset 0 counts as a start.
  EXPECT_EQ(lmParBoundaryProc(doc, &range), 0);
  range = select_pair{4, 0};
  EXPECT_EQ(lmParBoundaryProc(doc, &range), 1);
  SetInsertion(4);
  EXPECT_EQ(lmParBoundaryProc(doc, nullptr), 1);
  SetInsertion(5);
  EXPECT_EQ(lmParBoundaryProc(doc, nullptr), 0);
  SetInsertion(0);
  EXPECT_EQ(lmParBoundaryProc(doc, nullptr), 1);

  // A hidden paragraph end does not end its paragraph.
  style_info hidden{};
  style_info mask{};
  lmInitStyleMask(&mask, 0);
  hidden.styles[LM_STYLE_HIDDEN] = 1;
  mask.styles[LM_STYLE_HIDDEN] = -1;
  select_pair end{3, 4};
  // Hiding the \r at 3 joins the first two paragraphs, so offset 5 now finds 0..8.
  lmSetStyleInfo(ref, &end, &hidden, &mask, 0);
  int32_t begin = -1;
  int32_t stop = -1;
  lmFindPar(ref, 5, &begin, &stop);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(stop, 8);

  // Nor does one of a style whose class says it ends no paragraph.
  style_info noEnd{};
  // The mask is reset so that it drops the hidden flag and the next call changes only class_bits,
  // leaving the \r at 3 hidden.
  lmInitStyleMask(&mask, 0);
  noEnd.class_bits = 0x100;
  mask.class_bits = 0xFFFFFFFF;
  end = select_pair{7, 8};
  lmSetStyleInfo(ref, &end, &noEnd, &mask, 0);
  lmFindPar(ref, 5, &begin, &stop);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(stop, 13);
}

TEST_F(LineQueriesTest, TheLineAroundAnOffset) {
  Lay();
  struct Case {
    int32_t offset, begin, end;
  } cases[] = {{0, 0, 5}, {7, 5, 10}, {10, 10, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    int32_t begin = -1;
    int32_t end = -1;
    // Unlike lmLineNumToOffset, lmFindLine runs up to the next line's start with the trailing
    // blank or \r included: 0..5 and 5..10.
    lmFindLine(ref, c.offset, &begin, &end);
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
}  // namespace npoveq::richtext
