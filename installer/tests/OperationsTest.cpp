// The installer's single operations inside a sandbox: registry trees, the
// browsers' folders, shared-library counts, the folder search, file
// installation without downgrades, renames left for the restart on both
// platforms, registration results and failed registry writes.
#include "support/InstallFixture.h"

#include "com/ObjBase.h"
#include "npapi/testing/FreshProcess.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace npoveq::installer::testing {
namespace {

using npapi::testing::RunInFreshProcess;
using OperationsTest = InstallFixture;

// Builds a three-level tree under Top beside a sibling Kept key. Deleting Top must remove the
// nested keys at every depth and leave the sibling. A second delete of the key that is now gone
// must return an error code, not ERROR_SUCCESS.
TEST_F(OperationsTest, DeleteRegistryTreeTakesEveryKeyBelow) {
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, u"\\Top\\A\\B\\C", u"v", u"1"));
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, u"\\Top\\A\\D", u"v", u"2"));
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, u"\\Top\\E", u"v", u"3"));
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, u"\\Kept", u"v", u"4"));
  EXPECT_EQ(DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"\\Top"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"\\Top"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"\\Kept"));
  EXPECT_NE(DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"\\Top"), ERROR_SUCCESS);
}

// Each row writes its own keys inside its RunRow call, then checks both folder lookups. The last
// RunRow writes no keys and checks the message boxes and log lines that the lookups produce.
TEST_F(OperationsTest, BrowserFoldersFromTheRegistry) {
  const std::u16string appPaths = u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  const std::u16string clients = u"\\SOFTWARE\\Microsoft\\Shared Tools\\HTML\\Clients";
  struct Row {
    const char* what;
    std::function<void()> keys;
    std::u16string ie;
    std::u16string netscape;
  };
  const Row rows[] = {
      {"app paths",
       [&] {
         // The Path value "C:\IE;" becomes "C:\IE\Plugins\": the trailing semicolon is dropped and
         // a backslash is added. "D:\NS\" already ends in a backslash, so only "Plugins\" is
         // appended.
         WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths + u"IEXPLORE.EXE", u"Path", u"C:\\IE;");
         WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths + u"Netscape.exe", u"Path", u"D:\\NS\\");
       },
       u"C:\\IE\\Plugins\\", u"D:\\NS\\Plugins\\"},
      {"the HTML clients",
       [&] {
         // Under the clients key the value names are command lines. The notepad entry is passed
         // over and the IEXPLORE.EXE entry gives C:\New\. No Netscape key is written, so that
         // lookup stays empty.
         WriteRegistryText(HKEY_LOCAL_MACHINE, clients, u"C:\\Other\\notepad.exe", u"");
         WriteRegistryText(HKEY_LOCAL_MACHINE, clients, u"C:\\New\\IEXPLORE.EXE", u"");
       },
       u"C:\\New\\Plugins\\", u""},
      {"the HTML clients compared in upper case",
       [&] { WriteRegistryText(HKEY_LOCAL_MACHINE, clients, u"C:\\Low\\iexplore.exe -nohome", u""); },
       u"C:\\Low\\Plugins\\", u""},
      {"a relative path is no folder",
       [&] { WriteRegistryText(HKEY_LOCAL_MACHINE, appPaths + u"IEXPLORE.EXE", u"Path", u"IE;"); }, u"", u""},
      {"no keys", [] {}, u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The row's keys are written inside the same RunRow call that checks them.
    RunRow([&] {
      row.keys();
      EXPECT_EQ(GetIEPluginDir(), row.ie);
      EXPECT_EQ(GetNetscapePluginDir(), row.netscape);
    });
  }
  // After the IE lookup fails there is exactly one Error box. The Netscape and IE version lookups
  // add log lines only, in call order, as the three expected texts show.
  RunRow([&] {
    EXPECT_EQ(GetIEPluginDir(), u"");
    ASSERT_EQ(Boxes(u"Error").size(), 1u);
    EXPECT_EQ(Boxes(u"Error")[0].text, u"Error: Couldn't read registry key for path");
    EXPECT_EQ(GetNetscapePluginDir(), u"");
    EXPECT_EQ(GetIEVersion(), u"");
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Error: Couldn't read registry key for path",
                                                    "Couldn't read Netscape registry key for path",
                                                    "Error: Couldn't read IE Version"}));
  });
}

// The count is stored as decimal text under SharedDlls, with the full file path as the value name.
// A missing entry takes the given 2. An existing entry is raised by one to 3, even though 2 is
// passed again.
TEST_F(OperationsTest, SharedDllCountsAreKeptAndIncremented) {
  const std::u16string key = u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
  const std::u16string file = u"C:\\Program Files\\Internet Explorer\\Plugins\\axholder.ocx";
  EXPECT_EQ(SetSharedDllCount(file, 2), 2u);
  EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE, key, file), u"2");
  EXPECT_EQ(SetSharedDllCount(file, 2), 3u);
  EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE, key, file), u"3");
}

// Copies of the library sit in a and in a/b under temp. The recursive search records a/b, the last
// one found, with a trailing backslash. The z-link leads to a third copy in outside, and that copy
// does not change the result.
TEST_F(OperationsTest, TheFolderSearchTakesTheLastFindAndFollowsNoLinks) {
  const std::string temp = TempFolder();
  WriteNative(temp + "/a/npoveqplugin.dll", "a");
  WriteNative(temp + "/a/b/npoveqplugin.dll", "b");
  WriteNative(folder + "/outside/npoveqplugin.dll", "outside");
  fs::create_directory_symlink(folder + "/outside", temp + "/z-link");
  FindPackagedFile(TempWindowsFolder(), kPluginLibrary, true);
  EXPECT_EQ(win32::NativePath(State().sourceFolder), temp + "/a/b");
  EXPECT_EQ(State().sourceFolder.back(), u'\\');

  // State is reset first so the earlier result cannot carry over. With the flag false nothing is
  // found, because no copy lies directly in the temp folder.
  State() = InstallState{};
  FindPackagedFile(TempWindowsFolder(), kPluginLibrary, false);
  EXPECT_TRUE(State().sourceFolder.empty());

  // Only the linked folder holds the library: it is not found.
  fs::remove_all(temp + "/a");
  // The only remaining copy is reachable only through z-link. The folder stays empty, so directory
  // symlinks are not followed.
  FindPackagedFile(TempWindowsFolder(), kPluginLibrary, true);
  EXPECT_TRUE(State().sourceFolder.empty());
}

// A package holding name with the given version, verified.
void VerifiedPackage(const std::string& temp, const std::map<std::string, std::string>& files,
                     const SigningKey& key) {
  // Writes a package signed with key under temp/pkg and always adds the plug-in library. The
  // non-recursive search then finds pkg directly and sets State().sourceFolder. Verification runs
  // after the search and must succeed; later copies read from that folder.
  Package package;
  package.files = files;
  package.files["npoveqplugin.dll"] = "plugin";
  package.Write(temp + "/pkg", key);
  FindPackagedFile(win32::FromUtf8(temp + "/pkg"), kPluginLibrary, false);
  std::u16string reason;
  ASSERT_TRUE(VerifyPackage(&reason)) << win32::ToUtf8(reason);
}

// Sets both the access time and the modification time to when, in whole seconds. The calling test
// fails if utimensat does not return 0.
void SetModified(const std::string& path, std::time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The copy happens only when: no file is installed; the installed version is lower; or the
// versions are equal and the installed file is older. A higher installed version stays even when
// it is older, and declining a copy is not an error.
TEST_F(OperationsTest, InstallFileNeverDowngrades) {
  struct Row {
    const char* installed;  ///< null: no file
    const char* packaged;
    bool installedOlder;
    bool copied;
  };
  const Row rows[] = {
      {nullptr, "1.1.0.2", false, true},   {"1.0.0.0", "1.1.0.2", false, true},
      {"1.1.0.2", "1.1.0.2", true, true},  {"1.1.0.2", "1.1.0.2", false, false},
      {"1.2.0.0", "1.1.0.2", true, false},  // an older file of a newer version stays
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.installed ? row.installed : "none") + " <- " + row.packaged +
                 (row.installedOlder ? " (older file)" : ""));
    RunRow([&] {
      const std::string temp = TempFolder();
      const std::string packaged = StampedLibrary(row.packaged);
      VerifiedPackage(temp, {{"axholder.ocx", packaged}}, Key());
      const std::string target = IEFolder() + "/axholder.ocx";
      // The appended "x" makes the installed bytes differ from the packaged ones even at an equal
      // version. The final content check can then tell which file survived.
      const std::string installed = row.installed ? StampedLibrary(row.installed) + "x" : "";
      if (row.installed) WriteNative(target, installed);
      std::time_t now = std::time(nullptr);
      // The packaged file is stamped now, so the installed file is 1000 seconds older or newer
      // than it.
      if (row.installed) SetModified(target, row.installedOlder ? now - 1000 : now + 1000);
      SetModified(temp + "/pkg/axholder.ocx", now);
      EXPECT_EQ(InstallFile(State().sourceFolder + kHostControl,
                            std::u16string(com::kIEPluginFolder) + kHostControl, false),
                row.copied);
      EXPECT_EQ(ReadNative(target), row.copied ? packaged : installed);
      // errorFlag stays false both when the copy is made and when it is declined.
      EXPECT_FALSE(State().errorFlag);
    });
  }
}

// After verification, only files that the manifest names and whose bytes are unchanged since the
// check reach the target.
TEST_F(OperationsTest, OnlyTheVerifiedBytesOfListedFilesAreCopied) {
  const std::string temp = TempFolder();
  VerifiedPackage(temp, {{"npoveqplugin.dat", "resources"}}, Key());
  WriteNative(temp + "/pkg/unlisted.dll", "not in the manifest");
  const std::u16string source = State().sourceFolder, target(com::kIEPluginFolder);
  struct Row {
    const char* what;
    std::function<void()> change;
    const char16_t* name;
    DWORD error;  ///< 0: copied
  };
  const Row rows[] = {
      {"a listed file", [] {}, u"npoveqplugin.dat", 0},
      {"a file the manifest does not name", [] {}, u"unlisted.dll", ERROR_FILE_NOT_FOUND},
      {"a file changed after the check", [&] { WriteNative(temp + "/pkg/npoveqplugin.dat", "swapped"); },
       u"npoveqplugin.dat", ERROR_INVALID_DATA},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows run in order against one package. The swap made by the last row stays in place, but
    // no later row reads that file.
    row.change();
    // The target is removed before each copy, so the existence and content checks reflect this
    // copy alone.
    fs::remove(win32::NativePath(target + row.name));
    EXPECT_EQ(CopyPackagedFile(source + row.name, target + row.name), row.error == 0);
    if (row.error != 0) {
      // A refused copy reports its reason through GetLastError and leaves no target file behind.
      EXPECT_EQ(GetLastError(), row.error);
      EXPECT_FALSE(fs::exists(win32::NativePath(target + row.name)));
    } else {
      EXPECT_EQ(ReadNative(win32::NativePath(target + row.name)), "resources");
    }
  }
}

// The missing target folder makes the copy fail. InstallFile returns false, sets errorFlag, and
// shows one Error box naming both the source and the target.
TEST_F(OperationsTest, AFailedCopyAnswersFalseAndSetsTheErrorFlag) {
  VerifiedPackage(TempFolder(), {{"axholder.ocx", StampedLibrary("1.1.0.2")}}, Key());
  // The target's folder does not exist.
  EXPECT_FALSE(InstallFile(State().sourceFolder + kHostControl, u"C:\\Missing\\axholder.ocx", true));
  EXPECT_TRUE(State().errorFlag);
  ASSERT_EQ(Boxes(u"Error").size(), 1u);
  EXPECT_TRUE(Boxes(u"Error")[0].text.starts_with(u"Couldn't copy file from "));
  EXPECT_TRUE(Boxes(u"Error")[0].text.ends_with(u" to: C:\\Missing\\axholder.ocx"));
}

TEST_F(OperationsTest, NineXRenamesGoThroughWininit) {
  // Runs in a fresh process so that the 9x platform setting applies only to this run. Renames are
  // then written to wininit.ini in the Windows folder.
  RunInFreshProcess([&] {
    win32::VersionConfig version;
    version.platformId = VER_PLATFORM_WIN32_WINDOWS;
    win32::SetVersionConfig(version);
    const std::string temp = TempFolder();
    VerifiedPackage(temp, {{"axholder.ocx", "new host"}}, Key());
    const std::string target = IEFolder() + "/axholder.ocx";
    WriteNative(target, "old host");
    char16_t windows[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    const std::string ini = win32::NativePath(std::u16string_view(windows, length)) + "/wininit.ini";
    // The existing [Other] section uses CRLF line ends and must survive the rewrite.
    WriteNative(ini, "[Other]\r\nx=1\r\n");

    const std::u16string source = State().sourceFolder + kHostControl;
    const std::u16string targetPath = std::u16string(com::kIEPluginFolder) + kHostControl;
    ReplaceFileAtReboot(source, targetPath);
    std::vector<std::u16string> lines;
    // Six lines are expected: [Rename], a NUL= entry with a short path, an entry ending in the
    // staged axholder.tmp, a blank line, then the old [Other] section and its x=1 line. The new
    // section goes in front of the existing content.
    ASSERT_EQ(ReadLinesFromFile(win32::FromUtf8(ini), &lines), 6);
    EXPECT_EQ(lines[0], u"[Rename]");
    EXPECT_TRUE(lines[1].starts_with(u"NUL=C:\\PROGRA~1\\")) << win32::ToUtf8(lines[1]);
    EXPECT_TRUE(lines[2].ends_with(u"\\axholder.tmp")) << win32::ToUtf8(lines[2]);
    EXPECT_EQ(lines[3], u"");
    EXPECT_EQ(lines[4], u"[Other]");

    // Staged again with a newer package: the copy is refreshed, the lines stay.
    VerifiedPackage(temp, {{"axholder.ocx", "newer host"}}, Key());
    ReplaceFileAtReboot(source, targetPath);
    std::vector<std::u16string> again;
    ReadLinesFromFile(win32::FromUtf8(ini), &again);
    EXPECT_EQ(again, lines);

    for (const auto& step : win32::testing::SimulateRestart())
      EXPECT_EQ(step.error, DWORD(ERROR_SUCCESS)) << step.rename.to;
    EXPECT_EQ(ReadNative(target), "newer host");
    EXPECT_FALSE(State().errorFlag);
  });
}

// Without the 9x setting, staging records one pending rename with replace set, from axholder.tmp.
// The target keeps its old bytes until SimulateRestart performs that single step.
TEST_F(OperationsTest, NTRenamesReplaceTheTargetAtTheRestart) {
  VerifiedPackage(TempFolder(), {{"axholder.ocx", "new host"}}, Key());
  const std::string target = IEFolder() + "/axholder.ocx";
  WriteNative(target, "old host");
  ReplaceFileAtReboot(State().sourceFolder + kHostControl,
                      std::u16string(com::kIEPluginFolder) + kHostControl);
  auto pending = win32::testing::PendingRenames();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].replace);
  EXPECT_TRUE(pending[0].from.ends_with("/axholder.tmp")) << pending[0].from;
  EXPECT_EQ(ReadNative(target), "old host");
  auto steps = win32::testing::SimulateRestart();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].error, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(ReadNative(target), "new host");
}

// A library that has the registration entry point registers and unregisters. The plug-in library
// lacks it, so registration fails without an Error box. A library that cannot load and an empty
// path only log an error line naming the path.
TEST_F(OperationsTest, RegistrationAnswersWhatTheServerSaid) {
  RunInFreshProcess([&] {
    std::string error;
    const std::u16string host = std::u16string(com::kIEPluginFolder) + kHostControl;
    ASSERT_FALSE(com::PlaceLibrary(AXHOLDER_PATH, host, &error).empty()) << error;
    EXPECT_TRUE(RegisterServerDll(host));
    EXPECT_TRUE(UnregisterServerDll(host));
    // A library without the entry point is not registered.
    const std::u16string plain = std::u16string(com::kIEPluginFolder) + u"plain.dll";
    ASSERT_FALSE(com::PlaceLibrary(NPOVEQ_PLUGIN_PATH, plain, &error).empty()) << error;
    EXPECT_FALSE(RegisterServerDll(plain));
    EXPECT_TRUE(Boxes(u"Error").empty());
    // One that does not load is reported.
    EXPECT_FALSE(RegisterServerDll(u"C:\\Missing\\axholder.ocx"));
    EXPECT_FALSE(UnregisterServerDll(u""));
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Error Registering: C:\\Missing\\axholder.ocx",
                                                    "Error UnRegistering: "}));
  });
}

// A plain file at the registry root path makes every write fail. RegisterMimeTypes returns false
// and shows exactly one Error box with the administrator message.
TEST_F(OperationsTest, AFailedMimeWriteShowsTheRegistryMessage) {
  // A registry whose file cannot be had refuses every write.
  const std::string broken = folder + "/broken-registry";
  WriteNative(broken, "a file where the registry's folder would be");
  win32::testing::SetRegistryRoot(broken);
  EXPECT_FALSE(RegisterMimeTypes(kOrvantaXInstallClass));
  auto boxes = Boxes(u"Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            u"Cannot write to registry.  Please make sure you are logged in an administrator account");
}

// Both calls return the number of lines. A blank line and a non-ASCII character round-trip
// unchanged, and a missing file reads as zero lines.
TEST_F(OperationsTest, LinesRoundTripThroughFiles) {
  const std::u16string file = u"C:\\lines.txt";
  const std::vector<std::u16string> lines{u"[Rename]", u"", u"caf\u00e9=1"};
  EXPECT_EQ(WriteLinesToFile(file, lines), 3);
  std::vector<std::u16string> read;
  EXPECT_EQ(ReadLinesFromFile(file, &read), 3);
  EXPECT_EQ(read, lines);
  EXPECT_EQ(ReadLinesFromFile(u"C:\\none.txt", &read), 0);
}

}  // namespace
}  // namespace npoveq::installer::testing
