// Packed files: the RDC1 form and gzip files, worked in 16384-byte pieces,
// and the front end that packs or unpacks a whole file by method.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "PackReport.h"
#include "RdcFormat.h"
#include "model/PackCodec.h"

namespace npoveq::model {

namespace {

using Bytes = std::unique_ptr<std::uint8_t[]>;

// Allocation failure is reported with the given message and returns a null buffer, never an
// exception.
Bytes AllocateBytes(std::size_t size, const char* failure) {
  Bytes bytes(new (std::nothrow) std::uint8_t[size]);
  if (!bytes) ReportPackError("%s", failure);
  return bytes;
}

// Both files of a codec; closing reports its own failures, so every path out
// of a codec closes both and reports a close error too.
class FilePair {
 public:
  // Closes whatever is still open on the early-return paths.
  ~FilePair() { Close(); }
  // Both files are closed even when the first close fails. Clearing the pointers keeps the
  // destructor from closing them again, so success paths call Close themselves to learn the
  // result.
  bool Close() {
    bool ok = true;
    if (input != nullptr && std::fclose(input) != 0) {
      ReportPackError("Error closing input file.");
      ok = false;
    }
    if (output != nullptr && std::fclose(output) != 0) {
      ReportPackError("Error closing output file.");
      ok = false;
    }
    input = output = nullptr;
    return ok;
  }
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
};

// If the output cannot be opened, the input stays open until the FilePair is destroyed.
bool OpenPair(FilePair& files, const char* sourcePath, const char* targetPath) {
  files.input = std::fopen(sourcePath, "rb");
  if (files.input == nullptr) {
    ReportPackError("Can't open %s for input.", sourcePath);
    return false;
  }
  files.output = std::fopen(targetPath, "wb");
  if (files.output == nullptr) {
    ReportPackError("Can't open %s for output.", targetPath);
    return false;
  }
  return true;
}

// A zero size succeeds without calling fwrite, so an empty read needs no data pointer.
bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Length of an open file, or -1; the position goes back to the start.
long FileLength(std::FILE* file) {
  // ftell's -1 on failure passes through as the result.
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long length = std::ftell(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

// A short read ends the copy; the ferror check after the loop tells a real end from a failed read.
int CopyFileUnchanged(const char* sourcePath, const char* targetPath) {
  FilePair files;
  if (!OpenPair(files, sourcePath, targetPath)) return 1;
  Bytes buffer = AllocateBytes(kRdcBlockSize, "Unable to allocate buffer.");
  if (!buffer) return 1;
  for (;;) {
    std::size_t got = std::fread(buffer.get(), 1, kRdcBlockSize, files.input);
    if (!WriteAll(files.output, buffer.get(), got)) {
      ReportPackError("Error writing uncompressed data. errno = %d", errno);
      return 1;
    }
    if (got < kRdcBlockSize) break;
  }
  if (std::ferror(files.input)) {
    ReportPackError("Can't read uncompressed block.");
    return 1;
  }
  return files.Close() ? 0 : 1;
}

}  // namespace

// The output starts with "RDC1" and the 32-bit little-endian input length. Each block follows as a
// signed 16-bit length and its bytes, and a zero length ends the file. A length that cannot fit in
// 32 bits is reported like an unopenable input.
int RdcCompressFile(const char* sourcePath, const char* targetPath) {
  FilePair files;
  if (!OpenPair(files, sourcePath, targetPath)) return 1;
  long length = FileLength(files.input);
  if (length < 0 || static_cast<unsigned long>(length) > 0xFFFFFFFFul) {
    ReportPackError("Can't open %s for input.", sourcePath);
    return 1;
  }
  Bytes inbuff = AllocateBytes(kRdcBlockSize, "Unable to allocate inbuff.");
  if (!inbuff) return 1;
  // The output buffer gets rdc::kOverrun bytes beyond one block for the block compressor.
  Bytes outbuff = AllocateBytes(kRdcBlockSize + rdc::kOverrun, "Unable to allocate outbuff.");
  if (!outbuff) return 1;
  std::uint8_t header[rdc::kHeaderSize];
  std::memcpy(header, "RDC1", 4);
  rdc::PutLe32(header + 4, static_cast<std::uint32_t>(length));
  if (!WriteAll(files.output, header, sizeof header)) {
    ReportPackError("Error writing compressed data. errno = %d", errno);
    return 1;
  }
  // The table is refilled with -1 for each block, so every block is compressed without reference
  // to earlier ones.
  std::int32_t hashTable[rdc::kHashSize];
  unsigned long total = 0;
  for (;;) {
    std::size_t got = std::fread(inbuff.get(), 1, kRdcBlockSize, files.input);
    if (got == 0) break;
    total += got;
    std::fill(std::begin(hashTable), std::end(hashTable), -1);
    int blockLength =
        RdcCompressBlock(inbuff.get(), static_cast<int>(got), outbuff.get(), hashTable, rdc::kHashSize);
    std::uint8_t mark[2];
    // The sign survives the 16-bit cast; only the magnitude counts as bytes written, as the
    // expander reads a negative length as a block stored as is.
    rdc::PutLe16(mark, static_cast<std::uint16_t>(static_cast<std::int16_t>(blockLength)));
    if (!WriteAll(files.output, mark, 2)) {
      ReportPackError("Error writing block length. errno = %d", errno);
      return 1;
    }
    if (!WriteAll(files.output, outbuff.get(),
                  static_cast<std::size_t>(blockLength < 0 ? -blockLength : blockLength))) {
      ReportPackError("Error writing compressed data. errno = %d", errno);
      return 1;
    }
    // A short read marks the last block.
    if (got < kRdcBlockSize) break;
  }
  // A file that changed length while it was read would carry a false header.
  if (std::ferror(files.input) || total != static_cast<unsigned long>(length)) {
    ReportPackError("Can't read uncompressed block.");
    return 1;
  }
  // The zero length that stops RdcExpandFile.
  std::uint8_t trailer[2] = {0, 0};
  if (!WriteAll(files.output, trailer, 2)) {
    ReportPackError("Error writing trailer. errno = %d", errno);
    return 1;
  }
  return files.Close() ? 0 : 1;
}

// The header's stated size is checked against the file length before any block is read.
int RdcExpandFile(const char* sourcePath, const char* targetPath) {
  FilePair files;
  if (!OpenPair(files, sourcePath, targetPath)) return 1;
  long sourceLength = FileLength(files.input);
  Bytes inbuff = AllocateBytes(kRdcBlockSize, "Unable to allocate inbuff.");
  if (!inbuff) return 1;
  Bytes outbuff = AllocateBytes(kRdcBlockSize, "Unable to allocate outbuff.");
  if (!outbuff) return 1;
  std::uint8_t word[4];
  if (std::fread(word, 1, 4, files.input) != 4 || std::memcmp(word, "RDC1", 4) != 0) {
    ReportPackError("Can't read compression type.");
    return 1;
  }
  if (std::fread(word, 1, 4, files.input) != 4) {
    // Read the 32-bit little-endian original size that follows the "RDC1" tag.
    ReportPackError("Can't decompressed size.");
    return 1;
  }
  std::uint32_t expected = rdc::GetLe32(word);
  if (sourceLength < 0 || !IsPlausibleUnpackedSize(static_cast<std::uint32_t>(sourceLength), expected)) {
    ReportPackError("Damaged compressed data in %s.", sourcePath);
    return 1;
  }
  for (;;) {
    if (std::fread(word, 1, 2, files.input) != 2) {
      ReportPackError("Can't read block length.");
      return 1;
    }
    // Zero ends the blocks; a negative length means the block's bytes are copied unchanged.
    int length = static_cast<std::int16_t>(rdc::GetLe16(word));
    if (length == 0) break;
    std::uint32_t size = static_cast<std::uint32_t>(length < 0 ? -length : length);
    // A block larger than one buffer, or a stored block larger than what is still expected, marks
    // the data as damaged.
    if (size > kRdcBlockSize || (length < 0 && size > expected)) {
      ReportPackError("Damaged compressed data in %s.", sourcePath);
      return 1;
    }
    if (std::fread(inbuff.get(), 1, size, files.input) != size) {
      ReportPackError(length < 0 ? "Can't read uncompressed block." : "Can't read compressed block.");
      return 1;
    }
    const std::uint8_t* block = inbuff.get();
    std::uint32_t produced = size;
    if (length > 0) {
      // The output is capped at what the header still promises. For example, with 100 bytes
      // expected, a block cannot expand past 100.
      int capacity = static_cast<int>(expected < kRdcBlockSize ? expected : kRdcBlockSize);
      int got = RdcExpandBlock(inbuff.get(), length, outbuff.get(), capacity);
      if (got <= 0) {
        ReportPackError("Damaged compressed data in %s.", sourcePath);
        return 1;
      }
      block = outbuff.get();
      produced = static_cast<std::uint32_t>(got);
    }
    if (!WriteAll(files.output, block, produced)) {
      ReportPackError("Error writing uncompressed data.");
      return 1;
    }
    // The count falls to exactly 0 only when the blocks produced the stated size; anything left is
    // reported after the trailer.
    expected -= produced;
  }
  if (expected != 0) {
    ReportPackError("Damaged compressed data in %s.", sourcePath);
    return 1;
  }
  return files.Close() ? 0 : 1;
}

// The files are handled by hand because the output is a gzFile. The result accumulates, and both
// files are closed on every path after they open.
int GzipCompressFile(const char* sourcePath, const char* targetPath) {
  std::FILE* input = std::fopen(sourcePath, "rb");
  if (input == nullptr) {
    ReportPackError("Can't open %s for input.", sourcePath);
    return 1;
  }
  gzFile output = gzopen(targetPath, "wb");
  if (output == nullptr) {
    std::fclose(input);
    ReportPackError("Can't open %s for output.", targetPath);
    return 1;
  }
  int result = 0;
  Bytes buffer = AllocateBytes(kRdcBlockSize, "Unable to allocate buffer.");
  // A failed allocation skips the loop but still closes both files.
  if (!buffer) result = 1;
  while (result == 0) {
    std::size_t got = std::fread(buffer.get(), 1, kRdcBlockSize, input);
    if (got > 0 && gzwrite(output, buffer.get(), static_cast<unsigned>(got)) != static_cast<int>(got)) {
      ReportPackError("Error writing compressed data. errno = %d", errno);
      result = 1;
    }
    if (got < kRdcBlockSize) break;
  }
  if (result == 0 && std::ferror(input)) {
    ReportPackError("Can't read uncompressed block.");
    result = 1;
  }
  if (std::fclose(input) != 0) {
    ReportPackError("Error closing input file.");
    result = 1;
  }
  if (gzclose(output) != Z_OK) {
    ReportPackError("Error closing output file.");
    result = 1;
  }
  return result;
}

// A negative gzread ends the loop; the cause is read from zlib afterwards. The running total is
// capped at kMaxUnpackedSize.
int GzipExpandFile(const char* sourcePath, const char* targetPath) {
  gzFile input = gzopen(sourcePath, "rb");
  if (input == nullptr) {
    ReportPackError("Can't open %s for input.", sourcePath);
    return 1;
  }
  std::FILE* output = std::fopen(targetPath, "wb");
  if (output == nullptr) {
    gzclose(input);
    ReportPackError("Can't open %s for output.", targetPath);
    return 1;
  }
  int result = 0;
  Bytes buffer = AllocateBytes(kRdcBlockSize, "Unable to allocate buffer.");
  if (!buffer) result = 1;
  std::uint64_t total = 0;
  while (result == 0) {
    int got = gzread(input, buffer.get(), kRdcBlockSize);
    if (got < 0) break;  // reported below from zlib's own state
    total += static_cast<unsigned>(got);
    if (total > kMaxUnpackedSize) {
      ReportPackError("Damaged compressed data in %s.", sourcePath);
      result = 1;
      break;
    }
    if (!WriteAll(output, buffer.get(), static_cast<std::size_t>(got))) {
      ReportPackError("Error writing uncompressed data. errno = %d", errno);
      result = 1;
    }
    if (got < static_cast<int>(kRdcBlockSize)) break;
  }
  // A damaged or cut-off gzip file ends the reads early; it must not pass
  // for a complete one.
  int zlibCode = Z_OK;
  // gzerror leaves the stream's error code in zlibCode.
  gzerror(input, &zlibCode);
  if (result == 0 && zlibCode != Z_OK) {
    ReportPackError("Error = %d, in uncompress.", zlibCode);
    result = 1;
  }
  // A close failure is reported only when nothing earlier failed, so one failure gives one
  // message.
  if (gzclose(input) != Z_OK && result == 0) {
    ReportPackError("Error closing input file.");
    result = 1;
  }
  if (std::fclose(output) != 0) {
    ReportPackError("Error closing output file.");
    result = 1;
  }
  return result;
}

// Layout: "GZIP", the original size at offset 4 and the stated total length at offset 8, followed
// by the zlib stream.
int GzipBufferExpandFile(const char* sourcePath, const char* targetPath) {
  FilePair files;
  if (!OpenPair(files, sourcePath, targetPath)) return 1;
  // The zlib stream is unpacked in one call, so the whole buffer is read.
  long length = FileLength(files.input);
  if (length < 0 || static_cast<unsigned long>(length) > GzipSizeBound(kMaxUnpackedSize)) {
    ReportPackError("Damaged compressed data in %s.", sourcePath);
    return 1;
  }
  auto packedLength = static_cast<std::uint32_t>(length);
  // At least one byte is allocated, so an empty file still reads and then fails the "GZIP" check.
  Bytes inbuff = AllocateBytes(packedLength > 0 ? packedLength : 1, "Unable to allocate inbuff.");
  if (!inbuff) return 1;
  if (std::fread(inbuff.get(), 1, packedLength, files.input) != packedLength) {
    ReportPackError("Can't read compressed block.");
    return 1;
  }
  if (packedLength < 4 || std::memcmp(inbuff.get(), "GZIP", 4) != 0) {
    ReportPackError("Can't read compression type.");
    return 1;
  }
  // The header's lengths are checked against the file before anything is
  // allocated for them; bytes after the stated total are ignored, as the
  // buffer reader ignores them.
  std::uint32_t expected = GzipOriginalSize(inbuff.get(), packedLength);
  // A file shorter than the header gives 0 here, which the next check rejects.
  std::uint32_t total = packedLength >= kGzipHeaderSize ? rdc::GetLe32(inbuff.get() + 8) : 0;
  if (total < kGzipHeaderSize || total > packedLength || !IsPlausibleUnpackedSize(packedLength, expected)) {
    ReportPackError("Damaged compressed data in %s.", sourcePath);
    return 1;
  }
  Bytes outbuff = AllocateBytes(expected > 0 ? expected : 1, "Unable to allocate outbuff.");
  if (!outbuff) return 1;
  // A failed unpack returns 1 without a message from this function.
  if (GzipUncompressBuffer(inbuff.get(), packedLength, outbuff.get(), expected) != Z_OK) return 1;
  if (!WriteAll(files.output, outbuff.get(), expected)) {
    ReportPackError("Error writing uncompressed data.");
    return 1;
  }
  return files.Close() ? 0 : 1;
}

// Any method other than RDC1 or gzip, or a packing that failed, falls back to a plain copy. Since
// the copy reopens the target with "wb", it replaces any partial packed output.
int PackFile(const char* sourcePath, const char* targetPath, std::uint32_t method) {
  int packed = 1;
  if (method == kPackRdc1) packed = RdcCompressFile(sourcePath, targetPath);
  if (method == kPackGzip) packed = GzipCompressFile(sourcePath, targetPath);
  if (packed == 0) return 0;
  return CopyFileUnchanged(sourcePath, targetPath);
}

// The first four bytes pick the reader; a shorter or unreadable lead goes to the gzip reader.
int PRESSUM_DecompressFile(const char* sourcePath, const char* targetPath) {
  std::FILE* source = std::fopen(sourcePath, "rb");
  if (source == nullptr) {
    ReportPackError("Unable open %s in PRESSUM_DecompressFile.", sourcePath);
    return 1;
  }
  char lead[4] = {};
  std::size_t got = std::fread(lead, 1, 4, source);
  std::fclose(source);
  if (got == 4 && std::memcmp(lead, "RDC1", 4) == 0) return RdcExpandFile(sourcePath, targetPath);
  // The gzip reader would pass a GZIP buffer through unchanged, and a test
  // downloaded in that form would then be no store at all.
  if (got == 4 && std::memcmp(lead, "GZIP", 4) == 0) return GzipBufferExpandFile(sourcePath, targetPath);
  // zlib's gzread passes data with no gzip header through as is, so a file in none of the packed
  // forms comes out copied.
  return GzipExpandFile(sourcePath, targetPath);
}

}  // namespace npoveq::model
