// A fixture that gives each test a fresh Win32 layer (temporary root,
// manual clock at 0) and a fresh toolkit, with helpers to write small
// resource files. For the toolkit's tests and those of its users.
#pragma once

#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/testing/ToolkitTesting.h"

#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace npoveq::toolkit {

class ToolkitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under TMPDIR: the test program removes it even if a later log line
    // makes it again.
    std::string pattern = (std::filesystem::temp_directory_path() / "toolkit-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    win32::PathConfig config;
    config.root = root;
    config.tempDirectory = root + "/temp";
    win32::SetPathConfig(config);
    win32::testing::ResetLayer();
    win32::testing::UseManualClock(0);
    testing::ResetToolkit();
    // Errors are recorded, not shown in message boxes.
    SetErrorReporter(nullptr);
    InitModules();
  }
  void TearDown() override {
    testing::ResetToolkit();
    win32::testing::ResetLayer();
    win32::testing::UseRealClock();
    std::filesystem::remove_all(root);
  }

  /// Writes text as root/name and returns the path.
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = root + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  /// Opens text as library "TestLib".
  bool OpenText(const std::string& text) {
    return OpenResourceLibrary("TestLib", WriteFile("test.dat", text));
  }

  std::string root;
};

}  // namespace npoveq::toolkit
