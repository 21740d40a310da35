// The document database and its file.
#include "model/MDocumentDatabase.h"

#include "PathFileObject.h"
#include "store/ArxFailure.h"
#include "store/CArxFileStream.h"

namespace npoveq::model {
namespace {

// The longest path the database takes, in characters.
constexpr int32_t kLongestPath = 255;

}  // namespace

MDocumentDatabase::MDocumentDatabase() = default;

MDocumentDatabase::~MDocumentDatabase() {
  if (IsOpen()) (void)store::ArxCatch([&] { Close(); });
  // The path's file object goes before the base: the stream must not keep
  // it.
  if (store::CArxFileStream* stream = GetFileStream()) stream->SetFile(nullptr);
}

void MDocumentDatabase::BindFile(store::ArxFileObject* file) {
  file_ = file;
  SetFile(file);
}

bool MDocumentDatabase::SetStreamParameter(store::ArxFileObject* file) {
  // An open database reads its file until it closes.
  if (IsOpen()) return false;
  path_ = shell::PathString();
  BindFile(file);
  pathFile_.reset();
  return true;
}

bool MDocumentDatabase::SetFilePath(const shell::PathString& path) {
  if (IsOpen() || path.IsEmpty() || path.Length() > kLongestPath) return false;
  auto file = std::make_unique<PathFileObject>(std::u16string(path.Chars(), path.Length()));
  BindFile(file.get());
  pathFile_ = std::move(file);
  path_ = path;
  return true;
}

void MDocumentDatabase::OpenFile(int32_t accessBits) {
  if (pathFile_ && !pathFile_->Open((accessBits & store::kArxWriteAccess) != 0)) {
    store::ArxFail(store::kArxFileFailed, store::kArxReadFailedMessage);
  }
  // Closing lets go of the stream: bind the file again.
  if (!GetFileStream() && file_) SetFile(file_);
  Open(accessBits, /*create=*/true);
}

bool MDocumentDatabase::CreateNewFile() {
  if (!pathFile_ || !pathFile_->Create()) return false;
  if (!GetFileStream()) SetFile(file_);
  Create();
  return true;
}

void MDocumentDatabase::CloseStream() {
  if (store::CArxFileStream* stream = GetFileStream()) stream->Close();
  if (pathFile_) pathFile_->Close();
}

bool MDocumentDatabase::ReopenStream(bool writable) {
  store::CArxFileStream* stream = GetFileStream();
  if (!stream) return false;
  if (pathFile_ && !pathFile_->Open(writable)) return false;
  stream->Open(writable ? store::kArxReadAccess | store::kArxWriteAccess : store::kArxReadAccess);
  return true;
}

}  // namespace npoveq::model
