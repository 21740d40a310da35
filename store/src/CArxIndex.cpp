// The index node base.
#include "store/CArxIndex.h"

namespace npoveq::store {

CArxIndex::CArxIndex() { SetLocalState(1); }

bool CArxIndex::GetEntryField(int16_t position, int32_t tag, int32_t type, void* value, int32_t capacity) {
  if (position < 0 || position >= count_) return false;
  CArxPersist* object = GetEntry(position);
  return object && object->GetField(tag, type, value, capacity);
}

}  // namespace npoveq::store
