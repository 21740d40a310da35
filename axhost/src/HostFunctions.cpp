// The browser function table of the control: URL requests become
// navigation or a fetch whose reply is dropped, the user agent names the
// host, memory comes from the host's heap, and everything else the plug-in
// might ask for is refused.
#include "HostFunctions.h"

#include "axhost/AxHolder.h"

#include <cstdlib>
#include <string>

namespace npoveq::axhost {
namespace {

PluginHost* HostOf(NPP instance) {
  return instance != nullptr ? static_cast<PluginHost*>(instance->ndata) : nullptr;
}

// A request without a target is fetched; one with a target navigates.
NPError RequestUrl(NPP instance, const char* url, const char* target) noexcept {
  PluginHost* host = HostOf(instance);
  if (host == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (url == nullptr) return NPERR_INVALID_URL;
  try {
    if (target != nullptr)
      host->NavigateTo(url, target);
    else
      host->FetchUrl(url);
  } catch (...) {
    try {
      host->Log(std::string("URL request failed: ") + url);
    } catch (...) {
    }
  }
  return NPERR_NO_ERROR;
}

// Posting, streams to the browser and reading back are not offered: the
// plug-in hears so instead of believing its data went somewhere.
NPError HostPostURL(NPP, const char*, const char*, uint32, const char*, NPBool) noexcept {
  return NPERR_GENERIC_ERROR;
}
NPError HostRequestRead(NPStream*, NPByteRange*) noexcept { return NPERR_GENERIC_ERROR; }
NPError HostNewStream(NPP, NPMIMEType, const char*, NPStream** stream) noexcept {
  if (stream != nullptr) *stream = nullptr;
  return NPERR_GENERIC_ERROR;
}
int32 HostWrite(NPP, NPStream*, int32, void*) noexcept { return -1; }
NPError HostDestroyStream(NPP, NPStream*, NPReason) noexcept { return NPERR_GENERIC_ERROR; }
void HostStatus(NPP, const char*) noexcept {}
uint32 HostMemFlush(uint32) noexcept { return 0; }
void HostReloadPlugins(NPBool) noexcept {}
JRIEnv* HostGetJavaEnv() noexcept { return nullptr; }
jref HostGetJavaPeer(NPP) noexcept { return nullptr; }
NPError HostPostURLNotify(NPP, const char*, const char*, uint32, const char*, NPBool, void*) noexcept {
  return NPERR_GENERIC_ERROR;
}

}  // namespace

extern "C" NPError HostGetURL(NPP instance, const char* url, const char* target) noexcept {
  return RequestUrl(instance, url, target);
}

extern "C" NPError HostGetURLNotify(NPP instance, const char* url, const char* target, void*) noexcept {
  // No notification ever follows.
  return RequestUrl(instance, url, target);
}

extern "C" const char* HostUserAgent(NPP) noexcept { return kUserAgent; }

extern "C" void* HostMemAlloc(uint32 size) noexcept {
  // The size travels as a signed number on the other side: one with the top
  // bit set is a negative request and gets nothing.
  if (size == 0 || size > 0x7FFFFFFFu) return nullptr;
  return std::calloc(1, size);
}

extern "C" void HostMemFree(void* block) noexcept { std::free(block); }

void FillBrowserFunctions(NPNetscapeFuncs* table) {
  *table = NPNetscapeFuncs{};
  table->version = kBrowserVersion;
  table->geturl = HostGetURL;
  table->posturl = HostPostURL;
  table->requestread = HostRequestRead;
  table->newstream = HostNewStream;
  table->write = HostWrite;
  table->destroystream = HostDestroyStream;
  table->status = HostStatus;
  table->uagent = HostUserAgent;
  table->memalloc = HostMemAlloc;
  table->memfree = HostMemFree;
  table->memflush = HostMemFlush;
  table->reloadplugins = HostReloadPlugins;
  table->getJavaEnv = HostGetJavaEnv;
  table->getJavaPeer = HostGetJavaPeer;
  table->geturlnotify = HostGetURLNotify;
  table->posturlnotify = HostPostURLNotify;
}

}  // namespace npoveq::axhost
