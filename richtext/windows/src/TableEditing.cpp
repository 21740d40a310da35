// Tables made, converted to and from tabbed text, their column settings,
// and columns and rows inserted and deleted. Every format change goes
// through lmSetParInfo or lmSetParInfoEx, which redraw by the draw mode.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SelectInt.h"
#include "TableEditInt.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/SubrefSeam.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr int kGridValue = 7;
constexpr int32_t kConvertedGrid = 0x01010101;
/// Most tabs inserted by one call while rows are padded.
constexpr int32_t kTabsPerInsert = 32;

/// Table border bits 30 and 31.
int32_t BorderExtra(int32_t border) { return static_cast<int32_t>(static_cast<uint32_t>(border) >> 30); }

// An empty vector inserts nothing, so callers can pass zero-length padding; text goes in as data
// type 2.
void InsertPlain(lorim_rec* doc, const std::vector<uint16_t>& text, int32_t offset, int16_t draw_mode) {
  if (text.empty()) return;
  lmInsert(doc->self, text.data(), static_cast<int32_t>(text.size()), offset, /*data_type=*/2, 0, draw_mode);
}

/// Deletes [begin, end) without drawing, block by block.
void DeleteRaw(lorim_rec* doc, int32_t begin, int32_t end) {
  // lmDeleteRawData reports through stop how far one pass reached, so end shrinks by what went and
  // the loop repeats on what is left. E.g. [10, 30) with a first pass stopping at 20 leaves end 20
  // for the next pass. A pass that removes nothing ends the loop instead of spinning.
  while (begin < end) {
    int32_t stop = end;
    lmDeleteRawData(doc, begin, &stop, nullptr);
    if (stop <= begin) break;
    end -= stop - begin;
  }
}

void Redraw(lorim_rec* doc, int16_t draw_mode) {
  // Any non-zero draw mode redraws the whole text, 0 to text_size, with mode 5.
  if (draw_mode) lmUpdateText(doc, nullptr, 0, doc->text_size, 0, 0, nullptr, 5, 1);
}

/// The sum of the column widths over the column-record count.
int32_t RecordWidthSum(const par_info& row) {
  int32_t sum = 0;
  // The low 16 bits of a record's position hold the column width. The count is capped at
  // LM_MAX_TABS so a large tab_count stays inside the array. E.g. widths 100, 120 and 80 sum to
  // 300.
  for (int32_t k = 0; k < std::min<int32_t>(row.tab_count, LM_MAX_TABS); ++k)
    sum += row.tabs[k].position & 0xFFFF;
  return sum;
}

}  // namespace

// For each column before the wanted one, skips to the next separator and steps over it. Reaching a
// CR or the text end first gives an empty range there. E.g. row "a\tbc\r" at 0: column 1 is {2,
// 4}; column 2 stops at the CR and gives {4, 4} with reachedEnd.
ColumnCell CellOfColumn(lorim_rec* doc, int32_t rowStart, int32_t column) {
  int32_t at = rowStart;
  for (int32_t k = 0; k < column; ++k) {
    while (at < doc->text_size && !IsCellSeparator(doc, TableChar(doc, at))) ++at;
    if (at >= doc->text_size || TableChar(doc, at) == RowEnd(doc)) return {{at, at}, true};
    ++at;
  }
  int32_t end = at;
  while (end < doc->text_size && !IsCellSeparator(doc, TableChar(doc, end))) ++end;
  return {{at, end}, false};
}

std::vector<int32_t> RowStarts(lorim_rec* doc, const select_pair& table) {
  std::vector<int32_t> starts{table.begin};
  const uint16_t parEnd = RowEnd(doc);
  // A CR that is the table's last character starts no row, so the result holds rows + 1 entries
  // and neighbours bound each row. E.g. [0, 6) "a\tb\rc\r" gives {0, 4, 6}.
  for (int32_t at = table.begin; at < table.end; ++at) {
    if (TableChar(doc, at) == parEnd && at + 1 < table.end) starts.push_back(at + 1);
  }
  starts.push_back(table.end);
  return starts;
}

par_info EmptyParMask() {
  par_info mask;
  lmInitParMask(&mask, 0);
  return mask;
}

// Paired with MaskTableFields: zeroed fields only take effect where a mask marks them.
void ClearTableFields(par_info& row) {
  row.table_columns = 0;
  std::memset(row.table_values, 0, sizeof row.table_values);
  std::memset(row.tabs, 0, sizeof row.tabs);
  row.tab_count = 0;
}

void MaskTableFields(par_info& mask) {
  mask.table_columns = -1;
  std::memset(mask.table_values, 0xFF, sizeof mask.table_values);
  std::memset(mask.tabs, 0xFF, sizeof mask.tabs);
  mask.tab_count = 0xFFFF;
}

namespace {

/// A new table subref at the offset, entered with the caret at its start;
/// false (logged, nothing built) when none could be made.
bool EnterNewTableSubref(lorim_rec* doc, int32_t offset, const char* caller) {
  const memory_ref subref =
      InsertNewSubref(doc->self, offset, kTableSubrefFlag, kTableSubrefDocFlags, /*select=*/true);
  // Success needs a subref that has also become the document's active one; otherwise nothing is
  // entered and the caller stops.
  if (subref && doc->active_subref == subref) return true;
  Log(std::string(caller) + ": a table subref is not available");
  return false;
}

void InsertTable(lorim_rec* doc, int32_t offset, const table_info& info, int32_t rows, int16_t draw_mode) {
  lm_ref ref = doc->self;
  if (draw_mode) lmRemoveCaret(doc, 1);
  offset = lmFixOffset(doc, offset);
  // Inside a table, the new table goes at offset 0 of a fresh subref rather than into the
  // surrounding rows.
  if (lmPositionInTable(doc, offset, nullptr)) {
    // A table inside a table stands in a subref of its own.
    if (!EnterNewTableSubref(doc, offset, "lmInsertTable")) return;
    offset = 0;
  }
  const uint16_t parEnd = RowEnd(doc);
  if (offset > 0) {
    uint16_t units = 0;
    // The table must follow a CR that lmCharByte reports as at most one unit; otherwise a CR is
    // inserted so the table starts its own paragraph.
    const bool plainCr = TableChar(doc, offset - 1) == parEnd && lmCharByte(ref, offset - 1, &units) <= 1;
    if (!plainCr) {
      InsertPlain(doc, {parEnd}, offset, 0);
      ++offset;
    }
  }
  const par_info before = RowFormat(doc, offset);
  par_info row = before;
  row.table_columns = info.columns;
  std::copy_n(info.values, LM_TABLE_VALUES, row.table_values);
  std::memset(row.tabs, 0, sizeof row.tabs);
  row.tab_count = 0;
  // Each inserted table gets a fresh id from lmUniqueID.
  row.table_values[kTableId] = lmUniqueID(ref);
  // At least one row and 1 to LM_MAX_TABS columns; the clamped count is stored back into the
  // format.
  rows = std::max(rows, 1);
  const int32_t columns = std::clamp(row.table_columns, 1, static_cast<int32_t>(LM_MAX_TABS));
  row.table_columns = columns;
  // Border spacing is raised to at least the border's top two bits plus one. E.g. only bit 31 set
  // gives extra 2, so spacing at least 3.
  row.table_values[kBorderSpacing] =
      std::max(row.table_values[kBorderSpacing], BorderExtra(row.table_values[kTableBorder]) + 1);

  const int32_t widest = lmMaxTableWidth(ref, offset, 1);
  int32_t width = row.table_values[kTableWidth];
  // Width 0 means the widest allowed and is stored as such. A negative width is a percentage of
  // the widest: -50 with widest 600 gives 300. The 64-bit product keeps the negation and
  // multiplication from overflowing.
  if (width == 0) {
    width = row.table_values[kTableWidth] = widest;
  } else if (width < 0) {
    width = static_cast<int32_t>(-static_cast<int64_t>(width) * widest / 100);
  }
  int32_t columnWidth = row.table_values[kColumnWidth];
  // A zero column width splits the table width evenly: 300 over 3 columns gives 100, floored at
  // kMinColumnWidth. A width smaller than the column count leaves 0 here and no column records.
  if (columnWidth == 0) columnWidth = width / columns;
  if (columnWidth != 0) {
    columnWidth = std::max(columnWidth, kMinColumnWidth);
    // Each record's border is the default border if set, else the table border.
    const int32_t border =
        info.values[kDefaultBorder] ? info.values[kDefaultBorder] : info.values[kTableBorder];
    for (int32_t k = 0; k < columns; ++k) {
      row.tabs[k] = tab_stop{1, columnWidth, border, info.values[kDefaultShading]};
    }
    row.tab_count = static_cast<uint16_t>(columns);
  }
  row.table_values[kColumnWidth] = columnWidth;

  std::vector<uint16_t> text;
  text.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  // Each row is columns - 1 tabs and a CR. E.g. 2 rows of 3 columns give "\t\t\r\t\t\r", exactly
  // the rows * columns reserved.
  for (int32_t r = 0; r < rows; ++r) {
    text.insert(text.end(), static_cast<size_t>(columns - 1), kTableTab);
    text.push_back(parEnd);
  }
  InsertPlain(doc, text, offset, 0);
  lmSetInsertSelect(doc, offset);

  // The table width becomes the sum of the records, so it matches the even split and the floor.
  // E.g. width 301 over 3 columns gives 100 each, so 300.
  if (row.tab_count) row.table_values[kTableWidth] = RecordWidthSum(row);
  par_info mask;
  lmInitParMask(&mask, -1);
  const int32_t end = offset + static_cast<int32_t>(text.size());
  const select_pair tableRange{offset, end};
  lmSetParInfo(ref, &tableRange, &row, &mask, 0);
  // The empty range just after the table takes the earlier format, with table fields cleared and
  // default procs, so text typed there is not a row.
  par_info after = before;
  ClearTableFields(after);
  after.procs = DocumentGlobals(doc)->default_par.procs;
  const select_pair afterRange{end, end};
  lmSetParInfo(ref, &afterRange, &after, &mask, 0);
  Redraw(doc, draw_mode);
}

/// The paragraphs of the range: for each, where its CR stands.
std::vector<int32_t> ParagraphEnds(lorim_rec* doc, const select_pair& range) {
  std::vector<int32_t> ends;
  const uint16_t parEnd = RowEnd(doc);
  for (int32_t at = range.begin; at < range.end; ++at) {
    if (TableChar(doc, at) == parEnd) ends.push_back(at);
  }
  return ends;
}

void TextToTable(lorim_rec* doc, select_pair range) {
  lm_ref ref = doc->self;
  const uint16_t parEnd = RowEnd(doc);
  // The range must end in a CR so its last paragraph is counted; an empty range gets one too.
  if (range.end <= range.begin || TableChar(doc, range.end - 1) != parEnd) {
    InsertPlain(doc, {parEnd}, range.end, 0);
    ++range.end;
  }
  std::vector<int32_t> ends = ParagraphEnds(doc, range);
  std::vector<int32_t> tabs;
  int32_t most = 0;
  int32_t start = range.begin;
  for (int32_t end : ends) {
    int32_t count = 0;
    for (int32_t at = start; at < end; ++at) count += TableChar(doc, at) == kTableTab;
    tabs.push_back(count);
    most = std::max(most, count);
    start = end + 1;
  }
  // Pad every row to the widest, last row first so the recorded ends hold.
  for (size_t i = ends.size(); i-- > 0;) {
    for (int32_t missing = most - tabs[i]; missing > 0;) {
      // At most kTabsPerInsert tabs per call; range.end follows each insertion.
      const int32_t now = std::min(missing, kTabsPerInsert);
      InsertPlain(doc, std::vector<uint16_t>(static_cast<size_t>(now), kTableTab), ends[i], 0);
      missing -= now;
      range.end += now;
    }
  }
  // Cells past the 32nd get no column record.
  const int32_t columns = std::min(most + 1, static_cast<int32_t>(LM_MAX_TABS));

  par_info row = RowFormat(doc, range.begin);
  row.table_values[kTableBorder] = row.table_values[kDefaultBorder];
  const int32_t stops = std::min<int32_t>(row.tab_count, LM_MAX_TABS);
  int32_t previous = 0;
  // The first paragraph's stops hold absolute positions; they become widths by differencing. E.g.
  // 100, 250, 400 give 100, 150, 150.
  for (int32_t k = 0; k < stops; ++k) {
    const int32_t position = row.tabs[k].position;
    row.tabs[k].position = position - previous;
    row.tabs[k].leader = 0;
    row.tabs[k].tab_value = 0;
    previous = position;
  }
  // Columns beyond the existing stops start from empty records. Every column then takes the table
  // border and default shading.
  for (int32_t k = stops; k < columns; ++k) row.tabs[k] = tab_stop{};
  for (int32_t k = 0; k < columns; ++k) {
    row.tabs[k].leader = row.table_values[kTableBorder];
    row.tabs[k].tab_value = row.table_values[kDefaultShading];
  }
  row.table_columns = columns;
  row.table_values[kTableId] = lmUniqueID(ref);
  row.table_values[kGridValue] = kConvertedGrid;
  // The horizontal inset is at least 2, or the default border's top two bits plus one if larger.
  row.table_values[kCellInsetH] = std::max(BorderExtra(row.table_values[kDefaultBorder]) + 1, 2);
  row.table_values[kBorderSpacing] = 1;
  row.tab_count = static_cast<uint16_t>(columns);
  par_info mask = EmptyParMask();
  MaskTableFields(mask);
  // The mask also marks justification and indents, so the first paragraph's values for these
  // spread over every row.
  mask.justification = -1;
  mask.indents = par_indents{-1, -1, -1};
  lmSetParInfo(ref, &range, &row, &mask, 0);
  // Column measurement runs once the format covers the whole range.
  lmMeasureMaxColumns(doc, &range, 0);
}

void TableToText(lorim_rec* doc, const select_pair& range) {
  lm_ref ref = doc->self;
  std::vector<select_pair> tables;
  for (int32_t at = range.begin; at < range.end;) {
    const select_pair table = TableOffsets(doc, at);
    // A table with columns is recorded and skipped as a whole; at + 1 keeps the scan moving if the
    // offsets come back empty. Other text is skipped one paragraph at a time, past its CR.
    if (table.end > table.begin && RowFormat(doc, at).table_columns) {
      tables.push_back(table);
      at = std::max(table.end, at + 1);
      continue;
    }
    // On to the next paragraph.
    while (at < range.end && TableChar(doc, at) != RowEnd(doc)) ++at;
    ++at;
  }
  // Tables are found over the whole range first, then each is turned back into tabbed paragraphs.
  for (const select_pair& table : tables) {
    par_info row = RowFormat(doc, table.begin);
    const par_info saved = row;
    const int32_t columns = std::clamp<int32_t>(saved.table_columns, 0, LM_MAX_TABS);
    row.table_columns = 0;
    std::memset(row.table_values, 0, sizeof row.table_values);
    // A first-column border or shading, when non-zero, wins over the table defaults.
    row.table_values[kTableBorder] =
        saved.tabs[0].leader ? saved.tabs[0].leader : saved.table_values[kDefaultBorder];
    row.table_values[kBorderSpacing] = saved.table_values[kBorderSpacing];
    row.table_values[kDefaultShading] =
        saved.tabs[0].tab_value ? saved.tabs[0].tab_value : saved.table_values[kDefaultShading];
    int32_t sum = 0;
    // Widths become absolute stop positions again by running sum: 100, 150, 150 give 100, 250,
    // 400. A stop whose low 16 bits of type are 0 gets type 1.
    for (int32_t k = 0; k < columns; ++k) {
      tab_stop& stop = row.tabs[k];
      sum += stop.position & 0xFFFF;
      stop.position = sum;
      if (!(stop.tab_type & 0xFFFF)) stop.tab_type = (stop.tab_type & ~0xFFFF) | 1;
      stop.leader = 0;
      stop.tab_value = 0;
    }
    for (int32_t k = columns; k < LM_MAX_TABS; ++k) row.tabs[k] = tab_stop{};
    row.tab_count = static_cast<uint16_t>(columns);
    par_info mask = EmptyParMask();
    MaskTableFields(mask);
    lmSetParInfo(ref, &table, &row, &mask, 0);
  }
}

/// Applies one column record field over the whole table at the offset.
template <typename Change>
void ChangeColumn(lm_ref ref, int32_t offset, int16_t column, int16_t draw_mode, Change change) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  offset = lmFixOffset(doc, offset);
  par_info row = RowFormat(doc, offset);
  // Non-table text and columns outside 0 to LM_MAX_TABS - 1 are ignored.
  if (!row.table_columns || column < 0 || column >= LM_MAX_TABS) return;
  par_info mask = EmptyParMask();
  // A column past the records in use gets one, so the setting shows.
  if (column >= row.tab_count) {
    row.tab_count = static_cast<uint16_t>(column + 1);
    mask.tab_count = 0xFFFF;
  }
  // The change writes its field into row and marks it in mask. The result goes over the whole
  // table through lmSetParInfoEx with the table flag.
  change(row, mask, doc, offset);
  const select_pair table = TableOffsets(doc, offset);
  lmSetParInfoEx(ref, &table, &row, &mask, /*table_flag=*/1, draw_mode);
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmInsertTable(lm_ref ref, int32_t offset, const table_info* info, int32_t rows, int16_t draw_mode) {
  // A null info inserts nothing.
  if (!info) return;
  DocLock doc(ref);
  InsertTable(doc.get(), offset, *info, rows, draw_mode);
}

void lmInsertTableAsChar(lm_ref ref, int32_t offset, const table_info* info, int32_t rows,
                         int16_t draw_mode) {
  if (!info) return;
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  offset = lmFixOffset(doc, offset);
  // In a table the table's own insertion makes the subref, at this offset.
  if (!lmPositionInTable(doc, offset, nullptr)) {
    if (draw_mode) lmRemoveCaret(doc, 1);
    if (!EnterNewTableSubref(doc, offset, "lmInsertTableAsChar")) return;
    offset = 0;
  }
  InsertTable(doc, offset, *info, rows, draw_mode);
}

void lmConvertToTableChar(lm_ref ref, const select_pair* range, int16_t draw_mode) {
  // The text first becomes a table in place, undrawn; the rest runs only if the start then lies in
  // a table.
  lmConvertTableText(ref, range, 1, 0);
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  const int32_t start = range ? lmFixOffset(doc, range->begin) : lmCurrentInsertion(doc);
  if (!lmPositionInTable(doc, start, nullptr)) return;
  if (draw_mode) lmRemoveCaret(doc, 1);
  const select_pair table = TableOffsets(doc, start);
  struct Scrap {
    lm_ref ref;
    // The scrap is disposed of on every return, including when the subref cannot be made.
    ~Scrap() {
      if (ref) lmDispose(ref);
    }
  } const scrap{lmCut(ref, &table, 0)};
  if (!scrap.ref) return;
  if (!EnterNewTableSubref(doc, table.begin, "lmConvertToTableChar")) {
    // Nothing is lost: the table goes back where it was.
    lmPaste(ref, scrap.ref, table.begin, 0, 0);
    Redraw(doc, draw_mode);
    return;
  }
  // The cut table goes to offset 0 of the new subref, with the caret there.
  lmPaste(ref, scrap.ref, 0, 0, 0);
  lmSetInsertSelect(doc, 0);
  Redraw(doc, draw_mode);
}

void lmConvertTableText(lm_ref ref, const select_pair* range, int16_t to_table, int16_t draw_mode) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  if (doc->text_size == 0) return;
  select_pair first{};
  // Only the first run is converted; with no run list, the insertion point's paragraph is used.
  if (memory_ref runs = lmSetupOffsetRun(doc, range, /*whole_paragraphs=*/1, 0)) {
    if (GetMemorySize(runs) > 0) GetMemoryRecord(runs, 0, &first);
    DisposeMemory(runs);
  } else {
    // Only the insertion point: its paragraph.
    const int32_t at = lmCurrentInsertion(doc);
    // The paragraph runs from after the previous CR up to and including its own CR.
    first = {at, at};
    while (first.begin > 0 && TableChar(doc, first.begin - 1) != RowEnd(doc)) --first.begin;
    while (first.end < doc->text_size && TableChar(doc, first.end) != RowEnd(doc)) ++first.end;
    if (first.end < doc->text_size) ++first.end;
  }
  if (to_table)
    TextToTable(doc, first);
  else
    TableToText(doc, first);
  Redraw(doc, draw_mode);
}

void lmSetColumnBorders(lm_ref ref, int32_t offset, int16_t column, int32_t value, int16_t draw_mode) {
  ChangeColumn(ref, offset, column, draw_mode, [&](par_info& row, par_info& mask, lorim_rec*, int32_t) {
    // Only this column's border is marked, so other record fields and columns keep their values.
    row.tabs[column].leader = value;
    mask.tabs[column].leader = -1;
  });
}

void lmSetColumnShading(lm_ref ref, int32_t offset, int16_t column, int32_t value, int16_t draw_mode) {
  ChangeColumn(ref, offset, column, draw_mode, [&](par_info& row, par_info& mask, lorim_rec*, int32_t) {
    // Marks only this column's shading.
    row.tabs[column].tab_value = value;
    mask.tabs[column].tab_value = -1;
  });
}

void lmSetColumnAlignment(lm_ref ref, int32_t offset, int16_t column, int32_t value, int16_t draw_mode) {
  ChangeColumn(ref, offset, column, draw_mode, [&](par_info& row, par_info& mask, lorim_rec*, int32_t) {
    // Marks only this column's alignment.
    row.tabs[column].tab_type = value;
    mask.tabs[column].tab_type = -1;
  });
}

void lmSetColumnWidth(lm_ref ref, int32_t offset, int16_t column, int16_t width, int16_t draw_mode) {
  ChangeColumn(ref, offset, column, draw_mode,
               [&](par_info& row, par_info& mask, lorim_rec* doc, int32_t at) {
                 const int32_t old = ColumnWidth(row, column);
                 // A growth that would pass the widest allowed shrinks by the excess, floored at
                 // kMinColumnWidth. E.g. table 500, old 100, new 200 gives 600; with widest 550
                 // the column gets 150. Only the position's low 16 bits change, and the table
                 // width is summed again over the columns.
                 const int32_t total = lmTableWidth(doc->self, at) + width - old;
                 const int32_t widest = lmMaxTableWidth(doc->self, at, 1);
                 int32_t fitted = width;
                 if (total > widest) fitted = std::max(fitted - (total - widest), kMinColumnWidth);
                 row.tabs[column].position = (row.tabs[column].position & ~0xFFFF) | (fitted & 0xFFFF);
                 int32_t sum = 0;
                 for (int32_t k = 0; k < std::min<int32_t>(row.table_columns, LM_MAX_TABS); ++k)
                   sum += ColumnWidth(row, k);
                 row.table_values[kTableWidth] = sum;
                 mask.tabs[column].position = -1;
                 mask.table_values[kTableWidth] = -1;
               });
}

void lmInsertColumn(lm_ref ref, int32_t offset, int16_t column, const int32_t record[4], int16_t draw_mode) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  offset = lmFixOffset(doc, offset);
  par_info row = RowFormat(doc, offset);
  // A table already at LM_MAX_TABS columns gets no more.
  if (!row.table_columns || row.table_columns >= LM_MAX_TABS || column < 0) return;
  select_pair table = TableOffsets(doc, offset);
  const std::vector<int32_t> starts = RowStarts(doc, table);
  int32_t grown = 0;
  for (size_t r = 0; r + 1 < starts.size(); ++r) {
    // grown moves each recorded row start past the tabs already inserted above it. A tab goes at
    // the start of the column's cell, or before the CR when the row is shorter. Raw insertion does
    // no drawing; lmSetParInfoEx redraws at the end.
    const ColumnCell at = CellOfColumn(doc, starts[r] + grown, column);
    const uint16_t tab = kTableTab;
    lmInsertRawData(doc, &tab, 1, at.cell.begin, nullptr, /*data_type=*/2);
    ++grown;
  }
  table.end += grown;
  par_info mask = EmptyParMask();
  ++row.table_columns;
  mask.table_columns = -1;
  if (row.tab_count) {
    // Capping the count at LM_MAX_TABS - 1 keeps the shifted records inside the array. A column
    // beyond the records puts the new record after them.
    const int32_t count = std::min<int32_t>(row.tab_count, LM_MAX_TABS - 1);
    const int32_t place = std::min<int32_t>(column, count);
    std::memmove(&row.tabs[place + 1], &row.tabs[place],
                 sizeof(tab_stop) * static_cast<size_t>(count - place));
    row.tabs[place] = tab_stop{record[0], record[1], record[2], record[3]};
    row.tab_count = static_cast<uint16_t>(count + 1);
    mask.tab_count = 0xFFFF;
    std::memset(mask.tabs, 0xFF, sizeof mask.tabs);
  }
  lmSetParInfoEx(ref, &table, &row, &mask, /*table_flag=*/1, draw_mode);
}

void lmDeleteColumn(lm_ref ref, int32_t offset, int16_t column, int16_t draw_mode) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  offset = lmFixOffset(doc, offset);
  par_info row = RowFormat(doc, offset);
  if (!row.table_columns || column < 0) return;
  select_pair table = TableOffsets(doc, offset);
  lmSetInsertSelect(doc, table.begin);
  const std::vector<int32_t> starts = RowStarts(doc, table);
  int32_t removed = 0;
  int32_t last = table.begin;
  for (size_t r = 0; r + 1 < starts.size(); ++r) {
    // Earlier deletions shift later rows back by removed.
    const int32_t rowStart = starts[r] - removed;
    const ColumnCell at = CellOfColumn(doc, rowStart, column);
    // A row without that cell keeps its cells as they are.
    if (at.reachedEnd) continue;
    // By default the cell goes with the tab after it.
    select_pair gone{at.cell.begin, at.cell.end + 1};
    if (TableChar(doc, at.cell.end) != kTableTab) {
      // The row's last cell: the tab before it goes, the CR stays; a
      // row's only cell is just emptied.
      gone = at.cell.begin > rowStart ? select_pair{at.cell.begin - 1, at.cell.end} : at.cell;
    }
    DeleteRaw(doc, gone.begin, gone.end);
    removed += gone.end - gone.begin;
    last = gone.begin;
  }
  table.end -= removed;
  lmSetInsertSelect(doc, last);
  par_info mask = EmptyParMask();
  --row.table_columns;
  mask.table_columns = -1;
  mask.tab_count = 0xFFFF;
  const int32_t count = std::min<int32_t>(row.tab_count, LM_MAX_TABS);
  // The record for a column within the records is removed by shifting later ones down. tab_count
  // is marked in every case.
  if (count > 0 && column < count) {
    std::memmove(&row.tabs[column], &row.tabs[column + 1],
                 sizeof(tab_stop) * static_cast<size_t>(count - column - 1));
    row.tabs[count - 1] = tab_stop{};
    row.tab_count = static_cast<uint16_t>(count - 1);
    std::memset(mask.tabs, 0xFF, sizeof mask.tabs);
  }
  // When no columns remain, the table flag is 0.
  lmSetParInfoEx(ref, &table, &row, &mask, /*table_flag=*/row.table_columns ? 1 : 0, draw_mode);
}

void lmInsertRow(lm_ref ref, int32_t offset, int32_t index, int16_t draw_mode) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  offset = lmFixOffset(doc, offset);
  const par_info row = RowFormat(doc, offset);
  const select_pair table = TableOffsets(doc, offset);
  if (!row.table_columns || table.end <= table.begin) return;
  ++doc->change_ctr;
  const std::vector<int32_t> starts = RowStarts(doc, table);
  const auto rows = static_cast<int32_t>(starts.size()) - 1;
  const int32_t columns = std::clamp<int32_t>(row.table_columns, 1, LM_MAX_TABS);
  // One row is columns characters: tabs with one CR. Before an existing row the CR ends the text:
  // "\t\t\r" for 3 columns goes at that row's start.
  std::vector<uint16_t> text(static_cast<size_t>(columns), kTableTab);
  int32_t at = 0;
  if (index >= 0 && index < rows) {
    at = starts[static_cast<size_t>(index)];
    text.back() = RowEnd(doc);
  } else {
    // Otherwise "\r\t\t" goes before the table's final CR, which then ends the new last row.
    at = table.end - 1;
    text.front() = RowEnd(doc);
  }
  InsertPlain(doc, text, at, draw_mode);
}

void lmDeleteRow(lm_ref ref, int32_t offset, int32_t index, int16_t draw_mode) {
  DocLock lock(ref);
  lorim_rec* doc = lock.get();
  offset = lmFixOffset(doc, offset);
  const select_pair table = TableOffsets(doc, offset);
  if (table.end <= table.begin) return;
  const std::vector<int32_t> starts = RowStarts(doc, table);
  const auto rows = static_cast<int32_t>(starts.size()) - 1;
  // The only row of a table is never deleted.
  if (rows <= 1) return;
  if (draw_mode == 1) draw_mode = 5;
  ++doc->change_ctr;
  if (index < 0 || index >= rows) return;
  const int32_t begin = starts[static_cast<size_t>(index)];
  const int32_t end = starts[static_cast<size_t>(index) + 1];
  // The caret moves to the start of the next row before the row is deleted. Redrawing runs from
  // the deleted row's start to the text end.
  lmSetInsertSelect(doc, end);
  DeleteRaw(doc, begin, end);
  if (draw_mode) lmUpdateText(doc, nullptr, begin, doc->text_size, 0, 0, nullptr, draw_mode, 1);
}

}  // extern "C"
