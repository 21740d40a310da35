// The system's plug-in instance.
#include "shell/PluginInstance.h"

#include <strings.h>
#include <cstdint>
#include <cstring>
#include <new>

#include "shell/BrowserFunctions.h"
#include "shell/DataBuffer.h"
#include "shell/DeliveryHooks.h"
#include "shell/HttpConnection.h"
#include "shell/NetStatus.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginStream.h"
#include "shell/StreamRouter.h"
#include "shell/TestPost.h"

namespace npoveq::shell {
namespace {

constexpr char kHttpPrefix[] = "http://";

bool ContainsNoCase(const char* text, const char* part) {
  std::size_t partLength = std::strlen(part);
  for (; *text != '\0'; ++text) {
    if (strncasecmp(text, part, partLength) == 0) return true;
  }
  return false;
}

}  // namespace

// The router and the status use `nothrow` and may be null, while the buffer set uses a throwing
// `new`. Each stream is handed this router, which the instance owns.
PluginInstance::PluginInstance(NPP instance, uint16 mode, PageParameters* parameters)
    : PluginInstanceBase(instance, mode, parameters),
      router(new (std::nothrow) shell::StreamRouter(this)),
      dataBuffers(new DataBufferSet),
      status(new (std::nothrow) NetStatus) {}

// The base URL lives in browser memory, so it goes back through `NPN_MemFree` and not through
// `delete`.
PluginInstance::~PluginInstance() {
  delete router;
  delete dataBuffers;
  delete status;
  NPN_MemFree(baseUrl);
}

NPError PluginInstance::Destroy(NPSavedData**) { return NPERR_NO_ERROR; }

void PluginInstance::URLNotify(const char*, NPReason, void*) {
  // Only completions lower the count, so a completion nobody asked for
  // takes it below zero and opens nothing.
  if (--outstandingNotifies != 0) return;
  StartDocument();
}

// Every stream shares the instance's router without owning it, and the router is deleted with the
// instance.
PluginStreamBase* PluginInstance::NewStream(NPMIMEType type, NPStream* stream, NPBool seekable,
                                            uint16 streamType) {
  return new PluginStream(this, router, type, stream, seekable, streamType);
}

// An installed test hook supplies the window object. Otherwise a failed `nothrow` allocation
// returns null, which the base `SetWindow` reports as out of memory. The result is also kept in
// `window` for printing.
PluginWindow* PluginInstance::CreateWindowObject() {
  TestWindowFactoryHook factory = GetTestWindowFactoryHook();
  window = factory != nullptr ? factory(this) : new (std::nothrow) PluginHostWindow(this);
  return window;
}

// The platform print record is taken as the printer's device context. The base `Print` has already
// turned away a null print record.
void PluginInstance::PrintEmbedded(NPEmbedPrint* print) {
  if (window != nullptr) window->DrawScaled(print, print->platformPrint);
}

DataBuffer* PluginInstance::DataBuffers() const {
  return dataBuffers != nullptr ? dataBuffers->Root() : nullptr;
}

const char* PluginInstance::TestPost() { return shell::TestPost(this); }

UnicodeString& PluginInstance::ProxyHost(UnicodeString& host) const { return shell::ProxyHost(host); }

UnicodeString& PluginInstance::UserAgentText(UnicodeString& text) const { return shell::UserAgentText(text); }

// Reached from the URL notifications, from finished streams and from the first paint. It answers
// false while no window object exists.
bool PluginInstance::StartDocument() { return windowObject != nullptr && windowObject->OpenDocument(); }

// Takes ownership of `text`, which may be null, and frees the previous URL first, so a null leaves
// no base URL.
void PluginInstance::ReplaceBaseUrl(char* text) {
  NPN_MemFree(baseUrl);
  baseUrl = text;
}

void PluginInstance::SetServerUrl(const char* text) {
  if (text == nullptr) return;
  if (ContainsNoCase(text, kHttpPrefix)) {
    ReplaceBaseUrl(CopyToBrowserMemory(text));
    return;
  }
  std::size_t prefixLength = sizeof kHttpPrefix - 1;
  std::size_t textLength = std::strlen(text);
  char* url = nullptr;
  // The prefix is 7 characters, so the length check keeps 7 + length + 1 inside `NPN_MemAlloc`'s
  // 32-bit size. If the check fails or the allocation fails, `url` stays null and the base URL is
  // cleared.
  if (textLength < UINT32_MAX - prefixLength) {
    url = static_cast<char*>(NPN_MemAlloc(static_cast<uint32>(prefixLength + textLength + 1)));
  }
  if (url != nullptr) {
    std::memcpy(url, kHttpPrefix, prefixLength);
    std::memcpy(url + prefixLength, text, textLength + 1);
  }
  ReplaceBaseUrl(url);
}

// Keeps everything up to and including the last slash or backslash, so "C:\docs\a.xml" keeps
// "C:\docs\". A path without any separator leaves `keep` at 0.
void PluginInstance::SetBaseFromPath(const char* path) {
  if (path == nullptr) return;
  std::size_t keep = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/' || path[i] == '\\') keep = i + 1;
  }
  ReplaceBaseUrl(CopyToBrowserMemory(path, keep));
}

// Saved data is ignored, and a failed allocation throws instead of returning null.
PluginInstance* CreatePluginInstance(NPP instance, uint16 mode, PageParameters* parameters, NPSavedData*) {
  return new PluginInstance(instance, mode, parameters);
}

}  // namespace npoveq::shell
