// Tests of the RDC1 coder: the byte-exact forms, round trips and refusal of
// damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "PackTestData.h"
#include "RdcFormat.h"
#include "model/PackCodec.h"

using namespace npoveq::model;
using namespace npoveq::model::testdata;

namespace {

Bytes Pack(const Bytes& input) {
  Bytes out(RdcSizeBound(static_cast<std::uint32_t>(input.size())));
  std::uint32_t length = 0;
  RdcCompressBuffer(input.data(), out.data(), static_cast<std::uint32_t>(input.size()), &length);
  EXPECT_LE(length, out.size());
  out.resize(length);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(RdcCoderTest, GoldenForms) {
  Bytes run4115(4115, 'x');
  Bytes runThenThree = Cat({Bytes(4115, 'x'), Bytes_({'a', 'b', 'c'})});
  struct Case {
    const char* name;
    Bytes input;
    Bytes packed;
  };
  const Case cases[] = {
      {"empty", {}, Bytes_({'R', 'D', 'C', '1', 0, 0, 0, 0, 0, 0})},
      {"25 equal bytes", Bytes(25, 0x41),
       Bytes_({'R', 'D', 'C', '1', 25, 0, 0, 0, 5, 0, 0x00, 0x80, 0x16, 0x00, 0x41, 0, 0})},
      {"18 bytes are stored", Bytes(18, 0),
       Cat({Bytes_({'R', 'D', 'C', '1', 18, 0, 0, 0, 0xEE, 0xFF}), Bytes(18, 0), Bytes_({0, 0})})},
      {"run of 4115: a long run of 4114 and a literal", run4115,
       Bytes_({'R', 'D', 'C', '1', 0x13, 0x10, 0, 0, 6, 0, 0x00, 0x80, 0x1F, 0xFF, 'x', 'x', 0, 0})},
      {"run of 4115 then three bytes", runThenThree,
       Bytes_({'R', 'D', 'C', '1', 0x16, 0x10, 0, 0, 9, 0, 0x00, 0x80, 0x1F, 0xFF, 'x', 'x', 'a', 'b', 'c', 0, 0})},
      {"a copy: short copy of 6 from 6 back", Bytes_({'a', 'b', 'c', 'd', 'e', 'f', 'a', 'b', 'c', 'd', 'e', 'f', 'q',
                                                    'r', 's', 't', 'u', 'v', 'w'}),
       Bytes_({'R', 'D', 'C', '1', 19, 0, 0, 0, 17, 0, 0x00, 0x02, 'a', 'b', 'c', 'd', 'e', 'f', 0x63, 0x00, 'q', 'r',
               's', 't', 'u', 'v', 'w', 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pack(c.input), c.packed);
    Bytes back(c.input.size());
    EXPECT_TRUE(RdcExpandBuffer(c.packed.data(), static_cast<std::uint32_t>(c.packed.size()), back.data(),
                                static_cast<std::uint32_t>(back.size())));
    EXPECT_EQ(back, c.input);
  }
}

TEST(RdcCoderTest, IncompressibleBlocksAreStoredWhole) {
  Bytes input = Random(2 * kRdcBlockSize);
  Bytes packed = Pack(input);
  ASSERT_EQ(packed.size(), 8 + 2 * (2 + kRdcBlockSize) + 2);
  EXPECT_EQ(rdc::GetLe16(&packed[8]), 0xC000u);  // -16384
  EXPECT_EQ(rdc::GetLe16(&packed[8 + 2 + kRdcBlockSize]), 0xC000u);
  EXPECT_EQ(rdc::GetLe16(&packed[packed.size() - 2]), 0u);
  EXPECT_EQ(0, std::memcmp(&packed[10], input.data(), kRdcBlockSize));
}

TEST(RdcCoderTest, RoundTripsAndStaysWithinItsBound) {
  const std::size_t sizes[] = {1, 19, 100, 16383, 16384, 16385, 3 * 16384, 70001};
  for (std::size_t size : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(testing::Message() << size << " bytes, kind " << kind);
      Bytes input = kind == 0 ? Mixed(size) : kind == 1 ? Random(size) : Bytes(size, 0x55);
      Bytes packed = Pack(input);  // writes into exactly the bound; ASan catches more
      Bytes back(size);
      ASSERT_TRUE(RdcExpandBuffer(packed.data(), static_cast<std::uint32_t>(packed.size()), back.data(),
                                  static_cast<std::uint32_t>(size)));
      EXPECT_EQ(back, input);
    }
  }
}

// The compressor may run up to 48 bytes past a block's limit before it gives
// up; this input makes it do so: items of 3 bytes that barely do not pay.
TEST(RdcCoderTest, WorstCaseOverrunFitsTheBound) {
  Bytes input;
  std::mt19937 random(3);
  while (input.size() < 40000) {
    std::uint8_t v = static_cast<std::uint8_t>(random());
    input.insert(input.end(), {v, v, v});
    input.push_back(static_cast<std::uint8_t>(random()));
  }
  Bytes packed = Pack(input);
  Bytes back(input.size());
  ASSERT_TRUE(RdcExpandBuffer(packed.data(), static_cast<std::uint32_t>(packed.size()), back.data(),
                              static_cast<std::uint32_t>(back.size())));
  EXPECT_EQ(back, input);
}

TEST(RdcCoderTest, DamagedInputIsRefused) {
  Bytes input = Mixed(20000);
  const Bytes good = Pack(input);
  auto withLe16 = [&](std::size_t at, std::uint16_t value) {
    Bytes bad = good;
    rdc::PutLe16(&bad[at], value);
    return bad;
  };
  auto withLe32 = [&](std::size_t at, std::uint32_t value) {
    Bytes bad = good;
    rdc::PutLe32(&bad[at], value);
    return bad;
  };
  Bytes badSignature = good;
  badSignature[3] = '2';
  struct Case {
    const char* name;
    Bytes packed;
  };
  const Case cases[] = {
      {"signature", badSignature},
      {"header length larger than expected", withLe32(4, 20001)},
      {"block length above 16384", withLe16(8, 16385)},
      {"stored length above 16384", withLe16(8, static_cast<std::uint16_t>(-16385))},
      {"block length beyond the input", withLe16(8, 0x7FFF)},
      {"end mark too early", withLe16(8, 0)},
      {"header only", Bytes(good.begin(), good.begin() + 8)},
      {"cut inside the first block", Bytes(good.begin(), good.begin() + 100)},
      {"cut before the end mark", Bytes(good.begin(), good.end() - 3)},
      {"copy before the start of the block",
       Bytes_({'R', 'D', 'C', '1', 6, 0, 0, 0, 4, 0, 0x00, 0x80, 0x30, 0x00, 0, 0})},
      {"run past the bytes expected",
       Bytes_({'R', 'D', 'C', '1', 5, 0, 0, 0, 5, 0, 0x00, 0x80, 0x16, 0x00, 'v', 0, 0})},
      {"item cut short", Bytes_({'R', 'D', 'C', '1', 20, 0, 0, 0, 3, 0, 0x00, 0x80, 0x10, 0, 0})},
      {"items past a full block", OverfullRdcBlock()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t n = c.packed.size() >= 8 ? rdc::GetLe32(&c.packed[4]) : 0;
    if (n > 100000) n = 20000;
    Bytes out(n);
    // Exact-size copies, so any over-read is caught by the sanitizer.
    Bytes exact(c.packed);
    EXPECT_FALSE(RdcExpandBuffer(exact.data(), static_cast<std::uint32_t>(exact.size()), out.data(), n));
  }
  Bytes out(20000);
  for (std::size_t cut = 0; cut < good.size(); cut += 97) {
    Bytes prefix(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_FALSE(RdcExpandBuffer(prefix.data(), static_cast<std::uint32_t>(prefix.size()), out.data(), 20000))
        << "prefix of " << cut;
  }
}

TEST(RdcCoderTest, HeaderClaimingAHugeSizeIsRefusedBeforeAnyOutput) {
  Bytes packed = Bytes_({'R', 'D', 'C', '1', 0, 0, 0, 0x40, 0, 0});  // 1 GiB from 10 bytes
  EXPECT_FALSE(IsPlausibleUnpackedSize(10, PackedOriginalSize(packed.data(), 10, kPackRdc1)));
}

}  // namespace
