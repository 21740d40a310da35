// The rich-text engine's flat interface: insertion and deletion of text.
// Included by Lorim.h; every function here is exported from the plug-in.
//
// Two layers: the raw layer changes the characters of one text block and
// keeps every offset-addressed list in step (blocks, style runs, selection
// points, kept ranges, the location cache) without drawing; the editing
// layer deletes the selection, applies the insertion style, cuts large
// insertions into block-sized pieces, repairs the block list and redraws.
#pragma once

#include "richtext/core/Lorim.h"

#ifdef __cplusplus
extern "C" {
#endif

/// What pagination reports about a change (filled by the layout code).
typedef struct paginate_info paginate_info;

/// Inserts count characters at offset (-1: the insertion point). Data types
/// 0, 1 and 3 are typed keys; every other value is plain data. Draw mode 1
/// may become 3 (only the new characters) or 5 (the changed lines). For
/// plain data: 1 with a nonzero draw mode, else the result of flushing the
/// pending keys; 0 for a count of 0.
LM_EXPORT int32_t lmInsert(lm_ref doc, const uint16_t* characters, int32_t count, int32_t offset,
                           int16_t data_type, int16_t modifiers, int16_t draw_mode);
/// Converts the bytes with the insertion style's bytes-to-Unicode procedure
/// and inserts them; a failure inside is caught and gives 0.
LM_EXPORT int32_t lmInsertBytes(lm_ref doc, const uint8_t* bytes, int32_t byte_count, int32_t offset,
                                int16_t data_type, int16_t modifiers, int16_t draw_mode);
/// Deletes the range (null: every selected range); the insertion point
/// ends at the smallest range begin.
LM_EXPORT void lmDelete(lm_ref doc, const select_pair* range, int16_t draw_mode);
/// Inserts into the one block that holds the offset and keeps every
/// offset in step; with info the block is laid out at once and the info
/// says what to redraw. The block's new length.
LM_EXPORT int32_t lmInsertRawData(lorim_rec* doc, const uint16_t* characters, int32_t count, int32_t offset,
                                  paginate_info* info, int16_t data_type);
/// Deletes from begin to *end, at most to the end of begin's block (*end is
/// lowered to it). The first offset whose layout changed.
LM_EXPORT int32_t lmDeleteRawData(lorim_rec* doc, int32_t begin, int32_t* end, paginate_info* info);
/// The insertion point: the first selection point's offset, within the text.
LM_EXPORT int32_t lmCurrentInsertion(lorim_rec* doc);
/// Sets attribute 0x1000000 when the text ends with a paragraph end.
LM_EXPORT void lmSetTerminatorFlag(lorim_rec* doc);
/// The standard text-increment hook; does nothing.
LM_EXPORT void lmTextIncrementProc(lorim_rec* doc, int32_t offset, int32_t amount);

#ifdef __cplusplus
}  // extern "C"
#endif
