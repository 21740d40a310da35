// The process-wide failure countdown.
#include "faultsim/FaultSim.h"

#include <atomic>

namespace npoveq::faultsim {
namespace {

// One set for the whole process; each value is atomic so allocators on any thread can ask.
std::atomic<bool> armed{false};
std::atomic<FailMode> mode{FailMode::Next};
std::atomic<std::size_t> successesLeft{0};
std::atomic<std::size_t> requests{0};
std::atomic<std::size_t> injected{0};

}  // namespace

void FailAfter(std::size_t successes, FailMode failMode) {
  // armed is set last, after the mode and counts are in place.
  mode = failMode;
  successesLeft = successes;
  requests = 0;
  injected = 0;
  armed = true;
}

void ClearFailures() {
  armed = false;
  requests = 0;
  injected = 0;
}

std::size_t RequestsSinceArmed() { return requests; }

std::size_t InjectedFailures() { return injected; }

// E.g. FailAfter(2, Next): requests 1 and 2 pass, 3 fails and disarms, and 4 onward pass
// uncounted.
bool ShouldFail() {
  if (!armed) return false;
  ++requests;
  if (successesLeft > 0) {
    --successesLeft;
    return false;
  }
  ++injected;
  // Next mode disarms after its one failure, so later requests are neither failed nor counted.
  if (mode == FailMode::Next) armed = false;
  return true;
}

}  // namespace npoveq::faultsim
