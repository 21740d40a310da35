// The entry points' counting, version tests and browser wrappers, on the
// shell linked into this test.
#include "shell/PluginEntryPoints.h"

#include <gtest/gtest.h>

#include "EntryPointState.h"
#include "StartedPlugin.h"
#include "npapi/Browser.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/BrowserFunctions.h"
#include "shell/BrowserPeer.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;

TEST(EntryPointsTest, TheProcessShutdownRunsAtTheLastDetachAfterTheBrowserShutdown) {
  RunInFreshProcess([] {
    npapi::Browser browser;
    int module = 0;
    EXPECT_EQ(DllMain(&module, kDllProcessAttach, nullptr), 1);
    EXPECT_EQ(AttachCount(), 1);
    EXPECT_EQ(PluginModuleHandle(), &module);

    NPPluginFuncs funcs{};
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    ASSERT_EQ(NP_Initialize(browser.Functions()), NPERR_NO_ERROR);
    EXPECT_EQ(InitializationCount(), 2);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());

    // A second browser table is neither read nor kept.
    NPNetscapeFuncs other{};
    other.version = 0x0100;
    EXPECT_EQ(NP_Initialize(&other), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);

    // The browser's own shutdown leaves the library running.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(InitializationCount(), 1);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());
    EXPECT_NE(NPN_MemAlloc(1), nullptr) << "the browser is still reachable";

    // A thread detach is nothing; the process detach shuts down.
    DllMain(&module, kDllThreadDetach, nullptr);
    EXPECT_EQ(InitializationCount(), 1);
    DllMain(&module, kDllProcessDetach, nullptr);
    EXPECT_EQ(AttachCount(), 0);
    EXPECT_EQ(InitializationCount(), 0);
    EXPECT_EQ(KeptBrowserFuncs(), nullptr);
    EXPECT_EQ(NPN_MemAlloc(1), nullptr) << "no browser table after the shutdown";
    EXPECT_EQ(NPN_UserAgent(nullptr), nullptr);
    EXPECT_EQ(NPN_GetURL(nullptr, "http://h/", nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  });
}

TEST(EntryPointsTest, ARefusedBrowserLeavesTheLibraryUninitialised) {
  RunInFreshProcess([] {
    npapi::Browser browser;
    NPPluginFuncs funcs{};
    NP_GetEntryPoints(&funcs);
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(InitializationCount(), 0);
    browser.SetVersion(0x0100);
    EXPECT_EQ(NP_Initialize(browser.Functions()), NPERR_INCOMPATIBLE_VERSION_ERROR);
    EXPECT_EQ(InitializationCount(), 0);
    EXPECT_EQ(KeptBrowserFuncs(), nullptr);
    // So a browser that tries again is started properly.
    browser.SetVersion(0x000B);
    EXPECT_EQ(NP_Initialize(browser.Functions()), NPERR_NO_ERROR);
    EXPECT_EQ(InitializationCount(), 2);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());
    NP_Shutdown();
    NP_Shutdown();
  });
}

TEST(EntryPointsTest, VersionsAreReportedForBothSides) {
  RunInFreshProcess([] {
    int values[4] = {-1, -1, -1, -1};
    GetNPVersions(&values[0], &values[1], &values[2], &values[3]);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 11);
    EXPECT_EQ(values[2], 0) << "no browser yet";
    EXPECT_EQ(values[3], 0);
    testing::StartedPlugin plugin(0x000A);
    GetNPVersions(nullptr, nullptr, &values[2], &values[3]);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], 10);
  });
}

TEST(EntryPointsTest, NotifyingRequestsNeedABrowserOfMinorVersionNine) {
  struct Case {
    uint16 version;
    bool hasNotifyData;
    NPError result;
    npapi::UrlRequest::Kind kind;
    bool requested;
  };
  using Kind = npapi::UrlRequest::Kind;
  const Case cases[] = {
      // The peer asks for notification from minor 7; the wrapper refuses it below 9.
      {0x0006, true, NPERR_NO_ERROR, Kind::Get, true},
      {0x0007, true, NPERR_INCOMPATIBLE_VERSION_ERROR, Kind::Get, false},
      {0x0008, true, NPERR_INCOMPATIBLE_VERSION_ERROR, Kind::Get, false},
      {0x0009, true, NPERR_NO_ERROR, Kind::GetNotify, true},
      {0x000B, false, NPERR_NO_ERROR, Kind::Get, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    RunInFreshProcess([&c] {
      testing::StartedPlugin plugin(c.version);
      NPP_t record{};
      BrowserPeer* peer = new BrowserPeer(&record);
      int token = 0;
      EXPECT_EQ(peer->GetURL("http://h/page", "_top", c.hasNotifyData ? &token : nullptr), c.result);
      ASSERT_EQ(plugin.browser.Requests().size(), c.requested ? 1u : 0u);
      if (c.requested) {
        EXPECT_EQ(plugin.browser.Requests()[0].kind, c.kind);
        EXPECT_EQ(plugin.browser.Requests()[0].url, "http://h/page");
        EXPECT_EQ(plugin.browser.Requests()[0].target, "_top");
      }
      delete peer;
    });
  }
}

}  // namespace
}  // namespace npoveq::shell
