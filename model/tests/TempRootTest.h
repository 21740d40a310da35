// A fixture for tests of the model's files: a fresh Win32 layer whose path
// root and temporary directory lie in a directory of the test's own (drive
// D: is root/d, with root/d/a made), and helpers to read and write files and
// to see the boxes shown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/UnicodeString.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// The characters of a text.
inline std::u16string Units(const shell::UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<std::size_t>(text.Length()));
}

class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    root = fs::temp_directory_path() / ("model-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "d" / "a");
    fs::create_directories(root / "temp");
    win32::PathConfig config;
    config.root = root.string();
    config.tempDirectory = (root / "temp").string();
    win32::SetPathConfig(config);
  }
  void TearDown() override { fs::remove_all(root); }

  /// Where a drive path lands on this machine.
  static fs::path Native(const char* path) { return fs::path(win32::NativePath(std::string_view(path))); }
  /// The texts of the boxes shown since the layer was reset.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) texts.push_back(win32::ToUtf8(call.text));
    return texts;
  }
  /// The names in a directory, sorted.
  static std::vector<std::string> NamesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
};

}  // namespace npoveq::model::testing
