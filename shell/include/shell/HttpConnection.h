// The plug-in's own HTTP layer: the process-wide proxy settings from the
// proxy file "ovproxy.txt", the user-agent text, the HttpConnection that
// carries a post or lends its instance to a GET, the GET of one file into a
// named data buffer, status-line parsing, and "file:" URLs read from the
// plug-in's own directory.
//
// Every connect, send and receive is bounded by the network timeout
// (NetSettings), so no server can hold the browser's thread for good.
#pragma once

#include <cstdint>

namespace npoveq::shell {

class DataBuffer;
class NetStatus;
class UnicodeString;
class PluginInstance;
class StreamRouter;

/// The user-agent text sent with every post: "OVEQ Plugin Win 7.4".
const char* UserAgentText();

/// Reads "ovproxy.txt" in the plug-in's directory: line 1 the proxy host,
/// line 2 the port in decimal (missing, empty or not a number: 0), and the
/// proxy becomes enabled. Without the file: empty host, port 80, disabled.
/// The last call wins.
void LoadProxySettings();
bool ProxyEnabled();
std::int32_t ProxyPort();
/// The proxy host (system code page; empty when none).
const char* ProxyHost();
/// Fills host with the proxy host and gives it back.
UnicodeString& ProxyHost(UnicodeString& host);
/// Fills text with the user-agent text and gives it back.
UnicodeString& UserAgentText(UnicodeString& text);

/// An IPv4 socket address; family 0 means "no address".
struct NetSocketAddress {
  std::uint16_t family = 0;
  std::uint16_t port = 0;     ///< network byte order
  std::uint32_t address = 0;  ///< network byte order
};

/// Own codes of HttpConnection::LastError beside the sockets codes.
inline constexpr std::int32_t kHttpHostUnknown = 2;
inline constexpr std::int32_t kHttpNotConnected = 5;
inline constexpr std::int32_t kHttpNoResponseBuffer = 7;
inline constexpr std::int32_t kHttpOutOfMemory = 8;

/// One TCP connection of an instance. A post uses it in the order:
/// construct with an address, Connect, Send of the head and of each body
/// piece, ReceiveResponse, Close, delete.
class HttpConnection {
 public:
  /// A connection without address: only the context of Get and
  /// FetchButtonImages.
  HttpConnection(StreamRouter* router, PluginInstance* instance);

  /// A connection to host (a name, looked up first, or a dotted address) at
  /// port whose response goes into the buffer responseBufferName. A host
  /// that resolves to nothing leaves an address no server answers (Connect
  /// then fails with a sockets code); a name that cannot be copied leaves
  /// no address (last error 8; Connect answers 5).
  HttpConnection(StreamRouter* router, PluginInstance* instance, const char* responseBufferName,
                 const char* host, std::int32_t port);

  /// Frees the buffer name; closes the socket when connected.
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  /// Empties the response buffer (a stale response must never judge a new
  /// request), then connects: 0; -1 without an address (last error 5); or
  /// the sockets error code.
  std::int32_t Connect();

  /// Sends all bytes: length, or the failing send's result (0 or negative)
  /// with the sockets code as last error; -1 and last error 5 when not
  /// connected.
  std::int32_t Send(const char* bytes, std::int32_t length);

  /// Reads the response into the named buffer through the stream router
  /// until the server closes, a receive fails or times out, or 16 MB have
  /// arrived (the rest is not read). An interim
  /// "100 Continue" response is skipped and the final one read. The last
  /// receive result, or -1 (last error 5 not connected, 7 no buffer name,
  /// 8 no memory).
  std::int32_t ReceiveResponse();

  /// 0; -1 when not connected (last error 5); or the close's error code.
  /// The connected flag is cleared in any case.
  std::int32_t Close();

  /// Empties the response buffer of this connection, when there is one.
  void EmptyResponseBuffer();

  std::int32_t LastError() const { return lastError; }
  PluginInstance* Instance() const { return instance; }
  NetStatus* Status() const;
  bool IsConnected() const { return connected != 0; }
  const char* ResponseBufferName() const { return responseBufferName; }

  /// One HTTP GET of fileName relative to url (which must begin with
  /// "http://"), through proxyHost at proxyPort when proxyHost is not empty.
  /// The page parameter "target_port" names the server's port and then
  /// stands in the request line and the "Host:" line. Gives a new file-kind
  /// DataBuffer named bufferName holding exactly the announced body (the
  /// caller owns it), or null: no "http://", an unknown host, a refused or
  /// silent connection, a status other than 200, no "Content-length:", or
  /// fewer bytes than announced.
  DataBuffer* Get(const char* url, const char* fileName, const char* bufferName, const char* proxyHost,
                  std::int32_t proxyPort);

  /// Fetches every navigation-button image that the page names into the
  /// instance's data buffers; failures are skipped silently.
  void FetchButtonImages();

 private:
  NetSocketAddress address;
  std::uint64_t socket;
  std::uint8_t connected = 0;
  std::int32_t lastError = 0;
  PluginInstance* instance;
  StreamRouter* router;
  char* responseBufferName = nullptr;
};

/// Position of the first occurrence of pattern in text that ends within
/// limit characters (-1: the whole text), compared after upper-casing A to
/// Z; -1 when none or either is null.
std::int32_t FindTextNoCase(const char* text, const char* pattern, std::int32_t limit);

/// The status code of the status line at the start of response ("HTTP/"
/// in any case, a blank before the first CR, then digits), or 0.
std::int32_t HttpStatusCode(const char* response);

/// The status line: response ended (by a zero written in place) at the first
/// CR; response itself when it does not start with "HTTP/".
char* HttpStatusLine(char* response);

/// HttpStatusCode is 200.
bool HttpIsOk(const char* response);

/// The local path of fileName relative to a base URL of the form
/// "http://file:///C|/dir/" (or the document's own "file:" address):
/// percent escapes decoded, "|" read as ":". Null when the result would
/// exceed 255 characters. The area is process-wide; the next call
/// overwrites it.
const char* UrlToLocalPath(const char* baseUrl, const char* fileName);

/// Reads fileName relative to a "file:" base URL into a new file-kind
/// DataBuffer named bufferName (the caller owns it). Null when the file is
/// empty or cannot be read, or when the path leaves the plug-in's
/// directory: a file name that is absolute, a ".." step, or a path that
/// resolves outside it.
DataBuffer* LoadLocalFileBuffer(const char* baseUrl, const char* fileName, const char* bufferName);

std::int32_t AbsoluteValue(std::int32_t value);

}  // namespace npoveq::shell
