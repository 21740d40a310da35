// The form frame's state behind the test interface: who answers a modal
// form, and the record of modal showings.
#pragma once

#include "com/testing/ComTesting.h"

#include <vector>

namespace npoveq::com {

using ModalHandler = testing::ModalHandler;
using ModalRecord = testing::ModalDialog;

void SetModalHandlerInternal(ModalHandler handler);
std::vector<ModalRecord> ModalRecordsInternal();
void ClearModalRecordsInternal();

}  // namespace npoveq::com
