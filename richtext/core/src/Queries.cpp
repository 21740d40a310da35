// The core's queries, typing and editing keys: the standard hooks of this
// share go into the globals' table here.
#include "StandardProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

void SetQueryProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_BREAK_INFO] = HookSlot<LM_HOOK_BREAK_INFO>(lmBreakInfoProc);
  hooks[LM_HOOK_PAR_BOUNDARY] = HookSlot<LM_HOOK_PAR_BOUNDARY>(lmParBoundaryProc);
  hooks[LM_HOOK_SMART_QUOTES] = HookSlot<LM_HOOK_SMART_QUOTES>(lmSmartQuotesProc);
}

}  // namespace npoveq::richtext
