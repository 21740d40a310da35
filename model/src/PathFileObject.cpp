// A store file object over a file at a path.
#include "PathFileObject.h"

#include "win32/Windows.h"

namespace npoveq::model {

bool PathFileObject::OpenWith(bool writable, DWORD disposition) {
  Close();
  DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
  // A reader lets a writer keep the file open; a writer lets others read.
  DWORD share = writable ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle =
      CreateFileW(path_.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = handle;
  writable_ = writable;
  return true;
}

bool PathFileObject::Open(bool writable) {
  if (IsOpen() && (writable_ || !writable)) return true;
  return OpenWith(writable, OPEN_EXISTING);
}

bool PathFileObject::Create() { return OpenWith(true, CREATE_ALWAYS); }

void PathFileObject::Close() {
  if (!IsOpen()) return;
  CloseHandle(handle_);
  handle_ = nullptr;
  writable_ = false;
}

bool PathFileObject::IsOpen() const { return handle_ != nullptr; }

bool PathFileObject::Seek(int32_t offset) {
  if (offset < 0 || (!IsOpen() && !Open(false))) return false;
  return SetFilePointer(handle_, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

int32_t PathFileObject::WriteAt(int32_t offset, const void* bytes, int32_t count) {
  if (count < 0 || !Seek(offset) || !writable_) return -1;
  DWORD written = 0;
  if (count > 0 && !WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr)) return -1;
  return static_cast<int32_t>(written);
}

int32_t PathFileObject::ReadAt(int32_t offset, void* bytes, int32_t count) {
  if (count < 0 || !Seek(offset)) return -1;
  DWORD read = 0;
  if (count > 0 && !ReadFile(handle_, bytes, static_cast<DWORD>(count), &read, nullptr)) return -1;
  return static_cast<int32_t>(read);
}

int32_t PathFileObject::GetSize() {
  if (!IsOpen() && !Open(false)) return -1;
  DWORD high = 0;
  DWORD size = GetFileSize(handle_, &high);
  // A store file is addressed with 32-bit marks: a larger one has no size
  // the store could use.
  if (size == INVALID_FILE_SIZE || high != 0 || size > 0x7FFFFFFF) return -1;
  return static_cast<int32_t>(size);
}

bool PathFileObject::Extend(int32_t size) {
  if (size < 0 || !writable_ || !IsOpen()) return false;
  int32_t current = GetSize();
  // Only ever grows: a file whose size is unknown is never cut.
  if (current < 0) return false;
  if (current >= size) return true;
  return Seek(size) && SetEndOfFile(handle_) != FALSE;
}

}  // namespace npoveq::model
