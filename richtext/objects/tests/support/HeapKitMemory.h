// The engine's memory from the heap kit, so the failure countdown fails
// the engine's allocations as the heap kit runs out, and a loop that fails
// each allocation of an operation in turn.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "MemoryInt.h"
#include "faultsim/FaultSim.h"
#include "heapkit/HeapKit.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext::objects::testing {

namespace fail = npoveq::faultsim;

class HeapKitMemory {
 public:
  void Install() {
    heap_ = heapkit::CreateHeap(heapkit::HeapHooks{});
    ASSERT_NE(heap_, nullptr);
    current_ = heap_;
    EngineAllocator allocator;
    allocator.allocate = [](std::size_t size) { return heapkit::HeapAllocate(current_, size); };
    allocator.resize = [](void* block, std::size_t size) {
      return heapkit::HeapResize(current_, block, size);
    };
    allocator.release = [](void* block) { heapkit::HeapFree(current_, block); };
    InstallEngineAllocator(&allocator);
  }
  void Remove() {
    InstallEngineAllocator(nullptr);
    EXPECT_EQ(heapkit::HeapGetStats(heap_).blocksInUse, 0u);
    heapkit::DestroyHeap(heap_);
    current_ = heap_ = nullptr;
  }
  heapkit::Heap* Heap() const { return heap_; }

 private:
  static inline heapkit::Heap* current_ = nullptr;
  heapkit::Heap* heap_ = nullptr;
};

/// Runs save under the countdown for K = 0, 1, 2 ... in both modes until it
/// runs to its end without meeting a failure; reset runs before each run,
/// check after it with the code.
template <typename Reset, typename Save, typename Check>
void AtEveryAllocation(Reset&& reset, Save&& save, Check&& check) {
  for (fail::FailMode mode : {fail::FailMode::Next, fail::FailMode::AllLater}) {
    bool finished = false;
    for (size_t k = 0; !finished && k < 2000; ++k) {
      SCOPED_TRACE(std::string(mode == fail::FailMode::Next ? "next" : "all later") + " after " +
                   std::to_string(k));
      reset();
      int16_t code;
      size_t requests;
      {
        fail::ScopedFailAfter countdown(k, mode);
        code = save();
        requests = fail::RequestsSinceArmed();
      }
      finished = requests <= k;
      check(code);
    }
    EXPECT_TRUE(finished);
  }
}

inline bool IsOutOfMemory(int16_t code) { return code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT; }

}  // namespace npoveq::richtext::objects::testing
