// The Windows layer's hit testing, selection, caret and cursor state.
#include "WindowsProcs.h"

namespace npoveq::richtext::windows {

void SetSelectionProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext::windows
