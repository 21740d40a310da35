// The heap allocator kit: a heap object that serves blocks from pools of size
// classes carved out of system blocks, and a hook table through which the
// heap's owner decides where system memory comes from and what happens when
// memory runs low or out, or when the kit finds a damaged block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace npoveq::heapkit {

class Heap;

/// Tunables handed to the configuration hook once, when a heap is made.
struct HeapConfig {
  std::size_t pageSize = 64 * 1024;   ///< system block carved into slots of one size class
  std::size_t largeThreshold = 8192;  ///< requests above this get a dedicated system block
};

/// Error kinds passed to the error hook.
enum HeapErrorKind : std::uint16_t {
  kErrorOutOfMemory = 1,      ///< a request could not be served
  kErrorRequestTooLarge = 2,  ///< a size (or count × size) beyond what the kit serves
  kErrorBadBlock = 3,         ///< a pointer that is not a live block of this heap
  kErrorDoubleFree = 4,       ///< a block given back twice
  kErrorDamagedPage = 5,      ///< page bookkeeping overwritten
  kErrorNullFree = 7,         ///< a null block given back (harmless)
  kErrorBlocksInUse = 8,      ///< the heap destroyed while blocks were still in use
};

/// The hook table. A null entry means the kit's default (noted per entry).
/// Every hook is a plain function; the kit may call the memory hooks while it
/// holds its own lock, and hooks may call back into the heap.
struct HeapHooks {
  /// Sees the tunables once when the heap is made (default: nothing changed).
  void (*configure)(HeapConfig* config) = nullptr;
  /// Asked before the kit takes a new system block of the given size;
  /// zero refuses the block and the request fails (default: go ahead).
  int (*lowMemory)(Heap* heap, std::size_t systemBlockSize) = nullptr;
  /// Gets a system block (default: malloc); flags are 0.
  void* (*allocSystemBlock)(std::size_t size, unsigned flags) = nullptr;
  /// Returns a system block got from allocSystemBlock (default: free).
  void (*freeSystemBlock)(void* block) = nullptr;
  /// Called after a request failed; nonzero makes the kit try again (default: 0).
  int (*outOfMemory)(std::size_t size) = nullptr;
  /// Called with code 0x8000 when outOfMemory declined; nonzero tries again
  /// (default: 0). The flags say whether the request was a resize and
  /// whether it asked for zeroed memory.
  int (*retry)(unsigned code, std::size_t size, int resizing, int zeroed) = nullptr;
  /// Reports an error; nonzero means fatal and the kit aborts the process
  /// (default: message on stderr, fatal except kinds 1, 2, 7 and 8).
  int (*error)(std::uint16_t kind, const char* message, void* address) = nullptr;
};

/// Counts of one heap. Bytes count what callers asked for, not slot sizes.
struct HeapStats {
  std::size_t blocksInUse = 0;
  std::size_t bytesInUse = 0;
  std::size_t freePoolBytes = 0;  ///< room in pool slots not handed out
  std::size_t systemBlocks = 0;
  std::size_t systemBytes = 0;
  std::size_t requests = 0;  ///< allocate and resize calls so far
  std::size_t failures = 0;  ///< requests that returned null
};

/// Makes a heap with the given hooks (copied). The configuration hook runs
/// now. Returns null when the heap record itself cannot be had.
Heap* CreateHeap(const HeapHooks& hooks);

/// Gives every system block of the heap back and deletes it. Blocks still
/// in use are reported as kErrorBlocksInUse first. Null does nothing.
void DestroyHeap(Heap* heap);

/// A block of at least size bytes, aligned to 16, or null. Size 0 gives a
/// unique minimal block.
void* HeapAllocate(Heap* heap, std::size_t size);

/// Like HeapAllocate for count × size bytes, zero-filled; an overflowing
/// product is kErrorRequestTooLarge and null.
void* HeapAllocateZeroed(Heap* heap, std::size_t count, std::size_t size);

/// Resizes a block, moving it when needed; null block allocates. On failure
/// returns null and the old block stays as it was.
void* HeapResize(Heap* heap, void* block, std::size_t size);

/// Gives a block back. Null is reported as kErrorNullFree (not fatal).
void HeapFree(Heap* heap, void* block);

/// The size asked for when the block was made or last resized; 0 for a
/// pointer that is not a live block.
std::size_t HeapBlockSize(Heap* heap, const void* block);

/// True when the address lies inside a system block of the heap, so a
/// caller holding blocks of several allocators can tell which one owns it
/// without touching memory around it.
bool HeapOwns(Heap* heap, const void* block);

/// Free bytes inside the heap's pools (room that needs no system block).
std::size_t HeapFreeBytes(Heap* heap);

HeapStats HeapGetStats(Heap* heap);

}  // namespace npoveq::heapkit
