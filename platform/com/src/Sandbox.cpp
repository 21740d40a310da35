// The sandbox root and the browser installation inside it.
#include "com/Sandbox.h"

#include "ComInternals.h"

#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinReg.h"
#include "win32/testing/LayerTesting.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace npoveq::com {
namespace {

namespace fs = std::filesystem;

// The real path of path, or of its nearest existing ancestor with the rest
// appended, so a file yet to be made is judged by the folder it would go in.
std::string Resolved(const std::string& path) {
  // Every failure from the filesystem calls gives an empty string, which IsInsideFolder treats as
  // outside any folder.
  std::error_code code;
  fs::path absolute = fs::absolute(path, code);
  if (code) return {};
  absolute = absolute.lexically_normal();
  fs::path existing = absolute;
  fs::path rest;
  // Walks up until an ancestor exists, collecting the missing names in rest; for /root/a/new/file
  // where only /root/a exists, existing stops at /root/a and rest holds new and file.
  while (!existing.empty() && !fs::exists(existing, code)) {
    rest = existing.filename() / rest;
    if (existing == existing.parent_path()) break;
    existing = existing.parent_path();
  }
  // Canonicalizing only the existing part resolves its symbolic links, so a link inside the
  // sandbox that points out of it is judged by its target.
  fs::path canonical = fs::canonical(existing, code);
  if (code) return {};
  return (rest.empty() ? canonical : (canonical / rest).lexically_normal()).string();
}

// A program folder without its trailing backslash, then ';', as the
// installers of both browsers write "Path".
std::u16string AppPath(std::u16string_view folder) {
  std::u16string path(folder);
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  return path + u";";
}

}  // namespace

bool SetSandboxRoot(const std::string& root, std::string* error) {
  std::error_code code;
  // The root is made before canonical is called, since canonical fails on a path that does not
  // exist; the canonical form is what later containment checks compare against.
  fs::create_directories(root, code);
  fs::path real = code ? fs::path() : fs::canonical(root, code);
  if (code || real.empty()) {
    if (error != nullptr) *error = "cannot make the sandbox root " + root + ": " + code.message();
    return false;
  }
  win32::PathConfig config;
  config.root = real.string();
  config.windowsDirectory = (real / "c" / "windows").string();
  config.tempDirectory = (real / "c" / "windows" / "temp").string();
  win32::SetPathConfig(config);
  win32::testing::SetRegistryRoot((real / "registry").string());
  std::vector<std::string> folders = {config.windowsDirectory, config.tempDirectory,
                                      (real / "registry").string()};
  for (std::u16string_view folder : {kIEPluginFolder, kNetscapePluginFolder, kCacheFolder})
    folders.push_back(win32::NativePath(folder));
  // Stops at the first folder that cannot be made; create_directories reports no error for folders
  // that already exist.
  for (const std::string& folder : folders) {
    fs::create_directories(folder, code);
    if (code) {
      if (error != nullptr) *error = "cannot make " + folder + ": " + code.message();
      return false;
    }
  }
  return true;
}

std::string SandboxRoot() { return Resolved(win32::GetPathConfig().root); }

std::string ResolvedPath(const std::string& nativePath) { return Resolved(nativePath); }

bool IsInsideFolder(const std::string& nativePath, const std::string& folderPath) {
  std::string folder = Resolved(folderPath);
  std::string path = Resolved(nativePath);
  if (folder.empty() || path.empty()) return false;
  if (folder.back() != '/') folder += '/';
  // The added slash and the strict length test make /s/a inside /s, while neither /s itself nor
  // /sx counts.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

bool IsInsideSandbox(const std::string& nativePath) {
  return IsInsideFolder(nativePath, win32::GetPathConfig().root);
}

std::string SandboxPath(std::u16string_view windowsPath) {
  // Only full paths are accepted: a drive letter, a colon and a slash of either kind, or a native
  // path starting with /; a relative path or C:x gives empty.
  bool drive = windowsPath.size() >= 3 && windowsPath[1] == u':' &&
               (windowsPath[2] == u'\\' || windowsPath[2] == u'/');
  bool native = !windowsPath.empty() && windowsPath[0] == u'/';
  if (!drive && !native) return {};
  std::string path = win32::NativePath(windowsPath);
  // Empty when the mapped path resolves outside the sandbox root, for example through .. segments
  // or a symbolic link.
  return IsInsideSandbox(path) ? path : std::string();
}

HMODULE SafeLoadLibrary(std::u16string_view fileName, UINT errorMode) {
  std::string native = SandboxPath(fileName);
  if (native.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The caller's error mode applies only around LoadLibraryW; saving the last error before
  // restoring the old mode lets the caller read LoadLibraryW's error.
  UINT before = SetErrorMode(errorMode);
  HMODULE module = LoadLibraryW(win32::FromUtf8(native).c_str());
  DWORD error = GetLastError();
  SetErrorMode(before);
  SetLastError(error);
  return module;
}

std::string PlaceLibrary(const std::string& builtPath, std::u16string_view windowsPath, std::string* error) {
  std::string target = SandboxPath(windowsPath);
  if (target.empty()) {
    if (error != nullptr) *error = win32::ToUtf8(windowsPath) + " is not a full path inside the sandbox";
    return {};
  }
  std::error_code code;
  // Missing parent folders are made first; a failure there skips the copy and is reported with the
  // same message. An existing target is overwritten.
  fs::create_directories(fs::path(target).parent_path(), code);
  if (!code) fs::copy_file(builtPath, target, fs::copy_options::overwrite_existing, code);
  if (code) {
    if (error != nullptr) *error = "cannot copy " + builtPath + " to " + target + ": " + code.message();
    return {};
  }
  return target;
}

bool WriteBrowserKeys(const BrowserInstallation& installation) {
  const std::u16string appPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  // ok collects with &= so every key is still written after an earlier failure, and the result is
  // false when any write failed.
  bool ok = true;
  if (installation.internetExplorer) {
    ok &= SetRegistryString(HKEY_LOCAL_MACHINE, appPaths + u"IEXPLORE.EXE", u"Path", AppPath(kIEFolder));
    ok &= SetRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Explorer", u"Version",
                            installation.ieVersion);
  }
  if (installation.netscape) {
    ok &=
        SetRegistryString(HKEY_LOCAL_MACHINE, appPaths + u"Netscape.exe", u"Path", AppPath(kNetscapeFolder));
  }
  return ok;
}

}  // namespace npoveq::com
