// Record headers, the signature test and the file I/O procs over memory
// blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimFormat.h"
#include "support/KeyedStream.h"
#include "support/RichDocument.h"

namespace npoveq::richtext::objects {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the string's characters into a byte vector, so an ASCII header such as
// "0001000000230000000A" becomes its 20 bytes.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

class KeyFilesTest : public testing::BlockKeepingFixture<richtext::testing::EngineFixture> {
 protected:
  void InstallLayers() override { InstallEngineLayers(); }
};

// A header is 4 digits of key, 8 of length and 8 of element, all upper-case hex, so
// "0001000000230000000A" is key 1, length 0x23 = 35 and element 0xA = 10.
TEST_F(KeyFilesTest, HeadersAreTwentyHexDigits) {
  struct Case {
    std::string text;
    int16_t key;
    int32_t length;
    int32_t element;
  };
  // Negative values go out as their two's complement: "FFFE" is key -2, "FFFFFFFF" length -1,
  // "80000000" element INT32_MIN.
  const Case cases[] = {
      {"0001000000230000000A", 1, 35, 10},
      {"FFFE000000060004000"
       "4",
       -2, 6, 0x40004},
      {"0128FFFFFFFF80000000", 296, -1, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t written[LM_KEY_HEADER_SIZE];
    // The formatter must produce exactly the text that the reader below parses back, so each case
    // checks both directions.
    FormatKeyHeader(c.key, c.length, c.element, written);
    EXPECT_EQ(std::string(written, written + LM_KEY_HEADER_SIZE), c.text);
    memory_ref block = Source(B(c.text));
    int32_t position = 0;
    int16_t key = 0;
    int32_t length = 0;
    int32_t element = 0;
    // A good header moves the position past its 20 digits and fills all three outputs.
    EXPECT_EQ(lmReadKey(lmScrapMemoryRead, &position, block, &key, &length, &element), 0);
    EXPECT_EQ(position, LM_KEY_HEADER_SIZE);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(element, c.element);
  }
  // Lower case and other characters are not digits of a header.
  for (const char* bad : {"0001000000230000000a", "0001 00000230000000A", "00010000002G0000000A"}) {
    SCOPED_TRACE(bad);
    int32_t position = 0;
    int16_t key = 0;
    // A header that is all there but holds a bad digit is a bad file, unlike a short one.
    EXPECT_EQ(lmReadKey(lmScrapMemoryRead, &position, Source(B(bad)), &key, nullptr, nullptr),
              LM_ERR_BAD_FILE);
  }
  // A header cut short is the end of the data.
  int32_t position = 0;
  int16_t key = 0;
  // Six bytes cannot hold a header: the read gives -1 and the position stays at 0.
  EXPECT_EQ(lmReadKey(lmScrapMemoryRead, &position, Source(B("000100")), &key, nullptr, nullptr), -1);
  EXPECT_EQ(position, 0);
}

TEST_F(KeyFilesTest, SignatureTest) {
  // The signature is a 20-digit header (key -1, length 6, element 0x30002) and its 6 data bytes,
  // 26 bytes in all.
  Bytes good = testing::KeyedStream().Signature(0x30002).bytes;
  ASSERT_EQ(good.size(), 26u);
  EXPECT_EQ(Bytes(good.begin(), good.begin() + 20), B("FFFF0000000600030002"));
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t start;
    int16_t result;
  };
  Bytes prefixed = B("junk");
  prefixed.insert(prefixed.end(), good.begin(), good.end());
  Bytes wrongCheck = good;
  // Byte 23 lies inside the 6 data bytes, so the header still parses but the check no longer
  // matches.
  wrongCheck[23] = 'B';
  Bytes wrongKey = good;
  // Digit 3 turns key "FFFF" into "FFFE", which is -2, not the signature's key.
  wrongKey[3] = 'E';
  const Case cases[] = {
      {"signature", good, 0, 0},
      {"at a later position", prefixed, 4, 0},
      {"another check number", wrongCheck, 0, LM_ERR_BAD_FILE},
      {"another key", wrongKey, 0, LM_ERR_BAD_FILE},
      {"too short", Bytes(good.begin(), good.begin() + 22), 0, -1},
      {"empty", {}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lmVerifyFile(Source(c.bytes), lmScrapMemoryRead, c.start), c.result);
  }
}

// The file block holds 10 bytes; verb 0 reads into a plain buffer.
TEST_F(KeyFilesTest, MemoryReadProcStaysInsideTheBlock) {
  memory_ref file = Source(B("0123456789"));
  char buffer[8] = {};
  struct Case {
    int32_t position;
    int32_t size;
    int32_t result;
  };
  // A read must end at or before byte 10: {6, 4} ends at 10 and passes, {7, 4} would end at 11 and
  // fails, and a negative position or size fails.
  const Case cases[] = {{0, 4, 0}, {6, 4, 0}, {7, 4, -1}, {10, 0, 0}, {-1, 2, -1}, {2, -3, -1}, {11, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    int32_t position = c.position;
    int32_t size = c.size;
    EXPECT_EQ(lmScrapMemoryRead(buffer, 0, &position, &size, file), c.result);
    // On success the position moves on by the size read; on failure it is left as it was.
    EXPECT_EQ(position, c.result ? c.position : c.position + c.size);
  }
  // Verb 1 sizes the data block to what it reads; a request past the end
  // leaves it alone.
  memory_ref data = Source(B("zz"));
  int32_t position = 3;
  int32_t size = 5;
  // With verb 1 the buffer is a block: reading 5 bytes from position 3 resizes it to 5 and fills
  // it with "34567", leaving the position at 8.
  EXPECT_EQ(lmScrapMemoryRead(reinterpret_cast<void*>(uintptr_t{data}), 1, &position, &size, file), 0);
  EXPECT_EQ(testing::BytesOf(data), B("34567"));
  size = 0x7FFFFFFF;
  EXPECT_EQ(lmScrapMemoryRead(reinterpret_cast<void*>(uintptr_t{data}), 1, &position, &size, file), -1);
  // The failed read left the block at the size the last good read gave it.
  EXPECT_EQ(GetMemorySize(data), 5);
  int32_t end = 0;
  // Verb 2 gives the end of the file, its 10 bytes.
  EXPECT_EQ(lmScrapMemoryRead(&end, 2, &position, &size, file), 0);
  EXPECT_EQ(end, 10);
  int32_t reference = 0;
  // Verb 5 gives back the block being read.
  EXPECT_EQ(lmScrapMemoryRead(&reference, 5, &position, &size, file), 0);
  EXPECT_EQ(static_cast<memory_ref>(reference), file);
}

TEST_F(KeyFilesTest, MemoryWriteProcOverwritesInsideAndAppendsBeyond) {
  memory_ref file = Source(B("abcdef"));
  struct Step {
    int16_t verb;
    int32_t position;
    std::string bytes;
    int32_t result;
    std::string after;
    int32_t positionAfter;
  };
  // 12 zero bytes fill the space between the old end, 8, and position 20.
  const std::string gap(12, '\0');
  // Each step works on the file the step before it left.
  const Step steps[] = {
      {0, 2, "XY", 0, "abXYef", 4},
      {0, 5, "123", 0, "abXYe123", 8},
      // Past the end the bytes land where asked, the gap zeroed, as a
      // file grows when written beyond its end.
      {0, 20, "Q", 0, "abXYe123" + gap + "Q", 21},
      {0, 21, "", 0, "abXYe123" + gap + "Q", 21},
      // A write that cannot be done fails and changes nothing.
      {0, -1, "Z", -1, "abXYe123" + gap + "Q", -1},
      {0, 0x7FFFFFFF, "Z", -1, "abXYe123" + gap + "Q", 0x7FFFFFFF},
      {4, 3, "", 0, "abX", 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.positionAfter);
    int32_t position = s.position;
    auto size = static_cast<int32_t>(s.bytes.size());
    EXPECT_EQ(lmScrapMemoryWrite(const_cast<char*>(s.bytes.data()), s.verb, &position, &size, file),
              s.result);
    EXPECT_EQ(testing::BytesOf(file), B(s.after));
    EXPECT_EQ(position, s.positionAfter);
  }
  // What was written past the end reads back where the position says.
  memory_ref far = Source(B("ab"));
  int32_t position = 5;
  int32_t size = 2;
  ASSERT_EQ(lmScrapMemoryWrite(const_cast<char*>("yz"), 0, &position, &size, far), 0);
  char back[2] = {};
  // The write moved the position from 5 to 7; stepping back by the size reads the same two bytes.
  position -= size;
  ASSERT_EQ(lmScrapMemoryRead(back, 0, &position, &size, far), 0);
  EXPECT_EQ(std::string(back, 2), "yz");
  // Bytes 2 to 4 were never written, so they read as zeros.
  EXPECT_EQ(testing::BytesOf(far), B(std::string("ab\0\0\0yz", 7)));
  // Verb 1 takes the bytes from a block; asked for more than it holds, the
  // write fails as a file write does, and nothing moves.
  memory_ref source = Source(B("mn"));
  position = 1;
  size = 2;
  // Writing "mn" from position 1 over "abX" gives "amn" and leaves the position at 3.
  EXPECT_EQ(lmScrapMemoryWrite(reinterpret_cast<void*>(uintptr_t{source}), 1, &position, &size, file), 0);
  EXPECT_EQ(testing::BytesOf(file), B("amn"));
  EXPECT_EQ(position, 3);
  size = 50;
  // The source holds 2 bytes, so asking it for 50 fails.
  EXPECT_EQ(lmScrapMemoryWrite(reinterpret_cast<void*>(uintptr_t{source}), 1, &position, &size, file), -1);
  EXPECT_EQ(testing::BytesOf(file), B("amn"));
  EXPECT_EQ(position, 3);
  // Whether the write passes or fails, the source ends with an access count of 0.
  EXPECT_EQ(GetAccessCtr(source), 0);
}

}  // namespace
}  // namespace npoveq::richtext::objects
