// The alternative texts of a subref: setting the text of one alternative
// (made when it does not exist yet) and making it current, and reading the
// text of one.
//
// Design notes:
//  1. An alternative's text replaces the old one whole: the subrefs nested
//     in the old text are disposed with it, and further blocks of it
//     (normally there is one) are dropped, so no placeholder list is left
//     naming subrefs whose characters are gone.
//  2. While the subref is entered its current text lives in the document:
//     it goes back into its alternative before another one is made current.
//  3. Whatever shows the subref is laid out again: the subref and its
//     ancestors, the entered levels, and the main text's line that holds the
//     outermost placeholder.
#include "richtext/objects/LorimSubrefLayout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "SubrefLayoutInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"

namespace npoveq::richtext::objects {

namespace {

/// Alternatives a subref may have: their index is a 16-bit value on file.
constexpr int32_t kMaxAlternatives = 0x7FFF;
constexpr int32_t kSentinelPast = 2;  // a run list's sentinel stands at text size + 2
constexpr int16_t kDisplayAll = 5;
constexpr uint16_t kCharBytes = 2;

/// Cuts a run list to its first run and the sentinel at at.
void CutRuns(memory_ref runs, int32_t at) {
  SetMemorySize(runs, 2);
  MemoryLock lock(runs);
  style_run* list = lock.As<style_run>();
  list[0].offset = 0;
  list[1].offset = at;
}

/// Lowers the uses of the runs of a list from first on, the sentinel not
/// counted.
void LoseRunUses(lorim_rec* doc, memory_ref runs, bool paragraphs, int32_t first) {
  const int32_t count = GetMemorySize(runs);
  for (int32_t i = first; i + 1 < count; ++i) {
    style_run run;
    GetMemoryRecord(runs, i, &run);
    AddRecordUses(doc, paragraphs, run.index, -1);
  }
}

/// Cuts a link list to its closing record at at.
void CutLinks(memory_ref links, int32_t at) {
  SetMemorySize(links, 1);
  MemoryLock lock(links);
  const int32_t range[2] = {at, at};
  std::copy_n(range, 2, lock.As<int32_t>());
}

/// Replaces the alternative's text (design note 1).
void ReplaceText(lorim_rec* doc, subref_rec* alternative, const uint16_t* text, int32_t n, int16_t sheetId) {
  std::vector<text_block> blocks = BlocksOf(alternative->text_blocks);
  for (text_block& block : blocks) {
    lmDeleteSubRefs(&block, 0, block.end - block.begin);
  }
  for (size_t i = 1; i < blocks.size(); ++i) {
    DisposeNonNilMemory(blocks[i].text);
    DisposeNonNilMemory(blocks[i].lines);
    DisposeNonNilMemory(blocks[i].subrefs);
  }
  SetMemorySize(alternative->text_blocks, 1);
  text_block first = blocks.front();
  if (!first.text) {
    first.text = MemoryAllocClearID(doc->globals->mem_globals, kCharBytes, 0, 16, alternative->mem_id);
  }
  SetMemorySize(first.text, n);
  {
    MemoryLock chars(first.text);
    std::copy_n(text, n, chars.As<uint16_t>());
  }
  first.begin = 0;
  first.end = n;
  {
    MemoryLock lock(alternative->text_blocks);
    *lock.As<text_block>() = first;
  }
  alternative->text_size = n;
  // The runs the cut takes away give back their uses; the first character
  // run's use goes too, as the new first run takes one below.
  LoseRunUses(doc, alternative->style_runs, /*paragraphs=*/false, 0);
  LoseRunUses(doc, alternative->par_runs, /*paragraphs=*/true, 1);
  CutRuns(alternative->style_runs, n + kSentinelPast);
  CutRuns(alternative->par_runs, n + kSentinelPast);
  style_run run;
  GetMemoryRecord(alternative->style_runs, 0, &run);
  int16_t sheet = 0;
  if (sheetId && lmLocateStyleSheet(doc, sheetId, &sheet)) {
    UnuseMemory(doc->style_list);
    run.index = static_cast<uint16_t>(sheet);
    MemoryLock lock(alternative->style_runs);
    lock.As<style_run>()->index = run.index;
  }
  alternative->insert_style = run.index;
  AddRecordUses(doc, /*paragraphs=*/false, run.index, 1);
  CutLinks(alternative->source_links, n + kSentinelPast);
  CutLinks(alternative->target_links, n + kSentinelPast);
  lmInvalSubBlocks(doc, alternative);
}

/// Marks the subref, its ancestors, the entered levels and the main line of
/// the outermost placeholder for layout again (design note 3).
void MarkForLayout(lorim_rec* doc, memory_ref subref) {
  memory_ref level = subref;
  for (int32_t depth = 0; level && depth < LM_MAX_SUBREF_DEPTH; ++depth) {
    SubrefLock lock(level);
    lmInvalSubBlocks(doc, &lock.current());
    level = lock.first().parent;
  }
  for (int32_t k = 1; k < EnteredDepth(doc); ++k) {
    auto* record = static_cast<subref_rec*>(UseMemoryRecord(doc->subref_states, k, 0, 1));
    lmInvalSubBlocks(doc, record);
    const memory_ref saved = record->saved_active;
    UnuseMemory(doc->subref_states);
    if (saved) {
      SubrefLock lock(saved);
      lmInvalSubBlocks(doc, &lock.current());
    }
  }
  const memory_ref outermost = Outermost(subref);
  const memory_ref state = lmGetSubrefState(doc, 1);
  struct Restore {
    lorim_rec* doc;
    memory_ref state;
    ~Restore() { lmRestoreSubRefs(doc, state); }
  } restore{doc, state};
  lmInvalCharLocs(doc);
  const int32_t home = lmSubrefHomePosition(doc, outermost);
  if (home < 0 || home >= doc->text_size) {
    return;
  }
  uint16_t index = 0;
  text_block* block = lmFindTextBlock(doc, home, &index, 0, 1);
  lmInvalTextBlock(doc, block, home, 1);
  block->flags |= LM_BLOCK_REBUILD;
  UnuseMemory(doc->text_blocks);
}

}  // namespace

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

void lmSetSubRefText(lm_ref ref, memory_ref subref, int32_t index, const uint16_t* text, int16_t length,
                     int16_t sheet_id, int16_t redraw) {
  if (!subref || index < 0 || index > kMaxAlternatives) {
    Log("subref: alternative " + std::to_string(index) + " is out of range; no text set");
    return;
  }
  MemoryLock docLock(ref);
  lorim_rec* doc = docLock.As<lorim_rec>();
  const bool active = doc->active_subref == subref;
  if (active) {
    // Design note 2.
    SubrefLock lock(subref);
    lmCopySubfields(doc, &lock.current(), 1);
  }
  const int32_t count = GetMemorySize(subref);
  if (index >= count) {
    AppendMemory(subref, index + 1 - count, 1);
    UnuseMemory(subref);
  }
  {
    SubrefLock lock(subref);
    if (!lock.records()[index].text_blocks) {
      lmAllocateAlternate(lock.records(), index);
    }
    lock.first().current_alt = index;
    if (text && length > 0) {
      ReplaceText(doc, &lock.records()[index], text, length, sheet_id);
    }
    if (active) {
      lmCopySubfields(doc, &lock.current(), 0);
    }
  }
  MarkForLayout(doc, subref);
  if (redraw) {
    lmUpdateText(doc, nullptr, 0, -1, doc->active_subref, 0, nullptr, kDisplayAll, 1);
  }
}

memory_ref lmGetSubRefText(void*, memory_ref subref, int32_t index) {
  if (!subref) {
    return 0;
  }
  SubrefLock lock(subref);
  if (index < 0) {
    index = lock.CurrentIndex();
  }
  if (index >= lock.count()) {
    return 0;
  }
  const memory_ref blocks = lock.records()[index].text_blocks;
  if (!blocks || GetMemorySize(blocks) == 0) {
    return 0;
  }
  text_block first;
  GetMemoryRecord(blocks, 0, &first);
  return first.text;
}

}  // extern "C"
