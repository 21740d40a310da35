// The records and function tables of the Netscape plug-in interface, as the
// browser and a plug-in exchange them: instance and stream records, window
// and print records, the plug-in's function table that NP_GetEntryPoints
// fills and the browser's function table that NP_Initialize receives.
//
// Written from the published description of the interface. Pointer and
// handle fields are pointer-sized, so the records are right on 32- and
// 64-bit builds alike; the window record has the Windows layout (no
// X11 display information).
#pragma once

#include <cstdint>

using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;

using NPBool = unsigned char;
using NPError = int16;
using NPReason = int16;
using NPMIMEType = char*;

// Interface version this header describes.
inline constexpr int NP_VERSION_MAJOR = 0;
inline constexpr int NP_VERSION_MINOR = 11;

// Minor versions from which the browser offers a feature.
inline constexpr int NPVERS_HAS_STREAMOUTPUT = 8;
inline constexpr int NPVERS_HAS_NOTIFICATION = 9;
inline constexpr int NPVERS_HAS_LIVECONNECT = 9;
inline constexpr int NPVERS_WIN16_HAS_LIVECONNECT = 9;

// Error codes.
inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
inline constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
inline constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
inline constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
inline constexpr NPError NPERR_INVALID_PARAM = 9;
inline constexpr NPError NPERR_INVALID_URL = 10;
inline constexpr NPError NPERR_FILE_NOT_FOUND = 11;
inline constexpr NPError NPERR_NO_DATA = 12;
inline constexpr NPError NPERR_STREAM_NOT_SEEKABLE = 13;

// Why a stream or a URL request ended.
inline constexpr NPReason NPRES_DONE = 0;
inline constexpr NPReason NPRES_NETWORK_ERR = 1;
inline constexpr NPReason NPRES_USER_BREAK = 2;

// Stream types a plug-in may ask for in NPP_NewStream.
inline constexpr uint16 NP_NORMAL = 1;
inline constexpr uint16 NP_SEEK = 2;
inline constexpr uint16 NP_ASFILE = 3;
inline constexpr uint16 NP_ASFILEONLY = 4;

// Instance modes given to NPP_New and print modes of NPPrint.
inline constexpr uint16 NP_EMBED = 1;
inline constexpr uint16 NP_FULL = 2;

// One instance of a plug-in: pdata is the plug-in's, ndata the browser's.
struct NPP_t {
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

// One stream from the browser to the plug-in (or back): pdata is the
// plug-in's, ndata the browser's; end is the length when known, else 0.
struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32 end;
  uint32 lastmodified;
  void* notifyData;
};

struct NPByteRange {
  int32 offset;  // negative: from the end of the stream
  uint32 length;
  NPByteRange* next;
};

// Data a plug-in hands back from NPP_Destroy; both the record and buf are
// browser memory (NPN_MemAlloc).
struct NPSavedData {
  int32 len;
  void* buf;
};

struct NPRect {
  uint16 top;
  uint16 left;
  uint16 bottom;
  uint16 right;
};

enum NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 };

// The browser's window (or drawable) for an embedded instance: window is
// the native window handle; position and size in the page's pixels.
struct NPWindow {
  void* window;
  int32 x;
  int32 y;
  uint32 width;
  uint32 height;
  NPRect clipRect;
  NPWindowType type;
};

struct NPFullPrint {
  NPBool pluginPrinted;  // set by the plug-in when it printed the page itself
  NPBool printOne;
  void* platformPrint;
};

struct NPEmbedPrint {
  NPWindow window;      // the target rectangle in printer units
  void* platformPrint;  // the printer device context
};

struct NPPrint {
  uint16 mode;  // NP_FULL or NP_EMBED
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
};

// A native event handed to a windowless plug-in (Windows message form).
struct NPEvent {
  uint16 event;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

using NPRegion = void*;
using JRIGlobalRef = void*;
using JRIEnv = void;
using jref = void*;

enum NPPVariable {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4
};

enum NPNVariable {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4
};

extern "C" {

// Plug-in functions, called by the browser.
using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, uint16 mode, int16 argc, char* argn[],
                                   char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                         uint16* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = int32 (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32 (*)(NPP instance, NPStream* stream, int32 offset, int32 len, void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = int16 (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason, void* notifyData);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);

// Browser functions, called by the plug-in.
using NPN_GetURLProcPtr = NPError (*)(NPP instance, const char* url, const char* window);
using NPN_PostURLProcPtr = NPError (*)(NPP instance, const char* url, const char* window, uint32 len,
                                       const char* buf, NPBool file);
using NPN_RequestReadProcPtr = NPError (*)(NPStream* stream, NPByteRange* rangeList);
using NPN_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, const char* window,
                                         NPStream** stream);
using NPN_WriteProcPtr = int32 (*)(NPP instance, NPStream* stream, int32 len, void* buffer);
using NPN_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPN_StatusProcPtr = void (*)(NPP instance, const char* message);
using NPN_UserAgentProcPtr = const char* (*)(NPP instance);
using NPN_MemAllocProcPtr = void* (*)(uint32 size);
using NPN_MemFreeProcPtr = void (*)(void* ptr);
using NPN_MemFlushProcPtr = uint32 (*)(uint32 size);
using NPN_ReloadPluginsProcPtr = void (*)(NPBool reloadPages);
using NPN_GetJavaEnvProcPtr = JRIEnv* (*)();
using NPN_GetJavaPeerProcPtr = jref (*)(NPP instance);
using NPN_GetURLNotifyProcPtr = NPError (*)(NPP instance, const char* url, const char* window,
                                            void* notifyData);
using NPN_PostURLNotifyProcPtr = NPError (*)(NPP instance, const char* url, const char* window, uint32 len,
                                             const char* buf, NPBool file, void* notifyData);
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_SetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPN_InvalidateRectProcPtr = void (*)(NPP instance, NPRect* invalidRect);
using NPN_InvalidateRegionProcPtr = void (*)(NPP instance, NPRegion invalidRegion);
using NPN_ForceRedrawProcPtr = void (*)(NPP instance);

}  // extern "C"

// The plug-in's function table. The browser sets size (and may read
// version); the plug-in fills the entries.
struct NPPluginFuncs {
  uint16 size;
  uint16 version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  JRIGlobalRef javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
};

// The browser's function table. version holds the browser's interface
// version: major in the high byte, minor in the low byte.
struct NPNetscapeFuncs {
  uint16 size;
  uint16 version;
  NPN_GetURLProcPtr geturl;
  NPN_PostURLProcPtr posturl;
  NPN_RequestReadProcPtr requestread;
  NPN_NewStreamProcPtr newstream;
  NPN_WriteProcPtr write;
  NPN_DestroyStreamProcPtr destroystream;
  NPN_StatusProcPtr status;
  NPN_UserAgentProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  NPN_ReloadPluginsProcPtr reloadplugins;
  NPN_GetJavaEnvProcPtr getJavaEnv;
  NPN_GetJavaPeerProcPtr getJavaPeer;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_InvalidateRegionProcPtr invalidateregion;
  NPN_ForceRedrawProcPtr forceredraw;
};

// The three entry points a plug-in library exports, as the browser finds
// them by name.
extern "C" {
using NP_GetEntryPointsFunc = NPError (*)(NPPluginFuncs* pluginFuncs);
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs* browserFuncs);
using NP_ShutdownFunc = NPError (*)();
}
