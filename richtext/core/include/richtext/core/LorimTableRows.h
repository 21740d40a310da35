// The rich-text engine's flat interface, table rows: the rectangle of a
// table row as its laid-out pieces cover it. Exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The row that starts at first (a piece of a block's line list): first's
/// bounds united with every piece up to and including the first that ends
/// a paragraph (0x4000), each grown by its space above and below; the end
/// record is never taken. Returns the number of pieces united.
LM_EXPORT int32_t lmTableRowBounds(const line_segment* first, rectangle* out);

#ifdef __cplusplus
}  // extern "C"
#endif
