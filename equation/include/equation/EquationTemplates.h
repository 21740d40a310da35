// Templates and fences. Every structure of an equation is a template: a
// subref of the equation document with a template code, a fence value,
// four margins (the record's insets) and layout flags. The engine builds
// them at the insertion point through the text control's messages, one
// eq_object_rec at a time.
//
// Roles of the eq_subref_object slots here: forced_width is the grid inset
// that reading fills, ascent the descent that reading fills (the drawings
// take the baseline from it), empty_width the line height of a new template,
// text_length the initial text's length, parent_offset the position (-1:
// the insertion point), style_sheet_key the low byte of the template style
// word, alignment the layout kind bits, and the first four bytes of
// symbol_id the rows and columns of grid and stacked templates.
#pragma once

#include <stdint.h>

#include "equation/EquationEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EQ_TEMPLATE_KIND = 256,
  EQ_TEMPLATE_COUNT = 101,
  EQ_FENCE_NAME_COUNT = 24,
  /// Valid template codes lie in EQ_TEMPLATE_LOWEST to -1.
  EQ_TEMPLATE_LOWEST = -206,
  /// Rows and columns of grid and stacked templates at most.
  EQ_GRID_MAX = 32
};

/// Template flags.
enum {
  EQ_FLAG_ENTER = 0x200000,
  EQ_FLAG_BASE = 0x400000,
  EQ_FLAG_ALIGN_1 = 0x800000,
  EQ_FLAG_LINES_CENTRED = 0x1000000,
  EQ_FLAG_GRID = 0x10000000
};

/// Builds the template of the code at the insertion point. With stay_inside
/// 0 the insertion point goes back to the text it started in; with redraw 1
/// the document is redrawn and that result returned.
EQ_EXPORT LRESULT eqInsertTemplate(lm_ref doc, int16_t code, eq_object_rec* output, int16_t redraw,
                                   int16_t stay_inside, int32_t child_base);
/// A grid (codes -107 to -101, -126 to -124) of rows × columns cells
/// (each clamped to 1..32); the insertion point ends in the first cell, or
/// the second when both flags are set.
EQ_EXPORT LRESULT eqInsertMatrixTemplate(lm_ref doc, int16_t code, int16_t rows, int16_t columns,
                                         int16_t row_flag, int16_t column_flag, eq_object_rec* output);
EQ_EXPORT LRESULT eqInsertStackedEqual(lm_ref doc, int16_t rows, eq_object_rec* output);
EQ_EXPORT LRESULT eqInsertStackedText(lm_ref doc, int16_t rows, int16_t line_mode, eq_object_rec* output);
/// Sets the fence of the record's template, or of the template that holds
/// the selection when record is null, and widens its margins to suit.
EQ_EXPORT void eqApplyFence(lm_ref doc, eq_object_rec* record, uint16_t kinds, uint16_t mark);
EQ_EXPORT void eqGetFence(lm_ref doc, int32_t* kinds, int32_t* mark);
EQ_EXPORT void eqGetFenceWidths(const eq_object_rec* record, rectangle* fence_widths, rectangle* mark_widths);
EQ_EXPORT int16_t eqGetCurObjectType(lm_ref doc, int16_t* code);
/// Sends the message with the focus inside the record's template (the
/// active one when record is null); 0 when there is none.
EQ_EXPORT LRESULT SendLorimMessageToObj(lm_ref doc, const eq_object_rec* record, uint16_t message,
                                        uint16_t wParam, LPARAM lParam);

// Templates, fences and prefix marks are drawn through the control's subset
// notices (EquationDraw.h).
/// The width one side of a fence takes for a kind (0 for unknown kinds).
EQ_EXPORT int16_t eqFenceKindWidth(int32_t kind);

#ifdef __cplusplus
}  // extern "C"

#include "base/UnicodeString.h"

namespace npoveq::equation {

struct TemplateName {
  int16_t code;
  const char16_t* name;
};
struct FenceName {
  const char16_t* name;
  uint16_t value;
};
/// The 101 template rows and the 24 fence names, in table order.
extern const TemplateName kTemplateNames[EQ_TEMPLATE_COUNT];
extern const FenceName kFenceNames[EQ_FENCE_NAME_COUNT];

}  // namespace npoveq::equation

/// The "~" name of a template code; empty for a code without a row.
npoveq::shell::UnicodeString TemplateNameForCode(int16_t code);
/// The code of the first row with exactly that name; 0 for none.
int16_t TemplateCodeForName(const npoveq::shell::UnicodeString& name);
/// The fence name of a 16-bit fence value for the sides (1 left, 2 right).
npoveq::shell::UnicodeString FenceNameForCode(uint16_t value, int16_t sides);
/// The value of the first fence name that equals the name; 0 for none.
uint16_t FenceCodeForName(const npoveq::shell::UnicodeString& name);

/// Rows (low 16 bits) and columns (high 16 bits) of a grid or stacked
/// template's record.
inline int32_t eqGetRowsColumns(const eq_object_rec* record) {
  const uint8_t* b = record->subref.symbol_id;
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}
inline void eqSetRowsColumns(eq_object_rec* record, int16_t rows, int16_t columns) {
  const uint32_t value = static_cast<uint16_t>(rows) | static_cast<uint32_t>(static_cast<uint16_t>(columns))
                                                           << 16;
  for (int i = 0; i < 4; ++i) {
    record->subref.symbol_id[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}
#endif
