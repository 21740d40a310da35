// Tests of the packing front end: kinds, bounds, PackBlock/UnpackBlock by
// method and the GZIP buffer form.
#include <gtest/gtest.h>

#include <zlib.h>
#include <cstring>
#include <string>
#include <vector>

#include "PackTestData.h"
#include "RdcFormat.h"
#include "model/PackCodec.h"

using namespace npoveq::model;
using namespace npoveq::model::testdata;

namespace {

// Each case pairs leading bytes with the kind expected from both the free DetectPackedKind and
// PackCodec::DetectPackedKind. The cases show that a kind needs its whole signature: the
// three-byte prefixes, "RDC2", lowercase "gzip", 0x1F 0x8C and an empty buffer all give
// kNotPacked, while "GZIP" and 0x1F 0x8B both give kPackedGzip.
TEST(PackCodecTest, DetectsKindsByLeadingBytes) {
  struct Case {
    Bytes data;
    int kind;
  };
  const Case cases[] = {
      {Bytes_({'R', 'D', 'C', '1'}), kPackedRdc1}, {Bytes_({'G', 'Z', 'I', 'P', 0}), kPackedGzip},
      {Bytes_({0x1F, 0x8B, 8, 0}), kPackedGzip},   {Bytes_({'P', 'K', 3, 4}), kPackedZip},
      {Bytes_({'P', 'K', 3}), kNotPacked},         {Bytes_({0x1F, 0x8B, 8}), kNotPacked},
      {Bytes_({'R', 'D', 'C', '2'}), kNotPacked},  {Bytes_({'g', 'z', 'i', 'p'}), kNotPacked},
      {Bytes_({0x1F, 0x8C, 8, 0}), kNotPacked},    {{}, kNotPacked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    EXPECT_EQ(DetectPackedKind(c.data.data(), c.data.size()), c.kind);
    EXPECT_EQ(PackCodec::DetectPackedKind(c.data.data(), c.data.size()), c.kind);
  }
}

TEST(PackCodecTest, SizeBounds) {
  struct Case {
    std::uint32_t n, method, bound;
  };
  // The expected bounds follow the method. Method 0 keeps n unchanged (100 stays 100). The unknown
  // method 9 doubles it (100 gives 200). Method 1 at 32768 expects 32768 + 4 + 60.
  const Case cases[] = {{0, 1, 60},    {16384, 1, 16446}, {100, 2, 134},
                        {100, 0, 100}, {100, 9, 200},     {32768, 1, 32768 + 4 + 60}};
  for (const Case& c : cases)
    EXPECT_EQ(PackCodec::SizeBound(c.n, c.method), c.bound) << c.n << "/" << c.method;
}

TEST(PackCodecTest, PackBlockChoosesTheMethodAndUnpackBlockRestores) {
  struct Case {
    std::size_t size;
    std::uint32_t method;
    std::uint32_t used;
  };
  // Inputs of 24 bytes or fewer expect used 0, the stored form, whichever method is asked for, so
  // 25 bytes is the smallest size that packs. Method 0 also stays stored. The unknown method 7
  // expects method 1 to be used instead.
  const Case cases[] = {
      {0, 1, 0},    {24, 1, 0},   {24, 2, 0},   {25, 1, 1},    {25, 2, 2},    {25, 0, 0},
      {5000, 1, 1}, {5000, 2, 2}, {5000, 7, 1}, {70000, 1, 1}, {70000, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, method " << c.method);
    // The 25-byte cases use one repeated byte so that packing surely shrinks them at the smallest
    // packable size. The other sizes use Mixed text.
    Bytes input = c.size == 25 ? Bytes(25, 'z') : Mixed(c.size);
    // For method 7 the output is sized by method 1's bound, because method 1 is the method
    // expected to run.
    Bytes packed(PackCodec::SizeBound(static_cast<std::uint32_t>(c.size), c.method == 7 ? 1 : c.method));
    // used starts at 99, which no case expects, so a Pack that never wrote it would fail the check
    // below.
    std::uint32_t length = 0, used = 99;
    PackCodec::Pack(input.data(), packed.data(), static_cast<std::uint32_t>(c.size), c.method, &length,
                    &used);
    EXPECT_EQ(used, c.used);
    // Only the stored form promises that the packed length equals the input size; packed forms may
    // be any length.
    if (used == 0) {
      EXPECT_EQ(length, c.size);
    }
    packed.resize(length);
    // The original size is read back from the packed bytes using the method actually used, not the
    // one requested.
    std::uint32_t original = PackCodec::OriginalSize(packed.data(), length, used);
    EXPECT_EQ(original, c.size);
    Bytes back(original);
    ASSERT_TRUE(PackCodec::Unpack(packed.data(), length, back.data(), original, used));
    EXPECT_EQ(back, input);
  }
}

TEST(PackCodecTest, GzipBufferHeaderAndStream) {
  Bytes input = Mixed(3000);
  Bytes packed(GzipSizeBound(3000));
  std::uint32_t length = 0;
  ASSERT_EQ(GzipCompressBuffer(input.data(), packed.data(), 3000, &length), Z_OK);
  EXPECT_EQ(0, std::memcmp(packed.data(), "GZIP", 4));
  // The buffer form is "GZIP", then the unpacked length as little-endian 32 bits at offset 4, then
  // the total including the header at offset 8.
  EXPECT_EQ(rdc::GetLe32(&packed[4]), 3000u);
  EXPECT_EQ(rdc::GetLe32(&packed[8]), length);
  // The stream is exactly what zlib's compress makes at the default level.
  Bytes expected(compressBound(3000));
  uLongf expectedLength = expected.size();
  ASSERT_EQ(compress(expected.data(), &expectedLength, input.data(), 3000), Z_OK);
  // The 12 is the header: four signature bytes and two 32-bit fields ahead of the zlib stream.
  ASSERT_EQ(length, expectedLength + 12);
  EXPECT_EQ(0, std::memcmp(&packed[12], expected.data(), expectedLength));
}

TEST(PackCodecTest, EmptyGzipBufferRoundTrips) {
  Bytes packed(GzipSizeBound(0));
  std::uint32_t length = 0;
  // Empty input is passed as a null pointer with length 0 and must still give a full header whose
  // total matches length.
  ASSERT_EQ(GzipCompressBuffer(nullptr, packed.data(), 0, &length), Z_OK);
  EXPECT_EQ(rdc::GetLe32(&packed[8]), length);
  EXPECT_EQ(GzipUncompressBuffer(packed.data(), length, nullptr, 0), Z_OK);
  // One byte less than the stated total must be refused before zlib is reached.
  EXPECT_NE(GzipUncompressBuffer(packed.data(), length - 1, nullptr, 0), Z_OK)
      << "the total exceeds the input";
}

TEST(PackCodecTest, DamagedGzipBuffersAreRefused) {
  Bytes input = Mixed(3000);
  Bytes good(GzipSizeBound(3000));
  std::uint32_t length = 0;
  ASSERT_EQ(GzipCompressBuffer(input.data(), good.data(), 3000, &length), Z_OK);
  good.resize(length);
  // Copies the good buffer and overwrites the little-endian 32-bit field at offset at, so each
  // case damages exactly one header field.
  auto with = [&](std::size_t at, std::uint32_t value) {
    Bytes bad = good;
    rdc::PutLe32(&bad[at], value);
    return bad;
  };
  Bytes flipped = good;
  // Offset 40 lies past the 12-byte header, inside the zlib stream.
  flipped[40] ^= 0x55;
  Bytes streamCut(good.begin(), good.end() - 100);
  // The total is rewritten to match the shortened buffer, so the header checks pass and only zlib
  // sees the missing tail.
  rdc::PutLe32(&streamCut[8], length - 100);
  // Only a failure of zlib itself is shown; the header checks refuse quietly.
  const std::string zlibDataError = "Error = -3, in uncompress.";
  struct Case {
    const char* name;
    Bytes packed;
    std::uint32_t n;
    std::string message;
  };
  // In "stream shorter than its header says", both the header and the caller claim 3001 bytes. The
  // header checks therefore agree and zlib's data error (-3) is what surfaces.
  const Case cases[] = {
      {"total beyond the input", with(8, length + 1), 3000, ""},
      {"total below the header", with(8, 11), 3000, ""},
      {"unpacked length differs", with(4, 2999), 3000, ""},
      {"caller expects less", good, 2999, ""},
      {"caller expects more", good, 3001, ""},
      {"stream shorter than its header says", with(4, 3001), 3001, zlibDataError},
      {"stream damaged", flipped, 3000, zlibDataError},
      {"stream cut short", streamCut, 3000, zlibDataError},
      {"cut short", Bytes(good.begin(), good.begin() + 11), 3000, ""},
  };
  // Static because the capture-less lambda must convert to the PackErrorProc function pointer, so
  // the lambda can only reach storage with static duration.
  static std::vector<std::string> shown;
  PackErrorProc previous = SetPackErrorProc([](const char* text) { shown.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    Bytes out(c.n);
    EXPECT_FALSE(UnpackBlock(c.packed.data(), static_cast<std::uint32_t>(c.packed.size()), out.data(), c.n,
                             kPackGzip));
    EXPECT_EQ(shown, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
  // Restores the handler that was in place, so later tests see their own.
  SetPackErrorProc(previous);
}

TEST(PackCodecTest, StoredBlocksMustMatchTheExpectedSize) {
  Bytes data = Mixed(30);
  Bytes out(31);
  // A stored block of 30 bytes is refused when 31 are expected, since stored data must match the
  // expected size exactly.
  EXPECT_FALSE(UnpackBlock(data.data(), 30, out.data(), 31, kPackStored));
  EXPECT_FALSE(UnpackBlock(data.data(), 30, out.data(), 30, 5)) << "unknown methods are refused";
}

}  // namespace
