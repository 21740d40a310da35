// A small plug-in for the browser stand-in's tests, loaded with dlopen as a
// browser loads one. It hosts the toolkit window "TestWin" of its resource
// file (testplugin.dat, beside the library) in the browser's window:
//   Send    posts the page's parameters to "target_machine":"target_port"
//           ("/" + "target") over the Win32 layer's sockets, then shows the
//           answer's status line in a box; a failed post asks Retry/Cancel
//   Print   asks the print dialog and prints a page with the echoed text;
//           a cancelled or failed dialog is shown in a box
//   Echo    takes the focus when clicked and echoes the characters typed
//   Keys    the last key pressed, with its modifiers ("Ctrl+Shift+Tab")
//   Clock   the seconds waited, counted by a toolkit timer
//   Status  what the last post or print did
//   Secret  a hidden text
// The page parameter "showafter" (milliseconds) makes the window appear
// only when a native timer of that length has fired; "chatter" set to "yes"
// makes the plug-in's window post itself a message each time it gets one,
// so its queue is never empty.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "npapi/NPAPI.h"
#include "toolkit/Drawing.h"
#include "toolkit/Print.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"
#include "win32/WinSock.h"
#include "win32/WinUser.h"

// C linkage and default visibility let the loader find the entry points by their plain names.
#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using npoveq::toolkit::Widget;
using npoveq::toolkit::Window;
namespace toolkit = npoveq::toolkit;

// Id of the native timer that delays the window for "showafter".
constexpr UINT_PTR kShowTimer = 7;
// Private message id above WM_USER, posted when "chatter" is "yes".
constexpr UINT kChatter = WM_USER + 1;
constexpr std::uint32_t kSecond = 1000;
// Post makes at most this many attempts, and each retry needs a Retry answer.
constexpr int kMostAttempts = 5;
constexpr char16_t kCaption[] = u"Test plug-in";

// One per NPP instance. It is held in instance->pdata and in the embed window's "test-plugin"
// property, and it keeps the page attributes as name/value pairs in page order.
struct TestInstance {
  std::vector<std::pair<std::string, std::string>> parameters;
  HWND embed = nullptr;
  // The embed window's procedure before subclassing, restored by TestDestroy.
  WNDPROC previous = nullptr;
  Window* window = nullptr;
  // Count of clock ticks, shown by the Clock widget.
  int seconds = 0;

  // Returns the first value stored under name, or an empty string when there is none.
  std::string Parameter(std::string_view name) const {
    for (const auto& [key, value] : parameters) {
      if (key == name) return value;
    }
    return {};
  }
};

// The owner is the TestInstance set by ShowTestWindow, or nullptr for a widget that is not in a
// window.
TestInstance* Owner(Widget* widget) {
  Window* window = widget->GetWindow();
  return window != nullptr ? static_cast<TestInstance*>(window->Owner()) : nullptr;
}

// Returns the id of the button MessageBoxW reports.
int Box(TestInstance* plugin, const std::string& text, UINT type) {
  return MessageBoxW(plugin->embed, npoveq::win32::FromUtf8(text).c_str(), kCaption, type);
}

// Does nothing when the window has no widget of that name.
void SetText(TestInstance* plugin, std::string_view name, const std::string& text) {
  if (Widget* widget = plugin->window->Find(name)) widget->SetText(text);
}

// Percent-encodes each byte. ASCII letters, digits, '-', '_' and '.' pass through, and every other
// byte becomes '%' followed by two upper-case hex digits, so a space (0x20) becomes "%20".
// Multi-byte UTF-8 characters are encoded byte by byte.
std::string Encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// One post of the parameters; the answer's status line, or why there is none.
std::string PostOnce(TestInstance* plugin, bool* ok) {
  *ok = false;
  std::string host = plugin->Parameter("target_machine");
  std::string portText = plugin->Parameter("target_port");
  // Dotted addresses only: the stand-in's result server is on the loopback.
  unsigned long address = inet_addr(host.c_str());
  // inet_addr gives INADDR_NONE for anything that is not a dotted address.
  if (address == INADDR_NONE) return "unknown host " + host;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // atoi gives 0 for a missing or non-numeric port.
  to.sin_port = htons(static_cast<u_short>(std::atoi(portText.c_str())));
  to.sin_addr.s_addr = static_cast<std::uint32_t>(address);
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) return "no socket: " + std::to_string(WSAGetLastError());
  if (connect(connection, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    int error = WSAGetLastError();
    closesocket(connection);
    return "cannot connect: " + std::to_string(error);
  }
  std::string body;
  for (const auto& [name, value] : plugin->parameters) {
    // Every parameter, in page order, joined as name=value pairs with '&'.
    body += (body.empty() ? "" : "&") + Encoded(name) + "=" + Encoded(value);
  }
  // Content-length is the body's byte count. The path is "/" followed by the "target" parameter.
  std::string request = "POST /" + plugin->Parameter("target") + " HTTP/1.0\r\nHost: " + host + ":" +
                        portText + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string answer;
  // The answer is read only after a complete send. recv is read until it returns 0 or an error,
  // because an HTTP/1.0 server ends its answer by closing.
  if (send(connection, request.data(), static_cast<int>(request.size()), 0) ==
      static_cast<int>(request.size())) {
    char piece[1024];
    for (int got; (got = recv(connection, piece, sizeof piece, 0)) > 0;) {
      answer.append(piece, static_cast<std::size_t>(got));
    }
  }
  closesocket(connection);
  // The status line runs up to the first CRLF, or is the whole answer when there is none.
  std::string line = answer.substr(0, answer.find("\r\n"));
  if (line.empty()) return "no answer";
  *ok = line.size() > 9 && line.compare(0, 5, "HTTP/") == 0 && line[9] == '2';
  return line;
}

void Post(TestInstance* plugin) {
  // Each failure sets Status and asks Retry/Cancel. Any answer but IDRETRY returns, and after
  // kMostAttempts failures the loop ends with no further box.
  for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
    bool ok = false;
    std::string line = PostOnce(plugin, &ok);
    if (ok) {
      SetText(plugin, "Status", "posted: " + line);
      Box(plugin, "Posted: " + line, MB_OK);
      return;
    }
    SetText(plugin, "Status", "failed: " + line);
    if (Box(plugin, "Post failed: " + line, MB_RETRYCANCEL) != IDRETRY) return;
  }
}

void Print(TestInstance* plugin) {
  toolkit::PrintRecord record;
  record.SetJobName("Test plug-in");
  // The job prints the Main panel, so MainProc answers its range and page events.
  toolkit::PrintJob job(record, plugin->window->Find("Main"));
  try {
    // ShowDialog returning false counts as cancelled. A ToolkitError from it is reported with its
    // code in decimal.
    if (!job.ShowDialog()) {
      SetText(plugin, "Status", "print cancelled");
      Box(plugin, "Print cancelled", MB_OK);
      return;
    }
  } catch (const toolkit::ToolkitError& error) {
    SetText(plugin, "Status", "print failed");
    Box(plugin, "Print failed: dialog error " + std::to_string(error.Code()), MB_OK);
    return;
  }
  // Only a dialog answered ok reaches Run, whose result sets Status.
  SetText(plugin, "Status", job.Run() ? "printed" : "print failed");
}

std::intptr_t SendProc(Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventClick) {
    Post(Owner(widget));
    return 1;
  }
  return widget->DefaultProc(event, data);
}

std::intptr_t PrintProc(Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventClick) {
    Print(Owner(widget));
    return 1;
  }
  return widget->DefaultProc(event, data);
}

// The main panel prints one page: the echoed text.
std::intptr_t MainProc(Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventPrintRange) {
    auto* range = reinterpret_cast<toolkit::PrintRange*>(data);
    // One page only: the first and the last page are both 1.
    range->firstPage = 1;
    range->lastPage = 1;
    return 1;
  }
  if (event == toolkit::kEventPrintPage) {
    if (toolkit::BeginDrawing(widget)) {
      Widget* echo = widget->Find("Echo");
      toolkit::DrawText(20, 40, u"Echo: " + npoveq::win32::FromUtf8(echo->Text()));
      toolkit::EndDrawing();
    }
    return 1;
  }
  return widget->DefaultProc(event, data);
}

std::intptr_t EchoProc(Widget* widget, int event, std::intptr_t data) {
  // Mouse down gives Echo the focus.
  if (event == toolkit::kEventMouseDown) {
    widget->TakeFocus();
    return 1;
  }
  if (event != toolkit::kEventChar) return widget->DefaultProc(event, data);
  // Characters are edited as UTF-16 and stored back as UTF-8. Backspace (0x08) removes the last
  // UTF-16 unit, and other control characters (below 0x20, and 0x7F) are dropped.
  auto c = static_cast<char16_t>(data);
  std::u16string text = npoveq::win32::FromUtf8(widget->Text());
  if (c == 0x08) {
    if (!text.empty()) text.pop_back();
  } else if (c >= 0x20 && c != 0x7F) {
    text.push_back(c);
  }
  widget->SetText(npoveq::win32::ToUtf8(text));
  return 1;
}

std::intptr_t ClockProc(Widget* widget, int event, std::intptr_t data) {
  if (event != toolkit::kEventTimer) return widget->DefaultProc(event, data);
  TestInstance* plugin = Owner(widget);
  // Each tick adds one second and starts the timer again for another second, so the count follows
  // the time waited, not the number of waits.
  widget->SetText(std::to_string(++plugin->seconds) + " s");
  widget->StartTimer("tick", kSecond);
  return 1;
}

std::string KeyName(WPARAM key) {
  // Letters and digits name themselves. Codes 0x70 to 0x7B become F1 to F12, for example 0x7B -
  // 0x70 + 1 = 12. A few keys have names, and any other key is "key" followed by its decimal code.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
  if (key >= 0x70 && key <= 0x7B) return "F" + std::to_string(key - 0x70 + 1);
  switch (key) {
    case VK_TAB:
      return "Tab";
    case VK_RETURN:
      return "Enter";
    case VK_ESCAPE:
      return "Escape";
    case VK_BACK:
      return "Backspace";
    case VK_SPACE:
      return "Space";
    case VK_LEFT:
      return "Left";
    default:
      return "key " + std::to_string(key);
  }
}

void ShowTestWindow(TestInstance* plugin) {
  // If loading fails, plugin->window stays null and PluginWindowProc keeps forwarding messages to
  // the earlier procedure.
  Window* window = toolkit::LoadWindow("TestMod", "TestWin");
  if (window == nullptr) return;
  plugin->window = window;
  // The owner is set before any widget procedure is attached, because Owner() in those procedures
  // reads it.
  window->SetOwner(plugin);
  window->Realize();
  window->HostIn(plugin->embed);
  window->Find("Send")->SetProc(SendProc);
  window->Find("Print")->SetProc(PrintProc);
  window->Find("Main")->SetProc(MainProc);
  window->Find("Echo")->SetProc(EchoProc);
  Widget* clock = window->Find("Clock");
  clock->SetProc(ClockProc);
  clock->StartTimer("tick", kSecond);
  // Asks the embed window to repaint, now showing the hosted window.
  InvalidateRect(plugin->embed, nullptr, FALSE);
}

LRESULT CALLBACK PluginWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  // The instance is read from the window property, and messages before it is set go to
  // DefWindowProcW.
  auto* plugin = reinterpret_cast<TestInstance*>(GetPropW(hwnd, u"test-plugin"));
  if (plugin == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == kChatter) {
    // Answering each chatter message with a new one keeps one always queued.
    PostMessageW(hwnd, kChatter, 0, 0);
    return 0;
  }
  if (message == WM_TIMER && wParam == kShowTimer) {
    // The show timer is killed first, so the window is made only once.
    KillTimer(hwnd, kShowTimer);
    ShowTestWindow(plugin);
    return 0;
  }
  // A modifier key pressed alone leaves Keys unchanged. Any other key is shown with the modifiers
  // held, written in the order Ctrl, Alt, Shift. A negative GetKeyState means the key is down.
  bool modifier = wParam == VK_SHIFT || wParam == VK_CONTROL || wParam == VK_MENU;
  if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && !modifier && plugin->window != nullptr) {
    std::string chord;
    if (GetKeyState(VK_CONTROL) < 0) chord += "Ctrl+";
    if (GetKeyState(VK_MENU) < 0) chord += "Alt+";
    if (GetKeyState(VK_SHIFT) < 0) chord += "Shift+";
    SetText(plugin, "Keys", chord + KeyName(wParam));
  }
  // Once the toolkit window exists every message goes to the toolkit; before that, messages go to
  // the embed's earlier procedure.
  if (plugin->window != nullptr) return toolkit::ToolkitWindowProc(hwnd, message, wParam, lParam);
  return CallWindowProcW(plugin->previous, hwnd, message, wParam, lParam);
}

NPError TestNew(NPMIMEType, NPP instance, uint16, int16 argc, char* argn[], char* argv[], NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  auto* plugin = new (std::nothrow) TestInstance;
  if (plugin == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  // Copies each attribute name and value. The instance lives until TestDestroy frees it.
  for (int i = 0; i < argc; ++i) plugin->parameters.emplace_back(argn[i], argv[i]);
  instance->pdata = plugin;
  return NPERR_NO_ERROR;
}

NPError TestDestroy(NPP instance, NPSavedData**) {
  auto* plugin = instance != nullptr ? static_cast<TestInstance*>(instance->pdata) : nullptr;
  if (plugin == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  // The toolkit window goes first. Then the timer is killed, the earlier procedure restored and
  // the property removed, before the instance is freed.
  if (plugin->window != nullptr) {
    plugin->window->Unhost();
    toolkit::DeleteWindow(plugin->window);
  }
  if (plugin->embed != nullptr) {
    KillTimer(plugin->embed, kShowTimer);
    SetWindowLongPtrW(plugin->embed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(plugin->previous));
    RemovePropW(plugin->embed, u"test-plugin");
  }
  delete plugin;
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError TestSetWindow(NPP instance, NPWindow* window) {
  auto* plugin = instance != nullptr ? static_cast<TestInstance*>(instance->pdata) : nullptr;
  if (plugin == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  // Only the first call carrying a native window handle is used; later calls change nothing.
  if (window == nullptr || window->window == nullptr || plugin->embed != nullptr) return NPERR_NO_ERROR;
  plugin->embed = static_cast<HWND>(window->window);
  // The property is set before subclassing, so PluginWindowProc finds the instance on its first
  // message.
  SetPropW(plugin->embed, u"test-plugin", plugin);
  plugin->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(plugin->embed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc)));
  // "chatter" posts the first message of the endless chain. A positive "showafter" delays the
  // window by that many milliseconds, and anything else shows it at once.
  if (plugin->Parameter("chatter") == "yes") PostMessageW(plugin->embed, kChatter, 0, 0);
  int showAfter = std::atoi(plugin->Parameter("showafter").c_str());
  if (showAfter > 0) {
    SetTimer(plugin->embed, kShowTimer, static_cast<UINT>(showAfter), nullptr);
  } else {
    ShowTestWindow(plugin);
  }
  return NPERR_NO_ERROR;
}

NPError TestNewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16* type) {
  *type = NP_NORMAL;
  return NPERR_NO_ERROR;
}
int32 TestWriteReady(NPP, NPStream*) { return 8192; }
int32 TestWrite(NPP, NPStream*, int32, int32 length, void*) { return length; }
NPError TestDestroyStream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }

// The directory of this library, where its resource file lies.
std::string OwnDirectory() {
  Dl_info info{};
  // dladdr on a function of this library gives the library's file. When that fails, the current
  // directory "." is used.
  if (dladdr(reinterpret_cast<void*>(&TestNew), &info) == 0 || info.dli_fname == nullptr) return ".";
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

}  // namespace

TEST_PLUGIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  if (funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The function table reports version 11.
  funcs->version = 11;
  funcs->newp = TestNew;
  funcs->destroy = TestDestroy;
  funcs->setwindow = TestSetWindow;
  funcs->newstream = TestNewStream;
  funcs->writeready = TestWriteReady;
  funcs->write = TestWrite;
  funcs->destroystream = TestDestroyStream;
  return NPERR_NO_ERROR;
}

TEST_PLUGIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs*) {
  toolkit::InitModules();
  toolkit::InstallDefaultHooks();
  // The home directory is set before the resource file beside the library is opened. If the file
  // cannot be opened, loading fails.
  toolkit::SetHomeDirectory(OwnDirectory());
  if (!toolkit::OpenResourceLibrary("TestPluginLib", toolkit::HomeDirectory() + "/testplugin.dat")) {
    return NPERR_MODULE_LOAD_FAILED_ERROR;
  }
  WSADATA data{};
  // Starts the socket layer, requesting version 1.1, before any post.
  WSAStartup(0x0101, &data);
  return NPERR_NO_ERROR;
}

TEST_PLUGIN_EXPORT NPError NP_Shutdown() {
  // Undoes NP_Initialize in reverse order: sockets, then the resource file, then the modules.
  WSACleanup();
  toolkit::CloseResourceLibrary("TestPluginLib");
  toolkit::ShutdownModules();
  return NPERR_NO_ERROR;
}
