// Test hooks of the preference table: the table as the library load left
// it, built-in values chosen by a test, and the developer level, which the
// product never sets.
#pragma once

#include <cstdint>

namespace npoveq::model::testing {

/// The built-in values back and the preference store available again.
void ResetPreferenceTable();
/// Sets the built-in value of one of the 90 options; the value it had (0
/// for any other id, which is left alone).
int32_t SetBuiltInOption(int32_t id, int32_t value);
/// GetDeveloperOption answers the level from now on, as if the preference
/// store held it and the title configuration were in developer mode (a
/// "title1.cfg" that names a user mode still decides that). 0 turns it off.
/// The level it had.
int32_t SetDeveloperLevel(int32_t level);

}  // namespace npoveq::model::testing
