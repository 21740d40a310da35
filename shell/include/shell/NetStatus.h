// The status of an instance's network transfers: one error code, 0 when
// the instance is made, 6 after an allocation in the network code failed.
#pragma once

#include <cstdint>

namespace npoveq::shell {

class NetStatus {
 public:
  std::int32_t Code() const { return code; }
  void SetCode(std::int32_t newCode) { code = newCode; }

 private:
  std::int32_t code = 0;
};

}  // namespace npoveq::shell
