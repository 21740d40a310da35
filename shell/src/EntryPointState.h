// Process-wide state of the entry points, shared with the browser wrappers
// and readable by tests.
#pragma once

#include <cstdint>

#include "npapi/NPAPI.h"

namespace npoveq::shell {

/// The browser table kept by the first NP_Initialize; null before it and
/// after the last NP_Shutdown.
NPNetscapeFuncs* KeptBrowserFuncs();

/// The plug-in table that NP_GetEntryPoints filled, or null.
NPPluginFuncs* KeptPluginFuncs();

/// Raised by NP_Initialize, lowered by NP_Shutdown; zero at load.
std::int32_t InitializationCount();

/// Raised on process attach, lowered on process detach.
std::int32_t AttachCount();

}  // namespace npoveq::shell
