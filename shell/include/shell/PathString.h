// A path as text: a UnicodeString made from a C text in the system code
// page, as the directory operations return it.
#pragma once

#include "shell/UnicodeString.h"

namespace npoveq::shell {

class PathString : public UnicodeString {
 public:
  explicit PathString(const char* text) : UnicodeString(text) {}
};

}  // namespace npoveq::shell
