// The exported entry points, the plug-in functions and the entry routine.
#include "shell/PluginEntryPoints.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "EntryPointState.h"
#include "base/MessageBoxes.h"
#include "shell/BrowserFunctions.h"
#include "shell/BrowserPeer.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"
#include "shell/PluginStartup.h"
#include "shell/PluginStreamBase.h"

namespace npoveq::shell {
namespace {

NPNetscapeFuncs* browserFuncs = nullptr;
NPPluginFuncs* pluginFuncs = nullptr;
std::int32_t initializationCount = 0;
std::int32_t attachCount = 0;
void* moduleHandle = nullptr;
std::atomic<bool> processExiting{false};

void NoteProcessExit() { processExiting = true; }

// Registered once the process runs its main program, so the handler runs
// before the loader's own exit step, which detaches libraries still loaded.
void WatchProcessExit() { [[maybe_unused]] static const bool registered = std::atexit(NoteProcessExit) == 0; }

// The ActiveX host names itself so and hands every file over as a local
// file; it is recognised by these leading characters, case and all.
constexpr char kAsFileHostAgent[] = "AxHolder";

PluginInstanceBase* InstanceObject(NPP instance) { return static_cast<PluginInstanceBase*>(instance->pdata); }

PluginStreamBase* StreamObject(NPStream* stream) {
  return stream != nullptr ? static_cast<PluginStreamBase*>(stream->pdata) : nullptr;
}

bool IsAsFileHost(const char* userAgent) {
  return userAgent != nullptr && std::strncmp(userAgent, kAsFileHostAgent, sizeof kAsFileHostAgent - 1) == 0;
}

// Logging may itself run short of memory; then the note is lost.
void NoteEscape(const char* function, const char* what) noexcept {
  try {
    LogMessage("%s: %s\n", function, what);
  } catch (...) {
  }
}

// The browser calls in with C's conventions: nothing thrown inside may reach
// it. Running short of memory answers the function's out-of-memory value,
// any other escape its general failure value; both are logged.
template <typename Result, typename Body>
Result AtBoundary(const char* function, Result outOfMemory, Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    NoteEscape(function, "out of memory");
    return outOfMemory;
  } catch (...) {
    NoteEscape(function, "failed");
    return failed;
  }
}

template <typename Body>
void AtBoundary(const char* function, Body&& body) noexcept {
  AtBoundary(function, 0, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace

NPNetscapeFuncs* KeptBrowserFuncs() { return browserFuncs; }
NPPluginFuncs* KeptPluginFuncs() { return pluginFuncs; }
std::int32_t InitializationCount() { return initializationCount; }
std::int32_t AttachCount() { return attachCount; }
void* PluginModuleHandle() { return moduleHandle; }

bool ProcessIsExiting() { return processExiting; }

}  // namespace npoveq::shell

using namespace npoveq::shell;

extern "C" {

NPError NP_GetEntryPoints(NPPluginFuncs* funcs) noexcept {
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  funcs->newp = NPP_New;
  funcs->destroy = NPP_Destroy;
  funcs->setwindow = NPP_SetWindow;
  funcs->newstream = NPP_NewStream;
  funcs->destroystream = NPP_DestroyStream;
  funcs->asfile = NPP_StreamAsFile;
  funcs->writeready = NPP_WriteReady;
  funcs->write = NPP_Write;
  funcs->print = NPP_Print;
  funcs->event = nullptr;
  pluginFuncs = funcs;
  return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* funcs) noexcept {
  if (++initializationCount != 1) return NPERR_NO_ERROR;
  WatchProcessExit();
  // Two for the first call: the browser's own NP_Shutdown leaves the library
  // running, and the last process detach shuts it down.
  ++initializationCount;
  // A refused browser leaves the library as it was before the call, so no
  // later call takes the half-done start-up for a finished one and no
  // shutdown runs for a start-up that never ran.
  if (funcs == nullptr) {
    initializationCount = 0;
    return NPERR_INVALID_FUNCTABLE_ERROR;
  }
  if ((funcs->version >> 8) != NP_VERSION_MAJOR) {
    initializationCount = 0;
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  }
  browserFuncs = funcs;
  if ((funcs->version & 0xFF) >= NPVERS_HAS_NOTIFICATION && pluginFuncs != nullptr) {
    pluginFuncs->urlnotify = NPP_URLNotify;
    pluginFuncs->javaClass = NPP_GetJavaClass();
  }
  return NPP_Initialize();
}

NPError NP_Shutdown() noexcept {
  if (--initializationCount == 0) {
    NPP_Shutdown();
    browserFuncs = nullptr;
  }
  return NPERR_NO_ERROR;
}

NPError NPP_New(NPMIMEType, NPP instance, uint16 mode, int16 argc, char* argn[], char* argv[],
                NPSavedData*) noexcept {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PageParameters* parameters = nullptr;
  NPError result = AtBoundary("NPP_New", NPERR_OUT_OF_MEMORY_ERROR, NPERR_GENERIC_ERROR, [&] {
    parameters = new PageParameters(argc, argn, argv);
    PageParameters* given = parameters;
    // From here on the instance owns them, made or not.
    parameters = nullptr;
    PluginInstance* object = CreatePluginInstance(instance, mode, given, nullptr);
    if (object == nullptr) {
      delete given;
      return NPERR_OUT_OF_MEMORY_ERROR;
    }
    return NPERR_NO_ERROR;
  });
  if (result != NPERR_NO_ERROR) {
    delete parameters;
    // A construction that failed freed its object: the record must not
    // lead to it.
    instance->pdata = nullptr;
  }
  return result;
}

NPError NPP_Destroy(NPP instance, NPSavedData** save) noexcept {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return NPERR_INVALID_PLUGIN_ERROR;
  NPError result = AtBoundary("NPP_Destroy", NPERR_OUT_OF_MEMORY_ERROR, NPERR_GENERIC_ERROR,
                              [&] { return object->Destroy(save); });
  // Destructors do not throw: the object goes whatever Destroy answered.
  delete object;
  // The record may be handed to us again; it must not lead to the freed object.
  instance->pdata = nullptr;
  return result;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) noexcept {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return NPERR_INVALID_PLUGIN_ERROR;
  return AtBoundary("NPP_SetWindow", NPERR_OUT_OF_MEMORY_ERROR, NPERR_GENERIC_ERROR,
                    [&] { return object->SetWindow(window); });
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      uint16* stype) noexcept {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return NPERR_INVALID_PLUGIN_ERROR;
  // The stream object lives in the stream record's pdata; without a record
  // there is nowhere to keep it.
  if (stream == nullptr) return NPERR_INVALID_PARAM;
  return AtBoundary("NPP_NewStream", NPERR_OUT_OF_MEMORY_ERROR, NPERR_GENERIC_ERROR, [&] {
    BrowserPeer* peer = object->Peer();
    const char* userAgent = peer != nullptr ? peer->UserAgent() : NPN_UserAgent(instance);
    uint16 proposed = stype != nullptr ? *stype : NP_NORMAL;
    uint16 chosen = IsAsFileHost(userAgent) ? NP_ASFILE : proposed;
    PluginStreamBase* streamObject = object->NewStream(type, stream, seekable, chosen);
    if (streamObject == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
    if (stype != nullptr) *stype = streamObject->Type();
    return NPERR_NO_ERROR;
  });
}

int32 NPP_WriteReady(NPP instance, NPStream* stream) noexcept {
  PluginStreamBase* streamObject = StreamObject(stream);
  if (instance == nullptr || streamObject == nullptr) return -1;
  return AtBoundary("NPP_WriteReady", int32{-1}, int32{-1}, [&] { return streamObject->WriteReady(); });
}

int32 NPP_Write(NPP instance, NPStream* stream, int32 offset, int32 len, void* buffer) noexcept {
  PluginStreamBase* streamObject = StreamObject(stream);
  if (instance == nullptr || streamObject == nullptr) return -1;
  if (buffer == nullptr && len > 0) return -1;
  return AtBoundary("NPP_Write", int32{-1}, int32{-1},
                    [&] { return streamObject->Write(offset, len, buffer); });
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) noexcept {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginStreamBase* streamObject = StreamObject(stream);
  if (streamObject == nullptr) return NPERR_GENERIC_ERROR;
  NPError result = AtBoundary("NPP_DestroyStream", NPERR_OUT_OF_MEMORY_ERROR, NPERR_GENERIC_ERROR,
                              [&] { return streamObject->Destroy(reason); });
  delete streamObject;
  return result;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) noexcept {
  PluginStreamBase* streamObject = StreamObject(stream);
  if (instance == nullptr || streamObject == nullptr || fname == nullptr) return;
  AtBoundary("NPP_StreamAsFile", [&] { streamObject->AsFile(fname); });
}

void NPP_Print(NPP instance, NPPrint* platformPrint) noexcept {
  if (platformPrint == nullptr || instance == nullptr) return;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return;
  AtBoundary("NPP_Print", [&] { object->Print(platformPrint); });
}

void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) noexcept {
  if (instance == nullptr) return;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return;
  AtBoundary("NPP_URLNotify", [&] { object->URLNotify(url, reason, notifyData); });
}

JRIGlobalRef NPP_GetJavaClass() noexcept { return nullptr; }

NPError NPP_Initialize() noexcept {
  return AtBoundary("NPP_Initialize", NPERR_OUT_OF_MEMORY_ERROR, NPERR_GENERIC_ERROR,
                    [] { return static_cast<NPError>(PluginStartup()); });
}

NPError NPP_Shutdown() noexcept {
  AtBoundary("NPP_Shutdown", [] { PluginShutdown(); });
  return NPERR_NO_ERROR;
}

void GetNPVersions(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor) noexcept {
  int version = browserFuncs != nullptr ? browserFuncs->version : 0;
  if (pluginMajor != nullptr) *pluginMajor = NP_VERSION_MAJOR;
  if (pluginMinor != nullptr) *pluginMinor = NP_VERSION_MINOR;
  if (browserMajor != nullptr) *browserMajor = version >> 8;
  if (browserMinor != nullptr) *browserMinor = version & 0xFF;
}

int DllMain(void* instance, std::uint32_t reason, void* reserved) noexcept {
  switch (reason) {
    case kDllProcessAttach:
      ++attachCount;
      // The toolkit is not told: it registers its window class under the
      // null instance, which our user32 treats like any other.
      moduleHandle = instance;
      break;
    case kDllProcessDetach:
      // A detach at process exit comes after the exit handlers destroyed the
      // statics the shutdown uses (sockets, text views): the system reclaims.
      if (--attachCount == 0 && reserved == nullptr) NP_Shutdown();
      break;
    default:
      break;
  }
  return 1;
}

}  // extern "C"
