// The rich-text engine's flat interface for translators: the translator
// record every import and export filter holds, recognising a file's kind,
// mapping imported 8-bit characters to Unicode by the font's character
// set, the font map and file-name routines, the error log, and the base
// of the export filters. Every function here is exported from the plug-in
// library.
#pragma once

#define LM_TRANSLATORS_OPENING 1
#include "richtext/core/LorimAreas.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimFormat.h"

#ifdef __cplusplus
extern "C" {
#endif

/// File kinds lmDetermineFileType answers.
enum {
  LM_FILE_KIND_TEXT = 0,
  LM_FILE_KIND_RTF = 2,
  LM_FILE_KIND_NATIVE = 3,
  LM_FILE_KIND_HTML = 4,
  LM_FILE_KIND_GIF = 5
};

enum {
  LM_TRANSLATOR_BUFFER_UNITS = 4096,  ///< the translator's text buffer when made
  LM_ERROR_TEXT_UNITS = 63,           ///< characters of text an error-log entry keeps
  LM_TEXT_MAPPED = 0x20               ///< text_block text_flags: lmMapCharacters has run
};

/// The record every import and export filter holds. The first part is the
/// import layer's; the export walk fills the chunk part.
typedef struct lm_translator_rec {
  memory_ref text;        ///< 16-bit characters of the chunk being translated
  memory_ref records;     ///< the translator's own record list
  int32_t text_count;     ///< characters in the buffer
  int32_t output_count;   ///< characters put out so far
  int32_t file_position;  ///< file position of the chunk being translated
  style_info style;       ///< current character style (the engine's default at first)
  par_info par;           ///< current paragraph format
  font_info font;         ///< current font
  // What the export walk reports with each chunk.
  int16_t style_changed;
  int16_t par_changed;
  int16_t font_changed;
  int16_t source_present;  ///< source_link holds a link of the chunk
  int16_t target_present;  ///< target_link holds a link of the chunk
  int16_t has_embed;
  memory_ref embed_ref;
  lm_hyperlink source_link;
  lm_hyperlink target_link;
  doc_info info;  ///< copy of the exported document's
  /// Nonzero: a carriage return right after a chunk goes out with it.
  int32_t return_with_chunk;
  /// Nonzero: line ends are never gathered into the chunk before them.
  int32_t keep_line_ends;
  /// Nonzero: an import filter read page information into info.
  int16_t info_changed;
} lm_translator_rec;

/// One entry of an error log (a memory_ref of these).
typedef struct lm_error_entry {
  int16_t code;
  int32_t value;
  lm_ref doc;
  int32_t value2;
  int32_t value3;
  uint16_t text[LM_ERROR_TEXT_UNITS + 1];
} lm_error_entry;

/// The record of one running import (alone in its memory_ref, made with
/// the document's memory ID). The document points at the newest; each
/// points at the one before, so imports nest. Collected offsets are
/// relative to the import; collected runs are style_run records, links
/// lm_hyperlink records, frames frame_rec records, subrefs memory_refs
/// (one per placeholder character 7, in text order).
typedef struct lm_import_base {
  int32_t offset;          ///< where the import goes into the document
  int32_t count;           ///< characters collected
  int32_t cache_position;  ///< where collected text lies in the cache file
  int32_t change_point;    ///< where the last style change took effect
  int16_t style_index;
  int16_t par_index;
  int16_t font_index;
  int16_t embed_flag;  ///< the current style carries an object
  memory_ref blocks;   ///< text_block records
  memory_ref style_runs;
  memory_ref par_runs;
  memory_ref source_links;
  memory_ref target_links;
  memory_ref frames;
  memory_ref previous;
  memory_ref subrefs;
  int32_t par_mode;  ///< 1 at par_offset, 2 at the last block's end, else the last paragraph's start
  int32_t par_offset;
  int32_t block_value;  ///< copied into every new block (saved_value)
  // What the search for the last paragraph's start has already read: the
  // collected characters before par_searched, and just past the last
  // paragraph end among them (0 when none). Only appends may follow;
  // taking a character back clears both.
  int32_t par_searched;
  int32_t par_found;
} lm_import_base;

// ---------------------------------------------------------------------------
// The import

/// Starts collecting an import at the offset.
LM_EXPORT void lmBeginImport(lm_ref doc, int32_t offset);
/// Collects text with its font, style and paragraph format (each may be
/// null); outside an import, inserts it at the insertion point. 0 while
/// importing, else the insertion's result.
LM_EXPORT int32_t lmInsertText(lm_ref doc, const uint16_t* text, int32_t length, const uint16_t* font_name,
                               style_info* style, par_info* par, int16_t draw_mode);
/// Collects an object as its two placeholder characters; outside an import,
/// inserts it at the insertion point.
LM_EXPORT int32_t lmInsertEmbed(lm_ref doc, memory_ref embed, int16_t kind, lm_embed_callback callback,
                                int32_t callback_value, style_info* style, const uint16_t* font_name,
                                int16_t draw_mode);
/// The last collected character, 0 when none.
LM_EXPORT uint16_t lmGetLastInsert(lorim_rec* doc);
/// Drops the last collected character when it is c (or c is 0).
LM_EXPORT void lmRemoveLastInsert(lorim_rec* doc, uint16_t c);
/// Ends the newest import and merges what it collected into the document:
/// text, runs, links, subrefs and frames. Collected offsets past the
/// collected text are dropped. Out of memory leaves the document as it was,
/// with the import still running, and reaches the caller's frame.
LM_EXPORT void lmEndImport(lm_ref doc, int16_t insertion, int16_t draw_mode);

// ---------------------------------------------------------------------------
// Translator record, sniffing and character mapping

/// Makes the text buffer (4096 characters) when absent, makes or empties
/// the record list, zeroes the rest and copies the engine's default style,
/// paragraph format and font.
LM_EXPORT void lmInitTranslatorRec(lm_globals* globals, lm_translator_rec* rec);
/// Frees the text buffer and the record list.
LM_EXPORT void lmDisposeTranslatorRec(lm_translator_rec* rec);

/// 3 native, 2 RTF, 5 GIF, 4 HTML, else 0. A null proc reads files.
LM_EXPORT int16_t lmDetermineFileType(intptr_t file, lm_io_proc proc, int32_t position);
/// 0 when the file at position begins with "{\rtf", else 776.
LM_EXPORT int16_t lmVerifyRTF(intptr_t file, lm_io_proc proc, int32_t position);
/// 0 when the file at position begins with "GIF", else 776.
LM_EXPORT int16_t lmVerifyGIF(intptr_t file, lm_io_proc proc, int32_t position);
/// 0 when the first 1024 bytes hold a "<" followed by "!--", or by a ">"
/// within them past index 1; else 776. Only the bytes the proc returned
/// are looked at.
LM_EXPORT int16_t lmVerifyHTML(intptr_t file, lm_io_proc proc, int32_t position);

/// Maps the block's characters 33 to 255 by each character's font: the
/// equation font's family tables, else the table of the font's character
/// set (symbol fonts from 33, others from 128). A character without a
/// mapping becomes "_" and its document offset is appended to errors (a
/// memory_ref of 32-bit values, or 0). Nothing happens unless the
/// document has character tables. The block is marked LM_TEXT_MAPPED.
LM_EXPORT void lmMapCharacters(lorim_rec* doc, text_block* block, memory_ref errors);

// ---------------------------------------------------------------------------
// Routines for translators

/// Matches a zero-terminated font name against a font-map entry
/// "name[replacement]" ("*" in the entry's name matches any rest): the
/// index just past "[" when it matches, else 0.
LM_EXPORT int16_t lmCompareFontTable(const uint16_t* name, const uint16_t* entry);
/// Cuts the part after the last separator to maximum characters (the rest
/// set to 0); the new length.
LM_EXPORT int32_t lmTruncateFileName(uint16_t* name, int32_t length, int32_t maximum, uint16_t separator);
/// Gives the name (length characters) the extension (with its "."),
/// replacing its own unless accepted (entries each beginning with ".")
/// does not list it; the new length, the extension's start through dot.
/// The name must have room for length + extension_length characters.
LM_EXPORT int32_t lmSetFileExtension(uint16_t* name, int32_t length, const uint16_t* extension,
                                     int32_t extension_length, int32_t* dot, const uint16_t* accepted);
/// Appends an entry (text cut to 63 characters) to log, a memory_ref of
/// lm_error_entry; with unique, not when one of the same code and text is
/// there already.
LM_EXPORT void lmInsertErrorLog(lm_ref doc, memory_ref log, int16_t code, int32_t value, int32_t value2,
                                int32_t value3, const uint16_t* text, int16_t unique);
/// The document's cache file reference.
LM_EXPORT int32_t lmGetCacheFileRef(lm_ref doc);
/// A point value in 16.16 to screen pixels of the document's device, and
/// back.
LM_EXPORT int32_t lmConvertResolution(lm_ref doc, int32_t value);
LM_EXPORT int32_t lmResolutionConvert(lm_ref doc, int32_t value);

// ---------------------------------------------------------------------------
// Named styles of imports

enum { LM_HTML_STYLE_COUNT = 15 };

/// Makes the 15 named styles of the HTML import ("HTML Body" ... "HTML
/// Heading 6") from the document's default style and font and its first
/// paragraph format, skipping a slot the array already holds (nonzero) and
/// a name the document has; indices (may be null) receives each named
/// style's index. The default font name is cut to 66 characters (the font
/// record keeps 64). The style code goes into aux_short_6, a heading's
/// level into the paragraph's aux_par_short_5, the blockquote's indent of
/// 36 into its left indent.
LM_EXPORT void CreateHTMLStyles(lm_ref doc, const uint16_t* default_font, int32_t* indices);
/// Gives every paragraph whose first character carries a named style that
/// named style and its paragraph sheet (one sheet of the default paragraph
/// format is made for named styles without one). The wait hook (verb 4)
/// gets the two values for each paragraph.
LM_EXPORT void lmMatchParStyles(lorim_rec* doc, int32_t value1, int32_t value2);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::objects {

/// The table of bytes 128 to 255 of a Windows code page (1250 to 1258,
/// 1252 the core's), null for any other.
const uint16_t* WindowsCodePageTable(int32_t codePage);
/// The equation font's family tables, entry i for character 32 + i (the
/// family letters M and S, characters 65 to 255) or 128 + i (A). Null for
/// another letter. The equation data's symbol lines agree with them.
const uint16_t* EquationFamilyTable(char16_t family);

}  // namespace npoveq::richtext::objects
#endif

#undef LM_TRANSLATORS_OPENING
#if defined(__cplusplus) && !defined(LM_EXPORT_FILTER_OPENING)
#include "richtext/objects/LorimImportFilter.h"
#endif
