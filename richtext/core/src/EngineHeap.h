// What tests may see of the memory manager's raw allocations (they fail
// them through the fault-injection harness).
#pragma once

namespace npoveq::richtext {

/// Allocations and resizes asked for since the process started.
long EngineAllocationCount();

}  // namespace npoveq::richtext
