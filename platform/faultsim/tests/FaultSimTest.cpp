// Tests of the failure countdown as an allocator sees it: which requests
// fail in each mode, and what the countdown reports having seen.
#include "faultsim/FaultSim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace npoveq::faultsim {
namespace {

// Clearing in TearDown keeps a test that stops early from leaving the countdown armed for the next
// one.
class FaultSimTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFailures(); }
};

// First in the file, so it sees the counts as the process starts.
TEST_F(FaultSimTest, BeforeAnyArmingNothingIsCounted) {
  EXPECT_EQ(RequestsSinceArmed(), 0u);
  EXPECT_EQ(InjectedFailures(), 0u);
  EXPECT_FALSE(ShouldFail());
}

TEST_F(FaultSimTest, CountdownFailsTheRequestsItsModeSays) {
  // fails holds the expected answer for each request in turn; requests and injected are the counts
  // expected after them.
  struct Case {
    FailMode mode;
    std::size_t successes;
    std::vector<bool> fails;  // per request
    std::size_t requests;     // counted while armed
    std::size_t injected;
  };
  // E.g. Next after 2: requests 1 and 2 pass, 3 fails and disarms, 4 and 5 pass uncounted, giving
  // 3 requests and 1 failure; AllLater after 5 with three requests never reaches a failure.
  const Case cases[] = {
      {FailMode::Next, 0, {true, false, false}, 1, 1},
      {FailMode::Next, 2, {false, false, true, false, false}, 3, 1},
      {FailMode::AllLater, 0, {true, true, true}, 3, 3},
      {FailMode::AllLater, 1, {false, true, true, true}, 4, 3},
      {FailMode::AllLater, 5, {false, false, false}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode == FailMode::Next ? "next" : "all later") + " after " +
                 std::to_string(c.successes));
    // Each case arms in its own scope, which zeroes the counts, and disarms when the iteration
    // ends.
    ScopedFailAfter countdown(c.successes, c.mode);
    for (std::size_t i = 0; i < c.fails.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ShouldFail(), c.fails[i]);
    }
    EXPECT_EQ(RequestsSinceArmed(), c.requests);
    EXPECT_EQ(InjectedFailures(), c.injected);
  }
}

TEST_F(FaultSimTest, DisarmedCountdownNeitherFailsNorCounts) {
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ShouldFail());
  EXPECT_EQ(RequestsSinceArmed(), 0u);
  EXPECT_EQ(InjectedFailures(), 0u);

  FailAfter(0, FailMode::AllLater);
  EXPECT_TRUE(ShouldFail());
  // Clearing also zeroes both counts, so the failure just injected no longer shows in them.
  ClearFailures();
  EXPECT_FALSE(ShouldFail()) << "cleared: requests succeed again";
  EXPECT_EQ(RequestsSinceArmed(), 0u);
  EXPECT_EQ(InjectedFailures(), 0u);
}

TEST_F(FaultSimTest, ArmingAgainStartsAFreshCount) {
  FailAfter(1, FailMode::AllLater);
  EXPECT_FALSE(ShouldFail());
  EXPECT_TRUE(ShouldFail());
  // Arming while still armed replaces the mode and the successes left, and zeroes the counts.
  FailAfter(1, FailMode::Next);
  EXPECT_EQ(RequestsSinceArmed(), 0u);
  EXPECT_EQ(InjectedFailures(), 0u);
  EXPECT_FALSE(ShouldFail()) << "the new count of successes holds, not what was left of the old";
  EXPECT_TRUE(ShouldFail());
}

TEST_F(FaultSimTest, ScopeDisarmsWhenItEnds) {
  {
    ScopedFailAfter countdown(0, FailMode::AllLater);
    EXPECT_TRUE(ShouldFail());
  }
  EXPECT_FALSE(ShouldFail());
}

}  // namespace
}  // namespace npoveq::faultsim
