// The rich-text engine's flat interface, Windows share: scrolling. Every
// document has one scroll position over its content; this share turns
// scroll verbs, pixel amounts and scroll-bar values into moves of it,
// clamps and aligns every move, redraws what a move uncovers, keeps the
// caret in place, scrolls an offset into view and gives scroll bars their
// ranges and thumb positions. Included by LorimWindows.h; every function
// here is exported from the plug-in.
//
// Where the scroll state lives in the document record:
//  - scroll: the scroll origin, what drawing and hit testing subtract; it
//    follows the position after every move unless attribute 0x10 is set;
//  - saved_scroll: the scroll position (0 = top-left, never negative,
//    never above the maximum); the keyed format saves it;
//  - previous_scroll: the position before the last move;
//  - saved_shorts[0..3]: the scroll parameters (horizontal line unit,
//    vertical line unit, 0 = derived; extra horizontal and vertical range);
//  - minus_one[0..1]: the horizontal and vertical alignment masks (-1 none);
//  - reported_scroll[0..3]: horizontal value, vertical value, horizontal
//    maximum, vertical maximum as lmGetScrollValues last handed them out;
//  - vis_inset: what the visible area loses on every side before pixels
//    are scrolled;
//  - caret_place: the caret's offset from the visible area's top-left
//    while it keeps its window place (doc_info flag 0x400);
//  - doc_bounds: the content extent, kept by pagination.
//
// Amounts are positive toward the top and left: a move by (v, h) takes the
// position to position - (v, h), clamped to 0..maximum.
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Scroll verbs, per axis; the sign gives the direction (positive toward
/// the top or left).
enum {
  LM_SCROLL_NONE = 0,
  LM_SCROLL_LINE = 1,  ///< a line unit, or (vertically) to the next line edge
  LM_SCROLL_PAGE = 2,  ///< the visible extent, less a straddling line
  LM_SCROLL_HOME = 3,  ///< the current position: 3 goes to the top or left end
  LM_SCROLL_END = 4    ///< minus the maximum: 4 goes to the bottom or right end
};

/// Largest value a scroll bar is handed.
enum { LM_SCROLL_MAX_VALUE = 16367 };

/// Scrolls by the verbs' amounts; draw mode 1 means 9, 0 moves without
/// drawing. A verb that moves nothing neither draws nor calls a hook.
LM_EXPORT void lmScroll(lm_ref doc, int16_t h_verb, int16_t v_verb, int16_t draw_mode);
/// lmScroll with the amounts given directly (document units).
LM_EXPORT void lmScrollPixels(lm_ref doc, int32_t h, int32_t v, int16_t draw_mode);
/// What lmScroll would move (previous - new per axis, in device units),
/// without drawing. Unless keep is nonzero the position, the previous
/// position and the attributes are put back; the scroll origin always is.
/// A nonzero notice tells the document its window origin moved to the
/// position. Either out may be null.
LM_EXPORT void lmScrollUnitsToPixels(lm_ref doc, int16_t h_verb, int16_t v_verb, int16_t keep, int16_t notice,
                                     int32_t* h_pixels, int32_t* v_pixels);
/// Moves to scroll-bar thumb values (in units of lmGetScrollValues): the
/// maximum value reaches the maximum position exactly. Enough of the text
/// is laid out first for the vertical value, reporting progress to the
/// wait hook and keeping the value in proportion when the range changes.
/// With line_align a vertical move that stops short of the maximum goes on
/// to the next line edge.
LM_EXPORT void lmSetScrollValues(lm_ref doc, int16_t h_value, int16_t v_value, int16_t line_align,
                                 int16_t draw_mode);
/// The current values and maxima in scroll-bar units (each at most 16367;
/// every out may be null). Nonzero when a value asked for differs from what
/// was reported last time.
LM_EXPORT int16_t lmGetScrollValues(lm_ref doc, int16_t* h_value, int16_t* v_value, int16_t* h_max,
                                    int16_t* v_max);
/// The scroll geometry: the maximum positions, the units (powers of two)
/// and the maxima in units. Every out may be null.
LM_EXPORT void lmScrollParamValues(lorim_rec* doc, int32_t* max_h, int32_t* max_v, int32_t* unit_h,
                                   int32_t* unit_v, int16_t* units_h, int16_t* units_v);
LM_EXPORT void lmSetScrollParams(lm_ref doc, int16_t h_unit, int16_t v_unit, int16_t h_extra,
                                 int16_t v_extra);
/// Null outs are skipped.
LM_EXPORT void lmGetScrollParams(lm_ref doc, int16_t* h_unit, int16_t* v_unit, int16_t* h_extra,
                                 int16_t* v_extra);
/// An alignment n from 2 to 32768 makes every move on the axis a multiple
/// of 2 to the power (n - 1) mod 32; other values leave the axis alone.
LM_EXPORT void lmSetScrollAlign(lm_ref doc, int16_t h_align, int16_t v_align);
/// 1 plus the trailing zero bits of each mask (1: no alignment).
LM_EXPORT void lmGetScrollAlign(lm_ref doc, int16_t* h_align, int16_t* v_align);
/// The current position (vertical, horizontal).
LM_EXPORT void lmScrollPosition(lm_ref doc, co_ordinate* position);
/// previous - current per axis; either out may be null.
LM_EXPORT void lmLastScrollAmount(lm_ref doc, int32_t* h, int32_t* v);
/// After the content changed: the height is computed again and a position
/// beyond its maximum moves back to it (redrawn). Returns 0.
LM_EXPORT int16_t lmAdjustScrollMax(lm_ref doc, int16_t draw_mode);
/// Scrolls so that the caret at the offset (-1 the insertion point) is
/// visible with the slacks around it; a caret taller than the view is
/// centred and the slacks ignored. 1 when it scrolled.
LM_EXPORT int16_t lmScrollToView(lm_ref doc, int32_t offset, int16_t h_slack, int16_t v_slack,
                                 int16_t line_align, int16_t draw_mode);
/// Moves the pixels of the visible area (less the inset), vertical first,
/// and returns the update region of the last move (the device's
/// update_region when it has one, else a region the caller deletes; null
/// when nothing moved). The position does not change.
LM_EXPORT HRGN lmScrollViewRect(lm_ref doc, int32_t h, int32_t v);
/// Redraws the strips a pixel scroll of (h, v) uncovered along the
/// visible area's edges. offset and window_origin may be null.
LM_EXPORT void lmDrawScrolledArea(lm_ref doc, int32_t h, int32_t v, const co_ordinate* offset,
                                  const co_ordinate* window_origin, int16_t draw_mode);
/// The standard auto-scroll hook: lmScroll by the verbs; with attribute
/// 0x10 the point moves with what was scrolled. The point may be null.
LM_EXPORT void lmAutoScrollProc(lorim_rec* doc, int16_t h_verb, int16_t v_verb, co_ordinate* point,
                                int16_t draw_mode);

#ifdef __cplusplus
}  // extern "C"
#endif
