// Table editing on the "Fixed Test" face (every character 10 pixels wide,
// a page 200 wide): tables made and converted, column settings, columns
// and rows inserted and deleted, and the editing rules that keep every tab
// and CR of a table in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/LorimPagination.h"
#include "richtext/core/LorimQueries.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

// Slots of table_info::values and par_info::table_values; one index means the same setting in
// both, since the tests set info.values[k] and then read row.table_values[k] back from the
// inserted rows.
constexpr int kColumnWidthValue = 0;
constexpr int kTableWidthValue = 1;
constexpr int kTableBorderValue = 3;
constexpr int kBorderSpacingValue = 4;
constexpr int kDefaultShadingValue = 5;
[[maybe_unused]] constexpr int kDefaultBorderValue = 6;
constexpr int kTableIdValue = 8;

// Every value other than the column width stays zero. With the default width of 0, and a table
// width of 0 as well, the column width comes from the widest table (see
// TableWidthsComeFromTheWidestTable).
table_info Info(int32_t columns, int32_t columnWidth = 0) {
  table_info info{};
  info.columns = columns;
  info.values[kColumnWidthValue] = columnWidth;
  return info;
}

class TableEditingTest : public testing::SelectDocumentTest {
 protected:
  // Joins every block's text, so offsets in the expectations count across the whole document.
  std::u16string Text() {
    std::u16string all;
    for (const std::u16string& block : BlockTexts()) all += block;
    return all;
  }
  // Copies the paragraph record out first and then releases the par list, so callers hold a plain
  // value and nothing that points into the list.
  par_info RowAt(int32_t offset) {
    par_info row = *lmFindParStyle(doc, offset);
    UnuseMemory(doc->par_list);
    return row;
  }
  /// The text, then a table of rows × columns at the offset whose cells
  /// are filled in from the table text (tabs and CRs as in the table).
  void TableWith(const std::u16string& before, int32_t columns, int32_t rows, int32_t columnWidth = 40) {
    LayOut(before);
    const table_info info = Info(columns, columnWidth);
    // The table goes at the end of the laid-out text. When that text ends in a character rather
    // than a CR, a CR is added first, so the table starts at text_size + 1 (for "ab", at 3).
    lmInsertTable(ref, doc->text_size, &info, rows, 0);
  }
  // Offset -1 inserts at the selection as typed keys, so a tab moves between cells and a backspace
  // is kept from joining cells, as the Tab and Backspace tests show.
  void Type(const std::u16string& keys) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(keys.data()), static_cast<int32_t>(keys.size()), -1, 0, 0,
             0);
  }
  // Inserts the characters at a given offset, with no key handling; tabs and CRs arrive as text.
  void Put(const std::u16string& text, int32_t offset) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), offset,
             2, 0, 0);
  }
  /// A 2 × 2 table "a⇥b↵c⇥d↵" followed by "x".
  void SmallTable() {
    // Builds "\t\r\t\rx" and then fills the cells from the highest offset down, so each earlier
    // offset is still correct when its turn comes: d at 3, c at 2, b at 1, a at 0 give
    // "a\tb\rc\td\rx".
    TableWith(u"", 2, 2);
    Put(u"x", doc->text_size);
    Put(u"d", 3);
    Put(u"c", 2);
    Put(u"b", 1);
    Put(u"a", 0);
    ASSERT_EQ(Text(), u"a\tb\rc\td\rx");
    // Offset 7 is the second row's CR and still belongs to the row. Offset 8 is "x", the first
    // paragraph after the table.
    for (int32_t at : {0, 2, 4, 7, 8}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(RowAt(at).table_columns, at < 8 ? 2 : 0);
    }
    EXPECT_EQ(lmNumRows(ref, 0), 2);
  }
  int32_t Insertion() { return lmCurrentInsertion(doc); }
  /// A new empty document for the next case of a table.
  void Fresh() {
    // Resets the same fixture object, so each case of a table-driven test starts from an empty
    // document.
    TearDown();
    SetUp();
  }
};

TEST_F(TableEditingTest, InsertedTablesHaveTheirCellsAndColumnRecords) {
  struct Case {
    const char* name;
    std::u16string before;
    int32_t columns, rows, columnWidth;
    std::u16string text;
    int32_t tableStart, wantColumns, wantWidth;
  };
  // 31 tabs and a CR make the 32 cells that a request for 40 columns is cut down to.
  const std::u16string tabs31(31, u'\t');
  const Case cases[] = {
      {"0 x 0 gives one cell", u"", 0, 0, 30, u"\r", 0, 1, 30},
      {"40 columns give 32", u"", 40, 1, 30, tabs31 + u"\r", 0, 32, 30},
      {"after a character the table starts a new paragraph", u"ab", 2, 2, 30, u"ab\r\t\r\t\r", 3, 2, 30},
      {"after a CR it starts there", u"ab\r", 2, 1, 30, u"ab\r\t\r", 3, 2, 30},
      {"a narrow column becomes 12", u"", 3, 1, 5, u"\t\t\r", 0, 3, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    TableWith(c.before, c.columns, c.rows, c.columnWidth);
    EXPECT_EQ(Text(), c.text);
    const par_info row = RowAt(c.tableStart);
    EXPECT_EQ(row.table_columns, c.wantColumns);
    EXPECT_EQ(row.tab_count, c.wantColumns);
    EXPECT_EQ(row.tabs[0].position, c.wantWidth);
    // In every case the last column's record has tab_type 1.
    EXPECT_EQ(row.tabs[c.wantColumns - 1].tab_type, 1);
    // The stored table width is the column width times the column count, for example 12 × 3 = 36
    // for the narrow case.
    EXPECT_EQ(row.table_values[kTableWidthValue], c.wantWidth * c.wantColumns);
    EXPECT_NE(row.table_values[kTableIdValue], 0);
    // A request for 0 rows still gives one row.
    EXPECT_EQ(lmNumRows(ref, c.tableStart), std::max(c.rows, 1));
    // After insertion the selection sits at the table's first cell.
    EXPECT_EQ(Insertion(), c.tableStart);
    if (c.tableStart > 0) {
      EXPECT_EQ(RowAt(0).table_columns, 0);
    }
  }
}

TEST_F(TableEditingTest, WithoutNestedDocumentsNoTableSubrefIsMade) {
  TableWith(u"x", 2, 1);
  const std::u16string before = Text();
  const table_info info = Info(3, 20);
  // Offset 2 is the start of the existing row in "x\r\t\r". Neither a table inserted there nor a
  // table character at either offset changes the text or the row records.
  lmInsertTable(ref, 2, &info, 2, 0);
  lmInsertTableAsChar(ref, 2, &info, 2, 0);
  lmInsertTableAsChar(ref, 0, &info, 2, 0);
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(RowAt(0).table_columns, 0);
  EXPECT_EQ(RowAt(2).table_columns, 2);
}

TEST_F(TableEditingTest, ATableCharacterWithoutNestedDocumentsLeavesTheTableInPlace) {
  LayOut(u"x\rc\td\re\r");
  const select_pair range{2, 8};
  // The range covers the paragraphs "c\td" and "e". They become a 2-column table in place: "e"
  // gains a tab so both rows hold one, and the CR at 8 ends the last row.
  lmConvertToTableChar(ref, &range, 0);
  EXPECT_EQ(Text(), u"x\rc\td\re\t\r");
  EXPECT_EQ(RowAt(0).table_columns, 0);
  EXPECT_EQ(RowAt(2).table_columns, 2);
  EXPECT_EQ(RowAt(8).table_columns, 2);
  EXPECT_EQ(lmNumRows(ref, 2), 2);
}

TEST_F(TableEditingTest, TableWidthsComeFromTheWidestTable) {
  // A later case uses a percentage and needs a few whole units, so the test requires more than
  // 100.
  const int32_t widest = lmMaxTableWidth(ref, 0, 1);
  ASSERT_GT(widest, 100);
  struct Case {
    const char* name;
    int32_t tableWidth, storedWidth, columnWidth;
  } const cases[] = {
      {"0: as wide as can be", 0, widest / 4 * 4, widest / 4},
      {"a percentage of the widest", -50, widest / 2 / 4 * 4, widest / 2 / 4},
      {"a given width", 100, 100, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    table_info info = Info(4);
    info.values[kTableWidthValue] = c.tableWidth;
    lmInsertTable(ref, 0, &info, 2, 0);
    const par_info row = RowAt(0);
    EXPECT_EQ(row.tabs[3].position, c.columnWidth);
    EXPECT_EQ(row.table_values[kColumnWidthValue], c.columnWidth);
    EXPECT_EQ(row.table_values[kTableWidthValue], c.storedWidth);
  }
}

TEST_F(TableEditingTest, NewTablesTakeBordersShadingAndSpacing) {
  table_info info = Info(2, 30);
  // The top two bits of this border hold 3. The expectations below read a border spacing of 4 from
  // the row.
  info.values[kTableBorderValue] = static_cast<int32_t>(0xC1010101u);  // bits 30-31: 3
  info.values[kDefaultShadingValue] = 0x123456;
  lmInsertTable(ref, 0, &info, 1, 0);
  // The trailing text makes a paragraph after the table, which the check below shows has no row
  // format.
  Put(u"after", doc->text_size);
  par_info row = RowAt(0);
  EXPECT_EQ(row.table_values[kBorderSpacingValue], 4);
  // No cell border: the table border stands in.
  EXPECT_EQ(row.tabs[1].leader, static_cast<int32_t>(0xC1010101u));
  EXPECT_EQ(row.tabs[1].tab_value, 0x123456);
  // The paragraph after the table is no row, and each new table has its own ID.
  EXPECT_EQ(RowAt(doc->text_size).table_columns, 0);
  const int32_t firstId = row.table_values[kTableIdValue];
  lmInsertTable(ref, doc->text_size, &info, 1, 0);
  EXPECT_NE(RowAt(doc->text_size - 1).table_values[kTableIdValue], firstId);
  EXPECT_EQ(RowAt(0).table_values[kTableIdValue], firstId);
}

TEST_F(TableEditingTest, TabbedTextBecomesATableAndBack) {
  LayOut(u"a\rb\tc\td\re\tf");
  par_info stops{};
  stops.tab_count = 2;
  stops.tabs[0] = tab_stop{1, 50, 0, 0};
  stops.tabs[1] = tab_stop{1, 80, 0, 0};
  par_info mask;
  lmInitParMask(&mask, 0);
  // The mask marks only the tab count and the stop records, so nothing else in the paragraphs
  // changes.
  mask.tab_count = 0xFFFF;
  std::memset(mask.tabs, 0xFF, sizeof mask.tabs);
  const select_pair all{0, doc->text_size};
  lmSetParInfo(ref, &all, &stops, &mask, 0);

  // Converting to a table with flag 1 pads each paragraph to the largest tab count, which is 2
  // here. "a" gains two tabs and "e\tf" gains one tab and a closing CR, giving 3 columns.
  lmConvertTableText(ref, &all, 1, 0);
  // Paragraphs with 0, 2 and 1 tabs: every row holds two tabs.
  EXPECT_EQ(Text(), u"a\t\t\rb\tc\td\re\tf\t\r");
  EXPECT_EQ(lmNumRows(ref, 0), 3);
  const par_info row = RowAt(0);
  EXPECT_EQ(row.table_columns, 3);
  EXPECT_EQ(row.tab_count, 3);
  EXPECT_EQ(row.table_values[7], 0x01010101);
  EXPECT_EQ(row.table_values[kBorderSpacingValue], 1);
  EXPECT_EQ(row.table_values[9], 2);
  EXPECT_NE(row.table_values[kTableIdValue], 0);
  EXPECT_EQ(RowAt(doc->text_size - 1).table_values[kTableIdValue], row.table_values[kTableIdValue]);
  // A column's width is read from the low 16 bits of its record's position.
  for (int32_t k = 0; k < 3; ++k) EXPECT_GE(row.tabs[k].position & 0xFFFF, 10) << "column " << k;

  // Back to text: the widths become stops at their running sums; a column
  // aligned 0 becomes a stop of type 1, any other keeps its alignment.
  const int32_t w0 = row.tabs[0].position & 0xFFFF;
  const int32_t w1 = row.tabs[1].position & 0xFFFF;
  // Column 0 is set to alignment 0 and column 2 to 3, so converting back to text exercises both
  // the renaming of type 0 and a kept type.
  lmSetColumnAlignment(ref, 0, 0, 0, 0);
  lmSetColumnAlignment(ref, 0, 2, 3, 0);
  ASSERT_EQ(RowAt(0).tabs[0].tab_type, 0);
  const select_pair table{0, doc->text_size};
  // Flag 0 turns the rows back into paragraphs. Stops are placed at the running sums of the widths
  // (w0, then w0 + w1), and the text stays the same.
  lmConvertTableText(ref, &table, 0, 0);
  const par_info text = RowAt(0);
  EXPECT_EQ(text.table_columns, 0);
  EXPECT_EQ(lmIsTable(ref, 0), 0);
  EXPECT_EQ(text.tab_count, 3);
  EXPECT_EQ(text.tabs[0].position, w0);
  EXPECT_EQ(text.tabs[1].position, w0 + w1);
  EXPECT_EQ(text.tabs[0].tab_type, 1);
  // Only the low byte of this stop's type is compared.
  EXPECT_EQ(text.tabs[1].tab_type & 0xFF, 1);
  EXPECT_EQ(text.tabs[2].tab_type, 3);
  EXPECT_EQ(Text(), u"a\t\t\rb\tc\td\re\tf\t\r");
}

TEST_F(TableEditingTest, ManyTabsMakeAtMost32ColumnRecords) {
  // 40 tabs and a CR, 41 characters in all. Conversion caps the records at 32 but deletes no tab.
  LayOut(std::u16string(40, u'\t') + u"\r");
  const select_pair all{0, doc->text_size};
  lmConvertTableText(ref, &all, 1, 0);
  const par_info row = RowAt(0);
  EXPECT_EQ(row.table_columns, 32);
  EXPECT_EQ(row.tab_count, 32);
  EXPECT_EQ(doc->text_size, 41);
}

TEST_F(TableEditingTest, EmptyDocumentsAreNotConverted) {
  const select_pair none{0, 0};
  lmConvertTableText(ref, &none, 1, 0);
  EXPECT_EQ(doc->text_size, 0);
  EXPECT_EQ(RowAt(0).table_columns, 0);
}

TEST_F(TableEditingTest, ColumnSettingsReachEveryRowOfTheTable) {
  SmallTable();
  // Each column setting is addressed through an offset inside the table: 6 is "d" in the second
  // row and 2 is "b" in the first. Each setting reaches both rows.
  lmSetColumnBorders(ref, 6, 1, 0x02020202, 0);
  lmSetColumnShading(ref, 0, 0, 0xABCDEF, 0);
  lmSetColumnAlignment(ref, 2, 1, 3, 0);
  for (int32_t at : {0, 6}) {
    SCOPED_TRACE(at);
    const par_info row = RowAt(at);
    EXPECT_EQ(row.tabs[1].leader, 0x02020202);
    EXPECT_EQ(row.tabs[0].leader, 0);
    EXPECT_EQ(row.tabs[0].tab_value, 0xABCDEF);
    EXPECT_EQ(row.tabs[1].tab_type, 3);
    EXPECT_EQ(row.tabs[1].position, 40);
  }
  // Outside a table nothing changes.
  lmSetColumnShading(ref, 9, 0, 0x111111, 0);
  EXPECT_EQ(RowAt(9).tab_count, 0);
}

TEST_F(TableEditingTest, ColumnWidthsStayWithinTheWidestTable) {
  const int32_t widest = lmMaxTableWidth(ref, 0, 1);
  struct Case {
    const char* name;
    int16_t width;
    int32_t want;
  } const cases[] = {
      {"fits", 70, 70},
      {"cut back to the widest", static_cast<int16_t>(widest), widest - 40},
      {"never below 12", static_cast<int16_t>(widest + 200), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Two columns of 40 and a table width of 80. The new width of column 1 is capped so that
    // column 0 plus column 1 stays within the widest table: a request of widest gives widest - 40.
    table_info info = Info(2, 40);
    info.values[kTableWidthValue] = 80;
    // Column 0 alone is already as wide as the widest table, which leaves 0 for column 1. That is
    // raised to the minimum of 12.
    if (c.want == 12) info.values[kColumnWidthValue] = widest;  // already at the widest
    lmInsertTable(ref, 0, &info, 2, 0);
    lmSetColumnWidth(ref, 0, 1, c.width, 0);
    const par_info row = RowAt(2);
    EXPECT_EQ(row.tabs[1].position & 0xFFFF, c.want);
    // The table width is recomputed as the sum of the two column widths.
    EXPECT_EQ(row.table_values[kTableWidthValue], (row.tabs[0].position & 0xFFFF) + c.want);
  }
}

TEST_F(TableEditingTest, ColumnsAreInsertedAndDeletedInEveryRow) {
  struct Case {
    const char* name;
    bool insert;
    int16_t column;
    std::u16string text;
    int32_t columns;
  } const cases[] = {
      {"insert before the second", true, 1, u"a\t\tb\rc\t\td\rx", 3},
      {"insert first", true, 0, u"\ta\tb\r\tc\td\rx", 3},
      {"insert beyond the cells: after the last", true, 7, u"a\tb\t\rc\td\t\rx", 3},
      {"delete the first", false, 0, u"b\rd\rx", 1},
      {"delete the last: its tab goes, the CR stays", false, 1, u"a\rc\rx", 1},
      {"delete beyond the cells", false, 5, u"a\tb\rc\td\rx", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SmallTable();
    // As the expectations show, the record's second value becomes the new column's width (33) and
    // its fourth becomes its shading.
    const int32_t record[4] = {2, 33, 0x01010101, 0x777777};
    if (c.insert)
      lmInsertColumn(ref, 0, c.column, record, 0);
    else
      lmDeleteColumn(ref, 0, c.column, 0);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(RowAt(0).table_columns, c.columns);
    // text_size - 2 is the last row's CR, because the text ends "\rx".
    EXPECT_EQ(RowAt(doc->text_size - 2).table_columns, c.columns);
    if (c.insert) {
      // A column index past the cells is placed after the last column, which is index 2 in a
      // 3-column table.
      const int32_t place = std::min<int32_t>(c.column, 2);
      EXPECT_EQ(RowAt(0).tab_count, 3);
      EXPECT_EQ(RowAt(0).tabs[place].position, 33);
      EXPECT_EQ(RowAt(0).tabs[place].tab_value, 0x777777);
      EXPECT_EQ(RowAt(0).tabs[place == 0 ? 1 : 0].position, 40);
    } else if (c.column < 2) {
      EXPECT_EQ(RowAt(0).tab_count, 1);
      // After a deletion the freed record is read back with position 0.
      EXPECT_EQ(RowAt(0).tabs[1].position, 0);
    }
  }
}

TEST_F(TableEditingTest, AColumnInsertedIntoFullRecordsBecomesTheLastRecord) {
  // 31 columns but 32 records, as a damaged file or scrap may carry.
  LayOut(std::u16string(30, u'\t') + u"\r");
  par_info row{};
  row.table_columns = 31;
  row.tab_count = 32;
  for (tab_stop& stop : row.tabs) stop.position = 10;
  row.table_values[kTableIdValue] = 3;
  par_info mask;
  // The mask is initialised with -1, so the whole record, ID included, is written. The check on
  // the ID after the insert relies on this.
  lmInitParMask(&mask, -1);
  const select_pair all{0, doc->text_size};
  lmSetParInfo(ref, &all, &row, &mask, 0);
  const int32_t record[4] = {2, 33, 0, 0};
  // Index 35 is past every column. Since no record is free, the new column overwrites record 31,
  // and record 30 keeps its 10.
  lmInsertColumn(ref, 0, 35, record, 0);
  const par_info after = RowAt(0);
  EXPECT_EQ(after.table_columns, 32);
  EXPECT_EQ(after.tab_count, 32);
  EXPECT_EQ(after.tabs[31].position, 33);
  EXPECT_EQ(after.tabs[30].position, 10);
  EXPECT_EQ(after.table_values[kTableIdValue], 3);
}

TEST_F(TableEditingTest, A32ColumnTableTakesNoMoreColumns) {
  TableWith(u"", 32, 2, 12);
  const std::u16string before = Text();
  const int32_t record[4] = {1, 12, 0, 0};
  // A table of 32 columns refuses a new column. The text and the column count stay as they were.
  lmInsertColumn(ref, 0, 3, record, 0);
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(RowAt(0).table_columns, 32);
}

TEST_F(TableEditingTest, RowsAreInsertedAndDeletedWithTheChangeCounter) {
  struct Case {
    const char* name;
    bool insert;
    int32_t row;
    std::u16string text;
  } const cases[] = {
      {"insert before the first", true, 0, u"\t\ra\tb\rc\td\rx"},
      {"insert before the second", true, 1, u"a\tb\r\t\rc\td\rx"},
      {"insert beyond: after the last", true, 9, u"a\tb\rc\td\r\t\rx"},
      {"delete the first", false, 0, u"c\td\rx"},
      {"delete the last", false, 1, u"a\tb\rx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    SmallTable();
    // The counter is read before the edit, so the check afterwards shows the edit was counted.
    const int32_t changes = doc->change_ctr;
    // The first argument is an offset inside the table, here "b" in the first row. A row index
    // past the last row appends a row after it.
    if (c.insert)
      lmInsertRow(ref, 2, c.row, 0);
    else
      lmDeleteRow(ref, 2, c.row, 0);
    EXPECT_EQ(Text(), c.text);
    EXPECT_GT(doc->change_ctr, changes);
    EXPECT_EQ(lmNumRows(ref, 0), c.insert ? 3 : 1);
    // The last row's CR is still in a table and the "x" after it is not.
    EXPECT_EQ(lmIsTable(ref, doc->text_size - 2), 1);
    EXPECT_EQ(lmIsTable(ref, doc->text_size), 0);
  }
}

TEST_F(TableEditingTest, AOneRowTableKeepsItsRow) {
  TableWith(u"", 2, 1);
  Put(u"ab", 0);
  const int32_t changes = doc->change_ctr;
  // The only row of a table is never deleted. The text stays "ab\t\r" and the change counter does
  // not move.
  lmDeleteRow(ref, 0, 0, 0);
  EXPECT_EQ(Text(), u"ab\t\r");
  EXPECT_EQ(doc->change_ctr, changes);
}

TEST_F(TableEditingTest, TabMovesCellByCell) {
  SmallTable();  // a⇥b↵c⇥d↵x
  struct Case {
    const char* name;
    int32_t from;
    int16_t backwards;
    int32_t to;
  } const cases[] = {
      {"to the next cell", 0, 0, 2},
      {"from a row's last cell to the next row", 3, 0, 4},
      {"from the middle of the last cell", 2, 0, 4},
      {"back to the previous cell's end", 3, 1, 1},
      {"back from a row's start", 4, 1, 3},
      {"at the text's end nothing", 9, 0, 9},
      {"at 0 nothing", 0, 1, 0},
  };
  // No Fresh is needed here, because lmTabToCell only moves the insertion and the text stays
  // "a\tb\rc\td\rx".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmSetSelection(ref, c.from, c.from, 0, 0);
    // Going forward lands at the start of the next cell. Going back from 3 lands at 1, the end of
    // "a", just before its tab.
    lmTabToCell(doc, c.backwards);
    EXPECT_EQ(Insertion(), c.to);
  }
}

TEST_F(TableEditingTest, TabKeyGoesFromARowsLastCellToTheNextRow) {
  // Three columns and two rows. After Put the text is "\t\tab\r\t\t\r", and offset 3 lies between
  // "a" and "b" in the first row's last cell.
  TableWith(u"", 3, 2);
  Put(u"ab", 2);  // ⇥⇥ab↵⇥⇥↵
  lmPaginateNow(ref, doc->text_size, 0);
  lmSetSelection(ref, 3, 3, 0, 0);
  // The typed tab inserts nothing. It moves to 5, the second row's first cell, and the next tab
  // moves to 6.
  Type(u"\t");
  EXPECT_EQ(Insertion(), 5);
  EXPECT_EQ(Text(), u"\t\tab\r\t\t\r");
  Type(u"\t");
  EXPECT_EQ(Insertion(), 6);
}

TEST_F(TableEditingTest, DeletingAcrossCellsEmptiesThemAndKeepsTheSeparators) {
  struct Case {
    const char* name;
    std::u16string before;
    select_pair range;
    std::u16string text;
  } const cases[] = {
      {"three cells", u"", {0, 5}, u"\t\r\td\rx"},
      {"from text before the table: its CR stays", u"pq\r", {1, 6}, u"p\r\t\rc\td\rx"},
      {"from a cell to the text after", u"", {6, 9}, u"a\tb\rc\t\r"},
      {"the whole table and more", u"", {0, 9}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(c.before);
    const int32_t at = doc->text_size;
    const table_info info = Info(2, 40);
    lmInsertTable(ref, at, &info, 2, 0);
    Put(u"x", doc->text_size);
    // The letters go in from the last cell back, so each offset at + k still points at its empty
    // cell.
    for (int32_t k = 3; k >= 0; --k) Put(std::u16string(1, u"abcd"[k]), at + k);
    ASSERT_EQ(Text(), c.before + u"a\tb\rc\td\rx");
    // Characters inside the cells are removed and the tabs and CRs of the table stay. A range
    // covering the whole table and the "x" after it empties the document.
    lmDelete(ref, &c.range, 0);
    EXPECT_EQ(Text(), c.text);
    // The insertion ends at the range's start, or at the text's end when the text has become
    // shorter than that.
    EXPECT_EQ(Insertion(), std::min(c.range.begin, doc->text_size));
  }
}

TEST_F(TableEditingTest, CellSelectionsSplitARangeByCells) {
  SmallTable();  // a⇥b↵c⇥d↵x
  struct Case {
    const char* name;
    select_pair range;
    std::vector<select_pair> pieces;
  } const cases[] = {
      {"within one cell", {0, 1}, {{0, 1}}},
      {"over three cells", {0, 6}, {{0, 1}, {2, 3}, {4, 5}}},
      {"from the table's start out of it: plain runs", {0, 9}, {{0, 9}}},
      {"from a cell out of the table", {2, 9}, {{2, 3}, {4, 5}, {6, 7}, {8, 9}}},
      {"outside every table", {8, 9}, {{8, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list holds one range per cell the range touches, with the separators left out. The
    // caller disposes of it.
    memory_ref list = lmCellSelections(doc, &c.range);
    ASSERT_NE(list, 0u);
    std::vector<select_pair> got(static_cast<size_t>(GetMemorySize(list)));
    for (size_t i = 0; i < got.size(); ++i) GetMemoryRecord(list, static_cast<int32_t>(i), &got[i]);
    DisposeMemory(list);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].begin, c.pieces[i].begin) << i;
      EXPECT_EQ(got[i].end, c.pieces[i].end) << i;
    }
  }
  // Only separators: nothing to delete.
  const select_pair separators{1, 2};
  // A range holding only a tab yields no list, that is 0.
  EXPECT_EQ(lmCellSelections(doc, &separators), 0u);
}

TEST_F(TableEditingTest, BackspaceNeverJoinsTwoCells) {
  SmallTable();  // a⇥b↵c⇥d↵x
  struct Case {
    const char* name;
    int32_t begin, end;
    int16_t changed;
    int32_t wantBegin, wantEnd;
  } const cases[] = {
      {"over a tab", 1, 2, 1, 0, 1},
      {"over a row's CR", 3, 4, 1, 2, 3},
      {"within a cell", 0, 1, 0, 0, 1},
      {"outside the table", 8, 9, 0, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t begin = c.begin;
    int32_t end = c.end;
    // A backspace range over a tab or a row's CR is moved one character left, onto the cell's last
    // character, and the call returns 1. Ranges within a cell or outside the table come back
    // unchanged with 0.
    EXPECT_EQ(lmFixCellBackspace(doc, &begin, &end), c.changed);
    EXPECT_EQ(begin, c.wantBegin);
    EXPECT_EQ(end, c.wantEnd);
  }
  // The key itself: at the second row's start the rows stay two.
  lmPaginateNow(ref, doc->text_size, 0);
  lmSetSelection(ref, 4, 4, 0, 0);
  // At 4 the backspace removes "b", the character before the first row's CR, so the rows are not
  // joined.
  Type(u"\b");
  EXPECT_EQ(Text(), u"a\t\rc\td\rx");
  EXPECT_EQ(lmNumRows(ref, 0), 2);
  lmSetSelection(ref, 1, 1, 0, 0);
  // The first backspace removes "a". The second, now at the table's start, removes nothing.
  Type(u"\b\b");
  EXPECT_EQ(Text(), u"\t\rc\td\rx");
  EXPECT_EQ(lmNumRows(ref, 0), 2);
}

TEST_F(TableEditingTest, PastedTextFillsCells) {
  struct Case {
    const char* name;
    std::u16string paste;
    int32_t offset;
    int16_t result;
    std::u16string text;
  } const cases[] = {
      {"a tab b CR c", u"a\tb\rc", 0, 1, u"a\tb\rc\t\rx"},
      {"from a row's last cell on to the next row", u"p\tq", 1, 1, u"\tp\rq\t\rx"},
      {"a CR goes on to the next row", u"a\rc", 0, 1, u"a\t\rc\t\rx"},
      {"more cells than the table", u"1\t2\t3\t4\t5\t6", 0, 1, u"1\t2\r3\t4\rx"},
      {"outside a table", u"a\tb", 5, 0, u"\t\r\t\rx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    TableWith(u"", 2, 2);
    Put(u"x", doc->text_size);
    // Returns 1 when the offset is in a table. Each tab moves on to the next cell and each CR to
    // the next row. Cells beyond the table are dropped, so "5" and "6" are lost. At offset 5,
    // after "x", nothing is pasted and the call returns 0.
    EXPECT_EQ(lmPasteToCells(doc, c.offset, reinterpret_cast<const uint16_t*>(c.paste.data()),
                             static_cast<int32_t>(c.paste.size())),
              c.result);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(TableEditingTest, CopiedPiecesOfTablesAreMadeWhole) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string fixed;
    int32_t firstColumns, firstRecords, lastColumns, lastRecords;
    int32_t firstWidth, lastWidth;
  } const cases[] = {
      {"a last row without its CR gets one", u"a\tb\tc\rd\te", u"a\tb\tc\rd\te\r", 3, 3, 2, 2, 30, 20},
      {"a last tab becomes the CR", u"a\tb\tc\rd\t", u"a\tb\tc\rd\r", 3, 3, 1, 1, 30, 10},
      {"a first row with fewer cells keeps the first records", u"b\tc\rd\te\tf\r", u"b\tc\rd\te\tf\r", 2, 2,
       3, 3, 30, 30},
      {"a piece of one cell becomes a paragraph", u"abc", u"abc", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    LayOut(c.text);
    par_info row{};
    row.table_columns = 3;
    row.tab_count = 3;
    row.tabs[0].position = 30;
    row.tabs[1].position = 20;
    row.tabs[2].position = 10;
    row.table_values[kTableIdValue] = 5;
    par_info mask;
    lmInitParMask(&mask, -1);
    const select_pair all{0, doc->text_size};
    lmSetParInfo(ref, &all, &row, &mask, 0);
    // Each row keeps as many records as it has cells. The first row keeps the leading records and
    // the last row keeps the trailing ones, so "d\te" keeps the widths 20 and 10. A trailing tab
    // becomes the missing CR. Text with no tab stops being a table.
    lmFixTableClipboard(ref);
    EXPECT_EQ(Text(), c.fixed);
    const par_info first = RowAt(0);
    const par_info last = RowAt(doc->text_size - 1);
    EXPECT_EQ(first.table_columns, c.firstColumns);
    EXPECT_EQ(first.tab_count, c.firstRecords);
    EXPECT_EQ(first.tabs[0].position, c.firstWidth);
    EXPECT_EQ(last.table_columns, c.lastColumns);
    EXPECT_EQ(last.tab_count, c.lastRecords);
    EXPECT_EQ(last.tabs[0].position, c.lastWidth);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows

namespace npoveq::richtext::windows {
namespace {

TEST_F(TableEditingTest, CountsBeyondTheColumnRecordsNeverIndexPastThem) {
  // A row of 40 cells whose format claims 40 columns and 40 records, as a
  // damaged file or scrap may carry.
  struct Case {
    const char* name;
    // The edit takes the document as well, because converting back to text needs its current text
    // size.
    void (*edit)(lm_ref ref, lorim_rec* doc);
  } const cases[] = {
      {"border", [](lm_ref ref, lorim_rec*) { lmSetColumnBorders(ref, 0, 35, 0x01010101, 0); }},
      {"width", [](lm_ref ref, lorim_rec*) { lmSetColumnWidth(ref, 0, 31, 50, 0); }},
      {"insert a column",
       [](lm_ref ref, lorim_rec*) {
         const int32_t record[4] = {1, 20, 0, 0};
         lmInsertColumn(ref, 0, 35, record, 0);
       }},
      {"delete a column", [](lm_ref ref, lorim_rec*) { lmDeleteColumn(ref, 0, 35, 0); }},
      {"insert a row", [](lm_ref ref, lorim_rec*) { lmInsertRow(ref, 0, 9, 0); }},
      {"back to text",
       [](lm_ref ref, lorim_rec* doc) {
         const select_pair all{0, doc->text_size};
         lmConvertTableText(ref, &all, 0, 0);
       }},
      {"copied", [](lm_ref ref, lorim_rec*) { lmFixTableClipboard(ref); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // 39 tabs and a CR make 40 cells, which the record below matches with 40 columns and 40 stop
    // records.
    LayOut(std::u16string(39, u'\t') + u"\r");
    par_info row{};
    row.table_columns = 40;
    row.tab_count = 40;
    for (tab_stop& stop : row.tabs) stop.position = 10;
    row.table_values[kTableIdValue] = 3;
    par_info mask;
    lmInitParMask(&mask, -1);
    const select_pair all{0, doc->text_size};
    lmSetParInfo(ref, &all, &row, &mask, 0);
    c.edit(ref, doc);
    // The sanitizers catch any index past the records; no cell is lost.
    EXPECT_GE(doc->text_size, 39);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
