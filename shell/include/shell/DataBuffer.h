// Data buffers: one named file of an instance (the test "test_data", the
// second-kind document "iwk_data", other streamed files under their MIME
// type, post responses, button images), held in a temporary file or in
// memory, with its compression state. A buffer packs and unpacks itself in
// place through the model's pack codec. An instance's buffers form a tree
// ordered by name under the empty-named root of its DataBufferSet.
//
// Temporary files are created exclusively in the Win32 layer's temporary
// directory, named "oveqtemp.t" and a random decimal number, and removed
// when the buffer goes.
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

/// Lives in browser memory, with its name, path and memory block.
class DataBuffer : public DataBufferBase {
 public:
  static constexpr int kNoKind = 0;
  static constexpr int kFileKind = 1;
  static constexpr int kMemoryKind = 2;

  static constexpr int kPlain = 0;
  static constexpr int kPackedRdc1 = 1;
  static constexpr int kPackedGzip = 2;
  static constexpr int kZipArchive = 3;

  /// An empty buffer of kind 0.
  explicit DataBuffer(const char* name);
  /// A buffer of kind 1 (temporary file) or 2 (memory); see SetKind.
  DataBuffer(const char* name, int kind);
  /// A file-kind copy of a local file, its compression state taken from its
  /// first bytes as a streamed file's ("RDC1": 1, "GZIP" or 1F 8B: 2, "PK":
  /// 3, else 0). When the copy or its opening
  /// fails: kind 0, the error box "Unable to create temporary file. Please
  /// restart your computer and relaunch the plugin." and log lines.
  DataBuffer(const char* name, const char* localFile);
  /// Same name, kind and compression state; the bytes copied in pieces of
  /// 16384 bytes (kind 0 when they cannot all be copied).
  explicit DataBuffer(const DataBuffer& other);
  /// Deletes both subtrees, closes and removes the temporary file, frees
  /// the memory.
  ~DataBuffer() override;

  /// Bytes written at offset (a gap beyond the size is zero-filled), or -1
  /// for kind 0, a negative offset or length, a size beyond 2 GB or no
  /// memory (the contents then stay as they were). A file write that fails
  /// part way answers the count written (0 when the seek fails).
  std::int32_t Write(const void* bytes, std::int32_t length, std::int32_t offset) override;
  /// Bytes read at offset (fewer at the end of a file), or -1; a memory
  /// read must lie within the bytes held.
  std::int32_t Read(void* target, std::int32_t length, std::int32_t offset) override;
  std::int32_t Size() const override { return size; }
  /// The size when it is at least newSize; else writes 0xFF at newSize - 1
  /// (zeros in between) and answers that write's result.
  std::int32_t Extend(std::int32_t newSize) override;
  bool IsCompressed() const override { return compression != kPlain; }

  const char* Name() const { return name != nullptr ? name : ""; }
  int Kind() const { return kind; }
  /// The temporary file's native path, or null.
  const char* FilePath() const { return path; }
  const unsigned char* MemoryBlock() const { return memory; }
  /// Bytes allocated for the memory kind; the file's length for the file kind.
  std::int32_t Capacity() const { return capacity; }
  int Compression() const { return compression; }
  void SetCompression(int state) { compression = state; }

  /// Only while the kind is 0: 1 chooses a temporary name and opens the
  /// file for reading and writing (false and kind 0 when no name is found);
  /// 2 chooses memory (true); any other value: kind 0, false.
  bool SetKind(int newKind);

  /// The buffer of exactly this name in this subtree (byte-wise, unsigned),
  /// or null.
  DataBuffer* Find(const char* bufferName);
  /// Places buffer by name in this subtree and records its parent; a buffer
  /// whose name exists already is deleted instead (the existing one stays).
  void Insert(DataBuffer* buffer);
  /// Closes and removes the temporary file, frees the memory: kind 0, size
  /// and capacity 0. True.
  bool Discard();

  /// Packs in place: a file with the codec's whole-file packing (a gzip
  /// file, state 2), memory as an "RDC1" buffer (state 1; a buffer under 25
  /// bytes stays plain). True at once when already packed. On failure the
  /// buffer keeps its plain contents and answers false.
  bool Compress();
  /// Unpacks in place; true at once when plain. On failure (damaged data, a
  /// zip archive while archives cannot be unpacked, no room) the buffer
  /// keeps its packed contents and state and answers false.
  bool Decompress();

  /// Opens the temporary file again ("r+b"), taking its length as size and
  /// capacity; false when it cannot be opened.
  bool ReopenFile();
  /// Closes the open file, if any.
  void CloseFile();
  /// True when the buffer has a temporary path: kept, or newly made as an
  /// empty file created exclusively (up to 99 candidates).
  bool MakeTempName();

  DataBuffer* Parent() const { return parent; }

 private:
  std::int32_t WriteFile(const void* bytes, std::int32_t length, std::int32_t offset);
  std::int32_t WriteMemory(const void* bytes, std::int32_t length, std::int32_t offset);
  bool CopyFrom(const char* localFile);
  /// Runs a whole-file codec from the temporary file into a new one that
  /// then replaces it; on failure the old file stays, reopened.
  bool RewriteFile(int (*codec)(const char* source, const char* target));
  bool CompressFile();
  bool DecompressFile();
  bool CompressMemory();
  bool DecompressMemory();
  void ForgetPath(bool remove);

  char* name;
  char* path = nullptr;
  std::FILE* file = nullptr;
  unsigned char* memory = nullptr;
  std::int32_t size = 0;
  std::int32_t capacity = 0;
  int kind = kNoKind;
  int compression = kPlain;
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
