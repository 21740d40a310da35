// Process start-up and shutdown, and the product fonts.
#include "shell/PluginStartup.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "algo/Random.h"
#include "shell/DateTimeText.h"
#include "shell/MemoryReserve.h"
#include "shell/MessageBoxes.h"
#include "shell/PathString.h"
#include "shell/PluginDirectories.h"
#include "shell/ToolkitGlue.h"
#include "toolkit/Toolkit.h"
#include "win32/WinBase.h"
#include "win32/WinSock.h"
#include "win32/WinUser.h"

#ifndef WM_FONTCHANGE
#define WM_FONTCHANGE 0x001D
#endif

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
      std::fprintf(stderr, "npoveqplugin: font files cannot be registered: AddFontResourceA is not available\n");
    }
    return found;
  }();
  return procedure;
}

// Steps whose subsystems have not landed yet, reported once per process.
void ReportStepsNotAvailable() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr,
               "npoveqplugin: start-up: not available yet: the store environment, picture formats, both engines"
               " (LorimInit) and the plot text hook; shutdown: the equation export tables, text views and"
               " LorimShutdown\n");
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
      "The following fonts have not been installed properly:\n\n%s\nTo correct this problem, restart the computer, "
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
  // TODO(model, equation and plot issues): the store environment, the picture
  // formats, LorimInit with the global callback and the plot text hook, in
  // that order, go here.
  ReportStepsNotAvailable();
  algo::SkipRandom(static_cast<int>(CurrentTicks() & 0x3FF));
  std::srand(CurrentTicks() & 0x3FF);
  // A failed start is found out when the network code connects.
  WSADATA data{};
  WSAStartup(0x0101, &data);
  return 0;
}

int PluginShutdown() {
  // TODO(equation issue): FreeExportTables first.
  WSACleanup();
  // TODO(delivery issue): TextViewShutdown.
  ToolkitShutdown();
  // TODO(equation issue): LorimShutdown.
  DestroyMemoryReserve();
  return 0;
}

}  // namespace npoveq::shell
