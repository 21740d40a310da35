// The sample test running in the plug-in's own window: an instance on a
// browser-like window, the sample streamed in and painted, so that the
// test window has started it at question 1. Each body runs in a process of
// its own. With NPOVEQ_DELIVERY_PNG naming a folder, Snapshot writes the
// window there to look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "StartedPlugin.h"
#include "delivery/AnswerField.h"
#include "delivery/ExamSession.h"
#include "delivery/TestWindow.h"
#include "model/MFormattedText.h"
#include "model/MMemoryHolder.h"
#include "model/MQuizOptions.h"
#include "npapi/NPAPI.h"
#include "richtext/core/Engine.h"
#include "shell/PluginInstance.h"
#include "support/BrowserWindowFixture.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"
#include "win32/WinUser.h"

namespace npoveq::delivery::testing {

inline LRESULT CALLBACK SampleBrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

/// One instance of the started plug-in showing the sample test.
class SampleInstance {
 public:
  SampleInstance(shell::testing::StartedPlugin& plugin,
                 const std::vector<std::pair<std::string, std::string>>& page)
      : plugin(plugin) {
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
    Stream();
    InvalidateRect(browser, nullptr, FALSE);
    UpdateWindow(browser);
  }
  ~SampleInstance() {
    plugin.funcs.destroy(&record, nullptr);
    DestroyWindow(browser);
  }

  shell::PluginInstance* Get() {
    return static_cast<shell::PluginInstance*>(static_cast<shell::PluginInstanceBase*>(record.pdata));
  }
  TestWindow* Window() { return dynamic_cast<TestWindow*>(Get()->Window()); }
  ExamSession* Exam() { return Window() != nullptr ? Window()->Exam() : nullptr; }
  toolkit::Window* Toolkit() { return Window()->ToolkitWindow(); }
  toolkit::Widget* Find(const char* name) {
    toolkit::Widget* panel = Toolkit()->Find("PanelTest");
    return panel != nullptr ? panel->Find(name) : nullptr;
  }
  toolkit::Widget* Input() { return Find("SPanlInput"); }

  /// Shows the first question from n on whose answer goes into the answer
  /// field; its number, or 0.
  int ShowShortAnswerFrom(int n) {
    for (; n <= Exam()->GetQuestionCount(); ++n) {
      Window()->ShowQuestion(n, true);
      if (Window()->GetAnswerField() != nullptr) return n;
    }
    return 0;
  }

  void Snapshot(const std::string& name) {
    const char* folder = std::getenv("NPOVEQ_DELIVERY_PNG");
    if (folder == nullptr) return;
    EXPECT_TRUE(toolkit::testing::SnapshotWindow(Toolkit(),
                                                 (std::filesystem::path(folder) / (name + ".png")).string()));
  }

  shell::testing::StartedPlugin& plugin;
  NPP_t record{};
  HWND browser = nullptr;
  std::vector<const char*> names;
  std::vector<const char*> values;

 private:
  void Stream() {
    std::ifstream in(std::filesystem::path(NPOVEQ_SAMPLE_FORMS_DIR) / "store.tst", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const std::string url = "http://h/tests/sample.tst";
    NPStream stream{};
    stream.url = url.c_str();
    stream.end = static_cast<uint32>(bytes.size());
    uint16 type = NP_NORMAL;
    char mime[] = "application/x-tst-file";
    ASSERT_EQ(plugin.funcs.newstream(&record, mime, &stream, 0, &type), NPERR_NO_ERROR);
    for (std::size_t at = 0; at < bytes.size(); at += 8192) {
      const std::size_t length = std::min<std::size_t>(8192, bytes.size() - at);
      ASSERT_EQ(plugin.funcs.write(&record, &stream, static_cast<int32>(at), static_cast<int32>(length),
                                   const_cast<char*>(bytes.data() + at)),
                static_cast<int32>(length));
    }
    ASSERT_EQ(plugin.funcs.destroystream(&record, &stream, NPRES_DONE), NPERR_NO_ERROR);
  }
};

class StartedSampleTest : public shell::testing::BrowserWindowFixture {
 protected:
  StartedSampleTest() : BrowserWindowFixture("keys-") {}
  /// The body gets the instance with the sample at question 1, in the
  /// order of the file.
  void Run(const std::function<void(SampleInstance&)>& body) {
    RunWithPlugin(SampleBrowserProc, [&](shell::testing::StartedPlugin& plugin) {
      InstallTestWindowFactory();
      SampleInstance instance(plugin, {{"src", "sample.tst"}, {"scramblequestions", "no"}});
      ASSERT_NE(instance.Exam(), nullptr);
      body(instance);
    });
  }
};

/// The plain text of a formatted text, as UTF-16.
inline std::u16string PlainText(const TextRef& text) {
  std::u16string units;
  if (text.IsNull()) return units;
  model::CArxCountedRef<model::MMemoryHolder> holder =
      text->Export(model::kPlainTextKind, model::kKeepFieldsMode);
  if (holder.IsNull() || holder->GetSize() < 2) return units;
  richtext::MemoryLock lock(holder->GetMemory());
  const auto* bytes = lock.As<const std::uint8_t>();
  for (std::int32_t i = 0; i + 1 < holder->GetSize(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  // The byte-order mark, however the export writes it.
  if (!units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) units.erase(0, 1);
  return units;
}

}  // namespace npoveq::delivery::testing
