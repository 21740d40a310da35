// The rich-text engine's flat interface: containers and exclusion areas, frames, style sheets and named styles.
// Included by Lorim.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
