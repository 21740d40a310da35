// The store end to end, as a test file lives: made with classes (parents
// added on the way), objects with blobs, references and a part list,
// committed, opened again from its bytes and searched by id and by long and
// string keys; converted to a newer file type with a new index; walked under
// a small budget; copied into a second file by the next commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/ArxMemory.h"
#include "store/CArxBlob.h"
#include "store/CArxClassIterator.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/CArxIndex.h"
#include "store/CArxMetaClass.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPartList.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

using testing::MemoryFile;

constexpr int32_t kBaseClass = 49;
constexpr int32_t kRecordClass = 50;
constexpr int32_t kNumberTag = ArxTag("NUMB");
constexpr int32_t kNameTag = ArxTag("NAME");
constexpr int32_t kOldFileType = 0x4F560001;
constexpr int32_t kNewFileType = 0x4F56000B;

// The records' parent class; nothing of its own is stored.
class Base : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Base(); }
  int32_t GetClassID() const override { return kBaseClass; }
};

// A record with a number, a short name and a link to a blob.
class Record : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Record(); }
  int32_t GetClassID() const override { return kRecordClass; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4 + kNameSize + link.GetFileLength(format);
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    number = stream.ReadLong(kNumberTag);
    stream.ReadBytes(name, kNameSize, kNameTag);
    name[kNameSize - 1] = 0;
    link.ReadRef(stream);
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(number, kNumberTag);
    stream.WriteBytes(name, kNameSize, kNameTag);
    link.WriteRef(stream);
  }
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity) override {
    if (tag == kNumberTag) {
      ConvertValue(kArxTypeLong, &number, type, value, capacity);
      return true;
    }
    if (tag == kNameTag) {
      ConvertValue(kArxTypeText, name, type, value, capacity);
      return true;
    }
    return CArxPersist::GetField(tag, type, value, capacity);
  }

  static constexpr int32_t kNameSize = 32;
  int32_t number = 0;
  char name[kNameSize] = {};
  CArxObjectRef link{static_cast<CArxPersist*>(this)};
};

// Descriptors per file type, the older types with 4 index slots per class
// entry, the newer with 16.
class TypedEnvironment : public CArxEnvironment {
 public:
  int32_t newFileType = kOldFileType;
  int32_t GetFileType(ArxStoreSpace*) override { return newFileType; }
  const CArxFormat* GetFormat(CArxStream*, bool, int32_t version, int32_t fileType) override {
    std::unique_ptr<CArxFormat>& format = formats_[fileType];
    if (!format)
      format =
          std::make_unique<CArxFormat>(fileType, version, 1, 1, 1, 1, 16, fileType <= 0x4F560004 ? 4 : 16);
    return format.get();
  }

 private:
  std::map<int32_t, std::unique_ptr<CArxFormat>> formats_;
};

constexpr int kRecords = 300;
constexpr int kParts = 40;

std::string NameOf(int i) { return "rec" + std::to_string(i); }
int32_t NumberOf(int i) { return 7 * i - 500; }
int32_t BlobSizeOf(int i) { return 1 + (i * 37) % 900; }
uint8_t BlobByteOf(int i) { return static_cast<uint8_t>(i * 11); }

class StoreEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetMemoryBudget();
    new CArxMetaClass(2, 1, "CArxBlob", CArxBlob::Create);
    new CArxMetaClass(10, 1, "CArxPartMgr", CArxPartMgr::Create);
    new CArxMetaClass(11, 0, "CArxIDList", ArxMakeIDList, ArxIDKeyCallback);
    new CArxMetaClass(kBaseClass, 1, "Base", Base::Create);
    new CArxMetaClass(kRecordClass, kBaseClass, "Record", Record::Create);
    CArxMetaClass::Find(kRecordClass)->AddIndex(-7, kNumberTag);
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // A new store of old file type: records, each linking a blob of its own
  // size, and one part manager listing the first kParts records in reverse.
  // Answers the manager's id.
  int32_t MakeStore(MemoryFile& file) {
    CArxDatabase database;
    database.SetFile(&file);
    database.Create();
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kRecordClass)));
    // The record class brings its parent, and that one the root class.
    EXPECT_EQ(database.GetClassCount(), 3);
    EXPECT_FALSE(database.AddClass(CArxMetaClass::Find(kBaseClass)));
    auto* manager = new CArxPartMgr();
    database.AddObject(*manager);
    manager->GetParts().Init(manager, 11, kArxTagNull, kRecordClass, false, true);
    for (int i = 0; i < kRecords; ++i) {
      auto* blob = new CArxBlob();
      std::vector<uint8_t> bytes(static_cast<size_t>(BlobSizeOf(i)), BlobByteOf(i));
      blob->GetHandle().SetBytes(bytes.data(), BlobSizeOf(i));
      database.AddObject(*blob);
      auto* record = new Record();
      record->number = NumberOf(i);
      std::strncpy(record->name, NameOf(i).c_str(), Record::kNameSize - 1);
      record->link.Set(blob);
      database.AddObject(*record);
      blob->RemoveReference();
      record->RemoveReference();
    }
    for (int i = kParts - 1; i >= 0; --i) {
      CArxLongSelect select(kNumberTag, NumberOf(i));
      CArxPersist* part = database.FindObject(kRecordClass, &select, false);
      EXPECT_NE(part, nullptr);
      if (!part) continue;
      manager->GetParts().AddPart(*part);
      part->RemoveReference();
    }
    int32_t managerID = manager->GetID();
    manager->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
    return managerID;
  }

  // Everything MakeStore put in, read back from a database open on the file.
  static void VerifyStore(CArxDatabase& database, int32_t managerID) {
    EXPECT_EQ(database.GetObjectCount(kRecordClass, false), kRecords);
    EXPECT_EQ(database.GetObjectCount(kBaseClass, true), kRecords);
    EXPECT_EQ(database.GetObjectCount(1, true), 2 * kRecords + 1);
    // A walk of the base class with its subclasses meets every record once.
    std::unique_ptr<CArxClassIterator> walk(database.MakeIterator(kBaseClass, nullptr, true));
    std::set<int32_t> walked;
    for (CArxPersist* object = walk->Current(); object; object = walk->Next()) {
      EXPECT_EQ(object->GetClassID(), kRecordClass);
      walked.insert(object->GetID());
    }
    EXPECT_EQ(walked.size(), static_cast<size_t>(kRecords));
    for (int i = 0; i < kRecords; i += 7) {
      SCOPED_TRACE(i);
      CArxLongSelect byNumber(kNumberTag, NumberOf(i));
      auto* record = static_cast<Record*>(database.FindObject(kBaseClass, &byNumber, true));
      ASSERT_NE(record, nullptr);
      EXPECT_STREQ(record->name, NameOf(i).c_str());
      CArxStringSelect byName(kNameTag, NameOf(i).c_str());
      CArxPersist* named = database.FindObject(kRecordClass, &byName, false);
      EXPECT_EQ(named, record);
      if (named) named->RemoveReference();
      CArxPersist* byID = database.FindObjectByID(record->GetID());
      EXPECT_EQ(byID, record);
      if (byID) byID->RemoveReference();
      auto* blob = static_cast<CArxBlob*>(record->link.GetObject());
      ASSERT_NE(blob, nullptr);
      ASSERT_EQ(blob->GetHandle().GetSize(), BlobSizeOf(i));
      const uint8_t* data = blob->GetHandle().GetData();
      EXPECT_TRUE(std::all_of(data, data + BlobSizeOf(i), [&](uint8_t b) { return b == BlobByteOf(i); }));
      record->RemoveReference();
    }
    auto* manager = static_cast<CArxPartMgr*>(database.FindObjectByID(managerID, 10));
    ASSERT_NE(manager, nullptr);
    CArxPartList& parts = manager->GetParts();
    ASSERT_EQ(parts.GetCount(), kParts);
    for (int32_t at = 0; at < kParts; ++at) {
      CArxPersist* part = database.FindObjectByID(parts.GetPartID(at), kRecordClass);
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(static_cast<Record*>(part)->number, NumberOf(kParts - 1 - at));
      part->RemoveReference();
    }
    manager->RemoveReference();
  }

  TypedEnvironment environment;
};

TEST_F(StoreEndToEndTest, MadeReopenedConvertedPurgedAndCopied) {
  MemoryFile file;
  int32_t managerID = MakeStore(file);

  // Reopened read-only from a copy of the bytes.
  {
    MemoryFile bytes;
    bytes.bytes = file.bytes;
    CArxDatabase database;
    database.SetFile(&bytes);
    database.Open(kArxReadAccess, false);
    EXPECT_EQ(database.GetFileType(), kOldFileType);
    VerifyStore(database, managerID);
    database.Close();
    EXPECT_EQ(bytes.bytes, file.bytes);
  }

  // The application moves to the newer file type and indexes names too:
  // opening for writing converts the file and fills the new index.
  environment.newFileType = kNewFileType;
  CArxMetaClass::Find(kRecordClass)->AddIndex(-6, kNameTag);
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess | kArxWriteAccess, false);
    EXPECT_EQ(database.GetFileType(), kNewFileType);
    EXPECT_FALSE(database.IsDirty());
    // A reconcile now finds nothing to change.
    EXPECT_FALSE(database.ReconcileClasses());
    database.Close();
  }

  // Walked under a budget far below the store's size.
  {
    ArxSetMemoryLimit(64 * 1024);
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess, false);
    EXPECT_EQ(database.GetFileType(), kNewFileType);
    VerifyStore(database, managerID);
    int32_t peak = 0;
    for (int32_t id = 1; id <= 2 * kRecords + 1; ++id) {
      CArxPersist* object = database.FindObjectByID(id);
      ASSERT_NE(object, nullptr) << id;
      if (object->GetClassID() == 2) (void)static_cast<CArxBlob*>(object)->GetHandle().GetData();
      object->RemoveReference();
      peak = std::max(peak, ArxGetMemoryInUse());
    }
    EXPECT_LE(peak, 64 * 1024 + 32 * 1024);
    database.Close();
    testing::ResetMemoryBudget();
  }

  // Copied: a second file bound to the open database takes the next commit
  // whole and becomes the database's file; the first stays as it was.
  MemoryFile copy;
  std::vector<uint8_t> original = file.bytes;
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess | kArxWriteAccess, false);
    database.SetFile(&copy);
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    EXPECT_TRUE(database.Commit());
    // Later work goes to the copy.
    CArxStringSelect byName(kNameTag, NameOf(3).c_str());
    auto* record = static_cast<Record*>(database.FindObject(kRecordClass, &byName, false));
    ASSERT_NE(record, nullptr);
    record->number = NumberOf(3);
    record->SetDirty(kArxChanged);
    record->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  EXPECT_EQ(file.bytes, original);
  CArxDatabase database;
  database.SetFile(&copy);
  database.Open(kArxReadAccess, false);
  EXPECT_EQ(database.GetFileType(), kNewFileType);
  VerifyStore(database, managerID);
  database.Close();
}

}  // namespace
}  // namespace npoveq::store
