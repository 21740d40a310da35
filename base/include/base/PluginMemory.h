// The memory layer: every allocation of the plug-in outside browser memory
// goes through it, over the heap kit. When the kit cannot serve a request
// the layer runs a recovery chain: the model's formatted texts, then the
// open databases, last the memory reserve held from start-up for this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace npoveq::shell {

/// A block of size bytes from the heap kit, or null once recovery has
/// nothing more to give. Blocks are aligned to 16.
void* PluginAlloc(std::size_t size);

/// Resizes a block (null allocates); on failure null, and the old block
/// stays as it was.
void* PluginRealloc(void* block, std::size_t size);

/// count × size zero-filled bytes, or null (an overflowing product too).
/// Recovery is asked for the element size.
void* PluginCalloc(std::size_t count, std::size_t size);

/// Gives a block back; null does nothing.
void PluginFree(void* block);

/// True when the block came from PluginAlloc and friends (told by address).
bool IsPluginBlock(const void* block);

/// True once FreeAllSystemBlocks has run: every plug-in block is gone.
bool PluginHeapReleased();

/// While one lives on a thread, the plug-in's operator new there takes its
/// blocks from the C++ runtime instead of the layer: for calls into a
/// shared library that frees, with the runtime's delete, objects that
/// inline code of its headers made with ours. The plug-in's delete gives
/// such blocks back to the runtime. Scopes nest.
class RuntimeAllocationScope {
 public:
  RuntimeAllocationScope();
  ~RuntimeAllocationScope();
  RuntimeAllocationScope(const RuntimeAllocationScope&) = delete;
  RuntimeAllocationScope& operator=(const RuntimeAllocationScope&) = delete;
};
/// True inside a RuntimeAllocationScope on this thread.
bool RuntimeAllocationsWanted();

/// Asks the system to give memory back, stopping at the first step that
/// freed something: the formatted texts, then the databases (asked for the
/// size rounded up to whole 256 KB steps, an exact multiple gaining a step),
/// then the reserve. True when something was freed.
bool RecoverMemory(std::size_t size);

/// First step of the recovery chain: the model's purge of its formatted-text
/// documents (flag 0). Until the model installs it the step frees nothing.
using TextPurgeProc = bool (*)(int flag);
TextPurgeProc SetTextPurgeProc(TextPurgeProc proc);

/// The amount the databases are asked for when size bytes are wanted.
std::uint32_t RecoveryAmount(std::size_t size);

/// A movable global memory block of size bytes, locked; its address, or
/// null. Given back with SystemFree.
void* SystemAlloc(std::size_t size);
void SystemFree(void* block);

/// Available virtual memory, capped at 0xFFFFFFFF (the store's query).
std::uint32_t AvailableVirtualMemory();

/// A plain OK box without owner.
void ShowMessageBox(const char* caption, const char* text);

/// Deletes the heap object, then frees every system block still registered
/// and the register itself. Runs once from the exit path.
void FreeAllSystemBlocks();

}  // namespace npoveq::shell
