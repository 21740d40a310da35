// Style runs and style walks: finding the run at an offset, walking the
// character and paragraph runs with their records, changing and gathering
// runs with use counts, and restoring the run invariants.
//
// Invariants of a run list (restored by lmFixAllStyleRuns):
//  1. the first run begins at 0 and offsets strictly increase;
//  2. neighbouring runs carry different indexes;
//  3. a sentinel ends the list at the text size + 2 with the last run's index.
#include <algorithm>
#include <tuple>
#include <vector>

#include "DocumentInt.h"
#include "QueryText.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

using Runs = std::vector<style_run>;

// A run index that names no record: AddUses ignores it, so MoveUse from it only adds one use to
// the target when a new run is inserted, and lmDescrementRunItems leaves such runs alone.
constexpr uint16_t kNoRecord = 0xFFFF;

// Copies the run list, sentinel included, into a vector sized by the record count; an empty list
// gives an empty vector without locking.
Runs LoadRuns(memory_ref ref) {
  Runs runs(static_cast<size_t>(GetMemorySize(ref)));
  if (!runs.empty()) {
    MemoryLock lock(ref);
    std::copy_n(lock.As<style_run>(), runs.size(), runs.begin());
  }
  return runs;
}

// Resizes the list to the vector first, so runs inserted or erased in the vector carry through to
// the stored list.
void StoreRuns(memory_ref ref, const Runs& runs) {
  SetMemorySize(ref, static_cast<int32_t>(runs.size()));
  if (!runs.empty()) {
    MemoryLock lock(ref);
    std::copy(runs.begin(), runs.end(), lock.As<style_run>());
  }
}

/// The run holding the offset: the last real run whose offset is not above it.
size_t HoldingRun(const Runs& runs, int32_t offset) {
  // Starts at 0 and never reaches the last record, the sentinel, so offsets past it still map to
  // the last real run. Example: offsets {0, 5, 9, 22}; offset 7 gives 1, offset 30 gives 2. The
  // scan stops at the first run above the offset, so it relies on rising offsets.
  size_t found = 0;
  for (size_t i = 1; i + 1 < runs.size() && runs[i].offset <= offset; ++i) {
    found = i;
  }
  return found;
}

// A pass carrying a paragraph or tab record works on paragraph runs and par_list use counts;
// lmFixAllStyleRuns also uses it to decide whether to repair the paragraph side.
bool IsParagraphPass(const run_walk_rec* pass) { return pass->par || pass->tabs; }

/// Adds delta uses to a record (and to a style's small-caps companion).
void AddUses(lorim_rec* doc, bool paragraphs, uint16_t index, int32_t delta) {
  // Indexes outside the list are skipped silently. The companion gains uses only when small caps
  // is set and small_caps_index is above 0, in range and not the record itself.
  if (index == kNoRecord) {
    return;
  }
  if (paragraphs) {
    if (index >= GetMemorySize(doc->par_list)) {
      return;
    }
    MemoryLock lock(doc->par_list);
    lock.As<par_info>()[index].use_count += delta;
    return;
  }
  int32_t count = GetMemorySize(doc->style_list);
  if (index >= count) {
    return;
  }
  MemoryLock lock(doc->style_list);
  style_info& style = lock.As<style_info>()[index];
  style.use_count += delta;
  if (style.styles[LM_STYLE_SMALL_CAPS] && style.small_caps_index > 0 && style.small_caps_index < count &&
      style.small_caps_index != index) {
    lock.As<style_info>()[style.small_caps_index].use_count += delta;
  }
}

// One use leaves from and goes to to; equal indexes leave both counts as they are.
void MoveUse(lorim_rec* doc, bool paragraphs, uint16_t from, uint16_t to) {
  if (from == to) {
    return;
  }
  AddUses(doc, paragraphs, from, -1);
  AddUses(doc, paragraphs, to, 1);
}

// An empty changed range (begin equal to end) is replaced outright; otherwise the two ranges are
// joined. Example: {10, 20} then {5, 12} gives {5, 20}.
void NoteChange(run_walk_rec* pass, int32_t begin, int32_t end) {
  if (pass->changed_begin == pass->changed_end) {
    pass->changed_begin = begin;
    pass->changed_end = end;
    return;
  }
  pass->changed_begin = std::min(pass->changed_begin, begin);
  pass->changed_end = std::max(pass->changed_end, end);
}

/// The highlighted part of the current run, so that drawing can pick the
/// text colour against the highlight; nonzero when there is one.
int16_t LoadHilite(style_walk* walk) {
  // The range offered to the callback runs from the walk's offset to the next run's start; the
  // callback narrows it or rejects it.
  lorim_rec* doc = walk->hilite_doc;
  auto hilite = InstalledDisplayMachine().getHiliteOffsets;
  if (!doc || !hilite) {
    // Without the drawing layer nothing is drawn highlighted.
    walk->hilite_range = select_pair{0, 0};
    return 0;
  }
  walk->hilite_range = select_pair{walk->offset, walk->next_style_run->offset};
  if (!hilite(doc, &walk->hilite_range, nullptr, nullptr)) {
    walk->hilite_range = select_pair{0, 0};
    return 0;
  }
  const SelectionServices& services = InstalledSelectionServices();
  const int32_t color = services.hiliteColor ? services.hiliteColor(doc) : 0;
  if (services.colorIntensity) {
    walk->hilite_intensity = services.colorIntensity(color);
  } else {
    // Without an intensity service, the mean of the three low bytes. Example: 0x00FF8000 gives
    // (0x00 + 0x80 + 0xFF) / 3 = 127.
    walk->hilite_intensity = ((color & 0xFF) + ((color >> 8) & 0xFF) + ((color >> 16) & 0xFF)) / 3;
  }
  return 1;
}

/// The link of the list the walk stands in (start <= offset < end), or null.
const lm_hyperlink* HoldingLink(const void* current, int32_t offset) {
  // The end is exclusive: a link over {5, 9} holds offsets 5 to 8.
  const auto* link = static_cast<const lm_hyperlink*>(current);
  return link && link->start <= offset && offset < link->end ? link : nullptr;
}

/// The style sheet of the link the walk stands in: the source link's, else
/// (when the document shows them) the target link's; 0 outside links.
int16_t LinkSheet(const style_walk* walk) {
  // A source link wins over a target link; 0 leaves the run's own sheet in place.
  if (const lm_hyperlink* source = HoldingLink(walk->cur_source_link, walk->offset)) {
    return source->current_style;
  }
  if (walk->doc_flags & LM_ATTR2_SHOW_TARGETS) {
    if (const lm_hyperlink* target = HoldingLink(walk->cur_target_link, walk->offset)) {
      return target->current_style;
    }
  }
  return 0;
}

/// Steps the walk's current link of one list to the first record ending
/// after the offset, from the list's first record when the offset has left
/// the current one; never past the list's last record.
void StepLink(memory_ref list, void* first, void** current, int32_t offset) {
  // A null current link means the list had no link when the walk was prepared, so there is nothing
  // to step.
  auto* link = static_cast<lm_hyperlink*>(*current);
  if (!link || (link->start <= offset && offset < link->end)) {
    return;
  }
  auto* base = static_cast<lm_hyperlink*>(first);
  const int32_t count = GetMemorySize(list);
  // An empty list has no record to step to.
  if (count < 1) {
    return;
  }
  // Links of one list never overlap and are kept in order, so their ends
  // rise: a search, not a scan from the first link at every step.
  *current = std::partition_point(base, base + count - 1,
                                  [offset](const lm_hyperlink& each) { return offset >= each.end; });
}

// An index past the list is reset to 0 in the run itself. A font index of -1, or one outside
// font_list, falls back to font 0. cur_font is reloaded only when the index changes.
int16_t LoadWalk(style_walk* walk) {
  lorim_rec* doc = walk->hilite_doc;
  style_run* run = walk->cur_style_run;
  if (run->index >= walk->num_styles) {
    run->index = 0;
  }
  walk->cur_style = &walk->style_base[run->index];
  if (walk->par_base) {
    style_run* par = walk->cur_par_run;
    if (par->index >= walk->num_pars) {
      par->index = 0;
    }
    walk->cur_par = &walk->par_base[par->index];
  }
  int32_t font = walk->cur_style->font_index == -1 ? 0 : walk->cur_style->font_index;
  if (font < 0 || font >= GetMemorySize(doc->font_list)) {
    font = 0;
  }
  if (font != walk->cur_font_index) {
    walk->cur_font_index = font;
    walk->cur_font = &walk->font_base[font];
  }
  walk->cur_sheet = walk->cur_style->styles[LM_STYLE_SHEET_REF];
  if (int16_t sheet = doc ? LinkSheet(walk) : 0) {
    // The text of a link is measured and drawn in the link's style sheet
    // laid over its own style; the link's colours and lines, never its
    // font, which stays the run's.
    walk->cur_sheet = sheet;
    SuperImposeSheet(doc, walk->cur_style, &walk->work_style, nullptr, sheet, /*keepFont=*/true);
    // cur_style now points at work_style, not into style_base, until the next load.
    walk->cur_style = &walk->work_style;
  }
  return LoadHilite(walk);
}

/// The sentinel ends the list at the text size + 2, however the text size
/// changed since the last walk.
void KeepSentinel(const lorim_rec* doc, memory_ref ref) {
  // Lists with fewer than two records have no sentinel and are left as they are. Example: a text
  // size of 20 puts the sentinel at 22.
  int32_t count = 0;
  auto* runs = static_cast<style_run*>(RecordsNow(ref, &count));
  if (count >= 2) {
    runs[count - 1].offset = doc->text_size + 2;
  }
}

// The sentinel is recognised by the address of its offset, captured in lmPrepareStyleWalk, so a
// real run with the same offset is never taken for it.
bool AtSentinel(const style_run* run, const int32_t* sentinelOffset) {
  return &run->offset == sentinelOffset;
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// The list stays in use after the call, and the caller must UnuseMemory it. An offset below the
// first run gives index 0. Example: offsets {0, 5, 9, 22} with offset 5 gives index 1.
style_run* lmFindRunFromRef(memory_ref runs, int32_t offset, int32_t* index) {
  int32_t count = 0;
  auto* base = static_cast<style_run*>(UseMemoryCounted(runs, &count));
  int32_t i = 0;
  if (offset != 0) {
    // Runs are kept in offset order: the last run starting at or before
    // the offset.
    const style_run* after = std::upper_bound(
        base, base + count, offset, [](int32_t at, const style_run& run) { return at < run.offset; });
    i = std::max(0, static_cast<int32_t>(after - base) - 1);
  }
  if (index) {
    *index = i;
  }
  return base + i;
}

// The sentinel is refreshed first, so a search past an old text size stops at the current end.
style_run* lmFindStyleRun(lorim_rec* doc, int32_t offset, int32_t* index) {
  KeepSentinel(doc, doc->style_runs);
  return lmFindRunFromRef(doc->style_runs, offset, index);
}

style_run* lmFindParStyleRun(lorim_rec* doc, int32_t offset, int32_t* index) {
  KeepSentinel(doc, doc->par_runs);
  return lmFindRunFromRef(doc->par_runs, offset, index);
}

// The run list is released, but the style list stays in use for the returned pointer. An index
// past the list falls back to record 0.
style_info* lmFindTextStyle(lorim_rec* doc, int32_t offset) {
  uint16_t index = lmFindStyleRun(doc, offset, nullptr)->index;
  UnuseMemory(doc->style_runs);
  if (index >= GetMemorySize(doc->style_list)) {
    index = 0;
  }
  return static_cast<style_info*>(UseMemory(doc->style_list)) + index;
}

int16_t lmPrepareStyleWalk(lorim_rec* doc, int32_t offset, style_walk* walk, int16_t walk_paragraphs) {
  // A null walk releases what a prior prepare put in use. style_runs is released twice, and
  // par_runs a second time when paragraphs were walked, matching the two uses each got; pass the
  // same walk_paragraphs.
  if (!walk) {
    UnuseMemory(doc->style_list);
    UnuseMemory(doc->font_list);
    UnuseMemory(doc->style_runs);
    UnuseMemory(doc->source_links);
    UnuseMemory(doc->target_links);
    if (walk_paragraphs) {
      UnuseMemory(doc->par_list);
      UnuseMemory(doc->par_runs);
    }
    UnuseMemory(doc->self);
    UnuseMemory(doc->style_runs);
    UnuseMemory(doc->par_runs);
    return 0;
  }
  walk->doc_flags = doc->attributes2;
  walk->hilite_doc = doc;
  UseMemory(doc->self);
  offset = std::clamp(offset, 0, doc->text_size);
  walk->cur_style_run = lmFindStyleRun(doc, offset, nullptr);
  walk->next_style_run = walk->cur_style_run + 1;
  walk->style_base = static_cast<style_info*>(UseMemory(doc->style_list));
  walk->font_base = static_cast<font_info*>(UseMemory(doc->font_list));
  walk->offset = offset;
  // -3 is never a valid font index, so the first LoadWalk always sets cur_font.
  walk->cur_font_index = -3;
  walk->text_size = doc->text_size;
  for (auto [list, first, current] :
       {std::tuple{doc->source_links, &walk->source_links, &walk->cur_source_link},
        std::tuple{doc->target_links, &walk->target_links, &walk->cur_target_link}}) {
    // The list's first record is recovered from the found link minus its index, and StepLink
    // searches from it.
    int32_t index = 0;
    lm_hyperlink* link = lmFindHypertextRun(list, offset, &index);
    *current = link;
    *first = link ? link - index : nullptr;
  }
  if (walk_paragraphs) {
    walk->cur_par_run = lmFindParStyleRun(doc, offset, nullptr);
    walk->next_par_run = walk->cur_par_run + 1;
    walk->par_base = static_cast<par_info*>(UseMemory(doc->par_list));
  } else {
    walk->par_base = nullptr;
    walk->cur_par = nullptr;
  }
  walk->globals = doc->globals;
  walk->num_styles = GetMemorySize(doc->style_list);
  walk->num_pars = GetMemorySize(doc->par_list);
  walk->style_runs_ref = doc->style_runs;
  walk->par_runs_ref = doc->par_runs;
  int32_t styleRunCount = 0;
  int32_t parRunCount = 0;
  auto* styleRuns = static_cast<style_run*>(UseMemoryCounted(doc->style_runs, &styleRunCount));
  auto* parRuns = static_cast<style_run*>(UseMemoryCounted(doc->par_runs, &parRunCount));
  // These point into the run lists just put in use, so the walk's sentinel checks and the text
  // size + 2 written here stay live until release.
  walk->last_style_offset = &styleRuns[styleRunCount - 1].offset;
  walk->last_par_offset = &parRuns[parRunCount - 1].offset;
  *walk->last_style_offset = doc->text_size + 2;
  *walk->last_par_offset = doc->text_size + 2;
  return LoadWalk(walk);
}

int16_t lmWalkStyle(style_walk* walk, int32_t delta) {
  const int32_t before = walk->offset;
  // A negative delta stops at offset 0. The forward loop never makes the sentinel current, and the
  // backward loop stops at the run starting at 0.
  walk->offset = std::max(0, walk->offset + delta);
  bool changed = false;
  while (walk->offset >= walk->next_style_run->offset &&
         !AtSentinel(walk->next_style_run, walk->last_style_offset)) {
    ++walk->cur_style_run;
    ++walk->next_style_run;
    changed = true;
  }
  while (walk->offset < walk->cur_style_run->offset && walk->cur_style_run->offset > 0) {
    --walk->cur_style_run;
    --walk->next_style_run;
    changed = true;
  }
  if (lorim_rec* doc = walk->hilite_doc) {
    // Entering, leaving or passing from one link to the next changes what
    // the walk reports.
    const lm_hyperlink* source = HoldingLink(walk->cur_source_link, before);
    const lm_hyperlink* target = HoldingLink(walk->cur_target_link, before);
    StepLink(doc->source_links, walk->source_links, &walk->cur_source_link, walk->offset);
    StepLink(doc->target_links, walk->target_links, &walk->cur_target_link, walk->offset);
    if (source != HoldingLink(walk->cur_source_link, walk->offset) ||
        target != HoldingLink(walk->cur_target_link, walk->offset)) {
      changed = true;
    }
  }
  if (walk->par_base) {
    while (walk->offset >= walk->next_par_run->offset &&
           !AtSentinel(walk->next_par_run, walk->last_par_offset)) {
      ++walk->cur_par_run;
      ++walk->next_par_run;
      changed = true;
    }
    while (walk->offset < walk->cur_par_run->offset && walk->cur_par_run->offset > 0) {
      --walk->cur_par_run;
      --walk->next_par_run;
      changed = true;
    }
  }
  // 0 means the loaded records still describe the new offset; only a change reloads them.
  if (!changed) {
    return 0;
  }
  LoadWalk(walk);
  return 1;
}

int16_t lmWalkNextStyle(style_walk* walk) {
  // A next run past the text size is the sentinel: there is no further run.
  if (walk->next_style_run->offset > walk->text_size) {
    return 0;
  }
  lmSetWalkStyle(walk, walk->next_style_run->offset);
  return 1;
}

int16_t lmWalkPreviousStyle(style_walk* walk) {
  if (walk->cur_style_run->offset == 0) {
    return 0;
  }
  // Moves to the last character of the previous run; a move that does not happen returns 0.
  return lmSetWalkStyle(walk, walk->cur_style_run->offset - 1);
}

int16_t lmSetWalkStyle(style_walk* walk, int32_t offset) {
  offset = std::clamp(offset, 0, walk->text_size);
  // After clamping, a walk already at the offset is not reloaded.
  if (offset == walk->offset) {
    return 0;
  }
  return lmWalkStyle(walk, offset - walk->offset);
}

void lmChangeStyleRun(memory_ref ref, run_walk_rec* pass, lm_change_run_proc change, int32_t begin,
                      int32_t end) {
  lorim_rec* doc = pass->doc;
  bool paragraphs = IsParagraphPass(pass);
  KeepSentinel(doc, ref);
  Runs runs = LoadRuns(ref);
  if (runs.size() < 2) {
    return;  // no sentinel: nothing to change
  }
  // Taken before any edit: the record of the text after end, used for the run split there.
  // Example: runs {0:A, 10:B, 22}, text size 20, change [3, 7) to C. atEnd is A, a run {3:C} is
  // inserted, then {7:A}, giving {0:A, 3:C, 7:A, 10:B, 22}; C and A each gain a use.
  uint16_t atEnd = runs[HoldingRun(runs, end)].index;
  size_t r = HoldingRun(runs, begin);
  pass->max_offset = std::max(pass->max_offset, runs[r].offset);
  style_run copy = runs[r];
  uint16_t index = change(pass, &copy);
  // With empty text, or an insertion point at the text's end on a run starting there, only the
  // holding run's record changes and no run is split.
  if (doc->text_size == 0 || (begin == end && end == runs[r].offset && runs[r].offset == doc->text_size)) {
    MoveUse(doc, paragraphs, runs[r].index, index);
    if (runs[r].index != index) {
      NoteChange(pass, begin, end);
    }
    runs[r].index = index;
    StoreRuns(ref, runs);
    return;
  }
  // A run starting at begin is retargeted; otherwise a new run is inserted at begin, and r moves
  // onto it.
  if (index != runs[r].index) {
    if (runs[r].offset == begin) {
      MoveUse(doc, paragraphs, runs[r].index, index);
      runs[r].index = index;
    } else {
      MoveUse(doc, paragraphs, kNoRecord, index);
      runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(r) + 1, style_run{begin, index, 0});
      ++r;
    }
    NoteChange(pass, begin, end);
  }
  // Each further run starting before end is offered to change. Equal neighbours this may leave are
  // removed later by lmFixAllStyleRuns.
  for (size_t k = r + 1; k + 1 < runs.size() && runs[k].offset < end; ++k) {
    pass->max_offset = std::max(pass->max_offset, runs[k].offset);
    copy = runs[k];
    uint16_t next = change(pass, &copy);
    if (next != runs[k].index) {
      MoveUse(doc, paragraphs, runs[k].index, next);
      runs[k].index = next;
      NoteChange(pass, runs[k].offset, end);
    }
  }
  bool endRun =
      std::any_of(runs.begin(), runs.end() - 1, [&](const style_run& run) { return run.offset == end; });
  // Without a run already starting at end, one is inserted there with atEnd, so the text after the
  // range keeps its record; an end at the sentinel needs none.
  if (!endRun && end < runs.back().offset) {
    size_t at = HoldingRun(runs, end);
    MoveUse(doc, paragraphs, kNoRecord, atEnd);
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at) + 1, style_run{end, atEnd, 0});
  }
  StoreRuns(ref, runs);
}

void lmReturnStyleInfo(memory_ref ref, run_walk_rec* pass, lm_gather_run_proc gather, int32_t begin,
                       int32_t end) {
  int32_t index = 0;
  style_run* run = lmFindRunFromRef(ref, begin, &index);
  int32_t count = GetMemorySize(ref);
  int16_t number = 0;
  // gather is called at least once, even for an empty range. number counts the runs given, and the
  // loop stops before the sentinel.
  do {
    pass->max_offset = std::max(pass->max_offset, run->offset);
    gather(pass, run, number++);
    ++run;
    ++index;
  } while (index + 1 < count && run->offset < end);
  // Balances the use taken by lmFindRunFromRef.
  UnuseMemory(ref);
}

// Returns the position of the first run that breaks the order or neighbour rules or lies at or
// past the sentinel's offset, with its record in index; 0 means none. The first run and the
// sentinel are never reported.
int32_t find_bad_style(int32_t text_size, memory_ref ref, int16_t* index) {
  Runs runs = LoadRuns(ref);
  if (text_size == 0) {
    // With empty text, any run between the first and the sentinel is bad.
    if (runs.size() > 2) {
      *index = static_cast<int16_t>(runs[1].index);
      return 1;
    }
    return 0;
  }
  for (size_t i = 1; i + 1 < runs.size(); ++i) {
    if (runs[i].offset <= runs[i - 1].offset || runs[i].index == runs[i - 1].index ||
        runs[i].offset >= text_size + 2) {
      *index = static_cast<int16_t>(runs[i].index);
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

void lmDescrementRunItems(memory_ref ref, int16_t removed, int16_t new_size) {
  Runs runs = LoadRuns(ref);
  for (style_run& run : runs) {
    if (run.index == kNoRecord) {
      continue;
    }
    // Indexes above the removed one move down one place. Example: removed 2 turns 3 into 2 and
    // leaves 1 and 2 as they are. Indexes left at or past new_size are clamped to the last record.
    if (run.index > static_cast<uint16_t>(removed)) {
      --run.index;
    } else if (run.index >= static_cast<uint16_t>(new_size)) {
      run.index = static_cast<uint16_t>(new_size - 1);
    }
  }
  StoreRuns(ref, runs);
}

void lmFixAllStyleRuns(lorim_rec* doc, run_walk_rec* pass) {
  auto removeBad = [&](memory_ref ref, bool paragraphs) {
    int16_t index = 0;
    // Deletes the first bad run and drops one use of its record, again until none is found.
    while (int32_t position = find_bad_style(doc->text_size, ref, &index)) {
      DeleteMemory(ref, position, 1);
      AddUses(doc, paragraphs, static_cast<uint16_t>(index), -1);
    }
  };
  bool keepUnused = doc->attributes2 & 0x1000;
  KeepSentinel(doc, doc->style_runs);
  KeepSentinel(doc, doc->par_runs);
  if (pass->style) {
    removeBad(doc->style_runs, /*paragraphs=*/false);
    Runs runs = LoadRuns(doc->style_runs);
    // Trailing runs starting at or past the text size, other than a run at 0, are dropped with a
    // use each. Example: text size 20 and {0:A, 20:B, 22:B} become {0:A, 22:A}.
    for (;;) {
      if (runs.size() < 2) {
        // A list with fewer than two runs gets sentinels at text size + 2; the front run's offset
        // is then set to 0.
        while (runs.size() < 2) {
          runs.push_back(style_run{doc->text_size + 2, runs.empty() ? uint16_t{0} : runs.back().index, 0});
        }
        break;
      }
      const style_run& last = runs[runs.size() - 2];
      if (last.offset == 0 || last.offset < doc->text_size) {
        break;
      }
      AddUses(doc, /*paragraphs=*/false, last.index, -1);
      runs.erase(runs.end() - 2);
    }
    // The sentinel always carries the last real run's record, and the first run always begins at
    // 0.
    runs.back().index = runs[runs.size() - 2].index;
    runs.front().offset = 0;
    StoreRuns(doc->style_runs, runs);
    // Unless the attribute keeps them, records with no uses get their delete proc and are marked
    // -1. This makes them free slots for StoreStyle and skipped by every search. Records already
    // at -1 are passed over.
    if (!keepUnused) {
      MemoryLock lock(doc->style_list);
      for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
        style_info& style = lock.As<style_info>()[i];
        if (style.use_count != 0) {
          continue;
        }
        if (auto proc = StyleProc<LM_STYLE_DELETE>(style.procs)) {
          proc(doc, doc->globals, 10, doc->style_list, &style);
        }
        style.use_count = -1;
      }
    }
    ForceMinimumMemorySize(doc->style_list);
  }
  if (IsParagraphPass(pass)) {
    removeBad(doc->par_runs, /*paragraphs=*/true);
    Runs runs = LoadRuns(doc->par_runs);
    if (!runs.empty()) {
      runs.front().offset = 0;
    }
    // A paragraph run starting exactly at the text's end is dropped, unless that attribute bit is
    // set.
    if (doc->text_size && !(doc->attributes & 0x1000000) && runs.size() > 2 &&
        runs[runs.size() - 2].offset == doc->text_size) {
      AddUses(doc, /*paragraphs=*/true, runs[runs.size() - 2].index, -1);
      runs.erase(runs.end() - 2);
    }
    StoreRuns(doc->par_runs, runs);
    if (!keepUnused) {
      MemoryLock lock(doc->par_list);
      for (int32_t i = 0; i < GetMemorySize(doc->par_list); ++i) {
        par_info& par = lock.As<par_info>()[i];
        if (par.use_count == 0) {
          par.use_count = -1;
        }
      }
    }
    ForceMinimumMemorySize(doc->par_list);
  }
}

void lmCleanupStyleRuns(lorim_rec* doc, int16_t character_runs, int16_t paragraph_runs) {
  // The zeroed records only select, by being non-null, which run lists lmFixAllStyleRuns repairs;
  // what the pass records is discarded.
  style_info styleMark{};
  par_info parMark{};
  run_walk_rec pass{};
  pass.doc = doc;
  pass.style = character_runs ? &styleMark : nullptr;
  pass.par = paragraph_runs ? &parMark : nullptr;
  lmFixAllStyleRuns(doc, &pass);
}

void lmFinishStyleUpdate(lorim_rec* doc, run_walk_rec* pass, memory_ref range_runs, int16_t redraw,
                         int16_t draw_mode) {
  // range_runs is disposed of before the repair, so a non-null one is disposed of even when
  // nothing changed.
  if (range_runs) {
    DisposeMemory(range_runs);
  }
  lmFixAllStyleRuns(doc, pass);
  // Bit 0x400 is set on a change and never cleared here, so once set, later calls redraw even
  // without a change.
  if (!pass->changed && !(doc->attributes & 0x400)) {
    return;
  }
  if (redraw) {
    InvalSelect(doc, pass->changed_begin, pass->changed_end);
  }
  if (pass->changed) {
    doc->attributes |= 0x400;
    ++doc->change_ctr;
  }
  if (draw_mode) {
    // A draw mode of 1 is passed on as 5; any other nonzero mode is passed unchanged.
    Redraw(doc, draw_mode == 1 ? 5 : draw_mode);
  }
}

}  // extern "C"
