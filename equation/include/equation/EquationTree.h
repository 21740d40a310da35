// The application's toolbox over equation trees. An equation is a document
// whose templates are subrefs; a template's own text holds its parts as
// child subrefs. Here: walking children and parents, template codes and
// fences, alternative texts, entering and leaving, invalidating and laying
// out again, saved selection states, the document's application and
// attached blocks, the selection's font; the adjustments made to template
// metrics after loading (eqNormalizeTemplateFlags, eqRaiseFenceInsets) and
// when the control measures a template (MeasureFieldTemplate); and the
// clean-up of symbols (symbol embeds become characters, characters the
// basic fonts lack get a font that holds them).
//
// Which record of a subref: the template code, fence, parent, current
// alternative and focus flag are read from record 0; the layout fields
// (flags, bounds, insets, extents, spacing words, vertical mode and
// offset, raise, the second flags word) are those of the current
// alternative's record, the one the subref layout reads and writes.
//
// The roles of the subref fields in subref_rec:
//   second flags word   doc_flags (bit 24 travels with the document flags)
//   operator spacing    forced_width (the least width of the box)
//   extent below        ascent (the box below its baseline, as the layout
//                       computes it from a line's stored word)
//   extent above        descent (the rest of the box's height)
//   spacing words 1, 2  raise, lower (the placement's vertical words)
//   spacing words 3, 4  natural_width (its low and high halves)
//   vertical mode       alignment
//   raise               extra_ascent (added to the extent above)
//   vertical offset     baseline_drop
//
// Every walk over nested subrefs stops LM_MAX_SUBREF_DEPTH levels down:
// the trees come from files. A list entry of 0 (a subref that could not be
// copied) is passed over.
#pragma once

#include <stdint.h>

#include "equation/EquationEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Template codes the walks and adjustments tell apart.
enum {
  EQ_FRACTION = -2,
  EQ_SQUARE_ROOT = -4,
  EQ_NTH_ROOT = -5,
  EQ_LONG_DIV_QUOTIENT = -7,
  EQ_SUPERSCRIPT = -11,
  EQ_SUBSCRIPT = -12,
  EQ_PLAIN_INTEGRAL = -30,
  EQ_SUPER_SUB_INTEGRAL = -31,
  EQ_PLAIN_SUMMATION = -32,
  EQ_SUPER_SUB_SUMMATION = -33,
  EQ_ITERATED_PRODUCT = -34,
  EQ_COPRODUCT = -35,
  EQ_UNION_INDEFINITE = -36,
  EQ_INTERSECTION_INDEFINITE = -37,
  EQ_STACKEDTEXT = -46,
  EQ_VARIABLE_FIELD = -60,
  EQ_GRAPHIC = -61,
  EQ_FUNCTION_PLOT = -62,
  EQ_SUB_STACKED = -111,
  EQ_STACKED = -112,
  EQ_SMALL_FRACTION = -120,
  EQ_NTH_ROOT_BASE = -127,
  EQ_SUPER_SUB_ITERATED = -201,
  EQ_SUPER_SUB_INTERSECTION = -204,
  EQ_QUOTIENT = -205
};

/// Subref flag bits the adjustments set and clear.
enum {
  EQ_LAYOUT_BIT_18 = 0x40000,
  EQ_LAYOUT_BIT_19 = 0x80000,
  EQ_LAYOUT_BIT_23 = 0x800000,
  EQ_MARK_1 = 0x1000000,  ///< bit 24: lines centred
  EQ_MARK_2 = 0x2000000,  ///< bit 25: lines to the right
  EQ_LAYOUT_NUMBER = 0xFFF,
  /// Bit 24 of the second flags word, set by the subscript rule.
  EQ_SUBSCRIPT_MEASURED = 0x1000000
};

// ---------------------------------------------------------------------------
// Walking

/// A new list (4-byte entries; the caller disposes it) of the subrefs in
/// the first text block of the subref's current alternative, or of the
/// current text for a null subref. 0 for a null document or a text without
/// blocks. Raises 256 when memory is short.
EQ_EXPORT memory_ref eqGetChildSubrefs(lm_ref doc, memory_ref subref);
/// Child n (from 1) of that list; 0 when n is not between 1 and the count.
EQ_EXPORT memory_ref eqGetChildSubref(lm_ref doc, memory_ref subref, int32_t n);
/// The 1-based place of child in that list, found from the end; 0 when
/// absent.
EQ_EXPORT int32_t eqIndexOfChildSubref(lm_ref doc, memory_ref subref, memory_ref child);
/// Child n (from 1) of the first block of the subref's first alternative;
/// 0 when out of range or for a null subref.
EQ_EXPORT memory_ref eqGetNthChildSubref(memory_ref subref, int32_t n);
EQ_EXPORT memory_ref eqGetParentSubref(memory_ref subref);
/// Subrefs from this one up to the top: 1 at the top level, 0 for null; a
/// chain of parents longer than the depth cap counts as the cap.
EQ_EXPORT int32_t eqSubrefDepth(lm_ref doc, memory_ref subref);
/// The template code; 0 for null. A ~stacked inside a ~long_div_quotient
/// reads as ~quotient.
EQ_EXPORT int16_t eqGetTemplateCode(memory_ref subref);
EQ_EXPORT int32_t eqGetSubrefFence(memory_ref subref);
/// The current alternative; 0 for null.
EQ_EXPORT int16_t eqGetSubrefAlternative(lm_ref doc, memory_ref subref);
/// Makes alternative n current and invalidates the chain; 0 (nothing
/// done) when n is negative or not below the number of alternatives.
EQ_EXPORT int16_t eqSelectSubrefAlternative(lm_ref doc, memory_ref subref, int32_t n);
/// Sets alternative n's text (made when missing) in the style sheet,
/// invalidates the chain and keeps the alternative that was current. 0
/// for a null subref, a length outside 0 ... 32767 or an alternative
/// number outside 0 ... 32767.
EQ_EXPORT int16_t eqSetSubrefText(lm_ref doc, memory_ref subref, int32_t n, const uint16_t* text,
                                  int32_t length, int16_t style);
/// Enters or leaves the subref; nothing for null.
EQ_EXPORT void eqEnterSubref(lm_ref doc, memory_ref subref);
EQ_EXPORT void eqLeaveSubref(lm_ref doc, memory_ref subref);
/// The offset of the subref's placeholder in its enclosing text; -1 when
/// not found.
EQ_EXPORT int32_t eqSubrefHomePosition(lm_ref doc, memory_ref subref);
/// With from_selection the subref at or after the insertion point, else
/// the active subref; 0 for none.
EQ_EXPORT memory_ref eqGetCurrentSubref(lm_ref doc, int16_t from_selection);
/// Sets the line alignment mark of the active subref: 0 none, 1 bit 24, 2
/// bit 25 (bits 3 and 4 of its vertical mode cleared), and invalidates
/// its chain. 0 when no subref is active.
EQ_EXPORT int16_t eqMarkActiveSubref(lm_ref doc, int16_t mark);
/// 0 for null or a subref that answer-box stepping passes over (bit 22).
EQ_EXPORT int16_t eqSubrefTakesFocus(memory_ref subref);

// ---------------------------------------------------------------------------
// Invalidation and layout

/// Marks the subref and each of its ancestors for layout again, and the
/// main text where the outermost ancestor stands.
EQ_EXPORT void eqInvalidateSubrefChain(lm_ref doc, memory_ref subref);
/// The chain of every leaf below the subref (of the current text for
/// null); the subref's own chain when it has no children.
EQ_EXPORT void eqInvalidateSubrefTree(lm_ref doc, memory_ref subref);
/// The tree of the subref at the insertion point, else of the active one.
EQ_EXPORT void eqInvalidateCurrentSubrefTree(lm_ref doc);
EQ_EXPORT void eqInvalidateSubrefBlocks(lm_ref doc, subref_rec* record);
/// Marks the record's first block for layout from 0 to its text size,
/// drops the cached character locations and lays the block out again. The
/// record is that of the entered subref (its layout uses the current text).
EQ_EXPORT void eqRelayoutSubref(lm_ref doc, subref_rec* record);

// ---------------------------------------------------------------------------
// Selection states, the document's blocks and the selection font

/// A new saved state (one record of five 32-bit values: the entered
/// subrefs, the selection's subref, start, end, the selection word); every
/// subref is left. 0 for a null document.
EQ_EXPORT memory_ref eqSaveSelectionState(lm_ref doc);
/// Restores the selection and the subrefs of a saved state and disposes
/// it; nothing for a null state.
EQ_EXPORT void eqRestoreSelectionState(lm_ref doc, memory_ref state);
/// The block the document keeps for the application (borrowed); 0 for
/// none.
EQ_EXPORT memory_ref eqGetDocAppRef(lm_ref doc);
/// Replaces the attached block by a copy of ref (0 removes it); the old one
/// is disposed. The document owns the copy.
EQ_EXPORT void eqSetDocAttachedRef(lm_ref doc, memory_ref ref);
/// The attached block (borrowed); 0 for none.
EQ_EXPORT memory_ref eqGetDocAttachedRef(lm_ref doc);
/// Applies the font name (at most 31 characters) to the selection through
/// the control's font-name message; flag redraws.
EQ_EXPORT void eqSetSelectionFont(lm_ref doc, const uint16_t* name, int16_t flag);
/// The selection's font name into name (room for EQ_FONT_NAME_UNITS units,
/// zero-terminated, at most 63 characters); nonzero when the whole
/// selection has that font.
EQ_EXPORT int16_t eqGetSelectionFont(lm_ref doc, uint16_t* name);
/// Clears the relative-size and nested-size style entries over the whole
/// current text. 0 for a null document.
EQ_EXPORT int16_t eqClearStyleOverrides(lm_ref doc);

enum { EQ_FONT_NAME_UNITS = 64 };

// ---------------------------------------------------------------------------
// Template adjustments

/// The layout flags of every template below the subref (of the current
/// text for null) made consistent; nonzero when anything changed.
EQ_EXPORT int16_t eqNormalizeTemplateFlags(lm_ref doc, memory_ref subref);
/// Raises the left and right insets to the least its fence kinds need;
/// nonzero when one was raised.
EQ_EXPORT int16_t eqRaiseFenceInsets(memory_ref subref);

// ---------------------------------------------------------------------------
// Symbols

/// The eight operator characters + - < = > ~ × ±.
EQ_EXPORT int16_t eqIsOperatorChar(uint16_t character);
/// Replaces every symbol embed below the subref (the whole document for
/// null, after re-linking the symbol embeds) whose symbol has a character
/// by that character. 0.
EQ_EXPORT int16_t eqTranslateSymbolEmbeds(lm_ref doc, memory_ref subref);
/// Nonzero when the embed is a symbol embed (kind 11) standing as "[" "]"
/// at the position of the current text.
EQ_EXPORT int16_t eqIsSymbolEmbedAt(lm_ref doc, memory_ref embed, int32_t position);
/// Gives every character from U+00FF up and every operator character below
/// the subref a font that holds it. 0.
EQ_EXPORT int16_t eqAssignSymbolFonts(lm_ref doc, memory_ref subref);

#ifdef __cplusplus
}  // extern "C"

#include <vector>

namespace npoveq::toolkit {
class Display;
}

/// The characters that take "Lucida Sans Unicode" and the product symbol
/// font "Orvanta" where the basic fonts lack them: sorted, ending in 0.
extern const uint16_t LucidaCharTable[108];
extern const uint16_t SymbolFontCharTable[111];

/// The measuring hook of the global callback: adjusts the metrics of the
/// record's template around the control's bounds computation (before it
/// when the record carries no bounds, after it otherwise). false when the
/// record has no template subref.
bool MeasureFieldTemplate(eq_object_rec* record, npoveq::toolkit::Display* display, intptr_t text);

namespace npoveq::equation {

/// The subrefs eqGetChildSubrefs lists, copied out and the engine's list
/// disposed at once (walks over them allocate); empty when there are none.
std::vector<memory_ref> ChildSubrefs(lm_ref doc, memory_ref subref);

/// Whether the character is one of the table's entries before its 0.
bool IsInCharTable(const uint16_t* table, uint16_t character);

/// What measuring a picture or plot field asks of the model.
struct FieldMeasureHooks {
  /// The size in pixels of the picture or plot resource named by count
  /// UTF-16 units, in the database of the text that the ref-con value
  /// stands for; -1 × -1 when unknown.
  void (*resourceSize)(const char16_t* name, int32_t count, toolkit::Display* display, intptr_t text,
                       int32_t* width, int32_t* height);
  /// The developer option of the title configuration.
  int32_t (*developerOption)();
};

/// Installs the hooks; a null member takes the default (size -1 × -1,
/// option 0). The hooks that were installed.
FieldMeasureHooks SetFieldMeasureHooks(const FieldMeasureHooks& hooks);

}  // namespace npoveq::equation
#endif
