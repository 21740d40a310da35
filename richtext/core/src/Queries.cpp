// The core's queries, typing and editing keys: the standard hooks of this
// share go into the globals' table here.
#include "StandardProcs.h"

namespace npoveq::richtext {

namespace {

template <typename Proc>
lm_proc AsSlot(Proc proc) {
  return reinterpret_cast<lm_proc>(proc);
}

}  // namespace

void SetQueryProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_BREAK_INFO] = AsSlot(lmBreakInfoProc);
  hooks[LM_HOOK_PAR_BOUNDARY] = AsSlot(lmParBoundaryProc);
  hooks[LM_HOOK_SMART_QUOTES] = AsSlot(lmSmartQuotesProc);
}

}  // namespace npoveq::richtext
