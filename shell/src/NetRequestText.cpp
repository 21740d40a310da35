// Request-line and header text rules, and local "file:" paths.
#include "NetRequestText.h"

#include <filesystem>
#include <system_error>

#include "shell/NetSettings.h"

namespace npoveq::shell {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HasParentStep(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool IsInside(const std::filesystem::path& candidate, const std::filesystem::path& root) {
  auto rootPart = root.begin();
  auto part = candidate.begin();
  for (; rootPart != root.end(); ++rootPart, ++part) {
    if (rootPart->empty()) continue;  // the trailing separator of a directory
    if (part == candidate.end() || *part != *rootPart) return false;
  }
  return true;
}

}  // namespace

std::string StripLineBreaks(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') stripped.push_back(c);
  }
  return stripped;
}

std::string PercentEncodeRequestTarget(std::string_view target) {
  static const char digits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(target.size());
  for (char c : target) {
    auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      encoded.push_back(c);
      continue;
    }
    encoded.push_back('%');
    encoded.push_back(digits[byte >> 4]);
    encoded.push_back(digits[byte & 15]);
  }
  return encoded;
}

bool IsPlainHostText(std::string_view host) {
  if (host.empty() || host.size() > kHostLimit) return false;
  for (char c : host) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '/') return false;
  }
  return true;
}

std::string DecodeLocalPathText(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '|') {
      decoded.push_back(':');
      continue;
    }
    if (c != '%') {
      decoded.push_back(c);
      continue;
    }
    int value = 0;
    int digitsRead = 0;
    while (digitsRead < 2 && i + 1 < text.size() && HexValue(text[i + 1]) >= 0) {
      value = value * 16 + HexValue(text[++i]);
      ++digitsRead;
    }
    if (value == 0) break;  // a zero byte ends the path
    decoded.push_back(static_cast<char>(value));
  }
  return decoded;
}

std::string NativeOwnFilePath(std::string_view decodedPath, std::string_view decodedFileName) {
  const std::string& ownDirectory = GetNetSettings().pluginDirectory;
  if (ownDirectory.empty() || decodedPath.empty()) return {};
  if (decodedFileName.empty() || decodedFileName[0] == '/' || decodedFileName[0] == '\\' ||
      HasDrive(decodedFileName))
    return {};
  if (HasParentStep(decodedPath)) return {};
  // TODO(issue 3): a drive path ("C:/tests/...") goes through the Win32
  // layer's path map once it lands; until then only native paths are read.
  if (HasDrive(decodedPath)) return {};
  std::string native = "/" + std::string(decodedPath);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  std::error_code error;
  std::filesystem::path root = std::filesystem::canonical(ownDirectory, error);
  if (error) return {};
  // Symbolic links are followed before the check, so none can lead out.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
  if (error || !IsInside(resolved, root)) return {};
  return resolved.string();
}

}  // namespace npoveq::shell
