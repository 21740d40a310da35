// Movable global memory: blocks behind 32-bit handles, exact sizes, lock
// counts, and a live-block table that catches leaks and double frees.
#include "win32/WinBase.h"

#include "common/HandleTable.h"
#include "common/LayerInternals.h"
#include "win32/testing/LayerTesting.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace npoveq::win32 {
namespace {

// One block handed out by GlobalAlloc and owned by the handle table; only `bytes` changes on
// GlobalReAlloc, so the handle stays valid.
struct GlobalBlock {
  // At least one byte is allocated so that a zero-size block still has an
  // address to lock; GlobalSize reports the size asked for.
  std::unique_ptr<unsigned char[]> bytes;
  SIZE_T size = 0;
  UINT flags = 0;
  // GlobalLock calls not yet matched by GlobalUnlock; GlobalReAlloc refuses to replace a locked
  // block's bytes without GMEM_MOVEABLE.
  int locks = 0;
};

// A function-local static, so the table exists on first use whichever entry point runs first.
HandleTable<GlobalBlock>& Blocks() {
  static HandleTable<GlobalBlock> table(HandleTag::GlobalMemory);
  return table;
}

// Counts lookups and frees of handles that are not live; atomic so concurrent misuses are all
// counted, and read by testing::GlobalMisuses.
std::atomic<std::size_t> misuses{0};

// Every entry point except GlobalAlloc and GlobalFree resolves handles here, so a stale handle is
// counted, logged and reported as ERROR_INVALID_HANDLE in one place.
GlobalBlock* LookupBlock(HGLOBAL memory) {
  GlobalBlock* block = Blocks().Lookup(HandleToId(memory));
  if (!block) {
    ++misuses;
    std::fprintf(stderr, "win32: global block %#x is not live\n", unsigned(HandleToId(memory)));
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return block;
}

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

}  // namespace

void FreeAllGlobalBlocks() { Blocks().Clear(); }

namespace testing {
// Comparing this before and after a test catches blocks never passed to GlobalFree.
std::size_t LiveGlobalBlocks() { return Blocks().Size(); }
std::size_t GlobalMisuses() { return misuses; }
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // A fixed block's handle would have to be its address; only moveable ones exist here.
  if ((flags & ~kKnownFlags) || !(flags & GMEM_MOVEABLE)) {
    assert(!(flags & ~kKnownFlags) && (flags & GMEM_MOVEABLE) &&
           "GlobalAlloc: only moveable blocks are supported");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto block = std::make_unique<GlobalBlock>();
  // Nothrow, so running out of memory becomes a null return rather than an exception crossing
  // extern "C"; GlobalAlloc(GMEM_MOVEABLE, 0) allocates 1 byte and records size 0.
  block->bytes.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
  if (!block->bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_ZEROINIT) std::memset(block->bytes.get(), 0, bytes ? bytes : 1);
  block->size = bytes;
  block->flags = flags;
  // An id of zero is taken as a failed insert, so no handle is handed out for it.
  std::uint32_t id = Blocks().Insert(std::move(block));
  if (!id) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return IdToHandle<HGLOBAL>(id);
}

extern "C" HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
  if (flags & ~(kKnownFlags | GMEM_MODIFY)) {
    assert(!"GlobalReAlloc: unhandled flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GlobalBlock* block = LookupBlock(memory);
  if (!block) return nullptr;
  // With GMEM_MODIFY the size and contents stay as they were and the same handle comes back.
  if (flags & GMEM_MODIFY) return memory;
  // A locked block may only move when the caller allows it.
  if (block->locks > 0 && !(flags & GMEM_MOVEABLE)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The new buffer is filled before it replaces the old one, so a failed allocation leaves the old
  // bytes and size intact.
  std::unique_ptr<unsigned char[]> bytesNew(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
  if (!bytesNew) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Growing 10 to 16 copies 10 bytes and, with GMEM_ZEROINIT, zeroes bytes 10 to 15; shrinking 16
  // to 4 copies 4.
  std::size_t keep = block->size < bytes ? block->size : bytes;
  std::memcpy(bytesNew.get(), block->bytes.get(), keep);
  if (bytes > keep && (flags & GMEM_ZEROINIT)) std::memset(bytesNew.get() + keep, 0, bytes - keep);
  // Pointers from earlier GlobalLock calls refer to the released buffer; callers must lock again.
  block->bytes = std::move(bytesNew);
  block->size = bytes;
  return memory;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL memory) {
  if (!memory) return nullptr;
  // The lock count is not checked, so a locked block is freed too; success returns null, failure
  // returns the handle.
  if (!Blocks().Remove(HandleToId(memory))) {
    ++misuses;
    std::fprintf(stderr, "win32: GlobalFree of %#x, which is not live (freed twice?)\n",
                 unsigned(HandleToId(memory)));
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}

extern "C" LPVOID GlobalLock(HGLOBAL memory) {
  GlobalBlock* block = LookupBlock(memory);
  if (!block) return nullptr;
  ++block->locks;
  return block->bytes.get();
}

extern "C" BOOL GlobalUnlock(HGLOBAL memory) {
  GlobalBlock* block = LookupBlock(memory);
  if (!block) return FALSE;
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  SetLastError(ERROR_SUCCESS);
  // Two locks then three unlocks give TRUE, then FALSE with ERROR_SUCCESS, then FALSE with
  // ERROR_NOT_LOCKED.
  return block->locks > 0 ? TRUE : FALSE;
}

extern "C" SIZE_T GlobalSize(HGLOBAL memory) {
  GlobalBlock* block = LookupBlock(memory);
  // Zero for both a live zero-byte block and a dead handle; only the latter sets
  // ERROR_INVALID_HANDLE.
  return block ? block->size : 0;
}

extern "C" UINT GlobalFlags(HGLOBAL memory) {
  GlobalBlock* block = LookupBlock(memory);
  if (!block) return 0x8000;  // GMEM_INVALID_HANDLE
  // Only the lock count's low byte is reported: 300 locks reads as 44; the block's flags are not
  // included.
  return UINT(block->locks & 0xFF);
}
