// "GZIP" buffers: a 12-byte header of our own in front of a zlib stream.
//
//   OFFSET  SIZE   FIELD (little-endian)
//        0     4   "GZIP"; a reader refuses anything else
//        4     4   unpacked length; must equal what the caller expects
//        8     4   total packed length with this header; a reader refuses a
//                  total below 12 or beyond the bytes it was given
//       12   total-12  zlib stream (RFC 1950) as compress() makes it at the default level
//
// Written by GzipCompressBuffer, read by GzipUncompressBuffer; tested in
// GzipCoderTest.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "PackReport.h"
#include "RdcFormat.h"
#include "model/PackCodec.h"

namespace npoveq::model {

namespace {

// zlib's work memory comes from operator new, so inside the plug-in it is
// the plug-in's memory layer that serves it.
voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return ::operator new (std::size_t{items} * size, std::nothrow);
}

void ZlibFree(voidpf, voidpf block) { ::operator delete(block); }

// compress2 at the default level, with our allocator: the same bytes.
int Deflate(Bytef* target, uLongf* targetLength, const Bytef* source, uLong sourceLength) {
  z_stream stream{};
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
  int code = deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  if (code != Z_OK) return code;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = static_cast<uInt>(sourceLength);
  stream.next_out = target;
  stream.avail_out = static_cast<uInt>(*targetLength);
  code = deflate(&stream, Z_FINISH);
  *targetLength = stream.total_out;
  deflateEnd(&stream);
  if (code == Z_STREAM_END) return Z_OK;
  return code == Z_OK ? Z_BUF_ERROR : code;
}

// uncompress with our allocator: Z_OK only for one whole stream that fills
// the target exactly.
int Inflate(Bytef* target, uLongf* targetLength, const Bytef* source, uLong sourceLength) {
  z_stream stream{};
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
  int code = inflateInit(&stream);
  if (code != Z_OK) return code;
  // zlib wants room for at least one byte even when nothing is expected.
  Bytef spare = 0;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = static_cast<uInt>(sourceLength);
  stream.next_out = *targetLength > 0 ? target : &spare;
  stream.avail_out = *targetLength > 0 ? static_cast<uInt>(*targetLength) : 1;
  code = inflate(&stream, Z_FINISH);
  *targetLength = stream.total_out;
  inflateEnd(&stream);
  if (code == Z_STREAM_END) return Z_OK;
  if (code == Z_NEED_DICT || (code == Z_BUF_ERROR && stream.avail_out > 0)) return Z_DATA_ERROR;
  return code == Z_OK ? Z_BUF_ERROR : code;
}

}  // namespace

std::uint32_t GzipSizeBound(std::uint32_t n) { return n + n / 10 + 24; }

int GzipCompressBuffer(const void* input, void* outputData, std::uint32_t n, std::uint32_t* outLength) {
  if (outputData == nullptr) {
    if (outLength != nullptr) *outLength = 0;
    return Z_OK;
  }
  auto* output = static_cast<std::uint8_t*>(outputData);
  std::memcpy(output, "GZIP", 4);
  rdc::PutLe32(output + 4, n);
  uLongf room = GzipSizeBound(n) - kGzipHeaderSize;
  int code = Deflate(output + kGzipHeaderSize, &room, static_cast<const Bytef*>(input), n);
  if (code != Z_OK) {
    ReportPackError("Error = %d, in compress.", code);
    if (outLength != nullptr) *outLength = 0;
    return code;
  }
  std::uint32_t total = static_cast<std::uint32_t>(room) + kGzipHeaderSize;
  rdc::PutLe32(output + 8, total);
  if (outLength != nullptr) *outLength = total;
  return Z_OK;
}

int GzipUncompressBuffer(const void* packedData, std::uint32_t packedLength, void* output, std::uint32_t n) {
  const auto* packed = static_cast<const std::uint8_t*>(packedData);
  if (packed == nullptr || packedLength < kGzipHeaderSize || std::memcmp(packed, "GZIP", 4) != 0)
    return Z_DATA_ERROR;
  std::uint32_t total = rdc::GetLe32(packed + 8);
  if (rdc::GetLe32(packed + 4) != n || total < kGzipHeaderSize || total > packedLength ||
      !IsPlausibleUnpackedSize(packedLength, n)) {
    return Z_DATA_ERROR;
  }
  uLongf produced = n;
  int code =
      Inflate(static_cast<Bytef*>(output), &produced, packed + kGzipHeaderSize, total - kGzipHeaderSize);
  if (code == Z_OK && produced != n) code = Z_DATA_ERROR;
  if (code != Z_OK) ReportPackError("Error = %d, in uncompress.", code);
  return code;
}

}  // namespace npoveq::model
