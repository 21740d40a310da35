// Tests of the model's store environment: the pointer array under its
// queue, the pending operations, the class registry and index definitions,
// the format descriptors, the version check, and a format conversion that
// steps the progress hook and leaves each record as it was written.
#include "model/MEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/PointerArray.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxDatabase.h"
#include "store/CArxFormat.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPersist.h"
#include "store/CArxSelect.h"
#include "store/CArxStream.h"
#include "store/testing/MemoryStore.h"
#include "support/MPlainObject.h"

namespace npoveq::model {
namespace {

using store::CArxMetaClass;
using store::testing::MemoryFile;
using testing::MPlainObject;

TEST(PointerArrayTest, GrowsAndShrinksFourSlotsAtATime) {
  PointerArray array;
  EXPECT_EQ(array.GetCapacity(), 4);
  int items[5] = {};
  for (int& item : items) array.Append(&item);
  EXPECT_EQ(array.GetCount(), 5);
  EXPECT_EQ(array.GetCapacity(), 8);
  // Removing the first keeps the order of the rest.
  array.RemoveAt(0);
  EXPECT_EQ(array.At(0), &items[1]);
  EXPECT_EQ(array.At(3), &items[4]);
  EXPECT_EQ(array.GetCapacity(), 8);
  array.RemoveAt(3);
  array.RemoveAt(0);
  array.RemoveAt(0);
  EXPECT_EQ(array.GetCount(), 1);
  EXPECT_EQ(array.GetCapacity(), 4);
  EXPECT_EQ(array.At(0), &items[3]);
  // Outside the count: null, and nothing changes.
  EXPECT_EQ(array.At(-1), nullptr);
  EXPECT_EQ(array.At(1), nullptr);
  array.RemoveAt(1);
  array.RemoveAt(-1);
  array.SetAt(1, &items[0]);
  EXPECT_EQ(array.GetCount(), 1);
  array.SetAt(0, &items[0]);
  EXPECT_EQ(array.At(0), &items[0]);
}

// An operation that notes its number when it runs or goes, and fails when
// asked to.
std::vector<int>* ran = nullptr;
std::vector<int>* deleted = nullptr;
class NotedOperation : public store::PendingOperation {
 public:
  NotedOperation(int number, int16_t failure = 0) : number_(number), failure_(failure) {}
  ~NotedOperation() override {
    if (deleted) deleted->push_back(number_);
  }
  bool Run(int32_t* result) override {
    if (ran) ran->push_back(number_);
    if (failure_ != 0) store::ArxFail(failure_);
    return true;
  }

 private:
  int number_;
  int16_t failure_;
};

class PendingQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ran = &ranOrder;
    deleted = &deletedOrder;
  }
  void TearDown() override {
    ran = nullptr;
    deleted = nullptr;
  }
  std::vector<int> ranOrder;
  std::vector<int> deletedOrder;
};

TEST_F(PendingQueueTest, RunsTheNewestFirstEachInItsOwnFrame) {
  MBaseEnvironment environment;
  EXPECT_FALSE(environment.HasQueue());
  environment.RunPending();
  for (int i = 1; i <= 5; ++i)
    environment.QueuePending(new NotedOperation(i, i == 4 ? store::kArxOutOfMemory : 0));
  EXPECT_EQ(environment.GetPendingCount(), 5);
  // The failing one does not keep the older ones from running; its failure
  // passes on once the queue is done.
  int16_t code = store::ArxCatch([&] { environment.Service(true); });
  EXPECT_EQ(code, store::kArxOutOfMemory);
  EXPECT_EQ(ranOrder, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(deletedOrder, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_FALSE(environment.HasQueue());
}

TEST_F(PendingQueueTest, CancelledAndLeftOperationsAreDeletedUnrun) {
  auto* kept = new NotedOperation(1);
  auto* cancelled = new NotedOperation(2);
  {
    MBaseEnvironment environment;
    environment.QueuePending(kept);
    environment.QueuePending(cancelled);
    environment.CancelPending(cancelled);
    EXPECT_EQ(deletedOrder, (std::vector<int>{2}));
    NotedOperation stranger(9);
    environment.CancelPending(&stranger);
    EXPECT_EQ(environment.GetPendingCount(), 1);
  }
  // The stranger went with its scope; the queued one with the environment.
  EXPECT_TRUE(ranOrder.empty());
  EXPECT_EQ(deletedOrder, (std::vector<int>{2, 9, 1}));
}

struct ClassRowExpected {
  int32_t id;
  int32_t parent;
  const char* name;
  int32_t madeClass;      // class id of what the factory makes
  int32_t convertsBelow;  // 0: no conversion test
};

const ClassRowExpected kRegistry[] = {
    {11, 0, "CArxIDList", 11, 0},
    {30, 1, "MProblemSet", 1, 0x4F56000B},
    {29, 30, "MExam", 29, 0x4F56000B},
    {10, 1, "CArxPartMgr", 10, 0},
    {22, 10, "MNode", 10, 0},
    {31, 22, "MSectionNode", 31, 0},
    {33, 22, "MExamNode", 33, 0x4F560009},
    {24, 1, "MQuestion", 24, 0x4F560009},
    {27, 1, "MAnswer", 27, 0x4F560009},
    {2, 1, "CArxBlob", 2, 0},
    {34, 2, "MLorim", 2, 0x4F560007},
    {26, 34, "MFormattedText", 26, 0x4F560007},
    {35, 34, "MStyleRunStructure", 35, 0x4F560007},
    {28, 1, "MAdornment", 28, 0},
    {36, 1, "MResourceManager", 36, 0},
    {37, 1, "MResource", 1, 0},
    {39, 37, "MGraphicResource", 39, 0x4F560004},
    {45, 37, "MFunctionPlotResource", 45, 0},
    {48, 37, "MFormattedTextResource", 48, 0},
    {40, 37, "MInstructionResource", 40, 0},
    {38, 37, "MStringResource", 38, 0},
    {44, 1, "MCalcVariant", 44, 0},
    {46, 1, "MPreference", 46, 0},
    {47, 37, "MNoteResource", 47, 0},
    {49, 48, "MOutlineResource", 49, 0},
    {50, 1, "MQuizOptions", 50, 0x4F560009},
    {51, 1, "MStudyWizardOptions", 51, 0},
    {52, 1, "MDescriptorList", 52, 0},
};

TEST(MEnvironmentTest, RegistersTheModelClassesWithParentsFactoriesAndConversionTests) {
  MEnvironment environment;
  EXPECT_EQ(store::CArxEnvironment::Current(), &environment);
  EXPECT_EQ(store::ArxGetMemoryLimit(), kModelMemoryBudget);
  // The store's own classes are there too.
  for (int32_t id : {1, 3, 4, 5, 6, 7, -7, -6}) EXPECT_TRUE(CArxMetaClass::IsRegistered(id)) << id;
  for (const ClassRowExpected& row : kRegistry) {
    SCOPED_TRACE(row.name);
    CArxMetaClass* meta = CArxMetaClass::Find(row.id);
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->GetName(), row.name);
    EXPECT_EQ(meta->GetParentID(0), row.parent);
    ASSERT_NE(meta->GetFactory(), nullptr);
    store::CArxPersist* made = meta->GetFactory()();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassID(), row.madeClass);
    EXPECT_EQ(made->GetRefCount(), 1);
    made->RemoveReference();
    store::ArxConversionTest test = meta->GetConversionTest();
    if (row.convertsBelow == 0) {
      EXPECT_EQ(test, nullptr);
      continue;
    }
    ASSERT_NE(test, nullptr);
    store::CArxFormat below(row.convertsBelow - 1, 1024, 1, 1, 1, 1, 16, 16);
    store::CArxFormat at(row.convertsBelow, 1024, 1, 1, 1, 1, 16, 16);
    EXPECT_TRUE(test(&below, &at));
    EXPECT_FALSE(test(&at, &at));
    EXPECT_FALSE(test(nullptr, &at));
  }
  // Id lists carry the store's key operations; the others inherit theirs.
  EXPECT_EQ(CArxMetaClass::Find(11)->GetKeyFactory(), &store::ArxIDKeyCallback);
}

TEST(MEnvironmentTest, IndexDefinitionsReachEveryDescendantOrOnlyTheirClass) {
  MEnvironment environment;
  const int32_t resources[] = {37, 38, 39, 40, 45, 47, 48, 49};
  for (int32_t id : resources) {
    SCOPED_TRACE(id);
    const CArxMetaClass* meta = CArxMetaClass::Find(id);
    for (int32_t key : {0x37000002, 0x37000004}) {
      int16_t at = meta->FindIndexDef(-6, key);
      ASSERT_GE(at, 0);
      EXPECT_EQ(meta->GetIndexDef(at).owner, 37);
    }
    EXPECT_EQ(meta->FindIndexDef(-6, 0x39000000) >= 0, id == 39);
  }
  for (int32_t id : {22, 31, 33}) {
    SCOPED_TRACE(id);
    int16_t at = CArxMetaClass::Find(id)->FindIndexDef(-7, 0x22000002);
    ASSERT_GE(at, 0);
    EXPECT_EQ(CArxMetaClass::Find(id)->GetIndexDef(at).owner, 22);
  }
  // Classes outside the two trees take none of them.
  for (int32_t id : {10, 24, 28, 30, 46}) {
    SCOPED_TRACE(id);
    EXPECT_LT(CArxMetaClass::Find(id)->FindIndexDef(-6, 0x37000002), 0);
    EXPECT_LT(CArxMetaClass::Find(id)->FindIndexDef(-7, 0x22000002), 0);
  }
}

TEST(MEnvironmentTest, EndingTheEnvironmentPutsTheStoreBack) {
  int32_t limit = store::ArxGetMemoryLimit();
  store::ArxProgressHook hook = [] {};
  store::ArxProgressHook before = store::ArxSetProgressHook(hook);
  {
    MEnvironment environment(nullptr);
    EXPECT_EQ(store::ArxGetMemoryLimit(), kModelMemoryBudget);
  }
  EXPECT_EQ(store::ArxGetMemoryLimit(), limit);
  EXPECT_EQ(store::CArxEnvironment::Current(), nullptr);
  EXPECT_FALSE(CArxMetaClass::IsRegistered(28));
  EXPECT_EQ(store::ArxSetProgressHook(before), hook);
}

TEST(MEnvironmentTest, FormatDescriptorsPerFileType) {
  MEnvironment environment;
  EXPECT_EQ(environment.GetFormat(nullptr, false, 1024, 0x4F56000C), nullptr);
  EXPECT_EQ(environment.GetFormat(nullptr, false, 1024, 0x4F560000), nullptr);
  EXPECT_EQ(environment.GetFormat(nullptr, false, 1024, -1), nullptr);
  struct Row {
    int32_t fileType;
    int32_t indexSlots;
  };
  for (Row row : {Row{0x4F560003, 4}, Row{0x4F560004, 4}, Row{0x4F560005, 16}, Row{0x4F56000B, 16}}) {
    SCOPED_TRACE(row.fileType);
    const store::CArxFormat* format = environment.GetFormat(nullptr, false, 1024, row.fileType);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->GetFileType(), row.fileType);
    EXPECT_EQ(format->GetVersion(), 1024);
    EXPECT_EQ(format->GetIndexSlots(), row.indexSlots);
    EXPECT_EQ(format->GetEntriesPerNode(), 16);
    EXPECT_TRUE(format->HasVersionLong());
    for (int which = 0; which < 3; ++which) EXPECT_TRUE(format->GetPartListSwitch(which));
    EXPECT_EQ(environment.GetFormat(nullptr, false, 1024, row.fileType), format);
  }
  // Type 0 shares the first slot, which then carries type 0.
  const store::CArxFormat* first = environment.GetFormat(nullptr, false, 1024, 0x4F560001);
  EXPECT_EQ(environment.GetFormat(nullptr, false, 1024, 0), first);
  EXPECT_EQ(first->GetFileType(), 0);
  EXPECT_EQ(first->GetVersion(), 1024);
  // A type first made in another version: a descriptor of its own, so the
  // file's records keep their layout.
  const store::CArxFormat* older = environment.GetFormat(nullptr, false, 768, 0x4F560003);
  ASSERT_NE(older, nullptr);
  EXPECT_NE(older, environment.GetFormat(nullptr, false, 1024, 0x4F560003));
  EXPECT_EQ(older->GetVersion(), 768);
  EXPECT_EQ(older->GetFileType(), 0x4F560003);
  EXPECT_EQ(older->GetIndexSlots(), 4);
  EXPECT_EQ(environment.GetFormat(nullptr, false, 768, 0x4F560003), older);
}

TEST(MEnvironmentTest, PluginNameAndVersion) {
  EXPECT_STREQ(GetPluginName().SystemText(), "Orvanta Plugin");
  EXPECT_STREQ(GetPluginVersion().SystemText(), "7.4");
}

// A file of the given length whose first long is the type.
std::vector<uint8_t> TypedBytes(uint32_t type, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  for (int i = 0; i < 4 && static_cast<size_t>(i) < length; ++i)
    bytes[i] = static_cast<uint8_t>(type >> (24 - 8 * i));
  return bytes;
}

TEST(MEnvironmentTest, VersionStatusByTheFirstLong) {
  MEnvironment environment;
  struct Row {
    uint32_t type;
    size_t length;
    int status;
  };
  const Row rows[] = {
      {0x4F56000B, 256, kNotCompatible},
      {0x4F56000B, 257, kCurrentVersion},
      {0x4F56000C, 300, kNewerVersion},
      {0x4F569999, 300, kNewerVersion},
      {0x4F56999A, 300, kNotCompatible},
      {0x4F560000, 300, kNotCompatible},
      {0x4F560001, 300, kOlderVersion},
      {0x4F56000A, 300, kOlderVersion},
      {0, 300, kNoDocument},
      {0x3C68746D, 600, kNotCompatible},  // "<htm"
      {0x4F56000B, 0, kNotCompatible},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.type << " " << std::dec << row.length);
    MemoryFile file;
    file.bytes = TypedBytes(row.type, row.length);
    store::CArxDatabase database;
    database.SetFile(&file);
    EXPECT_EQ(GetVersionStatus(&database), row.status);
    // The stream was closed and is closed again.
    EXPECT_FALSE(database.GetFileStream()->IsOpen());
  }
  // An unreadable file is not compatible, not a failure.
  MemoryFile unreadable;
  unreadable.bytes = TypedBytes(0x4F56000B, 400);
  unreadable.failReadAt = 0;
  store::CArxDatabase broken;
  broken.SetFile(&unreadable);
  EXPECT_EQ(GetVersionStatus(&broken), kNotCompatible);
  // Without a stream there is no document.
  store::CArxDatabase unbound;
  EXPECT_EQ(GetVersionStatus(&unbound), kNoDocument);
  EXPECT_EQ(GetVersionStatus(nullptr), kNoDocument);
}

TEST(MEnvironmentTest, AnOpenStreamStaysOpenAfterTheCheck) {
  MEnvironment environment;
  MemoryFile file;
  store::CArxDatabase database;
  database.SetFile(&file);
  database.Create();
  database.Open(store::kArxReadAccess | store::kArxWriteAccess, true);
  // An empty store is its 256-byte header alone: one object more.
  auto* object = new store::CArxPersist();
  database.AddObject(*object);
  object->RemoveReference();
  ASSERT_TRUE(database.Commit());
  EXPECT_EQ(GetVersionStatus(&database), kCurrentVersion);
  EXPECT_TRUE(database.IsOpen());
  database.Close();
}

TEST(MEnvironmentTest, PurgeCurrentFreesTheCurrentDatabasesUnusedObjects) {
  MEnvironment environment;
  EXPECT_EQ(environment.PurgeCurrent(1 << 20), 0);
  MemoryFile file;
  store::CArxDatabase database;
  database.SetFile(&file);
  database.Create();
  database.Open(store::kArxReadAccess | store::kArxWriteAccess, true);
  for (int i = 0; i < 50; ++i) {
    auto* object = new store::CArxPersist();
    database.AddObject(*object);
    object->RemoveReference();
  }
  ASSERT_TRUE(database.Commit());
  int32_t before = store::ArxGetMemoryInUse();
  EXPECT_EQ(environment.PurgeCurrent(1 << 20), 0);
  EXPECT_LT(store::ArxGetMemoryInUse(), before);
  database.Close();
}

// An answer record of the test's own: the persistent header and one long
// more, which a plain object does not know.
constexpr int32_t kAnswerClass = 27;
class WrittenQuestion : public MPlainObject {
 public:
  WrittenQuestion() : MPlainObject(kAnswerClass) {}
  static store::CArxPersist* Create() { return new WrittenQuestion(); }
  int32_t GetFileLength(const store::CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4;
  }
  void ReadObject(store::CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    points = stream.ReadLong(store::ArxTag("PNTS"));
  }
  void WriteObject(store::CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(points, store::ArxTag("PNTS"));
  }
  int32_t points = 0;
};

// The environment with the file type of new files chosen by the test.
class TypedFilesEnvironment : public MEnvironment {
 public:
  using MEnvironment::MEnvironment;
  int32_t GetFileType(store::ArxStoreSpace*) override { return newFileType; }
  int32_t newFileType = kCurrentFormatID;
};

int progressSteps = 0;

TEST(MEnvironmentTest, ConvertingAnOlderFileStepsProgressAndKeepsEachRecordAsWritten) {
  TypedFilesEnvironment environment([] { ++progressSteps; });
  MemoryFile file;
  // An older file with answers written by their class's own code.
  environment.newFileType = 0x4F560008;
  new CArxMetaClass(kAnswerClass, 1, "MAnswer", WrittenQuestion::Create);
  {
    store::CArxDatabase database;
    database.SetFile(&file);
    database.Create();
    database.Open(store::kArxReadAccess | store::kArxWriteAccess, true);
    for (int i = 0; i < 6; ++i) {
      auto* question = new WrittenQuestion();
      question->points = 100 + i;
      database.AddObject(*question);
      question->RemoveReference();
    }
    ASSERT_TRUE(database.Commit());
    database.Close();
  }
  ASSERT_EQ(TypedBytes(0x4F560008, 4), std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 4));

  // Opened for writing with the model's own classes registered: the file
  // is converted to the current type, each answer stepping the progress.
  RegisterModelClasses();
  environment.newFileType = kCurrentFormatID;
  progressSteps = 0;
  {
    store::CArxDatabase database;
    database.SetFile(&file);
    database.Open(store::kArxReadAccess | store::kArxWriteAccess, true);
    EXPECT_EQ(database.GetFileType(), kCurrentFormatID);
    database.Close();
  }
  EXPECT_GE(progressSteps, 6);
  EXPECT_EQ(TypedBytes(kCurrentFormatID, 4),
            std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 4));

  // Their records were left as written.
  new CArxMetaClass(kAnswerClass, 1, "MAnswer", WrittenQuestion::Create);
  store::CArxDatabase database;
  database.SetFile(&file);
  database.Open(store::kArxReadAccess, false);
  std::vector<store::CArxPersist*> questions;
  database.FindObject(kAnswerClass, nullptr, false, &questions);
  ASSERT_EQ(questions.size(), 6u);
  std::vector<int32_t> points;
  for (store::CArxPersist* question : questions) {
    points.push_back(static_cast<WrittenQuestion*>(question)->points);
    question->RemoveReference();
  }
  EXPECT_EQ(points, (std::vector<int32_t>{100, 101, 102, 103, 104, 105}));
  database.Close();
}

// Which file types open is the environment's to say: every type it keeps a
// format for opens, type 0 (sharing the first type's format) included, and
// any other type is refused as no store.
TEST(MEnvironmentTest, AFileOpensWhenTheEnvironmentHasItsFormat) {
  TypedFilesEnvironment environment([] {});
  struct Row {
    uint32_t fileType;
    bool opens;
  };
  for (Row row : {Row{0, true}, Row{0x4F560001, true}, Row{0x4F560007, true}, Row{0x4F56000B, true},
                  Row{0x4F56000C, false}, Row{0x4F560000, false}, Row{0x12345678, false}}) {
    SCOPED_TRACE(row.fileType);
    MemoryFile file;
    // Written as a current file, then given the row's type: the records of
    // a plain object read the same under every type.
    environment.newFileType = kCurrentFormatID;
    {
      store::CArxDatabase database;
      database.SetFile(&file);
      database.Create();
      database.Open(store::kArxReadAccess | store::kArxWriteAccess, true);
      for (int i = 0; i < 5; ++i) {
        auto* object = new store::CArxPersist();
        database.AddObject(*object);
        object->RemoveReference();
      }
      ASSERT_TRUE(database.Commit());
      database.Close();
    }
    const std::vector<uint8_t> type = TypedBytes(row.fileType, 4);
    std::copy(type.begin(), type.end(), file.bytes.begin());
    store::CArxDatabase database;
    database.SetFile(&file);
    int16_t code = store::ArxCatch([&] { database.Open(store::kArxReadAccess, false); });
    EXPECT_EQ(code, row.opens ? 0 : store::kArxNoHeader);
    EXPECT_EQ(database.IsOpen(), row.opens);
    if (!row.opens) continue;
    EXPECT_EQ(database.GetFileType(), static_cast<int32_t>(row.fileType));
    EXPECT_EQ(database.GetObjectCount(1, true), 5);
    database.Close();
    if (row.fileType != 0) continue;
    // Opened for writing, a type-0 file becomes a current one, whole.
    database.SetFile(&file);
    database.Open(store::kArxReadAccess | store::kArxWriteAccess, false);
    EXPECT_EQ(database.GetFileType(), kCurrentFormatID);
    database.Close();
    EXPECT_EQ(TypedBytes(kCurrentFormatID, 4),
              std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 4));
    database.SetFile(&file);
    database.Open(store::kArxReadAccess, false);
    EXPECT_EQ(database.GetObjectCount(1, true), 5);
    database.Close();
  }
}

}  // namespace
}  // namespace npoveq::model
