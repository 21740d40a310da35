// Data buffers in memory and in temporary files.
#include "shell/DataBuffer.h"

#include <cstring>
#include <random>
#include <string>

#include "base/MessageBoxes.h"
#include "model/PackCodec.h"
#include "shell/BrowserFunctions.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::shell {
namespace {

// Sizes and offsets are int32, so no buffer may reach past INT32_MAX bytes. Write, ReopenFile and
// the memory growth all hold to this.
constexpr std::int64_t kLargestSize = INT32_MAX;
// The copy constructor moves bytes through a stack piece of this size.
constexpr std::size_t kCopyPiece = 16384;
// How many random names MakeTempName tries before it gives up.
constexpr int kTempCandidates = 99;
// The first memory block is at least this large; after that, growth doubles.
constexpr std::int32_t kSmallestBlock = 256;
// A temporary file is this prefix plus a random number below 1000000000, inside the temp
// directory.
constexpr char kTempPrefix[] = "oveqtemp.t";

// The Win32 layer's temporary directory, native, ending in a separator.
std::string TempDirectory() {
  char16_t buffer[1024] = {};
  DWORD length = GetTempPathW(1024, buffer);
  // GetTempPathW answers the needed size when the buffer is too small. A result of 1024 or more
  // would be cut short, so the empty text is answered and MakeTempName fails.
  if (length == 0 || length >= 1024) return std::string();
  std::string directory = win32::ToUtf8(std::u16string_view(buffer, length));
  // The trailing separator lets the prefix be joined straight on as a file name.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

// The packing code shows its failures in the plug-in's error box.
void ShowPackError(const char* text) { ReportError("%s", text); }

// Initialising this static registers ShowPackError with the packing code when the library loads,
// before any buffer packs.
[[maybe_unused]] const bool packErrorsShown = (model::SetPackErrorProc(ShowPackError), true);

// This leaves the position at the end, and callers seek before reading. It answers -1 when the
// seek or ftell fails.
long OpenFileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

}  // namespace

// A null name is stored as the empty text, so Find and Insert compare real text.
DataBuffer::DataBuffer(const char* bufferName)
    : name(CopyToBrowserMemory(bufferName != nullptr ? bufferName : "")) {}

DataBuffer::DataBuffer(const char* bufferName, int newKind) : DataBuffer(bufferName) { SetKind(newKind); }

DataBuffer::DataBuffer(const char* bufferName, const char* localFile) : DataBuffer(bufferName) {
  // When the copy fails, the temp file is removed and the buffer is left kindless, empty and
  // plain.
  if (!CopyFrom(localFile)) {
    ForgetPath(true);
    size = capacity = 0;
    compression = kPlain;
    kind = kNoKind;
  }
}

// This takes the source's kind and compression and copies the bytes through Read and Write, so a
// file source gets a temp file of its own. For example, 40000 bytes go as 16384, 16384 and 7232.
// If any piece fails, the copy is discarded to no kind.
DataBuffer::DataBuffer(const DataBuffer& other) : DataBuffer(other.Name()) {
  if (!SetKind(other.kind)) return;
  compression = other.compression;
  unsigned char piece[kCopyPiece];
  auto& source = const_cast<DataBuffer&>(other);
  for (std::int32_t offset = 0; offset < other.size;) {
    std::int32_t want = other.size - offset < static_cast<std::int32_t>(kCopyPiece)
                            ? other.size - offset
                            : static_cast<std::int32_t>(kCopyPiece);
    std::int32_t got = source.Read(piece, want, offset);
    // A read of zero also stops the loop, which would otherwise never advance.
    if (got <= 0 || Write(piece, got, offset) != got) {
      Discard();
      compression = kPlain;
      return;
    }
    offset += got;
  }
}

DataBuffer::~DataBuffer() {
  // The children are deleted first, so deleting a buffer deletes its whole subtree.
  delete smaller;
  delete greater;
  Discard();
  NPN_MemFree(name);
}

bool DataBuffer::MakeTempName() {
  // A buffer keeps at most one temp name. RewriteFile clears path so that a second name is made.
  if (path != nullptr) return true;
  std::string directory = TempDirectory();
  if (directory.empty()) return false;
  std::random_device entropy;
  std::mt19937 random(entropy());
  for (int attempt = 0; attempt < kTempCandidates; ++attempt) {
    // Created exclusively, so the name is ours alone until the buffer goes.
    std::string candidate = directory + kTempPrefix + std::to_string(random() % 1000000000u);
    // Mode "x" fails on an existing file, so a name that is taken just moves on to the next random
    // number.
    std::FILE* created = std::fopen(candidate.c_str(), "wbx");
    if (created == nullptr) continue;
    std::fclose(created);
    path = CopyToBrowserMemory(candidate.c_str());
    if (path == nullptr) {
      // When the name cannot be kept, the file just made is removed.
      std::remove(candidate.c_str());
      return false;
    }
    return true;
  }
  return false;
}

// With remove false the file stays on disk, but its name is still freed.
void DataBuffer::ForgetPath(bool remove) {
  CloseFile();
  if (path != nullptr && remove) std::remove(path);
  NPN_MemFree(path);
  path = nullptr;
}

void DataBuffer::CloseFile() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

bool DataBuffer::ReopenFile() {
  CloseFile();
  if (path == nullptr) return false;
  // "r+b" keeps the contents, and size and capacity are taken from the file's length.
  file = std::fopen(path, "r+b");
  if (file == nullptr) return false;
  long length = OpenFileLength(file);
  if (length < 0 || length > kLargestSize) {
    CloseFile();
    return false;
  }
  size = capacity = static_cast<std::int32_t>(length);
  return true;
}

bool DataBuffer::SetKind(int newKind) {
  // A kind is set once. A buffer that has one refuses another until Discard resets it.
  if (kind != kNoKind) return false;
  if (newKind == kFileKind) {
    if (!MakeTempName()) return false;
    // "w+b" empties the file MakeTempName created and opens it for reading and writing.
    file = std::fopen(path, "w+b");
    if (file == nullptr) {
      ForgetPath(true);
      return false;
    }
    kind = kFileKind;
    return true;
  }
  if (newKind == kMemoryKind) {
    kind = kMemoryKind;
    return true;
  }
  return false;
}

bool DataBuffer::CopyFrom(const char* localFile) {
  // Uses the same box and log lines as a failed open. The path may still be null here, so the
  // empty text is logged.
  if (localFile == nullptr || !MakeTempName()) {
    ReportError("Unable to create temporary file. Please restart your computer and relaunch the plugin.");
    LogMessage("fopen Failed %s\n", path != nullptr ? path : "");
    LogMessage("GetLastError() = %d\n", static_cast<int>(GetLastError()));
    return false;
  }
  std::u16string from = win32::FromUtf8(localFile);
  std::u16string to = win32::FromUtf8(path);
  // FALSE lets the copy overwrite the file MakeTempName already created.
  bool copied = CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
  if (!copied) {
    LogMessage("CopyFile Failed\n");
    LogMessage("GetLastError() = %d\n", static_cast<int>(GetLastError()));
  }
  DWORD attributes = GetFileAttributesW(to.c_str());
  // A read-only attribute carried over from the source would make the "r+b" reopen fail, so it is
  // cleared.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(to.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  // A failed copy leaves only the empty file made for the name.
  bool opened = copied && ReopenFile();
  if (!opened) {
    ReportError("Unable to create temporary file. Please restart your computer and relaunch the plugin.");
    LogMessage("fopen Failed %s\n", path);
    LogMessage("GetLastError() = %d\n", static_cast<int>(GetLastError()));
    return false;
  }
  // Up to four leading bytes are read; a shorter file gives a got below 4.
  unsigned char head[4] = {};
  std::fseek(file, 0, SEEK_SET);
  std::size_t got = std::fread(head, 1, sizeof head, file);
  // Known by the same signatures as a streamed file: a test handed over
  // whole arrives in the same packed forms as one streamed.
  compression = model::PackCodec::DetectPackedKind(head, got);
  kind = kFileKind;
  return true;
}

std::int32_t DataBuffer::Write(const void* bytes, std::int32_t length, std::int32_t offset) {
  // Negative values, or missing bytes with a length, answer -1.
  if (length < 0 || offset < 0 || (bytes == nullptr && length > 0)) return -1;
  // The sum is taken in 64 bits: offset INT32_MAX-1 with length 2 is refused rather than wrapping.
  if (static_cast<std::int64_t>(offset) + length > kLargestSize) return -1;
  if (kind == kFileKind) return WriteFile(bytes, length, offset);
  if (kind == kMemoryKind) return WriteMemory(bytes, length, offset);
  return -1;
}

std::int32_t DataBuffer::WriteFile(const void* bytes, std::int32_t length, std::int32_t offset) {
  if (path == nullptr || file == nullptr) return -1;
  // A write past the end first fills the gap with zeros in 4 KB pieces, recording the size after
  // each piece. For example, size 100 and offset 10000 leave a gap of 9900, filled as 4096, 4096
  // and 1708.
  if (offset > size) {
    // Failures inside a file write answer 0, not -1.
    if (std::fseek(file, size, SEEK_SET) != 0) return 0;
    static const unsigned char zeros[4096] = {};
    for (std::int32_t gap = offset - size; gap > 0;) {
      std::size_t piece =
          gap < static_cast<std::int32_t>(sizeof zeros) ? static_cast<std::size_t>(gap) : sizeof zeros;
      if (std::fwrite(zeros, 1, piece, file) != piece) return 0;
      gap -= static_cast<std::int32_t>(piece);
      size = capacity = offset - gap;
    }
  }
  if (std::fseek(file, offset, SEEK_SET) != 0) return 0;
  auto written = static_cast<std::int32_t>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), file));
  // The size only grows. Overwriting inside the file keeps it.
  if (offset + written > size) size = capacity = offset + written;
  return written;
}

std::int32_t DataBuffer::WriteMemory(const void* bytes, std::int32_t length, std::int32_t offset) {
  std::int32_t end = offset + length;
  if (end > capacity) {
    // Geometric growth: streamed blocks of 8 KB must not copy the whole
    // buffer on every write.
    std::int64_t grown = capacity < kSmallestBlock ? kSmallestBlock : std::int64_t{capacity} * 2;
    if (grown < end) grown = end;
    // Write already keeps the end within kLargestSize, so this cap never falls below the end.
    if (grown > kLargestSize) grown = kLargestSize;
    auto* block = static_cast<unsigned char*>(NPN_MemAlloc(static_cast<uint32>(grown)));
    if (block == nullptr) return -1;
    // Only the held bytes are copied; the rest of the old block has no defined contents.
    if (size > 0) std::memcpy(block, memory, static_cast<std::size_t>(size));
    NPN_MemFree(memory);
    memory = block;
    capacity = static_cast<std::int32_t>(grown);
  }
  // The gap before the offset is zeroed, as in the file kind.
  if (offset > size) std::memset(memory + size, 0, static_cast<std::size_t>(offset - size));
  if (length > 0) std::memcpy(memory + offset, bytes, static_cast<std::size_t>(length));
  if (end > size) size = end;
  return length;
}

std::int32_t DataBuffer::Read(void* target, std::int32_t length, std::int32_t offset) {
  if (length < 0 || offset < 0 || (target == nullptr && length > 0)) return -1;
  if (kind == kFileKind) {
    if (path == nullptr || file == nullptr || std::fseek(file, offset, SEEK_SET) != 0) return -1;
    // This answers fread's count, which is short at the end of the file and 0 beyond it.
    return static_cast<std::int32_t>(std::fread(target, 1, static_cast<std::size_t>(length), file));
  }
  if (kind == kMemoryKind) {
    // Beyond the bytes held the block has no defined contents.
    if (static_cast<std::int64_t>(offset) + length > size) return -1;
    if (length > 0) std::memcpy(target, memory + offset, static_cast<std::size_t>(length));
    return length;
  }
  return -1;
}

std::int32_t DataBuffer::Extend(std::int32_t newSize) {
  // If the buffer is already big enough, this answers its size. Otherwise it writes one 0xFF byte
  // at newSize - 1, with Write zero-filling the gap, and answers Write's result for that single
  // byte.
  if (size >= newSize) return size;
  static const unsigned char kMark = 0xFF;
  return Write(&kMark, 1, newSize - 1);
}

// The tree is a binary search tree ordered by strcmp of the names. The search covers only the
// subtree below this node.
DataBuffer* DataBuffer::Find(const char* bufferName) {
  if (bufferName == nullptr) return nullptr;
  DataBuffer* buffer = this;
  while (buffer != nullptr) {
    int order = std::strcmp(bufferName, buffer->Name());
    if (order == 0) return buffer;
    buffer = order < 0 ? buffer->smaller : buffer->greater;
  }
  return nullptr;
}

// The tree takes ownership either way: a duplicate name deletes the new buffer. There is no
// rebalancing, so names inserted in sorted order make a chain.
void DataBuffer::Insert(DataBuffer* buffer) {
  if (buffer == nullptr) return;
  DataBuffer* at = this;
  for (;;) {
    int order = std::strcmp(buffer->Name(), at->Name());
    if (order == 0) {
      delete buffer;
      return;
    }
    DataBuffer*& child = order < 0 ? at->smaller : at->greater;
    if (child == nullptr) {
      child = buffer;
      buffer->parent = at;
      return;
    }
    at = child;
  }
}

bool DataBuffer::Discard() {
  // The name, the tree links and the compression state stay. The kind resets, so SetKind can be
  // called again.
  ForgetPath(true);
  NPN_MemFree(memory);
  memory = nullptr;
  kind = kNoKind;
  size = capacity = 0;
  return true;
}

bool DataBuffer::Compress() {
  // An already packed buffer counts as success; a kindless one fails.
  if (compression != kPlain) return true;
  if (kind == kFileKind) return CompressFile();
  if (kind == kMemoryKind) return CompressMemory();
  return false;
}

bool DataBuffer::Decompress() {
  if (compression == kPlain) return true;
  if (kind == kFileKind) return DecompressFile();
  if (kind == kMemoryKind) return DecompressMemory();
  return false;
}

// The codec writes the old file into a new temp file and answers 0 on success. path is cleared
// first so that MakeTempName makes a fresh name, and the file is closed so the codec sees
// everything written.
bool DataBuffer::RewriteFile(int (*codec)(const char* source, const char* target)) {
  char* oldPath = path;
  path = nullptr;
  if (!MakeTempName()) {
    path = oldPath;
    return false;
  }
  CloseFile();
  // On failure the new file is removed, and the old path is restored and reopened.
  if (codec(oldPath, path) != 0) {
    // Never report success with the data gone: the old file stays the
    // buffer's contents.
    ForgetPath(true);
    path = oldPath;
    ReopenFile();
    return false;
  }
  // The old file is removed only after the codec succeeds, and ReopenFile takes the size from the
  // new file.
  std::remove(oldPath);
  NPN_MemFree(oldPath);
  return ReopenFile();
}

bool DataBuffer::CompressFile() {
  if (!RewriteFile(model::PackCodec::PackFile)) return false;
  // The packer falls back to a plain copy; the state says what the file is.
  unsigned char head[4] = {};
  std::fseek(file, 0, SEEK_SET);
  std::size_t got = std::fread(head, 1, sizeof head, file);
  // The state follows the bytes written: only a gzip signature marks the buffer as packed.
  compression = model::PackCodec::DetectPackedKind(head, got) == model::kPackedGzip ? kPackedGzip : kPlain;
  return true;
}

bool DataBuffer::DecompressFile() {
  if (!RewriteFile(model::PackCodec::UnpackFile)) return false;
  compression = kPlain;
  return true;
}

bool DataBuffer::CompressMemory() {
  auto n = static_cast<std::uint32_t>(size);
  // The packed block is allocated at the codec's bound for RDC1.
  std::uint32_t bound = model::PackCodec::SizeBound(n, model::kPackRdc1);
  if (bound > static_cast<std::uint32_t>(kLargestSize)) return false;
  auto* packed = static_cast<unsigned char*>(NPN_MemAlloc(bound == 0 ? 1 : bound));
  if (packed == nullptr) return false;
  std::uint32_t length = 0, used = 0;
  model::PackCodec::Pack(memory, packed, n, model::kPackRdc1, &length, &used);
  // kPackStored means the packer kept the data plain. The original stays as it is and success is
  // reported.
  if (used == model::kPackStored) {
    NPN_MemFree(packed);
    return true;
  }
  NPN_MemFree(memory);
  memory = packed;
  size = static_cast<std::int32_t>(length);
  capacity = static_cast<std::int32_t>(bound);
  compression = kPackedRdc1;
  return true;
}

bool DataBuffer::DecompressMemory() {
  auto packedLength = static_cast<std::uint32_t>(size);
  // Only the two packed forms unpack in memory; any other state is logged and refused.
  if (compression != kPackedRdc1 && compression != kPackedGzip) {
    LogMessage("buffer %s: compression state %d cannot be unpacked in memory\n", Name(), compression);
    return false;
  }
  std::uint32_t original =
      model::PackCodec::OriginalSize(memory, packedLength, static_cast<std::uint32_t>(compression));
  // The size named inside the packed data is checked for plausibility before allocating, so
  // damaged data cannot ask for a huge block.
  if (!model::IsPlausibleUnpackedSize(packedLength, original) ||
      original > static_cast<std::uint32_t>(kLargestSize)) {
    LogMessage("buffer %s: packed size %u cannot unpack to %u bytes\n", Name(), packedLength, original);
    return false;
  }
  // An original size of 0 still allocates one byte, so null here means a real shortage.
  auto* plain = static_cast<unsigned char*>(NPN_MemAlloc(original == 0 ? 1 : original));
  if (plain == nullptr) return false;
  // A failed unpack leaves the packed data and the state untouched.
  if (!model::PackCodec::Unpack(memory, packedLength, plain, original,
                                static_cast<std::uint32_t>(compression))) {
    NPN_MemFree(plain);
    LogMessage("buffer %s: damaged packed data\n", Name());
    return false;
  }
  NPN_MemFree(memory);
  memory = plain;
  size = capacity = static_cast<std::int32_t>(original);
  compression = kPlain;
  return true;
}

}  // namespace npoveq::shell
