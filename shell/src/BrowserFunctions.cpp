// The browser wrappers over the kept browser function table.
#include "shell/BrowserFunctions.h"

#include "EntryPointState.h"

using npoveq::shell::KeptBrowserFuncs;

namespace {

// The low byte of the table's version field is the browser's minor version. NPN_GetURLNotify
// compares it with NPVERS_HAS_NOTIFICATION.
int BrowserMinorVersion(const NPNetscapeFuncs* funcs) { return funcs->version & 0xFF; }

}  // namespace

extern "C" {

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
  NPNetscapeFuncs* funcs = KeptBrowserFuncs();
  // With no kept table or an empty slot, the call answers the table error instead of calling
  // through null.
  if (funcs == nullptr || funcs->geturl == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  return funcs->geturl(instance, url, target);
}

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) {
  NPNetscapeFuncs* funcs = KeptBrowserFuncs();
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The version is checked before the slot. An older browser gets the version error even when its
  // table has a geturlnotify entry.
  if (BrowserMinorVersion(funcs) < NPVERS_HAS_NOTIFICATION) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (funcs->geturlnotify == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  return funcs->geturlnotify(instance, url, target, notifyData);
}

const char* NPN_UserAgent(NPP instance) {
  NPNetscapeFuncs* funcs = KeptBrowserFuncs();
  if (funcs == nullptr || funcs->uagent == nullptr) return nullptr;
  return funcs->uagent(instance);
}

void NPN_Status(NPP instance, const char* message) {
  NPNetscapeFuncs* funcs = KeptBrowserFuncs();
  // A null message is dropped here and never handed to the browser.
  if (funcs == nullptr || funcs->status == nullptr || message == nullptr) return;
  funcs->status(instance, message);
}

// Without a table this answers null, so callers see it the same way as a shortage of browser
// memory.
void* NPN_MemAlloc(uint32 size) {
  NPNetscapeFuncs* funcs = KeptBrowserFuncs();
  if (funcs == nullptr || funcs->memalloc == nullptr) return nullptr;
  return funcs->memalloc(size);
}

void NPN_MemFree(void* block) {
  // A null block returns before the table is looked up.
  if (block == nullptr) return;
  NPNetscapeFuncs* funcs = KeptBrowserFuncs();
  if (funcs == nullptr || funcs->memfree == nullptr) return;
  funcs->memfree(block);
}

}  // extern "C"
