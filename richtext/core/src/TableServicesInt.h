// Calls into the installed table services (LorimQueries.h), each falling
// back to the core's stand-in.
#pragma once

#include "richtext/core/Engine.h"
#include "richtext/core/LorimQueries.h"

namespace npoveq::richtext {

/// lmSetTableRect; nothing while no table layer is installed.
void SetTableRect(lorim_rec* doc, int16_t verb, line_build_state* state);
/// lmTableAdjustLine; nothing while no table layer is installed.
void TableAdjustLine(lorim_rec* doc, line_build_state* state);
/// The shading of the 0-based column of the row.
int32_t TableCellShading(lorim_rec* doc, int32_t column, const par_info& row);
/// lmTopBottomCellExtra of the row's cell with these side flags.
void TableCellExtra(const par_info& row, uint16_t sides, int32_t* top, int32_t* bottom, int16_t mode);
/// The cell column's horizontal extent narrowed into r (moved by the
/// table's justification outside subrefs); false while no table layer is
/// installed (r unchanged).
bool TableColumnBounds(lorim_rec* doc, const par_info& row, int32_t column, int32_t container, rectangle* r);

}  // namespace npoveq::richtext
