// Idle time of a document: the idle hook with the blink verb, keys typed
// ahead inserted, and the caret blinked.
#include "SelectInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"

namespace npoveq::richtext::windows {

namespace {

/// Highlight or caret inactive, or no caret drawing: no typing-ahead and
/// no blinking at idle time.
constexpr uint32_t kNoIdleCaret = kAttrInactive | kAttrNoCaretDrawing;

int32_t PendingKeys(const lorim_rec* doc) { return doc->pending_keys ? GetMemorySize(doc->pending_keys) : 0; }

}  // namespace

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int16_t lmIdle(lm_ref ref) {
  DocLock doc(ref);
  lorim_rec* d = doc.get();
  const int32_t pending = PendingKeys(d);
  const int16_t verb = lmIsCaretTime(d) ? 1 : 2;
  if (auto hook = Hook<LM_HOOK_IDLE>(d->hooks)) {
    hook(d, verb);
  }
  if (!(d->attributes & kNoIdleCaret)) {
    if (PendingKeys(d) > 0) {
      lmInsertPendingKeys(ref);
    }
    if (d->num_selects == 0) {
      DrawCursorBracketed(d, verb);
    }
  }
  return PendingKeys(d) != pending ? 1 : 0;
}

int16_t lmGlobalIdle(int32_t) { return 0; }

}  // extern "C"
