// The sandbox root: where the Windows paths land, what counts as inside,
// and the container program run end to end with a canary planted beside
// the root.
#include "com/Sandbox.h"

#include "com/Container.h"
#include "support/ControlFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinReg.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

namespace fs = std::filesystem;
using npapi::testing::RunInFreshProcess;

// The whole file is read as raw bytes. A file that cannot be opened yields an empty string, which
// the checks below then fail against.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The returned length excludes the terminating NUL and is 0 on failure, giving an empty string.
std::u16string WindowsDirectory() {
  char16_t buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  return std::u16string(buffer, length);
}

using SandboxTest = SandboxFixture;

TEST_F(SandboxTest, EveryFolderAndTheRegistryLieUnderTheRoot) {
  // canonical resolves links in the fixture's root, so the comparison holds even if root is
  // reached through one.
  std::string real = fs::canonical(root).string();
  EXPECT_EQ(SandboxRoot(), real);
  for (std::u16string_view folder : {kIEPluginFolder, kNetscapePluginFolder, kCacheFolder}) {
    std::string native = win32::NativePath(folder);
    SCOPED_TRACE(native);
    // Each mapped folder must already exist as a directory, not just map to a path under the root.
    EXPECT_TRUE(fs::is_directory(native));
    EXPECT_TRUE(IsInsideSandbox(native));
  }
  EXPECT_TRUE(IsInsideSandbox(win32::ToUtf8(WindowsDirectory())));
  char16_t temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW's length excludes the NUL, so the view holds just the path.
  EXPECT_TRUE(IsInsideSandbox(win32::ToUtf8(std::u16string_view(temp, length))));

  ASSERT_TRUE(WriteBrowserKeys(BrowserInstallation{}));
  // The registry file lives at registry/registry.dat under the canonical root.
  EXPECT_TRUE(fs::exists(real + "/registry/registry.dat")) << "the registry file is the sandbox's";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char16_t path[MAX_PATH] = {};
  // The size is in bytes and keeps the last char16_t of the zeroed buffer free. The string
  // therefore stays terminated even if the stored value has no NUL.
  DWORD size = sizeof path - 2;
  ASSERT_EQ(RegQueryValueExW(key, u"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::u16string(path), u"C:\\Program Files\\Internet Explorer;");
}

TEST_F(SandboxTest, InsideMeansInsideOnceLinksAndClimbingAreResolved) {
  fs::create_directories(folder + "/outside");
  fs::create_directories(root + "/c/real");
  // escape is a link inside the root that leads out; back is a link outside the root that leads
  // in. Together they show links are judged by where they resolve, not where they sit.
  fs::create_symlink(folder + "/outside", root + "/c/escape");
  fs::create_symlink(root + "/c/real", folder + "/outside/back");
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {root + "/c/real/file.dll", true},
      {root + "/c/real/not/yet/made.dll", true},  // judged by the folder it would go in
      {root + "/c/escape/file.dll", false},       // a link that leads out
      {folder + "/outside/back/file.dll", true},  // a link that leads in
      {root + "/c/../../outside/file.dll", false},
      {root, false},  // the root itself is not inside
      {folder + "/rootlike/file.dll", false},
      {"relative.dll", false},
  };
  // Each case reports its path on failure, so a single mismatch names its input.
  for (const Case& c : cases) EXPECT_EQ(IsInsideSandbox(c.path), c.inside) << c.path;

  // An empty result from SandboxPath means the Windows path was refused.
  EXPECT_FALSE(SandboxPath(u"C:\\Program Files\\x.dll").empty());
  EXPECT_FALSE(SandboxPath(u"C:\\..\\..\\x.dll").empty()) << "climbing stops at the drive's root";
  EXPECT_TRUE(SandboxPath(u"x.dll").empty()) << "a bare name";
  EXPECT_TRUE(SandboxPath(u"Program Files\\x.dll").empty()) << "a relative path";
  // A native path outside the root, handed in as a Windows name, is refused like a relative one.
  EXPECT_TRUE(SandboxPath(win32::FromUtf8(folder + "/outside/x.dll")).empty());
  std::string error;
  // PlaceLibrary refuses the same target, explains why in error, and copies nothing there.
  EXPECT_TRUE(
      PlaceLibrary(NPOVEQ_TEST_CONTROL_PATH, win32::FromUtf8(folder + "/outside/x.dll"), &error).empty());
  EXPECT_NE(error.find("not a full path inside the sandbox"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder + "/outside/x.dll"));
}

TEST_F(SandboxTest, SafeLoadLibraryLoadsOnlyFullPathsInsideTheSandbox) {
  fs::create_directories(folder + "/outside");
  // The outside copy is a loadable control, so its refusal below rests on its location alone.
  fs::copy_file(NPOVEQ_TEST_CONTROL_PATH, folder + "/outside/outside.ocx");
  // A fresh process keeps loaded modules and the error mode from leaking into other tests.
  RunInFreshProcess([&] {
    std::string error;
    // PlaceLibrary's non-empty result means the control now sits at that Windows path inside the
    // root.
    ASSERT_FALSE(
        PlaceLibrary(NPOVEQ_TEST_CONTROL_PATH, u"C:\\Program Files\\Test Controls\\testctl.ocx", &error)
            .empty());
    struct Case {
      std::u16string name;
      bool loads;
      DWORD error;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Test Controls\\testctl.ocx", true, 0},
        {u"c:\\program files\\test controls\\TESTCTL.OCX", true, 0},  // found without regard to case
        {u"testctl.ocx", false, ERROR_ACCESS_DENIED},                 // a bare name
        {u"Test Controls\\testctl.ocx", false, ERROR_ACCESS_DENIED},  // a relative path
        {win32::FromUtf8(folder + "/outside/outside.ocx"), false, ERROR_ACCESS_DENIED},
        {u"C:\\Program Files\\Test Controls\\missing.ocx", false, ERROR_MOD_NOT_FOUND},
    };
    // SetErrorMode returns the previous mode. Setting it before each load lets the call after the
    // load see whether SafeLoadLibrary put it back.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    for (const Case& c : cases) {
      SCOPED_TRACE(win32::ToUtf8(c.name));
      // The last error is cleared so a failed load is judged only by what SafeLoadLibrary set.
      SetLastError(0);
      HMODULE module = SafeLoadLibrary(c.name);
      EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), UINT(SEM_FAILCRITICALERRORS))
          << "the error mode of the load is undone after it";
      EXPECT_EQ(module != nullptr, c.loads);
      if (module == nullptr) {
        EXPECT_EQ(GetLastError(), c.error);
      } else {
        // A loaded module is checked to be the control itself, by its DllGetClassObject export.
        EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
        FreeLibrary(module);
      }
    }
    // The outside copy was never mapped, even though its load was attempted.
    EXPECT_FALSE(IsLoaded("outside.ocx"));
  });
}

TEST_F(SandboxTest, TheContainerProgramPlaysAPageAndTouchesNothingOutsideTheRoot) {
  std::string canary = folder + "/canary.txt";
  // The canary sits in folder, beside the root, and must read the same after the run.
  std::ofstream(canary) << "canary";
  std::string out = root + "/out";
  fs::create_directories(out);
  std::string page = out + "/page.html";
  // The page holds one object element for the form class with two params, which the report expects
  // as "2 properties" and ParamCount 2.
  std::ofstream(page) << "<html><body><object classid=\"clsid:"
                      << win32::ToUtf8(GuidText(testcontrol::kFormClass))
                      << "\" width=\"300\" height=\"120\">"
                         "<param name=\"src\" value=\"q1.tst\"><param name=\"width\" value=\"300\"></object>"
                         "</body></html>";
  RunInFreshProcess([&] {
    ContainerOptions options;
    options.root = root;
    options.outDir = out;
    options.pagePath = page;
    options.pageUrl = u"http://127.0.0.1/page.html";
    options.servers.emplace_back(NPOVEQ_TEST_CONTROL_PATH, u"C:\\Program Files\\Test Controls\\testctl.ocx");
    // Each name in calls is invoked on the control, and its result appears as a "result" line in
    // the report.
    options.calls = {u"ParamCount", u"SiteUrl"};
    std::ostringstream report, errors;
    EXPECT_EQ(RunContainer(options, report, errors), 0) << report.str() << errors.str();
    std::string text = report.str();
    for (const char* line :
         {"[ok] DllRegisterServer: S_OK", "[ok] CoCreateInstance: S_OK", "[ok] Load: S_OK 2 properties",
          "[ok] DoVerb: S_OK in place at 300x120", "[ok] result ParamCount: 2",
          "[ok] result SiteUrl: http://127.0.0.1/page.html", "[ok] Close: S_OK", "[ok] release"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The report written to the out folder must match the stream byte for byte.
    EXPECT_EQ(FileBytes(out + "/report.txt"), text);
    // Bytes 1 to 3 of a PNG file's signature spell "PNG".
    EXPECT_EQ(FileBytes(out + "/control.png").substr(1, 3), "PNG");
  });
  EXPECT_EQ(FileBytes(canary), "canary");
  std::vector<std::string> entries;
  // Once the child process has ended, folder must hold only the canary and the root.
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"canary.txt", "root"})) << "nothing was made beside the root";
}

TEST_F(SandboxTest, TheContainerProgramRefusesWhatItCannotUse) {
  std::ostringstream report, errors;
  ContainerOptions options;
  // Default options have no out folder or page, so the run is refused with code 2.
  EXPECT_EQ(RunContainer(options, report, errors), 2);
  options.outDir = root + "/out";
  options.pagePath = root + "/missing.html";
  // An unreadable page is also refused with code 2, with "cannot read" written to errors.
  EXPECT_EQ(RunContainer(options, report, errors), 2);
  EXPECT_NE(errors.str().find("cannot read"), std::string::npos);
  std::ofstream(root + "/empty.html") << "<html>no object</html>";
  options.pagePath = root + "/empty.html";
  // The root is set only now, so this run gets past its options and fails at the page step with
  // code 1.
  options.root = root;
  EXPECT_EQ(RunContainer(options, report, errors), 1) << "the page step failed";
  EXPECT_NE(report.str().find("[FAILED] page: page has no object element"), std::string::npos)
      << report.str();
}

}  // namespace
}  // namespace npoveq::com
