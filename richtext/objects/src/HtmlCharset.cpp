// Reading an HTML page's bytes: the declared character set and the bytes as
// UTF-16.
#include "HtmlCharset.h"

#include <algorithm>
#include <string>

#include "CodePageText.h"

namespace npoveq::richtext::objects::html {

namespace {

// Only A to Z are folded, so bytes from 0x80 up pass through unchanged and a label holding them
// never matches a table entry.
char LowerAscii(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One accepted spelling of a character set and the code page it decodes as; the mapping is not
// always literal, as the utf-16 labels resolve to the UTF-8 page and the Latin-1 and ASCII labels
// to 1252.
struct Label {
  std::string_view name;
  int32_t codePage;
};

// CodePageOfLabel compares names for exact equality against an already lowered, space-free label,
// so every entry here must be lower case or it can never match.
constexpr Label kLabels[] = {
    {"utf-8", kUtf8CodePage},
    {"utf8", kUtf8CodePage},
    {"unicode-1-1-utf-8", kUtf8CodePage},
    {"utf-16", kUtf8CodePage},
    {"utf-16le", kUtf8CodePage},
    {"utf-16be", kUtf8CodePage},
    {"us-ascii", 1252},
    {"ascii", 1252},
    {"iso-8859-1", 1252},
    {"iso8859-1", 1252},
    {"iso_8859-1", 1252},
    {"latin1", 1252},
    {"l1", 1252},
    {"cp819", 1252},
    {"ibm819", 1252},
    {"iso-ir-100", 1252},
    {"csisolatin1", 1252},
    {"iso-8859-2", 28592},
    {"latin2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"cyrillic", 28595},
    {"iso-8859-6", 28596},
    {"arabic", 28596},
    {"iso-8859-7", 28597},
    {"greek", 28597},
    {"iso-8859-8", 28598},
    {"hebrew", 28598},
    {"iso-8859-9", 1254},
    {"latin5", 1254},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"latin9", 28605},
    {"koi8-r", 20866},
    {"koi8", 20866},
    {"koi8-u", 21866},
    {"ibm866", 866},
    {"cp866", 866},
    {"shift_jis", 932},
    {"shift-jis", 932},
    {"sjis", 932},
    {"ms_kanji", 932},
    {"windows-31j", 932},
    {"x-sjis", 932},
    {"gbk", 936},
    {"gb2312", 936},
    {"gb_2312-80", 936},
    {"x-gbk", 936},
    {"chinese", 936},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"cn-big5", 950},
    {"x-x-big5", 950},
    {"euc-kr", 949},
    {"ks_c_5601-1987", 949},
    {"korean", 949},
    {"tis-620", 874},
    {"iso-8859-11", 874},
    {"macintosh", kMacRomanCodePage},
    {"x-mac-roman", kMacRomanCodePage},
};

/// The bytes after "charset=" in a content type, up to ";" or a space.
std::string CharsetOfContent(const std::string& content) {
  // The search is case sensitive; MetaCodePage passes content already lowered. For `text/html;
  // charset = "shift_jis"` the steps below skip the spaces, the '=' and the opening quote and
  // return shift_jis.
  size_t at = content.find("charset");
  if (at == std::string::npos) {
    return {};
  }
  at += 7;
  while (at < content.size() && IsSpace(static_cast<uint8_t>(content[at]))) ++at;
  if (at >= content.size() || content[at] != '=') {
    return {};
  }
  ++at;
  while (at < content.size() && IsSpace(static_cast<uint8_t>(content[at]))) ++at;
  // Only one opening quote is skipped; the end scan stops at either quote kind, so mismatched
  // quotes still give the bare name.
  if (at < content.size() && (content[at] == '"' || content[at] == '\'')) ++at;
  size_t end = at;
  while (end < content.size() && content[end] != ';' && content[end] != '"' && content[end] != '\'' &&
         !IsSpace(static_cast<uint8_t>(content[end]))) {
    ++end;
  }
  return content.substr(at, end - at);
}

/// Reads a meta tag's attributes from at (after "<meta") to its ">": the
/// code page it declares, 0 for none.
int32_t MetaCodePage(const uint8_t* bytes, int32_t count, int32_t& at) {
  std::string charset;
  std::string httpEquiv;
  std::string content;
  // The loop leaves at on the '>' rather than past it; the caller's scan then steps over it as an
  // ordinary byte.
  while (at < count && bytes[at] != '>') {
    if (IsSpace(bytes[at]) || bytes[at] == '/') {
      ++at;
      continue;
    }
    std::string name;
    while (at < count && !IsSpace(bytes[at]) && bytes[at] != '=' && bytes[at] != '>' && bytes[at] != '/') {
      name += LowerAscii(bytes[at++]);
    }
    while (at < count && IsSpace(bytes[at])) ++at;
    std::string value;
    if (at < count && bytes[at] == '=') {
      ++at;
      while (at < count && IsSpace(bytes[at])) ++at;
      if (at < count && (bytes[at] == '"' || bytes[at] == '\'')) {
        const uint8_t quote = bytes[at++];
        while (at < count && bytes[at] != quote) value += LowerAscii(bytes[at++]);
        if (at < count) ++at;
      } else {
        while (at < count && !IsSpace(bytes[at]) && bytes[at] != '>') value += LowerAscii(bytes[at++]);
      }
    }
    // A repeated attribute overwrites the earlier one, and an attribute with no '=' stores an
    // empty value.
    if (name == "charset") {
      charset = value;
    } else if (name == "http-equiv") {
      httpEquiv = value;
    } else if (name == "content") {
      content = value;
    }
  }
  // A charset attribute wins over http-equiv and content in whichever order they appear; for
  // http-equiv "Content-Type" with content "text/html; charset=ISO-8859-2" the lowered values give
  // 28592.
  if (!charset.empty()) {
    return CodePageOfLabel(charset);
  }
  if (httpEquiv == "content-type") {
    return CodePageOfLabel(CharsetOfContent(content));
  }
  return 0;
}

bool StartsWithNoCase(const uint8_t* bytes, int32_t count, int32_t at, std::string_view text) {
  // Checking the length first keeps the comparison inside count; text must be lower case to match.
  if (at + static_cast<int32_t>(text.size()) > count) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(bytes[at + static_cast<int32_t>(i)]) != text[i]) return false;
  }
  return true;
}

/// The length of a well-formed UTF-8 character at bytes[0] (2 to 4), 0 when
/// the bytes begin none, -1 when count cuts off what could still be one.
int32_t Utf8Length(const uint8_t* bytes, int32_t count) {
  // The caller must supply at least one byte. Lead bytes C0, C1 and F5 to FF are rejected
  // outright.
  const uint8_t b = bytes[0];
  int32_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (length == 0) {
    return 0;
  }
  for (int32_t i = 1; i < length; ++i) {
    // -1 arises only when every byte present so far was valid, as with E2 82 and count 2.
    if (i >= count) {
      return -1;
    }
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (i == 1) {
      // No overlong forms, no surrogates, nothing past U+10FFFF.
      low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    }
    if (bytes[i] < low || bytes[i] > high) {
      return 0;
    }
  }
  return length;
}

}  // namespace

// All whitespace is dropped, not only at the ends, before lowering and matching.
int32_t CodePageOfLabel(std::string_view label) {
  std::string lowered;
  for (char c : label) {
    if (!IsSpace(static_cast<uint8_t>(c))) lowered += LowerAscii(static_cast<uint8_t>(c));
  }
  int32_t codePage = 0;
  for (const Label& known : kLabels) {
    if (known.name == lowered) codePage = known.codePage;
  }
  // windows-1250 ... and cp1250 ...
  for (std::string_view prefix : {"windows-", "x-cp", "cp"}) {
    if (codePage == 0 && lowered.size() == prefix.size() + 4 &&
        lowered.compare(0, prefix.size(), prefix) == 0) {
      std::string digits = lowered.substr(prefix.size());
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int32_t number = std::stoi(digits);
        codePage = number >= 1250 && number <= 1258 ? number : number == 874 ? 874 : 0;
      }
    }
  }
  // These two spellings have three digits, so the prefix rule above never takes them.
  if (codePage == 0 && (lowered == "windows-874" || lowered == "windows-949")) {
    codePage = lowered == "windows-874" ? 874 : 949;
  }
  // Any page the decoder does not know becomes 0, which callers read as nothing declared.
  return codePage != 0 && IsKnownCodePage(codePage) ? codePage : 0;
}

int32_t DeclaredCodePage(const uint8_t* bytes, int32_t count, int32_t* mark) {
  *mark = 0;
  // When the byte-order mark is present, mark is set to 3 so the caller can skip it.
  if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    *mark = 3;
    return kUtf8CodePage;
  }
  int32_t at = 0;
  while (at < count) {
    if (bytes[at] != '<') {
      ++at;
      continue;
    }
    if (StartsWithNoCase(bytes, count, at, "<!--")) {
      // What a comment holds declares nothing.
      at += 4;
      while (at < count && !StartsWithNoCase(bytes, count, at, "-->")) ++at;
      // If "-->" is never found, at runs past count and the outer loop ends.
      at += 3;
      continue;
    }
    // Requiring a space or '/' after "<meta" keeps longer tag names from being taken as meta tags.
    if (StartsWithNoCase(bytes, count, at, "<meta") && at + 5 < count &&
        (IsSpace(bytes[at + 5]) || bytes[at + 5] == '/')) {
      at += 5;
      if (int32_t codePage = MetaCodePage(bytes, count, at); codePage != 0) {
        return codePage;
      }
      // A meta with no usable declaration does not end the scan; the first one that declares a
      // known page does.
      continue;
    }
    ++at;
  }
  return 0;
}

int32_t DecodePage(int32_t codePage, const uint8_t* bytes, int32_t count, bool at_end, uint16_t* out,
                   int32_t* used) {
  // With no declared page the bytes are read as UTF-8, falling back byte by byte to the Windows
  // set.
  const bool utf8 = codePage == 0 || codePage == kUtf8CodePage;
  const bool pairs = IsDoubleByteCodePage(codePage);
  int32_t written = 0;
  int32_t at = 0;
  // A byte the page does not map is written as its own value.
  auto asByte = [&](int32_t page, uint8_t b) {
    const char16_t c = ByteCharacter(page, b);
    out[written++] = c != 0 ? c : b;
  };
  while (at < count) {
    const uint8_t b = bytes[at];
    if (b < 0x80) {
      out[written++] = b;
      ++at;
      continue;
    }
    if (utf8) {
      const int32_t length = Utf8Length(bytes + at, count - at);
      if (length < 0 && !at_end) {
        // used then stops short of count, so the caller must pass the unread tail again; with
        // at_end set, a cut-off sequence is decoded byte by byte instead.
        break;  // read again with the bytes that complete it
      }
      if (length <= 0) {
        asByte(kWindowsCodePage, b);  // no UTF-8 here: the common 8-bit set
        ++at;
        continue;
      }
      // For E2 82 AC, length 3 gives mask 0x0F, so c starts at 0x2; it becomes 0x82 and then
      // 0x20AC.
      uint32_t c = b & (0xFF >> (length + 1));
      for (int32_t i = 1; i < length; ++i) c = (c << 6) | (bytes[at + i] & 0x3F);
      // U+1F600 less 0x10000 is 0xF600, written as D83D DE00; since no byte yields more than one
      // unit, out needs room for count units.
      if (c >= 0x10000) {
        c -= 0x10000;
        out[written++] = static_cast<uint16_t>(0xD800 + (c >> 10));
        out[written++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
      } else {
        out[written++] = static_cast<uint16_t>(c);
      }
      at += length;
      continue;
    }
    if (pairs && IsLeadByte(codePage, b)) {
      // A lead byte whose trail has not arrived waits for more input unless at_end is set.
      if (at + 1 >= count) {
        if (!at_end) {
          break;
        }
        out[written++] = b;
        ++at;
        continue;
      }
      const char16_t c = PairCharacter(codePage, b, bytes[at + 1]);
      if (c != 0) {
        out[written++] = c;
        at += 2;
        continue;
      }
    }
    // A pair with no mapping falls to here; only the lead byte is decoded on its own, and its
    // trail byte is handled on the next pass.
    asByte(codePage, b);
    ++at;
  }
  *used = at;
  return written;
}

}  // namespace npoveq::richtext::objects::html
