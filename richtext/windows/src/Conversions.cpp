// Conversions between the engine's and Windows' rectangles, between bytes,
// UTF-16 and the system code page, and the small string, colour and
// fixed-point helpers of the Windows layer.
#include "richtext/windows/LorimWindows.h"

#include <algorithm>
#include <cstring>

#include "richtext/core/CharTables.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr uint16_t kMarkSwapped = 0xFFFE;
constexpr uint16_t kMarkNative = 0xFEFF;
constexpr uint16_t kNoEntry = 95;  // "_"

bool IsByteOrderMark(uint16_t unit) { return unit == kMarkSwapped || unit == kMarkNative; }

/// The upper half of the system code page (Windows-1252): the UTF-16 unit
/// of each byte 128 to 255, 0 where the code page has no character.
const uint16_t* UpperHalf() { return Windows1252Table(); }

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void RectToRectangle(const RECT* rect, rectangle* out) {
  out->top = rect->top;
  out->left = rect->left;
  out->bottom = rect->bottom;
  out->right = rect->right;
}

// A null offset moves nothing; otherwise every edge moves by it, so a rectangle with left 10 and
// top 4 under an offset of h 5 and v 2 gets left 15 and top 6.
void RectangleToRect(const rectangle* r, const co_ordinate* offset, RECT* out) {
  int32_t dh = offset ? offset->h : 0;
  int32_t dv = offset ? offset->v : 0;
  out->left = r->left + dh;
  out->top = r->top + dv;
  out->right = r->right + dh;
  out->bottom = r->bottom + dv;
}

// An even count whose first two bytes, read in the machine's order, form either mark is taken as
// UTF-16 already and copied whole, mark included, for count / 2 units. Any other run widens each
// byte to one unit. A count of 3 is never tested for a mark and gives 3 units.
int32_t lmBytesToUnicode(const void* source, uint16_t* destination, const font_info*, int32_t count) {
  if (count <= 0) {
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(source);
  if (count % 2 == 0) {
    uint16_t first;
    std::memcpy(&first, bytes, 2);
    if (IsByteOrderMark(first)) {
      if (destination) {
        std::memmove(destination, bytes, static_cast<size_t>(count));
      }
      return count / 2;
    }
  }
  // Without a destination a marked run still reports its unit count, but plain bytes report 0.
  if (!destination) {
    return 0;
  }
  // From the last byte backwards, so the destination may begin at the source.
  auto* out = reinterpret_cast<uint8_t*>(destination);
  // Unit i takes bytes 2i and 2i+1, which for i > 0 lie past byte i. Going downwards, each byte is
  // read before any write reaches it.
  for (int32_t i = count - 1; i >= 0; --i) {
    uint16_t unit = bytes[i];
    std::memcpy(out + 2 * i, &unit, 2);
  }
  return count;
}

// Keeps one byte of each unit. A leading mark is dropped and picks the byte: the native mark takes
// the high byte, and the swapped mark or no mark takes the low byte. Three units starting with the
// native mark give 2 bytes.
int32_t lmUnicodeToBytes(const uint16_t* source, uint8_t* destination, const void*, int32_t count) {
  if (count <= 0) {
    return 0;
  }
  bool highBytes = false;
  if (IsByteOrderMark(source[0])) {
    highBytes = source[0] == kMarkNative;
    ++source;
    --count;
  }
  for (int32_t i = 0; i < count; ++i) {
    destination[i] = static_cast<uint8_t>(highBytes ? source[i] >> 8 : source[i] & 0xFF);
  }
  return count;
}

// Works in place. A leading mark is removed by moving the rest down one unit and writing 0 into
// the freed last slot. Every unit is then byte-swapped when swap is set or the removed mark was
// the native one. For example, [0xFEFF, 0x4100] becomes [0x0041, 0] and returns 1. Swap and a
// native mark together swap only once. A swapped mark without swap leaves the order alone.
int32_t lmUnicodeToUnicode(uint16_t* units, int32_t count, int16_t swap) {
  if (count <= 0) {
    return count;
  }
  uint16_t removed = 0;
  if (IsByteOrderMark(units[0])) {
    removed = units[0];
    --count;
    if (count > 0) {
      std::memmove(units, units + 1, static_cast<size_t>(count) * 2);
      units[count] = 0;
    }
  }
  if (swap || removed == kMarkNative) {
    for (int32_t i = 0; i < count; ++i) {
      units[i] = static_cast<uint16_t>((units[i] << 8) | (units[i] >> 8));
    }
  }
  return count;
}

// Units below 256 stay as they are. Each other unit is searched for in the table: a match at index
// k becomes 128 + k, and no match becomes kNoEntry. The count returned never changes.
int32_t lmUnicodeToSystemCodePage(uint16_t* units, int32_t count) {
  const uint16_t* table = UpperHalf();
  for (int32_t i = 0; i < count; ++i) {
    if (units[i] < 256) {
      continue;
    }
    uint16_t converted = kNoEntry;
    for (int k = 0; k < kUpperHalfSize; ++k) {
      if (table[k] == units[i]) {
        converted = static_cast<uint16_t>(128 + k);
        break;
      }
    }
    units[i] = converted;
  }
  return count;
}

// Units 0 to 127 stay. Units 128 to 255 are looked up at index unit - 128. An empty entry, or any
// unit of 256 or more, becomes kNoEntry, so running this twice over converted text loses
// characters.
int32_t lmUnicodeFromSystemCodePage(uint16_t* units, int32_t count) {
  const uint16_t* table = UpperHalf();
  for (int32_t i = 0; i < count; ++i) {
    if (units[i] <= 127) {
      continue;
    }
    uint16_t converted = units[i] < 256 ? table[units[i] - 128u] : 0;
    units[i] = converted ? converted : kNoEntry;
  }
  return count;
}

// Only red, green and blue take part; the fourth field is ignored.
int16_t lmEqualColor(const lm_color* a, const lm_color* b) {
  return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

int16_t lmTransColor(const lm_globals* globals, const lm_color* color) {
  return lmEqualColor(color, &globals->transparent);
}

// Rounds to the nearest multiple of 0x10000, with halves going up. 0x18000 gives 0x20000, 0x17FFF
// gives 0x10000, and -0x18000 gives -0x10000. The sum is done unsigned, so values near the top
// wrap instead of overflowing a signed int.
int32_t lmRoundFixed(int32_t value) {
  return static_cast<int32_t>((static_cast<uint32_t>(value) + 0x8000u) & 0xFFFF0000u);
}

// A null destination copies the source onto itself. A count below 2 copies one unit and returns 1,
// even when that unit is 0. Otherwise at most three units are copied, stopping after a 0, which is
// not counted. With count 10, "ab" gives a, b, 0 and returns 2, while "abcd" gives a, b, c with no
// terminator and returns 3.
int16_t lmGlobalStrCopy(const uint16_t* source, uint16_t* destination, int16_t count) {
  if (!destination) {
    destination = const_cast<uint16_t*>(source);
  }
  if (count < 2) {
    destination[0] = source[0];
    return 1;
  }
  int16_t limit = count < 3 ? count : 3;
  int16_t copied = 0;
  for (int16_t i = 0; i < limit; ++i) {
    destination[i] = source[i];
    if (source[i] == 0) {
      break;
    }
    ++copied;
  }
  return copied;
}

int32_t lmCStrLength(const uint16_t* text) {
  int32_t length = 0;
  while (text[length]) {
    ++length;
  }
  return length;
}

// The move copies every unit, but the count unit keeps only the low 8 bits, so 300 units store 44.
// No terminator is written.
void lmCStr2PStr(uint16_t* destination, const uint16_t* text) {
  int32_t length = lmCStrLength(text);
  std::memmove(destination + 1, text, static_cast<size_t>(length) * 2);
  destination[0] = static_cast<uint16_t>(length & 0xFF);
}

// Writes a 0 after the copied units, so the destination needs one unit more than the count.
void lmPStr2CStr(uint16_t* destination, const uint16_t* counted) {
  uint16_t length = counted[0];
  std::memmove(destination, counted + 1, size_t{length} * 2);
  destination[length] = 0;
}

int32_t text_length(const uint16_t* text) { return lmCStrLength(text); }

// Keeps at most 63 units after the count unit, so the destination needs 64. No terminator follows.
void copy_font_name(const uint16_t* text, uint16_t* destination) {
  uint16_t copied = 0;
  while (copied < 63 && text[copied]) {
    destination[copied + 1] = text[copied];
    ++copied;
  }
  destination[0] = copied;
}

// Point sizes are kept shifted left 16 bits, as lmComputePointSize reads them, so 0xA0000 gives
// 10. Fields not named here are left as they were.
void lmInitDefaultStyle(lm_globals*, style_info* style, font_info*) {
  style->bg_color = lm_color{0xFFFF, 0xFFFF, 0xFFFF, 0};
  style->point_size = 0xA0000;
  style->char_width = 0;
  style->machine_font = nullptr;
}

uint32_t LorimToQDStyle(const style_info* style) {
  uint32_t word = 0;
  for (int i = 0; i < LM_STYLE_ELEMENTS; ++i) {
    if (style->styles[i]) {
      word |= 1u << i;
    }
  }
  return word;
}

// Set bits become -1 and clear bits 0. A round trip through LorimToQDStyle turns any nonzero
// element into -1.
void QDStyleToLorim(uint32_t word, style_info* style) {
  for (int i = 0; i < LM_STYLE_ELEMENTS; ++i) {
    style->styles[i] = word & (1u << i) ? -1 : 0;
  }
}

// Each name flagged as a C string is turned in place into the counted form. The length is measured
// up to 65 units and cut to 62, the count is stored in unit 0, and a 0 follows the last character.
// Clearing the flag makes a second call do nothing. A 70-unit name keeps 62 characters, so the
// field needs 64 units.
void lmFixFontName(font_info* font) {
  struct Form {
    uint16_t flag;
    uint16_t* field;
  };
  for (Form form : {Form{LM_FONT_NAME_CSTR, font->name}, Form{LM_FONT_ALT_CSTR, font->alt_name}}) {
    if (!(font->font_flags & form.flag)) {
      continue;
    }
    int32_t length = 0;
    while (length < 65 && form.field[length]) {
      ++length;
    }
    if (length >= 63) {
      length = 62;
    }
    std::memmove(form.field + 1, form.field, static_cast<size_t>(length) * 2);
    form.field[0] = static_cast<uint16_t>(length);
    form.field[length + 1] = 0;
    font->font_flags &= static_cast<uint16_t>(~form.flag);
  }
}

// A zero size counts as 12 points. With neither element set, the integer part is returned. The
// relative element gives the size in twelfths, and a nested size alone starts from 12 twelfths
// before the cap.
int32_t lmComputePointSize(lorim_rec* doc, const style_info* style) {
  int32_t size = style->point_size ? style->point_size : 12 << 16;
  int32_t twelfths = style->styles[LM_STYLE_RELATIVE_SIZE];
  int32_t nested = style->styles[LM_STYLE_NESTED_SIZE];
  if (!twelfths && !nested) {
    return size >> 16;
  }
  if (!twelfths) {
    twelfths = 12;
  }
  // A size that shrinks with nesting is capped by the entered levels that
  // can hold the caret.
  if (nested && doc && doc->focusable_depth > 0) {
    // Depth 1 leaves the twelfths alone, depth 2 caps them at 10 and depth 3 or more at 9. A
    // relative element of 8 stays 8 at any depth, since the cap only lowers.
    const int32_t depth = doc->focusable_depth;
    twelfths = std::min(twelfths, depth >= 3 ? 9 : depth == 2 ? 10 : 12);
  }
  return lmMultiplyFixed(lmFixedRatio(twelfths, 12), size) >> 16;
}

// Returns 0, meaning the text is used as it is, when class bit 0x2000 is set, no case element is
// set, or the count is not positive. Otherwise the document's single caps list is allocated once,
// resized and refilled, so each call overwrites what the last one returned.
memory_ref lmConvertTextCaps(lorim_rec* doc, const style_info* style, const uint16_t* text, int32_t count) {
  const int16_t* e = style->styles;
  if ((style->class_bits & 0x2000) ||
      !(e[LM_STYLE_ALL_CAPS] || e[LM_STYLE_ALL_LOWER] || e[LM_STYLE_SMALL_CAPS]) || count <= 0) {
    return 0;
  }
  if (!doc->caps_list) {
    doc->caps_list = lmAllocateNewRef(DocumentGlobals(doc)->mem_globals, 2, 0, 24, 0);
  }
  SetMemorySize(doc->caps_list, count);
  MemoryLock lock(doc->caps_list);
  lmTransLiterate(text, count, lock.As<uint16_t>(), e[LM_STYLE_ALL_CAPS] || e[LM_STYLE_SMALL_CAPS],
                  e[LM_STYLE_ALL_LOWER]);
  return doc->caps_list;
}

// Each set element adds one bit. Element 8 always adds 0x8 and adds 0x4 only without class bit
// 0x1000, so element 8 alone with that class bit gives 0x8.
uint16_t SpecialUnderline(const style_info* style, int32_t) {
  const int16_t* e = style->styles;
  uint16_t kinds = 0;
  kinds |= e[7] ? 0x1 : 0;
  kinds |= e[9] ? 0x2 : 0;
  kinds |= e[8] && !(style->class_bits & 0x1000) ? 0x4 : 0;
  kinds |= e[18] ? 0x10 : 0;
  kinds |= e[11] ? 0x20 : 0;
  kinds |= e[31] ? 0x40 : 0;
  kinds |= e[2] || e[8] ? 0x8 : 0;
  return kinds;
}

// The style's own char-info procedure is used, or lmCharInfoProc when it has none. Position
// `length` is passed as an argument while the text pointer stays put. The result is the length of
// the run whose 0x100000 flag matches the first unit's. Flags set, set, clear, set give 2, and
// first_class receives the first unit's masked flag.
int32_t lmSameCaseLength(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t, int32_t count,
                         int32_t* first_class) {
  auto slot = StyleProc<LM_STYLE_CHAR_INFO>(walk->cur_style->procs);
  auto info = slot ? slot : lmCharInfoProc;
  if (count <= 0) {
    *first_class = 0;
    return 0;
  }
  int32_t first = info(doc, walk, text, -1, 0, 0, 0, 0x100000) & 0x100000;
  *first_class = first;
  int32_t length = 1;
  while (length < count && (info(doc, walk, text, -1, 0, 0, length, 0x100000) & 0x100000) == first) {
    ++length;
  }
  return length;
}

// Counts matching entries over the whole text memory, as GetMemorySize reports it; a block without
// text gives 0.
int32_t lmCountCtlChars(const text_block* block, uint16_t character) {
  if (!block->text) {
    return 0;
  }
  int32_t count = 0;
  int32_t size = GetMemorySize(block->text);
  MemoryLock lock(block->text);
  const uint16_t* text = lock.As<uint16_t>();
  for (int32_t i = 0; i < size; ++i) {
    count += text[i] == character;
  }
  return count;
}

void lmInitDefaultPar(lm_globals* globals, par_info* par) { par->tab_spacing = globals->default_tab; }

// Draws nothing and leaves its arguments untouched.
void lmBkImageProc(void*, void*, HDC, int32_t, int32_t, int32_t, void*) {}

}  // extern "C"
