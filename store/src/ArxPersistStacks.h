// The auto-release and busy stacks of persistent objects (fixed arrays, so
// marking objects around a write costs no allocation).
#pragma once

#include <cstdint>
#include <new>

#include "store/ArxFailure.h"
#include "store/CArxPersist.h"

namespace npoveq::store {

/// Runs the work; a store failure leaving it pops what it pushed on both
/// stacks, then passes on. A std::bad_alloc passes on as the store's failure
/// 12, so the callers' undoing of a failed operation runs for it too.
template <class Work>
auto ArxWithStacksUnwound(Work&& work) {
  int32_t stacks = ArxMarkStacks();
  try {
    return work();
  } catch (const ArxFailure&) {
    ArxUnwindStacks(stacks);
    throw;
  } catch (const std::bad_alloc&) {
    ArxUnwindStacks(stacks);
    ArxFail(kArxOutOfMemory);
  }
}

/// Forgets both stacks without touching the objects on them (the
/// environment's end, and tests).
void ArxResetStacks();

}  // namespace npoveq::store
