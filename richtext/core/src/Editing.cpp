// The core's insertion and deletion.
#include "StandardProcs.h"

namespace npoveq::richtext {

void SetEditingProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext
