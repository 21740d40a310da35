// The global callback of tests whose documents' templates are measured and
// drawn as the plug-in's own callback measures and draws them.
#pragma once

#include <cstdint>

#include "equation/EquationDraw.h"
#include "equation/EquationTree.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::equation::testing {

/// Measures a template when the control asks (no display: the toolkit's
/// fields are not there) and draws it in its rectangle when it is drawn.
inline intptr_t MeasureAndDrawTemplates(lm_ref, int16_t message, uint16_t, intptr_t value) {
  auto* record = reinterpret_cast<eq_object_rec*>(value);
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(record, nullptr, 0);
  } else if (message == LMN_SUBSETDRAW && record && record->subref.template_code) {
    eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
  }
  return 0;
}

}  // namespace npoveq::equation::testing
