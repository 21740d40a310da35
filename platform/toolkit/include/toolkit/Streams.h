// The toolkit's byte streams: memory streams and file objects (files
// through the Win32 layer, so Windows names and case-insensitive lookup
// work), with line reading that keeps empty lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace npoveq::toolkit {

/// A readable, seekable byte source.
class Stream {
 public:
  virtual ~Stream() = default;
  /// Reads up to count bytes at the position; returns how many were read
  /// (0 at the end or on failure).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::uint64_t Position() const = 0;
  /// False when pos lies beyond the end.
  virtual bool Seek(std::uint64_t pos) = 0;
  virtual std::uint64_t Size() const = 0;

  /// Reads exactly count bytes or fails (the position is then undefined).
  bool ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }
  /// Every byte from the position to the end, at most limit bytes; empty
  /// optional when the stream holds more.
  std::optional<std::vector<std::uint8_t>> ReadRest(std::size_t limit);
  /// The next line without its line end ("\n", "\r\n" or "\r"); an empty
  /// line gives an empty text; no value at the end of the stream. Lines
  /// longer than maxLength bytes are cut there (the rest is the next line).
  std::optional<std::string> ReadLine(std::size_t maxLength = 1 << 20);
};

/// A stream over bytes held in memory (copied in, growable by Write).
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  MemoryStream(const void* data, std::size_t size);
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return pos_; }
  bool Seek(std::uint64_t pos) override;
  std::uint64_t Size() const override { return bytes_.size(); }
  /// Writes at the position, growing the stream.
  void Write(const void* data, std::size_t count);
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

/// A file object for a path (a Windows or native name).
class FileObject : public Stream {
 public:
  explicit FileObject(std::string path);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  /// Opens for reading from the start; false when the file is missing or
  /// cannot be read.
  bool OpenRead();
  /// Creates or empties the file for writing.
  bool OpenWrite();
  bool IsOpen() const { return handle_ != nullptr; }
  void Close();
  bool Write(const void* data, std::size_t count);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return pos_; }
  bool Seek(std::uint64_t pos) override;
  std::uint64_t Size() const override;

  const std::string& Path() const { return path_; }

  static bool Exists(const std::string& path);
  static bool Delete(const std::string& path);
  static bool Copy(const std::string& from, const std::string& to);

 private:
  bool Open(bool write);

  std::string path_;
  void* handle_ = nullptr;  // a kernel32 file handle
  std::uint64_t pos_ = 0;
};

}  // namespace npoveq::toolkit
