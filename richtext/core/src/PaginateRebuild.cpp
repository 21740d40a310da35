// RebuildTextblock: measures a block's lines again with the line builder.
// A block whose lines are valid is rebuilt incrementally, from the line
// before the first one an edit invalidated until a new line ends where an
// old one ended, at the same place; any other block is rebuilt whole.
//
// Design notes.
//  1. The line list is locked for the whole rebuild and may grow while
//     pieces are appended (LineBuild.h), so records are held by index.
//  2. Pieces overwrite the list in place. The record after a new line is
//     still the old record that lay there until the next line is measured,
//     which is what the incremental rebuild compares against.
//  3. Records past the closing record are spare: they get flags 0xFFFF.
#include <algorithm>
#include <cstdint>

#include "LineBuild.h"
#include "Paginate.h"
#include "TableServicesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {

namespace {

// A line its validate hook keeps rejecting is taken after this many tries,
// so that every rebuild ends.
constexpr int32_t kMaxRejections = 4096;

/// Nonzero when the document hides hidden text and every character run of
/// the block is hidden.
bool IsWhollyHidden(lorim_rec* doc, const text_block& block) {
  if (!(doc->attributes & LM_ATTR_HIDE_HIDDEN) || block.begin == block.end) return false;
  int32_t index = 0;
  lmFindStyleRun(doc, block.begin, &index);
  UnuseMemory(doc->style_runs);
  MemoryLock runs(doc->style_runs);
  MemoryLock styles(doc->style_list);
  const int32_t runCount = GetMemorySize(doc->style_runs);
  const int32_t styleCount = GetMemorySize(doc->style_list);
  for (int32_t i = index; i < runCount; ++i) {
    const style_run& run = runs.As<style_run>()[i];
    if (run.offset >= block.end || run.index == 0xFFFF) break;
    if (run.index >= styleCount || !styles.As<style_info>()[run.index].styles[LM_STYLE_HIDDEN]) return false;
  }
  return true;
}

/// The text offset where the block before this one begins (the block's own
/// begin for the first).
int32_t PreviousBlockBegin(lorim_rec* doc, const text_block* block) {
  MemoryLock lock(doc->text_blocks);
  const text_block* blocks = lock.As<text_block>();
  const int32_t count = GetMemorySize(doc->text_blocks);
  if (block > blocks && block < blocks + count) return block[-1].begin;
  return block->begin;
}

/// Whether the line at offset begins a new page: only where there is a
/// page or container to move on to.
bool BreaksPage(lorim_rec* doc, line_build_state& state, int32_t offset) {
  if (!state.repeating && state.container_index >= state.last_container) return false;
  return lmShouldBreakPage(doc, &state, state.flags, offset) != 0;
}

/// What one block rebuild holds while it runs.
struct Rebuild {
  lorim_rec* doc;
  text_block* block;
  paginate_info* info;
  line_build_state state{};
  style_walk walk{};
  memory_ref positions = 0;
  memory_ref classes = 0;
  int32_t length = 0;
  int32_t first = 0;
  int32_t last = 0;
  int16_t result = LM_PAGINATE_FULL;

  line_segment* At(int32_t index) { return LinePiece(&state, index); }
  int32_t Records() const { return GetMemorySize(block->lines); }

  /// Measures the line at state.segment until its validate hook accepts it.
  void MeasureLine() {
    for (int32_t tries = 0;; ++tries) {
      lmSetWalkStyle(&walk, block->begin + state.segment->offset);
      MeasureProcOf(walk.cur_par)(doc, &state);
      if (ValidateHookOf(doc)(doc, &state)) return;
      if (tries >= kMaxRejections) {
        Log("pagination: block at " + std::to_string(block->begin) + ": a line rejected " +
            std::to_string(tries) + " times is taken where it is");
        return;
      }
      lmResetStartingLine(&state);
    }
  }

  /// One line from state.segment: the init-line hook, measuring until
  /// accepted, and the line united into the block's bounds. Returns the
  /// index of the line's first record.
  int32_t BuildLine() {
    const int32_t lineStart = state.segment->offset;
    lmSetWalkStyle(&walk, block->begin + lineStart);
    EnterTableLine();
    InitLineHookOf(doc)(doc, &state, 1);
    state.chars_left = doc->line_char_limit ? doc->line_char_limit : length - lineStart;
    MeasureLine();
    const int32_t end = SegmentIndex(&state);
    const int32_t firstIndex = end - state.line_pieces;
    state.previous_container = At(firstIndex)->container;
    for (int32_t k = firstIndex; k < end; ++k) {
      // Hidden pieces take no room.
      if (!(At(k)->flags & 0x0002)) lmTrueUnionRect(&At(k)->bounds, &block->bounds, &block->bounds);
    }
    return firstIndex;
  }

  /// Tells the table layer where the next line stands: a row begins (0),
  /// a table line follows (1), or a table ends before it (-1).
  void EnterTableLine() {
    const par_info* par = walk.cur_par;
    if (!par || !par->table_columns) {
      LeaveTable();
      return;
    }
    const auto id = static_cast<uint32_t>(par->table_values[8] ? par->table_values[8] : -1);
    if (state.table && state.table != id) LeaveTable();
    SetTableRect(doc, state.table ? 1 : 0, &state);
  }

  void LeaveTable() {
    if (state.table) SetTableRect(doc, -1, &state);
  }

  /// Flags 0xFFFF on every record after the closing one.
  void MarkSpareRecords() {
    line_segment* records = At(0);
    const int32_t count = Records();
    int32_t i = 0;
    while (i < count && records[i].flags != 0xFFFF) ++i;
    for (++i; i < count; ++i) records[i].flags = 0xFFFF;
  }

  void Empty();
  void Full();
  void Incremental();
};

void Rebuild::Empty() {
  BeginBlockLines(doc, &state);
  BuildEmptyLine(doc, &state);
  result = LM_PAGINATE_EMPTY;
  if (length == 0) return;
  // Wholly hidden text takes no room: its block collapses to its top-left.
  block->bounds.bottom = block->bounds.top;
  block->bounds.right = block->bounds.left;
  block->last_line.bounds.bottom = block->last_line.bounds.top;
  block->last_line.bounds.right = block->last_line.bounds.left;
  block->flags |= LM_BLOCK_HIDDEN;
  At(0)->flags = 0x0E02;
  if (info) info->last = doc->text_size;
}

void Rebuild::Full() {
  if (info) {
    info->first = block->begin;
    info->last = doc->text_size;
  }
  last = block->end;
  block->bounds = rectangle{};
  BeginBlockLines(doc, &state);
  block->flags = static_cast<uint16_t>(block->flags & ~(LM_BLOCK_FAKE | LM_BLOCK_TABLE));

  const bool repeating = state.repeating != 0;
  if ((doc->info.attributes & LM_DOCINFO_PAGINATE) && !repeating &&
      state.container_index >= state.last_container && state.available.top > state.saved_bottom &&
      !(doc->info.attributes & LM_DOCINFO_NOT_PAGINATED)) {
    // Below the true bottom of the last container nothing is measured.
    lmBuildFakeBlock(doc, &state);
    state.segment = At(1);
    result = LM_PAGINATE_PROVISIONAL;
    return;
  }

  if (BreaksPage(doc, state, block->begin)) {
    state.line =
        rectangle{state.available.top, state.available.left, state.available.top, state.available.left};
    AdvanceAfterLine(doc, &state, /*pageRule=*/true);
    if (info && block->begin > 0) info->first = PreviousBlockBegin(doc, block);
  }
  while (state.segment->offset < length) {
    const int32_t before = state.segment->offset;
    BuildLine();
    AdvanceAfterLine(doc, &state, /*pageRule=*/true);
    if (state.segment->offset <= before) {
      Log("pagination: block at " + std::to_string(block->begin) + ": a line took no text at " +
          std::to_string(before) + "; the block ends there");
      break;
    }
  }
  LeaveTable();
  EndBlockLines(doc, &state);
  MarkSpareRecords();
}

/// A line start the incremental rebuild may begin at: a line's first piece
/// outside tables, or the first piece of a table row.
bool StartsRebuild(const line_segment& piece) {
  if (!(piece.flags & 0x0400)) return false;
  return piece.cell == 0 || (piece.cell & 0x8800) == 0x8800;
}

void Rebuild::Incremental() {
  block->flags = static_cast<uint16_t>(block->flags & ~LM_BLOCK_FAKE);
  block->bounds = rectangle{};
  const int32_t count = Records();

  // The first record an edit invalidated (the closing record when none).
  int32_t valid = 0;
  while (valid < count - 1 && At(valid)->flags != 0xFFFF && (At(valid)->flags & 0x0800)) ++valid;
  int32_t rememberedStart = At(valid)->offset;

  // Back to the start of the line before it, and further back over a line
  // that begins after a page break, whose place depends on the one before.
  int32_t from = valid;
  if (At(from)->offset != 0) {
    do {
      if (from > 0) --from;
      while (from > 0 && !StartsRebuild(*At(from))) {
        const line_segment& piece = *At(from);
        if ((piece.flags & 0x0400) && piece.cell != 0) rememberedStart = piece.offset;
        --from;
      }
    } while (from > 0 &&
             lmShouldBreakPage(doc, nullptr, At(from - 1)->flags, block->begin + At(from)->offset));
  }
  for (int32_t i = 0; i < from; ++i) lmTrueUnionRect(&At(i)->bounds, &block->bounds, &block->bounds);
  state.segments_free = static_cast<uint16_t>(std::max<int32_t>(0, state.segments_free - from));

  state.segment = At(from);
  state.cell_word = static_cast<uint16_t>(state.segment->cell & 0xFF);
  const int32_t buildStart = state.segment->offset;
  first = last = block->begin + buildStart;
  state.locs = state.locs_base + buildStart;
  state.classes = state.classes_base + buildStart;
  // The old record where each line starts, as it was before beginning or
  // advancing beside side-by-side containers started it afresh.
  line_segment old = *state.segment;
  BeginBlockLines(doc, &state);
  if (BreaksPage(doc, state, block->begin + buildStart)) {
    state.line =
        rectangle{state.available.top, state.available.left, state.available.top, state.available.left};
    AdvanceAfterLine(doc, &state, /*pageRule=*/true);
  }

  int32_t candidate = block->begin + buildStart;
  int32_t lines = 0;
  int32_t pieces = 0;
  bool changed = false;
  bool met = false;
  int32_t lastLineFirst = from;
  while (state.segment->offset < length) {
    const int32_t before = state.segment->offset;
    const uint16_t oldFlags = old.flags;
    const int32_t oldTop = old.bounds.top;
    const int32_t containerBefore = state.container_index;
    const int32_t firstIndex = BuildLine();
    lastLineFirst = firstIndex;
    const line_segment& lineFirst = *At(firstIndex);
    const line_segment& next = *state.segment;
    if (!changed && (!(oldFlags & 0x0800) || lineFirst.bounds.top != oldTop)) {
      changed = true;
      first = last = block->begin + before;
    }
    if (next.offset > rememberedStart) {
      ++lines;
      pieces += state.line_pieces;
    } else {
      candidate = block->begin + next.offset;
    }
    // Meeting the old lines: the record after the new line is the old
    // line start that began exactly here, in the same place.
    met = !state.table && next.flags != 0xFFFF && (next.flags & 0x0C00) == 0x0C00 &&
          state.saved_offset == next.offset && next.container == containerBefore &&
          next.cell == lineFirst.cell && next.bounds.top == lineFirst.bounds.bottom;
    // Advancing beside side-by-side containers starts the next piece afresh
    // (bounds, descent): the old line that was met keeps what it had.
    const int32_t nextIndex = SegmentIndex(&state);
    old = *state.segment;
    AdvanceAfterLine(doc, &state, /*pageRule=*/true);
    if (met) {
      *At(nextIndex) = old;
      break;
    }
    if (state.segment->offset <= before) {
      Log("pagination: block at " + std::to_string(block->begin) + ": a line took no text at " +
          std::to_string(before) + "; the block ends there");
      break;
    }
  }

  if (info && lines == 1) {
    for (int32_t i = lastLineFirst; i < SegmentIndex(&state); ++i) {
      if (At(i)->flags & 0x0080) info->flags |= 0x80;
    }
  }
  last = block->begin + state.segment->offset;  // the end of the last line built
  if (met) {
    // The old lines from here on stand as they were.
    for (int32_t i = SegmentIndex(&state); i < count && At(i)->flags != 0xFFFF; ++i) {
      lmTrueUnionRect(&At(i)->bounds, &block->bounds, &block->bounds);
    }
  } else {
    LeaveTable();
    EndBlockLines(doc, &state);
  }
  MarkSpareRecords();
  first = std::min(candidate, first);
  if (info) {
    info->first = first;
    info->last = last;
    info->lines = static_cast<int16_t>(lines);
    info->pieces = static_cast<int16_t>(pieces);
    info->subref = doc->active_subref;
  }
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void RebuildTextblock(lorim_rec* doc, text_block* block, paginate_info* info) {
  Rebuild r{doc, block, info};
  r.first = block->begin;
  r.last = block->end;
  r.length = block->end - block->begin;
  if (block->flags & LM_BLOCK_WHOLE_REBUILD) {
    block->flags |= LM_BLOCK_REBUILD;
    block->flags = static_cast<uint16_t>(block->flags & ~LM_BLOCK_LAID_OUT);
  }
  if (info) {
    *info = paginate_info{};
    info->subref = doc->active_subref;
  }
  block->text_flags |= LM_TEXT_REBUILDING;
  CallTextLoadHook(doc, block);
  lmPrepareStyleWalk(doc, block->begin, &r.walk, 1);

  line_build_state& state = r.state;
  state.block = block;
  state.walk = &r.walk;
  if (GetMemorySize(block->lines) == 0) {
    AppendMemory(block->lines, 1, 1);
    UnuseMemory(block->lines);
  }
  auto* lines = static_cast<line_segment*>(UseMemory(block->lines));
  lines->offset = 0;
  state.segment = lines;
  state.segments_free = static_cast<uint16_t>(GetMemorySize(block->lines));
  state.lines_ref = block->lines;
  bool charLocs = false;
  // Undo what was begun when a failure leaves the rebuild.
  Protected(
      doc->globals->mem_globals,
      [&] {
        if (r.length > 0) {
          state.locs = state.locs_base = GetSubrefCharLocs(doc, block, &r.positions, &r.classes);
          charLocs = true;
          state.classes = state.classes_base = static_cast<uint16_t*>(UseMemory(r.classes));
        }
        state.specials_ref = NewSpecialsList(doc);
        lmShapeBounds(doc->page_area, &state.page_bounds);
        // The old layout's flags decide the path; a block hidden before may
        // be shown now.
        const bool hidden = IsWhollyHidden(doc, *block);
        block->flags = static_cast<uint16_t>(block->flags & ~LM_BLOCK_HIDDEN);
        if (r.length == 0 || hidden) {
          r.Empty();
          // A block holding table rows is laid out whole: a row's cells
          // depend on each other.
        } else if (!doc->active_subref && (block->flags & LM_BLOCK_LAID_OUT) &&
                   !(block->flags & LM_BLOCK_REPLACE) &&
                   !(block->flags & (LM_BLOCK_WHOLE_REBUILD | LM_BLOCK_TABLE))) {
          r.Incremental();
          r.result = LM_PAGINATE_INCREMENTAL;
        } else {
          r.Full();
        }
        FinishBlockState(doc, &state);
      },
      [&](const EngineFailure& failure) {
        FinishBlockState(doc, &state);
        lmPrepareStyleWalk(doc, 0, nullptr, 1);
        UnuseMemory(block->lines);
        if (state.classes_base) UnuseMemory(r.classes);
        if (charLocs) {
          UnuseMemory(r.positions);
          lmReleaseCharLocs(doc, r.positions);
        }
        DisposeNonNilMemory(state.specials_ref);
        // Half the records may be new: the next pagination builds them all.
        block->flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
        block->text_flags = static_cast<uint16_t>(block->text_flags & ~LM_TEXT_REBUILDING);
        RaiseAgain(doc->globals->mem_globals, failure.info);
      });
  lmPrepareStyleWalk(doc, 0, nullptr, 1);
  UnuseMemory(block->lines);
  if (charLocs) {
    UnuseMemory(r.classes);
    UnuseMemory(r.positions);
    lmReleaseCharLocs(doc, r.positions);
  }
  DisposeMemory(state.specials_ref);

  MarkLaidOut(block);
  CallPostPaginateHook(doc, block, info, r.first, r.last, r.result);
  lmCalcTableSpace(doc, block);
  if (doc->attributes & (kAttrCounts | kAttrEstimated)) {
    MemoryLock blocks(doc->text_blocks);
    const auto index = static_cast<int32_t>(block - blocks.As<text_block>());
    if (index >= 0 && index < GetMemorySize(doc->text_blocks))
      ComputeBlockCounts(doc, blocks.As<text_block>(), index);
  }
  ForceMinimumMemorySize(block->lines);
  block->text_flags = static_cast<uint16_t>(block->text_flags & ~LM_TEXT_REBUILDING);
}

}  // extern "C"
