// Request-line and header text rules, and local "file:" paths.
#include "NetRequestText.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "base/PluginDirectories.h"
#include "shell/HttpConnection.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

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

// The head of a GET reply must end (blank line included) within this many
// characters.
constexpr std::size_t kHeadLimit = 1000;
// An interim reply longer than this is not waited out any further.
constexpr std::size_t kInterimLimit = 8192;
// Bytes of a post's response held back while interim replies are dropped.
constexpr std::size_t kInterimHoldLimit = 64 << 10;

bool StartsWithHttp(const std::string& text) {
  return text.size() >= 5 && FindTextNoCase(text.substr(0, 5).c_str(), "HTTP/", 5) == 0;
}

// Where an interim "1xx" reply at the start of reply ends (after its blank
// line): 0 when reply does not start with one, -1 when its end has not
// arrived yet.
std::int64_t InterimReplyEnd(const std::string& reply) {
  std::int32_t code = HttpStatusCode(reply.c_str());
  if (code < 100 || code > 199) return 0;
  std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return reply.size() < kInterimLimit ? -1 : 0;
  return static_cast<std::int64_t>(end + 4);
}

// Whether the start of reply can be judged yet: it holds a whole status
// line, or cannot start with one at all.
bool StatusLineDecidable(const std::string& reply) {
  if (reply.size() < 5) return false;
  if (!StartsWithHttp(reply)) return true;
  return reply.find('\r') != std::string::npos || reply.size() >= kInterimLimit;
}

// Drops every complete interim reply at the start of reply; false while
// one is still arriving or the status line is incomplete.
bool DropInterimReplies(std::string& reply) {
  for (;;) {
    if (!StatusLineDecidable(reply)) return false;
    std::int64_t end = InterimReplyEnd(reply);
    if (end < 0) return false;
    if (end == 0) return true;
    reply.erase(0, static_cast<std::size_t>(end));
  }
}

// The announced body length in head: the value after "Content-length:" at
// the start of a line, blanks allowed first; -1 when missing or too large.
std::int64_t ContentLength(const std::string& head) {
  static const char kLabel[] = "\r\nContent-length:";
  std::int32_t at = FindTextNoCase(head.c_str(), kLabel, static_cast<std::int32_t>(head.size()));
  if (at < 0) return -1;
  std::size_t i = static_cast<std::size_t>(at) + sizeof kLabel - 1;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
  std::size_t digitsStart = i;
  std::int64_t length = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
    length = length * 10 + (head[i] - '0');
    if (length > INT32_MAX) return -1;
  }
  return i == digitsStart ? -1 : length;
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

std::string NativeSystemPath(std::string_view path) {
  std::string text(path);
  std::u16string wide(text.size() + 1, u'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  if (length <= 0) return {};
  wide.resize(static_cast<std::size_t>(length - 1));
  return win32::NativePath(std::u16string_view(wide));
}

std::string NativeOwnFilePath(std::string_view decodedPath, std::string_view decodedFileName) {
  std::string ownDirectory = PluginDirectory();
  if (ownDirectory.empty() || decodedPath.empty()) return {};
  if (decodedFileName.empty() || decodedFileName[0] == '/' || decodedFileName[0] == '\\' ||
      HasDrive(decodedFileName))
    return {};
  if (HasParentStep(decodedPath)) return {};
  // A drive path ("C:/tests/...") goes through the path map; any other path
  // of a "file:" URL is absolute ("file:///srv/..." decodes to "srv/...").
  std::string path(decodedPath);
  if (!HasDrive(decodedPath)) path.insert(path.begin(), '/');
  std::string native = NativeSystemPath(path);
  std::string nativeRoot = NativeSystemPath(ownDirectory);
  if (native.empty() || nativeRoot.empty()) return {};
  std::error_code error;
  std::filesystem::path root = std::filesystem::canonical(nativeRoot, error);
  if (error) return {};
  // Symbolic links are followed before the check, so none can lead out.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
  if (error || !IsInside(resolved, root)) return {};
  return resolved.string();
}

ReplyHead JudgeGetReplyHead(std::string& reply, std::size_t* bodyStart, std::int64_t* announced) {
  if (!DropInterimReplies(reply)) return ReplyHead::NeedMore;
  if (!StartsWithHttp(reply)) return ReplyHead::Refused;
  std::size_t blankLine = reply.find("\r\n\r\n");
  if (blankLine == std::string::npos)
    return reply.size() < kHeadLimit ? ReplyHead::NeedMore : ReplyHead::Refused;
  if (blankLine + 4 > kHeadLimit) return ReplyHead::Refused;
  // Status and length come from the head alone; "HTTP/" or a length line
  // inside the body never count.
  std::string head = reply.substr(0, blankLine + 4);
  if (!HttpIsOk(head.c_str())) return ReplyHead::Refused;
  std::int64_t length = ContentLength(head);
  if (length < 0) return ReplyHead::Refused;
  *bodyStart = blankLine + 4;
  *announced = length;
  return ReplyHead::Accepted;
}

std::string InterimReplyFilter::Take(const char* bytes, std::size_t length) {
  if (decided) return std::string(bytes, length);
  pending.append(bytes, length);
  held += length;
  // Interim replies without end are passed on as they are once this much
  // has arrived, so the response still ends at the size limit.
  if (!DropInterimReplies(pending) && held <= kInterimHoldLimit) return {};
  decided = true;
  return std::move(pending);
}

std::string InterimReplyFilter::Finish() {
  std::string rest = std::move(pending);
  pending.clear();
  return rest;
}

}  // namespace npoveq::shell
