// The browser side of the plug-in interface in the stand-in.
#include "npapi/Browser.h"

#include <cassert>
#include <cstdlib>

namespace npoveq::npapi {
namespace {

Browser* current = nullptr;

std::string Text(const char* text) { return text != nullptr ? text : ""; }

UrlRequest MakeRequest(UrlRequest::Kind kind, NPP instance, const char* url, const char* target,
                       void* notifyData) {
  UrlRequest request;
  request.kind = kind;
  request.instance = instance;
  request.url = Text(url);
  request.target = Text(target);
  request.hasTarget = target != nullptr;
  request.notifyData = notifyData;
  return request;
}

// Shared by both post entries. When file is nonzero, buf is read as a NUL-terminated string and
// len is not used. Otherwise exactly len bytes become the body, so a body may hold NUL bytes.
NPError PostRequest(UrlRequest::Kind kind, NPP instance, const char* url, const char* window, uint32 len,
                    const char* buf, NPBool file, void* notifyData) {
  if (current == nullptr) return NPERR_GENERIC_ERROR;
  UrlRequest request = MakeRequest(kind, instance, url, window, notifyData);
  request.postsFile = file != 0;
  if (buf != nullptr) request.body = file != 0 ? std::string(buf) : std::string(buf, len);
  return current->Request(std::move(request));
}

extern "C" {

NPError BrowserGetURL(NPP instance, const char* url, const char* window) {
  if (current == nullptr) return NPERR_GENERIC_ERROR;
  return current->Request(MakeRequest(UrlRequest::Kind::Get, instance, url, window, nullptr));
}

NPError BrowserGetURLNotify(NPP instance, const char* url, const char* window, void* notifyData) {
  if (current == nullptr) return NPERR_GENERIC_ERROR;
  return current->Request(MakeRequest(UrlRequest::Kind::GetNotify, instance, url, window, notifyData));
}

NPError BrowserPostURL(NPP instance, const char* url, const char* window, uint32 len, const char* buf,
                       NPBool file) {
  return PostRequest(UrlRequest::Kind::Post, instance, url, window, len, buf, file, nullptr);
}

NPError BrowserPostURLNotify(NPP instance, const char* url, const char* window, uint32 len, const char* buf,
                             NPBool file, void* notifyData) {
  return PostRequest(UrlRequest::Kind::PostNotify, instance, url, window, len, buf, file, notifyData);
}

// Byte-range reads are always refused, because no stream the browser makes is seekable.
NPError BrowserRequestRead(NPStream*, NPByteRange*) { return NPERR_STREAM_NOT_SEEKABLE; }

// Streams from the plug-in to the browser are not taken.
NPError BrowserNewStream(NPP, NPMIMEType, const char*, NPStream**) { return NPERR_GENERIC_ERROR; }
int32 BrowserWrite(NPP, NPStream*, int32, void*) { return -1; }
NPError BrowserDestroyStream(NPP, NPStream*, NPReason) { return NPERR_GENERIC_ERROR; }

void BrowserStatus(NPP, const char* message) {
  if (current != nullptr) current->Status(message);
}

const char* BrowserUserAgent(NPP) { return current != nullptr ? current->UserAgent().c_str() : nullptr; }

void* BrowserMemAlloc(uint32 size) { return current != nullptr ? current->Allocate(size) : nullptr; }

void BrowserMemFree(void* block) {
  if (current != nullptr) current->Free(block);
}

// Stubs: nothing is flushed, plug-ins are not reloaded, there is no Java environment, no variable
// is read or set, and the drawing calls do nothing.
uint32 BrowserMemFlush(uint32) { return 0; }
void BrowserReloadPlugins(NPBool) {}
JRIEnv* BrowserGetJavaEnv() { return nullptr; }
jref BrowserGetJavaPeer(NPP) { return nullptr; }
NPError BrowserGetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }
NPError BrowserSetValue(NPP, NPPVariable, void*) { return NPERR_GENERIC_ERROR; }
void BrowserInvalidateRect(NPP, NPRect*) {}
void BrowserInvalidateRegion(NPP, NPRegion) {}
void BrowserForceRedraw(NPP) {}

}  // extern "C"
}  // namespace

// Fills the function table with the entry points above and stamps it with its size and
// kDefaultVersion, which the plug-in reads during NP_Initialize.
Browser::Browser() {
  assert(current == nullptr && "one browser per process");
  current = this;
  functions.size = sizeof functions;
  functions.version = kDefaultVersion;
  functions.geturl = BrowserGetURL;
  functions.posturl = BrowserPostURL;
  functions.requestread = BrowserRequestRead;
  functions.newstream = BrowserNewStream;
  functions.write = BrowserWrite;
  functions.destroystream = BrowserDestroyStream;
  functions.status = BrowserStatus;
  functions.uagent = BrowserUserAgent;
  functions.memalloc = BrowserMemAlloc;
  functions.memfree = BrowserMemFree;
  functions.memflush = BrowserMemFlush;
  functions.reloadplugins = BrowserReloadPlugins;
  functions.getJavaEnv = BrowserGetJavaEnv;
  functions.getJavaPeer = BrowserGetJavaPeer;
  functions.geturlnotify = BrowserGetURLNotify;
  functions.posturlnotify = BrowserPostURLNotify;
  functions.getvalue = BrowserGetValue;
  functions.setvalue = BrowserSetValue;
  functions.invalidaterect = BrowserInvalidateRect;
  functions.invalidateregion = BrowserInvalidateRegion;
  functions.forceredraw = BrowserForceRedraw;
}

Browser::~Browser() {
  // Blocks the plug-in never freed are released here; current is cleared only while it still
  // points at this browser.
  for (auto& [block, size] : blocks) std::free(block);
  if (current == this) current = nullptr;
}

Browser* Browser::Current() { return current; }

// Arms a countdown: the next successes allocations succeed, then one fails, and with all set every
// later one fails until StopFailingAllocations. For example, after FailAllocationsAfter(2, false),
// calls 1 and 2 succeed, call 3 returns null, and call 4 succeeds again.
void Browser::FailAllocationsAfter(std::size_t successes, bool all) {
  failing = true;
  failAll = all;
  successesLeft = successes;
}

void Browser::StopFailingAllocations() { failing = false; }

void* Browser::Allocate(uint32 size) {
  if (failing) {
    if (successesLeft == 0) {
      ++failedAllocations;
      if (!failAll) failing = false;
      return nullptr;
    }
    --successesLeft;
  }
  // A block of at least one byte, so every success is a distinct pointer.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) {
    ++failedAllocations;
    return nullptr;
  }
  ++allocations;
  // The block is recorded with the size asked for, so a zero-byte request adds one outstanding
  // block but no bytes.
  blocks.emplace(block, size);
  outstandingBytes += size;
  return block;
}

void Browser::Free(void* block) {
  if (block == nullptr) return;
  auto found = blocks.find(block);
  // A pointer Allocate never handed out, or one already freed, only counts as a bad free and is
  // never passed to free.
  if (found == blocks.end()) {
    ++badFrees;
    return;
  }
  outstandingBytes -= found->second;
  blocks.erase(found);
  std::free(block);
}

// Every request is kept for the player to answer later, and the plug-in gets the preset urlResult
// whatever the URL is.
NPError Browser::Request(UrlRequest request) {
  requests.push_back(std::move(request));
  return urlResult;
}

}  // namespace npoveq::npapi
