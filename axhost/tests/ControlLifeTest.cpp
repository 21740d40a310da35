// The host control's whole life, driven by the container stand-in with the
// recording plug-in: the plug-in library loaded from the IE plug-in folder,
// the instance made with every page parameter, its window, the file stream
// downloaded into the cache and handed over as a file, resizing, and the
// plug-in shut down when the control goes. Each test runs in a fresh process.
#include "support/HostFixture.h"

#include "com/ActiveForm.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace npoveq::axhost::testing {
namespace {

using HostLifeTest = HostFixture;

constexpr char kFileBytes[] = "a test file's bytes";

// By default four identical replies are scripted, so extra requests would still be answered; the
// tests count the requests themselves.
std::vector<ScriptedReply> FileReplies(int count = 4) {
  return std::vector<ScriptedReply>(count, ScriptedReply{TestHttpServer::Reply(200, kFileBytes)});
}

TEST_F(HostLifeTest, TheControlLoadsThePluginMakesTheInstanceAndHandsOverTheDownloadedFile) {
  RunInFreshProcess([&] {
    InstallControl();
    PlacePlugin();
    TestHttpServer server(FileReplies());
    com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
    // The current folder is captured before creation to compare with the one after it.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_TRUE(container.CreateFromPage(
        ObjectPage(Param("src", "q1.tst") + Param("type", "application/x-tst-file") + Param("width", "300") +
                   Param("height", "180") + Param("userid", "student"))))
        << container.ReportText();
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before)
        << "the library is loaded from its folder, then the current folder is put back";
    EXPECT_TRUE(container.AllOk()) << container.ReportText();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/tests/q1.tst";
    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 6u) << CallText();
    EXPECT_EQ(calls[0], "NP_GetEntryPoints");
    EXPECT_EQ(calls[1], "NP_Initialize version=9 size=0");
    // argc counts the five page parameters, which are listed in page order; saved=empty and
    // ndata=set are the recording plug-in's view of the saved data and the instance.
    EXPECT_EQ(calls[2],
              "NPP_New application/x-tst-file mode=1 argc=5 src=q1.tst type=application/x-tst-file width=300 "
              "height=180 userid=student saved=empty ndata=set");
    // The window sits at offset 5,5 and takes its size from the width and height parameters, here
    // 300 and 180.
    EXPECT_EQ(calls[3], "NPP_SetWindow x=5 y=5 w=300 h=180 window=set");
    EXPECT_EQ(calls[4], "NPP_NewStream application/x-tst-file url=" + url + " seekable=1 end=0 stype=3");
    // The cache file name starts with the source's stem and "["; the rest varies, so only the
    // prefix and the trailing bytes are checked.
    EXPECT_TRUE(calls[5].starts_with("NPP_StreamAsFile url=" + url +
                                     " file=C:\\WINDOWS\\Temporary Internet Files\\q1["))
        << calls[5];
    EXPECT_TRUE(calls[5].ends_with(std::string(" bytes=") + kFileBytes)) << calls[5];
    // Although four replies are scripted, the source is fetched only once.
    ASSERT_EQ(server.Requests().size(), 1u) << "one download of the source";
    EXPECT_TRUE(server.Requests()[0].starts_with("GET /tests/q1.tst HTTP/1.")) << server.Requests()[0];
    EXPECT_TRUE(win32::testing::MessageBoxCalls().empty());

    EXPECT_TRUE(container.Destroy());
    calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    // Destroying the instance and then shutting the plug-in down are the last two recorded calls.
    EXPECT_EQ(calls[calls.size() - 2], "NPP_Destroy save=given");
    EXPECT_EQ(calls.back(), "NP_Shutdown");
    // The file is handed over whole, so none of the piecewise stream calls are made.
    for (const char* never : {"NPP_DestroyStream", "NPP_Write", "NPP_WriteReady", "NPP_URLNotify"})
      EXPECT_FALSE(Called(never)) << never << " was called:\n" << CallText();
  });
}

TEST_F(HostLifeTest, ThePagesParametersDecideTheTypeAndTheLibrary) {
  struct Case {
    const char* src;
    const char* type;
    const char* mime;  // null: no library is loaded
    bool upperNames = false;
  };
  // Traced cases: the type is matched without regard to case and wins over the extension; an
  // unknown type falls back to the extension, so .iwk gives the iwk type and .bin gives nothing;
  // extensions are case-sensitive, so QUIZ.TST loads nothing; .cvp.tst asks for the other library,
  // which is not placed.
  const Case cases[] = {
      {"quiz.tst", nullptr, "application/x-tst-file"},
      {"quiz.bin", "application/x-iwk-file", "application/x-iwk-file", /*upperNames=*/true},
      {"quiz.cvp.tst", nullptr, nullptr},  // convene: the other library, absent here
      {"quiz.bin", "Application/X-TST-File", "application/x-tst-file"},
      {"quiz.iwk", "text/plain", "application/x-iwk-file"},
      {"quiz.bin", "application/x-other", nullptr},
      {"QUIZ.TST", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " / " + (c.type ? c.type : "(no type)"));
    RunInFreshProcess([&] {
      InstallControl();
      PlacePlugin();
      TestHttpServer server(FileReplies());
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      // Parameter names are matched without regard to case.
      std::string params = Param(c.upperNames ? "SRC" : "src", c.src) +
                           (c.type ? Param(c.upperNames ? "Type" : "type", c.type) : "");
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(params))) << container.ReportText();
      // Without a type no library is loaded and nothing is downloaded.
      if (c.mime == nullptr) {
        EXPECT_FALSE(Called("NP_GetEntryPoints")) << CallText();
        EXPECT_TRUE(server.Requests().empty());
        return;
      }
      EXPECT_TRUE(Call("NPP_New").starts_with(std::string("NPP_New ") + c.mime + " ")) << CallText();
      EXPECT_TRUE(Called("NPP_StreamAsFile")) << CallText();
      ASSERT_EQ(server.Requests().size(), 1u);
      // The request path is the src value exactly as given on the page.
      EXPECT_TRUE(server.Requests()[0].starts_with(std::string("GET /tests/") + c.src + " "))
          << server.Requests()[0];
    });
  }
}

TEST_F(HostLifeTest, TheConveneTypesAskForTheirOwnLibrary) {
  RunInFreshProcess([&] {
    InstallControl();
    // The recording plug-in is placed under the name npqlrk32.dll in the plug-in folder, so only
    // that library name can serve the convene type.
    PlacePlugin(RECORDING_PLUGIN_PATH, std::u16string(com::kIEPluginFolder) + u"npqlrk32.dll");
    TestHttpServer server(FileReplies());
    com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
    // The .cvt.tst source selects application/x-convenetest, and the width "wide" is not a number.
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "a.cvt.tst") + Param("width", "wide"))));
    EXPECT_TRUE(Call("NPP_New").starts_with("NPP_New application/x-convenetest mode=1")) << CallText();
    EXPECT_EQ(Call("NPP_SetWindow"), "NPP_SetWindow x=5 y=5 w=582 h=0 window=set")
        << "a width that is no number gives the convene width; no height gives 0";
  });
}

TEST_F(HostLifeTest, FullscreenChoosesTheInstanceMode) {
  // "yes", "Yes" and "Y" give mode 2; "no", an empty value and an absent parameter give mode 1.
  const std::pair<const char*, int> cases[] = {{"yes", 2}, {"Yes", 2},   {"Y", 2},
                                               {"no", 1},  {nullptr, 1}, {"", 1}};
  for (const auto& [fullscreen, mode] : cases) {
    SCOPED_TRACE(fullscreen ? fullscreen : "(absent)");
    RunInFreshProcess([&] {
      InstallControl();
      PlacePlugin();
      TestHttpServer server(FileReplies());
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      std::string params = Param("src", "q.tst") + (fullscreen ? Param("fullscreen", fullscreen) : "");
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(params)));
      EXPECT_TRUE(
          Call("NPP_New").starts_with("NPP_New application/x-tst-file mode=" + std::to_string(mode) + " "))
          << CallText();
    });
  }
}

TEST_F(HostLifeTest, SizesComeFromTheParametersAndEachResizeRepeatsSetWindow) {
  struct Case {
    const char* width;  // null: absent
    const char* height;
    const char* first;  // the first NPP_SetWindow
  };
  // Traced cases: absent sizes give 0; "100%" takes the form's own 674 by 447; an empty height
  // gives 0; a negative width gives 0; a height padded with spaces still reads as 90.
  const Case cases[] = {
      {nullptr, nullptr, "NPP_SetWindow x=5 y=5 w=0 h=0 window=set"},
      {"100%", "100%", "NPP_SetWindow x=5 y=5 w=674 h=447 window=set"},  // the form's own size
      {"640", "", "NPP_SetWindow x=5 y=5 w=640 h=0 window=set"},
      {"-20", " 90 ", "NPP_SetWindow x=5 y=5 w=0 h=90 window=set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    RunInFreshProcess([&] {
      InstallControl();
      PlacePlugin();
      TestHttpServer server(FileReplies());
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      std::string params = Param("src", "q.tst") + (c.width ? Param("width", c.width) : "") +
                           (c.height ? Param("height", c.height) : "");
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(params)));
      EXPECT_EQ(Call("NPP_SetWindow"), c.first) << CallText();
      // Each resize repeats NPP_SetWindow with the new size and the same 5,5 offset.
      ASSERT_TRUE(container.Resize(400, 250));
      ASSERT_TRUE(container.Resize(120, 90));
      std::vector<std::string> windows;
      for (const std::string& line : Calls())
        if (line.starts_with("NPP_SetWindow")) windows.push_back(line);
      // At least three window calls are needed: the first one plus one for each of the two
      // resizes.
      ASSERT_GE(windows.size(), 3u) << CallText();
      EXPECT_EQ(windows[windows.size() - 2], "NPP_SetWindow x=5 y=5 w=400 h=250 window=set");
      EXPECT_EQ(windows.back(), "NPP_SetWindow x=5 y=5 w=120 h=90 window=set");
    });
  }
}

TEST_F(HostLifeTest, APluginThatCannotStartGetsNoInstanceAndTheErrorIsShown) {
  struct Case {
    const char* what;
    bool place;
    const char* fail;  // RECPLUGIN_FAIL
  };
  // The library is either missing, or placed but told through RECPLUGIN_FAIL to fail its entry
  // points or its initialisation.
  const Case cases[] = {{"missing library", false, nullptr},
                        {"entry points fail", true, "entry"},
                        {"initialise fails", true, "init"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunInFreshProcess([&] {
      // The variable is set before anything is loaded, and the fresh process keeps it from
      // reaching other cases.
      if (c.fail != nullptr) setenv("RECPLUGIN_FAIL", c.fail, 1);
      InstallControl();
      if (c.place) PlacePlugin();
      TestHttpServer server(FileReplies());
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst"))));
      // The error box names the plug-in's full path.
      const std::u16string text = u"Error Loading Plug-in: " + kPluginPath;
      auto boxes = BoxesTitled(u"Error");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, text);
      EXPECT_FALSE(Called("NPP_New")) << CallText();
      EXPECT_TRUE(server.Requests().empty()) << "no download without an instance";
      EXPECT_FALSE(Called("NP_Initialize version=9 size=0") && c.fail != nullptr &&
                   std::string(c.fail) == "entry")
          << "a failed table is not followed by initialisation";
      EXPECT_TRUE(container.Destroy());
      // Without an instance, destroying the control calls neither NPP_Destroy nor NP_Shutdown.
      EXPECT_FALSE(Called("NPP_Destroy"));
      EXPECT_FALSE(Called("NP_Shutdown"));
    });
  }
}

TEST_F(HostLifeTest, WithoutAPluginFolderNothingIsLoaded) {
  RunInFreshProcess([&] {
    // With browserKeys false the registry key for the plug-in path is absent, as the first error
    // box shows.
    InstallControl(/*browserKeys=*/false);
    PlacePlugin();
    // A library of the bare name in the current folder must not be taken.
    std::filesystem::copy_file(RECORDING_PLUGIN_PATH, folder + "/npoveqplugin.dll");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    TestHttpServer server(FileReplies());
    com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst"))));
    auto boxes = BoxesTitled(u"Error");
    // The two boxes come in this order: first the registry error, then the load error with the
    // bare name.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Error: Couldn't read registry key for path");
    EXPECT_EQ(boxes[1].text, u"Error Loading Plug-in: npoveqplugin.dll");
    // With RTLD_NOLOAD, dlopen returns null unless the library is already loaded, so neither the
    // copy nor the placed plug-in was loaded.
    EXPECT_EQ(dlopen((folder + "/npoveqplugin.dll").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(dlopen(pluginNative.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_TRUE(server.Requests().empty());
  });
}

TEST_F(HostLifeTest, TheClientsKeyIsTheSecondPlaceToLookAndItsBoxesShowOnlyWhenDebugging) {
  for (bool debugging : {false, true}) {
    SCOPED_TRACE(debugging ? "debug flag" : "no debug flag");
    RunInFreshProcess([&] {
      InstallControl(/*browserKeys=*/false);
      PlacePlugin();
      if (debugging) PlantDebugFlag();
      HKEY key = nullptr;
      // The HTML Clients key gets two value names, each a full program path with empty data.
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shared Tools\\HTML\\Clients", 0,
                                nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      for (const char16_t* name :
           {u"C:\\Program Files\\Editor\\EDIT.EXE", u"C:\\Program Files\\Internet Explorer\\iexplore.exe"}) {
        const char16_t empty[] = u"";
        // sizeof empty is one char16_t, just the terminator.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
      }
      RegCloseKey(key);
      TestHttpServer server(FileReplies());
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst"))));
      EXPECT_TRUE(Called("NPP_StreamAsFile")) << "the plug-in came from the folder the key names";
      // With the debug flag, looking through this key shows two boxes titled Key; without it,
      // none.
      EXPECT_EQ(BoxesTitled(u"Key").size(), debugging ? 2u : 0u);
      EXPECT_TRUE(BoxesTitled(u"Error").empty());
    });
  }
}

TEST_F(HostLifeTest, AFailedOrRefusedDownloadIsShownAndNothingIsHandedOver) {
  struct Case {
    const char* src;
    int status;
    const char16_t* text;
  };
  // Traced cases: 404 names the missing source, 500 gives a bare failure, and the ftp and file
  // schemes are refused with the source shown in full.
  const Case cases[] = {
      {"missing.tst", 404, u"URL: File Not Found: missing.tst"},
      {"broken.tst", 500, u"URL: Fail"},
      {"ftp://127.0.0.1/q.tst", 200, u"URL: Refused: ftp://127.0.0.1/q.tst"},
      {"file:///C:/WINDOWS/q.tst", 200, u"URL: Refused: file:///C:/WINDOWS/q.tst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    RunInFreshProcess([&] {
      InstallControl();
      PlacePlugin();
      TestHttpServer server({ScriptedReply{TestHttpServer::Reply(c.status, "body")}});
      com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
      ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", c.src))));
      auto boxes = BoxesTitled(u"Error");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.text);
      // The stream is still announced before the download fails; only the file hand-over is
      // withheld.
      EXPECT_TRUE(Called("NPP_NewStream")) << CallText();
      EXPECT_FALSE(Called("NPP_StreamAsFile")) << CallText();
    });
  }
}

TEST_F(HostLifeTest, ANormalStreamGetsNoData) {
  RunInFreshProcess([&] {
    InstallControl();
    PlacePlugin();
    TestHttpServer server(FileReplies());
    com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));
    // With rec-stype 1 the host announces the stream but never downloads it: no write, no file,
    // and no request reaches the server.
    ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst") + Param("rec-stype", "1"))));
    EXPECT_TRUE(Called("NPP_NewStream")) << CallText();
    EXPECT_FALSE(Called("NPP_StreamAsFile"));
    EXPECT_FALSE(Called("NPP_Write"));
    EXPECT_TRUE(server.Requests().empty());
  });
}

}  // namespace
}  // namespace npoveq::axhost::testing
