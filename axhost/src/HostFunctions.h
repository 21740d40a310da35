// The browser's side of the plug-in interface as the control offers it: the
// function table handed to NP_Initialize, and what the control does for
// each entry (the PluginHost interface, reached through the instance's
// browser data).
#pragma once

#include "npapi/NPAPI.h"

#include <string_view>

namespace npoveq::axhost {

/// What the table's entries need of the control that hosts the instance.
class PluginHost {
 public:
  /// Opens url in the page's browser, in the frame target.
  virtual void NavigateTo(const char* url, const char* target) = 0;
  /// Requests url and reads the reply to its end, dropping it.
  virtual void FetchUrl(const char* url) = 0;
  /// A line for the debug log.
  virtual void Log(std::string_view text) = 0;

 protected:
  ~PluginHost() = default;
};

/// The instance's browser data for host.
inline void* InstanceData(PluginHost* host) { return host; }

/// Fills table: version 0.9 (size left 0) and the sixteen entries; the
/// entries past them stay null.
void FillBrowserFunctions(NPNetscapeFuncs* table);

// The entries, exposed for the tests. None lets anything escape.
extern "C" {
NPError HostGetURL(NPP instance, const char* url, const char* target) noexcept;
NPError HostGetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) noexcept;
const char* HostUserAgent(NPP instance) noexcept;
void* HostMemAlloc(uint32 size) noexcept;
void HostMemFree(void* block) noexcept;
}

}  // namespace npoveq::axhost
