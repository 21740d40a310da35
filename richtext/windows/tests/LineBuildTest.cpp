// Plain paragraphs built into lines on the "Fixed Test" face: at 20 points
// and 72 dpi every character advances 10 pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "LineBuild.h"
#include "LinesInArea.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

// Lets EXPECT_EQ compare rectangles field by field: the two are equal only when all four edges
// match.
inline bool operator==(const rectangle& a, const rectangle& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
// gtest calls this to print a rectangle in a failure message, naming each edge.
inline void PrintTo(const rectangle& r, std::ostream* os) {
  *os << "{top " << r.top << ", left " << r.left << ", bottom " << r.bottom << ", right " << r.right << "}";
}

namespace npoveq::richtext::windows {
namespace {

// SetUp reads style record 0 into style, the face metrics that the expected line heights are
// computed from.
class LineBuildTest : public testing::FixedFaceDocumentFixture {
 protected:
  void SetUp() override {
    FixedFaceDocumentFixture::SetUp();
    GetMemoryRecord(doc->style_list, 0, &style);
  }
  struct Built {
    text_block block;
    std::vector<line_segment> lines;  // the closing record included
  };
  // Sets the text and invalidates the character positions, so they are measured again. It then
  // builds the first text block into the given area, and copies every line record out through a
  // lock, so the test never keeps the memory locked.
  Built Build(const std::u16string& text, const rectangle& area) {
    SetText(text);
    lmInvalCharLocs(doc);
    Built out{};
    GetMemoryRecord(doc->text_blocks, 0, &out.block);
    // EXPECT rather than ASSERT: a failed build still copies out whatever line list the block has.
    EXPECT_GT(BuildPlainLines(doc, &out.block, area, true), 0);
    out.lines.resize(static_cast<size_t>(GetMemorySize(out.block.lines)));
    MemoryLock lock(out.block.lines);
    std::copy_n(lock.As<line_segment>(), out.lines.size(), out.lines.begin());
    return out;
  }
  /// Builds the document's one block into the page area made of the
  /// containers (the first also gives the page's bounds when it is alone).
  Built BuildIn(const std::vector<rectangle>& containers) {
    // Unlike Build, this leaves the text alone and builds through the document's page area. The
    // first container sets the shape and each later one is added to it.
    lmSetShapeRect(doc->page_area, &containers[0]);
    for (size_t i = 1; i < containers.size(); ++i) lmAddRectToShape(doc->page_area, &containers[i]);
    lmInvalCharLocs(doc);
    Built out{};
    GetMemoryRecord(doc->text_blocks, 0, &out.block);
    EXPECT_GT(BuildBlockLines(doc, &out.block), 0);
    out.lines.resize(static_cast<size_t>(GetMemorySize(out.block.lines)));
    MemoryLock lock(out.block.lines);
    std::copy_n(lock.As<line_segment>(), out.lines.size(), out.lines.begin());
    return out;
  }
  /// Gives [begin, end) the fields that change sets (in a style and its mask).
  template <typename Change>
  void StyleRange(int32_t begin, int32_t end, Change change) {
    // Starts from the face's style, so fields the change does not touch keep the face's values.
    // The mask is cleared first, so lmSetStyleInfo applies only the fields the change marks.
    style_info values = style;
    style_info mask;
    lmInitStyleMask(&mask, 0);
    change(values, mask);
    const select_pair range{begin, end};
    lmSetStyleInfo(ref, &range, &values, &mask, 0);
  }
  /// Marks [begin, end) hidden (the document hides hidden text when asked).
  void HideRange(int32_t begin, int32_t end) {
    // Sets the hidden style in both the values and the mask, so only that field changes over the
    // range.
    StyleRange(begin, end, [](style_info& v, style_info& m) {
      v.styles[LM_STYLE_HIDDEN] = 1;
      m.styles[LM_STYLE_HIDDEN] = 1;
    });
  }
  template <typename Change>
  void ChangePar(Change change) {
    // Edits the first paragraph record in place; the lock is released when the function returns.
    MemoryLock pars(doc->par_list);
    change(*pars.As<par_info>());
  }
  // Reads a character from the control-character table. The tests use 0 as the paragraph end, 1 as
  // a line end, 2 as a tab, 3 as a soft hyphen, and 5 and 6 as page and container breaks.
  char16_t Ctl(int index) const { return static_cast<char16_t>(globals->ctl_chars[index]); }
  // For the fixed face this is 16 + 4 + 0 = 20 pixels.
  int32_t Height() const { return style.ascent + style.descent + style.leading; }
  style_info style{};  // the face's metrics
};

// Room for six characters per line; only the reset test uses it.
const rectangle kWide{.top = 0, .left = 0, .bottom = 1000, .right = 60};

struct Expected {
  uint16_t offset;
  uint16_t flags;
  int32_t left, right;
};

void ExpectLines(const std::vector<line_segment>& lines, const std::vector<Expected>& expected, int32_t top,
                 int32_t height) {
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    const line_segment& l = lines[i];
    EXPECT_EQ(l.offset, expected[i].offset) << "line " << i;
    EXPECT_EQ(l.flags, expected[i].flags) << "line " << i;
    const int32_t t = top + static_cast<int32_t>(i) * height;
    EXPECT_EQ(
        l.bounds,
        (rectangle{.top = t, .left = expected[i].left, .bottom = t + height, .right = expected[i].right}))
        << "line " << i;
  }
  EXPECT_EQ(lines.back().flags, 0xFFFF);
}

struct ExpectedPiece {
  uint16_t offset;
  uint16_t flags;
  rectangle bounds;
};

/// Every record of the line list, the closing one included.
void ExpectPieces(const std::vector<line_segment>& lines, const std::vector<ExpectedPiece>& expected) {
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(lines[i].offset, expected[i].offset);
    EXPECT_EQ(lines[i].flags, expected[i].flags);
    EXPECT_EQ(lines[i].bounds, expected[i].bounds);
  }
}

TEST_F(LineBuildTest, FixedFaceMetrics) {
  EXPECT_EQ(style.ascent, 16);
  EXPECT_EQ(style.descent, 4);
  EXPECT_EQ(style.leading, 0);
}

// The line spans 20 to 120. "the quick " is ten characters and ends at 120, the edge. "jumps" is
// five characters, so it spans 20 to 70.
TEST_F(LineBuildTest, WrapsAParagraphAtBlanksWithExactPositions) {
  // 100 pixels hold ten characters; a line reaching the edge breaks.
  const Built b =
      Build(u"the quick brown fox jumps", rectangle{.top = 0, .left = 20, .bottom = 1000, .right = 120});
  // The first line's flags differ from those of the lines that follow it in the same paragraph.
  ExpectLines(b.lines, {{0, 0x8E00, 20, 120}, {10, 0x8C00, 20, 120}, {20, 0x8C00, 20, 70}}, 0, Height());
  // The closing record's offset is the text length, 25; the block is three lines of 20 tall.
  EXPECT_EQ(b.lines.back().offset, 25);
  EXPECT_EQ(b.block.bounds, (rectangle{.top = 0, .left = 20, .bottom = 3 * Height(), .right = 120}));
  // A line's descent counts the leading: 4 + 0.
  EXPECT_EQ(b.lines[0].descent, style.descent + style.leading);
}

TEST_F(LineBuildTest, ParagraphEndsStartParagraphsAndLeaveAFinalEmptyLine) {
  // Each paragraph end starts the next line at offsets 3 and 6. The final empty line at 6 has zero
  // width at left 0, and the first line starts at the area's top, 10.
  const Built b = Build(u"ab\rcd\r", rectangle{.top = 10, .left = 0, .bottom = 1000, .right = 200});
  ExpectLines(b.lines, {{0, 0xCE00, 0, 20}, {3, 0xCE00, 0, 20}, {6, 0x8E00, 0, 0}}, 10, Height());
}

TEST_F(LineBuildTest, AnOverWideWordIsCutAndAnEmptyBlockHasOneLine) {
  // Three characters take 30 pixels; a fourth would reach 40, past 35, so "abcdefgh" is cut at 3
  // and 6, and "gh" spans 0 to 20.
  const Built cut = Build(u"abcdefgh", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 35});
  ExpectLines(cut.lines, {{0, 0x8E00, 0, 30}, {3, 0x8C00, 0, 30}, {6, 0x8C00, 0, 20}}, 0, Height());

  // The lone line sits at the area's top-left corner (7, 5) with zero width.
  const Built empty = Build(u"", rectangle{.top = 7, .left = 5, .bottom = 1000, .right = 200});
  ExpectLines(empty.lines, {{0, 0x8E00, 5, 5}}, 7, Height());
}

TEST_F(LineBuildTest, AWordThatFillsTheLineExactlyStaysWhole) {
  // Each word is 40 wide in a line of 40: its right edge reaches the limit
  // without crossing it, so no word is cut (the blank hangs past the edge).
  const Built words = Build(u"abcd efgh", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 40});
  // "abcd " spans 0 to 50 because its blank hangs past 40. "efgh" spans 0 to 40. Ten characters in
  // a line of 100 stay on one line.
  ExpectLines(words.lines, {{0, 0x8E00, 0, 50}, {5, 0x8C00, 0, 40}}, 0, Height());
  const Built word = Build(u"abcdefghij", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 100});
  ExpectLines(word.lines, {{0, 0x8E00, 0, 100}}, 0, Height());
}

TEST_F(LineBuildTest, TheFinalEmptyLineStepsPastAnExclusion) {
  // The exclusion covers 0 to 50 across the second line's band, from 20 to 25. The final empty
  // line therefore starts at 50, as a zero-width line.
  const rectangle exclusion{.top = Height(), .left = 0, .bottom = Height() + 5, .right = 50};
  lmAddRectToShape(doc->exclude_area, &exclusion);
  const Built b = Build(u"ab\r", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 200});
  ExpectLines(b.lines, {{0, 0xCE00, 0, 20}, {3, 0x8E00, 50, 50}}, 0, Height());
}

TEST_F(LineBuildTest, IndentsNarrowTheLines) {
  // The fixture's lock is still held while Build runs. The numbers fit a left edge of 10, a right
  // edge of 130 - 20 = 110, and a first-line start of 10 + 30 = 40: "abcd efgh" would need 90 of
  // the first line's 70.
  MemoryLock pars(doc->par_list);
  par_info* par = pars.As<par_info>();
  par->indents = par_indents{10, 20, 30};
  const Built b = Build(u"abcd efgh ijkl", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 130});
  // 100 pixels between the indents, 70 on the first line.
  ExpectLines(b.lines, {{0, 0x8E00, 40, 90}, {5, 0x8C00, 10, 100}}, 0, Height());
}

TEST_F(LineBuildTest, LinesAreAlignedAndJustified) {
  // The justification values run from 0 to 3. firstExtra is what lmGetJExtra reports for the first
  // line.
  struct Case {
    const char* name;
    int16_t justification;
    Expected first, last;
    int32_t firstExtra;
  };
  // "abc defg " fills 90 of 100 pixels (its blank hangs), "hij" 30.
  const Case cases[] = {
      {"left", 0, {0, 0x8E00, 0, 90}, {9, 0x8C00, 0, 30}, 0},
      {"centre", 1, {0, 0x8E00, 5, 95}, {9, 0x8C00, 35, 65}, 0},
      {"right", 2, {0, 0x8E00, 10, 100}, {9, 0x8C00, 70, 100}, 0},
      {"full leaves the document's last line", 3, {0, 0x8E40, 0, 100}, {9, 0x8C00, 0, 30}, 10},
  };
  // Centre splits the slack of 10 into 5 on each side. Right moves both lines by the whole slack:
  // "hij" goes from 0–30 to 70–100. Full widens only the first line, giving it an extra of 10.
  for (const Case& c : cases) {
    {
      // The braces release the paragraph lock before Build runs.
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()->justification = c.justification;
    }
    const Built b = Build(u"abc defg hij", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 100});
    SCOPED_TRACE(c.name);
    ExpectLines(b.lines, {c.first, c.last}, 0, Height());
    EXPECT_EQ(lmGetJExtra(&b.lines[0]), c.firstExtra);
  }
}

TEST_F(LineBuildTest, FullJustificationSharesTheSlackByPieceWidth) {
  ChangePar([](par_info& par) { par.justification = 3; });
  // "ab cd ef " (its last blank hanging) is 90 of 100: a slack of 10,
  // shared by the three pieces the styles make in proportion to their
  // widths 30, 20 and 40, in 16.16 fixed point: 3.33, 2.22 and 4.44.
  SetText(u"ab cd ef ghij");
  StyleRange(3, 5, [](style_info& v, style_info& m) {
    v.styles[LM_STYLE_SUPERSCRIPT] = 2;
    m.styles[LM_STYLE_SUPERSCRIPT] = 1;
  });
  // Only BuildIn splits the line at style changes, so the superscript on 3 to 5 makes three pieces
  // on the first line. With "ghij" and the closing record, that makes five records.
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 100}});
  ASSERT_EQ(b.lines.size(), 5u);
  struct Piece {
    int32_t left, right, extra;
    uint16_t stretch;
  };
  // Each piece moves right by what the ones before it took; only the last
  // one grows, and the fractions left over (0.99) are not taken.
  const Piece expected[] = {{0, 30, 3, 0}, {33, 53, 2, 0}, {55, 99, 4, 0x0040}};
  // Each left edge is the previous right edge plus that piece's whole extra: 30 + 3 = 33, 53 + 2 =
  // 55.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.lines[i].bounds.left, expected[i].left);
    EXPECT_EQ(b.lines[i].bounds.right, expected[i].right);
    EXPECT_EQ(lmGetJExtra(&b.lines[i]), expected[i].extra);
    EXPECT_EQ(b.lines[i].flags & 0x0040, expected[i].stretch) << "a blank before a word can stretch";
  }
  EXPECT_EQ(b.lines[3].bounds.right, 40) << "the document's last line is not stretched";
}

TEST_F(LineBuildTest, SpacingMovesTheFollowingLinesDown) {
  {
    MemoryLock pars(doc->par_list);
    // 0x18000 in 16.16 fixed point is 1.5, so each line steps down 20 * 3 / 2 = 30.
    pars.As<par_info>()->aux_par_long_2 = 0x18000;  // 1.5 lines
  }
  const Built b = Build(u"abc defg hij", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 100});
  ExpectLines(b.lines, {{0, 0x8E00, 0, 90}, {9, 0x8C00, 0, 30}}, 0, Height() * 3 / 2);
  EXPECT_EQ(b.lines[0].descent, style.descent + style.leading);  // the space lies above the text
}

TEST_F(LineBuildTest, ASoftHyphenBreaksAndShowsOnlyAtTheBreak) {
  // Offsets: "ab" 0–1, hyphen 2, "cdef" 3–6, hyphen 7, "gh" 8–9; 10 characters in all.
  const char16_t shy = globals->ctl_chars[3];
  const std::u16string text = std::u16string(u"ab") + shy + u"cdef" + shy + u"gh";
  const int32_t h = Height();
  // Inside a line the first hyphen takes no room but ends a piece (0x0010);
  // the line breaks at the second, which shows: "abcdef-" is 70 wide.
  const Built fits = Build(text, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 70});
  // In 70, "ab" spans 0 to 20 and "cdef-" spans 20 to 70. "gh" starts the second line at offset 8.
  ExpectPieces(fits.lines, {{0, 0x0E10, {0, 0, h, 20}},
                            {3, 0x8910, {0, 20, h, 70}},
                            {8, 0x8C00, {h, 0, 2 * h, 20}},
                            {10, 0xFFFF, {2 * h, 20, 2 * h, 20}}});
  // Breaking at the first one shows it: "ab-" is 30 wide.
  const Built early = Build(text, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 50});
  // In 50, "ab-" spans 0 to 30. "cdef-" fills the second line, 0 to 50, and "gh" goes on a third.
  ExpectPieces(early.lines, {{0, 0x8F10, {0, 0, h, 30}},
                             {3, 0x8D10, {h, 0, 2 * h, 50}},
                             {8, 0x8C00, {2 * h, 0, 3 * h, 20}},
                             {10, 0xFFFF, {3 * h, 20, 3 * h, 20}}});
  // With hyphenation off the soft hyphens are no break points: the word is cut.
  doc->attributes |= 0x2000;
  const Built cut = Build(text, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 50});
  EXPECT_EQ(cut.lines[0].flags & 0x0100, 0);
  EXPECT_EQ(cut.lines[1].offset, 3) << "the first piece ends at the soft hyphen";
  EXPECT_EQ(cut.lines[1].flags & 0x8400, 0x8000) << "the line goes on to the cut";
  EXPECT_EQ(cut.lines[2].offset, 6) << "cut before the character that overflowed";
}

TEST_F(LineBuildTest, BlanksHangPastTheEdgeButATabAfterThemDoesNot) {
  const int32_t h = Height();
  // "ab   cd" in 40: the three blanks stay on the first line, past the edge.
  const Built blanks = Build(u"ab   cd", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 40});
  ExpectPieces(
      blanks.lines,
      {{0, 0x8E00, {0, 0, h, 50}}, {5, 0x8C00, {h, 0, 2 * h, 20}}, {7, 0xFFFF, {2 * h, 20, 2 * h, 20}}});
  // A tab after the break begins the next line.
  SetText(std::u16string(u"abc ") + Ctl(2) + u"de");
  // "abc " fills the 40 exactly, so the tab at offset 4 starts the second line.
  const Built tab = Build(std::u16string(u"abc ") + Ctl(2) + u"de",
                          rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 40});
  ASSERT_GE(tab.lines.size(), 3u);
  EXPECT_EQ(tab.lines[1].offset, 4);
  EXPECT_EQ(tab.lines[0].bounds.right, 40);
}

TEST_F(LineBuildTest, ATabEndsAPieceAtItsStop) {
  // One stop of kind 1 at 100 is the only tab.
  ChangePar([](par_info& par) {
    par.tab_count = 1;
    par.tabs[0] = tab_stop{1, 100, 0, 0};
  });
  const Built b = Build(std::u16string(u"ab") + Ctl(2) + u"cd",
                        rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 300});
  const int32_t h = Height();
  // "ab" and its tab form one piece, from 0 to the stop at 100 (flag 0x0080). "cd" runs from 100
  // to 120 on the same line.
  ExpectPieces(b.lines,
               {{0, 0x0E80, {0, 0, h, 100}}, {3, 0x8800, {0, 100, h, 120}}, {5, 0xFFFF, {h, 120, h, 120}}});
  EXPECT_EQ(static_cast<uint16_t>(b.lines[0].extra), 0x8000) << "the piece names the stop it ends at";
  EXPECT_EQ(lmGetJExtra(&b.lines[0]), 0);
}

TEST_F(LineBuildTest, AlignedStopsPlaceTheTextAfterTheTab) {
  // The text after a tab is measured up to the next tab or control
  // character, or (decimal stop) the full stop.
  struct Case {
    const char* name;
    int32_t kind;
    std::u16string after;
    int32_t stopLeft;  ///< where the text after the tab begins
  };
  const std::u16string tab(1, Ctl(2));
  // Each stop is at 100, and the text starts at 100 minus the measured width. "cd" is 20, giving
  // 80; "cde" is 30, giving 70; half of "cdef" is 20, giving 80; "12" is 20, giving 80; "1250" is
  // 40, giving 60.
  const Case cases[] = {
      {"right: up to the next tab", 3, u"cd" + tab + u"e", 80},
      {"right: up to the paragraph end", 3, u"cde" + std::u16string(1, Ctl(0)), 70},
      {"centre: half the text", 2, u"cdef", 80},
      {"decimal: up to the full stop", 4, u"12.50", 80},
      {"decimal without a full stop: all of it", 4, u"1250", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the single stop, so no earlier case leaves a stop behind.
    ChangePar([&](par_info& par) {
      par.tab_count = 1;
      par.tabs[0] = tab_stop{c.kind, 100, 0, 0};
    });
    const Built b =
        Build(u"ab" + tab + c.after, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 300});
    ASSERT_GE(b.lines.size(), 3u);
    EXPECT_EQ(b.lines[0].flags & 0x0080, 0x0080);
    EXPECT_EQ(b.lines[0].bounds.right, c.stopLeft);
    EXPECT_EQ(b.lines[1].offset, 3);
    EXPECT_EQ(b.lines[1].bounds.left, c.stopLeft);
  }
}

TEST_F(LineBuildTest, PiecesFollowStylesAndTheTallestSetsTheLine) {
  SetText(u"abcdef");
  StyleRange(2, 4, [](style_info& v, style_info& m) {
    v.styles[LM_STYLE_SUPERSCRIPT] = 5;
    m.styles[LM_STYLE_SUPERSCRIPT] = 1;
  });
  StyleRange(4, 6, [](style_info& v, style_info& m) {
    // 40 points in 16.16; the mask of -1 marks the whole field.
    v.point_size = 40 << 16;
    m.point_size = -1;
  });
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 300}});
  ASSERT_EQ(b.lines.size(), 4u);
  style_info big{};
  // After the size assert the condition always picks record 2, which the test reads as the
  // 40-point style.
  GetMemoryRecord(doc->style_list, b.lines.size() > 0 ? 2 : 0, &big);
  const int32_t tall = big.ascent + big.descent + big.leading;
  ASSERT_GT(tall, Height());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.lines[i].bounds.top, 0);
    EXPECT_EQ(b.lines[i].bounds.bottom, tall) << "every piece reaches the line's bottom";
  }
  EXPECT_EQ(b.lines[0].flags, 0x0E00);
  EXPECT_EQ(b.lines[1].flags, 0x0800);
  EXPECT_EQ(b.lines[2].flags, 0x8800);
  EXPECT_EQ(b.lines[0].descent, big.descent) << "the earlier pieces' baseline follows the larger descent";
  // The superscript piece sits 5 pixels higher, so its descent is the big descent plus 5.
  EXPECT_EQ(b.lines[1].descent, big.descent + 5) << "the superscript rises";
  EXPECT_EQ(b.lines[2].descent, big.descent);
  EXPECT_EQ(b.lines[1].bounds.left, 20);
  EXPECT_EQ(b.lines[2].bounds.left, 40);
}

TEST_F(LineBuildTest, HiddenTextTakesNoRoomAndAWhollyHiddenBlockCollapses) {
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  SetText(u"abcdef");
  HideRange(2, 4);
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 300}});
  const int32_t h = Height();
  // The hidden "cd" is a zero-width piece at 20 carrying bit 0x0002, so "ef" spans 20 to 40.
  ExpectPieces(b.lines, {{0, 0x0E00, {0, 0, h, 20}},
                         {2, 0x0802, {0, 20, h, 20}},
                         {4, 0x8800, {0, 20, h, 40}},
                         {6, 0xFFFF, {h, 40, h, 40}}});

  HideRange(0, 6);
  // With every character hidden, the block's bounds stay empty but keep the area's top-left
  // corner, (5, 7).
  const Built hidden = BuildIn({rectangle{.top = 5, .left = 7, .bottom = 1000, .right = 300}});
  ASSERT_EQ(hidden.lines.size(), 2u);
  EXPECT_EQ(hidden.lines[0].flags, 0x0E02);
  EXPECT_TRUE(lmTrulyEmptyRect(&hidden.block.bounds));
  EXPECT_EQ(hidden.block.bounds.top, 5);
  EXPECT_EQ(hidden.block.bounds.left, 7);
  EXPECT_NE(hidden.block.flags & LM_BLOCK_HIDDEN, 0);
  EXPECT_EQ(hidden.lines[1].flags, 0xFFFF);
  EXPECT_EQ(hidden.lines[1].offset, 6);
}

TEST_F(LineBuildTest, ALineEndingInHiddenTextIsStillALineOfItsOwn) {
  // "abc" + hidden "xy" + "defgh" in 35: the word is cut after the hidden
  // text, whose piece ends the line without the last-piece flag.
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  SetText(u"abcxydefgh");
  HideRange(3, 5);
  // "abc" takes 30 of 35. The hidden piece adds nothing, and "defgh" is cut after three
  // characters, at offset 8.
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 35}});
  ASSERT_GE(b.lines.size(), 4u);
  ASSERT_EQ(b.lines[1].flags, 0x0802);
  ASSERT_EQ(b.lines[2].flags & 0x0400, 0x0400);
  struct Case {
    int16_t piece;
    int16_t first;
    int32_t pieces;
    uint16_t start, end;
  };
  const Case cases[] = {{1, 0, 2, 0, 5}, {0, 0, 2, 0, 5}, {2, 2, 1, 5, 8}};
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    int16_t index = c.piece;
    uint16_t start = 0, end = 0;
    EXPECT_EQ(lmLineBoundary(doc, &block, &index, &start, &end), c.pieces);
    EXPECT_EQ(index, c.first);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(LineBuildTest, DocumentAttributesChangeWhereLinesEnd) {
  // Offsets: "abcd efgh" 0–8, paragraph end 9, line end 10, "ij" 11–12, line end 13, "kl" 14–15.
  const std::u16string text = std::u16string(u"abcd efgh") + Ctl(0) + Ctl(1) + u"ij" + Ctl(1) + u"kl";
  struct Case {
    const char* name;
    uint32_t attributes;
    std::vector<uint16_t> starts;  // offsets of the lines
    std::vector<uint16_t> ends;    // the end flags of each line (0x6000 bits)
  };
  const Case cases[] = {
      {"wrapping", 0, {0, 5, 10, 11, 14}, {0, 0x4000, 0x2000, 0x2000, 0}},
      {"no wrapping: only line-ending characters end lines",
       0x1,
       {0, 10, 11, 14},
       {0x4000, 0x2000, 0x2000, 0}},
      {"paired line ends: one after a paragraph end joins its line, a lone one ends none",
       0x2 | 0x1,
       {0, 11},
       {0x6000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the two low attribute bits change per case; the fixture's other bits stay.
    doc->attributes = (doc->attributes & ~0x3u) | c.attributes;
    const Built b = Build(text, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 60});
    std::vector<uint16_t> starts;
    std::vector<uint16_t> ends;
    // Skips the closing record. Starts come from records with bit 0x0400; end flags come from
    // records with bit 0x8000.
    for (size_t i = 0; i + 1 < b.lines.size(); ++i) {
      if (b.lines[i].flags & 0x0400) starts.push_back(b.lines[i].offset);
      if (b.lines[i].flags & 0x8000) ends.push_back(b.lines[i].flags & 0x6000);
    }
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(ends, c.ends);
  }
}

TEST_F(LineBuildTest, NoEmptyLineAfterTheFinalParagraphEndWhenAsked) {
  // With this bit, "ab" and its paragraph end make one line, followed directly by the closing
  // record.
  doc->attributes |= 0x4000;
  const Built b =
      Build(u"ab" + std::u16string(1, Ctl(0)), rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 200});
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[0].flags, 0xCE00);
  EXPECT_EQ(b.lines[1].flags, 0xFFFF);
}

class RepeatingPagesTest : public LineBuildTest {
 protected:
  void SetUp() override {
    LineBuildTest::SetUp();
    // Containers are numbered across pages: the next page's first container is 2, and its top is
    // 90 + 10 = 100.
    doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
    doc->info.page_values[0] = 10;  // gap between pages
  }
  // Two containers per page, one above the other; the page is 90 tall and
  // the next page starts 100 further down.
  const std::vector<rectangle> page{rectangle{.top = 0, .left = 0, .bottom = 40, .right = 60},
                                    rectangle{.top = 50, .left = 0, .bottom = 90, .right = 60}};
};

TEST_F(RepeatingPagesTest, BreakCharactersMoveToTheNextContainerOrPage) {
  struct Case {
    const char* name;
    int ctl;
    int32_t container;
    int32_t top;
    uint16_t startsParagraph;
  };
  // Only a container break (like a paragraph end) starts a paragraph.
  const Case cases[] = {{"page break", 5, 2, 100, 0}, {"container break", 6, 1, 50, 0x0200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(u"ab" + std::u16string(1, Ctl(c.ctl)) + u"cd");
    const Built b = BuildIn(page);
    ASSERT_EQ(b.lines.size(), 3u);
    // Bits 0x000C record which break ended the first line: 0x0004 for the page break, 0x0008 for
    // the container break.
    EXPECT_EQ(b.lines[0].flags & 0x000C, c.ctl == 5 ? 0x0004 : 0x0008);
    EXPECT_EQ(b.lines[1].container, c.container);
    EXPECT_EQ(b.lines[1].bounds.top, c.top);
    EXPECT_EQ(b.lines[1].flags & 0x0200, c.startsParagraph);
  }
}

TEST_F(RepeatingPagesTest, LinesFlowThroughContainersAndPages) {
  // Two lines fit a container: lines 3 and 4 go to container 1, line 5 to
  // the next page.
  SetText(u"aaaa bbbb cccc dddd eeee");
  const Built b = BuildIn(page);
  ASSERT_EQ(b.lines.size(), 6u);
  const int32_t h = Height();
  const int32_t tops[] = {0, h, 50, 50 + h, 100};
  const int32_t containers[] = {0, 0, 1, 1, 2};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.lines[i].bounds.top, tops[i]);
    EXPECT_EQ(b.lines[i].container, containers[i]);
  }
}

TEST_F(RepeatingPagesTest, APageBreakBeforeAParagraphStartsItOnTheNextPage) {
  SetText(u"ab" + std::u16string(1, Ctl(0)) + u"cd");
  // The class word is set only on 3 to 5, the second paragraph; the mask makes every bit of it
  // apply.
  par_info par{};
  par_info mask;
  lmInitParMask(&mask, 0);
  par.class_word = 0x0004;
  mask.class_word = 0xFFFF;
  const select_pair second{3, 5};
  lmSetParInfo(ref, &second, &par, &mask, 0);
  const Built b = BuildIn(page);
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_EQ(b.lines[0].container, 0);
  EXPECT_EQ(b.lines[1].container, 2) << "the first container of the next page";
  EXPECT_EQ(b.lines[1].bounds.top, 100);
}

TEST_F(RepeatingPagesTest, NoLineIsTallerThanThePageAndAnOverWideCharacterStillEnds) {
  // The test expects a value of 500 here to make the line taller than the page; the 90 height cap
  // is what it checks.
  ChangePar([](par_info& par) { par.aux_par_long_5 = 500; });
  SetText(u"ab");
  const Built tall = BuildIn(page);
  EXPECT_EQ(tall.lines[0].bounds.bottom - tall.lines[0].bounds.top, 90) << "capped at the page's height";

  ChangePar([](par_info& par) { par.aux_par_long_5 = 0; });
  // Every character is wider than the only container.
  SetText(u"abc");
  // Each character is 10 wide in 8. The build still ends, with one character per line at offsets
  // 0, 1, 2, plus the closing record.
  const Built narrow = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 40, .right = 8}});
  ASSERT_EQ(narrow.lines.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(narrow.lines[i].offset, i);
}

TEST_F(RepeatingPagesTest, AFinalEmptyLineBelowThePageGoesOnToTheNextPage) {
  // One container per page, 75 tall; pages 85 apart. The paragraph's space
  // before makes the final empty line (which starts a paragraph) 30 tall:
  // at 50 it would end at 80, below the page.
  ChangePar([](par_info& par) { par.aux_par_long_6 = 10; });
  SetText(u"abcd efgh" + std::u16string(1, Ctl(0)));
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 75, .right = 60}});
  ASSERT_EQ(b.lines.size(), 4u);
  EXPECT_EQ(b.lines[1].bounds.bottom, 50);
  EXPECT_EQ(b.lines[2].flags, 0x8E00);
  EXPECT_EQ(b.lines[2].container, 1);
  EXPECT_EQ(b.lines[2].bounds, (rectangle{.top = 85, .left = 0, .bottom = 115, .right = 0}));
  EXPECT_EQ(b.lines[3].container, 1) << "the closing record follows it";
}

class ExclusionTest : public LineBuildTest {};

TEST_F(ExclusionTest, ALineFlowsAroundAnExclusionInParts) {
  const rectangle area{.top = 0, .left = 80, .bottom = 30, .right = 120};
  lmAddRectToShape(doc->exclude_area, &area);
  SetText(u"aaa bbb ccc ddd eee fff");
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 200}});
  // "aaa bbb " hangs its blank before the area at 80; "ccc ddd " resumes at 120.
  EXPECT_EQ(b.lines[0].offset, 0);
  EXPECT_EQ(b.lines[0].flags & 0x0410, 0x0410) << "the first part ends at the jump";
  EXPECT_EQ(b.lines[0].bounds.left, 0);
  EXPECT_LE(b.lines[0].bounds.right, 80);
  EXPECT_EQ(b.lines[1].offset, 8);
  EXPECT_EQ(b.lines[1].bounds.left, 120);
  EXPECT_EQ(b.lines[1].flags & 0x8000, 0x8000);
  EXPECT_NE(b.block.flags & 0x2000, 0) << "the block flows around exclusions";
  // Past the area the lines take the whole width again.
  EXPECT_EQ(b.lines[2].bounds.top, Height());
  EXPECT_EQ(b.lines[2].bounds.left, 0);
  EXPECT_EQ(b.lines[2].flags & 0x8400, 0x8400);
}

TEST_F(ExclusionTest, APartIsAlignedWithinItsOwnRoom) {
  const rectangle area{.top = 0, .left = 80, .bottom = 30, .right = 120};
  lmAddRectToShape(doc->exclude_area, &area);
  // The room is 0 to 80, so the 20-wide "ab" is centred at 30 to 50.
  ChangePar([](par_info& par) { par.justification = 1; });
  SetText(u"ab");
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 200}});
  ASSERT_EQ(b.lines.size(), 2u);
  // Centred between the container's left and the area's left edge.
  EXPECT_EQ(b.lines[0].bounds.left, 30);
  EXPECT_EQ(b.lines[0].bounds.right, 50);
}

TEST_F(ExclusionTest, TooLittleRoomBesideAnExclusionMovesTheLineBelowIt) {
  // Beside the exclusion only 10 pixels remain on the left and 5 on the right. The 30-wide "abc"
  // fits neither, so the line starts at the exclusion's bottom, 30.
  const rectangle area{.top = 0, .left = 10, .bottom = 30, .right = 195};
  lmAddRectToShape(doc->exclude_area, &area);
  SetText(u"abc");
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 200}});
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[0].bounds.top, 30);
  EXPECT_EQ(b.lines[0].bounds.left, 0);
  EXPECT_EQ(b.lines[0].bounds.right, 30);
}

TEST_F(LineBuildTest, PaginatedLinesMoveOnToTheNextContainer) {
  // The first container, 50 tall, holds lines at 0 and 20. A third line at 40 would end at 60, so
  // "cccc" moves to the second container's top-left corner, (100, 200), keeping its width of 40.
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  SetText(u"aaaa bbbb cccc");
  const Built b = BuildIn({rectangle{.top = 0, .left = 0, .bottom = 50, .right = 60},
                           rectangle{.top = 100, .left = 200, .bottom = 400, .right = 260}});
  ASSERT_EQ(b.lines.size(), 4u);
  const int32_t h = Height();
  EXPECT_EQ(b.lines[1].bounds.top, h);
  EXPECT_EQ(b.lines[1].container, 0);
  EXPECT_EQ(b.lines[2].bounds, (rectangle{.top = 100, .left = 200, .bottom = 100 + h, .right = 240}))
      << "moved as it stands into the container of the same width";
  EXPECT_EQ(b.lines[2].container, 1);
}

TEST_F(LineBuildTest, ResettingUndoesTheMeasuredLine) {
  SetText(u"aaaa bbbb cccc");
  lmSetShapeRect(doc->page_area, &kWide);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  memory_ref positionsRef = 0;
  memory_ref classesRef = 0;
  int32_t* positions = lmGetCharLocs(doc, &block, &positionsRef, &classesRef);
  ASSERT_NE(positions, nullptr);
  style_walk walk{};
  lmPrepareStyleWalk(doc, 0, &walk, 1);
  // The line list starts as one record, which is also the only free segment.
  SetMemorySize(block.lines, 1);
  line_build_state state{};
  state.block = &block;
  state.walk = &walk;
  state.lines_ref = block.lines;
  // Each memory used here is unused again in the cleanup at the end. The character positions are
  // released only after they are unused.
  state.segment = static_cast<line_segment*>(UseMemory(block.lines));
  *state.segment = line_segment{};
  state.segments_free = 1;
  state.specials_ref = NewSpecialsList(doc);
  state.locs = state.locs_base = positions;
  state.classes = state.classes_base = static_cast<uint16_t*>(UseMemory(classesRef));
  // flagsBefore captures the flags right after BeginBlockLines, so each reset can be compared
  // against them.
  BeginBlockLines(doc, &state);
  const uint16_t flagsBefore = state.flags;
  // 14 is the whole length of "aaaa bbbb cccc"; the style walk starts at offset 0.
  state.chars_left = 14;
  lmSetWalkStyle(&walk, 0);
  lmLineMeasureProc(doc, &state);
  EXPECT_EQ(state.line_pieces, 1);
  // In kWide's 60, "aaaa " fits and "bbbb" would reach 90, so one piece of five characters is
  // measured and the position pointer moves on by 5.
  EXPECT_EQ(state.line_chars, 5);
  EXPECT_EQ(state.segment->offset, 5);
  EXPECT_EQ(state.locs, positions + 5);
  // The reset returns to segment 0 and offset 0, puts the position pointer back at its base, and
  // restores the flags.
  lmResetStartingLine(&state);
  EXPECT_EQ(SegmentIndex(&state), 0);
  EXPECT_EQ(state.segment->offset, 0);
  EXPECT_EQ(state.locs, positions);
  EXPECT_EQ(state.flags, flagsBefore);
  lmResetStartingLine(&state);  // nothing more to undo
  EXPECT_EQ(SegmentIndex(&state), 0);
  EXPECT_EQ(state.flags, flagsBefore);
  // Finishing the block state and releasing the style walk (by passing nullptr) undo what was set
  // up before the measure.
  FinishBlockState(doc, &state);
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
  DisposeMemory(state.specials_ref);
  UnuseMemory(block.lines);
  UnuseMemory(classesRef);
  UnuseMemory(positionsRef);
  lmReleaseCharLocs(doc, positionsRef);
}

}  // namespace
}  // namespace npoveq::richtext::windows
