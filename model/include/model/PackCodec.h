// Packed buffers and packed files: the "RDC1" coder of our own, "GZIP"
// buffers and gzip files through zlib, detection of a packed kind by its
// leading bytes, and the codec object through which data buffers and the
// model pack and unpack by method code.
//
// Every decoder here takes the real length of its input, checks each length
// read from a header against it, and never writes more than the output size
// it was given: damaged input is refused, never over-read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace npoveq::model {

/// Method codes kept by every caller beside its packed data.
enum PackMethod : std::uint32_t { kPackStored = 0, kPackRdc1 = 1, kPackGzip = 2 };

/// Kinds answered by DetectPackedKind.
enum PackedKind : int { kNotPacked = 0, kPackedRdc1 = 1, kPackedGzip = 2, kPackedZip = 3 };

/// Bytes per block of the RDC1 form.
inline constexpr std::uint32_t kRdcBlockSize = 16384;
/// Largest unpacked size any decoder here produces.
inline constexpr std::uint32_t kMaxUnpackedSize = 256u << 20;

/// Kind of the data that begins with these bytes: 0 for fewer than 4 bytes
/// or no known signature, 1 "RDC1", 2 "GZIP" or the gzip magic 1F 8B, 3 "PK".
int DetectPackedKind(const void* data, std::size_t length);

/// Worst-case packed size of n bytes (0: n; 1: n + 2 × (n >> 14) + 60;
/// 2: n + n / 10 + 24; other: 2 × n).
std::uint32_t PackedSizeBound(std::uint32_t n, std::uint32_t method);
std::uint32_t RdcSizeBound(std::uint32_t n);
std::uint32_t GzipSizeBound(std::uint32_t n);

/// Unpacked length recorded at offset 4 of an RDC1 or GZIP buffer (0 when
/// the buffer is shorter than its header); the given length for other methods.
std::uint32_t PackedOriginalSize(const void* packed, std::uint32_t length, std::uint32_t method);
/// The unpacked length at offset 4 of an RDC1 or GZIP buffer; 0 when the
/// buffer is shorter than 8 bytes.
std::uint32_t RdcOriginalSize(const void* packed, std::uint32_t length);
std::uint32_t GzipOriginalSize(const void* packed, std::uint32_t length);

/// True when an unpacked size claimed by a header is one the decoders will
/// produce from that much packed data: within kMaxUnpackedSize and within the
/// largest expansion either form can reach.
bool IsPlausibleUnpackedSize(std::uint32_t packedLength, std::uint32_t unpackedSize);

/// Packs n bytes into output, which holds at least PackedSizeBound(n, method)
/// bytes. Blocks under 25 bytes and method 0 are stored; method 2 falls back
/// to storing when zlib fails; every other method packs as RDC1. Stores the
/// packed size and the method applied, which the caller keeps to unpack.
void PackBlock(const void* input, void* output, std::uint32_t n, std::uint32_t method,
               std::uint32_t* outLength, std::uint32_t* usedMethod);

/// Unpacks packedLength bytes made by PackBlock into exactly n bytes of
/// output. False when the data is damaged, does not unpack to exactly n
/// bytes, or the method is unknown; the output may then hold part of the
/// data. A zlib failure is also shown in an error box.
[[nodiscard]] bool UnpackBlock(const void* packed, std::uint32_t packedLength, void* output, std::uint32_t n,
                               std::uint32_t method);

// RDC1 buffers. The compressor needs no allocation; its hash table lives on
// the caller's stack, so packing is reentrant.

/// Writes the RDC1 form of n bytes (header, blocks, end mark) and its size.
/// A null output writes nothing and reports 0.
void RdcCompressBuffer(const void* input, void* output, std::uint32_t n, std::uint32_t* outLength);

/// Expands an RDC1 buffer of packedLength bytes into exactly n bytes. False
/// for a bad signature, a header length other than n, a block length that
/// is out of range or beyond the input, or a block that expands wrongly.
[[nodiscard]] bool RdcExpandBuffer(const void* packed, std::uint32_t packedLength, void* output,
                                   std::uint32_t n);

/// Compresses one block of at most 16384 bytes with the given hash table of
/// tableSize (4096) entries, already cleared to -1. Returns the compressed
/// size, or -n when the block is stored (copied to output). Output needs
/// room for n + 48 bytes.
int RdcCompressBlock(const std::uint8_t* input, int n, std::uint8_t* output, std::int32_t* hashTable,
                     int tableSize);

/// Expands one compressed block of length bytes into at most capacity bytes.
/// Returns the bytes produced, or -1 when the block is damaged: an item cut
/// short, output beyond capacity (items left once it is full included), or
/// a copy reaching before the block's start.
int RdcExpandBlock(const std::uint8_t* data, int length, std::uint8_t* output, int capacity);

// GZIP buffers: "GZIP", the unpacked length, the total length with this
// 12-byte header, then a zlib stream at the default level.

inline constexpr std::uint32_t kGzipHeaderSize = 12;

/// Packs n bytes; returns zlib's code (0 success), shown in a box when not 0.
int GzipCompressBuffer(const void* input, void* output, std::uint32_t n, std::uint32_t* outLength);

/// Unpacks into exactly n bytes; returns zlib's code (0 success; a box shows
/// any zlib failure) or -3 (Z_DATA_ERROR) when the header does not match
/// the input or n.
int GzipUncompressBuffer(const void* packed, std::uint32_t packedLength, void* output, std::uint32_t n);

// Packed files. Each returns 0 on success and 1 on failure and shows every
// failure in an error box.

int RdcCompressFile(const char* sourcePath, const char* targetPath);
int RdcExpandFile(const char* sourcePath, const char* targetPath);
int GzipCompressFile(const char* sourcePath, const char* targetPath);
/// Unpacks a gzip file; a file that is not gzip is copied unchanged.
int GzipExpandFile(const char* sourcePath, const char* targetPath);
/// Unpacks a file that holds one "GZIP" buffer (a downloaded test may
/// arrive so). Refuses a file that is not one whole buffer: a bad header,
/// a length that does not match the file, a damaged stream.
int GzipBufferExpandFile(const char* sourcePath, const char* targetPath);

/// Packed copy of a file: method 1 RDC1, 2 gzip. Method 0, or a packer that
/// fails, copies the file unchanged instead. 1 only when that copy fails.
int PackFile(const char* sourcePath, const char* targetPath, std::uint32_t method);

/// Unpacks a packed file by its first four bytes: "RDC1" with the RDC1
/// expander, "GZIP" as one GZIP buffer, anything else through the gzip
/// reader (so a file that is not packed arrives unchanged).
int PRESSUM_DecompressFile(const char* sourcePath, const char* targetPath);

/// Where the packing code shows its failure messages (the plug-in's error
/// box, installed by the shell). Without one they go to the diagnostic
/// stream. Returns the previous one.
using PackErrorProc = void (*)(const char* text);
PackErrorProc SetPackErrorProc(PackErrorProc proc);

/// The stateless codec object that data buffers hold.
class PackCodec {
 public:
  static int DetectPackedKind(const void* data, std::size_t length) {
    return model::DetectPackedKind(data, length);
  }
  static std::uint32_t SizeBound(std::uint32_t n, std::uint32_t method) { return PackedSizeBound(n, method); }
  static std::uint32_t OriginalSize(const void* packed, std::uint32_t length, std::uint32_t method) {
    return PackedOriginalSize(packed, length, method);
  }
  static void Pack(const void* input, void* output, std::uint32_t n, std::uint32_t method,
                   std::uint32_t* outLength, std::uint32_t* usedMethod) {
    PackBlock(input, output, n, method, outLength, usedMethod);
  }
  [[nodiscard]] static bool Unpack(const void* packed, std::uint32_t packedLength, void* target,
                                   std::uint32_t targetSize, std::uint32_t method) {
    return UnpackBlock(packed, packedLength, target, targetSize, method);
  }
  /// Whole-file packing with method 2 (a gzip file); 0 on success.
  static int PackFile(const char* sourcePath, const char* targetPath) {
    return model::PackFile(sourcePath, targetPath, kPackGzip);
  }
  /// Whole-file unpacking; 0 on success: the first entry of a zip archive,
  /// else whatever PRESSUM_DecompressFile makes of the file (a damaged
  /// archive arrives unchanged).
  static int UnpackFile(const char* sourcePath, const char* targetPath);
};

}  // namespace npoveq::model
