// The plug-in's glue to the GUI toolkit.
#include "shell/ToolkitGlue.h"

#include <cstdio>
#include <string>

#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "win32/WinBase.h"
#include "win32/WinUser.h"

namespace npoveq::shell {
namespace {

// This is process-wide state: modulesStarted makes the module start-up run once, and resourceOpens
// counts the opens so that the library is opened on the first one and closed on the last.
bool modulesStarted = false;
int resourceOpens = 0;

std::u16string Widen(const char* text) {
  std::u16string wide;
  // Each byte becomes one UTF-16 unit from 0 to 255 with no multibyte decoding; a null text gives
  // an empty string.
  for (; text != nullptr && *text != '\0'; ++text) wide.push_back(static_cast<unsigned char>(*text));
  return wide;
}

}  // namespace

void ToolkitStartup(const char* moduleName) {
  // Only the first start-up initialises the modules and hooks and sets the home directory; every
  // call counts one resource open.
  if (!modulesStarted) {
    modulesStarted = true;
    toolkit::InitModules();
    toolkit::InstallDefaultHooks();
    // This must come before OpenToolkitResources, because the resource file's path is built from
    // HomeDirectory.
    SetToolkitModuleDirectory(moduleName);
  }
  OpenToolkitResources(moduleName);
}

void SetToolkitModuleDirectory(const char* moduleName) {
  HMODULE module = GetModuleHandleW(Widen(moduleName).c_str());
  if (module == nullptr) return;
  char16_t fileName[1024] = {};
  DWORD length = GetModuleFileNameW(module, fileName, 1024);
  // A length of 0 means failure, and a length of 1024 means the path filled the buffer and may be
  // cut, so neither one sets the directory.
  if (length == 0 || length >= 1024) return;
  toolkit::SetHomeDirectory(toolkit::DirectoryOfModuleFile(std::u16string_view(fileName, length)));
}

void OpenToolkitResources(const char* moduleName) {
  // The post-increment lets only the first call, which sees 0, open the library; later calls just
  // count.
  if (resourceOpens++ != 0) return;
  char fileName[512];
  // A module name "Mod" gives "Mod.DAT"; a null name gives ".DAT".
  std::snprintf(fileName, sizeof fileName, "%s.%s", moduleName != nullptr ? moduleName : "", "DAT");
  // A missing or bad resource file is reported by the toolkit itself.
  if (toolkit::OpenResourceLibrary("PluginLib", toolkit::HomeDirectory() + "/" + fileName))
    SetToolkitErrorTexts();
}

void SetToolkitErrorTexts() {
  toolkit::ErrorTexts texts;
  texts.errorMessage = toolkit::ResourceText("Err.NatErrorDialogMsg");
  texts.errorTitle = toolkit::ResourceText("Err.NatErrorDialogTitle");
  texts.confirmAbortMessage = toolkit::ResourceText("Err.NatConfirmAbortDialogMsg");
  texts.confirmAbortTitle = toolkit::ResourceText("Err.NatConfirmAbortDialogTitle");
  texts.abortMessage = toolkit::ResourceText("Err.AbortMsg");
  toolkit::SetErrorTexts(texts);
}

void ToolkitShutdown() {
  // The library closes only when the count falls to zero, and modulesStarted is reset so that a
  // later start-up initialises again; with a count of 0 only the window update runs.
  if (resourceOpens > 0 && --resourceOpens == 0) {
    toolkit::CloseResourceLibrary("PluginLib");
    if (modulesStarted) toolkit::ShutdownModules();
    modulesStarted = false;
  }
  toolkit::UpdateWindows();
}

int ToolkitResourceOpens() { return resourceOpens; }

toolkit::Window* CreateToolkitWindowIn(HWND browserWindow) {
  // The window is loaded from the resource library, so OpenToolkitResources must have opened it
  // first.
  toolkit::Window* window = toolkit::LoadWindow("RMod1", "Win1");
  if (window == nullptr) return nullptr;
  window->Realize();
  window->SetHosted(true);
  window->SetProc(nullptr);  // the toolkit's standard window handler
  MoveToolkitWindowTo(window, browserWindow);
  return window;
}

void PlaceToolkitWindow(toolkit::Window* window, HWND browserWindow) {
  if (window == nullptr) return;
  // Without a browser window, the window is placed over its current native window.
  if (browserWindow == nullptr) browserWindow = window->Native();
  RECT rect{};
  if (browserWindow == nullptr || !GetWindowRect(browserWindow, &rect)) return;
  // Width and height include both edges: left 10 and right 110 give a width of 101.
  window->SetPlacement(rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
}

void MoveToolkitWindowTo(toolkit::Window* window, HWND browserWindow) {
  if (window == nullptr || browserWindow == nullptr) return;
  // A borrowed handle from an earlier move is unregistered before the new one is registered; the
  // window's own native handle is left registered.
  if (window->Native() != window->OwnNative()) toolkit::UnregisterNativeWindow(window->Native());
  PlaceToolkitWindow(window, browserWindow);
  window->SetNative(browserWindow);
  toolkit::RegisterNativeWindow(browserWindow, window);
}

void DetachToolkitWindow(toolkit::Window* window) {
  if (window == nullptr) return;
  // Only a hosted window with a borrowed handle is unregistered here; the window's own handle is
  // left to DeleteWindow.
  if (window->IsHosted() && window->Native() != window->OwnNative())
    toolkit::UnregisterNativeWindow(window->Native());
  window->SetHosted(false);
  window->SetNative(nullptr);
  toolkit::DeleteWindow(window);
  toolkit::UpdateWindows();
}

}  // namespace npoveq::shell
