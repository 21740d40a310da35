// The check of the address a finished test goes to.
#include "delivery/DoneUrl.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace npoveq::delivery {

namespace {

namespace fs = std::filesystem;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The scheme in lower case, as a browser reads it; empty for a relative
// address.
std::string SchemeOf(std::string_view url) {
  if (url.empty() || !IsAlpha(url[0])) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    if (url[i] == ':') {
      std::string scheme(url.substr(0, i));
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return scheme;
    }
    if (!IsSchemeChar(url[i])) return {};
  }
  return {};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a file address ("file:///dir/name",
// "file://localhost/dir/name", "file:/dir/name"), percent escapes
// decoded; empty when it names another machine or cannot be read.
std::string FilePathOf(std::string_view url) {
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string host(rest.substr(0, slash));
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!host.empty() && host != "localhost") return {};
    rest.remove_prefix(slash);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '?' || c == '#') break;
    if (c == '%') {
      if (i + 2 >= rest.size()) return {};
      const int high = HexValue(rest[i + 1]);
      const int low = HexValue(rest[i + 2]);
      if (high < 0 || low < 0) return {};
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return {};
    path += c == '\\' ? '/' : c;
  }
  return path.starts_with('/') ? path : std::string();
}

// The path without a trailing separator ("/dir/" is "/dir").
fs::path Trimmed(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Whether path names something inside directory (not the directory
// itself), after "..", "." and links are resolved on both.
bool IsInside(const std::string& path, std::string_view directory) {
  if (directory.empty()) return false;
  std::error_code error;
  const fs::path file = Trimmed(fs::weakly_canonical(fs::path(path), error));
  if (error) return false;
  const fs::path folder = Trimmed(fs::weakly_canonical(fs::path(std::string(directory)), error));
  if (error || folder.empty()) return false;
  const fs::path relative = file.lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  const fs::path first = *relative.begin();
  return first != ".." && first != ".";
}

}  // namespace

bool IsAllowedDoneUrl(std::string_view url, std::string_view pluginDirectory) {
  if (url.empty() || url.front() == ' ' || url.back() == ' ') return false;
  // Browsers drop tabs and line breaks anywhere in an address:
  // "java\tscript:" would run as script.
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) {
    // "//host/..." and "\\host\..." take the page's scheme to another
    // machine, which a file page would read as a network file.
    const bool otherMachine =
        url.size() >= 2 && (url[0] == '/' || url[0] == '\\') && (url[1] == '/' || url[1] == '\\');
    return !otherMachine;
  }
  if (scheme == "http" || scheme == "https") return true;
  if (scheme != "file") return false;
  const std::string path = FilePathOf(url);
  return !path.empty() && IsInside(path, pluginDirectory);
}

}  // namespace npoveq::delivery
