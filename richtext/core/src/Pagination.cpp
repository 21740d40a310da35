// The core's pagination and the standard paragraph procedures: their
// defaults in the globals' procedure tables.
#include "StandardProcs.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

void SetPaginationProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_LINE_ADJUST] = AsSlot(lmLineAdjustProc);
  hooks[LM_HOOK_POST_PAGINATE] = AsSlot(lmPostPaginateProc);
  lm_proc* par = globals->default_par.procs.slot;
  par[LM_PAR_TAB_MEASURE] = AsSlot(lmTabMeasureProc);
  par[LM_PAR_DUP] = AsSlot(lmDupParProc);
  par[LM_PAR_DELETE] = AsSlot(lmDeleteParProc);
  par[LM_PAR_ALTER] = AsSlot(lmAlterParProc);
}

}  // namespace npoveq::richtext
