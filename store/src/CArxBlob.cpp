// Blob records.
//
// Blob record. Big-endian, after the persistent header.
//
//   OFFSET  SIZE  FIELD
//        0   2/6  persistent header
//        6     4  data mark: an 8-aligned offset past the header, 0 when the
//                 blob has no stored data
//       10     4  data length; the block lies inside the file; 0 with mark 0
//
// The record is 14 bytes (10 without the version long). The data block holds
// exactly the length in an extent rounded up to 8.
// Example: C0 00 00 00 00 01 00 00 01 10 00 00 00 05 is a blob whose 5 bytes
// lie at offset 272. Tested in StoreRecordTest.
#include "store/CArxBlob.h"

#include "ArxFileLayout.h"
#include "store/ArxFailure.h"

namespace npoveq::store {

CArxBlob::CArxBlob() : handle_(this) {}

CArxPersist* CArxBlob::Create() { return new CArxBlob(); }

int32_t CArxBlob::GetFileLength(const CArxFormat* format) const {
  return CArxPersist::GetFileLength(format) + CArxHandle::GetFileLength();
}

bool CArxBlob::Commit(CArxStream& stream, bool force, bool relocate, bool children) {
  bool dataMoved = handle_.Commit(stream, force, relocate);
  bool moved = CArxPersist::Commit(stream, force || dataMoved, relocate, children);
  return dataMoved || moved;
}

void CArxBlob::ReadObject(CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  handle_.Read(stream);
  int32_t mark = handle_.GetMark();
  ArxCheckMark(stream, mark);
  ArxCheckRead(mark == 0 || handle_.GetSize() <= stream.GetLength() - mark);
}

void CArxBlob::WriteObject(CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  handle_.Write(stream);
}

void CArxBlob::AddToDatabase(ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  handle_.AllocateSpace();
}

void CArxBlob::RemoveFromFile() {
  // Read while the extent is still the blob's: once it is free space the
  // next allocation may overwrite it.
  handle_.GetData();
  handle_.FreeSpace();
  CArxPersist::RemoveFromFile();
}

bool CArxBlob::ReleaseIfUnused() {
  // Data of the same size keeps its extent, so reading the record again
  // would not drop it: the handle lets go first.
  handle_.Forget();
  return CArxPersist::ReleaseIfUnused();
}

void CArxBlob::SetID(int32_t id) {
  if (GetMark() == 0 || !GetDatabase()) {
    CArxPersist::SetID(id);
    return;
  }
  struct Lock {
    CArxHandle& handle;
    bool was;
    ~Lock() { handle.SetLocked(was); }
  } lock{handle_, handle_.SetLocked(true)};
  CArxPersist::SetID(id);
}

void CArxBlob::CopyFrom(CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  if (other.GetClassID() == 2 && &other != this) handle_.CopyFrom(static_cast<CArxBlob&>(other).handle_);
}

bool CArxBlob::CanPurge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  handle_.PurgeData(amount);
  return CArxPersist::CanPurge(request);
}

bool CArxBlob::Purge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  handle_.PurgeData(amount);
  if (request && amount == 0) *request = 0;
  return CArxPersist::Purge(request);
}

}  // namespace npoveq::store
