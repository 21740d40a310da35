// Tests of the store streams: encodings, page gathering and prefetch, moves
// inside pages, short reads, strings, blocks, lists and select records.
#include "store/CArxFileStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/ArxPagePool.h"
#include "store/ArxSelectRecord.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

using testing::FakeObject;
using testing::MemoryFile;
using testing::OpenStream;

using Bytes = std::vector<uint8_t>;

// Writes with the stream, flushes, and answers the file's bytes.
Bytes Written(const std::function<void(CArxFileStream&)>& write) {
  // Each call gets a fresh OpenStream, so the bytes returned hold only what this write produced.
  OpenStream io;
  write(io.stream);
  // Writes wait in a page and reach the file only when it is flushed. Without this flush, the
  // returned bytes could be empty.
  io.stream.Flush();
  return io.file.bytes;
}

// For each encoding, the test writes it, compares the file's bytes and reads it back from mark 0.
// The last check is that the read consumes exactly the bytes written.
TEST(CArxStreamTest, EncodingsAreBigEndianFieldByField) {
  struct Case {
    const char* name;
    std::function<void(CArxFileStream&)> write;
    Bytes bytes;
    std::function<bool(CArxFileStream&)> readBack;
  };
  const float oneFloat = 1.0f;
  const double oneDouble = 1.0;
  const double minusTwo = -2.0;
  // The floating cases use IEEE 754 layouts in big-endian order: 1.0f is 3F 80 00 00, and 1.0 as a
  // double is 3F F0 followed by six zeros. Extended is written with the same eight-byte layout, so
  // -2.0 gives C0 and seven zeros.
  const Case cases[] = {
      {"long",
       [](auto& s) { s.WriteLong(0x01020304); },
       {1, 2, 3, 4},
       [](auto& s) { return s.ReadLong() == 0x01020304; }},
      {"negative long",
       [](auto& s) { s.WriteLong(-2); },
       {0xFF, 0xFF, 0xFF, 0xFE},
       [](auto& s) { return s.ReadLong() == -2; }},
      {"short",
       [](auto& s) { s.WriteShort(0x0102); },
       {1, 2},
       [](auto& s) { return s.ReadShort() == 0x0102; }},
      {"unsigned short",
       [](auto& s) { s.WriteUnsignedShort(0xFFFE); },
       {0xFF, 0xFE},
       [](auto& s) { return s.ReadUnsignedShort() == 0xFFFE; }},
      {"unsigned long",
       [](auto& s) { s.WriteUnsignedLong(0x80000001u); },
       {0x80, 0, 0, 1},
       [](auto& s) { return s.ReadUnsignedLong() == 0x80000001u; }},
      {"float",
       [&](auto& s) { s.WriteFloat(&oneFloat); },
       {0x3F, 0x80, 0, 0},
       [](auto& s) { return s.ReadFloat() == 1.0f; }},
      {"double",
       [&](auto& s) { s.WriteDouble(&oneDouble); },
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
       [](auto& s) { return s.ReadDouble() == 1.0; }},
      {"extended",
       [&](auto& s) { s.WriteExtended(&minusTwo); },
       {0xC0, 0, 0, 0, 0, 0, 0, 0},
       [](auto& s) { return s.ReadExtended() == -2.0; }},
      {"boolean",
       [](auto& s) {
         // True is written as 0xFF and false as 0. The read below takes the first byte as true and
         // the second as false.
         s.WriteBoolean(true);
         s.WriteBoolean(false);
       },
       {0xFF, 0},
       [](auto& s) { return s.ReadBoolean() && !s.ReadBoolean(); }},
      {"char", [](auto& s) { s.WriteChar('\x9A'); }, {0x9A}, [](auto& s) { return s.ReadChar() == '\x9A'; }},
      {"flag bytes",
       [](auto& s) {
         // Each flag byte is written with its bit order reversed. 0x01 (00000001) becomes 0x80
         // (10000000), 0xC4 (11000100) becomes 0x23 (00100011), and 0xFF stays as it is. Reading
         // reverses them back.
         const uint8_t f[] = {0x01, 0xC4, 0xFF};
         s.WriteFlagBytes(f, 3);
       },
       {0x80, 0x23, 0xFF},
       [](auto& s) {
         uint8_t f[3];
         s.ReadFlagBytes(f, 3);
         return f[0] == 0x01 && f[1] == 0xC4 && f[2] == 0xFF;
       }},
      {"string",
       [](auto& s) { s.WriteString("abc", 64); },
       {3, 'a', 'b', 'c'},
       [](auto& s) {
         // A string is written as a one-byte count followed by its characters. ReadString gives
         // them back with a terminator, so the buffer needs room for it.
         char t[8];
         s.ReadString(t, 8);
         return std::string(t) == "abc";
       }},
      {"chars",
       [](auto& s) { s.WriteChars("xy", 2); },
       {'x', 'y'},
       [](auto& s) {
         // Chars are written with no count byte, so the reader must know how many to take.
         char t[2];
         s.ReadChars(t, 2);
         return t[0] == 'x' && t[1] == 'y';
       }},
  };
  // Every case gets its own OpenStream, so no page or mark is carried over from an earlier case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenStream io;
    c.write(io.stream);
    io.stream.Flush();
    EXPECT_EQ(io.file.bytes, c.bytes);
    // Reads past the stream's length fail (see ShortReadsAreErrors). The length is therefore set
    // to the encoded size before reading back.
    io.stream.SetLength(static_cast<int32_t>(c.bytes.size()));
    io.stream.SetMark(0);
    EXPECT_TRUE(c.readBack(io.stream));
    // The mark must end exactly after the encoding. A read that took more or fewer bytes would
    // show here even if the value matched.
    EXPECT_EQ(io.stream.GetMark(), static_cast<int32_t>(c.bytes.size()));
  }
  // Any nonzero byte reads as true.
  OpenStream io(Bytes{0x01});
  EXPECT_TRUE(io.stream.ReadBoolean());
}

// The base stream over a plain vector: its defaults keep the machine's order.
class VectorStream : public CArxStream {
 public:
  // This is the stream's whole storage. Writes grow it as needed, and reads are checked against
  // its size.
  Bytes bytes;
  int32_t GetKind() override { return ArxTag("vect"); }
  CArxDatabase* GetDatabase() override { return nullptr; }
  void ReadBytes(void* buffer, int32_t count, int32_t) override {
    // The sum is taken in size_t, so a large count cannot wrap to a small int32_t and pass the
    // check. A negative position is refused too.
    if (position_ < 0 || static_cast<size_t>(position_) + static_cast<size_t>(count) > bytes.size()) {
      ArxFail(kArxFileFailed, kArxReadFailedMessage);
    }
    std::memcpy(buffer, bytes.data() + position_, static_cast<size_t>(count));
    position_ += count;
  }
  void WriteBytes(const void* buffer, int32_t count, int32_t) override {
    // A write that reaches past the end grows the vector first. A write inside it just overwrites.
    if (bytes.size() < static_cast<size_t>(position_) + static_cast<size_t>(count)) {
      bytes.resize(static_cast<size_t>(position_) + static_cast<size_t>(count));
    }
    std::memcpy(bytes.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
  }
};

// The base class's defaults are checked here with no page in between. Offsets: the long takes
// bytes 0 to 3, the flag byte 4, the short 5 and 6, and the string starts at 7.
TEST(CArxStreamTest, BaseDefaultsUseTheMachinesOwnOrder) {
  VectorStream stream;
  stream.WriteLong(0x01020304);
  const uint8_t flags[] = {0x01};
  stream.WriteFlagBytes(flags, 1);
  // Only the low 16 bits are kept, so 0x12345 reads back as 0x2345.
  stream.WriteNativeShort(0x12345);
  // A size of 2 leaves room for one character plus a terminator, so "ab" is written as count 1 and
  // 'a'.
  stream.WriteString("ab", 2);
  int32_t native = 0x01020304;
  EXPECT_EQ(std::memcmp(stream.bytes.data(), &native, 4), 0);
  EXPECT_EQ(stream.bytes[4], 0x01) << "flag bytes are copied unchanged";
  EXPECT_EQ(stream.bytes[7], 1) << "a string of size 2 keeps one character";
  stream.SetMark(0);
  EXPECT_EQ(stream.ReadLong(), 0x01020304);
  uint8_t flag = 0;
  stream.ReadFlagBytes(&flag, 1);
  EXPECT_EQ(flag, 0x01);
  EXPECT_EQ(stream.ReadNativeShort(), 0x2345);
  char text[4];
  stream.ReadString(text, sizeof text);
  EXPECT_STREQ(text, "a");
  // With no override, the base answers no select record and no further list element.
  EXPECT_EQ(stream.ReadSelect(), nullptr);
  EXPECT_FALSE(stream.NextListElement());
}

// The size given to WriteString bounds the whole record, count byte included. Size 64 with 100
// characters writes 64 bytes: count 63 and 63 characters.
TEST(CArxStreamTest, StringsAreBoundedByTheWritersSize) {
  std::string hundred(100, 'q');
  Bytes bytes = Written([&](auto& s) { s.WriteString(hundred.c_str(), 64); });
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(bytes[0], 63);
  std::string longest(300, 'r');
  // The count is one byte, so even with room for 1000 bytes at most 255 characters are written.
  EXPECT_EQ(Written([&](auto& s) { s.WriteString(longest.c_str(), 1000); })[0], 255);
  // A null string is written as a lone zero count.
  EXPECT_EQ(Written([&](auto& s) { s.WriteString(nullptr, 10); }), Bytes{0});
}

// A buffer of 4 receives "hel" plus its terminator. The mark still moves past all 11 characters
// and the count byte, so the long that follows is read correctly.
TEST(CArxStreamTest, ReadStringWithAShortBufferStaysInPlace) {
  OpenStream io;
  io.stream.WriteString("hello world", 64);
  io.stream.WriteLong(0x11223344);
  io.stream.Flush();
  io.stream.SetLength(io.file.GetSize());
  io.stream.SetMark(0);
  char buffer[4];
  io.stream.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "hel");
  EXPECT_EQ(io.stream.ReadLong(), 0x11223344);
}

// The page holds 1024 bytes. Starting at mark 256, 250 longs fill 1000 of them and nothing has
// reached the file yet.
TEST(CArxStreamTest, WritesAreGatheredInOnePagePerFileWrite) {
  OpenStream io;
  io.stream.SetMark(256);
  for (int i = 0; i < 250; ++i) io.stream.WriteLong(i);
  EXPECT_TRUE(io.file.writeLog.empty()) << "1000 bytes wait in the page";
  // Exactly the bytes left in the page: the page goes out first and the
  // bytes start a fresh page.
  uint8_t rest[24];
  std::memset(rest, 0xAB, sizeof rest);
  io.stream.WriteBytes(rest, sizeof rest);
  ASSERT_EQ(io.file.writeLog.size(), 1u);
  // Each logged write is a pair of file position and byte count.
  EXPECT_EQ(io.file.writeLog[0], (std::pair<int32_t, int32_t>{256, 1000}));
  EXPECT_TRUE(io.stream.HasWritePage());
  io.stream.Flush();
  ASSERT_EQ(io.file.writeLog.size(), 2u);
  // The 24 bytes that started the fresh page go out at 256 + 1000 = 1256. The mark ends at 1280.
  EXPECT_EQ(io.file.writeLog[1], (std::pair<int32_t, int32_t>{1256, 24}));
  EXPECT_FALSE(io.stream.HasWritePage());
  EXPECT_EQ(io.stream.GetMark(), 1280);
}

// Before a write too large for the page goes straight to the file, the 4 bytes already gathered
// are written first. This keeps the file's order.
TEST(CArxStreamTest, LargeWritesGoStraightToTheFile) {
  OpenStream io;
  io.stream.WriteLong(7);
  std::vector<uint8_t> big(2000, 0x5A);
  io.stream.WriteBytes(big.data(), static_cast<int32_t>(big.size()));
  ASSERT_EQ(io.file.writeLog.size(), 2u);
  EXPECT_EQ(io.file.writeLog[0], (std::pair<int32_t, int32_t>{0, 4}));
  EXPECT_EQ(io.file.writeLog[1], (std::pair<int32_t, int32_t>{4, 2000}));
  EXPECT_FALSE(io.stream.HasWritePage());
  EXPECT_EQ(io.stream.GetMark(), 2004);
  // A write of exactly one page, 1024 bytes, is also written directly, at the mark 2004 left by
  // the previous writes.
  std::vector<uint8_t> page(1024, 0x11);
  io.stream.WriteBytes(page.data(), 1024);
  EXPECT_EQ(io.file.writeLog.back(), (std::pair<int32_t, int32_t>{2004, 1024}));
}

// The 25 longs fill bytes 0 to 99. Mark 20 is the sixth long (value 5), which is overwritten with
// -1 inside the page.
TEST(CArxStreamTest, MovingBackInsideAWritePageOverwrites) {
  OpenStream io;
  for (int i = 0; i < 25; ++i) io.stream.WriteLong(i);  // 100 bytes
  io.stream.SetMark(20);
  io.stream.WriteLong(-1);
  EXPECT_TRUE(io.file.writeLog.empty()) << "the move stayed inside the page";
  // Forward again, up to the furthest byte written, without a flush.
  io.stream.SetMark(100);
  EXPECT_TRUE(io.file.writeLog.empty());
  // Even though the mark is at 40 when flushing, the page is written up to its furthest byte.
  // Afterwards the mark is 100, not 40.
  io.stream.SetMark(40);
  io.stream.Flush();
  ASSERT_EQ(io.file.writeLog.size(), 1u);
  EXPECT_EQ(io.file.writeLog[0], (std::pair<int32_t, int32_t>{0, 100})) << "up to the furthest byte";
  EXPECT_EQ(io.stream.GetMark(), 100);
  io.stream.SetLength(100);
  // Offsets 16, 20 and 24 are longs 4, 5 and 6, and the middle one now reads -1.
  io.stream.SetMark(16);
  EXPECT_EQ(io.stream.ReadLong(), 4);
  EXPECT_EQ(io.stream.ReadLong(), -1);
  EXPECT_EQ(io.stream.ReadLong(), 6);
}

// Bytes still gathered in the write page reach the file before they are
// read back.
TEST(CArxStreamTest, ReadingBackWhatThePageGatheredSeesIt) {
  // The mark moved inside the write page. Reading there makes the stream write the whole 100-byte
  // page first, in one file write.
  OpenStream io;
  for (int i = 0; i < 25; ++i) io.stream.WriteLong(i);
  io.stream.SetLength(100);
  io.stream.SetMark(16);
  EXPECT_TRUE(io.file.writeLog.empty()) << "the move stayed inside the page";
  EXPECT_EQ(io.stream.ReadLong(), 4);
  EXPECT_EQ(io.stream.ReadLong(), 5);
  ASSERT_EQ(io.file.writeLog.size(), 1u);
  EXPECT_EQ(io.file.writeLog[0], (std::pair<int32_t, int32_t>{0, 100}));
}

// Byte i of the file holds i * 7 modulo 256, so any misplaced byte shows in the memcmp.
TEST(CArxStreamTest, PrefetchServesARecordFromOneRead) {
  Bytes file(2048);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  OpenStream io(file);
  FakeObject record;
  record.mark = 256;
  record.recordLength = 100;
  // Beginning the record's read prefetches it into a read page with one file read. The 25
  // four-byte field reads below are served from memory.
  io.stream.BeginObjectRead(record);
  EXPECT_EQ(io.file.reads, 1);
  EXPECT_TRUE(io.stream.HasReadPage());
  uint8_t got[100];
  for (int i = 0; i < 25; ++i) io.stream.ReadBytes(got + 4 * i, 4);
  EXPECT_EQ(io.file.reads, 1) << "fields come from memory";
  EXPECT_EQ(std::memcmp(got, file.data() + 256, 100), 0);
  EXPECT_FALSE(io.stream.HasReadPage()) << "the page goes back after its last byte";
  // Moving back inside the prefetched bytes needs no read.
  io.stream.BeginObjectRead(record);
  io.stream.ReadLong();
  io.stream.ReadLong();
  io.stream.SetMark(260);
  // The expected long is built from the file's bytes in big-endian order.
  EXPECT_EQ(io.stream.ReadLong(),
            static_cast<int32_t>((file[260] << 24) | (file[261] << 16) | (file[262] << 8) | file[263]));
  EXPECT_EQ(io.file.reads, 2);
}

// The record is 1500 bytes from mark 8. Only 1024 fit the page, so the second ReadBytes takes its
// first 24 bytes from the page and the other 476 in one direct read.
TEST(CArxStreamTest, PrefetchBeyondOnePageReadsTheRestDirectly) {
  Bytes file(3000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i ^ (i >> 8));
  OpenStream io(file);
  FakeObject record;
  record.mark = 8;
  record.recordLength = 1500;
  io.stream.BeginObjectRead(record);
  std::vector<uint8_t> got(1500);
  io.stream.ReadBytes(got.data(), 1000);
  io.stream.ReadBytes(got.data() + 1000, 500);
  EXPECT_EQ(io.file.reads, 2) << "1024 bytes prefetched, the rest in one read";
  EXPECT_EQ(std::memcmp(got.data(), file.data() + 8, 1500), 0);
  // The mark ends at 8 + 1500 = 1508.
  EXPECT_EQ(io.stream.GetMark(), 1508);
}

// Each case runs on a 10-byte file of ones. Every way a read comes up short must raise
// kArxFileFailed.
TEST(CArxStreamTest, ShortReadsAreErrors) {
  struct Case {
    const char* name;
    std::function<void(OpenStream&)> setUp;
    std::function<void(CArxFileStream&)> read;
  };
  const Case cases[] = {
      {"past the length", [](OpenStream& io) { io.stream.SetMark(8); }, [](auto& s) { s.ReadLong(); }},
      {"file answers fewer bytes", [](OpenStream& io) { io.file.shortReads = true; },
       [](auto& s) { s.ReadLong(); }},
      {"file fails", [](OpenStream& io) { io.file.failReadAt = 0; }, [](auto& s) { s.ReadShort(); }},
      {"prefetch of a failing file", [](OpenStream& io) { io.file.failReadAt = 0; },
       [](auto& s) {
         FakeObject record;
         record.mark = 0;
         record.recordLength = 10;
         s.BeginObjectRead(record);
       }},
      {"prefetched record past the length", [](OpenStream&) {},
       [](auto& s) {
         // The record claims 100 bytes from mark 4, but the file holds only 6 bytes past that
         // mark, so reading its longs must fail the same way.
         FakeObject record;
         record.mark = 4;
         record.recordLength = 100;
         s.BeginObjectRead(record);
         s.ReadLong();
         s.ReadLong();
         s.ReadLong();
       }},
      {"negative position", [](OpenStream& io) { io.stream.SetMark(-4); }, [](auto& s) { s.ReadLong(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenStream io(Bytes(10, 1));
    c.setUp(io);
    EXPECT_EQ(ArxCatch([&] { c.read(io.stream); }), kArxFileFailed);
    // Every case reports the same message, whatever the cause.
    EXPECT_STREQ(ArxLastFailureMessage(), "File read failed!");
  }
}

// At the end of the file, ReadRaw answers 0 and leaves the buffer untouched.
TEST(CArxStreamTest, RawReadAtTheEndAsksForNothing) {
  OpenStream io(Bytes(10, 1));
  io.stream.SetMark(10);
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(io.stream.ReadRaw(buffer, 4), 0);
  EXPECT_EQ(buffer[0], 9);
  // The file's read count is used as the failure point, so its next read fails. ReadRaw then
  // raises kArxFileFailed instead of answering 0.
  io.file.failReadAt = io.file.reads;
  EXPECT_EQ(ArxCatch([&] { (void)io.stream.ReadRaw(buffer, 4); }), kArxFileFailed);
}

TEST(CArxStreamTest, WriteFailureIsReported) {
  OpenStream io;
  // The first file write fails. WriteLong only gathers into the page, so the failure appears at
  // Flush.
  io.file.failWriteAt = 0;
  io.stream.WriteLong(1);
  EXPECT_EQ(ArxCatch([&] { io.stream.Flush(); }), kArxFileFailed);
  EXPECT_STREQ(ArxLastFailureMessage(), "File write failed!");
  EXPECT_TRUE(io.stream.HasWritePage()) << "the page stays with the stream after a failed write";
}

// Blocks are written and read at a given file mark. Afterwards the stream's own mark is back where
// it was.
TEST(CArxStreamTest, BlocksAtMarksReturnToThePosition) {
  OpenStream io;
  io.stream.SetLength(64, true);
  io.stream.SetMark(4);
  io.stream.WriteLong(0x01010101);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  io.stream.WriteBlock(data, 40, 5);
  // The mark is 8, after the long written at 4, not after the block at 40.
  EXPECT_EQ(io.stream.GetMark(), 8);
  // With a null buffer the bytes at 40 are left as they were, as the memcmp after Flush shows.
  io.stream.WriteBlock(nullptr, 40, 5);
  io.stream.Flush();
  EXPECT_EQ(std::memcmp(io.file.bytes.data() + 40, data, 5), 0);

  io.stream.SetMark(4);
  int32_t size = 5;
  // The block comes back in memory allocated by the store, which the caller frees with ArxFree.
  uint8_t* block = io.stream.ReadBlock(40, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, data, 5), 0);
  ArxFree(block);
  EXPECT_EQ(io.stream.GetMark(), 4);
  size = 5;
  // A block at mark 0 reads as no block, and the size is set to 0.
  EXPECT_EQ(io.stream.ReadBlock(0, &size), nullptr);
  EXPECT_EQ(size, 0);
  // A size reaching past the stream is refused before any allocation.
  size = 0x7FFFFFF0;
  EXPECT_EQ(ArxCatch([&] { (void)io.stream.ReadBlock(40, &size); }), kArxFileFailed);
}

// The pool holds two pages here. While a and b each hold one, c's write fails at once with
// kArxOutOfMemory and leaves c without a page.
TEST(CArxStreamTest, PagePoolNeverWaits) {
  OpenStream a, b, c;
  a.stream.WriteLong(1);
  b.stream.WriteLong(2);
  // Both pages gather writes: a third writer is refused at once.
  EXPECT_EQ(ArxCatch([&] { c.stream.WriteLong(3); }), kArxOutOfMemory);
  EXPECT_FALSE(c.stream.HasWritePage());
  a.stream.Flush();
  // After a's flush gives its page back, c can write.
  c.stream.WriteLong(3);
  c.stream.Flush();
  b.stream.Flush();
  EXPECT_EQ(c.file.bytes, (Bytes{0, 0, 0, 3}));

  // A read page is taken from its stream, which then reads from the file.
  OpenStream reader(Bytes(64, 7));
  FakeObject record;
  record.mark = 0;
  record.recordLength = 32;
  // The reader's prefetch takes one free page, and a takes the other. When b then needs a page, it
  // takes the reader's page, and the reader falls back to file reads.
  reader.stream.BeginObjectRead(record);
  a.stream.WriteLong(1);
  b.stream.WriteLong(2);
  EXPECT_FALSE(reader.stream.HasReadPage());
  EXPECT_EQ(reader.stream.ReadLong(), 0x07070707);
  a.stream.Flush();
  b.stream.Flush();
}

TEST(CArxStreamTest, PagePoolIsReleasedOnlyWhenNoStreamHoldsAPage) {
  {
    OpenStream io;
    io.stream.WriteLong(1);
    // While a stream holds a page, the pool is not released.
    EXPECT_FALSE(ArxReleasePagePool());
    io.stream.Flush();
    EXPECT_TRUE(ArxReleasePagePool());
    // The next stream that needs a page brings the pool back.
    io.stream.WriteLong(2);
    io.stream.Flush();
    EXPECT_EQ(io.file.bytes, (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
  }
  // With the stream gone and no page held, the release succeeds again.
  EXPECT_TRUE(ArxReleasePagePool());
  // The pool is allocated again, so later tests find it in place.
  EXPECT_TRUE(ArxAllocatePagePool());
}

// Each list writes a two-byte count of the lists nested directly in it. Here the outer list writes
// count 2. The first inner list holds only the long 5, so its count is 0. The empty second inner
// list still writes its 0.
TEST(CArxStreamTest, ListsCountTheirNestedLists) {
  OpenStream io;
  io.stream.WriteLong(0x4C495354);
  io.stream.BeginList();
  io.stream.BeginList();
  io.stream.WriteLong(5);
  io.stream.EndList();
  io.stream.BeginList();  // empty: keeps its placeholder
  io.stream.EndList();
  io.stream.EndList();
  io.stream.Flush();
  EXPECT_EQ(io.file.bytes, (Bytes{0x4C, 0x49, 0x53, 0x54, 0, 2, 0, 0, 0, 0, 0, 5, 0, 0}));

  io.stream.SetLength(io.file.GetSize());
  io.stream.SetMark(0);
  io.stream.ReadLong();
  io.stream.BeginList();
  // Reading the outer list's count gives its two nested lists, stepped through with
  // NextListElement.
  EXPECT_EQ(io.stream.GetListCount(), 2);
  EXPECT_TRUE(io.stream.HasListElements());
  EXPECT_EQ(io.stream.GetListTag(), kArxTagList);
  EXPECT_TRUE(io.stream.NextListElement());
  EXPECT_FALSE(io.stream.NextListElement());
  io.stream.BeginList();
  // PeekLong reads the 5 without moving the mark, so ReadLong still gets it.
  EXPECT_EQ(io.stream.PeekLong(), 5);
  EXPECT_EQ(io.stream.GetListTag(), 5);
  EXPECT_EQ(io.stream.ReadLong(), 5);
  io.stream.EndList();
  io.stream.EndList();
  EXPECT_EQ(io.stream.GetListDepth(), 0);

  // A list of one nested list counts it too.
  OpenStream one;
  one.stream.WriteLong(0);
  one.stream.BeginList();
  one.stream.BeginList();
  one.stream.EndList();
  one.stream.EndList();
  one.stream.Flush();
  // A long of 0, then the outer count 1, then the inner list's zero count.
  EXPECT_EQ(one.file.bytes, (Bytes{0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(CArxStreamTest, ListNestingIsBounded) {
  OpenStream io;
  io.stream.WriteLong(0);
  int16_t code = ArxCatch([&] {
    // The stack holds kListStackSize - 1 open lists. The BeginList that would go beyond that
    // raises kArxFileFailed and leaves the depth unchanged.
    for (int i = 0; i < CArxBufferedStream::kListStackSize; ++i) io.stream.BeginList();
  });
  EXPECT_EQ(code, kArxFileFailed);
  EXPECT_EQ(io.stream.GetListDepth(), CArxBufferedStream::kListStackSize - 1);
  // A negative count read from a file is refused.
  OpenStream bad(Bytes{0xFF, 0xFE});
  // FF FE reads as the count -2.
  EXPECT_EQ(ArxCatch([&] { bad.stream.BeginList(); }), kArxFileFailed);
}

// A select record whose key is one long. It is used to test how the stream writes and reads select
// records through a factory.
class LongSelect : public ArxSelectRecord {
 public:
  int32_t mode = 2;
  int32_t tag = ArxTag("ID  ");
  bool matchAll = false;
  int32_t key = 0;
  int32_t GetSelectTypeCode() const override { return ArxTag("long"); }
  int32_t GetSelectMode() const override { return mode; }
  int32_t GetSelectTag() const override { return tag; }
  bool IsSelectMatchAll() const override { return matchAll; }
  // The header is followed by the key only when the select is not match-all and its mode is not 7.
  // EndList closes the list the header began.
  void WriteSelect(CArxStream& stream, int32_t) override {
    stream.WriteSelectHeader(GetSelectTypeCode(), *this, kArxTagList);
    if (!matchAll && mode != 7) stream.WriteLong(key);
    stream.EndList();
  }
  // Tag and mode come from the header already read by the stream. A match-all byte follows, and
  // the key is present only when that byte is false.
  void ReadSelect(CArxStream& stream, int32_t readTag, int32_t readMode, int32_t) override {
    tag = readTag;
    mode = readMode;
    matchAll = stream.ReadBoolean(ArxTag("mach"));
    if (!matchAll) key = stream.ReadLong();
  }
};

// Only the type code "long" gives a record. Any other code answers nullptr.
std::unique_ptr<ArxSelectRecord> MakeSelect(int32_t typeCode) {
  if (typeCode == ArxTag("long")) return std::make_unique<LongSelect>();
  return nullptr;
}

TEST(CArxStreamTest, SelectRecordsRoundTrip) {
  // The previous factory is kept and restored at the end, so later tests see the factory they had.
  ArxSelectFactory old = ArxSetSelectFactory(MakeSelect);
  OpenStream io;
  LongSelect written;
  written.key = 42;
  written.WriteSelect(io.stream, kArxTagNull);
  LongSelect everything;
  everything.mode = 7;
  everything.WriteSelect(io.stream, kArxTagNull);
  io.stream.WriteCompoundHeader(ArxTag("OR  "));
  io.stream.WriteLong(ArxTag("long"));  // an unknown type follows
  io.stream.WriteLong(2);
  io.stream.WriteLong(0);
  io.stream.WriteShort(0);
  io.stream.Flush();
  // The 19 bytes are the type code, mode 2, the tag, a two-byte list count, a zero match-all byte,
  // and then 42 as a long.
  EXPECT_EQ(Bytes(io.file.bytes.begin(), io.file.bytes.begin() + 19),
            (Bytes{'l', 'o', 'n', 'g', 0, 0, 0, 2, 'I', 'D', ' ', ' ', 0, 0, 0, 0, 0, 0, 42}));

  io.stream.SetLength(io.file.GetSize());
  io.stream.SetMark(0);
  auto first = io.stream.ReadSelect();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<LongSelect&>(*first).key, 42);
  // The type code is read ahead, as a caller would read it, and the mark is moved back 4 bytes so
  // ReadSelect finds it.
  io.stream.ReadLong();  // the second select's type code, as a caller reads it
  io.stream.SetMark(io.stream.GetMark() - 4);
  auto second = io.stream.ReadSelect();
  EXPECT_TRUE(second->IsSelectMatchAll()) << "mode 7 is written as match-all";
  EXPECT_EQ(io.stream.ReadLong(), ArxTag("OR  "));
  EXPECT_EQ(io.stream.ReadLong(), 2);
  EXPECT_EQ(io.stream.ReadLong(), ArxTag("OR  "));
  ArxSetSelectFactory(nullptr);
  // With no factory set, no record can be made for the type code, and ReadSelect raises
  // kArxUnknownValueType.
  EXPECT_EQ(ArxCatch([&] { (void)io.stream.ReadSelect(); }), kArxUnknownValueType);
  ArxSetSelectFactory(old);
}

TEST(CArxStreamTest, FileStreamState) {
  MemoryFile file;
  file.bytes.assign(300, 0);
  CArxFileStream stream;
  EXPECT_FALSE(stream.IsOpen());
  // Before a file is set, the stream answers a file length of 256.
  EXPECT_EQ(stream.GetFileLength(), 256);
  EXPECT_EQ(stream.GetKind(), ArxTag("file"));
  stream.SetFile(&file);
  EXPECT_TRUE(stream.HasFile());
  // Access 0 opens the stream read-only, and access 2 (below) opens it writable. Opening takes the
  // length from the file: 300 bytes.
  stream.Open(0);
  EXPECT_TRUE(stream.IsReadOnly());
  EXPECT_EQ(stream.GetLength(), 300);
  EXPECT_EQ(stream.GetFileLength(), 300);
  // With true as the second argument, the new length also resizes the file.
  stream.SetLength(512, true);
  EXPECT_EQ(file.GetSize(), 512);
  stream.SetFileTypeCode(0x4F56000B);
  EXPECT_EQ(stream.GetFileAccess()->GetTypeCode(), 0x4F56000B);
  EXPECT_TRUE(stream.IsDatabaseStream());
  EXPECT_FALSE(stream.IsTagged());
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  // Closing resets the last file position to -1.
  EXPECT_EQ(stream.GetLastFilePosition(), -1);
  stream.Open(2);
  EXPECT_FALSE(stream.IsReadOnly());
}

}  // namespace
}  // namespace npoveq::store
