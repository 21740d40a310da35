// The heap kit's hooks: system memory, low memory, out of memory, errors.
#include "base/HeapHooks.h"

#include "SystemBlockRegister.h"
#include "base/MemoryReserve.h"
#include "base/MessageBoxes.h"
#include "base/PluginMemory.h"

namespace npoveq::shell {

void HeapConfigureHook(heapkit::HeapConfig* config) {}

int HeapLowMemoryHook(heapkit::Heap* heap, std::size_t size) {
  std::uint32_t available = AvailableVirtualMemory();
  if (size > available || available - size < kLowMemoryMargin) {
    return ReleaseMemoryReserve(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size)) ? 1 : 0;
  }
  return 1;
}

void* HeapAllocSystemBlock(std::size_t size, unsigned flags) {
  void* block = SystemAlloc(size);
  if (block == nullptr) return nullptr;
  // A block the register cannot hold could never be freed at exit.
  if (!TheSystemBlockRegister().Add(block)) {
    SystemFree(block);
    return nullptr;
  }
  return block;
}

void HeapFreeSystemBlock(void* block) {
  if (block == nullptr) return;
  TheSystemBlockRegister().Remove(block);
  SystemFree(block);
}

int HeapOutOfMemoryHook(std::size_t size) {
  if (AvailableVirtualMemory() < kOutOfMemoryThreshold) return RecoverMemory(size) ? 1 : 0;
  return 0;
}

int HeapRetryHook(unsigned code, std::size_t size, int resizing, int zeroed) { return 0; }

int HeapErrorHook(std::uint16_t kind, const char* message, void* address) {
  // Blocks still in use when the heap goes on the exit path are expected
  // (static objects keep theirs); nothing is shown so late.
  if (kind == heapkit::kErrorBlocksInUse) return HeapErrorIsFatal(kind);
  ShowMessageBoxOwned("", message, nullptr);
  return HeapErrorIsFatal(kind);
}

int HeapErrorIsFatal(std::uint16_t kind) {
  return (kind == 1 || kind == 2 || kind == 7 || kind == 8) ? 0 : 1;
}

heapkit::HeapHooks PluginHeapHooks() {
  heapkit::HeapHooks hooks;
  hooks.configure = HeapConfigureHook;
  hooks.lowMemory = HeapLowMemoryHook;
  hooks.allocSystemBlock = HeapAllocSystemBlock;
  hooks.freeSystemBlock = HeapFreeSystemBlock;
  hooks.outOfMemory = HeapOutOfMemoryHook;
  hooks.retry = HeapRetryHook;
  hooks.error = HeapErrorHook;
  return hooks;
}

}  // namespace npoveq::shell
