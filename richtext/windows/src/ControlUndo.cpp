// A control's undo list: the undo steps of its edits, kept so that several
// can be undone and redone, with the index of the current step.
//
// Design notes:
//  1. Entry 0 is never filled by a push: index 0 means there is nothing to
//     undo. After a push the list holds exactly index + 1 entries, the new
//     step last: the steps above the old index (the redo steps, among them
//     the reverse record an undo left at index + 1) are freed.
//  2. The index is 16-bit. Once it stands at its largest value a push
//     frees the oldest step (entry 1) and moves the others down, so the
//     history keeps its newest 32766 steps instead of running the index
//     past the list.
#include <cstring>

#include "ControlInt.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"

namespace npoveq::richtext::windows {

namespace {

constexpr int32_t kLargestIndex = 0x7FFF;

void DropOldestStep(lm_control_inst* instance) {
  if (GetMemorySize(instance->undo_list) > 1) {
    DisposeUndoStep(get_control_undo(instance, 1));
    DeleteMemory(instance->undo_list, 1, 1);
  }
  --instance->undo_index;
}

}  // namespace

memory_ref PrepareUndoStep(lm_control_inst* instance, int16_t kind, memory_ref previous) {
  return lmPrepareUndo(instance->doc, kind, reinterpret_cast<void*>(static_cast<uintptr_t>(previous)));
}

void DisposeUndoStep(memory_ref undo) { lmDisposeUndo(undo); }

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void push_control_undo(lm_control_inst* instance, memory_ref undo) {
  if (instance->undo_list && instance->undo_index >= kLargestIndex) {
    DropOldestStep(instance);  // design note 2
  }
  const int32_t index = instance->undo_index + 1;
  instance->undo_index = static_cast<int16_t>(index);
  if (!instance->undo_list) {
    instance->undo_list = MemoryAllocClearID(GetGlobalsFromRef(instance->doc), sizeof(memory_ref), 1, 0,
                                             GetMemoryRefID(instance->doc));
  }
  const int32_t size = GetMemorySize(instance->undo_list);
  for (int32_t i = index; i < size; ++i) {
    set_control_undo(instance, i, 0);
  }
  SetMemorySize(instance->undo_list, index + 1);
  auto* entries = static_cast<memory_ref*>(UseMemory(instance->undo_list));
  // Entries the list grows by hold no step yet.
  for (int32_t i = size; i < index; ++i) {
    entries[i] = 0;
  }
  entries[index] = undo;
  UnuseMemory(instance->undo_list);
}

void dispose_control_undo(lm_control_inst* instance) {
  if (instance->undo_list) {
    const int32_t size = GetMemorySize(instance->undo_list);
    for (int32_t i = 0; i < size; ++i) {
      DisposeUndoStep(get_control_undo(instance, i));
    }
    DisposeMemory(instance->undo_list);
  }
  instance->undo_list = 0;
  instance->undo_index = 0;
}

memory_ref get_control_undo(lm_control_inst* instance, int32_t index) {
  if (!instance->undo_list || index < 0 || index >= GetMemorySize(instance->undo_list)) {
    return 0;
  }
  memory_ref undo = 0;
  GetMemoryRecord(instance->undo_list, index, &undo);
  return undo;
}

void set_control_undo(lm_control_inst* instance, int32_t index, memory_ref undo) {
  if (!instance->undo_list || index < 0 || index >= GetMemorySize(instance->undo_list)) {
    return;
  }
  DisposeUndoStep(get_control_undo(instance, index));
  auto* entries = static_cast<memory_ref*>(UseMemory(instance->undo_list));
  entries[index] = undo;
  UnuseMemory(instance->undo_list);
}

void prepare_format_undo(lm_control_inst* instance) {
  if (instance->control_flags & LM_CONTROL_FLAG_NO_UNDO) {
    return;
  }
  push_control_undo(instance, PrepareUndoStep(instance, kUndoFormats, 0));
}

}  // extern "C"
