// Template ornaments and fences: what the equation engine draws around a
// template's text after the text control has drawn it (bars, radicals,
// arrows, accents, primes, big operators, braces, boxes, grid lines and
// fences with their prefix marks).
#pragma once

#include <stdint.h>

#include "equation/EquationEngine.h"
#include "win32/WinGdi.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Draws the ornaments of the record's template into the record's DC
/// around the template rectangle, then its fences. Every GDI object made is
/// deleted and the DC gets its pen and font back. Nonzero.
EQ_EXPORT int16_t eqDrawTemplate(eq_object_rec* record, const rectangle* bounds);
/// Draws the left fence, the right fence and the prefix mark of the
/// record's fence value in the margins around the rectangle. Nothing for a
/// null record or rectangle. Nonzero.
EQ_EXPORT int16_t eq_draw_fence(eq_object_rec* record, const rectangle* bounds);
/// The glyph size in points of a big operator of the record's template, from
/// the first character style of the record's document; the ascent and
/// descent scaled to it (either output may be null). A style below one whole
/// point counts as one point.
EQ_EXPORT int32_t eqGetTemplateOrnamentSize(const eq_object_rec* record, int32_t* ascent, int32_t* descent);
/// The engine rectangle moved by the offset (may be null), each side clamped
/// to -16380 ... 16380.
EQ_EXPORT void eqLorimrectToRect(const rectangle* bounds, const co_ordinate* offset, RECT* output);

#ifdef __cplusplus
}  // extern "C"
#endif
