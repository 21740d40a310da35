// Direct messages: control messages sent to documents that have no window
// (the model's formatted texts, equations, scraps on their way to and from
// the clipboard) through a control instance attached to the document.
#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::richtext::windows {

namespace {

/// Keeps the document locked while its message runs; a message that
/// disposed of it leaves nothing to unlock (control note 3).
class SendLock {
 public:
  explicit SendLock(const DirectSend& send)
      : send_(send), record_(static_cast<lorim_rec*>(UseMemory(send.doc))) {}
  ~SendLock() {
    if (!send_.disposed) {
      UnuseMemory(send_.doc);
    }
  }
  SendLock(const SendLock&) = delete;
  SendLock& operator=(const SendLock&) = delete;
  lorim_rec* Record() const { return record_; }

 private:
  const DirectSend& send_;
  lorim_rec* record_;
};

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void InitDirectEQRef(lm_ref doc) {
  {
    DocLock record(doc);
    if (record->control) {
      return;
    }
    lm_control_inst* instance = NewControlInstance(record->globals->mem_globals, doc);
    record->control = instance;
    record->control_notify = 0;
    record->attributes2 |= kNoVerticalAutoScroll | kNoHorizontalAutoScroll;
  }
  if (InstalledEquationSeam().initInstance) {
    InstalledEquationSeam().initInstance(doc);
  }
}

void UnInitDirectEQRef(lm_ref doc) {
  DocLock record(doc);
  lm_control_inst* instance = record->control;
  if (!instance) {
    return;
  }
  record->control = nullptr;
  DisposeControlInstance(instance);
  ForgetCaretState(doc);
}

LRESULT SendDirectMessage(lm_ref doc, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!doc) {
    return 0;
  }
  // The message travels as a signed and wParam as an unsigned 16-bit value
  // (a handle whole).
  const auto narrowMessage = static_cast<UINT>(static_cast<int32_t>(static_cast<int16_t>(message)));
  const WPARAM narrowWParam = SentWParam(narrowMessage, wParam);
  DirectSend send{doc, false};
  SendLock lock(send);
  if (!lock.Record()->control) {
    return 0;
  }
  SaveAndRestore<DirectSend*> current(Library().currentDirect, &send);
  LRESULT result = lorim_wnd_proc(nullptr, narrowMessage, narrowWParam, lParam);
  return result;
}

}  // extern "C"
