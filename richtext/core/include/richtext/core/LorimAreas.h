// The rich-text engine's flat interface: containers and exclusion areas, frames, style sheets and named
// styles. Included by Lorim.h; every function here is exported from the plug-in.
//
// Numbers of containers, exclusion areas, frames and named styles count
// from 1; an unknown number is answered with 0, -1 or no action, never a
// failure. Draw mode 0 changes without drawing.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Containers and exclusion areas

/// Rectangles of the page area (records less one).
LM_EXPORT int32_t lmNumContainers(lm_ref doc);
/// Copies container n; scrolled moves it by minus the scroll position,
/// scaled applies the document's scaling. An unknown number gives an empty
/// rectangle.
LM_EXPORT void lmGetContainer(lm_ref doc, int32_t number, int16_t scrolled, int16_t scaled, rectangle* r);
/// The container under a window point (unscaled and scrolled first); 0 in
/// none. *number (may be null) gets the same number.
LM_EXPORT int16_t lmPtInContainer(lm_ref doc, const co_ordinate* point, int32_t* number);
/// Inserts after container position (0: first) with its reference value.
LM_EXPORT void lmInsertContainer(lm_ref doc, const rectangle* r, int32_t position, int32_t ref_con,
                                 int16_t draw_mode);
LM_EXPORT void lmRemoveContainer(lm_ref doc, int32_t number, int16_t draw_mode);
LM_EXPORT void lmReplaceContainer(lm_ref doc, int32_t number, const rectangle* r, int16_t draw_mode);
LM_EXPORT void lmSwapContainers(lm_ref doc, int32_t a, int32_t b, int16_t draw_mode);
LM_EXPORT int32_t lmGetContainerRefCon(lm_ref doc, int32_t number);
LM_EXPORT void lmSetContainerRefCon(lm_ref doc, int32_t number, int32_t value);
/// The container (from 1) holding the line of the offset (-1: the
/// selection's first point).
LM_EXPORT int32_t lmCharToContainer(lm_ref doc, int32_t offset);
/// The offset of the first line in container n; -1 when none lies there.
LM_EXPORT int32_t lmContainerToChar(lm_ref doc, int32_t number);

/// Rectangles of the exclusion area; 0 when it is empty.
LM_EXPORT int32_t lmNumExclusions(lm_ref doc);
LM_EXPORT void lmGetExclusion(lm_ref doc, int32_t number, int16_t scrolled, int16_t scaled, rectangle* r);
LM_EXPORT int16_t lmPtInExclusion(lm_ref doc, const co_ordinate* point, int32_t* number);
/// Inserts after exclusion area position; attachments of later areas
/// follow their rectangles.
LM_EXPORT void lmInsertExclusion(lm_ref doc, const rectangle* r, int32_t position, int32_t ref_con,
                                 int16_t draw_mode);
/// Removes exclusion area n with its attachment (a frame held there is
/// disposed); removing the last one empties the area.
LM_EXPORT void lmRemoveExclusion(lm_ref doc, int32_t number, int16_t draw_mode);
LM_EXPORT void lmReplaceExclusion(lm_ref doc, int32_t number, const rectangle* r, int16_t draw_mode);
LM_EXPORT void lmSwapExclusions(lm_ref doc, int32_t a, int32_t b, int16_t draw_mode);
LM_EXPORT int32_t lmGetExclusionRefCon(lm_ref doc, int32_t number);
LM_EXPORT void lmSetExclusionRefCon(lm_ref doc, int32_t number, int32_t value);
/// Inserts the shape's rectangles after position with zero reference values.
LM_EXPORT void lmInsertExclusionShape(lm_ref doc, int32_t position, shape_ref shape, int16_t draw_mode);
/// Ties exclusion area number (0: none) to the paragraph holding the offset
/// (-1: the insertion point); the paragraph's begin.
LM_EXPORT int32_t lmAttachParExclusion(lm_ref doc, int32_t offset, int32_t exclusion, int16_t draw_mode);
LM_EXPORT void lmDetachParExclusion(lm_ref doc, int32_t exclusion);
/// The begin of the paragraph the area is tied to; -1 when none or while a
/// nested document is entered.
LM_EXPORT int32_t lmGetAttachedPar(lm_ref doc, int32_t exclusion);

// ---------------------------------------------------------------------------
// Frames: exclusion areas holding an embedded object

enum {
  LM_FRAME_NAME_CHARS = 31,  ///< characters of a name, the terminator not counted
  LM_FRAME_TIED = 0x1,
  LM_FRAME_SELECTED = 0x2,
  LM_FRAME_REDRAW = 0x4,
  LM_FRAME_ALIGN_CENTRE = 0x100,
  LM_FRAME_ALIGN_RIGHT = 0x200,
  LM_FRAME_ALIGN_MASK = 0x380,
  LM_FRAME_PAGE_BACKGROUND = 0x400,
  LM_FRAME_DROPPED_ON_READ = 0x4000,
  LM_FRAME_VERB_DRAW = 1,
  LM_FRAME_VERB_DRAW_SELECTION = 2,
  LM_FRAME_VERB_DISPOSE = 3,
  LM_ATTR2_FRAMES = 0x10000000,
  LM_ATTR2_EXCLUSIONS_MOVED = 0x400000
};

typedef struct frame_rec frame_rec;

/// A frame callback: (document, frame, its exclusion rectangle, offset
/// pair, verb) -> 0.
typedef int32_t (*lm_frame_proc)(lorim_rec* doc, frame_rec* frame, const rectangle* exclusion,
                                 const co_ordinate* offset, int16_t verb);

/// One frame, alone in its memory_ref.
struct frame_rec {
  uint16_t name[32];       ///< zero-terminated, at most 31 characters
  int32_t kind;            ///< 0: holds the embed below
  uint32_t flags;          ///< LM_FRAME_*; bits 16 to 23 the content inset
  int32_t paragraph;       ///< begin of the tied paragraph; -1 when set: the text at the top-left
  lm_frame_proc callback;  ///< null: lmStandardFrameCallback
  int32_t border;          ///< border word around the content
  int32_t color;           ///< background colour
  rectangle content;
  rectangle bounds;  ///< also the exclusion rectangle where it was set
  memory_ref embed;
};

/// Adds a frame as exclusion area 1 (earlier frames move up by one).
LM_EXPORT void lmInsertFrame(lm_ref doc, const frame_rec* frame, lm_proc embed_callback, int16_t draw_mode);
LM_EXPORT int32_t lmStandardFrameCallback(lorim_rec* doc, frame_rec* frame, const rectangle* exclusion,
                                          const co_ordinate* offset, int16_t verb);
/// A copy of frame n at its current place (cleared when there is none).
LM_EXPORT void lmGetFrame(lm_ref doc, int32_t number, frame_rec* frame);
LM_EXPORT void lmSetFrame(lm_ref doc, int32_t number, const frame_rec* frame, int16_t draw_mode);
LM_EXPORT void lmRealignFrames(lorim_rec* doc);
/// Removes the selected frames.
LM_EXPORT void lmDeleteFrames(lm_ref doc, int16_t draw_mode);
/// Disposes every frame record (the exclusion areas stay).
LM_EXPORT void lmDisposeFrames(lorim_rec* doc);
LM_EXPORT void lmSelectFrame(lm_ref doc, int32_t number, int16_t draw);
LM_EXPORT void lmDeselectFrames(lm_ref doc, int16_t draw);
/// The count of selected frames; *list (may be null) gets a new memory_ref
/// of 16-bit numbers the caller disposes, or 0 when none.
LM_EXPORT int32_t lmGetSelectedFrames(lm_ref doc, memory_ref* list);
/// Writes a frame in the keyed file form.
LM_EXPORT void lmPackFrame(lorim_rec* doc, void* packer, memory_ref frame);
/// Reads a frame written by lmPackFrame; 0 when it cannot.
LM_EXPORT memory_ref lmUnpackFrame(lorim_rec* doc, void* unpacker);
LM_EXPORT void lmDrawAllFrames(lorim_rec* doc, int16_t verb);
LM_EXPORT void lmGetFrameDisplay(lm_ref doc, int32_t number, rectangle* content, rectangle* inner,
                                 rectangle* frame);

// ---------------------------------------------------------------------------
// Style sheets and named styles

/// One named style: a name bound to a character and a paragraph sheet.
typedef struct named_style {
  uint16_t style_name[64];  ///< zero-terminated, at most 63 characters
  uint16_t spare;
  int16_t char_sheet;  ///< character sheet id, 0 none
  int16_t par_sheet;   ///< paragraph sheet id, 0 none
} named_style;

enum { LM_NAMED_STYLE_CHARS = 63, LM_STYLE_SHEET_FLAG = 0x0002, LM_ATTR2_APPLYING_SHEET = 0x100 };

/// A new character sheet made of the style (and the font when given); its id.
LM_EXPORT int16_t lmNewStyle(lm_ref doc, const style_info* style, const font_info* font);
LM_EXPORT void lmRemoveStyle(lm_ref doc, int16_t id);
LM_EXPORT int32_t lmNumStyles(lm_ref doc);
LM_EXPORT int16_t lmMaxStylesheetID(lm_ref doc);
LM_EXPORT int16_t lmGetStyle(lm_ref doc, int16_t id, style_info* style);
/// Redefines a sheet; derived records keep the fields they override.
LM_EXPORT void lmChangeStyle(lm_ref doc, int16_t id, const style_info* style, const font_info* font,
                             int16_t draw_mode);
LM_EXPORT void lmSetStyleSheet(lm_ref doc, const select_pair* range, int16_t id, int16_t draw_mode);
LM_EXPORT void lmSetStyleSheetAsPar(lm_ref doc, const select_pair* range, int16_t id, int16_t draw_mode);
/// 1 when the whole range has one sheet; *id (may be null) gets it.
LM_EXPORT int16_t lmGetStyleSheet(lm_ref doc, const select_pair* range, int16_t* id);
LM_EXPORT int16_t lmFindStyleSheet(lm_ref doc, const style_info* compare, const style_info* mask);
LM_EXPORT int16_t lmGetIndStyleSheet(lm_ref doc, int16_t n, style_info* style);

LM_EXPORT int16_t lmNewParStyle(lm_ref doc, const par_info* par);
LM_EXPORT void lmRemoveParStyle(lm_ref doc, int16_t id);
LM_EXPORT int32_t lmNumParStyles(lm_ref doc);
LM_EXPORT int16_t lmMaxParStylesheetID(lm_ref doc);
LM_EXPORT int16_t lmGetParStyle(lm_ref doc, int16_t id, par_info* par);
LM_EXPORT void lmChangeParStyle(lm_ref doc, int16_t id, const par_info* par, int16_t draw_mode);
LM_EXPORT void lmSetParStyleSheet(lm_ref doc, const select_pair* range, int16_t id, int16_t draw_mode);
LM_EXPORT int16_t lmGetParStyleSheet(lm_ref doc, const select_pair* range, int16_t* id);
LM_EXPORT int16_t lmFindParStyleSheet(lm_ref doc, const par_info* compare, const par_info* mask);
LM_EXPORT int16_t lmGetIndParStyleSheet(lm_ref doc, int16_t n, par_info* par);
/// The paragraph sheet with the id, the paragraph list left locked when
/// found; null when there is none.
LM_EXPORT par_info* lmLocateParStyleSheet(lorim_rec* doc, int16_t id);

/// Makes the sheets that are given and binds the name to them (also in the
/// global document when linked); the index.
LM_EXPORT int32_t lmNewNamedStyle(lm_ref doc, const uint16_t* name, const style_info* style,
                                  const font_info* font, const par_info* par);
/// An equal named style's index (its name copied into name, which holds 64
/// characters), else lmNewNamedStyle.
LM_EXPORT int32_t lmNewNamedStyleMerge(lm_ref doc, uint16_t* name, const style_info* style,
                                       const font_info* font, const par_info* par);
LM_EXPORT void lmMergeNamedStyles(lm_ref doc, const uint16_t* merged, const uint16_t* kept, int16_t flag);
LM_EXPORT int32_t lmAddNamedStyle(lm_ref doc, const uint16_t* name, int16_t char_sheet, int16_t par_sheet);
LM_EXPORT int16_t lmApplyNamedStyle(lm_ref doc, const select_pair* range, const uint16_t* name,
                                    int16_t draw_mode);
LM_EXPORT int16_t lmApplyNamedStyleAsPar(lm_ref doc, const select_pair* range, const uint16_t* name,
                                         int16_t draw_mode);
LM_EXPORT int16_t lmApplyNamedStyleIndex(lm_ref doc, const select_pair* range, int32_t index,
                                         int16_t draw_mode);
LM_EXPORT int16_t lmApplyNamedStyleIndexAsPar(lm_ref doc, const select_pair* range, int32_t index,
                                              int16_t draw_mode);
LM_EXPORT int32_t lmNumNamedStyles(lm_ref doc);
/// The index of the name; without a name, of the selection's named style.
LM_EXPORT int32_t lmGetNamedStyleIndex(lm_ref doc, const uint16_t* name);
LM_EXPORT int16_t lmGetNamedStyle(lm_ref doc, int32_t index, named_style* style);
LM_EXPORT void lmGetNamedStyleInfo(lm_ref doc, int32_t index, style_info* style, font_info* font,
                                   par_info* par);
LM_EXPORT void lmGetNamedStyleInfoEx(lm_ref doc, int32_t index, style_info* style, font_info* font,
                                     par_info* par, int16_t style_flag, int16_t font_flag, int16_t par_flag);
LM_EXPORT void lmRenameStyle(lm_ref doc, int32_t index, const uint16_t* name);
LM_EXPORT void lmDeleteNamedStyle(lm_ref doc, int32_t index);
LM_EXPORT void lmSetDefaultNamedStyle(lm_ref doc, int32_t index);
LM_EXPORT int32_t lmGetDefaultNamedStyle(lm_ref doc);
/// 1 when a named style uses the range's sheets; its name goes into name
/// (64 characters).
LM_EXPORT int16_t lmGetAppliedNamedStyle(lm_ref doc, const select_pair* range, uint16_t* name);
LM_EXPORT int32_t lmSetGlobalNamedStyles(lm_ref doc, lm_ref global, int16_t delete_flag, int16_t match_flag);
LM_EXPORT void lmUnsetGlobalNamedStyles(lm_ref doc);
LM_EXPORT int32_t lmUpdateNamedStyleChild(lm_ref doc, const uint16_t* name, int16_t delete_flag);
LM_EXPORT int32_t lmFindSameNamedStyle(lm_ref doc, const style_info* style, const font_info* font,
                                       const par_info* par, int32_t skip);

#ifdef __cplusplus
}  // extern "C"
#endif
