// The rich-text engine's flat interface, Windows share: text drawing hooks, GDI primitives and picture records, offscreen drawing, clipping and scrolling, caret, idle and highlight hooks.
// Included by LorimWindows.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
