// Blobs (class id 2): a persistent object whose only field is a purgeable
// data block with its own extent. The model keeps pictures, texts and packed
// buffers in blobs.
#pragma once

#include <cstdint>

#include "store/CArxHandle.h"
#include "store/CArxPersist.h"

namespace npoveq::store {

class CArxBlob : public CArxPersist {
 public:
  CArxBlob();
  /// Factory for the blob's metaclass (registered by the application).
  static CArxPersist* Create();

  int32_t GetClassID() const override { return kArxBlobClass; }
  /// 14 with the version long, else 10.
  int32_t GetFileLength(const CArxFormat* format) const override;
  bool Commit(CArxStream& stream, bool force, bool relocate, bool children) override;
  /// The persistent header, then the data mark and length; a data block
  /// outside the file fails with -1 "File read failed!".
  void ReadObject(CArxStream& stream, int32_t tag) override;
  /// The persistent header, then the mark and length (and the data at its
  /// mark when dirty).
  void WriteObject(CArxStream& stream, int32_t tag) override;
  void AddToDatabase(ArxStoreSpace* database) override;
  /// Loads the data, gives its extent back (the data stays in memory and
  /// readable), then removes the record. A failure to load leaves the blob
  /// stored as it was.
  void RemoveFromFile() override;
  /// The handle forgets data it has not written (read again from its mark
  /// with the record), then the persistent part decides.
  bool ReleaseIfUnused() override;
  /// A stored blob keeps its data extent while it is put in its indexes
  /// under the new id.
  void SetID(int32_t id) override;
  void CopyFrom(CArxPersist& other) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  CArxHandle& GetHandle() { return handle_; }

 private:
  CArxHandle handle_;
};

}  // namespace npoveq::store
