// Test control of the memory manager's raw allocations.
#pragma once

namespace npoveq::richtext {

/// Lets `allowed` allocations or resizes succeed, then fails the next one
/// (or, with failAll, every later one). A negative count turns it off.
void SetEngineAllocationFailure(long allowed, bool failAll);

/// Allocations and resizes asked for since the process started.
long EngineAllocationCount();

}  // namespace npoveq::richtext
