// The control's rules for page parameters, URLs, log time stamps and file
// versions.
#include "axhost/AxHolder.h"

#include "com/Sandbox.h"
#include "win32/LayerConfig.h"
#include "win32/WinVer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace npoveq::axhost {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The Windows path a file URL names ("file:///C:/x", "file://localhost/c|/x",
// "file:C:\x"); empty for a URL naming another host or no drive.
std::u16string FileUrlPath(std::string_view url) {
  // The caller must already have matched "file:" at the start, since the first five characters are
  // dropped unchecked.
  std::string_view rest = url.substr(5);  // after "file:"
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return {};
    // Together with the prefix check above, a host passes only when it is exactly "localhost" in
    // any case; "localhost.example" fails here on length.
    if (!host.empty() && host.size() != 9) return {};
    if (slash == std::string_view::npos) return {};
    // The slash is kept so the path below starts with a separator, which the backslash trimming
    // later removes.
    rest.remove_prefix(slash);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // A percent sign needs two more characters after it, so "%4" at the end of the URL yields an
      // empty path.
      if (i + 2 >= rest.size()) return {};
      int high = HexValue(rest[i + 1]), low = HexValue(rest[i + 2]);
      if (high < 0 || low < 0) return {};
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // A decoded NUL would end the path early once it is handed on as a C string, so it is refused.
    if (c == '\0') return {};
    path += c == '/' ? '\\' : c;
  }
  while (!path.empty() && path.front() == '\\') path.erase(path.begin());
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) ||
      (path[1] != ':' && path[1] != '|') || path[2] != '\\')
    return {};
  // The "|" drive form is rewritten, so "c|\x" comes out as "c:\x".
  path[1] = ':';
  return win32::FromUtf8(path);
}

bool IsInsidePluginFolder(const std::u16string& windowsPath) {
  // A path that cannot be mapped into the sandbox counts as outside.
  std::string native = com::SandboxPath(windowsPath);
  if (native.empty()) return false;
  for (std::u16string_view folder : {com::kIEPluginFolder, com::kNetscapePluginFolder}) {
    std::string folderPath = com::SandboxPath(folder);
    // A plug-in folder that cannot be mapped is skipped rather than matched, so the path must lie
    // inside at least one folder that maps.
    if (!folderPath.empty() && com::IsInsideFolder(native, folderPath)) return true;
  }
  return false;
}

}  // namespace

std::string DecideMimeType(std::string_view type, std::string_view src) {
  // The hints are searched in order as case-sensitive substrings of src, and the first match wins,
  // so "q.tst" gives kTstType whatever type says.
  static constexpr std::pair<std::string_view, const char*> kHints[] = {
      {"cvp", kConveneType}, {"cvt", kConveneTestType}, {"tst", kTstType}, {"iwk", kIwkType}};
  for (const auto& [hint, mime] : kHints)
    if (src.find(hint) != std::string_view::npos) return mime;
  // With no hint in src, the page's own type is used lowercased, and an empty type stays empty.
  std::string lowered(type);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
  return lowered;
}

bool IsConveneType(std::string_view mimeType) {
  return mimeType == kConveneType || mimeType == kConveneTestType;
}

std::u16string PluginLibraryFor(std::string_view mimeType) {
  if (IsConveneType(mimeType)) return kConvenePluginLibrary;
  if (mimeType == kTstType || mimeType == kIwkType) return kTestPluginLibrary;
  return {};
}

std::uint16_t InstanceMode(std::string_view fullscreen) {
  // This gives the plug-in interface's full-page mode 2 for any value starting with Y or y (such
  // as "yes"), and embedded mode 1 otherwise, including when the value is empty.
  return !fullscreen.empty() && (fullscreen[0] == 'Y' || fullscreen[0] == 'y') ? 2 : 1;
}

int SizeFromParameter(std::string_view text, int fallback) {
  // An absent parameter gives 0, but one made only of spaces reaches the check below and gives
  // fallback.
  if (text.empty()) return 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  // A lone sign, such as "+" or "-", leaves nothing to parse and also gives fallback.
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == end) return fallback;
  long long value = 0;
  for (; i < end; ++i) {
    // Any other character gives fallback, so "12px" is not read as 12.
    if (text[i] < '0' || text[i] > '9') return fallback;
    // A page's size never needs more than a window can be wide.
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
  }
  // A negative number gives 0 and never the fallback, so "-5" gives 0 and "99999" gives 32767.
  if (negative) return 0;
  return static_cast<int>(std::min<long long>(value, 32767));
}

bool IsAllowedUrl(std::string_view url) {
  // http and https URLs are let through in any case, and every scheme other than file is refused.
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) return true;
  if (!StartsWithNoCase(url, "file:")) return false;
  std::u16string path = FileUrlPath(url);
  return !path.empty() && IsInsidePluginFolder(path);
}

std::string LogTimeText(const SYSTEMTIME& time) {
  char text[64];
  int written = std::snprintf(text, sizeof text, "%u/%u/%u", unsigned(time.wMonth), unsigned(time.wDay),
                              unsigned(time.wYear));
  std::string result(text, static_cast<std::size_t>(std::max(written, 0)));
  // At exactly midnight only the date is written, for example "3/7/2024".
  if (time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0) return result;
  // The hour is shown in 12-hour form, so 0:30:00 becomes "12:30:00 AM" and 13:05:09 becomes
  // "1:05:09 PM".
  unsigned hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
  written = std::snprintf(text, sizeof text, " %u:%02u:%02u %s", hour, unsigned(time.wMinute),
                          unsigned(time.wSecond), time.wHour < 12 ? "AM" : "PM");
  return result + std::string(text, static_cast<std::size_t>(std::max(written, 0)));
}

std::u16string GetFileVersion(std::u16string_view file) {
  std::u16string name(file);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
  if (size == 0) return {};
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(name.c_str(), handle, size, data.data())) return {};
  LPVOID translation = nullptr;
  UINT length = 0;
  // A translation entry is two little-endian 16-bit words, language then code page, which is why
  // at least 4 bytes are needed.
  if (!VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", &translation, &length) || length < 4)
    return {};
  const auto* pair = static_cast<const BYTE*>(translation);
  unsigned language = pair[0] | pair[1] << 8, codePage = pair[2] | pair[3] << 8;
  char key[64];
  // Each word is written as four hexadecimal digits to form the StringFileInfo block name.
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", language, codePage);
  LPVOID value = nullptr;
  if (!VerQueryValueW(data.data(), win32::FromUtf8(key).c_str(), &value, &length) || length == 0) return {};
  // length is taken as a count of UTF-16 characters and may include the terminator, which the loop
  // below removes.
  std::u16string version(static_cast<const char16_t*>(value), length);
  while (!version.empty() && version.back() == u'\0') version.pop_back();
  return version;
}

std::u16string AddTrailingBackslash(std::u16string text) {
  // An empty text becomes a single backslash.
  if (text.empty() || text.back() != u'\\') text += u'\\';
  return text;
}

}  // namespace npoveq::axhost
