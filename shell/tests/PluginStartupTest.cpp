// Process start-up and shutdown: the memory test, the order of what comes
// up and goes down, and the product font check with its box and log lines.
#include "shell/PluginStartup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "MemoryReserveInt.h"
#include "algo/CalcMessages.h"
#include "algo/Random.h"
#include "base/MemoryReserve.h"
#include "base/MessageBoxes.h"
#include "base/PluginDirectories.h"
#include "base/PluginMemory.h"
#include "base/UnicodeString.h"
#include "equation/EquationEngine.h"
#include "faultsim/FaultSim.h"
#include "model/MCalcVariant.h"
#include "npapi/testing/FreshProcess.h"
#include "plot/PlotAxis.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimWindows.h"
#include "shell/DeliveryHooks.h"
#include "shell/LorimStartup.h"
#include "shell/ToolkitGlue.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "textservices/ExportTable.h"
#include "textservices/VariableContext.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "win32/LayerConfig.h"
#include "win32/WinSock.h"
#include "win32/WinUser.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

namespace fs = std::filesystem;
using npapi::testing::RunInFreshProcess;

constexpr char kFontBox[] =
    "The following fonts have not been installed properly:\n\nOrvanta\n\nTo correct this problem, restart "
    "the "
    "computer, login with administrative rights and relaunch Orvanta Plugin immediately.";

class PluginStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("startup-" + std::to_string(::getpid()));
    fs::remove_all(root);  // left by a dead process of the same id
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // In a process of its own, with the layer's paths under the test's root
  // and the toolkit's home where the plug-in's resource file lies.
  void Run(const std::function<void()>& body) {
    RunInFreshProcess([&] {
      win32::PathConfig config;
      config.root = root.string();
      win32::SetPathConfig(config);
      toolkit::SetHomeDirectory(fs::path(NPOVEQ_TOOLKIT_RESOURCE_FILE).parent_path().string());
      body();
    });
  }

  static std::string ReadLog() {
    std::ifstream file(win32::NativePath(std::string_view(LogFilePath())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& call : win32::testing::MessageBoxCalls()) texts.push_back(win32::ToUtf8(call.text));
    return texts;
  }

  fs::path root;
};

TEST_F(PluginStartupTest, LessThanThreeMegabytesStartsNothing) {
  Run([&] {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    status.ullTotalPhys = status.ullTotalVirtual = 64u << 20;
    status.ullAvailPhys = status.ullAvailVirtual = status.ullAvailPageFile = 2u << 20;
    win32::testing::SetMemoryStatus(status);
    EXPECT_EQ(PluginStartup(), 5);
    EXPECT_TRUE(toolkit::ErrorModuleStarted());
    EXPECT_EQ(toolkit::ModuleStartCount(), 0);
    EXPECT_EQ(ToolkitResourceOpens(), 0);
    EXPECT_FALSE(toolkit::IsResourceLibraryOpen("PluginLib"));
    EXPECT_EQ(PluginFonts()[0].installStatus, 0);
    EXPECT_TRUE(BoxTexts().empty());
    // Sockets were not started.
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(InstalledCodePageConversions().toSystem, nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    DestroyMemoryReserve();
  });
}

TEST_F(PluginStartupTest, StartsAndShutsDownInOrder) {
  Run([&] {
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(toolkit::ModuleStartCount(), 1);
    EXPECT_EQ(ToolkitResourceOpens(), 1);
    EXPECT_TRUE(toolkit::IsResourceLibraryOpen("PluginLib"));
    EXPECT_EQ(toolkit::GetErrorTexts().errorTitle, u"Error");
    EXPECT_EQ(toolkit::GetErrorTexts().abortMessage, u"The operation was aborted.");
    // The plug-in directory is the toolkit's home, and fonts are looked
    // for in it.
    EXPECT_EQ(fs::path(PluginDirectory()), fs::path(toolkit::HomeDirectory()));
    EXPECT_EQ(std::string(FontDirectory()), std::string(PluginDirectory()) + "\\");
    EXPECT_NE(std::string(FontDirectory()).find(PluginDirectory()), std::string::npos);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PluginFonts()[i].installStatus, CanRegisterFontFiles() ? 4 : 0);
    // Text of the system code page converts as the engine converts it.
    EXPECT_EQ(InstalledCodePageConversions().toSystem, lmUnicodeToSystemCodePage);
    EXPECT_EQ(InstalledCodePageConversions().fromSystem, lmUnicodeFromSystemCodePage);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);

    EXPECT_EQ(PluginShutdown(), 0);
    EXPECT_EQ(toolkit::ModuleStartCount(), 0);
    EXPECT_EQ(ToolkitResourceOpens(), 0);
    EXPECT_FALSE(toolkit::IsResourceLibraryOpen("PluginLib"));
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);

    // A second start-up in the same process starts the toolkit again.
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(toolkit::ModuleStartCount(), 1);
    EXPECT_TRUE(toolkit::IsResourceLibraryOpen("PluginLib"));
    EXPECT_EQ(PluginShutdown(), 0);
  });
}

// The toolkit's native error dialogs take their texts from the resource
// file, where some differ from the toolkit's own.
TEST_F(PluginStartupTest, ErrorDialogTextsComeFromTheResourceFile) {
  Run([&] {
    ASSERT_NE(toolkit::GetErrorTexts().confirmAbortTitle, u"Confirm Abort");
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(toolkit::GetErrorTexts().confirmAbortTitle, u"Confirm Abort");
    EXPECT_EQ(toolkit::GetErrorTexts().confirmAbortMessage, u"Do you want to abort the current operation?");
    EXPECT_EQ(PluginShutdown(), 0);
  });
}

// The resource library is opened by the first start of the toolkit only
// and closed, with the toolkit's modules, by the shutdown that matches it.
TEST_F(PluginStartupTest, ToolkitResourcesOpenOnceAndCloseWithTheLastShutdown) {
  Run([&] {
    ToolkitStartup(kToolkitModuleName);
    ASSERT_TRUE(toolkit::IsResourceLibraryOpen("PluginLib"));
    std::size_t boxes = BoxTexts().size();
    // A second start finds nothing to open, wherever home is now.
    toolkit::SetHomeDirectory(root.string());
    ToolkitStartup(kToolkitModuleName);
    EXPECT_EQ(BoxTexts().size(), boxes) << "nothing was opened again";
    EXPECT_EQ(ToolkitResourceOpens(), 2);
    ToolkitShutdown();
    EXPECT_TRUE(toolkit::IsResourceLibraryOpen("PluginLib"));
    EXPECT_EQ(toolkit::ModuleStartCount(), 1);
    ToolkitShutdown();
    EXPECT_FALSE(toolkit::IsResourceLibraryOpen("PluginLib"));
    EXPECT_EQ(toolkit::ModuleStartCount(), 0);
  });
}

TEST_F(PluginStartupTest, StartUpAddsThePictureFormatsAfterTheToolkitsOwn) {
  Run([&] {
    ASSERT_EQ(PluginStartup(), 0);
    std::vector<std::string> names;
    for (const auto& format : toolkit::ImageFormats()) names.push_back(format.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ToolkitFormat", "OOFormat", "PCXFormat"}));
    // An OO picture of one unit and one band opens like any other.
    const std::uint8_t oo[] = {1, 1, 0x88, 0x3F};
    auto image = toolkit::ReadImageBuffer(oo, sizeof oo);
    ASSERT_TRUE(image) << toolkit::LastImageError();
    EXPECT_EQ(image->Depth(), 1);
    EXPECT_TRUE(image->GetBit(7, 5));
    EXPECT_EQ(PluginShutdown(), 0);
  });
}

// A reserve that notes what was still up when it was released.
bool toolkitUpAtRelease = true;
bool socketsUpAtRelease = true;
class WatchedReserve : public PluginMemoryReserve {
 public:
  ~WatchedReserve() override {
    toolkitUpAtRelease = toolkit::ModuleStartCount() != 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    socketsUpAtRelease = s != INVALID_SOCKET;
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

TEST_F(PluginStartupTest, TheReserveIsReleasedLast) {
  Run([&] {
    SetMemoryReserve(new WatchedReserve);
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(PluginShutdown(), 0);
    EXPECT_EQ(CurrentMemoryReserve(), nullptr);
    EXPECT_FALSE(toolkitUpAtRelease);
    EXPECT_FALSE(socketsUpAtRelease);
  });
}

// The store and the text engine report through the plug-in's log, and their
// memory comes from, and is recovered by, the memory layer, until shutdown.
TEST_F(PluginStartupTest, StoreAndEngineUseTheLogAndTheMemoryLayer) {
  Run([&] {
    // A store block made before start-up goes back to the C library.
    void* early = store::ArxAlloc(32);
    ASSERT_NE(early, nullptr);
    ASSERT_EQ(PluginStartup(), 0);
    void* stored = store::ArxAlloc(48);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(IsPluginBlock(stored));
    stored = store::ArxRealloc(stored, 100000);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(IsPluginBlock(stored));
    early = store::ArxRealloc(early, 64);
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(IsPluginBlock(early));
    store::ArxFree(early);
    void* block = richtext::EngineAllocate(64, true);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsPluginBlock(block));
    block = richtext::EngineResize(block, 100000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsPluginBlock(block));
    richtext::EngineFree(block);
    EXPECT_NE(richtext::InstalledMachineLayer().machineInit, nullptr);
    EXPECT_NE(richtext::InstalledObjectsLayer().setStandardProcs, nullptr);

    richtext::Log("engine: a line for the log");
    EXPECT_THROW(store::ArxFail(12, "a failure for the log"), store::ArxFailure);
    std::string log = ReadLog();
    EXPECT_NE(log.find("engine: a line for the log\n"), std::string::npos) << log;
    EXPECT_NE(log.find("store failure 12 (a failure for the log) with no failure frame at "),
              std::string::npos)
        << log;

    // The store's low-memory callback gives up the reserve, with its box.
    MemoryReserve* reserve = CurrentMemoryReserve();
    ASSERT_NE(reserve, nullptr);
    ASSERT_TRUE(reserve->HoldsBlock());
    std::uint32_t before = reserve->Size();
    std::size_t boxes = BoxTexts().size();
    bool held = store::ArxLowMemoryCallback();
    EXPECT_EQ(held, reserve->HoldsBlock());
    EXPECT_TRUE(!reserve->HoldsBlock() || reserve->Size() < before);
    EXPECT_EQ(BoxTexts().size(), boxes + 1);

    EXPECT_EQ(PluginShutdown(), 0);
    block = richtext::EngineAllocate(64, false);
    EXPECT_FALSE(IsPluginBlock(block));
    richtext::EngineFree(block);
    // The store's allocator outlives the run: its blocks still go home.
    EXPECT_TRUE(IsPluginBlock(stored));
    store::ArxFree(stored);
    EXPECT_EQ(store::ArxSetLowMemoryHandler(nullptr), nullptr);
  });
}

// The store's and the engine's allocators are built on the heap kit, which
// asks the failure countdown: each of their requests counts once, not twice.
TEST_F(PluginStartupTest, StoreAndEngineRequestsCountOnceOnThePluginHeap) {
  Run([&] {
    ASSERT_EQ(PluginStartup(), 0);
    void* stored = nullptr;
    void* block = nullptr;
    struct Step {
      const char* name;
      std::function<void()> request;
    };
    const Step steps[] = {
        {"store allocate", [&] { stored = store::ArxAlloc(48); }},
        {"store resize", [&] { stored = store::ArxRealloc(stored, 100000); }},
        {"engine allocate", [&] { block = richtext::EngineAllocate(64, true); }},
        {"engine resize", [&] { block = richtext::EngineResize(block, 100000); }},
    };
    std::size_t seen = 0;
    {
      faultsim::ScopedFailAfter countdown(1000, faultsim::FailMode::AllLater);
      for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.request();
        EXPECT_EQ(faultsim::RequestsSinceArmed(), ++seen);
      }
    }
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsPluginBlock(stored));
    EXPECT_TRUE(IsPluginBlock(block));
    store::ArxFree(stored);
    richtext::EngineFree(block);
    EXPECT_EQ(PluginShutdown(), 0);
  });
}

// The equation exporters are there while the plug-in runs; their tables
// are read on first use and freed first at shutdown, so a later run reads
// its definition files again.
TEST_F(PluginStartupTest, EquationExportRunsBetweenStartUpAndShutdown) {
  Run([&] {
    ASSERT_EQ(PluginStartup(), 0);
    const std::string pluginDirectory = PluginDirectory();
    SetPluginDirectory(root.string().c_str());
    std::ofstream(root / "text.exp", std::ios::binary) << "~template\n~expression\t[~%1]\n";
    std::ofstream(root / "eval.exp", std::ios::binary) << "~template\n~expression\t(~%1)\n";
    const equation::ExportTable* text = equation::GetTextExportTable();
    const equation::ExportTable* eval = equation::GetEvalExportTable();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(eval, nullptr);
    EXPECT_EQ(text->FindTemplateText(UnicodeString("~expression")).Length(), 5);
    EXPECT_EQ(eval->FindTemplateText(UnicodeString("~expression")).Length(), 5);

    const lm_ref document = lmNewShell(GetLorimGlobalsPtr());
    InitDirectEQRef(document);
    const uint16_t words[] = {'a', 'b'};
    lmInsert(document, words, 2, -1, 2, 0, 0);
    for (int32_t kind : {1, 7}) {
      SCOPED_TRACE(kind);
      const memory_ref block = lmAllocateNewRef(GetLorimGlobalsPtr()->mem_globals, 1, 0, 0, 0);
      EXPECT_EQ(lmExportFileFromC(document, kind, 0, 0, nullptr, 0, block), 0);
      EXPECT_GE(GetByteSize(block), 6) << "the mark and the two characters";
      DisposeMemory(block);
    }
    UnInitDirectEQRef(document);
    lmDispose(document);
    SetPluginDirectory(pluginDirectory.c_str());
    EXPECT_EQ(PluginShutdown(), 0);

    std::ofstream(root / "text.exp", std::ios::binary) << "~template\n~expression\t~%1\n";
    SetPluginDirectory(root.string().c_str());
    EXPECT_EQ(equation::GetTextExportTable()->FindTemplateText(UnicodeString("~expression")).Length(), 3)
        << "the table was freed at shutdown and is read again";
    equation::FreeExportTables();
  });
}

TEST_F(PluginStartupTest, CalculationMessagesGoToTheErrorBoxThroughTheStartUpsReporter) {
  Run([&] {
    algo::CalcMessageReporter fallback = algo::SetCalcMessageReporter(nullptr);
    ASSERT_EQ(PluginStartup(), 0);
    algo::CalcMessageReporter installed = algo::SetCalcMessageReporter(nullptr);
    EXPECT_NE(installed, fallback);
    algo::SetCalcMessageReporter(installed);
    std::size_t boxes = BoxTexts().size();
    algo::ReportCalcMessage("Attempt to divide by %d.", 0);
    ASSERT_EQ(BoxTexts().size(), boxes + 1);
    EXPECT_EQ(BoxTexts().back(), "Attempt to divide by 0.");
    EXPECT_EQ(PluginShutdown(), 0);
    EXPECT_EQ(algo::SetCalcMessageReporter(nullptr), fallback);
  });
}

TEST_F(PluginStartupTest, TheCLibraryGeneratorIsSeededByTenBitsOfTicks) {
  Run([&] {
    // 1234 ticks of 10 ms: the low ten bits are 210.
    win32::testing::UseManualClock(12345);
    ASSERT_EQ(PluginStartup(), 0);
    int first = std::rand();
    std::srand(1234 & 0x3FF);
    EXPECT_EQ(first, std::rand());
    EXPECT_EQ(PluginShutdown(), 0);
  });
}

// Start-up advances the variable generator by the low ten bits of the tick
// count. Each start runs in a child of this process, so all begin from the
// same place in the sequence, and their first values are compared.
TEST_F(PluginStartupTest, TheVariableGeneratorSkipsTenBitsOfTicks) {
  auto valuesAfterStartup = [&](std::uint64_t clockMs, std::size_t count) {
    fs::path file = root / ("random-" + std::to_string(clockMs));
    Run([&] {
      win32::testing::UseManualClock(clockMs);
      ASSERT_EQ(PluginStartup(), 0);
      std::vector<double> values;
      for (std::size_t i = 0; i < count; ++i) values.push_back(algo::NextRandom());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(values.data()),
                 static_cast<std::streamsize>(count * sizeof(double)));
      EXPECT_EQ(PluginShutdown(), 0);
    });
    std::vector<double> values(count);
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(double)));
    return values;
  };
  // Ticks are tens of milliseconds: 1024 ticks skip nothing, 1025 one step,
  // 1023 steps for 1023.
  std::vector<double> none = valuesAfterStartup(10240, 1024);
  ASSERT_EQ(none.size(), 1024u);
  EXPECT_NE(none[0], none[1]);
  EXPECT_EQ(valuesAfterStartup(10250, 1)[0], none[1]);
  EXPECT_EQ(valuesAfterStartup(10230, 1)[0], none[1023]);
}

TEST_F(PluginStartupTest, PlotTextsTakeTheCurrentVariablesBetweenStartUpAndShutdown) {
  Run([&] {
    auto stepOf = [](const char16_t* text) {
      plot::HorizontalAxis axis;
      axis.SetStepText(UnicodeString(text));
      return axis.Step();
    };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(PluginStartup(), 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("plot text hook"), std::string::npos) << log;
    EXPECT_EQ(log.find("PLOT-INLINE"), std::string::npos) << log;

    auto* made = new model::MCalcVariant();
    model::CArxCountedRef<model::MCalcVariant> variant(made);
    made->RemoveReference();
    variant->SetDefinitions(UnicodeString(u"\\v1(6,6)\\v2(3,3)"), UnicodeString(u""));
    equation::SetCurrentVariableContext(variant.Get());
    ASSERT_EQ(equation::CurrentVariableContext(), variant.Get());
    EXPECT_FLOAT_EQ(stepOf(u"\\v1"), 6.0f);
    EXPECT_FLOAT_EQ(stepOf(u"\\v2/2"), 1.5f);

    EXPECT_EQ(PluginShutdown(), 0);
    // Without the hook the reference is no number: the step falls back to 1.
    EXPECT_FLOAT_EQ(stepOf(u"\\v1"), 1.0f);
    equation::SetCurrentVariableContext(static_cast<model::MCalcVariant*>(nullptr));
  });
}

int fontChanges = 0;
LRESULT CALLBACK FontChangeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_FONTCHANGE) ++fontChanges;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A top-level window that counts the font changes broadcast to it.
void MakeFontWatcher() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FontChangeProc;
  wc.lpszClassName = u"FontWatcher";
  ASSERT_TRUE(RegisterClassW(&wc));
  ASSERT_NE(CreateWindowExW(0, u"FontWatcher", u"fonts", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  fontChanges = 0;
}

TEST_F(PluginStartupTest, AMissingFamilyIsReportedOnceWithFourLogLines) {
  Run([&] {
    SetPluginDirectory(root.string().c_str());
    ASSERT_NO_FATAL_FAILURE(MakeFontWatcher());
    EXPECT_EQ(CheckPluginFonts({"Arial", "Orvant", "Orvanta Bold", "DejaVu Sans"}), 1);
    EXPECT_EQ(fontChanges, 8) << "the four fonts are handed to the system again";
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{kFontBox});
    int status = CanRegisterFontFiles() ? 4 : 0;
    std::string expected =
        "The following fonts have not been installed properly:\n\nOrvanta\n\n\n"
        "Orvanta Regular: S_FontStatus = " +
        std::to_string(status) +
        ", S_bFontRegisterd = 0\n"
        "Orvanta Bold: S_FontStatus = " +
        std::to_string(status) +
        ", S_bFontRegisterd = 0\n"
        "Orvanta Italic: S_FontStatus = " +
        std::to_string(status) +
        ", S_bFontRegisterd = 0\n"
        "Orvanta Bold Italic: S_FontStatus = " +
        std::to_string(status) + ", S_bFontRegisterd = 0\n";
    EXPECT_EQ(ReadLog(), expected);
  });
}

TEST_F(PluginStartupTest, AFoundFamilyShowsNoBox) {
  Run([&] {
    SetPluginDirectory(root.string().c_str());
    ASSERT_NO_FATAL_FAILURE(MakeFontWatcher());
    for (const char* face : {"Orvanta", "ORVANTA", "orvanta"}) {
      SCOPED_TRACE(face);
      fontChanges = 0;
      EXPECT_EQ(CheckPluginFonts({"Arial", face}), 1);
      EXPECT_EQ(fontChanges, 4) << "one change for each font handed to the system";
    }
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(ReadLog(), "");
  });
}

// The build makes the fonts only where the font tool is installed.
#ifdef NPOVEQ_PRODUCT_FONT_DIR
TEST(ProductFontsTest, TheFourFilesNameTheFamily) {
  for (const char* name : {"orvantarg", "orvantabd", "orvantait", "orvantabdit"}) {
    SCOPED_TRACE(name);
    fs::path path = fs::path(NPOVEQ_PRODUCT_FONT_DIR) / (std::string(name) + ".otf");
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "OTTO");  // OpenType with CFF outlines
    EXPECT_NE(bytes.find("Orvanta"), std::string::npos);
    EXPECT_EQ(bytes.find("STIX-Regular"), std::string::npos);
  }
}
#endif

// The delivery's text views go down with the plug-in, while the toolkit and
// the text engine they draw with still run; without a hook the shutdown
// leaves the step out.
TEST_F(PluginStartupTest, ShutdownRunsTheTextViewHookBeforeTheToolkitAndEngineStop) {
  Run([&] {
    static int calls;
    static bool toolkitRan;
    static bool engineRan;
    calls = 0;
    ASSERT_EQ(GetTextViewShutdownHook(), nullptr);
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(PluginShutdown(), 0);

    SetTextViewShutdownHook([] {
      ++calls;
      toolkitRan = toolkit::ModuleStartCount() == 1;
      engineRan = TextEngineStarted();
    });
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(PluginShutdown(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(toolkitRan);
    EXPECT_TRUE(engineRan);

    SetTextViewShutdownHook(nullptr);
    ASSERT_EQ(PluginStartup(), 0);
    EXPECT_EQ(PluginShutdown(), 0);
    EXPECT_EQ(calls, 1);
  });
}

}  // namespace
}  // namespace npoveq::shell
