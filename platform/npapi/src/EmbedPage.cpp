// Reading the embed element of a page.
#include "npapi/EmbedPage.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace npoveq::npapi {
namespace {

// The five ASCII whitespace characters allowed between HTML attributes; vertical tab is not one of
// them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only A to Z are folded, so name matching does not depend on the locale and leaves every other
// byte as it is.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Encodes one code point as one to four UTF-8 bytes. For example, 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC. Callers pass only values NumericReference accepted, so the code is at most
// 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A numeric reference ("#65" or "#x41") as a code point; 0 when it is not
// one a page may carry (NUL, surrogates, beyond Unicode).
std::uint32_t NumericReference(std::string_view body) {
  // An empty body or a lone "#" is no numeric reference.
  if (body.size() < 2 || body[0] != '#') return 0;
  bool hex = body[1] == 'x' || body[1] == 'X';
  std::size_t start = hex ? 2 : 1;
  // A body with "x" and no digits fails here. At most eight digits are read, so the value fits in
  // 32 bits before the range check: "#xFFFFFFFF" gives 0xFFFFFFFF, which is then refused.
  if (start >= body.size() || body.size() - start > 8) return 0;
  std::uint32_t code = 0;
  for (std::size_t i = start; i < body.size(); ++i) {
    char c = LowerAscii(body[i]);
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    code = code * (hex ? 16 : 10) + digit;
  }
  // 0 doubles as the failure value, so "&#0;" stays as written, just like a malformed reference.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code;
}

// Decodes the character references of an attribute value. Unknown or
// malformed references stay as written.
std::string DecodeReferences(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // The semicolon must come within ten bytes of the '&', which allows a body of at most nine
    // bytes ("&amp;" has it four bytes on). Otherwise only the '&' is copied and the scan goes on
    // with the next byte, so the rest comes through unchanged.
    std::size_t semicolon = raw.find(';', i + 1);
    if (semicolon == std::string_view::npos || semicolon - i > 10) {
      out += '&';
      continue;
    }
    std::string_view body = raw.substr(i + 1, semicolon - i - 1);
    static constexpr struct {
      std::string_view name;
      char text;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& named : kNamed) {
      if (body == named.name) {
        out += named.text;
        done = true;
        break;
      }
    }
    if (!done) {
      std::uint32_t code = NumericReference(body);
      if (code == 0) {
        out += '&';
        continue;
      }
      AppendUtf8(out, code);
    }
    // Moves to the semicolon; the loop's increment then steps past it.
    i = semicolon;
  }
  return out;
}

std::string At(std::size_t offset) { return "at byte " + std::to_string(offset); }

// Reads the attributes of the element called name whose name ends at
// position at; on success *close is the position of its '>'.
bool ReadAttributes(std::string_view html, std::size_t at, std::size_t tagStart, std::string_view name,
                    std::vector<EmbedAttribute>& attributes, std::size_t* close, std::string& error) {
  // Each round skips spaces and stray '/' characters, so "<embed/>" and "<embed a=1 />" end
  // cleanly. It then reads one attribute, until a '>' ends the element.
  for (;;) {
    while (at < html.size() && (IsSpace(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) {
      error = std::string(name) + " element " + At(tagStart) + " is not closed";
      return false;
    }
    if (html[at] == '>') {
      *close = at;
      return true;
    }
    std::size_t nameStart = at;
    // A name runs until a space, '/', '>' or '='.
    while (at < html.size() && !IsSpace(html[at]) && html[at] != '/' && html[at] != '>' && html[at] != '=')
      ++at;
    if (at == nameStart) {
      error = "attribute without a name " + At(nameStart);
      return false;
    }
    EmbedAttribute attribute;
    attribute.name = std::string(html.substr(nameStart, at - nameStart));
    std::size_t afterName = at;
    while (at < html.size() && IsSpace(html[at])) ++at;
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (at < html.size() && IsSpace(html[at])) ++at;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        char quote = html[at];
        // A quoted value may hold spaces and '>' and ends at the next matching quote; character
        // references inside it are decoded.
        std::size_t closeQuote = html.find(quote, at + 1);
        if (closeQuote == std::string_view::npos) {
          error = "value of attribute \"" + attribute.name + "\" " + At(at) + " is not closed";
          return false;
        }
        attribute.value = DecodeReferences(html.substr(at + 1, closeQuote - at - 1));
        at = closeQuote + 1;
      } else {
        std::size_t valueStart = at;
        while (at < html.size() && !IsSpace(html[at]) && html[at] != '>') ++at;
        attribute.value = DecodeReferences(html.substr(valueStart, at - valueStart));
      }
    } else {
      // An attribute without '=' keeps an empty value. The position goes back to just after its
      // name, so the next round skips those spaces again.
      at = afterName;
    }
    // The check runs on the decoded text. Numeric references never yield NUL, so only a literal
    // NUL byte fails here, and the message shows the name only up to its first NUL.
    if (attribute.name.find('\0') != std::string::npos || attribute.value.find('\0') != std::string::npos) {
      error = "attribute \"" + attribute.name.substr(0, attribute.name.find('\0')) + "\" " + At(nameStart) +
              " holds a NUL byte";
      return false;
    }
    if (attribute.name.size() > kMaxAttributeBytes || attribute.value.size() > kMaxAttributeBytes) {
      error =
          "attribute " + At(nameStart) + " is longer than " + std::to_string(kMaxAttributeBytes) + " bytes";
      return false;
    }
    // Checked before adding, so an element keeps at most kMaxEmbedAttributes attributes; one more
    // fails the whole element.
    if (attributes.size() == kMaxEmbedAttributes) {
      error =
          std::string(name) + " element has more than " + std::to_string(kMaxEmbedAttributes) + " attributes";
      return false;
    }
    attributes.push_back(std::move(attribute));
  }
}

// True when the tag at position at is "<" + name (any case) followed by a
// space, '/' or '>' (so "<embedded" is not "<embed").
bool IsTag(std::string_view html, std::size_t at, std::string_view tag) {
  // substr stops at the end of the page, so a tag cut short there differs in size and never
  // matches.
  if (!EqualNoCase(html.substr(at, tag.size()), tag)) return false;
  std::size_t after = at + tag.size();
  return after >= html.size() || IsSpace(html[after]) || html[after] == '/' || html[after] == '>';
}

// Moves at past a comment that starts there; false with error set when the
// comment is not closed. Leaves at alone when no comment starts there.
bool SkipComment(std::string_view html, std::size_t& at, std::string& error) {
  static constexpr std::string_view kCommentOpen = "<!--";
  if (html.substr(at, kCommentOpen.size()) != kCommentOpen) return true;
  std::size_t close = html.find("-->", at + kCommentOpen.size());
  if (close == std::string_view::npos) {
    error = "comment " + At(at) + " is not closed";
    return false;
  }
  // Leaves at on the '>' of "-->". Callers then search for the next '<' just after it, so a tag
  // inside a comment is never found.
  at = close + 2;
  return true;
}

// The position of the first tag outside comments, or npos with error set.
std::size_t FindTag(std::string_view html, std::string_view tag, std::string& error) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::size_t before = at;
    // An unclosed comment ends the search with its own message instead of "page has no ...
    // element".
    if (!SkipComment(html, at, error)) return std::string_view::npos;
    if (at != before) continue;
    if (IsTag(html, at, tag)) return at;
  }
  // substr(1) drops the leading '<', so the message names "embed" or "object".
  error = "page has no " + std::string(tag.substr(1)) + " element";
  return std::string_view::npos;
}

std::string PageTooLarge(std::size_t size) {
  return "page of " + std::to_string(size) + " bytes is larger than " + std::to_string(kMaxPageBytes) +
         " bytes";
}

}  // namespace

const std::string* EmbedElement::Find(std::string_view name) const {
  for (const EmbedAttribute& attribute : attributes) {
    // The first attribute whose name matches in any ASCII case wins; later duplicates are never
    // returned.
    if (EqualNoCase(attribute.name, name)) return &attribute.value;
  }
  return nullptr;
}

bool ReadInputFile(const std::string& path, std::size_t limit, std::string* bytes, std::string* error) {
  std::error_code code;
  // The size is checked before reading, so an oversized file is refused without being loaded.
  // *bytes is written only on success.
  auto size = std::filesystem::file_size(path, code);
  if (code) {
    *error = "cannot read " + path + ": " + code.message();
    return false;
  }
  if (size > limit) {
    *error = path + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  *bytes = text.str();
  return true;
}

bool ReadPageFile(const std::string& path, std::string* html, std::string* error) {
  return ReadInputFile(path, kMaxPageBytes, html, error);
}

EmbedPage ParseEmbedPage(std::string_view html) {
  EmbedPage page;
  if (html.size() > kMaxPageBytes) {
    page.error = PageTooLarge(html.size());
    return page;
  }
  static constexpr std::string_view kEmbed = "<embed";
  std::size_t at = FindTag(html, kEmbed, page.error);
  if (at == std::string_view::npos) return page;
  std::size_t close = 0;
  page.ok =
      ReadAttributes(html, at + kEmbed.size(), at, "embed", page.element.attributes, &close, page.error);
  // Attributes read before the error are dropped. A caller therefore sees either ok with every
  // attribute, or no attributes with error set.
  if (!page.ok) page.element.attributes.clear();
  return page;
}

ObjectPage ParseObjectPage(std::string_view html) {
  ObjectPage page;
  if (html.size() > kMaxPageBytes) {
    page.error = PageTooLarge(html.size());
    return page;
  }
  static constexpr std::string_view kObject = "<object";
  static constexpr std::string_view kParam = "<param";
  static constexpr std::string_view kObjectEnd = "</object";
  auto fail = [&page]() {
    page.element.attributes.clear();
    page.params.clear();
    return page;
  };
  std::size_t start = FindTag(html, kObject, page.error);
  if (start == std::string_view::npos) return page;
  std::size_t close = 0;
  if (!ReadAttributes(html, start + kObject.size(), start, "object", page.element.attributes, &close,
                      page.error))
    return fail();
  // close is the '>' found after at least "<object", so close - 1 lies inside the page. A '/' just
  // before the '>' marks a self-closing element.
  if (html[close - 1] == '/') {  // <object ... /> has no params
    page.ok = true;
    return page;
  }
  // Scans the tags after the object's '>' up to the first "</object". Other markup is passed by,
  // and a nested object's end tag also ends this object.
  for (std::size_t at = html.find('<', close); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::size_t before = at;
    if (!SkipComment(html, at, page.error)) return fail();
    if (at != before) continue;
    if (IsTag(html, at, kObjectEnd)) {
      page.ok = true;
      return page;
    }
    if (!IsTag(html, at, kParam)) continue;  // other markup inside the object is passed by
    std::vector<EmbedAttribute> attributes;
    std::size_t paramClose = 0;
    if (!ReadAttributes(html, at + kParam.size(), at, "param", attributes, &paramClose, page.error))
      return fail();
    EmbedElement param{std::move(attributes)};
    const std::string* name = param.Find("name");
    // A param without a name fails the whole object. One without a value gets an empty value, and
    // params with the same name are all kept in page order.
    if (name == nullptr) {
      page.error = "param element " + At(at) + " has no name";
      return fail();
    }
    if (page.params.size() == kMaxEmbedAttributes) {
      page.error = "object element has more than " + std::to_string(kMaxEmbedAttributes) + " params";
      return fail();
    }
    const std::string* value = param.Find("value");
    page.params.push_back({*name, value != nullptr ? *value : std::string()});
    // The next search starts after this param's '>', so a '<' inside its quoted values is not
    // taken for a tag.
    at = paramClose;
  }
  // Reached when the page ends before "</object"; every attribute and param read so far is
  // dropped.
  page.error = "object element " + At(start) + " has no end tag";
  return fail();
}

}  // namespace npoveq::npapi
