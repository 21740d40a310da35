// The line builder's block steps: beginning a block, advancing from one
// line to the next through the containers of the page area, ending the
// block, undoing a measured line, and the standard line procedures
// installed as the globals' defaults.
#include "LineBuild.h"

#include <algorithm>
#include <cstring>

#include "StandardProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LineEmpty.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

namespace {

// LinePiece grows the line list by at least this many records, so appending pieces one by one does
// not resize the list each time.
constexpr int16_t kLineListGrowth = 18;

/// The next container; false when there is none (the last container of
/// pages that do not repeat).
bool StepContainer(lorim_rec* doc, line_build_state* state) {
  // With repeating pages the index climbs without limit, and ContainerOf maps it into the page.
  // Without repeating pages, stepping stops at last_container.
  if (!state->repeating && state->container_index >= state->last_container) return false;
  SetContainer(doc, state, state->container_index + 1);
  return true;
}

// Passes over containers narrower than MinLineWidth. The last container is never skipped, so text
// always has somewhere to go.
void SkipNarrowContainers(lorim_rec* doc, line_build_state* state) {
  const int32_t minWidth = MinLineWidth(doc);
  while (state->container_index < state->last_container &&
         state->current_container->right - state->current_container->left < minWidth) {
    if (!StepContainer(doc, state)) break;
  }
}

/// available := the current container with its page offset and extras.
void TakeContainer(lorim_rec* doc, line_build_state* state) {
  // The indent extras are reset for the new container's index.
  state->available = *state->current_container;
  lmOffsetRect(&state->available, state->page_offset_h, state->page_offset_v);
  lmSetExtraIndents(doc, state->container_index, state, 1);
}

// These limits bound available when lmResetStartingLine restores it.
void SetLimits(line_build_state* state) {
  state->left_limit = state->current_container->left + state->page_offset_h;
  state->right_limit = state->current_container->right + state->page_offset_h;
}

// Takes in the piece's space above and below, so the next line starts under that spacing and not
// under the glyph bounds.
rectangle Grown(const line_segment& piece) {
  rectangle r = piece.bounds;
  r.top -= piece.space_above;
  r.bottom += piece.space_below;
  return r;
}

/// The previous block's copy of its last line, passing over wholly hidden
/// blocks; false when none precedes.
bool PreviousBlockLine(lorim_rec* doc, const text_block* block, line_segment* out) {
  // The search relies on the blocks being in ascending begin order. at stops at the first block
  // that does not lie before this one.
  if (!doc->text_blocks) return false;
  MemoryLock lock(doc->text_blocks);
  const text_block* blocks = lock.As<text_block>();
  const int32_t count = GetMemorySize(doc->text_blocks);
  int32_t at = 0;
  while (at < count && blocks[at].begin < block->begin) ++at;
  for (int32_t k = at - 1; k >= 0; --k) {
    if (blocks[k].flags & LM_BLOCK_HIDDEN) continue;
    *out = blocks[k].last_line;
    return true;
  }
  return false;
}

}  // namespace

// 16 when there are no globals or the setting is zero or negative.
int32_t MinLineWidth(const lorim_rec* doc) {
  const int32_t width = doc->globals ? doc->globals->min_line_width : 0;
  return width > 0 ? width : 16;
}

// The container bottom in page coordinates, less extra_bottom. The sum is done in 64 bits and
// clamped, so a stretched bottom near kNoLimit plus a page offset cannot overflow.
int32_t ContainerLimit(const line_build_state* state, const rectangle& container) {
  return static_cast<int32_t>(std::clamp<int64_t>(
      int64_t{container.bottom} + state->page_offset_v - state->extra_bottom, INT32_MIN, INT32_MAX));
}

// Without repeating pages per_page is 0 and the index stands as it is. With 3 per page, index 7
// becomes 1.
int32_t IndexInPage(const line_build_state* state, int32_t index) {
  return state->per_page > 0 ? index % state->per_page : index;
}

bool IsLastContainer(const line_build_state* state, int32_t index) {
  return IndexInPage(state, index) >= state->last_container;
}

void SetContainer(lorim_rec* doc, line_build_state* state, int32_t index) {
  co_ordinate offset{};
  state->container_index = index;
  state->current_container = ContainerOf(doc, state, index, &offset);
  state->page_offset_v = offset.v;
  state->page_offset_h = offset.h;
}

// Grows the list when index lies past its end and zeroes the new records. Resizing may move the
// records, so segment is rebuilt from its index. Callers must fetch their piece pointers again
// after this call, as EndBlockLines does.
line_segment* LinePiece(line_build_state* state, int32_t index) {
  int32_t size = 0;
  auto* base = static_cast<line_segment*>(RecordsNow(state->lines_ref, &size));
  const auto at = static_cast<int32_t>(state->segment - base);
  if (index >= size) {
    const int32_t grown = std::max(index + 1, size + kLineListGrowth);
    SetMemorySize(state->lines_ref, grown);
    int32_t now = 0;
    base = static_cast<line_segment*>(RecordsNow(state->lines_ref, &now));
    std::memset(static_cast<void*>(base + size), 0, sizeof(line_segment) * static_cast<size_t>(grown - size));
    state->segment = base + at;
    // The free count is a 16-bit field, so it is capped at 0xFFFF.
    state->segments_free = static_cast<uint16_t>(std::min(grown - at, 0xFFFF));
  }
  return base + index;
}

int32_t SegmentIndex(const line_build_state* state) {
  int32_t size = 0;
  auto* base = static_cast<line_segment*>(RecordsNow(state->lines_ref, &size));
  return static_cast<int32_t>(state->segment - base);
}

rectangle* ContainerOf(lorim_rec* doc, const line_build_state* state, int32_t index,
                       co_ordinate* pageOffset) {
  // lmGetWrapRect gives the index within the page and fills the page offset.
  int32_t inPage = lmGetWrapRect(doc, index, pageOffset);
  // Indexes read from old line records may lie past the page area.
  inPage = std::clamp(inPage, 0, std::max(state->last_container, 0));
  return state->first_container + inPage;
}

// Returns only the bits in mask, or 0 when the style has no character-info procedure or there is
// no text.
uint32_t CharClass(lorim_rec* doc, style_walk* walk, const uint16_t* text, int32_t blockBegin, int32_t index,
                   uint32_t mask) {
  lmSetWalkStyle(walk, blockBegin + index);
  auto info = StyleProc<LM_STYLE_CHAR_INFO>(walk->cur_style->procs);
  if (!info || !text) return 0;
  // The text handed over starts at the character, which is where the walk
  // stands: procedures that count code units from the walk's offset agree.
  return static_cast<uint32_t>(
             info(doc, walk, text + index, blockBegin + index, 0, 0, 0, static_cast<int32_t>(mask))) &
         mask;
}

// A paragraph or hook slot left empty falls back to the standard procedure, so callers never
// receive null.
LineMeasureProc MeasureProcOf(const par_info* par) {
  LineMeasureProc slot = par ? ParProc<LM_PAR_LINE_MEASURE>(par->procs) : nullptr;
  return slot ? slot : lmLineMeasureProc;
}

LineValidateProc ValidateHookOf(const lorim_rec* doc) {
  auto slot = Hook<LM_HOOK_LINE_VALIDATE>(doc->hooks);
  return slot ? slot : lmLineValidate;
}

InitLineProc InitLineHookOf(const lorim_rec* doc) {
  auto slot = Hook<LM_HOOK_INIT_LINE>(doc->hooks);
  return slot ? slot : lmInitLineProc;
}

LineAdjustProc AdjustHookOf(const lorim_rec* doc) {
  auto slot = Hook<LM_HOOK_LINE_ADJUST>(doc->hooks);
  return slot ? slot : lmLineAdjustProc;
}

// The list starts with only its closing record, which is marked by offset kSpecialsEnd.
memory_ref NewSpecialsList(lorim_rec* doc) {
  memory_ref ref = lmAllocateNewRef(DocumentGlobals(doc)->mem_globals, sizeof(line_special_rec), 4, 16, 1);
  SetMemoryPurge(ref, 255, 0);
  SetMemorySize(ref, 1);
  auto* closing = static_cast<line_special_rec*>(UseMemory(ref));
  *closing = line_special_rec{};
  closing->offset = kSpecialsEnd;
  UnuseMemory(ref);
  return ref;
}

void BeginBlockLines(lorim_rec* doc, line_build_state* state) {
  text_block* block = state->block;
  lmShapeBounds(doc->page_area, &state->page_bounds);
  state->side_by_side = (lmShapeDimension(doc->page_area) & 0x10) ? 1 : 0;
  state->repeating = (doc->info.attributes & (LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_REPEAT_ACROSS)) ? 1 : 0;

  // Record 0 of the page area holds its bounds, so an empty area first gets that record.
  if (GetMemorySize(doc->page_area) == 0) {
    AppendMemory(doc->page_area, 1, 1);
    UnuseMemory(doc->page_area);
  }
  // The page area stays locked until FinishBlockState unlocks it, because container pointers point
  // into it.
  auto* records = static_cast<rectangle*>(UseMemory(doc->page_area));
  const int32_t containers = GetMemorySize(doc->page_area) - 1;
  if (containers > 0) {
    state->first_container = records + 1;
    state->last_container = containers - 1;
  } else {
    // No container at all: the text is built into the bounds, so that every
    // walk over containers still has one to stop at.
    state->first_container = records;
    state->last_container = 0;
  }
  // per_page counts the containers of one page and is 0 unless pages repeat.
  state->per_page = state->repeating ? state->last_container + 1 : 0;
  rectangle& last = state->first_container[state->last_container];
  // The real bottom of the last container, which FinishBlockState puts back after the stretching
  // below.
  state->saved_bottom = last.bottom;
  if (!state->repeating) {
    // Text never runs out of containers: the last one reaches far down.
    // Widened: a damaged area's bounds may lie anywhere against it.
    const int64_t stretched = int64_t{kNoLimit} - (int64_t{last.bottom} - records[0].top);
    last.bottom = static_cast<int32_t>(std::clamp<int64_t>(stretched, INT32_MIN, kNoLimit));
  }

  // The starting point: the visible piece before this line, the previous
  // block's last line, or the top of the first container.
  line_segment* base = LinePiece(state, 0);
  // The piece just before the current segment, passing over pieces marked 0x0002.
  int32_t before = static_cast<int32_t>(state->segment - base) - 1;
  while (before >= 0 && (base[before].flags & 0x0002)) --before;
  line_segment previous{};
  if (before >= 0) {
    const line_segment& piece = base[before];
    state->flags = piece.flags;
    state->container_index = piece.container;
    state->previous_line = Grown(piece);
    // For a table-cell piece ending at a tab, the previous line is found by walking back to the
    // piece with a paragraph end (0x4000). If no such piece is found, the previous line collapses
    // to its top.
    if (piece.cell && (piece.flags & 0x0080)) {
      int32_t k = before;
      while (k > 0 && !(base[k].flags & 0x4000)) --k;
      state->previous_line = base[k].bounds;
      if (!(base[k].flags & 0x4000)) state->previous_line.bottom = state->previous_line.top;
    }
  } else if (block->begin != 0 && PreviousBlockLine(doc, block, &previous)) {
    state->flags = previous.flags;
    state->container_index = previous.container;
    state->previous_line = Grown(previous);
  } else {
    // A document start is set up as if a line and a paragraph had just ended.
    state->flags = 0xC000;
    state->container_index = 0;
    state->previous_line = state->first_container[0];
    state->previous_line.bottom = state->previous_line.top;
  }
  if (state->container_index < 0) state->container_index = 0;
  if (!state->repeating) state->container_index = std::min(state->container_index, state->last_container);
  // A line the previous block left open (0x0001, set by EndBlockLines) goes on at the same top.
  // Otherwise the new line starts below the previous one.
  int32_t startTop = (state->flags & 0x0001) ? state->previous_line.top : state->previous_line.bottom;

  state->previous_container = -1;
  SetContainer(doc, state, state->container_index);
  const int32_t unskipped = state->container_index;
  SkipNarrowContainers(doc, state);
  // When narrow containers were skipped, the line starts at the top of the container that was
  // reached.
  if (state->container_index != unskipped) startTop = state->current_container->top + state->page_offset_v;

  state->line_container = state->current_container;
  state->line_end_container = state->container_index;
  state->available = *state->current_container;
  lmOffsetRect(&state->available, state->page_offset_h, state->page_offset_v);
  lmSetExtraIndents(doc, state->container_index, state, 0);
  // The extra top space applies only to the document's very first line.
  if (block->begin == 0 && state->segment->offset == 0) startTop += state->extra_top;
  state->available.top = startTop;
  // A line that is continued, or whose previous piece did not end a line, begins right after that
  // piece.
  if ((state->flags & 0x0001) || !(state->flags & 0x8000)) state->available.left = state->previous_line.right;

  // Rectangles to avoid start empty, and FinishBlockState disposes of the list.
  state->exclusion_ref = lmAllocateNewRef(DocumentGlobals(doc)->mem_globals, sizeof(rectangle), 1, 16, 1);
  SetMemorySize(state->exclusion_ref, 0);
  if (state->side_by_side) FindRoomBeside(doc, state, /*fresh=*/true);
  SetLimits(state);
  // The init hook gets 0 here, and FinishBlockState calls it with 2 at the end.
  InitLineHookOf(doc)(doc, state, 0);
}

// In the last container this does nothing. Otherwise it looks for a stretch of the line's height
// and at least MinLineWidth wide, moving through later containers and keeping the same height in
// each.
void FindRoomBeside(lorim_rec* doc, line_build_state* state, bool fresh) {
  if (IsLastContainer(state, state->container_index)) return;
  // A fresh search collapses available to its top and takes the height from the current style.
  if (fresh) {
    state->tallest = 0;
    state->segment->descent = 0;
    state->available.bottom = state->available.top;
    state->segment->bounds = state->available;
    if (state->walk && state->walk->cur_style) {
      state->available.bottom += LineHeightOfStyle(doc, state, *state->walk->cur_style, state->walk->cur_par);
    }
  }
  const int32_t height = state->available.bottom - state->available.top;
  const int32_t minWidth = MinLineWidth(doc);
  for (;;) {
    const int32_t pageBase = state->container_index - IndexInPage(state, state->container_index);
    auto index = static_cast<int16_t>(IndexInPage(state, state->container_index));
    co_ordinate offset{state->page_offset_v, state->page_offset_h};
    const bool room = lmMaxRectInShape(doc->page_area, &state->available, minWidth, &index, &offset) != 0;
    // lmMaxRectInShape returns an index within the page, so the page's first index is added back.
    state->line_end_container = pageBase + index;
    if (room || IsLastContainer(state, state->container_index) ||
        (doc->info.attributes & LM_DOCINFO_STAY_IN_CONTAINER)) {
      break;
    }
    if (!StepContainer(doc, state)) break;
    TakeContainer(doc, state);
    state->available.bottom = state->available.top + height;
  }
  co_ordinate offset{};
  state->line_container = ContainerOf(doc, state, state->line_end_container, &offset);
}

// Moves the line down to top and steps through containers while top lies at or below the current
// container's usable bottom, stopping at the last container.
void MoveDownTo(lorim_rec* doc, line_build_state* state, int32_t top) {
  state->available.top = top;
  state->line.top = state->line.bottom = top;
  while (state->available.top >= state->line_container->bottom + state->page_offset_v - state->extra_bottom &&
         !IsLastContainer(state, state->container_index)) {
    if (!StepContainer(doc, state)) break;
    SkipNarrowContainers(doc, state);
    TakeContainer(doc, state);
    state->line_end_container = state->container_index;
    state->line_container = state->current_container;
    SetLimits(state);
  }
}

void AdvanceAfterLine(lorim_rec* doc, line_build_state* state, bool pageRule) {
  SetContainer(doc, state, state->line_end_container);
  const int32_t limit = ContainerLimit(state, *state->current_container);
  int32_t bottom = state->line.bottom;
  const int32_t next = state->block->begin + state->segment->offset;
  // Room for the final empty line after the document's last character.
  if (next >= doc->text_size) bottom += state->line.bottom - state->line.top;

  const bool laterContainer = state->repeating || state->container_index < state->last_container;
  auto stepOn = [&](bool toNextPage) {
    StepContainer(doc, state);
    // A page-break rule moves to the first container of the next page, that is, to an index that
    // is a multiple of per_page. From index 4 with 3 per page, it steps to 5 and then 6. A
    // container break (0x0008) stops after the first step.
    if (toNextPage && state->repeating && !(state->flags & 0x0008) && state->per_page > 0) {
      while (state->container_index % state->per_page != 0) StepContainer(doc, state);
    }
    SkipNarrowContainers(doc, state);
    TakeContainer(doc, state);
  };
  // The page-break rule is checked first. The line then stays in its container if it fits, sits in
  // a table, the document keeps text in its container, or there is no later container. Only
  // otherwise does it step on.
  if (pageRule && laterContainer && lmShouldBreakPage(doc, state, state->flags, next)) {
    stepOn(/*toNextPage=*/true);
  } else if (bottom < limit || state->table || (doc->info.attributes & LM_DOCINFO_STAY_IN_CONTAINER) ||
             !laterContainer) {
    state->available.top = state->line.bottom;
    state->available.bottom = limit;
  } else {
    stepOn(/*toNextPage=*/false);
  }
  state->line_end_container = state->container_index;
  state->line_container = state->current_container;
  state->available.left = state->current_container->left + state->extra_left + state->page_offset_h;
  state->available.right = state->current_container->right - state->extra_right + state->page_offset_h;
  if (state->side_by_side) FindRoomBeside(doc, state, /*fresh=*/true);
  SetLimits(state);
}

void EndBlockLines(lorim_rec* doc, line_build_state* state) {
  text_block* block = state->block;
  const auto length = static_cast<uint16_t>(block->end - block->begin);
  const bool lastBlock = block->end >= doc->text_size;
  int32_t at = SegmentIndex(state);
  // A block without pieces gets an empty line built in their place.
  if (at == 0) {
    BuildEmptyLine(doc, state);
    return;
  }
  line_segment* last = LinePiece(state, at - 1);
  // A line that runs on into the next block is marked 0x0001 so that BeginBlockLines continues it,
  // and the block is marked as continuing.
  if (!lastBlock && !(last->flags & 0x600C)) {
    last->flags |= 0x0001;
    block->flags |= LM_BLOCK_CONTINUES;
  } else {
    block->flags &= static_cast<uint16_t>(~LM_BLOCK_CONTINUES);
  }
  // The closing empty line is added only after the document's last paragraph or line end, unless
  // the document turns it off.
  if (lastBlock && (last->flags & 0x600C) && !(doc->attributes & kAttrNoFinalEmptyLine)) {
    // The empty line after the final paragraph end.
    const int32_t emptyAt = at;
    state->chars_left = 0;
    lmSetWalkStyle(state->walk, doc->text_size);
    MeasureProcOf(state->walk->cur_par)(doc, state);
    line_segment* empty = LinePiece(state, emptyAt);
    state->line = empty->bounds;
    lmAcceptEmptyLine(doc, empty, state);
    lmTrueUnionRect(&block->bounds, &empty->bounds, &block->bounds);
    at = SegmentIndex(state);
    if (at == emptyAt) {
      // A replaced measure procedure that appended nothing: close after it.
      at = emptyAt + 1;
      LinePiece(state, at);
      state->segment = LinePiece(state, at);
    }
  }
  // The closing record holds the block length as its offset and 0xFFFF as its flags, with
  // zero-size bounds at the last piece's bottom-right. Readers such as BlockLines stop at it.
  line_segment* closing = LinePiece(state, at);
  last = LinePiece(state, at - 1);
  *closing = line_segment{};
  closing->offset = length;
  closing->flags = 0xFFFF;
  closing->container = last->container;
  closing->bounds =
      rectangle{last->bounds.bottom, last->bounds.right, last->bounds.bottom, last->bounds.right};
  last->flags |= 0x8000;
  state->segment = closing;

  // The block's copy of its last line passes over pieces marked 0x0002. PreviousBlockLine hands
  // this copy to the next block.
  int32_t copy = at - 1;
  while (copy > 0 && (LinePiece(state, copy)->flags & 0x0002)) --copy;
  block->last_line = *LinePiece(state, copy);
  block->last_line.flags |= 0x8000;
  // A block that ends without continuing its line and is not the document's last gets 0x4000 on
  // its copy.
  if (!lastBlock && !(block->flags & LM_BLOCK_CONTINUES)) block->last_line.flags |= 0x4000;
}

// Without a begun state, only the exclusion list is disposed of, and the init hook is not called.
void FinishBlockState(lorim_rec* doc, line_build_state* state) {
  const bool begun = state->first_container != nullptr;
  if (begun) {
    state->first_container[state->last_container].bottom = state->saved_bottom;
    UnuseMemory(doc->page_area);
    state->first_container = state->current_container = state->line_container = nullptr;
  }
  if (state->exclusion_ref) {
    DisposeMemory(state->exclusion_ref);
    state->exclusion_ref = 0;
  }
  if (begun) InitLineHookOf(doc)(doc, state, 2);
}

int32_t BuildBlockLines(lorim_rec* doc, text_block* block) {
  // A full rebuild: the block's lines are measured whatever they hold.
  block->flags = static_cast<uint16_t>(block->flags | LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD);
  RebuildTextblock(doc, block, nullptr);
  if (!(block->flags & LM_BLOCK_LAID_OUT)) return 0;
  int32_t lines = 0;
  int32_t closing = 0;
  {
    MemoryLock lock(block->lines);
    const line_segment* pieces = lock.As<line_segment>();
    const int32_t count = GetMemorySize(block->lines);
    // Counts the first pieces of lines (0x0400) up to the closing record.
    for (; closing < count && pieces[closing].flags != 0xFFFF; ++closing) {
      if (pieces[closing].flags & 0x0400) ++lines;
    }
  }
  // The spare records after the closing one go.
  SetMemorySize(block->lines, std::min(closing + 1, GetMemorySize(block->lines)));
  return lines;
}

// Installs the standard procedures into the globals' hook slots and the default paragraph's
// measure slot. The *HookOf functions fall back to the same procedures when a slot is empty.
void SetLineBuildProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_INIT_LINE] = HookSlot<LM_HOOK_INIT_LINE>(lmInitLineProc);
  hooks[LM_HOOK_LINE_ADJUST] = HookSlot<LM_HOOK_LINE_ADJUST>(lmLineAdjustProc);
  hooks[LM_HOOK_LINE_VALIDATE] = HookSlot<LM_HOOK_LINE_VALIDATE>(lmLineValidate);
  hooks[LM_HOOK_LINE_PARSE] = HookSlot<LM_HOOK_LINE_PARSE>(lmLineParse);
  hooks[LM_HOOK_HYPHENATE] = HookSlot<LM_HOOK_HYPHENATE>(lmHyphenateProc);
  hooks[LM_HOOK_PAGE_MODIFY] = HookSlot<LM_HOOK_PAGE_MODIFY>(lmPageModify);
  globals->default_par.procs.slot[LM_PAR_LINE_MEASURE] = ParSlot<LM_PAR_LINE_MEASURE>(lmLineMeasureProc);
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmResetStartingLine(line_build_state* state) {
  // Undoes the measured line: restores the segment's offset, steps segment back over the line's
  // pieces, returns those slots to the free count, and restores the previous container and flags.
  if (!state->segment) return;
  // Only a measured line has anything to undo (a second call finds none).
  if (state->line_pieces > 0) {
    state->segment->offset = state->saved_offset;
    state->segment -= state->line_pieces;
    state->segments_free = static_cast<uint16_t>(state->segments_free + state->line_pieces);
    // line_pieces drops to 0, so a second call leaves the segment where it is.
    state->line_pieces = 0;
    state->previous_container = state->saved_previous_container;
    state->flags = state->saved_flags;
  }
  // The position and class pointers are pointed back at the segment's offset.
  if (state->locs_base) state->locs = state->locs_base + state->segment->offset;
  if (state->classes_base) state->classes = state->classes_base + state->segment->offset;
  if (state->table) {
    // The cell's wrap rectangle, within its border halves.
    state->available.left = state->cell_area.left;
    state->available.right = state->cell_area.right;
  } else if (state->line_container) {
    state->available.left = state->line_container->left + state->extra_left + state->page_offset_h;
    state->available.right = state->line_container->right - state->extra_right + state->page_offset_h;
  }
  // The restored width is clamped to the limits that SetLimits recorded.
  state->available.left = std::max(state->available.left, state->left_limit);
  state->available.right = std::min(state->available.right, state->right_limit);
}

}  // extern "C"
