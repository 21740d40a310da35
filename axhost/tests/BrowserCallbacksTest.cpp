// The browser table the control hands the plug-in, used as the plug-in uses
// it: URL requests with a target navigate the page's browser, those without
// are fetched once with reload and dropped, unsafe URLs go nowhere, the
// entries the control does not offer say so, and memory comes and goes.
#include "support/HostFixture.h"

#include "HostFunctions.h"

#include <cstring>
#include <stdexcept>

namespace npoveq::axhost::testing {
namespace {

using BrowserCallbacksTest = HostFixture;

// Starts the control with the recording plug-in on a page served by server.
#define START_CONTROL(server, container)                                                              \
  InstallControl();                                                                                   \
  PlacePlugin();                                                                                      \
  com::ContainerStandIn container(win32::FromUtf8(PageUrl(server)));                                  \
  ASSERT_TRUE(container.CreateFromPage(ObjectPage(Param("src", "q.tst")))) << container.ReportText(); \
  NPNetscapeFuncs* browser = PluginBrowser();                                                         \
  NPP instance = PluginInstance();                                                                    \
  ASSERT_NE(browser, nullptr);                                                                        \
  ASSERT_NE(instance, nullptr)

TEST_F(BrowserCallbacksTest, ARequestWithATargetNavigatesThePagesBrowserToTheResolvedUrl) {
  // Each case runs in its own process so that the loaded plug-in and the control's state cannot
  // carry over between tests.
  RunInFreshProcess([&] {
    // The one scripted reply serves the page's source file, so that the control can start.
    TestHttpServer server({ScriptedReply{TestHttpServer::Reply(200, "file")}});
    START_CONTROL(server, container);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    struct Case {
      const char* url;
      const char* target;
      const char* resolved;  // null: refused
    };
    // Relative URLs are resolved against the page's URL under /tests/, and an https URL is passed
    // on as it is even though its resolved field is null, as the navigates check below allows.
    const Case cases[] = {
        {"next.html?q=2", "_self", "/tests/next.html?q=2"},
        {"../results/done.html", "_top", "/results/done.html"},
        {"https://example.test/x", "frame1", nullptr},  // taken as it is
        {"javascript:alert(1)", "_self", nullptr},
        {"file:///C:/WINDOWS/win.ini", "_self", nullptr},
    };
    // After each call the count must grow by exactly one for a URL that navigates and stay the
    // same for a refused one, such as a javascript: URL or a local file URL.
    std::size_t expected = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.url);
      EXPECT_EQ(browser->geturl(instance, c.url, c.target), NPERR_NO_ERROR);
      bool navigates = c.resolved != nullptr || std::string(c.url).starts_with("https:");
      if (navigates) ++expected;
      ASSERT_EQ(container.Navigations().size(), expected);
      if (!navigates) continue;
      const com::Navigation& navigation = container.Navigations().back();
      EXPECT_EQ(navigation.url, win32::FromUtf8(c.resolved ? base + c.resolved : std::string(c.url)));
      // Every navigation is expected to carry the same flags value.
      EXPECT_EQ(navigation.flags, 14);
      EXPECT_EQ(navigation.target, win32::FromUtf8(c.target));
    }
    // With a target, geturlnotify navigates exactly as geturl does, and its notify data is
    // ignored.
    EXPECT_EQ(browser->geturlnotify(instance, "again.html", "_self", reinterpret_cast<void*>(7)),
              NPERR_NO_ERROR);
    ASSERT_EQ(container.Navigations().size(), expected + 1);
    EXPECT_EQ(container.Navigations().back().url, win32::FromUtf8(base + "/tests/again.html"));
    EXPECT_FALSE(Called("NPP_URLNotify")) << "no notification ever follows";
    EXPECT_FALSE(Called("NPP_DestroyStream"));
  });
}

TEST_F(BrowserCallbacksTest, ARequestWithoutATargetIsFetchedOnceWithReloadAndDropped) {
  RunInFreshProcess([&] {
    // The second reply, 5000 bytes long, is the one the fetch below receives.
    TestHttpServer server({ScriptedReply{TestHttpServer::Reply(200, "file")},
                           ScriptedReply{TestHttpServer::Reply(200, std::string(5000, 'r')), 0,
                                         std::string::npos, false, false, 1500, 5}});
    START_CONTROL(server, container);
    // Requests are counted only after the control has started, so the page's own file download is
    // not counted as part of the fetch.
    std::size_t before = server.Requests().size();
    EXPECT_EQ(browser->geturl(instance, "/record?score=7", nullptr), NPERR_NO_ERROR);
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1) << "one GET";
    const std::string& request = requests.back();
    EXPECT_TRUE(request.starts_with("GET /record?score=7 HTTP/1.")) << request;
    EXPECT_NE(request.find("User-Agent: AxHolder 1.1b\r\n"), std::string::npos) << request;
    // The no-cache header shows that the fetch was asked for with a reload rather than served from
    // the cache.
    EXPECT_NE(request.find("Pragma: no-cache\r\n"), std::string::npos) << "asked with reload: " << request;
    EXPECT_TRUE(container.Navigations().empty());
    EXPECT_FALSE(Called("NPP_URLNotify"));
    std::vector<std::string> streams;
    for (const std::string& line : Calls())
      if (line.starts_with("NPP_NewStream")) streams.push_back(line);
    // The fetched reply is dropped and never streamed to the plug-in, so the only NPP_NewStream
    // call is for the source file.
    EXPECT_EQ(streams.size(), 1u) << "only the page's own file was streamed";
  });
}

TEST_F(BrowserCallbacksTest, FetchErrorsAndRefusedUrlsEndInsideTheHost) {
  RunInFreshProcess([&] {
    // The planted debug flag makes the failures below reach the log that the test reads.
    PlantDebugFlag();
    TestHttpServer server({ScriptedReply{TestHttpServer::Reply(200, "file")}});
    START_CONTROL(server, container);
    // Nothing listens on this port, so opening the URL fails.
    const std::string closed = "http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort()) + "/x";
    EXPECT_EQ(browser->geturl(instance, closed.c_str(), nullptr), NPERR_NO_ERROR);
    // A scheme other than http or https is refused before any request is made, yet geturl still
    // reports success.
    EXPECT_EQ(browser->geturl(instance, "gopher://127.0.0.1/x", nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(browser->geturl(instance, nullptr, nullptr), NPERR_INVALID_URL);
    // A record whose browser data is null has no host, so it is treated like a null instance.
    NPP_t stranger{};
    EXPECT_EQ(browser->geturl(&stranger, "a.html", nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(browser->geturl(nullptr, "a.html", "_self"), NPERR_INVALID_INSTANCE_ERROR);
    std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find("Cannot open URL " + closed), std::string::npos) << log;
    EXPECT_NE(log.find("Fetch refused: gopher://127.0.0.1/x"), std::string::npos) << log;
    EXPECT_TRUE(container.Navigations().empty());
    // Fetch failures go only to the log, so no Error box appears.
    EXPECT_TRUE(BoxesTitled(u"Error").empty()) << "fetch errors are logged, not shown";
  });
}

TEST_F(BrowserCallbacksTest, TheTableIsVersionNineWithSixteenEntriesAndTheUnofferedOnesRefuse) {
  NPNetscapeFuncs table;
  // Filling the table with a non-zero pattern first shows that FillBrowserFunctions clears every
  // field itself, including size and the entries past the sixteenth.
  std::memset(&table, 0xA5, sizeof table);
  FillBrowserFunctions(&table);
  EXPECT_EQ(table.size, 0);
  EXPECT_EQ(table.version, 9) << "interface 0.9";
  const void* entries[] = {
      reinterpret_cast<const void*>(table.geturl),       reinterpret_cast<const void*>(table.posturl),
      reinterpret_cast<const void*>(table.requestread),  reinterpret_cast<const void*>(table.newstream),
      reinterpret_cast<const void*>(table.write),        reinterpret_cast<const void*>(table.destroystream),
      reinterpret_cast<const void*>(table.status),       reinterpret_cast<const void*>(table.uagent),
      reinterpret_cast<const void*>(table.memalloc),     reinterpret_cast<const void*>(table.memfree),
      reinterpret_cast<const void*>(table.memflush),     reinterpret_cast<const void*>(table.reloadplugins),
      reinterpret_cast<const void*>(table.getJavaEnv),   reinterpret_cast<const void*>(table.getJavaPeer),
      reinterpret_cast<const void*>(table.geturlnotify), reinterpret_cast<const void*>(table.posturlnotify)};
  for (std::size_t i = 0; i < std::size(entries); ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
  EXPECT_EQ(table.getvalue, nullptr);
  EXPECT_EQ(table.setvalue, nullptr);
  EXPECT_EQ(table.forceredraw, nullptr);

  // The record has no host, and the entries that are not offered refuse without looking at it.
  NPP_t record{};
  NPStream stream{};
  NPStream* made = &stream;
  char bytes[] = "data";
  EXPECT_EQ(table.posturl(&record, "http://h/p", nullptr, 4, bytes, 0), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.posturlnotify(&record, "http://h/p", nullptr, 4, bytes, 0, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.requestread(&stream, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.newstream(&record, const_cast<char*>("text/plain"), "_blank", &made), NPERR_GENERIC_ERROR);
  // newstream clears the caller's stream pointer, so the plug-in cannot keep using a stale stream.
  EXPECT_EQ(made, nullptr);
  EXPECT_LT(table.write(&record, &stream, 4, bytes), 0);
  EXPECT_EQ(table.destroystream(&record, &stream, NPRES_DONE), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.memflush(100), 0u);
  EXPECT_EQ(table.getJavaEnv(), nullptr);
  EXPECT_EQ(table.getJavaPeer(&record), nullptr);
  table.status(&record, "status");
  table.reloadplugins(1);
  EXPECT_STREQ(table.uagent(&record), "AxHolder 1.1b");
  // The user agent does not depend on the instance, so a null one gives the same text.
  EXPECT_STREQ(table.uagent(nullptr), "AxHolder 1.1b");
}

TEST_F(BrowserCallbacksTest, MemoryIsZeroFilledAndBadSizesGiveNull) {
  // A zero size and any size with the top bit set give null, while 1 and 4096 bytes are allocated.
  const std::pair<uint32, bool> cases[] = {
      {0, false}, {1, true}, {4096, true}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const auto& [size, given] : cases) {
    SCOPED_TRACE(size);
    void* block = HostMemAlloc(size);
    EXPECT_EQ(block != nullptr, given);
    if (block == nullptr) continue;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // Every byte of a returned block must be zero, because the memory comes from calloc.
    for (uint32 i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    HostMemFree(block);
  }
  // Freeing null must not fail.
  HostMemFree(nullptr);
}

// A host whose actions throw: nothing may reach the plug-in.
class ThrowingHost final : public PluginHost {
 public:
  // The two actions throw different exception types, and RequestUrl's catch-all must handle both.
  void NavigateTo(const char*, const char*) override { throw std::runtime_error("navigate"); }
  void FetchUrl(const char*) override { throw std::bad_alloc(); }
  void Log(std::string_view text) override { logged.emplace_back(text); }
  std::vector<std::string> logged;
};

TEST_F(BrowserCallbacksTest, FailuresInsideTheHostNeverUnwindIntoThePlugin) {
  ThrowingHost host;
  // The instance's browser data is the host itself, as it is when the control creates an instance.
  NPP_t record{nullptr, InstanceData(&host)};
  EXPECT_EQ(HostGetURL(&record, "a.html", "_self"), NPERR_NO_ERROR);
  EXPECT_EQ(HostGetURL(&record, "b.html", nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(HostGetURLNotify(&record, "c.html", nullptr, nullptr), NPERR_NO_ERROR);
  // Each request that throws, whether targeted, untargeted or through geturlnotify, is logged
  // exactly once with its URL, and every call still returns success.
  EXPECT_EQ(host.logged, (std::vector<std::string>{"URL request failed: a.html", "URL request failed: b.html",
                                                   "URL request failed: c.html"}));
}

}  // namespace
}  // namespace npoveq::axhost::testing
