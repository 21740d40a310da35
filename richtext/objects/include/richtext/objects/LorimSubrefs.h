// The rich-text engine's flat interface, subref share: nested sub-documents
// that stand in a text as the placeholder character 7, with their records
// (one per alternative text), creation, insertion, disposal and copying,
// entering and leaving (the document's subref chain), saved subref states,
// nested focus and clicks, the lookups and placeholder arithmetic, the
// invalidation and style upkeep of nested texts, and background-picture
// lists. Every function here is exported from the plug-in library.
//
// Ownership in one line per kind:
//  - a subref (memory_ref of subref_rec records) belongs to the text block
//    whose subref list holds it, or to its creator until it is inserted;
//    every block of it is allocated under its own memory id, so
//    lmDisposeSubRef (one DisposeAllMemory) frees it whole;
//  - a subref state (lmGetSubrefState, lmSetNestedFocus, lmSetPtToSubref)
//    is the caller's: restore it with lmRestoreSubRefs or DisposeMemory it;
//  - a background list belongs to whoever holds it in its record.
#pragma once

#include "richtext/core/Engine.h"
#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  /// The character that stands for a subref in its enclosing text.
  LM_SUBREF_CHAR = 7,
  /// How deep subrefs may nest. Readers refuse deeper data; the recursive
  /// operations here stop descending (or fail, for copying) at this depth.
  LM_MAX_SUBREF_DEPTH = 256,
  /// A placeholder whose list entry is missing met by style application.
  LM_ERR_NO_SUBREF = 518
};

/// Subref flags (the flags field of subref_rec).
enum {
  SUBREF_NO_FOCUS = 0x00400000,      ///< never holds the caret; not counted in the focusable depth
  SUBREF_MATRIX = 0x10000000,        ///< the text is a matrix of child subrefs
  SUBREF_BOUNDS_VALID = 0x20000000,  ///< bounds and display rectangle are up to date
  SUBREF_FROM_FILE = 0x40000000      ///< read from packed data
};

/// The document flags that travel with the current text.
#define LM_SUBREF_DOC_FLAGS 0x0100400Bu

/// One alternative text of a subref. Record 0 always exists; fields said to
/// be of record 0 (memory id, self, flags for focus, parent, unique id,
/// current alternative, background list) are read from it whatever the
/// current alternative is. The records of a document's subref chain use the
/// same layout for the text fields that entering replaced.
typedef struct subref_rec {
  int32_t text_size;
  memory_ref text_blocks;   ///< the alternative's text_block list
  memory_ref style_runs;    ///< character runs, sentinel at text size + 2
  memory_ref par_runs;      ///< paragraph runs, the same form
  memory_ref source_links;  ///< ends with a record at text size + 2
  memory_ref target_links;
  int32_t mem_id;            ///< every block of the subref carries it
  uint16_t insert_style;     ///< style_info index for new text
  uint32_t doc_flags;        ///< the document's LM_SUBREF_DOC_FLAGS while entered; 1 when created
  memory_ref saved_active;   ///< chain records: the subref active before the entry
  char_locs_slot char_locs;  ///< the subref's own cached character locations (record 0)
  memory_ref self;
  rectangle bounds;        ///< document coordinates, insets included
  rectangle display_rect;  ///< the inner box last used for drawing
  int32_t empty_width;
  int32_t forced_width;   ///< 0: none
  int32_t parent_offset;  ///< offset of the placeholder in the enclosing text
  uint32_t flags;         ///< SUBREF_* and layout bits
  int16_t ascent;
  int16_t descent;
  int16_t left_inset;
  int16_t right_inset;
  int16_t top_inset;
  int16_t bottom_inset;
  int16_t raise;
  int16_t lower;
  int32_t natural_width;
  int32_t alignment;
  int32_t template_word_1;
  int32_t saved_doc_word;  ///< exchanged with the document's subref_word
  int32_t template_word_2;
  memory_ref parent;  ///< the enclosing subref, 0 in the main text
  int16_t extra_ascent;
  int16_t template_code;
  int32_t fence_code;
  uint8_t symbol_id[8];
  int16_t template_word_3;
  int16_t template_word_4;
  int32_t template_word_5;
  int32_t current_alt;  ///< record 0's value counts
  int16_t baseline_drop;
  memory_ref background_list;  ///< lm_background_rec records, 0 when none
  int32_t unique_id;           ///< unique within the document (lmUniqueID)
} subref_rec;

/// One background picture of a text.
typedef struct lm_background_rec {
  int16_t template_code;
  memory_ref picture;  ///< the picture's data, 1-byte records, owned by the record; or 0
  rectangle bounds;
} lm_background_rec;

/// A new detached subref of one empty alternative under a fresh memory id;
/// 0 when memory is short (nothing of it is left behind).
LM_EXPORT memory_ref lmNewSubRef(lmm_globals* globals);
/// Makes record index (which the caller has made room for) a fresh
/// alternative: a copy of record 0 with new empty lists under record 0's
/// memory id, text size, insertion style and current alternative cleared.
/// Raises 256 when memory is short. Returns records.
LM_EXPORT subref_rec* lmAllocateAlternate(subref_rec* records, int32_t index);
/// Inserts a new subref at offset (-1: the insertion point) as one
/// placeholder, with an initial text when given, styled by the style sheet
/// key when one is given; while an import runs it is only appended to its
/// block's list. select moves the focus into it; draw_mode redraws.
LM_EXPORT void lmInsertSubRef(lm_ref doc, memory_ref subref, int32_t offset, int16_t select,
                              int16_t sheet_key, const uint16_t* text, int32_t length, int16_t draw_mode);
/// Frees the subref, its nested subrefs and its background pictures.
LM_EXPORT void lmDisposeSubRef(memory_ref subref);
/// Disposes every subref of every block of the list and empties the lists.
LM_EXPORT void lmDisposeAllSubRefs(memory_ref blocks);
/// Disposes the subrefs whose placeholders lie in [offset, offset + length)
/// of the block and removes their entries.
LM_EXPORT void lmDeleteSubRefs(text_block* block, int32_t offset, int32_t length);
/// A copy of the subref, every alternative and nested subref included,
/// under a fresh memory id, with parent as its parent; with both documents
/// its styles are remapped into the target. 0 on failure (nothing left).
LM_EXPORT memory_ref lmDuplicateRef(lorim_rec* source, lorim_rec* target, memory_ref subref,
                                    memory_ref parent);
/// Replaces every subref in the blocks' lists by its duplicate (an entry
/// that cannot be copied becomes 0).
LM_EXPORT void lmDuplicateAllSubRefs(lorim_rec* source, lorim_rec* target, memory_ref blocks,
                                     memory_ref parent);
/// Copies the text fields between the document and the record: direction
/// nonzero the document's into the record, 0 the record's into the document.
LM_EXPORT lorim_rec* lmCopySubfields(lorim_rec* doc, subref_rec* record, int16_t direction);
/// Enters the subref: its current alternative becomes the current text.
LM_EXPORT void lmUseSubRef(lorim_rec* doc, memory_ref subref, void* unused_a, void* unused_b);
/// Leaves the active subref; the subref left (with none entered, the active
/// subref, and nothing changes).
LM_EXPORT memory_ref lmUnuseSubRef(lorim_rec* doc);
/// The entered subrefs, outermost first, as a new list of memory_refs (0
/// when none is entered); leave nonzero leaves them all.
LM_EXPORT memory_ref lmGetSubrefState(lorim_rec* doc, int16_t leave);
/// Leaves all entered subrefs, enters those of the state in order and
/// disposes it; state 0 only leaves all.
LM_EXPORT void lmRestoreSubRefs(lorim_rec* doc, memory_ref state);
/// Moves the focus into the subref (0: the main text), entering its
/// ancestors first, sets the selection when given and redraws with
/// draw_mode; the state that was current (the caller disposes it).
LM_EXPORT memory_ref lmSetNestedFocus(lorim_rec* doc, memory_ref subref, const select_pair* selection,
                                      int16_t draw_mode);
/// Enters the innermost focusable subref under the point; nonzero when the
/// active subref changed.
LM_EXPORT int16_t lmClickSelectSubRef(lm_ref doc, const co_ordinate* point);
/// Enters the subrefs under the point as a click would, without redrawing
/// or moving the focus; the state that was current (the caller restores it).
LM_EXPORT memory_ref lmSetPtToSubref(lm_ref doc, void* unused, const co_ordinate* point);
/// The subref of the current text whose laid-out box (insets excluded)
/// holds the window point, 0 when none.
LM_EXPORT memory_ref lmPtInSubRef(lorim_rec* doc, const co_ordinate* point);
/// The n-th subref (from 1) of the current text over all its blocks; 0 for
/// n 0 or beyond the last.
LM_EXPORT memory_ref lmGetNthSubref(lorim_rec* doc, int32_t n);
/// The subref with the unique id at any depth below the current text; 0
/// when none (or id 0).
LM_EXPORT memory_ref lmGetSubrefByID(lorim_rec* doc, int32_t id);
/// The subref of the first placeholder at or after the insertion point
/// within its block, 0 when none.
LM_EXPORT memory_ref lmGetSubrefInSelect(lorim_rec* doc);
/// The subref of the first placeholder at or after offset within its
/// block, 0 when none.
LM_EXPORT memory_ref lmGetSourceSubRef(lorim_rec* doc, int32_t offset);
/// Nonzero when the character at offset of the block is a placeholder with
/// an entry in the block's subref list.
LM_EXPORT int16_t lmIsValidSubref(const text_block* block, int32_t offset);
/// The placeholders among the block's first offset characters, never more
/// than its subref list holds: the list index of a subref at offset.
LM_EXPORT int32_t lmFindSubrefPosition(const text_block* block, int16_t offset);
/// The index of the first character type with both bits 0xC0, or count.
LM_EXPORT int32_t lmFindNextSubset(const uint16_t* types, int32_t count);
/// The subref of the placeholder at index of the block being measured, 0
/// when there is none.
LM_EXPORT memory_ref lmGetThisSubset(const line_build_state* state, int32_t index);
/// The offset of the subref's placeholder in its enclosing text; -1 when it
/// is not found there.
LM_EXPORT int32_t lmSubrefHomePosition(lorim_rec* doc, memory_ref subref);
/// The offset in the main text of the outermost entered subref's
/// placeholder; without an entered subref the selection start.
LM_EXPORT int32_t lmSubrefTopPosition(lorim_rec* doc);
/// Marks the record's blocks for rebuilding, drops its cached character
/// locations and clears SUBREF_BOUNDS_VALID.
LM_EXPORT void lmInvalSubBlocks(lorim_rec* doc, subref_rec* record);
/// Clears SUBREF_BOUNDS_VALID of the active subref.
LM_EXPORT void lmInvalActiveSubset(lorim_rec* doc);
/// Marks for rebuilding every subref (and nested subref) whose placeholder
/// lies in the range of the current text.
LM_EXPORT void lmInvalSubrefSelect(lorim_rec* doc, const select_pair* range);
/// Redraws the main-text lines holding the subref's outermost ancestor
/// unless they start at last (the result of a previous call); their start.
LM_EXPORT int32_t lmRedrawSubsetLine(lorim_rec* doc, memory_ref subref, int32_t last);
/// Applies the style change to the whole text of every subref in the range;
/// a placeholder without a subref is reported as 518 and left alone.
LM_EXPORT void lmApplyStylesToSubrefs(lorim_rec* doc, const select_pair* range, const style_info* style,
                                      const style_info* mask);
/// Renumbers the style (or, with par nonzero, paragraph) indexes of every
/// subref after records above index were removed (count: the new list size).
LM_EXPORT void lmDecrementSubsetStyles(lorim_rec* doc, int16_t index, int16_t count, int16_t par);
typedef struct packer_rec packer_rec;

/// Packs the block's subrefs, every alternative with its text blocks and
/// their subrefs (the end of a packed text block).
LM_EXPORT void lmPackSubRefs(packer_rec* packer, const text_block* block);
/// Reads the subrefs lmPackSubRefs wrote into the block's list, each with
/// parent as its parent; subrefs beyond the block's characters are read
/// and dropped. Damaged data raises 776 with nothing half-read attached.
/// The number of subrefs read.
LM_EXPORT int32_t lmUnpackSubRefs(lorim_rec* doc, packer_rec* packer, text_block* block, memory_ref parent);
/// Attaches duplicates of the source's subrefs to the placeholders just
/// inserted at offset of the target's current text, copied from range of
/// the source's current text.
LM_EXPORT void lmCopySubRefs(lorim_rec* source, lorim_rec* target, const select_pair* range, int32_t offset);
/// A copy of the list and its pictures under the document's memory id; 0
/// for no list.
LM_EXPORT memory_ref lmDuplicateBackgroundList(lm_ref doc, memory_ref list);
/// Frees each record's picture, then the list; 0 does nothing.
LM_EXPORT void lmDisposeBackgroundList(memory_ref list);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::objects {

/// The subref layer's part of the objects layer table.
void FillSubrefLayer(ObjectsLayer* layer);

}  // namespace npoveq::richtext::objects
#endif
