// A block's id changed when the manager's table of ids cannot grow: the
// table takes its memory from operator new, which only this program's
// counting operator new can refuse.
#include <gtest/gtest.h>

#include <optional>

#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"

namespace npoveq::richtext {
namespace {

namespace fail = npoveq::faultsim;

class MemoryIdAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fail::ClearFailures();
    lmMemStartup(&g, 0);
  }
  void TearDown() override {
    fail::ClearFailures();
    lmMemShutdown(&g);
  }

  lmm_globals g{};
};

TEST_F(MemoryIdAllocationTest, AnIdTheTableCannotTakeLeavesTheBlockUnderItsOldId) {
  const memory_ref other = lmAllocateNewRef(&g, 1, 10, 0, 0);
  SetMemoryRefID(other, 7);
  // Each block moves to an id of its own; sooner or later one must grow
  // the table.
  for (int32_t id = 1000; id < 1200; ++id) {
    const memory_ref ref = lmAllocateNewRef(&g, 1, 20, 0, 0);
    const int32_t old = GetMemoryRefID(ref);
    ASSERT_NE(old, id);
    std::optional<int16_t> failure;
    fail::FailAfter(0, fail::FailMode::Next);
    Protected(
        &g, [&] { SetMemoryRefID(ref, id); }, [&](const EngineFailure& f) { failure = f.code; });
    const bool refused = fail::InjectedFailures() > 0;
    fail::ClearFailures();
    if (!refused) {
      ASSERT_FALSE(failure.has_value());
      ASSERT_EQ(GetMemoryRefID(ref), id);
      continue;
    }
    ASSERT_EQ(failure, std::optional<int16_t>{LM_ERR_NO_MEMORY}) << "the refusal reaches the caller";
    EXPECT_EQ(GetMemoryRefID(ref), old);
    EXPECT_EQ(GetAllMemorySize(&g, id, 1), 0);
    EXPECT_EQ(GetAllMemorySize(&g, old, 1), 20);
    DisposeAllMemory(&g, old);  // the old id's operations still take it
    EXPECT_EQ(GetAllMemorySize(&g, old, 1), 0);
    EXPECT_EQ(GetMemoryRefID(other), 7);
    return;
  }
  FAIL() << "no id grew the table";
}

}  // namespace
}  // namespace npoveq::richtext
