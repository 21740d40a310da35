// The memory layer over the heap kit, and the recovery chain.
#include "base/PluginMemory.h"

#include <climits>
#include <cstdlib>

#include "MemoryReserveInt.h"
#include "SystemBlockRegister.h"
#include "base/HeapHooks.h"
#include "base/MemoryReserve.h"
#include "heapkit/HeapKit.h"
#include "store/ArxMemory.h"
#include "win32/Windows.h"

#if defined(__SANITIZE_ADDRESS__)
#define NPOVEQ_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NPOVEQ_LEAK_CHECKER 1
#endif
#endif
#ifndef NPOVEQ_LEAK_CHECKER
#define NPOVEQ_LEAK_CHECKER 0
#endif
#if NPOVEQ_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace npoveq::shell {
namespace {

constinit heapkit::Heap* theHeap = nullptr;
constinit bool heapGone = false;
constinit TextPurgeProc textPurge = nullptr;
constinit bool recovering = false;

// Each round of recovery frees something, but a chain that keeps freeing
// too little must not keep an allocation waiting for ever.
constexpr int kMaxRecoveryRounds = 64;

// Bytes in front of a system block that keep its global memory handle.
constexpr std::size_t kSystemBlockPrefix = 16;

heapkit::Heap* TheHeap() {
  if (theHeap == nullptr && !heapGone) {
    theHeap = heapkit::CreateHeap(PluginHeapHooks());
  }
  return theHeap;
}

template <typename Attempt>
void* WithRecovery(std::size_t recoverySize, Attempt attempt) {
  heapkit::Heap* heap = TheHeap();
  if (heap == nullptr) return nullptr;
  for (int round = 0;; ++round) {
    if (void* block = attempt(heap)) return block;
    if (round == kMaxRecoveryRounds || !RecoverMemory(recoverySize)) return nullptr;
  }
}

}  // namespace

void* PluginAlloc(std::size_t size) {
  return WithRecovery(size, [&](heapkit::Heap* heap) { return heapkit::HeapAllocate(heap, size); });
}

void* PluginRealloc(void* block, std::size_t size) {
  if (block == nullptr) return PluginAlloc(size);
  return WithRecovery(size, [&](heapkit::Heap* heap) { return heapkit::HeapResize(heap, block, size); });
}

void* PluginCalloc(std::size_t count, std::size_t size) {
  return WithRecovery(size,
                      [&](heapkit::Heap* heap) { return heapkit::HeapAllocateZeroed(heap, count, size); });
}

void PluginFree(void* block) {
  if (block == nullptr || theHeap == nullptr) return;
  heapkit::HeapFree(theHeap, block);
}

bool IsPluginBlock(const void* block) { return heapkit::HeapOwns(theHeap, block); }

bool PluginHeapReleased() { return heapGone; }

namespace {
// Plain data: nothing for the thread's exit or the library's unload to run.
thread_local int runtimeAllocationScopes = 0;
}  // namespace

// Objects a shared library keeps for the process's life, made inside a
// scope (the cryptography library's singletons), are no leak of ours.
RuntimeAllocationScope::RuntimeAllocationScope() {
  ++runtimeAllocationScopes;
#if NPOVEQ_LEAK_CHECKER
  __lsan_disable();
#endif
}
RuntimeAllocationScope::~RuntimeAllocationScope() {
#if NPOVEQ_LEAK_CHECKER
  __lsan_enable();
#endif
  --runtimeAllocationScopes;
}
bool RuntimeAllocationsWanted() { return runtimeAllocationScopes > 0; }

TextPurgeProc SetTextPurgeProc(TextPurgeProc proc) {
  TextPurgeProc previous = textPurge;
  textPurge = proc;
  return previous;
}

std::uint32_t RecoveryAmount(std::size_t size) {
  if (size <= kRecoveryStep) return kRecoveryStep;
  std::uint64_t amount = (std::uint64_t{size} / kRecoveryStep + 1) * kRecoveryStep;
  return amount > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(amount);
}

bool RecoverMemory(std::size_t size) {
  // A step that allocates while it frees must not start the chain again.
  if (recovering) return false;
  recovering = true;
  bool freed = false;
  if (textPurge != nullptr && textPurge(0)) {
    freed = true;
  } else {
    std::uint32_t amount = RecoveryAmount(size);
    auto request = static_cast<std::int32_t>(amount > INT32_MAX ? INT32_MAX : amount);
    freed = store::ArxPurgeAll(request) || ReleaseMemoryReserve(amount);
  }
  recovering = false;
  return freed;
}

void* SystemAlloc(std::size_t size) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size + kSystemBlockPrefix);
  if (handle == nullptr) return nullptr;
  auto* base = static_cast<unsigned char*>(GlobalLock(handle));
  if (base == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  *reinterpret_cast<HGLOBAL*>(base) = handle;
  // Registered after the first block, so the exit path frees the blocks
  // before the Win32 layer's own tables go.
  static const bool freedAtExit = (std::atexit(FreeAllSystemBlocks), true);
  (void)freedAtExit;
  return base + kSystemBlockPrefix;
}

void SystemFree(void* block) {
  if (block == nullptr) return;
  HGLOBAL handle = *reinterpret_cast<HGLOBAL*>(static_cast<unsigned char*>(block) - kSystemBlockPrefix);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

std::uint32_t AvailableVirtualMemory() { return store::ArxGetAvailableMemory(); }

void FreeAllSystemBlocks() {
  heapkit::Heap* heap = theHeap;
  theHeap = nullptr;
  heapGone = true;
  heapkit::DestroyHeap(heap);
  TheSystemBlockRegister().FreeAll();
}

}  // namespace npoveq::shell

namespace npoveq::shell {

std::uint32_t PoolFreeBytes() {
  if (theHeap == nullptr) return 0;
  std::size_t bytes = heapkit::HeapFreeBytes(theHeap);
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

}  // namespace npoveq::shell
