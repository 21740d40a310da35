// Tests of the RDC1 coder: the byte-exact forms, round trips and refusal of
// damaged input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "PackTestData.h"
#include "RdcFormat.h"
#include "model/PackCodec.h"

using namespace npoveq::model;
using namespace npoveq::model::testdata;

namespace {

// Sizes the output to RdcSizeBound of the input, lets the coder report how much it wrote, checks
// that this stayed within the buffer and trims to it; a coder that wrote past the bound would fail
// that check or be caught by the sanitizer.
Bytes Pack(const Bytes& input) {
  Bytes out(RdcSizeBound(static_cast<std::uint32_t>(input.size())));
  std::uint32_t length = 0;
  RdcCompressBuffer(input.data(), out.data(), static_cast<std::uint32_t>(input.size()), &length);
  EXPECT_LE(length, out.size());
  out.resize(length);
  return out;
}

// Joins the parts in the order given, so inputs and expected packed forms can be built from
// pieces.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Takes the characters up to the terminating zero only, so no trailing zero byte enters the input.
Bytes FromText(const char* text) { return Bytes(text, text + std::strlen(text)); }

TEST(RdcCoderTest, GoldenForms) {
  // Inputs at the coder's limits: copy4098Back puts the second "qwe" 3 + 4095 = 4098 bytes after
  // the first and copy4099Back puts it one byte further, while runThenThree follows a run one byte
  // longer than the 4114 cap with three plain bytes.
  Bytes run4115(4115, 'x');
  Bytes copy4098Back = Cat({FromText("qwe"), Bytes(4095, 'z'), FromText("qwe!")});
  Bytes copy4099Back = Cat({FromText("qwe"), Bytes(4096, 'z'), FromText("qwe!")});
  Bytes runThenThree = Cat({Bytes(4115, 'x'), Bytes_({'a', 'b', 'c'})});
  struct Case {
    const char* name;
    Bytes input;
    Bytes packed;
  };
  // Every packed form starts with "RDC1" and the input length as four little-endian bytes and ends
  // with a zero 16-bit end mark. Each block begins with a 16-bit length that is negative for a
  // stored block, as in 0xFFEE = -18 for the 18 stored bytes. A block whose packed size equals its
  // input stays packed; one that grows is stored.
  const Case cases[] = {
      {"empty", {}, Bytes_({'R', 'D', 'C', '1', 0, 0, 0, 0, 0, 0})},
      {"25 equal bytes", Bytes(25, 0x41),
       Bytes_({'R', 'D', 'C', '1', 25, 0, 0, 0, 5, 0, 0x00, 0x80, 0x16, 0x00, 0x41, 0, 0})},
      {"18 bytes are stored", Bytes(18, 0),
       Cat({Bytes_({'R', 'D', 'C', '1', 18, 0, 0, 0, 0xEE, 0xFF}), Bytes(18, 0), Bytes_({0, 0})})},
      {"run of 4115: a long run of 4114 and a literal", run4115,
       Bytes_({'R', 'D', 'C', '1', 0x13, 0x10, 0, 0, 6, 0, 0x00, 0x80, 0x1F, 0xFF, 'x', 'x', 0, 0})},
      {"run of 4115 then three bytes", runThenThree,
       Bytes_({'R',  'D',  'C',  '1', 0x16, 0x10, 0,   0,   9, 0, 0x00,
               0x80, 0x1F, 0xFF, 'x', 'x',  'a',  'b', 'c', 0, 0})},
      {"a copy: short copy of 6 from 6 back",
       Bytes_(
           {'a', 'b', 'c', 'd', 'e', 'f', 'a', 'b', 'c', 'd', 'e', 'f', 'q', 'r', 's', 't', 'u', 'v', 'w'}),
       Bytes_({'R', 'D', 'C', '1',  19,   0,   0,   0,   17,  0,   0x00, 0x02, 'a', 'b', 'c',
               'd', 'e', 'f', 0x63, 0x00, 'q', 'r', 's', 't', 'u', 'v',  'w',  0,   0})},
      {"runs of exactly three", FromText("aaabbbcccdddeeefffggg"),
       Bytes_({'R', 'D', 'C', '1', 21, 0,   0, 0,   16, 0,   0x00, 0xFE, 0, 'a',
               0,   'b', 0,   'c', 0,  'd', 0, 'e', 0,  'f', 0,    'g',  0, 0})},
      {"a block that packs to its own size stays packed", FromText("aaabbbcdefghijklmnop"),
       Cat({Bytes_({'R', 'D', 'C', '1', 20, 0, 0, 0, 20, 0, 0x00, 0xC0, 0, 'a', 0, 'b'}),
            FromText("cdefghijklmnop"), Bytes_({0, 0})})},
      {"a block that grows in its last group is stored", FromText("aaabcdefghijklmnopqrstu"),
       Cat({Bytes_({'R', 'D', 'C', '1', 23, 0, 0, 0, 0xE9, 0xFF}), FromText("aaabcdefghijklmnopqrstu"),
            Bytes_({0, 0})})},
      {"every block starts with an empty hash table", TwoBlocksSharingATriple(),
       Bytes_({'R',  'D',  'C',  '1', 0x6D, 0x40, 0,    0,    18,   0,   0x00, 0x0F, 'w', 'a', 'a',
               'b',  0x1F, 0xFF, 'z', 0x1F, 0xFF, 'z',  0x1F, 0xFF, 'z', 0x13, 0xFB, 'z', 13,  0,
               0x00, 0xA0, 0x00, 'a', 'b',  0x11, 0x05, 'z',  'x',  'a', 'a',  'b',  '!', 0,   0})},
      // Runs are not hashed, so the copy search finds the "qwe" before them.
      {"a copy from 4098 back", copy4098Back,
       Bytes_({'R', 'D', 'C', '1',  0x06, 0x10, 0,    0,    11,  0, 0x00, 0x18,
               'q', 'w', 'e', 0x1C, 0xFE, 'z',  0x3F, 0xFF, '!', 0, 0})},
      {"4099 back is too far", copy4099Back,
       Bytes_({'R', 'D', 'C', '1',  0x07, 0x10, 0,   0,   12,  0,   0x00, 0x10,
               'q', 'w', 'e', 0x1D, 0xFE, 'z',  'q', 'w', 'e', '!', 0,    0})},
  };
  // Each case runs both ways: packing must give the golden bytes exactly, and expanding those
  // bytes must succeed and give the input back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pack(c.input), c.packed);
    // Sized to the input exactly, so the expander has no room beyond what the header promises.
    Bytes back(c.input.size());
    EXPECT_TRUE(RdcExpandBuffer(c.packed.data(), static_cast<std::uint32_t>(c.packed.size()), back.data(),
                                static_cast<std::uint32_t>(back.size())));
    EXPECT_EQ(back, c.input);
  }
}

// The figures come from a separate implementation of the packing rules run
// over the same input: four blocks with copies at the 271-byte cap and at
// 4098 back, runs at the 4114 cap, and a fresh hash table for every block.
TEST(RdcCoderTest, StructuredInputPacksToTheReferenceBytes) {
  // The first check guards the generator, since the packed size and CRC below only hold for this
  // exact input.
  Bytes input = Structured(60000);
  ASSERT_EQ(crc32(0, input.data(), static_cast<uInt>(input.size())), 0x04de65a1u) << "the input itself";
  Bytes packed = Pack(input);
  // Size and CRC together pin down every packed byte without listing 4068 of them.
  EXPECT_EQ(packed.size(), 4068u);
  EXPECT_EQ(crc32(0, packed.data(), static_cast<uInt>(packed.size())), 0x5c03bb4bu);
  Bytes back(input.size());
  ASSERT_TRUE(RdcExpandBuffer(packed.data(), static_cast<std::uint32_t>(packed.size()), back.data(),
                              static_cast<std::uint32_t>(back.size())));
  EXPECT_EQ(back, input);
}

TEST(RdcCoderTest, IncompressibleBlocksAreStoredWhole) {
  // Two full blocks of random bytes, each expected to be stored whole: 8 header bytes, then for
  // each block a 2-byte length and kRdcBlockSize raw bytes, then the 2-byte end mark.
  Bytes input = Random(2 * kRdcBlockSize);
  Bytes packed = Pack(input);
  ASSERT_EQ(packed.size(), 8 + 2 * (2 + kRdcBlockSize) + 2);
  EXPECT_EQ(rdc::GetLe16(&packed[8]), 0xC000u);  // -16384
  // The second block's length sits right after the first block's raw bytes and is negated the same
  // way.
  EXPECT_EQ(rdc::GetLe16(&packed[8 + 2 + kRdcBlockSize]), 0xC000u);
  // The last two bytes are the zero end mark.
  EXPECT_EQ(rdc::GetLe16(&packed[packed.size() - 2]), 0u);
  // A stored block's bytes follow its length unchanged.
  EXPECT_EQ(0, std::memcmp(&packed[10], input.data(), kRdcBlockSize));
}

TEST(RdcCoderTest, RoundTripsAndStaysWithinItsBound) {
  // Sizes sit on both sides of one block (16383, 16384, 16385), on an exact multiple and on
  // partial last blocks. The kinds are mixed, random and one repeated byte, so copies, stored
  // blocks and runs all occur.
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
  // A fixed seed gives the same input on every run.
  std::mt19937 random(3);
  while (input.size() < 40000) {
    std::uint8_t v = static_cast<std::uint8_t>(random());
    // Each 4-byte group is three equal bytes followed by one random byte.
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
  // Each helper copies the good form and overwrites one little-endian field, so each case has
  // exactly one fault.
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
  // Index 3 is the '1' of "RDC1".
  badSignature[3] = '2';
  struct Case {
    const char* name;
    Bytes packed;
  };
  // Offset 4 holds the 32-bit length the header claims and offset 8 the first block's 16-bit
  // length. The hand-built forms are well formed apart from the one bad item each one names.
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
      {"stored block longer than the bytes expected",
       Cat({Bytes_({'R', 'D', 'C', '1', 10, 0, 0, 0, 0xEE, 0xFF}), Bytes(18, 'k'), Bytes_({0, 0})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is sized by the header's own claim, so a case fails because of its fault and not
    // because of a short buffer. A claim over 100000 is cut to 20000 to avoid a huge allocation,
    // and a form shorter than the header gets an empty buffer.
    std::uint32_t n = c.packed.size() >= 8 ? rdc::GetLe32(&c.packed[4]) : 0;
    if (n > 100000) n = 20000;
    Bytes out(n);
    // Exact-size copies, so any over-read is caught by the sanitizer.
    Bytes exact(c.packed);
    EXPECT_FALSE(RdcExpandBuffer(exact.data(), static_cast<std::uint32_t>(exact.size()), out.data(), n));
  }
  Bytes out(20000);
  // The first run item alone would fill the 4114 bytes asked for.
  const Bytes runs = Pack(Bytes(20000, 'x'));
  // The header claims 20000 bytes, but the caller's smaller size must limit the expander.
  EXPECT_FALSE(RdcExpandBuffer(runs.data(), static_cast<std::uint32_t>(runs.size()), out.data(), 4114))
      << "a caller expecting fewer bytes than the header";
  // Every 97th prefix is tried, the empty one included; each one lacks at least the last byte of
  // the end mark, so each must be refused.
  for (std::size_t cut = 0; cut < good.size(); cut += 97) {
    Bytes prefix(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_FALSE(RdcExpandBuffer(prefix.data(), static_cast<std::uint32_t>(prefix.size()), out.data(), 20000))
        << "prefix of " << cut;
  }
}

TEST(RdcCoderTest, HeaderClaimingAHugeSizeIsRefusedBeforeAnyOutput) {
  Bytes packed = Bytes_({'R', 'D', 'C', '1', 0, 0, 0, 0x40, 0, 0});  // 1 GiB from 10 bytes
  // The header's 1 GiB against 10 packed bytes fails the plausibility test, so no output buffer
  // would be made for it.
  EXPECT_FALSE(IsPlausibleUnpackedSize(10, PackedOriginalSize(packed.data(), 10, kPackRdc1)));
  // Together these two checks place the size cap for a 1 MiB input between 200 and 300 MiB.
  EXPECT_FALSE(IsPlausibleUnpackedSize(1u << 20, 300u << 20)) << "within the ratio, but above the cap";
  EXPECT_TRUE(IsPlausibleUnpackedSize(1u << 20, 200u << 20));
}

}  // namespace
