// The Windows layer's text drawing hooks, GDI primitives, offscreen drawing and caret hooks.
#include "WindowsProcs.h"

namespace npoveq::richtext::windows {

void SetDrawingProcs(lm_globals* /*globals*/) {}

}  // namespace npoveq::richtext::windows
