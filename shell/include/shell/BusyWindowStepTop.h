// The store's progress step during long operations (a format conversion,
// an index rebuild): it advances the newest open busy window, through the
// step the delivery hands in (DeliveryHooks.h); without one it does
// nothing.
#pragma once

namespace npoveq::shell {

/// Advances the newest open busy window.
void BusyWindowStepTop();

}  // namespace npoveq::shell
