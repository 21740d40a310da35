// The store's file stream over a file object, and the holder of that file
// object.
#pragma once

#include <cstdint>

#include "store/CArxBufferedStream.h"

namespace npoveq::store {

class ArxFileObject;
class CArxFileStream;

/// Holds a stream's file type code and its file object (borrowed: the
/// instance's data buffer outlives the stream).
class CArxFileAccess {
 public:
  explicit CArxFileAccess(int32_t typeCode = 0) : typeCode_(typeCode) {}
  virtual ~CArxFileAccess() = default;
  CArxFileAccess(const CArxFileAccess&) = delete;
  CArxFileAccess& operator=(const CArxFileAccess&) = delete;

  /// Bytes of the holder's own record: its type code.
  virtual int32_t GetRecordSize() const { return 4; }
  virtual void ReadTypeCode(CArxStream& stream);
  virtual void WriteTypeCode(CArxStream& stream);
  virtual int32_t ZeroQuery() const { return 0; }
  /// The holder has no name: an empty text.
  virtual const char* GetName() const { return ""; }
  virtual bool HasFileObject() const { return file_ != nullptr; }
  virtual int32_t PassThrough(int32_t value) { return value; }
  /// A new file stream over the same file object for a database; the caller
  /// owns it.
  virtual CArxFileStream* NewFileStream(CArxDatabase* database);

  int32_t GetTypeCode() const { return typeCode_; }
  void SetTypeCode(int32_t code) { typeCode_ = code; }
  ArxFileObject* GetFileObject() const { return file_; }
  void SetFileObject(ArxFileObject* file) { file_ = file; }

 private:
  int32_t typeCode_;
  ArxFileObject* file_ = nullptr;
};

/// The only concrete store stream: a database's stream over a file object.
class CArxFileStream : public CArxBufferedStream {
 public:
  explicit CArxFileStream(CArxDatabase* database = nullptr);

  /// Clears the open flag and the last file position; pending page bytes are
  /// not written (every commit ends with a flush) and the pages go back.
  void Close() override;
  int32_t GetUserValue() override { return 0; }
  int32_t GetKind() override;
  int32_t GetFileTypeCode() override { return 0; }
  bool IsOpen() override { return open_ != 0; }
  void SetUserValue(int32_t value) override {}
  /// Sets the length; with resizeFile also extends the file object to it.
  void SetLength(int32_t length, bool resizeFile = false) override;
  void SetFileTypeCode(int32_t code) override;

  void CreateFile() override {}
  bool HasFile() override;
  int32_t GetFileLength() override;
  /// The name buffer (always empty).
  const char* GetName() const;
  const char* GetFileName() const { return ""; }
  /// The caller's buffer unchanged, emptied when there is no holder.
  char* GetFileSpec(char* spec);
  /// Read-only unless bit value 2 of the access bits is set; the length is
  /// the file object's size.
  void Open(int32_t accessBits);
  CArxFileAccess* GetFileAccess();
  CArxFileAccess* GetFileAccessAlt() { return GetFileAccess(); }
  int32_t ReadRaw(void* buffer, int32_t count) override;
  void WriteRaw(const void* buffer, int32_t count) override;

  /// Binds the file object (borrowed), creating the holder when needed.
  void SetFile(ArxFileObject* file);
  int32_t GetLastFilePosition() const { return lastFilePosition_; }

 private:
  ArxFileObject* FileObject() const;

  int32_t open_ = 0;
  char name_[256] = {};
  int32_t lastFilePosition_ = -1;
};

}  // namespace npoveq::store
