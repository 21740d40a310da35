// Fuzz target for the control's keyed load: the input is loaded with
// LM_LOADFROMMEMORY into a document with a control instance, so the
// control-state key, the control key and the embedded-object keys are read
// with the control's handlers in force. Looks for crashes, reads outside the
// data, leaks and hangs; a load that succeeds is saved with LM_SAVETOMEMORY
// and must load again into a fresh control.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzEngine.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/windows/ControlObjects.h"

namespace {

using npoveq::richtext::objects::fuzzing::Engine;

/// The file group of a new control document over the block.
LRESULT Load(Engine& engine, memory_ref block, lm_ref* out) {
  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  *out = doc;
  if (!doc) {
    return -1;
  }
  InitDirectEQRef(doc);
  return SendDirectMessage(doc, LM_LOADFROMMEMORY, 0, static_cast<LPARAM>(block));
}

void Dispose(lm_ref doc) {
  if (doc) {
    UnInitDirectEQRef(doc);
    lmDispose(doc);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  static bool handlers = [] {
    // What a started control library installs: the control key's reader.
    lmSetHandler(engine.globals.get(), LM_CONTROL_KEY, read_control_key, write_control_key, nullptr, nullptr);
    return true;
  }();
  (void)handlers;
  if (size > 1 << 16) {
    return 0;
  }
  memory_ref block = engine.Block(data, size);
  lm_ref doc = 0;
  const LRESULT loaded = Load(engine, block, &doc);
  if (loaded >= 0 && doc) {
    memory_ref saved = lmAllocateNewRef(&engine.memory, 1, 0, 256, 0);
    const LRESULT end = SendDirectMessage(doc, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(saved));
    if (end < 0) {
      std::abort();  // what was read must save again
    }
    lm_ref again = 0;
    if (end > 0 && Load(engine, saved, &again) < 0) {
      std::abort();  // and what was saved must read back
    }
    Dispose(again);
    DisposeMemory(saved);
  }
  Dispose(doc);
  DisposeMemory(block);
  return 0;
}
