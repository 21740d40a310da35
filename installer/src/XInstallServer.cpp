// The installer's server: the automation object TOrvantaXInstall with its
// site, and the four entry points a COM server exports.
#include "installer/XInstall.h"

#include "com/ActiveForm.h"
#include "com/ComObject.h"
#include "com/ExDisp.h"
#include "com/OleAuto.h"
#include "com/OleControls.h"
#include "win32/LayerConfig.h"

namespace npoveq::installer {
namespace {

/// The address of the page that holds the site, through its browser.
std::string SitePageUrl(IUnknown* site) {
  if (site == nullptr) return {};
  com::ComPtr<IServiceProvider> provider;
  if (FAILED(site->QueryInterface(IID_IServiceProvider, provider.PutVoid())) || !provider) return {};
  com::ComPtr<IWebBrowserApp> browser;
  if (FAILED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowserApp, browser.PutVoid())) || !browser)
    return {};
  BSTR url = nullptr;
  if (FAILED(browser->get_LocationURL(&url))) return {};
  std::string text = win32::ToUtf8(com::BstrText(url));
  SysFreeString(url);
  return text;
}

class TOrvantaXInstall : public com::TAutoObject, public IObjectWithSite {
 public:
  explicit TOrvantaXInstall(com::ComServer& server) : TAutoObject(&server) {
    Members().AddMethod(u"DoInstall", kDispDoInstall, {}, VT_EMPTY,
                        [this](com::DispatchArgs&, VARIANT*) { return DoInstallFromPage(); });
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return QueryInterfaceImpl(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  HRESULT Initialize() override {
    State().logMajor = 1;
    State().logMinor = 6;
    return S_OK;
  }

  // The object is made before its site is given; the installation that
  // creation starts runs once the page it belongs to is known.
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* newSite) override {
    site = com::ComPtr<IUnknown>(newSite);
    if (newSite != nullptr && !creationInstallDone) {
      creationInstallDone = true;
      DoInstallFromPage();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!site) return E_FAIL;
    return site->QueryInterface(riid, object);
  }

 protected:
  void* FindInterface(REFIID riid) override {
    if (riid == IID_IObjectWithSite) return static_cast<IObjectWithSite*>(this);
    if (riid == kIOrvantaXInstall) return static_cast<IDispatch*>(this);
    return TAutoObject::FindInterface(riid);
  }
  void BeforeDestruction() override { site.Reset(); }

 private:
  // Only a page whose origin the settings name may install.
  HRESULT DoInstallFromPage() {
    if (!IsTrustedPage(SitePageUrl(site.Get()))) return E_ACCESSDENIED;
    try {
      return installer::DoInstall();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

  com::ComPtr<IUnknown> site;
  bool creationInstallDone = false;
};

com::ComServer& Server() {
  static com::ComServer server;
  static bool classAdded = false;
  if (!classAdded) {
    classAdded = true;
    com::ComClass entry;
    entry.clsid = kOrvantaXInstallClass;
    entry.progId = kProgId;
    entry.description = kDescription;
    entry.threadingModel = u"Apartment";
    entry.typeLibrary = kOrvantaXInstallProjLibrary;
    entry.create = [](com::ComServer& server, REFIID riid, void** object) {
      return com::CreateComObject<TOrvantaXInstall>(riid, object, server);
    };
    server.AddClass(entry);
  }
  return server;
}

}  // namespace
}  // namespace npoveq::installer

using npoveq::installer::Server;

#define XINSTALL_EXPORT extern "C" __attribute__((visibility("default")))

// Nothing may escape into the container: a failure inside answers E_FAIL.
XINSTALL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) noexcept {
  try {
    return Server().GetClassObject(clsid, riid, object);
  } catch (...) {
    return E_FAIL;
  }
}
XINSTALL_EXPORT HRESULT DllCanUnloadNow() noexcept {
  try {
    return Server().CanUnloadNow();
  } catch (...) {
    return S_FALSE;
  }
}
XINSTALL_EXPORT HRESULT DllRegisterServer() noexcept {
  try {
    return Server().RegisterServer();
  } catch (...) {
    return E_FAIL;
  }
}
XINSTALL_EXPORT HRESULT DllUnregisterServer() noexcept {
  try {
    return Server().UnregisterServer();
  } catch (...) {
    return E_FAIL;
  }
}
