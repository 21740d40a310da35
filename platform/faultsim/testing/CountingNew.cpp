// The global operator new and delete of a test program that links the
// faultsim_counting_new library: each allocation asks the countdown first,
// so a sweep sees the C++ allocations of the code under test fail as they
// do inside the plug-in, whose own new goes through the heap kit. A failed
// request runs the new-handler chain as the plug-in's new does (the store's
// handler among them), then plain new throws std::bad_alloc and the
// nothrow forms answer null. Blocks come from malloc, so the sanitizers
// still track every one of them.
#include <cstdlib>
#include <new>

#include "CountingNew.h"
#include "faultsim/FaultSim.h"

namespace {

bool countNew = true;

void* TryAllocate(std::size_t size) {
  if (countNew && npoveq::faultsim::ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  for (;;) {
    if (void* block = TryAllocate(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return AllocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void npoveq::faultsim::testing::CountNewRequests(bool counting) { countNew = counting; }

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
