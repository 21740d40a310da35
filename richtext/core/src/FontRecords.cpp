// Font records of a document: adding (an equal font is reused), comparing
// names in either stored form, the cross-document lookup, and the masks and
// record compares shared by the style, paragraph and font lists.
#include <algorithm>
#include <cstring>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

using InitFontHook = void (*)(lorim_rec*, font_info*);

constexpr int kBasicNameUnits = 31;

/// The name's units in either form (length word, or zero-terminated when
/// the flag says so), at most 64.
int NameUnits(const font_info& font, bool alternate, const uint16_t** units) {
  const uint16_t* field = alternate ? font.alt_name : font.name;
  if (font.font_flags & (alternate ? LM_FONT_ALT_CSTR : LM_FONT_NAME_CSTR)) {
    int length = 0;
    while (length < 65 && field[length]) {
      ++length;
    }
    *units = field;
    return std::min(length, 64);
  }
  *units = field + 1;
  return std::min<int>(field[0], 64);
}

uint16_t MaskWord(const void* mask, size_t index) {
  uint16_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(mask) + 2 * index, 2);
  return word;
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int16_t lmEqualFontNames(const font_info* a, const font_info* b, int16_t alternate) {
  const uint16_t* x;
  const uint16_t* y;
  int lengthA = NameUnits(*a, alternate != 0, &x);
  int lengthB = NameUnits(*b, alternate != 0, &y);
  return lengthA == lengthB && std::equal(x, x + lengthA, y);
}

int16_t lmBasicallyEqualFonts(const font_info* a, const font_info* b) {
  // The length word and the first 31 units, as the stored record has them.
  if (a->name[0] != b->name[0]) {
    return 0;
  }
  return std::equal(a->name + 1, a->name + 1 + kBasicNameUnits, b->name + 1);
}

int16_t lmIsPlatformFont(int32_t platform) {
  return (static_cast<uint32_t>(platform) & 0x0FFFFF00u) == 0x100;
}

memory_ref lmGetFontTable(lm_ref ref) { return DocumentLock(ref)->font_list; }

void lmGetFontInfoRec(lm_ref ref, int16_t index, font_info* font) {
  DocumentLock doc(ref);
  int32_t count = GetMemorySize(doc->font_list);
  int32_t at = index < 0 ? 0 : index;
  // An index beyond the list reads font 0, as a run's index does.
  GetMemoryRecord(doc->font_list, at < count ? at : 0, font);
}

int16_t lmAddNewFont(lorim_rec* doc, font_info* font) {
  if (lm_proc hook = doc->hooks.slot[LM_HOOK_INIT_FONT]) {
    reinterpret_cast<InitFontHook>(hook)(doc, font);
  }
  const uint16_t* units;
  if (NameUnits(*font, false, &units) == 0 && NameUnits(*font, true, &units) == 0) {
    return -1;
  }
  int32_t count = GetMemorySize(doc->font_list);
  {
    MemoryLock lock(doc->font_list);
    const font_info* fonts = lock.As<font_info>();
    for (int32_t i = 0; i < count; ++i) {
      if (lmEqualFontNames(&fonts[i], font, 0) && lmEqualFontNames(&fonts[i], font, 1)) {
        return static_cast<int16_t>(i);
      }
    }
  }
  *static_cast<font_info*>(AppendMemory(doc->font_list, 1, 0)) = *font;
  UnuseMemory(doc->font_list);
  return static_cast<int16_t>(count);
}

int16_t lmCrossFont(lm_ref a, lm_ref b, int16_t index) {
  font_info source;
  lmGetFontInfoRec(a, index, &source);
  DocumentLock target(b);
  MemoryLock lock(target->font_list);
  const font_info* fonts = lock.As<font_info>();
  for (int32_t i = 0; i < GetMemorySize(target->font_list); ++i) {
    if (lmBasicallyEqualFonts(&fonts[i], &source)) {
      return static_cast<int16_t>(i);
    }
  }
  return -1;
}

int16_t lmAddCrossFont(lorim_rec* source, lorim_rec* target, const int16_t* index) {
  int32_t at = *index < 0 ? 0 : *index;
  if (at >= GetMemorySize(source->font_list)) {
    at = 0;
  }
  font_info font;
  GetMemoryRecord(source->font_list, at, &font);
  return lmAddNewFont(target, &font);
}

void lmInitStyleMask(style_info* mask, int32_t value) {
  std::memset(static_cast<void*>(mask), value & 0xFF, sizeof *mask);
}

void lmInitParMask(par_info* mask, int32_t value) {
  std::memset(static_cast<void*>(mask), value & 0xFF, sizeof *mask);
}

void lmInitFontMask(font_info* mask, int32_t value) { std::memset(mask, value & 0xFF, sizeof *mask); }

int16_t lmSetFldsFromMask(void* destination, const void* source, const void* mask, int16_t bytes) {
  auto* to = static_cast<uint8_t*>(destination);
  auto* from = static_cast<const uint8_t*>(source);
  int16_t changed = 0;
  for (int i = 0; i < bytes / 2; ++i) {
    if (!MaskWord(mask, static_cast<size_t>(i))) {
      continue;
    }
    if (std::memcmp(to + 2 * i, from + 2 * i, 2) != 0) {
      std::memcpy(to + 2 * i, from + 2 * i, 2);
      changed = 1;
    }
  }
  return changed;
}

int16_t lmStyleMatchesCriteria(const void* record, const void* compare, const void* mask, const void* and_mask,
                               int16_t bytes) {
  for (int i = 0; i < bytes / 2; ++i) {
    auto at = static_cast<size_t>(i);
    uint16_t word = MaskWord(record, at);
    if (and_mask) {
      word &= MaskWord(and_mask, at);
    }
    bool wanted = !mask || MaskWord(mask, at);
    if (compare) {
      if (wanted && word != MaskWord(compare, at)) {
        return 0;
      }
    } else if (wanted && word) {
      return 1;
    }
  }
  return compare ? 1 : 0;
}

}  // extern "C"
