// gdi32 entry points that add font files for the process and take them
// away again; the font cache keeps the registrations.
#include "gdi/FontCache.h"

#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinError.h"
#include "win32/WinGdi.h"
#include "win32/WinNls.h"

#include <sys/stat.h>

#include <string>

using npoveq::win32::FontCache;

namespace {

// The native path of a file name in the system code page; empty when the
// name is missing or empty.
std::u16string WideName(LPCSTR file) {
  // A null pointer or an empty first byte gives an empty string, which the add and remove helpers
  // turn into ERROR_INVALID_PARAMETER.
  if (!file || !*file) return {};
  // With a length of -1 the conversion counts the terminating null too, so a count of 1 means the
  // name converted to nothing but the terminator.
  int count = MultiByteToWideChar(CP_ACP, 0, file, -1, nullptr, 0);
  if (count <= 1) return {};
  std::u16string wide(static_cast<size_t>(count), u'\0');
  MultiByteToWideChar(CP_ACP, 0, file, -1, wide.data(), count);
  // Drops the terminator the conversion wrote, so the string holds only the name's own characters.
  wide.resize(static_cast<size_t>(count - 1));
  return wide;
}

bool FlagsTaken(DWORD flags, PVOID reserved) {
  // Only FR_PRIVATE may be set; any other bit, or a non-null reserved pointer, fails the call with
  // ERROR_INVALID_PARAMETER before the file is looked at.
  if ((flags & ~DWORD(FR_PRIVATE)) != 0 || reserved != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

int AddFile(const std::u16string& file) {
  if (file.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = npoveq::win32::NativePath(std::u16string_view(file));
  struct stat info {};
  // Checks that the native path names a regular file before the cache opens it, so a missing path
  // or a directory reports ERROR_FILE_NOT_FOUND rather than ERROR_INVALID_DATA.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // The cache counts one more use of the file on each successful add and returns how many faces it
  // holds; 0 means the file could not be read as a font.
  int faces = FontCache::Instance().AddResource(path);
  if (faces == 0) SetLastError(ERROR_INVALID_DATA);
  return faces;
}

BOOL RemoveFile(const std::u16string& file) {
  if (file.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The wide name goes through the same native-path conversion as on adding, so the cache matches
  // the path it stored for that registration.
  if (!FontCache::Instance().RemoveResource(npoveq::win32::NativePath(std::u16string_view(file)))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" {

int WINAPI AddFontResourceExW(LPCWSTR file, DWORD flags, PVOID reserved) {
  if (!FlagsTaken(flags, reserved)) return 0;
  // A null name becomes an empty string, which AddFile rejects with ERROR_INVALID_PARAMETER.
  return AddFile(file ? std::u16string(file) : std::u16string());
}

int WINAPI AddFontResourceW(LPCWSTR file) { return AddFontResourceExW(file, 0, nullptr); }

// The ANSI forms take no flags, so they skip the flag check and only convert the name from the
// system code page.
int WINAPI AddFontResourceA(LPCSTR file) { return AddFile(WideName(file)); }

BOOL WINAPI RemoveFontResourceExW(LPCWSTR file, DWORD flags, PVOID reserved) {
  if (!FlagsTaken(flags, reserved)) return FALSE;
  return RemoveFile(file ? std::u16string(file) : std::u16string());
}

BOOL WINAPI RemoveFontResourceW(LPCWSTR file) { return RemoveFontResourceExW(file, 0, nullptr); }

BOOL WINAPI RemoveFontResourceA(LPCSTR file) { return RemoveFile(WideName(file)); }

}  // extern "C"
