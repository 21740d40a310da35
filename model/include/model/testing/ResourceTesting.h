// Test hooks of the resources: the clock that stamps resources and names
// new ones, chosen by a test, and a count of plot renderings.
#pragma once

#include <ctime>

namespace npoveq::model::testing {

using ResourceClock = std::time_t (*)();

/// Stamps and unique names take their time from the clock from now on
/// (null: the real time again); the clock it replaces.
ResourceClock SetResourceClock(ResourceClock clock);

}  // namespace npoveq::model::testing

namespace npoveq::model::testing {

/// Plot recordings made (each time a plot is read and recorded into a
/// metafile) since the process started.
int PlotRenderings();

}  // namespace npoveq::model::testing
