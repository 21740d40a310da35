// The browser peer of an instance.
#include "shell/BrowserPeer.h"

#include "shell/BrowserFunctions.h"
#include "shell/PluginEntryPoints.h"

namespace npoveq::shell {
namespace {

// From this minor version on the peer asks for notifying requests.
constexpr std::int32_t kPeerNotifyMinorVersion = 7;

}  // namespace

BrowserPeer::BrowserPeer(NPP instance) : instance(instance) {
  int browserMinor = 0;
  GetNPVersions(nullptr, nullptr, nullptr, &browserMinor);
  browserMinorVersion = browserMinor;
}

NPError BrowserPeer::GetURL(const char* url, const char* target, void* notifyData) {
  if (notifyData != nullptr && browserMinorVersion >= kPeerNotifyMinorVersion) {
    return NPN_GetURLNotify(instance, url, target, notifyData);
  }
  return NPN_GetURL(instance, url, target);
}

const char* BrowserPeer::UserAgent() { return NPN_UserAgent(instance); }

}  // namespace npoveq::shell
