// File operations through the Win32 layer.
#include "FileOperations.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::model::files {
namespace {

// The units are copied without a terminator; c_str supplies one for the wide calls below.
std::u16string UnitsOf(const shell::PathString& path) { return std::u16string(path.Chars(), path.Length()); }

shell::PathString PathOf(const char16_t* units) {
  shell::PathString path;
  path.SetUtf16(units);
  return path;
}

}  // namespace

// The Win32 layer maps the UTF-16 path to the path it names on this machine; std::filesystem calls
// need that form.
std::string NativePathOf(const shell::PathString& path) {
  return win32::NativePath(std::u16string_view(UnitsOf(path)));
}

bool Exists(const shell::PathString& path) {
  // An empty path is answered false without asking the system.
  return !path.IsEmpty() && GetFileAttributesW(UnitsOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

CreateResult CreateExclusively(const shell::PathString& path) {
  if (path.IsEmpty()) return CreateResult::Failed;
  // CREATE_NEW fails when anything already exists at the path, so creation and the existence check
  // are one step. The handle is closed at once, leaving an empty file.
  HANDLE file = CreateFileW(UnitsOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Both error codes the system may use for an existing file map to Exists; every other failure
    // maps to Failed.
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::Exists
                                                                       : CreateResult::Failed;
  }
  CloseHandle(file);
  return CreateResult::Created;
}

bool Delete(const shell::PathString& path) {
  return !path.IsEmpty() && DeleteFileW(UnitsOf(path).c_str()) != FALSE;
}

bool Replace(const shell::PathString& from, const shell::PathString& to) {
  // The layer's MoveFileW refuses an existing target, as the platform's
  // does; a rename over it is the one-step replace.
  std::error_code error;
  std::filesystem::rename(NativePathOf(from), NativePathOf(to), error);
  return !error;
}

shell::PathString MakeUniqueFile(const shell::PathString& directory, const char16_t* prefix) {
  char16_t name[MAX_PATH + 1] = {};
  // With 0 as the unique value, GetTempFileNameW creates the file itself; 0 returned means nothing
  // was made.
  if (GetTempFileNameW(UnitsOf(directory).c_str(), prefix, 0, name) == 0) return shell::PathString();
  return PathOf(name);
}

shell::PathString SystemTempDirectory() {
  char16_t directory[MAX_PATH + 1] = {};
  // A returned length above the buffer size means the path did not fit, so that case is treated as
  // a failure like 0.
  DWORD length = GetTempPathW(MAX_PATH, directory);
  if (length == 0 || length > MAX_PATH) return shell::PathString();
  return PathOf(directory);
}

}  // namespace npoveq::model::files
