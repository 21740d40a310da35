// The engine's allocator built on the heap kit: one engine request is one
// request of the failure countdown, and an injected failure strikes in the
// kit, so its out-of-memory path runs as it would for real.
#include <gtest/gtest.h>

#include <cstring>

#include "faultsim/FaultSim.h"
#include "heapkit/HeapKit.h"
#include "richtext/core/Engine.h"
#include "support/HeapKitMemory.h"

namespace npoveq::richtext::objects {
namespace {

class EngineOnHeapKitTest : public ::testing::Test {
 protected:
  void SetUp() override { memory.Install(); }
  void TearDown() override {
    faultsim::ClearFailures();
    memory.Remove();
  }
  testing::HeapKitMemory memory;
};

TEST_F(EngineOnHeapKitTest, EachEngineRequestCountsOnce) {
  struct Case {
    const char* name;
    bool resizes;  // the block of the last request, else a fresh one
    std::size_t size;
    bool clear;
  };
  const Case cases[] = {
      {"allocate", false, 24, false},
      {"allocate cleared", false, 24, true},
      {"resize in place", true, 20, false},
      {"resize moved", true, 50000, false},
  };
  faultsim::ScopedFailAfter countdown(1000, faultsim::FailMode::AllLater);
  void* block = nullptr;
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* result = c.resizes ? EngineResize(block, c.size) : EngineAllocate(c.size, c.clear);
    ASSERT_NE(result, nullptr);
    if (!c.resizes) EngineFree(block);
    block = result;
    EXPECT_EQ(faultsim::RequestsSinceArmed(), ++seen);
  }
  EngineFree(block);
  EXPECT_EQ(faultsim::InjectedFailures(), 0u);
}

TEST_F(EngineOnHeapKitTest, AnInjectedFailureStrikesInTheKit) {
  void* kept = EngineAllocate(16, false);
  ASSERT_NE(kept, nullptr);
  std::memcpy(kept, "kept", 5);
  const std::size_t failuresBefore = heapkit::HeapGetStats(memory.Heap()).failures;
  {
    faultsim::ScopedFailAfter countdown(0, faultsim::FailMode::Next);
    EXPECT_EQ(EngineAllocate(16, false), nullptr);
    EXPECT_EQ(faultsim::InjectedFailures(), 1u);
    EXPECT_EQ(faultsim::RequestsSinceArmed(), 1u);
  }
  EXPECT_EQ(heapkit::HeapGetStats(memory.Heap()).failures, failuresBefore + 1);
  EXPECT_STREQ(static_cast<char*>(kept), "kept");
  EngineFree(kept);
}

}  // namespace
}  // namespace npoveq::richtext::objects
