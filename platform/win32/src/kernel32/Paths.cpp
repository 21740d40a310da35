// The path map from Windows locations to this machine's directories, with
// case-insensitive lookup of existing names, and the layer's UTF-8 helpers.
#include "win32/LayerConfig.h"

#include "common/LayerInternals.h"
#include "kernel32/ShortNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace npoveq::win32 {
namespace {

// One mutex guards pathConfig, pathConfigSet and versionConfig, so every getter returns a whole
// struct.
std::mutex configMutex;
PathConfig pathConfig;
// Lets GetPathConfig fill the defaults once, lazily; afterwards only SetPathConfig changes the
// stored value.
bool pathConfigSet = false;
VersionConfig versionConfig;

// The XDG variable counts only when it holds an absolute path; otherwise HOME plus the fallback,
// else "/tmp" plus it, e.g. HOME=/home/u gives "/home/u/.local/share".
std::string HomeBased(const char* xdgVariable, const char* fallback) {
  if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + fallback;
}

// Only empty fields are filled, so setting root alone yields windowsDirectory root + "/c/windows";
// tempDirectory ignores root and uses the cache directory.
PathConfig Completed(PathConfig config) {
  if (config.root.empty()) config.root = HomeBased("XDG_DATA_HOME", "/.local/share") + "/npoveq-win32";
  if (config.windowsDirectory.empty()) config.windowsDirectory = config.root + "/c/windows";
  if (config.tempDirectory.empty())
    config.tempDirectory = HomeBased("XDG_CACHE_HOME", "/.cache") + "/npoveq-win32/temp";
  return config;
}

// Folds ASCII letters only; bytes from 0x80 up must match exactly, so non-ASCII letters match only
// in the same case.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// lstat, so a dangling symbolic link still counts as existing.
bool PathExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The exact name is tried first to avoid a scan; otherwise the first case-insensitive entry in
// readdir order wins, then short names for names with '~'. With no match, or a directory that
// cannot be opened, the name returns unchanged so callers can create it.
std::string MatchInDirectory(const std::string& dir, const std::string& name) {
  if (PathExists(dir + "/" + name)) return name;
  DIR* handle = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!handle) return name;
  std::string found;
  while (dirent* entry = ::readdir(handle)) {
    if (EqualNoCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(handle);
  if (found.empty() && name.find('~') != std::string::npos) found = EntryByShortName(dir, name);
  return found.empty() ? name : found;
}

namespace {

/// Folds case per component where the exact spelling does not exist.
std::string ResolveCase(const std::string& path) {
  if (path.empty() || PathExists(path)) return path;
  // Splits into non-empty components, so "/Tmp//FOO.txt" gives {"Tmp", "FOO.txt"}.
  std::size_t pos = path[0] == '/' ? 1 : 0;
  std::vector<std::string> parts;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) parts.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  // An absolute path restarts from "" so the first join gives "/name"; a relative one starts at
  // "." and the first join drops it. Once a component has no match, later ones keep their
  // spelling, since the missing directory cannot be opened.
  std::string dir = path[0] == '/' ? "" : ".";
  for (const std::string& part : parts) {
    std::string name = (part == "." || part == "..") ? part : MatchInDirectory(dir, part);
    dir = dir == "." ? name : dir + "/" + name;
  }
  return dir;
}

}  // namespace

void SetPathConfig(const PathConfig& config) {
  std::lock_guard<std::mutex> lock(configMutex);
  pathConfig = Completed(config);
  pathConfigSet = true;
}

// Returns a copy, so a later SetPathConfig does not change what a caller already holds.
PathConfig GetPathConfig() {
  std::lock_guard<std::mutex> lock(configMutex);
  if (!pathConfigSet) {
    pathConfig = Completed(PathConfig{});
    pathConfigSet = true;
  }
  return pathConfig;
}

// ".." removes the previous name but never climbs above the first, so "a/../../b" gives {"b"}; the
// leading slash is not kept.
std::vector<std::string> Normalised(const std::string& path) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string name = path.substr(pos, next - pos);
    pos = next + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

std::string NativePath(std::string_view utf8Path) {
  std::string path(utf8Path);
  for (char& c : path)
    if (c == '\\') c = '/';
  // "file:///C|/..." style drive letters arrive as "C|".
  bool hasDrive = path.size() >= 2 && (path[1] == ':' || path[1] == '|') &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  std::string clean;
  if (hasDrive) {
    // A drive path stays inside its drive folder: ".." stops at the drive's root.
    clean = GetPathConfig().root + "/" + static_cast<char>(path[0] | 0x20);
    // A drive's root always exists, as on the platform.
    EnsureDirectory(clean);
    for (const std::string& name : Normalised(path.substr(2))) clean += "/" + name;
    return ResolveCase(clean);
  }
  // Collapse doubled separators; keep a leading one.
  for (char c : path) {
    if (c == '/' && !clean.empty() && clean.back() == '/') continue;
    clean += c;
  }
  if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return ResolveCase(clean);
}

std::string NativePath(std::u16string_view path) { return NativePath(ToUtf8(path)); }

void SetVersionConfig(const VersionConfig& config) {
  std::lock_guard<std::mutex> lock(configMutex);
  versionConfig = config;
}

VersionConfig GetVersionConfig() {
  std::lock_guard<std::mutex> lock(configMutex);
  return versionConfig;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  // A lower bound, since each UTF-16 unit yields at least one byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as four
      // bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate becomes U+FFFD, written as three bytes.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace npoveq::win32
