// What the named-style code shares with the style-sheet code: redefining
// the records derived from a sheet and marking the text that uses a sheet.
#pragma once

#include <cstdint>

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

/// A copy of character sheet id (false when there is none).
bool CharSheet(lorim_rec* doc, int16_t id, style_info* sheet);
/// A copy of paragraph sheet id (false when there is none).
bool ParSheet(lorim_rec* doc, int16_t id, par_info* sheet);

/// The font of a style record.
font_info FontOfStyle(const lorim_rec* doc, const style_info& style);

/// Moves every character record derived from sheet `from` (carrying no
/// embed) onto `to`: the fields that agree with `fromSheet` take `to`'s
/// values, the id becomes -toId; a nonzero named index is stored too.
void MoveDerivedStyles(lorim_rec* doc, const style_info& fromSheet, int16_t fromId, const style_info& toSheet,
                       int16_t toId, int32_t namedIndex);
/// The same for paragraph records.
void MoveDerivedPars(lorim_rec* doc, const par_info& fromSheet, int16_t fromId, const par_info& toSheet,
                     int16_t toId, int32_t namedIndex);

class SavedSubrefs;

/// Marks for layout the text whose character (or paragraph) runs use sheet
/// id or records derived from it; redraws with the draw mode when any.
/// With saved (the subrefs a character sheet's change left), the nested
/// texts of that range are marked too and saved is re-entered before any
/// redraw.
void InvalidateSheetText(lorim_rec* doc, int16_t id, bool paragraphs, int16_t drawMode,
                         SavedSubrefs* saved = nullptr);

}  // namespace npoveq::richtext
