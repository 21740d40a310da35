// DoInstall over a sandbox with the browsers' keys and a signed package
// below the temporary folder: which files land in which plug-in folder,
// what is registered, what the log and the boxes say, and what happens
// with an older package, another IE, a missing IE, a bad package and a
// host control in use.
#include "support/InstallFixture.h"

#include "axhost/AxHolder.h"
#include "com/ObjBase.h"
#include "npapi/testing/FreshProcess.h"
#include "win32/WinUser.h"

#include <regex>

namespace npoveq::installer::testing {
namespace {

using npapi::testing::RunInFreshProcess;
using InstallTest = InstallFixture;

// Registry path of the host control's class key; the tests read and check it below
// HKEY_CLASSES_ROOT.
const std::u16string kHostKey = u"\\CLSID\\" + com::GuidText(axhost::kActiveFormXClass);

// Checks that the three plug-in files in the folder match the package byte for byte, and that
// exactly one font family is present: every OpenType font and no TrueType font when openType is
// true, and the reverse when it is false.
void ExpectPluginFiles(const std::string& folder, const Package& package, bool openType) {
  for (const char* name : {"npoveqplugin.dll", "npoveqplugin.dat", "npoveqhelp.html"}) {
    // Names both the folder and the file, so a mismatch in either browser folder can be told
    // apart.
    SCOPED_TRACE(folder + " " + name);
    EXPECT_EQ(ReadNative(folder + "/" + name), package.files.at(name));
  }
  for (const char16_t* font : kOpenTypeFonts)
    EXPECT_EQ(fs::exists(folder + "/" + win32::ToUtf8(font)), openType) << win32::ToUtf8(font);
  for (const char16_t* font : kTrueTypeFonts)
    EXPECT_EQ(fs::exists(folder + "/" + win32::ToUtf8(font)), !openType) << win32::ToUtf8(font);
}

// Runs in a fresh process so the registry and file state written here cannot leak into other
// tests.
TEST_F(InstallTest, ANewPackageInstallsIntoBothBrowsersAndRegistersTheHost) {
  RunInFreshProcess([&] {
    // A default BrowserInstallation gives both browsers; the log lines expected below show the
    // plug-in folders this produces.
    ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    // Stale keys of an earlier installation, and a neighbour that stays.
    const std::u16string extensions = u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\";
    const std::u16string moduleUsage =
        u"\\Software\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage\\C:/WINDOWS/Downloaded Program "
        u"Files/OrvantaXInstall.dll";
    // Keys that the install must remove: old extension entries for .tst and .iwk, the ProgId under
    // both roots, and the module usage entry.
    const std::pair<HKEY, std::u16string> stale[] = {
        {HKEY_LOCAL_MACHINE, extensions + u".tst\\Old"},
        {HKEY_LOCAL_MACHINE, extensions + u".iwk"},
        {HKEY_CLASSES_ROOT, u"\\OrvantaXInstallProj.OrvantaXInstall\\CLSID"},
        {HKEY_LOCAL_MACHINE, u"\\CLASSES\\OrvantaXInstallProj.OrvantaXInstall\\CLSID"},
        {HKEY_LOCAL_MACHINE, moduleUsage},
    };
    for (const auto& [root, key] : stale) ASSERT_TRUE(WriteRegistryText(root, key, u"", u"stale"));
    // The .pdf extension key is unrelated, so it must survive; this shows that the removal touches
    // only the installer's own extensions.
    ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, extensions + u".pdf", u"", u"kept"));
    Package package = PluginPackage("7.4.0.1");
    PlacePackage(package);
    // On failure the whole log is printed, which shows the step where the install stopped.
    ASSERT_EQ(DoInstall(), S_OK) << LogText();
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, extensions + u".tst"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, extensions + u".iwk"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"\\OrvantaXInstallProj.OrvantaXInstall"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"\\CLASSES\\OrvantaXInstallProj.OrvantaXInstall"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, moduleUsage));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, extensions + u".pdf"));

    ExpectPluginFiles(NetscapeFolder(), package, true);
    ExpectPluginFiles(IEFolder(), package, true);
    // The host control goes only into the IE folder, never into the Netscape folder.
    EXPECT_EQ(ReadNative(IEFolder() + "/axholder.ocx"), package.files.at("axholder.ocx"));
    EXPECT_FALSE(fs::exists(NetscapeFolder() + "/axholder.ocx"));

    // The host is registered from the IE folder, with its MIME types.
    std::u16string ocx = std::u16string(com::kIEPluginFolder) + u"axholder.ocx";
    // The server path stored in the registry is turned into a native path before it is compared
    // with the IE folder copy.
    EXPECT_EQ(win32::NativePath(ReadRegistry(HKEY_CLASSES_ROOT, kHostKey + u"\\InprocServer32", u"")),
              IEFolder() + "/axholder.ocx");
    const std::u16string id = com::GuidText(axhost::kActiveFormXClass);
    // Both MIME types must point their CLSID at the host class.
    EXPECT_EQ(
        ReadRegistry(HKEY_CLASSES_ROOT, u"\\MIME\\Database\\Content Type\\application/x-tst-file", u"CLSID"),
        id);
    EXPECT_EQ(
        ReadRegistry(HKEY_CLASSES_ROOT, u"\\MIME\\Database\\Content Type\\application/x-iwk-file", u"CLSID"),
        id);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kHostKey + u"\\EnableFullPage\\.tst"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kHostKey + u"\\EnableFullPage\\.iwk"));
    EXPECT_EQ(ReadRegistry(HKEY_CLASSES_ROOT, u"\\.tst", u"Content Type"), u"application/x-tst-file");
    EXPECT_EQ(ReadRegistry(HKEY_CLASSES_ROOT, u"\\.iwk", u"Content Type"), u"application/x-iwk-file");
    // The shared-DLL count for the host path is expected to read exactly "2" after one install
    // into this sandbox.
    EXPECT_EQ(
        ReadRegistry(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", ocx),
        u"2");

    // The log texts in order; "0.0" is how an absent earlier installation appears.
    const std::vector<std::string> expected{
        "Netscape Plug-ins Dir: C:\\Program Files\\Netscape\\Communicator\\Program\\Plugins\\",
        "Netscape Updated - Version 0.0 to 7.4.0.1",
        "IE Plug-ins Dir: C:\\Program Files\\Internet Explorer\\Plugins\\",
        "IE Updated - Version 0.0 to 7.4.0.1",
        "IE Wrapper Installed",
        "Installation Complete",
    };
    EXPECT_EQ(LogTexts(), expected);
    // Every raw log line starts with "v1.6", then a 12-hour timestamp and the text, for example
    // "v1.6 3/7/2004 9:05:12 PM: Installation Complete".
    const std::regex head(R"(v1\.6 \d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d [AP]M: .+)");
    for (const std::string& line : LogLines()) EXPECT_TRUE(std::regex_match(line, head)) << line;
    // Success shows exactly one system-modal box, and no box with either of the other two titles.
    auto done = Boxes(u"Orvanta Math Plug-in");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text, u"Installation Complete");
    EXPECT_TRUE(done[0].type & MB_SYSTEMMODAL);
    EXPECT_TRUE(Boxes(u"Error").empty());
    EXPECT_TRUE(Boxes(u"Orvanta Install").empty());
  });
}

TEST_F(InstallTest, AFailedCopyIntoTheIEFolderFailsTheInstall) {
  RunInFreshProcess([&] {
    ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    // A folder stands where the resource file goes.
    fs::create_directories(IEFolder() + "/npoveqplugin.dat");
    PlacePackage(PluginPackage("7.4.0.1"));
    EXPECT_EQ(DoInstall(), E_FAIL) << LogText();
    EXPECT_FALSE(Logged("Installation Complete"));
    EXPECT_TRUE(Boxes(u"Orvanta Math Plug-in").empty());
    // Other error boxes may also appear, so the test only asks that at least one of them reports
    // the copy failure.
    bool told = false;
    for (const auto& box : Boxes(u"Error"))
      told = told || box.text.starts_with(u"Couldn't copy plugin from ");
    EXPECT_TRUE(told);
  });
}

// Without a package, DoInstall returns S_OK and leaves no trace at all: no log file, no box, no
// copied file.
TEST_F(InstallTest, WithoutAPackageNothingHappens) {
  ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
  WriteNative(TempFolder() + "/other/readme.txt", "not a package");
  EXPECT_EQ(DoInstall(), S_OK);
  EXPECT_FALSE(fs::exists(Native(kLogFile)));
  EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
  EXPECT_FALSE(fs::exists(IEFolder() + "/npoveqplugin.dll"));
}

TEST_F(InstallTest, AnOlderPackageLeavesTheNewerInstallation) {
  RunInFreshProcess([&] {
    ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    // A stamped library newer than the package is placed in both folders, so both browsers must
    // refuse the update.
    const std::string newer = StampedLibrary("7.4.0.2");
    WriteNative(IEFolder() + "/npoveqplugin.dll", newer);
    WriteNative(NetscapeFolder() + "/npoveqplugin.dll", newer);
    PlacePackage(PluginPackage("7.4.0.1"));
    EXPECT_EQ(DoInstall(), S_OK);
    EXPECT_TRUE(Logged("IE NOT Updated - Version 7.4.0.2 is newer than 7.4.0.1")) << LogText();
    EXPECT_TRUE(Logged("Netscape NOT Updated - Version 7.4.0.2 is newer than 7.4.0.1")) << LogText();
    EXPECT_EQ(ReadNative(IEFolder() + "/npoveqplugin.dll"), newer);
    // When the plug-in is not updated, the host is not installed and no MIME key is written
    // either.
    EXPECT_FALSE(fs::exists(IEFolder() + "/axholder.ocx"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"\\MIME\\Database\\Content Type\\application/x-tst-file"));
    EXPECT_FALSE(Logged("IE Wrapper Installed"));
  });
}

TEST_F(InstallTest, InstalledVersionsAgainstThePackage) {
  struct Row {
    const char* installed;
    const char* packaged;
    bool updated;
  };
  // Each row compares an installed stamp with a packaged one. Updates happen when the package is
  // equal or newer, and the parts are compared as numbers.
  const Row rows[] = {
      {"7.4.0.1", "7.4.0.1", true},  // equal versions copy again
      {"7,4", "7.4.1", true},        // the missing number counts as 0
      {"9.0", "10.0", true},         // whole numbers
      {"10.0", "9.9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.installed) + " -> " + row.packaged);
    RunRow([&] {
      ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
      // Appending "old" makes the installed file differ from the packaged one even at equal
      // versions, so the read-back shows whether a copy took place.
      const std::string old = StampedLibrary(row.installed) + "old";
      WriteNative(IEFolder() + "/npoveqplugin.dll", old);
      Package package = PluginPackage(row.packaged);
      PlacePackage(package);
      // The return value is ignored here; only the log line and the file contents decide the row.
      DoInstall();
      // The log repeats the installed string as it was stamped, so "7,4" appears with its comma,
      // as in "IE Updated - Version 7,4 to 7.4.1".
      std::string line =
          row.updated
              ? std::string("IE Updated - Version ") + row.installed + " to " + row.packaged
              : std::string("IE NOT Updated - Version ") + row.installed + " is newer than " + row.packaged;
      EXPECT_TRUE(Logged(line)) << LogText();
      EXPECT_EQ(ReadNative(IEFolder() + "/npoveqplugin.dll"),
                row.updated ? package.files.at("npoveqplugin.dll") : old);
    });
  }
}

TEST_F(InstallTest, ThePluginVersionChoosesTheFonts) {
  struct Row {
    const char* version;
    bool openType;
  };
  const Row rows[] = {{"5.1.0.0", false}, {"7.4.0.1", true}, {"6.0", true}, {"12.0.0.0", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    RunRow([&] {
      ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
      Package package = PluginPackage(row.version);
      PlacePackage(package);
      EXPECT_EQ(DoInstall(), S_OK) << LogText();
      ExpectPluginFiles(IEFolder(), package, row.openType);
      ExpectPluginFiles(NetscapeFolder(), package, row.openType);
    });
  }
}

TEST_F(InstallTest, TheIEVersionDecidesOnTheHost) {
  struct Row {
    const char16_t* ieVersion;
    bool host;
  };
  // IE 4.72 gets no host, while 6.0.2800, 10.0 and 11.0.9600.17420 do. The last two rule out a
  // text comparison.
  const Row rows[] = {{u"6.0.2800", true}, {u"4.72", false}, {u"11.0.9600.17420", true}, {u"10.0", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(win32::ToUtf8(row.ieVersion));
    RunRow([&] {
      com::BrowserInstallation browsers;
      browsers.ieVersion = row.ieVersion;
      ASSERT_TRUE(com::WriteBrowserKeys(browsers));
      PlacePackage(PluginPackage("7.4.0.1"));
      EXPECT_EQ(DoInstall(), S_OK) << LogText();
      EXPECT_EQ(fs::exists(IEFolder() + "/axholder.ocx"), row.host);
      EXPECT_EQ(Logged("IE Wrapper Installed"), row.host);
      EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, u"\\MIME\\Database\\Content Type\\application/x-iwk-file"),
                row.host);
      // The plug-in is copied into the IE folder whether or not the host is installed.
      EXPECT_TRUE(fs::exists(IEFolder() + "/npoveqplugin.dll"));
    });
  }
}

TEST_F(InstallTest, WithoutIENothingLandsOutsideTheNetscapeFolder) {
  RunInFreshProcess([&] {
    com::BrowserInstallation browsers;
    browsers.internetExplorer = false;
    ASSERT_TRUE(com::WriteBrowserKeys(browsers));
    Package package = PluginPackage("7.4.0.1");
    PlacePackage(package);
    // The current folder is moved to an empty directory, so any copy aimed at an empty IE path
    // would show up there.
    std::string cwd = folder + "/cwd";
    fs::create_directories(cwd);
    fs::current_path(cwd);
    // A missing IE fails the install, yet the Netscape folder is still filled completely.
    EXPECT_EQ(DoInstall(), E_FAIL);
    ExpectPluginFiles(NetscapeFolder(), package, true);
    EXPECT_TRUE(fs::is_empty(cwd)) << "nothing is copied relative to the current folder";
    EXPECT_FALSE(fs::exists(IEFolder() + "/npoveqplugin.dll"));
    EXPECT_FALSE(Logged("IE Updated - Version 0.0 to 7.4.0.1")) << LogText();
    EXPECT_TRUE(Logged("Couldn't locate IE registry key"));
    // The failure is reported in one "Orvanta Install" box, and the completion box never appears.
    EXPECT_EQ(Boxes(u"Orvanta Install").size(), 1u);
    EXPECT_TRUE(Boxes(u"Orvanta Math Plug-in").empty());
  });
}

TEST_F(InstallTest, AnUncheckedPackageIsNeverUsed) {
  struct Row {
    const char* what;
    // Each spoil function damages the placed package, or the settings that check it, in a single
    // way, and the test then expects the matching logged reason.
    std::function<void(InstallTest&, const std::string& folder)> spoil;
    const char* reason;
  };
  const Row rows[] = {
      {"no key setting",
       [](InstallTest&, const std::string&) {
         RegDeleteValueW(HKEY_LOCAL_MACHINE, nullptr);
         HKEY key = nullptr;
         // Deletes the package key value from the settings key, so no key is left to check the
         // signature against.
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key);
         RegDeleteValueW(key, kPackageKeyValue);
         RegCloseKey(key);
       },
       "Package not verified: no package key is set"},
      {"signed by another key",
       [](InstallTest&, const std::string& folder) {
         // The signature is valid in form but made with a fresh key, so it must not verify against
         // the configured key.
         SigningKey other;
         WriteNative(folder + "/xinstall.sig", other.Sign(ReadNative(folder + "/xinstall.lst")));
       },
       "Package not verified: the signature does not match"},
      {"a file changed after signing",
       [](InstallTest&, const std::string& folder) { WriteNative(folder + "/npoveqplugin.dat", "changed"); },
       "Package not verified: NPOVEQPLUGIN.DAT does not match its manifest"},
      {"no signature", [](InstallTest&, const std::string& folder) { fs::remove(folder + "/xinstall.sig"); },
       "Package not verified: its manifest or signature is missing"},
      {"a manifest line added",
       [](InstallTest&, const std::string& folder) {
         // Appends a well-formed manifest entry. The signature covers the manifest, so the change
         // is reported as a signature mismatch and not as an unknown file.
         std::ofstream(folder + "/xinstall.lst", std::ios::app) << std::string(64, '0') << " extra.dll\r\n";
       },
       "Package not verified: the signature does not match"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunRow([&] {
      ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
      // This extension key would be removed by a real install; its survival proves that a rejected
      // package stops before any cleanup.
      ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE,
                                    u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\.tst",
                                    u"", u"kept"));
      // PlacePackage returns the package folder, and spoil alters files there.
      std::string package = PlacePackage(PluginPackage("7.4.0.1"));
      row.spoil(*this, package);
      EXPECT_EQ(DoInstall(), E_FAIL);
      // The log holds exactly one line, the reason, and nothing before it.
      EXPECT_EQ(LogTexts(), std::vector<std::string>{row.reason});
      ASSERT_EQ(Boxes(u"Error").size(), 1u);
      EXPECT_EQ(Boxes(u"Orvanta Install").size(), 1u);
      // Both plug-in folders stay empty for every kind of damage.
      EXPECT_TRUE(fs::is_empty(IEFolder()));
      EXPECT_TRUE(fs::is_empty(NetscapeFolder()));
      EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE,
                            u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\.tst"));
    });
  }
}

TEST_F(InstallTest, AVersionThatDoesNotParseStopsBeforeAnyChange) {
  RunInFreshProcess([&] {
    ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE,
                                  u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\.iwk", u"",
                                  u"kept"));
    // An installed stamp of "7.x" cannot be parsed as a version.
    const std::string installed = StampedLibrary("7.x");
    WriteNative(IEFolder() + "/npoveqplugin.dll", installed);
    PlacePackage(PluginPackage("7.4.0.1"));
    // The unparsable version yields E_UNEXPECTED with the IE file, the Netscape folder and the
    // .iwk key all left as they were. The version check therefore comes before any copy or
    // registry change.
    EXPECT_EQ(DoInstall(), E_UNEXPECTED);
    EXPECT_EQ(ReadNative(IEFolder() + "/npoveqplugin.dll"), installed);
    EXPECT_FALSE(fs::exists(NetscapeFolder() + "/npoveqplugin.dll"));
    EXPECT_TRUE(
        KeyExists(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Internet Explorer\\Plugins\\Extension\\.iwk"));
    EXPECT_FALSE(Logged("Installation Complete"));
  });
}

TEST_F(InstallTest, AHostInUseIsReplacedAtTheRestart) {
  struct Row {
    const char* platform;
    DWORD platformId;
  };
  // Both platform ids are tested, so the replacement at restart must work on NT and on 9x.
  for (const Row& row : {Row{"NT", VER_PLATFORM_WIN32_NT}, Row{"9x", VER_PLATFORM_WIN32_WINDOWS}}) {
    SCOPED_TRACE(row.platform);
    RunRow([&] {
      win32::VersionConfig version;
      version.platformId = row.platformId;
      win32::SetVersionConfig(version);
      ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
      const std::string oldHost = StampedLibrary("1.0.0.0");
      WriteNative(IEFolder() + "/axholder.ocx", oldHost);
      Package package = PluginPackage("7.4.0.1", "1.1.0.2");
      PlacePackage(package);
      std::u16string ocx = std::u16string(com::kIEPluginFolder) + u"axholder.ocx";
      // A share mode of 0 opens the file exclusively, so replacing it fails for as long as the
      // handle is held.
      HANDLE held =
          CreateFileW(ocx.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      DoInstall();
      // The handle is released before the restart is simulated; otherwise the queued rename would
      // meet the same lock.
      CloseHandle(held);
      EXPECT_TRUE(Logged("IE Wrapper Installed")) << LogText();
      bool inUseLogged = false;
      for (const std::string& text : LogTexts())
        inUseLogged |= text.starts_with("FileInUse: C:\\Program Files");
      EXPECT_TRUE(inUseLogged) << LogText();
      EXPECT_EQ(ReadNative(IEFolder() + "/axholder.ocx"), oldHost) << "still in use";
      // Every queued rename must succeed at the simulated restart, and after it the packaged host
      // is in place.
      for (const auto& step : win32::testing::SimulateRestart())
        EXPECT_EQ(step.error, DWORD(ERROR_SUCCESS)) << step.rename.to;
      EXPECT_EQ(ReadNative(IEFolder() + "/axholder.ocx"), package.files.at("axholder.ocx"));
    });
  }
}

}  // namespace
}  // namespace npoveq::installer::testing
