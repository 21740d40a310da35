// What the database and its search planner share about a class's index
// definitions.
#pragma once

#include <cstdint>

#include "CArxClass.h"

namespace npoveq::store {

inline bool IsKeyIndex(int32_t keyID) { return keyID == kArxLongIndexClass || keyID == kArxStringIndexClass; }

// Number of the entry's definition with the key, -1 when none.
inline int16_t FindIndexDef(const CArxClassEntry& entry, int32_t keyID, int32_t keyType) {
  for (int16_t d = 0; d < entry.indexCount; ++d) {
    if (entry.indexes[d].keyID == keyID && entry.indexes[d].keyType == keyType) return d;
  }
  return -1;
}

}  // namespace npoveq::store
