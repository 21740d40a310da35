// The free list (class id 5): the free extents of the store file, sorted by
// mark, never touching (neighbours are merged), and the file's space
// operations built on it.
//
// Free-list node record. Big-endian, after the persistent header:
//
//   OFFSET  SIZE  FIELD
//        6     2  entry count, 0 to 32
//        8   256  32 slots of mark (4) and length (4); slots past the count
//                 are written as zeros and ignored on reading. A mark in use
//                 is 8-aligned, past the header and inside the file; a length
//                 is a positive multiple of 8 that ends inside the file.
//
// The record is 264 bytes (260 without the version long).
// Tested in CArxFreeListTest.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class CArxFreeList : public CArxIndex {
 public:
  struct Extent {
    int32_t mark;
    int32_t length;
    friend bool operator==(const Extent&, const Extent&) = default;
  };

  CArxFreeList() = default;
  static CArxPersist* Create() { return new CArxFreeList(); }

  int32_t GetClassID() const override { return kArxFreeListClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  int16_t GetEntrySize() const override { return static_cast<int16_t>(sizeof(Extent)); }
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;

  Extent GetExtent(int16_t position);
  void SetExtent(int16_t position, const Extent& extent);
};

/// A length rounded up to a multiple of 8 (sign bit cleared).
constexpr int32_t ArxRoundSpace(int32_t length) { return (length + 7) & 0x7FFFFFF8; }

/// New space for the length: reused (first fit) unless the database's
/// no-reuse count is above 0, else at the end of the file. 0 for a length of
/// 0 or less.
int32_t ArxAllocateSpace(ArxStoreSpace& database, int32_t length);
/// Reused space for the length, first fit in mark order, lying before the
/// limit when one is given; 0 when none (or while the free list is busy).
int32_t ArxFindSpace(ArxStoreSpace& database, int32_t length, int32_t below);
/// Gives an extent back: merged with touching free extents, or cut from the
/// end of the file when it reaches it; deferred while the free list is busy.
void ArxFreeSpace(ArxStoreSpace& database, int32_t mark, int32_t length);
/// The first free extent's mark, or the file length without one.
int32_t ArxLowestFreeMark(ArxStoreSpace& database);

}  // namespace npoveq::store
