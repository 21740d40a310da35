// The core's display and highlight.
#include "StandardProcs.h"

namespace npoveq::richtext {

void SetDisplayProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext
