// Subclass-index nodes (class id 4): the ids of a class's direct subclasses.
//
// Subclass node record. Big-endian, after the persistent header.
//
//   OFFSET  SIZE  FIELD
//        0   2/6  persistent header
//        6     2  entry count, 0 to 8
//        8    32  8 longs: subclass ids in the order they were added, each
//                 -35 to 100 and not 0; longs past the count are written as
//                 zeros and ignored on reading
//
// The record is 40 bytes (36 without the version long).
// Example: a leaf root (node kind 1) with subclass 12 is
// D0 00 00 00 00 01 00 01 00 00 00 0C
// followed by 28 zero bytes. Tested in StoreRecordTest.
#pragma once

#include <cstdint>

#include "store/CArxIndex.h"

namespace npoveq::store {

class CArxSubclass : public CArxIndex {
 public:
  static constexpr int16_t kMaxEntries = 8;

  static CArxPersist* Create() { return new CArxSubclass(); }
  int32_t GetClassID() const override { return kArxSubclassNodeClass; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  int16_t GetCapacity() const override { return kMaxEntries; }
  int16_t GetEntrySize() const override { return 4; }
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;

  int32_t GetSubclass(int16_t index) { return LoadEntry<int32_t>(index); }
  /// Appends an id after the last entry of the last node; the new root when
  /// the root split.
  CArxIndex* Append(int32_t classID);
};

}  // namespace npoveq::store
