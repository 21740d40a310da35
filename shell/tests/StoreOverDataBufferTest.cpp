// Tests of a store database held in an instance's data buffer, as a
// downloaded test is: written through the buffer, handed over as bytes,
// reopened and searched; bytes that are not a store are refused.
#include "shell/DataBufferFileObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Buffers live in browser memory: the test runs with a started plug-in in a
// fresh process, once those test helpers are part of the tree.
#if __has_include("StartedPlugin.h") && __has_include("npapi/testing/FreshProcess.h")
#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"
#define SHELL_TEST_HAS_STARTED_PLUGIN 1
#endif
#include "shell/DataBuffer.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPersist.h"
#include "store/CArxSelect.h"
#include "store/CArxStream.h"

namespace npoveq::shell {
namespace {

#ifdef SHELL_TEST_HAS_STARTED_PLUGIN
using npapi::testing::RunInFreshProcess;

constexpr int32_t kQuestionClass = 60;
constexpr int32_t kNumberTag = store::ArxTag("NUMB");

// A stored object with one long field, enough to find it by key.
class Question : public store::CArxPersist {
 public:
  static store::CArxPersist* Create() { return new Question(); }
  int32_t GetClassID() const override { return kQuestionClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4;
  }
  void ReadObject(store::CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    number = stream.ReadLong(kNumberTag);
  }
  void WriteObject(store::CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(number, kNumberTag);
  }
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity) override {
    if (tag != kNumberTag) return CArxPersist::GetField(tag, type, value, capacity);
    ConvertValue(store::kArxTypeLong, &number, type, value, capacity);
    return true;
  }
  int32_t number = 0;
};

// The bytes of a committed store of `count` questions, written through a
// data buffer of the given kind.
std::vector<unsigned char> WriteStore(int kind, int count) {
  std::unique_ptr<DataBuffer> buffer(new DataBuffer("written", kind));
  DataBufferFileObject file(*buffer);
  {
    store::CArxDatabase database;
    database.SetFile(&file);
    database.Create();
    database.Open(store::kArxReadAccess | store::kArxWriteAccess, true);
    for (int i = 0; i < count; ++i) {
      auto* question = new Question();
      question->number = 500 + i;
      database.AddObject(*question);
      question->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(buffer->Size()));
  EXPECT_EQ(buffer->Read(bytes.data(), buffer->Size(), 0), buffer->Size());
  return bytes;
}

TEST(StoreOverDataBufferTest, DownloadedStoreOpensAndFindsItsObjects) {
  RunInFreshProcess([] {
    testing::StartedPlugin plugin;
    store::CArxEnvironment environment;
    new store::CArxMetaClass(kQuestionClass, 1, "Question", Question::Create);
    for (int kind : {DataBuffer::kMemoryKind, DataBuffer::kFileKind}) {
      SCOPED_TRACE(kind);
      std::vector<unsigned char> bytes = WriteStore(kind, 40);
      ASSERT_GE(bytes.size(), 256u);

      // The download arrives in pieces into a buffer of its own.
      std::unique_ptr<DataBuffer> download(new DataBuffer("test_data", kind));
      auto half = static_cast<int32_t>(bytes.size() / 2);
      EXPECT_EQ(download->Write(bytes.data(), half, 0), half);
      auto rest = static_cast<int32_t>(bytes.size()) - half;
      EXPECT_EQ(download->Write(bytes.data() + half, rest, half), rest);

      DataBufferFileObject file(*download);
      store::CArxDatabase database;
      database.SetFile(&file);
      database.Open(store::kArxReadAccess, false);
      EXPECT_EQ(database.GetObjectCount(kQuestionClass, false), 40);
      for (int32_t id : {1, 20, 40}) {
        SCOPED_TRACE(id);
        store::CArxPersist* found = database.FindObjectByID(id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(static_cast<Question*>(found)->number, 500 + id - 1);
        found->RemoveReference();
      }
      EXPECT_EQ(database.FindObjectByID(41), nullptr);
      store::CArxLongSelect byNumber(kNumberTag, 517);
      store::CArxPersist* found = database.FindObject(kQuestionClass, &byNumber, false);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->GetID(), 18);
      found->RemoveReference();
      // Read-only: the downloaded bytes are left as they came.
      EXPECT_FALSE(database.Commit(true));
      database.Close();
      std::vector<unsigned char> after(bytes.size());
      EXPECT_EQ(download->Read(after.data(), static_cast<int32_t>(after.size()), 0),
                static_cast<int32_t>(after.size()));
      EXPECT_EQ(after, bytes);
    }
  });
}

TEST(StoreOverDataBufferTest, DownloadThatIsNotAStoreIsRefused) {
  RunInFreshProcess([] {
    testing::StartedPlugin plugin;
    store::CArxEnvironment environment;
    // An HTML error page where the test should be, and a store cut short.
    std::string page = "<html><body>404 Not Found</body></html>";
    page.resize(600, ' ');
    new store::CArxMetaClass(kQuestionClass, 1, "Question", Question::Create);
    std::vector<unsigned char> cut = WriteStore(DataBuffer::kMemoryKind, 5);
    cut.resize(100);
    const std::vector<std::vector<unsigned char>> cases = {
        std::vector<unsigned char>(page.begin(), page.end()), cut};
    for (const auto& bytes : cases) {
      SCOPED_TRACE(bytes.size());
      std::unique_ptr<DataBuffer> download(new DataBuffer("test_data", DataBuffer::kMemoryKind));
      auto size = static_cast<int32_t>(bytes.size());
      ASSERT_EQ(download->Write(bytes.data(), size, 0), size);
      DataBufferFileObject file(*download);
      store::CArxDatabase database;
      database.SetFile(&file);
      int16_t code = store::ArxCatch([&] { database.Open(store::kArxReadAccess, false); });
      EXPECT_EQ(code, store::kArxNoHeader);
      EXPECT_FALSE(database.IsOpen());
    }
  });
}
#endif

}  // namespace
}  // namespace npoveq::shell
