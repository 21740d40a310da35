// The layer's clock in real and manual modes.
#include "common/LayerClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace npoveq::win32 {
namespace {

// Real-mode time counts from this point, taken at static initialisation.
const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
std::atomic<bool> manual{false};
std::atomic<std::uint64_t> manualNow{0};

}  // namespace

std::uint64_t LayerClock::Now() {
  // In manual mode no real time passes; only Sleep, Advance and SetManual change the value.
  if (manual) return manualNow;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

void LayerClock::Sleep(std::uint64_t ms) {
  if (manual) {
    manualNow += ms;
    return;
  }
  if (ms == 0) {
    // A zero-length real sleep still gives up the time slice.
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool LayerClock::IsManual() { return manual; }

void LayerClock::SetManual(std::uint64_t startValue) {
  // The value is set before the flag, so Now never reads a stale manual value once manual is seen.
  manualNow = startValue;
  manual = true;
}

void LayerClock::SetReal() { manual = false; }

void LayerClock::Advance(std::uint64_t ms) { manualNow += ms; }

}  // namespace npoveq::win32
