// The subref walker: a depth-first walk over the nested sub-documents of a
// document's text, and the text size counted with every nested text.
//
// Entering and leaving a nested document belongs to the objects layer: the
// walk reaches it through the subref seam, so without the layer (and past
// its nesting-depth cap) the walk passes over the entries it cannot enter.
#include <algorithm>

#include "DocumentInt.h"
#include "richtext/core/Engine.h"
#include "richtext/core/SubrefSeam.h"

namespace npoveq::richtext {
namespace {

int32_t SubrefCount(const text_block* block) { return block->subrefs ? GetMemorySize(block->subrefs) : 0; }

void StartOnFirstBlock(lorim_rec* doc, subref_walker* walker) {
  walker->block = static_cast<text_block*>(UseMemory(doc->text_blocks));
  walker->block_count = GetMemorySize(doc->text_blocks);
  walker->next_subref = 0;
  walker->subref_count = SubrefCount(walker->block);
}

/// Pops one saved walker; false when the stack is empty.
bool Pop(lorim_rec* doc, subref_walker* walker) {
  int32_t depth = walker->stack ? GetMemorySize(walker->stack) : 0;
  if (depth == 0) {
    return false;
  }
  UnuseMemory(doc->text_blocks);
  LeaveSubref(doc);
  subref_walker saved;
  GetMemoryRecord(walker->stack, depth - 1, &saved);
  SetMemorySize(walker->stack, depth - 1);
  memory_ref stack = walker->stack;
  *walker = saved;
  walker->stack = stack;
  return true;
}

}  // namespace
}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

int32_t lmNewSubrefWalker(lorim_rec* doc, subref_walker* walker) {
  *walker = subref_walker{};
  // The stack first: a failure to make it leaves the entered subrefs as
  // they were.
  walker->stack = lmAllocateNewRef(doc->globals->mem_globals, sizeof(subref_walker), 0, 2, 0);
  walker->saved_state = TakeSubrefState(doc, /*leave=*/true);
  StartOnFirstBlock(doc, walker);
  return walker->subref_count;
}

int16_t lmNextSubrefGroup(lorim_rec* doc, subref_walker* walker) {
  for (;;) {
    while (walker->next_subref >= walker->subref_count) {
      // The walk holds the list locked, so the records stay where they are.
      int32_t index = 0;
      {
        MemoryLock blocks(doc->text_blocks);
        index = static_cast<int32_t>(walker->block - blocks.As<text_block>());
      }
      if (walker->block->end < doc->text_size && index + 1 < walker->block_count) {
        ++walker->block;
        walker->next_subref = 0;
        walker->subref_count = SubrefCount(walker->block);
        continue;
      }
      if (!Pop(doc, walker)) {
        return 0;
      }
    }
    memory_ref subref = 0;
    GetMemoryRecord(walker->block->subrefs, walker->next_subref++, &subref);
    if (!subref) {
      continue;
    }
    int32_t depth = GetMemorySize(walker->stack);
    auto* saved = static_cast<subref_walker*>(AppendMemory(walker->stack, 1, 0));
    *saved = *walker;
    UnuseMemory(walker->stack);
    if (!EnterSubref(doc, subref)) {
      SetMemorySize(walker->stack, depth);
      continue;
    }
    StartOnFirstBlock(doc, walker);
    return 1;
  }
}

void lmDisposeSubrefWalker(lorim_rec* doc, subref_walker* walker) {
  while (Pop(doc, walker)) {
  }
  if (walker->block) {
    UnuseMemory(doc->text_blocks);
  }
  RestoreSubrefState(doc, walker->saved_state);
  DisposeNonNilMemory(walker->stack);
  *walker = subref_walker{};
}

int32_t lmTextSizeEx(lm_ref ref) {
  DocumentLock doc(ref);
  subref_walker walker;
  lmNewSubrefWalker(doc.get(), &walker);
  // The walk starts from the main text, whatever was entered.
  int32_t total = doc->text_size;
  while (lmNextSubrefGroup(doc.get(), &walker)) {
    total += doc->text_size;
  }
  lmDisposeSubrefWalker(doc.get(), &walker);
  return total;
}

}  // extern "C"
