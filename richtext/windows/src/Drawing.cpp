// The Windows layer's text drawing hooks, GDI primitives, offscreen drawing
// and caret hooks: their defaults in the globals' tables.
#include "WindowsProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

void SetDrawingProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_DRAW_CURSOR] = HookSlot<LM_HOOK_DRAW_CURSOR>(lmDrawCursorProc);
  hooks[LM_HOOK_IDLE] = HookSlot<LM_HOOK_IDLE>(lmIdleProc);
  hooks[LM_HOOK_SPECIAL_CHAR] = HookSlot<LM_HOOK_SPECIAL_CHAR>(lmSpecialCharProc);
  lm_proc* style = globals->default_style.procs.slot;
  style[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(lmDrawProc);
  style[LM_STYLE_DUP] = StyleSlot<LM_STYLE_DUP>(lmDupStyleProc);
  style[LM_STYLE_DELETE] = StyleSlot<LM_STYLE_DELETE>(lmDeleteStyleProc);
  style[LM_STYLE_SAVE] = StyleSlot<LM_STYLE_SAVE>(lmSaveStyleProc);
  globals->default_par.procs.slot[LM_PAR_TAB_DRAW] = ParSlot<LM_PAR_TAB_DRAW>(lmTabDrawProc);

  // The display loop draws through these; entries other shares fill stay.
  DisplayMachine machine = InstalledDisplayMachine();
  machine.lineDraw = lmLineDraw;
  machine.paintObject = lmPaintObject;
  machine.getGrayScale = lmGetGrayScale;
  machine.eraseRect = lmEraseRect;
  machine.prepareOffscreen = lmPrepareOffscreen;
  machine.finishOffscreen = lmFinishOffscreen;
  machine.abandonOffscreen = AbandonOffscreen;
  machine.clipGrafDevice = lmClipGrafDevice;
  InstallDisplayMachine(&machine);
}

}  // namespace npoveq::richtext::windows
