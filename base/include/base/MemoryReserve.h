// The memory reserve: one block held from start-up and given up in steps
// when memory runs out, with a warning for each step and an error for the
// last.
#pragma once

#include <cstdint>

namespace npoveq::shell {

inline constexpr std::uint32_t kReserveTarget = 0x40000;         // 256 KB
inline constexpr std::uint32_t kRecoveryStep = 0x40000;          // 256 KB
inline constexpr std::uint32_t kMinimumRelease = 0x20000;        // 128 KB
inline constexpr std::uint32_t kLowMemoryMargin = 0x40000;       // 256 KB
inline constexpr std::uint32_t kOutOfMemoryThreshold = 0x80000;  // 512 KB
inline constexpr std::uint32_t kStartupMemoryTest = 0x300000;    // 3 MB

/// One process-wide object (plug-in heap). The block comes from SystemAlloc.
class MemoryReserve {
 public:
  MemoryReserve() = default;
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  /// Frees the block.
  virtual ~MemoryReserve();
  /// Free bytes in the heap kit's pools plus the available virtual memory.
  virtual std::uint32_t AvailableBytes();
  /// True for size 0, else when AvailableBytes is at least size.
  virtual bool CanAllocate(std::uint32_t size);
  virtual MemoryReserve* Self() { return this; }
  virtual int Nothing() { return 0; }

  /// Takes the block: 256 KB, or a tenth of AvailableBytes when that is less.
  void Take();
  /// Gives up at least 128 KB (see ReleaseMemoryReserve); true when a block
  /// is still held afterwards.
  bool Release(std::uint32_t size);

  std::uint32_t Size() const { return size; }
  bool HoldsBlock() const { return block != nullptr; }

 private:
  void* block = nullptr;
  std::uint32_t size = 0;
};

/// The class of the reserve in use; it adds nothing.
class PluginMemoryReserve : public MemoryReserve {};

/// Makes and takes the reserve once; a second call does nothing.
void CreateMemoryReserve();
/// Deletes the reserve and forgets it.
void DestroyMemoryReserve();
/// True without a reserve; else the reserve's CanAllocate.
bool MemoryReserveCanAllocate(std::uint32_t size);
/// Without a reserve or its block: false, no message. Else frees the block;
/// when the amount (at least 128 KB) is less than the reserve, keeps a
/// smaller block and warns "Running very low on memory!", otherwise drops
/// the reserve with "Out of memory!". True when a block is held afterwards.
bool ReleaseMemoryReserve(std::uint32_t size);

}  // namespace npoveq::shell
