// A plug-in library for the host control's tests. It records, one line per
// call, what its browser does to it, and exports a few functions through
// which a test acts as the plug-in: the browser table and the instance it
// was given. The environment variable RECPLUGIN_FAIL set to "entry" or
// "init" makes NP_GetEntryPoints or NP_Initialize fail; the page parameter
// "rec-stype" picks the stream type (else as file for the host's user
// agent, normal for any other).
#include "npapi/NPAPI.h"
#include "win32/LayerConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// The functions use C linkage and default visibility, so the fixture's dlsym can find them by
// their plain names, e.g. "RecPluginCalls".
#define RECPLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Grows for the whole time the library is loaded and is never cleared. Tests read it through
// RecPluginCalls, even after the host has shut the plug-in down.
std::string calls;
// Set by NP_Initialize and cleared by NP_Shutdown. NewStream asks it for the user agent, and a
// null table means an empty agent.
NPNetscapeFuncs* browser = nullptr;
NPP lastInstance = nullptr;
// Reset on every NPP_New, so an earlier instance's "rec-stype" never carries over. A value that
// atoi reads as 0 leaves the default choice.
uint16 chosenType = 0;

void Record(const std::string& line) { calls += line + "\n"; }

bool FailAt(const char* step) {
  const char* fail = std::getenv("RECPLUGIN_FAIL");
  return fail != nullptr && std::strcmp(fail, step) == 0;
}

// Lets a line be built from null pointers, writing "(null)" in their place.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

NPError New(NPMIMEType type, NPP instance, uint16 mode, int16 argc, char* argn[], char* argv[],
            NPSavedData* saved) {
  std::string line =
      "NPP_New " + Text(type) + " mode=" + std::to_string(mode) + " argc=" + std::to_string(argc);
  chosenType = 0;
  for (int i = 0; i < argc; ++i) {
    line += " " + Text(argn[i]) + "=" + Text(argv[i]);
    if (std::strcmp(argn[i], "rec-stype") == 0) chosenType = static_cast<uint16>(std::atoi(argv[i]));
  }
  // Reports "empty" only for a non-null block with length 0 and a null buffer. A null pointer
  // reports "other".
  line += saved != nullptr && saved->len == 0 && saved->buf == nullptr ? " saved=empty" : " saved=other";
  line += instance->ndata != nullptr ? " ndata=set" : " ndata=null";
  Record(line);
  lastInstance = instance;
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP instance, NPSavedData** save) {
  Record(std::string("NPP_Destroy") + (save != nullptr && *save != nullptr ? " save=given" : " save=null"));
  lastInstance = nullptr;
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP, NPWindow* window) {
  Record("NPP_SetWindow x=" + std::to_string(window->x) + " y=" + std::to_string(window->y) +
         " w=" + std::to_string(window->width) + " h=" + std::to_string(window->height) +
         (window->window != nullptr ? " window=set" : " window=null"));
  return NPERR_NO_ERROR;
}

NPError NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16* stype) {
  const char* agent = browser != nullptr ? browser->uagent(instance) : "";
  // The choice goes in this order: a non-zero rec-stype, then as-file when the agent begins with
  // "AxHolder", then normal.
  uint16 type16 = chosenType != 0                           ? chosenType
                  : std::strncmp(agent, "AxHolder", 8) == 0 ? NP_ASFILE
                                                            : NP_NORMAL;
  *stype = type16;
  Record("NPP_NewStream " + Text(type) + " url=" + Text(stream->url) +
         " seekable=" + std::to_string(seekable) + " end=" + std::to_string(stream->end) +
         " stype=" + std::to_string(type16));
  return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP, NPStream*, NPReason) {
  Record("NPP_DestroyStream");
  return NPERR_NO_ERROR;
}

// Reads the whole file the host named, after converting the path to the native form, and puts its
// bytes into the line as they are.
void StreamAsFile(NPP, NPStream* stream, const char* fname) {
  std::ifstream file(npoveq::win32::NativePath(std::string_view(fname)), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Record("NPP_StreamAsFile url=" + Text(stream->url) + " file=" + Text(fname) + " bytes=" + bytes);
}

// In NPAPI, 0 here means the plug-in takes no data yet, while Write claims every byte it is given.
int32 WriteReady(NPP, NPStream*) {
  Record("NPP_WriteReady");
  return 0;
}

int32 Write(NPP, NPStream*, int32, int32 len, void*) {
  Record("NPP_Write");
  return len;
}

void UrlNotify(NPP, const char* url, NPReason, void*) { Record("NPP_URLNotify " + Text(url)); }

}  // namespace

// The call is recorded before the failure check, so a test sees it was made. On failure the table
// is left untouched.
RECPLUGIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  Record("NP_GetEntryPoints");
  if (FailAt("entry")) return NPERR_INVALID_FUNCTABLE_ERROR;
  funcs->newp = New;
  funcs->destroy = Destroy;
  funcs->setwindow = SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->asfile = StreamAsFile;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->urlnotify = UrlNotify;
  return NPERR_NO_ERROR;
}

// The version and size are recorded even when initialisation fails. On failure browser keeps its
// old value.
RECPLUGIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* funcs) {
  Record("NP_Initialize version=" + std::to_string(funcs->version) + " size=" + std::to_string(funcs->size));
  if (FailAt("init")) return NPERR_MODULE_LOAD_FAILED_ERROR;
  browser = funcs;
  return NPERR_NO_ERROR;
}

RECPLUGIN_EXPORT NPError NP_Shutdown() {
  Record("NP_Shutdown");
  browser = nullptr;
  return NPERR_NO_ERROR;
}

// The pointer points into calls and stays valid only until the next recorded call.
RECPLUGIN_EXPORT const char* RecPluginCalls() { return calls.c_str(); }
RECPLUGIN_EXPORT NPNetscapeFuncs* RecPluginBrowser() { return browser; }
RECPLUGIN_EXPORT NPP RecPluginInstance() { return lastInstance; }
