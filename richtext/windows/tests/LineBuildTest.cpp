// Plain paragraphs built into lines on the "Fixed Test" face: at 20 points
// and 72 dpi every character advances 10 pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "LineBreaking.h"
#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/testing/LayerTesting.h"

inline bool operator==(const rectangle& a, const rectangle& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
inline void PrintTo(const rectangle& r, std::ostream* os) {
  *os << "{top " << r.top << ", left " << r.left << ", bottom " << r.bottom << ", right " << r.right << "}";
}

namespace npoveq::richtext::windows {
namespace {

class LineBuildTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    testing::UseFixedFace(doc);
    GetMemoryRecord(doc->style_list, 0, &style);
    globals->current_device = &doc->device;
  }
  void TearDown() override {
    globals->current_device = nullptr;
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
  struct Built {
    text_block block;
    std::vector<line_segment> lines;  // the closing record included
  };
  Built Build(const std::u16string& text, const rectangle& area) {
    SetText(text);
    Built out{};
    GetMemoryRecord(doc->text_blocks, 0, &out.block);
    EXPECT_GT(BuildPlainLines(doc, &out.block, area, true), 0);
    out.lines.resize(static_cast<size_t>(GetMemorySize(out.block.lines)));
    MemoryLock lock(out.block.lines);
    std::copy_n(lock.As<line_segment>(), out.lines.size(), out.lines.begin());
    return out;
  }
  int32_t Height() const { return style.ascent + style.descent + style.leading; }
  style_info style{};  // the face's metrics
};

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
    EXPECT_EQ(l.bounds, (rectangle{.top = t, .left = expected[i].left, .bottom = t + height, .right = expected[i].right})) << "line " << i;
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

TEST_F(LineBuildTest, WrapsAParagraphAtBlanksWithExactPositions) {
  // 100 pixels hold ten characters; a line reaching the edge breaks.
  const Built b = Build(u"the quick brown fox jumps", rectangle{.top = 0, .left = 20, .bottom = 1000, .right = 120});
  ExpectLines(b.lines,
              {{0, 0x8E00, 20, 120}, {10, 0x8C00, 20, 120}, {20, 0x8C00, 20, 70}},
              0, Height());
  EXPECT_EQ(b.lines.back().offset, 25);
  EXPECT_EQ(b.block.bounds, (rectangle{.top = 0, .left = 20, .bottom = 3 * Height(), .right = 120}));
  EXPECT_EQ(b.lines[0].descent, style.descent + style.leading);
}

TEST_F(LineBuildTest, ParagraphEndsStartParagraphsAndLeaveAFinalEmptyLine) {
  const Built b = Build(u"ab\rcd\r", rectangle{.top = 10, .left = 0, .bottom = 1000, .right = 200});
  ExpectLines(b.lines,
              {{0, 0xCE00, 0, 20}, {3, 0xCE00, 0, 20}, {6, 0x8E00, 0, 0}},
              10, Height());
}

TEST_F(LineBuildTest, AnOverWideWordIsCutAndAnEmptyBlockHasOneLine) {
  const Built cut = Build(u"abcdefgh", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 35});
  ExpectLines(cut.lines, {{0, 0x8E00, 0, 30}, {3, 0x8C00, 0, 30}, {6, 0x8C00, 0, 20}}, 0, Height());

  const Built empty = Build(u"", rectangle{.top = 7, .left = 5, .bottom = 1000, .right = 200});
  ExpectLines(empty.lines, {{0, 0x8E00, 5, 5}}, 7, Height());
}

TEST_F(LineBuildTest, TheFinalEmptyLineStepsPastAnExclusion) {
  const rectangle exclusion{.top = Height(), .left = 0, .bottom = Height() + 5, .right = 50};
  lmAddRectToShape(doc->exclude_area, &exclusion);
  const Built b = Build(u"ab\r", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 200});
  ExpectLines(b.lines, {{0, 0xCE00, 0, 20}, {3, 0x8E00, 50, 50}}, 0, Height());
}

TEST_F(LineBuildTest, IndentsNarrowTheLines) {
  MemoryLock pars(doc->par_list);
  par_info* par = pars.As<par_info>();
  par->indents = par_indents{10, 20, 30};
  const Built b = Build(u"abcd efgh ijkl", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 130});
  // 100 pixels between the indents, 70 on the first line.
  ExpectLines(b.lines, {{0, 0x8E00, 40, 90}, {5, 0x8C00, 10, 100}}, 0, Height());
}

TEST_F(LineBuildTest, LinesAreAlignedAndJustified) {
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
  for (const Case& c : cases) {
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()->justification = c.justification;
    }
    const Built b = Build(u"abc defg hij", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 100});
    SCOPED_TRACE(c.name);
    ExpectLines(b.lines, {c.first, c.last}, 0, Height());
    EXPECT_EQ(lmGetJExtra(&b.lines[0]), c.firstExtra);
  }
}

TEST_F(LineBuildTest, SpacingMovesTheFollowingLinesDown) {
  {
    MemoryLock pars(doc->par_list);
    pars.As<par_info>()->aux_par_long_2 = 0x18000;  // 1.5 lines
  }
  const Built b = Build(u"abc defg hij", rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 100});
  ExpectLines(b.lines, {{0, 0x8E00, 0, 90}, {9, 0x8C00, 0, 30}}, 0, Height() * 3 / 2);
  EXPECT_EQ(b.lines[0].descent, style.descent + style.leading);  // the space lies above the text
}

TEST_F(LineBuildTest, ASoftHyphenBreaksAndShowsOnlyAtTheBreak) {
  const char16_t shy = globals->ctl_chars[3];
  const std::u16string text = std::u16string(u"ab") + shy + u"cdef" + shy + u"gh";
  const int32_t h = Height();
  // Inside a line the first hyphen takes no room but ends a piece (0x0010);
  // the line breaks at the second, which shows: "abcdef-" is 70 wide.
  const Built fits = Build(text, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 70});
  ExpectPieces(fits.lines, {{0, 0x0E10, {0, 0, h, 20}},
                            {3, 0x8910, {0, 20, h, 70}},
                            {8, 0x8C00, {h, 0, 2 * h, 20}},
                            {10, 0xFFFF, {2 * h, 20, 2 * h, 20}}});
  // Breaking at the first one shows it: "ab-" is 30 wide.
  const Built early = Build(text, rectangle{.top = 0, .left = 0, .bottom = 1000, .right = 50});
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
  EXPECT_EQ(cut.lines[2].offset, 5) << "cut before the character that overflowed";
}

}  // namespace
}  // namespace npoveq::richtext::windows
