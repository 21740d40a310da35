// The instance's window object and the browser window's procedure.
#include "shell/PluginHostWindow.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/HighResolutionOutput.h"
#include "base/MessageBoxes.h"
#include "model/MGraphicResource.h"
#include "richtext/windows/LorimControl.h"
#include "shell/PluginInstance.h"
#include "shell/ToolkitGlue.h"
#include "toolkit/Widget.h"
#include "win32/WinGdi.h"

namespace npoveq::shell {
namespace {

PluginInstance* currentInstance = nullptr;
// One remembered screen rectangle of the browser window, shared by all
// instances.
RECT rememberedRect{};

// The same rule as every box text: a format longer than 254 characters is
// shown as its first 255 characters unformatted, otherwise the result is
// cut to 511 characters.
void FormatBoxText(char (&text)[512], const char* format, va_list arguments) {
  if (format == nullptr) {
    text[0] = '\0';
    return;
  }
  if (std::strlen(format) > 254) {
    std::snprintf(text, 256, "%s", format);
    return;
  }
  std::vsnprintf(text, sizeof text, format, arguments);
}

// Messages that neither follow the window's position nor flush the
// toolkit: background erasing, position changes, and the non-client
// creation, destruction, size, hit-test, paint and activation messages and
// WM_GETDLGCODE.
bool IsQuietMessage(UINT message) {
  return message == WM_ERASEBKGND || message == WM_WINDOWPOSCHANGING || message == WM_WINDOWPOSCHANGED ||
         (message >= 0x81 && message <= 0x87);
}

// Raises the instance's nesting depth for one message and lowers it again,
// whatever happens inside.
class MessageScope {
 public:
  explicit MessageScope(PluginInstance* instance) : instance(instance) {
    currentInstance = instance;
    instance->EnterMessage();
  }
  ~MessageScope() {
    instance->LeaveMessage();
    if (instance->MessageDepth() == 0) currentInstance = nullptr;
  }
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

 private:
  PluginInstance* instance;
};

std::int64_t Scaled(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  std::int64_t result = value * numerator / denominator;
  return std::clamp<std::int64_t>(result, INT32_MIN, INT32_MAX);
}

// The controls are offered wParam's low 16 bits, except where the rest
// carries data: a scroll bar's thumb position rides in the high word, and a
// font handle needs all of it.
WPARAM OfferedWParam(UINT message, WPARAM wParam) {
  if (message == WM_HSCROLL || message == WM_VSCROLL || message == WM_SETFONT) return wParam;
  return LOWORD(wParam);
}

}  // namespace

PluginInstance* CurrentMessageInstance() { return currentInstance; }

PluginHostWindow::~PluginHostWindow() { DestroyToolkitWindow(); }

NPError PluginHostWindow::SetWindow(NPWindow* window) {
  bool hasWindow = window != nullptr && window->window != nullptr;
  if (browserWindow != nullptr) {
    if (!hasWindow) {
      // The subclassing and the toolkit window stay for a later record.
      record = NPWindow{};
      browserWindow = nullptr;
      return NPERR_NO_ERROR;
    }
    if (static_cast<HWND>(window->window) == browserWindow) {
      PlaceToolkitWindow(toolkitWindow, browserWindow);
      InvalidateRect(browserWindow, nullptr, FALSE);
      return NPERR_NO_ERROR;
    }
  } else if (!hasWindow) {
    record = NPWindow{};
    return NPERR_NO_ERROR;
  }
  Attach(window);
  return NPERR_NO_ERROR;
}

void PluginHostWindow::Attach(NPWindow* window) {
  auto* target = static_cast<HWND>(window->window);
  // Moving to another window gives the old one back whole, so it never
  // calls our procedure for an instance that has left it.
  if (subclassed != nullptr && subclassed != target) ReleaseSubclassing();
  browserWindow = target;
  record = *window;
  SetPropW(browserWindow, kInstanceProperty, static_cast<HANDLE>(static_cast<void*>(Instance())));
  if (toolkitWindow == nullptr) {
    toolkitWindow = CreateToolkitWindowIn(browserWindow);
    if (toolkitWindow != nullptr) SetUpPanels(Instance());
  } else if (toolkitWindow->Native() != browserWindow) {
    MoveToolkitWindowTo(toolkitWindow, browserWindow);
  }
  if (subclassed != browserWindow) {
    browserProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(browserWindow, GWLP_WNDPROC));
    SetWindowLongPtrW(browserWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc));
    subclassed = browserWindow;
  }
}

void PluginHostWindow::ReleaseSubclassing() {
  if (subclassed != nullptr && IsWindow(subclassed)) {
    if (browserProcedure != nullptr)
      SetWindowLongPtrW(subclassed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(browserProcedure));
    RemovePropW(subclassed, kInstanceProperty);
  }
  subclassed = nullptr;
  browserProcedure = nullptr;
}

bool PluginHostWindow::OpenDocument() { return StartTest(); }

void PluginHostWindow::DestroyToolkitWindow() {
  if (toolkitWindow != nullptr) {
    DetachToolkitWindow(toolkitWindow);
    toolkitWindow = nullptr;
  }
  // Without this, the browser window would keep calling our procedure for
  // an instance that is gone.
  ReleaseSubclassing();
}

template <typename Show>
bool PluginHostWindow::OwnedByBrowserWindow(Show show) {
  // The box runs its own message loop: keys typed into it must not reach
  // an answer field behind it.
  const bool lorimEventsBefore = LorimEventsEnabled();
  SetLorimEvents(false);
  SetErrorBoxOwner(browserWindow);
  bool result = show();
  SetErrorBoxOwner(nullptr);
  SetLorimEvents(lorimEventsBefore);
  return result;
}

void PluginHostWindow::ReportError(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  FormatBoxText(text, format, arguments);
  va_end(arguments);
  OwnedByBrowserWindow([&] {
    shell::ReportError("%s", text);
    return true;
  });
}

bool PluginHostWindow::AskYesNo(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  FormatBoxText(text, format, arguments);
  va_end(arguments);
  return OwnedByBrowserWindow([&] { return shell::AskYesNo("%s", text); });
}

void PluginHostWindow::TrackPosition(HWND window) {
  RECT rect{};
  if (window == nullptr || toolkitWindow == nullptr || !GetWindowRect(window, &rect)) return;
  if (rect.left == rememberedRect.left && rect.top == rememberedRect.top &&
      rect.right == rememberedRect.right && rect.bottom == rememberedRect.bottom)
    return;
  rememberedRect = rect;
  PlaceToolkitWindow(toolkitWindow, window);
}

void PluginHostWindow::DrawScaled(NPEmbedPrint* print, void* printerContext) {
  HDC dc = static_cast<HDC>(printerContext);
  if (print == nullptr || dc == nullptr || toolkitWindow == nullptr) return;
  std::int64_t windowWidth = record.width;
  std::int64_t windowHeight = record.height;
  std::int64_t printWidth = print->window.width;
  std::int64_t printHeight = print->window.height;
  // A window or print rectangle without size has nothing to scale by.
  if (windowWidth == 0 || windowHeight == 0 || printWidth == 0 || printHeight == 0) return;
  int saved = SaveDC(dc);
  SIZE extent{};
  GetViewportExtEx(dc, &extent);
  SetViewportExtEx(dc, static_cast<int>(Scaled(extent.cx, printWidth, windowWidth)),
                   static_cast<int>(Scaled(extent.cy, printHeight, windowHeight)), nullptr);
  SetWindowOrgEx(dc, static_cast<int>(Scaled(-std::int64_t{print->window.x}, windowWidth, printWidth)),
                 static_cast<int>(Scaled(-std::int64_t{print->window.y}, windowHeight, printHeight)),
                 nullptr);
  SelectClipRgn(dc, nullptr);
  toolkitWindow->SetOutputDC(dc);
  // Pictures made for the screen are not printed, and those made for the
  // printer are not kept for the screen.
  model::ReleaseAllGraphicPictures();
  {
    HighResolutionScope highResolution(true);
    toolkitWindow->RedrawAll();
  }
  model::ReleaseAllGraphicPictures();
  toolkitWindow->SetOutputDC(nullptr);
  RestoreDC(dc, saved);
}

LRESULT CALLBACK PluginWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  auto* instance = static_cast<PluginInstance*>(static_cast<void*>(GetPropW(hwnd, kInstanceProperty)));
  if (instance == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Answered without dispatch; a paint leaves the window invalid, so it is
  // painted once the other instance is done.
  if (currentInstance != nullptr && currentInstance != instance) return 0;
  PluginHostWindow* window = instance->Window();
  LRESULT result = 0;
  try {
    MessageScope scope(instance);
    bool outermost = instance->MessageDepth() == 1;
    // The rich-text controls see the message first when the window lets
    // them; a message they take counts as ordinary and skips the toolkit.
    // It is offered here only, once.
    bool taken = window != nullptr && window->LorimEventsEnabled() &&
                 IsLorimEvent(hwnd, message, OfferedWParam(message, wParam), lParam) != 0;
    bool quiet = !taken && IsQuietMessage(message);
    if (taken) {
      result = 1;
    } else {
      if (message == WM_PAINT && !instance->IsShown()) {
        instance->SetShown(true);
        instance->StartDocument();
      }
      if (outermost && !quiet && window != nullptr) window->TrackPosition(hwnd);
      result = toolkit::ToolkitWindowProc(hwnd, message, wParam, lParam);
    }
    if (outermost && !quiet) toolkit::UpdateWindows();
  } catch (...) {
    // Nothing may escape into the browser's window system.
    result = 0;
  }
  return result;
}

}  // namespace npoveq::shell
