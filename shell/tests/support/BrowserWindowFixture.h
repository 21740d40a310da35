// Tests of the plug-in's windows: each body runs in a process of its own
// with a started plug-in whose toolkit finds the plug-in's resource file,
// paths under a temporary root, and the window class "BrowserEmbed" of
// browser-like windows with the test's procedure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "win32/LayerConfig.h"
#include "win32/WinUser.h"

namespace npoveq::shell::testing {

class BrowserWindowFixture : public ::testing::Test {
 protected:
  explicit BrowserWindowFixture(const char* rootName) : rootName(rootName) {}
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / (rootName + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  /// Runs body with the started plug-in; browser windows made of the class
  /// "BrowserEmbed" get the procedure.
  void RunWithPlugin(WNDPROC procedure, const std::function<void(StartedPlugin&)>& body) {
    npapi::testing::RunInFreshProcess([&] {
      win32::PathConfig config;
      config.root = root.string();
      win32::SetPathConfig(config);
      toolkit::SetHomeDirectory(std::filesystem::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
      WNDCLASSW wc{};
      wc.lpfnWndProc = procedure;
      wc.lpszClassName = u"BrowserEmbed";
      ASSERT_TRUE(RegisterClassW(&wc));
      StartedPlugin plugin;
      ASSERT_TRUE(toolkit::IsResourceLibraryOpen("PluginLib"));
      body(plugin);
    });
  }

  std::filesystem::path root;

 private:
  std::string rootName;
};

}  // namespace npoveq::shell::testing
