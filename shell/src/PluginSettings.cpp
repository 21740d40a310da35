// The plug-in's settings file, read line by line on every request.
#include "shell/PluginSettings.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "NetRequestText.h"
#include "base/PluginDirectories.h"

namespace npoveq::shell {
namespace {

// Only the first 64 KiB of a larger file are read, so settings past that point are never found.
constexpr std::size_t kLongestSettingsFile = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks, because a line's '\r' is removed separately.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Each character is cast to `unsigned char` before `tolower`, since negative values other than EOF
// are undefined there.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The settings file's bytes, at most kLongestSettingsFile of them.
std::string ReadSettingsFile() {
  // Without a plug-in directory there is no file, and every setting reads as empty.
  if (*PluginDirectory() == '\0') return {};
  std::string path = NativeSystemPath(PluginDirPath(kPluginSettingsFileName).SystemText());
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(kLongestSettingsFile, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // `gcount` gives the bytes actually read, so a shorter file shrinks the buffer to its real size.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

// The first matching line wins. Lines starting with '#' or ';' and lines without '=' are skipped.
// Example: "  Proxy = host:80\r" asked for as "proxy" gives "host:80". A missing setting and an
// empty value both come back as an empty string.
std::string PluginSetting(std::string_view name) {
  std::string bytes = ReadSettingsFile();
  std::string value;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still read.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trimmed(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !SameName(Trimmed(line.substr(0, equals)), name)) continue;
    value = Trimmed(line.substr(equals + 1));
    break;
  }
  // The file may hold secrets.
  WipeText(bytes);
  return value;
}

// The `volatile` writes keep the compiler from dropping stores to a buffer about to be freed. Only
// the first `size()` characters are cleared.
void WipeText(std::string& text) noexcept {
  volatile char* characters = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) characters[i] = '\0';
}

}  // namespace npoveq::shell
