// The Windows clipboard messages of a text control: WM_COPY, WM_CUT,
// WM_PASTE and WM_CLEAR. Each runs in a failure frame: an engine failure
// disposes of the scrap, closes the clipboard when it was opened here and
// tells the owner LMN_FAILURE with the engine's code. WM_CUT and WM_CLEAR
// send no change notice; WM_PASTE does.
#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Clipboard kinds a paste takes whole; every other kind (and an owner's
// scrap) is pasted as text.
bool PastesWhole(int16_t kind) { return kind == 1 || kind == 4 || kind == 6; }

/// A scrap on its way to or from the clipboard; detached and disposed of
/// on every way out.
class ScrapGuard {
 public:
  ScrapGuard() = default;
  ~ScrapGuard() { Release(); }
  ScrapGuard(const ScrapGuard&) = delete;
  ScrapGuard& operator=(const ScrapGuard&) = delete;
  void Reset(lm_ref scrap) {
    Release();
    scrap_ = scrap;
  }
  lm_ref get() const { return scrap_; }
  void Release() {
    if (scrap_) {
      UnInitDirectEQRef(scrap_);
      lmDispose(scrap_);
      scrap_ = 0;
    }
  }

 private:
  lm_ref scrap_ = 0;
};

/// Puts the scrap on the clipboard unless the owner takes it; the scrap
/// carries the source control's owner value while it is put.
void PutScrap(HWND window, lm_control_inst* instance, lm_ref scrap) {
  OpenedClipboard clipboard(window);
  if (notify_control_owner(instance, LMN_COPYSCRAP, static_cast<intptr_t>(scrap), 0)) {
    return;
  }
  InitDirectEQRef(scrap);
  intptr_t ownerValue = 0;
  SendDirectMessage(instance->doc, LM_GETOWNERREFCON, 0, reinterpret_cast<LPARAM>(&ownerValue));
  if (auto setRefCon = InstalledEquationSeam().setGlobalRefCon) {
    setRefCon(scrap, ownerValue);
  }
  if (auto put = InstalledControlObjects().putScrap) {
    put(scrap, Library().clipboardFormat, 0);
  }
  UnInitDirectEQRef(scrap);
}

void Copy(HWND window, lm_control_inst* instance, bool cut) {
  ScrapGuard scrap;
  ProtectedEdit(instance, [&] {
    if (cut) {
      RecordUndoStep(instance, kUndoClear);
    }
    scrap.Reset(cut ? lmCut(instance->doc, nullptr, instance->edit_mode) : lmCopy(instance->doc, nullptr));
    if (!scrap.get()) {
      Raise(GetGlobalsFromRef(instance->doc), LM_ERR_NO_MEMORY, 0);
    }
    PutScrap(window, instance, scrap.get());
    scrap.Release();
    if (cut) {
      lmAdjustScrollMax(instance->doc, instance->edit_mode);
      update_scroll_bars(window, instance, 1);
      notify_height(instance);
    }
  });
}

void Paste(HWND window, lm_control_inst* instance) {
  OpenedClipboard clipboard(window);
  ScrapGuard scrap;
  ProtectedEdit(instance, [&] {
    int16_t kind = 0;
    scrap.Reset(ScrapToPaste(instance, &kind));
    if (!scrap.get()) {
      return;
    }
    const lm_ref doc = instance->doc;
    notify_control_owner(instance, LMN_PASTESCRAP, static_cast<intptr_t>(scrap.get()), 0);
    if (!(instance->control_flags & LM_CONTROL_FLAG_NO_UNDO)) {
      push_control_undo(instance,
                        lmPrepareUndo(doc, LM_UNDO_PASTE_SCRAP,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(scrap.get()))));
    }
    lmPaste(doc, scrap.get(), -1, PastesWhole(kind) ? 0 : 1, instance->edit_mode);
    scrap.Release();
    lmAdjustScrollMax(doc, instance->edit_mode);
    update_scroll_bars(window, instance, 1);
    notify_change(instance);
    notify_height(instance);
  });
}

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
    case WM_COPY:
      Copy(window, instance, /*cut=*/false);
      return 0;
    case WM_CUT:
      Copy(window, instance, /*cut=*/true);
      return 0;
    case WM_PASTE:
      Paste(window, instance);
      return 0;
    default:
      return 0;
  }
}

}  // namespace npoveq::richtext::windows
