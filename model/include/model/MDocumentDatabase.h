// The store database of a document file. It reads and writes either a file
// object handed over by the plug-in (the instance's data buffer with the
// downloaded test) or the file at a path, which it opens itself through the
// Win32 layer.
#pragma once

#include <cstdint>
#include <memory>

#include "base/PathString.h"
#include "store/CArxDatabase.h"

namespace npoveq::store {
class ArxFileObject;
}

namespace npoveq::model {

class MDocumentFile;
class PathFileObject;

class MDocumentDatabase : public store::CArxDatabase {
 public:
  MDocumentDatabase();
  /// Closes the database when it is open (a failure while closing leaves
  /// the file as the last commit left it).
  ~MDocumentDatabase() override;

  /// The document file that owns the database, or null.
  MDocumentFile* GetDocumentFile() const { return documentFile_; }
  void SetDocumentFile(MDocumentFile* file) { documentFile_ = file; }

  /// Binds the database to a file object (borrowed: the plug-in's data
  /// buffer outlives the database), in place of any path. False on an open
  /// database, which keeps its file until it closes.
  bool SetStreamParameter(store::ArxFileObject* file);
  /// Binds the database to the file at the path (opened when the database
  /// opens). False, leaving the binding as it was, on an open database, for
  /// an empty path, or for one longer than 255 characters: a path cut short
  /// would name another file.
  bool SetFilePath(const shell::PathString& path);
  /// The bound path; empty for a file object or none.
  const shell::PathString& GetFilePath() const { return path_; }

  /// Opens the path's file (for writing when the access bits ask) when the
  /// database is bound to a path, then opens the store, taking an empty
  /// file as a new store. Store failures pass on; a file that cannot be
  /// opened fails with -1 "File read failed!".
  void OpenFile(int32_t accessBits);
  /// Makes the path's file new and empty; the next open starts a new store.
  /// False when there is no path or the file cannot be made.
  bool CreateNewFile();
  /// Closes the file stream (and the path's file) while the database keeps
  /// its objects; ReopenStream opens both again.
  void CloseStream();
  /// False when the file cannot be opened again.
  bool ReopenStream(bool writable);

 private:
  void BindFile(store::ArxFileObject* file);

  MDocumentFile* documentFile_ = nullptr;
  shell::PathString path_;
  std::unique_ptr<PathFileObject> pathFile_;
  // The file object the stream reads: the path's or the plug-in's. Kept to
  // bind it again after a close, which lets go of the stream.
  store::ArxFileObject* file_ = nullptr;
};

}  // namespace npoveq::model
