// Each share of the core puts its default procedures into the globals'
// tables here, so the shares never edit one another's files.
#pragma once

#include "richtext/core/Lorim.h"

namespace npoveq::richtext {

void SetLineBuildProcs(lm_globals* globals);
void SetPaginationProcs(lm_globals* globals);
void SetEditingProcs(lm_globals* globals);
void SetDisplayProcs(lm_globals* globals);
void SetQueryProcs(lm_globals* globals);
void SetAreaProcs(lm_globals* globals);

}  // namespace npoveq::richtext
