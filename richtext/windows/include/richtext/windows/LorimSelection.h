// The rich-text engine's flat interface, Windows share: hit testing, point to offset, selection and
// highlight, caret and cursor state. Included by LorimWindows.h; every function here is exported from the
// plug-in.
//
// A document's selection list holds two select_point records per
// highlighted range (range i is records 2i and 2i + 1, not necessarily in
// text order) and two records with record 0 the insertion point when the
// highlight count (num_selects) is 0. Offsets of -1 name the insertion point.
#pragma once

#include "richtext/windows/LorimWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Hit testing and point to offset

/// Zone bits of lmPtInView.
enum {
  LM_ZONE_VISIBLE = 0x0001,
  LM_ZONE_PAGE = 0x0002,
  LM_ZONE_EXCLUSION = 0x0004,
  LM_ZONE_TEXT = 0x0008,
  LM_ZONE_BETWEEN_PAGES = 0x0010,
  LM_ZONE_LEFT = 0x0020,
  LM_ZONE_RIGHT = 0x0040,
  LM_ZONE_ABOVE = 0x0080,
  LM_ZONE_BELOW = 0x0100,
  LM_ZONE_LINK_SOURCE = 0x0200,
  LM_ZONE_LINK_TARGET = 0x0400,
  LM_ZONE_TABLE = 0x0800
};

/// A window point in document coordinates: unscaled about the device's
/// scale origin, plus the scroll position and the offset (when given),
/// less the device origin.
LM_EXPORT void lmConvertInputPoint(lorim_rec* doc, const co_ordinate* point, const co_ordinate* offset,
                                   co_ordinate* out);
/// Nonzero when the window point lies in the page area (moved to the
/// point's page when pages repeat); zone, when given, gains 0x10 for a
/// point between two repeated pages.
LM_EXPORT int16_t lmPtInPageArea(lorim_rec* doc, const co_ordinate* point, const co_ordinate* offset,
                                 int16_t* zone);
/// The LM_ZONE_* bits of a window point.
LM_EXPORT int32_t lmPtInView(lm_ref doc, const co_ordinate* point, const co_ordinate* offset);
/// The page (from 0, toward zero for points before the first) of a
/// document point, or of a window point when in_window is set; the page's
/// offset and the page step (width across, height down; the other 0) and
/// the last position of the text, each when asked.
LM_EXPORT int32_t lmPixelToPage(lm_ref doc, const co_ordinate* point, co_ordinate* page_offset,
                                int32_t* page_width, int32_t* page_height, int32_t* last_position,
                                int16_t in_window);
/// The standard point-to-offset hook: fills the point record from a
/// document point, which is first clamped into the text's area (the
/// caller's point changes). Conversion 0x1 takes the caret position left
/// of the point; 0x2 leaves the offset where the point put it.
LM_EXPORT void lmPt2OffsetProc(lorim_rec* doc, co_ordinate* point, int32_t conversion, select_point* result);
/// The standard examine-click hook, called with each drag step's verb,
/// modifiers and tracking result and the first and last point of the
/// current range: does nothing.
LM_EXPORT void lmExamineClickProc(lorim_rec* doc, int16_t verb, int16_t modifiers, int32_t result,
                                  select_point* first, select_point* last);
/// The standard track-control style procedure: 0.
LM_EXPORT int32_t lmTrackCtlProc(lorim_rec* doc, int16_t verb, select_point* anchor, select_point* current,
                                 style_walk* walk, const uint16_t* text, line_segment* line,
                                 int16_t modifiers, int32_t value);

// ---------------------------------------------------------------------------
// Selection and highlight

/// One range (begin != end) or the insertion point; -1 is the insertion
/// point. Modifiers: 0x1 extend (a -1 end keeps its place), 0x2 words, 0x4
/// paragraphs, 0x8 lines, 0x20 add a range, 0x40 style classes, 0x80
/// control words. Draws only with draw set and highlight and caret active.
LM_EXPORT void lmSetSelection(lm_ref doc, int32_t begin, int32_t end, int16_t modifiers, int16_t draw);
/// Moves the focus into the nested document (0: the main text), its
/// ancestors entered first, and selects the range there; without the
/// nested-document layer only the main text (subref 0) can take it.
LM_EXPORT void lmSetSelectionEx(lm_ref doc, memory_ref subref, int32_t begin, int32_t end, int32_t unused_a,
                                int32_t unused_b);
/// The smallest and largest offsets of every range (both the insertion
/// point when nothing is highlighted); either out may be null.
LM_EXPORT void lmGetSelection(lm_ref doc, int32_t* begin, int32_t* end);
LM_EXPORT void lmGetSelectionEx(lm_ref doc, int32_t* begin, int32_t* end, memory_ref* subref);
LM_EXPORT int16_t lmNumSelections(lm_ref doc);
/// A mouse step on the selection: verb 0 button down, 1 move, 2 up, at a
/// window point. Modifiers: 0x1 extend the last range (the nearer end
/// moves), 0x2 words, 0x4 paragraphs, 0x8 lines, 0x10 mark both ends, 0x20
/// add a range, 0x40 style classes, 0x80 control words, 0x100 caret left of
/// the point, 0x4000 extend from the anchor, 0x8000 no control tracking and
/// no link callbacks. With auto_scroll set a move outside the visible area
/// scrolls. The control's track procedure's or the link callback's result,
/// else 0.
LM_EXPORT int32_t lmDragSelect(lm_ref doc, const co_ordinate* point, int16_t verb, int16_t modifiers,
                               int32_t track_value, int16_t auto_scroll);
/// Moves one end by amount characters (never past either end of the text).
LM_EXPORT void lmExtendSelection(lm_ref doc, int32_t amount, int16_t modifiers, int16_t by_dragging);
/// The offset becomes the insertion point, without drawing.
LM_EXPORT void lmSetInsertSelect(lorim_rec* doc, int32_t offset);
/// The point's line piece and carets from its offset (its block laid out
/// first); clears the stale flag.
LM_EXPORT void lmCalcSelect(lorim_rec* doc, select_point* point);
LM_EXPORT void lmSelectAll(lm_ref doc, int16_t draw);
/// States: 1 active, 2 inactive, 0 unchanged.
LM_EXPORT void lmSetHiliteStates(lm_ref doc, int16_t hilite_state, int16_t caret_state, int16_t draw);
LM_EXPORT void lmGetHiliteStates(lm_ref doc, int16_t* hilite_state, int16_t* caret_state);
/// Marks every selection point stale (removing a shown caret first when
/// asked).
LM_EXPORT void lmInvalidateHilite(lorim_rec* doc, int16_t remove_caret);
/// Marks the text from the block holding begin up to the one holding end
/// for layout again, and the selection points there stale.
LM_EXPORT void lmInvalSelect(lm_ref doc, int32_t begin, int32_t end);
/// Frees the cached character positions of this document that meet the range.
LM_EXPORT void lmInvalTextMeasure(lorim_rec* doc, int32_t begin, int32_t end);
/// The rectangle of the range (null: the selection, or the insertion
/// point's line); the descent of the line piece holding the first begin.
LM_EXPORT int16_t lmTextRect(lm_ref doc, const select_pair* range, int16_t in_window, int16_t scaled,
                             rectangle* r);
/// Moves the offset to a character-unit boundary: direction 0 nearest, 1
/// forward, 2 backward; 1 when it moved.
LM_EXPORT int16_t lmAlignSelection(lorim_rec* doc, int16_t direction, int32_t* offset);
/// 1 or 2 when two neighbouring points share an offset (the count is
/// lowered and the first of them goes to index): 1 leaves an insertion
/// point, 2 drops both points. 0 with no highlight or no such pair.
LM_EXPORT int16_t lmFindEmptyHilite(lorim_rec* doc, int16_t* index);
/// 1 when the piece [pair) meets a highlighted range: pair is narrowed to
/// it and, with both rectangles, out is its part of the piece's rectangle.
LM_EXPORT int16_t lmGetHiliteOffsets(lorim_rec* doc, select_pair* pair, const rectangle* piece,
                                     rectangle* out);
LM_EXPORT void lmBuildHiliteRgn(void* a, void* b, void* c, void* d);

// ---------------------------------------------------------------------------
// Caret, cursor state and idle

/// 1 when the pending keys changed (some were typed in) during the call.
LM_EXPORT int16_t lmIdle(lm_ref doc);
LM_EXPORT int16_t lmGlobalIdle(int32_t value);
/// Draws the caret with the verb when it exists: no range highlighted,
/// highlight and caret active.
LM_EXPORT void lmSetCursorState(lm_ref doc, int16_t verb);
/// 1 while the caret is shown.
LM_EXPORT int16_t lmGetCursorState(lm_ref doc);
/// The caret rectangle (one unit wide, in window coordinates without the
/// device origin) of the insertion point (-1) or of an offset; 1 when the
/// selection is an insertion point, 0 while a range is highlighted.
LM_EXPORT int16_t lmCaretPosition(lm_ref doc, int32_t offset, rectangle* r);
LM_EXPORT void lmRemoveCaret(lorim_rec* doc, int16_t prepare);

#ifdef __cplusplus
}  // extern "C"
#endif
