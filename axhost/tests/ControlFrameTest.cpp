// The control as a COM server and a form: what it exports and registers,
// its standard properties, events and persistence, the download status it
// hears, keys and the mouse, and its debug log. Each test that loads the
// library runs in a fresh process.
#include "support/HostFixture.h"

#include "com/ActiveForm.h"
#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "com/UrlMon.h"
#include "com/testing/ComTesting.h"
#include "win32/WinReg.h"
#include "win32/WinUser.h"

#include <filesystem>
#include <regex>

namespace npoveq::axhost::testing {
namespace {

using ControlFrameTest = HostFixture;

std::u16string ClassesValue(const std::u16string& key, const char16_t* name = nullptr) {
  HKEY handle = nullptr;
  // A key that cannot be opened gives the empty string, so a missing key and an empty value
  // compare the same; the check after unregistration relies on that.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
  char16_t buffer[1024] = {};
  // The size offered is one character short of the buffer, so the zero-filled last element stays
  // as a terminator even when the value fills the rest: 1024 characters leave 2046 bytes for the
  // value.
  DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
  // A null name reads the key's default value; the value type is not checked, so any value's bytes
  // are read as text.
  LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  // Any query failure, including a value too large for the buffer, also gives the empty string.
  return status == ERROR_SUCCESS ? std::u16string(buffer) : std::u16string();
}

std::u16string Read(com::ContainerStandIn& container, std::u16string_view name) {
  com::Variant value, text;
  // The sentinel strings make a failed get or conversion show up as a readable mismatch in the
  // expectation rather than an early return.
  if (FAILED(container.Call(name, DISPATCH_PROPERTYGET, {}, &value))) return u"<failed>";
  // VariantChangeType turns a VT_BOOL true into "-1", which is why KeyPreview is expected as "-1".
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return u"<no text>";
  return com::BstrText(text.bstrVal);
}

bool HasEvent(const com::ContainerStandIn& container, DISPID id) {
  // Any recorded event with the id counts, wherever it falls in the sequence.
  for (const auto& event : container.Events())
    if (event.id == id) return true;
  return false;
}

TEST_F(ControlFrameTest, TheLibraryExportsOnlyTheFourServerEntryPoints) {
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(com::testing::ExportedSymbols(AXHOLDER_PATH, &names, &error)) << error;
  // Sorting makes the comparison independent of the order of the export table.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                             "DllUnregisterServer"}));
}

TEST_F(ControlFrameTest, RegistrationWritesTheControlClassAndUnregistrationRemovesIt) {
  RunInFreshProcess([&] {
    InstallControl();
    const std::u16string key = u"CLSID\\" + com::GuidText(kActiveFormXClass);
    EXPECT_EQ(ClassesValue(key), u"AxHolder Control");
    EXPECT_EQ(ClassesValue(key + u"\\InprocServer32"), win32::FromUtf8(controlNative));
    EXPECT_EQ(ClassesValue(key + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    // MiscStatus is stored as decimal text, and 73728 is 0x12000 written in decimal.
    EXPECT_EQ(ClassesValue(key + u"\\MiscStatus\\1"), u"73728") << "0x12000";
    // The bitmap entry is the module path followed by the resource index 1.
    EXPECT_EQ(ClassesValue(key + u"\\ToolboxBitmap32"), win32::FromUtf8(controlNative) + u", 1");
    EXPECT_EQ(ClassesValue(key + u"\\ProgID"), kProgId);
    EXPECT_EQ(ClassesValue(key + u"\\TypeLib"), com::GuidText(kActiveFormProj1Library));
    // The control is loaded by its installed path so its unregistration entry point can be called
    // directly.
    HMODULE module = LoadLibraryW(kControlPath.c_str());
    ASSERT_NE(module, nullptr);
    auto unregister =
        reinterpret_cast<::DllRegisterServerFunc>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), S_OK);
    FreeLibrary(module);
    // The class key is gone after unregistration, so ClassesValue fails to open it and returns
    // empty.
    EXPECT_EQ(ClassesValue(key), u"");
  });
}

TEST_F(ControlFrameTest, TheFormAnswersItsPropertiesFiresItsEventsAndPersistsNothing) {
  RunInFreshProcess([&] {
    InstallControl();
    PlacePlugin();
    // The server answers a single request with status 200 and the body "file".
    TestHttpServer server({ScriptedReply{TestHttpServer::Reply(200, "file")}});
    com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst"))));
    HoldPlugin();
    EXPECT_EQ(Read(container, u"Caption"), u"AxHolder");
    EXPECT_EQ(Read(container, u"KeyPreview"), u"-1");
    EXPECT_EQ(Read(container, u"AxBorderStyle"), u"0");
    // Pumping delivers the queued window messages, so paint and create events are recorded before
    // they are looked for.
    container.PumpMessages();
    EXPECT_TRUE(HasEvent(container, com::kEventCreate) || HasEvent(container, com::kEventPaint));
    EXPECT_TRUE(HasEvent(container, com::kEventPaint));

    com::ComPtr<IPersistPropertyBag2> persist;
    ASSERT_EQ(container.Object()->QueryInterface(IID_IPersistPropertyBag2, persist.PutVoid()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kActiveFormXClass);
    EXPECT_EQ(persist->InitNew(), S_OK);
    // IsDirty is expected to answer S_OK right after InitNew.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    // Save writes into the container's bag with both the clear-dirty and save-all flags set; only
    // its result is checked.
    EXPECT_EQ(persist->Save(container.Bag(), TRUE, TRUE), S_OK);

    com::ComPtr<IBindStatusCallback> status;
    ASSERT_EQ(container.Object()->QueryInterface(IID_IBindStatusCallback, status.PutVoid()), S_OK);
    // Only OnProgress is accepted; every other status-callback method checked below answers
    // E_NOTIMPL, so the control only listens to progress.
    EXPECT_EQ(status->OnProgress(1, 2, BINDSTATUS_DOWNLOADINGDATA, u"x"), S_OK);
    EXPECT_EQ(status->OnStartBinding(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(status->OnStopBinding(S_OK, nullptr), E_NOTIMPL);
    EXPECT_EQ(status->GetBindInfo(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(status->OnDataAvailable(0, 0, nullptr, nullptr), E_NOTIMPL);
    LONG priority = 0;
    EXPECT_EQ(status->GetPriority(&priority), E_NOTIMPL);
    EXPECT_EQ(status->OnLowResource(0), E_NOTIMPL);
    EXPECT_EQ(status->OnObjectAvailable(IID_IUnknown, nullptr), E_NOTIMPL);
    // Releasing both interface pointers first leaves the container holding the last references
    // when it destroys the control.
    persist = {};
    status = {};
    EXPECT_TRUE(container.Destroy());
    EXPECT_TRUE(Called("NP_Shutdown")) << "the destroy event shut the plug-in down\n" << CallText();
  });
}

TEST_F(ControlFrameTest, TheAboutBoxNamesTheControlAndClosesWithOk) {
  RunInFreshProcess([&] {
    InstallControl();
    // No server is started here; the address only gives the container a page URL.
    com::ContainerStandIn container(u"http://127.0.0.1:1/tests/page.html");
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("type", "text/plain"))));
    com::testing::SetModalHandler([](HWND) { return 0; });  // the default button answers
    ASSERT_EQ(container.Call(u"AboutBox", DISPATCH_METHOD, {}, nullptr), S_OK);
    auto dialogs = com::testing::ModalDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, u"About");
    // The dialog's texts are listed in the order the dialog holds them, ending with the button.
    EXPECT_EQ(dialogs[0].texts, (std::vector<std::u16string>{u"ActiveFormX", u"Description", u"OK"}));
    // A result of 1 is IDOK, the id of the OK button that answered.
    EXPECT_EQ(dialogs[0].result, 1);
  });
}

TEST_F(ControlFrameTest, AClickActivatesTheControlAndSpecialKeysReachThePlugin) {
  RunInFreshProcess([&] {
    InstallControl();
    com::ContainerStandIn container(u"http://127.0.0.1:1/tests/page.html");
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("type", "text/plain"))));
    const auto& calls = container.SiteCalls();
    // Creating the control alone does not UI-activate it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnUIActivate"), 0);
    container.Click(100, 100);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnUIActivate"), 1)
        << "a click UI-activates the control";
    // The panel is the form's first child window.
    HWND panel = GetWindow(container.ControlWindow(), GW_CHILD);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GetFocus(), container.ControlWindow()) << "the panel is no tab stop: the form keeps the focus";
    // Both the panel, for Tab, and the form, for an arrow key, answer 1 to CM_WANTSPECIALKEY,
    // claiming these keys instead of leaving them to the container.
    EXPECT_EQ(SendMessageW(panel, CM_WANTSPECIALKEY, VK_TAB, 0), 1);
    EXPECT_EQ(SendMessageW(container.ControlWindow(), CM_WANTSPECIALKEY, VK_LEFT, 0), 1);
  });
}

TEST_F(ControlFrameTest, CtrlF12ShowsTheVersionBoxAndF12AloneDoesNothing) {
  RunInFreshProcess([&] {
    InstallControl();
    PlacePlugin();
    TestHttpServer server({ScriptedReply{TestHttpServer::Reply(200, "file")}});
    com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst"))));
    // The click first UI-activates the control, so the key presses below reach it.
    container.Click(100, 100);
    container.PressKey(VK_F12);
    EXPECT_TRUE(BoxesTitled(u"ActiveX Wrapper").empty());
    container.PressKey(VK_F12, /*ctrl=*/true);
    auto boxes = BoxesTitled(u"ActiveX Wrapper");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Norvane ActiveX Wrapper (1.1.0.2) active.");
    // Only the MB_SYSTEMMODAL bit of the box type is tested.
    EXPECT_TRUE(boxes[0].type & MB_SYSTEMMODAL);
  });
}

TEST_F(ControlFrameTest, TheRightButtonsBoxIsADebuggingLeftover) {
  // Each flag value runs in its own fresh process, so a planted flag does not reach the other
  // case.
  for (bool debugging : {false, true}) {
    SCOPED_TRACE(debugging ? "debug flag" : "no debug flag");
    RunInFreshProcess([&] {
      InstallControl();
      if (debugging) PlantDebugFlag();
      com::ContainerStandIn container(u"http://127.0.0.1:1/tests/page.html");
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("type", "text/plain"))));
      // The panel covers the form, so only a press on the form's own window
      // (its edge, in the platform) reaches it.
      SendMessageW(container.ControlWindow(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2));
      SendMessageW(container.ControlWindow(), WM_RBUTTONUP, 0, MAKELPARAM(2, 2));
      std::size_t boxes = 0;
      // Each bool adds 0 or 1, counting only boxes whose text matches exactly.
      for (const auto& box : win32::testing::MessageBoxCalls()) boxes += box.text == u"inside wrapper";
      EXPECT_EQ(boxes, debugging ? 1u : 0u);
    });
  }
}

TEST_F(ControlFrameTest, WithTheDebugFileEveryStepIsLoggedAndWithoutItNothingIsWritten) {
  for (bool debugging : {false, true}) {
    SCOPED_TRACE(debugging ? "debug flag" : "no debug flag");
    RunInFreshProcess([&] {
      InstallControl();
      PlacePlugin();
      if (debugging) PlantDebugFlag();
      TestHttpServer server({ScriptedReply{TestHttpServer::Reply(200, "file")}});
      {
        com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
        ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst"))));
        // The resize between create and destroy adds its own steps to the log.
        ASSERT_TRUE(container.Resize(200, 100));
        // The inner block ends the container before the log is read, so every step through destroy
        // has been written.
        EXPECT_TRUE(container.Destroy());
      }
      if (!debugging) {
        // Without the flag the log file is not even created.
        EXPECT_FALSE(std::filesystem::exists(LogPath()));
        return;
      }
      std::vector<std::string> lines = Lines(ReadFile(LogPath()));
      ASSERT_GE(lines.size(), 10u);
      EXPECT_EQ(lines[0], "\r") << "an empty text writes only an end of line";
      // A line is a month/day/year date, an optional 12-hour time with AM or PM, two spaces, the
      // message text, and the carriage return left after splitting at line feeds.
      const std::regex stamp(R"(^\d{1,2}/\d{1,2}/\d{4}( \d{1,2}:\d\d:\d\d [AP]M)?  (.*)\r$)");
      std::vector<std::string> texts;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, stamp)) << lines[i];
        // Group 2 holds the message text after the stamp.
        texts.push_back(match[2]);
      }
      const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/tests/q.tst";
      const std::vector<std::string> expected = {
          std::string(34, '*'),
          "AxHolder Version: 1.1.0.2",
          "Leaving Initialize, IEDir = C:\\Program Files\\Internet Explorer\\Plugins\\",
          "Inside PropertyBagLoad",
          "Done reading properties",
          "Determined mimetype: application/x-tst-file",
          "Inside LoadPlugin, ready to LoadLibrary: C:\\Program Files\\Internet "
          "Explorer\\Plugins\\npoveqplugin.dll "
          "(2.0.0.7)",
          "Ready to call GetEntryPoints in plugin",
          "Ready to call Initialize in plugin",
          "Back from Initialize in plugin",
          "Leaving LoadPlugin",
          "Inside Wrapper LoadFile",
          "About to call New method in plugin",
          "About to call SetWindow",
          "Back from SetWindow",
          "Ready to Stream File: q.tst",
          "Before DownloadToCache",
          "DL Status - p: ",
          "After DownloadToCache",
          "Returning from Stream File: C:\\WINDOWS\\Temporary Internet Files\\q[",
          "About to call plugin StreamAsFile: C:\\WINDOWS\\Temporary Internet Files\\q[",
          "Back from StreamAsFile",
          "Leaving Wrapper LoadFile",
          "ActiveFormDestroy Start",
          "Calling Plugin API Destroy",
          "Calling Shutdown",
          "Calling Free Library (unloading plugin DLL)",
          "freed Library Handle",
          "ActiveFormDestroy End",
      };
      // Each expected line appears, in this order (status lines between).
      std::size_t at = 0;
      // Expected texts are matched by prefix as an ordered subsequence: lines between them, such
      // as extra status lines, are skipped, and each match moves past the matched line, so a
      // repeated text needs its own line.
      for (const std::string& want : expected) {
        while (at < texts.size() && !texts[at].starts_with(want)) ++at;
        // The first expected text that cannot be found stops the test and names that text.
        ASSERT_LT(at, texts.size()) << "missing or out of order: " << want;
        ++at;
      }
      // These two texts vary with the run, so only their presence anywhere in the log is checked.
      EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                             [](const std::string& t) { return t.starts_with("Load Library returned: "); }),
                texts.end());
      EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                             [](const std::string& t) { return t.starts_with("Original Dir: "); }),
                texts.end());
      (void)url;
    });
  }
}

}  // namespace
}  // namespace npoveq::axhost::testing
