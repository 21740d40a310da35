// Browser memory for the shell's instance- and stream-long objects.
#include "shell/BrowserMemory.h"

#include <cstdint>
#include <cstring>

#include "shell/BrowserFunctions.h"

namespace npoveq::shell {

void* BrowserMemoryObject::operator new(std::size_t size) noexcept {
  // The browser allocator takes a 32-bit size, so a larger request answers null, as this noexcept
  // new must.
  if (size > UINT32_MAX) return nullptr;
  return NPN_MemAlloc(static_cast<uint32>(size));
}

void BrowserMemoryObject::operator delete(void* block) noexcept { NPN_MemFree(block); }

char* CopyToBrowserMemory(const char* text) {
  if (text == nullptr) return nullptr;
  return CopyToBrowserMemory(text, std::strlen(text));
}

char* CopyToBrowserMemory(const char* text, std::size_t length) {
  // The copy needs length + 1 bytes, which must still fit in 32 bits, hence >= rather than >.
  if (length >= UINT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(NPN_MemAlloc(static_cast<uint32>(length + 1)));
  if (copy == nullptr) return nullptr;
  // An empty text gets a copy holding only its terminator.
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace npoveq::shell
