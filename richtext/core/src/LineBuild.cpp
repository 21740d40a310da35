// The core's line building.
#include "StandardProcs.h"

namespace npoveq::richtext {

void SetLineBuildProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext
