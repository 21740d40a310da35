// The container stand-in's side of a control: the client site (with
// in-place activation and the service provider), the page's document
// object, the page's browser, and the event sink. They share one record of
// what the control did.
#pragma once

#include "com/Container.h"
#include "com/ExDisp.h"

#include <memory>

namespace npoveq::com {

// Each of the site, the browser, the page document and every event sink holds this record through
// a shared_ptr. Whatever any of them records lands in one place, and the record lives until the
// last holder is released, which can be after ContainerStandIn is gone.
struct SiteRecord {
  // The page window the control is placed in; ContainerStandIn creates it and destroys it in its
  // destructor.
  HWND page = nullptr;
  std::u16string pageUrl;
  /// The control's place in the page.
  RECT* rect = nullptr;
  // ContainerStandIn::Navigations, Events and SiteCalls return these three lists by reference, so
  // what a caller reads changes as the control keeps calling in.
  std::vector<Navigation> navigations;
  std::vector<FiredEvent> events;
  std::vector<std::string> calls;
  std::function<void(DISPID, std::span<VARIANT>)> eventHandler;
  /// The in-place object, asked to move when it asks for a new place.
  IOleInPlaceObject* inPlaceObject = nullptr;
};

/// The page's browser under SID_SWebBrowserApp.
class BrowserStandIn final : public RefCounted, public IWebBrowser2 {
 public:
  explicit BrowserStandIn(std::shared_ptr<SiteRecord> record);
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* url) override;
  HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                                      VARIANT* headers) override;

 private:
  void* FindInterface(REFIID riid) override;
  std::shared_ptr<SiteRecord> record;
  DispatchTable members;
};

/// The page as a document: its service provider hands out the browser.
class PageDocument final : public RefCounted, public IOleContainer, public IServiceProvider {
 public:
  // The document keeps its own counted reference to the browser, which is what its QueryService
  // hands out.
  PageDocument(std::shared_ptr<SiteRecord> record, IWebBrowser2* browser);
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE ParseDisplayName(void* bindContext, LPOLESTR name, ULONG* eaten,
                                             IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE EnumObjects(DWORD flags, IEnumUnknown** objects) override;
  HRESULT STDMETHODCALLTYPE LockContainer(BOOL lock) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** object) override;

 private:
  void* FindInterface(REFIID riid) override;
  std::shared_ptr<SiteRecord> record;
  ComPtr<IWebBrowser2> browser;
};

/// Records the events it is sent. It answers the event interface it was
/// made for as well as IDispatch.
class EventSink final : public RefCounted, public IDispatch {
 public:
  // ContainerStandIn::Create gets events from the control's IProvideClassInfo2 as its default
  // source interface and passes it through ContainerSite::MakeSink.
  EventSink(std::shared_ptr<SiteRecord> record, const IID& events);
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

 private:
  void* FindInterface(REFIID riid) override;
  std::shared_ptr<SiteRecord> record;
  IID events;
};

// The control gets this object as its client site, through SetClientSite and DoVerb. A control
// without IOleObject gets it as its site through IObjectWithSite.
class ContainerSite final : public RefCounted,
                            public IOleClientSite,
                            public IOleInPlaceSite,
                            public IServiceProvider {
 public:
  ContainerSite(HWND page, std::u16string pageUrl, RECT* rect);
  NPOVEQ_COM_UNKNOWN

  SiteRecord& Record() { return *record; }
  // Makes a sink for the given event interface that reports into this site's record; Create passes
  // it to the control's connection point with Advise.
  ComPtr<EventSink> MakeSink(const IID& events);

  // IOleClientSite.
  HRESULT STDMETHODCALLTYPE SaveObject() override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
  HRESULT STDMETHODCALLTYPE ShowObject() override;
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL show) override;
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override;

  // IOleWindow and IOleInPlaceSite.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override;
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
  HRESULT STDMETHODCALLTYPE OnUIActivate() override;
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                             LPRECT position, LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO frameInfo) override;
  HRESULT STDMETHODCALLTYPE Scroll(SIZE extent) override;
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) override;
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override;
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override;
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override;

  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** object) override;

 private:
  void* FindInterface(REFIID riid) override;
  std::shared_ptr<SiteRecord> record;
  // The site owns the browser and the page document, and both share its record.
  ComPtr<BrowserStandIn> browser;
  ComPtr<PageDocument> document;
};

}  // namespace npoveq::com
