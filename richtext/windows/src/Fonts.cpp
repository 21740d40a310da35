// Windows fonts: font records and styles turned into GDI font objects
// through one process-wide cache keyed by LOGFONTW, style metrics, the font
// existence test, point-size conversions.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "FontsInt.h"
#include "GdiCalls.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

// The face that CopyFaceName, FaceNameFor and lmIsRealFont use when a font carries
// LM_FONT_TIMES_SUBSTITUTE.
constexpr char16_t kTimes[] = u"Times New Roman";

// rfind starting at 0 can only match at position 0, so this is a prefix test.
bool StartsWith(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Compares every field and all LF_FACESIZE face units. Keys are built from a zeroed LOGFONTW, so
// the units after a name are zero and compare equal.
bool SameLogFont(const LOGFONTW& a, const LOGFONTW& b) {
  if (a.lfHeight != b.lfHeight || a.lfWidth != b.lfWidth || a.lfEscapement != b.lfEscapement ||
      a.lfOrientation != b.lfOrientation || a.lfWeight != b.lfWeight || a.lfItalic != b.lfItalic ||
      a.lfUnderline != b.lfUnderline || a.lfStrikeOut != b.lfStrikeOut || a.lfCharSet != b.lfCharSet ||
      a.lfOutPrecision != b.lfOutPrecision || a.lfClipPrecision != b.lfClipPrecision ||
      a.lfQuality != b.lfQuality || a.lfPitchAndFamily != b.lfPitchAndFamily) {
    return false;
  }
  return std::equal(std::begin(a.lfFaceName), std::end(a.lfFaceName), std::begin(b.lfFaceName));
}

// The vertical half sits in the high 16 bits. For example, 0x00600078 gives 96.
uint32_t VerticalResolution(uint32_t resolution) { return resolution >> 16; }

bool HasUnicodeRanges() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExW(&version) && version.dwPlatformId == 2 && version.dwMajorVersion >= 5;
}

// GetFontUnicodeRanges is looked up in GDI32 at run time. The first call, with no buffer, gives
// the size, and the second fills the buffer. The font is selected into the screen context only for
// these calls. The answer is 0 when the function or the screen context is missing.
memory_ref ReadUnicodeRanges(lm_globals* globals, HGDIOBJ font, const std::u16string& face) {
  using RangesProc = DWORD(WINAPI*)(HDC, LPGLYPHSET);
  HMODULE library = LoadLibraryW(reinterpret_cast<LPCWSTR>(u"GDI32.DLL"));
  auto proc =
      library ? reinterpret_cast<RangesProc>(GetProcAddress(library, "GetFontUnicodeRanges")) : nullptr;
  if (!proc || !globals->screen_dc) {
    if (library) {
      FreeLibrary(library);
    }
    return 0;
  }
  HGDIOBJ previous = SelectObject(globals->screen_dc, font);
  DWORD size = proc(globals->screen_dc, nullptr);
  memory_ref ranges = 0;
  // The size must hold at least the GLYPHSET header without its first range, and must stay below
  // 0x7FFFFFFF so it fits the int32_t allocation.
  if (size >= sizeof(GLYPHSET) - sizeof(WCRANGE) && size < 0x7FFFFFFF) {
    ranges = MemoryAllocClearID(globals->mem_globals, 1, static_cast<int32_t>(size), 0, 1);
    MemoryLock lock(ranges);
    auto* set = lock.As<GLYPHSET>();
    proc(globals->screen_dc, set);
    // The product's own faces never claim the space: it comes from the text
    // font around them.
    if (StartsWith(face, u"Orvanta")) {
      // Only ranges that fit in the allocated size are walked. For example, a range starting at
      // 0x20 with 95 glyphs becomes one starting at 0x21 with 94.
      DWORD count = std::min<DWORD>(set->cRanges, (size - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE));
      for (DWORD i = 0; i < count; ++i) {
        if (set->ranges[i].wcLow == 0x20 && set->ranges[i].cGlyphs > 0) {
          set->ranges[i].wcLow = 0x21;
          --set->ranges[i].cGlyphs;
        }
      }
    }
  }
  SelectObject(globals->screen_dc, previous);
  FreeLibrary(library);
  return ranges;
}

/// Selects the style's font into the device's context in text mapping and
/// sets its colour, keeping the context's own mapping.
void InstallIntoDevice(graf_device* device, const style_info* style) {
  HDC dc = lmGetPlatformDevice(device);
  if (!dc) {
    lmReleasePlatformDevice(device);
    return;
  }
  // The mode and both extents are read first, because switching mapping modes below changes the
  // extents. For isotropic and anisotropic modes they are written back.
  int mode = GetMapMode(dc);
  SIZE window{}, viewport{};
  GetWindowExtEx(dc, &window);
  GetViewportExtEx(dc, &viewport);
  SetMapMode(dc, MM_TEXT);
  HGDIOBJ previous = SelectObject(dc, style->machine_font);
  // Only the first font replaced is kept, so later installs do not overwrite it with a style font
  // installed earlier.
  if (!device->saved_font) {
    device->saved_font = previous;
  }
  const lm_color& c = style->fg_color;
  // Colour components are 16-bit and keep their high byte. For example, red 0xFFFF gives 0xFF.
  // device->color_flags is OR'd into the result.
  SetTextColor(dc, (RGB(c.red >> 8, c.green >> 8, c.blue >> 8)) | device->color_flags);
  SetTextJustification(dc, 0, 0);
  SetMapMode(dc, MM_ISOTROPIC);
  SetMapMode(dc, mode);
  if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
    SetWindowExtEx(dc, window.cx, window.cy, nullptr);
    SetViewportExtEx(dc, viewport.cx, viewport.cy, nullptr);
  }
  lmReleasePlatformDevice(device);
}

// Sets aux_font_long_1 to 1024. The language info is 0 when there is no context, or when the
// platform test and font_flags bit 2 both mark the font as other.
void LanguageInfo(font_info* font, HDC dc) {
  font->aux_font_long_1 = 1024;
  bool other = (static_cast<uint32_t>(font->platform) & 0x0FFFFF00u) != 0x100 && (font->font_flags & 2);
  font->machine_values[LM_FONT_LANGUAGE_INFO] =
      other || !dc ? 0 : static_cast<int32_t>(GetFontLanguageInfo(dc));
}

// The three values listed are the only ones that lmInitFont and lmInitDefaultFont mark with 0x8000
// in char_set.
bool IsComplexCharset(int32_t set) { return set == 177 || set == 178 || set == 222; }

struct EnumTarget {
  font_info* font;
};

// Each enumerated face overwrites the values, so the last face wins. Returning nonzero keeps the
// enumeration going. EnumFontFamiliesExW answers the last value returned, so 16 tells lmIsRealFont
// that at least one face matched.
int CALLBACK FontEnumCallback(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* target = reinterpret_cast<EnumTarget*>(data);
  int32_t* values = target->font->machine_values;
  values[LM_FONT_OUT_PRECISION] = logFont->lfOutPrecision;
  values[LM_FONT_CLIP_PRECISION] = logFont->lfClipPrecision;
  values[LM_FONT_QUALITY] = logFont->lfQuality;
  values[LM_FONT_ENUM_CHARSET] = logFont->lfCharSet;
  return 16;
}

// Point sizes are 16.16 fixed values; 0 stands for 12 points, which is 12 << 16, or 786432.
int32_t PointSize16(const style_info* style) { return style->point_size ? style->point_size : 12 << 16; }

/// Applies a per-point-size trim to Palatino's reported metrics, which sit
/// taller than the faces the documents were laid out with.
void TrimPalatino(style_info* style) {
  // Sizes above 24 points get no trim. For example, 12 points takes the up-to-14 branch and loses
  // one unit each of ascent and descent, while 16 points loses two units of ascent.
  int32_t size = PointSize16(style);
  auto upTo = [&](int points) { return size <= (points << 16); };
  if (upTo(9)) {
    --style->ascent, --style->descent;
  } else if (upTo(10)) {
    --style->ascent;
  } else if (upTo(14)) {
    --style->ascent, --style->descent;
  } else if (upTo(18)) {
    style->ascent = static_cast<int16_t>(style->ascent - 2);
  } else if (upTo(24)) {
    style->ascent = static_cast<int16_t>(style->ascent - 3);
    --style->descent;
  }
}

// In shift mode 1 the amount is a percentage of ascent plus descent, in integer arithmetic. For
// example, 10 + 3 at 50 gives 6. Otherwise the amount is used as it is.
int16_t Shift(const style_info* style, int16_t amount) {
  if (style->shift_mode == 1) {
    return static_cast<int16_t>((style->ascent + style->descent) * amount / 100);
  }
  return amount;
}

}  // namespace

// A process-wide factor, 1.0 unless set through the returned reference. Any other value shrinks
// LOGFONT heights by 0.98 and scales point sizes in lmInstallFont.
double& MetafileScale() {
  static double scale = 1.0;
  return scale;
}

namespace {

/// Where a stored font name lies in its field, in either stored form: a
/// style's font is looked at with every measured style, so the name is
/// read in place rather than copied.
struct StoredName {
  // Not terminated: length tells how many units belong to the name.
  const uint16_t* units;
  int length;
};

// In the C-string form, units are counted up to the first zero, stopping at 65. Otherwise field[0]
// is the length, capped at 64, and the units follow it. For example, a length-prefixed {5, ...}
// gives 5 units from field + 1.
StoredName NameIn(const font_info& font, bool alternate) {
  const uint16_t* field = alternate ? font.alt_name : font.name;
  if (font.font_flags & (alternate ? LM_FONT_ALT_CSTR : LM_FONT_NAME_CSTR)) {
    int length = 0;
    while (length < 65 && field[length]) {
      ++length;
    }
    return {field, length};
  }
  return {field + 1, std::min<int>(field[0], 64)};
}

// A name shorter than the prefix never matches; the units are compared one by one.
bool NameStartsWith(StoredName name, std::u16string_view prefix) {
  if (name.length < static_cast<int>(prefix.size())) {
    return false;
  }
  return std::equal(prefix.begin(), prefix.end(), name.units,
                    [](char16_t a, uint16_t b) { return a == static_cast<char16_t>(b); });
}

/// FaceNameFor into a LOGFONTW face, cut to what the field holds.
void CopyFaceName(const font_info& font, WCHAR* face) {
  // Copies at most LF_FACESIZE - 1, which is 31, units and writes no terminator. The key passed in
  // is already zeroed, so its last unit stays 0.
  const std::u16string_view times = kTimes;
  const int room = LF_FACESIZE - 1;
  if (!(font.font_flags & LM_FONT_USE_ALTERNATE) && (font.font_flags & LM_FONT_TIMES_SUBSTITUTE)) {
    std::copy_n(times.begin(), std::min<int>(room, static_cast<int>(times.size())), face);
    return;
  }
  const StoredName name = NameIn(font, (font.font_flags & LM_FONT_USE_ALTERNATE) != 0);
  std::copy_n(name.units, std::min(room, name.length), face);
}

}  // namespace

std::u16string FontName(const font_info& font, bool alternate) {
  const StoredName name = NameIn(font, alternate);
  return std::u16string(name.units, name.units + name.length);
}

// LM_FONT_USE_ALTERNATE takes precedence over LM_FONT_TIMES_SUBSTITUTE when both are set.
std::u16string FaceNameFor(const font_info& font) {
  if (font.font_flags & LM_FONT_USE_ALTERNATE) {
    return FontName(font, /*alternate=*/true);
  }
  if (font.font_flags & LM_FONT_TIMES_SUBSTITUTE) {
    return kTimes;
  }
  return FontName(font, /*alternate=*/false);
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Builds a LOGFONTW key for the style and font, then searches the global cache linearly. A hit
// copies the cached font, its index and its ranges into the style. A miss creates the font, reads
// its ranges and appends a record, whose index is the old count.
void get_windows_font_object(lorim_rec* doc, style_info* style, font_info* font) {
  lm_globals* globals = DocumentGlobals(doc);
  LOGFONTW key{};
  int32_t points = lmComputePointSize(doc, style);
  // A negative height asks GDI for the character height. For example, 12 points at resolution 96
  // gives -16, and with a metafile scale -15.68 truncates to -15.
  key.lfHeight = -MulDiv(points, static_cast<int>(VerticalResolution(doc->resolution)), 72);
  if (MetafileScale() != 1.0) {
    key.lfHeight = static_cast<LONG>(key.lfHeight * 0.98);
  }
  // The integer part of the 16.16 char_width.
  key.lfWidth = style->char_width >> 16;
  key.lfWeight = style->styles[LM_STYLE_BOLD] ? 700 : 400;
  key.lfItalic = style->styles[LM_STYLE_ITALIC] ? 1 : 0;
  key.lfOutPrecision = static_cast<BYTE>(font->machine_values[LM_FONT_OUT_PRECISION]);
  key.lfClipPrecision = static_cast<BYTE>(font->machine_values[LM_FONT_CLIP_PRECISION]);
  key.lfQuality = static_cast<BYTE>(font->machine_values[LM_FONT_QUALITY]);
  key.lfPitchAndFamily = static_cast<BYTE>(font->family);
  // The character set in the key is always DEFAULT_CHARSET, so fonts differing only in stored
  // character set share one cache entry.
  key.lfCharSet = DEFAULT_CHARSET;
  CopyFaceName(*font, key.lfFaceName);

  memory_ref cache = globals->font_cache;
  // The count is read before the search, so on a miss it is the index of the record appended
  // below.
  int32_t count = GetMemorySize(cache);
  {
    MemoryLock lock(cache);
    const FontCacheRecord* records = lock.As<FontCacheRecord>();
    for (int32_t i = 0; i < count; ++i) {
      if (SameLogFont(records[i].key, key)) {
        style->machine_font = records[i].font;
        style->machine_font_index = i;
        style->machine_ranges = records[i].ranges;
        return;
      }
    }
  }
  HFONT object = CreateFontIndirectW(&key);
  // The face used for the ranges matches the one in the key: the same name source, cut to 31
  // units.
  const std::u16string face = FaceNameFor(*font).substr(0, LF_FACESIZE - 1);
  memory_ref ranges = HasUnicodeRanges() ? ReadUnicodeRanges(globals, object, face) : 0;
  // The record pointer from AppendMemory is filled in place, then released by UnuseMemory.
  auto* record = static_cast<FontCacheRecord*>(AppendMemory(cache, 1, 1));
  record->font = object;
  record->point = style->point_size;
  record->key = key;
  record->ranges = ranges;
  UnuseMemory(cache);
  style->machine_font = object;
  style->machine_font_index = count;
  style->machine_ranges = ranges;
}

// Measures the style. It fetches the font object, installs it through the style's own proc or
// lmInstallFont, and reads the text metrics. Then it trims, adds superscript, subscript and
// underline space, and sets class_bits. With no context the metrics stay zero.
void lmStyleInitProc(lorim_rec* doc, style_info* style, font_info* font) {
  graf_device* device = &doc->device;
  HDC dc = lmGetPlatformDevice(device);
  // SaveDC runs only when the device's use count is above one. Otherwise saved stays 0 and the
  // RestoreDC below is skipped.
  int saved = dc && device->use_count > 1 ? SaveDC(dc) : 0;
  if (dc) {
    gdi::PlainMapping(dc);
  }
  get_windows_font_object(doc, style, font);
  auto install = StyleProc<LM_STYLE_INSTALL_FONT>(style->procs);
  (install ? install : lmInstallFont)(doc, style, font, nullptr, 0, 0);
  TEXTMETRICW metrics{};
  if (dc) {
    GetTextMetricsW(dc, &metrics);
  }
  if (saved) {
    RestoreDC(dc, saved);
  }
  lmReleasePlatformDevice(device);

  style->ascent = static_cast<int16_t>(metrics.tmAscent);
  style->descent = static_cast<int16_t>(metrics.tmDescent);
  // The trim applies only to the font's own name, not when the substitute face is in use.
  if (!(font->font_flags & LM_FONT_TIMES_SUBSTITUTE) &&
      NameStartsWith(NameIn(*font, /*alternate=*/false), u"Palatino")) {
    TrimPalatino(style);
  }
  // Document attribute 0x4 drops the external leading.
  style->leading = doc->attributes & 0x4 ? 0 : static_cast<int16_t>(metrics.tmExternalLeading);
  style->overhang = metrics.tmOverhang;
  if (int16_t shift = style->styles[LM_STYLE_SUPERSCRIPT]) {
    style->ascent = static_cast<int16_t>(style->ascent + Shift(style, shift));
  }
  // Both class bits are cleared first, then each is set from its own char_set test.
  style->class_bits = (style->class_bits & ~0x4400u) | (font->char_set & 0xA000 ? 0x400u : 0u) |
                      (font->char_set & 0x8000 ? 0x4000u : 0u);
  if (int16_t shift = style->styles[LM_STYLE_SUBSCRIPT]) {
    style->descent = static_cast<int16_t>(style->descent + Shift(style, shift));
  }
  // Double underline adds 2 units unless document attribute 0x40000000 is set. They go into ascent
  // when the style is overlined, otherwise into leading.
  int16_t extra = doc->attributes & 0x40000000 ? 0 : (style->styles[LM_STYLE_DOUBLE_UNDERLINE] ? 2 : 0);
  if (style->styles[LM_STYLE_OVERLINE]) {
    style->ascent = static_cast<int16_t>(style->ascent + extra);
  } else {
    style->leading = static_cast<int16_t>(style->leading + extra);
  }
}

// Chooses the style to install. A superimposed copy uses a copy of the font. A relative or nested
// size is recomputed and reinitialised. A non-unit metafile scale rescales the point size.
// Otherwise the style itself is used. The chosen style is installed into the document's device,
// the offscreen device if asked, and out_style.
void lmInstallFont(lorim_rec* doc, style_info* style, font_info* font, style_info* out_style,
                   int16_t superimpose, int16_t offscreen_too) {
  lm_globals* globals = DocumentGlobals(doc);
  style_info copy = *style;
  const style_info* used = style;
  double scale = MetafileScale();
  if (superimpose) {
    font_info sheetFont = *font;
    lmStyleSuperImpose(doc, style, &copy, &sheetFont, 0);
    if (scale != 1.0) {
      // scale * 2 is truncated before the ratio is taken. For example, 1.5 gives 3/2, which is
      // 1.5, while 1.2 gives 2/2, which is 1.0.
      int32_t halfPoints = lmFixedRatio(static_cast<int32_t>(scale * 2), 2);
      copy.point_size = lmMultiplyFixed(copy.point_size, halfPoints);
    }
    get_windows_font_object(doc, &copy, &sheetFont);
    used = &copy;
  } else if (style->styles[LM_STYLE_RELATIVE_SIZE] || style->styles[LM_STYLE_NESTED_SIZE]) {
    // The computed size is turned into 16.16 fixed; for example, 10 points at scale 1 gives
    // 655360. The relative flags are cleared so the copy's init measures that absolute size.
    copy.point_size = static_cast<int32_t>(lmComputePointSize(doc, style) * scale * 65536.0);
    copy.styles[LM_STYLE_RELATIVE_SIZE] = 0;
    copy.styles[LM_STYLE_NESTED_SIZE] = 0;
    auto init = StyleProc<LM_STYLE_INIT>(copy.procs);
    (init ? init : lmStyleInitProc)(doc, &copy, font);
    used = &copy;
  } else if (scale != 1.0) {
    font_info fontCopy = *font;
    copy.point_size = static_cast<int32_t>(copy.point_size * scale);
    get_windows_font_object(doc, &copy, &fontCopy);
    used = &copy;
  }
  // current_device points at the document's device only while the font is installed, then the
  // earlier device is put back.
  graf_device* previous = globals->current_device;
  globals->current_device = &doc->device;
  InstallIntoDevice(&doc->device, used);
  globals->current_device = previous;
  if (offscreen_too && globals->offscreen_device.hdc) {
    InstallIntoDevice(&globals->offscreen_device, used);
  }
  if (out_style) {
    *out_style = *used;
  }
}

// Picks the name to test: the alternate, the substitute face or the font's own name. It answers 1
// only when enumeration finds the face, first with the stored enumeration charset, then with
// DEFAULT_CHARSET. As a side effect, the callback fills font->machine_values.
int16_t lmIsRealFont(lm_globals* globals, font_info* font, int16_t use_alternate, int16_t use_substitute) {
  std::u16string name;
  if (use_alternate) {
    name = FontName(*font, /*alternate=*/true);
    // "OVEQ" alternates name the product's own faces, never a real font.
    if (StartsWith(name, u"OVEQ")) {
      return 0;
    }
  } else if (use_substitute) {
    name = kTimes;
  } else {
    name = FontName(*font, /*alternate=*/false);
  }
  if (name.empty() || !globals->screen_dc) {
    return 0;
  }
  LOGFONTW query{};
  // The face is cut to 31 units; the zeroed query supplies the terminator.
  std::u16string face = name.substr(0, LF_FACESIZE - 1);
  std::copy(face.begin(), face.end(), query.lfFaceName);
  query.lfCharSet = static_cast<BYTE>(font->machine_values[LM_FONT_ENUM_CHARSET]);
  EnumTarget target{font};
  int result =
      EnumFontFamiliesExW(globals->screen_dc, &query, FontEnumCallback, reinterpret_cast<LPARAM>(&target), 0);
  if (result != 16) {
    query.lfCharSet = DEFAULT_CHARSET;
    result = EnumFontFamiliesExW(globals->screen_dc, &query, FontEnumCallback,
                                 reinterpret_cast<LPARAM>(&target), 0);
  }
  return result == 16;
}

// Resets the font's platform fields and flags and normalises its name. It then decides how the
// font exists and creates its GDI object through a copy of the default style. The character-set
// bits come from the enumerated charset. An empty name leaves the font untouched.
void lmInitFont(lorim_rec* doc, font_info* font) {
  if (FontName(*font, /*alternate=*/false).empty()) {
    return;
  }
  lm_globals* globals = DocumentGlobals(doc);
  if (!font->platform) {
    font->platform = 257;
  }
  font->family = 0;
  font->font_flags &= static_cast<uint16_t>(~(LM_FONT_USE_ALTERNATE | LM_FONT_TIMES_SUBSTITUTE));
  lmFixFontName(font);
  // The units after the length-prefixed name are zeroed up to unit 64. For example, length 5
  // clears name[6] through name[64], so names compare and copy without leftovers.
  std::fill(font->name + 1 + std::min<int>(font->name[0], 64), font->name + 65, uint16_t{0});
  font->font_flags &= static_cast<uint16_t>(~(LM_FONT_NOT_FOUND_A | LM_FONT_CHARSET_KNOWN));
  // Order of preference: the flag already set or the own name, then the alternate, then the
  // substitute face; if none is found, the not-found and charset-known flags are set.
  if ((font->font_flags & LM_FONT_EXISTS) || lmIsRealFont(globals, font, 0, 0)) {
    font->font_flags |= LM_FONT_EXISTS;
  } else if (lmIsRealFont(globals, font, 1, 0)) {
    font->font_flags |= LM_FONT_EXISTS | LM_FONT_USE_ALTERNATE;
  } else if (lmIsRealFont(globals, font, 0, 1)) {
    font->font_flags |= LM_FONT_EXISTS | LM_FONT_TIMES_SUBSTITUTE;
  } else {
    font->font_flags |= LM_FONT_NOT_FOUND_A | LM_FONT_CHARSET_KNOWN;
  }
  if (!font->machine_values[LM_FONT_QUALITY]) {
    font->machine_values[LM_FONT_QUALITY] = 1;
  }
  HDC dc = lmGetPlatformDevice(&doc->device);
  if (font->name[0] == 0 && dc) {
    WCHAR face[64] = {};
    int length = GetTextFaceW(dc, 64, face);
    copy_font_name(reinterpret_cast<const uint16_t*>(face), font->name);
    (void)length;
  }
  style_info style = globals->default_style;
  auto init = StyleProc<LM_STYLE_INIT>(style.procs);
  (init ? init : lmStyleInitProc)(doc, &style, font);
  get_windows_font_object(doc, &style, font);
  HGDIOBJ previous = dc ? SelectObject(dc, style.machine_font) : nullptr;
  // The code page comes from GetACP here, while lmInitDefaultFont uses GetConsoleOutputCP.
  font->code_page = static_cast<uint16_t>(GetACP());
  font->char_set = DEFAULT_CHARSET;
  LanguageInfo(font, dc);
  int32_t enumerated = font->machine_values[LM_FONT_ENUM_CHARSET];
  if (enumerated > 2) {
    font->char_set |= 0x6000;
  }
  if (IsComplexCharset(enumerated)) {
    font->char_set |= 0x8000;
  }
  if (dc) {
    SelectObject(dc, previous);
  }
  lmReleasePlatformDevice(&doc->device);
}

// Fills the default font from the screen context: enumeration values with defaults of 1, the face
// name when the font has none, the character set and the language info.
void lmInitDefaultFont(lm_globals* globals, font_info* font) {
  font->font_flags = LM_FONT_EXISTS;
  font->platform = 257;
  // The answer is ignored; the call is made for the machine_values the callback writes.
  lmIsRealFont(globals, font, 0, 0);
  int32_t* values = font->machine_values;
  if (!values[LM_FONT_QUALITY]) {
    values[LM_FONT_QUALITY] = 1;
  }
  if (!values[LM_FONT_ENUM_CHARSET]) {
    values[LM_FONT_ENUM_CHARSET] = 1;
  }
  HDC dc = globals->screen_dc;
  if (FontName(*font, /*alternate=*/false).empty() && dc) {
    WCHAR face[64] = {};
    GetTextFaceW(dc, 63, face);
    // The face is stored length-prefixed with at most 63 units.
    font->name[0] = static_cast<uint16_t>(std::min(lstrlenW(face), 63));
    std::copy(face, face + font->name[0], font->name + 1);
  }
  font->code_page = static_cast<uint16_t>(GetConsoleOutputCP());
  // Only the low 12 bits of the charset are kept; the upper bits are reserved for the flags added
  // below.
  font->char_set = static_cast<uint16_t>((dc ? GetTextCharset(dc) : DEFAULT_CHARSET) & 0xFFF);
  font->font_flags |= LM_FONT_CHARSET_KNOWN;
  LanguageInfo(font, dc);
  if (values[LM_FONT_ENUM_CHARSET] > 2) {
    font->char_set |= 0x4000;
  }
  if (IsComplexCharset(font->char_set & 0xFFF)) {
    font->char_set |= 0x8000;
  }
}

// Scales the value by the vertical resolution over 72; for example, at 96 the ratio is 4/3. A zero
// ratio leaves the value unchanged.
int32_t lmPointsizeToScreen(lm_ref ref, int32_t value) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  int32_t ratio = lmFixedRatio(static_cast<int32_t>(VerticalResolution(doc->device.resolution)), 72);
  UnuseMemory(ref);
  return ratio ? lmRoundFixed(lmMultiplyFixed(value, ratio)) : value;
}

// The inverse ratio, 72 over the resolution, narrowed to int16_t. A zero resolution leaves the
// value unchanged.
int32_t lmScreenToPointsize(lm_ref ref, int32_t value) {
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  auto resolution = static_cast<int16_t>(VerticalResolution(doc->device.resolution));
  UnuseMemory(ref);
  int32_t ratio = resolution ? lmFixedRatio(72, resolution) : 0;
  return ratio ? lmRoundFixed(lmMultiplyFixed(value, ratio)) : value;
}

// Measures the text's width at the document's resolution and at that resolution scaled by
// given_scale. The answer is the scaled first width minus the second. out_flag becomes 1 only when
// measuring happens, and out2 is always 0.
int32_t lmScalePointSize(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t length,
                         int32_t* out_flag, int32_t* out2) {
  *out_flag = 0;
  *out2 = 0;
  int32_t ratio = doc->given_scale;
  if (!ratio || length <= 0) {
    return 0;
  }
  *out_flag = 1;
  uint32_t saved = doc->resolution;
  auto widthAt = [&](uint32_t resolution) {
    // The style made for the resolution: both halves set for the moment.
    doc->resolution = (resolution & 0xFFFF) | (resolution << 16);
    style_info* style = walk->cur_style;
    get_windows_font_object(doc, style, walk->cur_font);
    // Fetched first, so the installed font is still in the context measured.
    HDC dc = lmGetPlatformDevice(&doc->device);
    lmInstallFont(doc, style, walk->cur_font, nullptr, 0, 0);
    SIZE size{};
    if (dc) {
      GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), length, &size);
    }
    lmReleasePlatformDevice(&doc->device);
    return static_cast<int32_t>(size.cx);
  };
  int32_t resolution = static_cast<int32_t>(VerticalResolution(saved));
  int32_t first = widthAt(static_cast<uint32_t>(resolution));
  // The first width and the resolution are both scaled by given_scale before the second
  // measurement.
  lmScaleLong(ratio, 0, &first);
  lmScaleLong(ratio, 0, &resolution);
  int32_t second = widthAt(static_cast<uint32_t>(resolution));
  // The saved resolution is put back, and the font object is fetched again, so the style matches
  // the real resolution.
  doc->resolution = saved;
  get_windows_font_object(doc, walk->cur_style, walk->cur_font);
  return first - second;
}

// The width of one UTF-16 unit in the style's font on the screen context, with the earlier font
// selected back afterwards. It answers 0 without a screen context or a font object.
int32_t lmGetCharWidth(lorim_rec* doc, style_info* style, int16_t character) {
  lm_globals* globals = DocumentGlobals(doc);
  HDC dc = globals->screen_dc;
  if (!dc || !style->machine_font) {
    return 0;
  }
  HGDIOBJ previous = SelectObject(dc, style->machine_font);
  WCHAR unit = static_cast<WCHAR>(character);
  SIZE size{};
  GetTextExtentPoint32W(dc, &unit, 1, &size);
  SelectObject(dc, previous);
  return size.cx;
}

}  // extern "C"
