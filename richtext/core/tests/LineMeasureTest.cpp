// Lines measured and broken by the standard procedures on a toy face:
// every character advances 10, the ascent is 8 and the descent 2, and the
// character classes come from the text itself (see ToyClass).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineHeap.h"
#include "LineBuild.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

/// ' ' blank, '-' breaks after, '~' soft hyphen, '_' a later part of the
/// character before it, '(' may not end a line, ')' may not begin one,
/// '\r' paragraph end, '\n' line end, '\f' page break, '\v' container
/// break, '\t' tab, '\a' a subref character.
uint32_t ToyClass(uint16_t c) {
  // Every character not listed gets no class bits at all, so the letters the tests use are plain
  // characters to the builder.
  switch (c) {
    case ' ':
      return kClassBlank | kClassBreak;
    case '-':
      return kClassBreak | kClassBreakAfter;
    case '~':
      return kClassSoftHyphen | kClassBreakAfter;
    case '_':
      return 0x2000;
    case '(':
      return kClassNoLineEnd;
    case ')':
      return kClassNoLineStart;
    case '\r':
      return kClassParEnd | kClassControl | kClassBlank;
    case '\n':
      return kClassLineEnd | kClassControl | kClassBlank;
    case '\f':
      return kClassPageBreak | kClassControl | kClassBlank;
    case '\v':
      return kClassContainerBreak | kClassControl | kClassBlank;
    case '\t':
      return kClassTab | kClassControl | kClassBlank;
    case '\a':
      return kClassSubref;
    default:
      return 0;
  }
}

// Fills positions cumulatively from positions[0], which the caller sets, so positions needs length
// + 1 entries. For example, length 3 from 0 gives 0, 10, 20, 30. The unnamed arguments are
// ignored.
void ToyMeasure(lorim_rec*, style_walk*, const uint16_t* text, int32_t length, uint16_t, int32_t* positions,
                uint16_t* types, int16_t, int32_t, int16_t, int16_t) {
  for (int32_t i = 0; i < length; ++i) {
    positions[i + 1] = positions[i] + 10;
    // The cache keeps the measuring classes only, as the Windows layer does.
    if (types)
      types[i] = static_cast<uint16_t>(ToyClass(text[i]) & (0xC7C0 | kClassSoftHyphen | kClassBlank));
  }
}

// Answers for the one character at index, keeping only the bits the caller asks for in mask. All
// other arguments are ignored, so the result depends on that character alone.
int32_t ToyInfo(lorim_rec*, style_walk*, const uint16_t* text, int32_t, int32_t, int32_t, int32_t index,
                int32_t mask) {
  return static_cast<int32_t>(ToyClass(text[index]) & static_cast<uint32_t>(mask));
}

class LineMeasureTest : public testing::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    MemoryLock styles(doc->style_list);
    style_info& s = *styles.As<style_info>();
    s.ascent = 8;
    s.descent = 2;
    s.leading = 0;
    UseToyFace();
  }
  /// Every style measures on the toy face (styles made by a change of
  /// class bits start from the globals' procedures).
  void UseToyFace() {
    MemoryLock styles(doc->style_list);
    for (int32_t k = 0; k < GetMemorySize(doc->style_list); ++k) {
      style_info& s = styles.As<style_info>()[k];
      // Both slots are replaced, so widths come only from ToyMeasure and classes only from
      // ToyClass.
      s.procs.slot[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(ToyMeasure);
      s.procs.slot[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(ToyInfo);
    }
  }
  // Rectangles here are top, left, bottom, right, so this is one container that is width wide and
  // 10000 high.
  std::vector<line_segment> Build(const std::string& text, int32_t width) {
    return BuildIn(text, {rectangle{0, 0, 10000, width}});
  }
  /// Builds the text into a page area of these containers, kept apart as
  /// given (touching ones are not merged).
  std::vector<line_segment> BuildIn(const std::string& text, const std::vector<rectangle>& containers) {
    // Each char is widened to one 16-bit unit, which is why the tests stick to ASCII text.
    SetText(std::u16string(text.begin(), text.end()));
    // Reapplied on every build so that styles added since SetUp also measure on the toy face.
    UseToyFace();
    lmInvalCharLocs(doc);
    // The first container replaces the page area's shape, and each later one is appended as its
    // own record.
    lmSetShapeRect(doc->page_area, &containers[0]);
    for (size_t i = 1; i < containers.size(); ++i) {
      *static_cast<rectangle*>(AppendMemory(doc->page_area, 1, 0)) = containers[i];
      // Each AppendMemory is matched here so the page area's access count returns to zero, which
      // the allocation test checks.
      UnuseMemory(doc->page_area);
    }
    // The page area's first record holds its bounds and the containers follow it. Recomputing the
    // bounds after appending keeps that record in agreement with the containers.
    lmResetBounds(doc->page_area);
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    EXPECT_GT(BuildBlockLines(doc, &block), 0);
    // The copy includes the closing record, whose offset marks the end of the last line. Lines and
    // the tests read the line ends from it.
    std::vector<line_segment> lines(static_cast<size_t>(GetMemorySize(block.lines)));
    MemoryLock lock(block.lines);
    std::copy_n(lock.As<line_segment>(), lines.size(), lines.begin());
    return lines;
  }
  /// The lines as (start, end) pairs.
  std::vector<std::pair<int32_t, int32_t>> Lines(const std::string& text, int32_t width) {
    const std::vector<line_segment> pieces = Build(text, width);
    std::vector<std::pair<int32_t, int32_t>> out;
    // Stopping one short of the size keeps the closing record from starting a pair.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      // Pieces without 0x0400 were already covered by the walk from an earlier starting piece.
      if (!(pieces[i].flags & 0x0400)) continue;
      size_t last = i;
      while (last + 1 < pieces.size() && !(pieces[last].flags & 0x8000)) ++last;
      out.emplace_back(pieces[i].offset, pieces[last + 1].offset);
    }
    return out;
  }
  template <typename Change>
  void ChangeStyle(Change change) {
    MemoryLock styles(doc->style_list);
    change(*styles.As<style_info>());
  }
  template <typename Change>
  void ChangePar(Change change) {
    MemoryLock pars(doc->par_list);
    change(*pars.As<par_info>());
  }
};

// Each case checks only the first line: where it ends, the right edge of its last piece, and that
// piece's end flags. For example, "abcd   ef" at 50 takes all three blanks past the edge, so the
// line ends at 7 with right 70.
TEST_F(LineMeasureTest, WhereTheFirstLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    int32_t width;
    uint32_t attributes;
    uint16_t end;
    int32_t right;
    uint16_t flags;  // the end flags of its last piece
  };
  const Case cases[] = {
      {"breaks before the word that crosses the edge", "abc def", 50, 0, 4, 40, 0},
      {"a line filling the room exactly stays whole", "abcd efgh", 90, 0, 9, 90, 0},
      {"a word filling the room exactly stays on its line", "abcd efgh", 40, 0, 5, 50, 0},
      {"an over-wide word is cut before the overflow", "abcdefgh", 45, 0, 4, 40, 0},
      {"an over-wide word that reaches the edge is cut there", "abcdefgh", 50, 0, 5, 50, 0},
      {"a character wider than the line still forms a line", "ab", 5, 0, 1, 10, 0},
      {"blanks hang past the edge", "abcd   ef", 50, 0, 7, 70, 0},
      {"breaks after a hyphen", "ab-cdef", 50, 0, 3, 30, 0},
      {"breaks at a soft hyphen, which shows", "ab~cdef", 50, 0, 3, 30, 0x0100},
      {"no hyphenation cuts the word instead", "ab~cdef", 45, kAttrNoHyphenation, 5, 40, 0},
      {"a soft hyphen inside a line takes no room", "ab~c", 100, 0, 4, 30, 0},
      {"a paragraph end belongs to its line", "ab\rcd", 100, 0, 3, 20, 0x4000},
      {"a line end ends the line", "ab\ncd", 100, 0, 3, 20, 0x2000},
      {"a page break ends the line", "ab\fcd", 100, 0, 3, 20, 0x0004},
      {"a container break ends the line", "ab\vcd", 100, 0, 3, 20, 0x0008},
      {"paired: a lone line end does not end a line", "ab\ncd", 100, kAttrPairLineEnds, 5, 40, 0},
      {"paired: a line end after a paragraph end joins it", "ab\r\ncd", 100, kAttrPairLineEnds, 4, 20,
       0x6000},
      {"no wrapping runs to the line end", "abcdefgh", 50, kAttrNoWrap, 8, 80, 0},
      {"text that fits ends with the block", "abc", 100, 0, 3, 30, 0},
      {"a later part is never split from its character", "abcd_f", 45, 0, 3, 30, 0},
      {"a character that may not end a line goes with the next", "ab( cdef", 50, 0, 2, 20, 0},
      {"a character that may not begin a line pulls one back", "abc-)def", 60, 0, 3, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every case, so cases with 0 clear any attribute left by the case before them.
    doc->attributes = c.attributes;
    const std::vector<line_segment> pieces = Build(c.text, c.width);
    size_t last = 0;
    while (last + 1 < pieces.size() && !(pieces[last].flags & 0x8000)) ++last;
    // The walk must stop before the closing record, so that a following record supplies the line's
    // end offset.
    ASSERT_LT(last + 1, pieces.size());
    EXPECT_EQ(pieces[last + 1].offset, c.end);
    EXPECT_EQ(pieces[last].bounds.right, c.right);
    // The mask 0x610C is exactly the union of the flag values the cases expect: 0x4000, 0x2000,
    // 0x0100, 0x0008 and 0x0004.
    EXPECT_EQ(pieces[last].flags & 0x610C, c.flags);
  }
}

TEST_F(LineMeasureTest, ParagraphsWrapIntoLinesThatAlwaysAdvance) {
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // "the quick " is 10 characters and exactly 100 wide, so it stays whole and "brown" begins the
  // next line.
  EXPECT_EQ(Lines("the quick brown fox", 100), (Pairs{{0, 10}, {10, 19}}));
  EXPECT_EQ(Lines("abcdefghij", 30), (Pairs{{0, 3}, {3, 6}, {6, 9}, {9, 10}}));
  // At 25 wide a third character would reach 30, so each line takes two.
  EXPECT_EQ(Lines("abcdefghij", 25), (Pairs{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}));
  // A room narrower than one character still puts one character on each line, so building always
  // moves forward.
  EXPECT_EQ(Lines("abc", 1), (Pairs{{0, 1}, {1, 2}, {2, 3}}));
  // The second '\r' forms a line of its own, (3,4).
  EXPECT_EQ(Lines("ab\r\rcd", 100), (Pairs{{0, 3}, {3, 4}, {4, 6}}));
}

TEST_F(LineMeasureTest, StylesKeptTogetherOrPassedOverMoveTheBreak) {
  // "ab cd|efgh" with "cdefgh" kept together: no break inside it, so the
  // line breaks at the blank before it.
  SetText(u"ab cdefgh");
  // The range 3 to 9 covers "cdefgh".
  const select_pair together{3, 9};
  lmSetStyleClassInfo(ref, &together, 0xFFFFFFFF, 0x08, 0);
  // "ab " ends the first line. The 60-wide kept-together run is then cut at four characters, since
  // 40 fits in 45 and 50 does not.
  EXPECT_EQ(Lines("ab cdefgh", 45), (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {3, 7}, {7, 9}}));
  // Blanks of a style passed over are no break points: the word is cut.
  SetText(u"ab cdefgh");
  const select_pair all{0, 9};
  lmSetStyleClassInfo(ref, &all, 0, 0x02, 0);
  // With no break at the blank, "ab c" (40 wide) is cut just as an over-wide word would be.
  EXPECT_EQ(Lines("ab cdefgh", 45).front(), (std::pair<int32_t, int32_t>{0, 4}));
}

TEST_F(LineMeasureTest, LineHeightsFollowStyleAndParagraph) {
  struct Case {
    const char* name;
    int32_t aboveExtra, shift, extraLeading, minimum, exact;
    int32_t height, descent;
  };
  // ascent 8, descent 2, leading 2.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0, 12, 4},
      {"above extra raises the ascent", 3, 0, 0, 0, 0, 15, 4},
      {"a positive shift adds leading", 0, 5, 0, 0, 0, 17, 9},
      {"a negative shift takes leading and descent", 0, -1, 0, 0, 0, 10, 2},
      {"extra leading", 0, 0, 4, 0, 0, 16, 8},
      {"minimum height", 0, 0, 0, 25, 0, 25, 4},
      {"a taller line ignores the minimum", 0, 0, 0, 10, 0, 12, 4},
      {"exact height drops the leading", 0, 0, 0, 0, 30, 30, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every field is written on each pass, so no case inherits another case's values.
    ChangeStyle([&](style_info& s) {
      s.leading = 2;
      s.aux_long_3 = c.aboveExtra;
      s.aux_long_4 = c.shift;
    });
    ChangePar([&](par_info& par) {
      par.aux_par_long_3 = c.extraLeading;
      par.aux_par_long_4 = c.minimum;
      par.aux_par_long_5 = c.exact;
    });
    // "ab" at 100 is a single line, so pieces[0] is the whole line.
    const std::vector<line_segment> pieces = Build("ab", 100);
    EXPECT_EQ(pieces[0].bounds.bottom - pieces[0].bounds.top, c.height);
    EXPECT_EQ(pieces[0].descent, c.descent);
  }
}

TEST_F(LineMeasureTest, AnEmptyBlockHasOneLineOfTheStylesFullHeight) {
  ChangeStyle([](style_info& s) {
    s.leading = 1;
    s.aux_long_3 = 3;
    s.aux_long_4 = 2;
  });
  // The list holds the one empty line and the closing record, whose offset 0 is the block end.
  const std::vector<line_segment> pieces = Build("", 100);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].flags, 0x8E00);
  EXPECT_EQ(pieces[0].container, 0);
  // The height sums ascent 8, descent 2, leading 1, aboveExtra 3 and shift 2, which is 16. The
  // descent sums descent, leading and shift, which is 5.
  EXPECT_EQ(pieces[0].bounds.bottom - pieces[0].bounds.top, 8 + 2 + 1 + 3 + 2);
  EXPECT_EQ(pieces[0].descent, 2 + 1 + 2);
  EXPECT_EQ(pieces[1].flags, 0xFFFF);
  EXPECT_EQ(pieces[1].offset, 0);
}

TEST_F(LineMeasureTest, IndentsExtrasBulletsAndBordersNarrowTheRoom) {
  const int32_t border = 0x0302;  // a left and a right pen
  // The two masks pick the pen for each side out of the one border word. The assertion ensures the
  // border case has a pen to measure.
  const int32_t leftPen = lmBorderPensize(border, 0x00FF);
  const int32_t rightPen = lmBorderPensize(border, 0xFF00);
  ASSERT_GT(leftPen, 0);
  struct Case {
    const char* name;
    par_indents indents;
    int32_t leftExtra, rightExtra;
    uint16_t classWord;
    int32_t borderWord;
    int32_t firstLeft, nextLeft, right;
  };
  // A bulleted paragraph's left edge is expected at the global bullet indent plus 5.
  const int32_t bullet = globals->bullet_indent + 5;
  const Case cases[] = {
      {"none", {0, 0, 0}, 0, 0, 0, 0, 0, 0, 200},
      {"left, right and first-line indents", {10, 20, 15}, 0, 0, 0, 0, 25, 10, 180},
      {"negative sides count as 0", {-10, -5, 0}, 0, 0, 0, 0, 0, 0, 200},
      {"extras add to the indents", {10, 20, 0}, 7, 3, 0, 0, 17, 17, 177},
      {"a bulleted paragraph is indented by the five-point width",
       {0, 0, 0},
       0,
       0,
       0x1000,
       0,
       bullet,
       bullet,
       200},
      {"borders take their spacing and pens",
       {0, 0, 0},
       0,
       0,
       0,
       border,
       6 + leftPen,
       6 + leftPen,
       194 - rightPen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is built twice: once to check the left edges and once to check the right edge.
    for (int16_t justification : {int16_t{0}, int16_t{2}}) {
      ChangePar([&](par_info& par) {
        par.indents = c.indents;
        par.aux_par_long_8 = c.leftExtra;
        par.aux_par_long_9 = c.rightExtra;
        par.class_word = c.classWord;
        par.table_values[3] = c.borderWord;
        par.table_values[4] = 6;
        par.justification = justification;
      });
      // The text is 44 characters, or 440 at full width, so at 200 it spans at least three lines.
      // pieces[1] is read as the second line.
      const std::vector<line_segment> pieces = Build("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii", 200);
      ASSERT_GE(pieces.size(), 3u);
      if (justification == 0) {
        EXPECT_EQ(pieces[0].bounds.left, c.firstLeft);
        EXPECT_EQ(pieces[1].bounds.left, c.nextLeft);
      } else {
        // Right-aligned lines end at the room's right.
        EXPECT_EQ(pieces[1].bounds.right, c.right);
      }
    }
  }
}

TEST_F(LineMeasureTest, SideBySideContainersFillColumnByColumn) {
  // Each container is 60 wide and 30 high, so it holds three 10-high lines of one five-character
  // word each; a second word would reach 90. The five words fill three lines and then two, and
  // with the closing record that makes six pieces. The last line "eeee" runs from 60 to 100.
  const std::vector<line_segment> pieces =
      BuildIn("aaaa bbbb cccc dddd eeee", {rectangle{0, 0, 30, 60}, rectangle{0, 60, 30, 120}});
  ASSERT_NE(lmShapeDimension(doc->page_area) & 0x10, 0u);
  ASSERT_EQ(pieces.size(), 6u);
  const rectangle expected[] = {
      {0, 0, 10, 50}, {10, 0, 20, 50}, {20, 0, 30, 50}, {0, 60, 10, 110}, {10, 60, 20, 100}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pieces[i].container, i < 3 ? 0 : 1);
    EXPECT_EQ(pieces[i].bounds.top, expected[i].top);
    EXPECT_EQ(pieces[i].bounds.left, expected[i].left);
    EXPECT_EQ(pieces[i].bounds.bottom, expected[i].bottom);
    EXPECT_EQ(pieces[i].bounds.right, expected[i].right);
  }
}

TEST_F(LineMeasureTest, ARightToLeftParagraphIsMirroredWithinThePage) {
  // Setting this field to -1 is what the test treats as right to left.
  ChangePar([](par_info& par) { par.aux_par_short_1 = -1; });
  const std::vector<line_segment> pieces = Build("ab", 200);
  ASSERT_EQ(pieces.size(), 2u);
  // "ab" is 20 wide, so mirrored within 200 it runs from 180 to 200.
  EXPECT_EQ(pieces[0].bounds.left, 180);
  EXPECT_EQ(pieces[0].bounds.right, 200);
  // The empty line of an empty document is mirrored once.
  const std::vector<line_segment> empty = Build("", 200);
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0].bounds.left, 200);
  EXPECT_EQ(empty[0].bounds.right, 200);
}

TEST_F(LineMeasureTest, APageAreaWithoutContainersStillEndsEveryLoop) {
  // One record leaves only the bounds; zero records leaves nothing.
  for (int32_t records : {1, 0}) {
    SCOPED_TRACE(records);
    // Each size is tried both without and with repeating down and paginating.
    for (uint32_t repeat : {0u, uint32_t{LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE}}) {
      doc->info.attributes = repeat;
      SetText(u"aaaa bbbb\rcccc");
      UseToyFace();
      lmInvalCharLocs(doc);
      const rectangle bounds{0, 0, 25, 60};
      lmSetShapeRect(doc->page_area, &bounds);
      // Truncates the page area after the shape is set, removing records from its end.
      SetMemorySize(doc->page_area, records);
      text_block block;
      GetMemoryRecord(doc->text_blocks, 0, &block);
      // Without even bounds the room is empty: a character a line.
      EXPECT_EQ(BuildBlockLines(doc, &block), records == 1 ? 3 : 12);
      EXPECT_EQ(GetMemorySize(doc->page_area), std::max(records, 1)) << "the page area is left as it was";
    }
  }
}

TEST_F(LineMeasureTest, BoundsThatDisagreeWithTheContainersStretchWithoutOverflow) {
  // A damaged page area: its bounds record lies far below its last
  // container, so the stretch of that container reaches past 32 bits.
  SetText(u"aaaa bbbb");
  UseToyFace();
  lmInvalCharLocs(doc);
  // From the container's top of -2000000000 to the bounds' bottom of 2000000100 is 4000000100,
  // which exceeds the int32 maximum of 2147483647.
  const rectangle bounds{2000000000, 0, 2000000100, 100};
  const rectangle container{-2000000000, 0, -1999999000, 100};
  lmSetShapeRect(doc->page_area, &bounds);
  *static_cast<rectangle*>(AppendMemory(doc->page_area, 1, 0)) = container;
  UnuseMemory(doc->page_area);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  EXPECT_GT(BuildBlockLines(doc, &block), 0);
  rectangle after{};
  // The last record is the container, since the bounds record comes first.
  GetMemoryRecord(doc->page_area, GetMemorySize(doc->page_area) - 1, &after);
  EXPECT_EQ(after.bottom, container.bottom) << "the stretched container is put back";
}

TEST_F(LineMeasureTest, AnAllocationFailureLeavesNothingLockedOrStretched) {
  // A block that grows its line list, crosses an exclusion and ends a
  // paragraph (so the final empty line is measured too).
  const rectangle area{0, 50, 15, 70};
  // The exclusion covers rows 0 to 15 between x 50 and 70, so the first lines are split around it.
  lmAddRectToShape(doc->exclude_area, &area);
  const std::string text =
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq "
      "rrrr ssss tttt uuuu vvvv wwww\r";
  const rectangle container{0, 0, 100, 120};
  // Each run rebuilds from scratch and empties the line list, so the list must grow again.
  // Protected catches an engine failure and reports it instead of letting it escape.
  auto run = [&] {
    SetText(std::u16string(text.begin(), text.end()));
    UseToyFace();
    lmInvalCharLocs(doc);
    lmSetShapeRect(doc->page_area, &container);
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    SetMemorySize(block.lines, 0);
    std::optional<EngineFailure> failure;
    Protected(
        &memory, [&] { BuildBlockLines(doc, &block); }, [&](const EngineFailure& f) { failure = f; });
    return failure;
  };
  // One clean run counts the allocations a build makes, which bounds the failure points tried
  // below.
  const long before = EngineAllocationCount();
  ASSERT_FALSE(run().has_value());
  const long steps = EngineAllocationCount() - before;
  ASSERT_GT(steps, 2);
  int failures = 0;
  for (bool failAll : {false, true}) {
    // Next fails just the allocation after the allowed count, while AllLater fails every later one
    // as well. Both modes are tried at every point from 0 to steps.
    for (long allowed = 0; allowed <= steps; ++allowed) {
      SCOPED_TRACE(::testing::Message()
                   << (failAll ? "failing all after " : "failing only after ") << allowed);
      faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
      const std::optional<EngineFailure> failure = run();
      // Cleared before the checks, so reading records back cannot itself fail.
      faultsim::ClearFailures();
      if (failure) {
        ++failures;
        EXPECT_TRUE(failure->code == LM_ERR_NO_MEMORY || failure->code == LM_ERR_PURGE_SHORT)
            << failure->code;
      }
      rectangle last{};
      // Record 1 is the single container after the bounds record.
      GetMemoryRecord(doc->page_area, 1, &last);
      EXPECT_EQ(last.bottom, container.bottom) << "the last container is no longer stretched";
      text_block block;
      GetMemoryRecord(doc->text_blocks, 0, &block);
      for (memory_ref held : {doc->page_area, block.lines, doc->style_list, doc->par_list, doc->style_runs,
                              doc->par_runs, doc->exclude_area, block.text}) {
        EXPECT_EQ(GetAccessCtr(held), 0);
      }
      // Every cached character-location slot must be released again, whether or not the build
      // failed.
      for (const char_locs_slot& slot : globals->char_locs) EXPECT_EQ(slot.use_count, 0);
      EXPECT_EQ(memory.chain, nullptr);
    }
  }
  // Requiring more than two failures shows that the injected failures actually reached the
  // builder.
  EXPECT_GT(failures, 2);
  // And the block still builds.
  EXPECT_FALSE(run().has_value());
}

TEST_F(LineMeasureTest, ShiftsAndExtendingToTheEdge) {
  struct Case {
    const char* name;
    int16_t superscript, subscript, shiftMode, extend;
    int16_t descent;
    int32_t right;
  };
  // ascent 8 + descent 2: percentages are of 10.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 2, 20},
      {"superscript raises the baseline", 3, 0, 0, 0, 5, 20},
      {"subscript lowers it", 0, 1, 0, 0, 1, 20},
      {"amounts as percentages", 50, 0, 1, 0, 7, 20},
      {"extend to edge reaches the room's right", 0, 0, 0, 1, 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four fields are written on each pass, so earlier cases leave nothing behind.
    ChangeStyle([&](style_info& st) {
      st.styles[LM_STYLE_SUPERSCRIPT] = c.superscript;
      st.styles[LM_STYLE_SUBSCRIPT] = c.subscript;
      st.shift_mode = c.shiftMode;
      st.styles[26] = c.extend;
    });
    const std::vector<line_segment> pieces = Build("ab", 200);
    EXPECT_EQ(pieces[0].descent, c.descent);
    EXPECT_EQ(pieces[0].bounds.right, c.right);
    EXPECT_EQ(pieces[0].bounds.bottom - pieces[0].bounds.top, 10) << "shifts leave the height alone";
  }
}

TEST_F(LineMeasureTest, ALineMovedToANarrowerContainerIsMeasuredAgain) {
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  // The first container is 100 wide and only 15 high, and the second starts at top 100 with a
  // width of 60.
  const std::vector<line_segment> pieces =
      BuildIn("aaaa bbbb cccc dddd", {rectangle{0, 0, 15, 100}, rectangle{100, 0, 400, 60}});
  // 100 wide: "aaaa bbbb " then "cccc dddd" would follow, but it falls below
  // the first container and is broken again to 60 in the second.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].container, 0);
  EXPECT_EQ(pieces[0].bounds.top, 0);
  // The second line would end at 20, past the first container's bottom of 15. It moves and is
  // broken to "cccc " (10 to 15), and "dddd" follows at top 110 from offset 15.
  EXPECT_EQ(pieces[1].offset, 10);
  EXPECT_EQ(pieces[1].container, 1);
  EXPECT_EQ(pieces[1].bounds.top, 100);
  EXPECT_EQ(pieces[2].offset, 15);
  EXPECT_EQ(pieces[2].bounds.top, 110);
}

TEST_F(LineMeasureTest, ASubrefCharacterIsAPieceOfItsOwn) {
  // The '\a' at offset 2 splits the one line into "ab", the subref alone and "cd", followed by the
  // closing record at 5.
  const std::vector<line_segment> pieces = Build("ab\acd", 200);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].offset, 0);
  EXPECT_EQ(pieces[1].offset, 2);
  EXPECT_EQ(static_cast<uint16_t>(pieces[1].extra) & 0x2000, 0x2000);
  EXPECT_EQ(lmGetJExtra(&pieces[1]), 0);
  EXPECT_EQ(pieces[2].offset, 3);
  EXPECT_EQ(pieces[2].flags & 0x8000, 0x8000);
  EXPECT_EQ(pieces[3].offset, 5);
}

TEST_F(LineMeasureTest, PiecesCarryTheStylesClassAndDirection) {
  // Each build reuses style 0 with only its class bits changed.
  ChangeStyle([](style_info& st) { st.class_bits = 0x20; });
  EXPECT_EQ(Build("ab", 200)[0].flags & 0x1020, 0x0020);
  ChangeStyle([](style_info& st) { st.class_bits = 0x4000; });
  EXPECT_EQ(Build("ab", 200)[0].flags & 0x1020, 0x1000) << "right to left";
  ChangeStyle([](style_info& st) { st.class_bits = 0; });
  EXPECT_EQ(Build("ab", 200)[0].flags & 0x1020, 0);
}

TEST_F(LineMeasureTest, OnlyAFullyJustifiedPieceWithABlankBeforeAWordCanStretch) {
  struct Case {
    const char* name;
    int16_t justification;
    std::string text;
    bool stretches;
  } cases[] = {
      {"a blank between words", 3, "ab cd", true},
      {"blanks only at the end", 3, "ab  ", false},
      {"no blank", 3, "abcd", false},
      {"not fully justified", 0, "ab cd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Justification 3 is the fully justified setting here; only the blank-between-words case
    // expects bit 0x0040.
    ChangePar([&](par_info& par) { par.justification = c.justification; });
    EXPECT_EQ((Build(c.text, 200)[0].flags & 0x0040) != 0, c.stretches);
  }
}

TEST_F(LineMeasureTest, ABlockEndingInALineEndTellsTheNextBlockAParagraphStarts) {
  // Each block is built separately, and each block is a single line.
  SetBlocks({u"ab\n", u"cd"});
  UseToyFace();
  const rectangle area{0, 0, 10000, 1000};
  lmSetShapeRect(doc->page_area, &area);
  lmInvalCharLocs(doc);
  auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
  ASSERT_EQ(BuildBlockLines(doc, &blocks[0]), 1);
  // The copy of the block's last line is read straight after its own build, before the next block
  // is built.
  const uint16_t copied = blocks[0].last_line.flags;
  ASSERT_EQ(BuildBlockLines(doc, &blocks[1]), 1);
  const uint16_t lastCopied = blocks[1].last_line.flags;
  UnuseMemory(doc->text_blocks);
  EXPECT_EQ(copied & 0xE000, 0xE000)
      << "a line end that ends no paragraph still starts one in the next block";
  EXPECT_EQ(lastCopied & 0x4000, 0) << "the document's last block tells no one";
}

TEST_F(LineMeasureTest, ALineGoesOnIntoTheNextBlockBesideItsFirstPart) {
  // "aaaa bb" and "bb cccc": one paragraph over two blocks.
  const std::u16string text = u"aaaa bbbb cccc";
  SetText(text);
  UseToyFace();
  const rectangle area{0, 0, 10000, 1000};
  lmSetShapeRect(doc->page_area, &area);
  {
    text_block* first = static_cast<text_block*>(UseMemory(doc->text_blocks));
    // Truncates the first block to "aaaa bb" and ends it at offset 7.
    SetMemorySize(first->text, 7);
    first->end = 7;
    UnuseMemory(doc->text_blocks);
  }
  // The new reference must hold the remaining 7 characters copied in below.
  memory_ref rest = lmAllocateNewRef(globals->mem_globals, 2, 7, 0, 0);
  {
    MemoryLock chars(rest);
    std::copy(text.begin() + 7, text.end(), chars.As<uint16_t>());
  }
  text_block second;
  // The second block starts at document offset 7.
  lmInitTextblock(doc, 7, rest, &second, 0);
  *static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 0)) = second;
  UnuseMemory(doc->text_blocks);
  lmInvalCharLocs(doc);

  auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
  ASSERT_EQ(BuildBlockLines(doc, &blocks[0]), 1);
  EXPECT_EQ(blocks[0].flags & LM_BLOCK_CONTINUES, LM_BLOCK_CONTINUES);
  EXPECT_EQ(blocks[0].last_line.flags & 0x4001, 0x0001) << "the copy says the line goes on";
  ASSERT_EQ(BuildBlockLines(doc, &blocks[1]), 1);
  line_segment firstOfSecond;
  GetMemoryRecord(blocks[1].lines, 0, &firstOfSecond);
  UnuseMemory(doc->text_blocks);
  EXPECT_EQ(firstOfSecond.bounds.top, 0) << "on the same top";
  // 70 is where the seven characters "aaaa bb", at 10 each, end.
  EXPECT_EQ(firstOfSecond.bounds.left, 70) << "to the right of the first part";
  EXPECT_EQ(firstOfSecond.flags & 0x0200, 0) << "no new paragraph";
}

TEST_F(LineMeasureTest, ALineInPartsTakesItsParagraphSpacingOnce) {
  // The exclusion covers x 80 to 120 in rows 0 to 5, so the first line is split into parts around
  // it.
  const rectangle area{0, 80, 5, 120};
  lmAddRectToShape(doc->exclude_area, &area);
  ChangePar([](par_info& par) { par.aux_par_long_6 = 10; });
  const std::vector<line_segment> pieces = Build("aaa bbb ccc ddd eee fff ggg hhh", 200);
  ASSERT_GE(pieces.size(), 3u);
  ASSERT_EQ(pieces[0].flags & 0x0410, 0x0410) << "the first line is in parts";
  size_t last = 0;
  while (!(pieces[last].flags & 0x8000)) ++last;
  ASSERT_GT(last, 0u);
  for (size_t i = 0; i <= last; ++i) {
    SCOPED_TRACE(i);
    // A space before of 10 plus the 10-high line puts every part's bottom at 20 and its baseline
    // at 10 + 8 = 18.
    EXPECT_EQ(pieces[i].bounds.bottom, 10 + 10) << "the space before counts once";
    EXPECT_EQ(pieces[i].bounds.bottom - pieces[i].descent, 10 + 8) << "one baseline";
  }
  EXPECT_EQ(pieces[last + 1].bounds.top, 20) << "the next line follows at once";
}

/// Records the hooks the builder calls.
struct HookLog {
  // Each mode passed to the init hook, in call order.
  std::vector<int16_t> initModes;
  std::vector<std::pair<int32_t, int32_t>> parsed;  // piece start, characters offered
  // The largest int32, so by default LogParse hands back every character it is offered.
  int32_t parseLimit = 0x7FFFFFFF;
};
// The hooks reach the log only through this global; a test sets it before building and clears it
// after.
HookLog* gLog = nullptr;

void LogInit(lorim_rec*, line_build_state*, int16_t mode) { gLog->initModes.push_back(mode); }
int32_t LogParse(lorim_rec*, line_build_state*, const uint16_t*, line_segment*, int32_t start,
                 int32_t count) {
  gLog->parsed.emplace_back(start, count);
  // The return value is how many characters the piece takes, so a limit below count shortens the
  // piece.
  return std::min(count, gLog->parseLimit);
}

TEST_F(LineMeasureTest, TheHooksAreCalledInTheirPlaces) {
  HookLog log;
  gLog = &log;
  doc->hooks.slot[LM_HOOK_INIT_LINE] = HookSlot<LM_HOOK_INIT_LINE>(LogInit);
  doc->hooks.slot[LM_HOOK_LINE_PARSE] = HookSlot<LM_HOOK_LINE_PARSE>(LogParse);
  EXPECT_EQ(Lines("abc def", 50).size(), 2u);
  // "abc def" at 50 offers "abc " (4 characters) for the first line and "def" (3) for the second.
  EXPECT_EQ(log.initModes, (std::vector<int16_t>{0, 1, 1, 2}));
  EXPECT_EQ(log.parsed, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {4, 3}}));

  // A line-parse hook that lets pieces take two characters ends lines there.
  log = HookLog{};
  log.parseLimit = 2;
  EXPECT_EQ(Lines("abcdef", 100), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 4}, {4, 6}}));
  // Cleared so that no later build writes through a pointer to this destroyed log.
  gLog = nullptr;
}

TEST_F(LineMeasureTest, ValidationHonoursTheForcedBreakAndPlacing) {
  doc->info.attributes |= LM_DOCINFO_PAGINATE;
  // The forced break is set at offset 4, where "def" begins.
  doc->forced_break = 4;
  const std::vector<line_segment> pieces =
      BuildIn("abc\rdef", {rectangle{0, 0, 100, 100}, rectangle{200, 0, 300, 100}});
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].container, 0);
  EXPECT_EQ(pieces[1].offset, 4);
  EXPECT_EQ(pieces[1].container, 1) << "the forced break pushes its line on once";
  EXPECT_EQ(pieces[1].bounds.top, 200);
  // The build resets the forced break to -1, so it acts once.
  EXPECT_EQ(doc->forced_break, -1);

  // While lines are only placed, a line that fits is taken unless it must
  // begin a new page.
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  line_build_state state{};
  state.block = &block;
  state.lines_ref = block.lines;
  // State points at line record 1 with one piece, and every container is the same 100 by 100
  // rectangle.
  state.segment = static_cast<line_segment*>(UseMemory(block.lines)) + 1;
  state.line_pieces = 1;
  rectangle container{0, 0, 100, 100};
  state.line_container = &container;
  state.current_container = &container;
  state.first_container = &container;
  // The line from 10 to 20 lies inside the container's 0 to 100.
  state.line = rectangle{10, 0, 20, 30};
  for (int16_t placing : {int16_t{1}, int16_t{-3}}) {
    state.placing = placing;
    EXPECT_EQ(lmLineValidate(doc, &state), placing == 1 ? 1 : 0) << placing;
  }
  state.placing = 1;
  // A bottom of 120 passes the container's bottom of 100.
  state.line.bottom = 120;
  EXPECT_EQ(lmLineValidate(doc, &state), 0) << "below the container";
  // Matches the UseMemory that supplied the segment pointer.
  UnuseMemory(block.lines);
}

}  // namespace
}  // namespace npoveq::richtext
