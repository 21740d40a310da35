// Data buffers: one named file of an instance, held in a temporary file or
// in memory, with its compression state. An instance's buffers form a tree
// ordered by name under the empty-named root of its DataBufferSet.
//
// This is the part that streams need now: named buffers in memory or in an
// anonymous temporary file, written, read and extended, and local files
// copied in.
// TODO(issue 6): named temporary files, packing and unpacking in place,
// copies of buffers, the error box and log lines of a failed copy.
#pragma once

#include <cstdint>
#include <cstdio>

#include "shell/BrowserMemory.h"

namespace npoveq::shell {

/// The operations every buffer kind answers, in their fixed order.
class DataBufferBase : public BrowserMemoryObject {
 public:
  DataBufferBase() = default;
  DataBufferBase(const DataBufferBase&) = delete;
  DataBufferBase& operator=(const DataBufferBase&) = delete;
  virtual ~DataBufferBase() = default;
  virtual std::int32_t Write(const void* bytes, std::int32_t length, std::int32_t offset) = 0;
  virtual std::int32_t Read(void* target, std::int32_t length, std::int32_t offset) = 0;
  virtual std::int32_t Size() const = 0;
  virtual std::int32_t Extend(std::int32_t newSize) = 0;
  virtual bool IsCompressed() const = 0;
};

/// Lives in browser memory, with its name and memory block.
class DataBuffer : public DataBufferBase {
 public:
  static constexpr int kNoKind = 0;
  static constexpr int kFileKind = 1;
  static constexpr int kMemoryKind = 2;

  /// An empty buffer of kind 0.
  explicit DataBuffer(const char* name);
  /// A buffer of kind 1 (temporary file) or 2 (memory); see SetKind.
  DataBuffer(const char* name, int kind);
  /// A file-kind copy of a local file, its compression state taken from
  /// its first bytes (1F 8B: 2, "PK": 3, else 0). Kind 0 when the file
  /// cannot be read or copied.
  DataBuffer(const char* name, const char* localFile);
  /// Deletes both subtrees, the temporary file and the memory.
  ~DataBuffer() override;

  /// Bytes written at offset (a gap beyond the size is zero-filled), or -1
  /// for kind 0, a negative offset, a size beyond 2 GB or no memory.
  std::int32_t Write(const void* bytes, std::int32_t length, std::int32_t offset) override;
  /// Bytes read at offset (fewer at the end of a file), or -1.
  std::int32_t Read(void* target, std::int32_t length, std::int32_t offset) override;
  std::int32_t Size() const override { return size; }
  /// The size when it is at least newSize; else writes 0xFF at newSize - 1.
  std::int32_t Extend(std::int32_t newSize) override;
  bool IsCompressed() const override { return compression != 0; }

  const char* Name() const { return name != nullptr ? name : ""; }
  int Kind() const { return kind; }
  /// The temporary file's path; null (the file is anonymous).
  const char* FilePath() const { return nullptr; }
  const unsigned char* MemoryBlock() const { return memory; }
  int Compression() const { return compression; }
  void SetCompression(int state) { compression = state; }

  /// Only for a buffer of kind 0: 1 makes an empty temporary file (false
  /// and kind 0 when none can be made), 2 chooses memory (true); any other
  /// value leaves kind 0 (false).
  bool SetKind(int newKind);

  /// The buffer of exactly this name in this subtree, or null.
  DataBuffer* Find(const char* bufferName);
  /// Places buffer by name in this subtree; a buffer whose name exists
  /// already is deleted instead.
  void Insert(DataBuffer* buffer);
  /// Drops the contents: no file, no memory, kind 0, size 0. True.
  bool Discard();

  DataBuffer* Parent() const { return parent; }

 private:
  std::int32_t WriteFile(const void* bytes, std::int32_t length, std::int32_t offset);
  std::int32_t WriteMemory(const void* bytes, std::int32_t length, std::int32_t offset);
  bool CopyFrom(std::FILE* source);

  char* name;
  std::FILE* file = nullptr;
  unsigned char* memory = nullptr;
  std::int32_t size = 0;
  std::int32_t capacity = 0;
  int kind = kNoKind;
  int compression = 0;
  DataBuffer* smaller = nullptr;
  DataBuffer* greater = nullptr;
  DataBuffer* parent = nullptr;
};

/// The buffers of one instance under their empty-named root; deleting the
/// set deletes every buffer. Lives in browser memory.
class DataBufferSet : public BrowserMemoryObject {
 public:
  DataBufferSet() : root(new DataBuffer("")) {}
  ~DataBufferSet() { delete root; }
  DataBufferSet(const DataBufferSet&) = delete;
  DataBufferSet& operator=(const DataBufferSet&) = delete;

  /// The root buffer, or null when it could not be allocated.
  DataBuffer* Root() const { return root; }

 private:
  DataBuffer* root;
};

}  // namespace npoveq::shell
