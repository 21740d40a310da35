// lmPaginateStarts: re-places a block's lines without measuring them. With
// one container that does not repeat the lines only shift; otherwise each
// line is moved to where the one before it ended and validated against its
// container and the page breaks, moving on to later containers as needed.
#include <algorithm>
#include <cstdint>

#include "LineBuild.h"
#include "LinePieces.h"
#include "Paginate.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

/// The rectangle lines of a container index are placed in: the container
/// moved by its page offset, the first container of a repeated page moved
/// right by the extra left, container 0 (or any, with top) down by the
/// extra top.
rectangle PlacingRect(lorim_rec* doc, const line_build_state& state, int32_t index, bool top) {
  co_ordinate pageOffset{};
  rectangle r = *ContainerOf(doc, &state, index, &pageOffset);
  lmOffsetRect(&r, pageOffset.h, pageOffset.v);
  const bool firstOfPage = state.per_page > 0 && index % state.per_page == 0;
  if (state.repeating && firstOfPage) r.left += state.extra_left;
  if (index == 0 || top) r.top += state.extra_top;
  return r;
}

/// Makes index the state's container: extra indents, the current and line
/// containers and the page offset.
void EnterContainer(lorim_rec* doc, line_build_state* state, int32_t index) {
  state->container_index = index;
  state->line_end_container = index;
  co_ordinate pageOffset{};
  rectangle* container = ContainerOf(doc, state, index, &pageOffset);
  state->current_container = container;
  state->line_container = container;
  state->page_offset_v = pageOffset.v;
  state->page_offset_h = pageOffset.h;
  lmSetExtraIndents(doc, index, state, 1);
}

struct Placer {
  lorim_rec* doc;
  text_block* block;
  line_build_state& state;
  int32_t first;
  int32_t last;

  line_segment* At(int32_t index) { return LinePiece(&state, index); }

  /// Moves the pieces [from, to) by (h, v) into the state's container.
  void MovePieces(int32_t from, int32_t to, int32_t h, int32_t v) {
    for (int32_t i = from; i < to; ++i) {
      lmOffsetRect(&At(i)->bounds, h, v);
      At(i)->container = state.container_index;
    }
  }

  void Place(int32_t offset);
};

void Placer::Place(int32_t offset) {
  state.placing = 1;
  int16_t verdict = 1;
  block->bounds = rectangle{};
  const int32_t count = GetMemorySize(block->lines);
  int32_t i = 0;
  while (i < count && At(i)->flags != 0xFFFF && block->begin + At(i)->offset < offset) {
    lmTrueUnionRect(&At(i)->bounds, &block->bounds, &block->bounds);
    ++i;
  }
  if (i < count && At(i)->flags != 0xFFFF) {
    rectangle target = PlacingRect(doc, state, state.container_index, /*top=*/false);
    int32_t recordedContainer = At(i)->container;
    rectangle recorded =
        PlacingRect(doc, state, recordedContainer, recordedContainer != state.container_index);
    int32_t shift = target.left - recorded.left;
    const uint16_t startFlags =
        (At(i)->flags & 0x0200) ? static_cast<uint16_t>(state.flags | 0x4000) : state.flags;
    if (lmShouldBreakPage(doc, &state, startFlags, block->begin + At(i)->offset)) verdict = -3;
    bool moved = false;

    while (i < count && At(i)->flags != 0xFFFF) {
      int32_t end = i;
      while (end + 1 < count && !IsLineEnd(At(0), static_cast<size_t>(end), static_cast<size_t>(count)) &&
             At(end + 1)->flags != 0xFFFF) {
        ++end;
      }
      const int32_t pieces = end - i + 1;
      if (At(i)->container != recordedContainer) {
        recordedContainer = At(i)->container;
        recorded = PlacingRect(doc, state, recordedContainer, recordedContainer != state.container_index);
        shift = target.left - recorded.left;
      }
      if (At(i)->bounds.top != state.available.top && !moved) {
        moved = true;
        first = block->begin + At(i)->offset;
        last = block->end;
      }
      const int32_t height = At(i)->bounds.bottom - At(i)->bounds.top;
      state.line = state.available;
      state.line.left = At(i)->bounds.left + shift;
      state.line.right = At(end)->bounds.right + shift;
      state.line.bottom = state.available.top + height;
      MovePieces(i, end + 1, shift, state.available.top - At(i)->bounds.top);

      // A page break moves on only where there is a later container: the
      // last container of pages that do not repeat keeps the line, as the
      // line builder keeps it.
      state.placing = (verdict == -3 && !state.repeating && state.container_index >= state.last_container)
                          ? int16_t{1}
                          : verdict;
      const int32_t nextOffset = end + 1 < count ? At(end + 1)->offset : At(end)->offset;
      verdict = lmShouldBreakPage(doc, &state, At(end)->flags, block->begin + nextOffset) ? -3 : 1;
      state.segment = At(end + 1 < count ? end + 1 : end);
      state.line_pieces = static_cast<uint16_t>(pieces);
      // Every line finds a place: after a move to a fresh page (or past the
      // last container) it is taken as it is.
      int32_t moves = 0;
      const int32_t maxMoves = std::max(state.per_page, state.last_container + 1) + 1;
      while (!ValidateHookOf(doc)(doc, &state) && moves++ < maxMoves) {
        if (!state.repeating && state.container_index >= state.last_container) break;
        const rectangle oldTarget = target;
        EnterContainer(doc, &state, state.container_index + 1);
        target = PlacingRect(doc, state, state.container_index, /*top=*/true);
        const int32_t dh = target.left - oldTarget.left;
        const int32_t dv = target.top - state.line.top;
        lmOffsetRect(&state.line, dh, dv);
        MovePieces(i, end + 1, dh, dv);
        shift += dh;
        state.available = target;
        const bool pageStart = !state.per_page || state.per_page == 1 ||
                               state.container_index % state.per_page == 0 || (At(end)->flags & 0x0008);
        if (pageStart || !state.repeating) state.placing = 1;
      }
      state.placing = 1;
      state.available.top = state.available.bottom = state.line.bottom;
      state.previous_container = At(i)->container;
      state.flags = At(end)->flags;
      for (int32_t k = i; k <= end; ++k) lmTrueUnionRect(&At(k)->bounds, &block->bounds, &block->bounds);
      i = end + 1;
    }
  }
  int32_t closing = 0;
  while (closing + 1 < count && At(closing)->flags != 0xFFFF) ++closing;
  if (closing > 0 && At(closing)->flags == 0xFFFF) {
    // The closing record stays at the bottom-right corner of the last piece.
    const line_segment& lastPiece = *At(closing - 1);
    At(closing)->container = lastPiece.container;
    At(closing)->bounds = rectangle{lastPiece.bounds.bottom, lastPiece.bounds.right, lastPiece.bounds.bottom,
                                    lastPiece.bounds.right};
  }
  // The copy keeps the line-end flags the block's end gave it.
  const uint16_t endFlags = block->last_line.flags & 0xC000;
  block->last_line = *At(closing > 0 ? closing - 1 : closing);
  if (closing > 0) block->last_line.flags |= endFlags;
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmPaginateStarts(lorim_rec* doc, text_block* block, int32_t offset, paginate_info* info) {
  line_build_state state{};
  state.block = block;
  auto* lines = static_cast<line_segment*>(UseMemory(block->lines));
  state.segment = lines;
  state.segments_free = static_cast<uint16_t>(GetMemorySize(block->lines));
  state.lines_ref = block->lines;
  lmShapeBounds(doc->page_area, &state.page_bounds);
  Placer placer{doc, block, state, block->begin, block->begin};
  Protected(
      doc->globals->mem_globals,
      [&] {
        BeginBlockLines(doc, &state);
        const int32_t containers = doc->page_area ? lmNumRectsInShape(doc->page_area) : 0;
        if (state.repeating || containers > 1) {
          placer.Place(offset);
        } else {
          const int32_t count = GetMemorySize(block->lines);
          line_segment* records = placer.At(0);
          const int32_t change = state.available.top - records[0].bounds.top;
          if (change != 0) {
            placer.last = block->end;
            // The block's bounds may have moved already (a block before it
            // changed height): they go to the available top as they are.
            lmOffsetRect(&block->bounds, 0, state.available.top - block->bounds.top);
            int32_t lastReal = 0;
            for (int32_t k = 0; k < count; ++k) {
              lmOffsetRect(&records[k].bounds, 0, change);
              if (records[k].flags != 0xFFFF) lastReal = k;
              if (records[k].flags == 0xFFFF) break;
            }
            block->last_line.bounds = records[lastReal].bounds;
          }
        }
        FinishBlockState(doc, &state);
      },
      [&](const EngineFailure& failure) {
        FinishBlockState(doc, &state);
        UnuseMemory(block->lines);
        RaiseAgain(doc->globals->mem_globals, failure.info);
      });
  UnuseMemory(block->lines);
  if (block->flags & LM_BLOCK_DIRECTION) AdjustDirection(doc, block);
  MarkLaidOut(block);
  CallPostPaginateHook(doc, block, info, placer.first, placer.last, LM_PAGINATE_REPLACED);
  lmCalcTableSpace(doc, block);
}

}  // extern "C"
