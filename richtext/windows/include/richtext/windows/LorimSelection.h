// The rich-text engine's flat interface, Windows share: hit testing, point to offset, selection and highlight, caret and cursor state.
// Included by LorimWindows.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
