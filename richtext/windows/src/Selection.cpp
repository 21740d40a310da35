// The Windows layer's hit testing, selection, caret and cursor state: its
// defaults in the globals' tables, and the selection services the core's
// queries, typing and display reach it through.
#include "WindowsProcs.h"

#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::windows {

void SetSelectionProcs(lm_globals* globals) {
  globals->hooks.slot[LM_HOOK_PT2OFFSET] = HookSlot<LM_HOOK_PT2OFFSET>(lmPt2OffsetProc);
  globals->default_style.procs.slot[LM_STYLE_TRACK_CTL] = StyleSlot<LM_STYLE_TRACK_CTL>(lmTrackCtlProc);

  // Entries other shares fill stay as they are.
  SelectionServices services = InstalledSelectionServices();
  services.calcSelect = lmCalcSelect;
  services.setSelection = lmSetSelection;
  services.extendSelection = lmExtendSelection;
  services.dragSelect = lmDragSelect;
  services.setInsertSelect = lmSetInsertSelect;
  services.getSelection = lmGetSelection;
  services.ptInPageArea = lmPtInPageArea;
  services.convertInputPoint = lmConvertInputPoint;
  services.pixelToPage = lmPixelToPage;
  services.setCursorState = lmSetCursorState;
  services.textRect = lmTextRect;
  services.invalSelect = InvalSelectOn;
  services.invalidateHilite = lmInvalidateHilite;
  services.alignSelection = lmAlignSelection;
  services.findEmptyHilite = lmFindEmptyHilite;
  services.hiliteColor = lmHiliteColor;
  services.colorIntensity = lmColorIntensity;
  services.fixCellBackspace = lmFixCellBackspace;
  services.tabToCell = lmTabToCell;
  services.cellSelections = lmCellSelections;
  InstallSelectionServices(&services);

  DisplayMachine machine = InstalledDisplayMachine();
  machine.removeCaret = lmRemoveCaret;
  machine.getHiliteOffsets = lmGetHiliteOffsets;
  InstallDisplayMachine(&machine);

  // Table rows lay out, draw and hit-test by their cells.
  SetTableProcs();
}

}  // namespace npoveq::richtext::windows
