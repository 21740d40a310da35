// Placing an empty line among exclusion areas and containers.
#include "richtext/core/LineEmpty.h"

#include <cstdint>
#include <vector>

#include "LineBuild.h"
#include "richtext/core/Engine.h"

namespace {

// Shifts the piece and state->line by the same amount, so the line keeps matching the piece's
// bounds after every move made in this file.
void MovePiece(line_segment* piece, line_build_state* state, int32_t dh, int32_t dv) {
  lmOffsetRect(&piece->bounds, dh, dv);
  lmOffsetRect(&state->line, dh, dv);
}

/// The exclusion rectangles that crossed the last probe, left to right
/// (the record after them only marks the end).
std::vector<rectangle> Crossing(shape_ref out, int32_t count) {
  // Copies at most as many records as the shape holds, so a count larger than what was stored is
  // cut down to the stored size.
  std::vector<rectangle> rects;
  const int32_t stored = GetMemorySize(out);
  if (count > stored) count = stored;
  for (int32_t i = 0; i < count; ++i) {
    rectangle r;
    GetMemoryRecord(out, i, &r);
    rects.push_back(r);
  }
  return rects;
}

/// Finds a gap of minWidth beside the crossing rectangles; on success puts
/// the new left of the piece in *left.
bool FindGap(const std::vector<rectangle>& rects, const rectangle& available, int32_t minWidth,
             bool leftwards, int32_t* left) {
  // Returns the first gap wide enough. Rightwards, it scans from the leftmost rectangle, measuring
  // from its right edge to the next rectangle's left edge (or the available right). Leftwards, it
  // scans from the rightmost rectangle, measuring from the previous rectangle's right edge (or the
  // available left) to its left edge. For example, with areas 100..150 and 300..350, room 0..500
  // and minWidth 16, a rightwards search finds 150..300 at once and sets *left to 150.
  const int32_t n = static_cast<int32_t>(rects.size());
  for (int32_t i = 0; i < n; ++i) {
    if (leftwards) {
      const int32_t k = n - 1 - i;
      const int32_t from = k > 0 ? rects[k - 1].right : available.left;
      if (rects[k].left - from >= minWidth) {
        *left = rects[k].left;
        return true;
      }
    } else {
      const int32_t to = i + 1 < n ? rects[i + 1].left : available.right;
      if (to - rects[i].right >= minWidth) {
        *left = rects[i].right;
        return true;
      }
    }
  }
  return false;
}

// The first probe is only a minWidth slice on the side the line is aligned to. A wider probe,
// stretched to the available edge, is made only when that slice crosses an exclusion area.
void AvoidExclusions(lorim_rec* doc, line_segment* piece, line_build_state* state, bool fromRight) {
  const int32_t minWidth = npoveq::richtext::MinLineWidth(doc);
  const int32_t parOffset = (state->block ? state->block->begin : 0) + piece->offset;
  rectangle probe = piece->bounds;
  if (fromRight) {
    probe.left = probe.right - minWidth;
  } else {
    probe.right = probe.left + minWidth;
  }
  int32_t freeTop = 0;
  // Receives the crossing rectangles. It is disposed at the end on every path.
  shape_ref out = lmRectToShape(doc->globals->mem_globals, nullptr);
  // The first probe passes class word 0. The second passes the previous paragraph's class word, so
  // the areas that paragraph may skip can differ between the two probes.
  if (lmExcludeRectInShape(doc, &probe, minWidth, &freeTop, parOffset, 0, out) > 0) {
    probe = piece->bounds;
    if (fromRight) {
      probe.left = state->available.left;
    } else {
      probe.right = state->available.right;
    }
    const auto classWord = static_cast<uint16_t>(state->previous_class_word);
    const int32_t count = lmExcludeRectInShape(doc, &probe, minWidth, &freeTop, parOffset, classWord, out);
    int32_t left = 0;
    // A horizontal move into a gap is preferred. Only when no gap fits is the piece moved down to
    // the free top, and only if that lies below the piece.
    if (count > 0 && FindGap(Crossing(out, count), state->available, minWidth, fromRight, &left)) {
      MovePiece(piece, state, left - piece->bounds.left, 0);
    } else if (count > 0 && freeTop > piece->bounds.top) {
      MovePiece(piece, state, 0, freeTop - piece->bounds.top);
    }
  }
  lmDisposeShape(out);
}

}  // namespace

extern "C" {

void lmAcceptEmptyLine(lorim_rec* doc, line_segment* piece, line_build_state* state) {
  int16_t justification = 0;
  bool rightToLeft = false;
  {
    // The format of the paragraph holding the piece: the block's begin plus the piece's offset,
    // with 0 when there is no block.
    const par_info par =
        npoveq::richtext::ParFormatAt(doc, (state->block ? state->block->begin : 0) + piece->offset);
    justification = par.justification;
    // An aux_par_short_1 of -1 is what marks a right-to-left paragraph here.
    rightToLeft = par.aux_par_short_1 == -1;
  }
  AvoidExclusions(doc, piece, state, justification == 2);
  // A document without text only avoids exclusions. It is neither mirrored nor moved on to another
  // container.
  if (doc->text_size == 0) return;

  if (rightToLeft) {
    const rectangle& page = state->page_bounds;
    // Mirrors the piece within the page. On a page 0..600, a piece at 50..80 gets newLeft 600 - 80
    // = 520 and ends up at 520..550.
    const int32_t newLeft = page.left + page.right - piece->bounds.right;
    MovePiece(piece, state, newLeft - piece->bounds.left, 0);
  }

  // Without a container, or when lines must stay in their container, the line is kept wherever it
  // lies.
  if (!state->current_container || (doc->info.attributes & LM_DOCINFO_STAY_IN_CONTAINER)) return;
  // The container is stored zero-based within its page, so the page offset brings its bottom into
  // the line's coordinates.
  const int32_t bottom = state->current_container->bottom + state->page_offset_v;
  if (state->line.bottom <= bottom) return;
  // The last container of pages that do not repeat keeps the line: there is
  // nowhere further to go. Repeating pages go on to the next page.
  if (!state->first_container) return;
  if (!state->repeating && state->container_index >= state->last_container) return;
  const int32_t next = state->container_index + 1;
  // The piece moves by the distance between the old available top-left and the new container's
  // top-left. The available room becomes the whole new container, and the piece records that
  // container's index.
  npoveq::richtext::SetContainer(doc, state, next);
  rectangle area = *state->current_container;
  lmOffsetRect(&area, state->page_offset_h, state->page_offset_v);
  const int32_t dh = area.left - state->available.left;
  const int32_t dv = area.top - state->available.top;
  state->available = area;
  MovePiece(piece, state, dh, dv);
  piece->container = next;
}

}  // extern "C"

namespace npoveq::richtext {

void BuildEmptyLine(lorim_rec* doc, line_build_state* state) {
  text_block* block = state->block;
  const int32_t at = SegmentIndex(state);
  // A pointer to the piece taken before this growth could be left dangling when the list moves.
  LinePiece(state, at + 1);  // room for the closing record before taking pointers
  style_walk* walk = state->walk;
  lmSetWalkStyle(walk, block->begin);
  style_info style = *walk->cur_style;
  // The sheet is laid over the copy in style, so the walk's own style stays as it was.
  if (style.styles[LM_STYLE_SHEET_REF]) lmStyleSuperImpose(doc, walk->cur_style, &style, nullptr, 0);
  const par_info par = *walk->cur_par;

  line_segment* piece = LinePiece(state, at);
  *piece = line_segment{};
  piece->flags = 0x8E00;
  // The line lies where the block begins (with repeating pages not always
  // in container 0).
  piece->container = state->container_index;
  piece->cell = state->cell_word;
  rectangle room = state->available;
  ApplyParIndents(doc, state, par, *piece, &room);
  // The empty line's height is the style's descent, ascent and leading plus both of its extra
  // longs.
  const int32_t height = style.descent + style.ascent + style.leading + style.aux_long_3 + style.aux_long_4;
  // The empty line is a zero-width rectangle at the left of the indented room.
  piece->bounds = rectangle{room.top, room.left, room.top + height, room.left};
  piece->descent =
      static_cast<int16_t>(style.descent + style.leading + static_cast<int16_t>(style.aux_long_4 & 0xFFFF));
  state->line = piece->bounds;
  state->line_pieces = 1;

  // The adjust hook sees one piece and a part spanning the whole available width at the line's
  // height.
  InitLineHookOf(doc)(doc, state, 1);
  rectangle part{piece->bounds.top, state->available.left, piece->bounds.bottom, state->available.right};
  AdjustHookOf(doc)(doc, state, piece, 1, &part, &par);
  // Re-taken after the hooks, since the line list may have moved while they ran.
  piece = LinePiece(state, at);
  // lmAcceptEmptyLine mirrors a right-to-left paragraph itself whenever the
  // document has text; mirroring here as well would undo it.
  if (par.aux_par_short_1 == -1 && doc->text_size == 0) {
    const rectangle& page = state->page_bounds;
    // The same mirroring as in lmAcceptEmptyLine, written as an offset, for the case where that
    // function returns before mirroring.
    lmOffsetRect(&piece->bounds, page.left + page.right - piece->bounds.right - piece->bounds.left, 0);
  }
  state->line = piece->bounds;
  lmAcceptEmptyLine(doc, piece, state);

  // The closing record is fetched first. The piece pointer is taken after it, so it is valid even
  // if this growth moved the list.
  line_segment* closing = LinePiece(state, at + 1);
  piece = LinePiece(state, at);
  *closing = line_segment{};
  // The closing record's offset is the block length, stored in 16 bits.
  closing->offset = static_cast<uint16_t>(block->end - block->begin);
  closing->flags = 0xFFFF;
  closing->container = piece->container;
  // The closing record is a point at the bottom-right corner of the empty line.
  closing->bounds =
      rectangle{piece->bounds.bottom, piece->bounds.right, piece->bounds.bottom, piece->bounds.right};
  block->bounds = piece->bounds;
  block->last_line = *piece;
  state->flags = piece->flags;
  // state->segment is left on the closing record, as EndBlockLines would leave it.
  state->segment = closing;
}

}  // namespace npoveq::richtext
