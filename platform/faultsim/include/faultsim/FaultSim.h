// Allocation-failure injection for tests: lets K requests succeed, then
// fails the next one or every later one, as if the system had no memory.
// One countdown serves the whole process. Each allocator that gets memory
// from the system (the heap kit, and the text engine's and the store's
// default allocators) asks `ShouldFail` once per allocate or resize request;
// an allocator built on another one asks nothing, so a request is counted
// once and fails where the memory runs out, with that allocator's own
// out-of-memory path.
#pragma once

#include <cstddef>

namespace npoveq::faultsim {

enum class FailMode {
  Next,      ///< fail request K + 1 only
  AllLater,  ///< fail request K + 1 and every later one
};

/// Arms the countdown: K successful requests, then failures per mode.
void FailAfter(std::size_t successes, FailMode mode);

/// Disarms the countdown.
void ClearFailures();

/// Requests seen since the countdown was last armed or cleared.
std::size_t RequestsSinceArmed();

/// Injected failures since the countdown was last armed or cleared.
std::size_t InjectedFailures();

/// The allocators' side: counts one request while the countdown is armed;
/// true when that request must fail.
bool ShouldFail();

/// Arms on construction, disarms on destruction.
class ScopedFailAfter {
 public:
  ScopedFailAfter(std::size_t successes, FailMode mode) { FailAfter(successes, mode); }
  ~ScopedFailAfter() { ClearFailures(); }
  ScopedFailAfter(const ScopedFailAfter&) = delete;
  ScopedFailAfter& operator=(const ScopedFailAfter&) = delete;
};

}  // namespace npoveq::faultsim
