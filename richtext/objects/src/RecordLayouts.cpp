// The layouts of the document's own records in the keyed format: the
// document scalars (key 0), character styles (6), paragraph formats (7),
// fonts (8), named styles (23), the document information (15) and the
// engine character definitions (19). Each layout lists the record's items
// in file order with their widths and version gates; see KeyLayouts.h.
#include "RecordLayouts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects {

namespace {

// Bits of the document's attributes that a read leaves as they were; every other bit comes from
// the file's key 0 record.
constexpr uint32_t kKeptAttributes = 0x00A50008;
constexpr uint32_t kReadingAttribute = 0x20000000;
// Bits of attributes2 that a read keeps from the document; kClearedAttributes2 is always cleared
// after a read.
constexpr uint32_t kKeptAttributes2 = 0x8000000;
constexpr uint32_t kClearedAttributes2 = 0x40000;
// Set in attributes2 when names and texts are stored as UTF-16; the writer always sets it, and the
// readers use it to choose how to widen names and information texts.
constexpr uint32_t kUnicodeText = 0x4000;
constexpr uint32_t kFontSavedCharSet = 0x100;
constexpr uint16_t kFontNotFound = 0x2;
constexpr int32_t kDefaultPointSize = 0xA0000;  // 10 points, 16.16
constexpr int kNameUnits = 64;                  // length word and 63 characters
constexpr int kNameBytes = 2 * kNameUnits;
constexpr int kMarkedNameUnits = kNameUnits + 1;
// 17 display characters of four 16-bit units each, two bytes per unit: 17 × 4 × 2 = 136.
constexpr int kDisplayBytes = 136;
constexpr int kOldStyleElements = 16;
constexpr int kInfoStrings = 7;
constexpr int kInfoBinaryString = 5;  // the sixth holds no text

/// A stored scale factor whose numerator or denominator (its high and low
/// halves) is not above 0 scales nothing: it is no scaling at all, never a
/// division by 0 or a document scaled to nothing. A negative factor is the
/// inverse scaling, so the halves that count are those of its negation.
int32_t ScaleFactorOrNone(int32_t factor) {
  // Negation is done in 64 bits so INT32_MIN does not overflow. Example: 0x80000000 gives a high
  // half of 0x8000, which is negative as int16_t, so the factor reads as none; 0x00020001 has
  // halves 2 and 1 and is kept, as is its negation.
  const int64_t ratio = factor < 0 ? -static_cast<int64_t>(factor) : factor;
  const auto numerator = static_cast<int16_t>(static_cast<uint32_t>(ratio) >> 16);
  const auto denominator = static_cast<int16_t>(ratio & 0xFFFF);
  return numerator > 0 && denominator > 0 ? factor : 0;
}

// True when the record holds more than its end code: a pending run still yields items, or the next
// byte is not the end code. UnpackDocScalars uses this to read the optional items only when the
// record continues.
bool MoreThanEnd(const packer_rec* packer) {
  return packer->pending_repeats > 0 || (packer->bytes_left > 0 && packer->position[0] != LM_PACK_END);
}

/// A name field (64 units) as a UTF-16 text item of 128 bytes.
void PackName(packer_rec* packer, const uint16_t* units) { lmPackUnicodeBytes(packer, units, kNameBytes, 0); }

/// Reads a name field: the string (mark included) into 65 units, then the
/// mark removed from 16-bit text, or the first 64 bytes widened from 8-bit
/// text. A name that begins with the mark is 16-bit whatever the file's
/// attributes say. A string longer than the field is refused.
void UnpackName(packer_rec* packer, uint16_t* out, bool unicode) {
  // Room for 64 units plus the mark. Zero-filled, so a shorter string leaves the rest of the name
  // as zeros.
  uint8_t raw[2 * kMarkedNameUnits] = {};
  const int32_t length = lmUnpackPtrBytes(packer, raw, sizeof raw);
  // A length under 2 cannot hold the mark, so a short name is only 16-bit when the file's
  // attribute says so.
  unicode = unicode || (length >= 2 && raw[0] == 0xFE && raw[1] == 0xFF);
  uint16_t units[kMarkedNameUnits] = {};
  if (unicode) {
    for (int i = 0; i < kMarkedNameUnits; ++i) {
      // Units are assembled low byte first, the byte order the format uses for UTF-16 text.
      units[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    }
    lmUnicodeToUnicode(units, kMarkedNameUnits, 0);
  } else {
    // Widens the first 64 bytes, which is the whole field; bytes past them are not used.
    lmBytesToUnicode(raw, units, nullptr, kNameUnits);
  }
  // Only the field's 64 units reach out; the 65th unit of the buffer exists only for the mark.
  std::copy_n(units, kNameUnits, out);
}

/// The characters of a font name in either stored form.
std::u16string NameText(const uint16_t* name, bool zeroTerminated) {
  // Zero-terminated form: the text ends at the first 0 unit, or after 64 units when there is none.
  if (zeroTerminated) {
    int n = 0;
    while (n < kNameUnits && name[n]) {
      ++n;
    }
    return std::u16string(name, name + n);
  }
  // Counted form: the first unit is the length, capped at 63. A stored length of 200 yields 63
  // characters.
  int n = std::min<int>(name[0], kNameUnits - 1);
  return std::u16string(name + 1, name + 1 + n);
}

// Clears 65 units, then writes the count and the characters. The callers pass names short enough
// for the field.
void SetCountedName(uint16_t* name, const std::u16string& text) {
  std::memset(name, 0, 2 * kMarkedNameUnits);
  name[0] = static_cast<uint16_t>(text.size());
  std::copy(text.begin(), text.end(), name + 1);
}

// Case folding is ASCII-only and applies to both sides. For example, "palatino Sans" starts with
// "Palatino", but a text shorter than the prefix never does.
bool StartsWithNoCase(const std::u16string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - u'a' + u'A');
    }
    char16_t p = static_cast<char16_t>(prefix[i]);
    if (p >= u'a' && p <= u'z') {
      p = static_cast<char16_t>(p - u'a' + u'A');
    }
    if (c != p) {
      return false;
    }
  }
  return true;
}

/// The name replacements of the reader: product faces of older files,
/// every "Palatino" face and the "Orvanta" faces.
void ReplaceFontNames(font_info& font, int32_t version) {
  // The flag tells which stored form name has. It must be read before any rewrite, because each
  // rewrite stores the counted form.
  bool cstr = (font.font_flags & LM_FONT_NAME_CSTR) != 0;
  std::u16string name = NameText(font.name, cstr);
  // Files before version 0x40004: an "OVEQ" face keeps its own name as the counted alternative
  // name, so the alternative's zero-terminated flag is cleared. Example: "oveqSerif" at 0x40003
  // becomes "Palatino Linotype", with alternative "oveqSerif".
  if (version < 0x40004 && StartsWithNoCase(name, "OVEQ")) {
    SetCountedName(font.alt_name, name);
    font.font_flags &= static_cast<uint16_t>(~LM_FONT_ALT_CSTR);
    SetCountedName(font.name, u"Palatino Linotype");
  } else if (StartsWithNoCase(name, "Palatino")) {
    SetCountedName(font.name, u"Palatino Linotype");
  } else if (StartsWithNoCase(name, "Orvanta")) {
    SetCountedName(font.name, u"Orvanta");
  } else {
    // No replacement: the flags stay as they were.
    return;
  }
  // Every replaced name is now counted.
  font.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
}

// One item list serves both directions. PackIO writes and UnpackIO reads through the same calls,
// so the writer and the reader cannot differ in order; any new item must go here at its file
// position, with its version gate.
template <typename IO>
void StyleItems(IO& io, style_info& s, uint32_t& identity) {
  io.Short(s.font_index);
  io.UShort(s.aux_short_1);
  io.UShort(s.aux_short_2);
  io.Short(s.ascent);
  io.Short(s.descent);
  io.Short(s.leading);
  io.Short(s.shift_mode);
  // Under gate 0x1000A, style_flags comes before class_bits. Otherwise it follows the eleven
  // 32-bit values below.
  if (io.Has(0x1000A)) {
    io.ULong(s.style_flags);
  }
  io.ULong(s.class_bits);
  io.Color(s.fg_color);
  io.Color(s.bg_color);
  // Without the gate, a 32-bit item sits after the colours. It goes into a local and is dropped,
  // so the items after it stay aligned.
  if (!io.Has(0x1000A)) {
    int32_t dropped = 0;
    io.Long(dropped);
  }
  for (int32_t* v : {&s.char_width, &s.point_size, &s.aux_long_2, &s.overhang, &s.aux_long_3, &s.aux_long_4,
                     &s.aux_long_5, &s.aux_long_6, &s.procs_value_2, &s.procs_value_1, &s.no_continue}) {
    io.Long(*v);
  }
  if (!io.Has(0x1000A)) {
    io.ULong(s.style_flags);
  }
  io.Long(s.style_sheet_id, 0x1000E);
  io.LongOrOldString(s.named_style_index);
  io.Long(s.use_count);
  for (int32_t* v : {&s.aux_long_7[0], &s.aux_long_7[1], &s.aux_long_7[2], &s.user_longs[0], &s.user_longs[1],
                     &s.user_longs[2], &s.user_longs_2[0], &s.user_longs_2[1]}) {
    io.Long(*v);
  }
  // The number of style elements depends on the 0x100 gate: older layouts hold 16.
  int elements = io.Has(0x100) ? LM_STYLE_ELEMENTS : kOldStyleElements;
  for (int i = 0; i < elements; ++i) {
    io.Short(s.styles[i]);
  }
  io.Long(s.small_caps_index, 0xFFFF);
  // The identity goes to the caller's variable, not into s. The writer supplies embed_ref, and the
  // reader moves it to embed_ref afterwards.
  io.ULong(identity, 0x1000F);
  io.UShort(s.aux_short_3, 0x1000F);
  io.UShort(s.aux_short_4, 0x1000F);
  io.UShort(s.aux_short_5, 0x1000F);
  io.Long(s.aux_long_10, 0x10012);
}

template <typename IO>
void ParItems(IO& io, par_info& p) {
  io.Short(p.justification);
  io.Short(p.aux_par_short_1);
  io.LongAsShort(p.tab_spacing);
  io.Long(p.indents.left_indent);
  io.Long(p.indents.right_indent);
  io.Long(p.indents.first_indent);
  io.Long(p.style_sheet_id);
  io.Long(p.named_style_index);
  io.Long(p.table_columns);
  io.Long(p.aux_par_long_2, 0x1000A);
  for (int32_t* v : {&p.aux_par_long_3, &p.aux_par_long_4, &p.aux_par_long_5, &p.aux_par_long_6,
                     &p.aux_par_long_7, &p.aux_par_long_8, &p.aux_par_long_9, &p.procs_value_2}) {
    io.Long(*v);
  }
  io.UShort(p.class_word, 0x1000F);
  io.LongOrOldString(p.procs_value_1);
  io.Long(p.use_count);
  for (int32_t& v : p.par_user_longs) {
    io.Long(v);
  }
}

template <typename IO>
void ParTail(IO& io, par_info& p) {
  io.Long(p.aux_par_long_10, 7);
  // par_flags is stored as a 16-bit item, so only its low 16 bits are written. The widened value
  // is written back only when reading, so packing never changes par.
  uint16_t flags = static_cast<uint16_t>(p.par_flags);
  io.UShort(flags, 0x1000B);
  if constexpr (IO::kReading) {
    p.par_flags = flags;
  }
  io.Long(p.aux_par_long_11, 0x1000F);
  io.UShort(p.aux_par_short_2, 0x1000F);
  io.UShort(p.aux_par_short_3, 0x1000F);
  io.UShort(p.aux_par_short_4, 0x1000F);
  io.Long(p.aux_par_long_12, 0x10012);
  // The table values arrive in groups with later gates. Index 9 and index 14 each have their own
  // gate, and 10 to 13 share one.
  for (int i = 0; i < 9; ++i) {
    io.Long(p.table_values[i], 0x20002);
  }
  io.Long(p.table_values[9], 0x20011);
  for (int i = 10; i < 14; ++i) {
    io.Long(p.table_values[i], 0x20012);
  }
  io.Long(p.table_values[14], 0x30005);
  io.Long(p.aux_par_long_13);
  io.Long(p.aux_par_long_14, 0x30007);
}

template <typename IO>
void FontItems(IO& io, font_info& f) {
  io.UShort(f.font_flags);
  io.UShort(f.aux_font_short_1);
  io.UShort(f.family);
  io.UShort(f.aux_font_short_2);
  io.ShortAsLong(f.code_page, 0x1000F);
  // When packing with the saved-charset flag set and a nonzero saved value, that value is written
  // in place of char_set. Reading takes the stored value as it is.
  uint16_t charSet = f.char_set;
  if (!IO::kReading && (f.font_flags & kFontSavedCharSet) && f.machine_values[LM_FONT_SAVED_CHARSET]) {
    charSet = static_cast<uint16_t>(f.machine_values[LM_FONT_SAVED_CHARSET]);
  }
  io.ShortAsLong(charSet);
  // When packing this alters only the caller's copy; when reading it stores the value that was
  // read.
  f.char_set = charSet;
  io.LongOrOldString(f.aux_font_long_1);
  for (int32_t& v : f.machine_values) {
    io.Long(v);
  }
  // Packing a font without the saved-charset flag writes 0x101 instead of its platform. Reading
  // takes the stored value, assigned below.
  int32_t platform = !IO::kReading && !(f.font_flags & kFontSavedCharSet) ? 0x101 : f.platform;
  io.Long(platform, 0xFF);
  // Only the low 16 bits of aux_font_long_2 are stored. Reading sign-extends them back through
  // int16_t.
  uint16_t last = static_cast<uint16_t>(f.aux_font_long_2);
  io.UShort(last, 0xFF);
  if constexpr (IO::kReading) {
    f.platform = platform;
    f.aux_font_long_2 = static_cast<int16_t>(last);
  }
}

template <typename IO, typename Strings>
void DocInfoItems(IO& io, doc_info& d, Strings&& strings) {
  // Pointers to the 32-bit and 16-bit fields, in field order. The L, S and US calls below consume
  // them in that order, so the order of these lists and the group counts must agree. A change to
  // either shifts every later item.
  std::vector<int32_t*> longs;
  longs.push_back(reinterpret_cast<int32_t*>(&d.attributes));
  for (int32_t& v : d.values_a) longs.push_back(&v);
  longs.push_back(&d.value_b);
  for (int32_t& v : d.page_values) longs.push_back(&v);
  for (int32_t& v : d.values_c) longs.push_back(&v);
  for (int32_t& v : d.values_d) longs.push_back(&v);
  for (int32_t& v : d.values_e) longs.push_back(&v);
  for (rectangle& r : d.rects_a) {
    for (int32_t* v : {&r.top, &r.left, &r.bottom, &r.right}) longs.push_back(v);
  }
  // Only the entries from LM_DOCINFO_OWNED_REFS on are plain numbers. The ones below are memory
  // blocks, packed by the strings callback.
  for (int i = LM_DOCINFO_OWNED_REFS; i < 15; ++i) longs.push_back(&d.refs_and_values[i]);
  for (rectangle& r : d.rects_b) {
    for (int32_t* v : {&r.top, &r.left, &r.bottom, &r.right}) longs.push_back(v);
  }
  std::vector<int16_t*> shorts;
  for (int16_t& v : d.shorts_a) shorts.push_back(&v);
  shorts.push_back(&d.geometry_a);
  shorts.push_back(&d.geometry_b);
  for (int16_t& v : d.shorts_b) shorts.push_back(&v);
  for (int16_t& v : d.shorts_c) shorts.push_back(&v);
  for (int16_t& v : d.shorts_d) shorts.push_back(&v);
  size_t l = 0;
  size_t s = 0;
  auto L = [&](int n, int32_t above) {
    for (int i = 0; i < n; ++i) io.Long(*longs[l++], above);
  };
  auto S = [&](int n, int32_t above) {
    for (int i = 0; i < n; ++i) io.Short(*shorts[s++], above);
  };
  // Unsigned items pass through a uint16_t, so they are stored without sign; the value read or
  // written is stored back into the 16-bit field.
  auto US = [&](int n, int32_t above) {
    for (int i = 0; i < n; ++i) {
      auto value = static_cast<uint16_t>(*shorts[s]);
      io.UShort(value, above);
      *shorts[s++] = static_cast<int16_t>(value);
    }
  };
  // 32, 16, 32, co_ordinate, two rectangles, 16, 32, eight 32, 32, 16, 16.
  L(1, kAlways), S(1, kAlways), L(1, kAlways), L(2, kAlways), L(8, kAlways), S(1, kAlways), L(1, kAlways);
  L(8, kAlways), L(1, kAlways), S(2, kAlways);
  // Above 0x1000F: 32, 16, 16, rectangle, five 16 (the last two unsigned),
  // co_ordinate, 32, four 16, two 32, two unsigned 16, 16, two 32, ten pairs.
  constexpr int32_t kSecond = 0x1000F;
  L(1, kSecond), S(2, kSecond), L(4, kSecond), S(3, kSecond), US(2, kSecond), L(2, kSecond), L(1, kSecond);
  S(4, kSecond), L(2, kSecond), US(2, kSecond), S(1, kSecond), L(2, kSecond), L(20, kSecond);
  // Above 0x10010: eight 32 and the seven strings.
  L(8, 0x10010);
  // The strings callback runs only where its gate is met, between the 0x10010 values and the two
  // final values.
  if (io.Has(0x10010)) {
    strings();
  }
  // Two 32-bit values end every version's record.
  L(2, kAlways);
}

}  // namespace

// Exposes the file-local NameText outside this file.
std::u16string FontNameText(const uint16_t* name, bool zeroTerminated) {
  return NameText(name, zeroTerminated);
}

void PackStyleRecord(lorim_rec* doc, packer_rec* packer, const style_info& style) {
  // A copy, so the save procedure can change what is written without touching the caller's style.
  style_info copy = style;
  using SaveProc = void (*)(void*, void*);
  if (lm_proc save = copy.procs.slot[LM_STYLE_SAVE]) {
    reinterpret_cast<SaveProc>(save)(doc, &copy);
  }
  // The embed's identity is passed separately; StyleItems writes it in the identity item.
  uint32_t identity = copy.embed_ref;  // the embed's stored identity
  PackIO io{packer};
  StyleItems(io, copy, identity);
  lmPackMemoryRef(packer, copy.user_data);
}

void UnpackStyleRecord(lorim_rec* doc, packer_rec* packer, int32_t version, style_info& style) {
  // Zeroed first, so items outside the file's version gates read as 0.
  std::memset(&style, 0, sizeof style);
  uint32_t identity = 0;
  UnpackIO io{packer, version};
  StyleItems(io, style, identity);
  // Older files leave the last style element 0, whatever they held.
  if (version < 0x40005) {
    style.styles[LM_STYLE_ELEMENTS - 1] = 0;
  }
  // No size at all, or one below it, is the default size: never drawn with.
  if (style.point_size <= 0) {
    style.point_size = kDefaultPointSize;
  }
  // The number the object was saved under, until key 20 re-links the
  // style to the object read; one that never arrives is dropped after the read.
  style.embed_ref = identity;
  // The relinked mark is cleared so that only a key 20 read can set it again for this style.
  style.class_bits &= ~static_cast<uint32_t>(kClassRelinked);
  if (version > 0x40002) {
    // The user data block exists only in versions above 0x40002; older files leave it zero from
    // the memset.
    lmUnpackMemoryRef(DocumentGlobals(doc), packer, &style.user_data);
  }
  // Procedure slots are never read from the file; the document's default style supplies them.
  style.procs = DocumentGlobals(doc)->default_style.procs;
}

void PackParRecord(packer_rec* packer, const par_info& par) {
  // ParItems and ParTail take non-const references, so they work on a copy.
  par_info copy = par;
  PackIO io{packer};
  ParItems(io, copy);
  PackUShort(packer, copy.tab_count);
  for (int i = 0; i < copy.tab_count && i < LM_MAX_TABS; ++i) {
    PackLong(packer, copy.tabs[i].tab_type);
    PackLong(packer, copy.tabs[i].position);
    PackLong(packer, copy.tabs[i].leader);
    PackLong(packer, copy.tabs[i].tab_value);
  }
  ParTail(io, copy);
}

void UnpackParRecord(lorim_rec* doc, packer_rec* packer, int32_t version, par_info& par) {
  std::memset(&par, 0, sizeof par);
  UnpackIO io{packer, version};
  ParItems(io, par);
  // The count is a 16-bit unsigned item, so up to 65535 stops may be read.
  int32_t tabs = UnpackUShort(packer);
  // Stops past the 32 a record holds are read and dropped whole, so the
  // next record starts where it should.
  for (int32_t i = 0; i < tabs; ++i) {
    tab_stop stop{};
    stop.tab_type = lmUnpackNum(packer);
    stop.position = lmUnpackNum(packer);
    stop.leader = lmUnpackNum(packer);
    io.LongOrOldString(stop.tab_value);
    if (i < LM_MAX_TABS) {
      par.tabs[i] = stop;
    }
  }
  par.tab_count = static_cast<uint16_t>(std::min<int32_t>(tabs, LM_MAX_TABS));
  ParTail(io, par);
  if (version < 0x30007) {
    // Files before 0x30007 get a fresh value from lmUniqueID for aux_par_long_13, replacing what
    // ParTail read.
    par.aux_par_long_13 = lmUniqueID(doc->self);
  }
  par.procs = DocumentGlobals(doc)->default_par.procs;
}

void PackFontRecord(packer_rec* packer, const font_info& font) {
  font_info copy = font;
  PackName(packer, copy.name);
  PackName(packer, copy.alt_name);
  PackIO io{packer};
  FontItems(io, copy);
}

void UnpackFontRecord(lorim_rec* doc, packer_rec* packer, int32_t version, font_info& font) {
  std::memset(&font, 0, sizeof font);
  // The document's version and attributes come from key 0, so that record must have been read
  // before this one.
  bool unicode = (doc->attributes2 & kUnicodeText) != 0;
  UnpackName(packer, font.name, unicode);
  // The alternative name is present only above 0x1000D; otherwise it stays zero.
  if (version > 0x1000D) {
    UnpackName(packer, font.alt_name, unicode);
  }
  UnpackIO io{packer, version};
  FontItems(io, font);
  if (version < 0x100) {
    font.platform = 0x101;
    font.aux_font_long_2 = 0;
    font.font_flags &= static_cast<uint16_t>(~kFontNotFound);
  }
  // Before 0x10012, char_set keeps only its low byte when bits 8 to 27 of the platform are all 0.
  // A platform of 0x1 turns a char_set of 0x1A2 into 0xA2; a platform of 0x101 leaves it
  // unchanged.
  if (version < 0x10012 && (static_cast<uint32_t>(font.platform) & 0x0FFFFF00u) == 0) {
    font.char_set &= 0xFF;
  }
  ReplaceFontNames(font, version);
}

// A named style's name is counted in the file, as a font's is, and
// zero-terminated in the engine.
void PackNamedStyleRecord(packer_rec* packer, const named_style& style) {
  // The engine's name is zero-terminated and cut to LM_NAMED_STYLE_CHARS, then stored in the
  // file's counted form.
  uint16_t field[kMarkedNameUnits] = {};
  std::u16string name = NameText(style.style_name, /*zeroTerminated=*/true);
  name.resize(std::min<size_t>(name.size(), LM_NAMED_STYLE_CHARS));
  SetCountedName(field, name);
  PackName(packer, field);
  PackShort(packer, style.char_sheet);
  PackShort(packer, style.par_sheet);
}

void UnpackNamedStyleRecord(lorim_rec* doc, packer_rec* packer, named_style& style) {
  std::memset(&style, 0, sizeof style);
  uint16_t field[kNameUnits] = {};
  UnpackName(packer, field, (doc->attributes2 & kUnicodeText) != 0);
  // A first unit above 63 is no length: a name stored zero-terminated, as
  // this engine's first writer did.
  const bool counted = field[0] <= LM_NAMED_STYLE_CHARS;
  std::u16string name = NameText(field, !counted);
  name.resize(std::min<size_t>(name.size(), LM_NAMED_STYLE_CHARS));
  // The style was zeroed first, so units after the copied name stay 0 and end it.
  std::copy(name.begin(), name.end(), style.style_name);
  style.char_sheet = UnpackShort(packer);
  style.par_sheet = UnpackShort(packer);
}

void PackDocScalars(packer_rec* packer, lorim_rec* doc) {
  // The writer's own version always comes first. UnpackDocScalars reads it before anything else,
  // and every later item's order must match that reader.
  PackLong(packer, LM_FILE_VERSION);
  PackLong(packer, doc->value_257);
  // As they stand: a save without line records has its lines-not-stored
  // bit on, and a bit read from a file is kept.
  PackLong(packer, static_cast<int32_t>(doc->attributes));
  // Always sets the UTF-16 bit, since PackName writes every name as UTF-16 text; the reader then
  // reads them that way.
  PackLong(packer, static_cast<int32_t>(doc->attributes2 | kUnicodeText));
  PackLong(packer, doc->type_value);
  PackLong(packer, doc->data_version);
  PackLong(packer, doc->unique_ctr);
  PackLong(packer, static_cast<int32_t>(doc->resolution));
  PackLong(packer, doc->tab_base);
  PackLong(packer, doc->text_top);
  PackLong(packer, doc->text_bottom);
  for (int16_t v : doc->saved_shorts) {
    PackShort(packer, v);
  }
  PackLong(packer, doc->saved_values[0]);
  PackLong(packer, doc->saved_values[1]);
  lmPackSelectPair(packer, &doc->saved_pairs[0]);
  lmPackSelectPair(packer, &doc->saved_pairs[1]);
  lmPackCoOrdinate(packer, &doc->scroll);
  lmPackCoOrdinate(packer, &doc->scale.origin);
  PackLong(packer, doc->given_scale);
  lmPackRect(packer, &doc->doc_bounds);
  lmPackColor(packer, &doc->page_color);
  lmPackCoOrdinate(packer, &doc->device.origin);
  PackLong(packer, doc->forced_break);
  PackLong(packer, doc->author);
  PackLong(packer, doc->saved_values2[0]);
  PackLong(packer, doc->saved_values2[1]);
  // vis_top goes in as v and vis_left as h, the same mapping the reader uses.
  co_ordinate visOrigin{doc->vis_top, doc->vis_left};
  lmPackCoOrdinate(packer, &visOrigin);
  PackLong(packer, doc->direction);
  PackShort(packer, static_cast<int16_t>(doc->default_named_style));
}

void UnpackDocScalars(packer_rec* packer, lorim_rec* doc) {
  // A newer file's version is clamped to LM_FILE_VERSION. doc->version is set here, before the
  // later records read their gates from it.
  int32_t version = std::min<int32_t>(lmUnpackNum(packer), LM_FILE_VERSION);
  doc->version = version;
  doc->value_257 = lmUnpackNum(packer);
  auto attributes = static_cast<uint32_t>(lmUnpackNum(packer));
  // The reading bit is always set after a read. For example, a kept bit that is on in the document
  // stays on even when the file has it off.
  doc->attributes = (doc->attributes & kKeptAttributes) | (attributes & ~kKeptAttributes) | kReadingAttribute;
  // Files up to 0x1000A have no attributes2 item; the document's own value stays.
  if (version > 0x1000A) {
    auto attributes2 = static_cast<uint32_t>(lmUnpackNum(packer));
    doc->attributes2 =
        ((attributes2 & ~kKeptAttributes2) | (doc->attributes2 & kKeptAttributes2)) & ~kClearedAttributes2;
  }
  // Older files lack these three values, so the document's current ones stay.
  if (version > 0x1000F) {
    doc->type_value = lmUnpackNum(packer);
    doc->data_version = lmUnpackNum(packer);
    doc->unique_ctr = lmUnpackNum(packer);
  }
  // A type value of 0 makes self_again the document itself.
  if (doc->type_value == 0) {
    doc->self_again = doc->self;
  }
  doc->resolution = static_cast<uint32_t>(lmUnpackNum(packer));
  doc->tab_base = lmUnpackNum(packer);
  doc->text_top = lmUnpackNum(packer);
  doc->text_bottom = lmUnpackNum(packer);
  for (int16_t& v : doc->saved_shorts) {
    v = UnpackShort(packer);
  }
  doc->saved_values[0] = lmUnpackNum(packer);
  doc->saved_values[1] = lmUnpackNum(packer);
  lmUnpackSelectPair(packer, &doc->saved_pairs[0]);
  lmUnpackSelectPair(packer, &doc->saved_pairs[1]);
  lmUnpackCoOrdinate(packer, &doc->scroll);
  // The scroll position is also remembered as saved_scroll, unless the no-scroll attribute is set.
  if (!(doc->attributes & LM_ATTR_NO_SCROLL)) {
    doc->saved_scroll = doc->scroll;
  }
  lmUnpackCoOrdinate(packer, &doc->scale.origin);
  // The checked factor goes to both the given scale and the scale in use.
  doc->given_scale = doc->scale.ratio = ScaleFactorOrNone(lmUnpackNum(packer));
  // The stored bounds are read only to pass them; doc_bounds is not changed by a read.
  rectangle discarded;
  lmUnpackRect(packer, &discarded);
  // The page colour and device origin are read only when the record continues past this point;
  // otherwise both keep their values.
  if (MoreThanEnd(packer)) {
    lmUnpackColor(packer, &doc->page_color);
    lmUnpackCoOrdinate(packer, &doc->device.origin);
  }
  doc->forced_break = lmUnpackNum(packer);
  doc->author = lmUnpackNum(packer);
  doc->saved_values2[0] = lmUnpackNum(packer);
  doc->saved_values2[1] = lmUnpackNum(packer);
  co_ordinate visOrigin;
  lmUnpackCoOrdinate(packer, &visOrigin);
  doc->vis_top = visOrigin.v;
  doc->vis_left = visOrigin.h;
  doc->direction = lmUnpackNum(packer);
  // Files before 0x10017 hold one more number before the default named style; it is read and
  // dropped.
  if (version < 0x10017) {
    lmUnpackNum(packer);
  }
  doc->default_named_style = UnpackShort(packer);
}

void PackDocInfo(packer_rec* packer, const lorim_rec* doc) {
  // A copy, because DocInfoItems needs non-const pointers.
  doc_info copy = doc->info;
  PackIO io{packer};
  DocInfoItems(io, copy, [&] {
    for (int i = 0; i < LM_DOCINFO_OWNED_REFS; ++i) {
      // The first LM_DOCINFO_OWNED_REFS entries hold memory blocks and are packed as blocks,
      // followed by the document's seventh text.
      lmPackMemoryRef(packer, static_cast<memory_ref>(copy.refs_and_values[i]));
    }
    lmPackMemoryRef(packer, doc->info_text_7);
  });
}

void UnpackDocInfo(lorim_rec* doc, packer_rec* packer, int32_t version) {
  // Starts from the current information, so items gated out of an older file keep the document's
  // values rather than zeros.
  doc_info info = doc->info;
  // The texts are read into locals first, so the document's blocks are replaced only after the
  // whole record has been read.
  memory_ref strings[kInfoStrings] = {};
  UnpackIO io{packer, version};
  DocInfoItems(io, info, [&] {
    for (memory_ref& ref : strings) {
      lmUnpackMemoryRef(DocumentGlobals(doc), packer, &ref);
    }
  });
  if (io.Has(0x10010)) {
    bool unicode = (doc->attributes2 & kUnicodeText) != 0;
    for (int i = 0; i < kInfoStrings; ++i) {
      // A missing block stays null. The sixth is binary and is never converted.
      if (strings[i] && i != kInfoBinaryString) {
        strings[i] = InfoTextToUnicode(DocumentGlobals(doc)->mem_globals, strings[i], unicode);
      }
    }
    for (int i = 0; i < LM_DOCINFO_OWNED_REFS; ++i) {
      // Each replaced block is freed before its slot takes the new one. Without the 0x10010 gate,
      // this whole step is skipped and the document's blocks stay.
      DisposeNonNilMemory(static_cast<memory_ref>(doc->info.refs_and_values[i]));
      info.refs_and_values[i] = static_cast<int32_t>(strings[i]);
    }
    // The seventh has no slot in the record: the document keeps it.
    DisposeNonNilMemory(doc->info_text_7);
    doc->info_text_7 = strings[LM_DOCINFO_OWNED_REFS];
  }
  // As setting the information does: pages repeated downwards are
  // paginated, and a document that is not paginated says so.
  if (info.attributes & LM_DOCINFO_REPEAT_DOWN) {
    info.attributes |= LM_DOCINFO_PAGINATE;
  }
  if (!(info.attributes & LM_DOCINFO_PAGINATE)) {
    info.attributes |= LM_DOCINFO_NOT_PAGINATED;
  }
  doc->info = info;
}

memory_ref InfoTextToUnicode(lmm_globals* memory, memory_ref bytes, bool unicode) {
  // An 8-bit text of 5 bytes becomes 5 units. A 16-bit text of 10 bytes becomes at most 5 units.
  int32_t length = GetByteSize(bytes);
  if (unicode && length % 2 != 0) {
    return bytes;  // an odd byte count is no 16-bit text: kept as it is
  }
  int32_t units = unicode ? length / 2 : length;
  memory_ref wide = lmAllocateNewRef(memory, 2, units, 0, 1);
  {
    // The locks end with this scope, so both blocks are unlocked before the resize and the dispose
    // below.
    MemoryLock from(bytes);
    MemoryLock to(wide);
    if (unicode) {
      std::memcpy(to.As<void>(), from.As<void>(), static_cast<size_t>(length));
      units = lmUnicodeToUnicode(to.As<uint16_t>(), units, 0);
    } else {
      lmBytesToUnicode(from.As<uint8_t>(), to.As<uint16_t>(), nullptr, length);
    }
  }
  // The new block is trimmed to the unit count the conversion gives.
  SetMemorySize(wide, units);
  // The input block is consumed here; the caller keeps only the returned one.
  DisposeMemory(bytes);
  return wide;
}

void PackGlobalsRecord(packer_rec* packer, const lm_globals& globals) {
  // Each control character is a 16-bit number item, in array order.
  for (uint16_t code : globals.ctl_chars) {
    PackUShort(packer, code);
  }
  uint8_t table[kDisplayBytes];
  uint8_t* at = table;
  for (const lm_display_char& c : globals.display_chars) {
    // Each display character is stored as its count and three units, every unit low byte first: 8
    // bytes per entry.
    for (uint16_t unit : {static_cast<uint16_t>(c.count), c.chars[0], c.chars[1], c.chars[2]}) {
      *at++ = static_cast<uint8_t>(unit & 0xFF);
      *at++ = static_cast<uint8_t>(unit >> 8);
    }
  }
  lmPackBytes(packer, table, kDisplayBytes);
  lmPackColor(packer, &globals.default_bk);
  lmPackColor(packer, &globals.transparent);
}

void UnpackGlobalsRecord(packer_rec* packer, lm_globals& globals) {
  for (uint16_t& code : globals.ctl_chars) {
    code = UnpackUShort(packer);
  }
  // Zero-filled, so bytes the stored string does not supply read as 0.
  uint8_t table[kDisplayBytes] = {};
  lmUnpackPtrBytes(packer, table, kDisplayBytes);
  const uint8_t* at = table;
  for (lm_display_char& c : globals.display_chars) {
    uint16_t units[4];
    for (uint16_t& unit : units) {
      unit = static_cast<uint16_t>(at[0] | (at[1] << 8));
      at += 2;
    }
    // The count is reinterpreted as signed, mirroring the unsigned cast in PackGlobalsRecord.
    c.count = static_cast<int16_t>(units[0]);
    std::copy_n(units + 1, 3, c.chars);
  }
  lmUnpackColor(packer, &globals.default_bk);
  lmUnpackColor(packer, &globals.transparent);
}

bool SameCharacterDefinitions(const lm_globals& a, const lm_globals& b) {
  if (!std::equal(std::begin(a.ctl_chars), std::end(a.ctl_chars), std::begin(b.ctl_chars))) {
    return false;
  }
  // 17 entries, the number that fills kDisplayBytes.
  for (int i = 0; i < 17; ++i) {
    const lm_display_char& x = a.display_chars[i];
    const lm_display_char& y = b.display_chars[i];
    if (x.count != y.count || !std::equal(x.chars, x.chars + 3, y.chars)) {
      return false;
    }
  }
  // Compares the spare field of each colour as well as what lmEqualColor compares.
  return lmEqualColor(&a.default_bk, &b.default_bk) && a.default_bk.spare == b.default_bk.spare &&
         lmEqualColor(&a.transparent, &b.transparent) && a.transparent.spare == b.transparent.spare;
}

}  // namespace npoveq::richtext::objects
