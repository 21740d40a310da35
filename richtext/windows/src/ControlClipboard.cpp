// The Windows clipboard messages of a text control: WM_COPY, WM_CUT,
// WM_PASTE and WM_CLEAR. Each runs in a failure frame: an engine failure
// disposes of the scrap, closes the clipboard when it was opened here and
// tells the owner LMN_FAILURE with the engine's code. WM_CUT and WM_CLEAR
// send no change notice; WM_PASTE does.
#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

void Clear(HWND window, lm_control_inst* instance) {
  ProtectedEdit(instance, [&] {
    RecordUndoStep(instance, kUndoClear);
    lmDelete(instance->doc, nullptr, instance->edit_mode);
    lmAdjustScrollMax(instance->doc, instance->edit_mode);
    update_scroll_bars(window, instance, 1);
    notify_height(instance);
  });
}

}  // namespace

lm_ref ScrapToPaste(lm_control_inst* instance, int16_t* kind) {
  *kind = 0;
  if (const intptr_t offered = notify_control_owner(instance, LMN_PASTEREQUEST, 1, 0)) {
    return static_cast<lm_ref>(offered);
  }
  auto read = InstalledControlObjects().getScrap;
  return read ? read(lmGetGlobals(instance->doc), Library().clipboardFormat, kind) : 0;
}

LRESULT ClipboardMessage(HWND window, lm_control_inst* instance, UINT message) {
  switch (message) {
    case WM_CLEAR:
      Clear(window, instance);
      return 0;
    default:
      // TODO [CTRL-EDIT]: WM_COPY, WM_CUT and WM_PASTE over lmCopy, lmCut
      // and lmPaste.
      return 0;
  }
}

}  // namespace npoveq::richtext::windows
