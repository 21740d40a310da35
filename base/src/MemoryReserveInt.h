// Inside the memory layer: the reserve in use and the pools' free bytes.
#pragma once

#include <cstdint>

namespace npoveq::shell {

class MemoryReserve;

/// Puts a reserve in place of the current one (tests put their own
/// subclass there); returns the one it replaced, which the caller owns.
MemoryReserve* SetMemoryReserve(MemoryReserve* reserve);
MemoryReserve* CurrentMemoryReserve();

/// Free bytes inside the heap kit's pools (0 before the first allocation).
std::uint32_t PoolFreeBytes();

}  // namespace npoveq::shell
