// The standard line-adjust hook: paragraph spacing, line spacing factor,
// alignment and full justification of one part of a line.
#include <cstdint>

#include "richtext/core/Engine.h"

namespace {

// Packs a justification amount into a piece's extra word, which lmGetJExtra decodes again. The low
// 13 bits hold the magnitude and 0x4000 marks a negative amount, so -5 becomes 5 | 0x4000. A zero
// amount encodes as 0x4000, which still decodes to 0.
int16_t EncodeJExtra(int32_t amount) {
  if (amount > 0) return static_cast<int16_t>(amount & 0x1FFF);
  return static_cast<int16_t>((-amount & 0x1FFF) | 0x4000);
}

// Shifts a piece sideways by dx and keeps its width.
void MovePiece(line_segment* piece, int32_t dx) {
  piece->bounds.left += dx;
  piece->bounds.right += dx;
}

// last[1] is the record after the line's last piece, and its offset is relative to the block. When
// that offset reaches text_size, no text follows this line. Without a state or a block the answer
// is false, so justification still applies.
bool IsDocumentsLastLine(const lorim_rec* doc, const line_build_state* state, const line_segment* last) {
  if (!state || !state->block) return false;
  return state->block->begin + last[1].offset >= doc->text_size;
}

/// Shares the slack among the pieces after the last one ending at a tab.
void Justify(line_segment* first, int32_t count, int32_t slack) {
  // The line's last piece ends the span that the slack is shared over.
  line_segment* last = first + count - 1;
  // A lone piece takes the whole slack and widens by it.
  if (count == 1) {
    first->extra = EncodeJExtra(slack);
    first->bounds.right += slack;
    return;
  }
  // Pieces up to and including the last tab-ending piece (0x0080) before the final piece are left
  // alone, because the tab fixes their place.
  int32_t from = 0;
  for (int32_t i = 0; i < count - 1; ++i) {
    if (first[i].flags & 0x0080) from = i + 1;
  }
  // The span from the first shared piece to the line's right end, in 64 bits so that the 16.16
  // arithmetic below cannot overflow.
  const int64_t whole = static_cast<int64_t>(last->bounds.right) - first[from].bounds.left;
  int32_t taken = 0;
  int64_t carry = 0;
  bool previousJumped = false;
  for (int32_t i = from; i < count; ++i) {
    line_segment* piece = first + i;
    // Each piece first moves right by what the pieces before it have taken.
    MovePiece(piece, taken);
    const int32_t width = piece->bounds.right - piece->bounds.left;
    // Empty pieces take nothing, and a span of zero or less skips the division.
    if (width == 0 || whole <= 0) continue;
    // The piece's proportion of the span, times the slack, in 16.16. For a width of 50, a span of
    // 200 and a slack of 10: (50 << 16) / 200 = 16384, times 10 = 163840. The piece takes 2, and
    // 0.5 goes into carry.
    const int64_t share = (static_cast<int64_t>(width) << 16) / whole * slack;  // 16.16
    const bool jumped = (piece->flags & 0x0010) != 0;
    int32_t takes = 0;
    if (jumped && previousJumped) {
      // The part after a jump over an exclusion stays put; its share carries on.
      piece->extra = 0;
      carry += share;
    } else {
      takes = static_cast<int32_t>(share >> 16);
      piece->extra = EncodeJExtra(takes);
      carry += share > 0 ? (share & 0xFFFF) : share;
    }
    // Once carried fractions add up to whole units, a non-jumped piece takes them, so rounding
    // losses reach the line.
    if (!jumped) {
      takes += static_cast<int32_t>(carry >> 16);
      if (carry > 0) carry &= 0xFFFF;
    }
    previousJumped = jumped;
    taken += takes;
    // Only the line's last piece (0x8000) widens its bounds. The other pieces keep their width,
    // store their share in extra, and push the later pieces along.
    if (piece->flags & 0x8000) piece->bounds.right += takes;
  }
}

/// The border's space above and below the line and its top and bottom pens.
void BorderSpace(lorim_rec* doc, text_block* block, const line_segment* lineFirst, int32_t* above,
                 int32_t* below, int32_t* topPen, int32_t* bottomPen) {
  // When lmGetBorderInfo reports no border, all four outputs stay as the caller set them.
  rectangle pens{};
  int32_t word = 0;
  int32_t extraAbove = 0;
  int32_t extraBelow = 0;
  if (!lmGetBorderInfo(doc, block, lineFirst, nullptr, nullptr, &pens, nullptr, &word, &extraAbove,
                       &extraBelow, nullptr)) {
    return;
  }
  *above += extraAbove;
  *below += extraBelow;
  // The pens of the sides the line keeps (a joined side has none).
  *topPen = pens.top ? lmBorderPensize(word, 0x00FF0000) : 0;
  *bottomPen = pens.bottom ? lmBorderPensize(word, static_cast<int32_t>(0xFF000000u)) : 0;
}

}  // namespace

extern "C" {

// Reverses EncodeJExtra. A word with 0x8000 or 0x2000 set carries no justification amount and
// reads as 0.
int32_t lmGetJExtra(const line_segment* piece) {
  const auto word = static_cast<uint16_t>(piece->extra);
  if (word & (0x8000 | 0x2000)) return 0;
  const int32_t amount = word & 0x1FFF;
  return (word & 0x4000) ? -amount : amount;
}

void lmLineAdjustProc(lorim_rec* doc, line_build_state* state, line_segment* first, int16_t count,
                      rectangle* part, const par_info* par) {
  if (count <= 0) return;
  // A piece in a table cell (a nonzero low byte of cell) takes its alignment from the cell's
  // table_fields[0] instead of from the paragraph.
  int16_t j = par->justification;
  if ((first->cell & 0xFF) && state) j = static_cast<int16_t>(state->table_fields[0]);
  const line_segment* lineFirst = first;
  while (!(lineFirst->flags & 0x0400) && lineFirst->offset != 0) --lineFirst;
  const uint16_t lineFlags = lineFirst->flags;
  line_segment* last = first + count - 1;
  // The extras are reset on every call, so a re-adjusted line never adds its spacing twice.
  if (state) {
    state->extra_height = 0;
    state->extra_below = 0;
  }

  const int32_t height = part->bottom - part->top;
  int32_t above = 0;
  int32_t below = 0;
  if (par->aux_par_long_2 != 0) {
    // The line-spacing factor is 16.16. A height of 20 with a factor of 0x18000 (1.5) gives 30,
    // and the extra 10 goes above the line.
    above += static_cast<int32_t>((static_cast<int64_t>(height) * par->aux_par_long_2) >> 16) - height;
  }
  int32_t topPen = 0;
  int32_t bottomPen = 0;
  // A table line's room above and below is the cell layout's.
  if (!state || (!state->no_spacing && !state->table)) {
    if (state && state->block && (par->table_values[3] != 0 || par->table_columns != 0)) {
      BorderSpace(doc, state->block, lineFirst, &above, &below, &topPen, &bottomPen);
    }
    // Space before a paragraph goes on its first line (0x0200), and space after it goes on the
    // line whose last piece ends the paragraph (0x4000).
    if (lineFlags & 0x0200) above += par->aux_par_long_6;
    if (last->flags & 0x4000) below += par->aux_par_long_7;
  }
  if (above != 0 || below != 0 || topPen != 0 || bottomPen != 0) {
    const int32_t total = above + below + topPen + bottomPen;
    const int32_t under = below + bottomPen;
    if (state) {
      state->extra_height += total;
      state->extra_below += under;
    }
    // Every piece grows downward by the total. Its descent grows by the room below, so the
    // baseline keeps its distance from the bottom.
    for (line_segment* piece = first; piece <= last; ++piece) {
      piece->bounds.bottom += total;
      piece->descent = static_cast<int16_t>(piece->descent + under);
    }
    part->bottom += total;
  }

  const int32_t extraLeft = state ? state->cell_extras[1] : 0;
  const int32_t extraRight = state ? state->cell_extras[3] : 0;
  // slack is the free room right of the line and gap is the room left of it, both inside the cell
  // extras.
  const int32_t slack = part->right - extraRight - last->bounds.right;
  const int32_t gap = first->bounds.left - part->left - extraLeft;
  int32_t shift = 0;
  switch (j) {
    case 0:
      shift = -gap;
      break;
    case 1:
      // Centring, for example: gap 4 and slack 10 give a shift of 3, which leaves 7 on each side.
      shift = (slack - gap) / 2;
      break;
    case 2:
      shift = slack;
      break;
    default:
      break;
  }
  if (j == 3) {
    // Full justification skips a table line that ends at a cell tab, the document's last line, and
    // a line ending in a paragraph end, a line end, or a container or page break (0x600C).
    const bool cellTab = state && state->table && (last->flags & 0x0080);
    const bool lastLine = IsDocumentsLastLine(doc, state, last);
    if (!cellTab && !lastLine && !(last->flags & 0x600C) && slack != 0) Justify(first, count, slack);
  }
  // The alignment shift applies after justification, so both can move the same pieces.
  if (shift != 0) {
    for (line_segment* piece = first; piece <= last; ++piece) MovePiece(piece, shift);
  }
}

}  // extern "C"
