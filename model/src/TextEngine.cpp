// The text engine as the model's engine documents use it.
#include "TextEngine.h"

#include "model/MMemoryHolder.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::model::engine {

lm_globals* Globals() {
  lmm_globals* memory = EngineMemoryGlobals();
  if (!memory) return nullptr;
  lm_globals* globals = GetLorimGlobalsPtr();
  // Only the control library's globals serve documents with a control
  // record; memory started by someone else has none.
  return globals && globals->mem_globals == memory ? globals : nullptr;
}

lmm_globals* Memory() {
  lm_globals* globals = Globals();
  return globals ? globals->mem_globals : nullptr;
}

lm_ref NewShell(lm_globals* globals) {
  lm_ref shell = lmNewShell(globals);
  if (shell) InitDirectEQRef(shell);
  return shell;
}

void DisposeDocument(lm_ref document) {
  if (!document) return;
  UnInitDirectEQRef(document);
  lmDispose(document);
}

memory_ref BackgroundsOf(lm_ref document) {
  memory_ref list = 0;
  SendDirectMessage(document, LM_GETBACKGROUNDS, 0, reinterpret_cast<LPARAM>(&list));
  return list;
}

void CarryBackgrounds(lm_ref target, lm_ref source) {
  const memory_ref sourceList = BackgroundsOf(source);
  if (!sourceList) return;
  const memory_ref targetList = BackgroundsOf(target);
  if (!targetList) {
    SendDirectMessage(target, LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(sourceList));
    return;
  }
  // The appended records take over the duplicate's pictures; only the
  // duplicate's own block goes.
  const memory_ref duplicate = lmDuplicateBackgroundList(target, sourceList);
  MemoryAppend(targetList, duplicate);
  DisposeMemory(duplicate);
}

CatchAllKeyScope::CatchAllKeyScope(lm_globals* globals, bool active) : globals_(nullptr) {
  if (!active || !globals) return;
  file_handler_rec existing{};
  existing.key = -1;
  // A scope inside another (an export run by an import) leaves the outer
  // one's handler to it.
  if (lmGetHandler(globals, &existing) == 0) return;
  lmSetHandler(globals, -1, nullptr, nullptr, nullptr, nullptr);
  globals_ = globals;
}

CatchAllKeyScope::~CatchAllKeyScope() {
  if (globals_) lmRemoveHandler(globals_, -1);
}

}  // namespace npoveq::model::engine
