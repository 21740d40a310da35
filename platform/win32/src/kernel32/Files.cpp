// kernel32 files and directories over POSIX: file handles, the old file
// calls, attributes, copy, delete, rename, directory search and temporary
// names.
#include "win32/WinBase.h"

#include "common/HandleTable.h"
#include "common/LayerInternals.h"
#include "kernel32/ShareModes.h"
#include "win32/LayerConfig.h"
#include "win32/WinNls.h"
#include "win32/testing/LayerTesting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace npoveq::win32 {
namespace {

// Each open file handle owns exactly one FileObject. The FileObject is destroyed when it leaves
// Files(), either by CloseHandle or by CloseAllFiles. The destructor releases the share admission
// first, then closes the descriptor, then unlinks the file for FILE_FLAG_DELETE_ON_CLOSE.
struct FileObject {
  int fd = -1;
  std::string deleteOnClose;
  // 0 means no share was admitted. AdmitShare returns 0 when it refuses an open.
  std::uint64_t shareTicket = 0;
  ~FileObject() {
    ReleaseShare(shareTicket);
    if (fd >= 0) ::close(fd);
    if (!deleteOnClose.empty()) ::unlink(deleteOnClose.c_str());
  }
};

// Holds a copy of the matches as they were when FindFirstFileW ran. next is the index of the entry
// that the following FindNextFileW returns.
struct FindObject {
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

// Created on first use. The tag on the table lets CloseHandle tell a file handle from a search
// handle by its id alone.
HandleTable<FileObject>& Files() {
  static HandleTable<FileObject> table(HandleTag::File);
  return table;
}

HandleTable<FindObject>& Finds() {
  static HandleTable<FindObject> table(HandleTag::FindFile);
  return table;
}

// When a read or write hook is set here, ReadAll and WriteAll call it in place of the system call;
// the testing functions below replace these hooks.
testing::FileSystemCalls& Calls() {
  static testing::FileSystemCalls calls;
  return calls;
}

void FailWithErrno() { SetLastError(ErrorFromErrno(errno)); }

// Setting ERROR_INVALID_HANDLE here means every caller can simply return its failure value when
// the lookup misses.
FileObject* LookupFile(HANDLE handle) {
  FileObject* file = Files().Lookup(HandleToId(handle));
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

/// Reads until count bytes or the end of the file; a short read from the
/// system is continued, so only the end of the file makes the result short.
long ReadAll(int fd, void* buffer, std::size_t count) {
  // A signal interruption (EINTR) is retried, and a zero read ends the loop. Example: count 100
  // with reads that return 60 and then 0 gives 60. A count of 0 never calls read and returns 0.
  std::size_t done = 0;
  while (done < count) {
    auto read = Calls().read;
    long got = read ? read(fd, static_cast<char*>(buffer) + done, count - done)
                    : long(::read(fd, static_cast<char*>(buffer) + done, count - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += std::size_t(got);
  }
  return long(done);
}

/// Writes all bytes; -1 when the system reports an error (a full disk too).
long WriteAll(int fd, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    auto write = Calls().write;
    long put = write ? write(fd, static_cast<const char*>(buffer) + done, count - done)
                     : long(::write(fd, static_cast<const char*>(buffer) + done, count - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A write that makes no progress is reported as ENOSPC so the loop cannot spin forever.
    // FailWithErrno then turns it into ERROR_DISK_FULL.
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += std::size_t(put);
  }
  return long(done);
}

// Each byte is converted on its own through CP_ACP, so the result always has one WCHAR per input
// byte.
std::u16string AnsiToWide(LPCSTR text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    WCHAR c;
    MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), 1, &c, 1);
    out.push_back(c);
  }
  return out;
}

/// Opens path and admits the open among the file's other holders (access
/// GENERIC_* and share FILE_SHARE_* bits). O_TRUNC is applied only once the
/// open is admitted, so a refused open leaves the file as it was.
HANDLE OpenNative(const std::string& path, int flags, mode_t mode, DWORD access, DWORD share) {
  // O_TRUNC is held back from open and applied only after the share check, through ftruncate.
  bool truncate = (flags & O_TRUNC) != 0;
  int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC, mode);
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  // From here on the unique_ptr owns the descriptor. Every early return destroys the object, which
  // closes the descriptor and releases any ticket it holds.
  auto object = std::make_unique<FileObject>();
  object->fd = fd;
  FileIdentity identity;
  if (!IdentityOfDescriptor(fd, &identity)) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  object->shareTicket = AdmitShare(identity, access, share);
  if (object->shareTicket == 0) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  // Insert returns 0 when the table is full. The object is then destroyed, which releases the
  // admitted share and closes the file.
  std::uint32_t id = Files().Insert(std::move(object));
  if (!id) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  return IdToHandle<HANDLE>(id);
}

// An HFILE is the handle-table id itself, so FromHfile simply reverses this conversion.
HFILE ToHfile(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(HandleToId(handle));
}

HANDLE FromHfile(HFILE file) { return IdToHandle<HANDLE>(static_cast<std::uint32_t>(file)); }

// Creates each prefix that ends before a '/' and then the whole path; parts that already exist are
// accepted. The search starts at 1 so that a leading '/' does not yield an empty prefix. Example:
// "/a/b" runs mkdir on "/a" and then on "/a/b".
bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::size_t pos = 1;
  while (true) {
    std::size_t next = path.find('/', pos);
    std::string part = path.substr(0, next);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) return true;
    pos = next + 1;
  }
}

// Example: for "/tmp/" (5 characters), a size of 5 returns 6, which is the size needed including
// the terminator. A size of 6 copies the text and returns 5. A null buffer always just returns the
// needed size.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (!buffer || size < text.size() + 1) return DWORD(text.size() + 1);
  text.copy(reinterpret_cast<char16_t*>(buffer), text.size());
  buffer[text.size()] = 0;
  return DWORD(text.size());
}

// 11644473600 is the number of seconds from 1601-01-01 to the Unix epoch. Example: tv_sec 0 and
// tv_nsec 0 give 116444736000000000 ticks.
FILETIME ToFileTime(const timespec& time) {
  // 100 ns intervals since 1601-01-01.
  std::uint64_t ticks =
      (std::uint64_t(time.tv_sec) + 11644473600ull) * 10000000ull + std::uint64_t(time.tv_nsec) / 100;
  return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

// A file counts as read-only when its owner write bit is missing. FILE_ATTRIBUTE_NORMAL is
// returned only when no other attribute applies.
DWORD AttributesOf(const struct stat& info) {
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// stat follows symbolic links, so the attributes, times and size are those of the target; a broken
// link is skipped. The status-change time is reported as the creation time. Names of MAX_PATH
// characters or more are skipped, and the zeroed struct supplies the terminator for the name.
bool FillFindData(const std::string& path, const std::string& name, WIN32_FIND_DATAW* data) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = AttributesOf(info);
  struct stat link;
  // A symbolic link gets FILE_ATTRIBUTE_REPARSE_POINT in place of FILE_ATTRIBUTE_NORMAL.
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    data->dwFileAttributes =
        (data->dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_REPARSE_POINT;
  data->ftCreationTime = ToFileTime(info.st_ctim);
  data->ftLastAccessTime = ToFileTime(info.st_atim);
  data->ftLastWriteTime = ToFileTime(info.st_mtim);
  data->nFileSizeHigh = DWORD(std::uint64_t(info.st_size) >> 32);
  data->nFileSizeLow = DWORD(info.st_size);
  std::u16string wide = FromUtf8(name);
  if (wide.size() >= MAX_PATH) return false;
  wide.copy(reinterpret_cast<char16_t*>(data->cFileName), wide.size());
  return true;
}

// Folds only the ASCII letters A to Z.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

/// Matches the '*' and '?' wildcards without regard to case; "*.*" is all.
bool Matches(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  if (*pattern == 0) return *name == 0;
  if (*pattern == '*') return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
  if (*name == 0) return false;
  if (*pattern == '?' || Fold(*pattern) == Fold(*name)) return Matches(pattern + 1, name + 1);
  return false;
}

// Example: "/x/y" gives "y" here, while Parent gives "/x". "/y" gives the parent "/", and "y"
// gives the parent ".".
std::string LastName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace testing {
FileSystemCalls GetFileSystemCalls() { return Calls(); }
void SetFileSystemCalls(const FileSystemCalls& calls) { Calls() = calls; }
// Counts both open files and open searches.
std::size_t OpenFileCount() { return Files().Size() + Finds().Size(); }
}  // namespace testing

// Any errno value not listed here is reported as ERROR_INVALID_FUNCTION.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Clearing the tables runs each FileObject destructor, which also performs any pending
// delete-on-close.
void CloseAllFiles() {
  Files().Clear();
  Finds().Clear();
}

// Failures from MakeDirectories are ignored; the path is returned as it was given.
std::string EnsureDirectory(const std::string& path) {
  MakeDirectories(path);
  return path;
}

}  // namespace npoveq::win32

using namespace npoveq::win32;

// The security attributes and the template handle are ignored. Any access, share, flag or
// disposition outside the set handled here is refused, with an assert in debug builds.
extern "C" HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                              DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
  constexpr DWORD kKnownAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL |
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_SEQUENTIAL_SCAN |
                                     FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_DELETE_ON_CLOSE;
  bool known = !(access & ~(GENERIC_READ | GENERIC_WRITE)) &&
               !(share & ~DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) &&
               !(flagsAndAttributes & ~kKnownAttributes) && disposition >= CREATE_NEW &&
               disposition <= TRUNCATE_EXISTING;
  if (!name || !known) {
    assert(known && "CreateFileW: unhandled access, share, disposition or flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // An access of 0 opens the file read-only.
  int flags = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      flags |= O_TRUNC;
      break;
    // OPEN_EXISTING adds no flags, so a missing file fails with ENOENT, which becomes
    // ERROR_FILE_NOT_FOUND.
    default:
      break;
  }
  std::string path = NativePath(std::u16string_view(name));
  // The mode has an effect only when the open creates the file.
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  struct stat info;
  // This has to be checked before the open, because O_CREAT makes the file exist. Only OPEN_ALWAYS
  // and CREATE_ALWAYS report ERROR_ALREADY_EXISTS.
  bool existed =
      (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) && ::stat(path.c_str(), &info) == 0;
  HANDLE handle = OpenNative(path, flags, mode, access, share);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
    Files().Lookup(HandleToId(handle))->deleteOnClose = path;
  // As on the platform, success over an existing file is told by the last error.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// The count is cleared first, so a failed read leaves it at 0. A read at the end of the file
// succeeds and reports 0 bytes.
extern "C" BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped) {
  if (read) *read = 0;
  FileObject* file = LookupFile(handle);
  if (!file) return FALSE;
  if (overlapped || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long got = ReadAll(file->fd, buffer, toRead);
  if (got < 0) {
    FailWithErrno();
    return FALSE;
  }
  if (read) *read = DWORD(got);
  return TRUE;
}

extern "C" BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped) {
  if (written) *written = 0;
  FileObject* file = LookupFile(handle);
  if (!file) return FALSE;
  if (overlapped || (!buffer && toWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long put = WriteAll(file->fd, buffer, toWrite);
  if (put < 0) {
    FailWithErrno();
    return FALSE;
  }
  if (written) *written = DWORD(put);
  return TRUE;
}

// Without distanceHigh, distance is a signed 32-bit value. With distanceHigh, the two halves form
// a 64-bit offset. Example: a high part of -1 and a low part of 0xFFFFFFFE give -2.
extern "C" DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  FileObject* file = LookupFile(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t offset = distanceHigh
                     ? off_t((std::uint64_t(std::uint32_t(*distanceHigh)) << 32) | std::uint32_t(distance))
                     : off_t(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(file->fd, offset, whence);
  if (result < 0) {
    // A position that would be negative sets EINVAL, which is reported as ERROR_INVALID_PARAMETER.
    SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = LONG(std::uint64_t(result) >> 32);
  // A real position of 0xFFFFFFFF looks like INVALID_SET_FILE_POINTER. Only the cleared last error
  // tells them apart, and _llseek depends on this.
  SetLastError(ERROR_SUCCESS);
  return DWORD(result);
}

extern "C" DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  FileObject* file = LookupFile(handle);
  if (!file) return INVALID_FILE_SIZE;
  struct stat info;
  if (::fstat(file->fd, &info) != 0) {
    FailWithErrno();
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = DWORD(std::uint64_t(info.st_size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(info.st_size);
}

// Cuts the file at the current position, or extends it when the position lies beyond the end.
extern "C" BOOL SetEndOfFile(HANDLE handle) {
  FileObject* file = LookupFile(handle);
  if (!file) return FALSE;
  off_t here = ::lseek(file->fd, 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(file->fd, here) != 0) {
    FailWithErrno();
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE handle) {
  FileObject* file = LookupFile(handle);
  if (!file) return FALSE;
  // EINVAL, which is returned for descriptors that cannot be synced, counts as success.
  if (::fsync(file->fd) != 0 && errno != EINVAL) {
    FailWithErrno();
    return FALSE;
  }
  return TRUE;
}

// Search handles are passed on to FindClose by their tag. Any other handle is removed from
// Files(), and its FileObject destructor does the closing.
extern "C" BOOL CloseHandle(HANDLE object) {
  std::uint32_t id = HandleToId(object);
  if (HandleId::Tag(id) == HandleTag::FindFile) return FindClose(object);
  if (!Files().Remove(id)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// The low two bits choose the access, and 3 is refused. The bits in 0x70 choose the sharing.
extern "C" HFILE _lopen(LPCSTR name, int mode) {
  constexpr int kKnown = OF_READ | OF_WRITE | OF_READWRITE | 0x70;
  if (!name || (mode & ~kKnown) || (mode & 3) == 3) {
    assert(!(mode & ~kKnown) && "_lopen: unhandled mode bits");
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  DWORD access = (mode & 3) == OF_WRITE       ? GENERIC_WRITE
                 : (mode & 3) == OF_READWRITE ? GENERIC_READ | GENERIC_WRITE
                                              : GENERIC_READ;
  // Compatibility mode shares like "deny none", as on the NT platform.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (mode & 0x70) {
    case OF_SHARE_EXCLUSIVE:
      share = 0;
      break;
    case OF_SHARE_DENY_WRITE:
      share = FILE_SHARE_READ;
      break;
    case OF_SHARE_DENY_READ:
      share = FILE_SHARE_WRITE;
      break;
    default:
      break;
  }
  // Without O_CREAT the mode of 0 has no effect.
  return ToHfile(OpenNative(NativePath(std::u16string_view(AnsiToWide(name))), flags, 0, access, share));
}

// Of the attribute bits 1 to 4, only 1 (read-only) changes the created file; 2 and 4 are accepted
// and ignored.
extern "C" HFILE _lcreat(LPCSTR name, int attributes) {
  if (!name || (attributes & ~7)) {
    assert(!(attributes & ~7) && "_lcreat: unhandled attributes");
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  mode_t mode = (attributes & 1) ? 0444 : 0644;
  return ToHfile(OpenNative(NativePath(std::u16string_view(AnsiToWide(name))), O_RDWR | O_CREAT | O_TRUNC,
                            mode, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
}

extern "C" HFILE _lclose(HFILE file) { return CloseHandle(FromHfile(file)) ? 0 : HFILE_ERROR; }

// origin is passed on unchanged as the SetFilePointer method, so values above FILE_END fail.
extern "C" LONG _llseek(HFILE file, LONG offset, int origin) {
  DWORD result = SetFilePointer(FromHfile(file), offset, nullptr, DWORD(origin));
  if (result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return HFILE_ERROR;
  return LONG(result);
}

extern "C" long _hread(HFILE hfile, LPVOID buffer, long count) {
  FileObject* file = LookupFile(FromHfile(hfile));
  if (!file || count < 0 || (!buffer && count)) {
    if (file) SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  long got = ReadAll(file->fd, buffer, std::size_t(count));
  if (got < 0) FailWithErrno();
  return got < 0 ? HFILE_ERROR : got;
}

extern "C" long _hwrite(HFILE hfile, LPCSTR buffer, long count) {
  FileObject* file = LookupFile(FromHfile(hfile));
  if (!file || count < 0 || (!buffer && count)) {
    if (file) SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  // This is checked before WriteAll, which would otherwise do nothing for a count of 0.
  if (count == 0) {
    // A write of nothing ends the file at the current position.
    return SetEndOfFile(FromHfile(hfile)) ? 0 : HFILE_ERROR;
  }
  long put = WriteAll(file->fd, buffer, std::size_t(count));
  if (put < 0) FailWithErrno();
  return put < 0 ? HFILE_ERROR : put;
}

// Counts above 0x7FFFFFFF are refused before the conversion to long. A failure from _hread comes
// back as UINT(HFILE_ERROR).
extern "C" UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  if (count > 0x7FFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return UINT(HFILE_ERROR);
  }
  return UINT(_hread(file, buffer, long(count)));
}

extern "C" UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
  if (count > 0x7FFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return UINT(HFILE_ERROR);
  }
  return UINT(_hwrite(file, buffer, long(count)));
}

// Follows symbolic links, and reports only the directory, read-only and normal attributes.
extern "C" DWORD GetFileAttributesW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat info;
  if (::stat(NativePath(std::u16string_view(name)).c_str(), &info) != 0) {
    FailWithErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(info);
}

// Only FILE_ATTRIBUTE_READONLY has any effect; the other known attributes are accepted and
// ignored.
extern "C" BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  constexpr DWORD kKnown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY;
  if (!name || (attributes & ~kKnown)) {
    assert(!(attributes & ~kKnown) && "SetFileAttributesW: unhandled attribute");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = NativePath(std::u16string_view(name));
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    FailWithErrno();
    return FALSE;
  }
  mode_t mode = info.st_mode & 07777;
  // Setting read-only clears every write bit, while clearing it restores only the owner write bit.
  // Example: 0664 becomes 0444, and clearing it again gives 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) {
    FailWithErrno();
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string source = NativePath(std::u16string_view(from));
  std::string target = NativePath(std::u16string_view(to));
  // The copy reads the source and writes over the target as two opens
  // would: a holder that denies either (a loaded library, an exclusive
  // handle) makes it fail before anything is written.
  if (!ShareAllows(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE) ||
      !ShareAllows(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    FailWithErrno();
    return FALSE;
  }
  struct stat info;
  ::fstat(in, &info);
  // The target takes the source's permission bits. With failIfExists, an existing target fails
  // with EEXIST, which becomes ERROR_FILE_EXISTS.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                   info.st_mode & 0777);
  if (out < 0) {
    FailWithErrno();
    ::close(in);
    return FALSE;
  }
  char buffer[65536];
  bool ok = true;
  while (true) {
    long got = ReadAll(in, buffer, sizeof buffer);
    if (got < 0 || (got > 0 && WriteAll(out, buffer, std::size_t(got)) < 0)) {
      FailWithErrno();
      ok = false;
      break;
    }
    // ReadAll returns fewer bytes than asked only at the end of the file, so a short chunk is the
    // last one.
    if (got < long(sizeof buffer)) break;
  }
  ::close(in);
  // An error on close still fails the copy, but it replaces the last error only when no earlier
  // error was reported.
  if (::close(out) != 0 && ok) {
    FailWithErrno();
    ok = false;
  }
  // Removes the partial copy. A target that already existed has been truncated by this point, so
  // it is lost as well.
  if (!ok) ::unlink(target.c_str());
  return ok ? TRUE : FALSE;
}

extern "C" BOOL DeleteFileW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::unlink(NativePath(std::u16string_view(name)).c_str()) != 0) {
    FailWithErrno();
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string source = NativePath(std::u16string_view(from));
  std::string target = NativePath(std::u16string_view(to));
  struct stat info;
  // lstat also finds a broken symbolic link at the target. Identical path strings skip this
  // refusal and go on to rename.
  if (::lstat(target.c_str(), &info) == 0 && source != target) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    FailWithErrno();
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // EEXIST becomes ERROR_ALREADY_EXISTS, and a missing parent (ENOENT) becomes
  // ERROR_PATH_NOT_FOUND.
  if (::mkdir(NativePath(std::u16string_view(name)).c_str(), 0700) != 0) {
    SetLastError(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                 : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                   : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::rmdir(NativePath(std::u16string_view(name)).c_str()) != 0) {
    FailWithErrno();
    return FALSE;
  }
  return TRUE;
}

extern "C" HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = NativePath(std::u16string_view(pattern));
  std::string last = LastName(path);
  auto search = std::make_unique<FindObject>();
  // When the last name has no wildcard, the single path is looked up directly. Otherwise the
  // parent directory is scanned, and wildcards in directory names are not expanded.
  if (last.find_first_of("*?") == std::string::npos) {
    WIN32_FIND_DATAW entry;
    if (FillFindData(path, last, &entry)) search->entries.push_back(entry);
  } else {
    std::string dir = Parent(path);
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) {
      // Every opendir failure is reported as ERROR_PATH_NOT_FOUND, whatever its cause.
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    while (dirent* entry = ::readdir(handle)) {
      std::string name = entry->d_name;
      if (name == "." || name == ".." || !Matches(last.c_str(), name.c_str())) continue;
      WIN32_FIND_DATAW found;
      if (FillFindData(dir + "/" + name, name, &found)) search->entries.push_back(found);
    }
    ::closedir(handle);
  }
  // The search object is destroyed on this return, so nothing is left in Finds().
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
  // Entry 0 has already been handed out, so FindNextFileW continues from 1.
  search->next = 1;
  std::uint32_t id = Finds().Insert(std::move(search));
  if (!id) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  return IdToHandle<HANDLE>(id);
}

extern "C" BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  FindObject* search = Finds().Lookup(HandleToId(find));
  if (!search || !data) {
    SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (search->next >= search->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = search->entries[search->next++];
  return TRUE;
}

extern "C" BOOL FindClose(HANDLE find) {
  if (!Finds().Remove(HandleToId(find))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::string dir = EnsureDirectory(GetPathConfig().tempDirectory);
  // The trailing '/' is appended here, while GetWindowsDirectoryW returns its directory without
  // one. Both create their directory first.
  return CopyOut(FromUtf8(dir + "/"), buffer, size);
}

extern "C" UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base(path);
  // The separator added matches the path: a backslash if the path already holds one, otherwise
  // '/'. An empty path gets no separator.
  if (!base.empty() && base.back() != u'/' && base.back() != u'\\')
    base += base.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  if (prefix) base += std::u16string(prefix).substr(0, 3);
  // With a nonzero unique, the loop runs only once: it creates no file and returns unique
  // unchanged, although the name uses only its low 16 bits. Example: 0x12345 names "…2345.TMP" and
  // returns 0x12345.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint32_t number = unique;
    if (!unique && ::getrandom(&number, sizeof number, 0) != sizeof number) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
    }
    // A random value of 0 is drawn again, because a return of 0 means failure.
    if (number == 0) continue;
    char hex[16];
    // Random numbers always get 8 hex digits. Example: 0x1A2B becomes "00001A2B".
    std::snprintf(hex, sizeof hex, unique ? "%X" : "%08X", unique ? (number & 0xFFFF) : number);
    std::u16string name = base + FromUtf8(hex) + u".TMP";
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    if (!unique) {
      // O_EXCL makes a name already taken fail with EEXIST, which moves on to the next attempt.
      // The file is created empty and its descriptor closed at once.
      int fd =
          ::open(NativePath(std::u16string_view(name)).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        FailWithErrno();
        return 0;
      }
      ::close(fd);
    }
    name.copy(reinterpret_cast<char16_t*>(tempFileName), name.size());
    tempFileName[name.size()] = 0;
    return number;
  }
  // Reached only after 100 random names have all been taken.
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

extern "C" UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  std::string dir = EnsureDirectory(GetPathConfig().windowsDirectory);
  return CopyOut(FromUtf8(dir), buffer, size);
}

extern "C" DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  char cwd[4096];
  // A directory longer than the 4096-byte buffer fails with ERANGE, which becomes
  // ERROR_INVALID_FUNCTION.
  if (!::getcwd(cwd, sizeof cwd)) {
    FailWithErrno();
    return 0;
  }
  return CopyOut(FromUtf8(cwd), buffer, size);
}

extern "C" BOOL SetCurrentDirectoryW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::chdir(NativePath(std::u16string_view(name)).c_str()) != 0) {
    // ENOTDIR is reported as ERROR_DIRECTORY, and every other error goes through ErrorFromErrno.
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  FileObject* file = LookupFile(handle);
  if (!file) return FALSE;
  struct stat info;
  if (::fstat(file->fd, &info) != 0) {
    FailWithErrno();
    return FALSE;
  }
  // The creation time is the status-change time, as in FillFindData.
  if (creation) *creation = ToFileTime(info.st_ctim);
  if (lastAccess) *lastAccess = ToFileTime(info.st_atim);
  if (lastWrite) *lastWrite = ToFileTime(info.st_mtim);
  return TRUE;
}

extern "C" LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  assert(a && b && "CompareFileTime: null time");
  // In builds without asserts, a null argument compares as equal.
  if (!a || !b) return 0;
  std::uint64_t x = std::uint64_t(a->dwHighDateTime) << 32 | a->dwLowDateTime;
  std::uint64_t y = std::uint64_t(b->dwHighDateTime) << 32 | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}
