// Tests of the store file header: opening, checks of its fields, writing.
#include "ArxStoreHeader.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxEnvironment.h"
#include "store/testing/MemoryStore.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

using testing::OpenStream;
using testing::StoreFileWriter;

// Resets the test memory budget before and after each test, so no test starts with a budget
// another one left behind.
class StoreHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetMemoryBudget(); }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // A file with a header and one 8-byte record after it.
  static std::vector<uint8_t> File(int32_t type, int32_t freeRoot, int32_t classRoot, int32_t count,
                                   int32_t next, int32_t version) {
    // Both records are placed before the header is written, so the header's six longs are the last
    // thing written into the first 256 bytes.
    StoreFileWriter writer;
    testing::RecordBytes record;
    record.Long(0).Long(0);
    // The same 8-byte record goes in twice, at 256 and 264; these are the offsets the accepted
    // roots in the tests below point at.
    writer.Place(record);
    writer.Place(record);
    writer.Header(type, freeRoot, classRoot, count, next, version);
    return writer.Bytes();
  }

  // Takes the bytes by value and moves them into the stream; the header itself is dropped and only
  // the failure code is kept, 0 when the open succeeds.
  int16_t OpenCode(std::vector<uint8_t> bytes, bool create) {
    OpenStream io(std::move(bytes));
    return ArxCatch([&] { ArxOpenStoreHeader(io.stream, create, environment); });
  }

  CArxEnvironment environment;
};

TEST_F(StoreHeaderTest, FileOf256BytesOrLessHasNoHeader) {
  // The header area is the first 256 bytes, so a file of exactly 256 bytes still has no header; 0
  // and 24 cover the empty and the partial case.
  for (size_t size : {size_t{0}, size_t{24}, size_t{256}}) {
    SCOPED_TRACE(size);
    // A good header in a file cut to the size.
    std::vector<uint8_t> bytes = File(0x4F56000B, 0, 0, 0, 1, 1024);
    bytes.resize(size);
    EXPECT_EQ(OpenCode(bytes, false), kArxNoHeader);
    // Only the 256-byte case is also read directly, since a file that long holds the whole header
    // area and still counts as having none.
    if (size == 256) {
      OpenStream io(bytes);
      EXPECT_EQ(ArxCatch([&] { ArxReadStoreHeader(io.stream); }), kArxNoHeader) << "read directly";
    }
  }
}

TEST_F(StoreHeaderTest, CreatingLaysOutANewStore) {
  // 256 bytes of junk count as no header, so creating replaces them with the default header
  // instead of failing.
  OpenStream io(std::vector<uint8_t>(256, 0xAA));
  ArxStoreHeader header = ArxOpenStoreHeader(io.stream, true, environment);
  EXPECT_EQ(header.fileType, kArxDefaultFileType);
  EXPECT_EQ(header.freeListRoot, 0);
  EXPECT_EQ(header.classListRoot, 0);
  EXPECT_EQ(header.classCount, 0);
  EXPECT_EQ(header.nextID, 1);
  EXPECT_EQ(header.version, 1024);
  ASSERT_NE(io.stream.GetReadFormat(), nullptr);
  EXPECT_EQ(io.stream.GetReadFormat()->GetVersion(), 1024);
  // Creating sets one format for reading and writing alike, built from the new header's version.
  EXPECT_EQ(io.stream.GetWriteFormat(), io.stream.GetReadFormat());

  // An empty file gets its whole header area, zeros after the six longs.
  OpenStream fresh;
  header = ArxOpenStoreHeader(fresh.stream, true, environment);
  ArxWriteStoreHeader(fresh.stream, header, *fresh.stream.GetWriteFormat());
  fresh.stream.Flush();
  StoreFileWriter expected;
  expected.Header(0x4F56000B, 0, 0, 0, 1, 1024);
  EXPECT_EQ(fresh.file.bytes, expected.Bytes());
  // 256 bytes of header area and nothing else, so the next record placed goes right after it.
  EXPECT_EQ(fresh.stream.GetLength(), 256) << "the first record lands at offset 256";
}

TEST_F(StoreHeaderTest, ReadsTheSixLongs) {
  OpenStream io(File(0x4F560005, 264, 256, 3, 77, 768));
  ArxStoreHeader header = ArxOpenStoreHeader(io.stream, false, environment);
  EXPECT_EQ(header.fileType, 0x4F560005);
  EXPECT_EQ(header.freeListRoot, 264);
  EXPECT_EQ(header.classListRoot, 256);
  EXPECT_EQ(header.classCount, 3);
  EXPECT_EQ(header.nextID, 77);
  EXPECT_EQ(header.version, 768);
  // The stream's read format follows the version found in the header, here 768 rather than the
  // default 1024.
  EXPECT_EQ(io.stream.GetReadFormat()->GetVersion(), 768);
}

TEST_F(StoreHeaderTest, Version769InTheHighHalf) {
  // 0x03010000 and 0x03011234 both read as 769 because their high half is 0x0301, which is 769,
  // and the low half is ignored; a plain 769 stays 769.
  for (int32_t stored : {0x03010000, 0x03011234, 769}) {
    SCOPED_TRACE(stored);
    OpenStream io(File(0x4F56000B, 0, 0, 0, 1, stored));
    EXPECT_EQ(ArxOpenStoreHeader(io.stream, false, environment).version, 769);
  }
  // Only 769 is taken from the high half: 0x03020000 comes back unchanged and is never mapped to
  // 770.
  EXPECT_EQ(ArxHeaderVersion(0x03020000), 0x03020000);
}

TEST_F(StoreHeaderTest, DamagedFieldsAreRefused) {
  struct Row {
    const char* what;
    int32_t freeRoot, classRoot, count, next, version;
    int16_t code;
  };
  // A bad version reads as no header at all, while a bad root, class count or next id in a header
  // of a good version is a file failure.
  const Row rows[] = {
      {"version 770", 0, 0, 0, 1, 770, kArxNoHeader},
      {"version 0", 0, 0, 0, 1, 0, kArxNoHeader},
      {"version 1025", 0, 0, 0, 1, 1025, kArxNoHeader},
      {"root inside the header", 8, 0, 0, 1, 1024, kArxFileFailed},
      {"root not 8-aligned", 0, 260, 0, 1, 1024, kArxFileFailed},
      {"root past the end", 0, 4096, 0, 1, 1024, kArxFileFailed},
      {"negative root", -256, 0, 0, 1, 1024, kArxFileFailed},
      {"negative class count", 0, 0, -1, 1, 1024, kArxFileFailed},
      {"more classes than ids", 0, 0, 136, 1, 1024, kArxFileFailed},
      {"next id 0", 0, 0, 0, 0, 1024, kArxFileFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(
        OpenCode(File(0x4F56000B, row.freeRoot, row.classRoot, row.count, row.next, row.version), false),
        row.code);
    // Creation never overrides a damaged header.
    EXPECT_EQ(OpenCode(File(0x4F56000B, row.freeRoot, row.classRoot, row.count, row.next, row.version), true),
              row.code);
  }
  // The boundary that passes: roots at the two records, 256 and 264, with 135 classes and next id
  // 1, where 136 classes fail.
  EXPECT_EQ(OpenCode(File(0x4F56000B, 256, 264, 135, 1, 1024), false), 0);
}

// An environment that knows only some file types, as the application's does.
class TypedEnvironment : public CArxEnvironment {
 public:
  // Refuses every file type but the default one, so the header's type has to find a format before
  // the open succeeds.
  const CArxFormat* GetFormat(CArxStream* stream, bool flag, int32_t version, int32_t fileType) override {
    if (fileType != kArxDefaultFileType) return nullptr;
    return CArxEnvironment::GetFormat(stream, flag, version, fileType);
  }
};

TEST_F(StoreHeaderTest, FileTypeWithoutDescriptorIsRefused) {
  TypedEnvironment typed;
  OpenStream io(File(0x12345678, 0, 0, 0, 1, 1024));
  // A type with no format is reported as no header, the same code as a bad version.
  EXPECT_EQ(ArxCatch([&] { ArxOpenStoreHeader(io.stream, false, typed); }), kArxNoHeader);
  EXPECT_EQ(io.stream.GetReadFormat(), nullptr) << "no format is left behind";
}

TEST_F(StoreHeaderTest, WritingTakesTypeAndVersionFromTheFormat) {
  struct Target {
    int32_t fileType, version;
  };
  for (const Target& target : {Target{0x4F56000B, 1024}, Target{0x4F560003, 768}}) {
    SCOPED_TRACE(target.version);
    // The file holds type 0x4F560005 and version 769, unlike both targets, so the written type and
    // version must come from the format passed in.
    OpenStream io(File(0x4F560005, 0, 0, 0, 1, 769));
    ArxStoreHeader header = ArxOpenStoreHeader(io.stream, false, environment);
    std::vector<uint8_t> before = io.file.bytes;
    header.nextID = 9;
    header.classListRoot = 256;
    CArxFormat format(target.fileType, target.version, 1, 1, 1, 1, 16, 16);
    ArxWriteStoreHeader(io.stream, header, format);
    io.stream.Flush();
    StoreFileWriter expected;
    // The expected bytes start as the file before writing, so the two records after the header
    // must come through unchanged.
    expected.Bytes() = before;
    expected.Header(target.fileType, 0, 256, 0, 9, target.version);
    EXPECT_EQ(io.file.bytes, expected.Bytes()) << "only the six longs change";
  }
}

}  // namespace
}  // namespace npoveq::store
