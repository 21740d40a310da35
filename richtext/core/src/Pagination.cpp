// The core's pagination and the standard paragraph procedures: their
// defaults in the globals' procedure tables.
#include "StandardProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext {

void SetPaginationProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_LINE_ADJUST] = HookSlot<LM_HOOK_LINE_ADJUST>(lmLineAdjustProc);
  hooks[LM_HOOK_POST_PAGINATE] = HookSlot<LM_HOOK_POST_PAGINATE>(lmPostPaginateProc);
  lm_proc* par = globals->default_par.procs.slot;
  par[LM_PAR_TAB_MEASURE] = ParSlot<LM_PAR_TAB_MEASURE>(lmTabMeasureProc);
  par[LM_PAR_DUP] = ParSlot<LM_PAR_DUP>(lmDupParProc);
  par[LM_PAR_DELETE] = ParSlot<LM_PAR_DELETE>(lmDeleteParProc);
  par[LM_PAR_ALTER] = ParSlot<LM_PAR_ALTER>(lmAlterParProc);
}

}  // namespace npoveq::richtext
