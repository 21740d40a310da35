// Toolkit windows: loading from resources, realising on the Win32 layer,
// hosting in a foreign native window, native messages turned into widget
// events, pending redraws and the event loop helpers.
#include "toolkit/Widget.h"

#include "ToolkitInternals.h"
#include "toolkit/Image.h"
#include "toolkit/Toolkit.h"

#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinUser.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace npoveq::toolkit {

namespace {

// Class name registered once and used by Realize for each window's own native window;
// StopWindowModule unregisters it.
constexpr const char16_t* kClassName = u"NpoveqToolkitWindow";
// Id of the one wake timer that ScheduleWake sets on a native window. HandleMessage treats only
// WM_TIMER with this id as a wake, so setting it again replaces a pending wake rather than adding
// a second one.
constexpr UINT_PTR kWakeTimerId = 0x70A1;

// State shared by every function below. windows owns each window LoadWindow made, in creation
// order. natives maps handles registered through RegisterNativeWindow to their toolkit window.
// printing is the widget SetPrintingWidget last set, and is cleared when its window is deleted or
// the module stops.
struct WindowState {
  std::vector<std::unique_ptr<Window>> windows;
  std::map<HWND, Window*> natives;  // foreign native windows registered
  bool classRegistered = false;
  Widget* printing = nullptr;
};

// Function-local static, so the state is built on first use.
WindowState& State() {
  static WindowState state;
  return state;
}

// Registers the class at most once. A failed registration leaves classRegistered false, so the
// next call tries again.
bool RegisterToolkitClass() {
  WindowState& state = State();
  if (state.classRegistered) {
    return true;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = ToolkitWindowProc;
  wc.lpszClassName = kClassName;
  wc.hInstance = ModuleInstance();
  // RegisterClassW returns zero on failure.
  state.classRegistered = RegisterClassW(&wc) != 0;
  return state.classRegistered;
}

// Builds the widgets below parent from the module's records, in file order.
// Builds the widgets whose record names the record parentIndex as parent.
void BuildChildren(const Module& module, int parentIndex, Widget* parent) {
  const std::vector<WidgetSpec>& specs = module.Widgets();
  for (std::size_t index = 0; index < specs.size(); ++index) {
    const WidgetSpec& spec = specs[index];
    // Records of kind Window are skipped even when they name this parent, so one window's tree
    // never nests another window.
    if (spec.kind == WidgetKind::Window || spec.parentIndex != parentIndex) {
      continue;
    }
    auto child = std::make_unique<Widget>(spec, parent);
    Widget* raw = child.get();
    if (!spec.image.empty()) {
      raw->SetImage(ModuleImage(module.Name(), spec.image));
    }
    if (!spec.imageList.empty()) {
      raw->SetImages(ModuleImageList(module.Name(), spec.imageList));
    }
    // Children() gives a const list, so the child is appended through a cast. raw stays valid
    // after the move because only the owning pointer moves, not the widget.
    const_cast<std::vector<std::unique_ptr<Widget>>&>(parent->Children()).push_back(std::move(child));
    // Every record is scanned on each call. A record at index 5 thus gets as children every
    // record, earlier or later, whose parentIndex is 5, and the recursion is as deep as the
    // records nest.
    BuildChildren(module, static_cast<int>(index), raw);
  }
}

// Sets a value for a scope and puts the old one back however it ends.
template <typename T>
class SaveAndRestore {
 public:
  // saved_ copies the old value before slot_ is overwritten.
  SaveAndRestore(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~SaveAndRestore() { slot_ = saved_; }
  SaveAndRestore(const SaveAndRestore&) = delete;
  SaveAndRestore& operator=(const SaveAndRestore&) = delete;

 private:
  T& slot_;
  T saved_;
};

// Bounding box of the non-empty rects. For {0,0,10,10} and {20,5,5,10}: left 0, top 0, right
// max(10,25)=25, bottom max(10,15)=15, giving {0,0,25,15}. With no non-empty rect the result is a
// default-constructed Rect.
Rect Union(const std::vector<Rect>& rects) {
  Rect u;
  bool first = true;
  for (const Rect& r : rects) {
    if (r.IsEmpty()) {
      continue;
    }
    if (first) {
      u = r;
      first = false;
      continue;
    }
    int l = std::min(u.left, r.left);
    int t = std::min(u.top, r.top);
    int ri = std::max(u.Right(), r.Right());
    int b = std::max(u.Bottom(), r.Bottom());
    u = {l, t, ri - l, b - t};
  }
  return u;
}

// Pre-order, so children paint over their parent, and a hidden widget hides its whole subtree.
// Children are still visited when the parent's own part of area is empty, since they may lie
// outside it.
void DrawTree(Widget* widget, const Rect& area) {
  if (!widget->IsVisible()) {
    return;
  }
  Rect r = widget->WindowRect().Intersect(area);
  if (!r.IsEmpty()) {
    detail::DrawWidget(widget, r);
  }
  for (const auto& child : widget->Children()) {
    DrawTree(child.get(), area);
  }
}

}  // namespace

// placement_ keeps the record's screen position, while bounds_ starts at the origin with the
// record's size.
Window::Window(const WidgetSpec& spec, std::string moduleName)
    : Widget(spec, nullptr), module_(std::move(moduleName)), placement_(spec.rect) {
  bounds_ = {0, 0, spec.rect.width, spec.rect.height};
}

Window::~Window() {
  detail::ForgetWindowDrawing(this);
  // Widgets go before the native window, so their timers are gone first.
  children_.clear();
  // The window's own timers are removed only after its children's widgets are gone.
  detail::RemoveTimersOf(this);
  // The foreign DC belongs to a native window this class does not create, so it is only released;
  // the own native window is also destroyed.
  if (native_ && foreignDC_) {
    ReleaseDC(native_, foreignDC_);
  }
  if (ownNative_) {
    if (ownDC_) {
      ReleaseDC(ownNative_, ownDC_);
    }
    DestroyWindow(ownNative_);
  }
}

// Repeated calls return true once the native window exists. It is a WS_POPUP at placement_, titled
// with the window's text, and shown without activation only when visible and not hosted. Its DC is
// fetched once and kept until destruction.
bool Window::Realize() {
  if (ownNative_) {
    return true;
  }
  if (!RegisterToolkitClass()) {
    ReportError("window " + name_ + ": the toolkit's window class cannot be registered");
    return false;
  }
  std::u16string title = win32::FromUtf8(text_);
  ownNative_ =
      CreateWindowExW(0, kClassName, title.c_str(), WS_POPUP, placement_.left, placement_.top,
                      placement_.width, placement_.height, nullptr, nullptr, ModuleInstance(), nullptr);
  if (!ownNative_) {
    ReportError("window " + name_ + ": no native window");
    return false;
  }
  ownDC_ = GetDC(ownNative_);
  if (visible_ && !hosted_) {
    ShowWindow(ownNative_, SW_SHOWNA);
  }
  return true;
}

// Releases the old foreign DC, takes one for the new handle and invalidates everything so the next
// Update redraws there. Passing null sends output back to the own DC, since OutputDC falls back to
// ownDC_.
void Window::SetNative(HWND native) {
  if (native == native_) {
    return;
  }
  if (native_ && foreignDC_) {
    ReleaseDC(native_, foreignDC_);
  }
  foreignDC_ = nullptr;
  detail::ForgetWindowDrawing(this);
  native_ = native;
  if (native_) {
    foreignDC_ = GetDC(native_);
  }
  InvalidateRect(LocalRect());
}

// The window takes the native window's client area in screen coordinates: a 400x300 client area
// whose origin is at screen (100,50) gives placement {100,50,400,300}. hosted_ is set first, so
// SetPlacement does not move the own native window.
void Window::HostIn(HWND native) {
  if (!native) {
    return;
  }
  hosted_ = true;
  RECT client{};
  GetClientRect(native, &client);
  POINT origin{0, 0};
  ClientToScreen(native, &origin);
  SetPlacement(origin.x, origin.y, client.right - client.left, client.bottom - client.top);
  SetNative(native);
  RegisterNativeWindow(native, this);
}

// The handle is unregistered before SetNative(nullptr) clears native_, which would otherwise lose
// it.
void Window::Unhost() {
  if (native_) {
    UnregisterNativeWindow(native_);
  }
  hosted_ = false;
  SetNative(nullptr);
}

// Negative sizes clamp to zero. The resize event goes out only when width or height change, not on
// a pure move, but the whole area is invalidated either way.
void Window::SetPlacement(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  bool resized = width != placement_.width || height != placement_.height;
  placement_ = {left, top, width, height};
  bounds_ = {0, 0, width, height};
  if (ownNative_ && !hosted_) {
    MoveWindow(ownNative_, left, top, width, height, FALSE);
  }
  if (resized) {
    Send(kEventResize, 0);
  }
  InvalidateRect(LocalRect());
}

// An outputDC_ set elsewhere wins; otherwise the foreign DC while a native handle is set, else the
// own DC.
HDC Window::OutputDC() {
  if (outputDC_) {
    return outputDC_;
  }
  return native_ ? foreignDC_ : ownDC_;
}

// Pieces are clipped to the window, and a piece wholly outside is dropped. On the 33rd piece the
// list collapses to its union, so it holds at most 32 after any call.
void Window::InvalidateRect(const Rect& rect) {
  Rect r = rect.Intersect(LocalRect());
  if (r.IsEmpty()) {
    return;
  }
  invalid_.push_back(r);
  // Keep the list short: a window with many pending pieces redraws their
  // union instead.
  if (invalid_.size() > 32) {
    Rect u = Union(invalid_);
    invalid_.assign(1, u);
  }
}

// updating_ makes an Update from inside drawing return at once; what that drawing invalidates
// stays in invalid_ for the next pass. Each pass draws the union of the pending pieces in a single
// DrawTree.
void Window::Update() {
  if (updating_ > 0 || invalid_.empty()) {
    return;
  }
  ++updating_;
  // Areas invalidated while drawing are drawn in a further pass; a
  // procedure that invalidates itself on every draw stops after a few.
  for (int pass = 0; pass < 4 && !invalid_.empty(); ++pass) {
    Rect area = Union(invalid_);
    invalid_.clear();
    DrawTree(this, area);
  }
  --updating_;
}

// Draws the whole window and drops pending pieces; updating_ is raised so Update calls made while
// drawing do nothing.
void Window::RedrawAll() {
  invalid_.clear();
  ++updating_;
  DrawTree(this, LocalRect());
  --updating_;
}

// The old widget hears it is leaving while it still has focus and hears it lost focus after the
// change; the new one hears it gained focus last.
void Window::SetFocusWidget(Widget* widget) {
  if (widget == focus_) {
    return;
  }
  Widget* old = focus_;
  if (old) {
    old->Send(kEventFocusLeaving, 0);
  }
  focus_ = widget;
  if (old) {
    old->Send(kEventFocusLost, 0);
  }
  if (widget) {
    widget->Send(kEventFocusGained, 0);
  }
}

// Native capture follows the toolkit capture and is released only when this window's native window
// holds it.
void Window::SetCapture(Widget* widget) {
  capture_ = widget;
  if (HWND native = Native()) {
    if (widget) {
      ::SetCapture(native);
    } else if (GetCapture() == native) {
      ::ReleaseCapture();
    }
  }
}

// Advances only while the button is up, cycling through 0 to 127.
void Window::AdvanceBusyCursor() {
  if (mouseState_ != MouseState::Up) {
    return;
  }
  busyFrame_ = (busyFrame_ + 1) % 128;
}

// Setting the same state again does nothing; otherwise the event carries 1 for active and 0 for
// inactive, and the whole window redraws.
void Window::SetActive(bool active) {
  if (active == active_) {
    return;
  }
  active_ = active;
  Send(kEventActivated, active ? 1 : 0);
  InvalidateRect(LocalRect());
}

// hover_ changes before any event is sent, so handlers already see the new hover.
void Window::SetHovered(Widget* widget) {
  if (widget == hover_) {
    return;
  }
  Widget* old = hover_;
  hover_ = widget;
  if (old) {
    old->hovered_ = false;
    old->Send(kEventMouseLeave, 0);
  }
  if (widget) {
    widget->hovered_ = true;
    widget->Send(kEventMouseEnter, 0);
  }
}

// Records the position without sending events; only a button-up changes mouseState_. StillDown
// relies on this to follow a drag.
void Window::NoteMouse(UINT message, LPARAM lParam) {
  mouse_ = {GET_X_LPARAM(lParam) - nativeOffset_.x, GET_Y_LPARAM(lParam) - nativeOffset_.y};
  if (message == WM_LBUTTONUP) {
    mouseState_ = MouseState::Up;
  }
}

// Native client coordinates become window coordinates through nativeOffset_. A capture widget gets
// every event, even outside it. local makes the point widget-relative: the mouse at (50,40) over a
// widget whose window rect starts at (30,10) gives (20,30).
void Window::MouseEvent(UINT message, int nx, int ny) {
  int x = nx - nativeOffset_.x;
  int y = ny - nativeOffset_.y;
  mouse_ = {x, y};
  Widget* hit = HitTest(x, y);
  Widget* target = capture_ ? capture_ : hit;
  auto local = [&](Widget* w) {
    Rect r = w->WindowRect();
    return PackPoint(x - r.left, y - r.top);
  };
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      mouseState_ = message == WM_LBUTTONDOWN ? MouseState::SinglePress : MouseState::DoublePress;
      if (target && target->IsEnabledWithAncestors()) {
        // On a double click the widget gets the double-click event before the mouse-down.
        if (message == WM_LBUTTONDBLCLK) {
          target->Send(kEventDoubleClick, local(target));
        }
        target->Send(kEventMouseDown, local(target));
      }
      break;
    case WM_LBUTTONUP:
      mouseState_ = MouseState::Up;
      // The capture widget gets the button-up even when disabled, so a drag begun on it still
      // ends.
      if (target && (target == capture_ || target->IsEnabledWithAncestors())) {
        target->Send(kEventMouseUp, local(target));
      }
      break;
    case WM_MOUSEMOVE:
      if (!capture_) {
        SetHovered(hit);
      }
      if (target) {
        // Hover while no button is down, move during a press.
        target->Send(mouseState_ == MouseState::Up ? kEventMouseHover : kEventMouseMove, local(target));
      }
      break;
    default:
      break;
  }
}

// True means handled, with result 0; false lets ToolkitWindowProc pass the message to
// DefWindowProcW.
bool Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_PAINT: {
      HWND native = Native();
      RECT update{};
      // GetUpdateRect gives native client coordinates, which are shifted into window coordinates;
      // with no update region, the whole window is invalidated.
      if (native && GetUpdateRect(native, &update, FALSE)) {
        InvalidateRect(
            Rect{update.left, update.top, update.right - update.left, update.bottom - update.top}.Offset(
                -nativeOffset_.x, -nativeOffset_.y));
      } else {
        InvalidateRect(LocalRect());
      }
      if (native) {
        // BeginPaint and EndPaint validate the native region so the paint message stops repeating;
        // the drawing itself happens in Update.
        PAINTSTRUCT ps{};
        BeginPaint(native, &ps);
        EndPaint(native, &ps);
      }
      Update();
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
      MouseEvent(message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return true;
    case WM_MOUSEWHEEL: {
      // The position comes on the screen; the page area under it with a
      // scroll bar scrolls, three steps a notch, and is redrawn at once.
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      HWND native = Native();
      if (!native || !ScreenToClient(native, &at)) {
        return false;
      }
      Widget* area = HitTest(at.x - nativeOffset_.x, at.y - nativeOffset_.y);
      while (area && !area->HasVerticalBar()) {
        area = area->Parent();
      }
      if (!area || !area->IsEnabledWithAncestors()) {
        return false;
      }
      // The signed wheel delta is in HIWORD, 120 units a notch in Win32. A delta of 240 gives 2
      // notches and moves the scroll y back by 2*kWheelStep; a partial delta below 120 gives 0
      // notches.
      int notches = static_cast<short>(HIWORD(wParam)) / 120;
      Point scroll = area->ScrollPosition();
      area->SetScrollPosition(scroll.x, scroll.y - notches * kWheelStep);
      Update();
      return true;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
      // Keyboard capture comes before focus. True is returned even with no target, so these keys
      // never reach DefWindowProcW.
      if (Widget* target = keyboardCapture_ ? keyboardCapture_ : focus_) {
        target->Send(message == WM_KEYDOWN ? kEventKeyDown : kEventChar, static_cast<std::intptr_t>(wParam));
      }
      return true;
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR: {
      // Keys pressed with Alt: the widgets' shortcuts. One that no widget
      // can take keeps its meaning to the window system.
      Widget* target = keyboardCapture_ ? keyboardCapture_ : focus_;
      if (!target) {
        return false;
      }
      // systemKey_ is true only for the length of this Send.
      SaveAndRestore<bool> systemKey(systemKey_, true);
      target->Send(message == WM_SYSKEYDOWN ? kEventKeyDown : kEventChar, static_cast<std::intptr_t>(wParam));
      return true;
    }
    case WM_TIMER:
      if (wParam != kWakeTimerId) {
        return false;
      }
      if (HWND native = Native()) {
        // The wake timer fires once: it is killed here and only ScheduleWake sets it again.
        KillTimer(native, kWakeTimerId);
      }
      detail::FireDueTimers();
      return true;
    case WM_SETFOCUS:
      SetActive(true);
      return true;
    case WM_KILLFOCUS:
      SetActive(false);
      return true;
    case WM_CLOSE:
      Send(kEventClose, 0);
      return true;
    default:
      return false;
  }
}

// The window stays owned by the module state: the caller frees it through DeleteWindow, never
// delete. Failures are reported and give nullptr.
Window* LoadWindow(std::string_view moduleName, std::string_view name) {
  const Module* module = FindModule(moduleName);
  if (!module) {
    ReportError("resource module " + std::string(moduleName) + " not found");
    return nullptr;
  }
  const WidgetSpec* spec = module->FindWindow(name);
  if (!spec) {
    ReportError("window " + std::string(name) + " not found in module " + module->Name());
    return nullptr;
  }
  auto window = std::make_unique<Window>(*spec, module->Name());
  // The record's index is its pointer's distance into the module's widget vector, so FindWindow's
  // result has to point into that vector.
  BuildChildren(*module, static_cast<int>(spec - module->Widgets().data()), window.get());
  Window* raw = window.get();
  State().windows.push_back(std::move(window));
  return raw;
}

// Unknown pointers are ignored. Registered handles and the printing widget that point at this
// window are cleared before the window is destroyed.
void DeleteWindow(Window* window) {
  auto& windows = State().windows;
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == window; });
  if (it == windows.end()) {
    return;
  }
  for (auto n = State().natives.begin(); n != State().natives.end();) {
    n = n->second == window ? State().natives.erase(n) : std::next(n);
  }
  if (State().printing && State().printing->GetWindow() == window) {
    State().printing = nullptr;
  }
  // The entry is erased before reset, so the destructor runs while the window is no longer listed.
  std::unique_ptr<Window> owned = std::move(*it);
  windows.erase(it);
  owned.reset();
}

// Raw pointers in creation order; they stay valid only until their windows are deleted.
std::vector<Window*> Windows() {
  std::vector<Window*> list;
  for (const auto& w : State().windows) {
    list.push_back(w.get());
  }
  return list;
}

// Registered handles are checked first, then each window's current native and own native, oldest
// window first.
Window* WindowFromNative(HWND native) {
  if (!native) {
    return nullptr;
  }
  if (auto it = State().natives.find(native); it != State().natives.end()) {
    return it->second;
  }
  for (const auto& w : State().windows) {
    if (w->Native() == native || w->OwnNative() == native) {
      return w.get();
    }
  }
  return nullptr;
}

void RegisterNativeWindow(HWND native, Window* window) {
  if (native && window) {
    State().natives[native] = window;
  }
}

void UnregisterNativeWindow(HWND native) { State().natives.erase(native); }

// Exceptions stop here. A filter returning true consumes the message. A handle with no window, or
// a message HandleMessage declines, goes to DefWindowProcW.
LRESULT CALLBACK ToolkitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  try {
    if (MessageFilter filter = GetMessageFilter(); filter && filter(hwnd, message, wParam, lParam)) {
      return 0;
    }
    Window* window = WindowFromNative(hwnd);
    if (window && message == WM_PAINT && hwnd != window->Native()) {
      // The window's own native window while it draws into another one:
      // nothing of it shows there, so its paint is only acknowledged.
      PAINTSTRUCT ps{};
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    if (window) {
      LRESULT result = 0;
      if (window->HandleMessage(message, wParam, lParam, result)) {
        return result;
      }
    }
  } catch (const ToolkitError& error) {
    ReportCaught(error.Message(), "\n", error.Traceback());
    return 0;
  } catch (const std::exception& error) {
    ReportCaught("window procedure: ", "", error.what(), /*detailAlone=*/true);
    return 0;
  } catch (...) {
    // Whatever a handler threw stops here: the window system calls in with
    // C's conventions.
    ReportError("window procedure: unknown error");
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void UpdateWindows() {
  // Due timers fire first, so what they invalidate is drawn in the same round.
  detail::FireDueTimers();
  // A window's update can delete windows; walk a copy and recheck.
  for (Window* window : Windows()) {
    auto& list = State().windows;
    if (std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.get() == window; })) {
      window->Update();
    }
  }
}

// Returns how many messages were dispatched, at most 10000.
int ProcessEvents() {
  int count = 0;
  MSG msg{};
  // A bounded number per call, so a window that keeps posting to itself
  // cannot hold the caller forever.
  while (count < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    ++count;
  }
  UpdateWindows();
  return count;
}

// The stop flag is checked before each round, and sleeps last at most 10 ms. Unsigned subtraction
// keeps elapsed right across tick-count wraparound. With ms of 0, unless stop is already set,
// events are processed twice: once in the loop and once at the end.
void WaitModal(std::uint32_t ms, const bool* stop) {
  DWORD start = GetTickCount();
  while (!(stop && *stop)) {
    ProcessEvents();
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) {
      break;
    }
    Sleep(std::min<DWORD>(10, ms - elapsed));
  }
  ProcessEvents();
}

void SetPrintingWidget(Widget* widget) { State().printing = widget; }
Widget* PrintingWidget() { return State().printing; }

// Dispatches other messages, but takes the first left-button or move message for this window
// without dispatching it, examining at most 1000 messages.
bool StillDown(Window* window) {
  if (!window || window->GetMouseState() == MouseState::Up) {
    return false;
  }
  MSG msg{};
  int count = 0;
  while (count++ < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    bool mouse = msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP || msg.message == WM_LBUTTONDOWN;
    if (mouse && WindowFromNative(msg.hwnd) == window) {
      // One position at a time: the caller looks at each before the next.
      window->NoteMouse(msg.message, msg.lParam);
      break;
    }
    DispatchMessageW(&msg);
  }
  UpdateWindows();
  // With no such message, the state stays as it was.
  return window->GetMouseState() != MouseState::Up;
}

namespace detail {

void StartWindowModule() {}

// Lookups are cleared before any window is destroyed.
void StopWindowModule() {
  WindowState& state = State();
  state.printing = nullptr;
  state.natives.clear();
  // Destroying a window sends native messages that look windows up, so
  // the list is emptied before the windows go, newest first.
  std::vector<std::unique_ptr<Window>> windows = std::move(state.windows);
  state.windows.clear();
  while (!windows.empty()) {
    windows.pop_back();
  }
  // Timers are cleared only after every window has gone.
  ClearTimers();
  if (state.classRegistered) {
    UnregisterClassW(kClassName, ModuleInstance());
    state.classRegistered = false;
  }
}

// Asks the native window of a timer's widget to wake its message loop when
// the timer falls due.
void ScheduleWake(Widget* widget, std::uint32_t ms) {
  Window* window = widget ? widget->GetWindow() : nullptr;
  HWND native = window ? window->Native() : nullptr;
  if (native) {
    // A delay of 0 is raised to 1 ms. Nothing is scheduled when the widget has no window or
    // Native() gives no handle.
    SetTimer(native, kWakeTimerId, std::max<std::uint32_t>(ms, 1), nullptr);
  }
}

}  // namespace detail

}  // namespace npoveq::toolkit
