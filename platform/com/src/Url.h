// URL texts as the download and WinInet calls need them: a reference split
// into its five parts and put together again, reference resolution against
// a base (RFC 3986 section 5.2, strict: a reference with a scheme keeps
// it), dot segments, percent escapes, and the parts of an http URL that a
// request needs. Texts are bytes (the system code page of the A calls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace npoveq::com {

/// A URI reference split as RFC 3986 appendix B does, each part with
/// whether it is there (an empty query "?" is there). A scheme counts only
/// when it is a letter followed by letters, digits, "+", "-" and ".";
/// otherwise the text before the colon belongs to the path.
struct UrlParts {
  bool hasScheme = false;
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;
};

UrlParts SplitUrl(std::string_view text);
std::string JoinUrl(const UrlParts& parts);
/// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string RemoveDotSegments(std::string_view path);
/// The target of reference against base (RFC 3986 section 5.2.2, strict),
/// the scheme in lower case; removeDots false keeps "." and "..". False when
/// neither text has a scheme.
bool ResolveReference(std::string_view base, std::string_view reference, bool removeDots,
                      std::string* target);
/// Escapes as %XX (upper-case digits) what may not stand in a URL as it
/// is: control characters, space, bytes from 0x7F and " < > \ ^ ` { | };
/// with spacesOnly just the spaces. "%" is kept, so escapes stay escapes.
std::string EncodeUnsafe(std::string_view text, bool spacesOnly = false);
/// Decodes %XX escapes; false for a "%" without two hexadecimal digits or
/// an escaped NUL.
bool PercentDecode(std::string_view text, std::string* decoded);
/// The lower-case scheme of an absolute URL, or empty.
std::string SchemeOf(std::string_view url);

/// Where an http or https request goes and what it asks for.
struct HttpTarget {
  bool secure = false;
  std::string host;  ///< letters, digits, "-", "." and "_" only
  std::uint16_t port = 80;
  std::string hostHeader;    ///< host, with ":port" when it is not the default
  std::string pathAndQuery;  ///< escaped, never empty, no fragment
  std::string absolute;      ///< scheme://host[:port]/path?query, for a proxy
};

/// The target of an absolute http or https URL; false for another scheme,
/// a missing, bracketed (IPv6) or ill-formed host, or a bad port. A user
/// name and password before "@" are dropped, never sent.
bool ParseHttpUrl(std::string_view url, HttpTarget* target);

/// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace npoveq::com
