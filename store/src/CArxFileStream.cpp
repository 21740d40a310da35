// The store's file stream and its file access holder.
#include "store/CArxFileStream.h"

#include "CArxPagePool.h"
#include "store/ArxFailure.h"
#include "store/ArxFileObject.h"

namespace npoveq::store {

void CArxFileAccess::ReadTypeCode(CArxStream& stream) { typeCode_ = stream.ReadLong(ArxTag("type")); }
void CArxFileAccess::WriteTypeCode(CArxStream& stream) { stream.WriteLong(typeCode_, ArxTag("type")); }

CArxFileStream* CArxFileAccess::NewFileStream(CArxDatabase* database) {
  auto* stream = new CArxFileStream(database);
  stream->SetFile(file_);
  return stream;
}

CArxFileStream::CArxFileStream(CArxDatabase* database) { SetDatabase(database); }

void CArxFileStream::Close() {
  if (!open_) return;
  open_ = 0;
  lastFilePosition_ = -1;
  // Every commit ends with a flush, so nothing of value is pending here; the
  // pages only go back to the pool.
  DropPages();
}

int32_t CArxFileStream::GetKind() { return ArxTag("file"); }

void CArxFileStream::SetLength(int32_t length, bool resizeFile) {
  length_ = length;
  if (resizeFile && FileObject() && !FileObject()->Extend(length)) {
    ArxFail(kArxFileFailed, kArxWriteFailedMessage);
  }
}

void CArxFileStream::SetFileTypeCode(int32_t code) { GetFileAccess()->SetTypeCode(code); }

bool CArxFileStream::HasFile() { return FileObject() != nullptr; }

int32_t CArxFileStream::GetFileLength() {
  if (!open_ || !FileObject()) return 256;
  return FileObject()->GetSize();
}

const char* CArxFileStream::GetName() const { return access_ ? name_ : nullptr; }

char* CArxFileStream::GetFileSpec(char* spec) {
  if (!access_ && spec) spec[0] = 0;
  return spec;
}

void CArxFileStream::Open(int32_t accessBits) {
  readOnly_ = (accessBits & 2) == 0;
  lastFilePosition_ = 0;
  open_ = 1;
  length_ = FileObject() ? FileObject()->GetSize() : 0;
}

CArxFileAccess* CArxFileStream::GetFileAccess() {
  // The database answers 0 for the type code of a new holder.
  if (!access_) access_ = new CArxFileAccess(0);
  return access_;
}

void CArxFileStream::SetFile(ArxFileObject* file) {
  // Unbinding needs no holder: owners unbind in their destructors, where
  // making one could only fail.
  if (!file && !access_) return;
  GetFileAccess()->SetFileObject(file);
}

ArxFileObject* CArxFileStream::FileObject() const { return access_ ? access_->GetFileObject() : nullptr; }

int32_t CArxFileStream::ReadRaw(void* buffer, int32_t count) {
  if (count < 0) count = 0;
  if (position_ < 0) ArxFail(kArxFileFailed, kArxReadFailedMessage);
  int32_t left = position_ < length_ ? length_ - position_ : 0;
  if (count > left) count = left;
  ArxFileObject* file = FileObject();
  int32_t read = file ? file->ReadAt(position_, buffer, count) : -1;
  if (read < 0) ArxFail(kArxFileFailed, kArxReadFailedMessage);
  lastFilePosition_ = position_ + read;
  return read;
}

void CArxFileStream::WriteRaw(const void* buffer, int32_t count) {
  const CArxPage* page = WritePage();
  int32_t at = page && buffer == page->data ? page->baseMark : position_;
  ArxFileObject* file = FileObject();
  if (at < 0 || !file || file->WriteAt(at, buffer, count) != count) {
    ArxFail(kArxFileFailed, kArxWriteFailedMessage);
  }
  lastFilePosition_ = at + count;
  ReleaseWritePage();
}

}  // namespace npoveq::store
