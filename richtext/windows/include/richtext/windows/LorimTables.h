// Tables: a table is a run of paragraphs whose formats carry table fields;
// each paragraph is one row, its cells separated by tabs. The queries that
// find tables, rows, cells and columns; the cell layout the line builder
// asks for; column widths.
// Included by LorimWindows.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

// Cell field of a line piece (and the side flags of lmSetCellSides and
// lmTopBottomCellExtra): the low byte is the 1-based column.
enum {
  LM_CELL_COLUMN = 0x00FF,
  LM_CELL_LAST_COLUMN = 0x0400,   ///< the row's last effective column (the table's right edge)
  LM_CELL_FIRST_COLUMN = 0x0800,  ///< the first column (the table's left edge)
  LM_CELL_BOTTOM_EDGE = 0x1000,   ///< the table's last row
  LM_CELL_TOP_EDGE = 0x2000,      ///< the table's first row, or a row's start in a new container
  LM_CELL_LAST_LINE = 0x4000,
  LM_CELL_FIRST_LINE = 0x8000
};

// ---------------------------------------------------------------------------
// Model and queries

/// 1 when the offset lies in a table row.
LM_EXPORT int16_t lmIsTable(lm_ref doc, int32_t offset);
/// 1 when the offset lies in a table and a subref is active.
LM_EXPORT int16_t lmIsNestedTable(lm_ref doc, int32_t offset);
/// The 1-based column under a window point, 0 outside a table; the cell's
/// range and rectangle when asked.
LM_EXPORT int16_t lmPtInTable(lm_ref doc, const co_ordinate* point, select_pair* cell, rectangle* r);
/// The 1-based column under a document point, 0 outside a table; the
/// cell's range, rectangle and selection point when asked.
LM_EXPORT int16_t lmPtToTableOffset(lorim_rec* doc, const co_ordinate* point, select_pair* cell, rectangle* r,
                                    select_point* point_out);
/// 1 when the offset's paragraph is a table row; the cell range runs from
/// after the previous tab or CR to the next one, the separator excluded.
LM_EXPORT int16_t lmPositionInTable(lorim_rec* doc, int32_t offset, select_pair* cell);
LM_EXPORT void lmCellOffsets(lm_ref doc, int32_t offset, select_pair* cell);
/// The whole table around the offset; (0, 0) outside one.
LM_EXPORT void lmTableOffsets(lm_ref doc, int32_t offset, select_pair* range);
/// The row around a block-relative offset, as text offsets: after the
/// previous CR (or the block's start) to after the next CR (or the block's
/// end). The block's text must be loaded.
LM_EXPORT void lmRowOffsets(const text_block* block, int32_t offset, int32_t* begin, int32_t* end);
/// The 0-based column of the offset; -1 outside a table.
LM_EXPORT int32_t lmPositionToColumn(lm_ref doc, int32_t offset);
/// The 0-based row of the offset and its range (start, after its CR); -1
/// outside a table.
LM_EXPORT int32_t lmPositionToRow(lm_ref doc, int32_t offset, select_pair* row);
LM_EXPORT int32_t lmNumColumns(lm_ref doc, int32_t offset);
LM_EXPORT int32_t lmNumRows(lm_ref doc, int32_t offset);
/// Columns less the extra columns of every spanning cell; at least 1.
LM_EXPORT int32_t lmEffectiveColumns(const par_info* row);
/// The column record with its defaults filled in; 1 in a table.
LM_EXPORT int16_t lmGetColumnInfo(lm_ref doc, int32_t offset, int16_t column, int32_t values[4]);
/// One 32-bit width per column (never below 12), as a new list the caller
/// disposes of; 0 outside a table.
LM_EXPORT memory_ref lmTableColumnWidths(lm_ref doc, int32_t offset);
/// The 0-based column's shading, else the row's default; with neither,
/// the enclosing tables of the active subref are asked outward.
LM_EXPORT int32_t lmGetCellShading(lorim_rec* doc, int32_t column, const par_info* row);
/// The pen sizes of a cell's sides: top, left, bottom, right.
LM_EXPORT void lmSetCellSides(const par_info* row, uint16_t sides, int32_t values[4]);
/// The rectangle of the row holding the offset.
LM_EXPORT void lmGetTableBounds(lorim_rec* doc, int32_t offset, rectangle* r);

// ---------------------------------------------------------------------------
// Layout and widths

/// Called before each line: verb 0 a row begins, -1 a table has ended,
/// anything else the next line of a table.
LM_EXPORT void lmSetTableRect(lorim_rec* doc, int16_t verb, line_build_state* state);
/// Called after each line: marks its cell and settles the row's height.
LM_EXPORT void lmTableAdjustLine(lorim_rec* doc, line_build_state* state);
/// Narrows r to the 0-based column; the width between the row's indents.
LM_EXPORT int32_t lmSectColumnBounds(lorim_rec* doc, const par_info* row, int16_t column, int32_t container,
                                     rectangle* r);
/// The table's horizontal offset within the width (centred and right tables).
LM_EXPORT int32_t lmTableJustifyOffset(const par_info* row, int32_t width);
/// The border room of a cell's top and bottom. Mode 0x1: the inner half,
/// 0x2: on the table's edges the outer half.
LM_EXPORT void lmTopBottomCellExtra(const par_info* row, uint16_t sides, int32_t* top, int32_t* bottom,
                                    int16_t mode);
LM_EXPORT int32_t lmTableWidth(lm_ref doc, int32_t offset);
/// The widest the table at the offset may be (at least 12); with the
/// switch, as wide as the paragraph or cell enclosing it allows.
LM_EXPORT int32_t lmMaxTableWidth(lm_ref doc, int32_t offset, int16_t subref_switch);
LM_EXPORT int32_t lmMinCellWidth(lm_ref doc, int32_t offset, int16_t column);
LM_EXPORT int32_t lmMinTableWidth(lm_ref doc, int32_t offset);
/// Automatic column widths over the table range: mode 0 spreads spanning
/// cells, mode 1 fits the widths into the available width.
LM_EXPORT void lmMeasureMaxColumns(lorim_rec* doc, const select_pair* range, int16_t mode);
/// Shrinks every table of the document and its subrefs to its widest.
LM_EXPORT void lmAdjustMaxTables(lm_ref doc, int16_t unused, int16_t draw_mode);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::windows {

/// Fills the core's table services with this layer's functions.
void SetTableProcs();

}  // namespace npoveq::richtext::windows
#endif
