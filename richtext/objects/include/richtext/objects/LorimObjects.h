// The rich-text engine's flat interface, objects share: the registry of
// file-key handlers of the keyed document format, the packer set-up and the
// hexadecimal number reader of the packed data, the exception key, the
// text-output callback and the default subset hooks. Every function here is
// exported from the plug-in library.
#pragma once

#include "richtext/windows/LorimWindows.h"
// Nested documents (subrefs).
#include "richtext/objects/LorimSubrefs.h"
// Subref layout, drawing and alternatives.
#include "richtext/objects/LorimSubrefLayout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LM_KEY22 = 22,  ///< the exception key
  LM_ERR_NO_KEY_HANDLER_CODE = LM_ERR_NO_KEY_HANDLER
};

/// The state of packing or unpacking one key record's data.
typedef struct packer_rec {
  int16_t previous_code;    ///< 0 before the first number item, else 1 or 2
  int16_t pending_repeats;  ///< numbers of a run item still to be returned
  int32_t previous_value;   ///< value of the last number item
  memory_ref data;          ///< 1-byte records, locked from set-up until packing ends
  uint8_t* position;        ///< the current byte in the locked data
  int32_t bytes_left;       ///< reading: to the end of the data; writing: allocated, not yet written
  int32_t offset;           ///< start offset plus every byte consumed or produced
  int32_t start_offset;     ///< where this record's data begins
  int32_t unpack_limit;     ///< 0 none; else number reads give 0 once the count reaches it
  int32_t unpacked_count;   ///< memory size read so far, kept while a limit is set
  // What lmGetUnpackedSize learnt, so that asking again costs nothing: the
  // memory size of all that was read since set-up, and the size the whole
  // record comes to (valid while measured is nonzero).
  int32_t measured;
  int64_t unpacked_total;
  int64_t unpacked_end;
} packer_rec;

/// Called for each piece of drawn text while set: the document, its piece
/// as an enhanced metafile and the piece's place; nonzero keeps the metafile.
typedef int32_t (*lm_pdf_callback)(lm_ref doc, HENHMETAFILE metafile, int32_t left, int32_t top,
                                   int32_t width, int32_t height);

/// Installs the non-null procedures for key (creating the record, and the
/// standard registry first when there is none); returns 0.
LM_EXPORT int16_t lmSetHandler(lm_globals* globals, int16_t key, lm_handler_proc read_handler,
                               lm_handler_proc write_handler, lm_io_proc read_proc, lm_io_proc write_proc);
/// Fills record from the registry entry of record->key: 0, or 768 (record
/// unchanged) when the key has no handler.
LM_EXPORT int16_t lmGetHandler(lm_globals* globals, file_handler_rec* record);
/// 0, or 768 when there is no registry or no record for key. Removing the
/// last record disposes the registry.
LM_EXPORT int16_t lmRemoveHandler(lm_globals* globals, int16_t key);
/// The record for key, with list locked once (the caller unlocks it), or
/// null with list unlocked. index (when given) receives the record's index
/// or the index a record for key would be inserted at.
LM_EXPORT file_handler_rec* lmFindHandlerFromKey(memory_ref list, int16_t key, int16_t* index);
/// A new handler list (caller disposes): the whole registry without keys,
/// else copies of the records of the listed keys that have one, in order.
LM_EXPORT memory_ref lmBuildHandlerList(lm_globals* globals, const int16_t* keys, int16_t count);
LM_EXPORT int32_t lmDummyReadHandler(void* doc, int16_t key, memory_ref data, int32_t* element, void* io,
                                     int32_t* out);
LM_EXPORT int32_t lmDummyWriteHandler(void* doc, int16_t key, memory_ref data, int32_t* element, void* io,
                                      int32_t* out);
LM_EXPORT packer_rec* lmSetupPacker(packer_rec* packer, memory_ref data, int32_t offset);
/// Reads an optional "-" and at most 8 hexadecimal digits; the characters
/// consumed. The value is accumulated unsigned and negated after a "-".
LM_EXPORT int16_t lmUnpackHex(const uint8_t* text, int32_t* result);
LM_EXPORT int16_t lmHexToByte(uint8_t character);
LM_EXPORT int16_t lmDoExceptionKey(lorim_rec* doc, memory_ref list, int16_t code, int16_t direction,
                                   memory_ref data);
LM_EXPORT void lmSetPDFCallback(lm_pdf_callback callback);
LM_EXPORT void lmSubsetGlitter(void* doc, void* a, void* b, void* c, void* d);
LM_EXPORT int32_t lmSubsetMeasure(void* doc, void* a, void* b);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::objects {

/// Installs the objects layer and the Windows layer below it into the
/// engine core: what start-up calls before lmInit.
void InstallEngineLayers();

/// The text-output callback set with lmSetPDFCallback (null when none).
lm_pdf_callback PdfCallback();

/// lmUnpackHex over at most available characters: reading stops at the
/// end of the data as it does at a non-digit.
int16_t UnpackHex(const uint8_t* text, int32_t available, int32_t* result);

}  // namespace npoveq::richtext::objects
#endif

// Embedded objects.
#include "richtext/objects/LorimEmbed.h"

// Hyperlinks.
#include "richtext/objects/LorimHyperlinks.h"

// Import filters and the import and export entry points (from the
// translators' header itself when that one is being read first).
#if defined(__cplusplus) && !defined(LM_TRANSLATORS_OPENING) && !defined(LM_EXPORT_FILTER_OPENING)
#include "richtext/objects/LorimImportFilter.h"
#endif
