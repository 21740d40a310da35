// The core's pagination and the standard paragraph procedures.
#include "StandardProcs.h"

namespace npoveq::richtext {

void SetPaginationProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext
