// The plug-in and temporary directories and their start-up checks.
#include "base/PluginDirectories.h"

#include <string>

#include "base/MessageBoxes.h"
#include "win32/Windows.h"

namespace npoveq::shell {
namespace {

// Longest Windows directory the checks accept.
constexpr UINT kLongestWindowsDirectory = 254;

// The temporary directory stays empty until CheckTempDirectory runs.
std::string pluginDirectory;
std::string tempDirectory;

// This uses the ANSI code page into a 1024-byte buffer. Any conversion failure, including a text
// too long for the buffer, gives an empty string.
std::string Narrow(const char16_t* wide) {
  char text[1024];
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr) == 0)
    return std::string();
  return text;
}

std::u16string Widen(const std::string& text) {
  char16_t wide[1024];
  if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 1024) == 0) return std::u16string();
  return wide;
}

// The Windows directory, or empty (after the error box) when it cannot be had.
std::string WindowsDirectory() {
  char16_t buffer[kLongestWindowsDirectory + 2] = {};
  // When the buffer is too small, the call returns the size it needs, which is above the accepted
  // limit. That case is rejected along with the zero that signals failure.
  UINT length = GetWindowsDirectoryW(buffer, kLongestWindowsDirectory + 1);
  if (length == 0 || length > kLongestWindowsDirectory) {
    ReportError("GetWindowsDirectory() Failed.");
    return std::string();
  }
  return Narrow(buffer);
}

std::string EnvironmentValue(const char16_t* name) {
  char16_t buffer[1024] = {};
  DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
  // A return of 1024 or more is the size a value too long for the buffer would need, so such a
  // value counts as unset.
  if (length == 0 || length >= 1024) return std::string();
  return Narrow(buffer);
}

enum class DirectoryState { Good, Missing, NotDirectory, ReadOnly };

// Existence is tested first with a search, then the attributes decide between not a directory,
// read-only and good.
DirectoryState TestDirectory(const std::string& path) {
  std::u16string wide = Widen(path);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return DirectoryState::Missing;
  FindClose(search);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return DirectoryState::NotDirectory;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return DirectoryState::ReadOnly;
  return DirectoryState::Good;
}

// Shows the complaint for a bad directory; true when there was one.
bool ComplainAbout(const std::string& path, const char* missing, const char* notDirectory,
                   const char* readOnly) {
  switch (TestDirectory(path)) {
    case DirectoryState::Good:
      return false;
    case DirectoryState::Missing:
      ReportError(missing, path.c_str());
      return true;
    case DirectoryState::NotDirectory:
      ReportError(notDirectory, path.c_str());
      return true;
    case DirectoryState::ReadOnly:
      ReportError(readOnly, path.c_str());
      return true;
  }
  // This is reached only for a value outside the four states.
  return true;
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// A null directory counts as empty, and a null or empty name returns the directory as it is. A
// backslash is added only between a non-empty directory that lacks a trailing separator and the
// name. So ("C:\tmp", "a.pov") gives "C:\tmp\a.pov", and ("", "a") gives "a".
std::string Join(const char* directory, const char* name) {
  std::string path = directory != nullptr ? directory : "";
  if (name == nullptr || *name == '\0') return path;
  if (!path.empty() && !EndsWithSeparator(path)) path += '\\';
  path += name;
  return path;
}

}  // namespace

void SetPluginDirectory(const char* directory) { pluginDirectory = directory != nullptr ? directory : ""; }

const char* PluginDirectory() { return pluginDirectory.c_str(); }

const char* TempDirectory() { return tempDirectory.c_str(); }

// The plug-in directory is set first because both checks fall back to it.
void InitDirectories(const char* directory) {
  SetPluginDirectory(directory);
  CheckPreferencesDirectory();
  CheckTempDirectory();
}

// This only reports a bad directory and keeps nothing.
void CheckPreferencesDirectory() {
  std::string candidate = WindowsDirectory();
  if (candidate.empty()) candidate = pluginDirectory;
  ComplainAbout(candidate, "The preferences directory %s\ndoes not exist.",
                "The preferences directory %s\nis not a directory.",
                "The preferences directory %s\ndoes not have write access.");
}

// The candidates in order are TMP, TEMP, the Windows directory, then the plug-in directory. A bad
// candidate is replaced by the plug-in directory, which is not tested itself.
void CheckTempDirectory() {
  std::string candidate = EnvironmentValue(u"TMP");
  if (candidate.empty()) candidate = EnvironmentValue(u"TEMP");
  if (candidate.empty()) candidate = WindowsDirectory();
  if (candidate.empty()) candidate = pluginDirectory;
  bool bad = ComplainAbout(candidate, "The temporary directory %s\ndoes not exist.",
                           "The temporary directory %s\nis not a directory.",
                           "The temporary directory %s\ndoes not have write access.");
  tempDirectory = bad ? pluginDirectory : candidate;
}

PathString PluginDirPath(const char* name) { return PathString(Join(pluginDirectory.c_str(), name).c_str()); }

PathString TempDirPath(const char* name) { return PathString(Join(tempDirectory.c_str(), name).c_str()); }

PathString MakeFilePath(const char* directory, const char* name) {
  return PathString(Join(directory, name).c_str());
}

// Unlike MakeFilePath, a trailing backslash is ensured unless the path is empty.
PathString MakeDirectoryPath(const char* directory, const char* name) {
  std::string path = Join(directory, name);
  if (!path.empty() && !EndsWithSeparator(path)) path += '\\';
  return PathString(path.c_str());
}

}  // namespace npoveq::shell
