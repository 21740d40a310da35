// The hooks the memory layer gives the heap kit: where its system memory
// comes from, what happens when memory runs low or out, and how its errors
// are shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "heapkit/HeapKit.h"

namespace npoveq::shell {

/// Leaves the kit's tunables as they are.
void HeapConfigureHook(heapkit::HeapConfig* config);
/// When the available virtual memory minus size is below 256 KB (or size is
/// above it), the result of ReleaseMemoryReserve(size); else 1.
int HeapLowMemoryHook(heapkit::Heap* heap, std::size_t size);
/// SystemAlloc, the block recorded in the system block register.
void* HeapAllocSystemBlock(std::size_t size, unsigned flags);
/// Null: nothing; else out of the register and SystemFree.
void HeapFreeSystemBlock(void* block);
/// Below 512 KB of available virtual memory, RecoverMemory(size); else 0.
int HeapOutOfMemoryHook(std::size_t size);
/// Never asks the kit to retry: 0.
int HeapRetryHook(unsigned code, std::size_t size, int resizing, int zeroed);
/// Shows the kit's message in a plain OK box without owner and with an empty
/// caption; returns HeapErrorIsFatal(kind).
int HeapErrorHook(std::uint16_t kind, const char* message, void* address);
/// 0 for kinds 1, 2, 7 and 8; 1 for every other kind.
int HeapErrorIsFatal(std::uint16_t kind);

/// The table of the hooks above.
heapkit::HeapHooks PluginHeapHooks();

}  // namespace npoveq::shell
