// Packed values of the keyed format: the bytes of each item, the run
// compaction, reading back, the unpacked-size count and the refusal of
// damaged data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimFormat.h"
#include "support/KeyedStream.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters of text as bytes, so the expected digits and strings of packed data can be
// written as plain text.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Joins the pieces in order; an expected item is built from its code byte and its text, then
// followed by the next item or the end byte.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The fixture's memory manager backs every block below; each helper disposes what it allocates, so
// a case leaves no blocks behind.
class PackerTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }

  /// The data packed by fill, before finishing (finish false) or after.
  Bytes Pack(const std::function<void(packer_rec*)>& fill, bool finish = true) {
    // The packer writes into a new block of 1-byte records, so its offset counts bytes, and once
    // finished it must equal the block's size.
    memory_ref data = lmAllocateNewRef(&memory, 1, 0, 0, 0);
    packer_rec packer;
    lmSetupPacker(&packer, data, 0);
    fill(&packer);
    Bytes out;
    if (finish) {
      // Finishing hands back the same block, no longer in use (access counter 0), holding exactly
      // the bytes written.
      EXPECT_EQ(lmFinishPack(&packer), data);
      EXPECT_EQ(GetAccessCtr(data), 0);
      EXPECT_EQ(packer.offset, GetMemorySize(data));
      out = testing::BytesOf(data);
    } else {
      // Unfinished, the block is still in use: the bytes are copied from the packer's position
      // back by its offset, and the block is released by hand before it is disposed.
      out.assign(packer.position - packer.offset, packer.position);
      UnuseMemory(data);
    }
    DisposeMemory(data);
    return out;
  }

  /// Runs read over a packer set on the bytes; returns the failure code
  /// (0 when read finished).
  int16_t Unpack(const Bytes& bytes, const std::function<void(packer_rec*)>& read) {
    // The result is 0 when read ran to its end, otherwise the unpack's failure code, such as
    // LM_ERR_BAD_FILE.
    return testing::UnpackWith(&memory, bytes, read);
  }
};

TEST_F(PackerTest, NumbersPackAsHexDigitsWithoutLeadingZeros) {
  struct Case {
    int16_t code;
    int32_t value;
    Bytes bytes;
  };
  // A number is the code byte (1 or 2), then hex digits with no leading zeros; a negative value
  // gets a minus sign and its magnitude, so -1 is "-1" and INT32_MIN is "-80000000", not a two's
  // complement form.
  const Case cases[] = {
      {2, 0, Cat({{0x02}, B("0")})},
      {2, 255, Cat({{0x02}, B("FF")})},
      {2, -1, Cat({{0x02}, B("-1")})},
      {2, 0x10000, Cat({{0x02}, B("10000")})},
      {2, INT32_MIN, Cat({{0x02}, B("-80000000")})},
      {1, 0xFFFF, Cat({{0x01}, B("FFFF")})},
      {1, -2, Cat({{0x01}, B("-2")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes packed = Pack([&](packer_rec* p) { lmPackNum(p, c.code, c.value); });
    // Pack finishes, so each single item is followed by the end marker.
    EXPECT_EQ(packed, Cat({c.bytes, {LM_PACK_END}}));
    // Starting at 12345 means a read that stored nothing fails, even for the case whose value is
    // 0.
    int32_t read = 12345;
    EXPECT_EQ(Unpack(packed, [&](packer_rec* p) { read = lmUnpackNum(p); }), 0);
    EXPECT_EQ(read, c.value);
  }
}

TEST_F(PackerTest, RepeatedNumbersBecomeSameCodesAndRuns) {
  // 255 twice: the second is the single byte 0x82.
  EXPECT_EQ(Pack([](packer_rec* p) {
              lmPackNum(p, 2, 255);
              lmPackNum(p, 2, 255);
            }),
            Cat({{0x02}, B("FF"), {0x82, 0x03}}));
  // A 16-bit 5 then a 32-bit 5: the comparison is on the value.
  EXPECT_EQ(Pack([](packer_rec* p) {
              lmPackNum(p, 1, 5);
              // The repeat byte is 0x82, the second call's code, although the first 5 was written
              // with code 1.
              lmPackNum(p, 2, 5);
            }),
            Cat({{0x01}, B("5"), {0x82, 0x03}}));
  // Five equal 16-bit numbers: four 0x81 before finishing, a run after.
  auto five = [](packer_rec* p) {
    for (int i = 0; i < 5; ++i) {
      lmPackNum(p, 1, 7);
    }
  };
  // Before finishing, each repeat of the 16-bit 7 is one 0x81 byte and no end byte follows.
  EXPECT_EQ(Pack(five, /*finish=*/false), Cat({{0x01}, B("7"), {0x81, 0x81, 0x81, 0x81}}));
  Bytes compacted = Pack(five);
  // Finishing turns the four 0x81 bytes into 0xC1 followed by the count 4; the first 7 stays as
  // digits.
  EXPECT_EQ(compacted, Cat({{0x01}, B("7"), {0xC1, 0x04, 0x03}}));
  std::vector<int32_t> read;
  EXPECT_EQ(Unpack(compacted,
                   [&](packer_rec* p) {
                     // One read more than was packed: the run gives back four 7s after the first,
                     // and the read past the end gives 0.
                     for (int i = 0; i < 6; ++i) {
                       read.push_back(lmUnpackNum(p));
                     }
                   }),
            0);
  EXPECT_EQ(read, (std::vector<int32_t>{7, 7, 7, 7, 7, 0}));
  // Two equal numbers after the first stay single bytes.
  EXPECT_EQ(Pack([](packer_rec* p) {
              // Two repeats stay as two 0x82 bytes: a run needs at least three.
              for (int i = 0; i < 3; ++i) lmPackNum(p, 2, 1);
            }),
            Cat({{0x02}, B("1"), {0x82, 0x82, 0x03}}));
  // Three after the first are the shortest run compacted.
  Bytes three = Pack([](packer_rec* p) {
    for (int i = 0; i < 4; ++i) lmPackNum(p, 2, 1);
  });
  // 0xC2 0x03 is a run of three; the 0x03 after it is the end byte.
  EXPECT_EQ(three, Cat({{0x02}, B("1"), {0xC2, 0x03, 0x03}}));
  read.clear();
  EXPECT_EQ(Unpack(three,
                   [&](packer_rec* p) {
                     for (int i = 0; i < 5; ++i) read.push_back(lmUnpackNum(p));
                   }),
            0);
  EXPECT_EQ(read, (std::vector<int32_t>{1, 1, 1, 1, 0}));
  // 201 equal numbers: 200 same codes, compacted as runs of 127 and 73.
  Bytes runs = Pack([](packer_rec* p) {
    // 201 equal values are the first in digits and 200 repeats; a run counts at most 127 (0x7F),
    // so they split into 127 and 73 (0x49).
    for (int i = 0; i < 201; ++i) lmPackNum(p, 1, 9);
  });
  EXPECT_EQ(runs, Cat({{0x01}, B("9"), {0xC1, 0x7F, 0xC1, 0x49, 0x03}}));
  int32_t total = 0;
  EXPECT_EQ(Unpack(runs,
                   [&](packer_rec* p) {
                     // lmGetUnpackedSize gives the size the numbers take once unpacked: 201 of
                     // code 1 at 2 bytes each is 402.
                     EXPECT_EQ(lmGetUnpackedSize(p), 201 * 2);
                     while (lmUnpackNum(p) == 9) ++total;
                   }),
            0);
  // The loop stops at the 0 returned past the end, so a total of 201 shows the runs gave back
  // every value.
  EXPECT_EQ(total, 201);
}

TEST_F(PackerTest, StringsAndText) {
  // An empty string packs as code 0 and a comma, with no length digits before it.
  EXPECT_EQ(Pack([](packer_rec* p) { lmPackBytes(p, nullptr, 0); }), (Bytes{0x00, ',', 0x03}));
  // A null reference packs exactly as an empty string.
  EXPECT_EQ(Pack([](packer_rec* p) { lmPackMemoryRef(p, 0); }), (Bytes{0x00, ',', 0x03}));
  const uint16_t abc[] = {'a', 'b', 'c'};
  // The length before the comma is hex 8: the two marker bytes 0xFE 0xFF, then the three
  // characters at two bytes each, low byte first.
  EXPECT_EQ(Pack([&](packer_rec* p) { lmPackUnicodeBytes(p, abc, 6, 0); }),
            (Bytes{0x00, '8', ',', 0xFE, 0xFF, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x03}));
  // Unicode text of no bytes packs nothing at all, unlike an empty byte string.
  EXPECT_EQ(Pack([&](packer_rec* p) { lmPackUnicodeBytes(p, abc, 0, 0); }), (Bytes{0x03}));
  // Strings do not break the chain of same numbers.
  Bytes mixed = Pack([](packer_rec* p) {
    lmPackNum(p, 2, 4);
    lmPackBytes(p, "0123456789ABCDEFG", 17);
    lmPackNum(p, 2, 4);
  });
  // The 17-byte string has the hex length 11, and the second 4 is still the repeat byte 0x82.
  EXPECT_EQ(mixed, Cat({{0x02}, B("4"), {0x00}, B("11,0123456789ABCDEFG"), {0x82, 0x03}}));
  Unpack(mixed, [&](packer_rec* p) {
    // The unpacked size adds two 32-bit numbers and the 17 bytes of the string.
    EXPECT_EQ(lmGetUnpackedSize(p), 4 + 17 + 4);
    EXPECT_EQ(lmUnpackNum(p), 4);
    int32_t length = 0;
    // lmGetUnpackedPtr shows the next string without consuming it: the lmUnpackBytes below reads
    // the same 17 bytes.
    const uint8_t* at = lmGetUnpackedPtr(p, &length);
    EXPECT_EQ(length, 17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), 17), "0123456789ABCDEFG");
    memory_ref into = lmAllocateNewRef(&memory, 4, 0, 0, 0);
    // lmUnpackBytes stores the string into the block and returns its byte count.
    EXPECT_EQ(lmUnpackBytes(p, into), 17);
    EXPECT_EQ(GetMemorySize(into), 5);  // 17 bytes in 4-byte records
    DisposeMemory(into);
    EXPECT_EQ(lmUnpackNum(p), 4);
  });
  // A null reference round trip.
  memory_ref back = 99;
  Unpack(Pack([](packer_rec* p) { lmPackMemoryRef(p, 0); }),
         [&](packer_rec* p) { lmUnpackMemoryRef(globals.get(), p, &back); });
  EXPECT_EQ(back, 0u);
}

TEST_F(PackerTest, SixteenBitFieldsReadTheSameSignedOrUnsigned) {
  // -1 packs as "-1" and 0xFFFF as "FFFF", yet both fill the 16-bit field with the same bits.
  for (int32_t written : {-1, 0xFFFF}) {
    int16_t value = 0;
    Unpack(Pack([&](packer_rec* p) { lmPackNum(p, 1, written); }),
           [&](packer_rec* p) { lmUnpackNumbers(p, &value, 1, 1); });
    EXPECT_EQ(static_cast<uint16_t>(value), 0xFFFF) << written;
  }
}

TEST_F(PackerTest, UnpackLimitStopsNumbers) {
  Bytes packed = Pack([](packer_rec* p) {
    lmPackNum(p, 2, 1);
    lmPackNum(p, 1, 2);
    lmPackNum(p, 2, 3);
  });
  Unpack(packed, [](packer_rec* p) {
    // The limit counts unpacked bytes: 4 for the first number (code 2) and 2 for the second (code
    // 1) reach 6, so the third is not read and 0 comes back.
    p->unpack_limit = 6;
    EXPECT_EQ(lmUnpackNum(p), 1);
    EXPECT_EQ(lmUnpackNum(p), 2);
    EXPECT_EQ(p->unpacked_count, 6);
    EXPECT_EQ(lmUnpackNum(p), 0);  // the limit is reached
  });
}

TEST_F(PackerTest, DamagedDataIsRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each case breaks one rule: a run count below 3 or above 127, a run byte with no count, more
  // than eight digits, a code with no digits, a string longer than the data (hex 10 is 16 bytes
  // where three remain) or a length with no comma.
  const Case cases[] = {
      {"run of 2", {0x01, '1', 0xC1, 0x02, 0x03}},
      {"run of 128", {0x01, '1', 0xC1, 0x80, 0x03}},
      {"run without length", {0x01, '1', 0xC1}},
      {"nine digits", Cat({{0x02}, B("123456789"), {0x03}})},
      {"number without digits", {0x02, 0x03}},
      {"string past the end", Cat({{0x00}, B("10,abc")})},
      {"string without comma", Cat({{0x00}, B("3abc")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Unpack(c.bytes,
                     [](packer_rec* p) {
                       // Numbers and strings are read in turn, so each damage is met whatever kind
                       // of item it lies in.
                       for (int i = 0; i < 4; ++i) {
                         lmUnpackNum(p);
                         lmUnpackBytes(p, 0);
                       }
                     }),
              LM_ERR_BAD_FILE);
  }
  // A string longer than the caller's field is refused before copying.
  uint8_t field[4] = {1, 2, 3, 4};
  // The string has 5 bytes for a 4-byte field; field[0] still 1 shows nothing was copied.
  EXPECT_EQ(
      Unpack(Cat({{0x00}, B("5,abcde"), {0x03}}), [&](packer_rec* p) { lmUnpackPtrBytes(p, field, 4); }),
      LM_ERR_BAD_FILE);
  EXPECT_EQ(field[0], 1);
  // Reading past the data gives zeros, as older records with fewer items need.
  EXPECT_EQ(Unpack({0x01, '5'},
                   [](packer_rec* p) {
                     // The data ends without an end byte; reads past it give 0 and no failure
                     // code.
                     EXPECT_EQ(lmUnpackNum(p), 5);
                     EXPECT_EQ(lmUnpackNum(p), 0);
                     EXPECT_EQ(lmUnpackBytes(p, 0), 0);
                   }),
            0);
}

TEST_F(PackerTest, DerivedRecordsAndBlocks) {
  co_ordinate point{-3, 4};
  select_pair pair{5, 9};
  rectangle r{1, 2, 3, 4};
  lm_color color{0xFFFF, 0, 0x8000, 1};
  Bytes packed = Pack([&](packer_rec* p) {
    lmPackCoOrdinate(p, &point);
    lmPackSelectPair(p, &pair);
    lmPackRect(p, &r);
    lmPackColor(p, &color);
  });
  // Every field becomes an item of its own: the co-ordinate, the pair and the rectangle as code 2
  // numbers, the colour's four fields as code 1 numbers, red 0xFFFF as "FFFF".
  EXPECT_EQ(packed, Cat({{0x02}, B("-3"), {0x02}, B("4"),    {0x02}, B("5"), {0x02}, B("9"), {0x02},
                         B("1"), {0x02},  B("2"), {0x02},    B("3"), {0x02}, B("4"), {0x01}, B("FFFF"),
                         {0x01}, B("0"),  {0x01}, B("8000"), {0x01}, B("1"), {0x03}}));
  co_ordinate point2{};
  select_pair pair2{};
  rectangle r2{};
  lm_color color2{};
  Unpack(packed, [&](packer_rec* p) {
    lmUnpackCoOrdinate(p, &point2);
    lmUnpackSelectPair(p, &pair2);
    lmUnpackRect(p, &r2);
    lmUnpackColor(p, &color2);
  });
  // One field of each record is checked here; the bytes above already fix the order of all of
  // them.
  EXPECT_EQ(point2.v, -3);
  EXPECT_EQ(pair2.end, 9);
  EXPECT_EQ(r2.right, 4);
  EXPECT_EQ(color2.red, 0xFFFF);
  EXPECT_EQ(color2.spare, 1);

  // Blocks packed as data: bytes, 16-bit and 32-bit numbers.
  const int16_t shorts[] = {1, -1, 1};
  // A block of three 2-byte records holding 1, -1, 1.
  memory_ref source = Bytes2Memory(&memory, shorts, 2, 3);
  for (int16_t kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    // The destination holds "ab" before lmPackData; reading starts at offset 2, past those bytes,
    // and must end at the block's last byte.
    memory_ref destination = Bytes2Memory(&memory, "ab", 1, 2);
    lmPackData(source, destination, kind);
    // The record size of back matches the kind: 1, 2 or 4 bytes.
    memory_ref back = lmAllocateNewRef(&memory, kind == 1 ? 2 : (kind == 2 ? 4 : 1), 0, 0, 0);
    int32_t offset = 2;
    lmUnpackData(destination, back, &offset, kind);
    EXPECT_EQ(offset, GetByteSize(destination));
    if (kind == 2) {
      // Read as 32-bit numbers the block holds the bytes of three shorts:
      // one and a half 32-bit values, so one number.
      EXPECT_EQ(GetMemorySize(back), 1);
    } else {
      // Kinds 0 and 1 give back the six bytes of the source unchanged.
      EXPECT_EQ(testing::BytesOf(back), testing::BytesOf(source));
    }
    DisposeMemory(back);
    DisposeMemory(destination);
  }
  DisposeMemory(source);
}

}  // namespace
}  // namespace npoveq::richtext::objects
