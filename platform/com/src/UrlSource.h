// What a URL gives: the reply of an http GET (over the layer's own client)
// or the bytes of a local file named by a "file:" URL, read as a stream.
// The URL download and the WinInet calls both open URLs through OpenUrl.
//
// Rules every opening keeps:
//  - Only http, https and file URLs open; any other scheme is refused.
//  - A "file:" URL is percent-decoded, then names a file only inside one
//    of the sandbox's plug-in folders (symbolic links and ".." resolved);
//    any other file, a file on another host, or a folder is refused.
//  - An https URL has no secure transport here and fails as a connection
//    that cannot be made.
//  - Redirections (301, 302, 303, 307, 308 with a Location) are followed
//    at most kMaxRedirects times, to http URLs only.
//  - Every blocking call is bounded: the Win32 layer's socket timeout for
//    each connect, send and receive, and the request time limit for the
//    whole reply; a body is cut off at the download limit
//    (com/testing/ComTesting.h).
#pragma once

#include "HttpReply.h"
#include "Url.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace npoveq::com {

enum class UrlError {
  None,
  UnknownScheme,
  BadUrl,
  AccessDenied,  ///< a file outside the plug-in folders, or on another host
  FileNotFound,
  NameNotResolved,
  CannotConnect,
  Timeout,
  ConnectionReset,
  BadReply,
  TooLarge,
  CutShort,
  TooManyRedirects,
  Aborted,  ///< the progress callback said stop
};

/// Steps an opening reports before the first byte.
enum class UrlStep { FindingResource, Connecting, SendingRequest, Redirecting };

struct UrlOpenOptions {
  std::string agent;
  /// Asks caches on the way for a fresh copy.
  bool reload = false;
  /// The proxy that http requests go through, if any ("host:port").
  std::optional<std::pair<std::string, std::uint16_t>> proxy;
  /// Host patterns that bypass the proxy ("<local>" is every host without
  /// a dot, "*" any run of characters).
  std::vector<std::string> proxyBypass;
  /// Called at each step with its text (a host, an address, a URL); false
  /// stops the opening with Aborted.
  std::function<bool(UrlStep step, const std::string& text)> progress;
};

class UrlSource {
 public:
  virtual ~UrlSource() = default;
  /// The HTTP status (200 for a file).
  virtual int Status() const = 0;
  /// The length the source announced, if any.
  virtual std::optional<std::uint64_t> Length() const = 0;
  virtual std::string ContentType() const { return {}; }
  /// Up to size bytes into buffer; *got 0 at the end.
  virtual UrlError Read(char* buffer, std::size_t size, std::size_t* got) = 0;
};

inline constexpr int kMaxRedirects = 5;

/// Opens an absolute URL; the source, or the error.
UrlError OpenUrl(const std::string& url, const UrlOpenOptions& options, std::unique_ptr<UrlSource>* source);

/// The proxy the platform is configured with, from the registry's
/// HKEY_CURRENT_USER "Software\Microsoft\Windows\CurrentVersion\Internet
/// Settings": "ProxyEnable" (a DWORD, on when not 0), "ProxyServer"
/// ("host:port", or "http=host:port;..." per scheme) and "ProxyOverride"
/// (patterns separated by ";").
void ReadPreconfiguredProxy(UrlOpenOptions* options);
/// Reads a proxy text "host[:port]" or "http=host[:port];https=...".
bool ParseProxyServer(std::string_view text, std::pair<std::string, std::uint16_t>* proxy);

/// The limits of the test interface, in force for every opening.
std::uint64_t DownloadLimit();
int RequestTimeLimitMilliseconds();

}  // namespace npoveq::com
