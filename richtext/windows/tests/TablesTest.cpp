// Tables on the "Fixed Test" face (every character 10 pixels wide, lines
// 20 high): the queries over rows, cells and columns, the cell layout of
// the line builder, hit testing in cells and the automatic column widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/LorimPagination.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

// Two rows of three cells, then a plain paragraph.
constexpr char16_t kTwoRows[] = u"a\tb\tc\rd\te\tf\rafter";
// Each row is three one-character cells, two tabs and a CR, six characters in all, so rows cover
// offsets 0 to 6 and 6 to 12, and "after" begins at 12.
constexpr int32_t kTableEnd = 12;

// Fixture whose helpers lay text out, turn a range into a table and read back the line pieces,
// paragraph records and hit offsets the layout produced; several tests call TearDown and SetUp per
// case so each case starts from a fresh document.
class TablesTest : public testing::SelectDocumentTest {
 protected:
  /// Lays the text out on a page of the width, then makes [begin, end) a
  /// table of the columns (its ID 7) after change has shaped the row
  /// format, and lays it out again.
  template <typename Change>
  void TableOf(const std::u16string& text, int32_t begin, int32_t end, int32_t columns, Change change,
               int32_t pageWidth = kPageWidth) {
    // Rectangles here run top, left, bottom, right, so this page is 1000 high and pageWidth wide;
    // it is set before LayOut so the first layout already wraps at that width.
    const rectangle page{0, 0, 1000, pageWidth};
    lmSetShapeRect(doc->page_area, &page);
    LayOut(text);
    MakeTable(begin, end, columns, change);
  }
  template <typename Change>
  void MakeTable(int32_t begin, int32_t end, int32_t columns, Change change) {
    par_info row{};
    // Starting from the document's first paragraph record keeps every field that neither this
    // function nor the change touches at the document's own value.
    GetMemoryRecord(doc->par_list, 0, &row);
    row.table_columns = columns;
    // Slot 8 of table_values carries the table ID; it is written before change runs, so a change
    // can still override it.
    row.table_values[8] = 7;
    change(row);
    par_info mask;
    // The mask is initialised with -1 so the whole row record is applied over the range, not just
    // chosen fields.
    lmInitParMask(&mask, -1);
    const select_pair range{begin, end};
    lmSetParInfoEx(ref, &range, &row, &mask, 0, 0);
    // Pagination runs straight away so the tests see line pieces laid out as table cells.
    lmPaginateNow(ref, doc->text_size, 0);
  }
  /// Column records of the width each (the given number of them).
  static void Widths(par_info& row, std::initializer_list<int32_t> widths) {
    // The tab records double as column records: one per width, with tab_count limiting how many
    // the layout reads.
    row.tab_count = static_cast<uint16_t>(widths.size());
    int k = 0;
    // Only position is written, so leader, tab_type and tab_value keep whatever the row already
    // held.
    for (int32_t w : widths) row.tabs[k++].position = w;
  }
  par_info RowAt(int32_t offset) {
    // The record is copied out of the paragraph list before UnuseMemory, so the returned value
    // stays valid once the list is released.
    par_info row = *lmFindParStyle(doc, offset);
    UnuseMemory(doc->par_list);
    return row;
  }
  /// The first piece of every line.
  std::vector<line_segment> Lines() {
    std::vector<line_segment> lines;
    const std::vector<line_segment> pieces = Pieces();
    for (size_t i = 0; i < pieces.size(); ++i) {
      // A piece flagged 0x8000 ends its line, so the piece after it starts the next one; the very
      // first piece always starts a line.
      if (i == 0 || (pieces[i - 1].flags & 0x8000)) lines.push_back(pieces[i]);
    }
    return lines;
  }
  /// The line that begins at the offset.
  line_segment LineAt(int32_t offset) {
    for (const line_segment& line : Lines()) {
      if (line.offset == offset) return line;
    }
    // A non-fatal failure plus a zeroed segment lets the test go on and report its other
    // expectations.
    ADD_FAILURE() << "no line starts at " << offset;
    return line_segment{};
  }
  // The line's bottom plus its space below is how far its cell reaches, which the row-height test
  // compares with the row's height.
  static int32_t Outer(const line_segment& line) { return line.bounds.bottom + line.space_below; }
};

TEST_F(TablesTest, RowsCellsAndColumnsAreFoundInTheText) {
  // An empty change leaves the row as the document's first record with only the column count and
  // table ID set.
  TableOf(kTwoRows, 0, kTableEnd, 3, [](par_info&) {});
  EXPECT_EQ(lmNumRows(ref, 0), 2);
  EXPECT_EQ(lmNumColumns(ref, 0), 3);
  // Offset 14 lies in "after", past the table, where both counts are 0.
  EXPECT_EQ(lmNumRows(ref, 14), 0);
  EXPECT_EQ(lmNumColumns(ref, 14), 0);
  struct Case {
    const char* name;
    int32_t offset;
    int16_t inTable;
    int32_t column, row;
    select_pair cell, rowRange, table;
  };
  // In row one "a" is at 0, tabs at 1 and 3, "c" at 4 and the CR at 5; a cell range stops before
  // its tab or CR, while a row range takes in its CR.
  const Case cases[] = {
      {"first cell", 0, 1, 0, 0, {0, 1}, {0, 6}, {0, kTableEnd}},
      {"directly before a tab: the cell ends there", 1, 1, 0, 0, {0, 1}, {0, 6}, {0, kTableEnd}},
      {"after the second tab", 4, 1, 2, 0, {4, 5}, {0, 6}, {0, kTableEnd}},
      {"second row", 8, 1, 1, 1, {8, 9}, {6, 12}, {0, kTableEnd}},
      {"last cell before its CR", 11, 1, 2, 1, {10, 11}, {6, 12}, {0, kTableEnd}},
      {"outside", 14, 0, -1, -1, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // inTable is 1 for offsets in the table and 0 outside.
    EXPECT_EQ(lmIsTable(ref, c.offset), c.inTable);
    EXPECT_EQ(lmIsNestedTable(ref, c.offset), 0);
    EXPECT_EQ(lmPositionToColumn(ref, c.offset), c.column);
    select_pair row{};
    EXPECT_EQ(lmPositionToRow(ref, c.offset, &row), c.row);
    select_pair cell{};
    lmCellOffsets(ref, c.offset, &cell);
    EXPECT_EQ(cell.begin, c.cell.begin);
    EXPECT_EQ(cell.end, c.cell.end);
    // Row ranges are checked only inside the table, where lmPositionToRow returns a row number of
    // 0 or more.
    if (c.row >= 0) {
      EXPECT_EQ(row.begin, c.rowRange.begin);
      EXPECT_EQ(row.end, c.rowRange.end);
    }
    // Starting the pair at -1 shows that lmTableOffsets really writes {0, 0} for an offset outside
    // a table.
    select_pair table{-1, -1};
    lmTableOffsets(ref, c.offset, &table);
    EXPECT_EQ(table.begin, c.table.begin);
    EXPECT_EQ(table.end, c.table.end);
  }
}

TEST_F(TablesTest, RowOffsetsStopAtCarriageReturnsWithinTheBlock) {
  // No table is made here: lmRowOffsets splits the block at carriage returns alone.
  LayOut(kTwoRows);
  text_block block;
  lmGetTextblock(ref, 0, &block, 1);
  struct Case {
    int32_t offset, begin, end;
  } const cases[] = {{0, 0, 6}, {5, 0, 6}, {6, 6, 12}, {13, 12, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    int32_t begin = -1;
    int32_t end = -1;
    lmRowOffsets(&block, c.offset, &begin, &end);
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(TablesTest, SpanningCellsLeaveFewerEffectiveColumns) {
  struct Case {
    const char* name;
    int32_t columns;
    std::vector<int32_t> spans;
    int32_t effective;
  } const cases[] = {
      {"no spans", 4, {0, 0, 0, 0}, 4},
      {"a span of 1 is one column", 4, {1, 1, 0, 0}, 4},
      {"first cell spans 3 of 4", 4, {3, 0, 0, 0}, 2},
      {"never below 1", 2, {5, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    par_info row{};
    row.table_columns = c.columns;
    row.tab_count = static_cast<uint16_t>(c.spans.size());
    // The span count sits in the top byte of tab_type; e.g. a first cell spanning 3 of 4 columns
    // leaves 4 - (3 - 1) = 2 effective columns, and 0 or 1 both count as one column.
    for (size_t k = 0; k < c.spans.size(); ++k) row.tabs[k].tab_type = c.spans[k] << 24;
    EXPECT_EQ(lmEffectiveColumns(&row), c.effective);
  }
}

TEST_F(TablesTest, ColumnInfoAndWidthsFillInTheDefaults) {
  TableOf(kTwoRows, 0, kTableEnd, 3, [](par_info& row) {
    // Two records for three columns: the first is narrower than 12, the second is 0 and the third
    // column has no record at all.
    Widths(row, {5, 0});
    row.table_values[0] = 50;    // default column width
    row.table_values[5] = 0x77;  // default shading
    row.table_values[6] = 0x01;  // default border
    row.justification = 2;
    row.tabs[0].tab_value = 0x33;
  });
  // One int32 per column comes back in a memory block the caller owns and must dispose.
  memory_ref widths = lmTableColumnWidths(ref, 0);
  ASSERT_NE(widths, 0u);
  ASSERT_EQ(GetMemorySize(widths), 3);
  {
    // The lock sits in its own scope so it is released before DisposeMemory.
    MemoryLock lock(widths);
    EXPECT_EQ(lock.As<int32_t>()[0], 12) << "a width below 12 reads as 12";
    EXPECT_EQ(lock.As<int32_t>()[1], 50);
    // Both the zero-width record and the column without a record take the default width of 50.
    EXPECT_EQ(lock.As<int32_t>()[2], 50);
  }
  DisposeMemory(widths);
  // Outside a table no block is made and the result is 0.
  EXPECT_EQ(lmTableColumnWidths(ref, 14), 0u);

  // The four values come back as alignment, width, border and shading.
  int32_t values[4] = {};
  ASSERT_EQ(lmGetColumnInfo(ref, 0, 1, values), 1);
  EXPECT_EQ(values[0], 3) << "alignment 0: the justification + 1";
  EXPECT_EQ(values[1], 50);
  EXPECT_EQ(values[2], 0x01);
  EXPECT_EQ(values[3], 0x77);
  ASSERT_EQ(lmGetColumnInfo(ref, 0, 2, values), 1) << "past the records: the defaults";
  EXPECT_EQ(values[1], 50);
  EXPECT_EQ(lmGetColumnInfo(ref, 14, 0, values), 0);

  const par_info row = RowAt(0);
  // Cell 0 has its own shading in tab_value; cell 1's tab_value is 0, so it falls back to
  // table_values[5].
  EXPECT_EQ(lmGetCellShading(doc, 0, &row), 0x33);
  EXPECT_EQ(lmGetCellShading(doc, 1, &row), 0x77);
  // The sum takes the first record raw (5, not the floor of 12) and the zero record as the default
  // 50; the third column, having no record, adds nothing.
  EXPECT_EQ(lmTableWidth(ref, 0), 5 + 50) << "over the column records";
  EXPECT_EQ(lmTableWidth(ref, 14), 0);
}

TEST_F(TablesTest, CellSidesTakeTheTableBorderOnItsEdges) {
  par_info row{};
  row.table_columns = 3;
  row.tab_count = 3;
  // tabs[1].leader is the second cell's own border, packed one byte per side like the table's.
  row.table_values[3] = 0x04030201;  // table border: left 1, right 2, top 3, bottom 4
  row.tabs[1].leader = 0x05050505;
  struct Case {
    const char* name;
    uint16_t sides;
    int32_t top, left, bottom, right;
  } const cases[] = {
      {"left edge without its own border", 0x0801, 0, 1, 0, 0},
      {"inside: the cell's own border", 0x0002, 5, 5, 5, 5},
      {"inside on the top and bottom edges", 0x3002, 3, 5, 4, 5},
      {"right edge", 0x0403, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t values[4] = {-1, -1, -1, -1};
    lmSetCellSides(&row, c.sides, values);
    EXPECT_EQ(values[0], c.top);
    EXPECT_EQ(values[1], c.left);
    EXPECT_EQ(values[2], c.bottom);
    EXPECT_EQ(values[3], c.right);
  }
}

TEST_F(TablesTest, BorderHalvesSplitTheEdgesAndShareTheInside) {
  par_info row{};
  row.table_columns = 2;
  row.tab_count = 2;
  row.table_values[3] = 0x03030000;  // table border: top and bottom 3
  // Only the first cell has its own border; sides 0x0001 names that cell.
  row.tabs[0].leader = 0x05050000;   // cell: top and bottom 5
  struct Case {
    const char* name;
    uint16_t sides;
    int16_t mode;
    int32_t top, bottom;
  } const cases[] = {
      {"edge, both halves", 0x3001, 3, 3, 3},
      {"edge, outer half (rounded up)", 0x3001, 2, 2, 2},
      {"edge, inner half (rounded down)", 0x3001, 1, 1, 1},
      {"inside, own half", 0x0001, 1, 3, 2},
      {"inside without the inner half", 0x0001, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t top = -1;
    int32_t bottom = -1;
    lmTopBottomCellExtra(&row, c.sides, &top, &bottom, c.mode);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(bottom, c.bottom);
  }
}

TEST_F(TablesTest, JustificationOffsetsCentredAndRightTables) {
  struct Case {
    const char* name;
    int16_t justification;
    int32_t border;
    int32_t offset;
  } const cases[] = {
      {"left", 0, 0, 0},
      {"centred", 1, 0, 100},
      {"right", 2, 0, 200},
      {"right, with left and right pens of 3 (2 each, rounded up)", 2, 0x0303, 196},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    par_info row{};
    row.justification = c.justification;
    row.table_columns = 3;
    row.table_values[3] = c.border;
    Widths(row, {100, 100, 100});
    EXPECT_EQ(lmTableJustifyOffset(&row, 500), c.offset);
  }
  par_info spanning{};
  spanning.justification = 1;
  spanning.table_columns = 3;
  Widths(spanning, {200, 100, 100});
  spanning.tabs[0].tab_type = 2 << 24;
  // The first record covers two columns at 200 and the second the third at 100, so the table is
  // 300 wide and the unused third record is not counted; with it, the offset would be 50.
  EXPECT_EQ(lmTableJustifyOffset(&spanning, 500), 100) << "a spanning record takes the place of its columns";
}

TEST_F(TablesTest, ColumnBoundsAdvanceByTheColumnsBefore) {
  par_info row{};
  row.table_columns = 3;
  Widths(row, {100, 50, 70});
  row.indents.left_indent = 10;
  rectangle r{0, 0, 100, 500};
  // Column 1 starts after the indent of 10 and column 0's 100, so 110, and ends 50 later; the
  // returned 490 matches the right of 500 less the indent.
  EXPECT_EQ(lmSectColumnBounds(doc, &row, 1, -1, &r), 490);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.right, 160);

  // Only the low byte is set, which is the left side of the table border.
  row.table_values[3] = 0x03;  // a left table border of pen 3
  rectangle first{0, 0, 100, 500};
  lmSectColumnBounds(doc, &row, 0, -1, &first);
  EXPECT_EQ(first.left, 10) << "the outer half of the edge belongs to the first column";
  rectangle second{0, 0, 100, 500};
  lmSectColumnBounds(doc, &row, 1, -1, &second);
  EXPECT_EQ(second.left, 10 + 2 + 100) << "the table's left edge moves right by 2";
}

TEST_F(TablesTest, DefaultWidthsShareTheTableRectangle) {
  struct Case {
    const char* name;
    int32_t tableWidth;
    int32_t column;
  } const cases[] = {{"whole width", 0, 120}, {"-50 percent", -50, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh document, so the fixture is torn down and set up again.
    TearDown();
    SetUp();
    TableOf(
        u"a\tb\tc\td\rafter", 0, 8, 4, [&](par_info& row) { row.table_values[1] = c.tableWidth; }, 480);
    const std::vector<line_segment> lines = Lines();
    ASSERT_GE(lines.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(lines[static_cast<size_t>(k)].bounds.left, k * c.column) << "cell " << k;
      // The low byte of a cell field is the 1-based column number.
      EXPECT_EQ(lines[static_cast<size_t>(k)].cell & 0xFF, k + 1);
    }
  }
}

TEST_F(TablesTest, CellsNeverLayOutNarrowerThanTwelve) {
  TableOf(u"a\tb\rafter", 0, 4, 2, [](par_info& row) { Widths(row, {3, 3}); });
  const std::vector<line_segment> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  // Widths of 3 are raised to 12, so the second cell starts 12 past the first.
  EXPECT_EQ(lines[1].bounds.left - lines[0].bounds.left, 12);
}

TEST_F(TablesTest, RowsAreAsTallAsTheirTallestCell) {
  // Cell 2 wraps into three lines in its 40-pixel column.
  const std::u16string text = u"x\taaa bbb ccc\ty\rnext\tz\tw\rafter";
  struct Case {
    const char* name;
    int32_t minimum;
    int32_t height;
  } const cases[] = {{"three lines", 0, 60}, {"a larger minimum row height", 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TableOf(text, 0, 25, 3, [&](par_info& row) {
      Widths(row, {40, 40, 40});
      row.table_values[2] = c.minimum;
    });
    const line_segment x = LineAt(0);
    const line_segment third = LineAt(10);
    const line_segment y = LineAt(14);
    EXPECT_EQ(x.bounds.top, 0);
    EXPECT_EQ(Outer(x), c.height) << "the one-line cell reaches the row's bottom";
    EXPECT_EQ(Outer(y), c.height);
    EXPECT_EQ(Outer(third), c.height);
    EXPECT_EQ(LineAt(16).bounds.top, c.height) << "the next row starts below";
    // The second row is one line of 20 below the first, so "after" can start no higher than height
    // + 20.
    EXPECT_GE(LineAt(25).bounds.top, c.height + 20) << "the paragraph after the table";
  }
}

TEST_F(TablesTest, CellFieldsMarkColumnsLinesAndEdges) {
  TableOf(u"x\taaa bbb ccc\ty\rnext\tz\tw\rafter", 0, 25, 3, [](par_info& row) {
    Widths(row, {40, 40, 40});
  });
  struct Case {
    int32_t offset;
    uint16_t cell;
  } const cases[] = {
      {0, 0x8000 | 0x4000 | 0x2000 | 0x0800 | 1},   // top row, first column, one line
      {2, 0x8000 | 0x2000 | 2},                     // first line of a three-line cell
      {6, 2},                                       // middle line
      {10, 0x4000 | 2},                             // last line
      {14, 0x8000 | 0x4000 | 0x2000 | 0x0400 | 3},  // last column
      {16, 0x8000 | 0x4000 | 0x1000 | 0x0800 | 1},  // bottom row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(LineAt(c.offset).cell, c.cell);
  }
  EXPECT_EQ(LineAt(25).cell, 0) << "outside the table";
}

TEST_F(TablesTest, CentredBorderedTableIsInsetByItsBorders) {
  // Pen 3 all round on the table and its cells; an inset of 4.
  TableOf(u"ab\tcd\rafter", 0, 6, 2, [](par_info& row) {
    Widths(row, {50, 50});
    row.justification = 1;
    row.table_values[3] = 0x03030303;
    row.table_values[6] = 0x03030303;
    row.table_values[9] = 4;
  });
  const line_segment first = LineAt(0);
  const line_segment second = LineAt(3);
  // Centred: (200 - (100 + 2 + 2)) / 2 = 48.
  EXPECT_EQ(first.bounds.left, 48 + 3 + 4) << "the whole left pen and the inset";
  // 48, the outer half of the left pen (2), column one's 50, the shared pen's half (2) and the
  // inset of 4 give 106.
  EXPECT_EQ(second.bounds.left, 48 + 2 + 50 + 2 + 4) << "the inner half of the shared border, rounded up";
  EXPECT_EQ(first.space_above, 3) << "the top edge's whole pen";
  EXPECT_EQ(first.bounds.top, 3);
}

TEST_F(TablesTest, AClickInACellLandsInThatCellsColumn) {
  TableOf(u"x\taaa bbb ccc\ty\rafter", 0, 16, 3, [](par_info& row) { Widths(row, {40, 40, 40}); });
  struct Case {
    const char* name;
    int32_t v, h;
    int32_t lowest, highest;
  } const cases[] = {
      {"first column, below its only line", 45, 5, 0, 1},
      {"second column, its third line", 45, 45, 10, 14},
      {"third column", 5, 85, 14, 16},
      {"below the table", 70, 5, 16, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const select_point hit = Hit(c.v, c.h);
    EXPECT_GE(hit.offset, c.lowest);
    EXPECT_LE(hit.offset, c.highest);
  }
  co_ordinate inCell{45, 45};
  select_pair cell{};
  rectangle r{};
  // co_ordinate is also vertical first; the point lies in the middle cell, whose text runs 2 to 13
  // and whose rectangle spans 40 to 80.
  EXPECT_EQ(lmPtInTable(ref, &inCell, &cell, &r), 2);
  EXPECT_EQ(cell.begin, 2);
  EXPECT_EQ(cell.end, 13);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.right, 80);
  co_ordinate below{75, 45};
  // Below the table the result is 0, and neither the cell nor the rectangle is asked for.
  EXPECT_EQ(lmPtInTable(ref, &below, nullptr, nullptr), 0);
  EXPECT_NE(lmPtInView(ref, &inCell, nullptr) & LM_ZONE_TABLE, 0);
  EXPECT_EQ(lmPtInView(ref, &below, nullptr) & LM_ZONE_TABLE, 0);
}

TEST_F(TablesTest, BorderedRowsKeepTheirCellColumnsOnRepeatingPages) {
  // Pages 50 high repeat downward; each row takes a page of its own.
  const rectangle page{0, 0, 50, 200};
  lmSetShapeRect(doc->page_area, &page);
  // Repeating downward with pagination on lays the text over a run of pages 50 high.
  doc->info.attributes |= LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  LayOut(u"a\tb\rc\td\r");
  MakeTable(0, 8, 2, [](par_info& row) {
    Widths(row, {60, 60});
    row.table_values[6] = 0x01010101;
    // A minimum row height of 40 means two rows cannot share a 50-high page.
    row.table_values[2] = 40;
  });
  // "d" at offset 6 is the second row's second cell.
  const line_segment second = LineAt(6);
  EXPECT_GE(second.bounds.top, 50) << "the second row is on the next page";
  const par_info row = RowAt(6);
  rectangle box{};
  lmLineBorderBox(doc, &second, &row, &box);
  // The border box spans the second column, 60 to 120, even though its row is on the next page.
  EXPECT_EQ(box.left, 60);
  EXPECT_EQ(box.right, 120);
  const select_point hit = Hit(second.bounds.top + 5, 65);
  EXPECT_EQ(hit.offset, 6) << "a click in the second page's second cell";
}

TEST_F(TablesTest, MeasuredWidthsFollowTheCellsText) {
  // Mode 0: each column as wide as its widest cell's text (+ 2).
  TableOf(u"aaaaa\tb\rcc\tdddddddd\rafter", 0, 19, 2, [](par_info& row) { row.tab_count = 2; });
  const select_pair table{0, 19};
  lmMeasureMaxColumns(doc, &table, 0);
  par_info row = RowAt(0);
  // Widths sit in the low 16 bits of position; column 0's widest text is "aaaaa", 50 + 2 = 52, and
  // column 1's is "dddddddd", 80 + 2 = 82.
  EXPECT_EQ(row.tabs[0].position & 0xFFFF, 52);
  EXPECT_EQ(row.tabs[1].position & 0xFFFF, 82);
}

TEST_F(TablesTest, MeasuredWidthsKeepTheTextsCharacterPositions) {
  // New widths move lines, not characters: a page of many tables measures
  // its text once, not once per table. A placeholder in a cell has its
  // width taken again, as its nested text may be laid out anew.
  struct Case {
    const char* name;
    std::u16string text;
    bool stale;
  } const cases[] = {{"plain cells", u"aaaaa\tb\rcc\tdddddddd\rafter", false},
                     {"a placeholder in a cell", u"aaaaa\tb\rcc\tdd\u0007ddddd\rafter", true}};
  for (const Case& c : cases) {
    for (int16_t mode : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      TearDown();
      SetUp();
      TableOf(c.text, 0, 19, 2, [](par_info& row) { row.tab_count = 2; });
      uint16_t index = 0;
      // The text block record is copied out before the block list is released, so it can be passed
      // to lmFindCharLocs after the measuring.
      text_block block = *lmFindTextBlock(doc, 0, &index, 0, 1);
      UnuseMemory(doc->text_blocks);
      const select_pair table{0, 19};
      lmMeasureMaxColumns(doc, &table, mode);
      int16_t slot = -1;
      // The character positions of the block are looked up after measuring and must be handed back
      // with lmReleaseCharLocs.
      const memory_ref positions = lmFindCharLocs(doc, &block, &slot, nullptr, 1, 0);
      ASSERT_NE(positions, 0u) << "the positions are kept";
      // The placeholder locations marked stale for that slot come back as a range, empty when
      // nothing is stale.
      const select_pair stale = StalePlaceholderLocs(doc, slot);
      EXPECT_EQ(stale.begin < stale.end, c.stale);
      if (c.stale) {
        EXPECT_EQ(stale.begin, 0);
        EXPECT_EQ(stale.end, 19) << "the table's range";
      }
      lmReleaseCharLocs(doc, positions);
      block = *lmFindTextBlock(doc, 0, &index, 0, 1);
      UnuseMemory(doc->text_blocks);
      // Measuring leaves the block flagged new and to be rebuilt, so its lines are made again on
      // the next pagination.
      EXPECT_EQ(block.flags & (LM_BLOCK_NEW | LM_BLOCK_REBUILD), LM_BLOCK_NEW | LM_BLOCK_REBUILD)
          << "the text is laid out again";
      lmPaginateNow(ref, doc->text_size, 0);
      if (mode == 0) {
        EXPECT_EQ(RowAt(0).tabs[0].position & 0xFFFF, 52) << "widths from the kept positions";
      }
    }
  }
}

TEST_F(TablesTest, FittedSharesNeverExceedThreeQuarters) {
  // One column holds nearly every character; the page is 200 wide.
  std::u16string text = u"a\t";
  // Cell two holds 60 characters, 600 pixels, far wider than the page; the CR is at 62 and "after"
  // starts at 63.
  text += std::u16string(60, u'x');
  text += u"\rafter";
  TableOf(text, 0, 63, 2, [](par_info& row) { row.tab_count = 2; });
  const select_pair table{0, 63};
  lmMeasureMaxColumns(doc, &table, 1);
  const par_info row = RowAt(0);
  // Three quarters of the 200-wide page is 150; the column may not take more than that.
  EXPECT_LE(row.tabs[1].position & 0xFFFF, 150);
  EXPECT_GE(row.tabs[1].position & 0xFFFF, 100);
}

TEST_F(TablesTest, EmptyCellsAndOverlongRowsMeasureSafely) {
  struct Case {
    const char* name;
    std::u16string row;
    int32_t columns;
  };
  std::u16string many;
  for (int k = 0; k < 40; ++k) many += u"x\t";
  many += u"\r";
  // Forty cells overrun a row of 32 columns, and a row of only tabs has no character to measure.
  const Case cases[] = {{"no characters", u"\t\t\r", 3}, {"forty cells in a 32-column row", many, 32}};
  for (const Case& c : cases) {
    for (int16_t mode : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      TearDown();
      SetUp();
      const auto end = static_cast<int32_t>(c.row.size());
      TableOf(c.row + u"after", 0, end, c.columns, [&](par_info& row) {
        row.tab_count = static_cast<uint16_t>(c.columns);
        // -100 asks for the whole width as a percentage.
        row.table_values[1] = -100;
      });
      const select_pair table{0, end};
      lmMeasureMaxColumns(doc, &table, mode);
      const par_info row = RowAt(0);
      // Every column in range must come out at least 1 wide, whatever the text.
      for (int k = 0; k < c.columns; ++k) EXPECT_GE(row.tabs[k].position & 0xFFFF, 1) << "column " << k;
      lmPaginateNow(ref, doc->text_size, 0);
    }
  }
}

TEST_F(TablesTest, AdjustingShrinksOnlyTablesTooWide) {
  struct Case {
    const char* name;
    std::vector<int32_t> widths;
    int32_t tableWidth;
    std::vector<int32_t> after;
  } const cases[] = {
      {"fits: unchanged", {60, 60}, 120, {60, 60}},
      {"twice too wide: halved", {200, 200}, 400, {100, 100}},
      {"widths adding up to nothing", {0, 0}, 400, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TableOf(u"a\tb\rafter", 0, 4, 2, [&](par_info& row) {
      row.tab_count = 2;
      // position is set directly rather than through Widths, and may be 0.
      for (size_t k = 0; k < c.widths.size(); ++k) row.tabs[k].position = c.widths[k];
      row.table_values[1] = c.tableWidth;
    });
    lmAdjustMaxTables(ref, 0, 0);
    const par_info row = RowAt(0);
    for (size_t k = 0; k < c.after.size(); ++k) {
      EXPECT_EQ(row.tabs[k].position & 0xFFFF, c.after[k]) << "column " << k;
    }
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows

namespace npoveq::richtext::windows {
namespace {

TEST_F(TablesTest, WidthLimitsComeFromThePageAndTheCells) {
  TableOf(kTwoRows, 0, kTableEnd, 3, [](par_info& row) {
    Widths(row, {60, 60, 60});
    row.table_values[9] = 5;       // horizontal inset
    row.table_values[6] = 0x0202;  // cells: left and right pens of 2
    row.indents.left_indent = 10;
  });
  struct Case {
    const char* name;
    int32_t offset;
    int16_t enclosing;
    int32_t most;
  } const cases[] = {
      {"a table row: the page less its indents", 0, 1, kPageWidth - 10},
      {"a plain paragraph: the page", 14, 1, kPageWidth},
      // The column's width less the row's indent, the inset and both pens.
      {"the first cell", 0, 0, 60 - 10 - 5 - 2 - 2},
      {"the second cell", 2, 0, 60 - 10 - 5 - 2 - 2},
      {"a plain paragraph, not enclosing", 14, 0, kPageWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lmMaxTableWidth(ref, c.offset, c.enclosing), c.most);
  }
  // Twice the inset, the left pen and 12.
  EXPECT_EQ(lmMinCellWidth(ref, 0, 1), 2 * 5 + 2 + 12);
  EXPECT_EQ(lmMinCellWidth(ref, 14, 0), 12) << "outside a table";
  // Three columns of 24 each, the minimum cell width above.
  EXPECT_EQ(lmMinTableWidth(ref, 0), 3 * (2 * 5 + 2 + 12));
  // Outside a table the minimum width is 0.
  EXPECT_EQ(lmMinTableWidth(ref, 14), 0);
}

TEST_F(TablesTest, TableBoundsAreTheRowsRectangle) {
  TableOf(u"x\taaa bbb ccc\ty\rafter", 0, 16, 3, [](par_info& row) { Widths(row, {40, 40, 40}); });
  rectangle r{};
  // Offset 15 is the row's CR, which still finds the row's rectangle.
  lmGetTableBounds(doc, 15, &r);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 60) << "as tall as the three-line cell";
  EXPECT_EQ(r.left, 0);
  EXPECT_GE(r.right, 80);
}

}  // namespace
}  // namespace npoveq::richtext::windows
