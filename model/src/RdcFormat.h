// The RDC1 packed form (buffers and files share it).
//
// A byte-oriented LZ form of our own: the input is cut into blocks of 16384
// bytes, each compressed alone (no copy reaches into an earlier block) or
// stored when compressing does not pay. Little-endian throughout.
//
//   OFFSET  SIZE   FIELD
//        0     4   "RDC1"; a reader refuses anything else
//        4     4   unpacked length, unsigned; a reader refuses a length other
//                  than the one its caller expects, or one beyond what the
//                  input could expand to
//        8   2+|L| per block: signed 16-bit L, then |L| bytes.
//                  L > 0  compressed, 1 <= L <= 16384
//                  L < 0  stored, 1 <= -L <= 16384 and within the bytes still expected
//                  a reader refuses |L| > 16384 or |L| beyond the input left
//      end     2   end mark, L = 0 (may be missing once every byte arrived)
//
// Compressed block: groups of a 16-bit control word and up to 16 items.
// Bit 15 describes the first item; 0 is a literal byte, 1 a code item whose
// first byte holds a command (high nibble) and a number n (low nibble):
//
//   command  bytes              meaning
//   0        [n] [v]            v repeated n + 3 times (3..18)
//   1        [0x10+n] [h] [v]   v repeated n + 16h + 19 times (19..4114)
//   2        [0x20+n] [h] [c]   copy c + 16 bytes (16..271) from n + 16h + 3 back
//   3..15    [cmd*16+n] [h]     copy cmd bytes from n + 16h + 3 back (3..4098)
//
// A reader refuses an item cut short, output beyond the block's share of the
// bytes still expected (at most 16384), and a copy reaching before the
// block's own first output byte.
//
// Example: 25 bytes of 0x41 pack to
//   52 44 43 31  19 00 00 00  05 00  00 80 16 00 41  00 00
// (one long run of 25 under control word 0x8000).
// Written by RdcCompressBuffer and RdcCompressFile, read by RdcExpandBuffer
// and RdcExpandFile; tested in RdcCoderTest.
#pragma once

#include <cstdint>

namespace npoveq::model::rdc {

inline constexpr int kHeaderSize = 8;
inline constexpr int kHashSize = 4096;
inline constexpr int kStoreBelow = 19;  // blocks of 18 bytes or fewer are stored
inline constexpr int kMaxRun = 4114;
inline constexpr int kMaxCopy = 271;
inline constexpr int kMaxDistance = 4098;
inline constexpr int kOverrun = 48;  // bytes a block may run past its limit
// Largest expansion of packed bytes: a block of 16384 equal bytes packs to 16.
inline constexpr std::uint32_t kMaxExpansion = 1100;

inline void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t GetLe16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace npoveq::model::rdc
