// The instance: when the document is opened, printing, URL completions,
// streams into named buffers and the base URL.
#include "shell/PluginInstance.h"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#include "shell/BrowserPeer.h"
#include "shell/DataBuffer.h"
#include "shell/NetStatus.h"
#include "shell/PageParameters.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstanceBase.h"
#include "shell/PluginWindow.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using testing::StartedPlugin;

// The browser's pdata holds a PluginInstanceBase pointer, so the void pointer is cast back to that
// exact type before the downcast; a direct cast to PluginInstance would be off if the base did not
// sit at offset zero.
PluginInstance* InstanceOf(NPP_t& record) {
  return static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(record.pdata));
}

// A browser stream of url with its blocks, ended with reason.
struct StreamPlay {
  StartedPlugin& plugin;
  NPP_t& record;
  std::string url;
  const char* mime = "application/x-tst-file";
  NPStream stream{};
  // The plug-in may change this in newstream; the as-file test expects NP_ASFILE back.
  uint16 type = NP_NORMAL;

  NPError Open() {
    stream.url = url.c_str();
    // The url is set here rather than at construction so that it points at this object's own
    // string; the stream is offered as not seekable.
    return plugin.funcs.newstream(&record, const_cast<char*>(mime), &stream, 0, &type);
  }
  // Returns what the plug-in's write accepted, such as the whole block, or -1 for a negative
  // offset.
  int32 Write(int32 offset, const std::string& bytes) {
    return plugin.funcs.write(&record, &stream, offset, static_cast<int32>(bytes.size()),
                              const_cast<char*>(bytes.data()));
  }
  NPError End(NPReason reason) { return plugin.funcs.destroystream(&record, &stream, reason); }
};

// The handle is only stored, never used as a real window, so the tests pass the address of a local
// int and compare it afterwards; 640 shows up again as the record's width.
NPWindow WindowRecord(void* handle) {
  NPWindow window{};
  window.window = handle;
  window.width = 640;
  window.height = 480;
  window.type = NPWindowTypeWindow;
  return window;
}

TEST(PluginInstanceTest, StartsWithEverythingEmpty) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    // The argument names and values are parallel lists, one entry each here.
    ASSERT_EQ(plugin.New(record, {"src"}, {"a.tst"}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Mode(), NP_EMBED);
    // Looking up "SRC" finds the lowercase "src" given above, so the lookup ignores case.
    EXPECT_STREQ(instance->Parameters()->Get("SRC"), "a.tst");
    ASSERT_NE(instance->Peer(), nullptr);
    EXPECT_EQ(instance->Peer()->Instance(), &record);
    EXPECT_EQ(instance->Peer()->BrowserMinorVersion(), 11);
    EXPECT_EQ(instance->Window(), nullptr);
    EXPECT_EQ(instance->WindowObject(), nullptr);
    ASSERT_NE(instance->DataBuffers(), nullptr);
    EXPECT_STREQ(instance->DataBuffers()->Name(), "");
    ASSERT_NE(instance->Status(), nullptr);
    EXPECT_EQ(instance->Status()->Code(), 0);
    ASSERT_NE(instance->StreamRouter(), nullptr);
    EXPECT_EQ(instance->BaseUrl(), nullptr);
    EXPECT_FALSE(instance->IsDocumentReceived());
    EXPECT_FALSE(instance->IsShown());
    EXPECT_EQ(instance->MessageDepth(), 0);
    EXPECT_EQ(instance->OutstandingNotifies(), 0);
    // Even with everything empty, the document cannot be started without a window object.
    EXPECT_FALSE(instance->StartDocument()) << "no window yet";
    // Destroyed without ever getting a window: nothing of the browser's is left.
    EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
    // After destroy the record holds no instance and the browser has no block left unfreed.
    EXPECT_EQ(record.pdata, nullptr);
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PluginInstanceTest, OpensTheDocumentOnlyOnceItHasArrivedAndIsShown) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    // "hidden" set to "TRUE" lets the instance count as shown without ever being painted.
    ASSERT_EQ(plugin.New(record, {"hidden"}, {"TRUE"}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);
    int browserWindow = 0;
    NPWindow window = WindowRecord(&browserWindow);
    ASSERT_EQ(plugin.funcs.setwindow(&record, &window), NPERR_NO_ERROR);
    ASSERT_NE(instance->Window(), nullptr);
    EXPECT_EQ(instance->Window(), instance->WindowObject());
    EXPECT_EQ(static_cast<void*>(instance->Window()->BrowserWindow()), &browserWindow);
    EXPECT_TRUE(instance->IsShown()) << "a hidden instance counts as shown";
    EXPECT_FALSE(instance->Window()->ReachedTestStart()) << "no data yet";

    StreamPlay stream{plugin, record, "http://h/tests/a.TST"};
    ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(stream.Write(0, std::string(100, 'x')), 100);
    EXPECT_FALSE(instance->IsDocumentReceived());
    // The normal end of a .TST stream marks the document received; since the window exists and
    // counts as shown, the test starts at once.
    EXPECT_EQ(stream.End(NPRES_DONE), NPERR_NO_ERROR);
    EXPECT_TRUE(instance->IsDocumentReceived());
    EXPECT_TRUE(instance->Window()->ReachedTestStart());
    // Ending the stream clears the plug-in's data on it.
    EXPECT_EQ(stream.stream.pdata, nullptr);
    EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PluginInstanceTest, OnlyANormalEndOfATestOrDocumentUrlMarksTheDocumentReceived) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    struct Case {
      const char* url;
      NPReason reason;
      bool received;
    };
    // Only all-lowercase or all-uppercase tst and iwk endings with NPRES_DONE count: "a.Tst", a
    // user break, a network error, "tst" without a dot and a gif all leave the document not
    // received.
    const Case cases[] = {
        {"file:///t/a.tst", NPRES_DONE, true},         {"file:///t/a.TST", NPRES_DONE, true},
        {"file:///t/a.iwk", NPRES_DONE, true},         {"file:///t/a.IWK", NPRES_DONE, true},
        {"file:///t/a.Tst", NPRES_DONE, false},        {"file:///t/a.tst", NPRES_USER_BREAK, false},
        {"file:///t/a.tst", NPRES_NETWORK_ERR, false}, {"tst", NPRES_DONE, false},
        {"http://h/picture.gif", NPRES_DONE, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.url) + " reason " + std::to_string(c.reason));
      // Each case gets its own instance, destroyed at the end of the loop, so one case's received
      // flag cannot carry into the next.
      NPP_t record{};
      ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
      StreamPlay stream{plugin, record, c.url};
      ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
      EXPECT_EQ(stream.End(c.reason), NPERR_NO_ERROR);
      EXPECT_EQ(InstanceOf(record)->IsDocumentReceived(), c.received);
      plugin.funcs.destroy(&record, nullptr);
    }
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PluginInstanceTest, StreamsLandInNamedBuffers) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);

    StreamPlay test{plugin, record, "http://h/dir/sub/exam.TST"};
    ASSERT_EQ(test.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(test.type, NP_NORMAL);
    std::string block(8192, 'b');
    // Three blocks at consecutive offsets, 0, 8192 and 16384, add up to 3 × 8192 = 24576 bytes in
    // test_data.
    for (int32 offset : {0, 8192, 16384}) EXPECT_EQ(test.Write(offset, block), 8192);
    DataBuffer* testData = instance->DataBuffers()->Find("test_data");
    ASSERT_NE(testData, nullptr);
    EXPECT_EQ(testData->Kind(), DataBuffer::kFileKind);
    EXPECT_EQ(testData->Size(), 3 * 8192);
    // The base URL is the test URL up to and including its last slash.
    ASSERT_NE(instance->BaseUrl(), nullptr);
    EXPECT_STREQ(instance->BaseUrl(), "http://h/dir/sub/");
    EXPECT_EQ(test.Write(-1, "x"), -1) << "a negative offset fails the write";
    test.End(NPRES_DONE);

    // A stream of another type lands in a memory buffer named after its MIME type.
    StreamPlay picture{plugin, record, "http://h/other/next.gif", "image/gif"};
    ASSERT_EQ(picture.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(picture.Write(0, "GIF89a"), 6);
    picture.End(NPRES_DONE);
    DataBuffer* gif = instance->DataBuffers()->Find("image/gif");
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->Kind(), DataBuffer::kMemoryKind);
    EXPECT_EQ(gif->Size(), 6);
    EXPECT_STREQ(instance->BaseUrl(), "http://h/dir/sub/") << "other files leave the base URL alone";

    plugin.funcs.destroy(&record, nullptr);
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PluginInstanceTest, AnAsFileStreamDropsItsBlocksAndCopiesTheFile) {
  RunInFreshProcess([] {
    // The process id in the name keeps parallel runs from sharing the file.
    std::string path = "/tmp/npoveq-asfile-" + std::to_string(getpid()) + ".tst";
    // Four header bytes plus " zipped test" (12 characters) make the 16 bytes checked below.
    std::ofstream(path, std::ios::binary) << "PK\x03\x04 zipped test";
    StartedPlugin plugin;
    // The user agent is set before the instance is made; with it, the file: stream below is
    // expected to arrive as NP_ASFILE.
    plugin.browser.SetUserAgent("AxHolder 1.1b");
    NPP_t record{};
    ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);
    StreamPlay stream{plugin, record, "file:///c/exam.tst"};
    ASSERT_EQ(stream.Open(), NPERR_NO_ERROR);
    EXPECT_EQ(stream.type, NP_ASFILE);
    EXPECT_EQ(stream.Write(0, "PK\x03\x04"), 4);
    EXPECT_EQ(instance->DataBuffers()->Find("test_data"), nullptr)
        << "blocks of an as-file stream are dropped";
    // The data comes only from the file named here, not from the blocks written earlier.
    plugin.funcs.asfile(&record, &stream.stream, path.c_str());
    DataBuffer* testData = instance->DataBuffers()->Find("test_data");
    ASSERT_NE(testData, nullptr);
    EXPECT_EQ(testData->Kind(), DataBuffer::kFileKind);
    EXPECT_EQ(testData->Compression(), 3);
    EXPECT_EQ(testData->Size(), 16);
    char head[2] = {};
    EXPECT_EQ(testData->Read(head, 2, 0), 2);
    EXPECT_EQ(std::string(head, 2), "PK");
    EXPECT_TRUE(instance->IsDocumentReceived());
    // The base URL is taken from the stream's URL, not from the local path passed to asfile.
    EXPECT_STREQ(instance->BaseUrl(), "file:///c/");
    stream.End(NPRES_DONE);
    plugin.funcs.destroy(&record, nullptr);
    std::remove(path.c_str());
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PluginInstanceTest, FullPagePrintingStoresThePluginPrintedFlag) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
    NPPrint print{};
    // A full-page print is expected to come back with pluginPrinted cleared from 1 to 0.
    print.mode = NP_FULL;
    print.print.fullPrint.pluginPrinted = 1;
    plugin.funcs.print(&record, &print);
    EXPECT_EQ(print.print.fullPrint.pluginPrinted, 0);
    print.mode = NP_EMBED;
    // Neither a windowless embed print nor a null print may fail; there is nothing to check but
    // that the calls return.
    plugin.funcs.print(&record, &print);  // no window yet: nothing to draw
    plugin.funcs.print(&record, nullptr);
    plugin.funcs.destroy(&record, nullptr);
  });
}

TEST(PluginInstanceTest, UrlCompletionsOpenTheDocumentWhenTheLastOneArrives) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    // Hidden makes the instance count as shown, so only the notify count and the received flag
    // decide whether the test starts.
    ASSERT_EQ(plugin.New(record, {"hidden"}, {"true"}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);
    int browserWindow = 0;
    NPWindow window = WindowRecord(&browserWindow);
    plugin.funcs.setwindow(&record, &window);
    instance->SetDocumentReceived(true);

    // A completion nobody asked for takes the count below zero and opens nothing.
    ASSERT_NE(plugin.funcs.urlnotify, nullptr);
    // With no request noted, the count goes from 0 to -1 and nothing starts.
    plugin.funcs.urlnotify(&record, "http://h/x", NPRES_DONE, nullptr);
    EXPECT_EQ(instance->OutstandingNotifies(), -1);
    EXPECT_FALSE(instance->Window()->ReachedTestStart());

    // Two requests take the count from -1 to 1; the completion below brings it to 0, and only then
    // does the test start.
    instance->NoteNotifyingRequest();
    instance->NoteNotifyingRequest();
    plugin.funcs.urlnotify(&record, "http://h/x", NPRES_DONE, nullptr);
    EXPECT_EQ(instance->OutstandingNotifies(), 0);
    EXPECT_TRUE(instance->Window()->ReachedTestStart());
    plugin.funcs.destroy(&record, nullptr);
  });
}

TEST(PluginInstanceTest, WindowChangesKeepOrForgetTheBrowserWindow) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);
    int first = 0;
    int second = 0;
    NPWindow window = WindowRecord(&first);
    EXPECT_EQ(plugin.funcs.setwindow(&record, &window), NPERR_NO_ERROR);
    PluginHostWindow* host = instance->Window();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->WindowRecord().width, 640u);

    NPWindow moved = WindowRecord(&second);
    // The second record differs in handle and width, so both can be seen to replace the first.
    moved.width = 100;
    EXPECT_EQ(plugin.funcs.setwindow(&record, &moved), NPERR_NO_ERROR);
    EXPECT_EQ(static_cast<void*>(host->BrowserWindow()), &second);
    EXPECT_EQ(host->WindowRecord().width, 100u);
    EXPECT_EQ(instance->Window(), host) << "the window object is made once";

    // A null record forgets the window and zeroes the stored record, but the host object itself
    // stays.
    EXPECT_EQ(plugin.funcs.setwindow(&record, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(host->BrowserWindow(), nullptr);
    EXPECT_EQ(host->WindowRecord().width, 0u);
    plugin.funcs.destroy(&record, nullptr);
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

// A window object that answers what it is told and counts the attempts to
// open the document.
struct ScriptedWindow : PluginWindow {
  // answer and opens are references to the instance's fields, so changing the instance's answer
  // later also changes what an existing window returns.
  ScriptedWindow(const NPError& answer, int& opens) : PluginWindow(nullptr), answer(answer), opens(opens) {}
  NPError SetWindow(NPWindow*) override { return answer; }
  bool OpenDocument() override {
    ++opens;
    // Opening always fails here; the test only counts the attempts.
    return false;
  }
  const NPError& answer;
  int& opens;
};

// The framework's instance with a window object that may fail to be made.
struct FrameworkInstance : PluginInstanceBase {
  // Built directly rather than through the plug-in's New, so CreateWindowObject below is the only
  // way a window object comes about.
  explicit FrameworkInstance(NPP record) : PluginInstanceBase(record, NP_EMBED, nullptr) {}
  PluginWindow* CreateWindowObject() override {
    ++made;
    // Each call is counted, even one that returns null.
    return makes ? new ScriptedWindow(answer, opens) : nullptr;
  }
  bool makes = false;
  NPError answer = NPERR_NO_ERROR;
  int made = 0;
  int opens = 0;
};

// SetWindow makes the window object once, reports out of memory while it
// cannot, passes the window's own answer on, and asks to open the document
// only after a window change that succeeded.
TEST(PluginInstanceTest, SetWindowMakesTheWindowOnceAndOpensOnlyAfterSuccess) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    auto* instance = new FrameworkInstance(&record);
    ASSERT_NE(instance, nullptr);
    int handle = 0;
    NPWindow window = WindowRecord(&handle);
    // makes is false, so the first call gets null (made is now 1) and SetWindow reports out of
    // memory with no window object kept.
    EXPECT_EQ(instance->SetWindow(&window), NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(instance->WindowObject(), nullptr);
    instance->makes = true;
    instance->answer = NPERR_GENERIC_ERROR;
    // The window is made here (made becomes 2) and its failing answer is passed on, with no
    // attempt to open.
    EXPECT_EQ(instance->SetWindow(&window), NPERR_GENERIC_ERROR);
    EXPECT_EQ(instance->opens, 0) << "the window change failed";
    instance->answer = NPERR_NO_ERROR;
    // The existing window is reused, so made stays 2, and this successful change brings the one
    // attempt to open.
    EXPECT_EQ(instance->SetWindow(&window), NPERR_NO_ERROR);
    EXPECT_EQ(instance->opens, 1);
    EXPECT_EQ(instance->made, 2) << "made once, after the attempt that failed";
    EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PluginInstanceTest, BaseUrls) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    NPP_t record{};
    ASSERT_EQ(plugin.New(record, {}, {}), NPERR_NO_ERROR);
    PluginInstance* instance = InstanceOf(record);
    struct Case {
      bool fromPath;
      const char* text;
      const char* expected;
    };
    const Case cases[] = {
        {true, "C:\\a\\b.tst", "C:\\a\\"},
        {true, "http://h/a/b.tst", "http://h/a/"},
        {true, "b.tst", ""},
        {false, "results.example/post", "http://results.example/post"},
        {false, "HTTP://H/x", "HTTP://H/x"},
        {false, "file:///C|/tests/", "http://file:///C|/tests/"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      if (c.fromPath) {
        instance->SetBaseFromPath(c.text);
      } else {
        instance->SetServerUrl(c.text);
      }
      ASSERT_NE(instance->BaseUrl(), nullptr);
      EXPECT_STREQ(instance->BaseUrl(), c.expected);
    }
    plugin.funcs.destroy(&record, nullptr);
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

}  // namespace
}  // namespace npoveq::shell
