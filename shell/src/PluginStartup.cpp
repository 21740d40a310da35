// Process start-up and shutdown, and the product fonts.
#include "shell/PluginStartup.h"

#include <strings.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <string>

#include "algo/CalcMessages.h"
#include "algo/Random.h"
#include "base/DateTimeText.h"
#include "base/MemoryReserve.h"
#include "base/MessageBoxes.h"
#include "base/PathString.h"
#include "base/PluginDirectories.h"
#include "base/PluginMemory.h"
#include "base/UnicodeString.h"
#include "equation/EquationEngine.h"
#include "model/MEnvironment.h"
#include "model/PictureFormats.h"
#include "plot/PlotAxis.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimObjects.h"
#include "shell/BusyWindowStepTop.h"
#include "shell/DeliveryHooks.h"
#include "shell/LorimStartup.h"
#include "shell/ToolkitGlue.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "textservices/EquationExporter.h"
#include "textservices/ExportTable.h"
#include "textservices/ImportFilters.h"
#include "textservices/VariableContext.h"
#include "toolkit/Toolkit.h"
#include "win32/WinBase.h"
#include "win32/WinSock.h"
#include "win32/WinUser.h"

namespace npoveq::shell {
namespace {

constexpr std::int16_t kFontHandedToSystem = 4;

PluginFont fonts[4] = {
    {"orvantarg", "Orvanta Regular", "Orvanta", 0, 0},
    {"orvantabd", "Orvanta Bold", "Orvanta", 0, 0},
    {"orvantait", "Orvanta Italic", "Orvanta", 0, 0},
    {"orvantabdit", "Orvanta Bold Italic", "Orvanta", 0, 0},
};

std::string fontDirectory;

using AddFontResourceProc = int(WINAPI*)(LPCSTR fileName);

// Looked up by name at first use: a layer without font files leaves the
// registration out, and says so once.
AddFontResourceProc FontRegistration() {
  static AddFontResourceProc procedure = [] {
    HMODULE gdi = GetModuleHandleW(u"gdi32");
    auto found = reinterpret_cast<AddFontResourceProc>(
        gdi != nullptr ? reinterpret_cast<void*>(GetProcAddress(gdi, "AddFontResourceA")) : nullptr);
    if (found == nullptr) {
      std::fprintf(stderr,
                   "npoveqplugin: font files cannot be registered: AddFontResourceA is not available\n");
    }
    return found;
  }();
  return procedure;
}

// Plot texts take the values of the current variant's variables; a text
// without a current variant stays as written.
void SubstitutePlotText(UnicodeString& text) { equation::SubstituteCurrentVariables(text); }

void LogStoreFailure(std::int16_t code, const char* message, const std::source_location& where) {
  LogMessage("store failure %d (%s) with no failure frame at %s:%u\n", code, message ? message : "no message",
             where.file_name(), static_cast<unsigned>(where.line()));
}

void LogEngineLine(const char* line) { LogMessage("%s\n", line); }

// The evaluator's messages are the student's to see: the plug-in's error box.
void ShowCalcMessage(const char* text) { ReportError("%s", text); }

// The engine's blocks come from the memory layer, so they share its
// reserve and recovery.
constexpr richtext::EngineAllocator kEngineAllocator{PluginAlloc, PluginRealloc, PluginFree};

// The store's blocks come from the memory layer too. The allocator stays
// installed for the whole process (shutdown leaves it), and frees and
// resizes go by the block's owner: a block made before start-up goes back to
// the C library, a plug-in block to the heap, whenever either is freed. Once
// the heap is released at exit new blocks come from the C library again.
void* StoreAllocate(std::size_t size) { return PluginHeapReleased() ? std::malloc(size) : PluginAlloc(size); }

void* StoreResize(void* block, std::size_t size) {
  if (block == nullptr) return StoreAllocate(size);
  return IsPluginBlock(block) ? PluginRealloc(block, size) : std::realloc(block, size);
}

void StoreRelease(void* block) {
  if (IsPluginBlock(block)) {
    PluginFree(block);
  } else {
    std::free(block);
  }
}

constexpr store::ArxAllocator kStoreAllocator{StoreAllocate, StoreResize, StoreRelease};

// The evaluator's, the store's and the text engine's hooks into the shell:
// calculation messages go to the error box, failures and log lines to the
// plug-in's log, and the store's low-memory callback runs the memory
// layer's recovery; the export entry point makes the equation exporters, the
// import entry point and the clipboard the application's filters. The engine's allocator is
// set before anything can start the engine, and its layers before lmInit;
// every equation control then gets its instance record.
void InstallSubsystemHooks() {
  algo::SetCalcMessageReporter(ShowCalcMessage);
  store::ArxSetUnframedFailureReporter(LogStoreFailure);
  store::ArxSetLowMemoryHandler(RecoverMemory);
  richtext::SetLogSink(LogEngineLine);
  equation::InstallEquationEngine();
  richtext::InstallEngineAllocator(&kEngineAllocator);
  store::ArxInstallAllocator(&kStoreAllocator);
  richtext::objects::InstallEngineLayers();
  equation::InstallEquationExporters();
  equation::InstallImportFilters();
  // Text of the system code page converts as the engine converts it.
  const CodePageConversions codePages{lmUnicodeToSystemCodePage, lmUnicodeFromSystemCodePage};
  InstallCodePageConversions(&codePages);
}

// The model's store environment, made by the first start-up and kept for
// the life of the process (shutdown leaves it: the store's classes stay
// registered). The model cannot reach the delivery, so the busy window's
// step is handed in here.
void StartStoreEnvironment() {
  static model::MEnvironment* environment = nullptr;
  if (environment) return;
  environment = new model::MEnvironment(BusyWindowStepTop);
  environment->ServiceOnce(true);
}

// Undone after the engines are shut down and before the reserve goes, so
// nothing reaches the log or the memory layer of a stopped plug-in.
// The store's allocator stays: store blocks may outlive the plug-in's run.
void RemoveSubsystemHooks() {
  equation::RemoveImportFilters();
  equation::RemoveEquationExporters();
  InstallCodePageConversions(nullptr);
  richtext::InstallEngineAllocator(nullptr);
  richtext::SetLogSink(nullptr);
  store::ArxSetLowMemoryHandler(nullptr);
  store::ArxSetUnframedFailureReporter(nullptr);
  algo::SetCalcMessageReporter(nullptr);
}

}  // namespace

const char* PluginDisplayName() { return "Orvanta Plugin"; }

PluginFont* PluginFonts() { return fonts; }

void SetFontDirectory() { fontDirectory = MakeDirectoryPath(PluginDirectory(), "").SystemText(); }

const char* FontDirectory() { return fontDirectory.c_str(); }

bool CanRegisterFontFiles() { return FontRegistration() != nullptr; }

void InstallPluginFonts(PluginFont* table) {
  AddFontResourceProc addFontResource = FontRegistration();
  for (int i = 0; i < 4; ++i) {
    if (addFontResource != nullptr) {
      std::string path = fontDirectory + table[i].fileName + ".otf";
      addFontResource(path.c_str());
      table[i].installStatus = kFontHandedToSystem;
    }
    SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  }
}

int CheckPluginFonts() { return CheckPluginFonts(toolkit::FontFaceNames()); }

int CheckPluginFonts(const std::vector<std::string>& faceNames) {
  SetFontDirectory();
  InstallPluginFonts(fonts);
  bool found[4] = {};
  for (const std::string& face : faceNames) {
    for (int i = 0; i < 4; ++i) {
      if (face.size() == std::strlen(fonts[i].faceName) && strcasecmp(face.c_str(), fonts[i].faceName) == 0)
        found[i] = true;
    }
  }
  // The four entries name one family: the first stands for all.
  std::string missing = found[0] ? "" : std::string(fonts[0].faceName) + "\n";
  if (missing.empty()) return 1;
  ReportError(
      "The following fonts have not been installed properly:\n\n%s\nTo correct this problem, restart the "
      "computer, "
      "login with administrative rights and relaunch %s immediately.",
      missing.c_str(), PluginDisplayName());
  LogMessage("The following fonts have not been installed properly:\n\n%s\n\n", missing.c_str());
  for (const PluginFont& font : fonts) {
    LogMessage("%s: S_FontStatus = %d, S_bFontRegisterd = %d\n", font.displayName, font.installStatus,
               font.registered);
  }
  InstallPluginFonts(fonts);
  return 1;
}

int PluginStartup() {
  toolkit::InitErrorModule();
  CreateMemoryReserve();
  if (!MemoryReserveCanAllocate(kStartupMemoryTest)) return 5;
  ToolkitStartup(kToolkitModuleName);
  InitDirectories(toolkit::HomeDirectory().c_str());
  CheckPluginFonts();
  InstallSubsystemHooks();
  StartStoreEnvironment();
  model::RegisterPictureFormats();
  // The start-up carries on whatever the engines' start answers.
  LorimInit(global_callback);
  plot::SetPlotTextHook(SubstitutePlotText);
  algo::SkipRandom(static_cast<int>(CurrentTicks() & 0x3FF));
  std::srand(CurrentTicks() & 0x3FF);
  // A failed start is found out when the network code connects.
  WSADATA data{};
  WSAStartup(0x0101, &data);
  return 0;
}

int PluginShutdown() {
  plot::SetPlotTextHook(nullptr);
  equation::FreeExportTables();
  WSACleanup();
  // The text views go while the toolkit and the engine they draw with
  // still run.
  if (TextViewShutdownHook textViewShutdown = GetTextViewShutdownHook()) textViewShutdown();
  ToolkitShutdown();
  LorimShutdown();
  RemoveSubsystemHooks();
  DestroyMemoryReserve();
  return 0;
}

}  // namespace npoveq::shell
