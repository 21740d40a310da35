// One instance of the started plug-in on a browser-like window, as the
// browser makes it: page parameters, a window attached, the file streamed
// in and the first paint. With NPOVEQ_DELIVERY_PNG naming a folder,
// Snapshot writes the toolkit window there to look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "StartedPlugin.h"
#include "delivery/TestWindow.h"
#include "npapi/NPAPI.h"
#include "shell/PluginInstance.h"
#include "toolkit/Events.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"

namespace npoveq::delivery::testing {

using Page = std::vector<std::pair<std::string, std::string>>;

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The built sample test in its store form.
inline std::string SampleTestBytes() {
  return ReadBytes(std::filesystem::path(NPOVEQ_SAMPLE_FORMS_DIR) / "store.tst");
}

inline LRESULT CALLBACK BrowserWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class StartedInstance {
 public:
  StartedInstance(shell::testing::StartedPlugin& plugin, const Page& page) : plugin(plugin) {
    for (const auto& [name, value] : page) {
      names.push_back(name.c_str());
      values.push_back(value.c_str());
    }
    EXPECT_EQ(plugin.New(record, names, values), NPERR_NO_ERROR);
    browser = CreateWindowExW(0, u"BrowserEmbed", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
    NPWindow window{};
    window.window = browser;
    window.width = 640;
    window.height = 480;
    window.clipRect = NPRect{0, 0, 480, 640};
    window.type = NPWindowTypeWindow;
    EXPECT_EQ(plugin.funcs.setwindow(&record, &window), NPERR_NO_ERROR);
  }
  ~StartedInstance() {
    plugin.funcs.destroy(&record, nullptr);
    DestroyWindow(browser);
  }
  StartedInstance(const StartedInstance&) = delete;
  StartedInstance& operator=(const StartedInstance&) = delete;

  shell::PluginInstance* Get() {
    return static_cast<shell::PluginInstance*>(static_cast<shell::PluginInstanceBase*>(record.pdata));
  }
  TestWindow* Window() { return dynamic_cast<TestWindow*>(Get()->Window()); }

  /// Streams the bytes as the file at url and ends the stream.
  void Stream(const std::string& url, const std::string& bytes) {
    NPStream stream{};
    stream.url = url.c_str();
    stream.end = static_cast<uint32>(bytes.size());
    uint16 type = NP_NORMAL;
    ASSERT_EQ(plugin.funcs.newstream(&record, const_cast<char*>("application/x-tst-file"), &stream, 0, &type),
              NPERR_NO_ERROR);
    for (std::size_t at = 0; at < bytes.size(); at += 8192) {
      const std::size_t length = std::min<std::size_t>(8192, bytes.size() - at);
      ASSERT_EQ(plugin.funcs.write(&record, &stream, static_cast<int32>(at), static_cast<int32>(length),
                                   const_cast<char*>(bytes.data() + at)),
                static_cast<int32>(length));
    }
    ASSERT_EQ(plugin.funcs.destroystream(&record, &stream, NPRES_DONE), NPERR_NO_ERROR);
  }

  void Paint() {
    InvalidateRect(browser, nullptr, FALSE);
    UpdateWindow(browser);
  }

  /// Streams the bytes and paints: the test starts.
  void Start(const std::string& bytes) {
    Stream("http://h/tests/sample.tst", bytes);
    Paint();
  }

  toolkit::Window* Toolkit() { return Window()->ToolkitWindow(); }
  toolkit::Widget* Panel(const char* panel) {
    return Toolkit() != nullptr ? Toolkit()->Find(panel) : nullptr;
  }
  toolkit::Widget* Find(const char* panel, const char* name) {
    toolkit::Widget* p = Panel(panel);
    return p != nullptr ? p->Find(name) : nullptr;
  }
  std::string TextOf(const char* panel, const char* name) {
    toolkit::Widget* widget = Find(panel, name);
    return widget != nullptr ? widget->Text() : "<none>";
  }
  /// Clicks the panel's button as the student does (a click injected at
  /// its centre) when no other widget goes by its name; otherwise through
  /// the click event the toolkit would send it. False when the button is
  /// missing, hidden or disabled.
  bool Click(const char* panel, const char* name) {
    toolkit::Widget* button = Find(panel, name);
    if (button == nullptr || !button->IsShown() || !button->IsEnabledWithAncestors()) return false;
    if (toolkit::testing::FindWidget(Toolkit(), name) == button) {
      return toolkit::testing::InjectClick(Toolkit(), name);
    }
    button->Send(toolkit::kEventClick, 0);
    return true;
  }
  bool Shown(const char* panel) {
    toolkit::Widget* p = Panel(panel);
    return p != nullptr && p->IsShown();
  }

  /// Writes the toolkit window as name.png into NPOVEQ_DELIVERY_PNG (when
  /// set).
  void Snapshot(const std::string& name) { SnapshotOf(Toolkit(), name); }
  static void SnapshotOf(toolkit::Window* window, const std::string& name) {
    const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
    if (folder == nullptr || window == nullptr) return;
    EXPECT_TRUE(
        toolkit::testing::SnapshotWindow(window, (std::filesystem::path(folder) / (name + ".png")).string()));
  }

  shell::testing::StartedPlugin& plugin;
  NPP_t record{};
  HWND browser = nullptr;
  std::vector<const char*> names;
  std::vector<const char*> values;
};

}  // namespace npoveq::delivery::testing
