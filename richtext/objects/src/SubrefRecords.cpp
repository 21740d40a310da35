// Subref records: creating a subref and its alternatives, inserting it into
// a text as a placeholder, disposing of it with everything nested in it,
// deleting the subrefs of a range, and background-picture lists.
//
// Design notes:
//  1. Every block of a subref (its records, every alternative's lists and
//     their contents, its background pictures) is allocated under the
//     subref's own memory id; nested subrefs have ids of their own. One
//     DisposeAllMemory of the id frees the subref, after its nested
//     subrefs were freed the same way.
//  2. Disposal walks the nesting with a list of its own instead of the
//     stack, and visits each subref once: no depth of nesting (and no
//     damaged list naming a subref twice) can exhaust the stack or free a
//     block twice.
//  3. Creation runs in a failure frame of its own: a failure frees all of
//     the new id and answers 0, and the current allocation id goes back to
//     the counter whatever happens.
#include "richtext/objects/LorimSubrefs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "SubrefInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::richtext::objects {

namespace {

// Record sizes and growth of an alternative's lists.
constexpr uint16_t kLocationBytes = 4;
constexpr uint16_t kClassBytes = 2;
constexpr int16_t kLocationsExtend = 4;
constexpr int16_t kTextExtend = 16;
constexpr int16_t kLinesExtend = 2;
constexpr int16_t kSubrefListExtend = 8;
constexpr int16_t kRunsExtend = 4;
constexpr int16_t kLinksExtend = 2;
// A subref's link lists hold the same records as the document's own.
constexpr uint16_t kLinkRecordBytes = sizeof(lm_hyperlink);
constexpr int32_t kLineRecords = 2;
constexpr uint16_t kFirstLineFlags = 0x8400;
constexpr uint16_t kEndOfLines = 0xFFFF;
constexpr uint16_t kNewAlternativeBlockFlags = LM_BLOCK_NEW | LM_BLOCK_REBUILD;
constexpr int32_t kSentinelPast = 2;  // a run list's sentinel stands at text size + 2
constexpr uint32_t kCreatedDocFlags = 1;
constexpr uint16_t kNeverPurged = 255;
constexpr uint16_t kRunsPurge = 160;
constexpr uint16_t kTextPurge = 32;
constexpr uint16_t kLinesPurge = 64;
constexpr int16_t kAddReason = 9;
constexpr int16_t kPlainData = 2;  // lmInsert data that is not typed keys
constexpr int kStyleBits = 16;     // the styles that are bits: bold, italic, underline ... all capitals

/// Sets the range of a link list's first record (begin and end lead it).
void SetFirstLinkRange(memory_ref links, int32_t at) {
  MemoryLock lock(links);
  const int32_t range[2] = {at, at};
  std::memcpy(lock.As<void>(), range, sizeof range);
}

/// Sets the sentinel run (the last) of a run list to at.
void SetSentinel(memory_ref runs, int32_t at) {
  MemoryLock lock(runs);
  lock.As<style_run>()[GetMemorySize(runs) - 1].offset = at;
}

/// Allocates an alternative's lists into record under the current
/// allocation id.
void AllocateAlternativeLists(lmm_globals* globals, subref_rec* record) {
  record->char_locs = char_locs_slot{};
  record->char_locs = NewCharLocsSlot(globals);
  record->text_blocks = lmAllocateNewRef(globals, sizeof(text_block), 1, 1, 1);
  SetMemoryPurge(record->text_blocks, kNeverPurged, 0);
  text_block block{};
  block.text = lmAllocateNewRef(globals, 2, 0, kTextExtend, 1);
  SetMemoryPurge(block.text, kTextPurge, 0);
  block.lines = lmAllocateNewRef(globals, sizeof(line_segment), kLineRecords, kLinesExtend, 1);
  SetMemoryPurge(block.lines, kLinesPurge, 0);
  {
    MemoryLock lines(block.lines);
    lines.As<line_segment>()[0].flags = kFirstLineFlags;
    lines.As<line_segment>()[1].flags = kEndOfLines;
  }
  block.subrefs = lmAllocateNewRef(globals, sizeof(memory_ref), 0, kSubrefListExtend, 1);
  block.flags = kNewAlternativeBlockFlags;
  block.kind = 2;
  {
    MemoryLock blocks(record->text_blocks);
    *blocks.As<text_block>() = block;
  }

  for (memory_ref* runs : {&record->style_runs, &record->par_runs}) {
    *runs = lmAllocateNewRef(globals, sizeof(style_run), 2, kRunsExtend, 1);
    SetSentinel(*runs, kSentinelPast);
    SetMemoryPurge(*runs, kRunsPurge, 0);
  }
  for (memory_ref* links : {&record->source_links, &record->target_links}) {
    *links = lmAllocateNewRef(globals, kLinkRecordBytes, 1, kLinksExtend, 1);
    SetFirstLinkRange(*links, kSentinelPast);
  }
}

/// Gives a new subref's first run the style the key names (its style bits
/// joined to the insertion style), or the document's insertion style.
uint16_t InsertionStyleFor(lorim_rec* doc, int16_t sheetKey) {
  const int32_t styles = GetMemorySize(doc->style_list);
  uint16_t index = doc->insert_style < styles ? doc->insert_style : 0;
  if (sheetKey == 0) {
    return index;
  }
  style_info keyed{};
  bool found = false;
  {
    MemoryLock lock(doc->style_list);
    const style_info* list = lock.As<style_info>();
    for (int32_t i = 0; i < styles && !found; ++i) {
      if (list[i].use_count != -1 && list[i].style_sheet_id == sheetKey) {
        keyed = list[i];
        found = true;
      }
    }
  }
  if (!found) {
    return index;
  }
  style_info style;
  GetMemoryRecord(doc->style_list, index, &style);
  // The keyed style's on/off styles join the insertion style's.
  for (int i = 0; i < kStyleBits; ++i) {
    style.styles[i] = static_cast<int16_t>(style.styles[i] | keyed.styles[i]);
  }
  return static_cast<uint16_t>(lmAddStyleInfo(doc, nullptr, kAddReason, &style));
}

/// Raises the use count of record index of a style or paragraph list.
template <typename Record>
void RaiseUse(memory_ref list, uint16_t index) {
  if (index >= GetMemorySize(list)) {
    return;
  }
  MemoryLock lock(list);
  ++lock.As<Record>()[index].use_count;
}

/// Puts the initial text into a new subref's only alternative.
void SetInitialText(subref_rec* record, const uint16_t* text, int32_t length) {
  text_block block;
  GetMemoryRecord(record->text_blocks, 0, &block);
  SetMemorySize(block.text, length);
  {
    MemoryLock chars(block.text);
    std::copy_n(text, length, chars.As<uint16_t>());
  }
  block.end = length;
  {
    MemoryLock blocks(record->text_blocks);
    *blocks.As<text_block>() = block;
  }
  SetSentinel(record->style_runs, length + kSentinelPast);
  SetSentinel(record->par_runs, length + kSentinelPast);
  SetFirstLinkRange(record->source_links, length + kSentinelPast);
  SetFirstLinkRange(record->target_links, length + kSentinelPast);
  record->text_size = length;
}

/// The subrefs nested in a subref's alternatives, each once.
std::vector<memory_ref> NestedSubrefs(memory_ref subref) {
  std::vector<memory_ref> nested;
  std::vector<subref_rec> records(static_cast<size_t>(GetMemorySize(subref)));
  {
    SubrefLock lock(subref);
    std::copy_n(lock.records(), records.size(), records.begin());
  }
  for (const subref_rec& record : records) {
    if (!record.text_blocks) {
      continue;
    }
    for (const text_block& block : BlocksOf(record.text_blocks)) {
      for (memory_ref entry : SubrefEntries(block)) {
        if (entry) {
          nested.push_back(entry);
        }
      }
    }
  }
  return nested;
}

/// Frees the subrefs and everything nested in them, innermost first (design
/// notes 1 and 2).
void DisposeTrees(const std::vector<memory_ref>& roots) {
  std::vector<memory_ref> order;
  std::unordered_set<memory_ref> seen;
  std::vector<memory_ref> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    memory_ref subref = pending.back();
    pending.pop_back();
    if (!subref || !seen.insert(subref).second) {
      continue;
    }
    order.push_back(subref);
    for (memory_ref nested : NestedSubrefs(subref)) {
      pending.push_back(nested);
    }
  }
  // The blocks of every subref go in one walk over the memory manager's
  // blocks per set of globals: a walk per subref made closing a document of
  // many equations take time in the square of their number.
  std::vector<std::pair<lmm_globals*, std::vector<int32_t>>> ids;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const subref_rec first = FirstRecord(*it);
    lmm_globals* globals = GetGlobalsFromRef(*it);
    lmDisposeBackgroundList(first.background_list);
    auto same =
        std::find_if(ids.begin(), ids.end(), [&](const auto& entry) { return entry.first == globals; });
    if (same == ids.end()) {
      ids.push_back({globals, {}});
      same = ids.end() - 1;
    }
    same->second.push_back(first.mem_id);
  }
  for (const auto& [globals, ofGlobals] : ids) {
    DisposeAllMemoryOf(globals, ofGlobals);
  }
}

}  // namespace

void DisposeSubrefs(const std::vector<memory_ref>& subrefs) { DisposeTrees(subrefs); }

void AddRecordUses(lorim_rec* doc, bool paragraphs, uint16_t index, int32_t delta) {
  auto add = [delta](int32_t& count) { count = std::max(count + delta, 0); };
  if (paragraphs) {
    if (index < GetMemorySize(doc->par_list)) {
      MemoryLock lock(doc->par_list);
      add(lock.As<par_info>()[index].use_count);
    }
    return;
  }
  const int32_t count = GetMemorySize(doc->style_list);
  if (index >= count) {
    return;
  }
  MemoryLock lock(doc->style_list);
  style_info& style = lock.As<style_info>()[index];
  add(style.use_count);
  const int32_t companion = style.small_caps_index;
  if (style.styles[LM_STYLE_SMALL_CAPS] && companion > 0 && companion < count && companion != index) {
    add(lock.As<style_info>()[companion].use_count);
  }
}

char_locs_slot NewCharLocsSlot(lmm_globals* globals) {
  char_locs_slot slot{};
  slot.positions = lmAllocateNewRef(globals, kLocationBytes, 0, kLocationsExtend, 1);
  slot.classes = lmAllocateNewRef(globals, kClassBytes, 0, kLocationsExtend, 1);
  slot.begin = -1;
  slot.doc_id = globals->current_id;
  return slot;
}

memory_ref DuplicateBackgroundUnder(memory_ref list, int32_t id) {
  if (!list) {
    return 0;
  }
  lmm_globals* globals = GetGlobalsFromRef(list);
  memory_ref copy = MemoryDuplicateID(list, id);
  const int32_t count = GetMemorySize(copy);
  for (int32_t i = 0; i < count; ++i) {
    lm_background_rec record;
    GetMemoryRecord(copy, i, &record);
    if (!record.picture) {
      continue;
    }
    memory_ref picture = 0;
    Protected(
        globals, [&] { picture = MemoryDuplicateID(record.picture, id); },
        [&](const EngineFailure& failure) {
          // Only the copies made so far go with the list: nothing of the
          // source's is freed.
          {
            MemoryLock lock(copy);
            for (int32_t k = i; k < count; ++k) {
              lock.As<lm_background_rec>()[k].picture = 0;
            }
          }
          lmDisposeBackgroundList(copy);
          Raise(globals, failure.code, failure.info);
        });
    MemoryLock lock(copy);
    lock.As<lm_background_rec>()[i].picture = picture;
  }
  return copy;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

memory_ref lmNewSubRef(lmm_globals* globals) {
  const int32_t id = lmUniqueMemoryID(globals);
  memory_ref subref = 0;
  bool failed = false;
  Protected(
      globals,
      [&] {
        subref = lmAllocateNewRef(globals, sizeof(subref_rec), 1, 1, 1);
        SubrefLock lock(subref);
        subref_rec& first = lock.first();
        first.self = subref;
        first.mem_id = id;
        first.doc_flags = kCreatedDocFlags;
        AllocateAlternativeLists(globals, &first);
        SetMemoryPurge(subref, kNeverPurged, 0);
      },
      [&](const EngineFailure&) { failed = true; });
  lmUniqueMemoryID(globals);
  globals->current_id = globals->id_counter;
  if (failed) {
    DisposeAllFailedMemory(globals, id);
    return 0;
  }
  return subref;
}

subref_rec* lmAllocateAlternate(subref_rec* records, int32_t index) {
  lmm_globals* globals = GetGlobalsFromRef(records[0].self);
  records[index] = records[0];
  const int32_t saved = globals->current_id;
  globals->current_id = records[0].mem_id;
  struct RestoreId {
    lmm_globals* globals;
    int32_t id;
    ~RestoreId() { globals->current_id = id; }
  } restore{globals, saved};
  subref_rec& record = records[index];
  // A failure part way leaves no list of record 0 shared with this record.
  record.text_blocks = record.style_runs = record.par_runs = 0;
  record.source_links = record.target_links = 0;
  record.char_locs = char_locs_slot{};
  AllocateAlternativeLists(globals, &record);
  record.text_size = 0;
  record.insert_style = 0;
  record.current_alt = 0;
  return records;
}

void lmInsertSubRef(lm_ref ref, memory_ref subref, int32_t offset, int16_t select, int16_t sheet_key,
                    const uint16_t* text, int32_t length, int16_t draw_mode) {
  MemoryLock docLock(ref);
  lorim_rec* doc = docLock.As<lorim_rec>();
  offset = lmFixOffset(doc, offset);
  const uint16_t style = InsertionStyleFor(doc, sheet_key);
  {
    SubrefLock lock(subref);
    subref_rec& first = lock.first();
    first.parent_offset = offset;
    first.parent = doc->active_subref;
    first.unique_id = lmUniqueID(doc->self);
    {
      MemoryLock runs(first.style_runs);
      runs.As<style_run>()[0].index = style;
    }
    RaiseUse<style_info>(doc->style_list, style);
    first.insert_style = style;
    style_run parRun;
    GetMemoryRecord(first.par_runs, 0, &parRun);
    RaiseUse<par_info>(doc->par_list, parRun.index);
    if (text && length > 0) {
      SetInitialText(&first, text, length);
    }
  }
  uint16_t index = 0;
  text_block* block = lmFindTextBlock(doc, offset, &index, 0, 1);
  memory_ref list = block->subrefs;
  const int32_t position =
      lmFindSubrefPosition(block, static_cast<int16_t>(std::min(offset - block->begin, 0x7FFF)));
  UnuseMemory(doc->text_blocks);
  if (!list) {
    list =
        MemoryAllocClearID(doc->globals->mem_globals, sizeof(memory_ref), 0, kSubrefListExtend, doc->mem_id);
    MemoryLock blocks(doc->text_blocks);
    blocks.As<text_block>()[index].subrefs = list;
  }
  if (doc->import_in_progress) {
    *static_cast<memory_ref*>(AppendMemory(list, 1, 0)) = subref;
    UnuseMemory(list);
    return;
  }
  *static_cast<memory_ref*>(InsertMemory(list, position, 1)) = subref;
  UnuseMemory(list);
  const uint16_t placeholder = LM_SUBREF_CHAR;
  lmInsert(ref, &placeholder, 1, offset, kPlainData, 0, 0);
  if (select) {
    lmSetSelectionEx(ref, subref, 0, 0, 0, 0);
  }
  if (draw_mode) {
    lmUpdateText(doc, nullptr, 0, -1, doc->active_subref, 0, nullptr, draw_mode, 1);
  }
}

void lmDisposeSubRef(memory_ref subref) {
  if (subref) {
    DisposeTrees({subref});
  }
}

void lmDisposeAllSubRefs(memory_ref blocks) {
  if (!blocks) {
    return;
  }
  std::vector<memory_ref> roots;
  for (const text_block& block : BlocksOf(blocks)) {
    for (memory_ref entry : SubrefEntries(block)) {
      roots.push_back(entry);
    }
  }
  DisposeTrees(roots);
  MemoryLock lock(blocks);
  for (int32_t i = 0; i < GetMemorySize(blocks); ++i) {
    if (memory_ref list = lock.As<text_block>()[i].subrefs) {
      SetMemorySize(list, 0);
    }
  }
}

void lmDeleteSubRefs(text_block* block, int32_t offset, int32_t length) {
  const int32_t entries = block->subrefs ? GetMemorySize(block->subrefs) : 0;
  if (entries == 0 || length <= 0) {
    return;
  }
  const int32_t size = block->end - block->begin;
  offset = std::clamp(offset, 0, size);
  const int32_t stop = std::min(offset + length, size);
  const int32_t first = static_cast<int32_t>(PlaceholdersIn(*block, 0, offset).size());
  const int32_t inRange = static_cast<int32_t>(PlaceholdersIn(*block, offset, stop).size());
  const int32_t count = std::clamp(entries - first, 0, inRange);
  if (count == 0) {
    return;
  }
  std::vector<memory_ref> doomed(static_cast<size_t>(count));
  {
    MemoryLock lock(block->subrefs);
    std::copy_n(lock.As<memory_ref>() + first, count, doomed.begin());
  }
  DeleteMemory(block->subrefs, first, count);
  DisposeTrees(doomed);
}

memory_ref lmDuplicateBackgroundList(lm_ref ref, memory_ref list) {
  if (!list) {
    return 0;
  }
  int32_t id;
  {
    MemoryLock doc(ref);
    id = doc.As<lorim_rec>()->mem_id;
  }
  return DuplicateBackgroundUnder(list, id);
}

void lmDisposeBackgroundList(memory_ref list) {
  if (!list) {
    return;
  }
  {
    MemoryLock lock(list);
    for (int32_t i = 0; i < GetMemorySize(list); ++i) {
      DisposeNonNilMemory(lock.As<lm_background_rec>()[i].picture);
    }
  }
  DisposeMemory(list);
}

}  // extern "C"
