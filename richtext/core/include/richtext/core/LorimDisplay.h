// The rich-text engine's flat interface: the display loop, and page, border and highlight drawing.
// Included by Lorim.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
