// The store's progress step: the shell cannot call the delivery's busy
// window by name, so it runs the hook the delivery installed.
#include "shell/BusyWindowStepTop.h"

#include "shell/DeliveryHooks.h"

namespace npoveq::shell {

void BusyWindowStepTop() {
  if (BusyWindowStepHook step = GetBusyWindowStepHook()) step();
}

}  // namespace npoveq::shell
