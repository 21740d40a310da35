// The model-free half of equation export: which templates hold a grid or
// structured parts, and the evaluator syntax's finishing passes over the
// exported text. The exporters themselves live above the model
// (textservices/EquationExporter.h).
//
// Marker units of the evaluator text, as the exporter writes them:
//   12, 14, 5   style markers: a chunk style's entry 28 is 1, 2 or 4
//   24          superscript (entry 12 set)
//   26          subscript (entry 12 clear, entry 13 set)
//   25          back on the baseline (both clear)
//   6           stands for the next style marker (from definition texts)
//   15          end of the equation; the document's attached text follows
#pragma once

#include <stdint.h>

#include <string>

#include "equation/EquationEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Nonzero for the grid templates: codes -107 to -101 and -126 to -124.
EQ_EXPORT int16_t eqIsGridTemplate(memory_ref subref);
/// Nonzero for templates whose parts are child templates, each exported
/// in its own right: every grid and codes -120, -31, -33, -69, -118, -47,
/// -46, -3, -2, -16 to -5, -109, -108, -112, -111, -205 to -201.
EQ_EXPORT int16_t eqIsStructuredTemplate(memory_ref subref);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::shell {
class UnicodeString;
}

/// Copies every field of a style record.
void CopyStyleInfo(style_info* destination, const style_info* source);

/// Drops repeated style markers and resolves the 6 placeholders, up to the
/// first 15: a style marker equal to the last one kept is removed (the
/// first character of the text stands as the last one kept until a marker
/// is), and a 6 becomes the first style marker after it, or goes when none
/// follows.
void CollapseEvalMarkers(npoveq::shell::UnicodeString& text);
/// Collapses the markers, then turns the position markers into the
/// evaluator's raise (^) and lower (U+00C8) groups in parentheses, closing
/// what is still open at the end or before the 15.
void FinishEvalExport(npoveq::shell::UnicodeString& text);

namespace npoveq::equation {

/// The two passes over plain UTF-16 units.
void CollapseEvalMarkers(std::u16string& text);
void FinishEvalExport(std::u16string& text);

/// Kind 7's finishing of an output block once its filter is gone: the
/// block's UTF-16 units (low byte first); for the outermost export the
/// document's attached text (8-bit, system code page) after a 15 when it is
/// not empty, and one collapsing pass; then FinishEvalExport; the result
/// written back over the block.
void FinishEvalOutput(lm_ref doc, memory_ref output, bool outermost);

}  // namespace npoveq::equation
#endif
