// Line breaks over positions of 10 pixels per character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineBreaking.h"

namespace npoveq::richtext {
namespace {

// positions has one entry more than classes: entry i is the left edge of character i, and the last
// entry is the right edge of the text.
struct Laid {
  std::vector<int32_t> positions;
  std::vector<uint16_t> classes;
};

/// ' ' blank, '-' breaks after, '~' soft hyphen, '\r' paragraph end,
/// '\n' line end, '\f' page break, '\v' container break.
Laid Lay(const std::string& text) {
  Laid out;
  // The first character starts at 0, and each character adds 10 pixels.
  out.positions.push_back(0);
  for (char ch : text) {
    out.positions.push_back(out.positions.back() + 10);
    uint16_t c = 0;
    switch (ch) {
      case ' ': c = kClassBlank | kClassBreak; break;
      case '-': c = kClassBreak | kClassBreakAfter; break;
      case '~': c = kClassSoftHyphen; break;
      case '\r': c = kClassParEnd | kClassControl; break;
      case '\n': c = kClassLineEnd | kClassControl; break;
      case '\f': c = kClassPageBreak | kClassControl; break;
      case '\v': c = kClassContainerBreak | kClassControl; break;
      default: break;
    }
    // Any character not listed gets class 0, an ordinary character.
    out.classes.push_back(c);
  }
  return out;
}

TEST(LineBreakingTest, FirstLineOfPlainText) {
  struct Case {
    const char* name;
    std::string text;
    int32_t maxWidth;
    uint32_t attributes;
    int32_t end;
    int32_t right;
    uint16_t flags;
  };
  // Traces: in "abc def" at 50, 'd' spans 40..50 and 'e' crosses the edge, so the line ends after
  // the blank at 4 with right 40. In "abcd efgh" at 90, 'h' ends exactly at 90 and the line still
  // breaks at 5. In "ab" at 5, 'a' alone (0..10) forms the line. In "abcd   ef", all three blanks
  // stay on the line, so it reaches 70.
  const Case cases[] = {
      {"breaks before the word that crosses the edge", "abc def", 50, 0, 4, 40, 0},
      {"a line reaching the edge exactly breaks", "abcd efgh", 90, 0, 5, 50, 0},
      {"an over-wide word is cut before the overflow", "abcdefgh", 50, 0, 4, 40, 0},
      {"a character wider than the line still forms a line", "ab", 5, 0, 1, 10, 0},
      {"blanks hang past the edge", "abcd   ef", 50, 0, 7, 70, 0},
      {"breaks after a hyphen", "ab-cdef", 50, 0, 3, 30, 0},
      {"breaks at a soft hyphen, which shows", "ab~cdef", 50, 0, 3, 30, 0x0100},
      {"no hyphenation cuts the word instead", "ab~cdef", 50, kAttrNoHyphenation, 5, 40, 0},
      {"a soft hyphen inside a line takes no room", "ab~c", 100, 0, 4, 30, 0},
      {"a paragraph end belongs to its line", "ab\rcd", 100, 0, 3, 20, 0x4000},
      {"a line end ends the line", "ab\ncd", 100, 0, 3, 20, 0x2000},
      {"a page break ends the line", "ab\fcd", 100, 0, 3, 20, 0x0004},
      {"a container break ends the line", "ab\vcd", 100, 0, 3, 20, 0x0008},
      {"paired: a lone line end does not end a line", "ab\ncd", 100, kAttrPairLineEnds, 5, 40, 0},
      {"paired: a line end after a paragraph end joins it", "ab\r\ncd", 100, kAttrPairLineEnds, 4, 20, 0x6000},
      {"no wrapping runs to the line end", "abcdefgh", 50, kAttrNoWrap, 8, 80, 0},
      {"text that fits ends with the block", "abc", 100, 0, 3, 30, 0},
  };
  for (const Case& c : cases) {
    const Laid laid = Lay(c.text);
    const LineBreak line = BreakLine(laid.positions.data(), laid.classes.data(), 0,
                                     static_cast<int32_t>(c.text.size()), c.maxWidth, c.attributes, 0);
    EXPECT_EQ(line.end, c.end) << c.name;
    EXPECT_EQ(line.right, c.right) << c.name;
    EXPECT_EQ(line.flags, c.flags) << c.name;
  }
}

/// Every line of a paragraph, as (start, end) pairs.
std::vector<std::pair<int32_t, int32_t>> AllLines(const std::string& text, int32_t maxWidth) {
  const Laid laid = Lay(text);
  std::vector<std::pair<int32_t, int32_t>> lines;
  const auto count = static_cast<int32_t>(text.size());
  // Each line starts where the one before it ended, until the text is used up.
  for (int32_t start = 0; start < count;) {
    const LineBreak line = BreakLine(laid.positions.data(), laid.classes.data(), start, count, maxWidth, 0, 0);
    EXPECT_GT(line.end, start) << "every line consumes text";
    // A line that consumes nothing stops the loop, so a failing break cannot loop forever.
    if (line.end <= start) break;
    lines.emplace_back(start, line.end);
    start = line.end;
  }
  return lines;
}

TEST(LineBreakingTest, ParagraphsWrapIntoLinesThatAlwaysAdvance) {
  using Lines = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(AllLines("the quick brown fox", 100), (Lines{{0, 10}, {10, 19}}));
  // At 30, a third character would end exactly on the edge, so every line holds two characters.
  EXPECT_EQ(AllLines("abcdefghij", 30), (Lines{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
  // At width 1, every character is too wide, yet each one still forms a line of its own.
  EXPECT_EQ(AllLines("abc", 1), (Lines{{0, 1}, {1, 2}, {2, 3}}));
  // The second paragraph end forms a line of its own, 3..4.
  EXPECT_EQ(AllLines("ab\r\rcd", 100), (Lines{{0, 3}, {3, 4}, {4, 6}}));
}

TEST(LineBreakingTest, BreaksLaterPartsOfACharacterNever) {
  Laid laid = Lay("abcdef");
  // With 'e' marked as a later part, 'd' and 'e' cannot be split. The cut that would fall at 4, as
  // in "abcdefgh", moves back to 3.
  laid.classes[4] = kClassLaterPart;  // "de" is one character
  const LineBreak line = BreakLine(laid.positions.data(), laid.classes.data(), 0, 6, 50, 0, 0);
  EXPECT_EQ(line.end, 3);
}

TEST(LineBreakingTest, LineHeightsFollowStyleAndParagraph) {
  style_info style{};
  style.ascent = 16;
  style.descent = 4;
  style.leading = 2;
  par_info par{};
  struct Case {
    const char* name;
    int32_t aboveExtra, shift, extraLeading, minimum, exact;
    int32_t height, descent;
  };
  // Plain: 16 + 4 + 2 gives height 22 and descent 4 + 2 = 6. A shift of 5 adds 5 to both the
  // height and the descent, and -3 takes 3 from each. Extra leading of 4 gives 26 and 10. A
  // minimum of 25 raises only the height. An exact height of 30 drops the leading, so the descent
  // is back to 4.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0, 22, 6},
      {"above extra raises the ascent", 3, 0, 0, 0, 0, 25, 6},
      {"a positive shift adds leading", 0, 5, 0, 0, 0, 27, 11},
      {"a negative shift takes leading and descent", 0, -3, 0, 0, 0, 17, 1},
      {"extra leading", 0, 0, 4, 0, 0, 26, 10},
      {"minimum height", 0, 0, 0, 25, 0, 25, 6},
      {"a taller line ignores the minimum", 0, 0, 0, 10, 0, 22, 6},
      {"exact height drops the leading", 0, 0, 0, 0, 30, 30, 4},
  };
  for (const Case& c : cases) {
    style.aux_long_3 = c.aboveExtra;
    style.aux_long_4 = c.shift;
    par.aux_par_long_3 = c.extraLeading;
    par.aux_par_long_4 = c.minimum;
    par.aux_par_long_5 = c.exact;
    const LineHeight h = MeasureLineHeight(style, &par);
    EXPECT_EQ(h.height, c.height) << c.name;
    EXPECT_EQ(h.descent, c.descent) << c.name;
  }
  // Without a paragraph, the style alone gives the plain height of 22.
  EXPECT_EQ(MeasureLineHeight(style, nullptr).height, 22);  // no paragraph: the style alone
}

}  // namespace
}  // namespace npoveq::richtext
