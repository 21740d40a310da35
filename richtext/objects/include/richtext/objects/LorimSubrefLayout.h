// The rich-text engine's flat interface, subref layout share: a subref's
// text is laid out like any text while it is entered, its bounds come from
// its lines and insets, and its box is then placed on the line of the
// enclosing text about the baseline. Also matrices (subrefs whose cells are
// child subrefs in rows and columns), drawing, page breaks of table
// subrefs, where a subref lies on the screen and the alternative texts of
// a subref. Every function here is exported from the plug-in library.
//
// Ownership: every record, block and rectangle argument is borrowed for the
// call; lmGetSubRefText answers a text the subref keeps owning.
#pragma once

#include "richtext/core/Engine.h"
#include "richtext/core/Lorim.h"
#include "richtext/objects/LorimSubrefs.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Layout bits of the subref flags (the low 12 bits hold a number some of
/// them use).
enum {
  SUBREF_CENTER_LINES = 0x01000000,     ///< each line centred within the natural width
  SUBREF_RIGHT_LINES = 0x02000000,      ///< each line moved to the right edge
  SUBREF_MIDDLE_BASELINE = 0x00810000,  ///< any bit: the baseline from the middle of the box
  SUBREF_MIDDLE_NUMBER = 0x00030000,    ///< any bit: the number is added to a middle baseline
  SUBREF_ROW_BASELINE = 0x000C0000,     ///< any bit: the baseline of row n (the number, from 1)
  SUBREF_ROW_NO_ASCENT = 0x00080000,    ///< the row's own ascent is not counted
  SUBREF_PAR_INDENT = 0x00100000,       ///< the placement adds the paragraph's left spacing
  SUBREF_BASELINE_BITS = 0x008D0000,    ///< any bit: the placement follows the line's descent
  SUBREF_LAYOUT_NUMBER = 0x0FFF,
  /// A matrix whose record has this bit (set for subrefs read from packed
  /// data) is laid out twice in a row; the second layout clears it. A
  /// matrix whose columns were measured on an older grid than its new lines
  /// show is laid out twice as well.
  SUBREF_SECOND_PASS = SUBREF_FROM_FILE
};

/// Sibling alignment modes (the alignment field).
enum {
  SUBREF_ALIGN_PREVIOUS = 1,         ///< below the sibling before it
  SUBREF_ALIGN_NEXT = 2,             ///< below the sibling after it
  SUBREF_ALIGN_PREVIOUS_MIDDLE = 4,  ///< centred on the sibling before it
  SUBREF_ALIGN_RIGHT_LINES = 8       ///< its lines are justified right
};

/// Computes the bounds, ascent and descent of the active subref from its
/// laid-out lines (after its text was paginated). The subset-measure hook
/// may set them itself. Nothing without an active subref.
LM_EXPORT void lmUpdateSubRefBounds(lorim_rec* doc, text_block* unused);
/// Places every subref of the points' block on the line that holds its
/// placeholder, justifies its lines and marks its bounds valid.
LM_EXPORT void lmAlignAllSubrefs(lorim_rec* doc, draw_points* points);
/// Draws the subref of the placeholder at position (in the points' block):
/// its box style, then its text placed on the points' line.
LM_EXPORT void lmDrawSubRef(lorim_rec* doc, style_walk* walk, const rectangle* clip, draw_points* points,
                            int16_t position, const co_ordinate* origin, int16_t draw_mode);
/// 0 without an active subref. Otherwise 1: the character rectangle at
/// offset of the current text, the top-left of the outermost entered
/// subref's bounds and its placeholder's position in the main text (each
/// out argument may be null).
LM_EXPORT int16_t lmSubrefToPixels(lorim_rec* doc, int32_t offset, rectangle* character, co_ordinate* origin,
                                   int32_t* home);
/// The matrix's total width: each column as wide as its widest cell (the
/// cells of block's subref list in rows of the first row's count), each
/// cell of it given that width as forced width, plus the column's first
/// cell's insets. Missing cells count 0 wide.
LM_EXPORT int32_t lmMatrixWidth(lorim_rec* doc, subref_rec* matrix, text_block* block);
/// mode nonzero: clears the forced width of every cell of the block; 0:
/// marks every cell for layout again.
LM_EXPORT void lmInvalMatrix(lorim_rec* doc, text_block* block, int16_t mode);
/// Nonzero when the active subref is a matrix.
LM_EXPORT int16_t lmActiveMatrix(lorim_rec* doc);
/// The block's character locations (as lmGetCharLocs: locked, released by
/// the caller); a matrix's cells are measured first and given their
/// column widths, and the block measured again.
LM_EXPORT int32_t* lmGetSubrefCharLocs(lorim_rec* doc, text_block* block, memory_ref* positions,
                                       memory_ref* classes);
/// While a line is placed in a wrap area: 1 when the rows of the table
/// subref in the line were spread over the following wrap areas, 0 when
/// the line moves as a whole (no table subref, too little room, or a
/// first row that does not fit).
LM_EXPORT int16_t lmSubrefPageBreak(lorim_rec* doc, line_build_state* state);
/// Sets the text of one alternative (made when it does not exist) and
/// makes it current; marks what shows it for layout again and, with
/// redraw, redraws the document.
LM_EXPORT void lmSetSubRefText(lm_ref doc, memory_ref subref, int32_t index, const uint16_t* text,
                               int16_t length, int16_t sheet_id, int16_t redraw);
/// The text (2-byte records) of the alternative's first block; index
/// negative: the current one. 0 beyond the alternatives or for one
/// without text.
LM_EXPORT memory_ref lmGetSubRefText(void* unused, memory_ref subref, int32_t index);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::objects {

/// The subref layout's part of the objects layer table.
void FillSubrefLayoutLayer(ObjectsLayer* layer);

}  // namespace npoveq::richtext::objects
#endif
