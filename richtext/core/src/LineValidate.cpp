// The standard line-validate hook: fits a measured line into its container
// or moves it on, to the next container, beside the previous line, or
// (when the line need not be measured again) shifted as it stands.
#include <algorithm>

#include "LineBuild.h"
#include "TableServicesInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefLayoutSeam.h"

using namespace npoveq::richtext;

namespace {

void ContainerLimits(lorim_rec* doc, line_build_state* state) {
  state->left_limit = state->current_container->left + state->page_offset_h;
  state->right_limit = state->current_container->right + state->page_offset_h;
  if (state->line_end_container <= state->container_index ||
      IndexInPage(state, state->container_index) >= state->last_container) {
    return;
  }
  for (int32_t k = state->container_index + 1; k <= state->line_end_container; ++k) {
    co_ordinate offset{};
    const rectangle* r = ContainerOf(doc, state, k, &offset);
    state->left_limit = std::max(state->left_limit, r->left + offset.h);
    state->right_limit = std::min(state->right_limit, r->right + offset.h);
  }
}

/// The validation verdict on a line that took characters and that
/// pagination may move; false moves it on.
bool Fits(lorim_rec* doc, line_build_state* state, const line_segment& first, int32_t limit) {
  if (doc->active_subref) return true;
  if (!(doc->info.attributes & LM_DOCINFO_PAGINATE)) return true;
  const bool stay = (doc->info.attributes & LM_DOCINFO_STAY_IN_CONTAINER) != 0;
  if (state->table) {
    // The row's last line carries the row's bottom: the whole row decides.
    return !state->repeating || limit >= state->line.bottom;
  }
  if (state->repeating && first.container != state->previous_container) return true;
  const bool fits = limit >= state->line.bottom;
  const bool within = state->line.left >= state->left_limit && state->right_limit >= state->line.right;
  if (fits && within) return true;
  if (stay) return true;
  if (fits) return state->right_limit - state->left_limit < MinLineWidth(doc);
  return false;
}

/// The builder moves on to the container after the line's last one, its
/// whole room available.
void TakeNextContainer(lorim_rec* doc, line_build_state* state) {
  SetContainer(doc, state, state->line_end_container + 1);
  state->line_end_container = state->container_index;
  state->line_container = state->current_container;
  state->available = *state->current_container;
  lmOffsetRect(&state->available, state->page_offset_h, state->page_offset_v);
  lmSetExtraIndents(doc, state->container_index, state, 1);
  state->left_limit = state->current_container->left + state->page_offset_h;
  state->right_limit = state->current_container->right + state->page_offset_h;
}

/// A table row whose last line does not fit moves whole, every cell with
/// it, to the top of the next container; a row taller than a container
/// stays where it began. Always accepts the line.
int16_t MoveRowOn(lorim_rec* doc, line_build_state* state, int32_t firstIndex, int32_t at) {
  if (!state->repeating && state->line_end_container >= state->last_container) return 1;
  const int32_t rowFirst = std::clamp(state->row_first_piece, 0, firstIndex);
  const line_segment* head = LinePiece(state, rowFirst);
  const int32_t rowTop = head->bounds.top - head->space_above;
  if (rowTop <= state->line_container->top + state->page_offset_v) return 1;
  const int32_t oldPageH = state->page_offset_h;
  TakeNextContainer(doc, state);
  const int32_t dv = state->available.top - rowTop;
  const int32_t dh = state->page_offset_h - oldPageH;
  for (int32_t k = rowFirst; k < at; ++k) {
    line_segment* piece = LinePiece(state, k);
    lmOffsetRect(&piece->bounds, dh, dv);
    piece->container = state->container_index;
  }
  lmOffsetRect(&state->line, dh, dv);
  lmOffsetRect(&state->row_bounds, dh, dv);
  lmOffsetRect(&state->cell_rect, dh, dv);
  lmOffsetRect(&state->cell_area, dh, dv);
  state->row_bottom += dv;
  state->row_first_container = state->row_last_container = state->container_index;
  return 1;
}

/// A line holding a table that does not fit where it stands: the table's
/// rows spread over the containers that follow and the line reaches down
/// to the last row, in whose container the builder goes on. True when the
/// rows went past the line's container; the line is then accepted.
bool SpreadTable(lorim_rec* doc, line_build_state* state, int32_t firstIndex, int32_t at, int32_t limit) {
  if (state->line_chars <= 0 || state->table || state->side_by_side || doc->active_subref) return false;
  const uint32_t attributes = doc->info.attributes;
  if (!(attributes & LM_DOCINFO_PAGINATE) || (attributes & LM_DOCINFO_STAY_IN_CONTAINER)) return false;
  // A line reaching the limit may be one cut to the page's height.
  if (limit > state->line.bottom) return false;
  if (!state->repeating && state->line_end_container >= state->last_container) return false;
  const int32_t from = state->container_index;
  const rectangle line = state->line;
  if (!SubrefPageBreak(doc, state)) return false;
  const int32_t areas = state->container_index - from;
  if (areas <= 0) {
    // Every row fits: the line goes on as any other.
    state->line = line;
    return false;
  }
  state->line_end_container = state->container_index;
  state->line_container = state->current_container;
  for (int32_t k = firstIndex; k < at; ++k) {
    line_segment* piece = LinePiece(state, k);
    piece->bounds.bottom = std::max(piece->bounds.bottom, state->line.bottom);
    piece->spare = static_cast<uint16_t>(std::min(areas, 0xFFFF));
  }
  return true;
}

}  // namespace

extern "C" {

int16_t lmLineValidate(lorim_rec* doc, line_build_state* state) {
  TableAdjustLine(doc, state);
  ContainerLimits(doc, state);
  const int32_t at = SegmentIndex(state);
  const int32_t firstIndex = at - state->line_pieces;
  if (state->line_pieces <= 0 || firstIndex < 0) return 1;
  line_segment* first = LinePiece(state, firstIndex);
  const line_segment* last = LinePiece(state, at - 1);
  int32_t limit = ContainerLimit(state, *state->line_container);

  if ((first->cell & 0xFF) && !(last->flags & 0x4000)) return 1;
  if (doc->forced_break > 0 && doc->forced_break == state->block->begin + first->offset) {
    limit = state->line.bottom - 1;
    doc->forced_break = -1;
  }
  if (state->placing) return (state->placing != -3 && limit >= state->line.bottom) ? 1 : 0;

  // Right-to-left pieces in their visual order, the line mirrored in a
  // right-to-left paragraph.
  if (state->walk && state->walk->cur_par) {
    const par_info* par = state->walk->cur_par;
    lmAdjustBiDirections(first, state->line_pieces, par);
    if (lmPrimaryTextDirection(doc->globals, par) == -1) {
      lmAdjustRightLeftStarts(doc, &state->page_bounds, -1, first, state->line_pieces);
      lmFlipRect(&state->page_bounds, &state->line, -1);
    }
  }

  if (SpreadTable(doc, state, firstIndex, at, limit)) return 1;
  if (state->line_chars > 0 && Fits(doc, state, *first, limit)) return 1;

  // Not accepted: on to the next container.
  const int32_t oldTop = state->available.top;
  const int32_t oldLeft = state->available.left;
  const int32_t oldWidth = state->available.right - state->available.left;
  const int32_t height = state->line.bottom - state->line.top;
  if (state->table) return MoveRowOn(doc, state, firstIndex, at);
  if (state->side_by_side) {
    if (state->line_chars > 0) {
      state->available.bottom = state->available.top + height;
    } else if (state->repeating || state->container_index < state->last_container) {
      SetContainer(doc, state, state->container_index + 1);
      state->available = *state->current_container;
      lmOffsetRect(&state->available, state->page_offset_h, state->page_offset_v);
      lmSetExtraIndents(doc, state->container_index, state, 1);
    }
    FindRoomBeside(doc, state, state->line_chars == 0);
    return 0;
  }
  if (!state->repeating && state->line_end_container >= state->last_container) {
    // Pages that do not repeat end with the stretched last container:
    // nowhere further to go, so the line stays.
    return 1;
  }
  TakeNextContainer(doc, state);

  const int32_t containerHeight = state->current_container->bottom - state->current_container->top;
  const int32_t newWidth = state->available.right - state->available.left;
  if ((containerHeight >= height || !state->repeating) && (newWidth != oldWidth || state->line_chars == 0)) {
    return 0;
  }
  // The same room further on: the line moves as it stands.
  const int32_t dv = state->available.top - oldTop;
  const int32_t dh = state->available.left - oldLeft;
  lmOffsetRect(&state->line, dh, dv);
  for (int32_t k = firstIndex; k < at; ++k) {
    line_segment* piece = LinePiece(state, k);
    lmOffsetRect(&piece->bounds, dh, dv);
    piece->container = state->container_index;
  }
  state->available.top += height;
  // At the top of the next container a table in the line may spread from
  // there.
  const int32_t movedLimit = state->line_container->bottom + state->page_offset_v - state->extra_bottom;
  if (SpreadTable(doc, state, firstIndex, at, movedLimit)) return 1;
  rectangle probe = state->line;
  probe.bottom = std::max(probe.bottom, probe.top + MinLineWidth(doc));
  rectangle crossing{};
  if (!doc->exclude_area || lmEmptyShape(doc->exclude_area)) return 1;
  return lmRectInShape(doc->exclude_area, &probe, nullptr, &crossing) ? 0 : 1;
}

}  // extern "C"
