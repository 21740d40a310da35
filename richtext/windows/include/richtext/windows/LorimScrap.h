// The rich-text engine's flat interface: scrap documents (cut, copy and
// paste between documents) and undo records. A scrap is an ordinary
// document owned by whoever asked for it (free it with lmDispose); an undo
// record is owned by its caller until lmDisposeUndo.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A scrap of the range (null: the selection, which may hold several
/// ranges); 0 when nothing is selected or the copy failed.
LM_EXPORT lm_ref lmCopy(lm_ref doc, const select_pair* range);
/// lmCopy, then the range deleted with the draw mode; one change.
LM_EXPORT lm_ref lmCut(lm_ref doc, const select_pair* range, int16_t draw_mode);
/// The characters of the range that pass the criteria (0 to 5) as 16-bit
/// records; 0 when nothing is selected.
LM_EXPORT memory_ref lmCopyText(lm_ref doc, const select_pair* range, int16_t criteria);
/// Merges the scrap into the document at the offset (-1: the insertion
/// point); the scrap is left as it was. One change. A failure is raised
/// again to the caller.
LM_EXPORT void lmPaste(lm_ref doc, lm_ref scrap, int32_t offset, int16_t text_only, int16_t draw_mode);
/// Nonzero when the piece [start, end) of the block whose text is given
/// passes the criteria.
LM_EXPORT int16_t lmBytesMatchCriteria(lorim_rec* doc, style_walk* walk, const uint16_t* text,
                                       int16_t criteria, int32_t block_begin, int32_t start, int32_t end);

/// Undo kinds; the redo record of kind k has kind -k.
enum {
  LM_UNDO_KEYS = 1,
  LM_UNDO_BACKSPACE_KEYS = 2,
  LM_UNDO_CLEAR = 3,
  LM_UNDO_FORWARD_KEYS = 4,
  LM_UNDO_PASTE_SCRAP = 5,
  LM_UNDO_FORMATS = 6,
  LM_UNDO_INSERT_DATA = 7,
  LM_UNDO_PAGE_AREA = 8,
  LM_UNDO_VIS_AREA = 9,
  LM_UNDO_EXCLUSIONS = 10,
  LM_UNDO_DOC_INFO = 11,
  LM_UNDO_INSERT_PAIR = 12,
  LM_UNDO_INSERT_RANGE = 13,
  LM_REDO_KEYS = -1
};

/// One undo record (the single record of its memory_ref).
typedef struct lm_undo_rec {
  int16_t kind;
  int16_t action;
  lm_ref scrap;
  lm_globals* globals;
  memory_ref deleted_chars;  ///< lm_undo_char records
  memory_ref saved_styles;
  memory_ref saved_pars;
  memory_ref ranges;  ///< select_pair records
  memory_ref saved_shape;
  memory_ref saved_refs;
  memory_ref saved_info;
  memory_ref removed_subrefs;
  int32_t subref_id;
  int32_t begin;
  int32_t end;
  int32_t replaced_begin;
  int32_t replaced_end;
  int32_t ref_con;
} lm_undo_rec;

/// One character removed by a key-delete run.
typedef struct lm_undo_char {
  uint16_t character;
  uint16_t style_index;
  uint16_t par_index;
} lm_undo_char;

/// A new or extended undo record for the kind, or 0.
LM_EXPORT memory_ref lmPrepareUndo(lm_ref doc, int16_t kind, void* insert_ref);
/// Reverses the record; the redo record when asked for, else 0.
LM_EXPORT memory_ref lmUndo(lm_ref doc, memory_ref undo, int16_t want_redo, int16_t draw_mode);
/// The kind as an unsigned value (0 for no record).
LM_EXPORT uint16_t lmUndoType(memory_ref undo);
LM_EXPORT void lmSetUndoRefCon(memory_ref undo, int32_t value);
LM_EXPORT int32_t lmGetUndoRefCon(memory_ref undo);
/// Frees the record and everything it holds; 0 does nothing.
LM_EXPORT void lmDisposeUndo(memory_ref undo);

#ifdef __cplusplus
}  // extern "C"
#endif
