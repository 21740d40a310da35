// The zip archive over minizip, with minizip's file access routed through
// the Win32 layer.
#include "model/ZipArchive.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <string>

#include "base/MessageBoxes.h"
#include "base/PluginDirectories.h"
#include "model/MMemoryHolder.h"
#include "model/MergeWriter.h"
#include "richtext/core/Engine.h"
#include "win32/Windows.h"

namespace npoveq::model {
namespace {

// Writes zip archives and extracts the first entry of one through minizip, whose file callbacks
// are replaced by a table that opens UTF-16 paths with CreateFileW and records failures per
// stream. Writing goes from AddFile, AddBlock or AddRecords through a relative name checked by
// AdmitName, then OpenForWriting, which opens the archive once, then OpenEntry, WriteEntryData in
// pieces and EndEntry. One handle_ serves both directions, with writing_ telling which; result_
// keeps the last minizip code, or -1 after Fail. Close finishes an open entry and releases the
// handle, and the destructor calls it.
constexpr DWORD kWritePiece = 16384;
// Largest slice handed to zipWriteInFileInZip in one call, so no single call carries a whole large
// block.
constexpr std::int32_t kEntryPiece = 16384;
constexpr int kExtractPiece = 8192;
constexpr int kEntryNameBytes = 256;
// Method 0 is the zip standard's stored, uncompressed method.
constexpr uLong kStoredMethod = 0;
constexpr char kAllocationFailed[] = "Error allocating memory\n";

// Seconds from 1601-01-01 (FILETIME's start) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11644473600;
// FILETIME counts 100-nanosecond ticks.
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

// The std::u16string copy gives the null-terminated units the Win32 wide calls take.
std::u16string UnitsOf(const shell::PathString& path) {
  return std::u16string(path.Chars(), static_cast<std::size_t>(path.Length()));
}

// Copy buffers come from the plug-in heap: inside the plug-in, new goes
// through its memory layer, recovery included, and answers null when memory
// stays short.
using CopyBuffer = std::unique_ptr<std::uint8_t[]>;

// nothrow new answers null instead of throwing, so every caller checks the result.
CopyBuffer AllocateBuffer(std::size_t size) { return CopyBuffer(new (std::nothrow) std::uint8_t[size]); }

// ---- minizip's file access over the Win32 layer. The file name minizip
// hands back is the UTF-16 path the archive gave it.

struct ZipStream {
  // The handle CreateFileW returned; CloseZipFile closes it and deletes the record.
  HANDLE file;
  // Set by a failed read, write or tell and reported through ZipFileError; never cleared.
  bool failed;
};

HANDLE FileOf(voidpf stream) { return static_cast<ZipStream*>(stream)->file; }

// A read-only mode opens an existing file shared for reading; any write mode takes the file
// exclusively, replacing it when create is asked and otherwise requiring it to exist. A file that
// cannot be opened gives null; a record that cannot be allocated closes the handle first, so it
// does not leak, and throws for OpenZipFile to catch.
voidpf OpenZipFileAs(const void* name, int mode) {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
    access = GENERIC_READ | GENERIC_WRITE;
    share = 0;
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) disposition = CREATE_ALWAYS;
  }
  HANDLE file = CreateFileW(static_cast<const char16_t*>(name), access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  auto* stream = new (std::nothrow) ZipStream{file, false};
  if (!stream) {
    CloseHandle(file);
    throw std::bad_alloc();
  }
  return stream;
}

// minizip calls these from C: nothing may leave them, and the Windows
// layer below takes memory from the plug-in (a name, a handle's record).
// Memory that runs out fails the call as minizip expects of a file error.
template <class Call, class Result>
Result Guarded(Call call, Result failure) noexcept {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

// Set when an opening failed for want of memory, which minizip reports as
// any failure to open.
bool gOpenRanOutOfMemory = false;

// Any exception ends as null, which minizip treats as a file it could not open; only bad_alloc
// also sets the flag OpenForReading reads.
voidpf OpenZipFile(voidpf, const void* name, int mode) noexcept {
  try {
    return OpenZipFileAs(name, mode);
  } catch (const std::bad_alloc&) {
    gOpenRanOutOfMemory = true;
  } catch (...) {
  }
  return nullptr;
}

// ReadFile stopping short at the end of the file is not a failure; only a FALSE result or an
// exception marks the stream, and the bytes counted so far are still returned.
uLong ReadZipFile(voidpf, voidpf stream, void* buffer, uLong size) noexcept {
  DWORD got = 0;
  if (!Guarded([&] { return ReadFile(FileOf(stream), buffer, static_cast<DWORD>(size), &got, nullptr); },
               FALSE)) {
    static_cast<ZipStream*>(stream)->failed = true;
  }
  return got;
}

uLong WriteZipFile(voidpf, voidpf stream, const void* buffer, uLong size) noexcept {
  DWORD written = 0;
  if (!Guarded([&] { return WriteFile(FileOf(stream), buffer, static_cast<DWORD>(size), &written, nullptr); },
               FALSE)) {
    static_cast<ZipStream*>(stream)->failed = true;
  }
  return written;
}

// A low part equal to INVALID_SET_FILE_POINTER can be a real position, so only a set last error
// counts as failure. The halves join as high << 32 | low: high 1 and low 0x10 give 4294967312.
ZPOS64_T TellZipFile(voidpf, voidpf stream) noexcept {
  LONG high = 0;
  DWORD low = SetFilePointer(FileOf(stream), 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    static_cast<ZipStream*>(stream)->failed = true;
    return static_cast<ZPOS64_T>(-1);
  }
  return (static_cast<ZPOS64_T>(static_cast<DWORD>(high)) << 32) | low;
}

// The 64-bit offset is split into a signed high half and a low half; a failed seek returns -1
// without marking the stream.
long SeekZipFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) noexcept {
  DWORD method = FILE_BEGIN;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) method = FILE_CURRENT;
  if (origin == ZLIB_FILEFUNC_SEEK_END) method = FILE_END;
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = SetFilePointer(FileOf(stream), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  return 0;
}

int CloseZipFile(voidpf, voidpf stream) noexcept {
  // The record is deleted whether or not the handle closed, so the stream is gone after this call
  // either way.
  bool closed = Guarded([&] { return CloseHandle(FileOf(stream)); }, FALSE) != FALSE;
  delete static_cast<ZipStream*>(stream);
  return closed ? 0 : -1;
}

int ZipFileError(voidpf, voidpf stream) noexcept { return static_cast<ZipStream*>(stream)->failed ? 1 : 0; }

// One static table serves every archive; the last member is the opaque pointer minizip passes
// first to each callback, unused here.
zlib_filefunc64_def* ZipFileFunctions() {
  static zlib_filefunc64_def functions = {OpenZipFile, ReadZipFile,  WriteZipFile, TellZipFile,
                                          SeekZipFile, CloseZipFile, ZipFileError, nullptr};
  return &functions;
}

// ---- DOS dates.

std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // DOS dates run from 1980 to 2107.
  if (year < 1980) return (1u << 5 | 1u) << 16;
  // Years past the range are pinned to the last moment a DOS date can hold, with even seconds
  // since they are stored halved.
  if (year > 2107) {
    year = 2107;
    month = 12;
    day = 31;
    hour = 23;
    minute = 59;
    second = 58;
  }
  // The date word holds the year offset in 7 bits, the month in 4 and the day in 5; the time word
  // holds the hour in 5 bits, the minute in 6 and the seconds halved in 5, so 45 seconds is stored
  // as 22 and reads back as 44.
  auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  auto time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

bool LastWriteTime(const shell::PathString& path, std::tm& local) {
  WIN32_FIND_DATAW found;
  // FindFirstFileW reads the last-write time without opening the file; a path that matches nothing
  // returns false.
  HANDLE search = FindFirstFileW(UnitsOf(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  std::uint64_t ticks = static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                        found.ftLastWriteTime.dwLowDateTime;
  // The ticks are UTC from 1601: dividing drops fractions of a second and subtracting the epoch
  // gives time_t seconds for localtime.
  auto seconds = static_cast<std::time_t>(static_cast<std::int64_t>(ticks / kFileTimeTicksPerSecond) -
                                          kFileTimeEpochSeconds);
  // The system has no threads of its own, so the shared result is safe.
  const std::tm* parts = std::localtime(&seconds);
  if (!parts) return false;
  local = *parts;
  return true;
}

}  // namespace

// An empty path, a missing file or a failed conversion falls back to the current local time, which
// is what entries written from memory always get.
std::uint32_t GetDosFileTime(const shell::PathString& path) {
  std::tm local{};
  if (!path.IsEmpty() && LastWriteTime(path, local)) {
    return DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return DosDateTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// ---- The archive.

ZipArchive::ZipArchive(const shell::PathString& path) : Archive(path) {}

// Close's result is dropped here; callers who need to know whether the archive was finished call
// Close themselves.
ZipArchive::~ZipArchive() { Close(); }

// Returns false so callers can write return Fail(); the -1 overrides whatever code result_ held.
bool ZipArchive::Fail() {
  result_ = -1;
  return false;
}

std::unique_ptr<MergeWriter> ZipArchive::NewWriter(const shell::PathString& entryName) {
  auto writer = std::make_unique<MergeWriter>(entryName, /*lineEndKind=*/2, /*indent=*/false);
  writer->SetSink(this);
  return writer;
}

// A failed insert is only logged: the name stays unknown, so HasName will not refuse it later.
void ZipArchive::RememberName(const shell::PathString& name) {
  if (names_.Insert(name) < 0)
    shell::LogMessage("zip archive %s: the name %s cannot be remembered\n", path_.SystemText(),
                      name.SystemText());
}

bool ZipArchive::HasName(const shell::PathString& name) { return names_.Contains(name); }

// Removes the first occurrence, ignoring case, of the archive's directory path from the entry
// name; a name outside that directory keeps its full path.
shell::PathString ZipArchive::RelativeName(const shell::PathString& entryName) const {
  shell::PathString relative(entryName);
  shell::PathString location = shell::MakeDirectoryPath(path_.Directory().SystemText(), "");
  relative.Replace(location, shell::UnicodeString(), /*all=*/false, /*start=*/0, /*ignoreCase=*/true);
  return relative;
}

// Refuses only names already remembered, and remembers only those whose last part, after the final
// '/' of the portable form, starts with a lowercase 'u': "x/u1.bin" can be added once, "x/a.bin"
// any number of times. A refusal leaves result_ as it was.
bool ZipArchive::AdmitName(const shell::PathString& relative) {
  if (HasName(relative)) return false;
  shell::PathString portable = relative.PortableName();
  std::u16string units = UnitsOf(portable);
  std::size_t lastPart = units.rfind(u'/');
  lastPart = lastPart == std::u16string::npos ? 0 : lastPart + 1;
  if (lastPart < units.size() && units[lastPart] == u'u') RememberName(relative);
  return true;
}

bool ZipArchive::AddFile(const shell::PathString& source, const shell::PathString& entryName) {
  shell::PathString relative = RelativeName(entryName);
  if (!AdmitName(relative)) return false;
  return WriteFileEntry(source, relative);
}

bool ZipArchive::AddBlock(const void* data, std::int32_t length, const shell::PathString& entryName) {
  shell::PathString relative = RelativeName(entryName);
  if (!AdmitName(relative)) return false;
  return WriteBlockEntry(data, length, relative);
}

// Checks the name but does not remember it. Each record's bytes are fetched into one holder,
// locked only while they are written, so the entry grows record by record in writer order. Engine
// failures close an open entry and Fail; other exceptions, such as one from creating the holder,
// leave this method.
bool ZipArchive::AddRecords(MergeWriter& writer, const shell::PathString& entryName) {
  shell::PathString relative = RelativeName(entryName);
  if (HasName(relative)) return false;
  try {
    CArxCountedRef<MMemoryHolder> holder(new MMemoryHolder(0, 1, /*clear=*/false));
    // The holder exists before BeginEntry runs, so a failed allocation leaves no open entry.
    if (!BeginEntry(relative)) return false;
    for (std::int32_t i = 0; i < writer.Count(); ++i) {
      writer.GetRecordBytes(i, *holder);
      std::int32_t size = 0;
      const void* bytes = holder->Lock(&size);
      bool written = WriteEntryData(bytes, size);
      holder->Unlock();
      // A failed write has already closed the entry and kept minizip's code.
      if (!written) return false;
    }
  } catch (const richtext::FatalEngineError& failure) {
    shell::LogMessage("zip archive %s: records of %s not written: engine failure %d\n", path_.SystemText(),
                      relative.SystemText(), failure.code());
    if (entryOpen_) EndEntry();
    return Fail();
  } catch (const richtext::EngineFailure& failure) {
    shell::LogMessage("zip archive %s: records of %s not written: engine failure %d\n", path_.SystemText(),
                      relative.SystemText(), failure.code);
    if (entryOpen_) EndEntry();
    return Fail();
  }
  return EndEntry();
}

// ---- Writing.

bool ZipArchive::OpenForWriting() {
  // An archive open for reading is not turned into a writing one: the call fails.
  // APPEND_STATUS_CREATE makes minizip open with create, so an existing archive file is replaced.
  if (handle_) return writing_ || Fail();
  std::u16string path = UnitsOf(path_);
  handle_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, ZipFileFunctions());
  if (!handle_) return Fail();
  writing_ = true;
  result_ = ZIP_OK;
  return true;
}

// Only one entry may be open at a time; the header carries dosDateTime_, which the caller sets
// just before, and the data is deflated at the default level.
bool ZipArchive::OpenEntry(const shell::PathString& entryName) {
  if (entryOpen_) return Fail();
  zip_fileinfo info{};
  info.dosDate = dosDateTime_;
  shell::PathString portable = entryName.PortableName();
  result_ = zipOpenNewFileInZip(handle_, portable.SystemText(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION);
  if (result_ != ZIP_OK) {
    // An entry whose header failed half-way must not stay open inside
    // minizip either.
    (void)zipCloseFileInZip(handle_);
    return false;
  }
  entryOpen_ = true;
  return true;
}

// Copies the source file in 16384-byte pieces. A missing buffer or source fails before any entry
// exists; a read error after the entry opened still closes it, keeping what was copied, and then
// Fails; an empty source gives an empty entry.
bool ZipArchive::WriteFileEntry(const shell::PathString& source, const shell::PathString& entryName) {
  if (!OpenForWriting()) return false;
  CopyBuffer buffer = AllocateBuffer(kWritePiece);
  if (!buffer) {
    shell::ReportError(kAllocationFailed);
    return Fail();
  }
  dosDateTime_ = GetDosFileTime(source);
  // The source is opened before the entry, so a missing one leaves no
  // empty entry behind.
  HANDLE input = CreateFileW(UnitsOf(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input == INVALID_HANDLE_VALUE) return Fail();
  if (!OpenEntry(entryName)) {
    CloseHandle(input);
    return false;
  }
  bool read = true;
  bool written = true;
  for (;;) {
    DWORD got = 0;
    read = ReadFile(input, buffer.get(), kWritePiece, &got, nullptr) != FALSE;
    if (!read || got == 0) break;
    // A failed write has closed the entry.
    written = WriteEntryData(buffer.get(), static_cast<std::int32_t>(got));
    if (!written) break;
  }
  CloseHandle(input);
  if (!written) return false;
  // EndEntry comes before Fail so no entry stays open, and Fail's -1 then replaces EndEntry's
  // code.
  if (!read) {
    EndEntry();
    return Fail();
  }
  return EndEntry();
}

bool ZipArchive::WriteBlockEntry(const void* data, std::int32_t length, const shell::PathString& entryName) {
  // Arguments are checked before an entry opens, so a bad call adds nothing; null data with length
  // zero is allowed and writes an empty entry.
  if (length < 0 || (!data && length > 0)) return Fail();
  if (!BeginEntry(entryName)) return false;
  if (!WriteEntryData(data, length)) return false;
  return EndEntry();
}

bool ZipArchive::BeginEntry(const shell::PathString& entryName) {
  if (!OpenForWriting()) return false;
  // The empty path stamps the entry with the current local time.
  dosDateTime_ = GetDosFileTime(shell::PathString());
  return OpenEntry(entryName);
}

// An open entry is required. Data goes in slices of at most 16384 bytes: a length of 40000 is
// written as 16384, 16384 and 7232. On any failure the entry is closed, and minizip's write code
// is put back over EndEntry's so the caller sees why.
bool ZipArchive::WriteEntryData(const void* data, std::int32_t length) {
  if (!entryOpen_) return Fail();
  if (length < 0 || (!data && length > 0)) {
    EndEntry();
    return Fail();
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::int32_t done = 0; done < length;) {
    std::int32_t piece = std::min(length - done, kEntryPiece);
    result_ = zipWriteInFileInZip(handle_, bytes + done, static_cast<unsigned>(piece));
    if (result_ != ZIP_OK) {
      std::int32_t failure = result_;
      EndEntry();
      result_ = failure;
      return false;
    }
    done += piece;
  }
  return true;
}

bool ZipArchive::EndEntry() {
  if (!entryOpen_) return Fail();
  // The flag is cleared before closing, so a failed close does not leave the entry counted as
  // open.
  entryOpen_ = false;
  result_ = zipCloseFileInZip(handle_);
  return result_ == ZIP_OK;
}

bool ZipArchive::Close() {
  // Without a handle nothing changes, result_ included.
  if (!handle_) return false;
  if (writing_) {
    if (entryOpen_) EndEntry();
    result_ = zipClose(handle_, nullptr);
  } else {
    result_ = unzClose(handle_);
  }
  handle_ = nullptr;
  writing_ = false;
  // ZIP_OK and UNZ_OK are both 0, so one test covers either direction.
  return result_ == 0;
}

// ---- Reading.

bool ZipArchive::OpenForReading() {
  // An archive open for writing cannot be read through the same handle; the call fails.
  if (handle_) return !writing_ || Fail();
  std::u16string path = UnitsOf(path_);
  // The flag is cleared first so it reflects only this opening; outOfMemory_ is set only when the
  // open failed and the flag is up.
  gOpenRanOutOfMemory = false;
  handle_ = unzOpen2_64(path.c_str(), ZipFileFunctions());
  outOfMemory_ = !handle_ && gOpenRanOutOfMemory;
  if (!handle_) return Fail();
  writing_ = false;
  result_ = UNZ_OK;
  return true;
}

// Copies the archive's first entry to target, replacing any file there. outOfMemory_ is cleared
// first so it speaks only of this call. The declared size is checked against extractLimit_ before
// any data is read, and the running total is checked again while copying.
bool ZipArchive::ExtractFirstEntry(const shell::PathString&, const shell::PathString& target) {
  outOfMemory_ = false;
  if (!OpenForReading()) return false;
  // The entry's name is read, never used: it does not name the target.
  char name[kEntryNameBytes] = {};
  unz_file_info64 info{};
  result_ = unzGoToFirstFile(handle_);
  if (result_ != UNZ_OK) return false;
  result_ = unzGetCurrentFileInfo64(handle_, &info, name, sizeof name, nullptr, 0, nullptr, 0);
  if (result_ != UNZ_OK) return false;
  if (info.uncompressed_size > extractLimit_) {
    shell::LogMessage("zip archive %s: first entry of %llu bytes exceeds the limit of %llu\n",
                      path_.SystemText(), static_cast<unsigned long long>(info.uncompressed_size),
                      static_cast<unsigned long long>(extractLimit_));
    return Fail();
  }
  // Only stored and deflated entries are read. minizip hands the bytes of
  // an entry of another method (bzip2 among them) over as they stand, which
  // would come out as a wrong test file reported as read.
  if (info.compression_method != kStoredMethod && info.compression_method != Z_DEFLATED) {
    shell::LogMessage("zip archive %s: first entry stored with method %lu, which is not read\n",
                      path_.SystemText(), static_cast<unsigned long>(info.compression_method));
    return Fail();
  }
  CopyBuffer buffer = AllocateBuffer(kExtractPiece);
  if (!buffer) {
    outOfMemory_ = true;
    return Fail();
  }
  result_ = unzOpenCurrentFile(handle_);
  if (result_ != UNZ_OK) {
    unzCloseCurrentFile(handle_);
    return false;
  }
  // Closes the entry and marks failure; used wherever the target file is already closed or was
  // never opened.
  auto giveUp = [&] {
    unzCloseCurrentFile(handle_);
    return Fail();
  };

  std::u16string targetUnits = UnitsOf(target);
  // An existing target that cannot be deleted stops the extraction; otherwise CREATE_ALWAYS with
  // no sharing makes a fresh file.
  if (GetFileAttributesW(targetUnits.c_str()) != INVALID_FILE_ATTRIBUTES &&
      !DeleteFileW(targetUnits.c_str())) {
    return giveUp();
  }
  HANDLE output = CreateFileW(targetUnits.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return giveUp();

  std::uint64_t total = 0;
  for (;;) {
    int got = unzReadCurrentFile(handle_, buffer.get(), kExtractPiece);
    if (got == 0) break;
    // A negative count is minizip's error code, kept in result_.
    if (got < 0) {
      CloseHandle(output);
      unzCloseCurrentFile(handle_);
      result_ = got;
      return false;
    }
    total += static_cast<std::uint64_t>(got);
    if (total > extractLimit_) {
      // A lying header: the data runs on beyond the cap.
      shell::LogMessage("zip archive %s: first entry exceeds the limit of %llu bytes\n", path_.SystemText(),
                        static_cast<unsigned long long>(extractLimit_));
      CloseHandle(output);
      DeleteFileW(targetUnits.c_str());
      return giveUp();
    }
    DWORD written = 0;
    // A short write counts as a failure, like a FALSE result.
    if (!WriteFile(output, buffer.get(), static_cast<DWORD>(got), &written, nullptr) ||
        written != static_cast<DWORD>(got)) {
      CloseHandle(output);
      return giveUp();
    }
  }
  bool closed = CloseHandle(output) != FALSE;
  // Closing the entry tests its CRC, but only when all of the size its
  // header declares came out: data that ended early, or a size that
  // promises more than the data holds, is the same damage.
  result_ = unzCloseCurrentFile(handle_);
  // A header declaring 100 bytes over data that yields 80 gives total 80, and the result becomes
  // UNZ_CRCERROR even when the close itself succeeded.
  if (total != info.uncompressed_size) {
    shell::LogMessage("zip archive %s: first entry gave %llu of its %llu bytes\n", path_.SystemText(),
                      static_cast<unsigned long long>(total),
                      static_cast<unsigned long long>(info.uncompressed_size));
    result_ = UNZ_CRCERROR;
  }
  // Success needs both the target closed and the entry's close, after the size check, to leave
  // UNZ_OK.
  return closed && result_ == UNZ_OK;
}

}  // namespace npoveq::model
