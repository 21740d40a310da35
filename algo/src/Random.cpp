// The one random sequence: seed = seed * 125 mod 2796203 (a prime), so the
// seed never reaches 0 and every value lies strictly between 0 and 1.
#include "algo/Random.h"

#include <cstdint>

#include "algo/testing/RandomSeed.h"

namespace npoveq::algo {
namespace {

constexpr std::int32_t kModulus = 2796203;
constexpr std::int32_t kMultiplier = 125;

// The only state; always within 1 .. kModulus - 1.
std::int32_t seed = testing::kInitialRandomSeed;

}  // namespace

double NextRandom() {
  // seed < 2796203, so seed * 125 stays far below 2^31.
  seed = (seed * kMultiplier) % kModulus;
  return seed / static_cast<double>(kModulus);
}

void SkipRandom(int count) {
  for (auto counter = static_cast<std::uint16_t>(count); counter != 0; --counter) NextRandom();
}

namespace testing {

std::int32_t GetRandomSeed() { return seed; }

bool SetRandomSeed(std::int32_t newSeed) {
  if (newSeed < 1 || newSeed >= kModulus) return false;
  seed = newSeed;
  return true;
}

}  // namespace testing
}  // namespace npoveq::algo
