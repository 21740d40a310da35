// Paragraph format records (par_info) of a document: finding and adding
// formats, reading and changing the formats, indents and tabs of a range,
// the special tab flags, the screen room of a paragraph and the border pen
// size rule.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DocumentInt.h"
#include "MemoryInt.h"
#include "QueryText.h"
#include "TableServicesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {

namespace {

constexpr uint32_t kStyleSheetFlag = 0x0002;
// The most records the format list grows by at once.
constexpr int32_t kMaxParGrowth = 1024;
constexpr int16_t kParBytes = static_cast<int16_t>(offsetof(par_info, par_flags));
// Everything from justification to aux_par_long_14 is packed 16- and 32-bit
// data; the procedures follow (after padding on 64-bit builds).
constexpr size_t kParDataBytes = offsetof(par_info, aux_par_long_14) + sizeof(int32_t);
static_assert(offsetof(par_info, tabs) == 16, "tab records follow the eight 16-bit words");
static_assert(kParDataBytes == 708, "par_info data part keeps its layout");

bool SameProcs(const par_info& a, const par_info& b) {
  return std::equal(a.procs.slot, a.procs.slot + LM_PAR_PROC_COUNT, b.procs.slot);
}

/// The compared part: data fields and procedures, never padding.
bool SamePar(const par_info& a, const par_info& b) {
  // Table rows differ mostly in their table values (the table's id among
  // them), far into the record: looked at first, a search through the
  // formats of a page of many tables reads one line of each.
  static_assert(offsetof(par_info, table_values) + sizeof a.table_values <= kParDataBytes);
  if (std::memcmp(a.table_values, b.table_values, sizeof a.table_values) != 0) return false;
  return std::memcmp(&a, &b, kParDataBytes) == 0 && SameProcs(a, b);
}

/// A hash of part of what SamePar compares, so equal formats hash alike:
/// the leading words and everything from the table values on (formats
/// differ mostly there; tab stops are left out, read only when formats
/// share the rest).
size_t ParHash(const par_info& par) {
  constexpr size_t kTail = offsetof(par_info, table_columns);
  static_assert(offsetof(par_info, tabs) <= kTail && kTail < kParDataBytes);
  const char* bytes = reinterpret_cast<const char*>(&par);
  const std::hash<std::string_view> hash;
  return hash(std::string_view(bytes, offsetof(par_info, tabs))) * 31 +
         hash(std::string_view(bytes + kTail, kParDataBytes - kTail));
}

}  // namespace

/// The formats of one list by the hash of their compared bytes, and its
/// free records (use count -1). It describes the list exactly while the
/// list keeps the change stamp it was built at, so a search through it
/// finds what a walk through the list would.
struct ParIndex {
  memory_ref list = 0;
  uint64_t stamp = 0;
  uint64_t used = 0;
  std::unordered_map<size_t, std::vector<int32_t>> slots;  // ascending
  std::set<int32_t> free;

  void Build(memory_ref ref) {
    list = ref;
    slots.clear();
    free.clear();
    const int32_t count = GetMemorySize(ref);
    ReadLock lock(ref);
    const par_info* pars = lock.As<par_info>();
    for (int32_t i = 0; i < count; ++i) {
      slots[ParHash(pars[i])].push_back(i);
      if (pars[i].use_count == -1) free.insert(i);
    }
    stamp = ChangeStamp(ref);
  }
  /// A record written at slot over old (when it held one), free no more.
  void Place(int32_t slot, const par_info* old, const par_info& par) {
    if (old) {
      std::vector<int32_t>& was = slots[ParHash(*old)];
      was.erase(std::remove(was.begin(), was.end(), slot), was.end());
    }
    free.erase(slot);
    std::vector<int32_t>& same = slots[ParHash(par)];
    same.insert(std::upper_bound(same.begin(), same.end(), slot), slot);
  }
};

// The indexes of the lists searched last (a document, its copies, the
// clipboard's), one set per engine instance as the lists are.
struct ParIndexes {
  static constexpr size_t kIndexes = 4;
  std::array<ParIndex, kIndexes> sets;
  uint64_t uses = 0;
};

void ParIndexesDeleter::operator()(ParIndexes* indexes) const { delete indexes; }

namespace {

/// The list's index if it still describes the list, else null.
ParIndex* CurrentIndex(ParIndexes& indexes, memory_ref list) {
  for (ParIndex& index : indexes.sets) {
    if (index.list == list && index.stamp == ChangeStamp(list)) return &index;
  }
  return nullptr;
}

/// The list's index, built again when the list has changed since.
ParIndex& IndexOf(memory_ref list) {
  std::unique_ptr<ParIndexes, ParIndexesDeleter>& owned = ParIndexesOf(list);
  if (!owned) owned.reset(new ParIndexes());
  ParIndexes& indexes = *owned;
  ParIndex* index = CurrentIndex(indexes, list);
  if (!index) {
    index = &indexes.sets[0];
    for (ParIndex& candidate : indexes.sets) {
      if (candidate.list == list) {
        index = &candidate;
        break;
      }
      if (candidate.used < index->used) index = &candidate;
    }
    index->Build(list);
  }
  index->used = ++indexes.uses;
  return *index;
}

par_info ParAt(lorim_rec* doc, uint16_t index) {
  par_info par;
  int32_t count = GetMemorySize(doc->par_list);
  GetMemoryRecord(doc->par_list, index < count ? index : 0, &par);
  return par;
}

void AlterPar(lorim_rec* doc, par_info* old, par_info* updated) {
  if (auto alter = ParProc<LM_PAR_ALTER>(old->procs)) {
    alter(doc, old, updated);
  }
}

/// The table column (from 0) holding an offset of a table row; -1 past
/// the row's last column record.
int32_t PositionToColumn(lorim_rec* doc, int32_t offset, const par_info& row) {
  const int32_t column = TablePositionToColumn(doc, offset);
  return column >= 0 && column < row.table_columns && column < LM_MAX_TABS ? column : -1;
}

/// A table row seen as the cell at the offset.
void MakeCellFormat(lorim_rec* doc, int32_t offset, par_info* par) {
  int32_t column = PositionToColumn(doc, offset, *par);
  int32_t border = 0;
  int32_t shading = 0;
  if (column >= 0) {
    const tab_stop& stop = par->tabs[column];
    uint16_t alignment = static_cast<uint16_t>(stop.tab_type);
    par->justification = static_cast<int16_t>(alignment ? alignment - 1 : 0);
    border = stop.leader;
    shading = stop.tab_value;
  }
  std::memset(par->tabs, 0, sizeof par->tabs);
  par->tab_count = 0;
  par->table_columns = 0;
  par->table_values[3] = border;
  par->table_values[5] = shading;
}

struct GatherState {
  run_walk_rec pass;
  par_info* out;
  par_info* mask;
  bool cells;
  bool seeded;
};

void GatherCallback(run_walk_rec* pass, style_run* run, int16_t) {
  auto* state = reinterpret_cast<GatherState*>(pass);
  par_info par = ParAt(pass->doc, run->index);
  if (state->cells && par.table_columns) {
    MakeCellFormat(pass->doc, pass->max_offset, &par);
  }
  if (pass->match_any) {
    lmSetMaskFromFlds(&par, state->out, state->mask, 1, 1, static_cast<int16_t>(state->cells));
  } else if (!state->seeded) {
    *state->out = par;
    state->seeded = true;
  } else {
    lmSetMaskFromFlds(&par, state->out, state->mask, 1, 0, 0);
  }
}

struct SetState {
  run_walk_rec pass;
  par_info values;
  par_info mask;
};

/// Bit by bit: from the new value where the mask word has the bit, else the old.
int32_t MergeBits(int32_t fresh, int32_t old, int32_t mask) { return (fresh & mask) | (old & ~mask); }

uint16_t SetCallback(run_walk_rec* pass, style_run* run) {
  auto* state = reinterpret_cast<SetState*>(pass);
  lorim_rec* doc = pass->doc;
  par_info old = ParAt(doc, run->index);
  if (pass->table_flag && !old.table_columns) {
    return run->index;
  }
  par_info mask = state->mask;
  if (pass->whole_table && old.table_columns) {
    std::memset(mask.tabs, 0, sizeof mask.tabs);
    mask.tab_count = 0;
    mask.table_columns = 0;
    std::memset(mask.table_values, 0, sizeof mask.table_values);
  }
  par_info updated = old;
  if (!lmSetFldsFromMask(&updated, &state->values, &mask, kParBytes)) {
    return run->index;
  }
  NoteRunChanged(pass);
  for (int value : {3, 6, 7}) {
    updated.table_values[value] =
        MergeBits(state->values.table_values[value], old.table_values[value], mask.table_values[value]);
  }
  if (old.table_columns) {
    for (int i = 0; i < LM_MAX_TABS; ++i) {
      if (mask.tabs[i].leader) {
        updated.tabs[i].leader =
            MergeBits(state->values.tabs[i].leader, old.tabs[i].leader, mask.tabs[i].leader);
      }
    }
  }
  AlterPar(doc, &old, &updated);
  return static_cast<uint16_t>(lmAddParInfo(doc, nullptr, 9, &updated));
}

struct TabState {
  run_walk_rec pass;
  std::vector<tab_stop> stops;
  std::vector<int32_t> switches;  // empty: every stop applies
};

/// Applies one request; 1 when the format changed.
int ApplyTab(par_info& par, const tab_stop& request) {
  int count = std::min<int>(par.tab_count, LM_MAX_TABS);
  for (int i = 0; i < count; ++i) {
    if (par.tabs[i].position != request.position) {
      continue;
    }
    if (request.tab_type == 0) {
      std::memmove(par.tabs + i, par.tabs + i + 1, sizeof(tab_stop) * static_cast<size_t>(count - i - 1));
      par.tabs[count - 1] = tab_stop{};
      --par.tab_count;
      return 1;
    }
    if (std::memcmp(&par.tabs[i], &request, sizeof request) == 0) {
      return 0;
    }
    par.tabs[i] = request;
    return 1;
  }
  if (request.tab_type == 0) {
    return 0;
  }
  par.tabs[count] = request;
  ++par.tab_count;
  return 1;
}

uint16_t TabCallback(run_walk_rec* pass, style_run* run) {
  auto* state = reinterpret_cast<TabState*>(pass);
  lorim_rec* doc = pass->doc;
  par_info old = ParAt(doc, run->index);
  if (old.table_columns) {
    return run->index;
  }
  par_info updated = old;
  int changed = 0;
  for (size_t i = 0; i < state->stops.size(); ++i) {
    if (!state->switches.empty() && state->switches[i] == 0) {
      continue;
    }
    // A full format takes no request at all, not even a removal.
    if (updated.tab_count >= LM_MAX_TABS) {
      break;
    }
    changed += ApplyTab(updated, state->stops[i]);
  }
  if (!changed) {
    return run->index;
  }
  NoteRunChanged(pass);
  AlterPar(doc, &old, &updated);
  return static_cast<uint16_t>(lmAddParInfo(doc, nullptr, 9, &updated));
}

struct SpecialState {
  run_walk_rec pass;
  std::vector<tab_stop> stops;
  bool clear;
};

uint16_t SpecialCallback(run_walk_rec* pass, style_run* run) {
  auto* state = reinterpret_cast<SpecialState*>(pass);
  par_info old = ParAt(pass->doc, run->index);
  par_info updated = old;
  int count = std::min<int>(updated.tab_count, LM_MAX_TABS);
  for (int d = 0; d < count; ++d) {
    if (state->clear) {
      updated.tabs[d].tab_type &= 0xFF;
    } else if (static_cast<size_t>(d) < state->stops.size()) {
      updated.tabs[d].tab_type |= state->stops[static_cast<size_t>(d)].tab_type;
    }
  }
  if (SamePar(old, updated)) {
    return run->index;
  }
  // The pass's changed mark stays clear: the flags are no edit.
  return static_cast<uint16_t>(lmAddParInfo(pass->doc, nullptr, 9, &updated));
}

select_pair TableAround(lorim_rec* doc, int32_t offset) { return TableOffsets(doc, offset); }

/// Runs one change pass over the paragraphs of a range.
void ChangeParagraphs(lorim_rec* doc, const select_pair* range, run_walk_rec* pass, lm_change_run_proc change,
                      int16_t draw_mode) {
  memory_ref runs = lmSetupOffsetRun(doc, range, 1, 0);
  for (select_pair pair : Pairs(runs)) {
    if (pass->whole_table) {
      select_pair first = TableAround(doc, pair.begin);
      if (first.end > first.begin) {
        pair.begin = first.begin;
      }
      select_pair last = TableAround(doc, std::max(pair.begin, pair.end - 1));
      if (last.end > last.begin) {
        pair.end = std::max(pair.end, last.end);
      }
    }
    lmChangeStyleRun(doc->par_runs, pass, change, pair.begin, pair.end);
  }
  lmFinishStyleUpdate(doc, pass, runs, 1, draw_mode);
}

/// The special tab flags over the range's first range only, paragraph by
/// paragraph. The flags change how stops show, not the text: no change is
/// counted and the runs are not marked changed. With the redraw flag the
/// range is laid out again; a draw mode redraws it.
void ChangeSpecialTabs(lorim_rec* doc, const select_pair* range, SpecialState& state, int16_t redraw,
                       int16_t draw_mode) {
  memory_ref runs = lmSetupOffsetRun(doc, range, 1, 0);
  std::vector<select_pair> pairs = Pairs(runs);
  if (runs) {
    DisposeMemory(runs);
  }
  if (pairs.empty()) {
    return;
  }
  const select_pair first = pairs.front();
  // Through new formats, so paragraphs outside the range that share a
  // format keep their stops.
  lmChangeStyleRun(doc->par_runs, &state.pass, SpecialCallback, first.begin, first.end);
  lmFixAllStyleRuns(doc, &state.pass);
  if (redraw) {
    InvalSelect(doc, first.begin, first.end);
  }
  if (draw_mode) {
    lmUpdateText(doc, nullptr, first.begin, first.end, 0, 0, nullptr, draw_mode, 1);
  }
}

void SetFormats(lm_ref ref, const select_pair* range, const par_info& par, const par_info& mask,
                int16_t table_flag, bool whole_table, int16_t draw_mode) {
  DocumentLock doc(ref);
  SetState state{};
  state.pass.doc = doc.get();
  state.values = par;
  state.mask = mask;
  state.pass.par = &state.values;
  state.pass.par_mask = &state.mask;
  state.pass.table_flag = table_flag;
  state.pass.whole_table = whole_table ? 1 : 0;
  ChangeParagraphs(doc.get(), range, &state.pass, SetCallback, draw_mode);
}

}  // namespace

int32_t FindParFormat(memory_ref list, const par_info& wanted, int32_t first) {
  par_info probe = wanted;
  if (!(probe.par_flags & kStyleSheetFlag) && probe.style_sheet_id > 0) {
    probe.style_sheet_id = -probe.style_sheet_id;
  }
  const ParIndex& index = IndexOf(list);
  auto same = index.slots.find(ParHash(probe));
  if (same == index.slots.end()) return 0;
  ReadLock lock(list);
  const par_info* pars = lock.As<par_info>();
  for (auto at = std::lower_bound(same->second.begin(), same->second.end(), first); at != same->second.end();
       ++at) {
    if (pars[*at].use_count != -1 && SamePar(probe, pars[*at])) {
      return *at + 1;
    }
  }
  return 0;
}

void GatherTabList(lm_ref ref, const select_pair* range, memory_ref tabs, memory_ref masks, memory_ref counts,
                   int32_t* left_edge) {
  DocumentLock doc(ref);
  SetMemorySize(tabs, 0);
  for (memory_ref list : {masks, counts}) {
    if (list) {
      SetMemorySize(list, 0);
    }
  }
  memory_ref runs = lmSetupOffsetRun(doc.get(), range, 1, 0);
  std::vector<select_pair> pairs = Pairs(runs);
  if (runs) {
    DisposeMemory(runs);
  }
  if (left_edge) {
    rectangle room;
    int32_t at = pairs.empty() ? lmFixOffset(doc.get(), -1) : pairs.front().begin;
    lmGetScreenOffsets(doc.get(), at, doc->tab_base, &room);
    *left_edge = room.left;
  }
  std::vector<tab_stop> found;
  // Per stop found: the paragraphs that carry it alike, and whether one
  // carries a stop at its position that differs.
  std::vector<int32_t> carried;
  std::vector<bool> differs;
  int32_t withStops = 0;
  int32_t runCount = GetMemorySize(doc->par_runs);
  std::vector<style_run> parRuns(static_cast<size_t>(runCount));
  {
    MemoryLock lock(doc->par_runs);
    std::copy_n(lock.As<style_run>(), runCount, parRuns.begin());
  }
  for (int32_t r = 0; r + 1 < runCount; ++r) {
    int32_t begin = parRuns[static_cast<size_t>(r)].offset;
    int32_t end = std::min(parRuns[static_cast<size_t>(r) + 1].offset, doc->text_size);
    bool meets = std::any_of(pairs.begin(), pairs.end(), [&](const select_pair& p) {
      return begin < p.end && p.begin < std::max(end, begin + 1);
    });
    if (!meets) {
      continue;
    }
    par_info par = ParAt(doc.get(), parRuns[static_cast<size_t>(r)].index);
    if (par.table_columns || par.tab_count == 0) {
      continue;
    }
    // Every paragraph of the run inside the range counts once.
    int32_t paragraphs = 0;
    for (const select_pair& p : pairs) {
      for (int32_t at = std::max(begin, p.begin); at < std::min(end, p.end); ++at) {
        paragraphs += CharAt(doc.get(), at) == doc->globals->ctl_chars[0];
      }
    }
    paragraphs = std::max(paragraphs, 1);
    withStops += paragraphs;
    for (int i = 0; i < std::min<int>(par.tab_count, LM_MAX_TABS); ++i) {
      const tab_stop& stop = par.tabs[i];
      auto same = std::find_if(found.begin(), found.end(),
                               [&](const tab_stop& s) { return s.position == stop.position; });
      if (same == found.end()) {
        found.push_back(stop);
        carried.push_back(paragraphs);
        differs.push_back(false);
        continue;
      }
      size_t k = static_cast<size_t>(same - found.begin());
      if (same->tab_type != stop.tab_type || same->leader != stop.leader ||
          same->tab_value != stop.tab_value) {
        differs[k] = true;
      } else {
        carried[k] += paragraphs;
      }
    }
  }
  int32_t n = static_cast<int32_t>(found.size());
  SetMemorySize(tabs, n);
  if (n) {
    MemoryLock lock(tabs);
    std::copy(found.begin(), found.end(), lock.As<tab_stop>());
  }
  if (masks) {
    SetMemorySize(masks, n);
    if (n) {
      MemoryLock lock(masks);
      for (int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        lock.As<int32_t>()[i] = !differs[k] && carried[k] >= withStops ? -1 : 0;
      }
    }
  }
  if (counts) {
    SetMemorySize(counts, n);
    if (n) {
      MemoryLock lock(counts);
      std::copy(carried.begin(), carried.end(), lock.As<int32_t>());
    }
  }
}

void KeepIndentsOnPage(par_info* par) {
  par->indents.left_indent = std::max(par->indents.left_indent, 0);
  par->indents.right_indent = std::max(par->indents.right_indent, 0);
  // The first line never starts left of the page edge. Indents from a file
  // may lie near the 32-bit limits, so their sum is taken wider.
  if (static_cast<int64_t>(par->indents.left_indent) + par->indents.first_indent < 0) {
    par->indents.first_indent = -par->indents.left_indent;
  }
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int16_t lmAddParInfo(lorim_rec* doc, lorim_rec* source, int16_t reason, par_info* par) {
  if (int32_t found = FindParFormat(doc->par_list, *par, 0)) {
    return static_cast<int16_t>(found - 1);
  }
  par_info record = *par;
  record.use_count = 0;
  KeepIndentsOnPage(&record);
  if (record.par_flags & kStyleSheetFlag) {
    record.use_count = 1;
  } else if (record.style_sheet_id > 0) {
    record.style_sheet_id = -record.style_sheet_id;
  }
  record.par_flags &= 0xF000;
  memory_ref list = doc->par_list;
  const int32_t count = GetMemorySize(list);
  // The search above left the list's index current: the first free record
  // is the lowest it holds.
  ParIndex& index = IndexOf(list);
  const int32_t slot = index.free.empty() ? count : *index.free.begin();
  par_info old;
  if (slot == count) {
    // A document read from a file adds its formats one by one: the list
    // grows by half its size at a time, not record by record.
    const int32_t step = std::min<int32_t>(count / 2, kMaxParGrowth);
    if (GetMemoryExtendSize(list) < step) SetMemoryExtendSize(list, static_cast<int16_t>(step));
    AppendMemory(list, 1, 1);
    UnuseMemory(list);
  } else {
    GetMemoryRecord(list, slot, &old);
  }
  par_info placed;
  bool onlyThis;
  {
    MemoryLock lock(list);
    par_info* stored = lock.As<par_info>() + slot;
    *stored = record;
    // A duplicate procedure may change the record it is given; anything
    // else it changes in the list moves the list's stamp.
    const uint64_t before = ChangeStamp(list);
    if (auto dup = ParProc<LM_PAR_DUP>(stored->procs)) {
      dup(source, doc, reason, list, stored);
    }
    onlyThis = ChangeStamp(list) == before;
    placed = *stored;
  }
  // Only this record changed: the index follows it. Otherwise it is built
  // again when next needed.
  if (onlyThis && index.list == list) {
    index.Place(slot, slot < count ? &old : nullptr, placed);
    index.stamp = ChangeStamp(list);
  }
  return static_cast<int16_t>(slot);
}

int16_t lmBasicallyEqualPars(const par_info* a, const par_info* b) {
  bool same = a->justification == b->justification && a->aux_par_short_5 == b->aux_par_short_5 &&
              a->tab_count == b->tab_count && std::memcmp(a->tabs, b->tabs, sizeof a->tabs) == 0 &&
              a->table_columns == b->table_columns &&
              std::memcmp(a->table_values, b->table_values, sizeof a->table_values) == 0 &&
              std::memcmp(&a->indents, &b->indents, sizeof a->indents) == 0 &&
              a->aux_par_long_2 == b->aux_par_long_2 && a->aux_par_long_3 == b->aux_par_long_3 &&
              a->aux_par_long_4 == b->aux_par_long_4 && a->aux_par_long_6 == b->aux_par_long_6 &&
              a->aux_par_long_7 == b->aux_par_long_7 && a->aux_par_long_8 == b->aux_par_long_8 &&
              a->aux_par_long_9 == b->aux_par_long_9 && a->aux_par_long_13 == b->aux_par_long_13 &&
              a->par_user_longs[6] == b->par_user_longs[6];
  return same ? 1 : 0;
}

int16_t lmBorderPensize(int32_t value, int32_t side_mask) {
  auto bits = static_cast<uint32_t>(value);
  int shift = 0;
  switch (static_cast<uint32_t>(side_mask)) {
    case 0xFF00u:
      shift = 8;
      break;
    case 0xFF0000u:
      shift = 16;
      break;
    case 0xFF000000u:
      shift = 24;
      break;
    default:
      break;
  }
  uint32_t side = (bits >> shift) & 0xFF;
  int16_t width = static_cast<int16_t>(side & 0x07);
  if (width == 0) {
    return 0;
  }
  if (side & 0x08) {
    return static_cast<int16_t>(width + 3);
  }
  int16_t answer = width;
  if (side & 0x40) {
    answer = static_cast<int16_t>(answer * 3);
  }
  if ((side & 0x20) && (bits & 0xFF00FF00u)) {
    answer = static_cast<int16_t>(answer + width + 1);
  }
  return answer;
}

void lmGetParInfoRec(lm_ref ref, int16_t index, par_info* par) {
  DocumentLock doc(ref);
  *par = ParAt(doc.get(), index < 0 ? 0 : static_cast<uint16_t>(index));
}

int32_t lmGetParInfoEx(lm_ref ref, const select_pair* range, int16_t match_any, par_info* par, par_info* mask,
                       int16_t whole_table) {
  DocumentLock doc(ref);
  if (!match_any) {
    std::memset(static_cast<void*>(par), 0, sizeof *par);
    lmInitParMask(mask, -1);
  } else {
    lmInitParMask(mask, 0);
  }
  memory_ref runs = lmSetupOffsetRun(doc.get(), range, 1, 0);
  std::vector<select_pair> pairs = Pairs(runs);
  GatherState state{};
  state.pass.doc = doc.get();
  state.pass.match_any = match_any;
  state.out = par;
  state.mask = mask;
  state.cells = whole_table == 0;
  // Cells are found from the range's own begin, not its paragraph's.
  int32_t given = range ? std::clamp(range->begin, 0, doc->text_size) : lmFixOffset(doc.get(), -1);
  for (const select_pair& pair : pairs) {
    state.pass.max_offset = std::max(pair.begin, given);
    lmReturnStyleInfo(doc->par_runs, &state.pass, GatherCallback, pair.begin, pair.end);
  }
  if (runs) {
    DisposeMemory(runs);
  }
  return pairs.empty() ? lmFixOffset(doc.get(), -1) : pairs.front().begin;
}

int32_t lmGetParInfo(lm_ref ref, const select_pair* range, int16_t match_any, par_info* par, par_info* mask) {
  // Without cell handling a table row reads as the whole row.
  return lmGetParInfoEx(ref, range, match_any, par, mask, 1);
}

void lmSetParInfoEx(lm_ref ref, const select_pair* range, const par_info* par, const par_info* mask,
                    int16_t table_flag, int16_t draw_mode) {
  SetFormats(ref, range, *par, *mask, table_flag, table_flag == 0, draw_mode);
}

void lmSetParInfo(lm_ref ref, const select_pair* range, const par_info* par, const par_info* mask,
                  int16_t draw_mode) {
  SetFormats(ref, range, *par, *mask, 0, /*whole_table=*/false, draw_mode);
}

void lmSetIndents(lm_ref ref, const select_pair* range, const par_indents* indents, const par_indents* mask,
                  int16_t draw_mode) {
  par_info values{};
  par_info parMask;
  lmInitParMask(&parMask, 0);
  values.indents = *indents;
  parMask.indents = *mask;
  lmSetParInfoEx(ref, range, &values, &parMask, 0, draw_mode);
}

void lmSetTabBase(lm_ref ref, int32_t value) {
  DocumentLock doc(ref);
  doc->tab_base = value;
}

int32_t lmGetTabBase(lm_ref ref) {
  DocumentLock doc(ref);
  return doc->tab_base;
}

void lmSetTabList(lm_ref ref, const select_pair* range, memory_ref tabs, memory_ref switches,
                  int16_t draw_mode) {
  int32_t count = tabs ? std::min<int32_t>(GetMemorySize(tabs), LM_MAX_TABS) : 0;
  if (count <= 0) {
    return;
  }
  DocumentLock doc(ref);
  TabState state{};
  state.pass.doc = doc.get();
  state.stops.resize(static_cast<size_t>(count));
  {
    MemoryLock lock(tabs);
    std::copy_n(lock.As<tab_stop>(), count, state.stops.begin());
  }
  state.pass.tabs = state.stops.data();
  if (switches) {
    state.switches.assign(static_cast<size_t>(count), 1);
    int32_t given = std::min(GetMemorySize(switches), count);
    MemoryLock lock(switches);
    std::copy_n(lock.As<int32_t>(), given, state.switches.begin());
  }
  ChangeParagraphs(doc.get(), range, &state.pass, TabCallback, draw_mode);
}

void lmSetTab(lm_ref ref, const select_pair* range, const tab_stop* stop, int16_t draw_mode) {
  DocumentLock doc(ref);
  TabState state{};
  state.pass.doc = doc.get();
  state.stops.push_back(*stop);
  state.pass.tabs = state.stops.data();
  ChangeParagraphs(doc.get(), range, &state.pass, TabCallback, draw_mode);
}

void lmGetTabList(lm_ref ref, const select_pair* range, memory_ref tabs, memory_ref masks,
                  int32_t* left_edge) {
  GatherTabList(ref, range, tabs, masks, 0, left_edge);
}

void lmSetSpecialTabFlags(lm_ref ref, const select_pair* range, memory_ref tabs, int16_t redraw,
                          int16_t draw_mode) {
  DocumentLock doc(ref);
  SpecialState state{};
  state.pass.doc = doc.get();
  int32_t count = tabs ? std::min<int32_t>(GetMemorySize(tabs), LM_MAX_TABS) : 0;
  state.stops.resize(static_cast<size_t>(count));
  if (count) {
    MemoryLock lock(tabs);
    std::copy_n(lock.As<tab_stop>(), count, state.stops.begin());
  }
  state.pass.tabs = state.stops.data();
  ChangeSpecialTabs(doc.get(), range, state, redraw, draw_mode);
}

void lmClearSpecialTabFlags(lm_ref ref, const select_pair* range, int16_t redraw, int16_t draw_mode) {
  DocumentLock doc(ref);
  SpecialState state{};
  state.pass.doc = doc.get();
  state.clear = true;
  state.pass.tabs = &state.stops;
  ChangeSpecialTabs(doc.get(), range, state, redraw, draw_mode);
}

rectangle* lmGetScreenOffsets(lorim_rec* doc, int32_t offset, int32_t base, rectangle* room) {
  // An active subref's room is the box it was last drawn in.
  if (doc->active_subref && SubrefDisplayRect(doc->active_subref, room)) {
    return room;
  }
  int32_t container = 0;
  if (base != -1 && doc->text_blocks) {
    uint16_t index = 0;
    text_block* block = lmFindTextBlock(doc, std::max(offset, 0), &index, 0, 0);
    int32_t relative = std::max(offset, 0) - block->begin;
    if (block->lines) {
      MemoryLock lines(block->lines);
      const line_segment* line = lines.As<line_segment>();
      int32_t n = GetMemorySize(block->lines);
      int32_t i = 0;
      while (i + 1 < n && line[i].flags != 0xFFFF && line[i].offset < relative) {
        ++i;
      }
      if (i > 0 && (line[i].offset != relative || line[i].flags == 0xFFFF)) {
        --i;
      }
      container = line[i].container;
    }
    UnuseMemory(doc->text_blocks);
  }
  co_ordinate pageOffset{};
  int32_t number = lmGetWrapRect(doc, container, &pageOffset);
  rectangle r{};
  int32_t rects = lmNumRectsInShape(doc->page_area);
  if (rects > 0) {
    GetMemoryRecord(doc->page_area, 1 + std::clamp(number, 0, rects - 1), &r);
  } else {
    lmShapeBounds(doc->page_area, &r);
  }
  lmOffsetRect(&r, pageOffset.h, pageOffset.v);
  // The hook has the standard page-modify form: page 0 and the four
  // indents as one rectangle (top, left, bottom, right).
  rectangle indents{};
  if (doc->info.attributes & LM_DOCINFO_PAGE_INDENTS) {
    indents =
        rectangle{doc->info.page_values[LM_PAGE_INDENT_TOP], doc->info.page_values[LM_PAGE_INDENT_LEFT],
                  doc->info.page_values[LM_PAGE_INDENT_BOTTOM], doc->info.page_values[LM_PAGE_INDENT_RIGHT]};
  }
  if (auto hook = Hook<LM_HOOK_PAGE_MODIFY>(doc->hooks)) {
    reinterpret_cast<void (*)(lorim_rec*, int32_t, rectangle*)>(hook)(doc, 0, &indents);
  }
  r.left += indents.left;
  r.right -= indents.right;
  if (base >= 0) {
    lmOffsetRect(&r, base, 0);
  }
  *room = r;
  return room;
}

void lmSetParProcs(lm_ref ref, const par_procs* procs, const par_info* compare, const par_info* mask,
                   const par_info* and_mask, int32_t value_1, int32_t value_2, int16_t redraw,
                   int16_t draw_mode) {
  DocumentLock doc(ref);
  bool any = false;
  {
    int32_t count = GetMemorySize(doc->par_list);
    MemoryLock lock(doc->par_list);
    par_info* pars = lock.As<par_info>();
    for (int32_t i = 0; i < count; ++i) {
      if (!lmStyleMatchesCriteria(&pars[i], compare, mask, and_mask, kParBytes)) {
        continue;
      }
      pars[i].procs = *procs;
      pars[i].procs_value_1 = value_1;
      pars[i].procs_value_2 = value_2;
      any = true;
    }
  }
  if (!any) {
    return;
  }
  if (redraw) {
    InvalidateWholeText(doc.get());
  }
  Redraw(doc.get(), draw_mode);
}

void lmGetIndents(lm_ref ref, const select_pair* range, par_indents* indents, par_indents* mask,
                  int32_t* left, int32_t* right) {
  par_info par;
  par_info parMask;
  lmGetParInfo(ref, range, 0, &par, &parMask);
  *indents = par.indents;
  if (mask) {
    *mask = parMask.indents;
  }
  if (left || right) {
    DocumentLock doc(ref);
    int32_t at = range ? lmFixOffset(doc.get(), range->begin) : lmFixOffset(doc.get(), -1);
    rectangle room;
    lmGetScreenOffsets(doc.get(), at, -2, &room);
    if (left) {
      *left = room.left;
    }
    if (right) {
      *right = room.right;
    }
  }
}

int32_t lmParMaxWidth(lm_ref ref, int32_t offset) {
  DocumentLock doc(ref);
  rectangle bounds;
  lmShapeBounds(doc->page_area, &bounds);
  par_info* par = lmFindParStyle(doc.get(), lmFixOffset(doc.get(), offset));
  par_indents indents = par->indents;
  UnuseMemory(doc->par_list);
  int64_t width = int64_t{bounds.right} - bounds.left - indents.left_indent - indents.right_indent;
  if (indents.first_indent < 0) {
    width -= indents.first_indent;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

}  // extern "C"
