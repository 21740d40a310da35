// Plots written inline in a question text: "\j", a quoted window text that
// sets up the axes, a run of two-letter items (functions in postfix code,
// points, segments, quick shades) and the next "j", which closes the plot.
#pragma once

#include <memory>

#include "plot/Plot.h"

namespace npoveq::plot {

/// Builds a new plot from the 8-bit text (system code page, zero-terminated)
/// that starts at the "\j" code: a cartesian frame on the shared plot
/// widget, laid out at left 1, top 1, 200 by 200, with one graph per usable
/// item in item order (at most 15 kept). Never null: a text with no usable
/// item, a null text included, gives a bare frame. Errors are reported in
/// message boxes and the parse goes on; reading stops at the text's zero,
/// closing "j" or not. The caller owns the plot.
std::unique_ptr<Plot> ParseInlinePlot(const char* text);

}  // namespace npoveq::plot
