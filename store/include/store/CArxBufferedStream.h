// The store's buffered stream: big-endian encodings, pages from the shared
// two-page pool, read prefetch of whole records, write gathering, and lists.
#pragma once

#include <cstdint>

#include "store/CArxStream.h"

namespace npoveq::store {

class CArxFileAccess;
struct CArxPage;

class CArxBufferedStream : public CArxStream {
 public:
  /// Deepest list nesting; the list stack's first entry is never used.
  static constexpr int kListStackSize = 10;

  CArxBufferedStream();
  /// Gives back both pages and destroys the file access holder.
  ~CArxBufferedStream() override;

  void Close() override;
  /// Gives back the read page; writes the write page's bytes up to the
  /// furthest byte written at its base mark and gives it back.
  void Flush() override;
  int32_t GetUserValue() override { return userValue_; }
  int32_t GetFileTypeCode() override;
  bool IsDatabaseStream() override { return true; }
  void SetUserValue(int32_t value) override { userValue_ = value; }
  void SetMark(int32_t mark) override;
  void SetFileTypeCode(int32_t code) override;
  CArxDatabase* GetDatabase() override { return database_; }
  void SetDatabase(CArxDatabase* database) { database_ = database; }
  ArxStoreSpace* GetStoreSpace() override { return space_; }
  void SetStoreSpace(ArxStoreSpace* space) { space_ = space; }

  void EndListAlias(int32_t tag = kArxTagNull) override;
  void EndList(int32_t tag = kArxTagNull) override;
  int16_t GetListCount() override;
  bool HasListElements() override;
  int32_t GetListTag() override;
  int32_t PeekLong(int32_t tag = kArxTagNull) override;
  bool NextListElement(int32_t tag = kArxTagNull) override;
  void WriteSelectHeader(int32_t typeCode, const ArxSelectRecord& select, int32_t listTag) override;
  void BeginList(int32_t tag = kArxTagNull) override;
  void WriteCompoundHeader(int32_t tag) override;
  int16_t GetListDepth() const { return listDepth_; }

  void ReadFlagBytes(uint8_t* bytes, int32_t count, int32_t tag = kArxTagNull) override;
  bool ReadBoolean(int32_t tag = kArxTagNull) override;
  char ReadChar(int32_t tag = kArxTagNull) override;
  void ReadBytes(void* buffer, int32_t count, int32_t tag = kArxTagNull) override;
  double ReadDouble(int32_t tag = kArxTagNull) override;
  float ReadFloat(int32_t tag = kArxTagNull) override;
  std::unique_ptr<ArxSelectRecord> ReadSelect(int32_t listTag = kArxTagList) override;
  int32_t ReadLong(int32_t tag = kArxTagNull) override;
  double ReadExtended(int32_t tag = kArxTagNull) override;
  /// Prefetches the object's record (up to one page) with one file read.
  void BeginObjectRead(ArxStoredObject& object) override;
  int16_t ReadShort(int32_t tag = kArxTagNull) override;
  uint32_t ReadUnsignedLong(int32_t tag = kArxTagNull) override;
  uint16_t ReadUnsignedShort(int32_t tag = kArxTagNull) override;

  void WriteFlagBytes(const uint8_t* bytes, int32_t count, int32_t tag = kArxTagNull) override;
  void WriteBytes(const void* buffer, int32_t count, int32_t tag = kArxTagNull) override;
  void WriteDouble(const double* value, int32_t tag = kArxTagNull) override;
  void WriteFloat(const float* value, int32_t tag = kArxTagNull) override;
  void WriteLong(int32_t value, int32_t tag = kArxTagNull) override;
  void WriteExtended(const double* value, int32_t tag = kArxTagNull) override;
  void WriteSelectPair(ArxSelectRecord* first, ArxSelectRecord* second, int32_t tag = kArxTagNull) override;
  void WriteShort(int16_t value, int32_t tag = kArxTagNull) override;
  void WriteUnsignedLong(uint32_t value, int32_t tag = kArxTagNull) override;
  void WriteUnsignedShort(uint16_t value, int32_t tag = kArxTagNull) override;

  // File level, given by the file stream.
  virtual void CreateFile() = 0;
  virtual bool HasFile() = 0;
  virtual int32_t GetFileLength() = 0;
  virtual bool IsReadOnly() { return readOnly_; }
  /// Reads up to count bytes at the position without moving it, shortened to
  /// what lies before the length; the count read. Fails with -1 "File read
  /// failed!" when the file object fails.
  virtual int32_t ReadRaw(void* buffer, int32_t count) = 0;
  /// Writes at the write page's base mark when the buffer is that page's
  /// data, otherwise at the position, without moving it; then gives back the
  /// write page. Fails with -1 "File write failed!".
  virtual void WriteRaw(const void* buffer, int32_t count) = 0;

  /// Whether the stream holds a page of each kind (for tests and dumps).
  bool HasReadPage() const { return readPage_ != nullptr; }
  bool HasWritePage() const { return writePage_ != nullptr; }

 protected:
  void ReleaseWritePage();
  /// Gives both pages back without writing anything.
  void DropPages();
  const CArxPage* WritePage() const { return writePage_; }

  bool readOnly_ = false;
  CArxFileAccess* access_ = nullptr;

 private:
  struct ListEntry {
    int16_t count = 0;
    int32_t startMark = 0;
    int16_t index = 0;
    int32_t tag = 0;
    bool writing = false;
  };

  void ReadExact(void* buffer, int32_t count);
  void ReleaseReadPage();
  CArxPage* TakeWritePage();
  template <class T>
  T ReadBigEndian();
  template <class T>
  void WriteBigEndian(T value);

  CArxPage* readPage_ = nullptr;
  CArxPage* writePage_ = nullptr;
  int32_t userValue_ = 0;
  int16_t listDepth_ = 0;
  ListEntry lists_[kListStackSize];
  CArxDatabase* database_ = nullptr;
  ArxStoreSpace* space_ = nullptr;
  // Lists read or write by the direction of the last transfer: a select
  // header is written before its list begins, and read before it is read.
  bool lastTransferWrite_ = false;
};

}  // namespace npoveq::store
