// Tests of the one random sequence.
#include "algo/Random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "algo/testing/RandomSeed.h"

namespace npoveq::algo {
namespace {

// Every test starts and ends on the initial seed, so the one shared sequence gives the same draws
// whatever order the tests run in.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::SetRandomSeed(testing::kInitialRandomSeed)); }
  void TearDown() override { testing::SetRandomSeed(testing::kInitialRandomSeed); }
};

TEST_F(RandomTest, FirstDrawsFromTheInitialSeed) {
  // Each draw is the new seed over 2796203, so every value is a fraction with that denominator.
  EXPECT_EQ(NextRandom(), 1315313 / 2796203.0);
  EXPECT_EQ(NextRandom(), 2234351 / 2796203.0);
  EXPECT_EQ(NextRandom(), 2469778 / 2796203.0);
  EXPECT_NEAR(2469778 / 2796203.0, 0.883261, 1e-6);
}

TEST_F(RandomTest, SkipAdvancesByItsSixteenBitCount) {
  struct Case {
    int count;
    int draws;
  };
  // The count is taken modulo 65536: -1 skips 65535 draws and 65539 skips 3.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{1023, 1023}, Case{-1, 65535}, Case{65536 + 3, 3}}) {
    SCOPED_TRACE(c.count);
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    for (int i = 0; i < c.draws; ++i) NextRandom();
    double expected = NextRandom();
    testing::SetRandomSeed(testing::kInitialRandomSeed);
    SkipRandom(c.count);
    EXPECT_EQ(NextRandom(), expected);
  }
}

TEST_F(RandomTest, ValuesStayStrictlyInsideTheUnitInterval) {
  // A full period passes through every seed 1 .. 2796202 once, including
  // the extremes 1 and 2796202.
  double lowest = 1;
  double highest = 0;
  // Draws exactly one period, so the seed must end where it began.
  for (int i = 0; i < 2796202; ++i) {
    double v = NextRandom();
    lowest = std::fmin(lowest, v);
    highest = std::fmax(highest, v);
  }
  EXPECT_GT(lowest, 0.0);
  EXPECT_LT(highest, 1.0);
  // Even the largest value, scaled by n and truncated, gives n - 1 and never n.
  for (int n : {2, 7, 1000, 2796202}) EXPECT_EQ(static_cast<int>(highest * n), n - 1);
  EXPECT_EQ(testing::GetRandomSeed(), testing::kInitialRandomSeed) << "the period is 2796202";
}

TEST_F(RandomTest, SeedHookRefusesSeedsOutsideTheSequence) {
  EXPECT_FALSE(testing::SetRandomSeed(0));
  EXPECT_FALSE(testing::SetRandomSeed(2796203));
  EXPECT_EQ(testing::GetRandomSeed(), testing::kInitialRandomSeed);
}

}  // namespace
}  // namespace npoveq::algo
