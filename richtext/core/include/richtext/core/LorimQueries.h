// The rich-text engine's flat interface: character and point queries, typing and editing keys, line and paragraph queries, break classes and bidirectional lines.
// Included by Lorim.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
