// The core's calls into the nested documents of the objects layer, with the
// stand-ins that serve while no layer is installed.
#include "richtext/core/SubrefSeam.h"

#include <string>

namespace npoveq::richtext {

namespace {

const ObjectsLayer& Layer() { return InstalledObjectsLayer(); }

// The chain record size reported when the layer gives 0.
constexpr uint16_t kStandInChainRecord = 4;

}  // namespace

bool EnterSubref(lorim_rec* doc, memory_ref subref) {
  auto enter = Layer().enterSubref;
  // Without a hook, or when the hook returns 0, nothing is entered and the result is false.
  return enter && enter(doc, subref) != 0;
}

memory_ref LeaveSubref(lorim_rec* doc) {
  auto leave = Layer().leaveSubref;
  // Without a hook, the current active_subref is returned unchanged.
  return leave ? leave(doc) : doc->active_subref;
}

memory_ref TakeSubrefState(lorim_rec* doc, bool leave) {
  auto take = Layer().getSubrefState;
  // Without a hook there is no state to take, so the result is 0.
  return take ? take(doc, leave ? 1 : 0) : 0;
}

void RestoreSubrefState(lorim_rec* doc, memory_ref state) {
  if (auto restore = Layer().restoreSubrefs) {
    restore(doc, state);
    return;
  }
  // Without a restore hook the saved state is disposed rather than kept.
  DisposeNonNilMemory(state);
}

int32_t SubrefTopPosition(lorim_rec* doc) {
  auto top = Layer().subrefTopPosition;
  return top ? top(doc) : 0;
}

int32_t SubrefPositionInLevel(lorim_rec* doc, memory_ref level) {
  auto position = Layer().positionInLevel;
  return position ? position(doc, level) : -1;
}

memory_ref InsertNewSubref(lm_ref doc, int32_t offset, uint32_t flags, uint32_t docFlags, bool select) {
  auto insert = Layer().insertNewSubref;
  return insert ? insert(doc, offset, flags, docFlags, select ? 1 : 0) : 0;
}

void DeleteSubrefs(text_block* block, int32_t offset, int32_t length) {
  if (auto remove = Layer().deleteSubrefs) {
    remove(block, offset, length);
  }
}

void DisposeAllSubrefs(memory_ref blocks) {
  if (auto dispose = Layer().disposeAllSubrefs) {
    dispose(blocks);
  }
}

void DisposeBackgroundList(memory_ref list) {
  if (auto dispose = Layer().disposeBackgroundList) {
    dispose(list);
  }
}

void InvalActiveSubset(lorim_rec* doc) {
  if (auto inval = Layer().invalActiveSubset) {
    inval(doc);
  }
}

void InvalSubrefSelect(lorim_rec* doc, int32_t begin, int32_t end) {
  if (auto inval = Layer().invalSubrefSelect) {
    const select_pair range{begin, end};
    inval(doc, &range);
  }
}

void ApplyStylesToSubrefs(lorim_rec* doc, const select_pair& range, const style_info& style,
                          const style_info& mask) {
  if (auto apply = Layer().applyStylesToSubrefs) {
    apply(doc, &range, &style, &mask);
  }
}

void ConvertSubrefTexts(lorim_rec* doc, text_block* block, bool toUnicode) {
  // A block without subrefs returns before the hook is even looked up.
  if (!block->subrefs || GetMemorySize(block->subrefs) == 0) {
    return;
  }
  if (auto convert = Layer().convertSubrefTexts) {
    convert(doc, block, toUnicode ? 1 : 0);
  }
}

uint16_t SubrefChainRecordSize() {
  uint16_t size = Layer().subrefChainRecordSize;
  return size ? size : kStandInChainRecord;
}

// hadEntered_ records whether any state was taken at construction.
SavedSubrefs::SavedSubrefs(lorim_rec* doc, bool leave)
    : doc_(doc), state_(TakeSubrefState(doc, leave)), hadEntered_(state_ != 0) {}

void SavedSubrefs::Restore() {
  // Restore acts at most once, so a later call does nothing.
  if (restored_) {
    return;
  }
  restored_ = true;
  // When nothing was saved and nothing is entered now, there is nothing to re-enter.
  if (!state_ && !doc_->active_subref) {
    return;  // nothing was entered and nothing is
  }
  lmm_globals* memory = DocumentGlobals(doc_)->mem_globals;
  memory_ref state = state_;
  // state_ is cleared before the call, so the state is handed to RestoreSubrefState exactly once.
  state_ = 0;
  // Re-entering only reuses room the chain already has; should it fail all
  // the same, the failure must not escape a destructor.
  Protected(
      memory, [&] { RestoreSubrefState(doc_, state); },
      [&](const EngineFailure& failure) {
        // The failure is logged with its code and goes no further.
        Log("subref: re-entering the saved subrefs failed with " + std::to_string(failure.code));
      });
}

}  // namespace npoveq::richtext
