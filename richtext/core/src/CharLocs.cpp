// The character-location cache: for the last blocks measured, where every
// character starts and its class bits, in the 15 usable slots of the
// globals. Slots are keyed by document id and block begin; a caller holds
// a slot (use count) from lmGetCharLocs until lmReleaseCharLocs.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "DocumentInt.h"
#include "LinePieces.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"
#include "win32/WinGdi.h"

namespace npoveq::richtext {

namespace {

constexpr int16_t kUsableSlots = LM_CHAR_LOCS_SLOTS - 1;
constexpr uint16_t kSubrefChar = 7;
constexpr uint16_t kSubrefClass = 0xC0;

using MeasureProc = StyleProcType<LM_STYLE_MEASURE>::type;

bool Hidden(const lorim_rec* doc, const style_walk& walk) {
  return (doc->attributes & LM_ATTR_HIDE_HIDDEN) && walk.cur_style->styles[LM_STYLE_HIDDEN];
}

/// How many characters one measure call may take in the current style.
int32_t MeasureLimit(lorim_rec* doc, style_walk* walk, MeasureProc measure) {
  int32_t width = 6;
  if (measure) {
    const uint16_t w = u'W';
    int32_t positions[2] = {0, 0};
    measure(doc, walk, &w, 1, 0, positions, nullptr, 0, walk->offset, 0, 0);
    width = std::max(std::abs(positions[1]), 6);
  }
  int64_t limit = 32500 / width;
  // Measuring on a printer context of its own works in the printer's
  // finer units: take fewer characters so its extents stay in range.
  if (HDC print = doc->device.print_dc) {
    const int dpi = GetDeviceCaps(print, LOGPIXELSX);
    if (dpi > 0) {
      limit = static_cast<int64_t>(doc->resolution >> 16) * limit / dpi;
    }
  }
  return static_cast<int32_t>(std::clamp<int64_t>(limit, 1, 4096));
}

/// MeasureLimit of the styles met in one range: a range alternates among
/// a few styles, and measuring the sample anew for each run switches the
/// context's font twice as often as the text needs. Only the engine's own
/// text measuring is kept: it reads nothing but the style and its font,
/// which stay put while a range is measured; an object's measuring may
/// change the object.
class MeasureLimits {
 public:
  int32_t Get(lorim_rec* doc, style_walk* walk, MeasureProc measure) {
    const style_info& style = *walk->cur_style;
    const bool kept =
        measure && !style.embed_ref &&
        style.procs.slot[LM_STYLE_MEASURE] == doc->globals->default_style.procs.slot[LM_STYLE_MEASURE];
    if (!kept) return MeasureLimit(doc, walk, measure);
    for (const Entry& entry : entries_) {
      if (entry.has_font == (walk->cur_font != nullptr) && SameBytes(entry.style, style) &&
          (!walk->cur_font || SameBytes(entry.font, *walk->cur_font))) {
        return entry.limit;
      }
    }
    const int32_t limit = MeasureLimit(doc, walk, measure);
    Entry entry{style, walk->cur_font ? *walk->cur_font : font_info{}, walk->cur_font != nullptr, limit};
    if (entries_.size() < kMostEntries) {
      entries_.push_back(entry);
    } else {
      entries_[next_++ % kMostEntries] = entry;
    }
    return limit;
  }

 private:
  static constexpr size_t kMostEntries = 16;
  struct Entry {
    style_info style;
    font_info font;
    bool has_font;
    int32_t limit;
  };
  template <typename T>
  static bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

/// Entries [first, first + count) of a block's subref list, as far as the
/// list reaches (0 for an entry that is missing).
std::vector<memory_ref> SubrefEntries(const text_block& block, size_t first, size_t count) {
  const size_t size = static_cast<size_t>(block.subrefs ? GetMemorySize(block.subrefs) : 0);
  if (first >= size) {
    return {};
  }
  std::vector<memory_ref> entries(std::min(count, size - first));
  if (!entries.empty()) {
    MemoryLock lock(block.subrefs);
    std::copy_n(lock.As<memory_ref>() + first, entries.size(), entries.begin());
  }
  return entries;
}

/// The width of the placeholder of a list entry: its subref's, or that of a
/// missing one.
int32_t EntryWidth(lorim_rec* doc, memory_ref entry) {
  return entry ? SubrefWidth(doc, entry) : kMissingSubrefWidth;
}

/// Fills positions[0..count] and classes[0..count) for count characters of
/// the text starting at the walk's offset; positions[0] is the start. The
/// placeholders met take widths[*nextSubref] on, while widths remain.
void MeasureRange(lorim_rec* doc, const text_block& block, const uint16_t* text, int32_t count,
                  int32_t* positions, uint16_t* classes, const std::vector<int32_t>& widths,
                  size_t* nextSubref) {
  style_walk walk{};
  int32_t done = 0;
  StyleWalkScope walking(doc, block.begin, &walk, 0);
  MeasureLimits limits;
  int16_t chunkNumber = 0;
  while (done < count) {
    auto measure = StyleProc<LM_STYLE_MEASURE>(walk.cur_style->procs);
    int32_t chunk = count - done;
    if (walk.next_style_run && walk.next_style_run->offset > walk.offset) {
      chunk = std::min(chunk, walk.next_style_run->offset - walk.offset);
    }
    chunk = std::min(chunk, CharsToLinkBoundary(&walk));
    chunk = std::min(chunk, limits.Get(doc, &walk, measure));
    const bool subrefsLeft = *nextSubref < widths.size();
    if (subrefsLeft) {
      for (int32_t k = 0; k < chunk; ++k) {
        if (text[done + k] == kSubrefChar) {
          chunk = std::max(k, 1);
          break;
        }
      }
    }
    chunk = std::max(chunk, 1);
    int16_t number = done + chunk >= count ? int16_t{-1} : chunkNumber;
    const bool placeholder = text[done] == kSubrefChar && subrefsLeft;
    if (Hidden(doc, walk)) {
      std::fill(positions + done + 1, positions + done + chunk + 1, positions[done]);
      std::fill(classes + done, classes + done + chunk, uint16_t{0});
      // A hidden placeholder still uses its entry: the next one belongs to
      // the next placeholder.
      if (placeholder) {
        ++*nextSubref;
      }
    } else if (placeholder) {
      chunk = 1;
      positions[done + 1] = positions[done] + widths[*nextSubref];
      classes[done] = kSubrefClass;
      ++*nextSubref;
    } else if (measure) {
      measure(doc, &walk, text + done, chunk, 0, positions + done, classes + done, 0, walk.offset, 0, number);
    } else {
      std::fill(positions + done + 1, positions + done + chunk + 1, positions[done]);
      std::fill(classes + done, classes + done + chunk, uint16_t{0});
    }
    ++chunkNumber;
    done += chunk;
    lmWalkStyle(&walk, chunk);
  }
}

/// The widths of the placeholders of the block's text [from, from + count)
/// that have an entry in its list, in order. Each subref is laid out (where
/// it waits for it) before the caller takes a cache slot, so nesting never
/// holds more than one slot per level. Only the placeholders before `from`
/// are counted, not copied: typing into a block full of equations costs the
/// same whatever it holds.
std::vector<int32_t> PlaceholderWidths(lorim_rec* doc, const text_block& block, int32_t from, int32_t count) {
  size_t before = 0;
  std::vector<uint16_t> chars(static_cast<size_t>(count));
  {
    MemoryLock text(block.text);
    const uint16_t* all = text.As<uint16_t>();
    before = static_cast<size_t>(std::count(all, all + from, kSubrefChar));
    std::copy_n(all + from, count, chars.begin());
  }
  const size_t inRange = static_cast<size_t>(std::count(chars.begin(), chars.end(), kSubrefChar));
  // Copied first: laying a subref out may move the list.
  const std::vector<memory_ref> entries = SubrefEntries(block, before, inRange);
  std::vector<int32_t> widths;
  widths.reserve(entries.size());
  for (memory_ref entry : entries) {
    widths.push_back(EntryWidth(doc, entry));
  }
  return widths;
}

/// Moves a fresh walk to an offset before measuring from it.
void MeasureAt(lorim_rec* doc, const text_block& block, int32_t offset, const uint16_t* text, int32_t count,
               int32_t* positions, uint16_t* classes, const std::vector<int32_t>& widths) {
  text_block shifted = block;
  shifted.begin = block.begin + offset;
  size_t next = 0;
  MeasureRange(doc, shifted, text + offset, count, positions, classes, widths, &next);
}

char_locs_slot* Slots(lorim_rec* doc) { return doc->globals->char_locs; }

/// Per usable slot of an engine: where, within the slot's block, the
/// placeholders' widths are to be taken again (none when empty). Kept
/// beside the slots, not in them: the slots' layout is the engine's.
struct StaleRange {
  int32_t begin = 0;
  int32_t end = 0;
  bool Empty() const { return begin >= end; }
};

using StaleRanges = std::map<const lm_globals*, std::array<StaleRange, kUsableSlots>>;

StaleRanges& AllStale() {
  static StaleRanges ranges;
  return ranges;
}

std::array<StaleRange, kUsableSlots>& StaleOf(const lm_globals* globals) { return AllStale()[globals]; }

StaleRange& StaleOf(lorim_rec* doc, int16_t slot) { return StaleOf(doc->globals)[static_cast<size_t>(slot)]; }

// Slots left idle whatever a block being refreshed holds.
constexpr int32_t kSlotsKeptIdle = 2;

/// A stale range is kept through an edit of the block as the whole block.
void WidenStale(lorim_rec* doc, int16_t slot) {
  StaleRange& stale = StaleOf(doc, slot);
  if (!stale.Empty()) {
    stale = StaleRange{0, Slots(doc)[slot].end - Slots(doc)[slot].begin};
  }
}

int32_t IdleSlots(lorim_rec* doc) {
  const char_locs_slot* slots = Slots(doc);
  return static_cast<int32_t>(
      std::count_if(slots, slots + kUsableSlots, [](const char_locs_slot& s) { return s.use_count == 0; }));
}

/// Takes the widths of the placeholders in a slot's stale range again and
/// moves the characters after each by its change: what measuring the block
/// afresh gives, as its characters kept their widths. False when the list
/// cannot follow (the slot is gone or freed; the caller measures afresh).
bool RefreshPlaceholders(lorim_rec* doc, text_block* block, int32_t from, int32_t to) {
  LoadBlockText(doc, block);
  const int32_t length = block->end - block->begin;
  from = std::clamp(from, 0, length);
  to = std::clamp(to, from, length);
  std::vector<int32_t> widths;
  if (to > from && block->text && block->subrefs && GetMemorySize(block->subrefs) > 0) {
    // Laying the subrefs out takes slots of their own: the block's is held
    // meanwhile, so it is not the one given away, while enough stay idle
    // for the levels below (deep nesting holds no more).
    int16_t held = -1;
    if (IdleSlots(doc) > kSlotsKeptIdle) {
      lmFindCharLocs(doc, block, &held, nullptr, 1, 0);
    }
    widths = PlaceholderWidths(doc, *block, from, to - from);
    if (held >= 0) {
      char_locs_slot& s = Slots(doc)[held];
      if (s.doc_id == doc->mem_id && s.begin == block->begin && s.use_count > 0) {
        --s.use_count;
      }
    }
  }
  int16_t slot = -1;
  memory_ref classRef = 0;
  const memory_ref found = lmFindCharLocs(doc, block, &slot, &classRef, 1, 0);
  if (!found) {
    return false;
  }
  bool kept = GetMemorySize(found) == length + 1 && GetMemorySize(classRef) == length;
  if (kept && !widths.empty()) {
    MemoryLock text(block->text);
    MemoryLock pos(found);
    MemoryLock kinds(classRef);
    const uint16_t* chars = text.As<uint16_t>();
    const uint16_t* kind = kinds.As<uint16_t>();
    int32_t* p = pos.As<int32_t>();
    size_t next = 0;
    int32_t shift = 0;
    for (int32_t i = from; i < to && kept; ++i) {
      const int32_t advance = p[i + 1] + shift - p[i];
      // Placeholders take entries in order while entries remain; a hidden
      // one takes its entry and keeps no room.
      if (chars[i] == kSubrefChar && next < widths.size()) {
        if (kind[i] == kSubrefClass) {
          shift += widths[next] - advance;
        } else {
          kept = kind[i] == 0 && advance == 0;
        }
        ++next;
      }
      p[i + 1] += shift;
    }
    for (int32_t i = to + 1; i <= length && shift != 0; ++i) {
      p[i] += shift;
    }
  }
  lmReleaseCharLocs(doc, found);
  if (!kept) {
    lmFreeCharLocs(doc, slot);
    return false;
  }
  StaleOf(doc, slot) = StaleRange{};
  return true;
}

}  // namespace

void InvalPlaceholderLocs(lorim_rec* doc, int32_t begin, int32_t end) {
  for (int16_t i = 0; i < kUsableSlots; ++i) {
    const char_locs_slot& slot = Slots(doc)[i];
    if (slot.begin == -1 || slot.doc_id != doc->mem_id || begin >= slot.end || slot.begin >= end) {
      continue;
    }
    const int32_t from = std::max(begin, slot.begin) - slot.begin;
    const int32_t to = std::min(end, slot.end) - slot.begin;
    StaleRange& stale = StaleOf(doc, i);
    stale = stale.Empty() ? StaleRange{from, to}
                          : StaleRange{std::min(stale.begin, from), std::max(stale.end, to)};
  }
}

select_pair StalePlaceholderLocs(const lorim_rec* doc, int16_t slot) {
  if (slot < 0 || slot >= kUsableSlots) {
    return select_pair{0, 0};
  }
  const auto found = AllStale().find(doc->globals);
  if (found == AllStale().end()) {
    return select_pair{0, 0};
  }
  const StaleRange stale = found->second[static_cast<size_t>(slot)];
  return stale.Empty() ? select_pair{0, 0} : select_pair{stale.begin, stale.end};
}

void ForgetPlaceholderLocs(const lm_globals* globals) { AllStale().erase(globals); }

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

memory_ref lmFindCharLocs(lorim_rec* doc, text_block* block, int16_t* slot, memory_ref* classes,
                          int16_t existing_only, int16_t idle_only) {
  char_locs_slot* slots = Slots(doc);
  int16_t found = -1;
  for (int16_t i = 0; i < kUsableSlots && found < 0; ++i) {
    if (slots[i].doc_id == doc->mem_id && slots[i].begin == block->begin && slots[i].begin != -1) {
      if (idle_only && slots[i].use_count > 0) {
        continue;
      }
      found = i;
    }
  }
  if (found >= 0) {
    // The clock follows use: a block read often (the text around many
    // nested ones) keeps its slot.
    slots[found].taken = ++doc->globals->char_locs[kUsableSlots].taken;
  } else {
    if (existing_only) {
      return 0;
    }
    for (int16_t i = 0; i < kUsableSlots && found < 0; ++i) {
      if (slots[i].begin == -1) {
        found = i;
      }
    }
    if (found < 0) {
      for (int16_t i = 0; i < kUsableSlots; ++i) {
        if (slots[i].use_count == 0 && (found < 0 || slots[i].taken < slots[found].taken)) {
          found = i;
        }
      }
    }
    if (found < 0) {
      return 0;  // every slot is held
    }
    slots[found].begin = block->begin;
    slots[found].end = block->end;
    slots[found].doc_id = doc->mem_id;
    slots[found].use_count = 0;
    // The sixteenth slot, never given a block, keeps the clock.
    slots[found].taken = ++doc->globals->char_locs[kUsableSlots].taken;
    StaleOf(doc, found) = StaleRange{};
    // Stale contents: the caller measures.
    SetMemorySize(slots[found].positions, 0);
  }
  ++slots[found].use_count;
  if (slot) {
    *slot = found;
  }
  if (classes) {
    *classes = slots[found].classes;
  }
  return slots[found].positions;
}

int32_t* lmGetCharLocs(lorim_rec* doc, text_block* block, memory_ref* positions, memory_ref* classes) {
  int16_t slot = -1;
  memory_ref classRef = 0;
  memory_ref found = lmFindCharLocs(doc, block, &slot, &classRef, 1, 0);
  if (found && !StaleOf(doc, slot).Empty()) {
    const StaleRange stale = StaleOf(doc, slot);
    lmReleaseCharLocs(doc, found);
    found = RefreshPlaceholders(doc, block, stale.begin, stale.end)
                ? lmFindCharLocs(doc, block, &slot, &classRef, 1, 0)
                : 0;
  }
  if (found && GetMemorySize(found) == block->end - block->begin + 1) {
    *positions = found;
    if (classes) {
      *classes = classRef;
    }
    return static_cast<int32_t*>(UseMemory(found));
  }
  if (found) {
    lmReleaseCharLocs(doc, found);
  }
  LoadBlockText(doc, block);
  int32_t length = block->end - block->begin;
  std::vector<int32_t> widths;
  size_t next = 0;
  if (length > 0 && block->text && block->subrefs && GetMemorySize(block->subrefs) > 0) {
    widths = PlaceholderWidths(doc, *block, 0, length);
  }
  found = lmFindCharLocs(doc, block, &slot, &classRef, 0, 1);
  if (!found) {
    // Every slot is held by a caller: the failure is reported, never a
    // null list handed on.
    lmFailure(lmmGlobals(doc), LM_ERR_NO_MEMORY, 0);
    return nullptr;
  }
  int32_t* out = nullptr;
  try {
    SetMemorySize(found, length + 1);
    SetMemorySize(classRef, length);
    out = static_cast<int32_t*>(UseMemory(found));
    out[0] = 0;
    if (length > 0 && block->text) {
      MemoryLock text(block->text);
      MemoryLock kinds(classRef);
      MeasureRange(doc, *block, text.As<uint16_t>(), length, out, kinds.As<uint16_t>(), widths, &next);
    }
  } catch (...) {
    // A list measured part way is nobody's: its slot is given up, so no
    // later lookup takes it for the block's.
    if (out) {
      UnuseMemory(found);
    }
    lmReleaseCharLocs(doc, found);
    Slots(doc)[slot].begin = -1;
    throw;
  }
  *positions = found;
  if (classes) {
    *classes = classRef;
  }
  return out;
}

void lmReleaseCharLocs(lorim_rec* doc, memory_ref positions) {
  char_locs_slot* slots = Slots(doc);
  for (int16_t i = 0; i < kUsableSlots; ++i) {
    if (slots[i].positions == positions) {
      if (slots[i].use_count > 0) {
        --slots[i].use_count;
      }
      return;
    }
  }
}

void lmFreeCharLocs(lorim_rec* doc, int16_t slot) {
  if (slot < 0 || slot >= kUsableSlots) {
    return;
  }
  char_locs_slot& s = Slots(doc)[slot];
  s.begin = -1;
  s.doc_id = 0;
  s.use_count = 0;
  StaleOf(doc, slot) = StaleRange{};
}

void lmInvalCharLocs(lorim_rec* doc) {
  for (int16_t i = 0; i < kUsableSlots; ++i) {
    if (Slots(doc)[i].doc_id == doc->mem_id) {
      lmFreeCharLocs(doc, i);
    }
  }
}

void lmPartialTextMeasure(lorim_rec* doc, text_block* block, int16_t offset, int16_t count) {
  int32_t at = offset;
  int32_t n = count;
  int32_t length = block->end - block->begin;
  // New placeholders are laid out before a slot is held (see
  // PlaceholderWidths).
  LoadBlockText(doc, block);
  std::vector<int32_t> widths;
  if (block->text && at >= 0 && n > 0 && at + n <= length && block->subrefs &&
      GetMemorySize(block->subrefs) > 0) {
    widths = PlaceholderWidths(doc, *block, at, n);
  }
  int16_t slot = -1;
  memory_ref classRef = 0;
  memory_ref positions = lmFindCharLocs(doc, block, &slot, &classRef, 1, 1);
  if (!positions) {
    return;
  }
  if (!block->text || at < 0 || n <= 0 || at + n > length || GetMemorySize(positions) + n != length + 1) {
    // The list cannot follow this change: measure afresh next time.
    lmFreeCharLocs(doc, slot);
    return;
  }
  {
    style_walk walk{};
    lmPrepareStyleWalk(doc, block->begin + at, &walk, 0);
    auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk.cur_style->procs);
    bool later = false;
    if (info) {
      MemoryLock text(block->text);
      later = info(doc, &walk, text.As<uint16_t>() + at, block->begin + at, 0, length, 0, 0x3000) != 0;
    }
    lmPrepareStyleWalk(doc, 0, nullptr, 0);
    if (later) {
      // Inside a character of several units: measure the block again.
      lmFreeCharLocs(doc, slot);
      return;
    }
  }
  InsertMemory(positions, at + 1, n);
  UnuseMemory(positions);
  InsertMemory(classRef, at, n);
  UnuseMemory(classRef);
  Slots(doc)[slot].end += n;
  WidenStale(doc, slot);
  MemoryLock pos(positions);
  int32_t* p = pos.As<int32_t>();
  int32_t old = p[at];  // where the character after the new ones started
  {
    MemoryLock text(block->text);
    MemoryLock kinds(classRef);
    MeasureAt(doc, *block, at, text.As<uint16_t>(), n, p + at, kinds.As<uint16_t>() + at, widths);
  }
  int32_t shift = p[at + n] - old;
  int32_t total = GetMemorySize(positions);
  for (int32_t i = at + n + 1; i < total; ++i) {
    p[i] += shift;
  }
  lmReleaseCharLocs(doc, positions);
}

void lmDeleteTextMeasure(lorim_rec* doc, text_block* block, int32_t offset, int32_t count) {
  int16_t slot = -1;
  memory_ref classRef = 0;
  memory_ref positions = lmFindCharLocs(doc, block, &slot, &classRef, 1, 1);
  if (!positions) {
    return;
  }
  int32_t total = GetMemorySize(positions);
  if (offset < 0 || count <= 0 || offset + count >= total) {
    lmFreeCharLocs(doc, slot);
    return;
  }
  int32_t remembered;
  GetMemoryRecord(positions, offset, &remembered);
  DeleteMemory(positions, offset, count);
  DeleteMemory(classRef, offset, std::min(count, GetMemorySize(classRef) - offset));
  Slots(doc)[slot].end -= count;
  WidenStale(doc, slot);
  {
    MemoryLock pos(positions);
    int32_t* p = pos.As<int32_t>();
    int32_t shift = p[offset] - remembered;
    for (int32_t i = offset; i < total - count; ++i) {
      p[i] -= shift;
    }
  }
  lmReleaseCharLocs(doc, positions);
}

void lmTextReMeasure(lorim_rec* doc, text_block* block, int32_t index) {
  int16_t slot = -1;
  memory_ref classRef = 0;
  memory_ref positions = lmFindCharLocs(doc, block, &slot, &classRef, 1, 0);
  if (!positions) {
    return;
  }
  LoadBlockText(doc, block);
  const memory_ref subref = block->text ? PlaceholderSubref(block, index) : 0;
  const int32_t total = GetMemorySize(positions);
  uint16_t kind = 0;
  if (index >= 0 && index < GetMemorySize(classRef)) {
    GetMemoryRecord(classRef, index, &kind);
  }
  // A hidden placeholder (class 0) keeps its zero width.
  if (!subref || index < 0 || index + 1 >= total || kind != kSubrefClass) {
    lmReleaseCharLocs(doc, positions);
    return;
  }
  // Laying the subref out may take slots of its own: the positions are
  // locked only afterwards.
  const int32_t width = SubrefWidth(doc, subref);
  {
    MemoryLock pos(positions);
    int32_t* p = pos.As<int32_t>();
    const int32_t change = p[index] + width - p[index + 1];
    for (int32_t i = index + 1; i < total; ++i) {
      p[i] += change;
    }
  }
  lmReleaseCharLocs(doc, positions);
}

int32_t lmInvalTextBlock(lorim_rec* doc, text_block* block, int32_t offset, int32_t length) {
  if (!(block->flags & LM_BLOCK_LAID_OUT) || (block->flags & LM_BLOCK_WHOLE_REBUILD)) {
    return block->begin;
  }
  int32_t blockLength = block->end - block->begin;
  int32_t d = std::clamp(offset - block->begin, 0, blockLength);
  int32_t e = std::clamp(d + length, 0, blockLength + (length > 0 ? length : 0));
  if (length < 0) {
    std::swap(d, e);
  }
  block->flags |= LM_BLOCK_REBUILD | LM_BLOCK_NEW;
  InvalActiveSubset(doc);
  MemoryLock lock(block->lines);
  line_segment* lines = lock.As<line_segment>();
  int32_t n = GetMemorySize(block->lines);
  int32_t last = 0;
  while (last + 1 < n && lines[last + 1].flags != 0xFFFF) {
    ++last;
  }
  // The piece holding d (the next one when d is exactly its start).
  int32_t piece = 0;
  while (piece < last && lines[piece + 1].offset <= d) {
    ++piece;
  }
  // Back to the first piece of its line (of its paragraph in a table).
  while (piece > 0 && !IsLineEnd(lines, piece - 1, n)) {
    --piece;
  }
  if (lines[piece].cell) {
    while (piece > 0 && !(lines[piece].flags & 0x0200) && !(lines[piece - 1].flags & 0x4000)) {
      --piece;
    }
  }
  int32_t k = piece;
  int32_t lastCleared = piece;
  auto clear = [&](int32_t j) {
    lines[j].flags &= static_cast<uint16_t>(~0x0800);
    lastCleared = std::max(lastCleared, j);
  };
  // A deletion that takes a paragraph end joins two paragraphs.
  bool joinsParagraphs = false;
  for (; k <= last && lines[k].offset <= e; ++k) {
    clear(k);
    if (length < 0 && (lines[k].flags & 0x4000) && k + 1 < n && lines[k + 1].offset <= e) {
      joinsParagraphs = true;
    }
  }
  // The piece that begins exactly where the deletion ends.
  int32_t atEnd = piece + 1;
  while (atEnd <= last && lines[atEnd].offset < e) {
    ++atEnd;
  }
  bool deletionAtPiece =
      length < 0 && atEnd <= last && lines[atEnd].offset == e && (lines[atEnd - 1].flags & 0x6000);
  if (deletionAtPiece) {
    for (; k <= last; ++k) {
      clear(k);
    }
  } else if (joinsParagraphs) {
    // The joined paragraph takes the first one's format: every line of it
    // is built again, not only the line that holds the end.
    for (int32_t j = std::max(k - 1, 0); j <= last; ++j) {
      clear(j);
      if (lines[j].flags & 0x4000) {
        break;
      }
    }
  } else {
    for (int32_t j = std::max(k - 1, 0); j <= last; ++j) {
      clear(j);
      if (IsLineEnd(lines, j, n)) {
        break;
      }
    }
  }
  int32_t result = last;
  for (int32_t j = 0; j <= last; ++j) {
    if (!(lines[j].flags & 0x0800)) {
      result = j;
      break;
    }
  }
  if (lines[result].offset == 0 && lines[lastCleared].offset >= blockLength) {
    // The final empty line changed: every line is built again.
    block->flags &= static_cast<uint16_t>(~LM_BLOCK_LAID_OUT);
  }
  return block->begin + lines[result].offset;
}

}  // extern "C"

extern "C" {

memory_ref lmGetSpecialLocs(lorim_rec* doc, text_block* block, const line_segment* line, int16_t count,
                            int16_t measure_mode, int32_t value) {
  int32_t n = std::max<int32_t>(count, 0);
  memory_ref out;
  {
    lmm_globals* memory = lmmGlobals(doc);
    out = lmAllocateNewRef(memory, 4, n + 1, 0, 1);
  }
  LoadBlockText(doc, block);
  int32_t start = line->offset;
  int32_t length = block->end - block->begin;
  if (!block->text || n == 0 || start + n > length) {
    return out;
  }
  if (memory_ref subref = PlaceholderSubref(block, start)) {
    const int32_t width = SubrefWidth(doc, subref);
    MemoryLock lock(out);
    lock.As<int32_t>()[1] = width;
    return out;
  }
  MemoryLock text(block->text);
  const uint16_t* chars = text.As<uint16_t>() + start;
  style_walk walk{};
  lmPrepareStyleWalk(doc, block->begin + start, &walk, 1);
  int32_t measured = n;
  bool lastOfLine = IsLineEnd(line, 0, 2) && !(line->flags & 0x4000);
  bool lastPiece = line[1].flags == 0xFFFF;
  if (lastOfLine && !lastPiece && ((line->flags & 0x1000) || walk.cur_par->justification != 0)) {
    // Trailing blanks of a justified or right-to-left line take no room.
    int32_t unit = walk.cur_style->aux_short_1 + 1;
    auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk.cur_style->procs);
    while (info && measured >= unit &&
           info(doc, &walk, chars + measured - unit, block->begin + start + measured - unit, 0, n, 0, 1)) {
      measured -= unit;
    }
  }
  MemoryLock lock(out);
  int32_t* positions = lock.As<int32_t>();
  auto measure = StyleProc<LM_STYLE_MEASURE>(walk.cur_style->procs);
  if (measured > 0 && measure && !Hidden(doc, walk)) {
    int32_t passed = doc->scale.ratio ? value : 0;
    measure(doc, &walk, chars, measured, static_cast<uint16_t>(measure_mode), positions, nullptr,
            static_cast<int16_t>((line->flags & 0x0040) ? 1 : -1), walk.offset, static_cast<int16_t>(passed),
            -1);
  }
  std::fill(positions + measured + 1, positions + n + 1, positions[measured]);
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
  return out;
}

}  // extern "C"
