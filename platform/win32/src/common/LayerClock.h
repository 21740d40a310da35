// The layer's clock: tick count, sleeping and timers all read it, so tests
// can run time by hand instead of waiting.
#pragma once

#include <cstdint>

namespace npoveq::win32 {

class LayerClock {
 public:
  /// Milliseconds since the layer started (real mode) or the manual value.
  static std::uint64_t Now();
  /// Waits ms in real mode; in manual mode advances the clock by ms at once,
  /// so a sleeping loop in a test still sees time pass and never hangs.
  static void Sleep(std::uint64_t ms);
  static bool IsManual();
  static void SetManual(std::uint64_t start);
  static void SetReal();
  static void Advance(std::uint64_t ms);
};

}  // namespace npoveq::win32
