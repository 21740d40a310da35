// The core's containers, frames and style sheets.
#include "StandardProcs.h"

namespace npoveq::richtext {

void SetAreaProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext
