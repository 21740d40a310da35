// Test hook of the resources' clock: the time that stamps resources and
// names new ones, chosen by a test.
#pragma once

#include <ctime>

namespace npoveq::model::testing {

using ResourceClock = std::time_t (*)();

/// Stamps and unique names take their time from the clock from now on
/// (null: the real time again); the clock it replaces.
ResourceClock SetResourceClock(ResourceClock clock);

}  // namespace npoveq::model::testing
