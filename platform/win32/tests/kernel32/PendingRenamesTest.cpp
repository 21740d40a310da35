// kernel32 MoveFileExW: renames at once, and renames left for the restart
// that only the test interface's restart applies.
#include "common/LayerFixture.h"

#include "win32/Windows.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace npoveq::win32 {
namespace {

// Checks MoveFileExW renames on a layer whose C: drive lives under root + "/c", and checks the
// restart that the testing hooks simulate. Renames flagged MOVEFILE_DELAY_UNTIL_REBOOT are only
// recorded: PendingRenames lists them and the registry holds them. SimulateRestart then applies
// them in order, reports one RestartStep per rename and empties the list. On the 9x platform the
// call refuses to delay, and the restart reads WININIT.INI instead. That is why the fixture saves
// the version configuration in SetUp and restores it in TearDown.
class PendingRenamesTest : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    saved = GetVersionConfig();
    std::filesystem::create_directories(root + "/c/Program Files/Plugins");
  }
  void TearDown() override {
    SetVersionConfig(saved);
    LayerFixture::TearDown();
  }

  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // call reads it.
  void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::string plugins() const { return root + "/c/Program Files/Plugins"; }
  VersionConfig saved;
};

TEST_F(PendingRenamesTest, ImmediateRenamesReplaceOnlyWhenAsked) {
  Write(plugins() + "/a.ocx", "old");
  Write(plugins() + "/a.tmp", "new");
  // Without MOVEFILE_REPLACE_EXISTING, an existing target stops the rename with
  // ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(MoveFileExW(u"C:\\Program Files\\Plugins\\a.tmp", u"C:\\Program Files\\Plugins\\a.ocx", 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(u"C:\\Program Files\\Plugins\\a.tmp", u"C:\\Program Files\\Plugins\\a.ocx",
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Read(plugins() + "/a.ocx"), "new");
  EXPECT_FALSE(Exists(plugins() + "/a.tmp"));
  // A null target means delete, and without the delay flag a delete is refused as a bad parameter.
  EXPECT_FALSE(MoveFileExW(u"C:\\Program Files\\Plugins\\a.ocx", nullptr, 0))
      << "deleting waits for a restart";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(PendingRenamesTest, DelayedRenamesWaitForTheRestartAndTheLaterWins) {
  Write(plugins() + "/axholder.ocx", "in use");
  Write(plugins() + "/first.tmp", "first");
  Write(plugins() + "/second.tmp", "second");
  Write(plugins() + "/gone.tmp", "delete me");
  // Both renames aim at one target, so the order in which they are applied decides what remains.
  constexpr DWORD kFlags = MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING;
  // The short path, as an installer writes the temporary name.
  EXPECT_TRUE(
      MoveFileExW(u"C:\\PROGRA~1\\Plugins\\first.tmp", u"C:\\Program Files\\Plugins\\axholder.ocx", kFlags));
  EXPECT_TRUE(MoveFileExW(u"C:\\Program Files\\Plugins\\second.tmp",
                          u"C:\\Program Files\\Plugins\\axholder.ocx", kFlags));
  // A null target records a delete, which is listed with an empty to path.
  EXPECT_TRUE(MoveFileExW(u"C:\\Program Files\\Plugins\\gone.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));

  // Nothing moves on its own; the renames are kept in order, in the registry.
  EXPECT_EQ(Read(plugins() + "/axholder.ocx"), "in use");
  EXPECT_TRUE(Exists(plugins() + "/first.tmp"));
  // The short path resolved to the same directory, so the first entry's from equals the long host
  // path.
  std::vector<testing::PendingRename> pending = testing::PendingRenames();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].from, plugins() + "/first.tmp");
  EXPECT_EQ(pending[0].to, plugins() + "/axholder.ocx");
  EXPECT_TRUE(pending[0].replace);
  EXPECT_EQ(pending[2].to, "");
  HKEY key = nullptr;
  // The list is also published as the PendingFileRenameOperations multi-string value under Session
  // Manager.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  RegCloseKey(key);

  // The restart applies first.tmp, then second.tmp over it, then the delete, in the order they
  // were recorded.
  std::vector<testing::RestartStep> steps = testing::SimulateRestart();
  ASSERT_EQ(steps.size(), 3u);
  for (const testing::RestartStep& step : steps)
    EXPECT_EQ(step.error, DWORD(ERROR_SUCCESS)) << step.rename.from;
  EXPECT_EQ(Read(plugins() + "/axholder.ocx"), "second") << "the later rename wins";
  EXPECT_FALSE(Exists(plugins() + "/first.tmp"));
  EXPECT_FALSE(Exists(plugins() + "/second.tmp"));
  EXPECT_FALSE(Exists(plugins() + "/gone.tmp"));
  EXPECT_TRUE(testing::PendingRenames().empty());
  EXPECT_TRUE(testing::SimulateRestart().empty()) << "a second restart has nothing to do";
}

TEST_F(PendingRenamesTest, WithoutReplaceAnExistingTargetStays) {
  Write(plugins() + "/axholder.ocx", "in use");
  Write(plugins() + "/axholder.tmp", "update");
  EXPECT_TRUE(MoveFileExW(u"C:\\Program Files\\Plugins\\axholder.tmp",
                          u"C:\\Program Files\\Plugins\\axholder.ocx", MOVEFILE_DELAY_UNTIL_REBOOT));
  // The source does not exist, yet recording succeeds; the failure shows only at restart.
  EXPECT_TRUE(MoveFileExW(u"C:\\Program Files\\Plugins\\missing.tmp", u"C:\\Program Files\\Plugins\\x.ocx",
                          MOVEFILE_DELAY_UNTIL_REBOOT));
  std::vector<testing::RestartStep> steps = testing::SimulateRestart();
  ASSERT_EQ(steps.size(), 2u);
  // Errors are reported per step, and a failing step does not stop the next one.
  EXPECT_EQ(steps[0].error, DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(steps[1].error, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Read(plugins() + "/axholder.ocx"), "in use");
  EXPECT_TRUE(Exists(plugins() + "/axholder.tmp"));
}

TEST_F(PendingRenamesTest, A9xPlatformRenamesThroughWininit) {
  VersionConfig nineX = saved;
  nineX.major = 4;
  nineX.minor = 10;
  nineX.platformId = VER_PLATFORM_WIN32_WINDOWS;
  SetVersionConfig(nineX);
  Write(plugins() + "/axholder.ocx", "in use");
  Write(plugins() + "/axholder.tmp", "update");
  Write(plugins() + "/stale.dat", "stale");
  // On the 9x platform the call does not record delayed renames and fails with
  // ERROR_CALL_NOT_IMPLEMENTED.
  EXPECT_FALSE(MoveFileExW(u"C:\\Program Files\\Plugins\\axholder.tmp",
                           u"C:\\Program Files\\Plugins\\axholder.ocx", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));

  WCHAR windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::string ini = ToUtf8(reinterpret_cast<const char16_t*>(windows)) + "/WININIT.INI";
  // Entries read target=source, and NUL as a target deletes the source; the section header is
  // matched regardless of case, while the [Other] section is ignored.
  Write(ini,
        "[Other]\r\nC:\\PROGRA~1\\Plugins\\stale.dat=C:\\PROGRA~1\\Plugins\\axholder.tmp\r\n"
        "[rename]\r\nNUL=C:\\PROGRA~1\\Plugins\\stale.dat\r\n"
        "C:\\PROGRA~1\\Plugins\\axholder.ocx=C:\\PROGRA~1\\Plugins\\axholder.tmp\r\n\r\n");
  std::vector<testing::RestartStep> steps = testing::SimulateRestart();
  ASSERT_EQ(steps.size(), 2u) << "only the [Rename] section counts";
  // The delete comes first, as written in the file, and shows an empty target.
  EXPECT_EQ(steps[0].rename.to, "");
  EXPECT_EQ(steps[1].error, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(Read(plugins() + "/axholder.ocx"), "update");
  EXPECT_FALSE(Exists(plugins() + "/stale.dat"));
  // After processing, the file is gone and a wininit.bak sits beside it.
  EXPECT_FALSE(Exists(ini));
  EXPECT_TRUE(Exists(ToUtf8(reinterpret_cast<const char16_t*>(windows)) + "/wininit.bak"));

  SetVersionConfig(saved);
  // Back on the NT platform, a fresh WININIT.INI that asks to delete axholder.ocx must be ignored.
  Write(ini, "[Rename]\r\nNUL=C:\\PROGRA~1\\Plugins\\axholder.ocx\r\n");
  EXPECT_TRUE(testing::SimulateRestart().empty()) << "the NT platform reads no wininit.ini";
  EXPECT_TRUE(Exists(plugins() + "/axholder.ocx"));
}

}  // namespace
}  // namespace npoveq::win32
