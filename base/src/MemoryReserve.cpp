// The memory reserve and its release steps.
#include "base/MemoryReserve.h"

#include <new>

#include "MemoryReserveInt.h"
#include "base/PluginMemory.h"
#include "heapkit/HeapKit.h"

namespace npoveq::shell {
namespace {
// The single reserve in use. Create, destroy, set and query all go through this pointer, and a
// null pointer means no reserve.
constinit MemoryReserve* theReserve = nullptr;
}

MemoryReserve::~MemoryReserve() { SystemFree(block); }

std::uint32_t MemoryReserve::AvailableBytes() {
  // The sum is taken in 64 bits and then clamped, so pool bytes plus virtual memory never wrap
  // below the 32-bit maximum.
  std::uint64_t bytes = std::uint64_t{PoolFreeBytes()} + AvailableVirtualMemory();
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

bool MemoryReserve::CanAllocate(std::uint32_t bytes) { return bytes == 0 || AvailableBytes() >= bytes; }

// The size is kReserveTarget, but at most a tenth of the available bytes. With 1,000,000 bytes
// available and a larger target, the size is 100,000. A zero size allocates nothing, and a failed
// allocation sets the size back to 0.
void MemoryReserve::Take() {
  size = kReserveTarget;
  if (AvailableBytes() / 10 < kReserveTarget) size = AvailableBytes() / 10;
  if (size == 0) return;
  block = SystemAlloc(size);
  if (block == nullptr) size = 0;
}

// Every release frees the whole block, at least kMinimumRelease bytes' worth. It then tries to
// take a smaller block of size minus bytes. The result is true only when such a smaller block was
// taken again.
bool MemoryReserve::Release(std::uint32_t bytes) {
  if (block == nullptr) return false;
  if (bytes < kMinimumRelease) bytes = kMinimumRelease;
  SystemFree(block);
  block = nullptr;
  if (bytes < size) {
    size -= bytes;
    block = SystemAlloc(size);
    if (block == nullptr) size = 0;
    ShowMessageBox("Warning", "Running very low on memory!");
  } else {
    size = 0;
    ShowMessageBox("Error", "Out of memory!");
  }
  return block != nullptr;
}

// A second call keeps the existing reserve. If the reserve object itself cannot be allocated,
// there is no reserve.
void CreateMemoryReserve() {
  if (theReserve != nullptr) return;
  auto* reserve = new (std::nothrow) PluginMemoryReserve;
  if (reserve == nullptr) return;
  reserve->Take();
  theReserve = reserve;
}

void DestroyMemoryReserve() {
  delete theReserve;
  theReserve = nullptr;
}

// With no reserve in place, no size is refused.
bool MemoryReserveCanAllocate(std::uint32_t size) {
  return theReserve == nullptr || theReserve->CanAllocate(size);
}

bool ReleaseMemoryReserve(std::uint32_t size) { return theReserve != nullptr && theReserve->Release(size); }

MemoryReserve* SetMemoryReserve(MemoryReserve* reserve) {
  MemoryReserve* previous = theReserve;
  theReserve = reserve;
  return previous;
}

MemoryReserve* CurrentMemoryReserve() { return theReserve; }

}  // namespace npoveq::shell
