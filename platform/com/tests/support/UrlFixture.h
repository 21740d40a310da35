// What the URL download and WinInet tests share: a fresh sandbox, short
// socket timeouts put back afterwards, a status callback that records what
// it hears, a client site whose page has an address, and a look into the
// cache folder.
#pragma once

#include "support/SandboxFixture.h"

#include "com/ComObject.h"
#include "com/ExDisp.h"
#include "com/Sandbox.h"
#include "com/UrlMon.h"
#include "npapi/testing/TestHttpServer.h"
#include "win32/LayerConfig.h"
#include "win32/WinReg.h"
#include "win32/testing/LayerTesting.h"

#include <filesystem>
#include <string>
#include <vector>

namespace npoveq::com {

using npapi::testing::ScriptedReply;
using npapi::testing::TestHttpServer;

// Adds one teardown step to the sandbox fixture; everything else here is static helpers and helper
// classes that tests call or build directly.
class UrlFixture : public SandboxFixture {
 protected:
  void TearDown() override {
    // The socket timeout goes back to 0 before the base teardown resets the layers and removes the
    // folder, so a short timeout set by one test does not carry into the next.
    win32::testing::SetSocketTimeout(0);
    SandboxFixture::TearDown();
  }

  static std::string Url(const TestHttpServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
  }
  // A complete reply with the usual reason phrase for the status; Raw below sends its bytes
  // exactly as given, for replies the helper would not build.
  static ScriptedReply Reply(int status, const std::string& body) {
    return ScriptedReply{TestHttpServer::Reply(status, body, TestHttpServer::ReasonPhrase(status))};
  }
  static ScriptedReply Raw(const std::string& bytes) { return ScriptedReply{bytes}; }

  /// Writes the proxy settings the platform is configured with.
  static void SetInternetSettings(bool enable, const std::u16string& server,
                                  const std::u16string& bypass = u"") {
    // The key is created when absent; a failed ASSERT_EQ returns from this function before any
    // value is written.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                        0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // ProxyEnable is stored as a four-byte DWORD holding 1 or 0.
    DWORD on = enable ? 1 : 0;
    RegSetValueExW(key, u"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    // Both strings are REG_SZ, and the byte count includes the terminating null at two bytes per
    // char16_t, e.g. an 8-character server gives 18 bytes; an empty bypass writes only the
    // terminator.
    for (const auto& [name, text] : {std::pair{u"ProxyServer", server}, std::pair{u"ProxyOverride", bypass}})
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     DWORD((text.size() + 1) * 2));
    RegCloseKey(key);
  }

  /// The names of the files in the cache folder.
  static std::vector<std::string> CacheFiles() {
    std::vector<std::string> names;
    // With the error_code overload a missing or unreadable cache folder throws nothing and the
    // loop sees no entries, so the result is an empty list.
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(win32::NativePath(kCacheFolder), code))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

/// An IBindStatusCallback that records each OnProgress and can stop the
/// download at a status.
class ProgressRecorder final : public RefCounted, public IBindStatusCallback {
 public:
  // The four arguments of one OnProgress call; a null text is kept as an empty string.
  struct Call {
    ULONG progress;
    ULONG progressMax;
    ULONG status;
    std::u16string text;
  };
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return Unexpected("OnStartBinding"); }
  // Every member but OnProgress records its name in unexpected and answers E_NOTIMPL, so a test
  // can check that list stays empty.
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return Unexpected("GetPriority"); }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return Unexpected("OnLowResource"); }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG status,
                                       LPCWSTR text) override {
    calls.push_back({progress, progressMax, status, text ? text : u""});
    // E_ABORT is answered only when status equals abortAt; every other call answers S_OK.
    return status == abortAt ? E_ABORT : S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return Unexpected("OnStopBinding"); }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return Unexpected("GetBindInfo"); }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override {
    return Unexpected("OnDataAvailable");
  }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override {
    return Unexpected("OnObjectAvailable");
  }

  // Collapses runs of the same status, e.g. calls with statuses 1, 5, 5, 6, 5 give {1, 5, 6, 5}; a
  // status that comes back later is listed again.
  std::vector<ULONG> Statuses() const {
    std::vector<ULONG> statuses;
    for (const Call& call : calls)
      if (statuses.empty() || statuses.back() != call.status) statuses.push_back(call.status);
    return statuses;
  }

  std::vector<Call> calls;
  std::vector<std::string> unexpected;
  ULONG abortAt = 0;

 private:
  // IUnknown and IBindStatusCallback answer with the same pointer, so both queries give one
  // identity.
  void* FindInterface(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
      return static_cast<IBindStatusCallback*>(this);
    return nullptr;
  }
  HRESULT Unexpected(const char* name) {
    unexpected.push_back(name);
    return E_NOTIMPL;
  }
};

/// A client site whose service provider gives the page's browser, which
/// knows the page's address.
class PageSite final : public RefCounted, public IServiceProvider, public IWebBrowserApp {
 public:
  explicit PageSite(std::u16string pageUrl) : pageUrl(std::move(pageUrl)) {}
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** object) override {
    *object = nullptr;
    // object is nulled first so every failing path leaves it null; any service but
    // SID_SWebBrowserApp is refused, and the rest goes through this object's own interface lookup.
    if (service != SID_SWebBrowserApp) return E_NOINTERFACE;
    return QueryInterfaceImpl(riid, object);
  }
  // Only get_LocationURL does work; the IDispatch members all answer E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* url) override {
    Bstr text(pageUrl);
    *url = text.Detach();
    return S_OK;
  }

 private:
  void* FindInterface(REFIID riid) override {
    // IUnknown resolves through the IServiceProvider base, and IDispatch through IWebBrowserApp.
    if (riid == IID_IUnknown || riid == IID_IServiceProvider) return static_cast<IServiceProvider*>(this);
    if (riid == IID_IWebBrowserApp || riid == IID_IDispatch) return static_cast<IWebBrowserApp*>(this);
    return nullptr;
  }
  std::u16string pageUrl;
};

}  // namespace npoveq::com
