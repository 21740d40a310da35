// Table editing: tables made and converted, column settings, columns and
// rows inserted and deleted, and the editing rules that keep a table's tab
// and CR separators intact (cell by cell Tab, per-cell deletion ranges,
// Backspace, pasting into cells, copied pieces of tables).
// Included by LorimWindows.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The table fields of a row format, in their order: the column count,
/// then the fifteen table values.
typedef struct table_info {
  int32_t columns;
  int32_t values[LM_TABLE_VALUES];
} table_info;

/// Inserts an empty table of rows × info->columns cells at the offset.
LM_EXPORT void lmInsertTable(lm_ref doc, int32_t offset, const table_info* info, int32_t rows,
                             int16_t draw_mode);
/// Inserts the table inside a new table subref placed at the offset.
LM_EXPORT void lmInsertTableAsChar(lm_ref doc, int32_t offset, const table_info* info, int32_t rows,
                                   int16_t draw_mode);
/// Turns the range's paragraphs into a table held by a new table subref.
LM_EXPORT void lmConvertToTableChar(lm_ref doc, const select_pair* range, int16_t draw_mode);
/// Converts the paragraphs of the range (null: the selection) into a table,
/// or every table in it back into tabbed text.
LM_EXPORT void lmConvertTableText(lm_ref doc, const select_pair* range, int16_t to_table, int16_t draw_mode);

LM_EXPORT void lmSetColumnBorders(lm_ref doc, int32_t offset, int16_t column, int32_t value,
                                  int16_t draw_mode);
LM_EXPORT void lmSetColumnShading(lm_ref doc, int32_t offset, int16_t column, int32_t value,
                                  int16_t draw_mode);
LM_EXPORT void lmSetColumnAlignment(lm_ref doc, int32_t offset, int16_t column, int32_t value,
                                    int16_t draw_mode);
/// The width is cut back so the table stays within its widest (never
/// below 12).
LM_EXPORT void lmSetColumnWidth(lm_ref doc, int32_t offset, int16_t column, int16_t width, int16_t draw_mode);

/// Inserts a column before the 0-based column (after the last one when the
/// column lies beyond a row's cells); record: alignment, width, border,
/// shading.
LM_EXPORT void lmInsertColumn(lm_ref doc, int32_t offset, int16_t column, const int32_t record[4],
                              int16_t draw_mode);
LM_EXPORT void lmDeleteColumn(lm_ref doc, int32_t offset, int16_t column, int16_t draw_mode);
/// Inserts an empty row before the 0-based row (after the last row when it
/// lies beyond the table).
LM_EXPORT void lmInsertRow(lm_ref doc, int32_t offset, int32_t row, int16_t draw_mode);
/// Deletes the 0-based row; a table keeps its last row.
LM_EXPORT void lmDeleteRow(lm_ref doc, int32_t offset, int32_t row, int16_t draw_mode);

/// Moves the insertion point to the next (or previous) cell.
LM_EXPORT void lmTabToCell(lorim_rec* doc, int16_t backwards);
/// The deletion pieces of the range (null: the selection), one per cell
/// where it crosses a table, as a new list of select_pairs the caller
/// disposes of; 0 when there is none.
LM_EXPORT memory_ref lmCellSelections(lorim_rec* doc, const select_pair* range);
/// Shortens a deletion that would remove a cell's separator; 1 when changed.
LM_EXPORT int16_t lmFixCellBackspace(lorim_rec* doc, int32_t* begin, int32_t* end);
/// Pastes tab- and CR-separated text cell by cell from the offset; 1 when
/// something was pasted into table cells.
LM_EXPORT int16_t lmPasteToCells(lorim_rec* doc, int32_t offset, const uint16_t* text, int32_t length);
/// Makes a copied piece of a table (a scrap document) a well-formed table.
LM_EXPORT void lmFixTableClipboard(lm_ref scrap);

#ifdef __cplusplus
}  // extern "C"
#endif
