// The browser peer of an instance: the instance's way of calling the
// browser, knowing the browser's minor interface version.
#pragma once

#include <cstdint>

#include "npapi/NPAPI.h"
#include "shell/BrowserMemory.h"

namespace npoveq::shell {

class BrowserPeer : public BrowserMemoryObject {
 public:
  /// Keeps the instance record and the browser's minor version as it stands
  /// now (GetNPVersions).
  explicit BrowserPeer(NPP instance);

  /// Asks the browser to fetch url into target. With notify data and a
  /// browser of minor version 7 or more, a notifying request (which the
  /// wrapper refuses with 8 below minor 9); otherwise the plain request.
  NPError GetURL(const char* url, const char* target, void* notifyData);

  /// The browser's user-agent text (null when the browser gives none).
  const char* UserAgent();

  NPP Instance() const { return instance; }
  std::int32_t BrowserMinorVersion() const { return browserMinorVersion; }

 private:
  NPP instance;
  std::int32_t browserMinorVersion;
};

}  // namespace npoveq::shell
