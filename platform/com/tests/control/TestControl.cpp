// A small in-process server for the COM layer's tests: an ActiveX form
// with a client-aligned panel that a stand-in "plug-in" window lives in,
// and a windowless automation object with a site. It exports only the four
// entry points of a server.
#include "com/ActiveForm.h"
#include "com/ExDisp.h"
#include "support/TestControlIds.h"
#include "win32/WinBase.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

#include <string>
#include <vector>

namespace npoveq::com::testcontrol {
namespace {

// RegisterWindowClassOnce in MakePluginWindow registers this class name with PluginProc.
constexpr const char16_t* kPluginClass = u"TestPluginWindow";

// What the stand-in plug-in window saw: one entry per key or character.
std::u16string& PluginLog() {
  // A single log for the whole process, shared by every form. MakePluginWindow clears it, so it
  // holds only input seen since the latest plug-in window was made, and the Keys property returns
  // it.
  static std::u16string log;
  return log;
}

LRESULT CALLBACK PluginProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_KEYDOWN: {
      // Each key-down is logged as its key code in brackets, and each WM_CHAR as the character
      // itself. Pressing Tab typically logs "[9]" followed by the tab character. Widening byte by
      // byte works because the entry holds only ASCII.
      std::string entry = "[" + std::to_string(wParam) + "]";
      PluginLog() += std::u16string(entry.begin(), entry.end());
      return 0;
    }
    case WM_CHAR:
      PluginLog() += static_cast<char16_t>(wParam);
      return 0;
    case WM_LBUTTONDOWN:
      // Focusing on a click lets the keys that follow reach this window.
      SetFocus(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(hwnd, &client);
      // The brush is created and deleted on every erase. Returning 1 tells the system the
      // background is already painted.
      HBRUSH brush = CreateSolidBrush(kPluginColor);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Widens each byte to char16_t on its own, which keeps the text intact only for ASCII, such as the
// digits, "x" and ";" used by Resize.
std::u16string Text(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The plug-in's panel: it wants the special keys, so arrows and Tab reach
// the plug-in's window.
class TTestPanel : public TPanel {
 public:
  using TPanel::TPanel;

 protected:
  void WndProc(TMessage& message) override {
    // Answering 1 without calling the base marks these keys as wanted by the panel.
    if (message.Msg == CM_WANTSPECIALKEY) {
      message.Result = 1;
      return;
    }
    TPanel::WndProc(message);
  }
};

class TTestAbout : public TForm {
 public:
  TTestAbout() : name(this), ok(this) {
    SetCaption(u"About");
    Position = poScreenCenter;
    SetBounds(0, 0, 240, 120);
    name.SetCaption(u"TestControl");
    name.SetBounds(16, 16, 200, 20);
    ok.SetCaption(u"OK");
    // mrOk on the button ends ShowModal when it is clicked, and Default makes Enter press it.
    ok.ModalResult = mrOk;
    ok.Default = true;
    ok.SetBounds(80, 70, 80, 24);
  }

 private:
  TLabel name;
  TButton ok;
};

class TTestForm : public TActiveForm {
 public:
  explicit TTestForm(ComServer& server)
      : TActiveForm(&server, ActiveFormClass{kFormClass, kFormInterface, kFormEvents, kFormMiscStatus}),
        panel(this) {
    SetCaption(u"TestControl");
    SetBounds(0, 0, 320, 200);
    SetColor(clWindow);
    // The client-aligned panel fills the form. The plug-in window is created as its child, inset
    // by kPluginOffset.
    panel.SetAlign(alClient);
    panel.SetBevelOuter(bvNone);
    panel.SetColor(clWindow);
    AddMembers();
  }

  HRESULT Initialize() override {
    // The base result is returned unchanged, and the events and plug-in window are set up whatever
    // it was. MakePluginWindow needs panel.Handle() and the form's size, so it runs after the base
    // initialization.
    HRESULT hr = TActiveForm::Initialize();
    ConnectStandardEvents();
    MakePluginWindow();
    return hr;
  }

 protected:
  void WndProc(TMessage& message) override {
    switch (message.Msg) {
      case WM_MOUSEACTIVATE:
        TActiveForm::WndProc(message);
        // The base decides first, and the form activates in place only when the base's result says
        // the click activates.
        if (message.Result == MA_ACTIVATE || message.Result == MA_ACTIVATEANDEAT) ActivateInPlace();
        return;
      case WM_SETFOCUS:
        // When the form gains focus with no active control, focus goes to the control
        // FindNextControl returns from the start. This is skipped while the form is being
        // destroyed.
        if (!Destroying() && ActiveControl() == nullptr)
          SetActiveControl(FindNextControl(nullptr, true, true, false));
        break;
      case CM_CHILDKEY:
        // GetKeyState is negative while the key is held down. A Result of 1 with the base skipped
        // marks Ctrl+F12 as handled.
        if (message.WParam == VK_F12 && GetKeyState(VK_CONTROL) < 0) {
          MessageBoxW(nullptr, u"Test control active.", u"Test Control", MB_OK | MB_SYSTEMMODAL);
          message.Result = 1;
          return;
        }
        break;
      default:
        break;
    }
    TActiveForm::WndProc(message);
  }

  void Resize() override {
    TActiveForm::Resize();
    // Appends the new size after every resize: a 320 by 200 form adds "320x200;", which the
    // Resizes property returns.
    resizes += Text(std::to_string(Width()) + "x" + std::to_string(Height()) + ";");
    // The max with 0 keeps the size from going negative when the form is smaller than twice the
    // offset. IsWindow skips the move when no live plug-in window exists.
    if (plugin != nullptr && IsWindow(plugin))
      MoveWindow(plugin, kPluginOffset, kPluginOffset, std::max(Width() - 2 * kPluginOffset, 0),
                 std::max(Height() - 2 * kPluginOffset, 0), TRUE);
  }

  // Reads every property of the bag, as a control of the system does.
  HRESULT PropertyBagLoad(IPropertyBag2* bag, IErrorLog* errorLog) override {
    ULONG count = 0;
    HRESULT hr = bag->CountProperties(&count);
    if (FAILED(hr)) return hr;
    // Properties are described and read one index at a time, and any that fail or cannot become
    // text are skipped. The load itself still returns S_OK.
    for (ULONG i = 0; i < count; ++i) {
      PROPBAG2 property{};
      ULONG described = 0;
      if (FAILED(bag->GetPropertyInfo(i, 1, &property, &described)) || described != 1) continue;
      Variant value;
      HRESULT result = S_OK;
      if (SUCCEEDED(bag->Read(1, &property, errorLog, &value, &result)) && SUCCEEDED(result)) {
        Variant text;
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
          params.emplace_back(std::u16string(property.pstrName), BstrText(text.bstrVal));
      }
      CoTaskMemFree(property.pstrName);
    }
    return S_OK;
  }

  HRESULT ShowAboutBox() override {
    TTestAbout about;
    // ShowModal blocks until the About box is closed.
    about.ShowModal();
    return S_OK;
  }

 private:
  void MakePluginWindow() {
    RegisterWindowClassOnce(kPluginClass, &PluginProc);
    plugin =
        CreateWindowExW(0, kPluginClass, u"plugin", WS_CHILD | WS_VISIBLE, kPluginOffset, kPluginOffset,
                        std::max(Width() - 2 * kPluginOffset, 0), std::max(Height() - 2 * kPluginOffset, 0),
                        panel.Handle(), nullptr, nullptr, nullptr);
    // Clearing after creation means any input logged before this point is dropped.
    PluginLog().clear();
  }

  // The page's browser through the client site, as a control asks for the
  // page's address.
  ComPtr<IWebBrowser2> Browser(bool throughContainer) {
    ComPtr<IServiceProvider> provider;
    // Without a client site there is no browser to find. On any failed step the pointer comes back
    // empty, and callers turn that into E_FAIL.
    if (!ClientSite()) return {};
    // Navigate asks through the site's container, while SiteUrl asks the site itself for the
    // service.
    if (throughContainer) {
      ComPtr<IOleContainer> container;
      if (FAILED(ClientSite()->GetContainer(container.Put()))) return {};
      provider = container.As<IServiceProvider>(IID_IServiceProvider);
    } else {
      provider = ComPtr<IOleClientSite>(ClientSite()).As<IServiceProvider>(IID_IServiceProvider);
    }
    ComPtr<IWebBrowser2> browser;
    if (provider) provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.PutVoid());
    return browser;
  }

  void AddMembers() {
    DispatchTable& table = Members();
    table.AddMethod(u"Add", 1001, {DispatchParam{VT_I4}, DispatchParam{VT_I4}}, VT_I4,
                    [](DispatchArgs& args, VARIANT* result) {
                      result->vt = VT_I4;
                      // The sum is formed in long long, so 2000000000 + 2000000000 does not
                      // overflow before the cast narrows it to LONG.
                      result->lVal = static_cast<LONG>(static_cast<long long>(args.Long(0)) + args.Long(1));
                      return S_OK;
                    });
    table.AddMethod(u"Echo", 1002, {DispatchParam{VT_BSTR}}, VT_BSTR,
                    [](DispatchArgs& args, VARIANT* result) {
                      result->vt = VT_BSTR;
                      result->bstrVal = AllocBstr(args.Text(0));
                      return S_OK;
                    });
    table.AddMethod(u"Fire", 1003, {DispatchParam{VT_I4}, DispatchParam{VT_BSTR}}, VT_EMPTY,
                    [this](DispatchArgs& args, VARIANT*) {
                      Variant fired[] = {Variant::Long(args.Long(0)), Variant::Text(args.Text(1))};
                      FireEvent(kEventFired, fired);
                      return S_OK;
                    });
    table.AddMethod(u"Param", 1004, {DispatchParam{VT_BSTR}}, VT_BSTR,
                    [this](DispatchArgs& args, VARIANT* result) {
                      std::u16string wanted = args.Text(0), value;
                      for (const auto& [name, text] : params) {
                        if (name.size() != wanted.size()) continue;
                        bool same = true;
                        for (std::size_t i = 0; i < name.size() && same; ++i)
                          same = (name[i] | 0x20) == (wanted[i] | 0x20);
                        if (same) {
                          value = text;
                          break;
                        }
                      }
                      result->vt = VT_BSTR;
                      result->bstrVal = AllocBstr(value);
                      return S_OK;
                    });
    table.AddProperty(u"ParamCount", 1005, VT_I4, [this](VARIANT* v) {
      v->vt = VT_I4;
      v->lVal = static_cast<LONG>(params.size());
      return S_OK;
    });
    table.AddProperty(u"Keys", 1006, VT_BSTR, [](VARIANT* v) {
      v->vt = VT_BSTR;
      v->bstrVal = AllocBstr(PluginLog());
      return S_OK;
    });
    table.AddProperty(u"Resizes", 1007, VT_BSTR, [this](VARIANT* v) {
      v->vt = VT_BSTR;
      v->bstrVal = AllocBstr(resizes);
      return S_OK;
    });
    table.AddMethod(u"Swap", 1008, {DispatchParam{VT_BYREF | VT_I4}, DispatchParam{VT_BYREF | VT_I4}},
                    VT_EMPTY, [](DispatchArgs& args, VARIANT*) {
                      // Ref gives the caller's own LONGs, so the swap is visible to the caller
                      // after the call.
                      std::swap(args.Ref<LONG>(0), args.Ref<LONG>(1));
                      return S_OK;
                    });
    table.AddMethod(u"Describe", 1009, {DispatchParam{VT_BSTR}, DispatchParam{VT_I4, true}}, VT_BSTR,
                    [](DispatchArgs& args, VARIANT* result) {
                      std::u16string text = args.Text(0);
                      // A missing count repeats the text once. The loop stops at 16, so
                      // Describe("ab", 3) gives "ababab", Describe("ab", 100) gives 16 copies, and
                      // a count of 0 or less gives "".
                      int times = args.IsMissing(1) ? 1 : args.Long(1);
                      std::u16string out;
                      for (int i = 0; i < times && i < 16; ++i) out += text;
                      result->vt = VT_BSTR;
                      result->bstrVal = AllocBstr(out);
                      return S_OK;
                    });
    table.AddProperty(u"PluginWindow", 1010, VT_I4, [this](VARIANT* v) {
      v->vt = VT_I4;
      v->lVal = static_cast<LONG>(win32::HandleToId(plugin));
      return S_OK;
    });
    table.AddMethod(u"SiteUrl", 1011, {}, VT_BSTR, [this](DispatchArgs&, VARIANT* result) {
      ComPtr<IWebBrowser2> browser = Browser(false);
      if (!browser) return E_FAIL;
      // vt is set before get_LocationURL fills bstrVal, and its HRESULT is passed back to the
      // caller.
      result->vt = VT_BSTR;
      return browser->get_LocationURL(&result->bstrVal);
    });
    table.AddMethod(u"Navigate", 1012, {DispatchParam{VT_BSTR}, DispatchParam{VT_BSTR}}, VT_EMPTY,
                    [this](DispatchArgs& args, VARIANT*) {
                      ComPtr<IWebBrowser2> browser = Browser(true);
                      if (!browser) return E_FAIL;
                      // postData and headers are passed as empty variants, and the target frame
                      // comes from the second argument.
                      Variant url = Variant::Text(args.Text(0)), flags = Variant::Long(14),
                              target = Variant::Text(args.Text(1)), empty;
                      return browser->Navigate2(&url, &flags, &target, &empty, &empty);
                    });
    table.AddMethod(u"Fail", 1013, {}, VT_EMPTY, [](DispatchArgs& args, VARIANT*) {
      // The error text travels with the E_FAIL for the caller to see.
      args.SetErrorText(u"told to fail");
      return E_FAIL;
    });
  }

  TTestPanel panel;
  HWND plugin = nullptr;
  // Filled by PropertyBagLoad and searched by Param; ParamCount counts duplicates too.
  std::vector<std::pair<std::u16string, std::u16string>> params;
  std::u16string resizes;
};

// A windowless object that a page creates with a site.
class TTestWorker : public TAutoObject, public IObjectWithSite {
 public:
  explicit TTestWorker(ComServer& server) : TAutoObject(&server) {
    Members().AddMethod(u"Sum", 1, {DispatchParam{VT_I4}, DispatchParam{VT_I4}}, VT_I4,
                        [](DispatchArgs& args, VARIANT* result) {
                          result->vt = VT_I4;
                          // Plain LONG addition, unlike the form's Add, which widens before
                          // adding.
                          result->lVal = args.Long(0) + args.Long(1);
                          return S_OK;
                        });
    Members().AddMethod(u"SiteUrl", 2, {}, VT_BSTR, [this](DispatchArgs&, VARIANT* result) {
      ComPtr<IWebBrowserApp> browser;
      // site is the one last given to SetSite. Without a site, or when the browser service is
      // refused, the call returns E_FAIL.
      auto provider = site.As<IServiceProvider>(IID_IServiceProvider);
      if (!provider ||
          FAILED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowserApp, browser.PutVoid())))
        return E_FAIL;
      result->vt = VT_BSTR;
      return browser->get_LocationURL(&result->bstrVal);
    });
  }
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* newSite) override {
    // A null newSite leaves site empty, after which GetSite and SiteUrl both return E_FAIL.
    site = ComPtr<IUnknown>(newSite);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!site) return E_FAIL;
    return site->QueryInterface(riid, out);
  }

 protected:
  void* FindInterface(REFIID riid) override {
    // IObjectWithSite is added here, and every other interface is looked up by the base.
    if (riid == IID_IObjectWithSite) return static_cast<IObjectWithSite*>(this);
    return TAutoObject::FindInterface(riid);
  }

 private:
  ComPtr<IUnknown> site;
};

ComServer& Server() {
  static ComServer server;
  // Classes are added on the first call only, and the flag is set before adding them.
  static bool classesAdded = false;
  if (!classesAdded) {
    classesAdded = true;
    ComClass form;
    form.clsid = kFormClass;
    form.progId = kFormProgId;
    form.description = u"Test Control";
    form.control = true;
    // Only the form is marked as a control with misc status and a toolbox bitmap; the worker is a
    // plain automation class.
    form.miscStatus = kFormMiscStatus;
    form.toolboxBitmap = 1;
    // Every create call builds a new object bound to this same server.
    form.create = [](ComServer& server, REFIID riid, void** object) {
      return CreateComObject<TTestForm>(riid, object, server);
    };
    server.AddClass(form);
    ComClass worker;
    worker.clsid = kWorkerClass;
    worker.progId = kWorkerProgId;
    worker.description = u"Test Worker";
    worker.create = [](ComServer& server, REFIID riid, void** object) {
      return CreateComObject<TTestWorker>(riid, object, server);
    };
    server.AddClass(worker);
  }
  return server;
}

}  // namespace
}  // namespace npoveq::com::testcontrol

using npoveq::com::testcontrol::Server;

// C linkage and default visibility let the four entry points be found by name, the way
// ControlFixture looks up DllRegisterServer.
#define NPOVEQ_EXPORT extern "C" __attribute__((visibility("default")))

NPOVEQ_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  // Every entry point goes through Server(), so whichever is called first builds the class list.
  return Server().GetClassObject(clsid, riid, object);
}
NPOVEQ_EXPORT HRESULT DllCanUnloadNow() { return Server().CanUnloadNow(); }
NPOVEQ_EXPORT HRESULT DllRegisterServer() { return Server().RegisterServer(); }
NPOVEQ_EXPORT HRESULT DllUnregisterServer() { return Server().UnregisterServer(); }
