// The core's insertion and deletion: the standard text-increment hook, the
// insertion point, the terminator flag, and the seams through which an
// edit reaches the caret, the pending keys and the display.
#include <algorithm>

#include "DocumentInt.h"
#include "EditInt.h"
#include "StandardProcs.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {

namespace {

using DrawCaretHook = void (*)(lorim_rec*, select_point*, int16_t);
using SetGrafDeviceHook = void (*)(lorim_rec*, int16_t, graf_device*, const lm_color*);

template <typename T>
lm_proc AsSlot(T proc) {
  return reinterpret_cast<lm_proc>(proc);
}

}  // namespace

void SetEditingProcs(lm_globals* globals) {
  globals->hooks.slot[LM_HOOK_TEXT_INCREMENT] = AsSlot(lmTextIncrementProc);
}

void UpdateText(lorim_rec* doc, int32_t first, int32_t last, memory_ref subref, int16_t drawMode) {
  if (!drawMode) {
    return;
  }
  // TODO(TEXT-DRAW display): lmUpdateText on the document's own device with
  // the range, the subref and the draw mode, showing the caret; until the
  // display lands an edit only marks its lines for layout.
  (void)doc;
  (void)first;
  (void)last;
  (void)subref;
}

void CaretVerb(lorim_rec* doc, int16_t verb) {
  auto caret = reinterpret_cast<DrawCaretHook>(doc->hooks.slot[LM_HOOK_DRAW_CURSOR]);
  if (!caret || !doc->selections || GetMemorySize(doc->selections) == 0) {
    return;
  }
  auto device = reinterpret_cast<SetGrafDeviceHook>(doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE]);
  if (device) {
    device(doc, 0, &doc->device, nullptr);
  }
  {
    MemoryLock points(doc->selections);
    caret(doc, points.As<select_point>(), verb);
  }
  if (device) {
    device(doc, 1, &doc->device, nullptr);
  }
}

int32_t FlushPendingKeys(lorim_rec* doc) {
  // TODO(issue 19): lmInsertPendingKeys inserts the buffered keys; until
  // typing lands nothing is ever buffered.
  (void)doc;
  return 0;
}

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmCurrentInsertion(lorim_rec* doc) {
  int32_t insertion = 0;
  if (doc->selections && GetMemorySize(doc->selections) > 0) {
    select_point first;
    GetMemoryRecord(doc->selections, 0, &first);
    insertion = first.offset;
  }
  return std::clamp(insertion, 0, doc->text_size);
}

void lmSetTerminatorFlag(lorim_rec* doc) {
  bool terminated = false;
  memory_ref text = 0;
  // The last block's text may still be on file: load it to look.
  if (const uint16_t* last = doc->text_size > 0 ? lmTextFromOffset(doc, doc->text_size - 1, &text, nullptr) : nullptr) {
    terminated = *last == doc->globals->ctl_chars[0];
    UnuseMemory(text);
  }
  if (terminated) {
    doc->attributes |= kAttrTerminated;
  } else {
    doc->attributes &= ~kAttrTerminated;
  }
}

void lmTextIncrementProc(lorim_rec*, int32_t, int32_t) {}

}  // extern "C"
