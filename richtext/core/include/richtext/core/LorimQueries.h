// The rich-text engine's flat interface: character and point queries, typing and editing keys, line and paragraph queries, break classes and bidirectional lines.
// Included by Lorim.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Break classes and bidirectional lines
//
// Line pieces carry 0x1000 when they run right to left; a direction run is
// a maximal sequence of consecutive pieces of one line with the same bit.
// Directions: 1 left to right, -1 right to left, 0 (in a format) the system's.

/// Standard break-info hook: adds 0x20000 (may not begin a line) or 0x10000
/// (may not end a line) to the classes of an East Asian character by the
/// font's character set (128, 129, 134, 136); other sets, or no font, leave
/// the classes as they are.
LM_EXPORT int32_t lmBreakInfoProc(lorim_rec* doc, const uint16_t* character, int32_t units, const style_info* style,
                                  const font_info* font, int32_t classes);
/// Pieces in the direction run from this piece, counting it: forwards up to
/// and including a line's last piece, backwards down to and including its
/// first; at most limit pieces (0: no limit). The closing record of a block
/// is never counted.
LM_EXPORT int32_t lmDirectionRun(const line_segment* piece, int32_t limit, int16_t backwards);
/// 1 when a piece from first up to the line's end (or limit pieces) runs
/// right to left.
LM_EXPORT int16_t lmHasRightLeftRun(const line_segment* first, int32_t limit);
/// Reverses the visual order of every right-to-left run of more than one
/// piece among the count pieces from first; each keeps its width.
LM_EXPORT void lmAdjustBiDirections(line_segment* first, int32_t count, const par_info* par);
/// Mirrors every direction run of the count pieces from first (0: to the
/// line's end) within the rectangle.
LM_EXPORT void lmAdjustRightLeftStarts(lorim_rec* doc, const rectangle* mirror, int16_t direction,
                                       line_segment* first, int32_t count);
/// How far the piece's direction run moves when mirrored within the rectangle.
LM_EXPORT int32_t lmRightLeftOffset(const rectangle* mirror, const line_segment* piece, int16_t direction);
/// The position mirrored within the rectangle (left + right - position).
/// Mirroring is its own inverse, so a change of direction either way mirrors
/// again; a direction of 0 leaves the position alone.
LM_EXPORT int32_t lmFlipLong(const rectangle* mirror, int32_t position, int16_t direction);
/// Mirrors r's left and right edges within the rectangle (as lmFlipLong).
LM_EXPORT void lmFlipRect(const rectangle* mirror, rectangle* r, int16_t direction);
/// The format's direction, or the system's when it has none (or no format).
LM_EXPORT int16_t lmPrimaryTextDirection(lm_globals* globals, const par_info* par);
/// 1 when the system direction differs from the one the document was laid
/// out for: every block is then marked for a direction pass and every
/// selection point for recomputing.
LM_EXPORT int16_t lmCheckDirectionChange(lorim_rec* doc);
/// Places the secondary caret of a point whose line index and position are
/// current; at a boundary of directions the primary or the secondary
/// position moves to the edge of the neighbouring run.
LM_EXPORT void lmSetSecondaryCaret(lorim_rec* doc, text_block* block, select_point* point);
/// Mirrors or re-orders the block's lines after a change of the document's
/// direction and recomputes the block's bounds; clears the block's 0x0800.
LM_EXPORT void lmAdjustDirection(lorim_rec* doc, text_block* block);


// ---------------------------------------------------------------------------
// Line and paragraph queries
//
// Line and paragraph numbers count from 1 over the whole document and come
// from the blocks' running counts; every number is 0 (and every range
// empty) unless the attribute flags hold 0x20 (line counting on).

LM_EXPORT int32_t lmNumLines(lm_ref doc);
LM_EXPORT int32_t lmNumPars(lm_ref doc);
/// The line holding the offset (-1: the insertion point); an offset at a
/// line's start belongs to the line before when bias is nonzero.
LM_EXPORT int32_t lmOffsetToLineNum(lm_ref doc, int32_t offset, int16_t bias);
/// The line's first offset and the offset of its last character (the
/// block's end for a block's last line); either out may be null.
LM_EXPORT void lmLineNumToOffset(lm_ref doc, int32_t number, int32_t* begin, int32_t* end);
LM_EXPORT int32_t lmOffsetToParNum(lm_ref doc, int32_t offset);
LM_EXPORT void lmParNumToOffset(lm_ref doc, int32_t number, int32_t* begin, int32_t* end);
/// The rectangle of a numbered line or paragraph; 0 when it is empty.
LM_EXPORT int16_t lmLineNumToBounds(lm_ref doc, int32_t number, int16_t in_window, int16_t scaled, rectangle* r);
LM_EXPORT int16_t lmParNumToBounds(lm_ref doc, int32_t number, int16_t in_window, int16_t scaled, rectangle* r);
/// The word around the offset (-1: the insertion point). On an empty word
/// the left bias takes the character before, else the character after.
LM_EXPORT void lmFindWord(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end, int16_t left_bias,
                          int16_t trailing_blanks);
/// The run of non-control characters around the offset.
LM_EXPORT void lmFindCtlWord(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end, int16_t left_bias);
/// The paragraph around the offset through the paragraph-boundary hook:
/// [begin, end) with end after its paragraph end.
LM_EXPORT void lmFindPar(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end);
/// The laid-out line around the offset (-1: the insertion point).
LM_EXPORT void lmFindLine(lm_ref doc, int32_t offset, int32_t* begin, int32_t* end);
/// Standard paragraph-boundary hook. With a range: its begin becomes the
/// start of the paragraph around range->begin and its end the position
/// after that paragraph's end; nonzero when the begin did not move. Without
/// one: 1 when the insertion point starts a paragraph. A paragraph end of a
/// hidden style, or of a style whose class owns it (0x100), does not count.
LM_EXPORT int16_t lmParBoundaryProc(lorim_rec* doc, select_pair* range);

#ifdef __cplusplus
}  // extern "C"
#endif
