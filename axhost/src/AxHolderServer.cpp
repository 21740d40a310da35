// The control library's server: its one control class, registered with
// the ActiveX framework's control keys, and the four entry points a COM
// server exports.
#include "ActiveFormX.h"

#include "axhost/AxHolder.h"

namespace npoveq::axhost {
namespace {

com::ComServer& Server() {
  static com::ComServer server;
  static bool classAdded = false;
  if (!classAdded) {
    classAdded = true;
    com::ComClass form;
    form.clsid = kActiveFormXClass;
    form.progId = kProgId;
    form.description = kControlDescription;
    form.threadingModel = u"Apartment";
    form.control = true;
    form.miscStatus = kMiscStatus;
    form.toolboxBitmap = kToolboxBitmap;
    form.typeLibrary = kActiveFormProj1Library;
    form.create = [](com::ComServer& server, REFIID riid, void** object) {
      return com::CreateComObject<TActiveFormX>(riid, object, server);
    };
    server.AddClass(form);
  }
  return server;
}

}  // namespace
}  // namespace npoveq::axhost

using npoveq::axhost::Server;

#define AXHOLDER_EXPORT extern "C" __attribute__((visibility("default")))

// Nothing may escape into the container: a failure inside answers E_FAIL.
AXHOLDER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) noexcept {
  try {
    return Server().GetClassObject(clsid, riid, object);
  } catch (...) {
    return E_FAIL;
  }
}
AXHOLDER_EXPORT HRESULT DllCanUnloadNow() noexcept {
  try {
    return Server().CanUnloadNow();
  } catch (...) {
    return S_FALSE;
  }
}
AXHOLDER_EXPORT HRESULT DllRegisterServer() noexcept {
  try {
    return Server().RegisterServer();
  } catch (...) {
    return E_FAIL;
  }
}
AXHOLDER_EXPORT HRESULT DllUnregisterServer() noexcept {
  try {
    return Server().UnregisterServer();
  } catch (...) {
    return E_FAIL;
  }
}
