// Each share of the Windows layer puts its default procedures into the
// globals' tables here, so the shares never edit one another's files.
#pragma once

#include "richtext/core/Lorim.h"

namespace npoveq::richtext::windows {

void SetDrawingProcs(lm_globals* globals);
void SetSelectionProcs(lm_globals* globals);

}  // namespace npoveq::richtext::windows
