// ActiveX forms: the standard properties, events, in-place activation,
// keyboard routing and persistence; and windowless automation objects.
#include "com/ActiveForm.h"

#include "win32/WinBase.h"

#include <cmath>

namespace npoveq::com {
namespace {

// Error text given to automation callers when an enumeration or PixelsPerInch setter refuses a
// value with E_INVALIDARG.
constexpr const char16_t* kRangeError = u"Range check error";

// Pixels per inch of the container's HIMETRIC sizes.
constexpr int kScreenPpi = 96;
constexpr int kHimetricPerInch = 2540;
// The largest side a control may be given, in pixels.
constexpr int kLargestSide = 32767;

VARIANT_BOOL ComBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Gives E_POINTER for a null out pointer and E_OUTOFMEMORY when the BSTR cannot be allocated;
// otherwise *out owns a new copy of text.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = AllocBstr(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A navigation key a form would use itself unless the focused control asks
// for it.
bool IsDialogKey(WPARAM key) {
  switch (key) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_RETURN:
    case VK_ESCAPE:
      return true;
    default:
      return false;
  }
}

// The form's font as an automation object. It keeps the form alive while
// a container holds it.
class FontDispatch final : public RefCounted, public IDispatch {
 public:
  // The dispatch table is filled at construction, so the object answers names and calls at once;
  // keepAlive holds the form's IActiveForm.
  FontDispatch(TActiveForm& form, IUnknown* keepAlive) : form(form), keepAlive(keepAlive) { AddMembers(); }
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    return members.GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
    return members.Invoke(id, riid, flags, params, result, exception, argumentError);
  }

 private:
  // Only IUnknown and IDispatch are answered; the font has no interface of its own beyond
  // automation.
  void* FindInterface(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) return static_cast<IDispatch*>(this);
    return nullptr;
  }

  // Every getter and setter goes through the form, so this object keeps no copy of the font: a
  // change shows at once in the form and in every other FontDispatch made for it.
  TFont& Font() { return form.Font(); }

  // The member pointer picks which bool of TFont the property reads and writes, so Bold, Italic,
  // Underline and Strikethrough share one getter and setter shape; each write tells the form
  // through FontChanged.
  void AddFlag(std::u16string name, DISPID id, bool TFont::*flag) {
    members.AddProperty(
        std::move(name), id, VT_BOOL,
        [this, flag](VARIANT* v) {
          v->vt = VT_BOOL;
          v->boolVal = ComBool(Font().*flag);
          return S_OK;
        },
        [this, flag](const VARIANT& v, DispatchArgs&) {
          Font().*flag = v.boolVal != VARIANT_FALSE;
          form.FontChanged();
          return S_OK;
        });
  }

  void AddMembers() {
    members.AddProperty(
        u"Name", 0, VT_BSTR,
        [this](VARIANT* v) {
          v->vt = VT_BSTR;
          return CopyText(Font().Name, &v->bstrVal);
        },
        [this](const VARIANT& v, DispatchArgs&) {
          std::u16string name = BstrText(v.bstrVal);
          // A face name must be non-empty and shorter than LF_FACESIZE, which leaves room for the
          // terminating NUL in a LOGFONT face field.
          if (name.empty() || name.size() >= LF_FACESIZE) return E_INVALIDARG;
          Font().Name = name;
          form.FontChanged();
          return S_OK;
        });
    members.AddProperty(
        u"Size", 2, VT_R8,
        [this](VARIANT* v) {
          v->vt = VT_R8;
          v->dblVal = Font().Size(form.PixelsPerInch);
          return S_OK;
        },
        [this](const VARIANT& v, DispatchArgs&) {
          // Written as a negated range test so that NaN, for which both comparisons are false, is
          // refused along with values outside 1 to 1638.
          if (!(v.dblVal >= 1 && v.dblVal <= 1638)) return E_INVALIDARG;
          // The size is rounded to whole points, half away from zero: 10.5 becomes 11 and 10.4
          // becomes 10, converted with the form's PixelsPerInch.
          Font().SetSize(static_cast<int>(std::lround(v.dblVal)), form.PixelsPerInch);
          form.FontChanged();
          return S_OK;
        });
    AddFlag(u"Bold", 3, &TFont::Bold);
    AddFlag(u"Italic", 4, &TFont::Italic);
    AddFlag(u"Underline", 5, &TFont::Underline);
    AddFlag(u"Strikethrough", 6, &TFont::StrikeOut);
    members.AddProperty(
        u"Weight", 7, VT_I2,
        [this](VARIANT* v) {
          v->vt = VT_I2;
          // Weight is not stored; it is derived from Bold, so it always reads back as FW_BOLD or
          // FW_NORMAL.
          v->iVal = static_cast<SHORT>(Font().Bold ? FW_BOLD : FW_NORMAL);
          return S_OK;
        },
        [this](const VARIANT& v, DispatchArgs&) {
          if (v.iVal < 0 || v.iVal > 1000) return E_INVALIDARG;
          // Weights from 600 up set Bold and lower ones clear it: 550 clears Bold and reads back
          // as FW_NORMAL, while 650 sets Bold and reads back as FW_BOLD.
          Font().Bold = v.iVal >= 600;
          form.FontChanged();
          return S_OK;
        });
    members.AddProperty(
        u"Charset", 8, VT_I2,
        [this](VARIANT* v) {
          v->vt = VT_I2;
          v->iVal = Font().Charset;
          return S_OK;
        },
        [this](const VARIANT& v, DispatchArgs&) {
          // Only values that fit the BYTE field are accepted; 256 or a negative value is refused
          // and leaves the charset unchanged.
          if (v.iVal < 0 || v.iVal > 255) return E_INVALIDARG;
          Font().Charset = static_cast<BYTE>(v.iVal);
          form.FontChanged();
          return S_OK;
        });
  }

  TActiveForm& form;
  ComPtr<IUnknown> keepAlive;
  DispatchTable members;
};

}  // namespace

TActiveForm::TActiveForm(ComServer* server, const ActiveFormClass& formClass)
    : RefCounted(server),
      formClass(formClass),
      events(*static_cast<IActiveForm*>(this), *this, formClass.eventInterface) {
  // Lets the form react through EventSinkChanged whenever a sink connects to or leaves its event
  // connection point.
  events.onSinkChanged = [this](IUnknown* sink) { EventSinkChanged(sink); };
  SetVisible(true);
  // Until a container activates it in place, the form's window lives under the parking window, so
  // it exists without any host window.
  SetParentWindow(ParkingWindow());
  AddStandardMembers();
}

TActiveForm::~TActiveForm() = default;

// DoCreate runs here, after construction, rather than in the constructor; this method always
// reports S_OK.
HRESULT TActiveForm::Initialize() {
  DoCreate();
  return S_OK;
}

void* TActiveForm::FindInterface(REFIID riid) {
  // The class's dispatch interface is matched only when one is set, so a query for IID_NULL never
  // returns the form.
  if (riid == IID_IUnknown || riid == IID_IDispatch) return static_cast<IActiveForm*>(this);
  if (formClass.dispatchInterface != IID_NULL && riid == formClass.dispatchInterface)
    return static_cast<IActiveForm*>(this);
  if (riid == IID_IOleObject) return static_cast<IOleObject*>(this);
  if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) return static_cast<IOleInPlaceObject*>(this);
  if (riid == IID_IOleInPlaceActiveObject) return static_cast<IOleInPlaceActiveObject*>(this);
  if (riid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
  if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
    return static_cast<IProvideClassInfo2*>(this);
  if (riid == IID_IPersist || riid == IID_IPersistPropertyBag2)
    return static_cast<IPersistPropertyBag2*>(this);
  return nullptr;
}

// Order matters here. The flag is set first. In-place deactivation runs while inPlaceSite is still
// held, so the site hears OnUIDeactivate and OnInPlaceDeactivate. Sinks are disconnected only
// after DoDestroy, so events fired up to then still reach them. The site references are dropped
// last.
void TActiveForm::BeforeDestruction() {
  destroying = true;
  InPlaceDeactivate();
  DoDestroy();
  events.DisconnectAll();
  inPlaceSite.Reset();
  clientSite.Reset();
}

void TActiveForm::FireEvent(DISPID id, std::span<Variant> args) { events.Fire(id, args); }

void TActiveForm::FireKeyPress(WCHAR& key) {
  SHORT value = static_cast<SHORT>(key);
  // The key goes to sinks by reference as a VT_I2, so a handler can replace or clear it.
  Variant argument = Variant::Reference(VT_I2, &value);
  events.Fire(kEventKeyPress, std::span<Variant>(&argument, 1));
  // The round trip through USHORT keeps keys above 0x7FFF intact: 0xFF21 is -223 as a SHORT and
  // comes back as 0xFF21.
  key = static_cast<WCHAR>(static_cast<USHORT>(value));
}

void TActiveForm::ConnectStandardEvents(std::function<void()> afterDestroy) {
  OnActivate = [this] { FireEvent(kEventActivate); };
  OnClick = [this] { FireEvent(kEventClick); };
  OnCreate = [this] { FireEvent(kEventCreate); };
  OnDblClick = [this] { FireEvent(kEventDblClick); };
  // afterDestroy is captured by value and runs only after the Destroy event has been fired to the
  // sinks.
  OnDestroy = [this, afterDestroy] {
    FireEvent(kEventDestroy);
    if (afterDestroy) afterDestroy();
  };
  OnDeactivate = [this] { FireEvent(kEventDeactivate); };
  OnKeyPress = [this](WCHAR& key) { FireKeyPress(key); };
  OnPaint = [this] { FireEvent(kEventPaint); };
}

// UI-activates with the form's current bounds and its own client site; DoVerb then takes the
// site's window context in preference to this rect.
HRESULT TActiveForm::ActivateInPlace() {
  RECT rect{Left(), Top(), Left() + Width(), Top() + Height()};
  return DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite.Get(), 0, ParentWindow(), &rect);
}

// ---------------------------------------------------------------------------
// IDispatch and the standard members.

HRESULT TActiveForm::GetTypeInfoCount(UINT* count) { return NoTypeInfoCount(count); }

HRESULT TActiveForm::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return NoTypeInfo(info); }

HRESULT TActiveForm::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return members.GetIDsOfNames(riid, names, count, ids);
}

HRESULT TActiveForm::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argumentError) {
  return members.Invoke(member, riid, flags, params, result, exception, argumentError);
}

void TActiveForm::AddStandardMembers() {
  using BoolGet = HRESULT (TActiveForm::*)(VARIANT_BOOL*);
  using BoolPut = HRESULT (TActiveForm::*)(VARIANT_BOOL);
  // A null put makes the property read-only: the table gets no setter, as for Active and
  // AlignDisabled.
  auto addBool = [this](std::u16string name, DISPID id, BoolGet get, BoolPut put) {
    members.AddProperty(
        std::move(name), id, VT_BOOL,
        [this, get](VARIANT* v) {
          v->vt = VT_BOOL;
          return (this->*get)(&v->boolVal);
        },
        put == nullptr
            ? nullptr
            : std::function<HRESULT(const VARIANT&, DispatchArgs&)>(
                  [this, put](const VARIANT& v, DispatchArgs&) { return (this->*put)(v.boolVal); }));
  };
  using TextGet = HRESULT (TActiveForm::*)(BSTR*);
  using TextPut = HRESULT (TActiveForm::*)(BSTR);
  auto addText = [this](std::u16string name, DISPID id, TextGet get, TextPut put) {
    members.AddProperty(
        std::move(name), id, VT_BSTR,
        [this, get](VARIANT* v) {
          v->vt = VT_BSTR;
          return (this->*get)(&v->bstrVal);
        },
        [this, put](const VARIANT& v, DispatchArgs&) { return (this->*put)(v.bstrVal); });
  };
  // Enumerations travel as 32-bit integers; a value out of range is a range error.
  auto addEnum = [this](std::u16string name, DISPID id, std::function<HRESULT(LONG*)> get,
                        std::function<HRESULT(LONG)> put) {
    members.AddProperty(
        std::move(name), id, VT_I4,
        [get](VARIANT* v) {
          v->vt = VT_I4;
          return get(&v->lVal);
        },
        [put](const VARIANT& v, DispatchArgs& args) {
          // Setter results pass through unchanged; E_INVALIDARG from the typed put additionally
          // gets the range error text for the caller's EXCEPINFO.
          HRESULT hr = put(v.lVal);
          if (hr == E_INVALIDARG) args.SetErrorText(kRangeError);
          return hr;
        });
  };

  addBool(u"Visible", kDispVisible, &TActiveForm::get_Visible, &TActiveForm::put_Visible);
  addBool(u"AutoScroll", kDispAutoScroll, &TActiveForm::get_AutoScroll, &TActiveForm::put_AutoScroll);
  addBool(u"AutoSize", kDispAutoSize, &TActiveForm::get_AutoSize, &TActiveForm::put_AutoSize);
  addEnum(
      u"AxBorderStyle", kDispAxBorderStyle,
      [this](LONG* v) {
        *v = borderStyle;
        return S_OK;
      },
      [this](LONG v) { return put_AxBorderStyle(static_cast<TxActiveFormBorderStyle>(v)); });
  addText(u"Caption", kDispCaption, &TActiveForm::get_Caption, &TActiveForm::put_Caption);
  // A colour comes as a signed or an unsigned 32-bit value: system colours
  // have the top bit set.
  members.AddProperty(
      u"Color", kDispColor, VT_VARIANT,
      [this](VARIANT* v) {
        // The colour is read out as a VT_I4 holding the 32-bit OLE_COLOR, so system colours read
        // as negative numbers.
        v->vt = VT_I4;
        return get_Color(reinterpret_cast<OLE_COLOR*>(&v->lVal));
      },
      [this](const VARIANT& v, DispatchArgs& args) {
        Variant wide;
        // Any value convertible to a 64-bit integer is accepted if it fits in either signed or
        // unsigned 32 bits; -2147483648 through 4294967295 pass, and 4294967296 gives
        // DISP_E_TYPEMISMATCH.
        if (FAILED(VariantChangeType(&wide, &v, 0, VT_I8)) || wide.llVal < -2147483648LL ||
            wide.llVal > 4294967295LL)
          return DISP_E_TYPEMISMATCH;
        // Masking to the low 32 bits maps a negative input onto the same bits: -1 becomes
        // 0xFFFFFFFF, which IsValidColor then judges.
        HRESULT hr = put_Color(static_cast<OLE_COLOR>(static_cast<ULONGLONG>(wide.llVal) & 0xFFFFFFFFu));
        if (hr == E_INVALIDARG) args.SetErrorText(u"Invalid property value");
        return hr;
      });
  members.AddProperty(
      u"Font", kDispFont, VT_DISPATCH,
      [this](VARIANT* v) {
        v->vt = VT_DISPATCH;
        return get_Font(&v->pdispVal);
      },
      [this](const VARIANT& v, DispatchArgs&) { return put_Font(v.pdispVal); });
  // A second entry under the same name and DISPID answers DISPATCH_PROPERTYPUTREF; both put and
  // putref end in put_Font, which copies values rather than keeping the object.
  members.Add(DispatchMember{u"Font",
                             kDispFont,
                             DISPATCH_PROPERTYPUTREF,
                             {DispatchParam{VT_DISPATCH}},
                             VT_EMPTY,
                             [this](DispatchArgs& args, VARIANT*) { return putref_Font(args[0].pdispVal); }});
  addBool(u"KeyPreview", kDispKeyPreview, &TActiveForm::get_KeyPreview, &TActiveForm::put_KeyPreview);
  members.AddProperty(
      u"PixelsPerInch", kDispPixelsPerInch, VT_I4,
      [this](VARIANT* v) {
        v->vt = VT_I4;
        v->lVal = PixelsPerInch;
        return S_OK;
      },
      [this](const VARIANT& v, DispatchArgs& args) {
        HRESULT hr = put_PixelsPerInch(v.lVal);
        if (hr == E_INVALIDARG) args.SetErrorText(kRangeError);
        return hr;
      });
  addEnum(
      u"PrintScale", kDispPrintScale,
      [this](LONG* v) {
        *v = printScale;
        return S_OK;
      },
      [this](LONG v) { return put_PrintScale(static_cast<TxPrintScale>(v)); });
  addBool(u"Scaled", kDispScaled, &TActiveForm::get_Scaled, &TActiveForm::put_Scaled);
  // Active reflects uiActive, set by UI activation in DoVerb and cleared by UIDeactivate; it has
  // no setter.
  addBool(u"Active", kDispActive, &TActiveForm::get_Active, nullptr);
  addBool(u"DropTarget", kDispDropTarget, &TActiveForm::get_DropTarget, &TActiveForm::put_DropTarget);
  addText(u"HelpFile", kDispHelpFile, &TActiveForm::get_HelpFile, &TActiveForm::put_HelpFile);
  addBool(u"DoubleBuffered", kDispDoubleBuffered, &TActiveForm::get_DoubleBuffered,
          &TActiveForm::put_DoubleBuffered);
  addBool(u"AlignDisabled", kDispAlignDisabled, &TActiveForm::get_AlignDisabled, nullptr);
  // Read-only: the table gets a getter only.
  members.AddProperty(u"VisibleDockClientCount", kDispVisibleDockClientCount, VT_I4, [this](VARIANT* v) {
    v->vt = VT_I4;
    return get_VisibleDockClientCount(&v->intVal);
  });
  addBool(u"Enabled", kDispEnabled, &TActiveForm::get_Enabled, &TActiveForm::put_Enabled);
  members.AddProperty(
      u"Cursor", kDispCursor, VT_I2,
      [this](VARIANT* v) {
        v->vt = VT_I2;
        return get_Cursor(&v->iVal);
      },
      [this](const VARIANT& v, DispatchArgs&) { return put_Cursor(v.iVal); });
  addEnum(
      u"HelpType", kDispHelpType,
      [this](LONG* v) {
        *v = HelpType == htKeyword ? htxKeyword : htxContext;
        return S_OK;
      },
      [this](LONG v) { return put_HelpType(static_cast<TxHelpType>(v)); });
  addText(u"HelpKeyword", kDispHelpKeyword, &TActiveForm::get_HelpKeyword, &TActiveForm::put_HelpKeyword);
  // A method with no parameters and no result that shows the form's about box.
  members.AddMethod(u"AboutBox", kDispAboutBox, {}, VT_EMPTY,
                    [this](DispatchArgs&, VARIANT*) { return AboutBox(); });
}

// ---------------------------------------------------------------------------
// IActiveForm.

#define NPOVEQ_BOOL_PROPERTY(Name, read, write)          \
  HRESULT TActiveForm::get_##Name(VARIANT_BOOL* value) { \
    if (value == nullptr) return E_POINTER;              \
    *value = ComBool(read);                              \
    return S_OK;                                         \
  }                                                      \
  HRESULT TActiveForm::put_##Name(VARIANT_BOOL value) {  \
    bool on = value != VARIANT_FALSE;                    \
    write;                                               \
    return S_OK;                                         \
  }

// Each line expands to a getter and setter pair; the setter treats any non-zero VARIANT_BOOL as
// true and always returns S_OK.
NPOVEQ_BOOL_PROPERTY(Visible, Visible(), SetVisible(on))
NPOVEQ_BOOL_PROPERTY(AutoScroll, AutoScroll, AutoScroll = on)
NPOVEQ_BOOL_PROPERTY(AutoSize, AutoSize, AutoSize = on)
NPOVEQ_BOOL_PROPERTY(KeyPreview, KeyPreview, KeyPreview = on)
NPOVEQ_BOOL_PROPERTY(Scaled, Scaled, Scaled = on)
NPOVEQ_BOOL_PROPERTY(DropTarget, DropTarget, DropTarget = on)
NPOVEQ_BOOL_PROPERTY(DoubleBuffered, DoubleBuffered, DoubleBuffered = on)
NPOVEQ_BOOL_PROPERTY(Enabled, Enabled(), SetEnabled(on))
#undef NPOVEQ_BOOL_PROPERTY

HRESULT TActiveForm::get_AxBorderStyle(TxActiveFormBorderStyle* value) {
  if (value == nullptr) return E_POINTER;
  *value = borderStyle;
  return S_OK;
}

HRESULT TActiveForm::put_AxBorderStyle(TxActiveFormBorderStyle value) {
  // Values outside afbNone to afbRaised are refused; an accepted style repaints the form through
  // Invalidate.
  if (value < afbNone || value > afbRaised) return E_INVALIDARG;
  borderStyle = value;
  Invalidate();
  return S_OK;
}

HRESULT TActiveForm::get_Caption(BSTR* value) { return CopyText(Caption(), value); }

HRESULT TActiveForm::put_Caption(BSTR value) {
  SetCaption(BstrText(value));
  return S_OK;
}

HRESULT TActiveForm::get_Color(OLE_COLOR* value) {
  if (value == nullptr) return E_POINTER;
  *value = Color();
  return S_OK;
}

HRESULT TActiveForm::put_Color(OLE_COLOR value) {
  // The colour is stored only if IsValidColor accepts it; otherwise the form keeps its colour and
  // E_INVALIDARG is returned.
  if (!IsValidColor(value)) return E_INVALIDARG;
  SetColor(value);
  return S_OK;
}

HRESULT TActiveForm::get_Font(IDispatch** value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  // Each call makes a new FontDispatch, so two reads give two distinct objects sharing the form's
  // font.
  auto* font = new (std::nothrow) FontDispatch(*this, static_cast<IActiveForm*>(this));
  if (font == nullptr) return E_OUTOFMEMORY;
  // The temporary reference keeps the new object alive through QueryInterface; if the query fails,
  // ReleaseImpl frees it, and on success the caller holds the only reference.
  font->AddRefImpl();
  HRESULT hr = font->QueryInterfaceImpl(IID_IDispatch, reinterpret_cast<void**>(value));
  font->ReleaseImpl();
  return hr;
}

HRESULT TActiveForm::put_Font(IDispatch* value) {
  if (value == nullptr) return E_POINTER;
  // Works on a copy: every property that the given object lacks, cannot convert or gives out of
  // range is skipped and keeps its current value. The copy is stored once, with a single
  // FontChanged, at the end.
  TFont font = Font();
  Variant v;
  if (SUCCEEDED(GetProperty(value, u"Name", &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR))) {
    std::u16string name = BstrText(v.bstrVal);
    if (!name.empty() && name.size() < LF_FACESIZE) font.Name = name;
  }
  // The same 1 to 1638 range and rounding as the FontDispatch setter; a NaN fails the comparisons
  // and is skipped.
  if (SUCCEEDED(GetProperty(value, u"Size", &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8)) &&
      v.dblVal >= 1 && v.dblVal <= 1638)
    font.SetSize(static_cast<int>(std::lround(v.dblVal)), PixelsPerInch);
  struct Flag {
    const char16_t* name;
    bool TFont::*field;
  };
  for (Flag flag : {Flag{u"Bold", &TFont::Bold}, Flag{u"Italic", &TFont::Italic},
                    Flag{u"Underline", &TFont::Underline}, Flag{u"Strikethrough", &TFont::StrikeOut}}) {
    if (SUCCEEDED(GetProperty(value, flag.name, &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BOOL)))
      font.*flag.field = v.boolVal != VARIANT_FALSE;
  }
  // Converting to VT_UI1 fails for values beyond a byte, so such a charset is skipped rather than
  // truncated.
  if (SUCCEEDED(GetProperty(value, u"Charset", &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_UI1)))
    font.Charset = v.bVal;
  Font() = font;
  FontChanged();
  return S_OK;
}

// References are not kept: the font's values are copied, exactly as for put.
HRESULT TActiveForm::putref_Font(IDispatch* value) { return put_Font(value); }

HRESULT TActiveForm::get_PixelsPerInch(int* value) {
  if (value == nullptr) return E_POINTER;
  *value = PixelsPerInch;
  return S_OK;
}

HRESULT TActiveForm::put_PixelsPerInch(int value) {
  // Accepts 1 to 9600; zero, negative values and larger ones give E_INVALIDARG.
  if (value <= 0 || value > 9600) return E_INVALIDARG;
  PixelsPerInch = value;
  return S_OK;
}

HRESULT TActiveForm::get_PrintScale(TxPrintScale* value) {
  if (value == nullptr) return E_POINTER;
  *value = printScale;
  return S_OK;
}

HRESULT TActiveForm::put_PrintScale(TxPrintScale value) {
  // Only poNone through poPrintToFit are accepted.
  if (value < poNone || value > poPrintToFit) return E_INVALIDARG;
  printScale = value;
  return S_OK;
}

HRESULT TActiveForm::get_Active(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = ComBool(uiActive);
  return S_OK;
}

HRESULT TActiveForm::get_HelpFile(BSTR* value) { return CopyText(HelpFile, value); }

HRESULT TActiveForm::put_HelpFile(BSTR value) {
  HelpFile = BstrText(value);
  return S_OK;
}

HRESULT TActiveForm::get_AlignDisabled(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = VARIANT_FALSE;  // alignment is never held back
  return S_OK;
}

HRESULT TActiveForm::get_VisibleDockClientCount(int* value) {
  if (value == nullptr) return E_POINTER;
  *value = 0;  // nothing docks on a form here
  return S_OK;
}

HRESULT TActiveForm::get_Cursor(SHORT* value) {
  if (value == nullptr) return E_POINTER;
  *value = Cursor;
  return S_OK;
}

HRESULT TActiveForm::put_Cursor(SHORT value) {
  Cursor = value;
  return S_OK;
}

HRESULT TActiveForm::get_HelpType(TxHelpType* value) {
  if (value == nullptr) return E_POINTER;
  *value = HelpType == htKeyword ? htxKeyword : htxContext;
  return S_OK;
}

HRESULT TActiveForm::put_HelpType(TxHelpType value) {
  // Only the two automation values are accepted; each maps to the matching internal help type.
  if (value != htxKeyword && value != htxContext) return E_INVALIDARG;
  HelpType = value == htxKeyword ? htKeyword : htContext;
  return S_OK;
}

HRESULT TActiveForm::get_HelpKeyword(BSTR* value) { return CopyText(HelpKeyword, value); }

HRESULT TActiveForm::put_HelpKeyword(BSTR value) {
  HelpKeyword = BstrText(value);
  return S_OK;
}

HRESULT TActiveForm::AboutBox() { return ShowAboutBox(); }

// ---------------------------------------------------------------------------
// IOleObject and in-place activation.

HRESULT TActiveForm::SetClientSite(IOleClientSite* site) {
  // Replaces any earlier site; DoVerb later adopts activeSite only when no site has been set here.
  clientSite = ComPtr<IOleClientSite>(site);
  return S_OK;
}

HRESULT TActiveForm::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = clientSite.Get();
  if (*site != nullptr) (*site)->AddRef();
  return S_OK;
}

HRESULT TActiveForm::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT TActiveForm::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}

HRESULT TActiveForm::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT TActiveForm::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::InitFromData(void*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT TActiveForm::GetClipboardData(DWORD, void** dataObject) {
  if (dataObject != nullptr) *dataObject = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent, LPCRECT rect) {
  // A site passed to DoVerb is adopted only when none is held, so an earlier SetClientSite wins.
  if (!clientSite && activeSite != nullptr) clientSite = ComPtr<IOleClientSite>(activeSite);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE: {
      // Every showing verb needs a client site, either from SetClientSite or from activeSite.
      if (!clientSite) return E_UNEXPECTED;
      // In-place activation happens once; repeating a verb while already in place only adds UI
      // activation.
      if (!inPlaceActive) {
        ComPtr<IOleInPlaceSite> site = clientSite.As<IOleInPlaceSite>(IID_IOleInPlaceSite);
        // The site must agree to activate and accept OnInPlaceActivate; otherwise nothing changes
        // and E_FAIL is returned.
        if (!site || site->CanInPlaceActivate() != S_OK || FAILED(site->OnInPlaceActivate())) return E_FAIL;
        inPlaceSite = site;
        inPlaceActive = true;
        HWND window = nullptr;
        // The site's window is preferred, and the caller's parent is used only when the site gives
        // none.
        if (FAILED(site->GetWindow(&window)) || window == nullptr) window = parent;
        // The current bounds are the fallback when neither the window context nor rect supplies a
        // position.
        RECT position{Left(), Top(), Left() + Width(), Top() + Height()};
        RECT clip{};
        OLEINPLACEFRAMEINFO frameInfo{};
        frameInfo.cb = sizeof frameInfo;
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* document = nullptr;
        // The window context supplies position and clip; rect is used only when that call fails.
        if (SUCCEEDED(site->GetWindowContext(&frame, &document, &position, &clip, &frameInfo))) {
          // The frame and document windows are not used here.
        } else if (rect != nullptr) {
          position = *rect;
        }
        // Frame and document are released at once, since only the position was wanted.
        if (frame != nullptr) frame->Release();
        if (document != nullptr) document->Release();
        // With no usable window, activation is undone; inPlaceActive is already true, so
        // InPlaceDeactivate reparents the form and tells the site.
        if (window == nullptr || !IsWindow(window)) {
          InPlaceDeactivate();
          return E_FAIL;
        }
        SetParentWindow(window);
        SetBounds(position.left, position.top, position.right - position.left,
                  position.bottom - position.top);
        if (HWND own = Handle()) {
          // SW_SHOWNA shows the window without activating it, taking focus away from the
          // container; a form set invisible is hidden instead.
          ShowWindow(own, Visible() ? SW_SHOWNA : SW_HIDE);
          InvalidateRect(own, nullptr, TRUE);
        }
      }
      // Only OLEIVERB_UIACTIVATE makes the form UI-active, and only once; the other showing verbs
      // stop at in-place activation.
      if (verb == OLEIVERB_UIACTIVATE && !uiActive) {
        uiActive = true;
        if (inPlaceSite) inPlaceSite->OnUIActivate();
        HWND own = Handle();
        HWND focus = GetFocus();
        // Focus moves to the form only when it is not already on the form or one of its controls,
        // so a focused control keeps focus.
        if (own != nullptr && focus != own && !IsChild(own, focus)) ::SetFocus(own);
        Activate();
      }
      return S_OK;
    }
    case OLEIVERB_HIDE:
      // Hiding ends UI activation and hides the window but leaves the form in place, so a later
      // showing verb only shows it again.
      UIDeactivate();
      if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      // Unknown positive verbs give OLEOBJ_S_INVALIDVERB; unknown negative verbs give E_NOTIMPL.
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

HRESULT TActiveForm::EnumVerbs(void** verbs) {
  if (verbs != nullptr) *verbs = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::Update() { return S_OK; }
HRESULT TActiveForm::IsUpToDate() { return S_OK; }

HRESULT TActiveForm::GetUserClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = formClass.clsid;
  return S_OK;
}

HRESULT TActiveForm::GetUserType(DWORD, LPOLESTR* userType) {
  if (userType != nullptr) *userType = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
  if (size == nullptr) return E_POINTER;
  if (size->cx < 0 || size->cy < 0) return E_INVALIDARG;
  // HIMETRIC is converted to pixels at 96 per inch: a width of 26458 gives MulDiv(26458, 96, 2540)
  // = 1000 pixels.
  int width = MulDiv(size->cx, kScreenPpi, kHimetricPerInch);
  int height = MulDiv(size->cy, kScreenPpi, kHimetricPerInch);
  // The sides must stay within 0 to kLargestSide pixels; larger sizes are refused and the bounds
  // stay unchanged.
  if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) return E_INVALIDARG;
  SetBounds(Left(), Top(), width, height);
  return S_OK;
}

HRESULT TActiveForm::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
  if (size == nullptr) return E_POINTER;
  // The inverse conversion: 1000 pixels gives 26458 HIMETRIC, so a SetExtent and GetExtent round
  // trip returns the same value.
  size->cx = MulDiv(Width(), kHimetricPerInch, kScreenPpi);
  size->cy = MulDiv(Height(), kHimetricPerInch, kScreenPpi);
  return S_OK;
}

HRESULT TActiveForm::Advise(void*, DWORD* connection) {
  if (connection != nullptr) *connection = 0;
  return E_NOTIMPL;
}

HRESULT TActiveForm::Unadvise(DWORD) { return E_NOTIMPL; }

HRESULT TActiveForm::EnumAdvise(void** advises) {
  if (advises != nullptr) *advises = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = formClass.miscStatus;
  return S_OK;
}

HRESULT TActiveForm::SetColorScheme(void*) { return E_NOTIMPL; }

HRESULT TActiveForm::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = Handle();
  // Gives E_FAIL while the form's window has not been created yet.
  return *window != nullptr ? S_OK : E_FAIL;
}

HRESULT TActiveForm::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT TActiveForm::InPlaceDeactivate() {
  // UI deactivation always comes first, so the form is never left UI-active without being in
  // place.
  UIDeactivate();
  if (!inPlaceActive) return S_OK;
  inPlaceActive = false;
  // The window returns to the parking window so that it outlives the container's window; the site
  // hears OnInPlaceDeactivate before it is released.
  SetParentWindow(ParkingWindow());
  if (inPlaceSite) inPlaceSite->OnInPlaceDeactivate();
  inPlaceSite.Reset();
  return S_OK;
}

HRESULT TActiveForm::UIDeactivate() {
  if (!uiActive) return S_OK;
  uiActive = false;
  // The form's own Deactivate runs before the site is told; FALSE tells the site there is no undo
  // state.
  Deactivate();
  if (inPlaceSite) inPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT TActiveForm::SetObjectRects(LPCRECT position, LPCRECT) {
  if (position == nullptr) return E_POINTER;
  // The clip rectangle is ignored; only the position sets the bounds, and sides outside 0 to
  // kLargestSide are refused.
  int width = position->right - position->left, height = position->bottom - position->top;
  if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) return E_INVALIDARG;
  SetBounds(position->left, position->top, width, height);
  return S_OK;
}

HRESULT TActiveForm::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT TActiveForm::TranslateAccelerator(LPMSG message) {
  if (message == nullptr) return E_INVALIDARG;
  // S_OK tells the container the message was handled and must not be dispatched; S_FALSE lets it
  // go on normally. Only keyboard messages are considered.
  if (message->message < WM_KEYFIRST || message->message > WM_KEYLAST) return S_FALSE;
  if (!HandleAllocated()) return S_FALSE;
  HWND form = Handle();
  // Keys for windows outside the form are left to the container.
  if (message->hwnd != form && !IsChild(form, message->hwnd)) return S_FALSE;
  // The form's own keys reach it through its window; only its controls'
  // keys are previewed.
  bool ofControl = message->hwnd != form;
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // The form gets the first word through CM_CHILDKEY; a non-zero answer consumes the key.
      if (SendMessageW(form, CM_CHILDKEY, message->wParam, reinterpret_cast<LPARAM>(message->hwnd)) != 0)
        return S_OK;
      WORD key = static_cast<WORD>(message->wParam);
      // With KeyPreview, the form's KeyDown sees a control's key first. Clearing it to 0 consumes
      // the message; changing it rewrites wParam before dispatch.
      if (KeyPreview && ofControl) {
        KeyDown(key, KeyboardShiftState());
        if (key == 0) return S_OK;
        message->wParam = key;
      }
      // Ordinary keys go back to the container to be dispatched to the focused control.
      if (!IsDialogKey(key)) return S_FALSE;
      TWinControl* owner = TWinControl::ControlAtOrAbove(message->hwnd);
      // A dialog key that the focused control or one of its owners asks for, or the form itself,
      // is left for normal dispatch.
      if (owner != nullptr && owner->Perform(CM_WANTSPECIALKEY, key, 0) != 0) return S_FALSE;
      if (owner != this && Perform(CM_WANTSPECIALKEY, key, 0) != 0) return S_FALSE;
      if (key == VK_TAB) {
        // Tab moves to the next control, or to the previous one when Shift is down (GetKeyState is
        // negative then), and is consumed.
        SelectNext(ActiveControl(), GetKeyState(VK_SHIFT) >= 0, true);
        return S_OK;
      }
      return S_FALSE;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      // Characters are previewed only for a control's messages when KeyPreview is on. A character
      // cleared to 0 is consumed; a changed one is written back and dispatched.
      if (!KeyPreview || !ofControl) return S_FALSE;
      WCHAR key = static_cast<WCHAR>(message->wParam);
      KeyPress(key);
      if (key == 0) return S_OK;
      message->wParam = key;
      return S_FALSE;
    }
    default:
      return S_FALSE;
  }
}

HRESULT TActiveForm::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT TActiveForm::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT TActiveForm::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT TActiveForm::EnableModeless(BOOL) { return S_OK; }

HRESULT TActiveForm::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points != nullptr) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // Only the class's event interface has a connection point; the IID_NULL test keeps a class
  // without events from matching a null riid.
  if (riid != formClass.eventInterface || riid == IID_NULL) return CONNECT_E_NOCONNECTION;
  *point = &events;
  events.AddRef();
  return S_OK;
}

HRESULT TActiveForm::GetClassInfo(ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveForm::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  // Only the default source dispinterface kind is answered; any other kind gets GUID_NULL and
  // E_INVALIDARG.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = formClass.eventInterface;
  return S_OK;
}

HRESULT TActiveForm::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = formClass.clsid;
  return S_OK;
}

// Persistence is handed to the form's property bag methods; Load and Save first refuse a null bag
// with E_POINTER.
HRESULT TActiveForm::InitNew() { return PropertyBagInitNew(); }

HRESULT TActiveForm::Load(IPropertyBag2* bag, IErrorLog* errorLog) {
  if (bag == nullptr) return E_POINTER;
  return PropertyBagLoad(bag, errorLog);
}

HRESULT TActiveForm::Save(IPropertyBag2* bag, BOOL clearDirty, BOOL saveAll) {
  if (bag == nullptr) return E_POINTER;
  return PropertyBagSave(bag, clearDirty, saveAll);
}

HRESULT TActiveForm::IsDirty() { return PropertyBagIsDirty(); }

// ---------------------------------------------------------------------------
// Automation objects.

void* TAutoObject::FindInterface(REFIID riid) {
  // An automation object answers IUnknown and IDispatch only, dispatching through its members
  // table without type information.
  if (riid == IID_IUnknown || riid == IID_IDispatch) return static_cast<IDispatch*>(this);
  return nullptr;
}

HRESULT TAutoObject::GetTypeInfoCount(UINT* count) { return NoTypeInfoCount(count); }

HRESULT TAutoObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return NoTypeInfo(info); }

HRESULT TAutoObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return members.GetIDsOfNames(riid, names, count, ids);
}

HRESULT TAutoObject::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argumentError) {
  return members.Invoke(member, riid, flags, params, result, exception, argumentError);
}

}  // namespace npoveq::com
