// Archives: the abstract Archive and the zip archive over minizip, which
// writes files, memory blocks and a merge writer's records as deflated
// entries, and extracts the first entry of an archive into a file.
//
// Design notes.
//  1. One object serves either writing or reading, never both. It opens on
//     first use (any write for writing, extraction for reading) and is
//     complete, central directory written, only after Close, which the
//     destructor calls.
//  2. Entry names reach the archive in portable form: every ":" and "\"
//     becomes "/", and one leading "/" is dropped. The names given to
//     AddFile, AddBlock and AddRecords are first made relative to the
//     archive by removing the archive's directory (ignoring case).
//  3. The name memory: AddFile and AddBlock refuse a relative name they
//     remember; they remember every name whose last part begins with "u".
//  4. A failed write closes the entry it was writing: an archive is never
//     left with an open entry. The archive itself stays open for the
//     caller to go on or close.
//  5. Extraction never takes a path from the archive: the entry's own name
//     plays no part. Its output is capped (SetExtractLimit); an entry that
//     goes beyond the cap fails and its partial target is removed.
//  6. Files are reached through the Win32 layer, so drive paths and the
//     system's case-insensitive lookup work as for every other file.
#pragma once

#include <cstdint>
#include <memory>

#include "base/PathString.h"
#include "base/SortedLists.h"
#include "model/PackCodec.h"

namespace npoveq::model {

class MergeWriter;

class Archive {
 public:
  explicit Archive(const shell::PathString& path) : path_(path) {}
  virtual ~Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  /// A writer whose records end in this archive as the entry of that name
  /// when it is flushed or destroyed. It borrows the archive, so it must be
  /// destroyed first.
  virtual std::unique_ptr<MergeWriter> NewWriter(const shell::PathString& entryName) = 0;
  virtual bool IsArchive() = 0;
  /// The file at the source path as an entry.
  virtual bool AddFile(const shell::PathString& source, const shell::PathString& entryName) = 0;
  /// Every record of the writer as one entry.
  virtual bool AddRecords(MergeWriter& writer, const shell::PathString& entryName) = 0;
  /// length bytes of memory as an entry.
  virtual bool AddBlock(const void* data, std::int32_t length, const shell::PathString& entryName) = 0;
  virtual void RememberName(const shell::PathString& name) {}
  virtual bool HasName(const shell::PathString& name) { return false; }

  const shell::PathString& GetPath() const { return path_; }

 protected:
  shell::PathString path_;
};

class ZipArchive : public Archive {
 public:
  /// The extraction cap unless SetExtractLimit says otherwise.
  static constexpr std::uint64_t kDefaultExtractLimit = kMaxUnpackedSize;

  /// Opens nothing yet (design note 1).
  explicit ZipArchive(const shell::PathString& path);
  /// Closes the archive.
  ~ZipArchive() override;

  /// A writer for the name with CR LF line ends and no indentation.
  std::unique_ptr<MergeWriter> NewWriter(const shell::PathString& entryName) override;
  bool IsArchive() override { return true; }
  /// Design notes 2 and 3, then WriteFileEntry.
  bool AddFile(const shell::PathString& source, const shell::PathString& entryName) override;
  /// The name made relative; false when it is remembered or the entry
  /// cannot be begun or written. The name is not remembered.
  bool AddRecords(MergeWriter& writer, const shell::PathString& entryName) override;
  /// Design notes 2 and 3, then WriteBlockEntry.
  bool AddBlock(const void* data, std::int32_t length, const shell::PathString& entryName) override;
  void RememberName(const shell::PathString& name) override;
  /// The name, unchanged and case counting, is remembered.
  bool HasName(const shell::PathString& name) override;

  /// Creates the archive file anew (replacing one of that name); true when
  /// open for writing already. False when it cannot be created or the
  /// archive is open for reading.
  bool OpenForWriting();
  /// True when open for reading already; false when the file is no zip
  /// archive or the archive is open for writing.
  bool OpenForReading();
  /// The source file as a deflated entry dated by the file's last write.
  /// False when the archive, the source or the entry cannot be opened, or
  /// a read or write fails (the entry is then closed).
  bool WriteFileEntry(const shell::PathString& source, const shell::PathString& entryName);
  /// length bytes as a deflated entry dated now.
  bool WriteBlockEntry(const void* data, std::int32_t length, const shell::PathString& entryName);
  /// Opens a deflated entry dated now, to be written piecewise; false when
  /// an entry is open already.
  bool BeginEntry(const shell::PathString& entryName);
  /// Writes into the open entry; a failure closes the entry.
  bool WriteEntryData(const void* data, std::int32_t length);
  /// Closes the open entry; false when none is open or closing fails.
  bool EndEntry();
  /// Closes the archive (an open entry first); false when nothing was open
  /// or the close failed.
  bool Close();

  /// Writes the archive's first entry to the target path (a file there is
  /// deleted first). False when the archive or its first entry cannot be
  /// opened, the entry is stored with a method other than stored (0) or
  /// deflated (8) (the target is then left as it was), the target cannot be
  /// replaced (it is then left as it was), a read or write fails, the
  /// entry's data does not match its CRC or gives other than the size its
  /// header declares (both after writing the target, the result then
  /// UNZ_CRCERROR), or the entry goes beyond the extraction cap (the target
  /// is then removed). The entry name argument plays no part.
  bool ExtractFirstEntry(const shell::PathString& entryName, const shell::PathString& target);

  /// Bytes an extracted entry may have at most.
  void SetExtractLimit(std::uint64_t bytes) { extractLimit_ = bytes; }
  /// The result of the last minizip call, 0 for success; -1 after a
  /// failure of a step of our own.
  std::int32_t GetResult() const { return result_; }
  /// True when the last extraction failed for want of memory: the file may
  /// well be an archive, so it is not to be taken for another kind of file.
  bool RanOutOfMemory() const { return outOfMemory_; }
  bool IsOpen() const { return handle_ != nullptr; }

 private:
  shell::PathString RelativeName(const shell::PathString& entryName) const;
  // Applies the name memory (design note 3): false for a remembered name.
  bool AdmitName(const shell::PathString& relative);
  // Opens an entry under the portable name, dated by dosDateTime_.
  bool OpenEntry(const shell::PathString& entryName);
  bool Fail();

  bool writing_ = false;
  void* handle_ = nullptr;
  // DOS date (high 16 bits) and time (low 16 bits) of the next entry.
  std::uint32_t dosDateTime_ = 0;
  bool entryOpen_ = false;
  std::int32_t result_ = 0;
  bool outOfMemory_ = false;
  shell::SortedStringList names_;
  std::uint64_t extractLimit_ = kDefaultExtractLimit;
};

/// The file's last write in local time as a DOS date (high 16 bits) and
/// time (low 16 bits); the current local time when the file is not found
/// or the path is empty. Times outside the DOS range are clamped to it.
std::uint32_t GetDosFileTime(const shell::PathString& path);

}  // namespace npoveq::model
