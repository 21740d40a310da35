// The HTTP layer: proxy settings, the connection of a post, the GET of one
// file, status lines and local "file:" URLs.
#include "shell/HttpConnection.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "NetRequestText.h"
#include "NetSocket.h"
#include "base/PluginDirectories.h"
#include "base/UnicodeString.h"
#include "model/PackCodec.h"
#include "shell/BrowserFunctions.h"
#include "shell/BrowserMemory.h"
#include "shell/DataBuffer.h"
#include "shell/NetSettings.h"
#include "shell/NetStatus.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"
#include "shell/StreamRouter.h"

namespace npoveq::shell {
namespace {

// Both UserAgentText overloads hand out this same text.
constexpr char kUserAgent[] = "OVEQ Plugin Win 7.4";
// Looked up in the plug-in directory: its first line is the proxy host, its second the proxy port.
constexpr char kProxyFileName[] = "ovproxy.txt";
// Only the default; once the proxy file opens, the port becomes whatever LineToLong makes of its
// second line, 0 included.
constexpr std::int32_t kDefaultProxyPort = 80;
// Size of each single receive: ReceiveResponse takes it from browser memory, while Get keeps it on
// the stack.
constexpr std::int32_t kReceiveAreaSize = 1024;
// A post's response is a short status page; a server that streams on and on
// is not read past this, so it can neither exhaust memory nor keep the
// browser waiting once each receive returns in time.
constexpr std::int32_t kResponseLimit = 16 << 20;
// Bytes a GET reads, interim replies included, before its head must have
// been judged.
constexpr std::size_t kHeadBytesLimit = 64 << 10;
// LoadLocalFileBuffer reads the file in pieces of this size; the first piece also decides the
// compression kind.
constexpr std::int32_t kLocalPieceSize = 8192;
// UrlToLocalPath's static area holds this many characters plus the terminator; a longer decoded
// path gives null.
constexpr std::size_t kLocalPathLimit = 255;
constexpr std::int32_t kNoMemoryStatus = 6;
// A filled address carries this family; Connect and Send treat a family of 0 as no target at all.
constexpr std::uint16_t kFamilyInternet = 2;
// Connect's answer when the port was out of range and stored as 0.
constexpr std::int32_t kWsaAddressNotAvailable = 10049;

// Defaults mean "no proxy": an empty host, port 80, disabled. LoadProxySettings restores them
// before each read.
struct ProxySettings {
  std::string host;
  std::int32_t port = kDefaultProxyPort;
  bool enabled = false;
};

// One function-local instance for the whole process, built on first use and shared by every proxy
// accessor.
ProxySettings& Proxy() {
  static ProxySettings settings;
  return settings;
}

// Only ASCII letters are raised, so the case-blind comparisons below never match non-ASCII letters
// across case.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the prefix's length is compared. A text shorter than the prefix fails on its terminator, so
// the loop never reads past it; an empty prefix always matches.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (UpperAscii(*text) != UpperAscii(*prefix)) return false;
  }
  return true;
}

// The whole text, trailing white space aside, as one decimal number; 0
// otherwise, as a line of the proxy file is read.
std::int32_t LineToLong(const std::string& line) {
  std::size_t i = 0;
  bool negative = false;
  // An optional sign comes first: "-5" gives -5, "+80" gives 80.
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  std::size_t digitsStart = i;
  long long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Checked after every digit, so "2147483648" gives 0 instead of wrapping.
    if (value > INT32_MAX) return 0;
  }
  // No digits, as in "" or "+", gives 0; so does "80x" further on, through the trailing check.
  if (i == digitsStart) return 0;
  for (; i < line.size(); ++i) {
    if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// A port text of digits only naming a port from 1 to 65535; 0 otherwise.
std::int32_t PortFromText(const char* text) {
  // "8080" gives 8080; "", "80a" and "65536" give 0, as does "0", which the callers read as
  // failure.
  if (text == nullptr || *text == '\0') return 0;
  std::int32_t port = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    port = port * 10 + (*c - '0');
    if (port > 65535) return 0;
  }
  return port;
}

// A negative length is passed on as 0, so detection sees no bytes.
int PackedKindOf(const char* bytes, std::int32_t length) {
  return model::DetectPackedKind(bytes, static_cast<std::size_t>(length < 0 ? 0 : length));
}

// Closes a socket that Get opened, on every way out.
class SocketGuard {
 public:
  // Owns the handle from construction; being non-copyable, it closes it exactly once.
  explicit SocketGuard(NetSocketHandle socket) : socket(socket) {}
  ~SocketGuard() { NetCloseSocket(socket); }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

 private:
  NetSocketHandle socket;
};

}  // namespace

const char* UserAgentText() { return kUserAgent; }

// Settings are reset first, so a missing directory or file leaves the proxy disabled. Once the
// file opens, the proxy is enabled even with an empty host line or a bad port line. "host\r\n8080"
// gives host "host" and port 8080.
void LoadProxySettings() {
  ProxySettings& proxy = Proxy();
  proxy = ProxySettings{};
  if (*PluginDirectory() == '\0') return;
  std::string path = NativeSystemPath(PluginDirPath(kProxyFileName).SystemText());
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string line;
  std::getline(in, line);
  // The file is read in binary mode, so a CRLF line keeps its '\r' until it is dropped here.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  proxy.host = line;
  line.clear();
  std::getline(in, line);
  // A missing second line leaves the text empty, so the port becomes 0.
  proxy.port = LineToLong(line);
  proxy.enabled = true;
}

bool ProxyEnabled() { return Proxy().enabled; }
std::int32_t ProxyPort() { return Proxy().port; }
// The pointer stays valid only until the next LoadProxySettings assigns a new host.
const char* ProxyHost() { return Proxy().host.c_str(); }

// Fills the caller's string and returns it, so the call can sit inside an expression.
UnicodeString& ProxyHost(UnicodeString& host) {
  host = UnicodeString(Proxy().host.c_str());
  return host;
}

UnicodeString& UserAgentText(UnicodeString& text) {
  text = UnicodeString(kUserAgent);
  return text;
}

HttpConnection::HttpConnection(StreamRouter* router, PluginInstance* instance)
    : socket(kNoSocket), instance(instance), router(router) {}

// The name is copied into browser memory, which the destructor frees. On failure the constructor
// returns before the address is filled, and the next Connect reports whatever that unfilled
// address gives.
HttpConnection::HttpConnection(StreamRouter* router, PluginInstance* instance, const char* responseBufferName,
                               const char* host, std::int32_t port)
    : socket(kNoSocket), instance(instance), router(router) {
  this->responseBufferName = CopyToBrowserMemory(responseBufferName);
  if (this->responseBufferName == nullptr) {
    lastError = kHttpOutOfMemory;
    if (NetStatus* status = Status()) status->SetCode(kNoMemoryStatus);
    return;
  }
  address.family = kFamilyInternet;
  // The port is stored in network order. A port outside 1..65535 is stored as 0, so Connect later
  // refuses with kWsaAddressNotAvailable.
  address.port = (port > 0 && port <= 65535) ? NetPortToNetworkOrder(static_cast<std::uint16_t>(port)) : 0;
  std::uint32_t resolved = 0;
  // A host longer than kHostLimit, or one that cannot be resolved, leaves address.address as it
  // was.
  if (host != nullptr && std::strlen(host) <= kHostLimit && NetResolveHost(host, &resolved, true))
    address.address = resolved;
}

HttpConnection::~HttpConnection() {
  NPN_MemFree(responseBufferName);
  // The socket is closed only while a connection is open, since Close already resets it.
  if (connected) NetCloseSocket(socket);
}

NetStatus* HttpConnection::Status() const { return instance != nullptr ? instance->Status() : nullptr; }

// Quietly does nothing without a name, an instance, its buffer list or a buffer of that name.
void HttpConnection::EmptyResponseBuffer() {
  if (responseBufferName == nullptr || instance == nullptr || instance->DataBuffers() == nullptr) return;
  DataBuffer* buffer = instance->DataBuffers()->Find(responseBufferName);
  if (buffer == nullptr) return;
  // An empty memory buffer of the same name: the next response is written
  // from offset 0 and nothing of an earlier one remains behind it.
  buffer->Discard();
  buffer->SetKind(DataBuffer::kMemoryKind);
}

// Any earlier connection is closed first. The result is 0 on success, -1 without an address, and
// otherwise the error code, which is also kept in lastError.
std::int32_t HttpConnection::Connect() {
  if (connected) Close();
  connected = 0;
  if (address.family == 0) {
    lastError = kHttpNotConnected;
    return -1;
  }
  // Emptied before the address checks, so even a refused connect leaves no earlier response in the
  // buffer.
  EmptyResponseBuffer();
  // An unresolved host never falls back to 0.0.0.0, which would reach this
  // machine instead of failing.
  if (address.address == 0) {
    lastError = kWsaHostNotFound;
    return lastError;
  }
  if (address.port == 0) {
    lastError = kWsaAddressNotAvailable;
    return lastError;
  }
  std::int32_t error = 0;
  NetSocketHandle opened = NetOpenSocket(&error);
  if (opened == kNoSocket) {
    lastError = error;
    return error;
  }
  // The stored port is turned back from network order, because NetConnect takes it in host order.
  error = NetConnect(opened, address.address, NetPortFromNetworkOrder(address.port));
  if (error != 0) {
    // Closed here because the member socket is not yet set and nothing else would close it.
    NetCloseSocket(opened);
    lastError = error;
    return error;
  }
  socket = opened;
  connected = 1;
  return 0;
}

// Sends in a loop until every byte is out. It returns length, or the first result that was 0 or
// negative, with its error kept.
std::int32_t HttpConnection::Send(const char* bytes, std::int32_t length) {
  if (!connected || address.family == 0) {
    lastError = kHttpNotConnected;
    return -1;
  }
  std::int32_t sent = 0;
  while (sent < length) {
    std::int32_t error = 0;
    std::int32_t piece = NetSend(socket, bytes + sent, length - sent, &error);
    if (piece <= 0) {
      lastError = error;
      return piece;
    }
    sent += piece;
  }
  return length;
}

// Reads until the peer closes, a receive fails or kResponseLimit is reached. Interim replies are
// filtered out, and the rest is written into the named buffer at rising offsets. Returns the last
// receive result: 0 on orderly close, negative on error, positive when the limit cut reading
// short.
std::int32_t HttpConnection::ReceiveResponse() {
  if (!connected) {
    lastError = kHttpNotConnected;
    return -1;
  }
  if (responseBufferName == nullptr) {
    lastError = kHttpNoResponseBuffer;
    return -1;
  }
  auto* area = static_cast<char*>(NPN_MemAlloc(kReceiveAreaSize));
  if (area == nullptr) {
    lastError = kHttpOutOfMemory;
    if (NetStatus* status = Status()) status->SetCode(kNoMemoryStatus);
    return -1;
  }
  // The connection's own router comes first, then the instance's; with neither, bytes are read and
  // dropped and the offset stays at 0.
  StreamRouter* target =
      router != nullptr ? router : (instance != nullptr ? instance->StreamRouter() : nullptr);
  std::int32_t offset = 0;
  auto deliver = [&](const char* bytes, std::size_t length) {
    // Clamped to the room left: at offset kResponseLimit-100, a 1024-byte piece is cut to 100, and
    // the loop then stops.
    length = std::min(length, static_cast<std::size_t>(kResponseLimit - offset));
    if (length == 0 || target == nullptr) return;
    target->Write(offset, static_cast<std::int32_t>(length), responseBufferName,
                  reinterpret_cast<const unsigned char*>(bytes), instance, nullptr);
    offset += static_cast<std::int32_t>(length);
  };
  InterimReplyFilter filter;
  std::int32_t received = 0;
  for (;;) {
    std::int32_t error = 0;
    received = NetReceive(socket, area, kReceiveAreaSize, &error);
    if (received <= 0) {
      if (received < 0) lastError = error;
      break;
    }
    std::string piece = filter.Take(area, static_cast<std::size_t>(received));
    deliver(piece.data(), piece.size());
    if (offset >= kResponseLimit) break;
  }
  // Bytes the filter still holds back are delivered after the loop, under the same limit.
  std::string rest = filter.Finish();
  deliver(rest.data(), rest.size());
  NPN_MemFree(area);
  return received;
}

// Clears connected before closing, so a failed close still counts as closed; a nonzero result is
// kept in lastError.
std::int32_t HttpConnection::Close() {
  if (!connected) {
    lastError = kHttpNotConnected;
    return -1;
  }
  connected = 0;
  std::int32_t result = NetCloseSocket(socket);
  socket = kNoSocket;
  if (result != 0) lastError = result;
  return result;
}

// Uses a socket of its own, so the member connection is left untouched. It returns a new file-kind
// DataBuffer holding exactly the announced body, or null on any failure.
DataBuffer* HttpConnection::Get(const char* url, const char* fileName, const char* bufferName,
                                const char* proxyHost, std::int32_t proxyPort) {
  if (url == nullptr || fileName == nullptr || bufferName == nullptr) return nullptr;
  const char* portText = "";
  // A "target_port" page parameter replaces port 80 and is also written into the request target
  // and Host line.
  if (instance != nullptr && instance->Parameters() != nullptr)
    portText = instance->Parameters()->Get("target_port");
  bool hasPortText = *portText != '\0';
  // "8080" gives 8080; "abc" gives 0, and the GET is refused below.
  std::int32_t targetPort = hasPortText ? PortFromText(portText) : 80;
  if (targetPort == 0) return nullptr;
  if (!StartsWithNoCase(url, "http://")) return nullptr;
  const char* hostStart = url + 7;
  const char* hostEnd = std::strchr(hostStart, '/');
  if (hostEnd == nullptr) hostEnd = hostStart + std::strlen(hostStart);
  std::string host(hostStart, hostEnd);
  if (!IsPlainHostText(host)) return nullptr;

  bool viaProxy = proxyHost != nullptr && *proxyHost != '\0';
  std::string connectHost = viaProxy ? std::string(proxyHost) : host;
  std::int32_t connectPort = viaProxy ? proxyPort : targetPort;
  std::string path = viaProxy ? std::string(url) : std::string(*hostEnd == '/' ? hostEnd : "/");
  if (connectPort <= 0 || connectPort > 65535) return nullptr;

  std::uint32_t resolved = 0;
  if (connectHost.size() > kHostLimit || !NetResolveHost(connectHost.c_str(), &resolved, false)) {
    lastError = kHttpHostUnknown;
    return nullptr;
  }
  std::int32_t error = 0;
  NetSocketHandle getSocket = NetOpenSocket(&error);
  if (getSocket == kNoSocket) {
    lastError = error;
    return nullptr;
  }
  // From here on, every return closes the socket through the guard.
  SocketGuard guard(getSocket);
  error = NetConnect(getSocket, resolved, static_cast<std::uint16_t>(connectPort));
  if (error != 0) {
    lastError = error;
    return nullptr;
  }

  std::string target = hasPortText ? "http://" + host + ":" + portText + "/" + fileName : path + fileName;
  std::string request = "GET " + PercentEncodeRequestTarget(target) + " HTTP/1.1\r\nHost: " + host;
  if (hasPortText) request += std::string(":") + portText;
  request += "\r\n\r\n";
  for (std::size_t sent = 0; sent < request.size();) {
    std::int32_t piece =
        NetSend(getSocket, request.data() + sent, static_cast<std::int32_t>(request.size() - sent), &error);
    if (piece < 0) {
      lastError = error;
      return nullptr;
    }
    sent += static_cast<std::size_t>(piece);
  }

  // The head: read until it can be judged; interim "1xx" replies before it
  // are skipped.
  char area[kReceiveAreaSize];
  std::string reply;
  std::size_t bodyStart = 0;
  std::int64_t announced = 0;
  std::size_t headBytes = 0;
  for (;;) {
    // Judged before each read, so a head already complete in the bytes received stops the loop.
    // Acceptance sets bodyStart and the announced body length.
    ReplyHead verdict = JudgeGetReplyHead(reply, &bodyStart, &announced);
    if (verdict == ReplyHead::Refused) return nullptr;
    if (verdict == ReplyHead::Accepted) break;
    // Interim replies without end never become a head.
    if (headBytes > kHeadBytesLimit) return nullptr;
    std::int32_t received = NetReceive(getSocket, area, kReceiveAreaSize, &error);
    if (received <= 0) {
      if (received < 0) lastError = error;
      return nullptr;
    }
    reply.append(area, static_cast<std::size_t>(received));
    headBytes += static_cast<std::size_t>(received);
  }
  // Bytes received after the head already belong to the body.
  std::string body = reply.substr(bodyStart);

  auto* buffer = new DataBuffer(bufferName, DataBuffer::kFileKind);
  if (buffer == nullptr) {
    if (NetStatus* status = Status()) status->SetCode(kNoMemoryStatus);
    return nullptr;
  }
  // The constructor may yield a buffer of another kind; such a buffer is discarded.
  if (buffer->Kind() != DataBuffer::kFileKind) {
    delete buffer;
    return nullptr;
  }
  // Bytes past the announced length belong to no file of ours.
  std::int64_t written = 0;
  // Stores at most what the announced length still allows: with 5000 announced and 4500 written, a
  // 1024-byte piece stores 500. A short write makes it report false.
  auto store = [&](const char* bytes, std::int64_t length) {
    length = std::min(length, announced - written);
    if (length <= 0) return true;
    std::int32_t result =
        buffer->Write(bytes, static_cast<std::int32_t>(length), static_cast<std::int32_t>(written));
    if (result != length) return false;
    written += length;
    return true;
  };
  // The compression kind is judged from the body bytes that came with the head.
  buffer->SetCompression(PackedKindOf(body.data(), static_cast<std::int32_t>(body.size())));
  bool intact = store(body.data(), static_cast<std::int64_t>(body.size()));
  while (intact && written < announced) {
    std::int32_t received = NetReceive(getSocket, area, kReceiveAreaSize, &error);
    if (received <= 0) {
      if (received < 0) lastError = error;
      break;
    }
    intact = store(area, received);
  }
  // A body cut short by close, error or a failed write yields no buffer at all.
  if (!intact || written < announced) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

// Returns the first index where pattern matches, case-blind, within the first limit characters. A
// negative limit, or one past the text's end, means the whole text. "Content-Length" with "length"
// gives 8; an empty pattern gives 0.
std::int32_t FindTextNoCase(const char* text, const char* pattern, std::int32_t limit) {
  if (text == nullptr || pattern == nullptr) return -1;
  std::size_t textLength = std::strlen(text);
  std::size_t patternLength = std::strlen(pattern);
  std::size_t end = (limit < 0 || static_cast<std::size_t>(limit) > textLength)
                        ? textLength
                        : static_cast<std::size_t>(limit);
  if (patternLength > end) return -1;
  for (std::size_t start = 0; start + patternLength <= end; ++start) {
    std::size_t i = 0;
    while (i < patternLength && UpperAscii(text[start + i]) == UpperAscii(pattern[i])) ++i;
    if (i == patternLength) return static_cast<std::int32_t>(start);
  }
  return -1;
}

// "HTTP/1.1 200 OK\r\n" gives 200. The result is 0 when no blank precedes the first '\r' or no
// digit follows the blanks.
std::int32_t HttpStatusCode(const char* response) {
  // Only the status line that opens the reply counts: "HTTP/" further on
  // may be part of a body.
  if (response == nullptr || !StartsWithNoCase(response, "HTTP/")) return 0;
  const char* lineEnd = std::strchr(response, '\r');
  const char* blank = std::strchr(response, ' ');
  if (blank == nullptr || (lineEnd != nullptr && blank > lineEnd)) return 0;
  while (*blank == ' ') ++blank;
  if (*blank < '0' || *blank > '9') return 0;
  std::int32_t code = 0;
  for (; *blank >= '0' && *blank <= '9'; ++blank) {
    // Stops before the next digit could overflow, giving 0 instead of a wrapped code.
    if (code > (INT32_MAX - 9) / 10) return 0;
    code = code * 10 + (*blank - '0');
  }
  return code;
}

// Cuts the caller's own text at its first '\r', leaving just the status line; text that is not an
// HTTP reply is returned unchanged.
char* HttpStatusLine(char* response) {
  if (response == nullptr || !StartsWithNoCase(response, "HTTP/")) return response;
  if (char* lineEnd = std::strchr(response, '\r')) *lineEnd = '\0';
  return response;
}

// Only exactly 200 counts; other 2xx codes do not.
bool HttpIsOk(const char* response) { return HttpStatusCode(response) == 200; }

// Returns a pointer into one static area, which each call overwrites, so every result is valid
// only until the next call. The area is emptied even when the call returns null.
const char* UrlToLocalPath(const char* baseUrl, const char* fileName) {
  static char area[kLocalPathLimit + 1];
  area[0] = '\0';
  if (baseUrl == nullptr || fileName == nullptr) return nullptr;
  // A root URL given as "file://..." was stored with "http://" in front; a
  // document's own address has no such prefix.
  const char* rest = nullptr;
  if (StartsWithNoCase(baseUrl, "http://file://"))
    rest = baseUrl + 14;
  else if (StartsWithNoCase(baseUrl, "file://"))
    rest = baseUrl + 7;
  else
    return nullptr;
  if (*rest == '/')
    ++rest;
  else if (StartsWithNoCase(rest, "localhost/"))
    rest += 10;
  // The file name is appended directly, so the base must already end with a separator.
  std::string joined = std::string(rest) + fileName;
  std::string decoded = DecodeLocalPathText(joined);
  if (decoded.size() > kLocalPathLimit) return nullptr;
  std::memcpy(area, decoded.c_str(), decoded.size() + 1);
  return area;
}

// The buffer is made only when the first non-empty piece arrives, so an empty file also yields
// null.
DataBuffer* LoadLocalFileBuffer(const char* baseUrl, const char* fileName, const char* bufferName) {
  if (bufferName == nullptr) return nullptr;
  const char* local = UrlToLocalPath(baseUrl, fileName);
  if (local == nullptr) return nullptr;
  std::string native = NativeOwnFilePath(local, DecodeLocalPathText(fileName));
  if (native.empty()) return nullptr;
  // Only regular files are read: a FIFO planted under the name would hold
  // the browser in its open.
  std::error_code error;
  if (!std::filesystem::is_regular_file(native, error)) return nullptr;
  std::FILE* file = std::fopen(native.c_str(), "rb");
  if (file == nullptr) return nullptr;
  DataBuffer* buffer = nullptr;
  std::int32_t offset = 0;
  char piece[kLocalPieceSize];
  for (;;) {
    auto got = static_cast<std::int32_t>(std::fread(piece, 1, sizeof piece, file));
    if (got <= 0) break;
    if (buffer == nullptr) {
      buffer = new DataBuffer(bufferName, DataBuffer::kFileKind);
      if (buffer == nullptr) break;
      if (buffer->Kind() != DataBuffer::kFileKind) {
        delete buffer;
        buffer = nullptr;
        break;
      }
      buffer->SetCompression(PackedKindOf(piece, got));
    }
    // An offset that would overflow, or a short write, discards the whole buffer.
    if (offset > INT32_MAX - got || buffer->Write(piece, got, offset) != got) {
      delete buffer;
      buffer = nullptr;
      break;
    }
    offset += got;
  }
  // A read error part way is no whole file.
  if (std::ferror(file) != 0 && buffer != nullptr) {
    delete buffer;
    buffer = nullptr;
  }
  std::fclose(file);
  return buffer;
}

// For any other value the magnitude is returned: -5 gives 5.
std::int32_t AbsoluteValue(std::int32_t value) {
  // The most negative value has no positive counterpart; it stays the
  // largest magnitude there is.
  if (value == INT32_MIN) return INT32_MAX;
  return value < 0 ? -value : value;
}

}  // namespace npoveq::shell
