// Scrap documents: copies of a selection with their styles, paragraph
// formats, fonts, style sheets, links and subrefs, and their paste into
// another document; lmCopyText for the bare characters.
//
// Design notes:
//  1. Every lock is a guard, so a failure unwinding out of a copy or paste
//     leaves nothing locked; nothing else is unlocked by memory id, which
//     would also drop the locks of the caller's frames.
//  2. A paste by range list always moves on through the scrap's text: an
//     entry that is empty, or a list that runs out first, makes the rest go
//     in as one last piece right after the piece before it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ScrapInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimEditing.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

namespace {

// Progress goes to the wait hook only for jobs of more than this many characters.
constexpr int32_t kProgressThreshold = 24000;
// Reason codes passed to lmAddStyleInfo and to the copy-text procs.
constexpr int16_t kReasonCopy = 5;
constexpr int16_t kReasonPaste = 6;
constexpr int16_t kPlainData = 2;
// With either bit set, a paste leaves the caret alone.
constexpr uint32_t kNoDrawAttributes = 0x10000 | 0x20000;
/// Styles compare in all fields but the last two 32-bit ones.
constexpr int16_t kComparedStyleBytes = static_cast<int16_t>(sizeof(style_info) - 8);

// Hands verb, done and total to the wait hook as pointer-sized values. Nothing happens without the
// hook or at or below the threshold.
void CallWait(lorim_rec* doc, int32_t verb, int32_t done, int32_t total) {
  if (total <= kProgressThreshold) return;
  if (auto wait = Hook<LM_HOOK_WAIT>(doc->hooks)) {
    wait(doc, reinterpret_cast<void*>(static_cast<intptr_t>(verb)),
         reinterpret_cast<void*>(static_cast<intptr_t>(done)),
         reinterpret_cast<void*>(static_cast<intptr_t>(total)));
  }
}

/// The characters of [begin, end) within one block, and whether that block
/// holds subrefs; end is lowered to the block's end.
std::vector<uint16_t> BlockPiece(lorim_rec* doc, int32_t begin, int32_t* end, bool* has_subrefs) {
  std::vector<uint16_t> chars;
  // lmFindTextBlock leaves text_blocks in use until the UnuseMemory below, which every path
  // reaches.
  text_block* block = lmFindTextBlock(doc, begin, nullptr, 0, 1);
  *end = std::min(*end, block->end);
  *has_subrefs = block->subrefs != 0 && GetMemorySize(block->subrefs) > 0;
  if (*end > begin && block->text) {
    MemoryLock text(block->text);
    // Example: a block from 1000 to 1080, with begin 1040 and end 1100, lowers end to 1080 and
    // copies 40 units from index 40 of the block.
    const uint16_t* units = text.As<uint16_t>() + (begin - block->begin);
    chars.assign(units, units + (*end - begin));
  }
  UnuseMemory(doc->text_blocks);
  // An empty piece reports end equal to begin, which the callers' piece_end <= at test treats as
  // the end of their loop.
  if (chars.empty() && *end <= begin) {
    *end = begin;
  }
  return chars;
}

// An index outside the style list gives an all-zero style.
style_info StyleRecord(lorim_rec* doc, uint16_t index) {
  style_info style{};
  if (index < GetMemorySize(doc->style_list)) GetMemoryRecord(doc->style_list, index, &style);
  return style;
}

/// The destination index of a style sheet'd or plain style.
uint16_t TransferStyle(lorim_rec* dst, lorim_rec* src, int16_t reason, style_info style) {
  // A style from another document that names a style sheet is pointed at a matching sheet in dst,
  // found or newly made with the sheet's font added to dst. The style itself then goes through
  // lmAddStyleInfo.
  const int16_t sheet_id = style.styles[LM_STYLE_SHEET_REF];
  if (sheet_id && src != dst) {
    if (style_info* found = lmLocateStyleSheet(src, sheet_id, nullptr)) {
      style_info sheet = *found;
      // The sheet is copied before this release because the lookup leaves src->style_list in use.
      UnuseMemory(src->style_list);
      // This font is used when the sheet's font index lies outside src's font list.
      font_info font = dst->globals->default_font;
      if (sheet.font_index >= 0 && sheet.font_index < GetMemorySize(src->font_list)) {
        GetMemoryRecord(src->font_list, sheet.font_index, &font);
      }
      sheet.use_count = 0;
      sheet.font_index = lmAddNewFont(dst, &font);
      int16_t id = lmFindStyleSheet(dst->self, &sheet, nullptr);
      if (!id) id = lmNewStyle(dst->self, &sheet, &font);
      style.styles[LM_STYLE_SHEET_REF] = id;
    }
  }
  return static_cast<uint16_t>(lmAddStyleInfo(dst, src, reason, &style));
}

// Pairs of source and destination indexes, so each source style is transferred only once per
// CopyStyleRuns call.
struct MappedStyle {
  uint16_t source;
  uint16_t mapped;
};

uint16_t MapStyleIndex(lorim_rec* src, lorim_rec* dst, int16_t reason, uint16_t source,
                       std::vector<MappedStyle>& done) {
  for (const MappedStyle& m : done) {
    if (m.source == source) return m.mapped;
  }
  style_info style = StyleRecord(src, source);
  // A font index of -1 is kept as it is, and other valid indexes are remapped into dst's font
  // list.
  if (style.font_index != -1 && style.font_index < GetMemorySize(src->font_list)) {
    font_info font;
    GetMemoryRecord(src->font_list, style.font_index, &font);
    style.font_index = lmAddNewFont(dst, &font);
  }
  const uint16_t mapped = TransferStyle(dst, src, reason, style);
  done.push_back({source, mapped});
  return mapped;
}

void CopyStyleRuns(lorim_rec* src, lorim_rec* dst, const style_info* end_style, int16_t reason,
                   select_pair from, select_pair to) {
  if (auto copy = InstalledObjectsLayer().copySubRefs) {
    copy(src, dst, &from, to.begin);
  }
  lmFixBadBlocks(dst);
  if (to.end <= to.begin) return;
  const auto source_runs = ListRecords<style_run>(src->style_runs);
  // The last record is a sentinel and is never picked or replaced.
  const size_t source_last = source_runs.size() - 1;  // the sentinel
  size_t first = 0;
  while (first + 1 < source_last && source_runs[first + 1].offset <= from.begin) ++first;
  std::vector<style_run> picked;
  // Example: source runs at 0, 10 and 30 with from 15 to 40 pick the runs at 10 and 30. With to
  // 100 to 125 they land at 100 and 115, and the closing run at 125.
  for (size_t i = first; i < source_last && (i == first || source_runs[i].offset < from.end); ++i) {
    picked.push_back(source_runs[i]);
  }

  auto runs = ListRecords<style_run>(dst->style_runs);
  const size_t last = runs.size() - 1;
  size_t at = 0;
  while (at + 1 < last && runs[at + 1].offset <= to.begin) ++at;
  uint16_t end_index = runs[at].index;
  if (end_style) end_index = TransferStyle(dst, dst, reason, *end_style);
  size_t insert_at = at + 1;
  // A run starting exactly at to.begin would be empty after the insert, so the new runs take its
  // place.
  if (runs[at].offset == to.begin) {
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(at));
    insert_at = at;
  }
  std::vector<MappedStyle> done;
  std::vector<style_run> fresh;
  for (size_t i = 0; i < picked.size(); ++i) {
    style_run run{};
    run.offset = i == 0 ? to.begin : picked[i].offset - from.begin + to.begin;
    run.index = MapStyleIndex(src, dst, reason, picked[i].index, done);
    fresh.push_back(run);
  }
  style_run closing{};
  closing.offset = to.end;
  closing.index = end_index;
  fresh.push_back(closing);
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(insert_at), fresh.begin(), fresh.end());
  // The list is resized and then rewritten whole from the vector.
  SetMemorySize(dst->style_runs, static_cast<int32_t>(runs.size()));
  {
    MemoryLock lock(dst->style_runs);
    std::memcpy(lock.As<style_run>(), runs.data(), runs.size() * sizeof(style_run));
  }

  // Each new run adds one use to its style. Styles with class bit 0x200 also get their copy-text
  // proc, with the run's characters read back from dst, where they are already inserted.
  const int32_t style_count = GetMemorySize(dst->style_list);
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (fresh[i].index >= style_count) continue;
    style_info copy;
    {
      MemoryLock styles(dst->style_list);
      style_info& style = styles.As<style_info>()[fresh[i].index];
      ++style.use_count;
      copy = style;
    }
    if ((copy.class_bits & 0x200) && i + 1 < fresh.size()) {
      const int32_t run_begin = fresh[i].offset;
      int32_t run_end = fresh[i + 1].offset;
      bool has_subrefs = false;
      std::vector<uint16_t> chars = BlockPiece(dst, run_begin, &run_end, &has_subrefs);
      if (auto copy_text = StyleProc<LM_STYLE_COPY_TEXT>(copy.procs)) {
        copy_text(0, dst, reason, &copy, run_begin, run_begin, chars.data(),
                  static_cast<int32_t>(chars.size()));
      }
    }
  }
}

// The all-ones mask applies every field of par.
void ApplyPar(lorim_rec* dst, int32_t begin, int32_t end, const par_info& par) {
  par_info mask;
  std::memset(&mask, 0xFF, sizeof mask);
  const select_pair range{begin, end};
  lmSetParInfoEx(dst->self, &range, &par, &mask, 0, 0);
}

par_info ParAt(lorim_rec* doc, int32_t offset) {
  par_info par = npoveq::richtext::ParFormatAt(doc, offset);
  return par;
}

void CopyParFormats(lorim_rec* src, lorim_rec* dst, select_pair from, select_pair to, int16_t par_flag) {
  // With the undo bit, formats are applied without the range test below, and the paragraph
  // starting at from.end is copied as well.
  const bool whole = (src->attributes2 & kPreparingUndoBit) != 0;
  int32_t at = from.begin;
  bool first = true;
  while (at < from.end && at < src->text_size) {
    int32_t par_begin = 0;
    int32_t par_end = 0;
    lmFindPar(src->self, at, &par_begin, &par_end);
    // The piece always ends at least one past at, so the walk always moves on.
    const int32_t piece_end = std::max(at + 1, std::min(par_end, from.end));
    const par_info par = ParAt(src, at);
    const int32_t dest = at - from.begin + to.begin;
    const int32_t dest_last = piece_end - 1 - from.begin + to.begin;
    int32_t b = 0;
    int32_t e = 0;
    int32_t b2 = 0;
    int32_t e2 = 0;
    lmFindPar(dst->self, dest, &b, &e);
    lmFindPar(dst->self, dest_last, &b2, &e2);
    // When dest lies inside a destination paragraph, the range starts at that paragraph's end, so
    // the paragraph the text went into keeps its format. A nonzero par_flag lets the first piece
    // reformat it too.
    if ((!first || par_flag == 0) && b < dest) b = e;
    // Without the undo bit, the format is set only when the range ends inside to.
    if (whole || (b <= e2 && e2 <= to.end)) {
      ApplyPar(dst, std::min(b, e2), e2, par);
    }
    first = false;
    at = piece_end;
  }
  if (whole && from.end > 0 && from.end < src->text_size) {
    int32_t par_begin = 0;
    int32_t par_end = 0;
    lmFindPar(src->self, from.end, &par_begin, &par_end);
    // An empty range at to.end carries the format of the paragraph that begins at from.end.
    if (par_begin == from.end) ApplyPar(dst, to.end, to.end, ParAt(src, from.end));
  }
}

// Copies each link lying wholly inside from into to_list, shifted by to.begin - from.begin. Each
// copy gets a new id when the objects layer assigns one, and its long URL is duplicated under
// to_list's memory id. The copies go in one after another at the index found for to.begin.
// Example: from.begin 15 and to.begin 100 move a link at 20 to 25 to 105 to 110.
void CopyLinkRuns(memory_ref from_list, memory_ref to_list, select_pair from, select_pair to) {
  if (!from_list || !to_list) return;
  const auto links = ListRecords<lm_hyperlink>(from_list);
  // The last record is never copied, so a list of one record has nothing to copy.
  if (links.size() <= 1) return;
  int32_t index = 0;
  lmFindHypertextRun(to_list, to.begin, &index);
  // The run lookup leaves to_list in use.
  UnuseMemory(to_list);
  const int32_t delta = to.begin - from.begin;
  for (size_t i = 0; i + 1 < links.size(); ++i) {
    lm_hyperlink link = links[i];
    if (link.start < from.begin || link.end > from.end) continue;
    link.start += delta;
    link.end += delta;
    if (auto assign = InstalledObjectsLayer().assignLinkID) link.id = assign(to_list);
    if (link.long_url) link.long_url = MemoryDuplicateID(link.long_url, GetMemoryRefID(to_list));
    auto* slot = static_cast<lm_hyperlink*>(InsertMemory(to_list, index, 1));
    *slot = link;
    UnuseMemory(to_list);
    ++index;
  }
}

void MoveRuns(lorim_rec* src, lorim_rec* dst, const style_info* end_style, int16_t reason, select_pair from,
              select_pair to, int16_t par_flag) {
  CopyStyleRuns(src, dst, end_style, reason, from, to);
  CopyParFormats(src, dst, from, to, par_flag);
  CopyLinkRuns(src->source_links, dst->source_links, from, to);
  CopyLinkRuns(src->target_links, dst->target_links, from, to);
  lmCleanupStyleRuns(dst, 1, 1);
}

int32_t SumRangeLengths(const std::vector<select_pair>& ranges) {
  int32_t total = 0;
  for (const select_pair& r : ranges) total += r.end - r.begin;
  return total;
}

void StoreRanges(memory_ref list, const std::vector<select_pair>& ranges) {
  SetMemorySize(list, static_cast<int32_t>(ranges.size()));
  if (!ranges.empty()) {
    MemoryLock lock(list);
    std::memcpy(lock.As<select_pair>(), ranges.data(), ranges.size() * sizeof(select_pair));
  }
}

void FixTable(lm_ref scrap) {
  // Only whole documents reach the table repair.
  lmFixTableClipboard(scrap);
}

}  // namespace

// Deletes any selection in target, then inserts the scrap's text one piece per scrap range entry,
// at offset plus the entry's begin. Styles, paragraph formats and links are copied unless
// text_only is set, and the text is redrawn when draw_mode is nonzero. On failure the moving bit
// is cleared and the failure is raised again.
void PasteScrapDocument(lm_ref target, lm_ref scrap_ref, int32_t offset, int16_t text_only, int16_t draw_mode,
                        int16_t par_flag) {
  lmm_globals* memory = lmGetGlobals(target)->mem_globals;
  // draw_mode 1 becomes redraw 5, and other values pass as they are.
  const int16_t redraw = draw_mode == 1 ? 5 : draw_mode;
  bool moving = false;
  Protected(
      memory,
      [&] {
        DocLock doc(target);
        // The counter is restored after the inserts and then raised by one, so the whole paste
        // counts as a single change.
        const int32_t counter = doc->change_ctr;
        if (draw_mode && !(doc->attributes & kNoDrawAttributes)) lmRemoveCaret(doc.get(), 0);
        int32_t sel_begin = 0;
        int32_t sel_end = 0;
        lmGetSelection(target, &sel_begin, &sel_end);
        if (sel_begin != sel_end) lmDelete(target, nullptr, 0);
        offset = lmFixOffset(doc.get(), offset);
        lmSetNextInsertIndex(doc.get());

        DocLock scrap(scrap_ref);
        const int32_t total = scrap->text_size;
        std::vector<select_pair> list = ListRecords<select_pair>(scrap->scrap_ranges);
        if (!list.empty()) {
          // The first entry's end is held to the scrap's text size, in the scrap's own list too.
          list[0].end = std::min(list[0].end, total);
          MemoryLock lock(scrap->scrap_ranges);
          lock.As<select_pair>()[0].end = list[0].end;
        }
        // moving tells the failure handler that the bit needs clearing.
        doc->attributes2 |= kMovingTextBit;
        moving = true;
        int32_t done = 0;
        int32_t source = 0;
        int32_t after_previous = offset;
        size_t entry = 0;
        // Example: offset 50, a 15-character scrap and entries 0 to 10 and 20 to 25 paste 10
        // characters at 50, then 5 at 70. Without a list the whole text goes in as one piece at
        // offset.
        while (source < total) {
          int32_t length = total - source;
          int32_t dest = offset;
          if (!list.empty()) {
            if (entry < list.size() && list[entry].end > list[entry].begin) {
              length = std::min(list[entry].end - list[entry].begin, total - source);
              dest = offset + list[entry].begin;
            } else {
              dest = after_previous;  // design note 2
            }
          }
          // dest is held inside the document as it stands now.
          dest = std::clamp(dest, 0, doc->text_size);
          CallWait(doc.get(), 2, 0, total);
          style_info end_style{};
          // The style in force at dest gets an extra use while the text goes in and is saved as
          // end_style. After the inserts, its match in the style list gives that use back before
          // the runs are moved.
          if (!text_only) {
            int32_t run_index = 0;
            style_run* run = lmFindStyleRun(doc.get(), dest, &run_index);
            const uint16_t index = run->index;
            UnuseMemory(doc->style_runs);
            if (index < GetMemorySize(doc->style_list)) {
              MemoryLock styles(doc->style_list);
              style_info& style = styles.As<style_info>()[index];
              ++style.use_count;
              end_style = style;
            }
          }
          const uint16_t saved_insert = doc->insert_style;
          doc->insert_style = 0xFFFF;
          const int32_t dest_begin = dest;
          for (int32_t at = source; at < source + length;) {
            int32_t piece_end = source + length;
            bool has_subrefs = false;
            std::vector<uint16_t> chars = BlockPiece(scrap.get(), at, &piece_end, &has_subrefs);
            if (piece_end <= at) break;
            if (has_subrefs) lmInvalCharLocs(doc.get());
            const auto count = static_cast<int32_t>(chars.size());
            // lmInsert is used only when lmPasteToCells takes nothing.
            if (!lmPasteToCells(doc.get(), dest, chars.data(), count)) {
              lmInsert(target, chars.data(), count, dest, kPlainData, 0, 0);
            }
            done += count;
            CallWait(doc.get(), 2, done, total);
            dest += count;
            at = piece_end;
          }
          doc->insert_style = saved_insert;
          const select_pair from{source, source + length};
          const select_pair to{dest_begin, dest};
          if (!text_only) {
            // The returned index is one-based, with 0 for no match, and only the first
            // kComparedStyleBytes bytes are compared.
            const int16_t found = lmFindMatchingStyle(doc->style_list, &end_style, 0, kComparedStyleBytes);
            if (found > 0) {
              MemoryLock styles(doc->style_list);
              --styles.As<style_info>()[found - 1].use_count;
            }
            MoveRuns(scrap.get(), doc.get(), &end_style, kReasonPaste, from, to, par_flag);
          }
          lmInvalSelect(target, dest_begin, dest);
          after_previous = dest;
          source += length;
          ++entry;
        }
        doc->attributes2 &= ~kMovingTextBit;
        moving = false;
        lmCleanupStyleRuns(doc.get(), 1, 1);
        doc->change_ctr = counter;
        CallWait(doc.get(), 2, total, total);
        ++doc->change_ctr;
        lmSetNextInsertIndex(doc.get());
        if (draw_mode) {
          lmUpdateText(doc.get(), &doc->device, lmCurrentInsertion(doc.get()), -1, 0, 0, nullptr, redraw, 1);
        }
      },
      [&](const EngineFailure& failure) {
        if (moving) {
          DocLock doc(target);
          doc->attributes2 &= ~kMovingTextBit;
        }
        Raise(memory, failure.code, failure.info);
      });
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

// Makes a new shell document holding the text of each range of the offset run list in turn,
// copying each range's runs right after its text. The ranges are then rebased to the first begin
// and kept as scrap_ranges. Example: ranges 40 to 50 and 60 to 65 become 0 to 10 and 20 to 25,
// which a paste turns back into the same gap. When no range list is set up, 0 is returned.
lm_ref lmCopy(lm_ref ref, const select_pair* range) {
  lmm_globals* memory = lmGetGlobals(ref)->mem_globals;
  lm_ref scrap_ref = 0;
  memory_ref list = 0;
  Protected(
      memory,
      [&] {
        DocLock doc(ref);
        list = lmSetupOffsetRun(doc.get(), range, 0, 0);
        if (!list) return;
        std::vector<select_pair> ranges = ListRecords<select_pair>(list);
        const int32_t total = SumRangeLengths(ranges);
        scrap_ref = lmNewShell(doc->globals);
        // Failure code 256 is raised when no shell is made.
        if (!scrap_ref) Raise(memory, 256, 0);
        DocLock scrap(scrap_ref);
        // The undo bit makes CopyParFormats apply whole paragraphs in the scrap.
        scrap->attributes2 |= doc->attributes2 & kPreparingUndoBit;
        scrap->insert_style = 0xFFFF;
        scrap->attributes2 |= kMovingTextBit;
        int32_t done = 0;
        for (const select_pair& r : ranges) {
          const int32_t dest_begin = scrap->text_size;
          for (int32_t at = r.begin; at < r.end;) {
            int32_t piece_end = r.end;
            bool has_subrefs = false;
            std::vector<uint16_t> chars = BlockPiece(doc.get(), at, &piece_end, &has_subrefs);
            if (piece_end <= at) break;
            if (has_subrefs) lmInvalCharLocs(doc.get());
            CallWait(doc.get(), 1, done, total);
            lmInsert(scrap_ref, chars.data(), static_cast<int32_t>(chars.size()), scrap->text_size,
                     kPlainData, 0, 0);
            done += piece_end - at;
            at = piece_end;
          }
          MoveRuns(doc.get(), scrap.get(), nullptr, kReasonCopy, r, {dest_begin, scrap->text_size}, 0);
        }
        const int32_t base = ranges.front().begin;
        for (select_pair& r : ranges) {
          r.begin -= base;
          r.end -= base;
        }
        StoreRanges(list, ranges);
        scrap->insert_style = 0xFFFF;
        scrap->attributes2 &= ~kMovingTextBit;
        lmCleanupStyleRuns(scrap.get(), 1, 1);
        CallWait(doc.get(), 1, total, total);
        SetMemoryRefID(list, scrap->mem_id);  // the scrap outlives its source
        scrap->scrap_ranges = list;
        // The list is cleared here so that, now owned by the scrap, it is not disposed below.
        list = 0;
      },
      [&](const EngineFailure&) {
        if (list) DisposeFailedMemory(list);
        list = 0;
        if (scrap_ref) lmFailureDispose(scrap_ref);
        scrap_ref = 0;
      });
  if (list) DisposeMemory(list);
  // Only a completed scrap reaches the table repair.
  if (scrap_ref) FixTable(scrap_ref);
  return scrap_ref;
}

// Copies range into a new scrap and then deletes it from ref. The change counter ends one above
// its value before the delete. On failure, any scrap already made is disposed.
lm_ref lmCut(lm_ref ref, const select_pair* range, int16_t draw_mode) {
  lmm_globals* memory = lmGetGlobals(ref)->mem_globals;
  lm_ref scrap = 0;
  Protected(
      memory,
      [&] {
        scrap = lmCopy(ref, range);
        if (!scrap) Raise(memory, 256, 0);
        const int32_t counter = lmGetChangeCtr(ref);
        lmDelete(ref, range, draw_mode);
        lmSetChangeCtr(ref, counter + 1);
      },
      [&](const EngineFailure&) {
        if (scrap) lmFailureDispose(scrap);
        scrap = 0;
      });
  return scrap;
}

// Collects into a new memory block the characters of each range whose pieces pass
// lmBytesMatchCriteria. Pieces are cut at text block ends and style run starts, so each one is
// tested under a single style. The result is disposed on failure.
memory_ref lmCopyText(lm_ref ref, const select_pair* range, int16_t criteria) {
  lmm_globals* memory = lmGetGlobals(ref)->mem_globals;
  memory_ref result = 0;
  memory_ref list = 0;
  Protected(
      memory,
      [&] {
        DocLock doc(ref);
        list = lmSetupOffsetRun(doc.get(), range, 0, 0);
        if (!list) return;
        const std::vector<select_pair> ranges = ListRecords<select_pair>(list);
        result = MemoryAllocID(memory, 2, 0, 512, doc->mem_id);
        style_walk walk;
        // Ends the walk on every way out, while the document is still locked.
        StyleWalkScope walking(doc.get(), 0, &walk, 0);
        for (const select_pair& r : ranges) {
          lmSetWalkStyle(&walk, r.begin);
          for (int32_t at = r.begin; at < r.end;) {
            text_block* block = lmFindTextBlock(doc.get(), at, nullptr, 0, 1);
            int32_t piece_end = std::min(r.end, block->end);
            if (walk.next_style_run)
              piece_end = std::min(piece_end, std::max(at + 1, walk.next_style_run->offset));
            if (piece_end <= at || !block->text) {
              UnuseMemory(doc->text_blocks);
              break;
            }
            {
              MemoryLock text(block->text);
              const uint16_t* units = text.As<uint16_t>();
              if (lmBytesMatchCriteria(doc.get(), &walk, units, criteria, block->begin, at - block->begin,
                                       piece_end - block->begin)) {
                const int32_t count = piece_end - at;
                auto* slot = static_cast<uint16_t*>(AppendMemory(result, count, 0));
                std::memcpy(slot, units + (at - block->begin), static_cast<size_t>(count) * 2);
                UnuseMemory(result);
              }
            }
            UnuseMemory(doc->text_blocks);
            // The walk follows the text, so cur_style matches the next piece.
            lmWalkStyle(&walk, piece_end - at);
            at = piece_end;
          }
        }
      },
      [&](const EngineFailure&) {
        DisposeNonNilFailedMemory(result);
        result = 0;
      });
  DisposeNonNilMemory(list);
  return result;
}

// Accepts a piece under the walk's current style according to criteria. 1 refuses a style with
// aux_short_1 set, and 2 refuses a piece in which the char-info proc flags any character with
// 0x3000000. 3 refuses hidden text when the document hides it, 4 and 5 join 3 with 1 or 2, and any
// other value accepts. A null style passes every test.
int16_t lmBytesMatchCriteria(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t criteria,
                             int32_t block_begin, int32_t start, int32_t end) {
  const style_info* style = walk->cur_style;
  const bool hidden = (doc->attributes & LM_ATTR_HIDE_HIDDEN) && style && style->styles[LM_STYLE_HIDDEN];
  const bool wide = style && style->aux_short_1 != 0;
  auto plain = [&] {
    auto info = style ? StyleProc<LM_STYLE_CHAR_INFO>(style->procs) : nullptr;
    // Without the proc, every piece counts as plain.
    if (!info) return true;
    for (int32_t at = start; at < end; ++at) {
      if (info(doc, walk, text, block_begin, start, end, at, 0x3000000)) return false;
    }
    return true;
  };
  switch (criteria) {
    case 1:
      return !wide;
    case 2:
      return plain();
    case 3:
      return !hidden;
    case 4:
      return !hidden && !wide;
    case 5:
      return !hidden && plain();
    default:
      return 1;
  }
}

void lmPaste(lm_ref doc, lm_ref scrap, int32_t offset, int16_t text_only, int16_t draw_mode) {
  // Pastes with par_flag 0.
  PasteScrapDocument(doc, scrap, offset, text_only, draw_mode, 0);
}

}  // extern "C"
