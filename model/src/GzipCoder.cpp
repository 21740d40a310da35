// "GZIP" buffers: a 12-byte header of our own in front of a zlib stream.
//
//   OFFSET  SIZE   FIELD (little-endian)
//        0     4   "GZIP"; a reader refuses anything else
//        4     4   unpacked length; must equal what the caller expects
//        8     4   total packed length with this header; a reader refuses a
//                  total below 12 or beyond the bytes it was given
//       12   total-12  zlib stream (RFC 1950), compress() at the default level
//
// Written by GzipCompressBuffer, read by GzipUncompressBuffer; tested in
// GzipCoderTest.
#include <zlib.h>

#include <cstring>

#include "PackReport.h"
#include "RdcFormat.h"
#include "model/PackCodec.h"

namespace npoveq::model {

namespace {
constexpr std::uint32_t kGzipHeaderSize = 12;
}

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
  int code = compress2(output + kGzipHeaderSize, &room, static_cast<const Bytef*>(input), n, Z_DEFAULT_COMPRESSION);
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
  if (packed == nullptr || packedLength < kGzipHeaderSize || std::memcmp(packed, "GZIP", 4) != 0) return Z_DATA_ERROR;
  std::uint32_t total = rdc::GetLe32(packed + 8);
  if (rdc::GetLe32(packed + 4) != n || total < kGzipHeaderSize || total > packedLength ||
      !IsPlausibleUnpackedSize(packedLength, n)) {
    return Z_DATA_ERROR;
  }
  // zlib refuses a null target even for an empty result.
  Bytef spare = 0;
  uLongf produced = n;
  int code = uncompress(n > 0 ? static_cast<Bytef*>(output) : &spare, &produced, packed + kGzipHeaderSize,
                        total - kGzipHeaderSize);
  if (code == Z_OK && produced != n) code = Z_DATA_ERROR;
  if (code != Z_OK) ReportPackError("Error = %d, in uncompress.", code);
  return code;
}

}  // namespace npoveq::model
