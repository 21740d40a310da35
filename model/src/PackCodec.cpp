// The packing front end: kind detection, size bounds, pack and unpack by
// method code, and the codec object of the data buffers.
#include "model/PackCodec.h"

#include <cstring>
#include <new>

#include "PackReport.h"
#include "RdcFormat.h"
#include "model/ZipArchive.h"
#include "win32/LayerConfig.h"

namespace npoveq::model {

namespace {
constexpr std::uint32_t kStoreBelow = 25;
}

int DetectPackedKind(const void* data, std::size_t length) {
  if (data == nullptr || length < 4) return kNotPacked;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (std::memcmp(bytes, "RDC1", 4) == 0) return kPackedRdc1;
  if (std::memcmp(bytes, "GZIP", 4) == 0) return kPackedGzip;
  if (bytes[0] == 0x1F && bytes[1] == 0x8B) return kPackedGzip;
  if (bytes[0] == 'P' && bytes[1] == 'K') return kPackedZip;
  return kNotPacked;
}

std::uint32_t PackedSizeBound(std::uint32_t n, std::uint32_t method) {
  switch (method) {
    case kPackStored:
      return n;
    case kPackRdc1:
      return RdcSizeBound(n);
    case kPackGzip:
      return GzipSizeBound(n);
    default:
      return 2 * n;
  }
}

std::uint32_t RdcOriginalSize(const void* packed, std::uint32_t length) {
  if (packed == nullptr || length < rdc::kHeaderSize) return 0;
  return rdc::GetLe32(static_cast<const std::uint8_t*>(packed) + 4);
}

std::uint32_t GzipOriginalSize(const void* packed, std::uint32_t length) {
  return RdcOriginalSize(packed, length);
}

std::uint32_t PackedOriginalSize(const void* packed, std::uint32_t length, std::uint32_t method) {
  if (method == kPackRdc1) return RdcOriginalSize(packed, length);
  if (method == kPackGzip) return GzipOriginalSize(packed, length);
  return length;
}

bool IsPlausibleUnpackedSize(std::uint32_t packedLength, std::uint32_t unpackedSize) {
  if (unpackedSize > kMaxUnpackedSize) return false;
  // zlib expands at most about 1032:1; RDC1 at most 1024:1 plus its header.
  return std::uint64_t{unpackedSize} <= std::uint64_t{packedLength} * rdc::kMaxExpansion + 64;
}

void PackBlock(const void* input, void* output, std::uint32_t n, std::uint32_t method,
               std::uint32_t* outLength, std::uint32_t* usedMethod) {
  if (n >= kStoreBelow && method != kPackStored) {
    if (method == kPackGzip) {
      std::uint32_t length = 0;
      if (GzipCompressBuffer(input, output, n, &length) == 0) {
        *outLength = length;
        *usedMethod = kPackGzip;
        return;
      }
    } else {
      RdcCompressBuffer(input, output, n, outLength);
      *usedMethod = kPackRdc1;
      return;
    }
  }
  if (n > 0) std::memmove(output, input, n);
  *outLength = n;
  *usedMethod = kPackStored;
}

bool UnpackBlock(const void* packed, std::uint32_t packedLength, void* output, std::uint32_t n,
                 std::uint32_t method) {
  switch (method) {
    case kPackStored:
      if (packedLength != n) return false;
      if (n > 0) std::memmove(output, packed, n);
      return true;
    case kPackRdc1:
      return RdcExpandBuffer(packed, packedLength, output, n);
    case kPackGzip:
      return GzipUncompressBuffer(packed, packedLength, output, n) == 0;
    default:
      return false;
  }
}

int PackCodec::UnpackFile(const char* sourcePath, const char* targetPath) {
  // The data buffers take a code, never an exception: memory that runs out
  // fails the unpacking like any other failure of the codecs.
  try {
    {
      // Native paths of the data buffers are UTF-8.
      shell::PathString source;
      source.SetUtf16(win32::FromUtf8(sourcePath).c_str());
      shell::PathString target;
      target.SetUtf16(win32::FromUtf8(targetPath).c_str());
      // A path the memory did not suffice for reads as empty.
      if ((source.IsEmpty() && *sourcePath != 0) || (target.IsEmpty() && *targetPath != 0))
        throw std::bad_alloc();
      ZipArchive archive(source);
      if (archive.GetPath().IsEmpty()) throw std::bad_alloc();
      if (archive.ExtractFirstEntry(shell::PathString(), target)) return 0;
      // An archive that could not be read for want of memory is no other
      // kind of file: a copy of it would pass for the unpacked test.
      if (archive.RanOutOfMemory()) {
        ReportPackError("Unable to allocate buffer.");
        return 1;
      }
    }
    return PRESSUM_DecompressFile(sourcePath, targetPath);
  } catch (const std::bad_alloc&) {
    ReportPackError("Unable to allocate buffer.");
    return 1;
  }
}

}  // namespace npoveq::model
