// The core's queries, typing and editing keys: the standard hooks of this
// share go into the globals' table here.
#include "StandardProcs.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

void SetQueryProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_BREAK_INFO] = AsSlot(lmBreakInfoProc);
  hooks[LM_HOOK_PAR_BOUNDARY] = AsSlot(lmParBoundaryProc);
  hooks[LM_HOOK_SMART_QUOTES] = AsSlot(lmSmartQuotesProc);
}

}  // namespace npoveq::richtext
