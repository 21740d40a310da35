// Opening URLs: http over the Win32 layer's sockets, files inside the
// plug-in folders, redirections, the preconfigured proxy and the limits.
// Only this file of the layer speaks to sockets; it includes the sockets
// header alone, whose names are also the C library's.
#include "UrlSource.h"

#include "com/Sandbox.h"

#include "win32/LayerConfig.h"
#include "win32/WinBase.h"
#include "win32/WinNls.h"
#include "win32/WinReg.h"
#include "win32/WinSock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace npoveq::com {
namespace {

// Opens a URL as a UrlSource. OpenUrl checks the scheme and sends the first file URL to
// OpenFileUrl; for http it runs one HttpSource per hop and follows redirections until a reply that
// is not one. HttpSource::Open resolves the host, connects (directly, or to the proxy unless the
// host is bypassed), sends one GET and reads until the reply head is complete. Read then pulls
// body bytes through Receive, which feeds the HttpReplyReader and keeps the first failure. The
// download and time limits live in two atomics that the testing setters change and that each
// opening reads when it starts; the default download limit is 64 << 20 bytes, 64 MiB.
constexpr std::uint64_t kDefaultDownloadLimit = 64ull << 20;
// 10 * 60 * 1000 ms is ten minutes, counted for the whole reply from the start of Open.
constexpr int kDefaultRequestTimeLimit = 10 * 60 * 1000;
// Each recv asks for at most 16 KiB, held on Receive's stack.
constexpr std::size_t kReceivePiece = 16 * 1024;

// These are atomic, so a setter on one thread and an opening on another do not race.
std::atomic<std::uint64_t> downloadLimit{kDefaultDownloadLimit};
std::atomic<int> requestTimeLimit{kDefaultRequestTimeLimit};

// Any reader failure that is not listed becomes BadReply.
UrlError FromReply(HttpReplyReader::Failure failure) {
  switch (failure) {
    case HttpReplyReader::Failure::None:
      return UrlError::None;
    case HttpReplyReader::Failure::TooLarge:
      return UrlError::TooLarge;
    case HttpReplyReader::Failure::CutShort:
      return UrlError::CutShort;
    default:
      return UrlError::BadReply;
  }
}

// Only timeouts and reset-like errors get their own URL error. Every other code yields the
// caller's fallback, so a failed connect reads as CannotConnect and a failed send or recv as
// ConnectionReset.
UrlError FromSocketError(int error, UrlError otherwise) {
  switch (error) {
    case WSAETIMEDOUT:
      return UrlError::Timeout;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN:
      return UrlError::ConnectionReset;
    default:
      return otherwise;
  }
}

/// A '*' pattern against a host, without regard to case.
bool GlobMatches(std::string_view pattern, std::string_view text) {
  // star remembers the last '*' seen, and resume is the text position that star stands for so far.
  // On a mismatch the star swallows one more character and matching restarts after it. Example:
  // "*.lan" against "pc.lan" retries from 'p', then 'c', then matches ".lan" from position 2.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // Only ASCII A-Z are folded; other bytes must match exactly.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && fold(pattern[p]) == fold(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "a*" matches "a".
  return p == pattern.size();
}

bool Bypassed(const std::string& host, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (EqualsNoCase(pattern, "<local>") ? host.find('.') == std::string::npos : GlobMatches(pattern, host))
      return true;
  }
  return false;
}

/// Characters that may not reach a request line or header.
std::string Printable(std::string_view text) {
  // Control characters and DEL become spaces, so an agent carrying CR or LF cannot end its header
  // line early.
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Serves an http reply as a stream. Open leaves the socket just past the reply head, and Read
// hands out body bytes that Receive gathers into pending. It cannot be copied because it owns the
// socket and the Winsock start.
class HttpSource final : public UrlSource {
 public:
  explicit HttpSource(std::uint64_t limit) : reader(limit) {}
  ~HttpSource() override {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    // started is set only after WSAStartup succeeds, so WSACleanup runs only after a successful
    // start.
    if (started) WSACleanup();
  }
  HttpSource(const HttpSource&) = delete;
  HttpSource& operator=(const HttpSource&) = delete;

  UrlError Open(const HttpTarget& target, const UrlOpenOptions& options);
  int Status() const override { return reader.Status(); }
  std::optional<std::uint64_t> Length() const override { return reader.Length(); }
  std::string ContentType() const override { return reader.Header("Content-Type"); }
  std::string Location() const { return reader.Header("Location"); }
  UrlError Read(char* buffer, std::size_t size, std::size_t* got) override;

 private:
  UrlError Receive();
  // The first failure sticks: later calls return it instead of their own error.
  UrlError Fail(UrlError error) {
    if (failure == UrlError::None) failure = error;
    return failure;
  }

  HttpReplyReader reader;
  SOCKET socket_ = INVALID_SOCKET;
  bool started = false;
  bool ended = false;
  UrlError failure = UrlError::None;
  // pending holds body bytes from the reader, and pendingAt is how far Read has copied out of it.
  std::string pending;
  std::size_t pendingAt = 0;
  // This is set once in Open, and Receive refuses to read past it with Timeout.
  std::chrono::steady_clock::time_point deadline;
};

UrlError HttpSource::Open(const HttpTarget& target, const UrlOpenOptions& options) {
  // The deadline covers the whole reply, the connect and the head included. It is checked before
  // each recv, not during one.
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestTimeLimitMilliseconds());
  auto step = [&options](UrlStep which, const std::string& text) {
    return !options.progress || options.progress(which, text);
  };
  // Through a proxy, the socket goes to the proxy's host and port and the request line carries the
  // absolute URL; the Host header stays the target's.
  bool viaProxy = options.proxy && !Bypassed(target.host, options.proxyBypass);
  std::string host = viaProxy ? options.proxy->first : target.host;
  std::uint16_t port = viaProxy ? options.proxy->second : target.port;

  WSADATA data{};
  if (WSAStartup(0x0101, &data) != 0) return Fail(UrlError::CannotConnect);
  started = true;
  if (!step(UrlStep::FindingResource, host)) return Fail(UrlError::Aborted);
  // A dotted address is used as it stands; only other names go through the resolver.
  unsigned long address = inet_addr(host.c_str());
  if (address == INADDR_NONE) {
    hostent* entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr == nullptr)
      return Fail(WSAGetLastError() == WSAETIMEDOUT ? UrlError::Timeout : UrlError::NameNotResolved);
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->h_addr);
    address = static_cast<unsigned long>(bytes[0]) | static_cast<unsigned long>(bytes[1]) << 8 |
              static_cast<unsigned long>(bytes[2]) << 16 | static_cast<unsigned long>(bytes[3]) << 24;
  }
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%lu.%lu.%lu.%lu", address & 0xFF, (address >> 8) & 0xFF,
                (address >> 16) & 0xFF, (address >> 24) & 0xFF);
  if (!step(UrlStep::Connecting, dotted)) return Fail(UrlError::Aborted);

  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return Fail(UrlError::CannotConnect);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = static_cast<winsock::u_long>(address);
  if (connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
    return Fail(FromSocketError(WSAGetLastError(), UrlError::CannotConnect));

  if (!step(UrlStep::SendingRequest, target.absolute)) return Fail(UrlError::Aborted);
  std::string request = "GET " + (viaProxy ? target.absolute : target.pathAndQuery) + " HTTP/1.1\r\n";
  request += "Host: " + target.hostHeader + "\r\n";
  if (!options.agent.empty()) request += "User-Agent: " + Printable(options.agent) + "\r\n";
  request += "Accept: */*\r\n";
  if (options.reload) request += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
  // Connection: close lets the server end the body by closing the connection. Receive sees this as
  // a zero-byte recv and passes it to reader.Finish.
  request += "Connection: close\r\n\r\n";
  if (send(socket_, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
    return Fail(FromSocketError(WSAGetLastError(), UrlError::ConnectionReset));

  // The head decides whether the request opens; a body that fails in the
  // same piece fails the reads that follow.
  while (!reader.HeadDone()) {
    // An error that arrives after the head is complete does not fail Open; Fail has kept it, and
    // Read returns it.
    if (UrlError error = Receive(); error != UrlError::None && !reader.HeadDone()) return error;
  }
  return UrlError::None;
}

UrlError HttpSource::Receive() {
  if (failure != UrlError::None) return failure;
  // Once the peer has closed, nothing more is read, because the reader has already been finished.
  if (ended) return UrlError::None;
  if (std::chrono::steady_clock::now() >= deadline) return Fail(UrlError::Timeout);
  char piece[kReceivePiece];
  int received = recv(socket_, piece, static_cast<int>(sizeof piece), 0);
  if (received < 0) return Fail(FromSocketError(WSAGetLastError(), UrlError::ConnectionReset));
  // The buffer is emptied only when Read has taken all of it, so unread bytes are kept and
  // consumed ones do not pile up.
  if (pendingAt == pending.size()) {
    pending.clear();
    pendingAt = 0;
  }
  if (received == 0) {
    ended = true;
    reader.Finish();
  } else {
    reader.Feed(std::string_view(piece, static_cast<std::size_t>(received)), &pending);
  }
  // A reader failure from this piece or an earlier one becomes the sticky URL error.
  return reader.Failed() ? Fail(FromReply(reader.GetFailure())) : UrlError::None;
}

UrlError HttpSource::Read(char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  // Receive runs only while nothing is left to hand out and the reply is not done; at the end,
  // *got stays 0.
  while (pendingAt == pending.size() && !reader.Done()) {
    if (UrlError error = Receive(); error != UrlError::None) return error;
  }
  // A kept failure is returned before any bytes still left in pending.
  if (failure != UrlError::None) return failure;
  std::size_t take = std::min(size, pending.size() - pendingAt);
  pending.copy(buffer, take, pendingAt);
  pendingAt += take;
  *got = take;
  return UrlError::None;
}

class FileSource final : public UrlSource {
 public:
  FileSource(HANDLE file, std::uint64_t size) : file(file), size(size) {}
  ~FileSource() override { CloseHandle(file); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  int Status() const override { return 200; }
  std::optional<std::uint64_t> Length() const override { return size; }
  // ReadFile succeeds with 0 bytes at the end of the file, which is UrlSource's end signal. Each
  // request is capped at 1 << 30 bytes so it fits a DWORD.
  UrlError Read(char* buffer, std::size_t wanted, std::size_t* got) override {
    DWORD read = 0;
    *got = 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(std::min<std::size_t>(wanted, 1u << 30)), &read, nullptr))
      return UrlError::ConnectionReset;
    *got = read;
    return UrlError::None;
  }

 private:
  HANDLE file;
  std::uint64_t size;
};

bool IsAlpha(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

UrlError OpenFileUrl(const std::string& url, std::unique_ptr<UrlSource>* source) {
  UrlParts parts = SplitUrl(url);
  // An empty authority or "localhost" names this machine; any other host is refused.
  if (parts.hasAuthority && !parts.authority.empty() && !EqualsNoCase(parts.authority, "localhost"))
    return UrlError::AccessDenied;
  std::string decoded;
  if (!PercentDecode(parts.path, &decoded)) return UrlError::BadUrl;
  // "file:///C:/dir" and "file:///C|/dir" name drive C.
  if (decoded.size() >= 3 && decoded[0] == '/' && IsAlpha(char16_t(decoded[1])) &&
      (decoded[2] == ':' || decoded[2] == '|'))
    decoded.erase(0, 1);
  // Each byte of the ANSI text yields at most one UTF-16 unit, so decoded.size() units are enough.
  // A failed conversion returns 0 and leaves an empty path, which is refused below.
  std::u16string wide(decoded.size(), u'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, decoded.data(), static_cast<int>(decoded.size()), wide.data(),
                                   static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  bool drive = wide.size() >= 2 && IsAlpha(wide[0]) && (wide[1] == u':' || wide[1] == u'|');
  // Only a drive path or a path from the root is accepted, so a relative path is refused.
  if (!drive && (wide.empty() || wide[0] != u'/')) return UrlError::AccessDenied;
  std::string path = ResolvedPath(win32::NativePath(std::u16string_view(wide)));
  // The path is checked after it is resolved, against both plug-in folders; an empty result means
  // it could not be resolved.
  if (path.empty() || (!IsInsideFolder(path, win32::NativePath(kIEPluginFolder)) &&
                       !IsInsideFolder(path, win32::NativePath(kNetscapePluginFolder))))
    return UrlError::AccessDenied;
  std::u16string name = win32::FromUtf8(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  // Folders and missing files both give FileNotFound.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return UrlError::FileNotFound;
  // Other processes may keep reading and writing the file while it is open.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? UrlError::FileNotFound : UrlError::AccessDenied;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  // The two halves form the 64-bit size. A file over the download limit is refused before any
  // read, and its handle is closed here because no FileSource takes it.
  std::uint64_t size = std::uint64_t(high) << 32 | low;
  if (size > DownloadLimit()) {
    CloseHandle(file);
    return UrlError::TooLarge;
  }
  *source = std::make_unique<FileSource>(file, size);
  return UrlError::None;
}

bool IsRedirect(int status) {
  // Only these codes count as redirects; others, such as 300 or 304, are returned as the reply.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string QueryString(HKEY key, const char16_t* name) {
  char16_t buffer[1024] = {};
  DWORD type = 0;
  // One unit is held back so the buffer always ends in a terminator. A longer value fails the
  // query and yields empty text.
  DWORD size = sizeof buffer - sizeof(char16_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // size counts bytes, including any terminator, and the text is cut at its first NUL.
  std::u16string_view text(buffer, size / sizeof(char16_t));
  return win32::ToUtf8(text.substr(0, text.find(u'\0')));
}

}  // namespace

std::uint64_t DownloadLimit() { return downloadLimit.load(); }
int RequestTimeLimitMilliseconds() { return requestTimeLimit.load(); }

namespace testing {
// 0 restores the default limit.
void SetDownloadLimit(std::uint64_t bytes) { downloadLimit = bytes ? bytes : kDefaultDownloadLimit; }
void SetRequestTimeLimit(int milliseconds) {
  // Zero or a negative value restores the default.
  requestTimeLimit = milliseconds > 0 ? milliseconds : kDefaultRequestTimeLimit;
}
}  // namespace testing

bool ParseProxyServer(std::string_view text, std::pair<std::string, std::uint16_t>* proxy) {
  std::string_view chosen = text;
  // In a per-scheme list, only the last "http=" entry is used: "http=p:8080;https=s:443" gives
  // "p:8080". A list without such an entry gives false.
  if (text.find('=') != std::string_view::npos) {
    chosen = {};
    while (!text.empty()) {
      std::size_t end = text.find(';');
      std::string_view entry = text.substr(0, end);
      if (entry.size() > 5 && EqualsNoCase(entry.substr(0, 5), "http=")) chosen = entry.substr(5);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
  }
  while (!chosen.empty() && chosen.front() == ' ') chosen.remove_prefix(1);
  while (!chosen.empty() && chosen.back() == ' ') chosen.remove_suffix(1);
  if (chosen.size() > 7 && EqualsNoCase(chosen.substr(0, 7), "http://")) chosen.remove_prefix(7);
  if (!chosen.empty() && chosen.back() == '/') chosen.remove_suffix(1);
  HttpTarget target;
  if (chosen.empty() || !ParseHttpUrl("http://" + std::string(chosen) + "/", &target)) return false;
  *proxy = {target.host, target.port};
  return true;
}

void ReadPreconfiguredProxy(UrlOpenOptions* options) {
  // The options are cleared first, so any failure below leaves a direct connection.
  options->proxy.reset();
  options->proxyBypass.clear();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD enabled = 0;
  DWORD type = 0;
  DWORD size = sizeof enabled;
  bool on = RegQueryValueExW(key, u"ProxyEnable", nullptr, &type, reinterpret_cast<LPBYTE>(&enabled),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD && enabled != 0;
  std::pair<std::string, std::uint16_t> proxy;
  // Bypass patterns are read only when a proxy was found.
  if (on && ParseProxyServer(QueryString(key, u"ProxyServer"), &proxy)) {
    options->proxy = proxy;
    std::string bypass = QueryString(key, u"ProxyOverride");
    std::size_t start = 0;
    // Using <= also visits the empty piece after a final ';'. "a; b;" gives "a" and "b", and empty
    // pieces are skipped.
    while (start <= bypass.size()) {
      std::size_t end = bypass.find(';', start);
      if (end == std::string::npos) end = bypass.size();
      std::string pattern = bypass.substr(start, end - start);
      while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
      while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
      if (!pattern.empty()) options->proxyBypass.push_back(pattern);
      start = end + 1;
    }
  }
  // The key is closed whether or not a proxy was found.
  RegCloseKey(key);
}

UrlError OpenUrl(const std::string& url, const UrlOpenOptions& options, std::unique_ptr<UrlSource>* source) {
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    std::string scheme = SchemeOf(current);
    // A file URL opens only as the first URL, so a redirection to file: ends as UnknownScheme.
    if (scheme == "file" && redirects == 0) return OpenFileUrl(current, source);
    if (scheme != "http" && scheme != "https") return UrlError::UnknownScheme;
    HttpTarget target;
    if (!ParseHttpUrl(current, &target)) return UrlError::BadUrl;
    // No secure transport here: such a server cannot be reached.
    if (target.secure) return UrlError::CannotConnect;
    // Each hop gets its own HttpSource, built with the download limit as it stands now. The
    // previous hop's source is destroyed at the end of its iteration, which closes its socket.
    auto http = std::make_unique<HttpSource>(DownloadLimit());
    if (UrlError error = http->Open(target, options); error != UrlError::None) return error;
    std::string location = http->Location();
    // A redirect status without a Location is handed back as the reply.
    if (!IsRedirect(http->Status()) || location.empty()) {
      *source = std::move(http);
      return UrlError::None;
    }
    // redirects counts the hops already followed. With kMaxRedirects at 5, five redirections are
    // followed, and a sixth reply that redirects fails.
    if (redirects >= kMaxRedirects) return UrlError::TooManyRedirects;
    std::string next;
    // The Location is encoded and then resolved against the URL that sent it, so relative
    // locations work.
    if (!ResolveReference(current, EncodeUnsafe(location), true, &next)) return UrlError::BadReply;
    if (options.progress && !options.progress(UrlStep::Redirecting, next)) return UrlError::Aborted;
    current = next;
  }
}

}  // namespace npoveq::com
