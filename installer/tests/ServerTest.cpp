// The installer as a host meets it: a library that exports only the four
// server entry points, registered in the sandbox and created by the
// container stand-in from a page; it installs only for a page whose origin
// the settings name. At the end the system's own plug-in, installed from a
// signed package, shows the sample test through the installed host control.
#include "support/InstallFixture.h"

#include "axhost/AxHolder.h"
#include "com/Container.h"
#include "com/Dispatch.h"
#include "com/ObjBase.h"
#include "com/OleControls.h"
#include "com/testing/ComTesting.h"
#include "npapi/StandIn.h"
#include "npapi/testing/FreshProcess.h"
#include "npapi/testing/ProcessStreams.h"
#include "npapi/testing/TestHttpServer.h"
#include "win32/testing/GdiTesting.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace npoveq::installer::testing {
namespace {

using npapi::testing::RunInFreshProcess;

// The installer library is placed at this sandbox path. The page URL's scheme, host and port form
// the origin that the trust setting must name.
const std::u16string kServerPath = u"C:\\WINDOWS\\Downloaded Program Files\\OrvantaXInstall.dll";
constexpr char kPageUrl[] = "http://install.example.test/setup/page.html";

// Adds helpers for placing and registering the installer, for writing the trusted-origin setting,
// and for building a page that embeds the installer class.
class ServerTest : public InstallFixture {
 protected:
  /// Places the installer in the sandbox and registers it.
  void RegisterInstaller() {
    // Copies the built library to kServerPath and loads it. Calls its DllRegisterServer directly,
    // expects S_OK, then frees the module.
    std::string error;
    ASSERT_FALSE(com::PlaceLibrary(XINSTALL_PATH, kServerPath, &error).empty()) << error;
    HMODULE module = LoadLibraryW(kServerPath.c_str());
    ASSERT_NE(module, nullptr);
    auto registerServer =
        reinterpret_cast<::DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), S_OK);
    FreeLibrary(module);
  }
  static void TrustOrigins(const std::u16string& origins) {
    ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, kSettingsKey, kTrustedOriginsValue, origins));
  }
  // The classid is the installer class's GUID text, so creating the page creates the installer
  // object.
  static std::string InstallerPage() {
    return "<html><body><object id=\"xinstall\" classid=\"clsid:" +
           win32::ToUtf8(com::GuidText(kOrvantaXInstallClass)) + "\"></object></body></html>";
  }
};

// The names are sorted so that export order does not matter. Exactly the four server entry points
// must remain.
TEST_F(ServerTest, OnlyTheFourServerEntryPointsAreExported) {
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(com::testing::ExportedSymbols(XINSTALL_PATH, &names, &error)) << error;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                             "DllUnregisterServer"}));
}

// The second origin differs from the page only in host case, and entries are separated by "; ".
// Creating the object alone installs the library: the bytes are copied, the completion line is
// logged, and the log starts with "v1.6 ".
TEST_F(ServerTest, ATrustedPageInstallsWhenItCreatesTheObject) {
  RunInFreshProcess([&] {
    ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    RegisterInstaller();
    TrustOrigins(u"https://other.example.test; http://INSTALL.example.test");
    Package package = PluginPackage("7.4.0.1");
    PlacePackage(package);
    {
      com::ContainerStandIn container(win32::FromUtf8(kPageUrl));
      ASSERT_TRUE(container.CreateFromPage(InstallerPage())) << container.ReportText();
      EXPECT_TRUE(container.IsWindowless());
      EXPECT_EQ(ReadNative(IEFolder() + "/npoveqplugin.dll"), package.files.at("npoveqplugin.dll"));
      EXPECT_TRUE(Logged("Installation Complete")) << LogText();
      EXPECT_EQ(LogLines().front().substr(0, 5), "v1.6 ");

      // The site the object keeps is the one it was given.
      com::ComPtr<IObjectWithSite> withSite;
      // GetSite must hand back a non-null site obtained through IObjectWithSite on the created
      // object.
      ASSERT_EQ(container.Object()->QueryInterface(IID_IObjectWithSite, withSite.PutVoid()), S_OK);
      com::ComPtr<IUnknown> site;
      EXPECT_EQ(withSite->GetSite(IID_IUnknown, site.PutVoid()), S_OK);
      EXPECT_TRUE(site);

      // Asked again, it installs again.
      EXPECT_EQ(container.Call(u"DoInstall", DISPATCH_METHOD, {}, nullptr), S_OK);
      EXPECT_EQ(Boxes(u"Orvanta Math Plug-in").size(), 2u);
      EXPECT_TRUE(container.Destroy());
    }
    // Its own registration is removed only when something failed.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"\\CLSID\\" + com::GuidText(kOrvantaXInstallClass)));
    EXPECT_EQ(win32::NativePath(OwnServerPath()), Native(kServerPath));
  });
}

// Each row either has no setting or names an origin that differs from the page's in host, scheme
// or port, or that adds a path. The host row only extends the page host, so matching is not by
// prefix.
TEST_F(ServerTest, AnotherPageGetsNothingInstalled) {
  struct Row {
    const char* what;
    const char16_t* origins;  ///< null: no setting
  };
  const Row rows[] = {
      {"no setting", nullptr},
      {"another host", u"http://install.example.test.evil.test"},
      {"another scheme", u"https://install.example.test"},
      {"another port", u"http://install.example.test:8080"},
      {"a path is no origin", u"http://install.example.test/setup"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunRow([&] {
      ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
      RegisterInstaller();
      if (row.origins != nullptr) TrustOrigins(row.origins);
      PlacePackage(PluginPackage("7.4.0.1"));
      com::ContainerStandIn container(win32::FromUtf8(kPageUrl));
      ASSERT_TRUE(container.CreateFromPage(InstallerPage())) << container.ReportText();
      // DoInstall fails with DISP_E_EXCEPTION and leaves no log file, no installed files and no
      // message box of any kind.
      EXPECT_EQ(container.Call(u"DoInstall", DISPATCH_METHOD, {}, nullptr), DISP_E_EXCEPTION);
      EXPECT_TRUE(container.Destroy());
      EXPECT_FALSE(fs::exists(Native(kLogFile)));
      EXPECT_TRUE(fs::is_empty(IEFolder()));
      EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());
    });
  }
}

// The object is created directly, with no container, so GetSite returns E_FAIL and a null pointer.
// DoInstall through the dispatch interface then fails with DISP_E_EXCEPTION.
TEST_F(ServerTest, WithoutASiteThereIsNoneToGive) {
  RunInFreshProcess([&] {
    RegisterInstaller();
    com::ComPtr<IObjectWithSite> object;
    ASSERT_EQ(CoCreateInstance(kOrvantaXInstallClass, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                               object.PutVoid()),
              S_OK);
    com::ComPtr<IUnknown> site;
    EXPECT_EQ(object->GetSite(IID_IUnknown, site.PutVoid()), E_FAIL);
    EXPECT_FALSE(site);
    com::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(kIOrvantaXInstall, dispatch.PutVoid()), S_OK);
    EXPECT_EQ(com::CallByName(dispatch.Get(), u"DoInstall", DISPATCH_METHOD, {}, nullptr), DISP_E_EXCEPTION);
  });
}

#ifdef NPOVEQ_PLUGIN_PATH

// The plug-in keeps a stream object the host never destroys: the hosted
// run is not leak-checked.
using npapi::testing::CaptureStderr;
using npapi::testing::LeakCheckPause;

TEST_F(ServerTest, TheInstalledPluginShowsTheSampleTestThroughTheInstalledHost) {
  RunInFreshProcess([&] {
    ASSERT_TRUE(com::WriteBrowserKeys(com::BrowserInstallation{}));
    RegisterInstaller();
    TrustOrigins(u"http://install.example.test");
    fs::path built(NPOVEQ_PLUGIN_PATH);
    // The package holds the built plug-in, its data file, a help page, each OpenType font next to
    // the build, and the host control.
    Package package;
    package.files["npoveqplugin.dll"] = ReadNative(built.string());
    package.files["npoveqplugin.dat"] = ReadNative((built.parent_path() / "npoveqplugin.dat").string());
    package.files["npoveqhelp.html"] = "<html><body>Help</body></html>";
    for (const char16_t* font : kOpenTypeFonts)
      package.files[win32::ToUtf8(font)] = ReadNative((built.parent_path() / win32::ToUtf8(font)).string());
    package.files["axholder.ocx"] = ReadNative(AXHOLDER_PATH);
    PlacePackage(package, "Content.IE5/X1Y2Z3");
    {
      com::ContainerStandIn installer(win32::FromUtf8(kPageUrl));
      ASSERT_TRUE(installer.CreateFromPage(InstallerPage())) << installer.ReportText();
      EXPECT_TRUE(installer.Destroy());
    }
    ASSERT_TRUE(Logged("Installation Complete")) << LogText();
    // Every packaged file except the host control must appear, byte for byte, in both the IE and
    // the Netscape plug-in folders.
    for (const std::string& folder : {IEFolder(), NetscapeFolder()}) {
      for (const auto& [name, bytes] : package.files) {
        if (name == "axholder.ocx") continue;
        EXPECT_EQ(ReadNative(folder + "/" + name), bytes) << folder << name;
      }
    }
    EXPECT_EQ(GetFileVersionText(std::u16string(com::kIEPluginFolder) + kPluginLibrary), u"7.4.0.0");

    // The host control, registered by the installer, shows the sample test
    // with the installed plug-in.
    std::string error;
    // Writes the sample page into the fixture folder. The server answers every request with the
    // sample.tst bytes.
    ASSERT_FALSE(npapi::WriteSamplePage(folder, NPOVEQ_SAMPLE_FILE, &error).empty()) << error;
    npapi::testing::TestHttpServer server({});
    server.SetFallbackReply(npapi::testing::ScriptedReply{
        npapi::testing::TestHttpServer::Reply(200, ReadNative(folder + "/sample.tst"))});
    std::string errors;
    {
      LeakCheckPause pause;
      // Output from the hosted run is captured to a file and then ignored.
      errors = CaptureStderr(folder + "/stderr.txt", [&] {
        com::ContainerStandIn container(
            win32::FromUtf8("http://127.0.0.1:" + std::to_string(server.Port()) + "/tests/page.html"));
        // The host control's classid, with src and type params, asks the host to load the plug-in
        // for the test-file type.
        std::string page =
            "<html><body><object classid=\"clsid:" + win32::ToUtf8(com::GuidText(axhost::kActiveFormXClass)) +
            "\" width=\"640\" height=\"480\"><param name=\"src\" value=\"sample.tst\">"
            "<param name=\"type\" value=\"application/x-tst-file\"></object></body></html>";
        ASSERT_TRUE(container.CreateFromPage(page)) << container.ReportText();
        EXPECT_TRUE(container.AllOk()) << container.ReportText();
        container.PumpMessages();
        // Question 1 shows in the page area below the header strip.
        HDC dc = GetDC(container.PageWindow());
        int inked = 0;
        // Counts pixels whose low byte, the red channel of a COLORREF, is below 0x80 in x 14 to
        // 625 and y 42 to 311. More than 100 such dark pixels means the question was drawn.
        for (int y = 42; y < 312; ++y) {
          for (int x = 14; x < 626; ++x) inked += (win32::testing::PixelAt(dc, x, y) & 0xFF) < 0x80;
        }
        ReleaseDC(container.PageWindow(), dc);
        EXPECT_GT(inked, 100) << "question 1";
        EXPECT_TRUE(container.Destroy());
      });
    }
    (void)errors;
    // The plug-in fetched the relative src once, resolved against the page's /tests/ folder.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].starts_with("GET /tests/sample.tst HTTP/1.")) << server.Requests()[0];
  });
}

#endif

}  // namespace
}  // namespace npoveq::installer::testing
