// Tests of opening older files for writing: every record converted to the
// newer layout, failures while converting, and files kept in their own
// format when read only or not upgrading.
#include "store/CArxDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CArxClass.h"
#include "CArxIDIndex.h"
#include "CArxKeyIndex.h"
#include "faultsim/FaultSim.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxClassIterator.h"
#include "store/CArxEnvironment.h"
#include "store/CArxMetaClass.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPartList.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"
#include "support/DatabaseFixture.h"
#include "support/StoreFileReader.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

using testing::MemoryFile;

// An application environment with one descriptor per file type: 4 index
// slots for the older types, 16 for the newer. It records what it is told.
class TypedEnvironment : public CArxEnvironment {
 public:
  int32_t newFileType = 0x4F560001;
  // The older types' part lists carry only the leaf class.
  bool shortOldPartLists = false;
  std::vector<int32_t> events;
  int32_t GetFileType(ArxStoreSpace*) override { return newFileType; }
  void Notify(int32_t event) override { events.push_back(event); }
  const CArxFormat* GetFormat(CArxStream*, bool, int32_t version, int32_t fileType) override {
    std::unique_ptr<CArxFormat>& format = formats_[fileType];
    bool old = fileType <= 0x4F560004;
    uint8_t full = old && shortOldPartLists ? 0 : 1;
    if (!format) format = std::make_unique<CArxFormat>(fileType, version, 1, 1, full, full, 16, old ? 4 : 16);
    return format.get();
  }

 private:
  std::map<int32_t, std::unique_ptr<CArxFormat>> formats_;
};

// A class whose record gained a field in the newer file types, ahead of its
// old one, so a record left in the old layout reads back wrong.
constexpr int32_t kVersionedClass = 43;
constexpr int32_t kFirstNewLayoutType = 0x4F560005;
class Versioned : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Versioned(); }
  static bool NeedsConversion(const CArxFormat* oldFormat, const CArxFormat*) {
    return oldFormat && oldFormat->GetFileType() < kFirstNewLayoutType;
  }
  static bool HasExtra(const CArxFormat* format) {
    return format && format->GetFileType() >= kFirstNewLayoutType;
  }
  int32_t GetClassID() const override { return kVersionedClass; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4 + (HasExtra(format) ? 8 : 0);
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    if (HasExtra(stream.GetReadFormat())) {
      extra = stream.ReadLong(kArxTagNull);
      (void)stream.ReadLong(kArxTagNull);
    }
    value = stream.ReadLong(kNumberTag);
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    if (HasExtra(stream.GetWriteFormat())) {
      stream.WriteLong(extra, kArxTagNull);
      stream.WriteLong(0, kArxTagNull);
    }
    stream.WriteLong(value, kNumberTag);
  }
  int32_t value = 0;
  int32_t extra = 77;
};

class CArxDatabaseUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetMemoryBudget();
    new CArxMetaClass(kItemClass, 1, "Item", Item::Create);
    new CArxMetaClass(kPartClass, kItemClass, "Part", Part::Create);
    new CArxMetaClass(kVersionedClass, 1, "Versioned", Versioned::Create, nullptr,
                      Versioned::NeedsConversion);
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // Adds items (every other one a part) and versioned objects to the store
  // in `file` under the environment's current file type, and commits.
  void AddObjects(MemoryFile& file, int count) {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    for (int i = 0; i < count; ++i) {
      Item* item = i % 2 ? new Part() : new Item();
      item->Set(100 + i, "kept");
      database.AddObject(*item);
      item->RemoveReference();
      auto* versioned = new Versioned();
      versioned->value = 500 + i;
      database.AddObject(*versioned);
      versioned->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    database.Close();
  }

  // Every object of the store, read back: id to the number it holds.
  static std::map<int32_t, int32_t> ReadBack(MemoryFile& file, int32_t* fileType) {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess, false);
    *fileType = database.GetFileType();
    std::map<int32_t, int32_t> numbers;
    std::vector<CArxPersist*> objects;
    database.FindObject(1, nullptr, true, &objects);
    for (CArxPersist* object : objects) {
      if (object->GetClassID() == kVersionedClass)
        numbers[object->GetID()] = static_cast<Versioned*>(object)->value;
      if (object->GetClassID() != kVersionedClass)
        numbers[object->GetID()] = static_cast<Item*>(object)->number;
      object->RemoveReference();
    }
    database.Close();
    return numbers;
  }

  TypedEnvironment environment;
};

TEST_F(CArxDatabaseUpgradeTest, OpeningForWritingConvertsEveryRecordOfAnOlderLayout) {
  MemoryFile file;
  AddObjects(file, 20);
  int32_t fileType = 0;
  std::map<int32_t, int32_t> before = ReadBack(file, &fileType);
  ASSERT_EQ(fileType, 0x4F560001);
  ASSERT_EQ(before.size(), 40u);

  // The newer type reserves 16 index slots per class entry: every class
  // node grows, and the versioned records gain their field.
  environment.newFileType = 0x4F56000B;
  environment.events.clear();
  static int steps = 0;
  steps = 0;
  ArxProgressHook saved = ArxSetProgressHook([] { ++steps; });
  AddObjects(file, 2);
  ArxSetProgressHook(saved);
  // The versioned objects were read and rewritten one by one.
  EXPECT_GE(steps, 20);
  EXPECT_EQ(environment.events, (std::vector<int32_t>{kArxNotifyConvertBegin, kArxNotifyReconcileBegin,
                                                      kArxNotifyReconcileEnd, kArxNotifyConvertEnd}));

  std::map<int32_t, int32_t> after = ReadBack(file, &fileType);
  EXPECT_EQ(fileType, 0x4F56000B);
  EXPECT_EQ(HeaderLong(file.bytes, 0), 0x4F56000B);
  ASSERT_EQ(after.size(), 44u);
  for (const auto& [id, number] : before) EXPECT_EQ(after[id], number) << "object " << id;

  // Opening the converted file again rewrites nothing.
  environment.events.clear();
  std::vector<uint8_t> converted = file.bytes;
  CArxDatabase database;
  database.SetFile(&file);
  database.Open(kArxReadAccess | kArxWriteAccess, false);
  database.Close();
  EXPECT_EQ(environment.events, (std::vector<int32_t>{kArxNotifyConvertBegin, kArxNotifyConvertEnd}));
  EXPECT_EQ(file.bytes, converted);
}

// Once converted, the file is read in its new format.
TEST_F(CArxDatabaseUpgradeTest, AConvertedFileIsReadInItsNewFormat) {
  MemoryFile file;
  AddObjects(file, 3);
  environment.newFileType = 0x4F56000B;
  CArxDatabase database;
  database.SetFile(&file);
  database.Open(kArxReadAccess | kArxWriteAccess, false);
  ASSERT_NE(database.GetReadFormat(), nullptr);
  EXPECT_EQ(database.GetReadFormat()->GetFileType(), 0x4F56000B);
  EXPECT_EQ(database.GetReadFormat(), database.GetWriteFormat());
  database.Close();
}

TEST_F(CArxDatabaseUpgradeTest, ConversionThatFailsToReadLeavesNothingQueued) {
  MemoryFile original;
  AddObjects(original, 20);
  environment.newFileType = 0x4F56000B;
  int failures = 0;
  for (int failAt = 0; failAt < 10000; ++failAt) {
    SCOPED_TRACE(failAt);
    MemoryFile file;
    file.bytes = original.bytes;
    file.failReadAt = failAt;
    CArxDatabase database;
    database.SetFile(&file);
    if (ArxCatch([&] { database.Open(kArxReadAccess | kArxWriteAccess, false); }) == 0) break;
    ++failures;
    EXPECT_FALSE(database.IsOpen());
    EXPECT_EQ(database.GetLaundrySize(), 0u);
    EXPECT_EQ(database.GetDirtyObjectCount(), 0);
    EXPECT_EQ(database.GetPendingCount(), 0);
    if (file.bytes != original.bytes) continue;
    // Nothing was written: the same database opens the file on a second try.
    file.failReadAt = -1;
    database.Open(kArxReadAccess | kArxWriteAccess, false);
    EXPECT_EQ(database.GetFileType(), 0x4F56000B);
    database.Close();
    int32_t fileType = 0;
    EXPECT_EQ(ReadBack(file, &fileType).size(), 40u);
  }
  EXPECT_GT(failures, 10);
}

// The store's blocks run out after a countdown: the first `allowed` come
// from the system, every later one fails.
TEST_F(CArxDatabaseUpgradeTest, RunningOutOfMemoryWhileConvertingAndCommittingFailsWith12) {
  MemoryFile original;
  AddObjects(original, 20);
  environment.newFileType = 0x4F56000B;
  int failures = 0;
  bool finished = false;
  for (int allowed = 0; allowed < 5000 && !finished; ++allowed) {
    SCOPED_TRACE(allowed);
    MemoryFile file;
    file.bytes = original.bytes;
    {
      CArxDatabase database;
      database.SetFile(&file);
      faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
      int16_t code = ArxCatch([&] {
        database.Open(kArxReadAccess | kArxWriteAccess, false);
        for (int i = 0; i < 5; ++i) {
          auto* item = new Item();
          item->Set(i, "late");
          int16_t added = ArxCatch([&] { database.AddObject(*item); });
          item->RemoveReference();
          if (added != 0) ArxFail(added);
        }
        if (!database.Commit()) ArxFail(kArxFileFailed);
      });
      finished = code == 0;
      if (!finished) {
        ++failures;
        EXPECT_EQ(code, kArxOutOfMemory);
      }
      (void)ArxCatch([&] { database.Close(); });
      faultsim::ClearFailures();
    }
    if (finished || file.bytes != original.bytes) continue;
    // Nothing was written: the file is as it was.
    int32_t fileType = 0;
    EXPECT_EQ(ReadBack(file, &fileType).size(), 40u);
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(failures, 10);
}

TEST_F(CArxDatabaseUpgradeTest, PartListRecordsGrowWhenConverted) {
  new CArxMetaClass(10, 1, "CArxPartMgr", CArxPartMgr::Create, nullptr, Versioned::NeedsConversion);
  new CArxMetaClass(11, 0, "CArxIDList", ArxMakeIDList, ArxIDKeyCallback);
  environment.shortOldPartLists = true;
  MemoryFile file;
  std::vector<int32_t> owners;
  std::map<int32_t, std::vector<int32_t>> parts;
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    for (int m = 0; m < 3; ++m) {
      auto* owner = new CArxPartMgr();
      database.AddObject(*owner);
      owner->GetParts().Init(owner, 11, kArxTagNull, kItemClass, false, true);
      for (int i = 0; i < 5 + m; ++i) {
        auto* item = new Item();
        item->Set(m * 100 + i, "part");
        owner->GetParts().AddPart(*item);
        parts[owner->GetID()].push_back(item->GetID());
        item->RemoveReference();
      }
      owners.push_back(owner->GetID());
      owner->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  // 12 bytes of part list in the old type, 20 in the new: the managers'
  // records move.
  environment.newFileType = 0x4F56000B;
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess | kArxWriteAccess, false);
    database.Close();
  }
  CArxDatabase database;
  database.SetFile(&file);
  database.Open(kArxReadAccess, false);
  ASSERT_EQ(database.GetFileType(), 0x4F56000B);
  for (int32_t id : owners) {
    SCOPED_TRACE(id);
    auto* owner = static_cast<CArxPartMgr*>(database.FindObjectByID(id, 10));
    ASSERT_NE(owner, nullptr);
    CArxPartList& list = owner->GetParts();
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(parts[id].size()));
    for (int32_t at = 0; at < list.GetCount(); ++at)
      EXPECT_EQ(list.GetPartID(at), parts[id][static_cast<size_t>(at)]);
    owner->RemoveReference();
  }
}

TEST_F(CArxDatabaseUpgradeTest, ReadOnlyOrNotUpgradingKeepsTheFilesOwnFormat) {
  MemoryFile file;
  AddObjects(file, 3);
  std::vector<uint8_t> original = file.bytes;
  environment.newFileType = 0x4F56000B;
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess, false);
    EXPECT_EQ(database.GetWriteFormat()->GetFileType(), 0x4F560001);
    database.Close();
  }
  EXPECT_EQ(file.bytes, original);
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.SetUpgradeOnOpen(false);
    database.Open(kArxReadAccess | kArxWriteAccess, false);
    auto* item = new Item();
    item->Set(9, "late");
    database.AddObject(*item);
    item->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  int32_t fileType = 0;
  std::map<int32_t, int32_t> numbers = ReadBack(file, &fileType);
  EXPECT_EQ(fileType, 0x4F560001);
  EXPECT_EQ(numbers.size(), 7u);
}

}  // namespace
}  // namespace npoveq::store
