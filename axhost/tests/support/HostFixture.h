// What the host control's tests share: a fresh sandbox with the browsers'
// registry keys, the control library placed in the IE plug-in folder as
// "axholder.ocx" and registered, a plug-in library placed beside it, a page
// whose object element names the control, and looks into what the
// recording plug-in saw and what the control logged. Each test body runs in
// a fresh process of its own.
#pragma once

#include "axhost/AxHolder.h"

#include "com/Container.h"
#include "com/ObjBase.h"
#include "com/Sandbox.h"
#include "npapi/NPAPI.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/TestHttpServer.h"
#include "support/SandboxFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/testing/LayerTesting.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace npoveq::axhost::testing {

using npapi::testing::RunInFreshProcess;
using npapi::testing::ScriptedReply;
using npapi::testing::TestHttpServer;

inline const std::u16string kControlPath = std::u16string(com::kIEPluginFolder) + u"axholder.ocx";
inline const std::u16string kPluginPath = std::u16string(com::kIEPluginFolder) + u"npoveqplugin.dll";

/// The file's bytes, or none when it cannot be read; in one piece, as a
/// character at a time takes seconds for a built library under the
/// sanitizers.
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class HostFixture : public com::SandboxFixture {
 protected:
  /// Writes the browsers' keys, places the control and registers it (call
  /// it inside the fresh process).
  void InstallControl(bool browserKeys = true) {
    if (browserKeys) {
      ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    }
    std::string error;
    controlNative = com::PlaceLibrary(AXHOLDER_PATH, kControlPath, &error);
    ASSERT_FALSE(controlNative.empty()) << error;
    HMODULE module = LoadLibraryW(kControlPath.c_str());
    ASSERT_NE(module, nullptr);
    auto registerServer =
        reinterpret_cast<::DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), S_OK);
    FreeLibrary(module);
  }

  /// Places a plug-in library (the recording one unless told) in the IE
  /// plug-in folder as windowsPath.
  void PlacePlugin(const char* built = RECORDING_PLUGIN_PATH,
                   const std::u16string& windowsPath = kPluginPath) {
    std::string error;
    pluginNative = com::PlaceLibrary(built, windowsPath, &error);
    ASSERT_FALSE(pluginNative.empty()) << error;
  }

  /// Keeps the recording plug-in mapped once the control has loaded it, so
  /// what it saw can be read after the control has let it go.
  void HoldPlugin() {
    if (held == nullptr && !pluginNative.empty()) held = dlopen(pluginNative.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }

  /// The recording plug-in's lines, one per call it received.
  std::vector<std::string> Calls() {
    HoldPlugin();
    if (held == nullptr) return {};
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(held, "RecPluginCalls"));
    return calls != nullptr ? Lines(calls()) : std::vector<std::string>{};
  }
  std::string CallText() {
    std::string text;
    for (const std::string& line : Calls()) text += line + "\n";
    return text;
  }
  bool Called(const std::string& prefix) {
    auto calls = Calls();
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
  }
  /// The recording plug-in's line that starts with prefix; empty when none.
  std::string Call(const std::string& prefix) {
    for (const std::string& line : Calls())
      if (line.starts_with(prefix)) return line;
    return {};
  }
  NPNetscapeFuncs* PluginBrowser() {
    HoldPlugin();
    auto browser =
        held != nullptr ? reinterpret_cast<NPNetscapeFuncs* (*)()>(dlsym(held, "RecPluginBrowser")) : nullptr;
    return browser != nullptr ? browser() : nullptr;
  }
  NPP PluginInstance() {
    HoldPlugin();
    auto instance = held != nullptr ? reinterpret_cast<NPP (*)()>(dlsym(held, "RecPluginInstance")) : nullptr;
    return instance != nullptr ? instance() : nullptr;
  }

  static std::string ObjectPage(const std::string& params, int width = 320, int height = 200) {
    return "<html><body><object id=\"holder\" classid=\"clsid:" +
           win32::ToUtf8(com::GuidText(kActiveFormXClass)) + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\">" + params + "</object></body></html>";
  }
  static std::string Param(const std::string& name, const std::string& value) {
    return "<param name=\"" + name + "\" value=\"" + value + "\">";
  }
  static std::string PageUrl(const TestHttpServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/tests/page.html";
  }

  static void PlantDebugFlag() {
    std::ofstream(win32::NativePath(std::u16string(com::kIEPluginFolder) + u"axholder.dbg")) << "\n";
  }
  static std::string LogPath() {
    return win32::NativePath(std::u16string(com::kIEPluginFolder) + u"axholder.log");
  }

  static std::vector<win32::testing::MessageBoxCall> BoxesTitled(std::u16string_view caption) {
    std::vector<win32::testing::MessageBoxCall> boxes;
    for (const auto& box : win32::testing::MessageBoxCalls())
      if (box.caption == caption) boxes.push_back(box);
    return boxes;
  }

  std::string controlNative;
  std::string pluginNative;
  void* held = nullptr;
};

}  // namespace npoveq::axhost::testing
