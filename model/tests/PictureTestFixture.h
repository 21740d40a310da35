// A fixture for tests that read pictures through the toolkit: a fresh Win32
// layer under a temporary root (message boxes recorded, answered OK), a
// fresh toolkit with the system's picture formats registered.
#pragma once

#include "model/PictureFormats.h"
#include "toolkit/Toolkit.h"
#include "toolkit/testing/ToolkitTesting.h"

#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace npoveq::model {

class PictureTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/model-picture-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    win32::PathConfig config;
    config.root = root;
    config.tempDirectory = root + "/temp";
    win32::SetPathConfig(config);
    win32::testing::ResetLayer();
    win32::testing::UseManualClock(0);
    toolkit::testing::ResetToolkit();
    toolkit::SetErrorReporter(nullptr);
    toolkit::InitModules();
    toolkit::InstallDefaultHooks();
    RegisterPictureFormats();
  }
  void TearDown() override {
    toolkit::testing::ResetToolkit();
    win32::testing::ResetLayer();
    win32::testing::UseRealClock();
    win32::SetPathConfig(win32::PathConfig{});
    std::filesystem::remove_all(root);
  }

  /// Writes the bytes as root/name and returns the path.
  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = root + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  /// The texts of the message boxes shown since the layer was reset.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) {
      texts.push_back(win32::ToUtf8(call.text));
    }
    return texts;
  }

  std::string root;
};

}  // namespace npoveq::model
