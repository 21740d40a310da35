// The register of system blocks the heap kit holds, so that all of them can
// be given back at process end.
//
// A chain of pages from SystemAlloc, each 257 pointer-sized slots, zeroed
// when made: slots 0 to 255 hold block addresses (0 = free), slot 256 links
// the next page (0 = last). The first page is made on the first
// registration. Registration takes the first free slot from the first page
// on; removal clears the slot that holds the block.
#pragma once

#include <cstddef>

namespace npoveq::shell {

class SystemBlockRegister {
 public:
  static constexpr std::size_t kSlotsPerPage = 256;

  /// Records a block; false when a new page was needed and could not be had.
  bool Add(void* block);
  /// Forgets a block; false when it was not registered.
  bool Remove(void* block);
  /// Frees every registered block with SystemFree, then every page.
  void FreeAll();
  std::size_t Count() const;
  std::size_t PageCount() const;

 private:
  void** firstPage = nullptr;
};

/// The process's register.
SystemBlockRegister& TheSystemBlockRegister();

}  // namespace npoveq::shell
