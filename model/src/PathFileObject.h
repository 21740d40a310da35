// The file object under a document database bound to a path: the store
// reads and writes the file at that path through the Win32 layer.
//
// The file is opened on demand, for reading unless the database asked for
// writing; Close lets go of it while the database's stream is closed.
#pragma once

#include <cstdint>
#include <string>

#include "store/ArxFileObject.h"
#include "win32/WinTypes.h"

namespace npoveq::model {

class PathFileObject : public store::ArxFileObject {
 public:
  explicit PathFileObject(std::u16string path) : path_(std::move(path)) {}
  ~PathFileObject() override { Close(); }
  PathFileObject(const PathFileObject&) = delete;
  PathFileObject& operator=(const PathFileObject&) = delete;

  /// Opens the existing file, for writing too when asked (a file open for
  /// reading only is opened again); false when it cannot be.
  bool Open(bool writable);
  /// Makes the file new and empty (created when missing) and opens it for
  /// writing; false when it cannot be.
  bool Create();
  void Close();
  bool IsOpen() const;

  int32_t WriteAt(int32_t offset, const void* bytes, int32_t count) override;
  int32_t ReadAt(int32_t offset, void* bytes, int32_t count) override;
  /// -1 when the file cannot be opened or is too large for a store.
  int32_t GetSize() override;
  bool Extend(int32_t size) override;

 private:
  bool OpenWith(bool writable, DWORD disposition);
  bool Seek(int32_t offset);

  std::u16string path_;
  HANDLE handle_ = nullptr;
  bool writable_ = false;
};

}  // namespace npoveq::model
