// Test hook for calculation messages: every box shown and every debug line
// is recorded here (the newest 256), so tests can check the exact texts.
#pragma once

#include <string>
#include <vector>

namespace npoveq::algo::testing {

struct CalcMessage {
  std::string text;
  bool debugOnly = false;  // went to the debug output, not to a box
};

/// Returns the recorded messages, oldest first, and empties the record.
std::vector<CalcMessage> TakeCalcMessages();

}  // namespace npoveq::algo::testing
