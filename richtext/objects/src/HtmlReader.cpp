// The HTML import's reader: tags into a normalised token, attributes,
// entities and the characters between tags. Nothing here stops on bad
// input: an unknown tag is ignored, an unknown entity stays as written,
// an unclosed comment is logged and read on as text.
#include "HtmlReader.h"

#include <algorithm>
#include <optional>

namespace npoveq::richtext::objects::html {
namespace {

// Characters at or below this value count as white space or control characters throughout the
// reader.
constexpr uint16_t kSpace = u' ';
// ReadTagToken ends every token with this character, and NextWord stops at it, so words and quoted
// values never run past the tag.
constexpr char16_t kTokenEnd = u'\r';

bool IsLetter(uint16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

uint16_t Lower(uint16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<uint16_t>(c + 32) : c; }

int32_t HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Hex digits as a 24-bit colour; extra leading digits fall away.
uint32_t HexColour(std::u16string_view digits) {
  uint32_t value = 0;
  for (char16_t c : digits) {
    int32_t digit = HexDigit(c);
    if (digit < 0) break;
    // Reading stops at the first character that is not a hex digit: "#abc" gives 0x000ABC, and
    // "12zz" gives 0x12.
    value = ((value << 4) | static_cast<uint32_t>(digit)) & 0xFFFFFF;
  }
  return value;
}

bool AllHex(std::u16string_view text) {
  // Empty text is not hex, so ColourValue logs it as a bad colour.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return HexDigit(c) >= 0; });
}

std::u16string Lowered(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = static_cast<char16_t>(Lower(c));
  return out;
}

}  // namespace

// Each known tag goes to the host with its code negated for an end tag. Entities and text go
// through ReadEntity and Text, and a nonzero result from either (output full) ends the chunk.
bool HtmlReader::TranslateChunk() {
  bool ended = false;
  while (!host_.Cancelled()) {
    uint16_t ch = 0;
    if (host_.GetNextChar(&ch) < 0) {
      ended = true;
      break;
    }
    if (ch == u'<') {
      bool is_end = false;
      int32_t result = ParseTag(&is_end);
      if (result == -1) {
        // When the host took an unknown tag, the chunk ends only if translated text is waiting;
        // otherwise reading goes on.
        if (host_.Pending() > 0) break;
        continue;
      }
      if (result == 0) continue;
      int32_t group = result >> 16;
      int32_t code = result & 0xFFFF;
      // Inside a listing, ParseTag has already echoed the tag as text, so only the listing's own
      // end tag is dispatched.
      if (in_listing && !(group == kGroupStructure && code == kTagListing && is_end)) continue;
      // in_listing is read after the handler ran, so it reflects the state the handler left.
      if (host_.DispatchTag(group, is_end ? -code : code) && !in_listing) break;
      continue;
    }
    if (ch == u'&' && !in_listing) {
      if (ReadEntity() != 0) break;
      continue;
    }
    if (Text(ch) != 0) break;
  }
  // The result is true when the loop stopped early, or when the source ended with text still
  // pending.
  return !ended || host_.Pending() > 0;
}

int16_t HtmlReader::Text(uint16_t ch) {
  if (quiet) return 0;
  if (host_.CapturingTitle()) {
    if (ch >= kSpace) host_.AppendTitle(ch);
    return 0;
  }
  // Preformatted text turns CR into par_char, drops an LF that follows a CR or par_char, and turns
  // other controls into spaces. Marking the last output as '!' keeps a later control outside
  // preformatted text from being swallowed.
  if (preformatted) {
    if (ch == 13) {
      ch = par_char;
    } else if (ch == 10) {
      // CR LF is one break, also inside tables where par_char is LF.
      uint16_t before = host_.PreviousInput();
      if (before == par_char || before == 13) return 0;
      ch = par_char;
    } else if (ch < kSpace) {
      ch = kSpace;
    }
    host_.SetLastOutput(u'!');
  } else if (ch < kSpace) {
    // Outside preformatted text a control character becomes one space, but only when the last
    // output was above a space. In "a\r\n" the CR becomes a space and the LF is dropped.
    if (host_.LastOutput() <= kSpace) return 0;
    ch = kSpace;
  }
  // Text between table tags outside a row is dropped only here, after the conversions above.
  if (host_.DroppingText()) return 0;
  return host_.OutputText(ch);
}

void HtmlReader::Echo(uint16_t ch) {
  // In a listing, tag characters are written as text, each with the last output marked as
  // non-space.
  if (in_listing && !quiet) {
    host_.SetLastOutput(u'!');
    host_.OutputChar(ch);
  }
}

int32_t HtmlReader::ParseTag(bool* is_end) {
  *is_end = false;
  token_.clear();
  token_pos_ = 0;
  attributes_.clear();
  if (in_listing && !quiet) {
    host_.SaveOutputState();
    Echo(u'<');
  }
  uint16_t next = host_.PeekChar();
  if (next == u'!') {
    // "<!--" or "<!DOCTYPE": up to three characters, then on to "-->", or
    // to ">" when no "<" comes first.
    for (int i = 0; i < 3; ++i) {
      uint16_t c = 0;
      // Reaching '>' within the first three characters ends it, so "<!>" is consumed whole.
      if (host_.GetNextChar(&c) < 0 || c == u'>') return 0;
    }
    if (comment_end_missing_) {
      // A scan for "-->" already ran to the end of the source: only ">"
      // can end this one, and a "<" before it leaves it open. Reading on
      // to the end again for every such comment would make a page of
      // them quadratic.
      while (true) {
        uint16_t c = host_.PeekChar();
        if (c == u'<' || c == 0) break;
        if (host_.GetNextChar(&c) < 0) break;
        if (c == u'>') return 0;
      }
    } else if (host_.SkipPast(u"-->", u">", u"<", /*exact_case=*/true) == 0) {
      return 0;
    } else if (!host_.Replaying()) {
      comment_end_missing_ = true;
    }
    if (!quiet)
      host_.LogError(kErrorOpenComment, host_.OutputOffset(), host_.OutputOffset() + 1, {}, /*once=*/false);
    return 0;
  }
  // A '<' that is not followed by a letter or '/' is ordinary text. In a listing it has already
  // been echoed.
  if (!IsLetter(next) && next != u'/') {
    if (!in_listing) Text(u'<');
    return 0;
  }
  ReadTagToken();

  std::u16string_view name;
  // An empty token, as in "<>", is no tag.
  if (!NextWord(&name)) return 0;
  bool attributes = true;
  if (!name.empty() && name.front() == u'/') {
    *is_end = true;
    name.remove_prefix(1);
  }
  // "br/" is a self-closing form, and any attributes after it are not read.
  if (!name.empty() && name.back() == u'/') {
    name.remove_suffix(1);
    attributes = false;
  }
  if (token_pos_ >= token_.size() || token_[token_pos_] == kTokenEnd) attributes = false;

  // Known codes hold the group in the high 16 bits and the tag in the low 16. Only these tags get
  // their attributes parsed.
  if (int32_t known = TagCode(name); known != 0) {
    if (attributes) ParseAttributes(known >> 16);
    return known;
  }
  // While quiet, unknown tags reach neither the host nor the log.
  if (quiet) return 0;
  std::u16string_view rest(token_);
  // rest is the token after the name, without leading spaces or the token end: the raw attribute
  // text for the host.
  rest = rest.substr(std::min(token_pos_, rest.size()));
  while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == kTokenEnd) rest.remove_suffix(1);
  if (host_.HandleUnknownTag(name, rest, *is_end)) {
    host_.UnknownTagTaken();
    return -1;
  }
  // Only names on the skipped list are logged; any other unknown tag disappears silently.
  if (int32_t skipped = FindListWord(SkippedList(), name); skipped != 0) {
    int32_t at = host_.OutputOffset();
    host_.LogError(SkippedError(skipped), at, at + 1, {}, /*once=*/false);
  }
  return 0;
}

// Builds a normalised token. White-space runs become one space, '=' becomes " = ", quoted values
// become double-quoted words and everything else is lowercased. Traced: <A HREF='x"y'> gives: a
// href = "x'y" followed by the token end.
void HtmlReader::ReadTagToken() {
  auto space = [this] {
    if (!token_.empty() && token_.back() != u' ') token_ += u' ';
  };
  bool closed = false;
  while (!closed) {
    uint16_t c = host_.PeekChar();
    // The '<' is not taken, so in "<a <b>" the "<b>" is read as a tag of its own.
    if (c == u'<') break;  // left for the next tag
    if (host_.GetNextChar(&c) < 0) break;
    Echo(c);
    if (c == u'>') break;
    if (c <= kSpace) {
      space();
    } else if (c == u'=') {
      space();
      token_ += u"= ";
    } else if (c == u'"' || c == u'\'') {
      uint16_t quote = c;
      space();
      token_ += u'"';
      while (true) {
        if (host_.GetNextChar(&c) < 0) break;
        Echo(c);
        if (c == quote) break;
        // A '>' inside an unclosed quote still ends the tag. The quote is closed in the token.
        if (c == u'>') {
          closed = true;
          break;
        }
        if (c < kSpace) c = kSpace;
        // The token quotes with double quotes only.
        if (c == u'"') c = u'\'';
        token_ += static_cast<char16_t>(c);
      }
      token_ += u"\" ";
    } else {
      token_ += static_cast<char16_t>(Lower(c));
    }
  }
  space();
  token_ += kTokenEnd;
}

// A quoted word runs to the next '"' or the token end and comes back without its quotes. Any other
// word runs to a space or the token end, so "=" is a word of its own.
bool HtmlReader::NextWord(std::u16string_view* word) {
  while (token_pos_ < token_.size() && token_[token_pos_] == u' ') ++token_pos_;
  if (token_pos_ >= token_.size() || token_[token_pos_] == kTokenEnd) return false;
  std::u16string_view text(token_);
  if (text[token_pos_] == u'"') {
    size_t start = token_pos_ + 1;
    size_t end = text.find_first_of(u"\"\r", start);
    if (end == std::u16string_view::npos) end = text.size();
    *word = text.substr(start, end - start);
    token_pos_ = end < text.size() && text[end] == u'"' ? end + 1 : end;
    return true;
  }
  size_t end = text.find_first_of(u" \r", token_pos_);
  if (end == std::u16string_view::npos) end = text.size();
  *word = text.substr(token_pos_, end - token_pos_);
  token_pos_ = end;
  return true;
}

void HtmlReader::ParseAttributes(int32_t group) {
  std::u16string_view word;
  while (NextWord(&word)) {
    auto code = static_cast<int16_t>(AttributeCode(group, word));
    std::u16string_view value;
    size_t after_name = token_pos_;
    std::u16string_view equals;
    // When the word after a name is not "=", the position goes back so that word is read as the
    // next name. In "checked width = 5", "checked" gets no value and "width" gets "5".
    if (NextWord(&equals) && equals == u"=") {
      if (!NextWord(&value)) value = {};
    } else {
      token_pos_ = after_name;
    }
    // The first of repeated attributes counts; keeping one record per
    // attribute bounds the list whatever the tag holds.
    if (code != 0 && Attribute(code) == nullptr) {
      // Names the group does not know (code 0) are skipped. Values are decoded and then cut to
      // kMaxAttributeValue characters.
      attributes_.push_back({code, DecodeReferences(value).substr(0, kMaxAttributeValue)});
    }
  }
}

const HtmlAttribute* HtmlReader::Attribute(int16_t code) const {
  for (const HtmlAttribute& attribute : attributes_) {
    if (attribute.code == code) return &attribute;
  }
  return nullptr;
}

namespace {

void AppendCodePoint(std::u16string& out, uint32_t value) {
  // Code points above the basic plane become a surrogate pair. 0x1F600 gives 0xD83D, 0xDC00 +
  // 0x200 = 0xDE00.
  if (value >= 0x10000) {
    value -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (value >> 10));
    out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
  } else {
    out += static_cast<char16_t>(value);
  }
}

bool IsAlphanumeric(char16_t c) { return IsLetter(c) || (c >= u'0' && c <= u'9'); }

}  // namespace

std::u16string HtmlReader::EntityValue(std::u16string_view name, bool semicolon) {
  if (!name.empty() && name.front() == u'#') {
    std::u16string_view digits = name.substr(1);
    const bool hex = !digits.empty() && (digits.front() == u'x' || digits.front() == u'X');
    if (hex) digits.remove_prefix(1);
    bool negative = false;
    if (!hex && !digits.empty() && digits.front() == u'-') {
      negative = true;
      digits.remove_prefix(1);
    }
    // A decimal number with a leading '-' or a trailing '%' gives a space.
    if (!hex && !digits.empty() && digits.back() == u'%') negative = true;
    const uint32_t base = hex ? 16 : 10;
    auto digit = [&](char16_t c) -> int32_t {
      return hex ? HexDigit(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
    };
    // "#", "#x" or "#-" with no digit after it is no reference.
    if (digits.empty() || digit(digits.front()) < 0) return {};
    // Held just past the largest character, so no run of digits overflows.
    uint32_t value = 0;
    for (char16_t c : digits) {
      if (digit(c) < 0) break;
      // The clamp makes "#99999999" reach 0x110000, which becomes U+FFFD below.
      value = std::min<uint32_t>(value * base + static_cast<uint32_t>(digit(c)), 0x110000);
    }
    // "#9" (a tab) gives a space.
    if (negative || value < kSpace) return u" ";
    std::u16string out;
    AppendCodePoint(out, value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD : value);
    return out;
  }
  while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
  if (std::u16string value = NamedEntity(name, semicolon); !value.empty()) return value;
  return NamedEntity(Lowered(name), semicolon);
}

std::u16string HtmlReader::DecodeReferences(std::u16string_view value) {
  std::u16string out;
  size_t at = 0;
  while (at < value.size()) {
    if (value[at] != u'&') {
      out += value[at++];
      continue;
    }
    size_t end = at + 1;
    // The name takes an optional '#' and then letters and digits, up to about kMaxEntityLength
    // characters after the '&'.
    if (end < value.size() && value[end] == u'#') ++end;
    while (end < value.size() && IsAlphanumeric(value[end]) &&
           end - at <= static_cast<size_t>(kMaxEntityLength))
      ++end;
    std::u16string_view name = value.substr(at + 1, end - at - 1);
    const bool semicolon = end < value.size() && value[end] == u';';
    const bool numeric = !name.empty() && name.front() == u'#';
    // '&' followed by no name stays literal.
    std::u16string decoded = name.empty() ? std::u16string() : EntityValue(name, semicolon);
    if (!semicolon && !numeric && !decoded.empty()) {
      // In an address "&copy=2" is a parameter, not a reference.
      const char16_t next = end < value.size() ? value[end] : 0;
      if (IsAlphanumeric(next) || next == u'=') decoded.clear();
    }
    // When no reference is decoded, only the '&' is copied. The name's characters are then copied
    // one by one as plain text.
    if (decoded.empty()) {
      out += value[at++];
      continue;
    }
    out += decoded;
    // Skips the name and its semicolon: "a&#65;b" gives "aAb".
    at = end + (semicolon ? 1 : 0);
  }
  return out;
}

int16_t HtmlReader::ReadEntity() {
  uint16_t next = host_.PeekChar();
  // A '&' followed by anything up to '@' other than '#' (digits, spaces, '<', the end of the
  // source) is written as text, and nothing after it is taken.
  if (next != u'#' && next <= 0x40) return Text(u'&');
  std::u16string taken;
  bool semicolon = false;
  while (static_cast<int32_t>(taken.size()) < kMaxEntityLength) {
    uint16_t c = host_.PeekChar();
    // After the first character, reading stops before '<' or any character below '0'. It stops
    // after a ';', which is taken.
    if (!taken.empty() && (c == u'<' || c < u'0')) break;
    if (host_.GetNextChar(&c) < 0) break;
    taken += static_cast<char16_t>(c);
    if (c == u';') {
      semicolon = true;
      break;
    }
  }
  std::u16string_view name(taken);
  if (semicolon) name.remove_suffix(1);
  std::u16string value = EntityValue(name, semicolon);
  size_t used = taken.size();
  if (value.empty() && !semicolon && (name.empty() || name.front() != u'#')) {
    // A legacy name runs into the text after it: "&copy2024".
    if (size_t prefix = BareEntityPrefix(name); prefix != 0) {
      value = NamedEntity(name.substr(0, prefix), /*semicolon=*/false);
      used = prefix;
    }
  }
  if (!value.empty()) {
    int16_t full = 0;
    // The value and any leftover taken characters each go through Text. The results are ORed, so a
    // full buffer at any of these characters ends the chunk.
    for (char16_t c : value) full = static_cast<int16_t>(full | Text(c));
    for (size_t i = used; i < taken.size(); ++i) full = static_cast<int16_t>(full | Text(taken[i]));
    return full;
  }
  // Only unknown names closed by a semicolon are logged, over the length of the name.
  if (semicolon && !quiet) {
    int32_t at = host_.OutputOffset();
    host_.LogError(kErrorEntity, at, at + static_cast<int32_t>(name.size()), name, /*once=*/false);
  }
  // An unknown reference is written exactly as read: '&' and every taken character, semicolon
  // included.
  int16_t full = Text(u'&');
  for (char16_t c : taken) full = static_cast<int16_t>(full | Text(c));
  return full;
}

void HtmlReader::SkipRawText(std::u16string_view name) {
  // States: 0 in the text, 1 after "<", 2 after "</" and matched letters,
  // 3 after the whole name, waiting for ">".
  int state = 0;
  size_t matched = 0;
  uint16_t c = 0;
  while (host_.GetNextChar(&c) == 0) {
    if (state == 3) {
      if (c == u'>') return;
      continue;
    }
    if (state == 2 && matched == name.size()) {
      if (c == u'>') return;
      if (c <= kSpace || c == u'/') {
        state = 3;
        continue;
      }
      state = 0;  // "</scripts": another name
    } else if (state == 2 && Lower(c) == name[matched]) {
      ++matched;
      continue;
    } else if (state == 1 && c == u'/') {
      state = 2;
      matched = 0;
      continue;
    }
    // Any character that does not continue the match restarts it, and a '<' starts a new one, so
    // "<</script>" still ends the skip.
    state = c == u'<' ? 1 : 0;
  }
}

void HtmlReader::SkipElement(int32_t code) {
  // The tag reads are quiet, so they neither log nor reach the host. Nesting is not counted:
  // "<x><x></x>" stops at the first "</x>". The caller's quiet setting is restored afterwards.
  bool was_quiet = quiet;
  quiet = true;
  uint16_t c = 0;
  while (host_.GetNextChar(&c) == 0) {
    if (c != u'<') continue;
    bool is_end = false;
    int32_t result = ParseTag(&is_end);
    if (result > 0 && is_end && (result & 0xFFFF) == code) break;
  }
  quiet = was_quiet;
}

std::optional<uint32_t> HtmlReader::ColourValue(std::u16string_view text) {
  // Tried in this order: '#' with hex digits, then a colour name, then bare hex digits. So
  // "ff0000" is first looked up as a name and then read as 0xFF0000.
  if (!text.empty() && text.front() == u'#') return HexColour(text.substr(1));
  if (std::optional<uint32_t> named = ColourName(Lowered(text))) return named;
  if (AllHex(text)) return HexColour(text);
  if (!quiet) {
    int32_t at = host_.OutputOffset();
    host_.LogError(kErrorColour, at, at + 1, text, /*once=*/false);
  }
  return std::nullopt;
}

uint32_t HtmlReader::ParseColour(std::u16string_view text) { return ColourValue(text).value_or(0); }

uint32_t HtmlReader::ParseColourRef(std::u16string_view text, bool keep_black) {
  std::optional<uint32_t> rgb = ColourValue(text);
  if (!rgb) return 0;
  // Byte order is swapped: 0x123456 gives 0x563412.
  uint32_t ref = ((*rgb & 0xFF) << 16) | (*rgb & 0xFF00) | ((*rgb >> 16) & 0xFF);
  // Black becomes 0x010101 so that 0 keeps meaning no colour. With keep_black, black gives 0, the
  // same as a bad colour.
  return ref == 0 && !keep_black ? 0x010101 : ref;
}

void HtmlReader::ColourComponents(uint32_t rgb, uint16_t out[3]) {
  for (int i = 0; i < 3; ++i) {
    uint32_t c = (rgb >> (16 - 8 * i)) & 0xFF;
    // 0xFF gives 0xFFFF, 0x80 gives 0x80FF and 0 gives 0.
    out[i] = static_cast<uint16_t>(c * 256 + (c != 0 ? 255 : 0));
  }
}

std::vector<HtmlTableMeasure> MeasureTables(HtmlReader& reader, HtmlReaderHost& host, int32_t max_depth) {
  struct Open {
    size_t index;
    int32_t cells = 0;
    bool in_row = false;
  };
  // The first entry is the table whose start tag was already read. The loop ends when its end tag
  // empties the open stack, or when the source ends.
  std::vector<HtmlTableMeasure> tables{{1, 0, 0, false}};
  std::vector<Open> open{{0}};
  int32_t too_deep = 0;
  bool was_quiet = reader.quiet;
  reader.quiet = true;
  uint16_t c = 0;
  while (!open.empty() && host.GetNextChar(&c) == 0) {
    if (c != u'<') continue;
    bool is_end = false;
    int32_t result = reader.ParseTag(&is_end);
    if (result <= 0) continue;
    int32_t group = result >> 16;
    int32_t code = result & 0xFFFF;
    // What a script or listing holds is no table.
    if (group == kGroupStructure && !is_end && (code == kTagScript || code == kTagStyle)) {
      reader.SkipRawText(code == kTagScript ? u"script" : u"style");
      continue;
    }
    if (group == kGroupStructure && !is_end && code == kTagListing) {
      reader.SkipElement(code);
      continue;
    }
    if (group != kGroupTables) continue;
    // Past the depth cap, only table start and end tags are counted, to find where the too-deep
    // table ends. Its rows and cells are ignored, so they count toward the enclosing cell.
    if (too_deep > 0) {
      if (code == kTagTable) too_deep += is_end ? -1 : 1;
      continue;
    }
    Open& top = open.back();
    HtmlTableMeasure& table = tables[top.index];
    switch (code) {
      case kTagTable:
        if (is_end) {
          table.closed = true;
          open.pop_back();
        } else if (static_cast<int32_t>(open.size()) >= max_depth) {
          ++too_deep;
        } else {
          tables.push_back({static_cast<int32_t>(open.size()) + 1, 0, 0, false});
          open.push_back({tables.size() - 1});
        }
        break;
      case kTagTr:
        // A row start or end resets the cell count.
        top.in_row = !is_end;
        top.cells = 0;
        break;
      default:  // td, th
        if (is_end) break;
        // A cell without a row opens one. A row is counted at its first cell, and cells past
        // kMaxColumns are ignored. "<tr><td><td><tr><td>" gives 2 rows and 2 columns.
        if (!top.in_row) {
          top.in_row = true;
          top.cells = 0;
        }
        if (top.cells >= kMaxColumns) break;
        if (top.cells == 0) ++table.rows;
        ++top.cells;
        table.columns = std::max(table.columns, top.cells);
        break;
    }
  }
  reader.quiet = was_quiet;
  return tables;
}

}  // namespace npoveq::richtext::objects::html
