// The heap object: size-class pools in system blocks, dedicated system
// blocks for large requests, and the calls into the owner's hook table.
//
// Memory layout (native order; nothing here is ever written to a file):
//
//   system block of a pool page
//     0   96  Page record (magic, class, slot size and counts, free list, links)
//    96   ..  slots of slotSize = 16 + class size, each a BlockHeader then
//             the caller's bytes
//
//   system block of a large request
//     0   96  Page record with classIndex -1, the capacity and the size asked for
//    96   16  BlockHeader
//   112   ..  the caller's bytes
//
// BlockHeader: a page pointer while the block is live (the next free slot
// while it is free), the size asked for, and a magic word telling live from
// free. A pointer whose header carries neither magic is not ours.
//
// Under AddressSanitizer the caller's slack, free slots and untouched slots
// are poisoned, so overruns into neighbours and use after free are caught as
// they are with malloc.
#include "heapkit/HeapKit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "faultsim/FaultSim.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAPKIT_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define HEAPKIT_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define HEAPKIT_POISON(addr, size) ((void)(addr), (void)(size))
#define HEAPKIT_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace npoveq::heapkit {
namespace {

constexpr std::uint32_t kLiveMagic = 0x4C495645;  // "LIVE"
constexpr std::uint32_t kFreeMagic = 0x46524545;  // "FREE"
constexpr std::uint32_t kPageMagic = 0x50414745;  // "PAGE"
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kPageHeaderSize = 96;
constexpr std::size_t kAlignment = 16;
// Far beyond any real request; keeps the size arithmetic below from wrapping.
constexpr std::size_t kMaxRequest = std::size_t{1} << 40;
constexpr unsigned kRetryCode = 0x8000;

constexpr std::size_t kClassSizes[] = {16,   32,   48,   64,   80,   96,   112,  128,  160,  192,  224,
                                       256,  320,  384,  448,  512,  640,  768,  896,  1024, 1280, 1536,
                                       1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192};
constexpr int kClassCount = sizeof(kClassSizes) / sizeof(kClassSizes[0]);

struct BlockHeader;

struct Page {
  std::uint32_t magic;
  int classIndex;  // -1: a large block
  std::size_t systemSize;
  std::size_t capacity;  // bytes per slot for the caller (or the large capacity)
  std::uint32_t slotCount;
  std::uint32_t usedCount;
  std::uint32_t bumpIndex;  // slots from here on were never handed out
  bool inRoomList;
  BlockHeader* freeList;
  Page* allPrev;
  Page* allNext;
  Page* roomNext;
  std::size_t largeSize;  // a large block: the size asked for
};
static_assert(sizeof(Page) <= kPageHeaderSize);

struct BlockHeader {
  union {
    Page* page;
    BlockHeader* nextFree;
  };
  std::uint32_t size;
  std::uint32_t magic;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - kHeaderSize);
}

void* UserOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + kHeaderSize; }

}  // namespace

class Heap {
 public:
  explicit Heap(const HeapHooks& hooksIn) : hooks(hooksIn) {
    if (hooks.configure != nullptr) hooks.configure(&config);
    // A page must hold at least one slot of the largest pooled class.
    if (config.pageSize < 4096) config.pageSize = 4096;
    config.pageSize = RoundUp(config.pageSize, kAlignment);
    std::size_t room = config.pageSize - kPageHeaderSize - kHeaderSize;
    if (config.largeThreshold > kClassSizes[kClassCount - 1])
      config.largeThreshold = kClassSizes[kClassCount - 1];
    if (config.largeThreshold > room) config.largeThreshold = room;
    // A pooled request takes a whole slot of its class, which must fit too.
    int cls = ClassFor(config.largeThreshold);
    while (cls > 0 && kClassSizes[cls] > room) --cls;
    if (kClassSizes[cls] < config.largeThreshold) config.largeThreshold = kClassSizes[cls];
  }

  void* Allocate(std::size_t size, bool zeroed, bool resizing);
  void* Resize(void* block, std::size_t size);
  void Free(void* block);
  std::size_t BlockSize(const void* block);
  std::size_t FreeBytes();
  bool Owns(const void* block);
  HeapStats Stats();
  void ReleaseAll();

 private:
  void* TryAllocate(std::size_t size);
  Page* NewSystemPage(std::size_t systemSize);
  void ReleasePage(Page* page);
  BlockHeader* CheckedHeader(const void* block, const char* operation);
  void Report(std::uint16_t kind, const char* message, const void* address);
  void UnlinkRoom(Page* page);

  int ClassFor(std::size_t size) const {
    for (int i = 0; i < kClassCount; ++i) {
      if (size <= kClassSizes[i]) return i;
    }
    return -1;
  }

  HeapHooks hooks;
  HeapConfig config;
  std::recursive_mutex mutex;
  Page* allPages = nullptr;
  Page* roomPages[kClassCount] = {};
  std::map<std::uintptr_t, std::uintptr_t> pageRanges;  // start -> end of every system block
  HeapStats stats;
};

void Heap::Report(std::uint16_t kind, const char* message, const void* address) {
  int fatal;
  if (hooks.error != nullptr) {
    fatal = hooks.error(kind, message, const_cast<void*>(address));
  } else {
    std::fprintf(stderr, "heapkit: %s (%p)\n", message, address);
    fatal = !(kind == 1 || kind == 2 || kind == 7 || kind == 8);
  }
  if (fatal) std::abort();
}

Page* Heap::NewSystemPage(std::size_t systemSize) {
  if (hooks.lowMemory != nullptr && hooks.lowMemory(this, systemSize) == 0) return nullptr;
  void* raw =
      hooks.allocSystemBlock != nullptr ? hooks.allocSystemBlock(systemSize, 0) : std::malloc(systemSize);
  if (raw == nullptr) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(raw) % kAlignment != 0) {
    Report(kErrorDamagedPage, "system block not aligned to 16 bytes", raw);
    if (hooks.freeSystemBlock != nullptr) {
      hooks.freeSystemBlock(raw);
    } else {
      std::free(raw);
    }
    return nullptr;
  }
  Page* page = new (raw) Page{};
  page->magic = kPageMagic;
  page->systemSize = systemSize;
  page->allNext = allPages;
  if (allPages != nullptr) allPages->allPrev = page;
  allPages = page;
  ++stats.systemBlocks;
  stats.systemBytes += systemSize;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  pageRanges[start] = start + systemSize;
  HEAPKIT_POISON(static_cast<char*>(raw) + kPageHeaderSize, systemSize - kPageHeaderSize);
  return page;
}

void Heap::UnlinkRoom(Page* page) {
  if (!page->inRoomList) return;
  Page** link = &roomPages[page->classIndex];
  while (*link != page) link = &(*link)->roomNext;
  *link = page->roomNext;
  page->roomNext = nullptr;
  page->inRoomList = false;
}

void Heap::ReleasePage(Page* page) {
  if (page->classIndex >= 0) UnlinkRoom(page);
  if (page->allPrev != nullptr) page->allPrev->allNext = page->allNext;
  if (page->allNext != nullptr) page->allNext->allPrev = page->allPrev;
  if (allPages == page) allPages = page->allNext;
  --stats.systemBlocks;
  stats.systemBytes -= page->systemSize;
  pageRanges.erase(reinterpret_cast<std::uintptr_t>(page));
  page->magic = 0;
  HEAPKIT_UNPOISON(page, page->systemSize);
  if (hooks.freeSystemBlock != nullptr) {
    hooks.freeSystemBlock(page);
  } else {
    std::free(page);
  }
}

void* Heap::TryAllocate(std::size_t size) {
  if (size > config.largeThreshold) {
    std::size_t capacity = RoundUp(size, kAlignment);
    Page* page = NewSystemPage(kPageHeaderSize + kHeaderSize + capacity);
    if (page == nullptr) return nullptr;
    page->classIndex = -1;
    page->capacity = capacity;
    page->slotCount = 1;
    page->usedCount = 1;
    auto* header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(page) + kPageHeaderSize);
    HEAPKIT_UNPOISON(header, kHeaderSize + size);
    header->page = page;
    header->size = 0;  // the page's capacity and the stats hold large sizes
    header->magic = kLiveMagic;
    page->largeSize = size;
    ++stats.blocksInUse;
    stats.bytesInUse += size;
    return UserOf(header);
  }
  int cls = ClassFor(size);
  Page* page = roomPages[cls];
  if (page == nullptr) {
    page = NewSystemPage(config.pageSize);
    if (page == nullptr) return nullptr;
    page->classIndex = cls;
    page->capacity = kClassSizes[cls];
    page->slotCount =
        static_cast<std::uint32_t>((config.pageSize - kPageHeaderSize) / (kHeaderSize + page->capacity));
    page->inRoomList = true;
    roomPages[cls] = page;
  }
  BlockHeader* header;
  if (page->freeList != nullptr) {
    header = page->freeList;
    if (header->magic != kFreeMagic) {
      Report(kErrorDamagedPage, "free slot overwritten", UserOf(header));
      return nullptr;
    }
    page->freeList = header->nextFree;
  } else {
    header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(page) + kPageHeaderSize +
                                            page->bumpIndex * (kHeaderSize + page->capacity));
    ++page->bumpIndex;
  }
  HEAPKIT_UNPOISON(header, kHeaderSize + size);
  header->page = page;
  header->size = static_cast<std::uint32_t>(size);
  header->magic = kLiveMagic;
  if (++page->usedCount == page->slotCount) UnlinkRoom(page);
  ++stats.blocksInUse;
  stats.bytesInUse += size;
  return UserOf(header);
}

void* Heap::Allocate(std::size_t size, bool zeroed, bool resizing) {
  if (size > kMaxRequest) {
    // No recovery can serve this, so the hooks are not bothered.
    std::lock_guard lock(mutex);
    ++stats.requests;
    ++stats.failures;
    Report(kErrorRequestTooLarge, "request too large", nullptr);
    return nullptr;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex);
      ++stats.requests;
      void* block = faultsim::ShouldFail() ? nullptr : TryAllocate(size);
      if (block != nullptr) {
        if (zeroed) std::memset(block, 0, size);
        return block;
      }
    }
    // The hooks may free memory of this heap, so they run unlocked.
    if (hooks.outOfMemory != nullptr && hooks.outOfMemory(size) != 0) continue;
    if (hooks.retry != nullptr && hooks.retry(kRetryCode, size, resizing, zeroed) != 0) continue;
    std::lock_guard lock(mutex);
    ++stats.failures;
    return nullptr;
  }
}

BlockHeader* Heap::CheckedHeader(const void* block, const char* operation) {
  BlockHeader* header = HeaderOf(block);
  if (header->magic == kFreeMagic) {
    Report(kErrorDoubleFree, operation, block);
    return nullptr;
  }
  if (header->magic != kLiveMagic) {
    Report(kErrorBadBlock, operation, block);
    return nullptr;
  }
  if (header->page == nullptr || header->page->magic != kPageMagic) {
    Report(kErrorDamagedPage, operation, block);
    return nullptr;
  }
  return header;
}

void Heap::Free(void* block) {
  std::lock_guard lock(mutex);
  if (block == nullptr) {
    Report(kErrorNullFree, "null block freed", nullptr);
    return;
  }
  BlockHeader* header = CheckedHeader(block, "block freed that is not in use");
  if (header == nullptr) return;
  Page* page = header->page;
  --stats.blocksInUse;
  if (page->classIndex < 0) {
    stats.bytesInUse -= page->largeSize;
    header->magic = kFreeMagic;
    ReleasePage(page);
    return;
  }
  stats.bytesInUse -= header->size;
  header->magic = kFreeMagic;
  header->size = 0;
  header->nextFree = page->freeList;
  page->freeList = header;
  HEAPKIT_POISON(block, page->capacity);
  --page->usedCount;
  if (!page->inRoomList) {
    page->roomNext = roomPages[page->classIndex];
    roomPages[page->classIndex] = page;
    page->inRoomList = true;
  }
  // An empty page goes back to the system unless it is the class's only
  // page with room, so a class that empties and refills does not thrash.
  if (page->usedCount == 0 && (roomPages[page->classIndex] != page || page->roomNext != nullptr)) {
    ReleasePage(page);
  }
}

void* Heap::Resize(void* block, std::size_t size) {
  if (block == nullptr) return Allocate(size, false, true);
  std::size_t oldSize;
  {
    std::lock_guard lock(mutex);
    BlockHeader* header = CheckedHeader(block, "block resized that is not in use");
    if (header == nullptr) return nullptr;
    Page* page = header->page;
    bool large = page->classIndex < 0;
    oldSize = large ? page->largeSize : header->size;
    bool fitsInPlace = large ? (size > config.largeThreshold && size <= page->capacity)
                             : (size <= page->capacity && size <= config.largeThreshold);
    if (fitsInPlace) {
      ++stats.requests;
      if (faultsim::ShouldFail()) {
        ++stats.failures;
        return nullptr;
      }
      HEAPKIT_POISON(block, page->capacity);
      HEAPKIT_UNPOISON(block, size);
      stats.bytesInUse = stats.bytesInUse - oldSize + size;
      if (large) {
        page->largeSize = size;
      } else {
        header->size = static_cast<std::uint32_t>(size);
      }
      return block;
    }
  }
  void* moved = Allocate(size, false, true);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, oldSize < size ? oldSize : size);
  Free(block);
  return moved;
}

std::size_t Heap::BlockSize(const void* block) {
  std::lock_guard lock(mutex);
  if (block == nullptr) return 0;
  BlockHeader* header = HeaderOf(block);
  if (header->magic != kLiveMagic || header->page == nullptr || header->page->magic != kPageMagic) return 0;
  if (header->page->classIndex < 0) return header->page->largeSize;
  return header->size;
}

std::size_t Heap::FreeBytes() {
  std::lock_guard lock(mutex);
  std::size_t bytes = 0;
  for (Page* page = allPages; page != nullptr; page = page->allNext) {
    if (page->classIndex >= 0) bytes += std::size_t{page->slotCount - page->usedCount} * page->capacity;
  }
  return bytes;
}

bool Heap::Owns(const void* block) {
  std::lock_guard lock(mutex);
  auto address = reinterpret_cast<std::uintptr_t>(block);
  auto next = pageRanges.upper_bound(address);
  if (next == pageRanges.begin()) return false;
  --next;
  return address >= next->first + kPageHeaderSize + kHeaderSize && address < next->second;
}

HeapStats Heap::Stats() {
  HeapStats result;
  {
    std::lock_guard lock(mutex);
    result = stats;
  }
  result.freePoolBytes = FreeBytes();
  return result;
}

void Heap::ReleaseAll() {
  std::lock_guard lock(mutex);
  if (stats.blocksInUse != 0) Report(kErrorBlocksInUse, "heap destroyed with blocks in use", nullptr);
  while (allPages != nullptr) ReleasePage(allPages);
}

Heap* CreateHeap(const HeapHooks& hooks) { return new (std::nothrow) Heap(hooks); }

void DestroyHeap(Heap* heap) {
  if (heap == nullptr) return;
  heap->ReleaseAll();
  delete heap;
}

void* HeapAllocate(Heap* heap, std::size_t size) { return heap->Allocate(size, false, false); }

void* HeapAllocateZeroed(Heap* heap, std::size_t count, std::size_t size) {
  if (size != 0 && count > kMaxRequest / size) {
    return heap->Allocate(kMaxRequest + 1, true, false);  // reported as too large
  }
  return heap->Allocate(count * size, true, false);
}

void* HeapResize(Heap* heap, void* block, std::size_t size) { return heap->Resize(block, size); }

void HeapFree(Heap* heap, void* block) { heap->Free(block); }

std::size_t HeapBlockSize(Heap* heap, const void* block) { return heap->BlockSize(block); }

std::size_t HeapFreeBytes(Heap* heap) { return heap->FreeBytes(); }

bool HeapOwns(Heap* heap, const void* block) {
  return heap != nullptr && block != nullptr && heap->Owns(block);
}

HeapStats HeapGetStats(Heap* heap) { return heap->Stats(); }

}  // namespace npoveq::heapkit
