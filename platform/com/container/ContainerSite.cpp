// The container stand-in's client site, page document, browser and event
// sink.
#include "ContainerSite.h"

#include "win32/WinUser.h"

namespace npoveq::com {
namespace {

// The member table gives these dispatch ids to LocationURL and Navigate2; GetIDsOfNames answers
// them and Invoke routes them.
constexpr DISPID kDispLocationUrl = 211;
constexpr DISPID kDispNavigate2 = 500;

bool IsAbsent(const VARIANT* value) {
  // An omitted optional argument arrives either as VT_EMPTY or as VT_ERROR with
  // DISP_E_PARAMNOTFOUND, so both count as absent, as does null.
  return value == nullptr || value->vt == VT_EMPTY ||
         (value->vt == VT_ERROR && value->scode == DISP_E_PARAMNOTFOUND);
}

std::u16string TextOf(const VARIANT& value) {
  Variant text;
  // VARIANT_ALPHABOOL makes booleans read as words rather than numbers. A kind that cannot become
  // a string is shown as "<vt N>" with its type number.
  if (SUCCEEDED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR))) return BstrText(text.bstrVal);
  std::string kind = "<vt " + std::to_string(value.vt) + ">";
  return std::u16string(kind.begin(), kind.end());
}

}  // namespace

BrowserStandIn::BrowserStandIn(std::shared_ptr<SiteRecord> record) : record(std::move(record)) {
  members.AddProperty(u"LocationURL", kDispLocationUrl, VT_BSTR, [this](VARIANT* v) {
    v->vt = VT_BSTR;
    // vt is set before the getter fills bstrVal, and the getter's HRESULT becomes the property's.
    return get_LocationURL(&v->bstrVal);
  });
  members.AddMethod(
      u"Navigate2", kDispNavigate2,
      {DispatchParam{VT_VARIANT}, DispatchParam{VT_VARIANT, true}, DispatchParam{VT_VARIANT, true},
       DispatchParam{VT_VARIANT, true}, DispatchParam{VT_VARIANT, true}},
      VT_EMPTY, [this](DispatchArgs& args, VARIANT*) {
        return Navigate2(&args[0], &args[1], &args[2], &args[3], &args[4]);
      });
}

void* BrowserStandIn::FindInterface(REFIID riid) {
  // One interface pointer serves all four ids. Any other id gets null.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowserApp || riid == IID_IWebBrowser2)
    return static_cast<IWebBrowser2*>(this);
  return nullptr;
}

HRESULT BrowserStandIn::GetTypeInfoCount(UINT* count) { return NoTypeInfoCount(count); }

HRESULT BrowserStandIn::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return NoTypeInfo(info); }

HRESULT BrowserStandIn::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return members.GetIDsOfNames(riid, names, count, ids);
}

HRESULT BrowserStandIn::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  return members.Invoke(member, riid, flags, params, result, exception, argumentError);
}

HRESULT BrowserStandIn::get_LocationURL(BSTR* url) {
  if (url == nullptr) return E_POINTER;
  // The call is recorded before the answer is made, so even a failed allocation shows in the call
  // list.
  record->calls.push_back("LocationURL");
  *url = AllocBstr(record->pageUrl);
  return *url != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT BrowserStandIn::Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT*, VARIANT*) {
  // The call is recorded even when its arguments are refused. A navigation is stored only when the
  // URL and any flags and target convert; the last two arguments are ignored.
  record->calls.push_back("Navigate2");
  if (IsAbsent(url)) return E_INVALIDARG;
  Variant text;
  if (FAILED(VariantChangeType(&text, url, 0, VT_BSTR))) return E_INVALIDARG;
  Navigation navigation;
  navigation.url = BstrText(text.bstrVal);
  if (!IsAbsent(flags)) {
    Variant number;
    // Flags are taken as a 32-bit integer. A flags value that cannot become one refuses the whole
    // navigation.
    if (FAILED(VariantChangeType(&number, flags, 0, VT_I4))) return E_INVALIDARG;
    navigation.flags = number.lVal;
  }
  if (!IsAbsent(targetFrame)) {
    Variant target;
    if (FAILED(VariantChangeType(&target, targetFrame, 0, VT_BSTR))) return E_INVALIDARG;
    navigation.target = BstrText(target.bstrVal);
  }
  record->navigations.push_back(std::move(navigation));
  return S_OK;
}

// The browser pointer is stored without a reference of its own. ContainerSite creates the browser
// first and holds it in its own member.
PageDocument::PageDocument(std::shared_ptr<SiteRecord> record, IWebBrowser2* browser)
    : record(std::move(record)), browser(browser) {}

void* PageDocument::FindInterface(REFIID riid) {
  // IOleContainer derives from IParseDisplayName, so one pointer answers all three ids.
  if (riid == IID_IUnknown || riid == IID_IParseDisplayName || riid == IID_IOleContainer)
    return static_cast<IOleContainer*>(this);
  if (riid == IID_IServiceProvider) return static_cast<IServiceProvider*>(this);
  return nullptr;
}

HRESULT PageDocument::ParseDisplayName(void*, LPOLESTR, ULONG* eaten, IMoniker** moniker) {
  // Out parameters are cleared before E_NOTIMPL, so a caller never reads an unset moniker.
  if (eaten != nullptr) *eaten = 0;
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT PageDocument::EnumObjects(DWORD, IEnumUnknown** objects) {
  if (objects != nullptr) *objects = nullptr;
  return E_NOTIMPL;
}

// Locking is accepted without being counted.
HRESULT PageDocument::LockContainer(BOOL) { return S_OK; }

HRESULT PageDocument::QueryService(REFGUID service, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  record->calls.push_back("Document.QueryService");
  // Only the web-browser service is offered, and it is answered by the browser's own
  // QueryInterface for the asked id.
  if (service != SID_SWebBrowserApp) return E_NOINTERFACE;
  return browser->QueryInterface(riid, object);
}

EventSink::EventSink(std::shared_ptr<SiteRecord> record, const IID& events)
    : record(std::move(record)), events(events) {}

void* EventSink::FindInterface(REFIID riid) {
  // With IID_NULL the sink answers only IUnknown and IDispatch. Otherwise it also answers the
  // event interface it was made for.
  if (riid == IID_IUnknown || riid == IID_IDispatch || (events != IID_NULL && riid == events))
    return static_cast<IDispatch*>(this);
  return nullptr;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count) { return NoTypeInfoCount(count); }

HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return NoTypeInfo(info); }

// Events arrive by dispatch id alone, so names are never resolved.
HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT EventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                          UINT*) {
  if (result != nullptr) VariantInit(result);
  // A call with argument count but no argument array is refused before anything is recorded.
  if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_INVALIDARG;
  FiredEvent event;
  event.id = member;
  // Invoke's arguments come last first; the record and the handler take
  // them first first.
  std::vector<VARIANT> args;
  // For a call fired as (a, b, c), rgvarg holds c, b, a; walking from the end gives args a, b, c.
  for (UINT i = params->cArgs; i > 0; --i) args.push_back(params->rgvarg[i - 1]);
  // The VARIANT structs are copied bitwise, so they refer to the caller's data and are good only
  // during this call. The handler sees them before they are turned into text.
  if (record->eventHandler) record->eventHandler(member, args);
  for (const VARIANT& arg : args) event.args.push_back(TextOf(arg));
  record->events.push_back(std::move(event));
  return S_OK;
}

// The rect pointer is kept, not copied: GetWindowContext reads it and OnPosRectChange writes
// through it, so it must outlive the site.
ContainerSite::ContainerSite(HWND page, std::u16string pageUrl, RECT* rect)
    : record(std::make_shared<SiteRecord>()) {
  record->page = page;
  record->pageUrl = std::move(pageUrl);
  record->rect = rect;
  // The browser is made first because the page document takes its pointer. The browser, the page
  // document and every sink share one record.
  browser = ComPtr<BrowserStandIn>(new BrowserStandIn(record));
  document = ComPtr<PageDocument>(new PageDocument(record, browser.Get()));
}

ComPtr<EventSink> ContainerSite::MakeSink(const IID& events) {
  return ComPtr<EventSink>(new EventSink(record, events));
}

void* ContainerSite::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IOleClientSite) return static_cast<IOleClientSite*>(this);
  if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) return static_cast<IOleInPlaceSite*>(this);
  if (riid == IID_IServiceProvider) return static_cast<IServiceProvider*>(this);
  return nullptr;
}

HRESULT ContainerSite::SaveObject() { return E_NOTIMPL; }

HRESULT ContainerSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ContainerSite::GetContainer(IOleContainer** container) {
  if (container == nullptr) return E_POINTER;
  record->calls.push_back("GetContainer");
  *container = static_cast<IOleContainer*>(document.Get());
  (*container)->AddRef();
  return S_OK;
}

HRESULT ContainerSite::ShowObject() { return S_OK; }
HRESULT ContainerSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT ContainerSite::RequestNewObjectLayout() { return E_NOTIMPL; }

HRESULT ContainerSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = record->page;
  return S_OK;
}

HRESULT ContainerSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT ContainerSite::CanInPlaceActivate() { return S_OK; }

HRESULT ContainerSite::OnInPlaceActivate() {
  record->calls.push_back("OnInPlaceActivate");
  return S_OK;
}

HRESULT ContainerSite::OnUIActivate() {
  record->calls.push_back("OnUIActivate");
  return S_OK;
}

HRESULT ContainerSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                        LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
  // No frame or UI window is given. The position comes from the shared rect and the clip is the
  // whole client area of the page window.
  if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr) return E_POINTER;
  *frame = nullptr;
  *document = nullptr;
  *position = *record->rect;
  GetClientRect(record->page, clip);
  if (frameInfo != nullptr) {
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = record->page;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT ContainerSite::Scroll(SIZE) { return E_NOTIMPL; }

HRESULT ContainerSite::OnUIDeactivate(BOOL) {
  record->calls.push_back("OnUIDeactivate");
  return S_OK;
}

HRESULT ContainerSite::OnInPlaceDeactivate() {
  record->calls.push_back("OnInPlaceDeactivate");
  return S_OK;
}

HRESULT ContainerSite::DiscardUndoState() { return S_OK; }
HRESULT ContainerSite::DeactivateAndUndo() { return S_OK; }

HRESULT ContainerSite::OnPosRectChange(LPCRECT position) {
  if (position == nullptr) return E_POINTER;
  record->calls.push_back("OnPosRectChange");
  *record->rect = *position;
  if (record->inPlaceObject != nullptr) record->inPlaceObject->SetObjectRects(position, position);
  return S_OK;
}

HRESULT ContainerSite::QueryService(REFGUID service, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Recorded as "QueryService", apart from the page document's "Document.QueryService", so the
  // report tells which path the control asked through.
  record->calls.push_back("QueryService");
  if (service != SID_SWebBrowserApp) return E_NOINTERFACE;
  return browser->QueryInterface(riid, object);
}

}  // namespace npoveq::com
