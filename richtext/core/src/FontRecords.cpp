// Font records of a document: adding (an equal font is reused), comparing
// names in either stored form, the cross-document lookup, and the masks and
// record compares shared by the style, paragraph and font lists.
#include <algorithm>
#include <cstring>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

constexpr int kBasicNameUnits = 31;

/// The name's units in either form (length word, or zero-terminated when
/// the flag says so), at most 64.
int NameUnits(const font_info& font, bool alternate, const uint16_t** units) {
  // A zero-terminated name is scanned for at most 65 units and reported as at most 64; a
  // length-word name starts one unit in, with its length word clamped to 64, so a stored length of
  // 70 compares 64 units.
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

// Reads the 16-bit word at byte offset 2 × index through memcpy, so records and masks of any type
// can be walked word by word without aligned access.
uint16_t MaskWord(const void* mask, size_t index) {
  uint16_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(mask) + 2 * index, 2);
  return word;
}

// An index outside the list reads font 0; an empty list yields a zero-filled record.
font_info FontAt(const lorim_rec* doc, int32_t index) {
  font_info font{};
  int32_t count = GetMemorySize(doc->font_list);
  if (count > 0) {
    GetMemoryRecord(doc->font_list, index < 0 || index >= count ? 0 : index, &font);
  }
  return font;
}

// pass must stay the first member: GatherFont receives a pointer to it and casts that pointer back
// to the whole FontGather.
struct FontGather {
  run_walk_rec pass;
  bool first;
};

// Called by lmReturnStyleInfo for each style run in a range; a style index beyond the style list
// reads style 0, as a font index beyond the font list reads font 0.
void GatherFont(run_walk_rec* pass, style_run* run, int16_t) {
  auto* state = reinterpret_cast<FontGather*>(pass);
  lorim_rec* doc = pass->doc;
  style_info style;
  int32_t styles = GetMemorySize(doc->style_list);
  GetMemoryRecord(doc->style_list, run->index < styles ? run->index : 0, &style);
  font_info font = FontAt(doc, style.font_index);
  font_info* wanted = pass->font;
  font_info* mask = pass->font_mask;
  if (pass->match_any) {
    // In match-any mode, a run whose font is basically equal to the wanted one sets the whole name
    // mask.
    if (lmBasicallyEqualFonts(&font, wanted)) {
      std::fill(mask->name, mask->name + 65, uint16_t{0xFFFF});
    }
    lmSetMaskFromFlds(&font, wanted, mask, 2, 1, 0);
    return;
  }
  // In the default mode the first run's font becomes the answer, and each later run whose name
  // differs clears the name mask, so a mixed range reports no common name.
  if (state->first) {
    *wanted = font;
    state->first = false;
    return;
  }
  lmSetMaskFromFlds(&font, wanted, mask, 2, 0, 0);
  if (!lmBasicallyEqualFonts(&font, wanted)) {
    std::fill(mask->name, mask->name + 65, uint16_t{0});
  }
}

/// A font record to report: one used under its alternate name shows it.
void ReportAlternate(font_info* font) {
  if (font->font_flags & LM_FONT_USE_ALTERNATE) {
    std::copy(font->alt_name, font->alt_name + 64, font->name);
  }
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// Each side is read in its own stored form, so a zero-terminated "Arial" and a length-word 5
// followed by the same units are equal.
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

// Only the bits under 0x0FFFFF00 are tested, so 0x10000123 passes (masked to 0x100) while 0x200
// does not.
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

// The init hook runs first so that it can fill in the record before the empty-name test and the
// search for an equal font.
int16_t lmAddNewFont(lorim_rec* doc, font_info* font) {
  if (auto hook = Hook<LM_HOOK_INIT_FONT>(doc->hooks)) {
    hook(doc, font);
  }
  const uint16_t* units;
  if (NameUnits(*font, /*alternate=*/false, &units) == 0 &&
      NameUnits(*font, /*alternate=*/true, &units) == 0) {
    return -1;
  }
  int32_t count = GetMemorySize(doc->font_list);
  {
    MemoryLock lock(doc->font_list);
    const font_info* fonts = lock.As<font_info>();
    for (int32_t i = 0; i < count; ++i) {
      // An existing font counts only when both its name and its alternate name match; its index is
      // returned and nothing is added.
      if (lmEqualFontNames(&fonts[i], font, 0) && lmEqualFontNames(&fonts[i], font, 1)) {
        return static_cast<int16_t>(i);
      }
    }
  }
  *static_cast<font_info*>(AppendMemory(doc->font_list, 1, 0)) = *font;
  UnuseMemory(doc->font_list);
  return static_cast<int16_t>(count);
}

// Only looks the font up in the target, by basic equality, and returns -1 if it is absent;
// lmAddCrossFont adds it instead.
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

int32_t lmGetFontInfo(lm_ref ref, const select_pair* range, int16_t match_any, font_info* font,
                      font_info* mask) {
  DocumentLock doc(ref);
  // In the default mode the font starts zeroed and the mask all set, and the runs narrow it; in
  // match-any mode the mask starts clear and the runs set it.
  if (!match_any) {
    std::memset(font, 0, sizeof *font);
    lmInitFontMask(mask, -1);
  } else {
    lmInitFontMask(mask, 0);
  }
  memory_ref runs = lmSetupOffsetRun(doc.get(), range, 0, 1);
  // Without runs the result stays the range's begin or, with no range, whatever lmFixOffset makes
  // of -1.
  int32_t result = range ? range->begin : lmFixOffset(doc.get(), -1);
  if (runs) {
    FontGather state{};
    state.pass.doc = doc.get();
    state.pass.font = font;
    state.pass.font_mask = mask;
    state.pass.match_any = match_any;
    state.first = true;
    int32_t count = GetMemorySize(runs);
    for (int32_t i = 0; i < count; ++i) {
      select_pair pair;
      GetMemoryRecord(runs, i, &pair);
      if (i == 0) {
        result = pair.begin;
      }
      lmReturnStyleInfo(doc->style_runs, &state.pass, GatherFont, pair.begin, pair.end);
    }
    DisposeMemory(runs);
  } else {
    // An insertion style beyond the style list is reset to 0 in the document itself; 0xFFFF is
    // kept but reads as style 0.
    if (doc->insert_style != 0xFFFF && doc->insert_style >= GetMemorySize(doc->style_list)) {
      doc->insert_style = 0;
    }
    style_info style;
    GetMemoryRecord(doc->style_list, doc->insert_style == 0xFFFF ? 0 : doc->insert_style, &style);
    font_info found = FontAt(doc.get(), style.font_index);
    if (match_any) {
      lmSetMaskFromFlds(&found, font, mask, 2, 1, 0);
    } else {
      *font = found;
    }
  }
  ReportAlternate(font);
  return result;
}

void lmSetFontInfo(lm_ref ref, const select_pair* range, const font_info* font, font_info* mask,
                   int16_t draw_mode) {
  DocumentLock doc(ref);
  font_info base = FontAt(doc.get(), 0);
  // A nonzero first name mask word takes the caller's whole name; otherwise font 0's name is
  // cleared and its zero-terminated flag dropped.
  if (mask->name[0]) {
    std::fill(mask->name, mask->name + 65, uint16_t{0xFFFF});
  } else {
    std::fill(base.name, base.name + 65, uint16_t{0});
    base.font_flags &= static_cast<uint16_t>(~LM_FONT_NAME_CSTR);
  }
  // The alternate name is always copied whole from the caller's font.
  std::fill(mask->alt_name, mask->alt_name + 65, uint16_t{0xFFFF});
  lmSetFldsFromMask(&base, font, mask, static_cast<int16_t>(sizeof base));
  style_info style{};
  style.font_index = lmAddNewFont(doc.get(), &base);
  style_info styleMask;
  lmInitStyleMask(&styleMask, 0);
  // Only the font index is masked, so lmChangeStyleInfo changes that field alone in the range.
  styleMask.font_index = -1;
  lmChangeStyleInfo(doc.get(), range, &style, &styleMask, draw_mode, 0);
}

void lmSetStyleAndFont(lm_ref ref, const select_pair* range, const style_info* style,
                       const style_info* style_mask, const font_info* font, font_info* font_mask,
                       int16_t draw_mode) {
  DocumentLock doc(ref);
  font_info base = FontAt(doc.get(), 0);
  // Unlike lmSetFontInfo, a masked name also marks the font as existing, and font 0's own name is
  // kept when the name is not masked.
  if (font_mask->name[0]) {
    base.font_flags |= LM_FONT_EXISTS;
    std::fill(font_mask->name, font_mask->name + 65, uint16_t{0xFFFF});
  }
  lmSetFldsFromMask(&base, font, font_mask, static_cast<int16_t>(sizeof base));
  style_info values = *style;
  style_info mask = *style_mask;
  values.font_index = lmAddNewFont(doc.get(), &base);
  mask.font_index = -1;
  lmChangeStyleInfo(doc.get(), range, &values, &mask, draw_mode, 0);
}

// Only the low byte of value fills each byte, so -1 selects every word (0xFFFF) and 0 selects
// none.
void lmInitStyleMask(style_info* mask, int32_t value) {
  std::memset(static_cast<void*>(mask), value & 0xFF, sizeof *mask);
}

void lmInitParMask(par_info* mask, int32_t value) {
  std::memset(static_cast<void*>(mask), value & 0xFF, sizeof *mask);
}

void lmInitFontMask(font_info* mask, int32_t value) { std::memset(mask, value & 0xFF, sizeof *mask); }

// Walks bytes / 2 whole words, so with 7 bytes only 3 words are copied and the odd last byte is
// skipped; returns 1 only if some masked word actually differed.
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

int16_t lmStyleMatchesCriteria(const void* record, const void* compare, const void* mask,
                               const void* and_mask, int16_t bytes) {
  // With compare, every wanted word (all words when mask is null, each first ANDed with and_mask)
  // must equal compare's word; without compare, the first wanted nonzero word returns 1.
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
