// Allocation-failure injection for tests: lets K requests of any heap succeed,
// then fails the next one or every later one, as if the pools and the system
// had no memory. A failed request runs the heap's out-of-memory path (hooks
// included), so recovery code is exercised too.
#pragma once

#include <cstddef>

namespace npoveq::heapkit::testing {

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

/// Arms on construction, disarms on destruction.
class ScopedFailAfter {
 public:
  ScopedFailAfter(std::size_t successes, FailMode mode) { FailAfter(successes, mode); }
  ~ScopedFailAfter() { ClearFailures(); }
  ScopedFailAfter(const ScopedFailAfter&) = delete;
  ScopedFailAfter& operator=(const ScopedFailAfter&) = delete;
};

}  // namespace npoveq::heapkit::testing
