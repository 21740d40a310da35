// Ornaments that depend on the template's document: big-operator sizes
// from the document's first style, the fraction bar's depth, glyphs placed
// by a child's width, and grid lines from the cells' records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "equation/EquationDraw.h"
#include "equation/EquationTemplates.h"
#include "richtext/objects/LorimObjects.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::equation {
namespace {

namespace gdi = win32::testing;

// kBoundsHeight answers, for the subref passed as lParam, the depth the fraction test subtracts
// from the bottom; kNthSubref fills the record of the n-th subref from 1 and returns its memory
// ref, or 0 past the last.
constexpr UINT kBoundsHeight = 0x3101;
constexpr UINT kNthSubref = 0x310C;

// Each test has a direct equation document holding "ab", laid out, and a memory DC whose GDI calls
// are recorded.
class EqDrawDocumentTest : public richtext::objects::testing::SubrefDocumentTest {
 protected:
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    InstallEquationEngine();
    InitDirectEQRef(ref);
    LayOut(u"ab");
    // Caret after "ab", so each template is inserted at the end of the main text.
    lmSetSelection(ref, 2, 2, 0, 0);
    dc = CreateCompatibleDC(nullptr);
    gdi::StartRecording(dc);
  }
  void TearDown() override {
    gdi::StopRecording(dc);
    DeleteDC(dc);
    // Back to the main text before the document's equation record is removed and the equation seam
    // is taken out, then the base teardown.
    lmRestoreSubRefs(doc, 0);
    UnInitDirectEQRef(ref);
    richtext::windows::InstallEquationSeam(nullptr);
    SubrefDocumentTest::TearDown();
  }

  // Point sizes are 16.16 fixed point, so 12 << 16 is 12 points; the mask's -1 marks point_size as
  // the only field to change, over the whole text from 0 to text_size.
  void SetFirstStyleSize(int32_t pointSize) {
    style_info style{};
    style_info mask{};
    lmInitStyleMask(&mask, 0);
    style.point_size = pointSize;
    mask.point_size = -1;
    const select_pair all{0, doc->text_size};
    lmSetStyleInfo(ref, &all, &style, &mask, 0);
  }
  style_info FirstStyle() {
    style_info style{};
    style_info mask{};
    const select_pair start{0, 0};
    lmGetStyleInfo(ref, &start, 0, &style, &mask);
    return style;
  }

  /// Inserts the template and answers its record, ready to draw into dc.
  eq_object_rec Insert(int16_t code) {
    eq_object_rec out{};
    eqInsertTemplate(ref, code, &out, 0, 0, 0);
    return Filled(out);
  }
  // The matrix insert leaves the selection in a cell, so subrefs are restored to the main text
  // before 0x310B returns the object list; the last record with the grid's code is kept, and the
  // list is disposed of here.
  eq_object_rec InsertGrid(int16_t code, int16_t rows, int16_t columns) {
    eq_object_rec out{};
    eqInsertMatrixTemplate(ref, code, rows, columns, 0, 0, &out);
    lmRestoreSubRefs(doc, 0);
    const auto list = static_cast<memory_ref>(SendDirectMessage(ref, 0x310B, 0, 0));
    eq_object_rec record{};
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      eq_object_rec probe{};
      GetMemoryRecord(list, i, &probe);
      if (probe.subref.template_code == code) record = probe;
    }
    DisposeMemory(list);
    record.subref.dc = dc;
    record.subref.doc = ref;
    record.subref.flags = 0;
    record.subref.text_length = 1;
    return record;
  }
  // Walks kNthSubref from 1 until it returns 0 and keeps the record whose subref is the one the
  // insert reported; if none matches, the record stays zero and the expectation below fails.
  eq_object_rec Filled(const eq_object_rec& made) {
    lmRestoreSubRefs(doc, 0);
    eq_object_rec record{};
    for (int32_t n = 1;; ++n) {
      eq_object_rec probe{};
      const auto subref =
          static_cast<memory_ref>(SendDirectMessage(ref, kNthSubref, n, reinterpret_cast<LPARAM>(&probe)));
      if (!subref) break;
      if (subref == made.subref.subref) record = probe;
    }
    EXPECT_EQ(record.subref.subref, made.subref.subref);
    record.subref.dc = dc;
    record.subref.doc = ref;
    // Not the active one, and not empty: only the ornament is drawn.
    record.subref.flags = 0;
    record.subref.text_length = 1;
    return record;
  }
  // Sent to the template object itself, so n counts that template's children from 1.
  eq_object_rec Child(const eq_object_rec& record, int n) {
    eq_object_rec child{};
    SendLorimMessageToObj(ref, &record, kNthSubref, static_cast<uint16_t>(n),
                          reinterpret_cast<LPARAM>(&child));
    return child;
  }

  // Recording restarts so that only this draw's calls come back, and only line, text, arc and
  // polyline calls are kept, which drops font and pen selection.
  std::vector<gdi::GdiCall> Draw(eq_object_rec& record, const rectangle& bounds) {
    gdi::StartRecording(dc);
    eqDrawTemplate(&record, &bounds);
    std::vector<gdi::GdiCall> calls = gdi::RecordedCalls(dc);
    std::erase_if(calls, [](const gdi::GdiCall& call) {
      return call.name != "LineTo" && call.name != "TextOutW" && call.name != "Arc" &&
             call.name != "Polyline";
    });
    return calls;
  }

  // The first two device points as x0, y0, x1, y1; at() throws when a call has fewer than two
  // points.
  static std::vector<int32_t> Ends(const gdi::GdiCall& call) {
    return {call.devicePoints.at(0).x, call.devicePoints.at(0).y, call.devicePoints.at(1).x,
            call.devicePoints.at(1).y};
  }

  // The ascent of the font a text call used.
  int AscentOf(const gdi::GdiCall& call) {
    // The call's LOGFONT is recreated and selected only to read its ascent, then the old font is
    // put back and the new one deleted.
    HFONT font = CreateFontIndirectW(&call.font);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    DeleteObject(font);
    return metrics.tmAscent;
  }

  HDC dc = nullptr;
};

TEST_F(EqDrawDocumentTest, OrnamentSizesFollowTheFirstStyle) {
  // At a 12-point first style each row gives a code's ornament size; ascent and descent scale by
  // size / 12, so size 24 gives twice the style's ascent and descent, and 18 gives one and a half
  // times.
  SetFirstStyleSize(12 << 16);
  const style_info style = FirstStyle();
  ASSERT_EQ(style.point_size >> 16, 12);
  struct Row {
    int16_t code;
    int32_t size;
  };
  const std::vector<Row> rows = {{-30, 24}, {-31, 24}, {-32, 18},  {-33, 18}, {-36, 16},
                                 {-37, 16}, {-34, 12}, {-204, 12}, {-2, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    eq_object_rec record{};
    record.subref.doc = ref;
    record.subref.template_code = row.code;
    int32_t ascent = -1;
    int32_t descent = -1;
    EXPECT_EQ(eqGetTemplateOrnamentSize(&record, &ascent, &descent), row.size);
    EXPECT_EQ(ascent, style.ascent * row.size / 12);
    EXPECT_EQ(descent, style.descent * row.size / 12);
    EXPECT_EQ(eqGetTemplateOrnamentSize(&record, nullptr, nullptr), row.size) << "outputs may be null";
  }
}

TEST_F(EqDrawDocumentTest, AStyleBelowOnePointCountsAsOnePoint) {
  // 0x8000 is half a point in 16.16; counted as one point, code -30 gives ornament size 2 and
  // twice the style's ascent. The test is skipped when the engine does not keep the half-point
  // size.
  SetFirstStyleSize(0x8000);
  const style_info style = FirstStyle();
  if (style.point_size != 0x8000) GTEST_SKIP() << "the engine keeps no half-point size";
  eq_object_rec record{};
  record.subref.doc = ref;
  record.subref.template_code = -30;
  int32_t ascent = 0;
  EXPECT_EQ(eqGetTemplateOrnamentSize(&record, &ascent, nullptr), 2);
  EXPECT_EQ(ascent, style.ascent * 2);
}

TEST_F(EqDrawDocumentTest, TheFractionBarSitsAboveTheDepthOfTheTemplate) {
  // The rectangle's fields run top, left, bottom, right, so {10, 20, 60, 70} puts the bar from x
  // 20 to 69 at y 60 - d - 1; with d = 8 that is y 51.
  for (int16_t code : {int16_t{-2}, int16_t{-120}}) {
    SCOPED_TRACE(code);
    eq_object_rec record = Insert(code);
    const int d =
        static_cast<int>(SendDirectMessage(ref, kBoundsHeight, 0, static_cast<LPARAM>(record.subref.subref)));
    ASSERT_GT(d, 0);
    const std::vector<gdi::GdiCall> calls = Draw(record, rectangle{10, 20, 60, 70});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Ends(calls[0]), (std::vector<int32_t>{20, 60 - d - 1, 69, 60 - d - 1}));
  }
}

TEST_F(EqDrawDocumentTest, BigOperatorsStandOnTheTemplateBaseline) {
  SetFirstStyleSize(12 << 16);
  struct Row {
    int16_t code;
    char16_t glyph;
    int size;
  };
  const std::vector<Row> rows = {{-30, u'\x222B', 24},
                                 {-32, u'\x2211', 18},
                                 {-34, u'\x220F', 12},
                                 {-202, u'\x2283', 12},
                                 {-203, u'\x222A', 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    eq_object_rec record = Insert(row.code);
    // Reset after the insert, so the expected sizes are those of a 12-point first style.
    SetFirstStyleSize(12 << 16);
    const eq_subref_object& o = record.subref;
    int32_t a = 0, e = 0;
    EXPECT_EQ(eqGetTemplateOrnamentSize(&record, &a, &e), row.size);
    const rectangle bounds{10, 40, 50, 90};
    const std::vector<gdi::GdiCall> calls = Draw(record, bounds);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, std::u16string(1, row.glyph));
    // Points to pixels at 96 per inch, rounded to nearest: size 18 gives (1728 + 36) / 72 = 24,
    // and the negative height asks for character height.
    EXPECT_EQ(calls[0].font.lfHeight, -(row.size * 96 + 36) / 72);
    // Bounds left 40 less the left inset; the integral glyph moves 3 further right.
    const int x = 40 - o.left_inset + (row.glyph == u'\x222B' ? 3 : 0);
    int baseline = 50 + o.bottom_inset - o.ascent;
    // The integral drops by a tenth of its ornament height and the summation by a twelfth: with a
    // + e = 40 that is 4 and 3. TextOutW takes the glyph's top, so the expected y is the baseline
    // less the font's ascent.
    if (row.code == -30) baseline += (a + e) / 10;
    if (row.code == -32) baseline += (a + e) / 12;
    EXPECT_EQ(calls[0].args.at(0), x);
    EXPECT_EQ(calls[0].args.at(1), baseline - AscentOf(calls[0]));
  }
}

TEST_F(EqDrawDocumentTest, ASummationWithLimitsCentresOnItsFirstChild) {
  eq_object_rec record = Insert(-33);
  const eq_subref_object& o = record.subref;
  const int w = Child(record, 1).subref.width;
  const std::vector<gdi::GdiCall> calls = Draw(record, rectangle{10, 40, 50, 90});
  ASSERT_EQ(calls.size(), 1u);
  // When the first child is wider than the left inset, the glyph sits at (w - 10) / 2, otherwise
  // at the inset: with w 30 and inset 20, x is 40 - 20 + 10 = 30.
  EXPECT_EQ(calls[0].args.at(0), 40 - o.left_inset + (w > o.left_inset ? (w - 10) / 2 : o.left_inset));
}

TEST_F(EqDrawDocumentTest, GridLinesFollowTheCells) {
  eq_object_rec record = InsertGrid(-104, 2, 3);
  // Rows in the low 16 bits, columns in the high 16.
  ASSERT_EQ(eqGetRowsColumns(&record), 2 | 3 << 16);
  // A forced width above 4 moves the column lines left by forced width - 4; the first line then
  // follows the first cell's width.
  const int inset = record.subref.forced_width;
  const int x = (inset > 4 ? -(inset - 4) : 0) + Child(record, 1).subref.width;
  int rowHeight = 0;
  for (int n = 1; n <= 3; ++n) {
    const eq_subref_object cell = Child(record, n).subref;
    rowHeight = std::max(rowHeight, cell.height + cell.top_inset + cell.bottom_inset);
  }
  ASSERT_GT(rowHeight, 0);
  const std::vector<gdi::GdiCall> calls = Draw(record, rectangle{10, 20, 90, 200});
  ASSERT_EQ(calls.size(), 2u);
  // A line after the first column from the top plus 1 to the bottom, and one under the first row,
  // whose height counts the cells' insets, from the left to the right plus 1.
  EXPECT_EQ(Ends(calls[0]), (std::vector<int32_t>{20 + x, 11, 20 + x, 90}));
  EXPECT_EQ(Ends(calls[1]), (std::vector<int32_t>{20, 10 + rowHeight, 201, 10 + rowHeight}));
}

TEST_F(EqDrawDocumentTest, EachGridCodeDrawsItsOwnLines) {
  // Two rows of three cells in the rectangle left 20, top 10, right 200,
  // bottom 90.
  for (const int16_t code : {int16_t{-103}, int16_t{-105}, int16_t{-106}}) {
    SCOPED_TRACE("code " + std::to_string(code));
    eq_object_rec record = InsertGrid(code, 2, 3);
    ASSERT_EQ(eqGetRowsColumns(&record), 2 | 3 << 16);
    // A zero fence code keeps brackets out, so only the grid lines are recorded.
    record.subref.fence_code = 0;
    const int inset = record.subref.forced_width;
    const int start = inset > 4 ? -(inset - 4) : 0;
    const int x1 = start + Child(record, 1).subref.width;
    const int x2 = x1 + Child(record, 2).subref.width;
    // The highest cells, margins not added: of the first two, of all three.
    const int h2 = std::max<int>(Child(record, 1).subref.height, Child(record, 2).subref.height);
    // Unlike code -104, these row lines use bare cell heights: -105 the tallest of the first two
    // cells, -106 of all three.
    const int h3 = std::max<int>(h2, Child(record, 3).subref.height);
    ASSERT_GT(h2, 0);
    std::vector<std::vector<int32_t>> expected;
    if (code == -103) expected = {{20 + x2, 11, 20 + x2, 90}};
    if (code == -105)
      expected = {{20 + x1, 11, 20 + x1, 90}, {20 + x2, 11, 20 + x2, 90}, {20, 10 + h2, 201, 10 + h2}};
    // Code -106's row line starts at x 22, not at the left edge.
    if (code == -106) expected = {{20 + x1, 11, 20 + x1, 90}, {22, 10 + h3, 201, 10 + h3}};
    std::vector<std::vector<int32_t>> drawn;
    for (const gdi::GdiCall& call : Draw(record, rectangle{10, 20, 90, 200})) drawn.push_back(Ends(call));
    EXPECT_EQ(drawn, expected);
    // Back to the main text, so the next grid is inserted at the top level and not inside this
    // one.
    lmRestoreSubRefs(doc, 0);
  }
}

TEST_F(EqDrawDocumentTest, TableauLinesFollowTheCells) {
  // Three rows of three cells in the rectangle left 20, top 10, right 200,
  // bottom 90: lines between columns and rows as each code picks them.
  for (const int16_t code : {int16_t{-124}, int16_t{-125}, int16_t{-126}}) {
    SCOPED_TRACE("code " + std::to_string(code));
    eq_object_rec record = InsertGrid(code, 3, 3);
    ASSERT_EQ(eqGetRowsColumns(&record), 3 | 3 << 16);
    record.subref.fence_code = 0;  // the tableau's own brackets are tested with the fences
    const int inset = record.subref.forced_width;
    const int start = inset > 4 ? -(inset - 4) : 0;
    const int x1 = start + Child(record, 1).subref.width;
    const int x2 = x1 + Child(record, 2).subref.width;
    // Each row's height is its three cells' tallest height with insets; cell n belongs to row (n -
    // 1) / 3.
    int rowHeight[3] = {};
    for (int n = 1; n <= 9; ++n) {
      const eq_subref_object cell = Child(record, n).subref;
      int& h = rowHeight[(n - 1) / 3];
      h = std::max(h, cell.height + cell.top_inset + cell.bottom_inset);
    }
    ASSERT_GT(rowHeight[0], 0);
    const int y0 = 10 + rowHeight[0];
    const int y1 = y0 + rowHeight[1];
    std::vector<std::vector<int32_t>> expected;
    if (code == -124) expected = {{20 + x2, 11, 20 + x2, 90}, {20, y1, 199, y1}};
    if (code == -125)
      expected = {
          {20 + x1, 11, 20 + x1, 90}, {20 + x2, 11, 20 + x2, 90}, {20, y0, 199, y0}, {20, y1, 199, y1}};
    // Code -126 draws only rows: the top edge, the line under the first row and the bottom less
    // one; the tableau's lines end at 199, not the grids' 201.
    if (code == -126) expected = {{20, 10, 199, 10}, {20, y0, 199, y0}, {20, 89, 199, 89}};
    std::vector<std::vector<int32_t>> drawn;
    for (const gdi::GdiCall& call : Draw(record, rectangle{10, 20, 90, 200})) drawn.push_back(Ends(call));
    EXPECT_EQ(drawn, expected);
    lmRestoreSubRefs(doc, 0);
  }
}

}  // namespace
}  // namespace npoveq::equation
