// Test hook for the random sequence: read or place its only state, so a test
// can start from a known point in a process where other tests have drawn.
#pragma once

#include <cstdint>

namespace npoveq::algo::testing {

inline constexpr std::int32_t kInitialRandomSeed = 100001;

std::int32_t GetRandomSeed();

/// `seed` must lie in 1 .. 2796202; other values are refused (returns false).
bool SetRandomSeed(std::int32_t seed);

}  // namespace npoveq::algo::testing
