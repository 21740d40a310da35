// The store's progress step during long operations (a format conversion,
// an index rebuild): it advances the newest open busy window.
//
// TODO [EXAM-PRINT]: the delivery's busy window; until it lands no busy
// window exists and a step only counts, so what the store reports can be
// seen.
#pragma once

#include <cstdint>

namespace npoveq::shell {

/// Advances the newest open busy window.
void BusyWindowStepTop();
/// Steps taken since the process began (or the count was reset).
std::int64_t BusyWindowSteps();
void ResetBusyWindowSteps();

}  // namespace npoveq::shell
