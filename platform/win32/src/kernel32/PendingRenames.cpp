// MoveFileExW and the renames it leaves for the next restart.
//
// Pending renames live where the platform keeps them, in the registry:
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Control\Session Manager",
// value "PendingFileRenameOperations", a REG_MULTI_SZ of pairs in the order
// they were made: the source "\??\" + native path, then the target "\??\" +
// native path, "!\??\" + native path when it may replace an existing file,
// or an empty string when the source is to be deleted. A value that does
// not read as pairs of such strings is taken as far as it does.
// Example: "\??\/r/c/a.tmp", "!\??\/r/c/a.ocx", "" ends the list.
// Written by MoveFileExW, read by testing::PendingRenames and applied by
// testing::SimulateRestart; tested in PendingRenamesTest.
#include "win32/WinBase.h"

#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"
#include "win32/WinNls.h"
#include "win32/WinReg.h"
#include "win32/testing/LayerTesting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace npoveq::win32 {
namespace {

constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char16_t kPendingValue[] = u"PendingFileRenameOperations";
constexpr std::u16string_view kPrefix = u"\\??\\";
constexpr std::size_t kMaxValueBytes = 1u << 20;

/// The strings of the value, or an empty list when it is missing.
LSTATUS ReadStrings(std::vector<std::u16string>* strings) {
  strings->clear();
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size);
  std::vector<BYTE> bytes(size);
  if (status == ERROR_SUCCESS && size <= kMaxValueBytes && type == REG_MULTI_SZ)
    status = RegQueryValueExW(key, kPendingValue, nullptr, &type, bytes.data(), &size);
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND || type != REG_MULTI_SZ || size > kMaxValueBytes) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  std::u16string current;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    strings->push_back(current);
    current.clear();
  }
  // The list ends with an empty string after the last pair's target, which
  // may itself be empty: keep whole pairs only.
  if (strings->size() % 2) strings->pop_back();
  return ERROR_SUCCESS;
}

LSTATUS WriteStrings(const std::vector<std::u16string>& strings) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  if (strings.empty()) {
    status = RegDeleteValueW(key, kPendingValue);
    RegCloseKey(key);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  }
  std::vector<BYTE> bytes;
  auto put = [&bytes](char16_t c) {
    bytes.push_back(BYTE(c));
    bytes.push_back(BYTE(c >> 8));
  };
  for (const std::u16string& text : strings) {
    for (char16_t c : text) put(c);
    put(0);
  }
  put(0);
  status = RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, bytes.data(), DWORD(bytes.size()));
  RegCloseKey(key);
  return status;
}

std::vector<testing::PendingRename> ToRenames(const std::vector<std::u16string>& strings) {
  std::vector<testing::PendingRename> renames;
  auto strip = [](std::u16string_view text) {
    return text.substr(0, kPrefix.size()) == kPrefix ? ToUtf8(text.substr(kPrefix.size())) : ToUtf8(text);
  };
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
    testing::PendingRename rename;
    rename.from = strip(strings[i]);
    std::u16string_view target = strings[i + 1];
    if (!target.empty() && target.front() == u'!') {
      rename.replace = true;
      target.remove_prefix(1);
    }
    if (!target.empty()) rename.to = strip(target);
    renames.push_back(rename);
  }
  return renames;
}

DWORD Apply(const testing::PendingRename& rename) {
  if (rename.to.empty()) {
    struct stat info;
    if (::lstat(rename.from.c_str(), &info) != 0) return ErrorFromErrno(errno);
    int failed = S_ISDIR(info.st_mode) ? ::rmdir(rename.from.c_str()) : ::unlink(rename.from.c_str());
    return failed ? ErrorFromErrno(errno) : ERROR_SUCCESS;
  }
  if (!PathExists(rename.from)) return ERROR_FILE_NOT_FOUND;
  if (!rename.replace && PathExists(rename.to)) return ERROR_ALREADY_EXISTS;
  return ::rename(rename.from.c_str(), rename.to.c_str()) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool EqualNoCase(const std::string& a, const char* b) {
  std::string folded = a;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return folded == b;
}

/// The [Rename] lines of wininit.ini as renames; the names are Windows paths
/// in the system code page, usually short ones.
std::vector<testing::PendingRename> WininitRenames(const std::string& file) {
  std::vector<testing::PendingRename> renames;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool inRename = false;
  auto native = [](const std::string& ansi) {
    std::u16string wide(ansi.size(), u'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), int(wide.size()));
    wide.resize(std::size_t(length > 0 ? length : 0));
    return NativePath(std::u16string_view(wide));
  };
  for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      inRename = EqualNoCase(line, "[rename]");
      continue;
    }
    std::size_t equals = line.find('=');
    if (!inRename || equals == std::string::npos) continue;
    std::string left = Trimmed(line.substr(0, equals));
    std::string right = Trimmed(line.substr(equals + 1));
    if (right.empty()) continue;
    testing::PendingRename rename;
    rename.from = native(right);
    rename.replace = true;
    if (!EqualNoCase(left, "nul")) rename.to = native(left);
    renames.push_back(rename);
  }
  return renames;
}

}  // namespace

namespace testing {

std::vector<PendingRename> PendingRenames() {
  std::vector<std::u16string> strings;
  ReadStrings(&strings);
  return ToRenames(strings);
}

std::vector<RestartStep> SimulateRestart() {
  std::vector<RestartStep> steps;
  std::vector<std::u16string> strings;
  ReadStrings(&strings);
  for (const PendingRename& rename : ToRenames(strings)) steps.push_back({rename, Apply(rename)});
  WriteStrings({});
  if (GetVersionConfig().platformId != VER_PLATFORM_WIN32_NT) {
    std::string windows = GetPathConfig().windowsDirectory;
    std::string ini = MatchInDirectory(windows, "wininit.ini");
    if (PathExists(windows + "/" + ini)) {
      for (const PendingRename& rename : WininitRenames(windows + "/" + ini))
        steps.push_back({rename, Apply(rename)});
      ::rename((windows + "/" + ini).c_str(), (windows + "/wininit.bak").c_str());
    }
  }
  return steps;
}

}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  constexpr DWORD kKnown = MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_WRITE_THROUGH;
  bool delay = (flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  if (!from || (flags & ~kKnown) || (!to && !delay)) {
    assert(!(flags & ~kKnown) && "MoveFileExW: unhandled flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string source = NativePath(std::u16string_view(from));
  std::string target = to ? NativePath(std::u16string_view(to)) : std::string();
  if (!delay) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileW(from, to);
    if (::rename(source.c_str(), target.c_str()) != 0) {
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    return TRUE;
  }
  if (GetVersionConfig().platformId != VER_PLATFORM_WIN32_NT) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  // Relative names are made whole now: the current directory at the
  // restart is another.
  auto absolute = [](std::string path) {
    if (!path.empty() && path.front() != '/') {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    return FromUtf8(path);
  };
  std::vector<std::u16string> strings;
  LSTATUS status = ReadStrings(&strings);
  if (status == ERROR_SUCCESS) {
    strings.push_back(std::u16string(kPrefix) + absolute(source));
    strings.push_back(!to ? std::u16string()
                          : ((flags & MOVEFILE_REPLACE_EXISTING) ? u"!" : u"") + std::u16string(kPrefix) +
                                absolute(target));
    status = WriteStrings(strings);
  }
  if (status != ERROR_SUCCESS) {
    SetLastError(DWORD(status));
    return FALSE;
  }
  return TRUE;
}
