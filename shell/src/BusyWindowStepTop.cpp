// The store's progress step, until the delivery's busy window lands.
#include "shell/BusyWindowStepTop.h"

namespace npoveq::shell {
namespace {

std::int64_t steps = 0;

}  // namespace

void BusyWindowStepTop() { ++steps; }

std::int64_t BusyWindowSteps() { return steps; }

void ResetBusyWindowSteps() { steps = 0; }

}  // namespace npoveq::shell
