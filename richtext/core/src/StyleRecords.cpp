// Character style records of a document: finding an equal record by its
// data fields, adding records with their use counts and small-caps
// companions, and scaling a style's sizes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/StyleInitMemo.h"

namespace npoveq::richtext {

namespace {

constexpr int16_t kStyleCompareSize = 292;
constexpr int16_t kParCompareSize = 736;
constexpr uint32_t kStyleSheetFlag = 0x0002;

bool SameColor(const lm_color& a, const lm_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.spare == b.spare;
}

template <typename T, size_t N>
bool SameArray(const T (&a)[N], const T (&b)[N]) {
  return std::equal(a, a + N, b);
}

/// The fields before user_data, compared one by one: handles and
/// procedure addresses by value, never the padding between them.
bool SameFieldsBeforeUserData(const style_info& a, const style_info& b) {
  return a.font_index == b.font_index && SameArray(a.styles, b.styles) && a.aux_short_1 == b.aux_short_1 &&
         a.aux_short_2 == b.aux_short_2 && a.ascent == b.ascent && a.descent == b.descent &&
         a.leading == b.leading && a.shift_mode == b.shift_mode && a.aux_short_3 == b.aux_short_3 &&
         a.aux_short_4 == b.aux_short_4 && a.aux_short_5 == b.aux_short_5 && a.aux_short_6 == b.aux_short_6 &&
         SameColor(a.fg_color, b.fg_color) && SameColor(a.bg_color, b.bg_color) &&
         a.class_bits == b.class_bits && a.style_sheet_id == b.style_sheet_id &&
         a.named_style_index == b.named_style_index && a.small_caps_index == b.small_caps_index &&
         a.machine_font == b.machine_font && a.machine_font_index == b.machine_font_index &&
         a.machine_ranges == b.machine_ranges && a.char_width == b.char_width &&
         a.point_size == b.point_size && a.aux_long_2 == b.aux_long_2 && a.overhang == b.overhang &&
         a.aux_long_3 == b.aux_long_3 && a.aux_long_4 == b.aux_long_4 && a.aux_long_5 == b.aux_long_5 &&
         a.aux_long_6 == b.aux_long_6 && a.procs_value_2 == b.procs_value_2 &&
         a.procs_value_1 == b.procs_value_1 && SameArray(a.aux_long_7, b.aux_long_7) &&
         SameArray(a.user_longs, b.user_longs) && a.no_continue == b.no_continue &&
         SameArray(a.user_longs_2, b.user_longs_2) && a.embed_id == b.embed_id &&
         a.embed_ref == b.embed_ref && a.aux_long_10 == b.aux_long_10;
}

bool SameProcs(const style_info& a, const style_info& b) { return SameArray(a.procs.slot, b.procs.slot); }

bool SameUserData(memory_ref a, memory_ref b) {
  if (!a || !b) {
    return a == b;
  }
  return EqualMemory(a, b) != 0;
}

/// The compared part of a style: every field from font_index to procs.
bool SameStyle(const style_info& a, const style_info& b) {
  return SameFieldsBeforeUserData(a, b) && a.user_data == b.user_data && SameProcs(a, b);
}

int32_t FindStyle(memory_ref list, const style_info& wanted, int32_t first) {
  style_info probe = wanted;
  if (!(probe.style_flags & kStyleSheetFlag) && probe.style_sheet_id > 0) {
    probe.style_sheet_id = -probe.style_sheet_id;
  }
  int32_t count = GetMemorySize(list);
  MemoryLock lock(list);
  const style_info* styles = lock.As<style_info>();
  for (int32_t i = std::max(first, 0); i < count; ++i) {
    const style_info& candidate = styles[i];
    if (candidate.use_count == -1) {
      continue;
    }
    // A style that carries an object matches by the object and the
    // visible style fields, whatever its procedures, ids and callback.
    if (probe.embed_ref && InstalledObjectsLayer().sameEmbedStyles) {
      if (candidate.embed_ref && InstalledObjectsLayer().sameEmbedStyles(&probe, &candidate) &&
          SameUserData(probe.user_data, candidate.user_data)) {
        return i + 1;
      }
      continue;
    }
    if (probe.user_data && !probe.embed_ref) {
      if (SameUserData(probe.user_data, candidate.user_data) && SameFieldsBeforeUserData(probe, candidate)) {
        return i + 1;
      }
      continue;
    }
    // The companion follows from the style itself: a record given before
    // its companion was added still matches the stored one.
    if (probe.styles[LM_STYLE_SMALL_CAPS]) {
      probe.small_caps_index = candidate.small_caps_index;
    }
    if (SameStyle(probe, candidate)) {
      return i + 1;
    }
  }
  return 0;
}

/// Stores a new record in the first free slot or at the end; its index.
int16_t StoreStyle(lorim_rec* doc, lorim_rec* source, int16_t reason, style_info record) {
  memory_ref list = doc->style_list;
  int32_t count = GetMemorySize(list);
  int32_t slot = count;
  {
    MemoryLock lock(list);
    const style_info* styles = lock.As<style_info>();
    for (int32_t i = 0; i < count; ++i) {
      if (styles[i].use_count == -1) {
        slot = i;
        break;
      }
    }
  }
  if (slot == count) {
    AppendMemory(list, 1, 1);
    UnuseMemory(list);
  }
  record.use_count = 0;
  if (record.style_flags & kStyleSheetFlag) {
    record.use_count = 1;
  } else if (record.style_sheet_id > 0) {
    record.style_sheet_id = -record.style_sheet_id;
  }
  record.style_flags &= 0xF000;
  MemoryLock lock(list);
  style_info* stored = lock.As<style_info>() + slot;
  *stored = record;
  if (auto dup = StyleProc<LM_STYLE_DUP>(stored->procs)) {
    dup(source, doc, reason, list, stored);
  }
  return static_cast<int16_t>(slot);
}

font_info FontOf(const lorim_rec* doc, int16_t index) {
  font_info font{};
  int32_t count = GetMemorySize(doc->font_list);
  int32_t at = index < 0 || index >= count ? 0 : index;
  if (count > 0) {
    GetMemoryRecord(doc->font_list, at, &font);
  }
  return font;
}

void InitStyle(lorim_rec* doc, style_info* style) {
  font_info font = FontOf(doc, style->font_index);
  if (auto init = StyleProc<LM_STYLE_INIT>(style->procs)) {
    init(doc, style, &font);
  }
}

/// Measured styles of one document: the bytes measuring read (the style,
/// its font, the document's resolution and attributes) and the result.
struct StyleInitMemo {
  int32_t depth = 0;
  std::unordered_map<std::string, style_info> measured;
};

// Past this many styles a reader is not repeating a few: the memo starts
// again rather than grow with the file.
constexpr size_t kMaxMemoStyles = 512;

std::unordered_map<const lorim_rec*, StyleInitMemo>& Memos() {
  static std::unordered_map<const lorim_rec*, StyleInitMemo> memos;
  return memos;
}

template <typename T>
void AppendBytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// InitStyle, answered from the document's memo when one is kept. A style
/// that carries an object or user data is measured every time: what its
/// init reads lies behind handles whose contents may change.
void InitStyleMemo(lorim_rec* doc, style_info* style) {
  auto& memos = Memos();
  auto memo = memos.empty() ? memos.end() : memos.find(doc);
  if (memo == memos.end() || style->embed_ref || style->user_data) {
    InitStyle(doc, style);
    return;
  }
  font_info font = FontOf(doc, style->font_index);
  std::string key;
  key.reserve(sizeof *style + sizeof font + 2 * sizeof(uint32_t));
  AppendBytes(key, *style);
  AppendBytes(key, font);
  AppendBytes(key, doc->resolution);
  AppendBytes(key, doc->attributes);
  auto& measured = memo->second.measured;
  if (auto found = measured.find(key); found != measured.end()) {
    *style = found->second;
    return;
  }
  if (auto init = StyleProc<LM_STYLE_INIT>(style->procs)) {
    init(doc, style, &font);
  }
  if (measured.size() >= kMaxMemoStyles) measured.clear();
  measured.emplace(std::move(key), *style);
}

/// lmAddStyleInfo past its init: the equal record, or a new one.
int16_t AddMeasuredStyle(lorim_rec* doc, lorim_rec* source, int16_t reason, style_info* style) {
  if (int32_t found = FindStyle(doc->style_list, *style, 0)) {
    return static_cast<int16_t>(found - 1);
  }
  style_info record = *style;
  if (record.styles[LM_STYLE_SMALL_CAPS]) {
    record.small_caps_index = lmAddSmallCapsStyle(doc, source, reason, style);
  }
  return StoreStyle(doc, source, reason, record);
}

}  // namespace

void SuperImposeSheet(lorim_rec* doc, const style_info* style, style_info* out, font_info* font_out,
                      int16_t id, bool keepFont) {
  style_info result = *style;
  int16_t wanted = id ? id : style->styles[LM_STYLE_SHEET_REF];
  if (style_info* found = lmLocateStyleSheet(doc, wanted, nullptr)) {
    style_info sheet = *found;
    UnuseMemory(doc->style_list);
    if (!keepFont) {
      result.font_index = sheet.font_index;
    }
    for (int i = 0; i < LM_STYLE_ELEMENTS; ++i) {
      if (i == LM_STYLE_SHEET_REF || !sheet.styles[i]) {
        continue;
      }
      // -1 in a sheet toggles the element; any other value replaces it.
      result.styles[i] =
          sheet.styles[i] == -1 ? static_cast<int16_t>(result.styles[i] ^ -1) : sheet.styles[i];
    }
    for (int32_t style_info::*field :
         {&style_info::point_size, &style_info::char_width, &style_info::aux_long_3, &style_info::aux_long_4,
          &style_info::aux_long_5, &style_info::aux_long_6}) {
      if (sheet.*field) {
        result.*field = sheet.*field;
      }
    }
    auto colourSet = [](const lm_color& c) { return c.red || c.green || c.blue || c.spare; };
    if (colourSet(sheet.fg_color)) {
      result.fg_color = sheet.fg_color;
    }
    if (colourSet(sheet.bg_color)) {
      result.bg_color = sheet.bg_color;
    }
  }
  result.styles[LM_STYLE_SHEET_REF] = 0;
  result.small_caps_index = 0;
  if (result.font_index == -1) {
    result.font_index = 0;
  }
  font_info font = FontOf(doc, result.font_index);
  if (auto init = StyleProc<LM_STYLE_INIT>(result.procs)) {
    init(doc, &result, &font);
  }
  *out = result;
  if (font_out) {
    *font_out = font;
  }
}

int16_t AddInitializedStyleInfo(lorim_rec* doc, lorim_rec* source, int16_t reason, style_info* style) {
  const MachineLayer& machine = InstalledMachineLayer();
  // The record is the init proc's own output: the standard proc, called on
  // it again at once, would write the same values and select the same font.
  if (!style->procs.slot[LM_STYLE_INIT] || !machine.styleInitRepeatable ||
      !machine.styleInitRepeatable(doc, style)) {
    return lmAddStyleInfo(doc, source, reason, style);
  }
  return AddMeasuredStyle(doc, source, reason, style);
}

StyleInitMemoScope::StyleInitMemoScope(const lorim_rec* doc) : doc_(doc) { ++Memos()[doc].depth; }

StyleInitMemoScope::~StyleInitMemoScope() {
  auto& memos = Memos();
  auto memo = memos.find(doc_);
  if (memo != memos.end() && --memo->second.depth <= 0) memos.erase(memo);
}

size_t StyleInitMemoSize(const lorim_rec* doc) {
  auto& memos = Memos();
  auto memo = memos.find(doc);
  return memo == memos.end() ? 0 : memo->second.measured.size();
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int16_t lmFindMatchingStyle(memory_ref list, const void* record, int16_t first, int16_t size) {
  if (size == kStyleCompareSize) {
    style_info wanted;
    std::memcpy(static_cast<void*>(&wanted), record, sizeof wanted);
    return static_cast<int16_t>(FindStyle(list, wanted, first));
  }
  // Other records compare their leading bytes and must be in use; the use
  // count is the record's last 32-bit field.
  if (size == kParCompareSize) {
    par_info wanted;
    std::memcpy(static_cast<void*>(&wanted), record, sizeof wanted);
    return static_cast<int16_t>(FindParFormat(list, wanted, first));
  }
  int32_t recordSize = GetMemoryRecSize(list);
  int32_t count = GetMemorySize(list);
  MemoryLock lock(list);
  const auto* records = lock.As<uint8_t>();
  int32_t compared = std::min<int32_t>(size, recordSize);
  for (int32_t i = std::max<int32_t>(first, 0); i < count; ++i) {
    const uint8_t* candidate = records + static_cast<ptrdiff_t>(i) * recordSize;
    int32_t uses;
    std::memcpy(&uses, candidate + recordSize - 4, 4);
    if (uses != -1 && lmEqualStruct(candidate, record, compared)) {
      return static_cast<int16_t>(i + 1);
    }
  }
  return 0;
}

int16_t lmAddSmallCapsStyle(lorim_rec* doc, lorim_rec* source, int16_t reason, const style_info* style) {
  style_info copy = *style;
  copy.styles[LM_STYLE_ALL_CAPS] = copy.styles[LM_STYLE_ALL_LOWER] = copy.styles[LM_STYLE_SMALL_CAPS] = 0;
  copy.style_sheet_id = 0;
  copy.style_flags = 0;
  copy.use_count = 0;
  copy.small_caps_index = 0;
  int32_t percent = static_cast<uint16_t>(style->styles[LM_STYLE_SMALL_CAPS]) == 0xFFFF
                        ? 75
                        : style->styles[LM_STYLE_SMALL_CAPS];
  int32_t size = style->point_size ? style->point_size : 12 << 16;
  copy.point_size = ((size >> 16) * percent / 100) << 16;
  InitStyle(doc, &copy);
  int32_t found = FindStyle(doc->style_list, copy, 0);
  int16_t index = found ? static_cast<int16_t>(found - 1) : StoreStyle(doc, source, reason, copy);
  if (style->style_flags & kStyleSheetFlag) {
    MemoryLock lock(doc->style_list);
    ++lock.As<style_info>()[index].use_count;
  }
  return index;
}

int16_t lmAddStyleInfo(lorim_rec* doc, lorim_rec* source, int16_t reason, style_info* style) {
  if (!style->procs.slot[LM_STYLE_INIT]) {
    style->procs = doc->globals->default_style.procs;
  }
  InitStyleMemo(doc, style);
  return AddMeasuredStyle(doc, source, reason, style);
}

void lmGetStyleInfoRec(lm_ref ref, int16_t index, style_info* style) {
  DocumentLock doc(ref);
  int32_t count = GetMemorySize(doc->style_list);
  int32_t at = index < 0 || index >= count ? 0 : index;
  GetMemoryRecord(doc->style_list, at, style);
}

style_info* lmLocateStyleSheet(lorim_rec* doc, int16_t id, int16_t* index) {
  if (id == 0) {
    return nullptr;
  }
  auto* styles = static_cast<style_info*>(UseMemory(doc->style_list));
  for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
    if (styles[i].style_sheet_id == id && styles[i].use_count != -1) {
      if (index) {
        *index = static_cast<int16_t>(i);
      }
      return styles + i;
    }
  }
  UnuseMemory(doc->style_list);
  return nullptr;
}

void lmStyleSuperImpose(lorim_rec* doc, const style_info* style, style_info* out, font_info* font_out,
                        int16_t id) {
  SuperImposeSheet(doc, style, out, font_out, id, /*keepFont=*/false);
}

void lmScaleStyleInfo(lorim_rec* doc, style_info* style, int16_t numerator, int16_t denominator) {
  int32_t factor = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(numerator)) << 16) |
                                        static_cast<uint16_t>(denominator));
  lmScaleLong(factor, 0, &style->aux_long_3);
  lmScaleLong(factor, 0, &style->aux_long_4);
  lmScaleLong(factor, 0, &style->aux_long_2);
  lmScaleLong(factor, 0, &style->overhang);
  if (style->embed_ref && InstalledObjectsLayer().scaleEmbed &&
      InstalledObjectsLayer().scaleEmbed(doc, style, factor)) {
    lmScaleShort(factor, 0, &style->ascent);
    lmScaleShort(factor, 0, &style->descent);
  }
}

}  // extern "C"
