// Process-wide failure countdown shared by every heap of the kit.
#include "heapkit/testing/FailureCountdown.h"

#include <atomic>

#include "FailureCountdownInt.h"

namespace npoveq::heapkit {
namespace {

// One countdown for every heap in the process; each value is atomic so heaps on any thread share
// it.
std::atomic<bool> armed{false};
std::atomic<testing::FailMode> mode{testing::FailMode::Next};
std::atomic<std::size_t> successesLeft{0};
std::atomic<std::size_t> requests{0};
std::atomic<std::size_t> injected{0};

}  // namespace

void testing::FailAfter(std::size_t successes, FailMode failMode) {
  mode = failMode;
  successesLeft = successes;
  requests = 0;
  injected = 0;
  // armed is set last, after mode and counts are in place.
  armed = true;
}

void testing::ClearFailures() {
  armed = false;
  requests = 0;
  injected = 0;
}

std::size_t testing::RequestsSinceArmed() { return requests; }

std::size_t testing::InjectedFailures() { return injected; }

// E.g. FailAfter(1, AllLater): the first request passes and every later one fails, each counted in
// both requests and injected.
bool detail::ShouldInjectFailure() {
  if (!armed) return false;
  ++requests;
  if (successesLeft > 0) {
    --successesLeft;
    return false;
  }
  ++injected;
  // Next disarms after one failure, so later requests pass uncounted.
  if (mode == testing::FailMode::Next) armed = false;
  return true;
}

}  // namespace npoveq::heapkit
