// The node base of every store index: a persistent object holding up to 32
// entries whose meaning the leaf class gives. Selects read the fields of an
// entry through it.
#pragma once

#include <cstdint>

#include "store/CArxPersist.h"

namespace npoveq::store {

class CArxIndex : public CArxPersist {
 public:
  static constexpr int16_t kCapacity = 32;

  CArxIndex();

  /// Reads a field of the entry's object (loaded through GetEntry) into
  /// value; false when there is no object or the tag is unknown.
  virtual bool GetEntryField(int16_t position, int32_t tag, int32_t type, void* value,
                             int32_t capacity = kArxTextSize);
  /// The object of the entry, or null (borrowed).
  virtual CArxPersist* GetEntry(int16_t position) { return nullptr; }
  virtual int16_t GetCapacity() const { return kCapacity; }

  int16_t GetCount() const { return count_; }

 protected:
  uint8_t hint_ = 0;
  uint8_t count_ = 0;
};

}  // namespace npoveq::store
