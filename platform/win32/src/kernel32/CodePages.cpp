// Code pages and character types. Windows-1252 (the system code page) and
// UTF-8 are the layer's own; every other code page is converted by the C
// library's iconv under the code page's name.
#include "win32/WinNls.h"

#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"

#include <iconv.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace npoveq::win32 {
namespace {

// Bytes 0x80..0x9F of Windows-1252; the five undefined bytes keep their own
// value, as the platform's conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80..0x9F are looked up in the table by their offset, so byte 0x85 reads entry 5. Every
// other byte becomes the UTF-16 unit with the same number.
char16_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

/// The 1252 byte of c, or -1.
int UnicodeToCp1252(char16_t c) {
  // Units below 0x80 and from 0xA0 to 0xFF map to the byte with the same number. Any other unit is
  // searched linearly among the 32 table entries, and the byte is 0x80 plus the index where it was
  // found.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  // WideCharToMultiByte writes its fallback character in place of a unit that gets -1.
  return -1;
}

// CP_ACP, CP_OEMCP and the explicit 1252 number all take the built-in table path, because GetACP
// and GetOEMCP below both report 1252.
bool IsAnsi(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_WINDOWS_1252;
}

/// Decodes UTF-8; false when any sequence was bad (each became U+FFFD).
bool DecodeUtf8(const unsigned char* in, std::size_t size, std::u16string* out) {
  // Stays true only while no U+FFFD has been substituted; MultiByteToWideChar fails on false when
  // MB_ERR_INVALID_CHARS is set.
  bool clean = true;
  std::size_t i = 0;
  while (i < size) {
    unsigned char b = in[i];
    char32_t c;
    std::size_t length;
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    // Lead bytes 0xC0, 0xC1 and 0xF5..0xFF fall to the else branch, as do stray continuation bytes
    // 0x80..0xBF, each giving one U+FFFD.
    if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      length = 4;
    } else {
      out->push_back(0xFFFD);
      clean = false;
      ++i;
      continue;
    }
    // Takes six bits from each continuation byte and stops at a non-continuation byte or at the
    // end of input. j counts the bytes used, lead included.
    std::size_t j = 1;
    for (; j < length && i + j < size && (in[i + j] & 0xC0) == 0x80; ++j) c = (c << 6) | (in[i + j] & 0x3F);
    // A sequence is bad when it is cut short, is an overlong 3- or 4-byte form, lies above
    // U+10FFFF, or is a surrogate. The 0xC2 floor already excludes 2-byte overlongs. Example: E0
    // 80 80 gives c = 0, which is below 0x800.
    bool bad = j < length || (length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
               (c >= 0xD800 && c <= 0xDFFF);
    if (bad) {
      out->push_back(0xFFFD);
      clean = false;
      // Skips only the lead and the valid continuation bytes, so the byte that broke the sequence
      // is read again as a new start.
      i += j;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and the
    // low unit is 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return clean;
}

/// iconv's name of a Windows code page number.
std::string IconvName(UINT codePage) {
  // 28591..28599 map by subtraction, so 28595 gives ISO-8859-5. Any unlisted number becomes "CP"
  // plus the number, so 932 gives CP932, and iconv decides whether it knows that name.
  switch (codePage) {
    case 10000:
      return "MACINTOSH";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 28591:
    case 28592:
    case 28593:
    case 28594:
    case 28595:
    case 28596:
    case 28597:
    case 28598:
    case 28599:
      return "ISO-8859-" + std::to_string(codePage - 28590);
    case 28603:
      return "ISO-8859-13";
    case 28605:
      return "ISO-8859-15";
    default:
      return "CP" + std::to_string(codePage);
  }
}

/// One converter per code page, opened on first use and kept; (iconv_t)-1
/// for a code page iconv does not know.
class Converters {
 public:
  // A function-local static, built once on first use; its destructor closes the converters at
  // program exit.
  static Converters& Get() {
    static Converters instance;
    return instance;
  }
  /// Decodes bytes; false when the code page is unknown. A byte that starts
  /// no character becomes U+FFFD (bad set when any did).
  bool Decode(UINT codePage, const unsigned char* in, std::size_t size, std::u16string* out, bool* bad) {
    // One mutex guards both the map and each converter's shift state, since a converter is shared
    // by every caller.
    std::lock_guard<std::mutex> lock(mutex_);
    iconv_t cd = Open(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Clears any shift state left over from an earlier call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::size_t at = 0;
    while (at < size) {
      // Converts through a 64-unit chunk. E2BIG only means the chunk filled, and the loop goes on
      // from where iconv stopped.
      std::array<char16_t, 64> chunk{};
      char* from = reinterpret_cast<char*>(const_cast<unsigned char*>(in + at));
      std::size_t left = size - at;
      char* to = reinterpret_cast<char*>(chunk.data());
      std::size_t room = sizeof chunk;
      std::size_t result = iconv(cd, &from, &left, &to, &room);
      // room shrinks by the bytes written, so the difference halved is the number of units
      // produced. They are kept even when iconv then failed.
      out->append(chunk.data(), (sizeof chunk - room) / 2);
      at = size - left;
      // On EILSEQ or EINVAL the stopping byte becomes U+FFFD and conversion restarts one byte
      // later. Example: a lone lead byte at the end gives EINVAL, then one U+FFFD, and the loop
      // ends.
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
        // A byte that begins no character, or a character cut off at the
        // end: one U+FFFD for the byte, and on after it.
        out->push_back(0xFFFD);
        *bad = true;
        ++at;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return true;
  }
  /// Whether the byte only begins a character of the code page.
  bool IsLeadByte(UINT codePage, unsigned char byte) {
    std::lock_guard<std::mutex> lock(mutex_);
    iconv_t cd = Open(codePage);
    // Bytes below 0x80 and code pages iconv cannot open never count as lead bytes.
    if (cd == reinterpret_cast<iconv_t>(-1) || byte < 0x80) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* from = &in;
    std::size_t left = 1;
    char16_t unit[4];
    char* to = reinterpret_cast<char*>(unit);
    std::size_t room = sizeof unit;
    std::size_t result = iconv(cd, &from, &left, &to, &room);
    // EINVAL means the single byte is an incomplete sequence, so it needs a following byte. A byte
    // that converts alone, or fails with EILSEQ, is not a lead.
    bool lead = result == static_cast<std::size_t>(-1) && errno == EINVAL;
    // Drops the pending half character so it does not reach the next caller of this shared
    // converter.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return lead;
  }

  ~Converters() {
    for (auto& [codePage, cd] : open_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }

 private:
  Converters() = default;
  // Failed opens are cached too, so an unknown code page costs one iconv_open and later calls get
  // -1 at once.
  iconv_t Open(UINT codePage) {
    auto found = open_.find(codePage);
    if (found != open_.end()) return found->second;
    iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
    open_.emplace(codePage, cd);
    return cd;
  }
  std::mutex mutex_;
  std::map<UINT, iconv_t> open_;
};

bool InRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

// Classes come from fixed ranges rather than full tables. Latin Extended-A is cased by parity,
// even upper and odd lower, and only basic Greek and Cyrillic are cased. Every unit gets
// C1_DEFINED.
WORD Ctype1(char16_t c) {
  WORD t = C1_DEFINED;
  // C0 controls, DEL and the C1 controls.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) t |= C1_CNTRL;
  if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000) t |= C1_BLANK;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x3000) t |= C1_SPACE;
  if (c >= '0' && c <= '9') t |= C1_DIGIT | C1_XDIGIT;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) t |= C1_XDIGIT;
  bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
               (InRange(c, 0x100, 0x17F) && c % 2 == 0) || InRange(c, 0x391, 0x3A9) ||
               InRange(c, 0x410, 0x42F);
  bool lower = (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
               (InRange(c, 0x100, 0x17F) && c % 2 == 1) || InRange(c, 0x3B1, 0x3C9) ||
               InRange(c, 0x430, 0x44F);
  if (upper) t |= C1_UPPER | C1_ALPHA;
  if (lower) t |= C1_LOWER | C1_ALPHA;
  // Caseless letters (kana, CJK, Hangul, Hebrew, Arabic ranges) get only C1_ALPHA.
  if (InRange(c, 0x3040, 0x30FF) || InRange(c, 0x3400, 0x4DBF) || InRange(c, 0x4E00, 0x9FFF) ||
      InRange(c, 0xAC00, 0xD7A3) || InRange(c, 0x5D0, 0x5EA) || InRange(c, 0x621, 0x64A))
    t |= C1_ALPHA;
  bool punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E) || (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
               InRange(c, 0x2010, 0x205E) || InRange(c, 0x3001, 0x3003);
  if (punct) t |= C1_PUNCT;
  return t;
}

WORD Ctype3(char16_t c) {
  WORD t = 0;
  if (InRange(c, 0x3041, 0x309F)) t |= C3_HIRAGANA | C3_FULLWIDTH | C3_ALPHA;
  if (InRange(c, 0x30A0, 0x30FF)) t |= C3_KATAKANA | C3_FULLWIDTH | C3_ALPHA;
  if (InRange(c, 0xFF66, 0xFF9F)) t |= C3_KATAKANA | C3_HALFWIDTH | C3_ALPHA;
  if (InRange(c, 0x3400, 0x4DBF) || InRange(c, 0x4E00, 0x9FFF) || InRange(c, 0xF900, 0xFAFF))
    t |= C3_IDEOGRAPH | C3_FULLWIDTH | C3_ALPHA;
  if (InRange(c, 0xFF01, 0xFF60) || InRange(c, 0xFFE0, 0xFFE6) || c == 0x3000) t |= C3_FULLWIDTH;
  if (InRange(c, 0xFF61, 0xFF65) || InRange(c, 0xFFA0, 0xFFDC) || InRange(c, 0xFFE8, 0xFFEE))
    t |= C3_HALFWIDTH;
  if (InRange(c, 0x300, 0x36F)) t |= C3_NONSPACING | C3_DIACRITIC;
  if (c == 0x640) t |= C3_KASHIDA;
  if (Ctype1(c) & C1_ALPHA) t |= C3_ALPHA;
  // ASCII graphic characters that are neither letters nor digits count as symbols, and so does
  // every unit from 0x2000 to 0x2BFF.
  if ((c >= 0x21 && c <= 0x7E && !(Ctype1(c) & (C1_ALPHA | C1_DIGIT))) || InRange(c, 0x2000, 0x2BFF))
    t |= C3_SYMBOL;
  return t;
}

}  // namespace

// Uppercases ASCII and Latin-1 letters by subtracting 32, e.g. U+00E9 to U+00C9. 0xF7 is skipped,
// since 0xD7 is not its capital, and 0xFF is left as it is.
std::u16string FoldCase(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out)
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = char16_t(c - 32);
  return out;
}

// Bad sequences become U+FFFD; the clean flag is ignored here.
std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &out);
  return out;
}

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                                   LPWSTR wideChar, int cchWideChar) {
  if (!multiByte || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !wideChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only MB_PRECOMPOSED and MB_ERR_INVALID_CHARS are accepted. Other flags assert in debug builds
  // and fail with ERROR_INVALID_FLAGS otherwise.
  if (flags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
    assert(!"MultiByteToWideChar: unhandled flag");
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A negative length counts the terminating NUL, so "ab" with -1 converts 3 bytes and returns 3.
  std::size_t size =
      cbMultiByte < 0 ? std::char_traits<char>::length(multiByte) + 1 : std::size_t(cbMultiByte);
  const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
  std::u16string out;
  // This path cannot fail, because every byte has a mapping.
  if (IsAnsi(codePage)) {
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) out.push_back(Cp1252ToUnicode(bytes[i]));
  } else if (codePage == CP_UTF8) {
    if (!DecodeUtf8(bytes, size, &out) && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    bool bad = false;
    if (!Converters::Get().Decode(codePage, bytes, size, &out, &bad)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (bad && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  }
  // A zero output size only asks for the length, and nothing is written.
  if (cchWideChar == 0) return static_cast<int>(out.size());
  // A buffer that is too small receives nothing at all, not a partial result.
  if (out.size() > std::size_t(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // No NUL is appended beyond one converted from the input.
  out.copy(reinterpret_cast<char16_t*>(wideChar), out.size());
  return static_cast<int>(out.size());
}

extern "C" BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
  // 1252 and UTF-8 never report lead bytes; only code pages routed to iconv can.
  if (IsAnsi(codePage) || codePage == CP_UTF8) return FALSE;
  return Converters::Get().IsLeadByte(codePage, testChar) ? TRUE : FALSE;
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar,
                                   LPSTR multiByte, int cbMultiByte, LPCSTR defaultChar,
                                   LPBOOL usedDefaultChar) {
  if (!wideChar || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !multiByte)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only WC_NO_BEST_FIT_CHARS is accepted, and no path here does best-fit mapping anyway.
  if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
    assert(!"WideCharToMultiByte: unhandled flag");
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::size_t count =
      cchWideChar < 0 ? std::char_traits<char16_t>::length(wideChar) + 1 : std::size_t(cchWideChar);
  std::u16string_view in(wideChar, count);
  std::string out;
  bool usedDefault = false;
  if (IsAnsi(codePage)) {
    // Only the first character of defaultChar is used. Example: U+4E00 with no default writes '?'
    // and sets usedDefault.
    char fallback = defaultChar ? *defaultChar : '?';
    for (char16_t c : in) {
      int byte = UnicodeToCp1252(c);
      if (byte < 0) {
        usedDefault = true;
        out += fallback;
      } else {
        out += static_cast<char>(byte);
      }
    }
  } else if (codePage == CP_UTF8) {
    // For UTF-8, passing either default-character argument fails.
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    out = ToUtf8(in);
  } else {
    // Encoding supports only 1252 and UTF-8, although decoding reaches other code pages through
    // iconv.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Written before the size checks, so it is set even for a size-only query or a buffer that is
  // too small.
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > std::size_t(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(multiByte, out.size());
  return static_cast<int>(out.size());
}

// All three report 1252, which sends CP_ACP and CP_OEMCP conversions to the table path.
extern "C" UINT GetACP(void) { return CP_WINDOWS_1252; }
extern "C" UINT GetOEMCP(void) { return CP_WINDOWS_1252; }
extern "C" UINT GetConsoleOutputCP(void) { return CP_WINDOWS_1252; }

extern "C" BOOL GetStringTypeExW(LCID, DWORD infoType, LPCWSTR text, int count, LPWORD types) {
  if (!text || !types || count == 0 || (infoType != CT_CTYPE1 && infoType != CT_CTYPE3)) {
    assert((infoType == CT_CTYPE1 || infoType == CT_CTYPE3) && "GetStringTypeExW: unhandled info type");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The locale is ignored. A negative count includes the terminating NUL, so types needs one more
  // entry than the string's length.
  std::size_t n = count < 0 ? std::char_traits<char16_t>::length(text) + 1 : std::size_t(count);
  for (std::size_t i = 0; i < n; ++i) types[i] = infoType == CT_CTYPE1 ? Ctype1(text[i]) : Ctype3(text[i]);
  return TRUE;
}

// Both IDs come from the same configured system language.
extern "C" LANGID GetSystemDefaultLangID(void) { return GetVersionConfig().systemLanguage; }
extern "C" LANGID GetUserDefaultLangID(void) { return GetVersionConfig().systemLanguage; }
