// The engine's byte utilities: moves that allow overlap in either
// direction, fills and compares.
#include <cstdint>
#include <cstring>

#include "richtext/core/Lorim.h"

namespace {

bool IsEven(const void* address) { return (reinterpret_cast<std::uintptr_t>(address) & 1) == 0; }

}  // namespace

extern "C" {

// A count of zero or below copies backwards: source and destination then
// name the ends (one past the last byte) of the two ranges.
void lmBlockMove(const void* source, void* destination, int32_t count) {
  if (count > 0) {
    std::memmove(destination, source, static_cast<std::size_t>(count));
    return;
  }
  auto* from = static_cast<const unsigned char*>(source);
  auto* to = static_cast<unsigned char*>(destination);
  int32_t left = -count;
  while (left >= 4 && IsEven(from) && IsEven(to)) {
    from -= 4;
    to -= 4;
    std::uint32_t word;
    std::memcpy(&word, from, 4);
    std::memcpy(to, &word, 4);
    left -= 4;
  }
  while (left-- > 0) {
    *--to = *--from;
  }
}

void lmFillBlock(void* address, int32_t count, uint8_t value) {
  if (count > 0) {
    std::memset(address, value, static_cast<std::size_t>(count));
  }
}

int16_t lmEqualStruct_1b(const void* a, const void* b, int32_t count) {
  if (count <= 0) {
    return 1;
  }
  return std::memcmp(a, b, static_cast<std::size_t>(count)) == 0 ? 1 : 0;
}

}  // extern "C"
