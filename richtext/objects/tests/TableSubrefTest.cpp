// Tables that stand in a subref of their own (a table as a character, and a
// table inside a table), and embedded objects in cells, which no column may
// be made narrower than, on the "Fixed Test" face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects {
namespace {

// Index into the table values where a row reports its table width, read back from
// RowAt(0).table_values below; Info leaves this slot at zero.
constexpr int kTableWidthValue = 1;
// Slot in table_info values that Info fills with its border argument.
constexpr int kDefaultBorderValue = 6;
// The character the main text holds where a subref's table stands; its offset in the expected text
// is taken as the subref's home position.
constexpr char16_t kPlaceholder = u'\x07';

class TableSubrefTest : public testing::EmbedFixture {
 protected:
  // Builds a zero-filled table_info in which only the column count, values[0] and the border slot
  // are set, so zero arguments leave those two values at zero.
  static table_info Info(int32_t columns, int32_t columnWidth = 0, int32_t border = 0) {
    table_info info{};
    info.columns = columns;
    info.values[0] = columnWidth;
    info.values[kDefaultBorderValue] = border;
    return info;
  }
  // Copies the paragraph style at offset out of the par list and releases the par list after the
  // lookup, so callers hold a value rather than a pointer into locked memory.
  par_info RowAt(int32_t offset) {
    par_info row = *lmFindParStyle(doc, offset);
    UnuseMemory(doc->par_list);
    return row;
  }
  // A subref's memory holds its subref_rec as record 0.
  subref_rec Record(memory_ref subref) {
    subref_rec record;
    GetMemoryRecord(subref, 0, &record);
    return record;
  }
  /// A one-row table "x⇥y↵" of two columns 200 wide.
  void OuterTable() {
    const table_info info = Info(2);
    lmInsertTable(ref, 0, &info, 1, 0);
    // The empty table is "\t\r": "y" typed at 1 lands in the second cell first, so typing "x" at 0
    // afterwards leaves "y" at 2.
    Type(u"y", 1);
    Type(u"x", 0);
    ASSERT_EQ(Text(), u"x\ty\r");
  }
  // Rebuilds the fixture so that each case in a loop starts from an empty document.
  void Fresh() {
    TearDown();
    SetUp();
  }
};

// Covers lmInsertTableAsChar in plain text, and both insert calls in a table cell; each case must
// put the table alone in a new subref with the caret in it, and the restore must leave one
// placeholder in the main text.
TEST_F(TableSubrefTest, ATableThatCannotStandInTheTextGetsASubrefOfItsOwn) {
  enum Call { kAsChar, kPlain };
  struct Case {
    const char* name;
    bool inTable;
    Call call;
    int32_t offset;
    std::u16string mainText;
    int32_t mainColumns;  // of the paragraph holding the placeholder
  } const cases[] = {
      {"as a character in plain text", false, kAsChar, 1,
       u"a\x07"
       u"b",
       0},
      {"a table inside a table cell", true, kPlain, 2, u"x\t\x07y\r", 2},
      {"as a character inside a table cell: one subref, not two", true, kAsChar, 2, u"x\t\x07y\r", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.inTable) {
      ASSERT_NO_FATAL_FAILURE(OuterTable());
    } else {
      Type(u"ab");
    }
    // Room the outer cell gives at offset 2 (the second cell), taken before the insert so it can
    // be compared with what the nested table gets.
    const int32_t enclosing = c.inTable ? lmMaxTableWidth(ref, c.offset, 0) : 0;
    // The main text's document flags are saved so the restore can be checked to bring them back.
    const uint32_t mainFlags = doc->attributes & LM_SUBREF_DOC_FLAGS;
    // Three columns over two rows give the text "\t\t\r\t\t\r": two tabs and a paragraph end per
    // row.
    const table_info info = Info(3);
    if (c.call == kAsChar) {
      lmInsertTableAsChar(ref, c.offset, &info, 2, 0);
    } else {
      lmInsertTable(ref, c.offset, &info, 2, 0);
    }
    // The caret waits in the new table's first cell.
    const memory_ref table = doc->active_subref;
    // While the table's text is shown, active_subref holds the new subref's nonzero ref.
    ASSERT_NE(table, 0u);
    EXPECT_EQ(Text(), u"\t\t\r\t\t\r");
    EXPECT_EQ(lmCurrentInsertion(doc), 0);
    EXPECT_EQ(RowAt(0).table_columns, 3);
    EXPECT_EQ(RowAt(5).table_columns, 3);
    // In the table's own text there is no subref at index 1, so even a table made in a cell ends
    // up with no further nesting.
    EXPECT_EQ(lmGetNthSubref(doc, 1), 0u) << "nothing nested further";
    const subref_rec record = Record(table);
    // Masks SUBREF_PAR_INDENT together with the bits the test treats as document bits; only
    // SUBREF_PAR_INDENT may be left.
    EXPECT_EQ(record.flags & (SUBREF_PAR_INDENT | 0x01004001u), SUBREF_PAR_INDENT)
        << "the table flag, and no document bit in the subref's flags";
    EXPECT_EQ(record.parent, 0u);
    // While the subref is active, the document's subref flags take this value whatever the main
    // text had.
    EXPECT_EQ(doc->attributes & LM_SUBREF_DOC_FLAGS, 0x01004000u) << "its text wraps";
    // As wide as the room around it: the page, or the enclosing cell.
    const int32_t widest = lmMaxTableWidth(ref, 0, 1);
    // The row width is the room rounded down to a multiple of the three columns: room 400 gives
    // 400 / 3 * 3 = 399.
    EXPECT_EQ(RowAt(0).table_values[kTableWidthValue], widest / 3 * 3);
    if (c.inTable) {
      EXPECT_EQ(widest, enclosing);
      // The nested table gets the enclosing cell's room, which stays under the outer column's 200.
      EXPECT_LT(widest, 200);
    } else {
      EXPECT_EQ(widest, kWidth);
    }

    // Back in the main text, where the table's text is replaced by one placeholder.
    lmRestoreSubRefs(doc, 0);
    EXPECT_EQ(Text(), c.mainText);
    // The placeholder sits at 1 in "a\x07b" and at 2 in "x\t\x07y\r".
    const int32_t home = static_cast<int32_t>(c.mainText.find(kPlaceholder));
    EXPECT_EQ(lmSubrefHomePosition(doc, table), home);
    EXPECT_EQ(lmGetNthSubref(doc, 1), table);
    EXPECT_EQ(lmGetNthSubref(doc, 2), 0u);
    // In a cell the placeholder's paragraph is still a two-column row; in plain text it is no
    // table row.
    EXPECT_EQ(RowAt(home).table_columns, c.mainColumns);
    EXPECT_EQ(doc->attributes & LM_SUBREF_DOC_FLAGS, mainFlags) << "the main text's flags are back";
  }
}

// lmConvertToTableChar moves whole paragraphs into a table subref: a range takes every paragraph
// it touches, and no range takes the caret's paragraph.
TEST_F(TableSubrefTest, ConvertedParagraphsMoveIntoATableSubref) {
  // Paragraphs start at 0, 6, 10 and 12, so {6, 12} spans "c\td\r" and "e\r", caret 7 lies in
  // "c\td\r", and {10, 11} lies inside "e\r".
  const std::u16string text = u"intro\rc\td\re\rafter";
  struct Case {
    const char* name;
    bool useRange;
    select_pair range;  // or the caret, without a range
    std::u16string mainText;
    std::u16string tableText;
    int32_t columns;
  } const cases[] = {
      {"two paragraphs, padded to two columns",
       true,
       {6, 12},
       u"intro\r\x07"
       u"after",
       u"c\td\re\t\r",
       2},
      {"the caret's paragraph",
       false,
       {7, 7},
       u"intro\r\x07"
       u"e\rafter",
       u"c\td\r",
       2},
      {"a range inside a paragraph takes it whole",
       true,
       {10, 11},
       u"intro\rc\td\r\x07"
       u"after",
       u"e\r",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Type(text);
    lmSetSelection(ref, c.range.begin, c.range.end, 0, 0);
    // The widest paragraph sets the column count and shorter ones gain tabs, as "e\r" becomes
    // "e\t\r" beside "c\td\r".
    lmConvertToTableChar(ref, c.useRange ? &c.range : nullptr, 0);
    const memory_ref table = doc->active_subref;
    ASSERT_NE(table, 0u);
    EXPECT_EQ(Text(), c.tableText);
    EXPECT_EQ(lmCurrentInsertion(doc), 0);
    EXPECT_EQ(RowAt(0).table_columns, c.columns);
    // The last offset of the table text is its final paragraph end, so the last row is checked
    // too.
    EXPECT_EQ(RowAt(static_cast<int32_t>(c.tableText.size()) - 1).table_columns, c.columns);
    EXPECT_EQ(Record(table).flags & kTableSubrefFlag, kTableSubrefFlag);

    lmRestoreSubRefs(doc, 0);
    EXPECT_EQ(Text(), c.mainText);
    const int32_t home = static_cast<int32_t>(c.mainText.find(kPlaceholder));
    EXPECT_EQ(lmSubrefHomePosition(doc, table), home);
    EXPECT_EQ(RowAt(home).table_columns, 0) << "no table is left in the main text";
    EXPECT_EQ(RowAt(0).table_columns, 0);
  }
}

// An empty document with no range gives nothing to convert: no subref is made and the text stays
// empty.
TEST_F(TableSubrefTest, ConvertingNothingThatBecomesATableMakesNoSubref) {
  lmConvertToTableChar(ref, nullptr, 0);
  EXPECT_EQ(doc->active_subref, 0u);
  EXPECT_EQ(doc->text_size, 0);
}

// lmMinCellWidth must grow by exactly the widest embedded box in a column, over all its rows; a
// column without objects keeps the empty table's minimum.
TEST_F(TableSubrefTest, ACellIsNeverNarrowerThanItsWidestObject) {
  struct Object {
    int32_t row, column, width;
  };
  struct Case {
    const char* name;
    std::vector<Object> objects;
    int32_t extra[2];  // over the empty table's minimum, per column
  } const cases[] = {
      {"no object", {}, {0, 0}},
      {"one object", {{0, 0, 50}}, {50, 0}},
      {"the widest of a cell's objects", {{0, 0, 30}, {0, 0, 70}}, {70, 0}},
      {"the widest over the rows", {{0, 1, 30}, {1, 1, 60}}, {0, 60}},
      {"each column its own", {{0, 0, 20}, {1, 1, 40}}, {20, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const table_info info = Info(2, 150, 0x0302);
    lmInsertTable(ref, 0, &info, 2, 0);
    ASSERT_EQ(Text(), u"\t\r\t\r");
    // Minimum widths of the empty table per column; the expected extra is added to these.
    const int32_t base[2] = {lmMinCellWidth(ref, 0, 0), lmMinCellWidth(ref, 0, 1)};
    // Inserted from the last cell back, so the earlier offsets hold.
    for (auto o = c.objects.rbegin(); o != c.objects.rend(); ++o) {
      // Each empty cell is one character, so a cell's index is also its start offset: row 1,
      // column 1 starts at 3.
      const int32_t cell = 2 * o->row + o->column;
      const rectangle box{0, 0, 10, o->width};
      lmInsertEmbedRef(ref,
                       lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0),
                       cell, 0, nullptr, 0, 0);
    }
    for (int16_t column : {0, 1}) {
      SCOPED_TRACE(column);
      // For "the widest over the rows", boxes of 30 and 60 in column 1 raise it by 60, while
      // column 0 gains 0.
      EXPECT_EQ(lmMinCellWidth(ref, 0, column), base[column] + c.extra[column]);
    }
  }
}

TEST_F(TableSubrefTest, AutomaticWidthsLeaveAnObjectItsRoom) {
  // Two columns asking for 300 each in 400: the long text takes most; the
  // short cell with its object keeps at least the object and its borders.
  struct Case {
    const char* name;
    int32_t object;  // 0: none
    int32_t border;
    int32_t second;
  } const cases[] = {
      {"no object: an even share", 0, 0, kWidth / 2},
      {"an object narrower than a share", 120, 0, kWidth / 2},
      {"a wide object", 250, 0, 250},
      {"a wide object and its borders", 250, 0x0902, 250 + 2 + (1 + 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // One row with columns of 100: "b" and any object go in the second cell at 1 and 2, and the 36
    // "a" characters go in the first cell at 0.
    const table_info info = Info(2, 100, c.border);
    lmInsertTable(ref, 0, &info, 1, 0);
    Type(u"b", 1);
    if (c.object) {
      const rectangle box{0, 0, 10, c.object};
      lmInsertEmbedRef(ref,
                       lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0),
                       2, 0, nullptr, 0, 0);
    }
    Type(std::u16string(36, u'a'), 0);
    par_info wide{};
    par_info mask{};
    for (int k : {0, 1}) {
      wide.tabs[k].position = 300;
      // A mask value of -1 marks each tab position that lmSetParInfoEx is to take from wide.
      mask.tabs[k].position = -1;
    }
    const select_pair table{0, doc->text_size};
    // Both columns now ask for 300 over the whole table, and lmMeasureMaxColumns then shares the
    // width between them.
    lmSetParInfoEx(ref, &table, &wide, &mask, 1, 0);
    lmMeasureMaxColumns(doc, &table, 1);
    const par_info row = RowAt(0);
    // Only the low 16 bits of a tab position are compared; the high half is masked off.
    EXPECT_EQ(row.tabs[0].position & 0xFFFF, 300) << "three quarters at most";
    // Without an object, or with one narrower than a share, the second column gets kWidth / 2; a
    // 250 box keeps 250, and border 0x0902 gives 250 + 2 + (1 + 3) = 256.
    EXPECT_EQ(row.tabs[1].position & 0xFFFF, c.second);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects
