// The container stand-in: creating, driving and destroying one object.
#include "com/Container.h"

#include "ContainerSite.h"
#include "com/Forms.h"
#include "npapi/EmbedPage.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"

#include <cstdlib>

namespace npoveq::com {
namespace {

constexpr const char16_t* kPageClass = u"ContainerPage";
// The most messages one pump runs, so a control that keeps posting cannot
// hold the stand-in forever.
constexpr int kMostMessagesPerPump = 100000;

LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A visible top-level popup at the screen's corner with no frame, so the page's client coordinates
// equal screen coordinates. WS_CLIPCHILDREN keeps the page's own painting off the control's
// window, and COLOR_WINDOW + 1 is how a system colour is given as a class brush.
HWND MakePage(int width, int height) {
  RegisterWindowClassOnce(kPageClass, &PageProc, 0,
                          reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1)));
  return CreateWindowExW(0, kPageClass, u"page", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

// The deepest visible window under a point of parent's client area.
HWND DeepestWindowAt(HWND parent, POINT point) {
  // Descends at most 64 levels. At each level the first visible child in z order whose window
  // rectangle, moved into the parent's client coordinates, holds the point is chosen, and the
  // point is made relative to that rectangle. Example: a child at (10, 20) and point (15, 30) give
  // (5, 10) for the next level.
  for (int depth = 0; depth < 64; ++depth) {
    HWND found = nullptr;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      RECT r;
      GetWindowRect(child, &r);
      POINT origin{0, 0};
      ClientToScreen(parent, &origin);
      OffsetRect(&r, -origin.x, -origin.y);
      if (PtInRect(&r, point)) {
        found = child;
        point.x -= r.left;
        point.y -= r.top;
        break;
      }
    }
    // When no visible child holds the point, the current window is the deepest.
    if (found == nullptr) return parent;
    parent = found;
  }
  return parent;
}

bool IsKeyboardMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

std::string Utf8(std::u16string_view text) { return win32::ToUtf8(text); }

// A size attribute that reads as a whole number of pixels.
std::optional<int> PixelSize(const std::string* value) {
  // At most six digits, so the value stays below 1,000,000 and cannot overflow. Any sign, unit or
  // space rejects it: "640" gives 640, while "640px", "50%" and "" give nothing.
  if (value == nullptr || value->empty() || value->size() > 6) return std::nullopt;
  int result = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    result = result * 10 + (c - '0');
  }
  return result;
}

}  // namespace

// The site gets the address of this object's rect, which Create and Resize later rewrite. The
// property bag made here is the one Create fills with params.
ContainerStandIn::ContainerStandIn(std::u16string pageUrl, int pageWidth, int pageHeight)
    : pageUrl(std::move(pageUrl)), page(MakePage(pageWidth, pageHeight)) {
  site = ComPtr<ContainerSite>(new ContainerSite(page, this->pageUrl, &rect));
  bag = PropertyBag::Create();
}

ContainerStandIn::~ContainerStandIn() {
  // The object is released while the page still exists. The handler is dropped next because sinks
  // holding the shared record may outlive this object, and IsWindow skips a page that was already
  // destroyed.
  if (HasObject()) Destroy();
  site->Record().eventHandler = nullptr;
  if (page != nullptr && IsWindow(page)) DestroyWindow(page);
}

const std::vector<Navigation>& ContainerStandIn::Navigations() const { return site->Record().navigations; }
const std::vector<FiredEvent>& ContainerStandIn::Events() const { return site->Record().events; }
const std::vector<std::string>& ContainerStandIn::SiteCalls() const { return site->Record().calls; }

void ContainerStandIn::SetEventHandler(std::function<void(DISPID, std::span<VARIANT>)> handler) {
  site->Record().eventHandler = std::move(handler);
}

// The step's text is the HRESULT's name followed by detail. Success is judged as SUCCEEDED does,
// so S_FALSE counts as ok.
bool ContainerStandIn::Step(const std::string& name, HRESULT hr, const std::string& detail) {
  std::string text = HresultName(hr);
  if (!detail.empty()) text += " " + detail;
  Note(name, text, SUCCEEDED(hr));
  return SUCCEEDED(hr);
}

// Also true when no step was recorded at all.
bool ContainerStandIn::AllOk() const {
  for (const ContainerStep& step : steps)
    if (!step.ok) return false;
  return true;
}

std::string ContainerStandIn::ReportText() const {
  std::string text;
  for (const ContainerStep& step : steps)
    text += std::string(step.ok ? "[ok] " : "[FAILED] ") + step.name + ": " + step.detail + "\n";
  return text;
}

bool ContainerStandIn::CreateFromPage(std::string_view html) {
  return CreateFromObject(npapi::ParseObjectPage(html));
}

bool ContainerStandIn::CreateFromObject(const npapi::ObjectPage& objectPage) {
  if (!objectPage.ok) {
    Note("page", objectPage.error, false);
    return false;
  }
  const std::string* classId = objectPage.element.Find("classid");
  static constexpr std::string_view kPrefix = "clsid:";
  CLSID clsid{};
  // Needs the lowercase "clsid:" prefix matched exactly, then a GUID after it; "CLSID:{...}" fails
  // here, and so does a bare "clsid:".
  bool read = classId != nullptr && classId->size() > kPrefix.size() &&
              win32::FromUtf8(classId->substr(0, kPrefix.size())) == u"clsid:" &&
              ParseGuid(win32::FromUtf8(classId->substr(kPrefix.size())), &clsid);
  if (!read) {
    Note("page",
         classId == nullptr ? "object element has no classid"
                            : "classid \"" + *classId + "\" is not clsid:{...}",
         false);
    return false;
  }
  Note("page",
       "object " + win32::ToUtf8(GuidText(clsid)) + " with " + std::to_string(objectPage.params.size()) +
           " params",
       true);
  std::vector<std::pair<std::u16string, std::u16string>> params;
  for (const npapi::EmbedAttribute& param : objectPage.params)
    params.emplace_back(win32::FromUtf8(param.name), win32::FromUtf8(param.value));
  // Width and height count only as whole pixels. Unless both do, Create falls back to the extent
  // the control reports.
  std::optional<int> width = PixelSize(objectPage.element.Find("width"));
  std::optional<int> height = PixelSize(objectPage.element.Find("height"));
  std::optional<SIZE> size;
  if (width && height) size = SIZE{*width, *height};
  return Create(clsid, params, size);
}

bool ContainerStandIn::Create(REFCLSID clsid,
                              const std::vector<std::pair<std::u16string, std::u16string>>& params,
                              std::optional<SIZE> size, POINT position) {
  // A page holds one object; a second Create without Destroy fails.
  if (HasObject()) {
    Note("create", "the page holds an object already", false);
    return false;
  }
  for (const auto& [name, value] : params) bag->Add(name, value);
  if (!Step("CoCreateInstance",
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
            Utf8(GuidText(clsid))))
    return false;
  oleObject = object.As<IOleObject>(IID_IOleObject);
  // Kept for the IObjectWithSite path, which is taken when the object has no IOleObject.
  IUnknown* siteUnknown = static_cast<IOleClientSite*>(site.Get());
  // The site comes first: a control may ask it for the page while it loads.
  if (oleObject && !Step("SetClientSite", oleObject->SetClientSite(site.Get()))) return false;
  // Only a control with IPersistPropertyBag2 sees the params; any other is created without them.
  if (auto persist = object.As<IPersistPropertyBag2>(IID_IPersistPropertyBag2)) {
    if (!Step("Load", persist->Load(bag.Get(), nullptr), std::to_string(bag->Count()) + " properties"))
      return false;
  }
  if (auto info = object.As<IProvideClassInfo2>(IID_IProvideClassInfo2)) {
    GUID events{};
    auto points = object.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    // Events are wired only when the control names a default source interface and its connection
    // point container has a point for it. Otherwise creation goes on without events; only a failed
    // Advise stops it.
    if (SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)) && points &&
        SUCCEEDED(points->FindConnectionPoint(events, connection.Put()))) {
      ComPtr<EventSink> sink = site->MakeSink(events);
      if (!Step("Advise", connection->Advise(static_cast<IDispatch*>(sink.Get()), &cookie))) return false;
    }
  }
  // Without IOleObject there is no in-place activation. The site is set through IObjectWithSite if
  // the object offers it, rect is left as it was, and Create succeeds after pumping.
  if (!oleObject) {
    auto withSite = object.As<IObjectWithSite>(IID_IObjectWithSite);
    if (withSite && !Step("SetSite", withSite->SetSite(siteUnknown))) return false;
    PumpMessages();
    return true;
  }
  SIZE extent{0, 0};
  if (size) {
    extent = *size;
  } else {
    // The reported extent is in HIMETRIC, hundredths of a millimetre. 2540 of them make an inch,
    // which is 96 pixels here, so 2540 x 1270 becomes 96 x 48; a failed GetExtent leaves 0 x 0.
    SIZEL himetric{};
    if (SUCCEEDED(oleObject->GetExtent(DVASPECT_CONTENT, &himetric)))
      extent = SIZE{MulDiv(himetric.cx, 96, 2540), MulDiv(himetric.cy, 96, 2540)};
  }
  rect = RECT{position.x, position.y, position.x + extent.cx, position.y + extent.cy};
  if (!Step("DoVerb", oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, page, &rect),
            "in place at " + std::to_string(extent.cx) + "x" + std::to_string(extent.cy)))
    return false;
  activeObject = object.As<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
  if (auto inPlace = object.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
    // A pointer the record does not own, valid only while the object is held, so Destroy clears it
    // before releasing the object. The same rect is given as both position and clip.
    site->Record().inPlaceObject = inPlace.Get();
    inPlace->SetObjectRects(&rect, &rect);
  }
  PumpMessages();
  return true;
}

HWND ContainerStandIn::ControlWindow() const {
  auto window = object.As<IOleWindow>(IID_IOleWindow);
  HWND handle = nullptr;
  if (window) window->GetWindow(&handle);
  return handle;
}

bool ContainerStandIn::Resize(int width, int height) {
  auto inPlace = object.As<IOleInPlaceObject>(IID_IOleInPlaceObject);
  if (!inPlace) {
    Note("resize", "no in-place object", false);
    return false;
  }
  // Keeps the top-left corner and changes only the size; rect takes the new value only when
  // SetObjectRects succeeds.
  RECT wanted{rect.left, rect.top, rect.left + width, rect.top + height};
  if (!Step("SetObjectRects", inPlace->SetObjectRects(&wanted, &wanted),
            std::to_string(width) + "x" + std::to_string(height)))
    return false;
  rect = wanted;
  // The page is laid out again around the control's new size.
  RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  PumpMessages();
  return true;
}

void ContainerStandIn::PumpMessages() {
  MSG message;
  // Runs the messages waiting for any window of this thread, until the queue is empty or the limit
  // is reached.
  for (int count = 0; count < kMostMessagesPerPump && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
       ++count) {
    // As a browser does: the active control sees its keys first.
    if (IsKeyboardMessage(message.message) && activeObject &&
        activeObject->TranslateAccelerator(&message) == S_OK)
      continue;
    // S_OK from TranslateAccelerator means the control consumed the key; any other answer lets the
    // message go through normal translation and dispatch.
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ContainerStandIn::Click(int x, int y, bool right, bool doubleClick) {
  HWND target = DeepestWindowAt(page, POINT{x, y});
  POINT point{x, y};
  MapWindowPoints(page, target, &point, 1);
  UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
  UINT up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
  // Windows asks this before a click. An answer that eats the click means no button messages are
  // posted, though pending messages are still pumped.
  LRESULT activation =
      SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(page), MAKELPARAM(HTCLIENT, down));
  if (activation != MA_ACTIVATEANDEAT && activation != MA_NOACTIVATEANDEAT) {
    WPARAM keys = right ? MK_RBUTTON : MK_LBUTTON;
    LPARAM where = MAKELPARAM(point.x, point.y);
    PostMessageW(target, down, keys, where);
    PostMessageW(target, up, 0, where);
    // A double click arrives as down, up, double-click, up, the order Windows itself sends.
    if (doubleClick) {
      PostMessageW(target, right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, keys, where);
      PostMessageW(target, up, 0, where);
    }
  }
  PumpMessages();
}

// Goes to the focused window, or to the page when nothing on this thread has focus. lParam holds a
// repeat count of 1; for key up, 0xC0000001 also sets the previous-state and transition bits.
void ContainerStandIn::PostKey(UINT message, WORD key) {
  HWND focus = GetFocus();
  PostMessageW(focus != nullptr ? focus : page, message, key,
               message == WM_KEYUP ? LPARAM(0xC0000001) : LPARAM(1));
}

void ContainerStandIn::PressKey(WORD key, bool ctrl, bool shift, bool alt) {
  // Modifiers go down before the key and come up after it, in reverse order.
  if (ctrl) PostKey(WM_KEYDOWN, VK_CONTROL);
  if (shift) PostKey(WM_KEYDOWN, VK_SHIFT);
  if (alt) PostKey(WM_KEYDOWN, VK_MENU);
  PostKey(WM_KEYDOWN, key);
  PostKey(WM_KEYUP, key);
  if (alt) PostKey(WM_KEYUP, VK_MENU);
  if (shift) PostKey(WM_KEYUP, VK_SHIFT);
  if (ctrl) PostKey(WM_KEYUP, VK_CONTROL);
  PumpMessages();
}

void ContainerStandIn::Type(std::u16string_view text) {
  for (char16_t c : text) {
    // Focus is read again for each character, since a character may move it, and each character is
    // pumped before the next.
    HWND focus = GetFocus();
    PostMessageW(focus != nullptr ? focus : page, WM_CHAR, c, 1);
    PumpMessages();
  }
}

bool ContainerStandIn::SavePng(const std::string& path) {
  // Pending paint messages run first so the picture shows the control's current state.
  PumpMessages();
  bool ok = win32::testing::SaveWindowPng(page, path);
  Note("picture", path, ok);
  return ok;
}

HRESULT ContainerStandIn::Call(std::u16string_view name, WORD flags, std::span<Variant> args, VARIANT* result,
                               std::u16string* errorText) {
  auto dispatch = object.As<IDispatch>(IID_IDispatch);
  // A control without IDispatch gives E_NOINTERFACE, which is still recorded as a failed step.
  HRESULT hr = dispatch ? CallByName(dispatch.Get(), name, flags, args, result, errorText) : E_NOINTERFACE;
  Step("call " + Utf8(name), hr);
  PumpMessages();
  return hr;
}

bool ContainerStandIn::Destroy() {
  if (!HasObject()) return true;
  // Every step runs even after an earlier one fails; ok ends false if any failed.
  bool ok = true;
  if (oleObject) {
    ok &= Step("Close", oleObject->Close(OLECLOSE_NOSAVE));
    ok &= Step("SetClientSite(null)", oleObject->SetClientSite(nullptr));
  } else if (auto withSite = object.As<IObjectWithSite>(IID_IObjectWithSite)) {
    ok &= Step("SetSite(null)", withSite->SetSite(nullptr));
  }
  if (connection) {
    ok &= Step("Unadvise", connection->Unadvise(cookie));
    connection.Reset();
    cookie = 0;
  }
  // Cleared before the object is released, so the record keeps no pointer into a released object.
  site->Record().inPlaceObject = nullptr;
  activeObject.Reset();
  oleObject.Reset();
  object.Reset();
  // Lets COM unload in-process servers that no longer serve any object.
  CoFreeUnusedLibraries();
  PumpMessages();
  Note("release", "object released", true);
  return ok;
}

}  // namespace npoveq::com
