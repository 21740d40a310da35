// ActiveX forms and automation objects: the frame a control is built on in
// place of the class library's ActiveX framework.
//
// TActiveForm is at once a form (com/Forms.h) and the COM control around
// it: it answers the standard ActiveForm properties through IActiveForm
// (the dual interface every such control exposes under the interface id its
// class gives), fires its events through one connection point, takes part
// in in-place activation in its container's window, and loads itself from
// a property bag. TAutoObject is the windowless automation object.
//
// Life of a control:
//   1. The class factory makes it (the form's window waits in the frame's
//      parking window) and runs Initialize, which runs OnCreate.
//   2. The container sets its client site, loads it from a property bag,
//      connects to its events, and activates it in place (DoVerb): the
//      form's window moves into the container's window.
//   3. SetObjectRects and SetExtent size it; TranslateAccelerator gives it
//      the container's keyboard messages first.
//   4. Close deactivates it; the last Release runs OnDestroy and destroys
//      the form and its window.
#pragma once

#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/Dispatch.h"
#include "com/Forms.h"
#include "com/OleControls.h"

#include <span>

namespace npoveq::com {

// 32 bits wide, as a caller passes them: any value put is one of the type,
// so the range checks on put see it instead of reading an invalid value.
enum TxActiveFormBorderStyle : int { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale : int { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxHelpType : int { htxKeyword = 0, htxContext = 1 };

/// The standard properties of an ActiveX form. Booleans travel as
/// VARIANT_TRUE (-1) and VARIANT_FALSE (0); any non-zero value put is true.
/// An enumeration put outside its range is refused with E_INVALIDARG (a
/// range error; through Invoke, DISP_E_EXCEPTION with "Range check error").
struct IActiveForm : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutoScroll(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoScroll(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutoSize(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoSize(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AxBorderStyle(TxActiveFormBorderStyle* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AxBorderStyle(TxActiveFormBorderStyle value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Caption(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Caption(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Color(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Color(OLE_COLOR value) = 0;
  /// The form's font as an automation object with Name, Size (points),
  /// Bold, Italic, Underline, Strikethrough, Weight and Charset.
  virtual HRESULT STDMETHODCALLTYPE get_Font(IDispatch** value) = 0;
  /// Takes those properties that the given font object has.
  virtual HRESULT STDMETHODCALLTYPE put_Font(IDispatch* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Font(IDispatch* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeyPreview(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_KeyPreview(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PixelsPerInch(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PixelsPerInch(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrintScale(TxPrintScale* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PrintScale(TxPrintScale value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scaled(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scaled(VARIANT_BOOL value) = 0;
  /// True while the control is UI-active.
  virtual HRESULT STDMETHODCALLTYPE get_Active(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DropTarget(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DropTarget(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HelpFile(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HelpFile(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DoubleBuffered(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DoubleBuffered(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlignDisabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VisibleDockClientCount(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cursor(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cursor(SHORT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HelpType(TxHelpType* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HelpType(TxHelpType value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HelpKeyword(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HelpKeyword(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AboutBox() = 0;
};

// Dispatch ids of IActiveForm's members (the standard ids where they exist).
inline constexpr DISPID kDispVisible = 201;
inline constexpr DISPID kDispAutoScroll = 202;
inline constexpr DISPID kDispAutoSize = 203;
inline constexpr DISPID kDispAxBorderStyle = 204;
inline constexpr DISPID kDispCaption = DISPID_CAPTION;
inline constexpr DISPID kDispColor = DISPID_BACKCOLOR;
inline constexpr DISPID kDispFont = DISPID_FONT;
inline constexpr DISPID kDispKeyPreview = 205;
inline constexpr DISPID kDispPixelsPerInch = 206;
inline constexpr DISPID kDispPrintScale = 207;
inline constexpr DISPID kDispScaled = 208;
inline constexpr DISPID kDispActive = 209;
inline constexpr DISPID kDispDropTarget = 210;
inline constexpr DISPID kDispHelpFile = 211;
inline constexpr DISPID kDispDoubleBuffered = 212;
inline constexpr DISPID kDispAlignDisabled = 213;
inline constexpr DISPID kDispVisibleDockClientCount = 214;
inline constexpr DISPID kDispEnabled = DISPID_ENABLED;
inline constexpr DISPID kDispCursor = 215;
inline constexpr DISPID kDispHelpType = 216;
inline constexpr DISPID kDispHelpKeyword = 217;
inline constexpr DISPID kDispAboutBox = DISPID_ABOUTBOX;

// Dispatch ids of an ActiveX form's events.
inline constexpr DISPID kEventActivate = 1;
inline constexpr DISPID kEventClick = 2;
inline constexpr DISPID kEventCreate = 3;
inline constexpr DISPID kEventDblClick = 5;
inline constexpr DISPID kEventDestroy = 6;
inline constexpr DISPID kEventDeactivate = 7;
inline constexpr DISPID kEventKeyPress = 11;
inline constexpr DISPID kEventPaint = 16;

/// What a control class gives its frame.
struct ActiveFormClass {
  CLSID clsid = CLSID_NULL;
  /// The id under which IActiveForm (and the members added to it) answers.
  IID dispatchInterface = IID_NULL;
  /// The event interface containers connect to.
  IID eventInterface = IID_NULL;
  DWORD miscStatus = 0;
};

class TActiveForm : public TForm,
                    public RefCounted,
                    public IActiveForm,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IOleInPlaceActiveObject,
                    public IConnectionPointContainer,
                    public IProvideClassInfo2,
                    public IPersistPropertyBag2 {
 public:
  TActiveForm(ComServer* server, const ActiveFormClass& formClass);
  ~TActiveForm() override;
  NPOVEQ_COM_UNKNOWN

  /// Runs after construction (CreateComObject calls it): the form's
  /// OnCreate runs here. A control's override calls it first, then
  /// connects its events.
  virtual HRESULT Initialize();

  // IDispatch, over Members().
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  // IActiveForm.
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AutoScroll(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AutoScroll(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AutoSize(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AutoSize(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AxBorderStyle(TxActiveFormBorderStyle* value) override;
  HRESULT STDMETHODCALLTYPE put_AxBorderStyle(TxActiveFormBorderStyle value) override;
  HRESULT STDMETHODCALLTYPE get_Caption(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Caption(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Color(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_Color(OLE_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_Font(IDispatch** value) override;
  HRESULT STDMETHODCALLTYPE put_Font(IDispatch* value) override;
  HRESULT STDMETHODCALLTYPE putref_Font(IDispatch* value) override;
  HRESULT STDMETHODCALLTYPE get_KeyPreview(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_KeyPreview(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_PixelsPerInch(int* value) override;
  HRESULT STDMETHODCALLTYPE put_PixelsPerInch(int value) override;
  HRESULT STDMETHODCALLTYPE get_PrintScale(TxPrintScale* value) override;
  HRESULT STDMETHODCALLTYPE put_PrintScale(TxPrintScale value) override;
  HRESULT STDMETHODCALLTYPE get_Scaled(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Scaled(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Active(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_DropTarget(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_DropTarget(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_HelpFile(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_HelpFile(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_DoubleBuffered(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_DoubleBuffered(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_AlignDisabled(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_VisibleDockClientCount(int* value) override;
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Cursor(SHORT* value) override;
  HRESULT STDMETHODCALLTYPE put_Cursor(SHORT value) override;
  HRESULT STDMETHODCALLTYPE get_HelpType(TxHelpType* value) override;
  HRESULT STDMETHODCALLTYPE put_HelpType(TxHelpType value) override;
  HRESULT STDMETHODCALLTYPE get_HelpKeyword(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_HelpKeyword(BSTR value) override;
  HRESULT STDMETHODCALLTYPE AboutBox() override;

  // IOleObject.
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) override;
  /// Deactivates in place; the object lives on until its last Release.
  HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE InitFromData(void* dataObject, BOOL creation, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, void** dataObject) override;
  /// OLEIVERB_PRIMARY, SHOW and INPLACEACTIVATE activate in place;
  /// UIACTIVATE also makes the control UI-active (OnActivate) and focused;
  /// HIDE deactivates. Other verbs: OLEOBJ_S_INVALIDVERB. E_UNEXPECTED
  /// without a client site, E_FAIL when the site refuses.
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG message, IOleClientSite* activeSite, LONG index,
                                   HWND parent, LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(void** verbs) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* userType) override;
  /// Sizes in HIMETRIC; the form takes the size in pixels (96 per inch).
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(void* adviseSink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumAdvise(void** advises) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(void* palette) override;

  // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override;
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;
  /// Keyboard messages of windows on the form, before the container
  /// dispatches them. A key down first goes to the form as CM_CHILDKEY (a
  /// non-zero answer eats it); with KeyPreview the form's key events see
  /// keys and characters of its controls first (a key set to 0 is eaten). A
  /// navigation key (Tab, arrows, Return, Escape) goes on to the focused
  /// window when its control (or the form) answers CM_WANTSPECIALKEY;
  /// otherwise Tab moves the focus to the next tab stop. S_OK: used here;
  /// S_FALSE: the container dispatches the (possibly changed) message.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override;
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                                         BOOL frameWindow) override;
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;

  // IConnectionPointContainer, IProvideClassInfo2.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override;

  // IPersistPropertyBag2: the hooks below do the work.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag2* bag, IErrorLog* errorLog) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag2* bag, BOOL clearDirty, BOOL saveAll) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;

  bool InPlaceActive() const { return inPlaceActive; }
  bool UIActive() const { return uiActive; }
  /// Set once the last reference is gone and destruction has begun.
  bool Destroying() const { return destroying; }
  IOleClientSite* ClientSite() const { return clientSite.Get(); }
  const ActiveFormClass& FormClass() const { return formClass; }

 protected:
  /// The members IActiveForm answers by name; a control adds its own.
  DispatchTable& Members() { return members; }
  void* FindInterface(REFIID riid) override;
  void BeforeDestruction() override;

  /// Calls event id on the connected sinks with args (first first).
  void FireEvent(DISPID id, std::span<Variant> args = {});
  /// Fires kEventKeyPress with key by reference (VT_I2) and takes back
  /// what the sink left in it.
  void FireKeyPress(WCHAR& key);
  /// Told the newest connected event sink (null when none is left).
  virtual void EventSinkChanged(IUnknown* sink) {}
  /// Points the form's OnActivate, OnClick, OnCreate, OnDblClick,
  /// OnDestroy, OnDeactivate, OnKeyPress and OnPaint at forwarders that
  /// fire the matching kEvent ids; OnDestroy's forwarder runs afterDestroy
  /// once it has fired.
  void ConnectStandardEvents(std::function<void()> afterDestroy = nullptr);
  ConnectionPoint& Events() { return events; }

  virtual HRESULT PropertyBagInitNew() { return S_OK; }
  virtual HRESULT PropertyBagLoad(IPropertyBag2* bag, IErrorLog* errorLog) { return S_OK; }
  virtual HRESULT PropertyBagSave(IPropertyBag2* bag, BOOL clearDirty, BOOL saveAll) { return S_OK; }
  virtual HRESULT PropertyBagIsDirty() { return S_FALSE; }
  /// AboutBox's work; nothing by default.
  virtual HRESULT ShowAboutBox() { return S_OK; }

  /// Asks the control's own OLE object to UI-activate in place with its
  /// client site (OLEIVERB_UIACTIVATE).
  HRESULT ActivateInPlace();

 private:
  HRESULT InPlaceActivate(bool makeUIActive);
  void AddStandardMembers();

  ActiveFormClass formClass;
  DispatchTable members;
  ConnectionPoint events;
  ComPtr<IOleClientSite> clientSite;
  ComPtr<IOleInPlaceSite> inPlaceSite;
  TxActiveFormBorderStyle borderStyle = afbNone;
  TxPrintScale printScale = poProportional;
  bool inPlaceActive = false;
  bool uiActive = false;
  bool destroying = false;
};

/// A windowless automation object: IDispatch over its member table, and
/// Initialize after construction (CreateComObject calls it).
class TAutoObject : public RefCounted, public IDispatch {
 public:
  explicit TAutoObject(ComServer* server) : RefCounted(server) {}
  NPOVEQ_COM_UNKNOWN

  virtual HRESULT Initialize() { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

 protected:
  DispatchTable& Members() { return members; }
  /// IUnknown and IDispatch; a derived class adds its interfaces and then
  /// asks this one.
  void* FindInterface(REFIID riid) override;

 private:
  DispatchTable members;
};

}  // namespace npoveq::com
