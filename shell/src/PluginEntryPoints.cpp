// The exported entry points, the plug-in functions and the entry routine.
#include "shell/PluginEntryPoints.h"

#include <cstring>

#include "EntryPointState.h"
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

}  // namespace

NPNetscapeFuncs* KeptBrowserFuncs() { return browserFuncs; }
NPPluginFuncs* KeptPluginFuncs() { return pluginFuncs; }
std::int32_t InitializationCount() { return initializationCount; }
std::int32_t AttachCount() { return attachCount; }
void* PluginModuleHandle() { return moduleHandle; }

}  // namespace npoveq::shell

using namespace npoveq::shell;

extern "C" {

NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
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

NPError NP_Initialize(NPNetscapeFuncs* funcs) {
  if (++initializationCount != 1) return NPERR_NO_ERROR;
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

NPError NP_Shutdown() {
  if (--initializationCount == 0) {
    NPP_Shutdown();
    browserFuncs = nullptr;
  }
  return NPERR_NO_ERROR;
}

NPError NPP_New(NPMIMEType, NPP instance, uint16 mode, int16 argc, char* argn[], char* argv[], NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  auto* parameters = new PageParameters(argc, argn, argv);
  PluginInstance* object = CreatePluginInstance(instance, mode, parameters, nullptr);
  if (object == nullptr) {
    delete parameters;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** save) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return NPERR_INVALID_PLUGIN_ERROR;
  NPError result = object->Destroy(save);
  delete object;
  // The record may be handed to us again; it must not lead to the freed object.
  instance->pdata = nullptr;
  return result;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return NPERR_INVALID_PLUGIN_ERROR;
  return object->SetWindow(window);
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16* stype) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return NPERR_INVALID_PLUGIN_ERROR;
  // The stream object lives in the stream record's pdata; without a record
  // there is nowhere to keep it.
  if (stream == nullptr) return NPERR_INVALID_PARAM;
  BrowserPeer* peer = object->Peer();
  const char* userAgent = peer != nullptr ? peer->UserAgent() : NPN_UserAgent(instance);
  uint16 proposed = stype != nullptr ? *stype : NP_NORMAL;
  uint16 chosen = IsAsFileHost(userAgent) ? NP_ASFILE : proposed;
  PluginStreamBase* streamObject = object->NewStream(type, stream, seekable, chosen);
  if (streamObject == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  if (stype != nullptr) *stype = streamObject->Type();
  return NPERR_NO_ERROR;
}

int32 NPP_WriteReady(NPP instance, NPStream* stream) {
  PluginStreamBase* streamObject = StreamObject(stream);
  if (instance == nullptr || streamObject == nullptr) return -1;
  return streamObject->WriteReady();
}

int32 NPP_Write(NPP instance, NPStream* stream, int32 offset, int32 len, void* buffer) {
  PluginStreamBase* streamObject = StreamObject(stream);
  if (instance == nullptr || streamObject == nullptr) return -1;
  if (buffer == nullptr && len > 0) return -1;
  return streamObject->Write(offset, len, buffer);
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginStreamBase* streamObject = StreamObject(stream);
  if (streamObject == nullptr) return NPERR_GENERIC_ERROR;
  NPError result = streamObject->Destroy(reason);
  delete streamObject;
  return result;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
  PluginStreamBase* streamObject = StreamObject(stream);
  if (instance == nullptr || streamObject == nullptr || fname == nullptr) return;
  streamObject->AsFile(fname);
}

void NPP_Print(NPP instance, NPPrint* platformPrint) {
  if (platformPrint == nullptr || instance == nullptr) return;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return;
  object->Print(platformPrint);
}

void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
  if (instance == nullptr) return;
  PluginInstanceBase* object = InstanceObject(instance);
  if (object == nullptr) return;
  object->URLNotify(url, reason, notifyData);
}

JRIGlobalRef NPP_GetJavaClass() { return nullptr; }

NPError NPP_Initialize() { return static_cast<NPError>(PluginStartup()); }

NPError NPP_Shutdown() {
  PluginShutdown();
  return NPERR_NO_ERROR;
}

void GetNPVersions(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor) {
  int version = browserFuncs != nullptr ? browserFuncs->version : 0;
  if (pluginMajor != nullptr) *pluginMajor = NP_VERSION_MAJOR;
  if (pluginMinor != nullptr) *pluginMinor = NP_VERSION_MINOR;
  if (browserMajor != nullptr) *browserMajor = version >> 8;
  if (browserMinor != nullptr) *browserMinor = version & 0xFF;
}

int DllMain(void* instance, std::uint32_t reason, void*) {
  switch (reason) {
    case kDllProcessAttach:
      ++attachCount;
      // The toolkit is not told: it registers its window class under the
      // null instance, which our user32 treats like any other.
      moduleHandle = instance;
      break;
    case kDllProcessDetach:
      if (--attachCount == 0) NP_Shutdown();
      break;
    default:
      break;
  }
  return 1;
}

}  // extern "C"
