// The raw deletion: characters leave the one block that holds the begin
// offset; the runs that began inside the deleted text go, the styles at
// its end are put back at its begin, paragraph runs that no longer start
// a paragraph are dropped, and a block emptied or cut to its end is merged
// away by the block repair.
#include <algorithm>
#include <vector>

#include "DocumentInt.h"
#include "EditInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefLayoutSeam.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {

namespace {

void LoseStyleUse(lorim_rec* doc, uint16_t index) {
  int32_t count = GetMemorySize(doc->style_list);
  if (index >= count) {
    return;
  }
  MemoryLock lock(doc->style_list);
  style_info& style = lock.As<style_info>()[index];
  --style.use_count;
  if (style.styles[LM_STYLE_SMALL_CAPS] && style.small_caps_index > 0 && style.small_caps_index < count &&
      style.small_caps_index != index) {
    --lock.As<style_info>()[style.small_caps_index].use_count;
  }
}

void LoseParUse(lorim_rec* doc, uint16_t index) {
  if (index >= GetMemorySize(doc->par_list)) {
    return;
  }
  MemoryLock lock(doc->par_list);
  --lock.As<par_info>()[index].use_count;
}

/// Removes the runs (never the first nor the sentinel) that the predicate
/// picks, given each run's offset and the offset of the run after it.
template <typename Pick, typename Lose>
void RemoveRuns(memory_ref list, Pick pick, Lose lose) {
  int32_t count = GetMemorySize(list);
  if (count <= 2) {
    return;
  }
  std::vector<style_run> runs(static_cast<size_t>(count));
  {
    MemoryLock lock(list);
    std::copy_n(lock.As<style_run>(), count, runs.begin());
  }
  std::vector<style_run> kept;
  kept.reserve(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    bool removable = i > 0 && i + 1 < runs.size() && runs[i].offset != 0;
    if (removable && pick(runs[i].offset, runs[i + 1].offset)) {
      lose(runs[i].index);
      continue;
    }
    kept.push_back(runs[i]);
  }
  if (kept.size() == runs.size()) {
    return;
  }
  SetMemorySize(list, static_cast<int32_t>(kept.size()));
  MemoryLock lock(list);
  std::copy(kept.begin(), kept.end(), lock.As<style_run>());
}

/// Drops the paragraph runs after a deletion that no longer begin a
/// paragraph, as the paragraph-boundary hook sees it.
void CheckParagraphRuns(lorim_rec* doc, int32_t begin, int32_t end) {
  int32_t limit = std::min(end + 1, doc->text_size);
  int32_t i = 0;
  lmFindParStyleRun(doc, std::max(begin - 1, 0), &i);
  UnuseMemory(doc->par_runs);
  while (i + 1 < GetMemorySize(doc->par_runs)) {
    style_run run;
    GetMemoryRecord(doc->par_runs, i, &run);
    if (run.offset >= limit) {
      break;
    }
    if (run.offset == 0) {
      ++i;
      continue;
    }
    int32_t paragraphBegin = run.offset;
    lmFindPar(doc->self, run.offset, &paragraphBegin, nullptr);
    if (paragraphBegin != run.offset) {
      DeleteMemory(doc->par_runs, i, 1);
      LoseParUse(doc, run.index);
      continue;  // the next run now has this index
    }
    ++i;
  }
}

/// What both cases of a deletion do once the characters are gone.
void RestoreStylesAfter(lorim_rec* doc, int32_t begin, int32_t end, uint16_t endStyle, uint16_t endPar) {
  lmSetPadStyles(doc, endStyle, endPar, begin);
  lmCleanupStyleRuns(doc, 1, 0);
  CheckParagraphRuns(doc, begin, end);
  if (begin == doc->text_size) {
    lmSetTerminatorFlag(doc);
  }
  lmCleanupStyleRuns(doc, 0, 1);
}

/// The joined paragraph takes the first one's format: where it goes on
/// into later blocks, their lines of it are measured again too (the block
/// rebuild there would otherwise stop on them with their old layout).
void InvalidateJoinedParagraph(lorim_rec* doc, int32_t blockIndex, int32_t begin) {
  int32_t paragraphBegin = begin;
  int32_t paragraphEnd = begin;
  lmFindPar(doc->self, begin, &paragraphBegin, &paragraphEnd);
  const int32_t blocks = GetMemorySize(doc->text_blocks);
  MemoryLock lock(doc->text_blocks);
  text_block* list = lock.As<text_block>();
  for (int32_t j = blockIndex + 1; j < blocks && list[j].begin < paragraphEnd; ++j) {
    lmInvalTextBlock(doc, &list[j], list[j].begin, std::min(paragraphEnd, list[j].end) - list[j].begin);
  }
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmDeleteRawData(lorim_rec* doc, int32_t begin, int32_t* end, paginate_info* info) {
  begin = std::clamp(begin, 0, doc->text_size);
  uint16_t index = 0;
  text_block* block = lmFindTextBlock(doc, begin, &index, 0, 1);
  BlockListLock listLock(doc->text_blocks);
  *end = std::min(*end, block->end);
  int32_t count = *end - begin;
  if (count <= 0 || begin < block->begin) {
    *end = std::max(*end, begin);
    return begin;
  }
  if (!block->text) {
    listLock.Release();
    lmFailure(lmmGlobals(doc), -1, begin);
    return begin;
  }
  block->text_flags |= LM_TEXT_CHANGED;
  const int32_t stop = *end;
  const int32_t relative = begin - block->begin;

  select_pair paragraph{begin, begin};
  lmFindPar(doc->self, begin, &paragraph.begin, &paragraph.end);
  uint16_t paragraphEnd = doc->globals->ctl_chars[0];
  bool wholeParagraphs =
      paragraph.begin == begin && (CharAt(doc, stop - 1) == paragraphEnd || stop == paragraph.end);

  int32_t result = lmInvalTextBlock(doc, block, stop, -count);
  lmCallTextHook(doc, 0, 13, begin, count, 1, 0, 0, 0);
  uint16_t endStyle = 0;
  uint16_t endPar = 0;
  lmGetPadStyles(doc, stop, &endStyle, &endPar, 1);
  uint16_t beginStyle = 0;
  lmGetPadStyles(doc, begin, &beginStyle, nullptr, 0);
  SetInsertionStyle(doc, beginStyle);
  doc->attributes |= kAttrDeleted;

  RemoveRuns(
      doc->style_runs, [&](int32_t at, int32_t) { return at >= begin && at < stop; },
      [&](uint16_t style) { LoseStyleUse(doc, style); });
  RemoveRuns(
      doc->par_runs,
      [&](int32_t at, int32_t next) {
        return wholeParagraphs ? at >= begin && next <= stop : at > begin && at <= stop;
      },
      [&](uint16_t par) { LoseParUse(doc, par); });
  if (int32_t exclusions = doc->par_exclusions ? GetMemorySize(doc->par_exclusions) : 0) {
    for (int32_t i = exclusions - 1; i >= 0; --i) {
      style_run run;
      GetMemoryRecord(doc->par_exclusions, i, &run);
      if (run.offset >= begin && run.offset < stop) {
        DeleteMemory(doc->par_exclusions, i, 1);
      }
    }
  }
  DeleteSubrefs(block, relative, count);
  bool joinsParagraphs = false;
  {
    MemoryLock text(block->text);
    const uint16_t* deleted = text.As<uint16_t>() + relative;
    joinsParagraphs = std::find(deleted, deleted + count, paragraphEnd) != deleted + count;
  }
  DeleteMemory(block->text, relative, count);
  doc->text_size -= count;

  const int32_t oldLength = block->end - block->begin;
  const int32_t blocks = GetMemorySize(doc->text_blocks);
  const bool lastBlock = index + 1 >= blocks;
  const bool toBlockEnd = stop == block->end && !lastBlock;
  if (blocks > 1 && (count == oldLength || toBlockEnd)) {
    if (toBlockEnd && count != oldLength) {
      block->flags |= LM_BLOCK_MERGE_NEXT;
    }
    AdvanceOffsets(doc, index, begin, -count);
    RestoreStylesAfter(doc, begin, stop, endStyle, endPar);
    block->flags =
        static_cast<uint16_t>((block->flags | LM_BLOCK_REBUILD | LM_BLOCK_NEW) & ~LM_BLOCK_LAID_OUT);
    InvalActiveSubset(doc);
    int32_t blockBegin = block->begin;
    listLock.Release();
    lmFixBadBlocks(doc);
    if (info) {
      *info = paginate_info{};
      info->last = doc->text_size;
      info->lines = -1;
    }
    InvalidateNestedEdit(doc);
    lmSetupInsertStyle(doc);
    return blockBegin;
  }

  lmDeleteTextMeasure(doc, block, relative, count);
  AdvanceOffsets(doc, index, begin, -count);
  RestoreStylesAfter(doc, begin, stop, endStyle, endPar);
  ShiftLineStarts(doc, block, relative, -count);
  listLock.Release();
  if (joinsParagraphs) {
    InvalidateJoinedParagraph(doc, index, begin);
  }
  if (doc->active_subref) {
    // Inside a subref its text is laid out all the same, through the main
    // line that holds it; an info then tells about the main text, so the
    // result stays the subref's first changed offset.
    paginate_info own{};
    PaginateChange(doc, index, info ? info : &own);
  } else if (info) {
    PaginateChange(doc, index, info);
    result = info->first;
  }
  lmSetupInsertStyle(doc);
  return result;
}

}  // extern "C"
