// Settings of the Win32 layer that a host (or a test) chooses: where the
// Windows locations live on this machine, and what the system is told about
// its version and language.
//
// Path map: a Windows path "X:\a\b" names <root>/x/a/b; backslashes become
// slashes; a native absolute path is used as it is; a relative path is taken
// from the current directory. The Windows directory and the temporary
// directory are directories of their own (defaults below) and are made on
// first use, and so is a drive's folder. Existing files and directories are
// found without regard to case.
#pragma once

#include "win32/WinTypes.h"

#include <string>
#include <string_view>

namespace npoveq::win32 {

struct PathConfig {
  /// Root of the drive map; default $XDG_DATA_HOME/npoveq-win32 (or
  /// ~/.local/share/npoveq-win32).
  std::string root;
  /// What GetWindowsDirectoryW reports; default <root>/c/windows.
  std::string windowsDirectory;
  /// What GetTempPathW reports; default $XDG_CACHE_HOME/npoveq-win32/temp
  /// (or ~/.cache/npoveq-win32/temp).
  std::string tempDirectory;
};

/// Replaces the path settings; empty fields take their defaults from root
/// (an empty root takes the default root).
void SetPathConfig(const PathConfig& config);
PathConfig GetPathConfig();

/// The native path of a Windows or native path (rules above). An existing
/// file or directory is found without regard to case; otherwise the
/// directory part is resolved so and the last name kept as given.
std::string NativePath(std::u16string_view path);
std::string NativePath(std::string_view utf8Path);

struct VersionConfig {
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 2600;
  DWORD platformId = 2;  ///< VER_PLATFORM_WIN32_NT
  std::u16string servicePack = u"Service Pack 3";
  LANGID systemLanguage = 0x0409;  ///< English (United States)
};

void SetVersionConfig(const VersionConfig& config);
VersionConfig GetVersionConfig();

/// The module that holds an address (for a library, its own instance
/// handle), found with dladdr; null when no loaded object holds it.
HMODULE ModuleFromAddress(const void* address);

/// UTF-8 and UTF-16 conversions for the layer's own use (unpaired
/// surrogates and bad bytes become U+FFFD).
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace npoveq::win32
