// Subclass-index node records.
#include "CArxSubclass.h"

#include "ArxFileLayout.h"
#include "store/CArxFormat.h"

namespace npoveq::store {

int32_t CArxSubclass::GetFileLength(const CArxFormat* format) const {
  // All eight id slots are counted whatever the entry count, 4 bytes each.
  return CArxIndex::GetFileLength(format) + 4 * kMaxEntries;
}

void CArxSubclass::ReadObject(CArxStream& stream, int32_t tag) {
  CArxIndex::ReadObject(stream, tag);
  int32_t ids[kMaxEntries] = {};
  // All eight longs are read so the stream ends past the record. Ids past the count are dropped
  // unchecked. Every id within the count is checked before any is stored, so a bad id leaves the
  // entries unchanged.
  for (int16_t i = 0; i < kMaxEntries; ++i) {
    int32_t id = stream.ReadLong(ArxTag("clid"));
    if (i >= count_) continue;
    ArxCheckClassID(id);
    ids[i] = id;
  }
  for (int16_t i = 0; i < kMaxEntries; ++i) StoreEntry(i, ids[i]);
}

void CArxSubclass::WriteObject(CArxStream& stream, int32_t tag) {
  CArxIndex::WriteObject(stream, tag);
  // Slots past the count are written as zeros, which ReadObject ignores.
  for (int16_t i = 0; i < kMaxEntries; ++i) stream.WriteLong(i < count_ ? GetSubclass(i) : 0, ArxTag("clid"));
}

// Inserts after the last entry of the last leaf and returns Insert's result.
CArxIndex* CArxSubclass::Append(int32_t classID) {
  CArxIndex* last = GetTreeRoot()->LastLeaf();
  return last->Insert(last->GetCount(), &classID);
}

}  // namespace npoveq::store
