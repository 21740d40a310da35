// Memory streams and file objects.
#include "toolkit/Streams.h"

#include "win32/LayerConfig.h"
#include "win32/WinBase.h"

#include <algorithm>
#include <cstring>

namespace npoveq::toolkit {

// Reads from the current position to the end. Returns nullopt when more than limit bytes remain or
// the read falls short. A position at or past the end yields an empty vector.
std::optional<std::vector<std::uint8_t>> Stream::ReadRest(std::size_t limit) {
  std::uint64_t size = Size();
  std::uint64_t pos = Position();
  std::uint64_t left = size > pos ? size - pos : 0;
  if (left > limit) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
  // ReadExact is skipped for nothing to read, so an empty rest never counts as a failed read.
  if (!bytes.empty() && !ReadExact(bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

// Returns nullopt only when the stream is already at its end. Accepts "\n", "\r" and "\r\n" as
// line ends, none of them kept in the result. A line reaching maxLength is returned without its
// end; the following bytes start the next call.
std::optional<std::string> Stream::ReadLine(std::size_t maxLength) {
  std::string line;
  char c = 0;
  if (Read(&c, 1) != 1) {
    return std::nullopt;
  }
  while (true) {
    if (c == '\n') {
      return line;
    }
    if (c == '\r') {
      // A lone "\r": the byte after it is read, and put back by seeking if it is not "\n", so it
      // begins the next line.
      std::uint64_t at = Position();
      char next = 0;
      if (Read(&next, 1) == 1 && next != '\n') {
        Seek(at);
      }
      return line;
    }
    line += c;
    if (line.size() >= maxLength || Read(&c, 1) != 1) {
      return line;
    }
  }
}

// The bytes are copied into the stream's own vector; the caller's buffer need not outlive the
// stream.
MemoryStream::MemoryStream(const void* data, std::size_t size)
    : bytes_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {}

// Clamped to the bytes left, returning 0 at the end. pos_ never exceeds the size because Seek
// refuses positions beyond it.
std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  std::size_t n = std::min(count, bytes_.size() - pos_);
  if (n) {
    std::memcpy(buffer, bytes_.data() + pos_, n);
  }
  pos_ += n;
  return n;
}

// Seeking to exactly the size is allowed and places the stream at its end.
bool MemoryStream::Seek(std::uint64_t pos) {
  if (pos > bytes_.size()) {
    return false;
  }
  pos_ = static_cast<std::size_t>(pos);
  return true;
}

// Overwrites from the position and grows the vector when writing past its end; it never shrinks.
void MemoryStream::Write(const void* data, std::size_t count) {
  if (pos_ + count > bytes_.size()) {
    bytes_.resize(pos_ + count);
  }
  if (count) {
    std::memcpy(bytes_.data() + pos_, data, count);
  }
  pos_ += count;
}

FileObject::FileObject(std::string path) : path_(std::move(path)) {}

FileObject::~FileObject() { Close(); }

// Any open handle is closed first. Writing creates or truncates the file with read and write
// access and no sharing. Reading requires the file to exist and lets others read it meanwhile.
bool FileObject::Open(bool write) {
  Close();
  std::u16string name = win32::FromUtf8(path_);
  HANDLE h = CreateFileW(name.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                         write ? 0 : FILE_SHARE_READ, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  handle_ = h;
  pos_ = 0;
  return true;
}

bool FileObject::OpenRead() { return Open(false); }
bool FileObject::OpenWrite() { return Open(true); }

// A null handle_ means closed. A failed CreateFileW result (INVALID_HANDLE_VALUE) is never stored,
// so the null check is enough.
void FileObject::Close() {
  if (handle_) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  pos_ = 0;
}

// ReadFile takes a DWORD count, so large reads go in chunks of at most 1 GiB. The loop stops at
// the end of the file (0 bytes read) or on error and returns what was read so far.
std::size_t FileObject::Read(void* buffer, std::size_t count) {
  if (!handle_) {
    return 0;
  }
  std::size_t total = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (total < count) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_, out + total, chunk, &got, nullptr) || got == 0) {
      break;
    }
    total += got;
  }
  pos_ += total;
  return total;
}

// One WriteFile call. Returns false unless all count bytes were written; pos_ advances only on
// success.
bool FileObject::Write(const void* data, std::size_t count) {
  if (!handle_) {
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(handle_, data, static_cast<DWORD>(count), &written, nullptr) || written != count) {
    return false;
  }
  pos_ += written;
  return true;
}

// SetFilePointer gets only a signed 32-bit offset with no high part, so positions above 0x7FFFFFFF
// are refused, as are positions past the end.
bool FileObject::Seek(std::uint64_t pos) {
  if (!handle_ || pos > Size() || pos > 0x7FFFFFFF) {
    return false;
  }
  if (SetFilePointer(handle_, static_cast<LONG>(pos), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return false;
  }
  pos_ = pos;
  return true;
}

// Joins the high and low halves of the size; 0 when the file is closed or GetFileSize fails.
std::uint64_t FileObject::Size() const {
  if (!handle_) {
    return 0;
  }
  DWORD high = 0;
  DWORD low = GetFileSize(handle_, &high);
  if (low == INVALID_FILE_SIZE) {
    return 0;
  }
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// A directory of that name does not count as an existing file.
bool FileObject::Exists(const std::string& path) {
  std::u16string name = win32::FromUtf8(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileObject::Delete(const std::string& path) {
  std::u16string name = win32::FromUtf8(path);
  return DeleteFileW(name.c_str()) != 0;
}

// FALSE lets CopyFileW overwrite an existing target.
bool FileObject::Copy(const std::string& from, const std::string& to) {
  std::u16string a = win32::FromUtf8(from);
  std::u16string b = win32::FromUtf8(to);
  return CopyFileW(a.c_str(), b.c_str(), FALSE) != 0;
}

}  // namespace npoveq::toolkit
