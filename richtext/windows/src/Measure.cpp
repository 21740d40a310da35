// Measuring and character information: character positions of a run with
// justification extras and small capitals, character class bits, and the
// small hooks about typing, case and the system's writing direction.
#include <algorithm>
#include <vector>

#include "FontsInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

namespace {

// Control-character and display-entry slots of the globals.
enum {
  // Indices into globals->ctl_chars; TypeOf and lmCharInfoProc compare characters against these
  // slots.
  kParagraphBreak = 0,
  kLineBreak = 1,
  kTab = 2,
  kSoftHyphen = 3,
  kPageBreak = 5,
  kContainerBreak = 6,
  kForwardDelete = 11
};
// Indices into globals->display_chars; only each entry's first unit is compared, except for the
// hyphen entry.
enum {
  kHyphenEntry = 0,
  kFullStopEntry = 1,
  kApostropheEntry = 9,
  kDoubleQuoteEntry = 10,
  kLeftSingleEntry = 11,
  kRightSingleEntry = 12,
  kLeftDoubleEntry = 13,
  kRightDoubleEntry = 14
};

// Falls back to lmInstallFont when the style has no install proc.
void InstallStyleFont(lorim_rec* doc, style_info* style, font_info* font) {
  auto install = StyleProc<LM_STYLE_INSTALL_FONT>(style->procs);
  (install ? install : lmInstallFont)(doc, style, font, nullptr, 0, 0);
}

/// Adds a 16.16 amount, handing out whole units and carrying the fraction.
struct CarriedExtra {
  // The 16.16 amount added per call. Next hands out whole units rounded toward zero and keeps the
  // signed remainder. Example: 0x8000 (one half) yields 0, 1, 0, 1; -0x8000 yields 0, -1, 0, -1.
  int32_t amount;
  int32_t carried = 0;
  int32_t Next() {
    carried += amount;
    int32_t whole = carried >= 0 ? carried >> 16 : -((-carried) >> 16);
    carried -= whole * 65536;
    return whole;
  }
};

// Counts units below 256 whose low byte is the font's break character. Without a context the count
// is 0, so space extra then goes to every character.
int32_t BreakCount(HDC dc, const uint16_t* text, int32_t length) {
  if (!dc) {
    return 0;
  }
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  uint8_t breakChar = static_cast<uint8_t>(metrics.tmBreakChar);
  return static_cast<int32_t>(
      std::count_if(text, text + length, [&](uint16_t c) { return (c & 0xFF) == breakChar && c < 256; }));
}

// A space gives 1 and any other unit at or above 0x20 gives 0. Controls get 0x40 plus at most one
// break bit chosen by slot. The soft-hyphen bit 8 is tested on its own, so it can join a break bit
// when slots hold the same character.
uint16_t TypeOf(const lm_globals* globals, uint16_t c) {
  const uint16_t* ctl = globals->ctl_chars;
  if (c == 0x20) {
    return 1;
  }
  if (c >= 0x20) {
    return 0;
  }
  uint16_t type = 0x40;
  if (c == ctl[kParagraphBreak])
    type |= 0x100;
  else if (c == ctl[kLineBreak])
    type |= 0x200;
  else if (c == ctl[kTab])
    type |= 0x400;
  else if (c == ctl[kContainerBreak])
    type |= 0x4000;
  else if (c == ctl[kPageBreak])
    type |= 0x8000;
  if (c == ctl[kSoftHyphen]) type |= 8;
  return type;
}

// Only the first unit is compared, even for multi-unit entries.
uint16_t EntryChar(const lm_display_char& entry) { return entry.chars[0]; }

/// Holds the document's measuring context fetched (its printer context
/// when it has one), so the font installed into it is the one measured:
/// a window's context given back loses its font, and text is measured on
/// the same context whether or not the caller set one up.
class HeldContext {
 public:
  // Measuring is set up before the fetch, so the fetch returns the printer context when there is
  // one. The destructor undoes the two steps in reverse order. get() is null when the device has
  // no context.
  explicit HeldContext(lorim_rec* doc) : device_(&doc->device) {
    BeginMeasuring(device_, doc->resolution);
    dc_ = lmGetPlatformDevice(device_);
  }
  ~HeldContext() {
    lmReleasePlatformDevice(device_);
    EndMeasuring(device_);
  }
  HeldContext(const HeldContext&) = delete;
  HeldContext& operator=(const HeldContext&) = delete;
  HDC get() const { return dc_; }

 private:
  graf_device* device_;
  HDC dc_ = nullptr;
};

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Kinds 0 and 2 take the 16-bit path and every other kind takes the 32-bit path.
int16_t lmMeasureText(lorim_rec* doc, int16_t verb, const uint16_t* text, int32_t count, int32_t space_extra,
                      int32_t char_extra, int32_t break_count, int32_t* out, style_walk* walk) {
  int32_t kind = DocumentGlobals(doc)->platform_kind;
  if (kind != 0 && kind != 2) {
    return lmMeasureText32(doc, verb, text, count, space_extra, char_extra, break_count, out, walk);
  }
  return lmMeasureText16(doc, verb, text, count, space_extra, char_extra, break_count, out, walk);
}

int16_t lmMeasureText16(lorim_rec*, int16_t, const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t*,
                        style_walk*) {
  return 0;
}

// out must hold count+1 entries: out[0] is 0 and out[i+1] the extent of the first i+1 units. The
// current device set by lmSetGrafDevice is used when there is one. Without a context, an error is
// reported, out is left as it was and the result is 0.
int16_t lmMeasureText32(lorim_rec* doc, int16_t verb, const uint16_t* text, int32_t count,
                        int32_t space_extra, int32_t char_extra, int32_t break_count, int32_t* out,
                        style_walk*) {
  lm_globals* globals = DocumentGlobals(doc);
  graf_device* device = globals->current_device ? globals->current_device : &doc->device;
  HDC dc = lmGetPlatformDevice(device);
  if (!dc) {
    lmReleasePlatformDevice(device);
    lmDebugProc(LM_ERR_NO_DEVICE, 0);
    return 0;
  }
  // Clears any justification left on the context so the extents are the plain ones.
  SetTextJustification(dc, 0, 0);
  // The break character only matters to space extra.
  TEXTMETRICW metrics{};
  // Without space extra, metrics stay zeroed, but extraOf tests space_extra first, so that break
  // character is never used.
  if (space_extra) GetTextMetricsW(dc, &metrics);
  uint8_t breakChar = static_cast<uint8_t>(metrics.tmBreakChar);
  out[0] = 0;
  if (count > 0) {
    std::vector<INT> extents(static_cast<size_t>(count));
    INT fit = 0;
    SIZE size{};
    GetTextExtentExPointW(dc, reinterpret_cast<LPCWSTR>(text), count, 0x7FFF, &fit, extents.data(), &size);
    std::copy(extents.begin(), extents.end(), out + 1);
  }
  CarriedExtra perChar{char_extra};
  CarriedExtra perSpace{space_extra};
  // Char extra goes to every unit. Space extra goes to every unit when break_count is 0, and
  // otherwise only to break characters; break_count serves only as this flag.
  auto extraOf = [&](int32_t i) {
    int32_t extra = 0;
    if (char_extra) {
      extra += perChar.Next();
    }
    if (space_extra && (break_count == 0 || (text[i] & 0xFF) == breakChar)) {
      extra += perSpace.Next();
    }
    return extra;
  };
  int16_t result = 0;
  // Verb 2 turns the extents into per-unit widths and adds each unit's extra. Example: 0, 5, 12,
  // 20 becomes 5, 7, 8, and out[count] stays cumulative. The loop works because out[i] still holds
  // its extent when it is read.
  if (verb == 2) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
      out[i] = out[i + 1] - (i == 0 ? 0 : out[i]);
    }
    for (int32_t i = 0; i < count; ++i) {
      total += out[i] += extraOf(i);
    }
    result = static_cast<int16_t>(total);
  } else if (char_extra || space_extra) {
    int32_t running = 0;
    for (int32_t i = 0; i < count; ++i) {
      out[i] += running;
      running += extraOf(i);
    }
    out[count] += running;
    result = static_cast<int16_t>(out[count]);
  }
  lmReleasePlatformDevice(device);
  return result;
}

// positions holds length+1 entries and positions[0] is the start on entry. When class_bits has
// 0x120, every position equals the start and all types are 0.
void lmMeasureProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t length, uint16_t extra,
                   int32_t* positions, uint16_t* types, int16_t verb, int32_t text_offset, int16_t scale_verb,
                   int16_t flag) {
  lm_globals* globals = DocumentGlobals(doc);
  style_info* entry = walk->cur_style;
  if (entry->class_bits & 0x120) {
    std::fill(positions + 1, positions + length + 1, positions[0]);
    if (types) {
      std::fill(types, types + length, uint16_t{0});
    }
    return;
  }
  // The case-converted text is measured, but the original text drives the break count, types and
  // soft-hyphen handling.
  memory_ref converted = lmConvertTextCaps(doc, entry, text, length);
  std::vector<uint16_t> measured(text, text + length);
  if (converted) {
    MemoryLock lock(converted);
    std::copy_n(lock.As<uint16_t>(), length, measured.begin());
  }
  int32_t perSpace = 0;
  int32_t perChar = 0;
  lmJustifyExtra(text, static_cast<int16_t>(std::min<int32_t>(length, 0x7FFF)), extra, 0, &perSpace,
                 &perChar);
  HeldContext context(doc);
  // Breaks only share out space extra.
  int32_t breaks = perSpace ? BreakCount(context.get(), text, length) : 0;

  bool softHyphen = false;
  int32_t done = 0;
  while (done < length) {
    walk->cur_style = entry;
    int32_t piece = length - done;
    if (entry->styles[LM_STYLE_SMALL_CAPS]) {
      int32_t firstClass = 0;
      // A piece of at least one unit keeps the loop moving even when lmSameCaseLength returns 0.
      piece = lmSameCaseLength(doc, walk, text + done, text_offset + done, length - done, &firstClass);
      piece = std::max(piece, 1);
      int32_t small = entry->small_caps_index;
      // Unless the piece's first class has 0x100000 set, a small-capitals run is measured in the
      // style at small_caps_index, provided that index lies inside the walk's styles.
      if (!(firstClass & 0x100000) && walk->style_base && small >= 0 && small < walk->num_styles) {
        walk->cur_style = &walk->style_base[small];
      }
    }
    InstallStyleFont(doc, walk->cur_style, walk->cur_font);
    // The measure writes 0 at the piece's first position, so the start is saved and added back to
    // all piece+1 entries, including the boundary the next piece starts from.
    int32_t start = positions[done];
    lmMeasureText(doc, verb, measured.data() + done, piece, perSpace, perChar, breaks, positions + done,
                  walk);
    for (int32_t i = piece; i >= 0; --i) {
      positions[done + i] += start;
    }
    for (int32_t i = 0; i < piece; ++i) {
      uint16_t c = text[done + i];
      softHyphen = softHyphen || c == globals->ctl_chars[kSoftHyphen];
      // Types are written only when the caller passed an array and the current style's aux_short_1
      // is 0.
      if (types && walk->cur_style->aux_short_1 == 0) {
        types[done + i] = TypeOf(globals, c);
      }
    }
    done += piece;
  }
  walk->cur_style = entry;

  // The width of each soft hyphen is replaced by that of the hyphen display entry, and the
  // difference shifts every later position. Example: a soft hyphen measured 3 wide with a 5-wide
  // hyphen moves the following positions by 2. The unit count is clamped to the entry's 1 to 3
  // slots.
  if (softHyphen && length > 0) {
    // A soft hyphen measures as the hyphen entry it is shown as.
    SIZE hyphen{};
    if (context.get()) {
      const lm_display_char& shown = globals->display_chars[kHyphenEntry];
      GetTextExtentPoint32W(context.get(), reinterpret_cast<LPCWSTR>(shown.chars),
                            std::clamp<int>(shown.count, 1, 3), &hyphen);
    }
    int32_t shift = 0;
    for (int32_t i = 0; i < length; ++i) {
      positions[i] += shift;
      if (text[i] == globals->ctl_chars[kSoftHyphen]) {
        int32_t own = positions[i + 1] + shift - positions[i];
        shift += hyphen.cx - own;
      }
    }
  }
  // For a font with char_set bit 0x8000 when lmSystemDirection returns 1 and the verb is nonzero,
  // the first position takes the end value. The end takes the old start only when flag is -1.
  if ((walk->cur_font && (walk->cur_font->char_set & 0x8000)) && lmSystemDirection(globals) == 1 && verb) {
    int32_t first = positions[0];
    positions[0] = positions[length];
    if (flag == -1) {
      positions[length] = first;
    }
  }
  // Each position is rescaled about the first position using the negated given scale.
  if (scale_verb == 2 && doc->given_scale) {
    int32_t origin = positions[0];
    for (int32_t i = 0; i <= length; ++i) {
      lmScaleLong(-doc->given_scale, origin, &positions[i]);
    }
  }
}

// Returns the computed class bits ANDed with the mask, and 0 for hidden text when the document
// hides it. n is aux_short_1+1.
int32_t lmCharInfoProc(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t, int32_t, int32_t,
                       int32_t index, int32_t mask) {
  const style_info* style = walk->cur_style;
  if ((doc->attributes & LM_ATTR_HIDE_HIDDEN) && style->styles[LM_STYLE_HIDDEN]) {
    return 0;
  }
  lm_globals* globals = DocumentGlobals(doc);
  uint32_t m = static_cast<uint32_t>(mask);
  uint16_t c = text[index];
  int32_t n = style->aux_short_1 + 1;
  // Without mask bit 0x80000, d is 0xFFFF, so the c == d tests match only a 0xFFFF unit.
  uint16_t d = (m & 0x80000) ? EntryChar(globals->display_chars[kFullStopEntry]) : 0xFFFF;
  uint16_t h = 0xFFFF;
  if (m & 2) {
    const lm_display_char& hyphen = globals->display_chars[kHyphenEntry];
    // Two hyphen units pack into one value: the first unit's bits shifted up a byte, then the low
    // byte of the second. Example: 0x12 and 0x34 give 0x1234.
    h = hyphen.count > 1 ? static_cast<uint16_t>((hyphen.chars[0] << 8) | (hyphen.chars[1] & 0xFF))
                         : hyphen.chars[0];
  }
  const lm_display_char* shown = globals->display_chars;
  uint32_t bits = 0;
  // Units fall into groups of n counted from the style run's start; adding n before the second
  // modulo keeps negative offsets in range. Example: n 3 at offset 4 gives position 1, a middle
  // unit. With n 1 every unit is position 0 and gets 0x806.
  if (n > 1 || (style->class_bits & 0x120)) {
    int32_t runStart = walk->cur_style_run ? walk->cur_style_run->offset : 0;
    int32_t position = ((walk->offset + index - runStart) % n + n) % n;
    bits = position == 0 ? 0x806 : (position == n - 1 ? 0x1036 : 0x2000);
    bits |= 0x2000000;
  } else if (m == 1) {
    bits = c <= 0x20 ? 1 : 0;
  } else if (!(m & ~0x3800u)) {
    // Only the multi-unit bits were asked for: nothing to classify.
  } else {
    const uint16_t* ctl = globals->ctl_chars;
    if (c <= 0x20) {
      if (c < 0x20) {
        bits = 0x40;
        // Break bits are worked out only when the mask asks for one of them; otherwise a control
        // just gets the blank bit 1.
        if (m & 0xC780) {
          if (c == ctl[kParagraphBreak])
            bits |= 0x101;
          else if (c == ctl[kLineBreak])
            bits |= 0x201;
          else if (c == ctl[kTab])
            bits |= 0x401;
          else if (c == ctl[kContainerBreak])
            bits |= 0x4001;
          else if (c == ctl[kPageBreak])
            bits |= 0x8001;
          else
            bits |= 0x80;
        } else {
          bits |= 1;
        }
      } else {
        bits = 1;
      }
      if (c == ctl[kSoftHyphen]) {
        // A soft hyphen drops bits 2 and 4 and takes 0x39; every other blank or control gets 6.
        bits = (bits & ~6u) | 0x39;
      } else {
        bits |= 6;
      }
    } else if (c == ctl[kForwardDelete]) {
      bits = 0x80;
    } else if (c > 0xFF && (m & 6)) {
      bits = 6;
    } else if ((c < 0x30 && c != EntryChar(shown[kApostropheEntry]) && c != d && c != h && c != 0x27) ||
               c == EntryChar(shown[kLeftDoubleEntry]) || c == EntryChar(shown[kRightDoubleEntry])) {
      bits = 0x14;
    } else if (m & 0x36) {
      bits = c < 0xFF ? 0x10 : 0;
      bits |= (c == d || (c >= 0x3A && c <= 0x40)) ? 4 : 0x20;
    }
    // When any of these mask bits is asked for, ASCII capitals, digits and other punctuation from
    // 0x21 to 0x3F each get their own bit.
    if (m & 0xC0D40000u) {
      if (c >= 0x41 && c <= 0x5A)
        bits |= 0x100000;
      else if (c >= 0x30 && c <= 0x39)
        bits |= 0x40000;
      else if (c >= 0x21 && c <= 0x3F)
        bits |= 0x40000000;
    }
  }
  // Set whatever branch ran above, though d only matches a real unit when its mask bit was asked
  // for.
  if (c == d) {
    bits |= 0x80000;
  }
  // The quote bits come from comparing the unit with each quote display entry; a later match ORs
  // in more bits.
  if (m & 0x3C000000u) {
    if (c == EntryChar(shown[kApostropheEntry])) bits |= 0x0C000000;
    if (c == EntryChar(shown[kDoubleQuoteEntry])) bits |= 0x04000000;
    if (c == EntryChar(shown[kLeftSingleEntry])) bits |= 0x18000000;
    if (c == EntryChar(shown[kRightSingleEntry])) bits |= 0x28000000;
    if (c == EntryChar(shown[kLeftDoubleEntry])) bits |= 0x10000000;
    if (c == EntryChar(shown[kRightDoubleEntry])) bits |= 0x20000000;
  }
  // Bit 0x200000 is given only when the mask asks for none of these other class bits.
  if ((m & 0x200000) && !(m & 0x7C540000u)) {
    bits |= 0x200000;
  }
  if (c == 7) {
    // The subref placeholder is never a blank or a plain control.
    bits &= ~0x41u;
  }
  // The break-info hook may replace every bit. It gets the unit's address, n as the length, and
  // the bits so far.
  if (m & 0x30006) {
    if (auto hook = Hook<LM_HOOK_BREAK_INFO>(doc->hooks)) {
      bits = static_cast<uint32_t>(
          hook(doc, text + index, n, style, walk->cur_font, static_cast<int32_t>(bits)));
    }
  }
  return static_cast<int32_t>(bits & m);
}

// Classifies the first unit by the Win32 CT_CTYPE3 type under the font's aux_font_long_1 as
// locale. Bits 0x40 and 0x80 are replaced by 0x40 for a single unit or 0x80 for a longer text, and
// only bits within 0x1F0 are returned. The result is 0 for empty text or a failed call.
int32_t lmCharClassProc(void*, const uint16_t* text, int16_t length, void*, const font_info* font) {
  if (length <= 0) {
    return 0;
  }
  std::vector<WORD> kinds(static_cast<size_t>(length));
  if (!GetStringTypeExW(static_cast<LCID>(font->aux_font_long_1), CT_CTYPE3, reinterpret_cast<LPCWSTR>(text),
                        length, kinds.data())) {
    return 0;
  }
  uint32_t type = kinds[0] & ~0xC0u;
  type |= length == 1 ? 0x40 : 0x80;
  return static_cast<int32_t>(type & 0x1F0);
}

// Returns 1 only when the document's window has a character message queued and no key-down message
// queued. PM_NOREMOVE leaves both in the queue. A document without a window always gets 0.
int16_t lmInsertQuery(lorim_rec* doc, const uint16_t*, int32_t) {
  HWND window = doc->device.window;
  if (!window) {
    return 0;
  }
  MSG message{};
  if (!PeekMessageW(&message, window, WM_CHAR, WM_CHAR, PM_NOREMOVE | PM_NOYIELD)) {
    return 0;
  }
  if (PeekMessageW(&message, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD)) {
    return 0;
  }
  return 1;
}

// Only ASCII letters change, and to_upper wins when both flags are set. With both flags zero,
// destination is not written at all, not even copied.
void lmTransLiterate(const uint16_t* source, int32_t count, uint16_t* destination, int16_t to_upper,
                     int16_t to_lower) {
  if (!to_upper && !to_lower) {
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint16_t c = source[i];
    if (to_upper && c >= 0x61 && c <= 0x7A) {
      c = static_cast<uint16_t>(c - 0x20);
    } else if (!to_upper && c >= 0x41 && c <= 0x5A) {
      c = static_cast<uint16_t>(c + 0x20);
    }
    destination[i] = c;
  }
}

// Keeps the primary-language part of the system language id (low 10 bits) and returns -1 for two
// primaries and 1 for all others. lmMeasureProc's swap of end positions runs only on 1.
int16_t lmSystemDirection(lm_globals*) {
  LANGID language = GetSystemDefaultLangID();
  int primary = language & 0x3FF;
  return primary == 1 || primary == 13 ? -1 : 1;
}

}  // extern "C"
