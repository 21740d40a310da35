// Tests of the plug-in and temporary directories and their checks.
#include "base/PluginDirectories.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;

// The fixture builds a per-process root holding "plugin" and "windows" directories and points the
// layer's path configuration at it. It saves and then clears TMP and TEMP, so each test sees only
// the variables it sets itself. TearDown restores both variables and the configuration, then
// removes the tree.
class PluginDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::ResetLayer();
    root = fs::temp_directory_path() / ("dirs-" + std::to_string(::getpid()));
    fs::remove_all(root);  // left by a dead process of the same id
    fs::create_directories(root / "plugin");
    fs::create_directories(root / "windows");
    win32::PathConfig config;
    config.root = root.string();
    config.windowsDirectory = (root / "windows").string();
    win32::SetPathConfig(config);
    // Each value is saved before the unsetenv calls below; read after them, getenv would return
    // null and the restore would lose the value.
    SaveEnvironment("TMP", savedTmp);
    SaveEnvironment("TEMP", savedTemp);
    ::unsetenv("TMP");
    ::unsetenv("TEMP");
    plugin = (root / "plugin").string();
  }
  void TearDown() override {
    RestoreEnvironment("TMP", savedTmp);
    RestoreEnvironment("TEMP", savedTemp);
    win32::SetPathConfig(win32::PathConfig{});
    win32::testing::ResetLayer();
    fs::remove_all(root);
  }
  // When the variable is unset, saved stays empty, so RestoreEnvironment unsets it rather than
  // setting it to an empty text.
  static void SaveEnvironment(const char* name, std::optional<std::string>& saved) {
    const char* value = std::getenv(name);
    if (value != nullptr) saved = value;
  }
  static void RestoreEnvironment(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      ::setenv(name, saved->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Gathers the text of every box recorded since the last ResetLayer, in order, so a test can
  // require that there were none or exactly one.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) texts.push_back(win32::ToUtf8(call.text));
    return texts;
  }

  fs::path root;
  std::string plugin;
  std::optional<std::string> savedTmp, savedTemp;
};

TEST_F(PluginDirectoriesTest, GoodDirectoriesRaiseNoBox) {
  fs::create_directories(root / "tmp");
  ::setenv("TMP", (root / "tmp").c_str(), 1);
  InitDirectories(plugin.c_str());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(std::string(TempDirectory()), (root / "tmp").string());
  EXPECT_EQ(std::string(PluginDirPath("").SystemText()), plugin) << "no separator added";
  EXPECT_EQ(std::string(PluginDirPath("ovproxy.txt").SystemText()), plugin + "\\ovproxy.txt");
  EXPECT_EQ(std::string(TempDirPath("a.tmp").SystemText()), (root / "tmp").string() + "\\a.tmp");
  // A trailing separator on the directory is not doubled, while MakeDirectoryPath ends its result
  // with one.
  EXPECT_EQ(std::string(MakeFilePath("C:\\dir\\", "f").SystemText()), "C:\\dir\\f");
  EXPECT_EQ(std::string(MakeDirectoryPath("C:\\dir", "sub").SystemText()), "C:\\dir\\sub\\");
}

// The temporary directory is TMP's, else TEMP's, else the Windows
// directory.
TEST_F(PluginDirectoriesTest, TheTemporaryDirectoryComesFromTmpThenTempThenWindows) {
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "temp");
  struct Case {
    const char* tmp;
    const char* temp;
    fs::path expected;
  };
  const Case cases[] = {
      {"tmp", "temp", root / "tmp"},
      {nullptr, "temp", root / "temp"},
      {nullptr, nullptr, root / "windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.string());
    ::unsetenv("TMP");
    ::unsetenv("TEMP");
    if (c.tmp) ::setenv("TMP", (root / c.tmp).c_str(), 1);
    if (c.temp) ::setenv("TEMP", (root / c.temp).c_str(), 1);
    // Clears the boxes recorded by the previous case, so BoxTexts sees only this InitDirectories
    // call.
    win32::testing::ResetLayer();
    InitDirectories(plugin.c_str());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(fs::path(TempDirectory()), c.expected);
  }
}

TEST_F(PluginDirectoriesTest, BadTemporaryDirectoriesAreReportedAndReplaced) {
  // The three cases are a regular file, a path that does not exist and a directory without owner
  // write permission. Each must give exactly one box, and the plug-in directory then serves as the
  // temporary directory.
  std::ofstream((root / "afile").string()) << "x";
  fs::create_directories(root / "readonly");
  fs::permissions(root / "readonly", fs::perms::owner_write, fs::perm_options::remove);
  struct Case {
    const char* variable;
    fs::path value;
    const char* message;
  };
  const Case cases[] = {
      {"TMP", root / "afile", "The temporary directory %s\nis not a directory."},
      {"TEMP", root / "missing", "The temporary directory %s\ndoes not exist."},
      {"TMP", root / "readonly", "The temporary directory %s\ndoes not have write access."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.string());
    ::unsetenv("TMP");
    ::unsetenv("TEMP");
    ::setenv(c.variable, c.value.c_str(), 1);
    win32::testing::ResetLayer();
    InitDirectories(plugin.c_str());
    char expected[512];
    // The expected text comes from the case's format with the path filled in, matching the box
    // word for word.
    std::snprintf(expected, sizeof expected, c.message, c.value.c_str());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{expected});
    EXPECT_EQ(std::string(TempDirectory()), plugin);
    EXPECT_EQ(std::string(TempDirPath("x").SystemText()), plugin + "\\x");
  }
  // Owner write permission is given back before TearDown removes the tree.
  fs::permissions(root / "readonly", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(PluginDirectoriesTest, ABadPreferencesDirectoryIsReportedOnly) {
  // Replaces the configured Windows directory with a regular file; the expected message names it
  // as the preferences directory. TMP is valid, so that is the only box.
  fs::remove_all(root / "windows");
  std::ofstream((root / "windows").string()) << "not a directory";
  fs::create_directories(root / "tmp");
  ::setenv("TMP", (root / "tmp").c_str(), 1);
  InitDirectories(plugin.c_str());
  std::string expected = "The preferences directory " + (root / "windows").string() + "\nis not a directory.";
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{expected});
  EXPECT_EQ(std::string(TempDirectory()), (root / "tmp").string())
      << "only the temporary directory is replaced";
}

}  // namespace
}  // namespace npoveq::shell
