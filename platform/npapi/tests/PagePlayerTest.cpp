// The stand-in's browser table and its play of a page, against a small
// plug-in written here.
#include "npapi/PagePlayer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "npapi/Browser.h"
#include "npapi/PluginLibrary.h"
#include "npapi/StandIn.h"
#include "npapi/testing/FreshProcess.h"

namespace npoveq::npapi {
namespace {

using testing::RunInFreshProcess;

// A plug-in that records what the browser hands it and behaves as a test
// sets it up to.
struct FakePlugin {
  // Returned through NPP_NewStream to choose how the stream is delivered.
  uint16 chosenType = NP_NORMAL;
  // The answer to every NPP_WriteReady. The play test shows that 0 makes the player give up.
  int32 ready = 8192;
  int32 takeAtMost = 1 << 30;  // bytes taken per NPP_Write
  int32 failAtOffset = -1;     // NPP_Write gives -1 there
  // Makes NPP_New allocate 16 bytes through the browser table and never free them.
  bool leakParameters = false;
  std::vector<std::string> calls;
  std::vector<std::string> parameters;
  std::string received;
  std::string asFile;
  // Stays -1 unless NPP_DestroyStream is called.
  NPReason endReason = -1;
  void* leaked = nullptr;
  NPNetscapeFuncs* browser = nullptr;
};
// A single global object, since the plain callback functions below have nowhere else to keep
// state. SetUp resets it for each test.
FakePlugin fake;

NPError FakeNew(NPMIMEType type, NPP, uint16, int16 argc, char* argn[], char* argv[], NPSavedData*) {
  fake.calls.push_back(std::string("new ") + type);
  // Records each argn=argv pair in the order the player passes them.
  for (int i = 0; i < argc; ++i) fake.parameters.push_back(std::string(argn[i]) + "=" + argv[i]);
  if (fake.leakParameters) fake.leaked = fake.browser->memalloc(16);
  return NPERR_NO_ERROR;
}
NPError FakeDestroy(NPP, NPSavedData**) {
  fake.calls.push_back("destroy");
  return NPERR_NO_ERROR;
}
NPError FakeSetWindow(NPP, NPWindow* window) {
  fake.calls.push_back("setwindow " + std::to_string(window->width) + "x" + std::to_string(window->height));
  return NPERR_NO_ERROR;
}
NPError FakeNewStream(NPP, NPMIMEType, NPStream* stream, NPBool, uint16* type) {
  fake.calls.push_back(std::string("newstream ") + stream->url);
  *type = fake.chosenType;
  return NPERR_NO_ERROR;
}
int32 FakeWriteReady(NPP, NPStream*) { return fake.ready; }
int32 FakeWrite(NPP, NPStream*, int32 offset, int32 len, void* buffer) {
  // The failure offset is checked first, so a write there fails even when it is in sequence.
  if (offset == fake.failAtOffset) return -1;
  int32 taken = std::min(len, fake.takeAtMost);
  // Any write not continuing exactly where the received bytes end is refused with -1, which would
  // show a block offered twice or skipped.
  if (static_cast<std::size_t>(offset) != fake.received.size()) return -1;
  fake.received.append(static_cast<char*>(buffer), static_cast<std::size_t>(taken));
  return taken;
}
NPError FakeDestroyStream(NPP, NPStream*, NPReason reason) {
  fake.endReason = reason;
  fake.calls.push_back("destroystream " + std::to_string(reason));
  return NPERR_NO_ERROR;
}
void FakeAsFile(NPP, NPStream*, const char* name) { fake.asFile = name; }

extern "C" NPError FakeGetEntryPoints(NPPluginFuncs* funcs) {
  // Only these entries are filled in, and the other members of the table are left as the caller
  // set them.
  funcs->version = 11;
  funcs->newp = FakeNew;
  funcs->destroy = FakeDestroy;
  funcs->setwindow = FakeSetWindow;
  funcs->newstream = FakeNewStream;
  funcs->writeready = FakeWriteReady;
  funcs->write = FakeWrite;
  funcs->destroystream = FakeDestroyStream;
  funcs->asfile = FakeAsFile;
  return NPERR_NO_ERROR;
}
extern "C" NPError FakeInitialize(NPNetscapeFuncs* funcs) {
  // The browser table is kept so FakeNew can allocate through memalloc.
  fake.browser = funcs;
  return NPERR_NO_ERROR;
}
extern "C" NPError FakeShutdown() { return NPERR_NO_ERROR; }

class PagePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakePlugin{};
    // The directory is named after the process id so parallel test processes do not share it.
    directory = std::filesystem::temp_directory_path() / ("npapi-player-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string WriteFile(const std::string& name, std::size_t size) {
    std::string bytes;
    // Bytes cycle from 'a' to 'z', so a misplaced or repeated block shows up in the comparison.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
    std::ofstream(directory / name, std::ios::binary) << bytes;
    return bytes;
  }

  bool Play(Browser& browser, const std::string& html, PagePlayer** playerOut = nullptr) {
    // Each call builds a new library and player from the fake's entry points, replacing any left
    // by an earlier call in the same test.
    library = PluginLibrary::FromEntryPoints(FakeGetEntryPoints, FakeInitialize, FakeShutdown);
    player = std::make_unique<PagePlayer>(browser, *library);
    EmbedPage page = ParseEmbedPage(html);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns bool.
    EXPECT_TRUE(page.ok) << page.error;
    // The directory is given as the base against which a relative src is looked up.
    return player->Play(page.element, directory.string());
  }

  std::filesystem::path directory;
  std::unique_ptr<PluginLibrary> library;
  std::unique_ptr<PagePlayer> player;
};

TEST_F(PagePlayerTest, StreamsANormalStreamInBlocksOfAtMost8192Bytes) {
  // 3 * 8192 + 5 = 24581 bytes make four blocks: three of 8192 and one of 5.
  std::string bytes = WriteFile("t.tst", 3 * 8192 + 5);
  Browser browser;
  EXPECT_TRUE(Play(browser, R"(<embed src="t.tst" width=300 height=200 Hidden=TRUE>)"))
      << player->ReportText();
  EXPECT_EQ(fake.received, bytes);
  EXPECT_EQ(player->BlocksWritten(), 4);
  EXPECT_EQ(fake.endReason, NPRES_DONE);
  EXPECT_TRUE(fake.asFile.empty());
  // Attributes are passed as parameters in page order with their letter case kept.
  std::vector<std::string> parameters = {"src=t.tst", "width=300", "height=200", "Hidden=TRUE"};
  EXPECT_EQ(fake.parameters, parameters);
  ASSERT_GE(fake.calls.size(), 3u);
  // The type comes from the .tst file, and the src is offered as a file URL of the full path.
  EXPECT_EQ(fake.calls[0], "new application/x-tst-file");
  EXPECT_EQ(fake.calls[1], "setwindow 300x200");
  EXPECT_EQ(fake.calls[2], "newstream file://" + (directory / "t.tst").string());
  EXPECT_EQ(fake.calls.back(), "destroy");
}

TEST_F(PagePlayerTest, OffersTheRestAgainWhenThePluginTakesPartOfABlock) {
  std::string bytes = WriteFile("t.tst", 10000);
  // Each block offered is at most 5000 bytes. The plug-in takes 3000, so the other 2000 are
  // offered again at offset 3000, and so on until all 10000 are taken.
  fake.takeAtMost = 3000;
  fake.ready = 5000;
  Browser browser;
  EXPECT_TRUE(Play(browser, R"(<embed src="t.tst">)")) << player->ReportText();
  EXPECT_EQ(fake.received, bytes);
  EXPECT_EQ(player->BytesTaken(), 10000);
}

TEST_F(PagePlayerTest, HandsTheFileOverWhenThePluginAsksForIt) {
  struct Case {
    uint16 type;
    bool writes;
  };
  // NP_ASFILE both writes the data and hands over the path. NP_ASFILEONLY only hands over the
  // path.
  for (Case c : {Case{NP_ASFILE, true}, Case{NP_ASFILEONLY, false}}) {
    SCOPED_TRACE(c.type);
    fake = FakePlugin{};
    fake.chosenType = c.type;
    std::string bytes = WriteFile("t.iwk", 100);
    Browser browser;
    EXPECT_TRUE(Play(browser, R"(<embed src="t.iwk">)")) << player->ReportText();
    EXPECT_EQ(fake.asFile, (directory / "t.iwk").string());
    EXPECT_EQ(fake.received, c.writes ? bytes : "");
    EXPECT_EQ(fake.endReason, NPRES_DONE);
  }
}

TEST_F(PagePlayerTest, EndsTheStreamWithAnErrorWhenAWriteFails) {
  WriteFile("t.tst", 3 * 8192);
  // The second block starts at 8192 and fails, so only the first block arrives and Play reports
  // failure.
  fake.failAtOffset = 8192;
  Browser browser;
  EXPECT_FALSE(Play(browser, R"(<embed src="t.tst">)"));
  EXPECT_EQ(fake.endReason, NPRES_NETWORK_ERR);
  EXPECT_EQ(fake.received.size(), 8192u);
  EXPECT_EQ(fake.calls.back(), "destroy");
}

TEST_F(PagePlayerTest, EndsTheStreamWhenThePluginStopsTakingData) {
  WriteFile("t.tst", 100);
  // The plug-in never says it is ready, so the play fails and the stream ends with a network
  // error.
  fake.ready = 0;
  Browser browser;
  EXPECT_FALSE(Play(browser, R"(<embed src="t.tst">)"));
  EXPECT_EQ(fake.endReason, NPRES_NETWORK_ERR);
}

TEST_F(PagePlayerTest, RefusesSourcesItCannotStream) {
  // The cases are a remote URL, a file that does not exist, and a directory. None of them opens a
  // stream, so NPP_DestroyStream is never called.
  for (const char* html : {R"(<embed src="http://example.invalid/t.tst">)", R"(<embed src="missing.tst">)",
                           R"(<embed src=".">)"}) {
    SCOPED_TRACE(html);
    fake = FakePlugin{};
    Browser browser;
    EXPECT_FALSE(Play(browser, html));
    EXPECT_EQ(fake.endReason, -1);
    // The instance is still destroyed and the library shut down.
    EXPECT_EQ(fake.calls.back(), "destroy");
    EXPECT_EQ(player->Steps().back().name, "NP_Shutdown");
  }
}

TEST_F(PagePlayerTest, ReportsBrowserMemoryLeftAfterDestroy) {
  WriteFile("t.tst", 10);
  // The 16 bytes allocated in NPP_New are never freed, so one block is left after destroy and the
  // play is failed.
  fake.leakParameters = true;
  Browser browser;
  EXPECT_FALSE(Play(browser, R"(<embed src="t.tst">)"));
  EXPECT_EQ(browser.OutstandingBlocks(), 1u);
  EXPECT_NE(player->ReportText().find("[failed] browser memory after NPP_Destroy: 1 blocks (16 bytes)"),
            std::string::npos)
      << player->ReportText();
}

TEST(BrowserTest, CountsMemoryAndFailsAllocationsOnRequest) {
  RunInFreshProcess([] {
    Browser browser;
    NPNetscapeFuncs* funcs = browser.Functions();
    void* a = funcs->memalloc(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(browser.OutstandingBlocks(), 1u);
    EXPECT_EQ(browser.OutstandingBytes(), 10u);

    // With (1, false), one allocation succeeds, exactly the next one fails, and later ones succeed
    // again.
    browser.FailAllocationsAfter(1, false);
    void* b = funcs->memalloc(1);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(funcs->memalloc(1), nullptr);
    void* c = funcs->memalloc(1);
    EXPECT_NE(c, nullptr) << "only the one allocation fails";

    // With (0, true), every allocation fails from now on. Together with the earlier failure, that
    // makes 3 counted.
    browser.FailAllocationsAfter(0, true);
    EXPECT_EQ(funcs->memalloc(1), nullptr);
    EXPECT_EQ(funcs->memalloc(1), nullptr);
    EXPECT_EQ(browser.FailedAllocations(), 3u);
    browser.StopFailingAllocations();

    funcs->memfree(a);
    // Freeing `a` a second time and freeing a stack address are both counted as bad frees and are
    // not carried out.
    funcs->memfree(a);
    int local = 0;
    funcs->memfree(&local);
    EXPECT_EQ(browser.BadFrees(), 2u) << "a double and a foreign free are counted, not done";
    funcs->memfree(b);
    funcs->memfree(c);
    EXPECT_EQ(browser.OutstandingBlocks(), 0u);
    EXPECT_EQ(browser.OutstandingBytes(), 0u);
  });
}

TEST(BrowserTest, RecordsUrlRequestsAndAnswersTheUserAgentAndVersion) {
  RunInFreshProcess([] {
    Browser browser;
    browser.SetUserAgent("AxHolder 1.1b");
    browser.SetVersion(0x0008);
    NPNetscapeFuncs* funcs = browser.Functions();
    NPP_t instance{};
    EXPECT_STREQ(funcs->uagent(&instance), "AxHolder 1.1b");
    EXPECT_EQ(funcs->version, 0x0008);
    EXPECT_EQ(funcs->size, sizeof(NPNetscapeFuncs));

    int token = 0;
    EXPECT_EQ(funcs->geturl(&instance, "http://h/a", "_blank"), NPERR_NO_ERROR);
    browser.SetUrlResult(NPERR_INVALID_URL);
    EXPECT_EQ(funcs->geturlnotify(&instance, "http://h/b", nullptr, &token), NPERR_INVALID_URL);
    // A length of 3 sends only "abc" of the buffer. Failing requests are still recorded, so all
    // three appear.
    EXPECT_EQ(funcs->posturl(&instance, "http://h/c", nullptr, 3, "abcdef", 0), NPERR_INVALID_URL);
    ASSERT_EQ(browser.Requests().size(), 3u);
    const UrlRequest& get = browser.Requests()[0];
    EXPECT_EQ(get.kind, UrlRequest::Kind::Get);
    EXPECT_EQ(get.url, "http://h/a");
    EXPECT_TRUE(get.hasTarget);
    EXPECT_EQ(get.target, "_blank");
    const UrlRequest& notify = browser.Requests()[1];
    EXPECT_EQ(notify.kind, UrlRequest::Kind::GetNotify);
    // A null target is recorded as having no target, not as an empty one.
    EXPECT_FALSE(notify.hasTarget);
    EXPECT_EQ(notify.notifyData, &token);
    EXPECT_EQ(browser.Requests()[2].body, "abc");
  });
}

TEST_F(PagePlayerTest, TheStandInWritesItsSamplePageAndRefusesAMissingLibrary) {
  // The built sample beside the library the stand-in is told to play.
  std::filesystem::copy_file(NPOVEQ_SAMPLE_FILE, directory / "sample.tst");
  std::ostringstream out;
  std::ostringstream err;
  StandInOptions options;
  options.pluginPath = (directory / "missing.so").string();
  options.outDir = (directory / "out").string();
  // A missing library gives exit code 2 and "cannot load". The sample page and the copied test
  // file are still written, as the checks below show.
  EXPECT_EQ(RunStandIn(options, out, err), 2);
  EXPECT_NE(err.str().find("cannot load"), std::string::npos) << err.str();
  std::ifstream sample(directory / "out" / "sample.html");
  std::string html((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  EmbedPage page = ParseEmbedPage(html);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(*page.element.Find("src"), "sample.tst");
  std::ifstream copied(directory / "out" / "sample.tst", std::ios::binary);
  std::ifstream built(NPOVEQ_SAMPLE_FILE, std::ios::binary);
  // The copy in the output directory must match the built sample byte for byte.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>()),
            std::string((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>()));
}

// Without a sample beside the library there is nothing to play: the stand-in
// says where it looked and stops before loading anything or writing a page.
TEST_F(PagePlayerTest, TheStandInRefusesToPlayWithoutTheBuiltSample) {
  struct Case {
    const char* what;
    bool directoryInstead;
  };
  // The second case puts a directory where the sample file belongs, and it is refused the same way
  // as no file.
  for (const Case& c : {Case{"no file", false}, Case{"a directory in its place", true}}) {
    SCOPED_TRACE(c.what);
    // Both paths are cleared before each case so the first case leaves nothing behind for the
    // second.
    std::filesystem::remove_all(directory / "out");
    std::filesystem::remove_all(directory / "sample.tst");
    if (c.directoryInstead) std::filesystem::create_directories(directory / "sample.tst");
    std::ostringstream out;
    std::ostringstream err;
    StandInOptions options;
    options.pluginPath = (directory / "missing.so").string();
    options.outDir = (directory / "out").string();
    EXPECT_EQ(RunStandIn(options, out, err), 2);
    EXPECT_NE(err.str().find("no sample test at " + (directory / "sample.tst").string()), std::string::npos)
        << err.str();
    // Failing before any load means the error has no "cannot load" text and no page or copy is
    // written.
    EXPECT_EQ(err.str().find("cannot load"), std::string::npos) << "nothing was loaded";
    EXPECT_FALSE(std::filesystem::exists(directory / "out" / "sample.html"));
    EXPECT_FALSE(std::filesystem::exists(directory / "out" / "sample.tst"));
  }
}

}  // namespace
}  // namespace npoveq::npapi
