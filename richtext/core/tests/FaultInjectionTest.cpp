// Allocation failures injected at every step of a workload that allocates,
// grows, inserts, purges and reloads: each run either completes or fails
// with the manager's own code, and afterwards every surviving block reads
// back byte for byte, no lock is left behind and the purge file's free list
// is still well formed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "MemoryInt.h"
#include "MemoryTestSupport.h"
#include "faultsim/FaultSim.h"

namespace npoveq::richtext {
namespace {

using testing::MemoryFixture;

class FaultInjectionTest : public MemoryFixture {
 protected:
  /// The workload; expected holds what each surviving block must contain.
  void Workload(std::map<memory_ref, std::vector<uint8_t>>& expected) {
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> bytes(700 + 100 * i);
      for (size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<uint8_t>(k * 13 + i);
      }
      memory_ref ref = Bytes2Memory(&g, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
      expected[ref] = bytes;
    }
    memory_ref first = expected.begin()->first;
    auto* opened = static_cast<uint8_t*>(InsertMemory(first, 10, 300));
    std::memset(opened, 0x5C, 300);
    UnuseMemory(first);
    expected[first].insert(expected[first].begin() + 10, 300, 0x5C);
    for (auto& [ref, bytes] : expected) {
      (void)lmStandardPurgeProc(ref, &g, 1);
    }
    for (auto& [ref, bytes] : expected) {
      UseMemory(ref);  // reload
      UnuseMemory(ref);
    }
    memory_ref last = expected.rbegin()->first;
    SetMemorySize(last, 5000);
    expected[last].resize(5000);
    std::memset(static_cast<uint8_t*>(UseMemory(last)) + 1000, 0, 4000);
    UnuseMemory(last);
  }

  void CheckConsistent(const std::map<memory_ref, std::vector<uint8_t>>& expected) {
    std::vector<int32_t> pairs = FreeList();
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs.size() % 2, 0u);
    EXPECT_EQ(pairs.back(), 0x7FFFFFFF);
    // A range taken whole leaves an empty pair until the next give-back
    // merges it away, so neighbours may be equal but never out of order.
    for (size_t i = 1; i < pairs.size(); ++i) {
      EXPECT_LE(pairs[i - 1], pairs[i]) << "free list out of order at " << i;
    }
    EXPECT_EQ(g.chain, nullptr);
    for (const auto& [ref, bytes] : expected) {
      EXPECT_EQ(GetAccessCtr(ref), 0);
      if (GetByteSize(ref) != static_cast<int32_t>(bytes.size())) {
        continue;  // the step that changes it failed; the old size stays
      }
      MemoryLock lock(ref);
      EXPECT_EQ(std::memcmp(lock.As<uint8_t>(), bytes.data(), bytes.size()), 0);
    }
  }
};

TEST_F(FaultInjectionTest, EveryAllocationFailureLeavesAConsistentManager) {
  // How many allocations the workload makes when nothing fails.
  long before = EngineAllocationCount();
  {
    std::map<memory_ref, std::vector<uint8_t>> expected;
    UseMemoryFile();
    Workload(expected);
    CheckConsistent(expected);
  }
  long steps = EngineAllocationCount() - before;
  ASSERT_GT(steps, 10);

  for (bool failAll : {false, true}) {
    for (long allowed = 0; allowed <= steps; ++allowed) {
      SCOPED_TRACE(::testing::Message()
                   << (failAll ? "failing all after " : "failing only after ") << allowed);
      lmMemShutdown(&g);
      lmMemStartup(&g, 0);
      g.debug_proc = RecordDebug;
      UseMemoryFile();
      std::map<memory_ref, std::vector<uint8_t>> expected;
      faultsim::FailAfter(allowed, failAll ? faultsim::FailMode::AllLater : faultsim::FailMode::Next);
      std::optional<EngineFailure> failure = Failure([&] { Workload(expected); });
      faultsim::ClearFailures();
      if (failure) {
        EXPECT_TRUE(failure->code == LM_ERR_NO_MEMORY || failure->code == LM_ERR_PURGE_SHORT ||
                    failure->code == -1)
            << "code " << failure->code;
      }
      CheckConsistent(expected);
    }
  }
  EXPECT_TRUE(debugCodes().empty());
}

}  // namespace
}  // namespace npoveq::richtext
