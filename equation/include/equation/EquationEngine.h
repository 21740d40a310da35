// The equation engine's flat interface: the process-wide globals and their
// start and stop, the data text (six style lines, then symbol lines) read
// into the style and symbol tables, lookups in the symbol table, the
// per-control instance record kept as the control's client data, and a few
// byte and string helpers.
//
// An equation is an ordinary rich-text document edited through a text
// control; its templates are subrefs (see EquationTemplates.h).
#pragma once

#include <stdint.h>

#include "richtext/core/Lorim.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimControl.h"

#define EQ_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EQ_STYLE_COUNT = 6,
  EQ_STYLE_NAME_UNITS = 64,
  EQ_SYMBOL_NAME_UNITS = 16,
  /// Records the symbol table is allocated for; one fewer can be loaded.
  EQ_SYMBOL_TABLE_RECORDS = 168,
  /// Characters one data-text line keeps at most.
  EQ_MAX_LINE = 512
};

/// Reads one style line: the name (64 units) and six numbers, the first
/// 32-bit. Nonzero when a style line was read.
typedef int16_t (*eq_style_reader_proc)(const uint16_t** cursor, uint16_t* name, int32_t* value1,
                                        int16_t* value2, int16_t* value3, int16_t* value4, int16_t* value5,
                                        int16_t* value6);
/// Reads one symbol line: the name (16 units) and four numbers, two 16-bit
/// then two 32-bit. Nonzero when a symbol line was read.
typedef int16_t (*eq_symbol_reader_proc)(const uint16_t** cursor, uint16_t* name, int16_t* value1,
                                         int16_t* value2, int32_t* value3, int32_t* value4);

/// The engine's one record for the process.
typedef struct eq_globals {
  memory_ref symbol_table;  ///< eq_symbol_rec records; 0 until built
  lmm_globals* memory_globals;
  lm_globals* engine_globals;
  eq_style_reader_proc style_reader;
  eq_symbol_reader_proc symbol_reader;
  int16_t loaded;  ///< 1 once the tables were built from a data text
} eq_globals;

typedef struct eq_style_rec {
  uint16_t name[EQ_STYLE_NAME_UNITS];
  int32_t value2;
  int32_t value3;
  int16_t value4;
  int16_t value5;
  int16_t value6;
} eq_style_rec;

typedef struct eq_symbol_rec {
  uint16_t name[EQ_SYMBOL_NAME_UNITS];
  uint32_t font_char;   ///< the symbol's character in its font (16-bit value)
  int16_t font_number;  ///< 7 to 11, see eqFontNameForNumber
  int32_t symbol_id;    ///< what symbol embeds carry
  uint32_t unicode;     ///< 16-bit value
} eq_symbol_rec;

/// One per equation control, kept as the control's client data.
typedef struct eq_instance_rec {
  eq_globals* globals;
  lm_ref doc;
  uint16_t template_style;  ///< style bits every inserted template receives
  uint16_t unused[5];
  int16_t plain_text_sheet;
  intptr_t ref_con;  ///< the owner of the equation document
} eq_instance_rec;

// ---------------------------------------------------------------------------
// Globals and tables

// The engines' start (LorimInit) reads "eqfonts.win" beside the plug-in (or
// the resource "eqdata") and calls InitEQLibs after the text engine has
// started; LorimShutdown calls CloseEQLibs before the text engine stops.
/// Fills the record (default readers for empty reader fields) and, given a
/// data text, builds the tables. 1 when a data text was given and read; 0
/// without one, or when the text is malformed (reported and logged).
EQ_EXPORT int16_t InitEQLibs(const uint16_t* data_text, eq_globals* globals, lmm_globals* memory,
                             lm_globals* engine);
/// Disposes the symbol table and clears the table field and the loaded flag.
EQ_EXPORT void CloseEQLibs(eq_globals* globals);
EQ_EXPORT eq_globals* GetEQGlobalsPtr(void);
/// Builds a new symbol table into the record from the text at *cursor,
/// advancing it line by line. 1 on success, 0 on failure.
EQ_EXPORT int16_t eqInitGreekTable(const uint16_t** cursor, eq_globals* globals);
EQ_EXPORT int16_t eqGetGlobalsStyles(const uint16_t** cursor, uint16_t* name, int32_t* value1,
                                     int16_t* value2, int16_t* value3, int16_t* value4, int16_t* value5,
                                     int16_t* value6);
EQ_EXPORT int16_t eqGetGreekSymbols(const uint16_t** cursor, uint16_t* name, int16_t* value1, int16_t* value2,
                                    int32_t* value3, int32_t* value4);
/// The loaded style entries (EQ_STYLE_COUNT of them).
EQ_EXPORT const eq_style_rec* eqGetStyleTable(void);
/// The font name of a symbol's font number (empty for unknown numbers).
EQ_EXPORT const char16_t* eqFontNameForNumber(int16_t font_number);

// ---------------------------------------------------------------------------
// Symbol lookups

/// The Unicode character of the first symbol with that name; 0 for none.
EQ_EXPORT uint32_t eqTranslateGreekChar(const uint16_t* name);
/// The first symbol with that Unicode character (valid while the table
/// lives); null for none.
EQ_EXPORT const eq_symbol_rec* eqTranslateUnicodeChar(uint16_t unicode);
/// Writes the name of the first symbol with the id; an empty name for none.
EQ_EXPORT void eqFindSymbolNameForID(lm_ref doc, int32_t symbol_id, uint16_t* name);
/// Writes the id of the first symbol with that name; unchanged for none.
EQ_EXPORT void eqFindSymbolIDForNameFor(lm_ref doc, int32_t* symbol_id, const uint16_t* name);

/// The symbol name of a symbol embed's style, linking the embed first when
/// it has no symbol id yet; an empty name for none.
EQ_EXPORT void eqFindSymbolName(lm_ref doc, const style_info* style, uint16_t* name);
/// Links every symbol embed of the document again, setting its style
/// sheet's metrics for symbols.
EQ_EXPORT void eqFixSymbolRefCons(lm_ref doc);
/// Where a symbol embed keeps its character (the first unit of its text)
/// and its symbol id (its extra value, 0 while unlinked).
EQ_EXPORT uint16_t eqSymbolEmbedChar(const lm_embed_rec* embed);
EQ_EXPORT int32_t eqSymbolEmbedId(const lm_embed_rec* embed);
EQ_EXPORT void eqSetSymbolEmbedId(lm_embed_rec* embed, int32_t symbol_id);

// ---------------------------------------------------------------------------
// Instances

/// Stores a new instance record as the document's control client data.
EQ_EXPORT LRESULT eqInitInstance(eq_globals* globals, lm_ref doc, intptr_t ref_con);
EQ_EXPORT void eqDisposeInstance(lm_ref doc);
EQ_EXPORT int16_t eqGetPlainTextSheet(lm_ref doc);
EQ_EXPORT intptr_t eqGetGlobalRefCon(lm_ref doc);
EQ_EXPORT LRESULT eqSetGlobalRefCon(lm_ref doc, intptr_t ref_con);

// ---------------------------------------------------------------------------
// Byte and string helpers

/// The signed 8-bit difference at the first unequal byte over length; when
/// all are equal, the difference of the first bytes.
EQ_EXPORT int8_t eqLStrNCompare(int32_t length, const uint8_t* first, const uint8_t* second);
EQ_EXPORT uint8_t lmLoByte(int16_t value);
EQ_EXPORT int16_t lmHiByte(int16_t value);
/// Moves length bytes of text up by 4 and stores the 32-bit length in front
/// (least significant byte first). Does nothing when capacity cannot hold length + 4.
EQ_EXPORT void lmConvertToLongPascalString(int32_t length, uint8_t* text, int32_t capacity);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::equation {

/// Puts the engine into the control library's seam, so that every
/// equation control and direct equation document gets its instance record.
void InstallEquationEngine();

}  // namespace npoveq::equation
#endif
