// The sandbox: one configurable root that holds drive C:, the Windows and
// temporary folders, the registry file, both browsers' plug-in folders and
// the download cache. A host (the container stand-in, a test) chooses the
// root once; every later path and registry call of the Win32 layer lands
// inside it, and COM loads servers only from inside it.
//
// Layout under the root (Windows path -> native path):
//   C:\                          <root>/c
//   C:\WINDOWS\                  <root>/c/windows        (GetWindowsDirectory)
//   C:\WINDOWS\TEMP\             <root>/c/windows/temp   (GetTempPath)
//   kIEPluginFolder, kNetscapePluginFolder, kCacheFolder (below)
//   the registry file            <root>/registry/registry.dat
#pragma once

#include "win32/WinBase.h"
#include "win32/WinTypes.h"

#include <string>
#include <string_view>

namespace npoveq::com {

/// The folders a browser installation has, as Windows paths with a
/// trailing backslash.
inline constexpr std::u16string_view kIEFolder = u"C:\\Program Files\\Internet Explorer\\";
inline constexpr std::u16string_view kIEPluginFolder = u"C:\\Program Files\\Internet Explorer\\Plugins\\";
inline constexpr std::u16string_view kNetscapeFolder =
    u"C:\\Program Files\\Netscape\\Communicator\\Program\\";
inline constexpr std::u16string_view kNetscapePluginFolder =
    u"C:\\Program Files\\Netscape\\Communicator\\Program\\Plugins\\";
inline constexpr std::u16string_view kCacheFolder = u"C:\\WINDOWS\\Temporary Internet Files\\";

/// Makes root the sandbox: sets the Win32 layer's path map (root, Windows
/// and temporary folders) and registry directory, and makes the folders
/// above. False, with error set, when root or a folder cannot be made.
bool SetSandboxRoot(const std::string& root, std::string* error = nullptr);

/// The sandbox root with symbolic links resolved: the path map's root (the
/// layer's default root until SetSandboxRoot).
std::string SandboxRoot();

/// True when nativePath lies strictly inside the sandbox root once
/// symbolic links and ".." are resolved (for a path that does not exist
/// yet, its nearest existing folder decides).
bool IsInsideSandbox(const std::string& nativePath);

/// The real path of nativePath: symbolic links and ".." resolved (for a
/// path that does not exist yet, through its nearest existing folder);
/// empty when it cannot be had.
std::string ResolvedPath(const std::string& nativePath);

/// True when nativePath lies strictly inside the folder folderPath once
/// both are resolved as ResolvedPath does.
bool IsInsideFolder(const std::string& nativePath, const std::string& folderPath);

/// The native path of windowsPath when it is a full path ("C:\...", or a
/// native absolute path) inside the sandbox; empty for a bare name, a
/// relative path or one outside.
std::string SandboxPath(std::u16string_view windowsPath);

/// Loads a library as the class library's SafeLoadLibrary does, for the
/// servers and plug-ins a host is told of: only a full path inside the
/// sandbox loads. A bare name (which the platform would look for along its
/// search path) or a path outside is refused: null, with last error
/// ERROR_ACCESS_DENIED; a library that does not load gives null with
/// ERROR_MOD_NOT_FOUND. errorMode is the error mode (SetErrorMode) in force
/// during the load, the one before is restored after it.
HMODULE SafeLoadLibrary(std::u16string_view fileName, UINT errorMode = SEM_NOOPENFILEERRORBOX);

/// Copies the library at builtPath into the sandbox as windowsPath (for
/// example kIEPluginFolder + "npoveqplugin.dll"), making its folders.
/// Answers the native path, or empty with error set.
std::string PlaceLibrary(const std::string& builtPath, std::u16string_view windowsPath, std::string* error);

/// What a browser installation leaves in the registry.
struct BrowserInstallation {
  bool internetExplorer = true;
  bool netscape = true;
  std::u16string ieVersion = u"6.0.2800.1106";
};

/// Writes the keys of installation under HKEY_LOCAL_MACHINE: for each
/// browser the "Path" of its program folder and a ';' under the App Paths
/// key of "IEXPLORE.EXE" or "Netscape.exe", and the Internet Explorer
/// "Version". False when a key cannot be written.
bool WriteBrowserKeys(const BrowserInstallation& installation);

}  // namespace npoveq::com
