// Table queries: tables, rows, cells and columns found in the text, column
// records with their defaults, cell sides and shading, and points resolved
// to cells.
#include <algorithm>
#include <cstring>
#include <vector>

#include "SelectInt.h"
#include "TablesInt.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/LorimTableRows.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

// Clamping lets callers pass any offset: a negative one reads the format at 0 and one past the end
// reads it at text_size, so every table query below can hand in raw offsets.
par_info RowFormat(lorim_rec* doc, int32_t offset) {
  par_info row = npoveq::richtext::ParFormatAt(doc, std::clamp(offset, 0, doc->text_size));
  return row;
}

// Returns 0 for offsets outside [0, text_size) and when no text pointer comes back. 0 is never the
// tab or the paragraph end, so scanners treat it as an ordinary character.
uint16_t TableChar(lorim_rec* doc, int32_t offset) {
  if (offset < 0 || offset >= doc->text_size) return 0;
  memory_ref text = 0;
  int32_t count = 0;
  const uint16_t* at = lmTextFromOffset(doc, offset, &text, &count);
  if (!at) return 0;
  // The character is copied out before UnuseMemory releases the text, so nothing reads through at
  // afterwards.
  const uint16_t c = *at;
  UnuseMemory(text);
  return c;
}

// ctl_chars[0] is the character that CellAround, RowEnds and PositionToRow treat as ending a row.
uint16_t RowEnd(const lorim_rec* doc) { return DocumentGlobals(doc)->ctl_chars[0]; }

const tab_stop* ColumnRecord(const par_info& row, int32_t column) {
  // The bound takes both tab_count and LM_MAX_TABS, so a tab_count larger than the tabs array
  // never indexes past it.
  if (column < 0 || column >= std::min<int32_t>(row.tab_count, LM_MAX_TABS)) return nullptr;
  return &row.tabs[column];
}

int32_t ColumnSpan(const par_info& row, int32_t column) {
  const tab_stop* record = ColumnRecord(row, column);
  // The span sits in the top byte of tab_type: 0x02000001 gives span 2. No record, or a zero top
  // byte, gives 0, which the max below turns into 1.
  const int32_t span = record ? (static_cast<uint32_t>(record->tab_type) >> 24) & 0xFF : 0;
  return std::max(span, 1);
}

// Picks the first usable source: the explicit column width, then the width from the last layout,
// then the table width shared evenly, then the minimum. For example, a table width of 600 over 4
// columns gives 150, and a width of 30 over 4 columns gives 7, which is raised to 12.
int32_t DefaultColumnWidth(const par_info& row) {
  if (row.table_values[kColumnWidth] > 0) return row.table_values[kColumnWidth];
  // The width the last layout worked out.
  if (row.aux_par_long_15 > 0) return row.aux_par_long_15;
  if (row.table_values[kTableWidth] > 0 && row.table_columns > 0) {
    return std::max(kMinColumnWidth, row.table_values[kTableWidth] / row.table_columns);
  }
  return kMinColumnWidth;
}

int32_t ColumnWidth(const par_info& row, int32_t column) {
  const tab_stop* record = ColumnRecord(row, column);
  // Only the low 16 bits of position are the width. The upper bits are ignored here, and a zero
  // width falls back to the row default.
  const int32_t own = record ? record->position & 0xFFFF : 0;
  return own ? own : DefaultColumnWidth(row);
}

int32_t ColumnBorder(const par_info& row, int32_t column) {
  const tab_stop* record = ColumnRecord(row, column);
  // A zero leader, or no record at all, means the column has no border of its own and takes the
  // row's default cell border.
  return record && record->leader ? record->leader : row.table_values[kDefaultBorder];
}

uint16_t ColumnSides(const par_info& row, int32_t column) {
  // The low byte holds the 1-based column number, capped at 0xFF; SidePen subtracts 1 to get back
  // to the 0-based column. Last is judged against effective columns: with 5 table_columns and one
  // record spanning 2, there are 4 effective columns, so column 3 gets LM_CELL_LAST_COLUMN.
  auto sides = static_cast<uint16_t>(std::min(column + 1, 0xFF));
  if (column == 0) sides |= LM_CELL_FIRST_COLUMN;
  if (column + 1 == lmEffectiveColumns(&row)) sides |= LM_CELL_LAST_COLUMN;
  return sides;
}

// lmHalfPenSize works in place, so it is given the by-value copy, and the halved copy is returned.
int32_t HalfPen(int32_t pen, bool up) {
  lmHalfPenSize(&pen, up ? 1 : 0);
  return pen;
}

namespace {

/// One side's share of its border: on the table's edge the outer half
/// (mode 0x2) and the inner half (mode 0x1); inside, the cell's own half
/// with mode 0x1.
int32_t SideExtra(int32_t pen, bool edge, bool roundUp, int16_t mode) {
  // On an edge, a clear bit 0x1 halves rounding up and a clear bit 0x2 halves rounding down. With
  // pen 5, mode 1 gives 2, mode 2 gives 3, and mode 3 keeps 5. Mode 0 halves twice.
  if (edge) {
    if (!(mode & 1)) pen = HalfPen(pen, /*up=*/true);
    if (!(mode & 2)) pen = HalfPen(pen, /*up=*/false);
    return pen;
  }
  // An inner side has a share only with bit 0x1, and the caller's roundUp decides which half it
  // gets.
  return (mode & 1) ? HalfPen(pen, roundUp) : 0;
}

// Edge sides read the table border word; inner sides read the border of the column whose 1-based
// number is in sides. The mask picks which side of the word lmBorderPensize uses.
int32_t SidePen(const par_info& row, uint16_t sides, bool edge, int32_t mask) {
  const int32_t word =
      edge ? row.table_values[kTableBorder] : ColumnBorder(row, (sides & LM_CELL_COLUMN) - 1);
  return lmBorderPensize(word, mask);
}

}  // namespace

// The left side rounds up and the right side rounds down, so with an inner pen of 3 the left share
// is 2 and the right share is 1. Either output pointer may be null to skip that side.
void LeftRightCellExtra(const par_info& row, uint16_t sides, int32_t* left, int32_t* right, int16_t mode) {
  const bool leftEdge = (sides & LM_CELL_FIRST_COLUMN) != 0;
  const bool rightEdge = (sides & LM_CELL_LAST_COLUMN) != 0;
  if (left) *left = SideExtra(SidePen(row, sides, leftEdge, kLeftSideMask), leftEdge, /*roundUp=*/true, mode);
  if (right)
    *right = SideExtra(SidePen(row, sides, rightEdge, kRightSideMask), rightEdge, /*roundUp=*/false, mode);
}

namespace {

/// The cell around the offset of a table row.
select_pair CellAround(lorim_rec* doc, int32_t offset) {
  const uint16_t parEnd = RowEnd(doc);
  auto separates = [&](uint16_t c) { return c == kTableTab || c == parEnd; };
  select_pair cell{offset, offset};
  while (cell.begin > 0 && !separates(TableChar(doc, cell.begin - 1))) --cell.begin;
  while (cell.end < doc->text_size && !separates(TableChar(doc, cell.end))) ++cell.end;
  return cell;
}

/// The row ends (offsets after each CR) of the table range.
std::vector<int32_t> RowEnds(lorim_rec* doc, const select_pair& table) {
  // Only rows ending in a paragraph end are listed. A last row without one at table.end adds
  // nothing, so lmNumRows counts terminated rows only.
  std::vector<int32_t> ends;
  const uint16_t parEnd = RowEnd(doc);
  for (int32_t at = table.begin; at < table.end; ++at) {
    if (TableChar(doc, at) == parEnd) ends.push_back(at + 1);
  }
  return ends;
}

// Returns -1 for an empty table range. Take a table {10,30} with row ends 20 and 30: offset 25
// passes 20, then fits before 30, giving row {20,30} and index 1. An offset past every end gets
// the trailing range and the next index.
int32_t PositionToRow(lorim_rec* doc, int32_t offset, select_pair* row) {
  const select_pair table = TableOffsets(doc, offset);
  if (table.end <= table.begin) return -1;
  int32_t index = 0;
  int32_t start = table.begin;
  for (int32_t end : RowEnds(doc, table)) {
    if (offset < end) {
      if (row) *row = select_pair{start, end};
      return index;
    }
    start = end;
    ++index;
  }
  // Past the last CR-terminated row: an unterminated last row.
  if (row) *row = select_pair{start, table.end};
  return index;
}

}  // namespace

int32_t LeaveToEnclosingLevel(lorim_rec* doc) {
  // TakeSubrefState hands back a block of memory_refs. They are copied out and the block is
  // disposed, so the caller keeps no reference to it.
  std::vector<memory_ref> entered;
  if (memory_ref state = TakeSubrefState(doc, /*leave=*/false)) {
    entered.resize(static_cast<size_t>(GetMemorySize(state)));
    {
      MemoryLock lock(state);
      std::copy_n(lock.As<memory_ref>(), entered.size(), entered.begin());
    }
    DisposeMemory(state);
  }
  // The next-to-last entry is taken as the level being returned to. With fewer than two entries,
  // parent is 0.
  const memory_ref parent = entered.size() >= 2 ? entered[entered.size() - 2] : 0;
  // Read before LeaveSubref, while the document still stands inside the subref being left.
  const int32_t home = SubrefPositionInLevel(doc, parent);
  LeaveSubref(doc);
  return home;
}

namespace {

/// The shading of the enclosing tables, outward from the active subref.
int32_t EnclosingShading(lorim_rec* doc) {
  if (!doc->active_subref) return 0;
  // saved brings the entered subrefs back when it goes out of scope, because every
  // LeaveToEnclosingLevel call below leaves a level and does not restore it.
  SavedSubrefs saved(doc, /*leave=*/false);
  // Climbs at most 64 levels. It stops at the main text or when the position in the level is
  // unknown; levels not in a table are skipped, and the first non-zero shading wins.
  for (int32_t depth = 0; doc->active_subref && depth < 64; ++depth) {
    const int32_t home = LeaveToEnclosingLevel(doc);
    if (home < 0) break;
    const par_info row = RowFormat(doc, home);
    if (!row.table_columns) continue;
    const int32_t column = TablePositionToColumn(doc, home);
    const tab_stop* record = ColumnRecord(row, column);
    const int32_t shading =
        record && record->tab_value ? record->tab_value : row.table_values[kDefaultShading];
    if (shading) return shading;
  }
  return 0;
}

/// The line pieces of the block holding the offset (laid out) and the
/// index of the piece holding it; -1 when there is none.
int32_t PieceOfOffset(lorim_rec* doc, int32_t offset, text_block* block, std::vector<line_segment>* pieces) {
  const int32_t index = BlockIndexAt(doc, offset);
  *block = BlockRecord(doc, index);
  *pieces = PiecesOf(*block);
  const int32_t count = PieceCount(*pieces);
  if (count == 0) return -1;
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (block->begin + (*pieces)[static_cast<size_t>(i)].offset <= offset) found = i;
  }
  return found;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// A paragraph is a table row exactly when table_columns is non-zero. Outside a table, cell is left
// as it was.
int16_t lmPositionInTable(lorim_rec* doc, int32_t offset, select_pair* cell) {
  offset = std::clamp(offset, 0, doc->text_size);
  if (!RowFormat(doc, offset).table_columns) return 0;
  if (cell) *cell = CellAround(doc, offset);
  return 1;
}

int16_t lmIsTable(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  return lmPositionInTable(doc.get(), lmFixOffset(doc.get(), offset), nullptr);
}

int16_t lmIsNestedTable(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  // A table counts as nested only while a subref is active.
  return doc->active_subref && lmPositionInTable(doc.get(), lmFixOffset(doc.get(), offset), nullptr) ? 1 : 0;
}

void lmCellOffsets(lm_ref ref, int32_t offset, select_pair* cell) {
  DocLock doc(ref);
  *cell = select_pair{};
  lmPositionInTable(doc.get(), lmFixOffset(doc.get(), offset), cell);
}

void lmTableOffsets(lm_ref ref, int32_t offset, select_pair* range) {
  DocLock doc(ref);
  *range = TableOffsets(doc.get(), lmFixOffset(doc.get(), offset));
}

// Works on one block's text alone, with offset relative to the block, and returns absolute
// offsets. The range runs from after the previous CR through the next CR. In a block at 1000
// holding "ab\rcd\r", offset 4 gives 1003 to 1006.
void lmRowOffsets(const text_block* block, int32_t offset, int32_t* begin, int32_t* end) {
  const int32_t length = block->end - block->begin;
  offset = std::clamp(offset, 0, length);
  int32_t first = offset;
  int32_t last = offset;
  if (block->text && length > 0) {
    MemoryLock lock(block->text);
    const uint16_t* text = lock.As<uint16_t>();
    // units limits the scan to what the memory block really holds, so a block whose range is
    // longer than its text is not read past its end.
    const int32_t units = std::min(length, GetMemorySize(block->text));
    first = std::min(first, units);
    last = std::min(last, units);
    while (first > 0 && text[first - 1] != 13) --first;
    while (last < units && text[last] != 13) ++last;
    // When a CR was found it is included in the row. Otherwise the row runs to the block's full
    // length.
    if (last < units)
      ++last;
    else
      last = length;
  } else {
    // With no text, or an empty block, the whole block is one row.
    first = 0;
    last = length;
  }
  if (begin) *begin = block->begin + first;
  if (end) *end = block->begin + last;
}

int32_t lmPositionToColumn(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  return TablePositionToColumn(doc.get(), lmFixOffset(doc.get(), offset));
}

int32_t lmPositionToRow(lm_ref ref, int32_t offset, select_pair* row) {
  DocLock doc(ref);
  return PositionToRow(doc.get(), lmFixOffset(doc.get(), offset), row);
}

int32_t lmNumColumns(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  // This is the raw column count; spanned cells are not merged here, unlike lmEffectiveColumns.
  return RowFormat(doc.get(), lmFixOffset(doc.get(), offset)).table_columns;
}

int32_t lmNumRows(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  const select_pair table = TableOffsets(doc.get(), lmFixOffset(doc.get(), offset));
  if (table.end <= table.begin) return 0;
  return static_cast<int32_t>(RowEnds(doc.get(), table).size());
}

// A record spanning s columns removes s - 1 of them: 6 columns with spans 3 and 2 give 6 - 2 - 1 =
// 3. The result is never below 1.
int32_t lmEffectiveColumns(const par_info* row) {
  int32_t columns = row->table_columns;
  for (int32_t k = 0; k < std::min<int32_t>(row->tab_count, LM_MAX_TABS); ++k) {
    const int32_t span = (static_cast<uint32_t>(row->tabs[k].tab_type) >> 24) & 0xFF;
    if (span) columns -= span - 1;
  }
  return std::max(columns, 1);
}

// The column is 0-based. Zero parts are filled from defaults while the other bits are kept. For
// example, tab_type 0x02000000 with justification 1 yields 0x02000002. Outside a table, values is
// left untouched and 0 is returned.
int16_t lmGetColumnInfo(lm_ref ref, int32_t offset, int16_t column, int32_t values[4]) {
  DocLock doc(ref);
  const par_info row = RowFormat(doc.get(), lmFixOffset(doc.get(), offset));
  if (!row.table_columns) return 0;
  const int32_t plain = row.justification + 1;
  if (const tab_stop* record = ColumnRecord(row, column)) {
    values[0] = (record->tab_type & 0xFF) ? record->tab_type : (record->tab_type & ~0xFF) | (plain & 0xFF);
    values[1] = (record->position & 0xFFFF)
                    ? record->position
                    : (record->position & ~0xFFFF) | (DefaultColumnWidth(row) & 0xFFFF);
    values[2] = record->leader ? record->leader : row.table_values[kDefaultBorder];
    values[3] = record->tab_value ? record->tab_value : row.table_values[kDefaultShading];
  } else {
    values[0] = plain;
    values[1] = DefaultColumnWidth(row);
    values[2] = row.table_values[kDefaultBorder];
    values[3] = row.table_values[kDefaultShading];
  }
  return 1;
}

memory_ref lmTableColumnWidths(lm_ref ref, int32_t offset) {
  DocLock doc(ref);
  const par_info row = RowFormat(doc.get(), lmFixOffset(doc.get(), offset));
  if (!row.table_columns) return 0;
  // One width per column, capped at LM_MAX_TABS; each is raised to at least kMinColumnWidth.
  // Outside a table, 0 is returned and nothing is allocated.
  const int32_t columns = std::clamp<int32_t>(row.table_columns, 1, LM_MAX_TABS);
  memory_ref widths =
      lmAllocateNewRef(DocumentGlobals(doc.get())->mem_globals, sizeof(int32_t), columns, 8, 1);
  MemoryLock lock(widths);
  for (int32_t k = 0; k < columns; ++k) {
    lock.As<int32_t>()[k] = std::max(kMinColumnWidth, ColumnWidth(row, k));
  }
  return widths;
}

// Fallback order: the column's own shading, then the row default, then the shading of the
// enclosing tables, found by climbing subref levels.
int32_t lmGetCellShading(lorim_rec* doc, int32_t column, const par_info* row) {
  const tab_stop* record = ColumnRecord(*row, column);
  if (record && record->tab_value) return record->tab_value;
  if (row->table_values[kDefaultShading]) return row->table_values[kDefaultShading];
  return EnclosingShading(doc);
}

// The order in values is top, left, bottom, right. A side on the table's edge uses the table
// border word; every other side uses its column's border.
void lmSetCellSides(const par_info* row, uint16_t sides, int32_t values[4]) {
  values[0] = SidePen(*row, sides, (sides & LM_CELL_TOP_EDGE) != 0, kTopSideMask);
  values[1] = SidePen(*row, sides, (sides & LM_CELL_FIRST_COLUMN) != 0, kLeftSideMask);
  values[2] = SidePen(*row, sides, (sides & LM_CELL_BOTTOM_EDGE) != 0, kBottomSideMask);
  values[3] = SidePen(*row, sides, (sides & LM_CELL_LAST_COLUMN) != 0, kRightSideMask);
}

void lmTopBottomCellExtra(const par_info* row, uint16_t sides, int32_t* top, int32_t* bottom, int16_t mode) {
  const bool topEdge = (sides & LM_CELL_TOP_EDGE) != 0;
  const bool bottomEdge = (sides & LM_CELL_BOTTOM_EDGE) != 0;
  if (top) *top = SideExtra(SidePen(*row, sides, topEdge, kTopSideMask), topEdge, /*roundUp=*/true, mode);
  if (bottom)
    *bottom =
        SideExtra(SidePen(*row, sides, bottomEdge, kBottomSideMask), bottomEdge, /*roundUp=*/false, mode);
}

// r stays empty when the offset has no laid-out piece.
void lmGetTableBounds(lorim_rec* doc, int32_t offset, rectangle* r) {
  *r = rectangle{};
  text_block block{};
  std::vector<line_segment> pieces;
  int32_t at = PieceOfOffset(doc, std::clamp(offset, 0, doc->text_size), &block, &pieces);
  if (at < 0) return;
  // Back to the piece that starts the row: every cell's line starts a
  // line, only the first column's first line starts the row.
  auto startsRow = [&](const line_segment& piece) {
    // A piece without cell bits still counts as starting the row if it starts a line. The walk
    // also stops at piece 0.
    return (piece.flags & 0x0400) &&
           (!piece.cell || (piece.cell & (LM_CELL_FIRST_LINE | LM_CELL_FIRST_COLUMN)) ==
                               (LM_CELL_FIRST_LINE | LM_CELL_FIRST_COLUMN));
  };
  while (at > 0 && !startsRow(pieces[static_cast<size_t>(at)])) --at;
  lmTableRowBounds(&pieces[static_cast<size_t>(at)], r);
}

int16_t lmPtToTableOffset(lorim_rec* doc, const co_ordinate* point, select_pair* cell, rectangle* r,
                          select_point* point_out) {
  // Without the point-to-offset hook no point can be resolved, so the result is 0, meaning no
  // table.
  auto hook = Hook<LM_HOOK_PT2OFFSET>(doc->hooks);
  if (!hook) return 0;
  select_point found{};
  co_ordinate p = *point;
  hook(doc, &p, 0, &found);
  const int32_t offset = std::clamp(found.offset, 0, doc->text_size);
  const par_info row = RowFormat(doc, offset);
  if (!row.table_columns) return 0;
  // point_out is written only when the point lands in a table row.
  if (point_out) *point_out = found;

  text_block block{};
  std::vector<line_segment> pieces;
  const int32_t at = PieceOfOffset(doc, offset, &block, &pieces);
  if (at < 0) return 0;
  const line_segment& piece = pieces[static_cast<size_t>(at)];
  // This is the column number held in the piece's cell bits, which is also the return value.
  const auto column = static_cast<int16_t>(piece.cell & LM_CELL_COLUMN);
  if (!cell && !r) return column;

  if (r) {
    rectangle area{};
    // Without an active subref that gives bounds, the area is the page-area rectangle for the
    // piece's container, clamped into the rects present, with records read 1-based. It is then
    // moved by the page offset. With no page area the rectangle stays empty before that shift.
    if (!doc->active_subref || !SubrefBounds(doc->active_subref, &area)) {
      co_ordinate pageOffset{};
      const int32_t inPage = lmGetWrapRect(doc, piece.container, &pageOffset);
      const int32_t rects = doc->page_area ? lmNumRectsInShape(doc->page_area) : 0;
      if (rects > 0) GetMemoryRecord(doc->page_area, std::clamp(inPage, 0, rects - 1) + 1, &area);
      lmOffsetRect(&area, pageOffset.h, pageOffset.v);
    }
    // lmSectColumnBounds gets column - 1, kept at 0 or above, so cell values 0 and 1 both ask for
    // the first column.
    const int32_t width = lmSectColumnBounds(doc, &row, static_cast<int16_t>(std::max(column - 1, 0)),
                                             doc->active_subref ? -1 : piece.container, &area);
    // The justification shift is applied only in the main text; nested tables take their place
    // from the subref bounds.
    if (!doc->active_subref) lmOffsetRect(&area, lmTableJustifyOffset(&row, width), 0);
    // The table's top and bottom.
    const select_pair table = TableOffsets(doc, offset);
    text_block edgeBlock{};
    std::vector<line_segment> edgePieces;
    const int32_t topAt = PieceOfOffset(doc, table.begin, &edgeBlock, &edgePieces);
    if (topAt >= 0) {
      const line_segment& top = edgePieces[static_cast<size_t>(topAt)];
      area.top = top.bounds.top - top.space_above;
    }
    // For an empty table range, last stays at table.begin rather than one before it.
    int32_t last = std::max(table.begin, table.end - 1);
    const int32_t bottomAt = PieceOfOffset(doc, last, &edgeBlock, &edgePieces);
    if (bottomAt >= 0) {
      const line_segment& bottom = edgePieces[static_cast<size_t>(bottomAt)];
      area.bottom = bottom.bounds.bottom + bottom.space_below;
    }
    *r = area;
  }
  if (cell) {
    const int32_t count = PieceCount(pieces);
    int32_t first = at;
    while (first > 0 && !(pieces[static_cast<size_t>(first)].cell & LM_CELL_FIRST_LINE)) --first;
    while (first > 0 && !(pieces[static_cast<size_t>(first)].flags & 0x0400)) --first;
    int32_t next = first + 1;
    while (next < count && !(pieces[static_cast<size_t>(next)].cell & LM_CELL_FIRST_LINE)) ++next;
    const int32_t end = next < count ? block.begin + pieces[static_cast<size_t>(next)].offset - 1 : block.end;
    *cell = select_pair{block.begin + pieces[static_cast<size_t>(first)].offset, std::max(end, offset)};
    // The separator never belongs to the cell.
    const select_pair around = CellAround(doc, offset);
    cell->begin = std::max(cell->begin, around.begin);
    cell->end = std::min(cell->end, around.end);
  }
  return column;
}

int16_t lmPtInTable(lm_ref ref, const co_ordinate* point, select_pair* cell, rectangle* r) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  // A point over a nested document is looked up in it; the entered
  // subrefs come back afterwards however the lookup ends.
  struct Restore {
    lorim_rec* doc;
    memory_ref state;
    bool taken;
    ~Restore() {
      if (taken) RestoreSubrefState(doc, state);
    }
  } restore{d, 0, false};
  if (auto setPt = InstalledObjectsLayer().setPtToSubref) {
    restore.state = setPt(ref, point);
    restore.taken = true;
  }
  co_ordinate p{};
  // The input point is converted before the lookup. point_out is not asked for here.
  lmConvertInputPoint(d, point, nullptr, &p);
  return lmPtToTableOffset(d, &p, cell, r, nullptr);
}

}  // extern "C"

namespace npoveq::richtext::windows {

void SetTableProcs() {
  // The installed tables are copied, changed and installed again, so entries not set here keep
  // their current procedures.
  TableServices services = InstalledTableServices();
  services.setTableRect = lmSetTableRect;
  services.tableAdjustLine = lmTableAdjustLine;
  services.getCellShading = lmGetCellShading;
  services.topBottomCellExtra = lmTopBottomCellExtra;
  services.sectColumnBounds = lmSectColumnBounds;
  services.tableJustifyOffset = lmTableJustifyOffset;
  InstallTableServices(&services);

  SelectionServices selection = InstalledSelectionServices();
  selection.positionInTable = lmPositionInTable;
  InstallSelectionServices(&selection);
}

}  // namespace npoveq::richtext::windows
