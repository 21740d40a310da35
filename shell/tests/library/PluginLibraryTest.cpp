// The built plug-in library as a browser loads it: with dlopen, through the
// browser stand-in, one fresh process per case.
#include <dlfcn.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "npapi/Browser.h"
#include "npapi/NPAPI.h"
#include "npapi/PluginLibrary.h"
#include "npapi/StandIn.h"
#include "npapi/testing/FreshProcess.h"

namespace npoveq::npapi {
namespace {

using testing::RunInFreshProcess;

// The library loaded, its table filled, started for browser.
struct LoadedPlugin {
  // Loads the plug-in from NPOVEQ_PLUGIN_PATH. A load failure is recorded as a test failure with
  // the loader's error text.
  explicit LoadedPlugin(Browser& browser) : browser(browser) {
    std::string error;
    library = PluginLibrary::Load(NPOVEQ_PLUGIN_PATH, &error);
    EXPECT_NE(library, nullptr) << error;
    // The table's size is set before any call, as a browser does.
    funcs.size = sizeof funcs;
  }
  // The entry points are read into funcs before Initialize, because Initialize writes the notify
  // entry into that same table. GetEntryPoints alone leaves urlnotify null, as the first test
  // below shows.
  NPError Start() {
    EXPECT_EQ(library->GetEntryPoints(&funcs), NPERR_NO_ERROR);
    return library->Initialize(browser.Functions());
  }
  // names and values must be the same length, since their count is passed as the argument count.
  // With no parameters, data() may be null alongside a count of 0. The casts only fit NPAPI's
  // non-const signature.
  NPError New(NPP_t& record, std::vector<const char*> names = {}, std::vector<const char*> values = {}) {
    return funcs.newp(const_cast<char*>("application/x-tst-file"), &record, NP_EMBED,
                      static_cast<int16>(names.size()), const_cast<char**>(names.data()),
                      const_cast<char**>(values.data()), nullptr);
  }

  Browser& browser;
  std::unique_ptr<PluginLibrary> library;
  NPPluginFuncs funcs{};
};

TEST(PluginLibraryTest, FillsThePluginTableAndLeavesTheRestAlone) {
  RunInFreshProcess([] {
    Browser browser;
    LoadedPlugin plugin(browser);
    // A null table is refused with the invalid-table error.
    EXPECT_EQ(plugin.library->GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPPluginFuncs& funcs = plugin.funcs;
    // The size and two entries are preset to odd values to show what GetEntryPoints writes. The
    // size and getvalue survive, and event is cleared to null.
    funcs.size = 1234;
    int sentinel = 0;
    funcs.event = reinterpret_cast<NPP_HandleEventProcPtr>(&sentinel);
    funcs.getvalue = reinterpret_cast<NPP_GetValueProcPtr>(&sentinel);
    ASSERT_EQ(plugin.library->GetEntryPoints(&funcs), NPERR_NO_ERROR);
    // 11 is the table version the plug-in declares.
    EXPECT_EQ(funcs.version, 11);
    EXPECT_EQ(funcs.size, 1234) << "the size is the browser's";
    for (void* entry : {reinterpret_cast<void*>(funcs.newp), reinterpret_cast<void*>(funcs.destroy),
                        reinterpret_cast<void*>(funcs.setwindow), reinterpret_cast<void*>(funcs.newstream),
                        reinterpret_cast<void*>(funcs.destroystream), reinterpret_cast<void*>(funcs.asfile),
                        reinterpret_cast<void*>(funcs.writeready), reinterpret_cast<void*>(funcs.write),
                        reinterpret_cast<void*>(funcs.print)}) {
      EXPECT_NE(entry, nullptr);
    }
    EXPECT_EQ(funcs.event, nullptr);
    EXPECT_EQ(funcs.urlnotify, nullptr) << "entered only by NP_Initialize";
    EXPECT_EQ(reinterpret_cast<void*>(funcs.getvalue), &sentinel);
  });
}

TEST(PluginLibraryTest, TheBrowserVersionDecidesInitialisationAndTheNotifyEntry) {
  struct Case {
    uint16 version;
    NPError result;
    bool notifyEntry;
  };
  // Browser versions 8 and 9 fall on either side of the notify entry. From version 9 on,
  // Initialize enters urlnotify and clears javaClass; at version 8 both stay as they were. 0x0100
  // is refused with the version error, and neither is written.
  for (Case c : {Case{0x0008, NPERR_NO_ERROR, false}, Case{0x0009, NPERR_NO_ERROR, true},
                 Case{0x000B, NPERR_NO_ERROR, true}, Case{0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR, false}}) {
    SCOPED_TRACE(c.version);
    // c is captured by value because each case runs in its own child process.
    RunInFreshProcess([c] {
      Browser browser;
      browser.SetVersion(c.version);
      LoadedPlugin plugin(browser);
      int sentinel = 0;
      // javaClass is preset so that a cleared slot can be told from one that was never touched.
      plugin.funcs.javaClass = &sentinel;
      EXPECT_EQ(plugin.Start(), c.result);
      EXPECT_EQ(plugin.funcs.urlnotify != nullptr, c.notifyEntry);
      EXPECT_EQ(plugin.funcs.javaClass, c.notifyEntry ? nullptr : &sentinel)
          << "the LiveConnect class is none";
    });
  }
}

TEST(PluginLibraryTest, ASecondInitialiseNeitherRereadsTheTableNorStartsAgain) {
  RunInFreshProcess([] {
    Browser browser;
    browser.SetVersion(0x0008);
    LoadedPlugin plugin(browser);
    ASSERT_EQ(plugin.Start(), NPERR_NO_ERROR);
    // A copy of the browser's table with a newer version: if the table were read again, urlnotify
    // would come out filled.
    NPNetscapeFuncs newer = *browser.Functions();
    newer.version = 0x000B;
    EXPECT_EQ(plugin.library->Initialize(&newer), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.funcs.urlnotify, nullptr) << "the second table was not read";
    // The browser's shutdown, then a new start: the library is still running.
    EXPECT_EQ(plugin.library->Shutdown(), NPERR_NO_ERROR);
    // A second Shutdown is also answered without error.
    EXPECT_EQ(plugin.library->Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.library->Initialize(&newer), NPERR_NO_ERROR);
    EXPECT_EQ(plugin.funcs.urlnotify, nullptr);
  });
}

TEST(PluginLibraryTest, TheAsFileHostIsRecognisedByItsExactName) {
  struct Case {
    const char* userAgent;
    uint16 proposed;
    uint16 chosen;
  };
  const Case cases[] = {
      {"AxHolder 1.1b", NP_NORMAL, NP_ASFILE},
      {"AxHolder", NP_ASFILEONLY, NP_ASFILE},
      {"axholder 1.1b", NP_NORMAL, NP_NORMAL},
      {"AXHOLDER 1.1b", NP_NORMAL, NP_NORMAL},
      {"AxHold", NP_NORMAL, NP_NORMAL},
      {"Mozilla/4.0", NP_ASFILEONLY, NP_ASFILEONLY},
      // All eight letters count, the last one too.
      {"AxHoldeR 1.1b", NP_NORMAL, NP_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userAgent);
    RunInFreshProcess([&c] {
      Browser browser;
      browser.SetUserAgent(c.userAgent);
      LoadedPlugin plugin(browser);
      ASSERT_EQ(plugin.Start(), NPERR_NO_ERROR);
      NPP_t record{};
      // The instance is created first because newstream refuses a record without an object.
      ASSERT_EQ(plugin.New(record), NPERR_NO_ERROR);
      NPStream stream{};
      stream.url = "file:///t/a.tst";
      uint16 type = c.proposed;
      // The plug-in may change the proposed type. When the user agent starts with the exact eight
      // letters "AxHolder", it asks for NP_ASFILE whatever was proposed. Any other agent,
      // including other letter cases or a shorter prefix, keeps the proposed type.
      ASSERT_EQ(
          plugin.funcs.newstream(&record, const_cast<char*>("application/x-tst-file"), &stream, 0, &type),
          NPERR_NO_ERROR);
      EXPECT_EQ(type, c.chosen);
      // newstream hangs a stream object on pdata, and destroystream takes it off again.
      EXPECT_NE(stream.pdata, nullptr);
      EXPECT_EQ(plugin.funcs.destroystream(&record, &stream, NPRES_DONE), NPERR_NO_ERROR);
      EXPECT_EQ(stream.pdata, nullptr);
      EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
      // Once the instance is destroyed, the plug-in has given back all the memory it took from the
      // browser.
      EXPECT_EQ(browser.OutstandingBlocks(), 0u);
    });
  }
}

TEST(PluginLibraryTest, NullRecordsAndRecordsWithoutObjectsAreRefused) {
  RunInFreshProcess([] {
    Browser browser;
    LoadedPlugin plugin(browser);
    ASSERT_EQ(plugin.Start(), NPERR_NO_ERROR);
    NPPluginFuncs& f = plugin.funcs;
    NPP_t empty{};  // a record without an instance object
    NPStream stream{};
    stream.url = "file:///t/a.tst";
    uint16 type = NP_NORMAL;
    char bytes[4] = {};
    char mime[] = "application/x-tst-file";

    // A null record answers the invalid-instance error, and a record whose pdata is null answers
    // the invalid-plugin error. Stream calls on such a record answer -1 or the generic error
    // instead.
    EXPECT_EQ(f.newp(mime, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(f.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(f.destroy(&empty, nullptr), NPERR_INVALID_PLUGIN_ERROR);
    EXPECT_EQ(f.setwindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(f.setwindow(&empty, nullptr), NPERR_INVALID_PLUGIN_ERROR);
    EXPECT_EQ(f.newstream(nullptr, mime, &stream, 0, &type), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(f.newstream(&empty, mime, &stream, 0, &type), NPERR_INVALID_PLUGIN_ERROR);
    // A stream record without a stream object.
    EXPECT_EQ(f.writeready(&empty, &stream), -1);
    EXPECT_EQ(f.write(&empty, &stream, 0, 4, bytes), -1);
    EXPECT_EQ(f.destroystream(nullptr, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(f.destroystream(&empty, &stream, NPRES_DONE), NPERR_GENERIC_ERROR);
    EXPECT_EQ(f.destroystream(&empty, nullptr, NPRES_DONE), NPERR_GENERIC_ERROR);
    // The void entries must just return for null or empty records without touching their
    // arguments.
    f.asfile(&empty, &stream, "/nonexistent");
    f.asfile(nullptr, nullptr, nullptr);
    NPPrint print{};
    print.mode = NP_FULL;
    print.print.fullPrint.pluginPrinted = 7;
    f.print(nullptr, &print);
    f.print(&empty, &print);
    EXPECT_EQ(print.print.fullPrint.pluginPrinted, 7) << "nothing printed without an instance";
    f.urlnotify(nullptr, "http://h/", NPRES_DONE, nullptr);
    f.urlnotify(&empty, "http://h/", NPRES_DONE, nullptr);

    // A real instance with a null stream record, a null type pointer and a null print record.
    NPP_t record{};
    ASSERT_EQ(plugin.New(record), NPERR_NO_ERROR);
    // With a real instance, a null stream record is refused as an invalid parameter, but a null
    // type pointer is accepted.
    EXPECT_EQ(f.newstream(&record, mime, nullptr, 0, &type), NPERR_INVALID_PARAM);
    // writeready checks the record first, so a null record answers -1 even for a stream that
    // exists.
    EXPECT_EQ(f.writeready(nullptr, &stream), -1);
    EXPECT_EQ(f.newstream(&record, mime, &stream, 0, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(f.writeready(nullptr, &stream), -1);
    // The instance takes 8192 bytes per write call.
    EXPECT_EQ(f.writeready(&record, &stream), 8192);
    // A null buffer is refused with -1.
    EXPECT_EQ(f.write(&record, &stream, 0, 4, nullptr), -1);
    EXPECT_EQ(f.destroystream(&record, &stream, NPRES_DONE), NPERR_NO_ERROR);
    f.print(&record, nullptr);
    // destroy clears pdata, so the second destroy on the same record finds an empty record.
    EXPECT_EQ(f.destroy(&record, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(f.destroy(&record, nullptr), NPERR_INVALID_PLUGIN_ERROR)
        << "the record no longer leads to the object";
    // After destroy, both browser counters must read 0: no blocks left allocated and no bad frees
    // counted.
    EXPECT_EQ(browser.OutstandingBlocks(), 0u);
    EXPECT_EQ(browser.BadFrees(), 0u);
  });
}

TEST(PluginLibraryTest, ShortBrowserMemoryFailsNewCleanly) {
  // Let K browser allocations succeed and fail the next, for growing K, until
  // NPP_New completes before the failure is reached.
  RunInFreshProcess([] {
    Browser browser;
    LoadedPlugin plugin(browser);
    ASSERT_EQ(plugin.Start(), NPERR_NO_ERROR);
    bool completed = false;
    // 200 bounds the search. completed is set once NPP_New succeeds with no injected failure
    // reached, which means K has passed the number of allocations NPP_New makes.
    for (std::size_t successes = 0; successes < 200 && !completed; ++successes) {
      SCOPED_TRACE(successes);
      // Each K is tried with failAll both false and true.
      for (bool failAll : {false, true}) {
        NPP_t record{};
        std::size_t failedBefore = browser.FailedAllocations();
        browser.FailAllocationsAfter(successes, failAll);
        NPError result = plugin.New(record, {"src", "hidden"}, {"a.tst", "true"});
        // The failure counter shows whether NPP_New reached the injected failure at all. A success
        // after a failure was hit means the instance did without something.
        bool failed = browser.FailedAllocations() > failedBefore;
        // Failing stops before the instance is used, so its stream and destroy calls get real
        // memory.
        browser.StopFailingAllocations();
        if (result == NPERR_NO_ERROR) {
          ASSERT_NE(record.pdata, nullptr);
          // The instance works, whatever it had to do without.
          NPStream stream{};
          stream.url = "file:///t/a.tst";
          uint16 type = NP_NORMAL;
          if (plugin.funcs.newstream(&record, const_cast<char*>("x"), &stream, 0, &type) == NPERR_NO_ERROR) {
            plugin.funcs.write(&record, &stream, 0, 3, const_cast<char*>("abc"));
            plugin.funcs.destroystream(&record, &stream, NPRES_DONE);
          }
          EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
          if (!failed) completed = true;
        } else {
          // A failed NPP_New must report out of memory and leave no object on the record.
          EXPECT_EQ(result, NPERR_OUT_OF_MEMORY_ERROR);
          EXPECT_EQ(record.pdata, nullptr);
        }
        // Every pass, whether it failed or not, must give back all browser memory.
        EXPECT_EQ(browser.OutstandingBlocks(), 0u);
        EXPECT_EQ(browser.BadFrees(), 0u);
      }
    }
    EXPECT_TRUE(completed);
  });
}

TEST(PluginLibraryTest, TheStandInPlaysTheSamplePageThroughTheLibrary) {
  RunInFreshProcess([] {
    // The pid keeps this output directory apart from those of other processes' runs.
    std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("npoveq-play-" + std::to_string(getpid()));
    StandInOptions options;
    options.pluginPath = NPOVEQ_PLUGIN_PATH;
    options.outDir = out.string();
    std::ostringstream text;
    std::ostringstream errors;
    EXPECT_EQ(RunStandIn(options, text, errors), 0) << text.str() << errors.str();
    std::string report = text.str();
    // The built sample, streamed whole in the stand-in's blocks.
    const auto size = std::filesystem::file_size(NPOVEQ_SAMPLE_FILE);
    const std::string written = "[ok]     NPP_Write: " + std::to_string((size + 8191) / 8192) + " blocks, " +
                                std::to_string(size) + " of " + std::to_string(size) + " bytes taken";
    for (const std::string& line :
         {std::string("[ok]     NPP_New: NPERR_NO_ERROR (0) with 10 page parameters"),
          std::string("stream type 1 (normal)"), written,
          std::string("[ok]     step 1 (line 6): snapshot question-1: 01-question-1.png"),
          std::string("[ok]     step 3 (line 10): expect part TAreaCurrentQuestion \"#  1 of 15 \""),
          std::string("[ok]     step 4 (line 11): expect part TAreaCurrentQuestion \"# Unanswered:  15\""),
          std::string("[ok]     step 6 (line 13): snapshot two-seconds-later: 06-two-seconds-later.png"),
          std::string("[ok]     browser memory after NPP_Destroy: 0 blocks"),
          std::string("[ok]     unload")}) {
      // Each line is searched for anywhere in the report, so the order of the lines is not
      // checked.
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    EXPECT_EQ(report.find("[failed]"), std::string::npos) << report;
    // The sample's script looked at question 1, a picture per step.
    EXPECT_TRUE(std::filesystem::exists(out / "report.txt"));
    EXPECT_TRUE(std::filesystem::exists(out / "01-question-1.png"));
    EXPECT_TRUE(std::filesystem::exists(out / "06-two-seconds-later.png"));
    std::filesystem::remove_all(out);
    // Nothing the run left behind (a per-thread object with a destructor,
    // say) keeps the library in the process after its unload.
    void* still = dlopen(NPOVEQ_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the library stayed loaded after its unload";
    if (still != nullptr) dlclose(still);
  });
}

TEST(PluginLibraryTest, AProcessThatExitsWithTheLibraryLoadedEndsCleanly) {
  // A browser may exit without unloading the plug-in: the library then
  // detaches after the process's exit handlers. Whether the text views and
  // the sockets were started or not, the process ends without a fault or a
  // leak (the child runs under the sanitizers as the tests do).
  struct Case {
    const char* what;
    bool playSample;
  };
  for (const Case& c : {Case{"started only", false}, Case{"after the sample's play", true}}) {
    SCOPED_TRACE(c.what);
    RunInFreshProcess([&c] {
      // Held to the end: no unload of the library lets it go.
      ASSERT_NE(dlopen(NPOVEQ_PLUGIN_PATH, RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
      if (!c.playSample) {
        Browser browser;
        LoadedPlugin plugin(browser);
        ASSERT_EQ(plugin.Start(), NPERR_NO_ERROR);
        NPP_t record{};
        ASSERT_EQ(plugin.New(record), NPERR_NO_ERROR);
        EXPECT_EQ(plugin.funcs.destroy(&record, nullptr), NPERR_NO_ERROR);
        // The browser's own shutdown leaves the last one to the detach.
        EXPECT_EQ(plugin.library->Shutdown(), NPERR_NO_ERROR);
        // Returns with the library still loaded; the child's exit is what this case checks.
        return;
      }
      std::filesystem::path out =
          std::filesystem::temp_directory_path() / ("npoveq-exit-" + std::to_string(getpid()));
      StandInOptions options;
      options.pluginPath = NPOVEQ_PLUGIN_PATH;
      options.outDir = out.string();
      std::ostringstream text;
      std::ostringstream errors;
      EXPECT_EQ(RunStandIn(options, text, errors), 0) << text.str() << errors.str();
      std::filesystem::remove_all(out);
    });
  }
}

TEST(PluginLibraryTest, TheStandInStartsTheEquationEngineWithOrWithoutTheDataFiles) {
  namespace fs = std::filesystem;
  // The built data files are taken from beside the built plug-in.
  const fs::path built = fs::path(NPOVEQ_PLUGIN_PATH).parent_path();
  struct Case {
    const char* what;
    bool dataFiles;
  };
  for (const Case& c : {Case{"the files beside the plug-in", true}, Case{"only its resource file", false}}) {
    SCOPED_TRACE(c.what);
    RunInFreshProcess([&] {
      const fs::path root = fs::temp_directory_path() / ("npoveq-eqdata-" + std::to_string(getpid()));
      // Clears anything left under this path by an earlier process that had the same pid.
      fs::remove_all(root);
      // A layer root of its own, so the log is this run's alone.
      setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
      const fs::path plugin = root / "plugin";
      fs::create_directories(plugin);
      fs::copy_file(NPOVEQ_PLUGIN_PATH, plugin / fs::path(NPOVEQ_PLUGIN_PATH).filename());
      // The resource file and the sample are copied in both cases; only the three engine files are
      // left out in the second case.
      fs::copy_file(built / "npoveqplugin.dat", plugin / "npoveqplugin.dat");
      fs::copy_file(NPOVEQ_SAMPLE_FILE, plugin / "sample.tst");
      if (c.dataFiles) {
        for (const char* name : {"eqfonts.win", "text.exp", "eval.exp"})
          fs::copy_file(built / name, plugin / name);
      }
      StandInOptions options;
      options.pluginPath = (plugin / fs::path(NPOVEQ_PLUGIN_PATH).filename()).string();
      options.outDir = (root / "out").string();
      std::ostringstream text;
      std::ostringstream errors;
      EXPECT_EQ(RunStandIn(options, text, errors), 0) << text.str() << errors.str();
      // The log is read from under the XDG_DATA_HOME set above.
      std::ifstream logFile(root / "data" / "npoveq-win32" / "c" / "npoveqplugin.log", std::ios::binary);
      const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
      EXPECT_EQ(log.find("equation engine cannot start"), std::string::npos) << log;
      // Either way the sample's equations lay out and question 1 is shown.
      EXPECT_NE(text.str().find("[ok]     step 6 (line 13): snapshot two-seconds-later"), std::string::npos)
          << text.str();
      EXPECT_EQ(text.str().find("[failed]"), std::string::npos) << text.str();
      fs::remove_all(root);
    });
  }
}

}  // namespace
}  // namespace npoveq::npapi
