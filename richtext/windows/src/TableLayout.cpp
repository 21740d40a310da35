// Table layout: where the line builder places each line of a row (every
// cell a narrow wrap rectangle starting again at the row's top), the marks
// and spaces of each line once built, and the horizontal geometry drawing
// and hit testing share.
#include <algorithm>
#include <climits>

#include "TablesInt.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

namespace {

// Lays out table rows for the line builder. lmSetTableRect runs before each line and picks the
// wrap rectangle of the current cell. lmTableAdjustLine runs after each line: it flags the line's
// cell edges and moves the line down by the cell's top spacing. Once a row's last piece is built,
// it also lines up shared baselines and stretches each cell's last line to the row's bottom. Cells
// of one row restart at the row's top and first container, and each cell's left edge is the
// previous cell's right, so the row bounds, cell rectangle, column counter and row bottom in the
// builder state carry the walk from call to call. lmTableJustifyOffset and lmSectColumnBounds
// place a row and one of its columns horizontally, using the same widths, pens and cell extras.
constexpr uint16_t kPieceLineStart = 0x0400;
constexpr uint16_t kPieceLineEnd = 0x8000;
constexpr uint16_t kPieceParStart = 0x0200;
constexpr uint16_t kPieceRowEnd = 0x4000;
constexpr uint16_t kPieceCellEnd = 0x0080;
// Stored as the table marker when the row's table id is 0, so state->table stays nonzero, which is
// what marks a table as started.
constexpr uint32_t kNoTableId = 0xFFFFFFFFu;
// Height given to a cell rectangle that has just been started; its lines give the real height.
constexpr int32_t kFreshCellHeight = 2;

line_segment* Pieces(line_build_state* state) {
  auto* base = static_cast<line_segment*>(UseMemory(state->lines_ref));
  UnuseMemory(state->lines_ref);
  return base;
}

// Index of the builder's current segment in the piece array, one past the last built piece.
int32_t SegmentAt(line_build_state* state) { return static_cast<int32_t>(state->segment - Pieces(state)); }

uint16_t Clamp16(int32_t value) { return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF)); }

/// The row format at the builder's current line (as the walk holds it).
par_info* CurrentRow(line_build_state* state) { return state->walk ? state->walk->cur_par : nullptr; }

/// The column's width for the row being laid out; the row's working
/// default is worked out from the table's rectangle.
int32_t LayoutColumnWidth(par_info* row, int32_t column, const rectangle& table) {
  // A positive stored width is used as it stands; zero or a negative (percent) value makes the
  // default come from the table's rectangle.
  int32_t fallback = row->table_values[kColumnWidth];
  if (fallback <= 0) {
    int64_t base = table.right - table.left;
    // Negated wider: a file may store the lowest 32-bit value.
    const int64_t percent = row->table_values[kColumnWidth] < 0  ? -int64_t{row->table_values[kColumnWidth]}
                            : row->table_values[kTableWidth] < 0 ? -int64_t{row->table_values[kTableWidth]}
                                                                 : 100;
    // The percent is capped at 100. For example, a 600-wide rectangle with kColumnWidth -50 and 3
    // columns gives 300, then 100 per column, raised to kMinColumnWidth if lower.
    base = base * std::min<int64_t>(percent, 100) / 100;
    const int32_t columns = std::max(row->table_columns, 1);
    fallback = std::max<int32_t>(kMinColumnWidth, static_cast<int32_t>(base / columns));
  }
  // The working default is written back to the row format as a side effect.
  row->aux_par_long_15 = fallback;
  const tab_stop* record = ColumnRecord(*row, column);
  // A column's own width is the low 16 bits of its tab record's position; 0 or no record falls
  // back to the default.
  const int32_t own = record ? record->position & 0xFFFF : 0;
  return std::max(own ? own : fallback, kMinColumnWidth);
}

/// Puts the next line into the current cell (steps shared by every verb).
void EnterCell(lorim_rec* doc, line_build_state* state, par_info* row) {
  // table_fields[1] holds the 1-based column counter; anything below 1 counts as the first column.
  const int32_t column = std::max(state->table_fields[1], 1) - 1;
  // The inset may come from a file with any 32-bit value.
  state->cell_extras[1] = state->cell_extras[3] = LayoutIndent(row->table_values[kCellInsetH]);
  state->cell_word = static_cast<uint16_t>(std::min(column + 1, 0xFF));
  const tab_stop* record = ColumnRecord(*row, column);
  const int32_t alignment = record ? record->tab_type & 0xFF : 0;
  // Tab types 1 to 4 in the record's low byte become alignments 0 to 3; any other value gives 0.
  state->table_fields[0] = alignment >= 1 && alignment <= 4 ? alignment - 1 : 0;

  rectangle& wrap = state->available;
  wrap = state->cell_rect;
  // A column's width may come from a file with any 32-bit value: each cell
  // ends within the farthest indent of the row's start.
  wrap.right = state->row_bounds.left + LayoutIndent(int64_t{wrap.left} - state->row_bounds.left +
                                                     LayoutColumnWidth(row, column, state->row_bounds));
  const uint16_t sides = ColumnSides(*row, column);
  int32_t outerLeft = 0;
  int32_t outerRight = 0;
  LeftRightCellExtra(*row, sides, &outerLeft, &outerRight, 2);
  // The outer extras (mode 2) widen the cell rectangle; after a cell end, lmSetTableRect starts
  // the next cell at this right edge.
  state->cell_rect.right = wrap.right + outerLeft + outerRight;
  // The wrap area moves right past the outer left extra, then the inner extras (mode 1) narrow it
  // on both sides.
  lmOffsetRect(&wrap, outerLeft, 0);
  int32_t innerLeft = 0;
  int32_t innerRight = 0;
  LeftRightCellExtra(*row, sides, &innerLeft, &innerRight, 1);
  wrap.left += innerLeft;
  wrap.right -= innerRight;
  // What a line measured again starts from.
  state->cell_area = wrap;
  (void)doc;
}

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int32_t lmTableJustifyOffset(const par_info* row, int32_t width) {
  // Only justification 1 (centred) and 2 (right) move a row; any other value leaves it at the
  // left.
  if (row->justification != 1 && row->justification != 2) return 0;
  int64_t sum = 0;
  int32_t columns = std::clamp(row->table_columns, 0, 0x7FFF);
  for (int32_t k = 0; k < columns; ++k) {
    sum += ColumnWidth(*row, k);
    const int32_t span = ColumnSpan(*row, k);
    // A spanning record covers several columns, so the count of records to read shrinks by the
    // extra span.
    if (span > 1) columns -= span - 1;
  }
  sum += HalfPen(lmBorderPensize(row->table_values[kTableBorder], kLeftSideMask), /*up=*/true);
  sum += HalfPen(lmBorderPensize(row->table_values[kTableBorder], kRightSideMask), /*up=*/true);
  const int64_t room = static_cast<int64_t>(width) - sum;
  // For example, a width of 600 and a sum of 400 give 100 when centred and 200 when right-aligned;
  // a negative room moves the row left.
  const int64_t offset = row->justification == 1 ? room / 2 : room;
  return static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
}

int32_t lmSectColumnBounds(lorim_rec* doc, const par_info* row, int16_t column, int32_t container,
                           rectangle* r) {
  rectangle margins{};
  // A negative container skips the page indents and the page hook, so the margins stay zero.
  if (container >= 0) {
    if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) {
      margins = rectangle{
          doc->info.page_values[LM_PAGE_INDENT_TOP], doc->info.page_values[LM_PAGE_INDENT_LEFT],
          doc->info.page_values[LM_PAGE_INDENT_BOTTOM], doc->info.page_values[LM_PAGE_INDENT_RIGHT]};
    }
    const int32_t rects = doc->page_area ? std::max(lmNumRectsInShape(doc->page_area), 1) : 1;
    // The hook receives a 1-based page number, the container index divided by the rectangles per
    // page, and may change the margins.
    if (auto hook = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks)) hook(doc, container / rects + 1, &margins);
  }
  // Row and page indents and column widths may come from a file with any
  // 32-bit value: summed wider, each sum taken as an indent.
  int32_t left = r->left + LayoutIndent(int64_t{row->indents.left_indent} + margins.left +
                                        std::min(0, row->indents.first_indent));
  int32_t right = r->right - LayoutIndent(int64_t{row->indents.right_indent} + margins.right);
  // The returned width lies between the indents, before border pens or column positions are
  // applied.
  const int32_t result = right - left;
  left += HalfPen(lmBorderPensize(row->table_values[kTableBorder], kLeftSideMask), /*up=*/true);
  right -= HalfPen(lmBorderPensize(row->table_values[kTableBorder], kRightSideMask), /*up=*/false);
  const int32_t index = std::clamp<int32_t>(column, 0, 0xFF);
  int64_t before = 0;
  for (int32_t k = 0; k < index; ++k) before += ColumnWidth(*row, k);
  // The column's left edge is the sum of the widths of all earlier columns, measured from inside
  // the left border pen.
  r->left = left + LayoutIndent(before);
  r->right = r->left + LayoutIndent(ColumnWidth(*row, index));
  int32_t halfLeft = 0;
  int32_t halfRight = 0;
  LeftRightCellExtra(*row, ColumnSides(*row, index), &halfLeft, &halfRight, 2);
  r->right += halfRight;
  r->left -= halfLeft;
  return result;
}

void lmSetTableRect(lorim_rec* doc, int16_t verb, line_build_state* state) {
  par_info* row = CurrentRow(state);
  // Verb -1 ends the table: the cell state is cleared, and building resumes below the row bottom
  // in the farthest container the rows reached.
  if (verb == -1) {
    state->table = 0;
    state->table_fields[0] = state->table_fields[1] = state->table_fields[2] = 0;
    state->cell_extras[1] = state->cell_extras[3] = 0;
    state->cell_word = 0;
    state->container_index = std::max(state->row_last_container, state->container_index);
    state->available.top = state->available.bottom = std::max(state->row_bottom, state->available.top);
    return;
  }
  if (!row || !row->table_columns) return;
  const int32_t next = state->block->begin + state->segment->offset;
  // Verb 0, or any verb while no table is running, starts a table at the top of the current
  // available area.
  if (verb == 0 || !state->table) {
    state->table =
        row->table_values[kTableId] ? static_cast<uint32_t>(row->table_values[kTableId]) : kNoTableId;
    state->table_fields[1] = 1;
    state->row_bounds = state->available;
    // The row is shifted by its justification offset, so every cell rectangle built from
    // row_bounds is shifted as well.
    lmOffsetRect(&state->row_bounds,
                 lmTableJustifyOffset(row, state->row_bounds.right - state->row_bounds.left), 0);
    state->cell_rect = state->row_bounds;
    state->row_first_container = state->row_last_container = state->container_index;
    state->table_fields[2] = row->table_columns;
    state->row_bottom = 0;
    state->table_range = TableOffsets(doc, next);
    // If no table range is found, the table is taken to run from this line to the end of the text.
    if (state->table_range.end <= state->table_range.begin)
      state->table_range = select_pair{next, doc->text_size};
    // The first row's end and the last row's start.
    const uint16_t parEnd = RowEnd(doc);
    int32_t firstEnd = state->table_range.begin;
    while (firstEnd < state->table_range.end && TableChar(doc, firstEnd) != parEnd) ++firstEnd;
    // One past the first row mark, capped at the range end; lines before it lie in the first row
    // and get a top edge.
    state->first_row_end = std::min(firstEnd + 1, state->table_range.end);
    // Scanning back from the end stops just after the previous row mark, which gives the start of
    // the last row.
    int32_t lastBegin = std::max(state->table_range.end - 1, state->table_range.begin);
    while (lastBegin > state->table_range.begin && TableChar(doc, lastBegin - 1) != parEnd) --lastBegin;
    state->last_row_begin = lastBegin;
  } else {
    line_segment* pieces = Pieces(state);
    const int32_t at = SegmentAt(state);
    if (at <= 0) return;
    const line_segment& last = pieces[at - 1];
    // Walks back to the piece flagged as the start of the previous line; that piece's container
    // counts toward the farthest one the row reached.
    int32_t first = at - 1;
    while (first > 0 && !(pieces[first].flags & kPieceLineStart)) --first;
    state->row_last_container = std::max(state->row_last_container, pieces[first].container);
    // A row end starts the next row at column 1, below the tallest cell, in the farthest container
    // the last row reached.
    if (last.flags & kPieceRowEnd) {
      state->table_fields[1] = 1;
      state->table_fields[2] = row->table_columns;
      state->container_index = state->row_last_container;
      state->row_first_container = state->row_last_container;
      state->row_bounds.top = state->row_bottom;
      state->row_bounds.bottom = state->row_bottom + kFreshCellHeight;
      state->cell_rect = state->row_bounds;
    } else if (last.flags & kPieceCellEnd) {
      // A cell end returns to the row's top and first container, and the next cell begins at the
      // previous cell's right edge.
      state->container_index = state->row_first_container;
      state->cell_rect.top = state->row_bounds.top;
      state->cell_rect.bottom = state->row_bounds.top + kFreshCellHeight;
      state->cell_rect.left = state->cell_rect.right;
      ++state->table_fields[1];
    } else {
      // Within a cell, the next line starts where the available area now begins.
      state->cell_rect.top = state->available.top;
      state->cell_rect.bottom = state->available.top + kFreshCellHeight;
    }
  }
  EnterCell(doc, state, row);
}

void lmTableAdjustLine(lorim_rec* doc, line_build_state* state) {
  // The line's pieces are the last line_pieces entries before the current segment.
  if (!state->table || state->line_pieces <= 0) return;
  par_info* rowFormat = CurrentRow(state);
  if (!rowFormat || !rowFormat->table_columns) return;
  const par_info& row = *rowFormat;
  state->block->flags |= LM_BLOCK_TABLE;

  line_segment* pieces = Pieces(state);
  const int32_t at = SegmentAt(state);
  const int32_t firstIndex = at - state->line_pieces;
  if (firstIndex < 0) return;
  line_segment& first = pieces[firstIndex];
  const line_segment& last = pieces[at - 1];
  const int32_t column = std::max(state->table_fields[1], 1) - 1;
  const int32_t lineStart = state->block->begin + first.offset;

  // A line starts a row when it is the first piece, begins the text block, begins a paragraph, or
  // follows a row-end piece.
  const bool afterRow = firstIndex == 0 ? true
                                        : (first.offset == 0 || (first.flags & kPieceParStart) ||
                                           (pieces[firstIndex - 1].flags & kPieceRowEnd));
  const bool afterCell = afterRow || (firstIndex > 0 && (pieces[firstIndex - 1].flags & kPieceCellEnd));
  const bool endsRow = (last.flags & kPieceRowEnd) != 0;
  const bool endsCell = endsRow || (last.flags & kPieceCellEnd);
  if (afterRow && column == 0) state->row_first_piece = firstIndex;

  uint16_t cell = ColumnSides(row, column);
  if (afterCell) {
    cell |= LM_CELL_FIRST_LINE;
    // A cell's first line gets a top edge if it sits in a different container than the row's first
    // line, or if it lies in the table's first row.
    if (first.container != state->row_first_container || lineStart < state->first_row_end) {
      cell |= LM_CELL_TOP_EDGE;
    }
  }
  if (endsCell) {
    cell |= LM_CELL_LAST_LINE;
    if (lineStart >= state->last_row_begin) cell |= LM_CELL_BOTTOM_EDGE;
  }
  // Cell flags are stored on the line's first piece only; the row-end pass reads each line through
  // its first piece.
  first.cell = cell;

  int32_t top = 0;
  int32_t bottom = 0;
  lmTopBottomCellExtra(&row, cell, &top, &bottom, 3);
  // kCellInsetV packs the vertical inset in its low word and an extra space below in its high
  // word.
  const int32_t insetV = row.table_values[kCellInsetV] & 0xFFFF;
  const int32_t insetBelow = (static_cast<uint32_t>(row.table_values[kCellInsetV]) >> 16) & 0xFFFF;
  // For example, an inset of 4, aux_par_long_6 of 0 and a top extra of 2 put 6 above a cell's
  // first line; other lines get 0.
  const int32_t above = afterCell ? insetV + row.aux_par_long_6 + top : 0;
  const int32_t below = endsCell ? insetV + row.aux_par_long_7 + bottom + insetBelow : 0;
  for (int32_t k = firstIndex; k < at; ++k) {
    lmOffsetRect(&pieces[k].bounds, 0, above);
    pieces[k].space_above = Clamp16(above);
    pieces[k].space_below = Clamp16(below);
  }

  if (!endsRow) {
    // An unfinished row only grows the line by its space above; the space below is settled at the
    // row's end.
    state->line.bottom += above;
    return;
  }
  // The row is complete: its height, shared baselines and cell bottoms.
  const int32_t rowFirst = std::clamp(state->row_first_piece, 0, firstIndex);
  int32_t firstTop = 0;
  lmTopBottomCellExtra(&row, pieces[rowFirst].cell, &firstTop, nullptr, 2);
  int32_t lastBottom = 0;
  lmTopBottomCellExtra(&row, cell, nullptr, &lastBottom, 2);
  // The row's minimum height, less both insets and the outer top and bottom extras, is the least
  // its lines must span; it may be negative.
  const int32_t minimum = row.table_values[kMinRowHeight] - 2 * insetV - firstTop - lastBottom;

  // Lines of cells aligned on one baseline.
  int32_t ascent = 0;
  for (int32_t k = rowFirst; k < at; ++k) {
    const line_segment& piece = pieces[k];
    if (!(piece.cell & LM_CELL_FIRST_LINE)) continue;
    const tab_stop* record = ColumnRecord(row, (piece.cell & LM_CELL_COLUMN) - 1);
    // Only cells whose record has 1 in the third byte of its tab type share the baseline.
    if (!record || ((record->tab_type >> 16) & 0xFF) != 1) continue;
    ascent = std::max(ascent, piece.bounds.bottom - piece.descent - piece.bounds.top);
  }
  if (ascent > 0) {
    int32_t shift = 0;
    for (int32_t k = rowFirst; k < at; ++k) {
      line_segment& piece = pieces[k];
      if (piece.cell & LM_CELL_FIRST_LINE) {
        const tab_stop* record = ColumnRecord(row, (piece.cell & LM_CELL_COLUMN) - 1);
        const bool shared = record && ((record->tab_type >> 16) & 0xFF) == 1;
        // The shift set at a cell's first line carries on to that cell's later pieces; ascents of
        // 10 and 14 move the first cell down by 4.
        shift = shared ? ascent - (piece.bounds.bottom - piece.descent - piece.bounds.top) : 0;
      }
      lmOffsetRect(&piece.bounds, 0, shift);
    }
  }
  int32_t rowBottom = pieces[rowFirst].bounds.top + std::max(minimum, 0);
  // The row bottom is the lowest piece, and at least the minimum height below the row's first
  // piece.
  for (int32_t k = rowFirst; k < at; ++k) rowBottom = std::max(rowBottom, pieces[k].bounds.bottom);
  // Each cell's last line reaches down to the row's bottom.
  int32_t lineBegin = rowFirst;
  for (int32_t k = rowFirst; k < at; ++k) {
    // Lines are grouped by the line-end flag; the last piece closes the final group.
    if (!(pieces[k].flags & kPieceLineEnd) && k + 1 < at) continue;
    if (pieces[lineBegin].cell & LM_CELL_LAST_LINE) {
      int32_t lineBottom = INT32_MIN;
      for (int32_t j = lineBegin; j <= k; ++j) lineBottom = std::max(lineBottom, pieces[j].bounds.bottom);
      for (int32_t j = lineBegin; j <= k; ++j) {
        // Each cell's last line has the gap to the row bottom added to its space below, so all
        // cells end level.
        pieces[j].space_below = Clamp16(rowBottom - lineBottom + pieces[j].space_below);
      }
    }
    lineBegin = k + 1;
  }
  // The next row starts below this one, plus the closing line's space below.
  state->row_bottom = rowBottom + below;
  state->line.bottom = state->row_bottom;
  (void)doc;
}

}  // extern "C"
