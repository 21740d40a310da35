// The core's queries, typing and editing keys.
#include "StandardProcs.h"

namespace npoveq::richtext {

void SetQueryProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext
