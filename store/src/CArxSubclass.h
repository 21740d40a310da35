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
// Example: a node with subclass 12 is C0 00 00 00 00 01 00 01 00 00 00 0C
// followed by 28 zero bytes. Tested in StoreRecordTest.
#pragma once

#include <cstdint>

#include "store/CArxPersist.h"

namespace npoveq::store {

class CArxSubclass : public CArxPersist {
 public:
  static constexpr int16_t kMaxEntries = 8;

  int32_t GetClassID() const override { return 4; }
  int32_t GetFileLength(const CArxFormat* format) const override;
  void ReadObject(CArxStream& stream, int32_t tag) override;
  void WriteObject(CArxStream& stream, int32_t tag) override;

  int16_t GetCount() const { return count_; }
  int32_t GetSubclass(int16_t index) const { return ids_[index]; }
  /// Appends an id; false when the node is full.
  bool Append(int32_t classID);

 private:
  int16_t count_ = 0;
  int32_t ids_[kMaxEntries] = {};
};

}  // namespace npoveq::store
