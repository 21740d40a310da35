// The rich-text engine's flat interface: the display loop, and page, border and highlight drawing.
// Included by Lorim.h; every function here is exported from the plug-in.
//
// Who owns what: every shape, device and range argument is borrowed for
// the call; the display entry points put back whatever they replace
// (device, shapes, scroll position, entered subrefs), also when a failure
// leaves them early.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LM_DRAW_POINTS_DEFINED
#define LM_DRAW_POINTS_DEFINED
/// The positions of one piece of text as drawn, handed to a style's draw
/// procedure, the special-character hook and the subref drawing.
typedef struct draw_points {
  co_ordinate begin;   ///< left end on the baseline
  co_ordinate end;     ///< right end on the baseline; the draw procedure moves it to where drawing stopped
  int32_t offset;      ///< text offset of the piece's first character
  int32_t ascent;      ///< baseline less the piece's top
  int32_t descent;     ///< the piece's descent
  line_segment* line;  ///< the piece being drawn (borrowed for the call)
  text_block* block;   ///< its block (borrowed for the call)
  /// The offscreen device's state, filled only in the offscreen modes: the
  /// offscreen offset (vertical, horizontal) and the globals' offscreen state.
  int32_t offscreen[3];
  co_ordinate origin;  ///< device origin less the scroll position, plus the offscreen offset
  int32_t spare;
} draw_points;
#endif

/// Signatures of the procedures the display loop calls.
typedef void (*lm_draw_proc)(lorim_rec* doc, style_walk* walk, const uint16_t* text, int16_t position,
                             int16_t count, draw_points* points, int32_t extra, int16_t mode);
typedef void (*lm_install_font_proc)(lorim_rec* doc, style_info* style, font_info* font,
                                     style_info* out_style, int16_t superimpose, int16_t offscreen_too);
typedef void (*lm_set_graf_device_proc)(lorim_rec* doc, int16_t verb, graf_device* device,
                                        const lm_color* background);
typedef void (*lm_draw_cursor_proc)(lorim_rec* doc, select_point* point, int16_t verb);
typedef void (*lm_bitmap_modify_proc)(lorim_rec* doc, graf_device* device, int16_t verb, rectangle* area,
                                      co_ordinate* origin, intptr_t value);
typedef int32_t (*lm_draw_page_proc)(lorim_rec* doc, shape_ref containers, int32_t count, int32_t page,
                                     const co_ordinate* origin, int16_t mode, int16_t last_page);
typedef void (*lm_tab_draw_proc)(lorim_rec* doc, style_walk* walk, const tab_stop* stop, draw_points* points);
typedef void (*lm_line_glitter_proc)(lorim_rec* doc, style_walk* walk, int32_t line, int32_t paragraph,
                                     text_block* block, line_segment* first, line_segment* next,
                                     line_segment* previous_first, line_segment* previous_next,
                                     const co_ordinate* origin, const rectangle* clip, int16_t verb);

// ---------------------------------------------------------------------------
// Display and highlight

/// Draws the whole text (lmDoDisplay over 0 to -1).
LM_EXPORT void lmDisplay(lm_ref doc, graf_device* device, shape_ref vis_area, shape_ref page_area,
                         const co_ordinate* offset, int16_t draw_mode);
/// Draws the lines first_line to last_line.
LM_EXPORT void lmDisplayLineRange(lm_ref doc, int32_t first_line, int32_t last_line, graf_device* device,
                                  shape_ref vis_area, shape_ref page_area, const co_ordinate* offset,
                                  int16_t draw_mode);
/// Draws the range (null: the whole text); a given device or shape replaces
/// the document's own for the call only.
LM_EXPORT void lmDoDisplay(lm_ref doc, const select_pair* range, graf_device* device, shape_ref vis_area,
                           shape_ref page_area, const co_ordinate* offset, int16_t draw_mode);
/// The display loop over [first, last) (last -1: to the end), then the
/// pages when the exclusion areas changed. Returns the offset after the
/// last line drawn (the text size when none was).
LM_EXPORT int32_t lmUpdateText(lorim_rec* doc, graf_device* device, int32_t first, int32_t last,
                               memory_ref subref, shape_ref vis_area, const co_ordinate* offset,
                               int16_t draw_mode, int16_t show_caret);
/// Redraws the lines of the range (null: the selection) so the highlight is
/// drawn again; with no selection range only the caret is drawn.
LM_EXPORT void lmRedrawHighlight(lorim_rec* doc, int16_t collapse, const select_pair* range,
                                 int16_t caret_verb);
/// Draws the active subref's text at the origin; out gets the top and
/// bottom of what was drawn. Nothing without an active subref.
LM_EXPORT rectangle* lmDisplaySubset(lorim_rec* doc, rectangle* out, const rectangle* clip,
                                     const co_ordinate* origin, int16_t draw_mode);
/// Draws the visible pages (mode -32 erases the page areas instead).
LM_EXPORT void lmDrawPages(lorim_rec* doc, graf_device* device, const co_ordinate* offset, shape_ref vis_area,
                           int16_t draw_mode);
/// Prepares the device (null: the document's) through the set-device hook
/// and clips it to the shape (null: the visible area).
LM_EXPORT graf_device* lmSetupGrafDevice(lorim_rec* doc, graf_device* device, shape_ref clip,
                                         int16_t clip_flag);
/// The count without the trailing blanks that are not drawn.
LM_EXPORT int32_t lmStripTrailingBlanks(lorim_rec* doc, const line_segment* piece, style_walk* walk,
                                        const uint16_t* text, int32_t first, int32_t count, int32_t jextra);

// ---------------------------------------------------------------------------
// Standard page, border and highlight drawing

/// The standard draw-page hook: only a last-page flag of -1 paints the page
/// colour and borders; always ends with the frames and returns their result.
LM_EXPORT int32_t lmDrawPageProc(lorim_rec* doc, shape_ref containers, int32_t count, int32_t page,
                                 const co_ordinate* origin, int16_t mode, int16_t verb);
/// The standard modify-container hook: verb 2 erases the rectangle.
LM_EXPORT void lmModifyContainerProc(lorim_rec* doc, int32_t container, rectangle* r,
                                     const scale_rec* scaling, const co_ordinate* offset, int16_t verb,
                                     int32_t* reference);
/// The standard line-highlight procedure: verbs 1 and 2 the highlight, 3 the
/// shading, other verbs the borders.
LM_EXPORT void lmLineGlitterProc(lorim_rec* doc, style_walk* walk, int32_t line, int32_t paragraph,
                                 text_block* block, line_segment* first, line_segment* next,
                                 line_segment* previous_first, line_segment* previous_next,
                                 const co_ordinate* origin, const rectangle* clip, int16_t verb);
/// Draws a border word round a rectangle: outside pushes each side out by
/// its pen, inside pulls the right and bottom in.
LM_EXPORT void lmDrawGeneralBorders(graf_device* device, int32_t border, uint32_t color, uint32_t shade_base,
                                    const rectangle* r, int16_t outside, int16_t inside);
/// A rule between two points; a negative width is one plain line.
LM_EXPORT void lmDrawLineRule(lorim_rec* doc, const co_ordinate* from, const co_ordinate* to, int32_t width);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext {

/// The machine primitives the display and the standard drawing procedures
/// draw through. The Windows layer installs its own; a null entry draws
/// nothing (so the core alone lays out and calls its hooks without pixels).
struct DisplayMachine {
  /// Colour bit 0x1000000 draws the line dotted; pen 0 means 1.
  void (*lineDraw)(graf_device* device, const co_ordinate* from, const co_ordinate* to, int32_t color,
                   int16_t pen) = nullptr;
  /// Verb 0 fills the rectangle with the colour.
  void (*paintObject)(graf_device* device, const rectangle* r, int32_t pattern, int16_t verb,
                      int32_t color) = nullptr;
  int32_t (*getGrayScale)(const lm_color* color, int16_t shade) = nullptr;
  void (*eraseRect)(lm_globals* globals, const rectangle* r, const scale_rec* scaling,
                    const co_ordinate* offset) = nullptr;
  void (*prepareOffscreen)(lorim_rec* doc, const rectangle* area, rectangle* out_area,
                           co_ordinate* out_offset, int16_t value, const void* line, int16_t mode) = nullptr;
  /// Nonzero when done; 0 when the caller must draw the next band.
  int16_t (*finishOffscreen)(lorim_rec* doc, int16_t value, const void* line, co_ordinate* out_offset,
                             rectangle* out_area, int16_t mode) = nullptr;
  /// Gives up the offscreen drawing a failure left early, copying nothing:
  /// the bitmap and its memory context are released, the offscreen state
  /// and nesting go back to 0 and the document's device is current again.
  /// Must not fail (it runs while the failure unwinds).
  void (*abandonOffscreen)(lorim_rec* doc) = nullptr;
  void (*clipGrafDevice)(lorim_rec* doc, int16_t mode, shape_ref shape) = nullptr;
  void (*removeCaret)(lorim_rec* doc, int16_t prepare) = nullptr;
  /// 1 when the pair meets a selected range (narrowed to it; with the box,
  /// the highlight rectangle within it).
  int16_t (*getHiliteOffsets)(lorim_rec* doc, select_pair* pair, const rectangle* box,
                              rectangle* out) = nullptr;
};

/// Installs the primitives process-wide (copied); null removes them.
void InstallDisplayMachine(const DisplayMachine* machine);
const DisplayMachine& InstalledDisplayMachine();

/// Draws the count characters just inserted at offset, and only them, in
/// place with mode 3 (the text before them on the line is not drawn again,
/// since mode 3 paints no background and would thicken it), then shows the
/// caret again. False, with nothing drawn, when they do not lie in one
/// laid-out visible piece or the device is scaled; the caller then redraws
/// the changed lines with lmUpdateText.
bool DrawInsertedCharacters(lorim_rec* doc, int32_t offset, int32_t count);

}  // namespace npoveq::richtext
#endif
