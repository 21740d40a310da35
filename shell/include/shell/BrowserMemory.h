// Browser memory: the allocator of the shell's objects that live as long as
// an instance or a stream and hang off a browser record. They are made with
// NPN_MemAlloc and given back with NPN_MemFree, so the browser sees them as
// its own and can account for them.
#pragma once

#include <cstddef>

namespace npoveq::shell {

/// Base of every object kept in browser memory. `new` of a derived class
/// yields null (and runs no constructor) when the browser has no memory;
/// `delete` of it, also through a base pointer, returns the block with
/// NPN_MemFree.
class BrowserMemoryObject {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  static void* operator new[](std::size_t size) = delete;
  static void operator delete[](void* block) = delete;
};

/// A copy of text (with its terminating zero) in browser memory; null when
/// text is null or the browser has no memory. The caller frees it with
/// NPN_MemFree.
char* CopyToBrowserMemory(const char* text);

/// A copy of the first length bytes of text, zero-terminated, in browser
/// memory; null when the browser has no memory.
char* CopyToBrowserMemory(const char* text, std::size_t length);

}  // namespace npoveq::shell
