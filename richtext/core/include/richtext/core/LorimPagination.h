// The rich-text engine's flat interface: pagination, the standard paragraph procedures and paragraph borders.
// Included by Lorim.h; every function here is exported from the plug-in.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Borders

/// Widens left and right for the paragraph's left and right borders: each
/// side that has a pen adds the border spacing and its pen width. A border
/// word of 0 changes nothing; either address may be null.
LM_EXPORT void lmAdjustBorders(const par_info* par, int32_t* left, int32_t* right);

/// The box a line's border is drawn around: the piece's container narrowed
/// by the paragraph's indents and the page's extra indents, from the line's
/// top less its space above to its bottom plus its space below.
LM_EXPORT void lmLineBorderBox(lorim_rec* doc, const line_segment* piece, const par_info* par,
                               rectangle* box);

/// Border and shading of the line that holds piece (a piece of block's line
/// list). Sides between equal adjacent paragraphs are dropped, so they share
/// one box. pens gets the side bytes (top, left, bottom, right); colors the
/// four side colours. Every output may be null. Nonzero when the line has a
/// border or shading, or (in a table cell) extra space without one.
LM_EXPORT int16_t lmGetBorderInfo(lorim_rec* doc, text_block* block, const line_segment* piece,
                                  rectangle* border_rect, rectangle* shading_rect, rectangle* pens,
                                  int32_t* shading, int32_t* border_word, int32_t* extra_above,
                                  int32_t* extra_below, rectangle* colors);

// ---------------------------------------------------------------------------
// Standard paragraph procedures and the post-paginate hook

/// Standard duplicate, delete and alter entries of par_procs: nothing to do.
LM_EXPORT void lmDupParProc(lorim_rec* source, lorim_rec* doc, int16_t reason, memory_ref list,
                            par_info* par);
LM_EXPORT void lmDeleteParProc(lorim_rec* doc, int16_t verb, memory_ref list, par_info* par);
LM_EXPORT void lmAlterParProc(lorim_rec* doc, par_info* old_par, par_info* new_par);

/// What pagination tells its caller and the post-paginate hook.
typedef struct paginate_info {
  uint32_t flags;  ///< 0x80: the one rebuilt line holds a piece that ends at a tab
  int32_t first;   ///< where changed layout begins
  int32_t last;    ///< where it ends (the text size when all after may have moved)
  memory_ref subref;
  int16_t lines;   ///< lines rebuilt after the first changed one, or -1
  int16_t pieces;  ///< their pieces, or -1
} paginate_info;

/// Result codes handed to the post-paginate hook.
enum {
  LM_PAGINATE_REPLACED = 0,
  LM_PAGINATE_EMPTY = 1,
  LM_PAGINATE_PROVISIONAL = 3,
  LM_PAGINATE_INCREMENTAL = 4,
  LM_PAGINATE_FULL = 5
};

/// Standard post-paginate hook: on pages that repeat downwards it applies
/// the keep rules (paragraphs kept with the next, lines at the top and the
/// bottom of a container) by forcing a break and paginating again; with
/// second attribute bit 0x2000 it records the overflow state and the widest
/// line.
LM_EXPORT void lmPostPaginateProc(lorim_rec* doc, text_block* block, paginate_info* info, int32_t first,
                                  int32_t last, int16_t result);

// ---------------------------------------------------------------------------
// Pagination

/// Brings block up to date, with the directly preceding blocks that wait
/// for a rebuild or re-place: flags 0x1 rebuild, 0x2 re-place, 0x80 rebuild
/// whole, 0x800 set the direction. mode nonzero: the caller needs this
/// block now (with estimated layout, only it is measured). A change of the
/// block's last-line bottom moves every later block and marks it for
/// re-placing. block must lie in the document's block list. info (may be
/// null) tells what changed. Allocation failures raise 256.
LM_EXPORT void lmPaginateBlock(lorim_rec* doc, text_block* block, paginate_info* info, int16_t mode);

/// Measures and breaks the block's lines again: incrementally (from the
/// line before the first invalid one until the new lines meet the old
/// ones) when its lines are valid, else fully. Calls the post-paginate hook.
LM_EXPORT void RebuildTextblock(lorim_rec* doc, text_block* block, paginate_info* info);

/// Re-places the block's existing lines from offset on without measuring
/// them: shifted to where the previous block ends and validated against
/// the containers and page breaks.
LM_EXPORT void lmPaginateStarts(lorim_rec* doc, text_block* block, int32_t offset, paginate_info* info);

#ifdef __cplusplus
}  // extern "C"
#endif
