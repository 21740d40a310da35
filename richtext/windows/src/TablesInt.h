// What the table files share: reading a row's format and text, the column
// records with their defaults, and border pen halves.
#pragma once

#include <cstdint>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimTables.h"

namespace npoveq::richtext::windows {

inline constexpr uint16_t kTableTab = 9;
inline constexpr int32_t kMinColumnWidth = 12;

// table_values indices (table_info values 1 to 15).
inline constexpr int kColumnWidth = 0;
inline constexpr int kTableWidth = 1;
inline constexpr int kMinRowHeight = 2;
inline constexpr int kTableBorder = 3;
inline constexpr int kBorderSpacing = 4;
inline constexpr int kDefaultShading = 5;
inline constexpr int kDefaultBorder = 6;
inline constexpr int kTableId = 8;
inline constexpr int kCellInsetH = 9;
inline constexpr int kCellInsetV = 10;

inline constexpr int32_t kLeftSideMask = 0x000000FF;
inline constexpr int32_t kRightSideMask = 0x0000FF00;
inline constexpr int32_t kTopSideMask = 0x00FF0000;
inline constexpr int32_t kBottomSideMask = static_cast<int32_t>(0xFF000000u);

/// The paragraph format at the offset (clamped into the text).
par_info RowFormat(lorim_rec* doc, int32_t offset);
/// The character at the offset; 0 at or past the text's end.
uint16_t TableChar(lorim_rec* doc, int32_t offset);
/// The paragraph end character.
uint16_t RowEnd(const lorim_rec* doc);

/// The row's column record (0-based), or null past the records in use.
const tab_stop* ColumnRecord(const par_info& row, int32_t column);
/// The span of the 0-based column's cell (1 when it spans none).
int32_t ColumnSpan(const par_info& row, int32_t column);
/// The width a column takes when its own width is 0.
int32_t DefaultColumnWidth(const par_info& row);
/// The 0-based column's width: its width word, or the default.
int32_t ColumnWidth(const par_info& row, int32_t column);
/// The 0-based column's border word (the default cell border for none).
int32_t ColumnBorder(const par_info& row, int32_t column);
/// The side flags of the 0-based column: its number and the left and right
/// edge bits.
uint16_t ColumnSides(const par_info& row, int32_t column);
/// The half pen sizes of the left and right sides of the cell with these
/// flags (lmTopBottomCellExtra's rule).
void LeftRightCellExtra(const par_info& row, uint16_t sides, int32_t* left, int32_t* right, int16_t mode);
/// Leaves the active subref for the level around it (the main text at the
/// top); where the subref left stands there, -1 when that is not known.
/// The caller restores the entered subrefs.
int32_t LeaveToEnclosingLevel(lorim_rec* doc);
/// Pen size halved, rounding up or down.
int32_t HalfPen(int32_t pen, bool up);

}  // namespace npoveq::richtext::windows
