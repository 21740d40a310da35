// URL splitting, reference resolution and escapes.
#include "Url.h"

#include <vector>

namespace npoveq::com {
namespace {

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of either case give 0 to 15; any other character gives -1, which callers treat as a bad
// escape.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

bool ValidScheme(std::string_view scheme) {
  // For example http, svn+ssh and a.b-c pass, while 1abc or x_y fail, so their colon is left to
  // the path.
  if (scheme.empty() || !IsAlpha(scheme[0])) return false;
  for (char c : scheme)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

/// The base path up to its last "/", then the reference path (5.2.3).
std::string Merge(const UrlParts& base, std::string_view path) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(path);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(path);
  return base.path.substr(0, slash + 1) + std::string(path);
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

UrlParts SplitUrl(std::string_view text) {
  UrlParts parts;
  std::size_t colon = text.find(':');
  // A colon ends a scheme only when it comes before any /, ? or #, so a/b:c is all path.
  std::size_t stop = text.find_first_of("/?#");
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop) &&
      ValidScheme(text.substr(0, colon))) {
    parts.hasScheme = true;
    parts.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  // The authority runs to the next /, ? or # or to the end; //h with nothing after gives authority
  // h and an empty path.
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    std::size_t end = text.find_first_of("/?#");
    parts.hasAuthority = true;
    parts.authority = std::string(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  // The fragment is cut off before the query is looked for, so in a?b#c?d the query is b and the
  // fragment c?d.
  std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.hasFragment = true;
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.hasQuery = true;
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  parts.path = std::string(text);
  return parts;
}

std::string JoinUrl(const UrlParts& parts) {
  std::string out;
  if (parts.hasScheme) out += parts.scheme + ":";
  if (parts.hasAuthority) out += "//" + parts.authority;
  out += parts.path;
  if (parts.hasQuery) out += "?" + parts.query;
  if (parts.hasFragment) out += "#" + parts.fragment;
  return out;
}

std::string RemoveDotSegments(std::string_view input) {
  // The output buffer is a stack of segments, each with its leading "/".
  std::vector<std::string_view> output;
  // Each pass removes one leading piece of input; for /a/b/../c/./d the stack goes /a, then /a /b,
  // then /a, then /a /c, then /a /c /d, giving /a/c/d.
  while (!input.empty()) {
    // A leading ../ or ./ is dropped, so ../a gives a: a path never climbs above its start.
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../") {
      input.remove_prefix(3);
      if (!output.empty()) output.pop_back();
    } else if (input == "/..") {
      input = "/";
      if (!output.empty()) output.pop_back();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = input.size();
      output.push_back(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  std::string out;
  for (std::string_view segment : output) out += segment;
  return out;
}

bool ResolveReference(std::string_view baseText, std::string_view referenceText, bool removeDots,
                      std::string* target) {
  UrlParts reference = SplitUrl(referenceText);
  auto dots = [removeDots](std::string_view path) {
    return removeDots ? RemoveDotSegments(path) : std::string(path);
  };
  UrlParts result;
  // A reference with a scheme is taken whole, even when its scheme matches the base's, and the
  // base is not parsed at all.
  if (reference.hasScheme) {
    result = reference;
    result.path = dots(reference.path);
  } else {
    UrlParts base = SplitUrl(baseText);
    if (!base.hasScheme) return false;
    result.hasScheme = true;
    result.scheme = base.scheme;
    if (reference.hasAuthority) {
      result.hasAuthority = true;
      result.authority = reference.authority;
      result.path = dots(reference.path);
      result.hasQuery = reference.hasQuery;
      result.query = reference.query;
    } else {
      result.hasAuthority = base.hasAuthority;
      result.authority = base.authority;
      if (reference.path.empty()) {
        result.path = base.path;
        result.hasQuery = reference.hasQuery || base.hasQuery;
        result.query = reference.hasQuery ? reference.query : base.query;
      } else {
        // A path not starting with / is merged onto the base directory first: base /a/b with ../c
        // gives /a/../c, then /c after dot removal.
        result.path = dots(reference.path[0] == '/' ? reference.path : Merge(base, reference.path));
        result.hasQuery = reference.hasQuery;
        result.query = reference.query;
      }
    }
    result.hasFragment = reference.hasFragment;
    result.fragment = reference.fragment;
  }
  result.scheme = Lower(result.scheme);
  *target = JoinUrl(result);
  return true;
}

std::string EncodeUnsafe(std::string_view text, bool spacesOnly) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The unsigned byte value decides, so bytes from 0x80 up are escaped instead of comparing as
    // negative chars.
    bool escape =
        spacesOnly ? c == ' ' : (byte <= 0x20 || byte >= 0x7F || kUnsafe.find(c) != std::string_view::npos);
    if (!escape) {
      out += c;
      continue;
    }
    // A space, 0x20, becomes %20: the high four bits pick 2 and the low four pick 0.
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

bool PercentDecode(std::string_view text, std::string* decoded) {
  decoded->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *decoded += text[i];
      continue;
    }
    // An escape needs two more characters, so %4 at the end fails; on false, decoded keeps what
    // came before the bad escape.
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    // %00 is refused, so a decoded text never holds a NUL byte.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    *decoded += char(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string SchemeOf(std::string_view url) {
  UrlParts parts = SplitUrl(url);
  return parts.hasScheme ? Lower(parts.scheme) : std::string();
}

bool ParseHttpUrl(std::string_view url, HttpTarget* target) {
  UrlParts parts = SplitUrl(url);
  std::string scheme = Lower(parts.scheme);
  if (!parts.hasScheme || (scheme != "http" && scheme != "https") || !parts.hasAuthority) return false;
  HttpTarget out;
  out.secure = scheme == "https";
  out.port = out.secure ? 443 : 80;
  std::string_view authority = parts.authority;
  // The last @ ends the user part, so user:p@ss@host keeps only host and the credentials are not
  // used.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::size_t colon = authority.find(':');
  std::string encodedHost(authority.substr(0, colon));
  std::string host;
  // The host is decoded before its characters are checked, so %41 counts as A; a bracketed IPv6
  // address fails the character check.
  if (!PercentDecode(encodedHost, &host) || host.empty() || host.size() > 255) return false;
  for (char c : host)
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_') return false;
  bool explicitPort = false;
  if (colon != std::string_view::npos) {
    std::string_view digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      // At most five digits keep value small enough that the range check cannot overflow; an empty
      // port after the colon keeps the default.
      if (digits.size() > 5) return false;
      unsigned long value = 0;
      for (char c : digits) {
        if (!IsDigit(c)) return false;
        value = value * 10 + unsigned(c - '0');
      }
      if (value == 0 || value > 65535) return false;
      explicitPort = value != out.port;
      out.port = static_cast<std::uint16_t>(value);
    }
  }
  out.host = Lower(host);
  out.hostHeader = out.host + (explicitPort ? ":" + std::to_string(out.port) : std::string());
  // An empty path is sent as /; the fragment is never included.
  out.pathAndQuery = EncodeUnsafe(parts.path.empty() ? "/" : parts.path);
  if (parts.hasQuery) out.pathAndQuery += "?" + EncodeUnsafe(parts.query);
  out.absolute = scheme + "://" + out.hostHeader + out.pathAndQuery;
  *target = out;
  return true;
}

}  // namespace npoveq::com
