// The library's outer surface towards the browser: the three exported entry
// points, the plug-in functions the browser reaches through the plug-in
// table, the version query and the process attach and detach routine.
//
// The plug-in functions hold no logic beyond null checks: each forwards to
// a virtual operation of the instance object (the instance record's pdata)
// or of the stream object (the stream record's pdata).
#pragma once

#include <cstdint>

#include "npapi/NPAPI.h"

#define NPOVEQ_EXPORT __attribute__((visibility("default")))

extern "C" {

// Exported entry points.

/// Fills the browser-supplied plug-in table (version 11, the nine plug-in
/// functions, no event entry) and keeps it for NP_Initialize. Null: 3.
NPOVEQ_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) noexcept;

/// First call only: keeps the browser table, checks its version (major 0,
/// else 8), adds the notification and LiveConnect entries for minor 9 and
/// later, and runs the process start-up. Later calls return 0 and do
/// nothing. A refused call (null table 3, version 8) leaves the library
/// uninitialised, so a later call tries again.
NPOVEQ_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) noexcept;

/// Lowers the initialisation count; the call that brings it to zero runs
/// the process shutdown and forgets the browser table. Always 0.
NPOVEQ_EXPORT NPError NP_Shutdown() noexcept;

// Plug-in functions (reached through the plug-in table). Nothing thrown
// inside them reaches the browser: running out of memory answers 5 (-1 from
// the two data functions), any other escape 1 (-1), and a void function
// simply returns; each is logged.
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16 mode, int16 argc, char* argn[], char* argv[],
                NPSavedData* saved) noexcept;
NPError NPP_Destroy(NPP instance, NPSavedData** save) noexcept;
NPError NPP_SetWindow(NPP instance, NPWindow* window) noexcept;
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      uint16* stype) noexcept;
int32 NPP_WriteReady(NPP instance, NPStream* stream) noexcept;
int32 NPP_Write(NPP instance, NPStream* stream, int32 offset, int32 len, void* buffer) noexcept;
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) noexcept;
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) noexcept;
void NPP_Print(NPP instance, NPPrint* platformPrint) noexcept;
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) noexcept;

/// The LiveConnect class of the plug-in: none.
JRIGlobalRef NPP_GetJavaClass() noexcept;

/// The process start-up (0, or 5 when memory is short) and shutdown (0).
NPError NPP_Initialize() noexcept;
NPError NPP_Shutdown() noexcept;

/// Plug-in major 0 and minor 11, and the kept browser table's major and
/// minor version (0 and 0 without a table). Any pointer may be null.
void GetNPVersions(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor) noexcept;

/// The library's entry routine: process attach counts and keeps the module
/// handle; the last process detach runs NP_Shutdown once more, which shuts
/// the process down, unless reserved is set: the process is exiting and
/// nothing is shut down. Always true (1).
int DllMain(void* instance, std::uint32_t reason, void* reserved) noexcept;

}  // extern "C"

namespace npoveq::shell {

// Reasons given to DllMain.
inline constexpr std::uint32_t kDllProcessDetach = 0;
inline constexpr std::uint32_t kDllProcessAttach = 1;
inline constexpr std::uint32_t kDllThreadAttach = 2;
inline constexpr std::uint32_t kDllThreadDetach = 3;

/// The module handle given at process attach (the library's load address);
/// null before it.
void* PluginModuleHandle();

/// True once the process has begun to exit (its exit handlers running),
/// as seen from the first NP_Initialize on; a detach then is the process's
/// end, not an unload.
bool ProcessIsExiting();

}  // namespace npoveq::shell
