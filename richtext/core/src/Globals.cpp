// The engine globals: start-up, the default procedure tables and the
// standard file-key handler list. The Windows layer and the objects layer
// contribute their defaults through the layers installed in Engine.h, so
// the core never calls upward directly.
#include <cstring>

#include "StandardProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/SubrefLayoutSeam.h"

namespace npoveq::richtext {

namespace {

// Standard handler keys: 0 to 26 except 3, 20 and 24, then 296, 297, 299.
constexpr int16_t kStandardKeys[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13, 14,
                                     15, 16, 17, 18, 19, 21, 22, 23, 25, 26, 296, 297, 299};

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

// Clears the globals, installs the default procedure tables, lets the machine layer add its part,
// then fills the character-location cache slots. A failure while allocating those slots frees what
// was made and is raised again to the caller.
void lmInit(lm_globals* globals, lmm_globals* mem_globals) {
  std::memset(globals, 0, sizeof *globals);
  // An engine that was never shut down may have stood at this address.
  ForgetPlaceholderLocs(globals);
  globals->mem_globals = mem_globals;
  // Set before lmSetStandardProcs, which calls extend_proc as its last step.
  globals->extend_proc = lmExtendProc;
  lmSetStandardProcs(globals);
  mem_globals->cache_free_proc = lmCacheFree;
  if (InstalledMachineLayer().machineInit) {
    InstalledMachineLayer().machineInit(globals);
  } else {
    Log("engine: no machine layer installed; the machine part of the globals stays clear");
  }
  // The first slots are filled inside Protected so that a failed allocation can be undone in the
  // handler below.
  Protected(
      mem_globals,
      [&] {
        // The last slot is not filled and stays as the memset left it.
        for (int i = 0; i < LM_CHAR_LOCS_SLOTS - 1; ++i) {
          char_locs_slot& slot = globals->char_locs[i];
          slot.positions = lmAllocateNewRef(mem_globals, 4, 0, 16, 0);
          SetMemoryPurge(slot.positions, 224, 0);
          slot.classes = lmAllocateNewRef(mem_globals, 2, 0, 0, 0);
          SetMemoryPurge(slot.classes, 224, 0);
          slot.begin = -1;
          slot.doc_id = 0;
          slot.use_count = 0;
        }
      },
      [&](const EngineFailure&) {
        // Walks every slot, including those the loop never reached, which are still zero from the
        // memset.
        for (char_locs_slot& slot : globals->char_locs) {
          DisposeNonNilMemory(slot.positions);
          DisposeNonNilMemory(slot.classes);
          slot = char_locs_slot{};
        }
        // Passes the failure on to the caller once the slots are clear.
        RaiseAgain(mem_globals, mem_globals->fail_info);
      });
}

// Only the placeholder locations and the machine layer are handled here.
void lmShutdown(lm_globals* globals) {
  ForgetPlaceholderLocs(globals);
  if (InstalledMachineLayer().machineShutdown) {
    InstalledMachineLayer().machineShutdown(globals);
  }
}

// Core defaults are written first, then the machine and objects layers may overwrite any slot. The
// background-image hook is then put back to its value from before those layers ran.
void lmSetStandardProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_DRAW_SCROLL] = HookSlot<LM_HOOK_DRAW_SCROLL>(lmDrawScrollProc);
  hooks[LM_HOOK_WAIT] = HookSlot<LM_HOOK_WAIT>(lmWaitProc);
  hooks[LM_HOOK_ENHANCE_UNDO] = HookSlot<LM_HOOK_ENHANCE_UNDO>(lmEnhanceUndo);
  lm_proc* style = globals->default_style.procs.slot;
  style[LM_STYLE_MERGE] = StyleSlot<LM_STYLE_MERGE>(lmMergeProc);
  style[LM_STYLE_ALTER] = StyleSlot<LM_STYLE_ALTER>(lmAlterStyleProc);
  style[LM_STYLE_COPY_TEXT] = StyleSlot<LM_STYLE_COPY_TEXT>(lmCopyTextProc);
  style[LM_STYLE_DELETE_TEXT] = StyleSlot<LM_STYLE_DELETE_TEXT>(lmDeleteTextProc);
  style[LM_STYLE_SETUP_INSERT] = StyleSlot<LM_STYLE_SETUP_INSERT>(lmSetupInsertProc);
  style[LM_STYLE_ACTIVATE] = StyleSlot<LM_STYLE_ACTIVATE>(lmActivateStyleProc);
  // Slot 31 has no default and is never touched here.
  SetLineBuildProcs(globals);
  SetPaginationProcs(globals);
  SetEditingProcs(globals);
  SetDisplayProcs(globals);
  SetQueryProcs(globals);
  SetAreaProcs(globals);
  // Saved before the layers run and restored after them, so neither layer can change this hook.
  lm_proc bkImage = hooks[LM_HOOK_BK_IMAGE];
  if (InstalledMachineLayer().setStandardProcs) {
    InstalledMachineLayer().setStandardProcs(globals);
  }
  if (InstalledObjectsLayer().setStandardProcs) {
    InstalledObjectsLayer().setStandardProcs(globals);
  }
  hooks[LM_HOOK_BK_IMAGE] = bkImage;
  // Called with 0 after every table is filled, so the extension sees the final procedures.
  if (globals->extend_proc) {
    globals->extend_proc(globals, 0);
  }
}

// Reuses an existing list by cutting it to zero records; otherwise a new list of file_handler_rec
// records is allocated. It ends with 27 records in the order of kStandardKeys.
void lmInitStandardHandlers(lm_globals* globals) {
  if (globals->file_handlers) {
    SetMemorySize(globals->file_handlers, 0);
  } else {
    globals->file_handlers = lmAllocateNewRef(globals->mem_globals, sizeof(file_handler_rec), 0, 23, 0);
  }
  for (int16_t key : kStandardKeys) {
    // The record pointer is used only until the UnuseMemory that matches this append.
    auto* record = static_cast<file_handler_rec*>(AppendMemory(globals->file_handlers, 1, 0));
    lmInitOneHandler(record, key);
    UnuseMemory(globals->file_handlers);
  }
}

// Handlers come from the layers installed at the time of the call, so a layer installed later
// leaves these records unchanged.
void lmInitOneHandler(file_handler_rec* record, int16_t key) {
  record->key = key;
  record->flags = 3;
  record->read_handler = InstalledObjectsLayer().readHandler;
  record->write_handler = InstalledObjectsLayer().writeHandler;
  record->read_proc = InstalledMachineLayer().standardReadProc;
  record->write_proc = InstalledMachineLayer().standardWriteProc;
}

// Default procedures do nothing, and lmMergeProc returns 0.
void lmExtendProc(void*, int16_t) {}

int32_t lmMergeProc(void*, void*, void*, void*, void*, void*) { return 0; }

void lmEnhanceUndo(void*, void*, void*, void*) {}

void lmWaitProc(void*, void*, void*, void*) {}

void lmDrawScrollProc(void*, void*, void*, void*) {}

}  // extern "C"
