// Subref layout on the "Fixed Test" face (10 pixels a character, lines 20
// high with the baseline 16 below their top, in a page 200 wide). A
// subref's ascent is its box's extent below the baseline, its descent the
// extent above, as the layout computes them from a line's stored word: the
// bounds of a laid-out subref, its place on the line of its placeholder,
// the line heights it asks for, matrices, page breaks of table subrefs,
// where the entered subrefs lie, and the clamp of a click to the focus
// subref.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "richtext/core/LorimTableRows.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext::objects {
namespace {

constexpr int32_t kAscent = 16;  // a line's text above its baseline
constexpr int32_t kBelow = 4;    // and below it: a line's stored word
constexpr int32_t kLine = 20;

using RecordEdit = std::function<void(subref_rec&)>;

class SubrefLayoutTest : public testing::SubrefDocumentTest {
 protected:
  /// A fresh document for the next row of a table of cases.
  void Fresh() {
    TearDown();
    SetUp();
  }
  /// A subref holding text at offset of the current text, its record 0
  /// changed by edit; the document is laid out again afterwards.
  memory_ref Make(int32_t offset, const std::u16string& text, const RecordEdit& edit = {}) {
    const memory_ref subref = AddSubref(offset, text);
    if (edit) {
      Edit(subref, edit);
    }
    return subref;
  }
  static void Edit(memory_ref subref, const RecordEdit& edit) {
    MemoryLock lock(subref);
    edit(*lock.As<subref_rec>());
  }
  /// Lays the whole document out again from scratch: every subref of it
  /// too.
  void LayOutAgain() {
    testing::MarkWholeLayout(doc);
    lmPaginateNow(ref, -1, 0);
  }
  /// Places every subref of block index of the current text on its line,
  /// as drawing does.
  void PlaceAll(int32_t index = 0) {
    text_block block;
    GetMemoryRecord(doc->text_blocks, index, &block);
    line_segment line{};
    draw_points points{};
    points.block = &block;
    points.line = &line;
    lmAlignAllSubrefs(doc, &points);
  }
  static std::vector<line_segment> SubPieces(memory_ref subref, int32_t block = 0) {
    text_block b;
    GetMemoryRecord(Record(subref).text_blocks, block, &b);
    std::vector<line_segment> pieces;
    MemoryLock lock(b.lines);
    for (int32_t i = 0; i < GetMemorySize(b.lines); ++i) {
      if (lock.As<line_segment>()[i].flags == 0xFFFF) {
        break;
      }
      pieces.push_back(lock.As<line_segment>()[i]);
    }
    return pieces;
  }
  /// Draws the block's first line through the subref drawing, as the
  /// display loop does for a placeholder piece.
  void LoadBlockAndDraw(text_block& block) {
    std::vector<line_segment> pieces = Pieces();
    size_t at = 0;
    while (at + 1 < pieces.size() && !(pieces[at].extra & 0x2000)) {
      ++at;
    }
    draw_points points{};
    points.block = &block;
    points.line = &pieces[at];
    const rectangle clip{0, 0, 1000, 1000};
    const co_ordinate origin{};
    lmDrawSubRef(doc, nullptr, &clip, &points, static_cast<int16_t>(pieces[at].offset), &origin, 2);
  }
  /// The piece of the main text that holds offset.
  line_segment PieceAt(int32_t offset) {
    const std::vector<line_segment> pieces = Pieces(offset);
    line_segment found = pieces.front();
    for (const line_segment& piece : pieces) {
      if (piece.offset <= offset) {
        found = piece;
      }
    }
    return found;
  }
};

std::u16string Cr() { return std::u16string(1, u'\r'); }

// ---------------------------------------------------------------------------
// Bounds

struct BoundsCase {
  const char* name;
  std::u16string text;
  RecordEdit edit;
  rectangle bounds;
  int32_t ascent;
  int32_t descent;
  int32_t natural;
};

TEST_F(SubrefLayoutTest, BoundsComeFromTheLinesTheInsetsAndTheLayoutBits) {
  const BoundsCase cases[] = {
      {"one line", u"xyz", {}, {0, 0, 20, 30}, kBelow, kAscent, 30},
      {"insets",
       u"xyz",
       [](subref_rec& r) {
         r.left_inset = 2;
         r.right_inset = 3;
         r.top_inset = 4;
         r.bottom_inset = 5;
       },
       {0, 0, 29, 35},
       kBelow + 5,
       4 + kAscent,
       30},
      {"extra ascent", u"xyz", [](subref_rec& r) { r.extra_ascent = 3; }, {0, 0, 20, 30}, kBelow + 3, 13, 30},
      {"forced width wider than the text",
       u"xyz",
       [](subref_rec& r) { r.forced_width = 55; },
       {0, 0, 20, 55},
       kBelow,
       kAscent,
       30},
      {"forced width narrower than the text",
       u"xyz",
       [](subref_rec& r) { r.forced_width = 12; },
       {0, 0, 20, 30},
       kBelow,
       kAscent,
       30},
      {"empty: its empty width and the insets",
       u"",
       [](subref_rec& r) {
         r.empty_width = 12;
         r.left_inset = 1;
         r.right_inset = 2;
       },
       {0, 0, 20, 15},
       kBelow,
       kAscent,
       12},
      {"two lines: the first line's stored word", u"ab" + Cr() + u"cdef", {}, {0, 0, 40, 40}, kBelow, 36, 40},
      {"middle baseline",
       u"ab" + Cr() + u"cdef",
       [](subref_rec& r) { r.flags |= 0x00800000; },
       {0, 0, 40, 40},
       40 / 2 - kAscent / 2,
       28,
       40},
      {"middle baseline and its number",
       u"ab" + Cr() + u"cdef",
       [](subref_rec& r) {
         r.flags |= 0x00010000 | 5;
         r.bottom_inset = 2;
       },
       {0, 0, 42, 40},
       42 / 2 - (kAscent + 2) / 2 + 2 + 5,
       42 - (42 / 2 - (kAscent + 2) / 2 + 2 + 5),
       40},
      {"baseline of row 2 of three: its depth and the line below",
       u"a" + Cr() + u"b" + Cr() + u"c",
       [](subref_rec& r) { r.flags |= 0x00040000 | 2; },
       {0, 0, 60, 10},
       kBelow + kLine,
       60 - kBelow - kLine,
       10},
      {"row 2 without its own ascent",
       u"a" + Cr() + u"b" + Cr() + u"c",
       [](subref_rec& r) { r.flags |= 0x00080000 | 2; },
       {0, 0, 60, 10},
       kLine,
       60 - kLine,
       10},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(u"ab");
    const memory_ref subref = Make(1, c.text, c.edit);
    LayOutAgain();
    const subref_rec r = Record(subref);
    EXPECT_EQ(r.bounds.top, c.bounds.top);
    EXPECT_EQ(r.bounds.left, c.bounds.left);
    EXPECT_EQ(r.bounds.bottom, c.bounds.bottom);
    EXPECT_EQ(r.bounds.right, c.bounds.right);
    EXPECT_EQ(r.ascent, c.ascent);
    EXPECT_EQ(r.descent, c.descent);
    EXPECT_EQ(r.natural_width, c.natural);
    // The placeholder takes the box's width on its line.
    const line_segment piece = PieceAt(1);
    EXPECT_EQ(piece.bounds.right - piece.bounds.left, c.bounds.right - c.bounds.left);
  }
}

TEST_F(SubrefLayoutTest, CentredAndRightLinesSitWithinTheNaturalWidth) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t shortLineLeft;
  };
  const Case cases[] = {
      {"left", 0, 0},
      {"centred", 0x01000000, (40 - 20) / 2},
      {"right", 0x02000000, 40 - 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(u"ab");
    const memory_ref subref = Make(1, u"ab" + Cr() + u"cdef", [&](subref_rec& r) { r.flags |= c.flags; });
    LayOutAgain();
    const std::vector<line_segment> pieces = SubPieces(subref);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].bounds.left, c.shortLineLeft);
    EXPECT_EQ(pieces[1].bounds.left, 0);
    EXPECT_EQ(Record(subref).bounds.right, 40);
  }
}

TEST_F(SubrefLayoutTest, ABorderedParagraphsTabStopsGiveTheWidth) {
  LayOut(u"ab");
  const memory_ref subref = Make(1, u"xyz", [](subref_rec& r) { r.left_inset = r.right_inset = 1; });
  lmUseSubRef(doc, subref, nullptr, nullptr);
  par_info par{};
  par_info mask;
  lmInitParMask(&mask, 0);
  par.table_values[3] = 0x01010101;  // a border
  mask.table_values[3] = -1;
  par.tab_count = 2;
  mask.tab_count = -1;
  par.tabs[0].position = 30;
  par.tabs[1].position = 45;
  mask.tabs[0].position = mask.tabs[1].position = -1;
  const select_pair all{0, doc->text_size};
  lmSetParInfo(ref, &all, &par, &mask, 0);
  lmRestoreSubRefs(doc, 0);
  LayOutAgain();
  const subref_rec r = Record(subref);
  EXPECT_EQ(r.bounds.right - r.bounds.left, 30 + 45 + 2);
  EXPECT_EQ(r.natural_width, 30);
}

std::vector<intptr_t>& MeasureVerbs() {
  static std::vector<intptr_t> verbs;
  return verbs;
}
int32_t SettingMeasure(void* document, void*, void* verb) {
  auto* doc = static_cast<lorim_rec*>(document);
  MeasureVerbs().push_back(reinterpret_cast<intptr_t>(verb));
  if (reinterpret_cast<intptr_t>(verb) == 0) {
    MemoryLock lock(doc->active_subref);
    lock.As<subref_rec>()->bounds = rectangle{0, 0, 33, 77};
    lock.As<subref_rec>()->ascent = 21;
    lock.As<subref_rec>()->descent = 12;
  }
  return 1;
}

TEST_F(SubrefLayoutTest, TheSubsetMeasureHookMaySetTheBoundsItself) {
  MeasureVerbs().clear();
  doc->hooks.slot[LM_HOOK_SUBSET_MEASURE] = HookSlot<LM_HOOK_SUBSET_MEASURE>(SettingMeasure);
  LayOut(u"ab");
  const memory_ref subref = Make(1, u"xyz");
  LayOutAgain();
  const subref_rec r = Record(subref);
  EXPECT_EQ(r.bounds.right, 77);
  EXPECT_EQ(r.ascent, 21);
  ASSERT_GE(MeasureVerbs().size(), 2u);
  EXPECT_EQ(MeasureVerbs()[0], 0);
  EXPECT_EQ(MeasureVerbs()[1], 1);
  // The line makes room for the box the hook gave: its descent (12) above
  // the baseline, where the text's 16 is more, and its ascent (21) below.
  const line_segment piece = PieceAt(1);
  EXPECT_EQ(piece.bounds.right - piece.bounds.left, 77);
  EXPECT_EQ(piece.bounds.bottom - piece.bounds.top, kAscent + 21);
  EXPECT_EQ(piece.descent, 21);
}

// ---------------------------------------------------------------------------
// Line heights

TEST_F(SubrefLayoutTest, ALineMakesRoomForTheBoxAboveAndBelowTheBaseline) {
  LayOut(u"abcd");
  // 60 high, its baseline its first line's stored word (4) above its bottom.
  Make(2, u"x" + Cr() + u"y" + Cr() + u"z");
  LayOutAgain();
  for (const line_segment& piece : Pieces()) {
    EXPECT_EQ(piece.bounds.top, 0);
    EXPECT_EQ(piece.bounds.bottom, 60);
    EXPECT_EQ(piece.descent, kBelow) << "every piece shares the baseline";
  }
  // A box whose extra ascent reaches below the text makes the line taller
  // below.
  Fresh();
  LayOut(u"abcd");
  Make(2, u"x", [](subref_rec& r) { r.extra_ascent = 9; });
  LayOutAgain();
  const line_segment piece = PieceAt(0);
  EXPECT_EQ(piece.bounds.bottom - piece.bounds.top, kLine + 9);
  EXPECT_EQ(piece.descent, kBelow + 9);
  // A box taller above than the text makes the line taller above.
  Fresh();
  LayOut(u"abcd");
  Make(2, u"x", [](subref_rec& r) { r.top_inset = 7; });
  LayOutAgain();
  const line_segment raised = PieceAt(0);
  EXPECT_EQ(raised.bounds.bottom - raised.bounds.top, kLine + 7);
  EXPECT_EQ(raised.descent, kBelow);
}

// ---------------------------------------------------------------------------
// Placement

struct PlacementCase {
  const char* name;
  std::u16string text;
  RecordEdit edit;
  int32_t textLeft;  ///< where the subref's first line begins
  int32_t textTop;
  rectangle bounds;
};

TEST_F(SubrefLayoutTest, PlacementPutsTheTextOnThePlaceholdersLine) {
  const PlacementCase cases[] = {
      {"plain", u"xyz", {}, 20, 0, {0, 20, 20, 50}},
      {"insets",
       u"xyz",
       [](subref_rec& r) {
         r.left_inset = 2;
         r.right_inset = 3;
         r.top_inset = 4;
         r.bottom_inset = 6;
       },
       22,
       4,
       {0, 20, 30, 55}},
      {"empty: shifted half its empty width",
       u"",
       [](subref_rec& r) {
         r.empty_width = 12;
         r.left_inset = 2;
       },
       20 + 6 + 2,
       0,
       {0, 26, 20, 40}},
      {"raised", u"xyz", [](subref_rec& r) { r.raise = 5; }, 20, -5, {-5, 20, 15, 50}},
      {"lowered", u"xyz", [](subref_rec& r) { r.lower = 7; }, 20, 7, {7, 20, 27, 50}},
      {"baseline drop", u"xyz", [](subref_rec& r) { r.baseline_drop = 3; }, 20, -3, {-3, 20, 17, 50}},
      {"right lines in a forced box",
       u"xyz",
       [](subref_rec& r) {
         r.forced_width = 50;
         r.alignment = 8;
       },
       40,
       0,
       {0, 20, 20, 70}},
      {"centred lines in a forced box",
       u"xyz",
       [](subref_rec& r) {
         r.forced_width = 50;
         r.flags |= 0x01000000;
       },
       30,
       0,
       {0, 20, 20, 70}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(u"abcd");
    const memory_ref subref = Make(2, c.text, c.edit);
    LayOutAgain();
    PlaceAll();
    const std::vector<line_segment> pieces = SubPieces(subref);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().bounds.left, c.textLeft);
    EXPECT_EQ(pieces.front().bounds.top, c.textTop);
    const subref_rec r = Record(subref);
    EXPECT_EQ(r.bounds.top, c.bounds.top);
    EXPECT_EQ(r.bounds.left, c.bounds.left);
    EXPECT_EQ(r.bounds.bottom, c.bounds.bottom);
    EXPECT_EQ(r.bounds.right, c.bounds.right);
    EXPECT_TRUE(r.flags & SUBREF_BOUNDS_VALID);
    // Placing again (every drawing does) leaves everything where it is.
    PlaceAll();
    EXPECT_EQ(SubPieces(subref).front().bounds.left, c.textLeft);
    EXPECT_EQ(SubPieces(subref).front().bounds.top, c.textTop);
    EXPECT_EQ(Record(subref).bounds.left, c.bounds.left);
    EXPECT_EQ(Record(subref).bounds.top, c.bounds.top);
  }
}

// A line made tall above by one box: a one-line box after it has its
// baseline on the line's, as the text has; with a baseline bit its text
// goes down from the line's top by what the line has above its baseline
// more than the box.
TEST_F(SubrefLayoutTest, BoxesOfATallLineStandOnItsBaseline) {
  for (uint32_t flags : {0u, 0x00080000u}) {
    SCOPED_TRACE(flags);
    Fresh();
    LayOut(u"abcd");
    Make(1, u"x" + Cr() + u"y" + Cr() + u"z");
    const memory_ref small = Make(3, u"q", [&](subref_rec& r) {
      r.flags |= flags;
      r.top_inset = 3;
      r.bottom_inset = 2;
    });
    LayOutAgain();
    PlaceAll();
    const line_segment line = PieceAt(0);
    ASSERT_GE(line.bounds.bottom - line.bounds.top, 60) << "the tall box makes the line tall above";
    const int32_t baseline = line.bounds.bottom - line.descent;
    const line_segment inner = SubPieces(small).front();
    const subref_rec r = Record(small);
    if (flags == 0) {
      EXPECT_EQ(inner.bounds.bottom - inner.descent, baseline);
      EXPECT_EQ(r.bounds.bottom - r.ascent, baseline) << "the record's ascent is its box below the baseline";
    } else {
      const int32_t lineAbove = baseline - line.bounds.top;
      EXPECT_EQ(inner.bounds.top, line.bounds.top + lineAbove - r.descent);
    }
  }
}

// A box laid out about its middle puts its middle on the middle of its first
// line's text above the baseline, not of the part below.
TEST_F(SubrefLayoutTest, AMiddleBaselineHalvesTheFirstLinesTextAboveIt) {
  LayOut(u"ab");
  const memory_ref subref =
      Make(1, u"a" + Cr() + u"b" + Cr() + u"c", [](subref_rec& r) { r.flags |= 0x00800000; });
  LayOutAgain();
  const subref_rec r = Record(subref);
  EXPECT_EQ(r.ascent, 60 / 2 - kAscent / 2);
  EXPECT_EQ(r.descent, 60 - (60 / 2 - kAscent / 2));
}

// The half taken is of the first line's own text above its baseline: a
// first line in a larger size than the line below it gives its own.
TEST_F(SubrefLayoutTest, AMiddleBaselineTakesTheTallerFirstLinesTextAbove) {
  LayOut(u"ab");
  const memory_ref subref = Make(1, u"ab" + Cr() + u"cd", [](subref_rec& r) { r.flags |= 0x00800000; });
  lmUseSubRef(doc, subref, nullptr, nullptr);
  style_info large{};
  style_info mask{};
  large.point_size = 40 << 16;
  mask.point_size = -1;
  const select_pair firstLine{0, 3};  // its return too, so the line is one piece
  lmSetStyleInfo(ref, &firstLine, &large, &mask, 0);
  lmRestoreSubRefs(doc, 0);
  LayOutAgain();
  // At 40 points the face is 40 high, 32 of it above the baseline.
  const std::vector<line_segment> lines = SubPieces(subref);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].bounds.bottom - lines[0].bounds.top, 40);
  ASSERT_EQ(lines[0].descent, 8);
  ASSERT_EQ(lines[1].bounds.bottom - lines[1].bounds.top, kLine);
  const subref_rec r = Record(subref);
  EXPECT_EQ(r.ascent, 60 / 2 - 32 / 2);
  EXPECT_EQ(r.descent, 60 - (60 / 2 - 32 / 2));
}

TEST_F(SubrefLayoutTest, PlacingAgainLeavesSpacedAndLineSpacedParagraphsAsTheyAre) {
  LayOut(u"abcd");
  const memory_ref subref = Make(2, u"x" + Cr() + u"y");
  lmUseSubRef(doc, subref, nullptr, nullptr);
  par_info par{};
  par_info mask;
  lmInitParMask(&mask, 0);
  par.aux_par_long_2 = 2 << 16;  // double spacing
  par.aux_par_long_6 = 5;        // space above
  par.aux_par_long_7 = 7;        // space below
  mask.aux_par_long_2 = mask.aux_par_long_6 = mask.aux_par_long_7 = -1;
  const select_pair all{0, doc->text_size};
  lmSetParInfo(ref, &all, &par, &mask, 0);
  lmRestoreSubRefs(doc, 0);
  LayOutAgain();
  PlaceAll();
  const std::vector<line_segment> placed = SubPieces(subref);
  for (int i = 0; i < 3; ++i) {
    PlaceAll();
  }
  const std::vector<line_segment> again = SubPieces(subref);
  ASSERT_EQ(again.size(), placed.size());
  for (size_t k = 0; k < placed.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(again[k].bounds.top, placed[k].bounds.top);
    EXPECT_EQ(again[k].bounds.bottom, placed[k].bounds.bottom);
    EXPECT_EQ(again[k].descent, placed[k].descent);
  }
  EXPECT_EQ(placed[1].bounds.top - placed[0].bounds.top, kLine) << "the layout gives a subref no spacing";
}

TEST_F(SubrefLayoutTest, AParagraphIndentMovesAnIndentedSubrefOnly) {
  LayOut(u"abcd");
  par_info par{};
  par_info mask;
  lmInitParMask(&mask, 0);
  par.indents.left_indent = 7;
  mask.indents.left_indent = -1;
  const select_pair all{0, doc->text_size};
  lmSetParInfo(ref, &all, &par, &mask, 0);
  const memory_ref plain = Make(1, u"x");
  const memory_ref indented = Make(3, u"y", [](subref_rec& r) { r.flags |= 0x00100000; });
  LayOutAgain();
  PlaceAll();
  const int32_t plainLeft = PieceAt(1).bounds.left;
  const int32_t indentedLeft = PieceAt(3).bounds.left;
  EXPECT_EQ(SubPieces(plain).front().bounds.left, plainLeft);
  EXPECT_EQ(SubPieces(indented).front().bounds.left, indentedLeft + 7);
}

TEST_F(SubrefLayoutTest, SiblingsAlignBelowOrBesideTheSubrefBeforeOrAfterThem) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t expectedTop;  ///< of the aligned subref's text, one line high
  };
  // The sibling is 40 high (two lines) with a descent of 24; the aligned
  // subref first sits on the line's top.
  const Case cases[] = {
      {"below the one before", 1, -(kAscent + 24)},
      {"below the one after", 2, -(kAscent + 24)},
      {"centred on the one before", 4, -(40 - 20) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(u"abcd");
    const int32_t at = c.mode == 2 ? 1 : 3;
    const int32_t siblingAt = c.mode == 2 ? 3 : 1;
    Make(siblingAt, u"p" + Cr() + u"q");
    const memory_ref aligned = Make(at, u"x", [&](subref_rec& r) { r.alignment = c.mode; });
    LayOutAgain();
    PlaceAll();
    // The line is 40 high: the aligned box first stands at its bottom, then
    // rises as the mode says, but never above the line's top.
    const int32_t startTop = 40 - kLine;
    EXPECT_EQ(SubPieces(aligned).front().bounds.top, std::max(startTop + c.expectedTop, 0 - 0));
  }
}

// ---------------------------------------------------------------------------
// Matrices

class SubrefMatrixTest : public SubrefLayoutTest {
 protected:
  /// A matrix at offset 1 of "ab" whose text is rows of empty cells, each
  /// as wide as given, rows ending in a carriage return. The cells, row by
  /// row.
  std::vector<memory_ref> MakeMatrix(const std::vector<std::vector<int32_t>>& rows) {
    LayOut(u"ab");
    matrix = Make(1, u"", [](subref_rec& r) { r.flags |= SUBREF_MATRIX; });
    lmUseSubRef(doc, matrix, nullptr, nullptr);
    std::vector<memory_ref> cells;
    int32_t at = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int32_t width : rows[r]) {
        cells.push_back(Make(at++, u"", [&](subref_rec& rec) { rec.empty_width = width; }));
      }
      if (r + 1 < rows.size()) {
        lmInsert(ref, reinterpret_cast<const uint16_t*>(u"\r"), 1, at++, 2, 0, 0);
      }
    }
    lmRestoreSubRefs(doc, 0);
    return cells;
  }
  text_block MatrixBlock() {
    text_block block;
    GetMemoryRecord(Record(matrix).text_blocks, 0, &block);
    return block;
  }
  memory_ref matrix = 0;
};

TEST_F(SubrefMatrixTest, ColumnsTakeTheirWidestCellAndTheTotalAddsThem) {
  const std::vector<memory_ref> cells = MakeMatrix({{10, 20, 30}, {15, 5, 40}});
  LayOutAgain();
  text_block block = MatrixBlock();
  subref_rec record = Record(matrix);
  EXPECT_EQ(lmMatrixWidth(doc, &record, &block), 75);
  const int32_t forced[] = {15, 20, 40, 15, 20, 40};
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Record(cells[i]).forced_width, forced[i]);
    EXPECT_EQ(Record(cells[i]).bounds.right - Record(cells[i]).bounds.left, forced[i]);
  }
  // Laid out, the columns line up: every cell of a column starts where the
  // cell above it does.
  std::vector<int32_t> starts;
  for (const line_segment& piece : SubPieces(matrix)) {
    if (piece.extra & 0x2000) {
      starts.push_back(piece.bounds.left);
    }
  }
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 15, 35, 0, 15, 35}));
  EXPECT_EQ(Record(matrix).bounds.right - Record(matrix).bounds.left, 75);
}

TEST_F(SubrefMatrixTest, InsetsOfEachColumnsFirstCellAddToTheTotal) {
  const std::vector<memory_ref> cells = MakeMatrix({{10, 20}, {15, 5}});
  Edit(cells[0], [](subref_rec& r) { r.left_inset = 2; });
  Edit(cells[1], [](subref_rec& r) { r.right_inset = 3; });
  LayOutAgain();
  text_block block = MatrixBlock();
  subref_rec record = Record(matrix);
  // Column widths 15 (12 + the inset against 15) and 23; the first cells'
  // insets once more.
  EXPECT_EQ(lmMatrixWidth(doc, &record, &block), 15 + 23 + 2 + 3);
}

TEST_F(SubrefMatrixTest, MissingCellsCountNothingAndAreNeverRead) {
  const std::vector<memory_ref> cells = MakeMatrix({{10, 20, 30}, {15, 5}});
  LayOutAgain();
  text_block block = MatrixBlock();
  subref_rec record = Record(matrix);
  EXPECT_EQ(lmMatrixWidth(doc, &record, &block), 15 + 20 + 30);
  EXPECT_EQ(Record(cells[4]).forced_width, 20);
  // A list shorter than even the first row.
  {
    MemoryLock lock(block.subrefs);
    SetMemorySize(block.subrefs, 1);
  }
  EXPECT_EQ(lmMatrixWidth(doc, &record, &block), 15);
  SetMemorySize(block.subrefs, 5);
  {
    MemoryLock lock(block.subrefs);
    std::copy(cells.begin(), cells.end(), lock.As<memory_ref>());
  }
}

TEST_F(SubrefMatrixTest, AFreshMatrixIsLaidOutTwiceSoItsColumnsApply) {
  const std::vector<memory_ref> cells = MakeMatrix({{10, 20, 30}, {15, 5, 40}});
  // Only the pagination the edits asked for: the matrix's lines did not
  // show its grid when its cells were first measured.
  lmPaginateNow(ref, -1, 0);
  EXPECT_EQ(Record(cells[1]).forced_width, 20);
  EXPECT_EQ(Record(cells[4]).bounds.right - Record(cells[4]).bounds.left, 20);
  EXPECT_EQ(PieceAt(1).bounds.right - PieceAt(1).bounds.left, 75);
  EXPECT_FALSE(Record(matrix).flags & SUBREF_SECOND_PASS) << "the request is taken";
}

TEST_F(SubrefMatrixTest, InvalMatrixClearsForcedWidthsOrMarksTheCells) {
  const std::vector<memory_ref> cells = MakeMatrix({{10, 20}, {15, 5}});
  LayOutAgain();
  text_block block = MatrixBlock();
  lmInvalMatrix(doc, &block, 0);
  for (memory_ref cell : cells) {
    text_block first;
    GetMemoryRecord(Record(cell).text_blocks, 0, &first);
    EXPECT_TRUE(first.flags & LM_BLOCK_REBUILD);
    EXPECT_NE(Record(cell).forced_width, 0);
  }
  lmInvalMatrix(doc, &block, 1);
  for (memory_ref cell : cells) {
    EXPECT_EQ(Record(cell).forced_width, 0);
  }
  EXPECT_EQ(lmActiveMatrix(doc), 0);
  lmUseSubRef(doc, matrix, nullptr, nullptr);
  EXPECT_NE(lmActiveMatrix(doc), 0);
  lmUseSubRef(doc, cells[0], nullptr, nullptr);
  EXPECT_EQ(lmActiveMatrix(doc), 0);
  lmRestoreSubRefs(doc, 0);
}

// ---------------------------------------------------------------------------
// Where entered subrefs lie, and clicks held in the focus subref

TEST_F(SubrefLayoutTest, SubrefToPixelsGivesTheOutermostBoxAndTheCharacter) {
  LayOut(u"abcd");
  const std::vector<memory_ref> levels = AddTwoLevels(2, u"xy", u"pqr");
  const memory_ref outer = levels[0];
  const memory_ref inner = levels[1];
  LayOutAgain();
  PlaceAll();
  rectangle character{};
  co_ordinate origin{};
  int32_t home = -1;
  EXPECT_EQ(lmSubrefToPixels(doc, 0, &character, &origin, &home), 0);
  lmUseSubRef(doc, outer, nullptr, nullptr);
  PlaceAll();
  lmUseSubRef(doc, inner, nullptr, nullptr);
  EXPECT_EQ(lmSubrefToPixels(doc, 1, &character, &origin, &home), 1);
  EXPECT_EQ(origin.h, Record(outer).bounds.left);
  EXPECT_EQ(origin.v, Record(outer).bounds.top);
  EXPECT_EQ(home, 2);
  // "q" of the inner text: after "x", its placeholder starts at 30.
  EXPECT_EQ(character.left, 20 + 10 + 10);
  EXPECT_EQ(character.right - character.left, 10);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(SubrefLayoutTest, AClickInTheFocusSubrefIsKeptInItsBox) {
  LayOut(u"abcd");
  const memory_ref subref = Make(2, u"xyz");
  LayOutAgain();
  PlaceAll();
  DisposeNonNilMemory(lmSetNestedFocus(doc, subref, nullptr, 0));
  // Far right of the line and far below: the end of the subref's text.
  select_point end = Hit(500, 190);
  EXPECT_EQ(end.offset, 3);
  select_point start = Hit(-50, 0);
  EXPECT_EQ(start.offset, 0);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(SubrefLayoutTest, AClickBeyondThePageStaysInAFocusSubrefThatReachesThere) {
  LayOut(u"ab");
  // A box 300 wide with its text at its right, past the page's right edge.
  const memory_ref subref = Make(1, u"xyz", [](subref_rec& r) {
    r.forced_width = 300;
    r.alignment = 8;
  });
  LayOutAgain();
  PlaceAll();
  const line_segment text = SubPieces(subref).front();
  ASSERT_EQ(text.bounds.left, Record(subref).bounds.left + 300 - 30);
  ASSERT_GT(text.bounds.left, kPageWidth);
  DisposeNonNilMemory(lmSetNestedFocus(doc, subref, nullptr, 0));
  const int32_t middle = (text.bounds.top + text.bounds.bottom) / 2;
  EXPECT_EQ(Hit(middle, text.bounds.left + 13).offset, 1) << "on the left half of the y";
  EXPECT_EQ(Hit(middle, text.bounds.left + 500).offset, 3);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(SubrefLayoutTest, TheScreenRoomOfAnActiveSubrefIsItsDisplayRectangle) {
  LayOut(u"abcd");
  const memory_ref subref = Make(2, u"xyz", [](subref_rec& r) { r.display_rect = rectangle{3, 4, 23, 44}; });
  lmUseSubRef(doc, subref, nullptr, nullptr);
  rectangle room{};
  lmGetScreenOffsets(doc, 0, -1, &room);
  EXPECT_EQ(room.left, 4);
  EXPECT_EQ(room.right, 44);
  lmRestoreSubRefs(doc, 0);
  lmGetScreenOffsets(doc, 0, -1, &room);
  EXPECT_EQ(room.right, kPageWidth);
}

// ---------------------------------------------------------------------------
// Measuring placeholders

/// The cached positions of the main text's first block.
std::vector<int32_t> Positions(lorim_rec* doc) {
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  memory_ref ref = 0;
  memory_ref classes = 0;
  const int32_t* p = lmGetCharLocs(doc, &block, &ref, &classes);
  std::vector<int32_t> out(p, p + GetMemorySize(ref));
  UnuseMemory(ref);
  lmReleaseCharLocs(doc, ref);
  return out;
}

TEST_F(SubrefLayoutTest, AHiddenPlaceholderLeavesTheNextOneItsOwnSubref) {
  LayOut(u"abcd");
  Make(3, u"wxyz");
  const memory_ref first = Make(1, u"p");
  style_info hidden{};
  style_info mask{};
  hidden.styles[LM_STYLE_HIDDEN] = -1;
  mask.styles[LM_STYLE_HIDDEN] = -1;
  const select_pair range{1, 2};
  lmSetStyleInfo(ref, &range, &hidden, &mask, 0);
  doc->attributes |= LM_ATTR_HIDE_HIDDEN;
  (void)first;
  LayOutAgain();
  // "a", the hidden placeholder, "b", "c", the second placeholder, "d".
  EXPECT_EQ(Positions(doc), (std::vector<int32_t>{0, 10, 10, 20, 30, 70, 80}));
}

TEST_F(SubrefLayoutTest, APlaceholderIsMeasuredAgainWhenItsSubrefChangesSize) {
  LayOut(u"abcd");
  const memory_ref subref = Make(2, u"xyz");
  LayOutAgain();
  EXPECT_EQ(Positions(doc), (std::vector<int32_t>{0, 10, 20, 50, 60, 70}));
  Edit(subref, [](subref_rec& r) { r.forced_width = 80; });
  {
    MemoryLock lock(subref);
    lmInvalSubBlocks(doc, lock.As<subref_rec>());
  }
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  // The cache holds the block; only the placeholder is measured again.
  lmTextReMeasure(doc, &block, 2);
  EXPECT_EQ(Positions(doc), (std::vector<int32_t>{0, 10, 20, 100, 110, 120}));
  // The positions of the placeholder's piece, as drawing asks for them.
  const line_segment piece = PieceAt(2);
  memory_ref special = lmGetSpecialLocs(doc, &block, &piece, 1, 0, 0);
  {
    MemoryLock lock(special);
    EXPECT_EQ(lock.As<int32_t>()[1], 80);
  }
  DisposeMemory(special);
  // Another character is left alone.
  lmTextReMeasure(doc, &block, 1);
  EXPECT_EQ(Positions(doc), (std::vector<int32_t>{0, 10, 20, 100, 110, 120}));
}

TEST_F(SubrefLayoutTest, AnEditKeepsAPendingPlaceholderRefreshWholeToTheBlocksStart) {
  // A placeholder waiting to be measured again, first in its block; the
  // block is then edited in place (typed into, or cut) before anything
  // reads it: the refresh still reaches the placeholder.
  struct Case {
    const char* name;
    bool insert;
    std::vector<int32_t> positions;
  } const cases[] = {{"typed at the end", true, {0, 80, 90, 100, 110, 120, 130}},
                     {"a character cut", false, {0, 80, 90, 100, 110}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(u"abcd");
    const memory_ref subref = Make(0, u"xyz");
    LayOutAgain();
    ASSERT_EQ(Positions(doc), (std::vector<int32_t>{0, 30, 40, 50, 60, 70}));
    Edit(subref, [](subref_rec& r) { r.forced_width = 80; });
    {
      MemoryLock lock(subref);
      lmInvalSubBlocks(doc, lock.As<subref_rec>());
    }
    InvalPlaceholderLocs(doc, 0, 1);
    if (c.insert) {
      lmInsert(ref, reinterpret_cast<const uint16_t*>(u"e"), 1, 5, 2, 0, 0);
    } else {
      const select_pair last{4, 5};
      lmDelete(ref, &last, 0);
    }
    EXPECT_EQ(Positions(doc), c.positions);
  }
}

TEST_F(SubrefLayoutTest, AnEditWithoutLayoutInsideASubrefMarksTheMainLineAll) {
  LayOut(u"abcd");
  const std::vector<memory_ref> levels = AddTwoLevels(2, u"xy", u"p");
  const memory_ref outer = levels[0];
  const memory_ref inner = levels[1];
  LayOutAgain();
  EXPECT_EQ(PieceAt(2).bounds.right - PieceAt(2).bounds.left, 30);
  EnterAll({outer, inner});
  lmInsert(ref, reinterpret_cast<const uint16_t*>(u"qqqq"), 4, 0, 2, 0, 0);
  EXPECT_EQ(doc->active_subref, inner);
  lmRestoreSubRefs(doc, 0);
  lmPaginateNow(ref, -1, 0);
  EXPECT_EQ(PieceAt(2).bounds.right - PieceAt(2).bounds.left, 70);
  EXPECT_EQ(Record(inner).bounds.right - Record(inner).bounds.left, 50);
  // A deletion the same.
  EnterAll({outer, inner});
  const select_pair two{0, 2};
  lmDelete(ref, &two, 0);
  lmRestoreSubRefs(doc, 0);
  lmPaginateNow(ref, -1, 0);
  EXPECT_EQ(PieceAt(2).bounds.right - PieceAt(2).bounds.left, 50);
}

TEST_F(SubrefLayoutTest, BordersInsideAPlacedSubrefSpanItsBox) {
  LayOut(u"abcd");
  const memory_ref subref = Make(2, u"xyz", [](subref_rec& r) { r.left_inset = 1; });
  LayOutAgain();
  PlaceAll();
  lmUseSubRef(doc, subref, nullptr, nullptr);
  const line_segment piece = SubPieces(subref).front();
  par_info par{};
  rectangle box{};
  lmLineBorderBox(doc, &piece, &par, &box);
  EXPECT_EQ(box.left, Record(subref).bounds.left);
  EXPECT_EQ(box.right, Record(subref).bounds.right);
  EXPECT_EQ(box.top, piece.bounds.top);
  lmRestoreSubRefs(doc, 0);
}

TEST_F(SubrefLayoutTest, LayoutAndDrawingStopAtTheNestingDepthCap) {
  LayOut(u"ab");
  const std::vector<memory_ref> chain = Nest(AddSubref(1, u""), LM_MAX_SUBREF_DEPTH + 20);
  LayOutAgain();
  // Every level within the cap is one placeholder wide beyond it: the one
  // at the cap cannot be entered and is taken as a missing subref.
  EXPECT_EQ(Record(chain[LM_MAX_SUBREF_DEPTH - 1]).bounds.right -
                Record(chain[LM_MAX_SUBREF_DEPTH - 1]).bounds.left,
            10);
  EXPECT_EQ(Record(chain[0]).bounds.right - Record(chain[0]).bounds.left, 10);
  EXPECT_TRUE(Entered().empty());
  // Drawing places and draws down to the cap and leaves nothing entered.
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  LoadBlockAndDraw(block);
  EXPECT_TRUE(Record(chain[LM_MAX_SUBREF_DEPTH - 2]).flags & SUBREF_BOUNDS_VALID);
  EXPECT_FALSE(Record(chain[LM_MAX_SUBREF_DEPTH + 5]).flags & SUBREF_BOUNDS_VALID);
  EXPECT_TRUE(Entered().empty());
}

// Drawing any subref places every subref of its block. After each one is
// drawn, each subref sits where these rows pin it: over lines of different
// heights, with a placeholder whose piece was merged into the next one and
// one past the last piece, which takes the last piece.
TEST_F(SubrefLayoutTest, DrawingEverySubrefOfABlockLeavesEachOnItsLine) {
  LayOut(u"ab" + Cr() + u"cd" + Cr() + u"ef");
  const memory_ref last = Make(7, u"end");
  const memory_ref beside = Make(4, u"wxyz", [](subref_rec& r) { r.alignment = SUBREF_ALIGN_PREVIOUS; });
  const memory_ref merged = Make(4, u"m", [](subref_rec& r) { r.left_inset = 3; });
  const memory_ref tall = Make(1, u"p" + Cr() + u"q");
  LayOutAgain();
  // "a", tall at 1, "b\r" / "c", merged at 5, beside at 6, "d\r" / "e",
  // last at 10, "f".
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  {
    // Merged loses its piece to the one after it; the pieces from last's on
    // go, so the piece of "e" is the last one.
    std::vector<line_segment> pieces = Pieces();
    line_segment end{};
    end.flags = 0xFFFF;
    std::vector<line_segment> kept;
    for (const line_segment& piece : pieces) {
      if (piece.offset != 5 && piece.offset < 10) {
        kept.push_back(piece);
      }
    }
    ASSERT_EQ(kept.size() + 3, pieces.size());
    kept.push_back(end);
    SetMemorySize(block.lines, static_cast<int32_t>(kept.size()));
    MemoryLock lock(block.lines);
    std::copy(kept.begin(), kept.end(), lock.As<line_segment>());
  }
  std::vector<line_segment> pieces = Pieces();
  int32_t drawn = 0;
  for (line_segment& piece : pieces) {
    if (!lmIsValidSubref(&block, piece.offset)) {
      continue;
    }
    draw_points points{};
    points.block = &block;
    points.line = &piece;
    const rectangle clip{0, 0, 1000, 1000};
    const co_ordinate origin{};
    lmDrawSubRef(doc, nullptr, &clip, &points, static_cast<int16_t>(piece.offset), &origin, 2);
    ++drawn;
  }
  EXPECT_EQ(drawn, 2);  // tall and beside: the others start no piece
  struct Pinned {
    const char* name;
    memory_ref subref;
    rectangle bounds;
    int32_t parentOffset;  // drawn ones only: the others keep where they were made
    rectangle display;     // empty for one not drawn
    int32_t textLeft;
    int32_t textTop;
  };
  const Pinned rows[] = {
      {"tall, on the 40 high first line", tall, {0, 10, 40, 20}, 1, {0, 10, 40, 20}, 10, 0},
      {"merged, on the piece after it", merged, {40, 23, 60, 36}, 4, {}, 23 + 3, 40},
      {"beside, below merged", beside, {40, 23, 60, 63}, 6, {40, 23, 60, 63}, 23, 40},
      {"last, on the last piece", last, {60, 0, 80, 30}, 7, {}, 0, 60},
  };
  for (const Pinned& row : rows) {
    SCOPED_TRACE(row.name);
    const subref_rec r = Record(row.subref);
    EXPECT_EQ(r.bounds.top, row.bounds.top);
    EXPECT_EQ(r.bounds.left, row.bounds.left);
    EXPECT_EQ(r.bounds.bottom, row.bounds.bottom);
    EXPECT_EQ(r.bounds.right, row.bounds.right);
    EXPECT_TRUE(r.flags & SUBREF_BOUNDS_VALID);
    EXPECT_EQ(r.parent_offset, row.parentOffset);
    EXPECT_EQ(r.display_rect.top, row.display.top);
    EXPECT_EQ(r.display_rect.left, row.display.left);
    EXPECT_EQ(r.display_rect.bottom, row.display.bottom);
    EXPECT_EQ(r.display_rect.right, row.display.right);
    const line_segment text = SubPieces(row.subref).front();
    EXPECT_EQ(text.bounds.left, row.textLeft);
    EXPECT_EQ(text.bounds.top, row.textTop);
  }
}

// ---------------------------------------------------------------------------
// Page breaks of table subrefs

class SubrefPageBreakTest : public SubrefLayoutTest {
 protected:
  /// A table subref at offset 1 of "ab" with three one-line rows, placed as
  /// if its line started at top in a wrap area of the given bottom.
  void SetUpTable() {
    LayOut(u"ab");
    table = Make(1, u"r1" + Cr() + u"r2" + Cr() + u"r3", [&](subref_rec& r) { r.flags |= tableFlag; });
    LayOutAgain();
    text_block main;
    GetMemoryRecord(doc->text_blocks, 0, &main);
    block = main;
    lines = Pieces();
    state = line_build_state{};
    state.block = &block;
    state.segment = &lines[0];
    state.line_chars = 3;
  }
  std::vector<int32_t> RowTops() {
    std::vector<int32_t> tops;
    for (const line_segment& piece : SubPieces(table)) {
      tops.push_back(piece.bounds.top);
    }
    return tops;
  }
  memory_ref table = 0;
  uint32_t tableFlag = kTableSubrefFlag;
  text_block block{};
  std::vector<line_segment> lines;
  line_build_state state{};
};

TEST_F(SubrefPageBreakTest, RowsThatPassTheAreasBottomGoToTheNextArea) {
  const rectangle first{0, 0, 55, 200};
  const rectangle second{100, 0, 400, 200};
  lmSetShapeRect(doc->page_area, &first);
  lmAddRectToShape(doc->page_area, &second);
  SetUpTable();
  state.line.top = 10;
  state.tallest = 20;
  EXPECT_EQ(lmSubrefPageBreak(doc, &state), 1);
  // Rows at 10 and 30; the third (50 to 70) passes 55 and starts the next
  // area.
  EXPECT_EQ(RowTops(), (std::vector<int32_t>{10, 30, 100}));
  EXPECT_EQ(state.container_index, 1);
  EXPECT_EQ(state.line.top, 100);
  EXPECT_EQ(state.line.bottom, 120);
}

TEST_F(SubrefPageBreakTest, TheWholeLineMovesWhenTheFirstRowOrTheRoomDoesNotFit) {
  struct Case {
    const char* name;
    int32_t top;
    int16_t tallest;
  };
  const Case cases[] = {
      {"the first row does not fit", 40, 10},
      {"no more room than the line's tallest height", 30, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const rectangle first{0, 0, 55, 200};
    const rectangle second{100, 0, 400, 200};
    lmSetShapeRect(doc->page_area, &first);
    lmAddRectToShape(doc->page_area, &second);
    SetUpTable();
    const std::vector<int32_t> before = RowTops();
    state.line.top = c.top;
    state.tallest = c.tallest;
    EXPECT_EQ(lmSubrefPageBreak(doc, &state), 0);
    EXPECT_EQ(RowTops(), before);
    EXPECT_EQ(state.container_index, 0);
  }
}

TEST_F(SubrefPageBreakTest, RowsFollowOneAnotherWhateverAnEarlierSpreadLeftBetweenThem) {
  const rectangle first{0, 0, 55, 200};
  const rectangle second{100, 0, 400, 200};
  lmSetShapeRect(doc->page_area, &first);
  lmAddRectToShape(doc->page_area, &second);
  SetUpTable();
  state.line.top = 10;
  state.tallest = 20;
  ASSERT_EQ(lmSubrefPageBreak(doc, &state), 1);
  ASSERT_EQ(RowTops(), (std::vector<int32_t>{10, 30, 100}));
  // Laid out again higher up, the rows close up and all fit.
  state = line_build_state{};
  state.block = &block;
  state.segment = &lines[0];
  state.line_chars = 3;
  state.line.top = 0;
  state.tallest = 20;
  EXPECT_EQ(lmSubrefPageBreak(doc, &state), 1);
  EXPECT_EQ(RowTops(), (std::vector<int32_t>{0, 20, 100}));
  EXPECT_EQ(state.container_index, 1) << "40 to 60 passes 55";
  state = line_build_state{};
  state.block = &block;
  state.segment = &lines[0];
  state.line_chars = 3;
  state.line.top = -10;
  state.tallest = 20;
  EXPECT_EQ(lmSubrefPageBreak(doc, &state), 1);
  EXPECT_EQ(RowTops(), (std::vector<int32_t>{-10, 10, 30}));
  EXPECT_EQ(state.container_index, 0);
}

TEST_F(SubrefPageBreakTest, TheLineIsFoundFromItsFirstPieceAndOnlyATableSpreads) {
  const rectangle first{0, 0, 55, 200};
  const rectangle second{100, 0, 400, 200};
  struct Case {
    const char* name;
    uint32_t flag;
    bool afterLine;  // the state's segment where the next line starts
    int16_t result;
  } const cases[] = {
      {"a table, measured", kTableSubrefFlag, true, 1},
      {"a table, the segment at the line", kTableSubrefFlag, false, 1},
      {"a subref that holds no table", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    lmSetShapeRect(doc->page_area, &first);
    lmAddRectToShape(doc->page_area, &second);
    tableFlag = c.flag;
    SetUpTable();
    // "a", the placeholder and "b": three pieces of one line.
    ASSERT_EQ(lines.size(), 3u);
    if (c.afterLine) {
      // Two pieces measured, the segment after them at "b".
      state.segment = &lines[2];
      state.line_pieces = 2;
    }
    state.line.top = 10;
    state.tallest = 20;
    EXPECT_EQ(lmSubrefPageBreak(doc, &state), c.result);
    EXPECT_EQ(state.container_index, c.result);
  }
}

TEST_F(SubrefPageBreakTest, ALineWithoutASubrefIsLeftAlone) {
  LayOut(u"abc");
  text_block main;
  GetMemoryRecord(doc->text_blocks, 0, &main);
  std::vector<line_segment> pieces = Pieces();
  line_build_state s{};
  s.block = &main;
  s.segment = &pieces[0];
  s.line_chars = 3;
  s.line.top = 0;
  EXPECT_EQ(lmSubrefPageBreak(doc, &s), 0);
}

TEST(TableRowBoundsTest, ARowUnitesItsPiecesWithTheirSpacesUpToTheParagraphEnd) {
  line_segment lines[5]{};
  lines[0].bounds = rectangle{10, 0, 30, 40};
  lines[0].space_above = 3;
  lines[1].bounds = rectangle{10, 40, 30, 90};
  lines[1].flags = 0x4000;
  lines[1].space_below = 4;
  lines[2].bounds = rectangle{30, 0, 50, 200};  // the next row
  lines[3].flags = 0xFFFF;
  rectangle r{};
  EXPECT_EQ(lmTableRowBounds(lines, &r), 2);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 34);
  EXPECT_EQ(r.right, 90);
  // A row without a paragraph end runs to the end record.
  EXPECT_EQ(lmTableRowBounds(lines + 2, &r), 1);
  EXPECT_EQ(r.bottom, 50);
}

}  // namespace
}  // namespace npoveq::richtext::objects
