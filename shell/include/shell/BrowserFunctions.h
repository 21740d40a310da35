// The browser wrappers: every call from the plug-in to the browser passes
// through these, reading the browser function table kept by the first
// NP_Initialize. Without a kept table (before start-up or after the last
// shutdown) or without the entry, they fail cleanly instead of calling.
#pragma once

#include "npapi/NPAPI.h"

extern "C" {

/// Asks the browser to fetch url into the named target window (or to the
/// plug-in when target is null). Without a browser table: 3.
NPError NPN_GetURL(NPP instance, const char* url, const char* target);

/// As NPN_GetURL, with a completion report through NPP_URLNotify. A browser
/// of minor version 8 or less is not asked: 8.
NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData);

/// The browser's user-agent text; null without a browser table.
const char* NPN_UserAgent(NPP instance);
/// Shows the message in the browser's status line.
void NPN_Status(NPP instance, const char* message);

/// A block of browser memory, or null.
void* NPN_MemAlloc(uint32 size);

/// Gives a block of browser memory back; null is ignored.
void NPN_MemFree(void* block);

}  // extern "C"
