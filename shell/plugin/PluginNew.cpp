// The plug-in's own operator new and delete: every C++ allocation inside
// the library goes through the memory layer. They are hidden and bound
// inside the library, so loading it never changes its host's allocator.
//
// Plain new throws std::bad_alloc once recovery has nothing left (returning
// null from it would be undefined behaviour); new (std::nothrow) answers
// null, as the system's callers that test for null expect. Blocks made by
// the C++ runtime's own new inside its shared library can reach these
// deletes through inlined code, so a block the layer does not own goes back
// to the runtime's own delete.
#include <dlfcn.h>

#include <new>

#include "base/PluginMemory.h"

using npoveq::shell::IsPluginBlock;
using npoveq::shell::PluginAlloc;
using npoveq::shell::PluginFree;
using npoveq::shell::RuntimeAllocationsWanted;

namespace {

// The process's global operator new, for blocks a shared library frees
// with the runtime's delete.
void* RuntimeNew(std::size_t size) {
  using NewProc = void* (*)(std::size_t);
  static const auto runtimeNew = reinterpret_cast<NewProc>(dlsym(RTLD_DEFAULT, "_Znwm"));
  if (runtimeNew == nullptr) throw std::bad_alloc();
  return runtimeNew(size);
}

void* AllocateOrThrow(std::size_t size) {
  if (RuntimeAllocationsWanted()) return RuntimeNew(size);
  for (;;) {
    if (void* block = PluginAlloc(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// The process's global operator delete: ours is local to the library, so
// the global lookup finds the runtime's (or a sanitizer's in its place).
void RuntimeDelete(void* block) noexcept {
  using DeleteProc = void (*)(void*);
  static const auto runtimeDelete = reinterpret_cast<DeleteProc>(dlsym(RTLD_DEFAULT, "_ZdlPv"));
  if (runtimeDelete != nullptr) runtimeDelete(block);
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  if (IsPluginBlock(block)) {
    PluginFree(block);
    return;
  }
  // After the exit path released the heap, an owner cannot be told any
  // more; the process is ending, so nothing is given back.
  if (npoveq::shell::PluginHeapReleased()) return;
  RuntimeDelete(block);
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (!RuntimeAllocationsWanted()) return PluginAlloc(size);
  try {
    return RuntimeNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
