// The process start-up and shutdown that the first NP_Initialize and the
// last NP_Shutdown run: everything shared by all instances comes up here in
// a fixed order and goes down in its own order, and the product fonts are
// registered and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::shell {

/// The product's display name, "Orvanta Plugin".
const char* PluginDisplayName();

/// Brings up what the process needs: 0, or 5 when less than 3 MB can be
/// allocated (then only the toolkit's error module and the memory reserve
/// are in place).
int PluginStartup();
/// Takes down what PluginStartup brought up, the memory reserve last: 0.
int PluginShutdown();

/// One product font: its file base name (".otf" follows), display name,
/// face name, install status (4 once the file was handed to the system)
/// and registered flag (kept 0).
struct PluginFont {
  const char* fileName;
  const char* displayName;
  const char* faceName;
  std::int16_t installStatus;
  std::uint8_t registered;
};
/// The four product fonts, regular, bold, italic, bold italic.
PluginFont* PluginFonts();

/// The font directory: the plug-in directory and a separator.
void SetFontDirectory();
const char* FontDirectory();
/// Registers the four font files and checks the system's faces for the
/// family: when it is missing, a box, log lines and a second registration.
/// 1, always.
int CheckPluginFonts();
/// The same check against a given list of face names.
int CheckPluginFonts(const std::vector<std::string>& faceNames);
/// Hands each font file to the system's font table and announces the
/// change to all top-level windows.
void InstallPluginFonts(PluginFont* fonts);
/// Whether the Win32 layer can take font files (AddFontResourceA).
bool CanRegisterFontFiles();

}  // namespace npoveq::shell
