// Test hook for the developer option the formatter reads, so its size
// warnings can be checked before the model's preferences are available.
#pragma once

namespace npoveq::algo::testing {

/// Sets the developer option seen by the formatter; returns the previous one.
int SetDeveloperOptionForTesting(int option);

}  // namespace npoveq::algo::testing
