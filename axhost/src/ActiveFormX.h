// TActiveFormX, the host control: an ActiveX form whose client panel holds
// the window of one plug-in instance. It reads the page's parameters from
// the property bag, loads the plug-in library that takes the page's MIME
// type from the browser's plug-in folder, hands it the browser function
// table, creates the instance, downloads the source file into the cache
// and gives it to the instance as a file, keeps the instance's window
// sized with the control, and shuts the plug-in down when it goes.
#pragma once

#include "HostFunctions.h"

#include "com/ActiveForm.h"
#include "com/UrlMon.h"
#include "com/WinInet.h"
#include "npapi/NPAPI.h"

#include <string>
#include <string_view>
#include <vector>

namespace npoveq::axhost {

/// The panel the plug-in's window lives in: it wants the special keys, so
/// arrows and Tab reach the plug-in.
class TPlugPanel : public com::TPanel {
 public:
  using TPanel::TPanel;

 protected:
  void WndProc(com::TMessage& message) override;
};

/// The About box: a picture button, the control's name, a description and OK.
class TActiveFormXAbout : public com::TForm {
 public:
  TActiveFormXAbout();

 private:
  com::TButton picture;
  com::TLabel name;
  com::TLabel description;
  com::TButton ok;
};

class TActiveFormX : public com::TActiveForm, public IBindStatusCallback, public PluginHost {
 public:
  explicit TActiveFormX(com::ComServer& server);
  ~TActiveFormX() override;
  NPOVEQ_COM_UNKNOWN

  HRESULT Initialize() override;

  // IBindStatusCallback: only the progress is heard (and logged).
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override;
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                       LPCWSTR statusText) override;
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format,
                                            STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID riid, IUnknown* object) override;

  // Parameter lists: names and values in bag order.
  void AddParam(std::string name, std::string value);
  /// The value of the first parameter named name (any case); empty when none.
  std::string GetParam(std::string_view name) const;
  int ParamCount() const { return static_cast<int>(paramNames.size()); }
  /// C texts of the names and values, valid while the lists live.
  void ParamNames(std::vector<char*>& argn);
  void ParamValues(std::vector<char*>& argv);

  // PluginHost.
  void NavigateTo(const char* url, const char* target) override;
  void FetchUrl(const char* url) override;
  void Log(std::string_view text) override;

  /// The URL of the page that holds the control; empty without a browser.
  std::string ContainerUrl();
  /// url as it is when it begins with "http", else combined with the page's
  /// URL; empty when it cannot be combined.
  std::string AbsoluteUrl(const std::string& url);

 protected:
  void* FindInterface(REFIID riid) override;
  void WndProc(com::TMessage& message) override;
  void Resize() override;
  void EventSinkChanged(IUnknown* sink) override;
  HRESULT PropertyBagLoad(IPropertyBag2* bag, IErrorLog* errorLog) override;
  /// Nothing is kept, so nothing is ever unsaved: answers S_OK as the
  /// framework's own forms do.
  HRESULT PropertyBagIsDirty() override { return S_OK; }
  HRESULT ShowAboutBox() override;

 private:
  void ActiveFormCreate();
  void ActiveFormDestroy();
  void ActiveFormMouseDown(com::TMouseButton button, com::TShiftState shift, int x, int y);
  std::u16string FindIEPluginDir();
  void CheckDebugFlag();
  bool LoadPlugin(const std::u16string& path);
  void UnloadPlugin(bool shutDown);
  void LoadFile();
  std::string DownloadToCache(const std::string& url);
  bool OpenInternet();
  void CloseInternet();
  /// A box that only a debugging build of the page sees; otherwise logged.
  void DebugBox(const std::u16string& text, const std::u16string& caption);
  void ErrorBox(const std::string& text);
  std::u16string OwnLibraryPath() const;

  TPlugPanel panel;
  std::vector<std::string> paramNames;
  std::vector<std::string> paramValues;
  com::ComPtr<IUnknown> eventSink;
  bool destroying = false;
  HMODULE library = nullptr;
  HINTERNET internet = nullptr;
  NP_GetEntryPointsFunc getEntryPoints = nullptr;
  NP_InitializeFunc initialize = nullptr;
  NP_ShutdownFunc shutdown = nullptr;
  NPPluginFuncs pluginFuncs{};
  NPNetscapeFuncs browserFuncs{};
  NPP_t instance{};
  NPSavedData savedData{};
  NPSavedData* savedDataPointer = &savedData;
  NPWindow window{};
  bool windowFilled = false;
  NPStream stream{};
  std::string streamUrl;
  std::string mimeType;
  std::u16string ieDir;
  bool debug = false;
};

}  // namespace npoveq::axhost
