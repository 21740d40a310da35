// What the table editing files share: the separators of a row, cells
// found by column, and formats applied through masks.
#pragma once

#include <cstdint>
#include <vector>

#include "TablesInt.h"

namespace npoveq::richtext::windows {

/// A tab or the paragraph end.
inline bool IsCellSeparator(const lorim_rec* doc, uint16_t c) { return c == kTableTab || c == RowEnd(doc); }

/// The cell of a 0-based column in the row that starts at rowStart:
/// beyond the row's cells, the empty range at its CR (reachedEnd set).
struct ColumnCell {
  select_pair cell;
  bool reachedEnd;
};
ColumnCell CellOfColumn(lorim_rec* doc, int32_t rowStart, int32_t column);

/// The starts of the table's rows, then its end.
std::vector<int32_t> RowStarts(lorim_rec* doc, const select_pair& table);

/// A mask with no field set.
par_info EmptyParMask();
/// Clears the table fields and the column records of a format.
void ClearTableFields(par_info& row);
/// Marks the table fields and the column records in a mask.
void MaskTableFields(par_info& mask);

}  // namespace npoveq::richtext::windows
