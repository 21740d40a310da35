// Subclass-index node records.
#include "CArxSubclass.h"

#include "ArxFileLayout.h"
#include "store/CArxFormat.h"

namespace npoveq::store {

int32_t CArxSubclass::GetFileLength(const CArxFormat* format) const {
  return CArxPersist::GetFileLength(format) + 2 + 4 * kMaxEntries;
}

void CArxSubclass::ReadObject(CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  int16_t count = stream.ReadShort(ArxTag("NNcn"));
  ArxCheckRead(count >= 0 && count <= kMaxEntries);
  int32_t ids[kMaxEntries] = {};
  for (int16_t i = 0; i < kMaxEntries; ++i) {
    int32_t id = stream.ReadLong(ArxTag("clid"));
    if (i >= count) continue;
    ArxCheckClassID(id);
    ids[i] = id;
  }
  count_ = count;
  for (int16_t i = 0; i < kMaxEntries; ++i) ids_[i] = ids[i];
}

void CArxSubclass::WriteObject(CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  stream.WriteShort(count_, ArxTag("NNcn"));
  for (int16_t i = 0; i < kMaxEntries; ++i) stream.WriteLong(i < count_ ? ids_[i] : 0, ArxTag("clid"));
}

bool CArxSubclass::Append(int32_t classID) {
  if (count_ >= kMaxEntries) return false;
  ids_[count_++] = classID;
  SetDirty(kArxChanged);
  return true;
}

}  // namespace npoveq::store
