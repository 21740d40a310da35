// The entry points' counting, version tests and browser wrappers, on the
// shell linked into this test.
#include "shell/PluginEntryPoints.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "EntryPointState.h"
#include "StartedPlugin.h"
#include "npapi/Browser.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/BrowserFunctions.h"
#include "shell/BrowserPeer.h"
#include "shell/PluginInstanceBase.h"
#include "shell/PluginStreamBase.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;

// The first successful NP_Initialize leaves the initialisation count at 2. Each further call adds
// one, so three calls bring it to 4. The three shutdowns below take it back to 1, and only the
// process detach releases that last count.
TEST(EntryPointsTest, TheProcessShutdownRunsAtTheLastDetachAfterTheBrowserShutdown) {
  RunInFreshProcess([] {
    npapi::Browser browser;
    int module = 0;
    // DllMain returns 1 for the attach and keeps the pointer it is given as the module handle; the
    // address of a local int serves only as a distinct handle.
    EXPECT_EQ(DllMain(&module, kDllProcessAttach, nullptr), 1);
    EXPECT_EQ(AttachCount(), 1);
    EXPECT_EQ(PluginModuleHandle(), &module);

    NPPluginFuncs funcs{};
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    ASSERT_EQ(NP_Initialize(browser.Functions()), NPERR_NO_ERROR);
    // Of the two counts taken here, one belongs to this browser's NP_Shutdown and the other is
    // released by the process detach or, as the next test shows, by a final NP_Shutdown made by
    // hand.
    EXPECT_EQ(InitializationCount(), 2);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());

    // A second browser table is neither read nor kept.
    NPNetscapeFuncs other{};
    // A first initialisation refuses version 0x0100 with NPERR_INCOMPATIBLE_VERSION_ERROR (see
    // ARefusedBrowserLeavesTheLibraryUninitialised), so the NPERR_NO_ERROR here shows the table
    // goes unread. Even a null table is accepted once a browser is kept.
    other.version = 0x0100;
    EXPECT_EQ(NP_Initialize(&other), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());
    // These two shutdowns balance the two extra initialisations, bringing the count from 4 back to
    // 2.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);

    // The browser's own shutdown leaves the library running.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(InitializationCount(), 1);
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());
    // NPN_MemAlloc goes through the kept browser table, so a non-null block shows that table is
    // still in use.
    EXPECT_NE(NPN_MemAlloc(1), nullptr) << "the browser is still reachable";

    // A thread detach is nothing; the process detach shuts down.
    DllMain(&module, kDllThreadDetach, nullptr);
    EXPECT_EQ(InitializationCount(), 1);
    // A process detach whose third argument is null runs the last shutdown, which drops the count
    // to 0 and forgets the browser table.
    DllMain(&module, kDllProcessDetach, nullptr);
    EXPECT_EQ(AttachCount(), 0);
    EXPECT_EQ(InitializationCount(), 0);
    EXPECT_EQ(KeptBrowserFuncs(), nullptr);
    // With no kept table, each NPN wrapper answers its own failure value instead of calling out:
    // null for the allocation and the user agent, NPERR_INVALID_FUNCTABLE_ERROR for GetURL.
    EXPECT_EQ(NPN_MemAlloc(1), nullptr) << "no browser table after the shutdown";
    EXPECT_EQ(NPN_UserAgent(nullptr), nullptr);
    EXPECT_EQ(NPN_GetURL(nullptr, "http://h/", nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  });
}

TEST(EntryPointsTest, TheDetachAtProcessExitShutsNothingDown) {
  // The exit handlers have destroyed what the shutdown would use; the
  // detach only counts.
  RunInFreshProcess([] {
    npapi::Browser browser;
    int module = 0;
    int exiting = 0;
    DllMain(&module, kDllProcessAttach, nullptr);
    ASSERT_EQ(NP_Initialize(browser.Functions()), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_FALSE(ProcessIsExiting());
    // A non-null third argument marks a detach at process exit. DllMain still returns 1 and lowers
    // the attach count, but the count and the kept table stay as they were.
    EXPECT_EQ(DllMain(&module, kDllProcessDetach, &exiting), 1);
    EXPECT_EQ(AttachCount(), 0);
    EXPECT_EQ(InitializationCount(), 1) << "no shutdown ran";
    EXPECT_EQ(KeptBrowserFuncs(), browser.Functions());
    // The tidy end of this process: the last shutdown by hand.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(InitializationCount(), 0);
  });
}

TEST(EntryPointsTest, ARefusedBrowserLeavesTheLibraryUninitialised) {
  RunInFreshProcess([] {
    npapi::Browser browser;
    NPPluginFuncs funcs{};
    NP_GetEntryPoints(&funcs);
    // Neither a null table nor a major version of 1 raises the count or keeps the table. The later
    // call at 0x000B is therefore a first initialisation again and gives 2.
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
    // Two shutdowns release both counts of that first initialisation.
    NP_Shutdown();
    NP_Shutdown();
  });
}

TEST(EntryPointsTest, VersionsAreReportedForBothSides) {
  RunInFreshProcess([] {
    int values[4] = {-1, -1, -1, -1};
    // The first pair is the plug-in's major and minor version (0 and 11), the second the kept
    // browser's, which reads 0 and 0 while no browser is kept.
    GetNPVersions(&values[0], &values[1], &values[2], &values[3]);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 11);
    EXPECT_EQ(values[2], 0) << "no browser yet";
    EXPECT_EQ(values[3], 0);
    // A browser version of 0x000A is reported as major 0 and minor 10, so the low byte is the
    // minor version.
    testing::StartedPlugin plugin(0x000A);
    // Null is accepted for a pair the caller does not want.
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
    // Each case runs in its own process, so no browser table kept at one version carries into the
    // next.
    RunInFreshProcess([&c] {
      testing::StartedPlugin plugin(c.version);
      NPP_t record{};
      BrowserPeer* peer = new BrowserPeer(&record);
      int token = 0;
      // With notify data, minors 7 and 8 give no request at all. Minor 6 drops the notification
      // and sends a plain Get, and minor 9 sends a GetNotify. Without notify data, a plain Get
      // goes out at any version.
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

// A stream object the browser has no memory for is reported as out of
// memory, and the stream record is left without one.
TEST(EntryPointsTest, AStreamWithoutMemoryForItsObjectIsRefused) {
  RunInFreshProcess([] {
    testing::StartedPlugin plugin;
    NPP_t record{};
    ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
    NPStream stream{};
    stream.url = "http://h/t/exam.tst";
    uint16 type = NP_NORMAL;
    // From the first allocation on, every browser allocation fails, so newstream finds no memory
    // for its stream object.
    plugin.browser.FailAllocationsAfter(0, true);
    NPError result =
        plugin.funcs.newstream(&record, const_cast<char*>("application/x-tst-file"), &stream, 0, &type);
    plugin.browser.StopFailingAllocations();
    EXPECT_EQ(result, NPERR_OUT_OF_MEMORY_ERROR);
    // With pdata left null, the later stream calls find no object: writeready answers -1 and
    // destroystream NPERR_GENERIC_ERROR.
    EXPECT_EQ(stream.pdata, nullptr);
    EXPECT_EQ(plugin.funcs.writeready(&record, &stream), -1);
    EXPECT_EQ(plugin.funcs.destroystream(&record, &stream, NPRES_DONE), NPERR_GENERIC_ERROR);
    EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
    // Once the instance is destroyed, no browser block is left allocated.
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

// What an instance or stream operation may throw: running out of memory, or
// anything else.
enum class Escape { OutOfMemory, Other };

// Being [[noreturn]] lets the overriding members below end without a return statement.
[[noreturn]] void Throw(Escape escape) {
  if (escape == Escape::OutOfMemory) throw std::bad_alloc();
  throw std::runtime_error("escaped");
}

// Every stream operation throws the chosen escape. It is built over an NPStream with no instance,
// so the plug-in functions reach it through that stream.
class ThrowingStream : public PluginStreamBase {
 public:
  ThrowingStream(NPStream* stream, Escape escape)
      : PluginStreamBase(nullptr, stream, 0, NP_NORMAL), escape(escape) {}
  int32 WriteReady() override { Throw(escape); }
  int32 Write(int32, int32, void*) override { Throw(escape); }
  NPError Destroy(NPReason) override { Throw(escape); }
  void AsFile(const char*) override { Throw(escape); }
  Escape escape;
};

// Every instance operation throws. Building one over a record sets record->pdata, which the test
// checks before calling anything.
class ThrowingInstance : public PluginInstanceBase {
 public:
  ThrowingInstance(NPP record, Escape escape)
      : PluginInstanceBase(record, NP_EMBED, nullptr), escape(escape) {}
  NPError Destroy(NPSavedData**) override { Throw(escape); }
  NPError SetWindow(NPWindow*) override { Throw(escape); }
  void Print(NPPrint*) override { Throw(escape); }
  void URLNotify(const char*, NPReason, void*) override { Throw(escape); }
  PluginStreamBase* NewStream(NPMIMEType, NPStream*, NPBool, uint16) override { Throw(escape); }
  Escape escape;
};

// Nothing an instance or a stream throws crosses into the browser: each
// plug-in function answers its own error value (out of memory 5, anything
// else 1, -1 from the two data functions), and the objects still go.
TEST(EntryPointsTest, NothingThrownInsideReachesTheBrowser) {
  RunInFreshProcess([] {
    testing::StartedPlugin plugin;
    NPPluginFuncs& f = plugin.funcs;
    // Each kind of escape gets its own record, stream and objects, so the first round leaves
    // nothing for the second.
    for (Escape escape : {Escape::OutOfMemory, Escape::Other}) {
      SCOPED_TRACE(escape == Escape::OutOfMemory ? "out of memory" : "other");
      const NPError expected =
          escape == Escape::OutOfMemory ? NPERR_OUT_OF_MEMORY_ERROR : NPERR_GENERIC_ERROR;
      NPP_t record{};
      ASSERT_NE(new ThrowingInstance(&record, escape), nullptr);
      ASSERT_NE(record.pdata, nullptr);
      NPWindow window{};
      EXPECT_EQ(f.setwindow(&record, &window), expected);
      NPStream stream{};
      uint16 type = NP_NORMAL;
      // NewStream throws, so no stream object is made this way. One is built by hand next so the
      // stream functions have something to call.
      EXPECT_EQ(f.newstream(&record, const_cast<char*>("x/y"), &stream, 0, &type), expected);
      ASSERT_NE(new ThrowingStream(&stream, escape), nullptr);
      EXPECT_EQ(f.writeready(&record, &stream), -1);
      char bytes[4] = {};
      // The two data functions answer -1 for either kind of throw. asfile, print and URLNotify
      // return nothing, so for them the test only needs the throw not to escape.
      EXPECT_EQ(f.write(&record, &stream, 0, 4, bytes), -1);
      f.asfile(&record, &stream, "/tmp/x");
      EXPECT_EQ(f.destroystream(&record, &stream, NPRES_DONE), expected);
      EXPECT_EQ(stream.pdata, nullptr) << "the stream object went all the same";
      NPPrint print{};
      print.mode = NP_EMBED;
      f.print(&record, &print);
      NPP_URLNotify(&record, "http://h/", NPRES_DONE, nullptr);
      // destroy reports the error, yet the instance object is still removed.
      EXPECT_EQ(f.destroy(&record, nullptr), expected);
      EXPECT_EQ(record.pdata, nullptr) << "the instance went all the same";
    }
    // Across both rounds, every browser block is returned.
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

}  // namespace
}  // namespace npoveq::shell
