// The rich-text engine's flat interface, keyed document format: the packed
// values of a key record's data (numbers, byte strings, UTF-16 text, run
// compaction) and the records built of them, the standard read and write
// handlers of the engine's keys, the file I/O proc protocol with its two
// procs over memory blocks, the header reader, the document reader and
// writer, and the packing of the hyperlink lists. Every function here is
// exported from the plug-in library.
//
// Packing and unpacking never return an error. Out of memory raises 256;
// data that cannot be what a writer produced (a length past the end of the
// record, a count larger than its field, a run length outside 3 to 127)
// raises 776 through the failure frames, so a damaged document is refused
// and never half-read.
#pragma once

#include "richtext/core/LorimHyperlink.h"
#include "richtext/objects/LorimObjects.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The keys the engine defines.
enum {
  LM_TERMINATOR_KEY = -2,
  LM_SIGNATURE_KEY = -1,
  LM_DOC_KEY = 0,
  LM_TEXT_BLOCKS_KEY = 1,
  LM_BLOCK_TEXT_KEY = 2,
  LM_BLOCK_LINES_KEY = 3,
  LM_STYLE_RUN_KEY = 4,
  LM_PAR_RUN_KEY = 5,
  LM_STYLES_KEY = 6,
  LM_PARS_KEY = 7,
  LM_FONTS_KEY = 8,
  LM_VIS_AREA_KEY = 9,
  LM_PAGE_AREA_KEY = 10,
  LM_EXCLUDE_AREA_KEY = 11,
  LM_SELECTIONS_KEY = 12,
  LM_EXTRA_STRUCT_KEY = 13,
  LM_RANGES_KEY = 14,
  LM_DOC_INFO_KEY = 15,
  LM_CONTAINER_REFCONS_KEY = 16,
  LM_EXCLUSION_REFCONS_KEY = 17,
  LM_SUBREF_DOC_KEY = 18,
  LM_GLOBALS_KEY = 19,
  LM_EMBED_KEY = 20,
  LM_CONTROL_KEY = 21,
  LM_NAMED_STYLES_KEY = 23,
  LM_AFTER_READ_KEY = 24,
  LM_PAR_EXCLUSION_RUN_KEY = 26,
  LM_HYPERLINK_SOURCE_KEY = 296,
  LM_HYPERLINK_TARGET_KEY = 297,
  LM_EMBED_DOC_KEY = 298,
  LM_BACKGROUND_KEY = 299
};

enum {
  LM_FILE_VERSION = 0x40004,  ///< what the writer writes and every read document becomes
  LM_FILE_CHECK = 0x77AA,     ///< the number in the signature and terminator records
  LM_KEY_HEADER_SIZE = 20,    ///< hexadecimal key, data length and element value
  LM_ERR_GLOBALS_DIFFER = 1027,
  LM_ERR_NOT_STANDARD = 1028,
  LM_ERR_READ_STOP = 1023,  ///< ends a read early without error
  LM_ERR_END_OF_DATA = -1
};

/// Code bytes of packed data.
enum {
  LM_PACK_BYTES = 0x00,
  LM_PACK_SHORT = 0x01,
  LM_PACK_LONG = 0x02,
  LM_PACK_END = 0x03,
  LM_PACK_SAME = 0x80,  ///< added to a number code: equal to the previous number
  LM_PACK_RUN = 0x40    ///< added to a same code: a run, its length follows
};

// ---------------------------------------------------------------------------
// Packing

LM_EXPORT void lmPackNum(packer_rec* packer, int16_t code, int32_t value);
/// count numbers from 16-bit values (code 1, sign-extended) or 32-bit ones.
LM_EXPORT void lmPackNumbers(packer_rec* packer, const void* values, int32_t count, int16_t code);
LM_EXPORT void lmPackBytes(packer_rec* packer, const void* bytes, int32_t length);
/// The mark FE FF and the text, low byte first; nothing for 0 bytes.
LM_EXPORT void lmPackUnicodeBytes(packer_rec* packer, const uint16_t* text, int32_t byte_count,
                                  int32_t ignored);
/// The block's bytes as one byte string; a null reference packs as empty.
LM_EXPORT void lmPackMemoryRef(packer_rec* packer, memory_ref ref);
LM_EXPORT void lmPackCoOrdinate(packer_rec* packer, const co_ordinate* point);
LM_EXPORT void lmPackSelectPair(packer_rec* packer, const select_pair* pair);
LM_EXPORT void lmPackRect(packer_rec* packer, const rectangle* r);
LM_EXPORT void lmPackColor(packer_rec* packer, const lm_color* color);
/// Every rectangle, bounds first; the number of rectangles.
LM_EXPORT int32_t lmPackShape(packer_rec* packer, shape_ref shape);
/// Every run; adds the list's byte size to *size; the number of runs.
LM_EXPORT int32_t lmPackStyleRun(packer_rec* packer, memory_ref runs, int32_t* size);
/// Every record (0 for a null list); *size (may be null) becomes the list's byte size.
LM_EXPORT int32_t lmPackBackgroundInfo(packer_rec* packer, memory_ref list, int32_t* size);
/// One line record: its three shorts, flags, container and bounds.
LM_EXPORT void lmPackLineRecord(packer_rec* packer, const line_segment* line);
LM_EXPORT void lmPackTextBlock(packer_rec* packer, const text_block* block, int16_t include_text,
                               int16_t lines_not_stored);
/// Appends the source to the destination's end as packed data (kind 0 one
/// byte string, 1 16-bit numbers, else 32-bit numbers) and finishes it.
LM_EXPORT memory_ref lmPackData(memory_ref source, memory_ref destination, int16_t kind);
/// Appends the end code, unlocks, compacts the runs of same-number codes
/// and sizes the block to what was written; the data memory_ref.
LM_EXPORT memory_ref lmFinishPack(packer_rec* packer);

// ---------------------------------------------------------------------------
// Unpacking

/// The next number; 0 without moving at a byte string, the end code or the
/// end of the data.
LM_EXPORT int32_t lmUnpackNum(packer_rec* packer);
LM_EXPORT void lmUnpackNumbers(packer_rec* packer, void* values, int32_t count, int16_t code);
/// Reads a byte string; with a ref, sizes it to the string and copies it.
/// The length, or 0 without moving when the next item is no byte string.
LM_EXPORT int32_t lmUnpackBytes(packer_rec* packer, memory_ref ref);
/// As lmUnpackBytes into caller memory of capacity bytes; a longer string
/// raises 776 before anything is copied.
LM_EXPORT int32_t lmUnpackPtrBytes(packer_rec* packer, void* bytes, int32_t capacity);
/// The next byte string's first byte and length, not consumed; else the
/// position and length 0.
LM_EXPORT const uint8_t* lmGetUnpackedPtr(packer_rec* packer, int32_t* length);
/// Memory size of the rest of the record (2 per 16-bit number, 4 per 32-bit
/// one, each string's length); the packer does not move.
LM_EXPORT int32_t lmGetUnpackedSize(packer_rec* packer);
/// A new block of exactly the string's bytes, 0 for an empty string.
LM_EXPORT void lmUnpackMemoryRef(lm_globals* globals, packer_rec* packer, memory_ref* ref);
LM_EXPORT void lmUnpackCoOrdinate(packer_rec* packer, co_ordinate* point);
LM_EXPORT void lmUnpackSelectPair(packer_rec* packer, select_pair* pair);
LM_EXPORT void lmUnpackRect(packer_rec* packer, rectangle* r);
LM_EXPORT void lmUnpackColor(packer_rec* packer, lm_color* color);
LM_EXPORT void lmUnpackShape(packer_rec* packer, shape_ref shape);
LM_EXPORT void lmUnpackStyleRun(packer_rec* packer, memory_ref runs, int32_t count);
LM_EXPORT void lmUnpackBackgroundInfo(lorim_rec* doc, packer_rec* packer, int32_t count, memory_ref list);
LM_EXPORT void lmUnpackLineRecord(packer_rec* packer, line_segment* line);
/// Reads a block written by lmPackTextBlock, giving it the lists it lacks
/// and its subrefs (context: the subref whose text it is, null for the
/// main text). A block whose offsets or subref data are damaged raises 776.
LM_EXPORT void lmUnpackTextBlock(lorim_rec* doc, packer_rec* packer, text_block* block, int16_t include_text,
                                 void* context);
LM_EXPORT void lmUnpackData(memory_ref source, memory_ref destination, int32_t* offset, int16_t kind);

// ---------------------------------------------------------------------------
// Hyperlink lists (keys 296 and 297)

/// Packs every link whose start differs from its end; *size (may be null)
/// becomes the list's byte size. The number of links written.
LM_EXPORT int32_t lmPackHyperlinks(packer_rec* packer, memory_ref list, int32_t* size);
/// Reads count links into the list (sized to count + 1), each with the
/// callback, drops empty ones and closes the list with the sentinel.
LM_EXPORT void lmUnpackHyperlinks(lorim_rec* doc, packer_rec* packer, lm_hyperlink_proc callback,
                                  int32_t count, memory_ref list);
LM_EXPORT int32_t lmStandardSourceCallback(lorim_rec* doc, lm_hyperlink* link, int16_t command,
                                           int16_t modifiers, int32_t position, const uint16_t* url);
LM_EXPORT int32_t lmStandardTargetCallback(lorim_rec* doc, lm_hyperlink* link, int16_t command,
                                           int16_t modifiers, int32_t position, const uint16_t* url);

// ---------------------------------------------------------------------------
// Standard handlers, files and the reader

LM_EXPORT int32_t lmReadHandlerProc(void* doc, int16_t key, memory_ref data, int32_t* element, void* extra,
                                    int32_t* length);
LM_EXPORT int32_t lmWriteHandlerProc(void* doc, int16_t key, memory_ref data, int32_t* element, void* extra,
                                     int32_t* size);
/// The file I/O procs over a memory block of 1-byte records (the file
/// reference). A read past the block's end answers -1 and moves nothing.
LM_EXPORT int32_t lmScrapMemoryRead(void* data, int16_t verb, int32_t* position, int32_t* size,
                                    intptr_t file);
LM_EXPORT int32_t lmScrapMemoryWrite(void* data, int16_t verb, int32_t* position, int32_t* size,
                                     intptr_t file);
/// 0 when the record at position is a signature record, else 776 or the
/// proc's error; the file is left at position.
LM_EXPORT int16_t lmVerifyFile(intptr_t file, lm_io_proc proc, int32_t position);
/// Reads and parses one 20-byte header; the proc's error, or 776 when the
/// header is not hexadecimal digits.
LM_EXPORT int16_t lmReadKey(lm_io_proc proc, int32_t* position, intptr_t file, int16_t* key, int32_t* length,
                            int32_t* element);
LM_EXPORT int16_t lmReadDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count,
                            lm_io_proc proc, intptr_t file);
/// As lmReadDoc, leaving block text in the file for the text-load hook.
LM_EXPORT int16_t lmCacheReadDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count,
                                 lm_io_proc proc, intptr_t file);

// ---------------------------------------------------------------------------
// Document writer

/// Writes the document's records at *position through proc (null: the
/// standard write proc): every key of the handler registry, or those of
/// keys that it holds, in ascending order; keys 2 and 3 once per text block
/// (element value the block's begin), key 13 once per nonzero extra-struct
/// slot, key 0 with element as its element value. Entered subrefs are left
/// for the pass and entered again afterwards. Progress goes to the wait
/// hook (verb 3). Returns 0 or the failure code (out of memory: 256); the
/// position ends after the last record written, and what was written stays
/// in the file while the document is left as it was. A failed write of the
/// proc fails the save even when the key list has no exception key.
LM_EXPORT int16_t lmSaveDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count,
                            lm_io_proc proc, intptr_t file, int32_t element);
/// As lmSaveDoc; on success file becomes the document's cache file, each
/// block's text read back from where this save wrote it. Saving into the
/// document's own cache file loads every block's text first, so none is
/// overwritten while still on file.
LM_EXPORT int16_t lmCacheSaveDoc(lm_ref doc, int32_t* position, const int16_t* keys, int16_t key_count,
                                 lm_io_proc proc, intptr_t file, int32_t element);
/// Writes the terminator record with the registry in force. Opens no
/// protected section: out of memory reaches the caller's. 0 or the
/// write error.
LM_EXPORT int16_t lmTerminateFile(lm_ref doc, int32_t* position, lm_io_proc proc, intptr_t file);
/// Writes one record: the header through header_proc, then length bytes of
/// data through data_proc (null procs: the standard one); nothing for a
/// length of 0. A data proc that moved the position by another count gets
/// a header rewritten with the length it wrote. Returns the proc's error,
/// 1028 when the registry in force gives the key a write handler that is
/// not the standard one, else 0.
LM_EXPORT int16_t lmWriteKeyData(lm_ref doc, int16_t key, const void* data, int32_t length, int32_t element,
                                 lm_io_proc header_proc, lm_io_proc data_proc, int32_t* position,
                                 intptr_t file);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::objects {

/// The 20 header bytes of a record (key, data length, element value).
void FormatKeyHeader(int16_t key, int32_t length, int32_t element, uint8_t out[LM_KEY_HEADER_SIZE]);

}  // namespace npoveq::richtext::objects
#endif
