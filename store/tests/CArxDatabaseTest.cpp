// Tests of the database: a store made, committed, reopened from its bytes
// and searched; the laundry's state table; commits that must not write
// (read-only, damaged); files that must not open; reconciling; purging.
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
#include "support/StoreFileReader.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

using testing::MemoryFile;

constexpr int32_t kItemClass = 40;
constexpr int32_t kPartClass = 41;
constexpr int32_t kNumberTag = ArxTag("NUMB");
constexpr int32_t kNameTag = ArxTag("NAME");

// A stored object with a long field and a short text field.
class Item : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Item(); }
  int32_t GetClassID() const override { return kItemClass; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + 4 + kNameSize;
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    number = stream.ReadLong(kNumberTag);
    stream.ReadBytes(name, kNameSize, kNameTag);
    name[kNameSize - 1] = 0;
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    stream.WriteLong(number, kNumberTag);
    stream.WriteBytes(name, kNameSize, kNameTag);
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
  void CopyFrom(CArxPersist& other) override {
    CArxPersist::CopyFrom(other);
    auto& item = static_cast<Item&>(other);
    number = item.number;
    std::memcpy(name, item.name, sizeof name);
  }
  void Set(int32_t n, const std::string& text) {
    number = n;
    std::memset(name, 0, sizeof name);
    std::strncpy(name, text.c_str(), kNameSize - 1);
  }

  static constexpr int32_t kNameSize = 32;
  int32_t number = 0;
  char name[kNameSize] = {};
};

class Part : public Item {
 public:
  static CArxPersist* Create() { return new Part(); }
  int32_t GetClassID() const override { return kPartClass; }
};

// An object that loads the object its reference names while it is read, as
// a model object that needs its neighbour at once would.
constexpr int32_t kLinkedClass = 42;
class Linked : public CArxPersist {
 public:
  static CArxPersist* Create() { return new Linked(); }
  int32_t GetClassID() const override { return kLinkedClass; }
  int32_t GetFileLength(const CArxFormat* format) const override {
    return CArxPersist::GetFileLength(format) + next.GetFileLength(format);
  }
  void ReadObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::ReadObject(stream, tag);
    next.ReadRef(stream);
    next.GetObject();
  }
  void WriteObject(CArxStream& stream, int32_t tag) override {
    CArxPersist::WriteObject(stream, tag);
    next.WriteRef(stream);
  }
  CArxObjectRef next;
};

class CArxDatabaseTest : public ::testing::Test {
 protected:
  // The id of the first object the search finds (0 for none), its
  // reference given back.
  static int32_t FoundID(CArxDatabase& database, int32_t classID, CArxSelect* select, bool subclasses) {
    CArxPersist* found = database.FindObject(classID, select, subclasses);
    if (!found) return 0;
    int32_t id = found->GetID();
    found->RemoveReference();
    return id;
  }
  static void OpenStore(CArxDatabase& database, MemoryFile& file, int32_t access, bool create) {
    database.SetFile(&file);
    database.Open(access, create);
  }
  // The number of the item with the id as the file holds it (read only),
  // -1 when there is no such item.
  static int32_t StoredNumber(MemoryFile& file, int32_t id) {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess, false);
    auto* item = static_cast<Item*>(database.FindObjectByID(id));
    if (!item) return -1;
    int32_t number = item->number;
    item->RemoveReference();
    return number;
  }

  void SetUp() override {
    testing::ResetMemoryBudget();
    new CArxMetaClass(2, 1, "CArxBlob", CArxBlob::Create);
    new CArxMetaClass(kItemClass, 1, "Item", Item::Create);
    new CArxMetaClass(kPartClass, kItemClass, "Part", Part::Create);
    new CArxMetaClass(kLinkedClass, 1, "Linked", Linked::Create);
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  // A new store in `file` with `count` items (every third one a part),
  // committed and closed.
  // Changes the items 1 to count and lets go of them: only the laundry
  // keeps them then.
  static void ChangeItems(CArxDatabase& database, int32_t count) {
    for (int32_t id = 1; id <= count; ++id) {
      auto* item = static_cast<Item*>(database.FindObjectByID(id));
      ASSERT_NE(item, nullptr);
      item->number = -id;
      item->SetDirty(kArxChanged);
      item->RemoveReference();
    }
  }
  void MakeStore(MemoryFile& file, int count) {
    CArxDatabase database;
    database.SetFile(&file);
    database.Create();
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    for (int i = 0; i < count; ++i) {
      Item* item = i % 3 == 2 ? new Part() : new Item();
      item->Set(1000 - i, "item" + std::to_string(i));
      database.AddObject(*item);
      item->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    database.Close();
  }

  CArxEnvironment environment;
};

TEST_F(CArxDatabaseTest, StoreReopensFromItsBytesAndFindsObjectsByIDAndKeys) {
  MemoryFile file;
  MakeStore(file, 100);

  MemoryFile copy;
  copy.bytes = file.bytes;
  CArxDatabase database;
  OpenStore(database, copy, kArxReadAccess, false);
  EXPECT_EQ(database.GetClassCount(), 3);  // 1, Item and Part
  EXPECT_EQ(database.GetNextID(), 101);
  EXPECT_EQ(database.GetObjectCount(1, true), 100);
  EXPECT_EQ(database.GetObjectCount(0, true), 100) << "class 0 stands for class 1";
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 67);
  EXPECT_EQ(database.GetObjectCount(kPartClass, true), 33);
  for (int32_t id = 1; id <= 100; ++id) {
    SCOPED_TRACE(id);
    CArxPersist* found = database.FindObjectByID(id);
    EXPECT_NE(found, nullptr);
    if (!found) continue;
    auto* item = static_cast<Item*>(found);
    EXPECT_EQ(item->number, 1000 - (id - 1));
    EXPECT_EQ(found->GetClassID(), id % 3 == 0 ? kPartClass : kItemClass);
    found->RemoveReference();
  }
  EXPECT_EQ(database.FindObjectByID(101), nullptr);

  CArxLongSelect byNumber(kNumberTag, 990);
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, true), 11);
  // Without a list the first match ends the search.
  EXPECT_EQ(FoundID(database, kItemClass, nullptr, false), 1);

  CArxStringSelect byName(kNameTag, "item41");
  CArxPersist* found = database.FindObject(1, &byName, true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetID(), 42);
  EXPECT_EQ(found->GetClassID(), kPartClass);
  found->RemoveReference();

  std::vector<CArxPersist*> parts;
  EXPECT_EQ(database.FindObject(kPartClass, nullptr, false, &parts), nullptr);
  EXPECT_EQ(parts.size(), 33u);
  for (CArxPersist* part : parts) part->RemoveReference();
  database.Close();
}

TEST_F(CArxDatabaseTest, ChangesAndRemovalsSurviveTheNextCommit) {
  MemoryFile file;
  MakeStore(file, 40);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    auto* item = static_cast<Item*>(database.FindObjectByID(5));
    ASSERT_NE(item, nullptr);
    item->Set(-5, "changed");
    item->SetDirty(kArxChanged);
    EXPECT_TRUE(database.IsDirty());
    item->RemoveReference();
    CArxPersist* gone = database.FindObjectByID(6);
    ASSERT_NE(gone, nullptr);
    database.RemoveObject(*gone);
    gone->RemoveReference();
    EXPECT_TRUE(database.Commit());
    EXPECT_FALSE(database.IsDirty());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* item = static_cast<Item*>(database.FindObjectByID(5));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->number, -5);
  EXPECT_STREQ(item->name, "changed");
  item->RemoveReference();
  EXPECT_EQ(database.FindObjectByID(6), nullptr);
  EXPECT_EQ(database.GetObjectCount(1, true), 39);
}

// Whatever the laundry held is clean once it is gone: written by a commit,
// or dropped unwritten when the file closes.
TEST_F(CArxDatabaseTest, ObjectsLeaveTheLaundryClean) {
  MemoryFile file;
  MakeStore(file, 10);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  CArxPersist* removed = database.FindObjectByID(3);
  ASSERT_NE(removed, nullptr);
  database.RemoveObject(*removed);
  ASSERT_EQ(removed->GetDirtyState(), kArxRemoved);
  EXPECT_TRUE(database.Commit());
  EXPECT_EQ(removed->GetDirtyState(), kArxClean) << "removed, so not written, yet clean";
  removed->RemoveReference();

  auto* changed = static_cast<Item*>(database.FindObjectByID(4));
  ASSERT_NE(changed, nullptr);
  changed->number = -4;
  changed->SetDirty(kArxChanged);
  ASSERT_EQ(changed->GetDirtyState(), kArxChanged);
  database.Close();
  EXPECT_EQ(changed->GetDirtyState(), kArxClean) << "dropped with the laundry";
  changed->RemoveReference();
  EXPECT_EQ(StoredNumber(file, 4), 1000 - 3);
}

TEST_F(CArxDatabaseTest, RevertGoesBackToTheLastCommit) {
  MemoryFile file;
  MakeStore(file, 40);
  std::vector<uint8_t> committed = file.bytes;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* changed = static_cast<Item*>(database.FindObjectByID(5));
  ASSERT_NE(changed, nullptr);
  changed->Set(-5, "changed");
  changed->SetDirty(kArxChanged);
  CArxPersist* removed = database.FindObjectByID(6);
  ASSERT_NE(removed, nullptr);
  database.RemoveObject(*removed);
  removed->RemoveReference();
  auto* added = new Item();
  added->Set(7, "added");
  database.AddObject(*added);
  EXPECT_EQ(added->GetID(), 41);
  ASSERT_TRUE(database.IsDirty());

  database.Revert();
  EXPECT_FALSE(database.IsDirty());
  // The held object reads its record again; the added one has no place.
  EXPECT_EQ(changed->number, 1000 - 4);
  EXPECT_STREQ(changed->name, "item4");
  changed->RemoveReference();
  EXPECT_EQ(added->GetMark(), 0);
  added->RemoveReference();
  EXPECT_EQ(database.GetNextID(), 41);
  EXPECT_EQ(database.GetObjectCount(1, true), 40);
  CArxPersist* back = database.FindObjectByID(6);
  ASSERT_NE(back, nullptr);
  back->RemoveReference();
  EXPECT_EQ(database.FindObjectByID(41), nullptr);
  // Nothing is left to write.
  EXPECT_TRUE(database.Commit());
  database.Close();
  // The file object is only ever extended: the space the added object took
  // stays at its end, outside the store.
  ASSERT_GE(file.bytes.size(), committed.size());
  EXPECT_TRUE(std::equal(committed.begin(), committed.end(), file.bytes.begin()));
}

// Finding by id goes through the id table once a leaf has been searched:
// every find below is asked twice, so that the second one is answered from
// the table where it can. The table must answer exactly what the search
// answers: the class asked for and its subclasses only, nothing removed,
// nothing reverted, entries that moved to new leaves, trees purged and read
// again.
class FindByIDTest : public CArxDatabaseTest {
 protected:
  // A store of `count` items made and opened again in `database`.
  void OpenNewStore(int count, int32_t access) {
    MakeStore(file, count);
    OpenStore(database, file, access, false);
  }
  // The id of what FindObjectByID answers, asked twice (0 for none; -1 when
  // the two answers differ).
  static int32_t Found(CArxDatabase& database, int32_t id, int32_t classID = 1) {
    int32_t answers[2] = {};
    for (int32_t& answer : answers) {
      CArxPersist* found = database.FindObjectByID(id, classID);
      answer = found ? found->GetID() : 0;
      if (found && found->GetID() != id) answer = -2;
      if (found) found->RemoveReference();
    }
    return answers[0] == answers[1] ? answers[0] : -1;
  }

  MemoryFile file;
  CArxDatabase database;
};

TEST_F(FindByIDTest, TheClassAskedForAndItsSubclassesOnly) {
  OpenNewStore(40, kArxReadAccess);  // ids 3, 6, ... are parts (below items), the rest items
  struct Case {
    int32_t id;
    int32_t classID;
    int32_t found;
  };
  const Case cases[] = {
      {1, 1, 1},          {1, 0, 1},          {1, kItemClass, 1},   {1, kPartClass, 0},  {3, 1, 3},
      {3, kItemClass, 3}, {3, kPartClass, 3}, {3, kLinkedClass, 0}, {3, 2, 0},           {40, 1, 40},
      {41, 1, 0},         {-5, 1, 0},         {39, kPartClass, 39}, {38, kPartClass, 0}, {38, kItemClass, 38},
      {1, 77, 0},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " in class " + std::to_string(c.classID));
      EXPECT_EQ(Found(database, c.id, c.classID), c.found);
    }
  }
}

TEST_F(FindByIDTest, RemovedAndRevertedObjectsAreNotFound) {
  OpenNewStore(40, kArxReadAccess | kArxWriteAccess);
  for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(Found(database, id), id);

  CArxPersist* gone = database.FindObjectByID(6);
  ASSERT_NE(gone, nullptr);
  database.RemoveObject(*gone);
  gone->RemoveReference();
  EXPECT_EQ(Found(database, 6), 0);
  EXPECT_EQ(Found(database, 6, kPartClass), 0);
  EXPECT_EQ(Found(database, 5), 5);
  EXPECT_EQ(Found(database, 7), 7);

  auto* added = new Item();
  added->Set(7, "added");
  database.AddObject(*added);
  const int32_t addedID = added->GetID();
  added->RemoveReference();
  EXPECT_EQ(Found(database, addedID), addedID);

  database.Revert();
  EXPECT_EQ(Found(database, addedID), 0) << "added after the last commit";
  EXPECT_EQ(Found(database, 6), 6) << "removed after the last commit";
  EXPECT_EQ(Found(database, 5), 5);
}

TEST_F(FindByIDTest, EntriesThatMovedToNewLeavesAreFoundThere) {
  OpenNewStore(40, kArxReadAccess | kArxWriteAccess);
  for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(Found(database, id), id);
  // Hundreds more items split the leaves the table knows.
  for (int i = 0; i < 600; ++i) {
    Item* item = i % 2 ? new Part() : new Item();
    item->Set(i, "more");
    database.AddObject(*item);
    item->RemoveReference();
  }
  for (int32_t id = 1; id <= 640; ++id) ASSERT_EQ(Found(database, id), id);
  EXPECT_TRUE(database.Commit());
  for (int32_t id = 640; id >= 1; --id) ASSERT_EQ(Found(database, id), id);
  EXPECT_EQ(Found(database, 641), 0);
}

TEST_F(FindByIDTest, ALeafKeptAfterItsTreeWentAnswersNothing) {
  OpenNewStore(40, kArxReadAccess | kArxWriteAccess);
  // The iterator holds the first leaf of the items' index by id.
  CArxClassIterator iterator(&database, kItemClass, nullptr, false);
  ASSERT_NE(iterator.Current(), nullptr);
  EXPECT_EQ(Found(database, 1), 1);
  database.SetClassTemporary(kItemClass, true);
  database.RemoveTemporaryObjects();
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 0);
  EXPECT_EQ(Found(database, 1), 0);
  EXPECT_EQ(Found(database, 3), 3) << "parts keep their own index";
}

TEST_F(FindByIDTest, PurgedLeavesAreReadAgain) {
  OpenNewStore(1000, kArxReadAccess);
  for (int round = 0; round < 3; ++round) {
    for (int32_t id = 1; id <= 1000; id += 1 + round) ASSERT_EQ(Found(database, id), id);
    const int32_t loaded = ArxGetMemoryInUse();
    (void)database.Purge(100);
    EXPECT_LT(ArxGetMemoryInUse(), loaded / 2) << "leaves and objects went";
  }
  auto* item = static_cast<Item*>(database.FindObjectByID(500));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->number, 1000 - 499);
  item->RemoveReference();
}

TEST_F(FindByIDTest, FindsUnderBudgetsThatPurgeAtEveryStep) {
  // Far below the store's size every find purges leaves the table knows,
  // and asking for parts as items and as objects in turn has each find walk
  // the classes again, loading what the last purge dropped.
  OpenNewStore(3000, kArxReadAccess);
  for (int32_t limit : {20 * 1024, 32 * 1024, 64 * 1024}) {
    SCOPED_TRACE(limit);
    ArxSetMemoryLimit(limit);
    for (int32_t id = 3; id <= 3000; id += 3) {
      ASSERT_EQ(Found(database, id, id % 2 ? kItemClass : 1), id);
      ASSERT_EQ(Found(database, id, kPartClass), id);
    }
  }
}

TEST_F(CArxDatabaseTest, ClassIteratorWalksClassesThenSubclassesAndBack) {
  MemoryFile file;
  MakeStore(file, 40);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  std::vector<int32_t> forward;
  {
    CArxClassIterator iterator(&database, 0, nullptr, true);
    for (CArxPersist* object = iterator.Current(); object; object = iterator.Next()) {
      forward.push_back(object->GetID());
    }
  }
  ASSERT_EQ(forward.size(), 40u);
  // Items (class 40) first in id order, then parts (class 41).
  EXPECT_EQ(forward[0], 1);
  EXPECT_EQ(forward[26], 40);  // the last of 27 items
  EXPECT_EQ(forward[27], 3);   // the first part
  std::vector<int32_t> backward;
  {
    CArxClassIterator iterator(&database, 0, nullptr, true, false);
    for (CArxPersist* object = iterator.Current(); object; object = iterator.Next()) {
      backward.push_back(object->GetID());
    }
  }
  ASSERT_EQ(backward.size(), forward.size());
  for (size_t i = 0; i < backward.size(); ++i) EXPECT_EQ(backward[i], forward[forward.size() - 1 - i]) << i;
  CArxLongSelect byNumber(kNumberTag, 1000 - 5);
  CArxClassIterator selected(&database, kItemClass, &byNumber, true);
  ASSERT_NE(selected.Current(), nullptr);
  EXPECT_EQ(selected.Current()->GetID(), 6);
  EXPECT_EQ(selected.GetCurrentClass(), kPartClass);
  EXPECT_EQ(selected.Next(), nullptr);
  CArxClassIterator none(&database, 77, nullptr, true);
  EXPECT_EQ(none.Current(), nullptr);
}

TEST_F(CArxDatabaseTest, AddingAClassWithANewParentAddsTwoClasses) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kPartClass)));
  EXPECT_EQ(database.GetClassCount(), 3);  // Part, then Item and 1 above it
  EXPECT_FALSE(database.AddClass(CArxMetaClass::Find(kPartClass)));
  EXPECT_EQ(database.GetClassCount(), 3);
  EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(2)));
  EXPECT_EQ(database.GetClassCount(), 4);
  EXPECT_EQ(database.GetObjectCount(77, true), 0);
}

TEST_F(CArxDatabaseTest, AddingAClassWhoseParentIsNewToAStoreWithItsGrandparentAddsTwo) {
  // Item (and 1 above it) are stored already; the new class's parent is not.
  constexpr int32_t kMiddle = 43;
  constexpr int32_t kLeaf = 44;
  new CArxMetaClass(kMiddle, kItemClass, "Middle", Item::Create);
  new CArxMetaClass(kLeaf, kMiddle, "Leaf", Item::Create);
  MemoryFile file;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kItemClass)));
    EXPECT_EQ(database.GetClassCount(), 2);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  ASSERT_EQ(database.GetClassCount(), 2);
  EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kLeaf)));
  EXPECT_EQ(database.GetClassCount(), 4);
  std::vector<int32_t> order;
  database.CollectClasses(1, true, order);
  EXPECT_EQ(order, (std::vector<int32_t>{1, kItemClass, kMiddle, kLeaf}));
  EXPECT_TRUE(database.Commit());
  database.Close();

  CArxDatabase reopened;
  OpenStore(reopened, file, kArxReadAccess, false);
  EXPECT_EQ(reopened.GetClassCount(), 4);
  order.clear();
  reopened.CollectClasses(kItemClass, true, order);
  EXPECT_EQ(order, (std::vector<int32_t>{kItemClass, kMiddle, kLeaf}));
}

TEST_F(CArxDatabaseTest, ManySubclassesKeepTheOrderTheyWereAddedIn) {
  // More subclasses than one subclass node holds: the index grows an inode
  // root, and later ones still go after the last.
  constexpr int32_t kFirst = 70;
  constexpr int32_t kCount = 12;
  for (int32_t id = kFirst; id < kFirst + kCount; ++id) new CArxMetaClass(id, kItemClass, "Sub", Item::Create);
  MemoryFile file;
  std::vector<int32_t> expected{kItemClass};
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    // Added from the highest id down, so order of adding and of ids differ.
    for (int32_t id = kFirst + kCount - 1; id >= kFirst; --id) {
      EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(id)));
      expected.push_back(id);
    }
    std::vector<int32_t> order;
    database.CollectClasses(kItemClass, true, order);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  std::vector<int32_t> order;
  database.CollectClasses(kItemClass, true, order);
  EXPECT_EQ(order, expected);
}

TEST_F(CArxDatabaseTest, TemporaryClassIsEmptiedWhenOpenedForWriting) {
  MemoryFile file;
  MakeStore(file, 30);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    database.SetClassTemporary(kPartClass, true);
    database.SetClassTemporary(kPartClass, false);  // a set flag stays set
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  {
    CArxDatabase database;
    database.SetFile(&file);
    database.Open(kArxReadAccess, false);  // read-only: nothing removed
    EXPECT_EQ(database.GetObjectCount(kPartClass, false), 10);
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_EQ(database.GetObjectCount(kPartClass, false), 0);
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 20);
  EXPECT_EQ(database.FindObjectByID(3), nullptr);
  CArxPersist* item = database.FindObjectByID(1);
  ASSERT_NE(item, nullptr);
  item->RemoveReference();
  EXPECT_TRUE(database.Commit());
}

TEST_F(CArxDatabaseTest, AllocateIDsHandsOutARun) {
  CArxDatabase database;
  EXPECT_EQ(database.AllocateIDs(3), 1);
  EXPECT_EQ(database.GetNextID(), 4);
  EXPECT_TRUE(database.IsDirty());
}

TEST_F(CArxDatabaseTest, LaundryStateTable) {
  struct Row {
    int16_t state, request, newState, action;
  };
  const Row rows[] = {
      {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 2, 1}, {0, 3, 3, 1},  //
      {1, 0, 0, 2}, {1, 1, 1, 0}, {1, 2, 1, 0}, {1, 3, 0, 2},  //
      {2, 0, 0, 2}, {2, 1, 2, 0}, {2, 2, 2, 0}, {2, 3, 3, 0},  //
      {3, 0, 0, 2}, {3, 1, 2, 0}, {3, 2, 3, 0}, {3, 3, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.state << " " << row.request);
    ArxLaundryStep step = ArxLaundryTable(row.state, row.request);
    EXPECT_EQ(step.state, row.newState);
    EXPECT_EQ(step.action, row.action);
  }
}

TEST_F(CArxDatabaseTest, LaundryQueuesOnceAndLetsGoOfAnAddedThenRemovedObject) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  auto* item = new Item();
  database.AddObject(*item);
  size_t queued = database.GetLaundrySize();  // the item, its index and class nodes
  int32_t dirty = database.GetDirtyObjectCount();
  item->SetDirty(kArxChanged);  // added stays added
  EXPECT_EQ(item->GetDirtyState(), kArxAdded);
  EXPECT_EQ(database.GetLaundrySize(), queued);
  database.SetObjectDirty(*item, kArxRemoved);  // added then removed: leaves
  EXPECT_EQ(item->GetDirtyState(), kArxClean);
  EXPECT_EQ(database.GetLaundrySize(), queued - 1);
  EXPECT_EQ(database.GetDirtyObjectCount(), dirty - 1);
  item->RemoveReference();
}

TEST_F(CArxDatabaseTest, LaundryOverManyNodesWritesWhatStaysQueued) {
  MemoryFile file;
  MakeStore(file, 100);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    std::vector<CArxPersist*> changed;
    for (int32_t id = 1; id <= 90; ++id) {
      auto* item = static_cast<Item*>(database.FindObjectByID(id));
      ASSERT_NE(item, nullptr);
      item->number = -id;
      item->SetDirty(kArxChanged);
      changed.push_back(item);
    }
    EXPECT_EQ(database.GetLaundrySize(), 90u);
    EXPECT_EQ(database.GetDirtyObjectCount(), 90);
    // Every third change is called off: those leave the laundry from
    // anywhere in its nodes, and are not written.
    for (size_t i = 2; i < changed.size(); i += 3) changed[i]->SetDirty(kArxClean);
    EXPECT_EQ(database.GetLaundrySize(), 60u);
    EXPECT_EQ(database.GetDirtyObjectCount(), 60);
    for (CArxPersist* item : changed) item->RemoveReference();
    EXPECT_TRUE(database.Commit());
    EXPECT_EQ(database.GetLaundrySize(), 0u);
    EXPECT_EQ(database.GetDirtyObjectCount(), 0);
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  for (int32_t id = 1; id <= 100; ++id) {
    auto* item = static_cast<Item*>(database.FindObjectByID(id));
    ASSERT_NE(item, nullptr);
    bool written = id <= 90 && id % 3 != 0;
    EXPECT_EQ(item->number, written ? -id : 1000 - (id - 1)) << id;
    item->RemoveReference();
  }
}

TEST_F(CArxDatabaseTest, ReadOnlyDatabaseWritesNothing) {
  MemoryFile file;
  MakeStore(file, 5);
  std::vector<uint8_t> before = file.bytes;
  file.writeLog.clear();
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  EXPECT_TRUE(database.IsReadOnly());
  auto* item = static_cast<Item*>(database.FindObjectByID(2));
  ASSERT_NE(item, nullptr);
  item->Set(7, "x");
  item->SetDirty(kArxChanged);
  item->RemoveReference();
  EXPECT_FALSE(database.Commit(true));
  database.Close();
  EXPECT_TRUE(file.writeLog.empty());
  EXPECT_EQ(file.bytes, before);
}

TEST_F(CArxDatabaseTest, FailedCommitMarksTheDatabaseDamaged) {
  MemoryFile file;
  MakeStore(file, 5);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* item = static_cast<Item*>(database.FindObjectByID(3));
  ASSERT_NE(item, nullptr);
  item->Set(3, "three");
  item->SetDirty(kArxChanged);
  item->RemoveReference();
  file.failWriteAt = file.writes;
  int16_t code = ArxCatch([&] { database.Commit(); });
  EXPECT_EQ(code, kArxFileFailed);
  EXPECT_TRUE(database.IsDamaged());
  int writes = file.writes;
  EXPECT_FALSE(database.Commit(true));
  EXPECT_EQ(file.writes, writes);
  database.Close();
}

TEST_F(CArxDatabaseTest, CopyThatFailsToWriteLeavesTheOriginalAsItWas) {
  MemoryFile file;
  MakeStore(file, 60);
  const std::vector<uint8_t> original = file.bytes;
  bool finished = false;
  for (int failAt = 0; failAt < 2000 && !finished; ++failAt) {
    SCOPED_TRACE(failAt);
    MemoryFile copy;
    copy.failWriteAt = failAt;
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    auto* item = static_cast<Item*>(database.FindObjectByID(7));
    ASSERT_NE(item, nullptr);
    item->Set(-7, "copied");
    item->SetDirty(kArxChanged);
    item->RemoveReference();
    database.SetFile(&copy);
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    int16_t code = ArxCatch([&] { EXPECT_TRUE(database.Commit()); });
    finished = code == 0;
    if (!finished) {
      EXPECT_EQ(code, kArxFileFailed);
      EXPECT_TRUE(database.IsDamaged());
      EXPECT_FALSE(database.Commit());
    }
    database.Close();
    EXPECT_EQ(file.bytes, original);
    if (!finished) continue;
    CArxDatabase reopened;
    OpenStore(reopened, copy, kArxReadAccess, false);
    EXPECT_EQ(reopened.GetObjectCount(1, true), 60);
    auto* changed = static_cast<Item*>(reopened.FindObjectByID(7));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->number, -7);
    changed->RemoveReference();
  }
  EXPECT_TRUE(finished);
}

TEST_F(CArxDatabaseTest, FilesThatAreNotStoresAreRefused) {
  struct Case {
    const char* what;
    int32_t fileType;
    int32_t version;
    size_t size;
  };
  // Which file types are stores is the environment's to say (the store's
  // own keys its formats by version only; the application's test is in
  // MEnvironmentTest.AFileOpensWhenTheEnvironmentHasItsFormat).
  const Case cases[] = {
      {"unknown version", 0x4F56000B, 1000, 512},
      {"unknown version of an unknown type", 0x12345678, 1000, 512},
      {"header only", 0x4F56000B, 1024, 256},
      {"empty", 0x4F56000B, 1024, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    testing::StoreFileWriter writer;
    writer.Header(test.fileType, 0, 0, 0, 1, test.version);
    MemoryFile file;
    file.bytes = writer.Bytes();
    file.bytes.resize(test.size);
    CArxDatabase database;
    database.SetFile(&file);
    int16_t code = ArxCatch([&] { database.Open(kArxReadAccess, false); });
    EXPECT_EQ(code, kArxNoHeader);
    EXPECT_FALSE(database.IsOpen());
    EXPECT_EQ(CArxDatabase::Current(), nullptr);
  }
}

TEST_F(CArxDatabaseTest, ReconcileWithoutChangesTouchesNothing) {
  MemoryFile file;
  MakeStore(file, 10);
  std::vector<uint8_t> before = file.bytes;
  file.writeLog.clear();
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_FALSE(database.ReconcileClasses());
  EXPECT_FALSE(database.IsDirty());
  database.Commit();
  database.Close();
  EXPECT_EQ(file.bytes, before);
}

TEST_F(CArxDatabaseTest, AncestorOwnedIndexInAVersion768FileFailsWithMinus84) {
  testing::StoreFileWriter writer;
  writer.Header(kArxDefaultFileType, 0, 0, 0, 1, 768);
  MemoryFile file;
  file.bytes = writer.Bytes();
  file.bytes.resize(264);
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag, 0, true);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_EQ(database.GetVersion(), 768);
  ASSERT_TRUE(database.AddClass(CArxMetaClass::Find(kPartClass)));
  int16_t code = ArxCatch([&] { database.ReconcileClasses(); });
  EXPECT_EQ(code, kArxIndexOwnerInOldFile);
  database.Close();
}

TEST_F(CArxDatabaseTest, BlobMovesWhenItsSizeChanges) {
  MemoryFile file;
  int32_t id = 0;
  int32_t firstMark = 0;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    auto* blob = new CArxBlob();
    std::vector<uint8_t> small(16, 0xAB);
    blob->GetHandle().SetBytes(small.data(), 16);
    database.AddObject(*blob);
    id = blob->GetID();
    database.Commit();
    firstMark = blob->GetHandle().GetMark();
    EXPECT_NE(firstMark, 0);
    std::vector<uint8_t> large(4000, 0xCD);
    blob->GetHandle().SetBytes(large.data(), 4000);
    blob->SetDirty(kArxChanged);
    database.Commit();
    EXPECT_NE(blob->GetHandle().GetMark(), firstMark);
    blob->RemoveReference();
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* blob = static_cast<CArxBlob*>(database.FindObjectByID(id));
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(blob->GetHandle().GetSize(), 4000);
  EXPECT_EQ(blob->GetHandle().GetData()[3999], 0xCD);
  blob->RemoveReference();
}

// Blob tests: a committed store of two blobs whose data are not loaded yet
// when the test finds them again.
class BlobTest : public CArxDatabaseTest {
 protected:
  static constexpr int32_t kSize = 100;

  void SetUp() override {
    CArxDatabaseTest::SetUp();
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    for (uint8_t fill : {uint8_t{0xA1}, uint8_t{0xB2}}) {
      auto* blob = new CArxBlob();
      std::vector<uint8_t> bytes(kSize, fill);
      blob->GetHandle().SetBytes(bytes.data(), kSize);
      database.AddObject(*blob);
      ids.push_back(blob->GetID());
      blob->RemoveReference();
    }
    ASSERT_TRUE(database.Commit());
    database.Close();
  }
  static bool Holds(CArxBlob& blob, int32_t size, uint8_t fill) {
    CArxHandle& handle = blob.GetHandle();
    const uint8_t* data = handle.GetData();
    if (handle.GetSize() != size || !data) return false;
    return std::all_of(data, data + size, [fill](uint8_t byte) { return byte == fill; });
  }

  MemoryFile file;
  std::vector<int32_t> ids;
};

TEST_F(BlobTest, RemovingAStoredBlobKeepsItsDataReadableAndFreesItsExtent) {
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* blob = static_cast<CArxBlob*>(database.FindObjectByID(ids[0]));
  ASSERT_NE(blob, nullptr);
  ASSERT_FALSE(blob->GetHandle().IsLoaded());
  int32_t dataMark = blob->GetHandle().GetMark();
  ASSERT_NE(dataMark, 0);
  database.RemoveObject(*blob);
  EXPECT_EQ(blob->GetMark(), 0);
  EXPECT_EQ(blob->GetHandle().GetMark(), 0);
  // Read before the extent was given back, and held in memory only.
  EXPECT_TRUE(blob->GetHandle().IsLoaded());
  EXPECT_TRUE(Holds(*blob, kSize, 0xA1));
  EXPECT_TRUE(database.Commit());
  EXPECT_TRUE(Holds(*blob, kSize, 0xA1));
  // The data's extent is free space again (the second blob keeps the index
  // by id, so no index node was freed with it).
  int32_t space = database.FindSpaceBefore(kSize, database.GetLength());
  EXPECT_NE(space, 0);
  EXPECT_LE(space, dataMark);
  blob->RemoveReference();
  EXPECT_EQ(database.FindObjectByID(ids[0]), nullptr);
  auto* other = static_cast<CArxBlob*>(database.FindObjectByID(ids[1]));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(Holds(*other, kSize, 0xB2));
  other->RemoveReference();
}

TEST_F(BlobTest, BlobWhoseDataCannotBeLoadedFailsToLeaveTheFileAndLeaksNothing) {
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* blob = static_cast<CArxBlob*>(database.FindObjectByID(ids[0]));
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(blob->GetRefCount(), 2) << "the test's and its index leaf's";
  // No room in the budget for the data, whatever a purge frees.
  ArxSetMemoryLimit(1);
  EXPECT_EQ(ArxCatch([&] { database.RemoveObject(*blob); }), kArxOutOfMemory);
  testing::ResetMemoryBudget();
  // Its entry has left the index by id (nothing is rolled back); the
  // search's own reference was given back.
  EXPECT_EQ(blob->GetRefCount(), 1);
  EXPECT_FALSE(blob->GetHandle().IsLoaded());
  EXPECT_NE(blob->GetHandle().GetMark(), 0) << "the data keeps its extent";
  blob->RemoveReference();
}

TEST_F(BlobTest, RevertForgetsChangedDataWhateverItsSize) {
  struct Case {
    const char* name;
    int32_t size;
  };
  for (const Case& row : {Case{"same size keeps the extent", kSize}, Case{"new size moves", 2 * kSize},
                          Case{"emptied", 0}}) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> committed = file.bytes;
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    auto* blob = static_cast<CArxBlob*>(database.FindObjectByID(ids[0]));
    ASSERT_NE(blob, nullptr);
    std::vector<uint8_t> changed(static_cast<size_t>(row.size), 0xEE);
    blob->GetHandle().SetBytes(changed.data(), row.size);
    ASSERT_TRUE(database.IsDirty());
    database.Revert();
    EXPECT_FALSE(database.IsDirty());
    EXPECT_FALSE(blob->GetHandle().IsDirty());
    EXPECT_TRUE(Holds(*blob, kSize, 0xA1));
    // Nothing is left to write: the file keeps the committed data.
    EXPECT_TRUE(database.Commit());
    blob->RemoveReference();
    database.Close();
    ASSERT_GE(file.bytes.size(), committed.size());
    EXPECT_TRUE(std::equal(committed.begin(), committed.end(), file.bytes.begin()));
  }
}

TEST_F(BlobTest, CopyingABlobCopiesItsData) {
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* stored = static_cast<CArxBlob*>(database.FindObjectByID(ids[1]));
  ASSERT_NE(stored, nullptr);
  auto* copy = new CArxBlob();
  copy->CopyFrom(*stored);
  EXPECT_EQ(copy->GetID(), ids[1]);
  EXPECT_TRUE(Holds(*copy, kSize, 0xB2));
  copy->RemoveReference();
  stored->RemoveReference();
}

// A purge drops a stored blob's clean data even while the blob itself is
// held and stays.
TEST_F(BlobTest, PurgeDropsTheCleanDataOfABlobHeldElsewhere) {
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* blob = static_cast<CArxBlob*>(database.FindObjectByID(ids[0]));
  ASSERT_NE(blob, nullptr);
  ASSERT_TRUE(Holds(*blob, kSize, 0xA1));
  ASSERT_GE(blob->GetRefCount(), 2);
  int32_t request = 1 << 20;
  EXPECT_FALSE(blob->Purge(&request)) << "held elsewhere, the blob stays";
  EXPECT_FALSE(blob->GetHandle().IsLoaded());
  EXPECT_TRUE(Holds(*blob, kSize, 0xA1)) << "read again from its extent";
  blob->RemoveReference();
}

TEST_F(BlobTest, NewIDOfAStoredBlobKeepsItsDataExtent) {
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* blob = new CArxBlob();
  std::vector<uint8_t> bytes(kSize, 0xC3);
  blob->GetHandle().SetBytes(bytes.data(), kSize);
  database.AddObject(*blob);
  int32_t dataMark = blob->GetHandle().GetMark();
  ASSERT_NE(dataMark, 0);
  blob->SetID(500);
  EXPECT_EQ(blob->GetHandle().GetMark(), dataMark);
  EXPECT_FALSE(blob->GetHandle().SetLocked(false)) << "the lock is given back";
  EXPECT_TRUE(database.Commit());
  blob->RemoveReference();
  database.Close();

  CArxDatabase reopened;
  OpenStore(reopened, file, kArxReadAccess, false);
  auto* found = static_cast<CArxBlob*>(reopened.FindObjectByID(500));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetHandle().GetMark(), dataMark);
  EXPECT_TRUE(Holds(*found, kSize, 0xC3));
  found->RemoveReference();
}

TEST_F(CArxDatabaseTest, PurgeFreesLoadedObjectsThatAreFoundAgain) {
  MemoryFile file;
  MakeStore(file, 2000);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  for (int32_t id = 1; id <= 2000; ++id) {
    CArxPersist* found = database.FindObjectByID(id);
    ASSERT_NE(found, nullptr);
    found->RemoveReference();
  }
  int32_t loaded = ArxGetMemoryInUse();
  // A request of 100 bytes counts as 64 KB: 2000 loaded objects and their
  // nodes free more than that; then nothing is left to give.
  EXPECT_TRUE(database.Purge(100));
  EXPECT_LT(ArxGetMemoryInUse(), loaded);
  EXPECT_FALSE(database.Purge(100));
  // Purged while idle, the whole class list went, class nodes included.
  EXPECT_LT(ArxGetMemoryInUse(), 8 * 1024) << "of " << loaded;
  CArxPersist* again = database.FindObjectByID(150);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<Item*>(again)->number, 1000 - 149);
  again->RemoveReference();
}

// Loads the objects with ids first to last and lets go of them again.
void LoadObjects(CArxDatabase& database, int32_t first, int32_t last) {
  for (int32_t id = first; id <= last; ++id) {
    CArxPersist* found = database.FindObjectByID(id);
    ASSERT_NE(found, nullptr);
    found->RemoveReference();
  }
}

// A purge raises its request to 64 KB and answers whether that much went;
// it aims at freeing half a megabyte, not everything it could.
TEST_F(CArxDatabaseTest, PurgeAnswersForTheRaisedRequestAndAimsAtHalfAMegabyte) {
  MemoryFile file;
  MakeStore(file, 12000);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  const int32_t idle = ArxGetMemoryInUse();
  ASSERT_NO_FATAL_FAILURE(LoadObjects(database, 1, 100));
  ASSERT_LT(ArxGetMemoryInUse() - idle, 65536) << "a hundred objects take less than 64 KB";
  EXPECT_FALSE(database.Purge(100)) << "less than 64 KB went";
  EXPECT_LT(ArxGetMemoryInUse(), idle + 65536);

  // A reservation of 100 bytes over the budget: its purge goes on until
  // half a megabyte went, and stops there.
  ASSERT_NO_FATAL_FAILURE(LoadObjects(database, 1, 12000));
  const int32_t loaded = ArxGetMemoryInUse();
  ASSERT_GT(loaded - idle, 2 * 0x80000);
  const int32_t limit = ArxGetMemoryLimit();
  ArxSetMemoryLimit(loaded);
  EXPECT_EQ(ArxCatch([] { ArxReserveMemory(100); }), 0);
  ArxSetMemoryLimit(limit);
  const int32_t freed = loaded + 100 - ArxGetMemoryInUse();
  EXPECT_GE(freed, 0x80000);
  EXPECT_LT(freed, 0x80000 + 0x10000) << "the purge stopped once half a megabyte went";
}

// Every open database is asked, the newest first, until one frees enough.
TEST_F(CArxDatabaseTest, PurgeAllAsksOlderDatabasesWhenANewerFreesNothing) {
  MemoryFile older, newer;
  MakeStore(older, 2000);
  MakeStore(newer, 10);
  CArxDatabase first;
  OpenStore(first, older, kArxReadAccess, false);
  ASSERT_NO_FATAL_FAILURE(LoadObjects(first, 1, 2000));
  CArxDatabase second;
  OpenStore(second, newer, kArxReadAccess, false);
  int32_t loaded = ArxGetMemoryInUse();
  EXPECT_TRUE(CArxDatabase::PurgeAll(100));
  EXPECT_GE(loaded - ArxGetMemoryInUse(), 65536);
  first.Close();
  second.Close();
  EXPECT_FALSE(CArxDatabase::PurgeAll(100)) << "no database is open";
}

// In purge mode 2 a database whose reservations keep failing commits its
// changes first, so that the changed objects can go.
TEST_F(CArxDatabaseTest, PurgeModeTwoCommitsOnceReservationsKeepFailing) {
  MemoryFile file;
  MakeStore(file, 300);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    ASSERT_NO_FATAL_FAILURE(ChangeItems(database, 300));
    // What is clean goes now: only the changed objects are left to free.
    database.Purge(1 << 30);
    database.SetPurgeMode(2);
    const int32_t limit = ArxGetMemoryLimit();
    ArxSetMemoryLimit(ArxGetMemoryInUse());
    EXPECT_EQ(ArxCatch([] { ArxReserveMemory(1); }), 0) << "the changed objects went after a commit";
    ArxSetMemoryLimit(limit);
    EXPECT_FALSE(database.IsDirty());
    database.Close();
  }
  EXPECT_EQ(StoredNumber(file, 150), -150);
}

TEST_F(CArxDatabaseTest, ReferencesLoadOnDemand) {
  MemoryFile file;
  MakeStore(file, 10);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  CArxObjectRef none;
  EXPECT_EQ(none.GetObject(), nullptr);
  EXPECT_EQ(none.MakeKey(), nullptr);

  CArxObjectRef reference(4);
  CArxPersist* loaded = reference.GetObject();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetID(), 4);
  EXPECT_EQ(reference.GetObject(), loaded);  // held, not searched again
  uint16_t count = loaded->GetRefCount();
  reference.Set(loaded);
  EXPECT_EQ(loaded->GetRefCount(), count);
  CArxObjectRef copy;
  copy.CopyFrom(reference);
  EXPECT_EQ(loaded->GetRefCount(), count + 1);
  copy.SetID(5);
  EXPECT_EQ(loaded->GetRefCount(), count);
  EXPECT_EQ(copy.GetObject()->GetID(), 5);
}

// A reference with an owner looks in its owner's database, whichever one
// is current.
TEST_F(CArxDatabaseTest, AReferenceWithAnOwnerSearchesTheOwnersDatabase) {
  MemoryFile ownFile, otherFile;
  MakeStore(ownFile, 10);
  MakeStore(otherFile, 20);
  CArxDatabase own;
  OpenStore(own, ownFile, kArxReadAccess, false);
  CArxPersist* owner = own.FindObjectByID(1);
  ASSERT_NE(owner, nullptr);
  CArxDatabase other;
  OpenStore(other, otherFile, kArxReadAccess, false);
  ASSERT_EQ(CArxDatabase::Current(), &other);
  CArxObjectRef reference(owner);
  EXPECT_EQ(reference.GetDatabase(), &own);
  reference.SetID(15);
  EXPECT_EQ(reference.GetObject(), nullptr) << "the owner's store has ten objects";
  reference.SetID(4);
  CArxPersist* found = reference.GetObject();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetDatabase(), &own);
  EXPECT_EQ(static_cast<Item*>(found)->number, 1000 - 3);
  CArxObjectRef unowned(15);
  EXPECT_EQ(unowned.GetDatabase(), &other);
  ASSERT_NE(unowned.GetObject(), nullptr) << "without owner the current database is searched";
  reference.Clear();
  unowned.Clear();
  owner->RemoveReference();
}

// An object that notes when it goes.
class Watched : public CArxPersist {
 public:
  explicit Watched(bool* gone) : gone(gone) {}
  ~Watched() override { *gone = true; }
  bool* gone;
};

// Setting a reference to the object it already holds must not let go of
// it first: when the reference is its only holder, that would free it.
TEST(CArxObjectRefTest, SettingTheHeldObjectAgainKeepsItsOnlyHolder) {
  bool gone = false;
  auto* object = new Watched(&gone);
  object->SetID(12);
  CArxObjectRef reference;
  reference.Set(object);
  EXPECT_EQ(reference.GetID(), 12);
  object->RemoveReference();
  ASSERT_EQ(object->GetRefCount(), 1) << "the reference is the only holder";
  reference.Set(object);
  ASSERT_FALSE(gone);
  EXPECT_EQ(reference.GetObject(), object);
  EXPECT_EQ(object->GetRefCount(), 1);
  reference.Set(nullptr);
  EXPECT_TRUE(gone);
  EXPECT_EQ(reference.GetID(), 0);
}

TEST_F(CArxDatabaseTest, ReferenceCycleLoadedWhileReadingStopsAtTheDepthLimit) {
  MemoryFile file;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    auto* first = new Linked();
    auto* second = new Linked();
    database.AddObject(*first);
    database.AddObject(*second);
    first->next.SetID(second->GetID());
    second->next.SetID(first->GetID());
    first->SetDirty(kArxChanged);
    second->SetDirty(kArxChanged);
    database.Commit();
    first->RemoveReference();
    second->RemoveReference();
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  int16_t code = ArxCatch([&] {
    if (CArxPersist* found = database.FindObjectByID(1)) found->RemoveReference();
  });
  EXPECT_EQ(code, kArxFileFailed);
}

// A store laid out by the independent writer: class 1 with subclass 40 and
// two items in class 40's index by id.
std::vector<uint8_t> WriterStore() {
  using testing::RecordBytes;
  constexpr uint8_t kNodeRoot = CArxPersist::kLeafBit | CArxPersist::kRootBit | 0x08;
  constexpr int32_t kNull = ArxTag("null");
  testing::StoreFileWriter writer;
  int32_t items[2];
  for (int i = 0; i < 2; ++i) {
    RecordBytes item;
    item.Persist(0, 0, 1).Long(500 + i);
    for (int c = 0; c < Item::kNameSize; ++c) item.Byte(c == 0 ? 'a' + i : 0);
    items[i] = writer.Place(item);
  }
  RecordBytes index;
  index.Persist(kNodeRoot, 0, 1).Short(2);
  for (int i = 0; i < 32; ++i) index.Long(i < 2 ? items[i] : 0).Long(i < 2 ? i + 1 : 0);
  int32_t indexMark = writer.Place(index);
  RecordBytes subclasses;
  subclasses.Persist(kNodeRoot, 0, 1).Short(1).Long(kItemClass);
  for (int i = 1; i < 8; ++i) subclasses.Long(0);
  int32_t subclassMark = writer.Place(subclasses);
  RecordBytes classes;
  classes.Persist(kNodeRoot, 0, 1).Short(2);
  testing::AppendClassEntry(classes, 1024, 16, false, 1, 1, 0, subclassMark, 0, {{7, 0, 1, kNull}});
  testing::AppendClassEntry(classes, 1024, 16, false, 0, kItemClass, 2, 0, 0,
                            {{7, indexMark, kItemClass, kNull}});
  int32_t classMark = writer.Place(classes, 4408);
  writer.Header(kArxDefaultFileType, 0, classMark, 2, 3, 1024);
  return writer.Bytes();
}

int32_t HeaderLong(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int32_t>(uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                              uint32_t{bytes[at + 2]} << 8 | bytes[at + 3]);
}

TEST_F(CArxDatabaseTest, WriterStoreOpensAndTakesNewObjects) {
  MemoryFile file;
  file.bytes = WriterStore();
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_EQ(database.GetClassCount(), 2);
    EXPECT_EQ(database.GetObjectCount(1, true), 2);
    for (int32_t id : {1, 2}) {
      auto* item = static_cast<Item*>(database.FindObjectByID(id));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->number, 499 + id);
      EXPECT_EQ(item->name[0], 'a' + id - 1);
      item->RemoveReference();
    }
    auto* added = new Item();
    added->Set(7, "new");
    database.AddObject(*added);
    EXPECT_EQ(added->GetID(), 3);
    added->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  // The header as the writer lays it out: type, roots, class count, next id,
  // version.
  EXPECT_EQ(HeaderLong(file.bytes, 0), kArxDefaultFileType);
  EXPECT_EQ(HeaderLong(file.bytes, 12), 2);
  EXPECT_EQ(HeaderLong(file.bytes, 16), 4);
  EXPECT_EQ(HeaderLong(file.bytes, 20), 1024);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  EXPECT_EQ(database.GetObjectCount(1, true), 3);
  auto* item = static_cast<Item*>(database.FindObjectByID(3));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->name, "new");
  item->RemoveReference();
}

TEST_F(CArxDatabaseTest, StoresWrittenByTheDatabaseReadWithTheTestSideReader) {
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
  MemoryFile file;
  MakeStore(file, 100);  // more than one node's worth: the trees have inodes
  testing::StoreFileReader reader(file.bytes, 6);
  EXPECT_EQ(reader.fileType, kArxDefaultFileType);
  EXPECT_EQ(reader.nextID, 101);
  std::vector<testing::StoreFileReader::ClassEntry> classes = reader.Classes();
  ASSERT_EQ(static_cast<int32_t>(classes.size()), reader.classCount);
  std::map<int32_t, testing::StoreFileReader::ClassEntry> byClass;
  for (const auto& entry : classes) byClass[entry.classID] = entry;
  ASSERT_EQ(byClass.count(1), 1u);
  ASSERT_EQ(byClass.count(kItemClass), 1u);
  ASSERT_EQ(byClass.count(kPartClass), 1u);
  EXPECT_EQ(byClass[1].subclassCount, 1);
  EXPECT_EQ(byClass[kItemClass].subclassCount, 1);
  // Every item, read at the mark its class's index by id gives: the
  // persistent header (6 bytes), the number, the name.
  std::map<int32_t, std::pair<int32_t, std::string>> items;
  for (int32_t classID : {kItemClass, kPartClass}) {
    const auto& entry = byClass[classID];
    ASSERT_GE(entry.definitions.size(), 1u);
    EXPECT_EQ(entry.definitions[0].keyID, 7);
    EXPECT_EQ(entry.definitions[0].owner, classID);
    auto ids = reader.IDIndex(entry.definitions[0].rootMark);
    EXPECT_EQ(static_cast<int32_t>(ids.size()), entry.objectCount);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    for (const auto& [id, mark] : ids) {
      items[id] = {reader.Long(static_cast<size_t>(mark) + 6), reader.Text(static_cast<size_t>(mark) + 10, 32)};
    }
  }
  ASSERT_EQ(items.size(), 100u);
  for (int32_t id = 1; id <= 100; ++id) {
    EXPECT_EQ(items[id].first, 1000 - (id - 1)) << id;
    EXPECT_EQ(items[id].second, "item" + std::to_string(id - 1)) << id;
  }
  // The items' number index, in key order and then id order.
  const auto& item = byClass[kItemClass];
  ASSERT_EQ(item.definitions.size(), 2u);
  EXPECT_EQ(item.definitions[1].keyID, -7);
  EXPECT_EQ(item.definitions[1].keyType, kNumberTag);
  auto keys = reader.LongIndex(item.definitions[1].rootMark);
  ASSERT_EQ(static_cast<int32_t>(keys.size()), item.objectCount);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (const auto& [key, id] : keys) EXPECT_EQ(key, items[id].first) << id;
}

// Items indexed by number and by name.
class KeyIndexTest : public CArxDatabaseTest {
 protected:
  void SetUp() override {
    CArxDatabaseTest::SetUp();
    CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
    CArxMetaClass::Find(kItemClass)->AddIndex(-6, kNameTag);
  }
  // Entries of the item class's index with the definition number.
  std::vector<int32_t> IndexIDs(CArxDatabase& database, int16_t definition) {
    std::vector<int32_t> ids;
    CArxClass* node = nullptr;
    int16_t at = 0;
    if (!database.FindClassEntry(kItemClass, &node, &at)) return ids;
    CArxIndex* root = database.GetIndexRoot(node, at, definition, false);
    if (!root) return ids;
    ArxTreeScope tree(node->GetClassEntry(at).indexes[definition].keyID);
    for (CArxIndex* leaf = root->FirstLeaf(); leaf; leaf = leaf->NextLeaf()) {
      for (int16_t i = 0; i < leaf->GetCount(); ++i) {
        uint32_t id = 0;
        leaf->GetEntryField(i, ArxTag("ID  "), kArxTypeULong, &id);
        ids.push_back(static_cast<int32_t>(id));
      }
    }
    return ids;
  }
};

TEST_F(KeyIndexTest, ObjectsAreFoundThroughTheirLongAndStringIndexesAfterReopening) {
  MemoryFile file;
  MakeStore(file, 100);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_EQ(IndexIDs(database, 1).size(), 67u);  // parts have their own class
  EXPECT_EQ(IndexIDs(database, 2).size(), 67u);
  CArxLongSelect byNumber(kNumberTag, 990);
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, false), 11);
  CArxStringSelect byName(kNameTag, "item37");
  EXPECT_EQ(FoundID(database, kItemClass, &byName, false), 38);
  CArxLongSelect missing(kNumberTag, 5000);
  EXPECT_EQ(database.FindObject(kItemClass, &missing, false), nullptr);

  // Removal takes the object out of every index.
  CArxPersist* found = database.FindObjectByID(11);
  ASSERT_NE(found, nullptr);
  database.RemoveObject(*found);
  found->RemoveReference();
  EXPECT_EQ(IndexIDs(database, 1).size(), 66u);
  EXPECT_EQ(IndexIDs(database, 2).size(), 66u);
  EXPECT_EQ(database.FindObject(kItemClass, &byNumber, false), nullptr);
}

TEST_F(CArxDatabaseTest, QuestionClassKeepsNoKeyIndexInNewerFiles) {
  // Class 24 is the application's question class.
  class Question : public Item {
   public:
    static CArxPersist* Create() { return new Question(); }
    int32_t GetClassID() const override { return 24; }
  };
  new CArxMetaClass(24, 1, "Question", Question::Create);
  CArxMetaClass::Find(24)->AddIndex(-7, kNumberTag);
  MemoryFile file;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    for (int i = 0; i < 5; ++i) {
      auto* question = new Question();
      question->Set(70 + i, "q");
      database.AddObject(*question);
      question->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  ASSERT_EQ(database.GetFileType(), kArxDefaultFileType);
  CArxClass* node = nullptr;
  int16_t at = 0;
  ASSERT_TRUE(database.FindClassEntry(24, &node, &at));
  ASSERT_EQ(node->GetClassEntry(at).indexCount, 2);
  EXPECT_EQ(node->GetClassEntry(at).indexes[1].rootMark, 0);
  EXPECT_EQ(database.GetIndexRoot(node, at, 1, true), nullptr);
  // Searches by the key still find them, by looking at each.
  CArxLongSelect byNumber(kNumberTag, 73);
  EXPECT_EQ(FoundID(database, 24, &byNumber, false), 4);
}

TEST_F(CArxDatabaseTest, NewIndexDefinitionIsFilledOnReconcile) {
  MemoryFile file;
  MakeStore(file, 30);
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_TRUE(database.ReconcileClasses());
    EXPECT_FALSE(database.ReconcileClasses());
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  CArxClass* node = nullptr;
  int16_t at = 0;
  ASSERT_TRUE(database.FindClassEntry(kItemClass, &node, &at));
  ASSERT_EQ(node->GetClassEntry(at).indexCount, 2);
  CArxIndex* root = database.GetIndexRoot(node, at, 1, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetCount(), 20);  // the items; parts are their own class
  CArxLongSelect byNumber(kNumberTag, 1000 - 9);
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, false), 10);
}

TEST_F(CArxDatabaseTest, InheritedIndexHoldsSubclassObjectsAndServesEachClass) {
  MemoryFile file;
  MakeStore(file, 30);  // ids 3, 6, ... 30 are parts
  // The items' number index, taken over by the parts.
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag, 0, true);
  auto entryCount = [](CArxDatabase& database, int32_t classID) {
    CArxClass* node = nullptr;
    int16_t at = 0;
    if (!database.FindClassEntry(classID, &node, &at)) return -1;
    CArxIndex* root = database.GetIndexRoot(node, at, 1, false);
    return root ? static_cast<int>(root->GetCount()) : 0;
  };
  auto number = [](int32_t id) { return 1000 - (id - 1); };
  struct Case {
    int32_t id;
    int32_t classID;
    bool subclasses;
    int32_t found;
  };
  const Case cases[] = {
      {3, kPartClass, false, 3}, {3, kItemClass, false, 0}, {3, kItemClass, true, 3},
      {1, kPartClass, false, 0}, {1, kItemClass, false, 1}, {1, 1, true, 1},
  };
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_TRUE(database.ReconcileClasses());
    // One index, the owner's, with the parts in it too.
    EXPECT_EQ(entryCount(database, kItemClass), 30);
    EXPECT_EQ(entryCount(database, kPartClass), 0);
    auto* late = new Part();
    late->Set(5000, "late");
    database.AddObject(*late);
    late->RemoveReference();
    EXPECT_EQ(entryCount(database, kItemClass), 31);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  auto checkCases = [&](CArxDatabase& database) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      CArxLongSelect byNumber(kNumberTag, number(c.id));
      EXPECT_EQ(FoundID(database, c.classID, &byNumber, c.subclasses), c.found);
    }
  };
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess, false);
    checkCases(database);
    CArxLongSelect byNumber(kNumberTag, 5000);
    EXPECT_EQ(FoundID(database, kPartClass, &byNumber, false), 31);
  }
  // The parts keep an index of their own from now on: both are rebuilt.
  CArxMetaClass::Find(kPartClass)->AddIndex(-7, kNumberTag);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_TRUE(database.ReconcileClasses());
    EXPECT_FALSE(database.ReconcileClasses());
    EXPECT_EQ(entryCount(database, kItemClass), 20);
    EXPECT_EQ(entryCount(database, kPartClass), 11);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  checkCases(database);
}

// An AND select of the terms, leading count and reorder flag as given.
std::unique_ptr<CArxAndSelect> AllOf(std::vector<std::unique_ptr<CArxSelect>> terms, int16_t leading, bool reorder) {
  auto all = std::make_unique<CArxAndSelect>();
  for (auto& term : terms) all->InsertTerm(std::move(term));
  all->SetLeadingCount(leading);
  all->SetFlag(CArxSelect::kReorder, reorder);
  return all;
}

TEST_F(KeyIndexTest, SearchTakesTheBestRatedIndexAndPlansTheAndSelect) {
  MemoryFile file;
  MakeStore(file, 100);  // item i: id i + 1, number 1000 - i, name "item<i>"
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  constexpr int32_t kIDTag = ArxTag("ID  ");
  // Name "item15" with numbers from 980 to 990 (mode 6: equal or above;
  // mode 3: equal or below): item 15, id 16.
  auto nameAndRange = [](int16_t leading, bool reorder) {
    std::vector<std::unique_ptr<CArxSelect>> terms;
    terms.push_back(std::make_unique<CArxStringSelect>(kNameTag, "item15"));
    terms.push_back(std::make_unique<CArxLongSelect>(kNumberTag, 980, 6));
    terms.push_back(std::make_unique<CArxLongSelect>(kNumberTag, 990, 3));
    return AllOf(std::move(terms), leading, reorder);
  };
  auto idAndName = [](int16_t leading, bool reorder) {
    std::vector<std::unique_ptr<CArxSelect>> terms;
    terms.push_back(std::make_unique<CArxIDSelect>(16));
    terms.push_back(std::make_unique<CArxStringSelect>(kNameTag, "item15"));
    return AllOf(std::move(terms), leading, reorder);
  };
  struct Case {
    const char* name;
    std::unique_ptr<CArxAndSelect> select;
    int32_t firstTag;    // of the planned select
    int16_t leading;     // after planning
  };
  Case cases[] = {
      // Leading count 0: the first index that serves it at all, the name's.
      {"first usable", nameAndRange(0, true), kNameTag, 1},
      // Two leading terms wanted: the number index serves both once the
      // terms may move; the name index serves only one.
      {"best rating", nameAndRange(2, true), kNumberTag, 2},
      // Terms that may not move: only the name index serves any.
      {"terms stay", nameAndRange(2, false), kNameTag, 1},
      // The index by id serves the id term; the name index, rated later
      // with equal rating, moved the name term first: the terms go back.
      {"equal rating keeps the earlier", idAndName(2, true), kIDTag, 1},
  };
  for (Case& row : cases) {
    SCOPED_TRACE(row.name);
    const bool reorder = (row.select->GetFlags() & CArxSelect::kReorder) != 0;
    EXPECT_EQ(FoundID(database, kItemClass, row.select.get(), false), 16);
    EXPECT_EQ(row.select->GetTerm(0)->GetTag(), row.firstTag);
    EXPECT_EQ(row.select->GetLeadingCount(), row.leading);
    EXPECT_EQ((row.select->GetFlags() & CArxSelect::kReorder) != 0, reorder) << "the flag is given back";
    std::vector<CArxPersist*> all;
    database.FindObject(kItemClass, row.select.get(), false, &all);
    ASSERT_EQ(all.size(), 1u);
    all[0]->RemoveReference();
  }
  // The class iterator takes the same long or string index.
  auto best = nameAndRange(2, true);
  CArxIndex* root = nullptr;
  ArxTreeContext context{};
  ASSERT_TRUE(database.GetKeyIndexFor(kItemClass, best.get(), &root, &context));
  EXPECT_EQ(context.keyType, kNumberTag);
  auto first = nameAndRange(0, true);
  ASSERT_TRUE(database.GetKeyIndexFor(kItemClass, first.get(), &root, &context));
  EXPECT_EQ(context.keyType, kNameTag);
}

TEST_F(KeyIndexTest, AndSelectFindsEveryMatchInTheRunOfItsFirstTerm) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  // Equal numbers sort by id: the two "c" are not next to each other.
  const char* names[] = {"a", "c", "b", "d", "c", "e"};
  for (const char* name : names) {
    auto* item = new Item();
    item->Set(7, name);
    database.AddObject(*item);
    item->RemoveReference();
  }
  for (int i = 0; i < 40; ++i) {
    auto* item = new Item();
    item->Set(i < 20 ? 6 : 8, "c");
    database.AddObject(*item);
    item->RemoveReference();
  }
  struct Case {
    const char* name;
    std::vector<int32_t> ids;
  };
  for (const Case& row : {Case{"c", {2, 5}}, Case{"a", {1}}, Case{"e", {6}}, Case{"z", {}}}) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<CArxSelect>> terms;
    terms.push_back(std::make_unique<CArxLongSelect>(kNumberTag, 7));
    terms.push_back(std::make_unique<CArxStringSelect>(kNameTag, row.name));
    auto select = AllOf(std::move(terms), 0, true);
    std::vector<CArxPersist*> found;
    database.FindObject(kItemClass, select.get(), false, &found);
    std::vector<int32_t> ids;
    for (CArxPersist* object : found) {
      ids.push_back(object->GetID());
      object->RemoveReference();
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, row.ids);
  }
}

TEST_F(KeyIndexTest, FindObjectHandsEachMatchToTheCallbackUntilItAnswersNonzero) {
  MemoryFile file;
  MakeStore(file, 40);  // ids 3, 6, ... 39 are parts
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  struct Seen {
    std::vector<int32_t> ids;
    bool referenced = true;
  };
  // Stops once it has seen as many objects as the value says.
  auto collect = [](CArxPersist* object, void* data, intptr_t value) -> int32_t {
    auto* seen = static_cast<Seen*>(data);
    seen->ids.push_back(object->GetID());
    seen->referenced = seen->referenced && object->GetRefCount() >= 1;
    return static_cast<intptr_t>(seen->ids.size()) >= value ? 1 : 0;
  };
  struct Case {
    const char* name;
    int32_t classID;
    bool subclasses;
    std::unique_ptr<CArxSelect> select;
    intptr_t stopAfter;
    std::vector<int32_t> ids;
  };
  Case cases[] = {
      {"every item, then every part", kItemClass, true, nullptr, 100,
       {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20, 22, 23, 25, 26, 28, 29, 31, 32, 34, 35, 37, 38, 40,
        3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}},
      {"a nonzero answer ends it", kItemClass, true, nullptr, 3, {1, 2, 4}},
      // Through the number index: the items numbered 990 and above.
      {"by key", kItemClass, false, std::make_unique<CArxLongSelect>(kNumberTag, 990, 6), 100, {1, 2, 4, 5, 7, 8, 10, 11}},
      {"by id", 1, true, std::make_unique<CArxIDSelect>(21), 100, {21}},
      {"no match", kPartClass, false, std::make_unique<CArxLongSelect>(kNumberTag, 5000), 100, {}},
  };
  for (Case& row : cases) {
    SCOPED_TRACE(row.name);
    Seen seen;
    database.FindObject(row.classID, row.select.get(), row.subclasses, collect, &seen, row.stopAfter);
    // A run found through an index comes in no fixed order.
    if (row.select) std::sort(seen.ids.begin(), seen.ids.end());
    EXPECT_EQ(seen.ids, row.ids);
    EXPECT_TRUE(seen.referenced);
  }
  // The search holds an object for the call only.
  CArxPersist* held = database.FindObjectByID(2);
  ASSERT_NE(held, nullptr);
  uint16_t count = held->GetRefCount();
  Seen seen;
  database.FindObject(kItemClass, nullptr, false, collect, &seen, 100);
  EXPECT_EQ(held->GetRefCount(), count);
  held->RemoveReference();
}

TEST_F(CArxDatabaseTest, ShareCountsFollowTheClassesThatPutObjectsInAnIndex) {
  constexpr int32_t kLateClass = 45;
  new CArxMetaClass(kLateClass, kItemClass, "Late", Item::Create);
  // The items' number index, taken over by the parts and the late class.
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag, 0, true);
  // The name index is the items' alone.
  CArxMetaClass::Find(kItemClass)->AddIndex(-6, kNameTag);
  MemoryFile file;
  MakeStore(file, 30);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess, false);
    // Counted from the class list: the owner and the parts; the late class
    // is not in the file.
    EXPECT_EQ(database.GetShareCount(kItemClass, -7, kNumberTag), 2);
    EXPECT_EQ(database.GetShareCount(kPartClass, -7, kNumberTag), 0);
    EXPECT_EQ(database.GetShareCount(kItemClass, -6, kNameTag), 1);
    EXPECT_EQ(database.GetShareCount(kPartClass, -6, kNameTag), -1);
    EXPECT_EQ(database.GetShareCount(77, -7, kNumberTag), -1);
    EXPECT_TRUE(database.IsIndexOnlyOf(kItemClass, -6, kNameTag, {kItemClass}));
    // Shared: an iterator over the items alone leaves the parts out.
    EXPECT_FALSE(database.IsIndexOnlyOf(kItemClass, -7, kNumberTag, {kItemClass}));
    EXPECT_TRUE(database.IsIndexOnlyOf(kItemClass, -7, kNumberTag, {kItemClass, kPartClass}));
  }
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    ASSERT_EQ(database.GetShareCount(kItemClass, -7, kNumberTag), 2);
    EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kLateClass)));
    EXPECT_EQ(database.GetShareCount(kItemClass, -7, kNumberTag), 3);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_EQ(database.GetShareCount(kItemClass, -7, kNumberTag), 3);
  // Reconciling takes the registry's use counts: the same three.
  EXPECT_FALSE(database.ReconcileClasses());
  EXPECT_EQ(database.GetShareCount(kItemClass, -7, kNumberTag), 3);
  EXPECT_EQ(database.GetShareCount(kLateClass, -7, kNumberTag), 0);
}

TEST_F(KeyIndexTest, EqualLongKeysAreOrderedByID) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  for (int i = 0; i < 3; ++i) {
    auto* item = new Item();
    item->Set(i == 1 ? 9 : 5, "same");
    database.AddObject(*item);
    item->RemoveReference();
  }
  EXPECT_EQ(IndexIDs(database, 1), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(IndexIDs(database, 2), (std::vector<int32_t>{1, 2, 3}));
  std::vector<CArxPersist*> fives;
  CArxLongSelect byNumber(kNumberTag, 5);
  database.FindObject(kItemClass, &byNumber, false, &fives);
  ASSERT_EQ(fives.size(), 2u);
  for (CArxPersist* item : fives) item->RemoveReference();
}

TEST_F(KeyIndexTest, StringKeysOverThirtyOneCharactersAreRefusedNotCut) {
  const std::string longName(40, 'z');
  char key[CArxStringIndex::kKeySize];
  EXPECT_TRUE(ArxCopyStringKey(std::string(31, 'a').c_str(), key));
  EXPECT_FALSE(ArxCopyStringKey(std::string(32, 'a').c_str(), key));
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  auto* item = new Item();
  std::strncpy(item->name, longName.c_str(), Item::kNameSize - 1);  // 31 z's fit the field
  auto* longer = new Item();
  database.AddObject(*item);
  database.AddObject(*longer);
  item->RemoveReference();
  longer->RemoveReference();
  EXPECT_EQ(IndexIDs(database, 2).size(), 2u);
  // A select text that no key can hold is served by scanning, not the index.
  CArxStringSelect tooLong(kNameTag, longName.c_str());
  EXPECT_EQ(database.FindObject(kItemClass, &tooLong, false), nullptr);
  CArxStringSelect fits(kNameTag, std::string(31, 'z').c_str());
  EXPECT_EQ(FoundID(database, kItemClass, &fits, false), 1);
}

TEST_F(KeyIndexTest, CaseOptionsOfStringSelectsAgainstTheIndex) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  auto* item = new Item();
  item->Set(1, "Alpha");
  database.AddObject(*item);
  item->RemoveReference();
  ArxTreeContext saved = ArxCurrentTree();
  ArxCurrentTree().keyType = kNameTag;
  CArxStringSelect loose(kNameTag, "alpha");
  loose.SetFlag(CArxSelect::kCaseSensitive, false);
  EXPECT_EQ(ArxStringKeyCallback(ArxTag("ncsp"), &loose, 0, 0), 1);
  EXPECT_TRUE(loose.GetFlags() & CArxSelect::kCaseSensitive);  // made case-sensitive
  CArxStringSelect fixed(kNameTag, "alpha");
  fixed.SetFlag(CArxSelect::kCaseFixed, true);
  fixed.SetFlag(CArxSelect::kCaseSensitive, false);
  EXPECT_EQ(ArxStringKeyCallback(ArxTag("ncsp"), &fixed, 0, 0), 0);
  ArxCurrentTree() = saved;
  // The fixed case-insensitive select is served by scanning and finds it.
  CArxPersist* found = database.FindObject(kItemClass, &fixed, false);
  ASSERT_NE(found, nullptr);
  found->RemoveReference();
}

// The key of an object in a long or string index: an AND of the field and
// the id; no key for an object without the field. A string key's case
// option is fixed.
TEST_F(KeyIndexTest, KeysOfObjectsForLongAndStringIndexes) {
  auto* item = new Item();
  item->Set(77, "name");
  item->SetID(9);
  CArxPersist plain;
  ArxTreeContext saved = ArxCurrentTree();
  for (bool longIndex : {true, false}) {
    SCOPED_TRACE(longIndex ? "long" : "string");
    ArxKeyFactory callback = longIndex ? ArxLongKeyCallback : ArxStringKeyCallback;
    ArxCurrentTree().keyType = longIndex ? kNumberTag : kNameTag;
    EXPECT_EQ(callback(ArxTag("ngky"), &plain, 0, 0), 0) << "no field, no key";
    std::unique_ptr<ArxSelectRecord> key(
        reinterpret_cast<ArxSelectRecord*>(callback(ArxTag("ngky"), item, 0, 0)));
    ASSERT_NE(key, nullptr);
    auto* all = dynamic_cast<CArxAndSelect*>(key.get());
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetTermCount(), 2);
    EXPECT_EQ(all->GetLeadingCount(), 2);
    EXPECT_EQ(all->GetTerm(1)->GetSelectTypeCode(), ArxTag("ID  "));
    if (!longIndex) {
      EXPECT_NE(all->GetTerm(0)->GetFlags() & CArxSelect::kCaseFixed, 0);
      EXPECT_NE(all->GetTerm(0)->GetFlags() & CArxSelect::kCaseSensitive, 0);
    }
  }
  ArxCurrentTree() = saved;
  item->RemoveReference();
}

// A string index node keeps each key's 32 bytes as they were read, also
// past the terminator.
TEST_F(KeyIndexTest, StringKeysAreWrittenAsTheBytesHeld) {
  CArxFormat format(kArxDefaultFileType, 1024, 1, 1, 1, 1, 16, 16);
  testing::StoreFileWriter writer;
  testing::RecordBytes node;
  node.Persist(0x08, 0, 1).Short(1).Long(5);
  const uint8_t key[32] = {'a', 'b', 0, 'j', 'u', 'n', 'k'};
  for (uint8_t byte : key) node.Byte(byte);
  for (int i = 1; i < 32; ++i) {
    node.Long(0);
    for (int j = 0; j < 32; ++j) node.Byte(0);
  }
  const int32_t mark = writer.Place(node);
  testing::OpenStream io(writer.Bytes());
  io.stream.SetReadFormat(&format);
  io.stream.SetWriteFormat(&format);
  CArxStringIndex read;
  read.SetFileMark(mark);
  read.ReadObject(io.stream, kArxTagObject);
  ASSERT_EQ(read.GetCount(), 1);
  std::fill(io.file.bytes.begin() + mark, io.file.bytes.end(), 0xEE);
  read.WriteRecord(io.stream);
  io.stream.Flush();
  EXPECT_EQ(std::vector<uint8_t>(io.file.bytes.begin() + mark, io.file.bytes.begin() + mark + 1160),
            node.Bytes());
}

TEST_F(KeyIndexTest, NodeRecordLengths) {
  CArxFormat withVersions(kArxDefaultFileType, 1024, 1, 1, 1, 1, 16, 16);
  CArxFormat without(kArxDefaultFileType, 1024, 0, 1, 1, 1, 16, 16);
  CArxLongIndex longNode;
  CArxStringIndex stringNode;
  EXPECT_EQ(longNode.GetFileLength(&withVersions), 264);
  EXPECT_EQ(longNode.GetFileLength(&without), 260);
  EXPECT_EQ(stringNode.GetFileLength(&withVersions), 1160);
  EXPECT_EQ(stringNode.GetFileLength(&without), 1156);
}

// Removes the objects with ids 1 to last and commits, leaving a hole at the
// start of the file.
void RemoveFirstObjects(CArxDatabase& database, int32_t last) {
  for (int32_t id = 1; id <= last; ++id) {
    CArxPersist* object = database.FindObjectByID(id);
    ASSERT_NE(object, nullptr);
    database.RemoveObject(*object);
    object->RemoveReference();
  }
  ASSERT_TRUE(database.Commit());
}

// A compacting commit moves the records the class list leads to (objects
// and the index nodes over them) into free space nearer the start of the
// file, keeps their new marks in the trees and the class list, and the file
// reads back whole.
TEST_F(KeyIndexTest, CompactingMovesRecordsIntoTheHoleAtTheStart) {
  MemoryFile file;
  MakeStore(file, 90);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  ASSERT_NO_FATAL_FAILURE(RemoveFirstObjects(database, 10));
  auto marks = [&] {
    std::map<int32_t, int32_t> byID;
    for (int32_t id = 11; id <= 90; ++id) {
      CArxPersist* object = database.FindObjectByID(id);
      if (!object) continue;
      byID[id] = object->GetMark();
      object->RemoveReference();
    }
    return byID;
  };
  const std::map<int32_t, int32_t> before = marks();
  ASSERT_EQ(before.size(), 80u);
  const int32_t lengthBefore = database.GetLength();
  ASSERT_TRUE(database.Commit(false, /*compact=*/true));
  const std::map<int32_t, int32_t> after = marks();
  ASSERT_EQ(after.size(), 80u);
  int moved = 0;
  for (const auto& [id, mark] : after) {
    SCOPED_TRACE(id);
    EXPECT_LE(mark, before.at(id)) << "records only move toward the start";
    moved += mark < before.at(id);
  }
  EXPECT_GT(moved, 0);
  EXPECT_LE(database.GetLength(), lengthBefore);
  database.Close();

  MemoryFile copy;
  copy.bytes = file.bytes;
  CArxDatabase reread;
  OpenStore(reread, copy, kArxReadAccess, false);
  EXPECT_EQ(reread.GetObjectCount(1, true), 80);
  for (int32_t id = 1; id <= 90; ++id) {
    SCOPED_TRACE(id);
    auto* item = static_cast<Item*>(reread.FindObjectByID(id));
    EXPECT_EQ(item != nullptr, id > 10);
    if (!item) continue;
    EXPECT_EQ(item->number, 1000 - (id - 1));
    EXPECT_EQ(std::string(item->name), "item" + std::to_string(id - 1));
    item->RemoveReference();
  }
  // The key indexes were moved with their objects.
  CArxLongSelect byNumber(kNumberTag, 1000 - 49);
  EXPECT_EQ(FoundID(reread, kItemClass, &byNumber, true), 50);
  CArxStringSelect byName(kNameTag, "item88");
  EXPECT_EQ(FoundID(reread, kItemClass, &byName, true), 89);
  std::vector<int32_t> numbered = IndexIDs(reread, 1);
  std::sort(numbered.begin(), numbered.end());
  std::vector<int32_t> expected;
  for (int32_t id = 11; id <= 90; ++id) {
    if (id % 3 != 0) expected.push_back(id);  // the parts' index is their own
  }
  EXPECT_EQ(numbered, expected);
  reread.Close();
}

// Compacting straight after opening: the trees' nodes are read only by the
// commit itself, and an inner node keeps each moved child it read.
TEST_F(KeyIndexTest, CompactingTreesNotYetReadKeepsEveryMovedNode) {
  MemoryFile file;
  MakeStore(file, 300);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    ASSERT_NO_FATAL_FAILURE(RemoveFirstObjects(database, 40));
    database.Close();
  }
  const std::vector<uint8_t> before = file.bytes;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    ASSERT_TRUE(database.Commit(false, /*compact=*/true));
    // Every inner node of the classes' indexes holds each child the commit
    // read, at the mark the child was moved to.
    int inodes = 0;
    for (int32_t classID : {kItemClass, kPartClass}) {
      CArxClass* node = nullptr;
      int16_t at = 0;
      ASSERT_TRUE(database.FindClassEntry(classID, &node, &at));
      for (int16_t definition = 0; definition < node->GetClassEntry(at).indexCount; ++definition) {
        SCOPED_TRACE(classID * 10 + definition);
        CArxIndex* root = database.GetIndexRoot(node, at, definition, false);
        if (!root || root->IsLeaf()) continue;
        ++inodes;
        auto* inode = static_cast<CArxInode*>(root);
        for (int16_t i = 0; i < inode->GetCount(); ++i) {
          CArxInode::Entry entry = inode->GetEntryRecord(i);
          ASSERT_NE(entry.child, nullptr);
          EXPECT_EQ(entry.mark, entry.child->GetMark());
        }
      }
    }
    EXPECT_GT(inodes, 0);
    // What was freed is free: new records take that space, and nothing
    // still in use may lie there.
    for (int i = 0; i < 60; ++i) {
      auto* item = new Item();
      item->Set(5000 + i, "new" + std::to_string(i));
      database.AddObject(*item);
      item->RemoveReference();
    }
    ASSERT_TRUE(database.Commit());
    database.Close();
  }
  EXPECT_NE(file.bytes, before) << "records moved";
  CArxDatabase reread;
  OpenStore(reread, file, kArxReadAccess, false);
  EXPECT_EQ(reread.GetObjectCount(1, true), 320);
  for (int32_t id = 41; id <= 360; ++id) {
    SCOPED_TRACE(id);
    auto* item = static_cast<Item*>(reread.FindObjectByID(id));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->number, id <= 300 ? 1000 - (id - 1) : 5000 + (id - 301));
    item->RemoveReference();
  }
  for (int32_t number : {1000 - 250, 1000 - 299, 1000 - 40, 5000, 5059}) {
    SCOPED_TRACE(number);
    CArxLongSelect byNumber(kNumberTag, number);
    EXPECT_NE(FoundID(reread, kItemClass, &byNumber, true), 0);
  }
  size_t items = 60;  // the new ones, then the old items that stayed
  for (int32_t id = 41; id <= 300; ++id) items += id % 3 != 0;
  EXPECT_EQ(IndexIDs(reread, 1).size(), items);
  reread.Close();
}

// A list leaf that holds its parts, as an index by id does: a part read
// through the list has the leaf as its parent.
constexpr int32_t kHeldPartsClass = 60;
class HeldParts : public CArxIDIndex {
 public:
  static CArxPersist* Create() { return new HeldParts(); }
  int32_t GetClassID() const override { return kHeldPartsClass; }
};

class PartListTest : public CArxDatabaseTest {
 protected:
  void SetUp() override {
    CArxDatabaseTest::SetUp();
    new CArxMetaClass(kHeldPartsClass, 0, "HeldParts", HeldParts::Create, ArxIDKeyCallback);
    new CArxMetaClass(10, 1, "CArxPartMgr", CArxPartMgr::Create);
    new CArxMetaClass(11, 0, "CArxIDList", ArxMakeIDList, ArxIDKeyCallback);
  }
  // New items added to the list (and stored when it is); their ids in order.
  static std::vector<int32_t> AddItems(CArxPartList& parts, int count) {
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i) {
      auto* item = new Item();
      parts.AddPart(*item);
      ids.push_back(item->GetID());
      item->RemoveReference();
    }
    return ids;
  }
  // A stored part manager whose list keeps its parts in the order given.
  static CArxPartMgr* NewPositionalOwner(CArxDatabase& database, int32_t partClass) {
    auto* owner = new CArxPartMgr();
    database.AddObject(*owner);
    owner->GetParts().Init(owner, 11, kArxTagNull, partClass, false, true);
    return owner;
  }
};

// A field the format does not carry reads as its default: key type
// "null", and part class 1, so that an old file's parts are still found as
// objects of any class.
TEST_F(PartListTest, RecordLengthFollowsTheFormatSwitches) {
  const int32_t kKeyType = ArxTag("KEYT");
  struct Row {
    int32_t version;
    uint8_t a, b, c;
    int32_t length;
    int32_t keyType;
    int32_t partClass;
  };
  for (const Row& row : {Row{1024, 1, 1, 1, 20, kKeyType, 40}, Row{769, 1, 0, 1, 16, kArxTagNull, 40},
                         Row{768, 1, 0, 0, 12, kArxTagNull, 1}, Row{512, 1, 0, 0, 12, kArxTagNull, 1}}) {
    SCOPED_TRACE(row.version);
    CArxFormat format(kArxDefaultFileType, row.version, 1, row.a, row.b, row.c, 16, 4);
    CArxPartList list;
    EXPECT_EQ(list.GetFileLength(&format), row.length);
    testing::OpenStream io;
    io.stream.SetReadFormat(&format);
    io.stream.SetWriteFormat(&format);
    io.stream.SetLength(512, true);
    list.Init(nullptr, -7, kKeyType, 40);
    io.stream.SetMark(256);
    list.Write(io.stream);
    EXPECT_EQ(io.stream.GetMark(), 256 + row.length);
    // Read back over the same list: what the record lacks is not kept
    // from before either.
    io.stream.SetMark(256);
    list.Read(io.stream);
    EXPECT_EQ(io.stream.GetMark(), 256 + row.length);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetLeafClass(), -7);
    EXPECT_EQ(list.GetKeyType(), row.keyType);
    EXPECT_EQ(list.GetPartClass(), row.partClass);
  }
}

TEST_F(PartListTest, PositionalListInsertsWhereAsked) {
  CArxDatabase database;
  MemoryFile file;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  CArxPartMgr* owner = NewPositionalOwner(database, 1);
  CArxPartList& parts = owner->GetParts();
  std::vector<Item*> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(new Item());
    database.AddObject(*items.back());
  }
  // No root yet: the first part goes first whatever leaf is named.
  parts.AddPartAt(*items[0], nullptr, 5);
  parts.AddPart(*items[1]);
  CArxIndex* leaf = parts.GetRoot(false)->FirstLeaf();
  parts.AddPartAt(*items[2], leaf, 1);  // between the two
  parts.AddPartAt(*items[3], leaf, 0);  // before all
  ASSERT_EQ(parts.GetCount(), 4);
  const int order[] = {3, 0, 2, 1};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(parts.GetPartID(i), items[static_cast<size_t>(order[i])]->GetID()) << i;
  EXPECT_EQ(ArxCatch([&] { parts.AddPartAt(*items[0], leaf, 5); }), kArxBadArgument);
  EXPECT_EQ(parts.GetCount(), 4);

  // A keyed list takes no part by position.
  auto* keyed = new CArxPartMgr();
  database.AddObject(*keyed);
  keyed->GetParts().AddPart(*items[0]);
  keyed->GetParts().AddPartAt(*items[1], keyed->GetParts().GetRoot(false), 0);
  EXPECT_EQ(keyed->GetParts().GetCount(), 1);
  for (Item* item : items) item->RemoveReference();
  keyed->RemoveReference();
  owner->RemoveReference();
  EXPECT_TRUE(database.Commit());
  database.Close();
}

TEST_F(PartListTest, PartIteratorAddsAndInsertsPartsAndStoresThem) {
  CArxDatabase database;
  MemoryFile file;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
  CArxPartList& parts = owner->GetParts();
  std::vector<Item*> items;
  for (int i = 0; i < 5; ++i) {
    items.push_back(new Item());
    items.back()->Set(i, "part");
  }
  ArxTreeContext before = ArxCurrentTree();
  {
    CArxPartIterator iterator(&database, &parts, nullptr);
    EXPECT_EQ(iterator.GetKind(), ArxTag("Iprt"));
    EXPECT_EQ(iterator.GetPartClass(), kItemClass);
    EXPECT_EQ(iterator.GetLeafClass(), 11);
    EXPECT_EQ(iterator.GetState(), CArxIndexIterator::kNoTree) << "no root is made";
    EXPECT_EQ(parts.GetRoot(false), nullptr);

    iterator.InsertAt(*items[0], true);  // no root yet: first, and stored
    EXPECT_NE(items[0]->GetMark(), 0);
    ASSERT_TRUE(iterator.HasCurrent());
    EXPECT_EQ(iterator.Current(), items[0]);
    iterator.Add(*items[1]);  // last
    iterator.InsertAt(*items[2], false);  // after items[0]
    iterator.InsertAt(*items[3], true);   // before items[0]
    EXPECT_EQ(ArxCurrentTree().leafClass, before.leafClass) << "the tree context is given back";
    EXPECT_EQ(ArxCurrentTree().objectClass, before.objectClass);
  }
  ASSERT_EQ(parts.GetCount(), 4);
  const int order[] = {3, 0, 2, 1};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts.GetPartID(i), items[static_cast<size_t>(order[i])]->GetID()) << i;
    EXPECT_NE(items[static_cast<size_t>(order[i])]->GetID(), 0);
  }
  {
    CArxPartIterator iterator(&database, &parts, nullptr);
    std::vector<CArxPersist*> walked;
    for (CArxPersist* part = iterator.Current(); part; part = iterator.Next()) walked.push_back(part);
    EXPECT_EQ(walked, (std::vector<CArxPersist*>{items[3], items[0], items[2], items[1]}));
    // A list that has a root takes nothing from an iterator standing nowhere.
    EXPECT_FALSE(iterator.HasCurrent());
    CArxIndex* root = parts.GetRoot(false);
    iterator.SetNode(nullptr, 0);
    iterator.Add(*items[4]);
    iterator.InsertAt(*items[4], true);
    EXPECT_EQ(parts.GetCount(), 4);
    EXPECT_EQ(parts.GetRoot(false), root);
  }

  // An owner that is not stored stores nothing; a keyed list takes nothing
  // by position.
  auto* loose = new CArxPartMgr();
  {
    CArxPartIterator iterator(&database, &loose->GetParts(), nullptr);
    iterator.InsertAt(*items[4], true);
    EXPECT_EQ(loose->GetParts().GetCount(), 0);
    iterator.Add(*items[4]);
    EXPECT_EQ(loose->GetParts().GetCount(), 1);
    EXPECT_EQ(items[4]->GetMark(), 0);
    EXPECT_EQ(iterator.GetNode(), loose->GetParts().GetRoot(false)) << "started over on the new root";
  }
  loose->RemoveReference();
  for (Item* item : items) item->RemoveReference();
  owner->RemoveReference();
  EXPECT_TRUE(database.Commit());
  database.Close();
}

TEST_F(PartListTest, PartIteratorRemovesPartsAndTheLastForgetsTheRoot) {
  CArxDatabase database;
  MemoryFile file;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
  CArxPartList& parts = owner->GetParts();
  std::vector<int32_t> ids;
  for (int i = 0; i < 70; ++i) {  // three leaves
    auto* item = new Item();
    item->Set(i, "part");
    parts.AddPart(*item);
    ids.push_back(item->GetID());
    item->RemoveReference();
  }
  {
    // Every other part goes; the walk stands on the next one each time.
    CArxPartIterator iterator(&database, &parts, nullptr);
    int index = 0;
    while (iterator.HasCurrent()) {
      if (index++ % 2 == 0) {
        iterator.RemoveCurrent();
      } else {
        iterator.Next();
      }
    }
  }
  ASSERT_EQ(parts.GetCount(), 35);
  for (int32_t i = 0; i < 35; ++i) EXPECT_EQ(parts.GetPartID(i), ids[static_cast<size_t>(2 * i + 1)]) << i;
  EXPECT_EQ(ArxCatch([&] { parts.RemovePart(parts.GetRoot(false)->FirstLeaf(), 40, nullptr); }), kArxBadArgument);
  {
    std::unique_ptr<CArxPartIterator> iterator(parts.MakeIterator(nullptr));
    EXPECT_EQ(iterator->Current()->GetID(), ids[1]) << "positioned at once";
    while (iterator->HasCurrent()) iterator->RemoveCurrent();
  }
  EXPECT_EQ(parts.GetCount(), 0);
  EXPECT_EQ(parts.GetRoot(false), nullptr);
  EXPECT_EQ(parts.GetRootMark(), 0);
  owner->RemoveReference();
  EXPECT_TRUE(database.Commit());
  database.Close();
}

TEST_F(PartListTest, PartsAreStoredWithTheirOwnerAndReadBackInOrder) {
  MemoryFile file;
  int32_t ownerID = 0;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    auto* owner = new CArxPartMgr();
    database.AddObject(*owner);
    ownerID = owner->GetID();
    for (int i = 0; i < 40; ++i) {
      auto* part = new Item();
      part->Set(i, "part");
      owner->GetParts().AddPart(*part);
      if (i == 3) owner->GetParts().AddPart(*part);  // once only in a keyed list
      part->RemoveReference();
    }
    EXPECT_EQ(owner->GetParts().GetCount(), 40);
    owner->RemoveReference();
    database.Commit();
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* owner = static_cast<CArxPartMgr*>(database.FindObjectByID(ownerID));
  ASSERT_NE(owner, nullptr);
  CArxPartList& parts = owner->GetParts();
  ASSERT_EQ(parts.GetCount(), 40);
  for (int32_t i = 0; i < 40; ++i) {
    auto* part = static_cast<Item*>(database.FindObjectByID(parts.GetPartID(i)));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->number, i);
    part->RemoveReference();
  }
  {
    // An id-list entry answers its part through the database.
    ArxTreeContext saved = ArxCurrentTree();
    ArxCurrentTree().leafClass = 11;
    ArxCurrentTree().objectClass = 1;
    CArxIndex* leaf = parts.GetRoot(false)->FirstLeaf();
    CArxPersist* part = leaf->GetEntry(0);
    ArxCurrentTree() = saved;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetID(), parts.GetPartID(0));
  }
  // Removing every part forgets the root mark.
  for (int32_t i = 39; i >= 0; --i) {
    CArxPersist* part = database.FindObjectByID(parts.GetPartID(i));
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(parts.RemoveObject(*part));
    part->RemoveReference();
  }
  EXPECT_EQ(parts.GetCount(), 0);
  EXPECT_EQ(parts.GetRootMark(), 0);
  owner->RemoveReference();
  EXPECT_TRUE(database.Commit());
}

TEST_F(PartListTest, AKeyedListWithDuplicatesTakesTheSamePartTwice) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  auto* owner = new CArxPartMgr();
  database.AddObject(*owner);
  owner->GetParts().Init(owner, 11, kArxTagNull, kItemClass, /*duplicates=*/true, /*positional=*/false);
  auto* item = new Item();
  database.AddObject(*item);
  owner->GetParts().AddPart(*item);
  owner->GetParts().AddPart(*item);
  ASSERT_EQ(owner->GetParts().GetCount(), 2);
  EXPECT_EQ(owner->GetParts().GetPartID(0), item->GetID());
  EXPECT_EQ(owner->GetParts().GetPartID(1), item->GetID());
  item->RemoveReference();
  owner->RemoveReference();
}

// A list that outgrows its root leaf gets a new root; the owner's record,
// which holds the root mark and the count, is written again with it.
TEST_F(PartListTest, AListThatGrowsANewRootIsWrittenWithItsOwner) {
  MemoryFile file;
  int32_t ownerID = 0;
  std::vector<int32_t> ids;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
    ownerID = owner->GetID();
    ids = AddItems(owner->GetParts(), 32);
    owner->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    auto* owner = static_cast<CArxPartMgr*>(database.FindObjectByID(ownerID));
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(owner->GetParts().GetRoot(false)->IsLeaf());
    std::vector<int32_t> more = AddItems(owner->GetParts(), 1);
    ids.push_back(more[0]);
    EXPECT_FALSE(owner->GetParts().GetRoot(false)->IsLeaf());
    owner->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* owner = static_cast<CArxPartMgr*>(database.FindObjectByID(ownerID));
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->GetParts().GetCount(), 33);
  for (int32_t at = 0; at < 33; ++at)
    EXPECT_EQ(owner->GetParts().GetPartID(at), ids[static_cast<size_t>(at)]);
  owner->RemoveReference();
}

// A manager built in memory and added to the store later takes its list's
// tree into the file with it; its field "part" is the list itself.
TEST_F(PartListTest, AManagerAddedLaterTakesTheTreeItBuiltIntoTheFile) {
  MemoryFile file;
  int32_t ownerID = 0;
  std::vector<int32_t> ids;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    auto* owner = new CArxPartMgr();
    owner->GetParts().Init(owner, 11, kArxTagNull, kItemClass, false, true);
    for (int i = 0; i < 5; ++i) {
      auto* item = new Item();
      item->Set(i, "part");
      database.AddObject(*item);
      owner->GetParts().AddPart(*item);
      ids.push_back(item->GetID());
      item->RemoveReference();
    }
    EXPECT_EQ(owner->GetParts().GetRootMark(), 0) << "in memory only";
    CArxPartList* field = nullptr;
    EXPECT_TRUE(owner->GetField(ArxTag("part"), ArxTag("part"), &field));
    EXPECT_EQ(field, &owner->GetParts());
    database.AddObject(*owner);
    EXPECT_NE(owner->GetParts().GetRootMark(), 0);
    ownerID = owner->GetID();
    owner->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* owner = static_cast<CArxPartMgr*>(database.FindObjectByID(ownerID));
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->GetParts().GetCount(), 5);
  for (int32_t at = 0; at < 5; ++at) EXPECT_EQ(owner->GetParts().GetPartID(at), ids[static_cast<size_t>(at)]);
  owner->RemoveReference();
}

// A part that its list's leaf holds leaves the file when it leaves the
// list.
TEST_F(PartListTest, RemovingAPartItsLeafHoldsTakesItOutOfTheFile) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  auto* owner = new CArxPartMgr();
  database.AddObject(*owner);
  owner->GetParts().Init(owner, kHeldPartsClass, kArxTagNull, kItemClass, false, true);
  std::vector<int32_t> ids = AddItems(owner->GetParts(), 3);
  EXPECT_TRUE(database.Commit());
  CArxPersist* part = database.FindObjectByID(ids[1]);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->GetParent(), owner->GetParts().GetRoot(false));
  ASSERT_NE(part->GetMark(), 0);
  EXPECT_TRUE(owner->GetParts().RemoveObject(*part));
  EXPECT_EQ(owner->GetParts().GetCount(), 2);
  EXPECT_EQ(part->GetMark(), 0) << "out of the file";
  part->RemoveReference();
  owner->RemoveReference();
}

TEST_F(PartListTest, RemovingTheOwnerTakesItsTreeOutOfTheFileUnlessLocked) {
  MemoryFile file;
  int32_t ownerID = 0;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
    ownerID = owner->GetID();
    CArxPartList& parts = owner->GetParts();
    AddItems(parts, 70);  // an inner root over three leaves
    EXPECT_TRUE(database.Commit());
    CArxIndex* root = parts.GetRoot(false);
    ASSERT_NE(root, nullptr);
    CArxIndex* leaf = root->FirstLeaf();
    ASSERT_NE(leaf, root);
    const int32_t rootMark = parts.GetRootMark();
    ASSERT_NE(rootMark, 0);
    ASSERT_NE(leaf->GetMark(), 0);

    EXPECT_FALSE(parts.SetLocked(true));
    parts.RemoveFromFile();
    EXPECT_EQ(parts.GetRootMark(), rootMark) << "a locked list stays in the file";
    EXPECT_EQ(root->GetMark(), rootMark);
    EXPECT_TRUE(parts.SetLocked(false));

    database.RemoveObject(*owner);
    owner->RemoveFromFile();
    EXPECT_EQ(owner->GetMark(), 0);
    EXPECT_EQ(parts.GetRootMark(), 0);
    EXPECT_EQ(root->GetMark(), 0);
    EXPECT_EQ(leaf->GetMark(), 0) << "every node leaves the file";
    owner->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_EQ(database.FindObjectByID(ownerID), nullptr);
  database.Close();
}

TEST_F(PartListTest, DroppingTheRootEmptiesTheListForGood) {
  MemoryFile file;
  int32_t ownerID = 0;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
    ownerID = owner->GetID();
    CArxPartList& parts = owner->GetParts();
    AddItems(parts, 40);
    EXPECT_TRUE(database.Commit());
    CArxIndex* root = parts.GetRoot(false);
    root->AddReference();  // to see it leave the file
    parts.DropRoot();
    EXPECT_EQ(parts.GetCount(), 0);
    EXPECT_EQ(parts.GetRootMark(), 0);
    EXPECT_EQ(root->GetMark(), 0);
    root->RemoveReference();
    EXPECT_EQ(parts.GetRoot(false), nullptr);
    parts.DropRoot();  // nothing left to drop
    EXPECT_EQ(parts.GetCount(), 0);
    owner->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* owner = static_cast<CArxPartMgr*>(database.FindObjectByID(ownerID));
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->GetParts().GetCount(), 0);
  EXPECT_EQ(owner->GetParts().GetRoot(false), nullptr);
  owner->RemoveReference();
  database.Close();
}

TEST_F(PartListTest, CopyingAListSharesStoredPartsAndTakesOverAnUnstoredTree) {
  CArxDatabase database;
  MemoryFile file;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  CArxPartMgr* source = NewPositionalOwner(database, kItemClass);
  std::vector<int32_t> ids = AddItems(source->GetParts(), 30);
  EXPECT_TRUE(database.Commit());

  // Id-list leaves do not hold their parts: the copy lists the same parts.
  auto* copy = new CArxPartMgr();
  database.AddObject(*copy);
  auto* extra = new Item();
  copy->GetParts().AddPart(*extra);  // dropped by the copy
  copy->GetParts().CopyFrom(source->GetParts());
  EXPECT_EQ(copy->GetParts().GetPartClass(), kItemClass);
  ASSERT_EQ(copy->GetParts().GetCount(), 30);
  std::vector<int32_t> copied;
  for (int32_t i = 0; i < 30; ++i) copied.push_back(copy->GetParts().GetPartID(i));
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, ids);
  EXPECT_EQ(source->GetParts().GetCount(), 30) << "a stored list keeps its parts";
  EXPECT_NE(copy->GetParts().GetRootMark(), source->GetParts().GetRootMark());

  // A tree in memory only changes hands.
  auto* loose = new CArxPartMgr();
  loose->GetParts().Init(loose, 11, kArxTagNull, kItemClass, false, true);  // parts without ids yet
  AddItems(loose->GetParts(), 3);
  CArxIndex* looseRoot = loose->GetParts().GetRoot(false);
  auto* taker = new CArxPartMgr();
  database.AddObject(*taker);
  taker->GetParts().CopyFrom(loose->GetParts());
  EXPECT_EQ(taker->GetParts().GetRoot(false), looseRoot);
  EXPECT_EQ(taker->GetParts().GetCount(), 3);
  EXPECT_NE(taker->GetParts().GetRootMark(), 0) << "bound to the stored owner's database";
  EXPECT_EQ(loose->GetParts().GetCount(), 0);
  EXPECT_EQ(loose->GetParts().GetRoot(false), nullptr);

  // An empty list copies as empty.
  taker->GetParts().CopyFrom(loose->GetParts());
  EXPECT_EQ(taker->GetParts().GetCount(), 0);
  EXPECT_EQ(taker->GetParts().GetRootMark(), 0);

  // The manager copies its list along.
  auto* whole = new CArxPartMgr();
  whole->CopyFrom(*source);
  EXPECT_EQ(whole->GetParts().GetCount(), 30);

  for (CArxPersist* object : std::initializer_list<CArxPersist*>{extra, loose, taker, whole, copy, source}) {
    object->RemoveReference();
  }
  EXPECT_TRUE(database.Commit());
  database.Close();
}

TEST_F(PartListTest, CopyingAListWhoseLeavesHoldTheirPartsClonesThem) {
  MemoryFile file;
  int32_t sourceID = 0;
  std::vector<int32_t> sourceParts;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    auto* source = new CArxPartMgr();
    database.AddObject(*source);
    source->GetParts().Init(source, kHeldPartsClass, kArxTagNull, kItemClass, false, true);
    for (int i = 0; i < 3; ++i) {
      auto* item = new Item();
      item->Set(10 + i, "part" + std::to_string(i));
      source->GetParts().AddPart(*item);
      sourceParts.push_back(item->GetID());
      item->RemoveReference();
    }
    sourceID = source->GetID();
    source->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  int32_t copyID = 0;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    auto* source = static_cast<CArxPartMgr*>(database.FindObjectByID(sourceID));
    ASSERT_NE(source, nullptr);
    auto* copy = new CArxPartMgr();
    database.AddObject(*copy);
    copy->GetParts().CopyFrom(source->GetParts());
    EXPECT_EQ(copy->GetParts().GetCount(), 3);
    EXPECT_EQ(source->GetParts().GetCount(), 3);
    copyID = copy->GetID();
    copy->RemoveReference();
    source->RemoveReference();
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 6);
  auto* copy = static_cast<CArxPartMgr*>(database.FindObjectByID(copyID));
  ASSERT_NE(copy, nullptr);
  for (int32_t at = 0; at < 3; ++at) {
    SCOPED_TRACE(at);
    int32_t id = copy->GetParts().GetPartID(at);
    // Clones: new objects with the originals' contents, in list order.
    EXPECT_EQ(std::count(sourceParts.begin(), sourceParts.end(), id), 0);
    auto* part = static_cast<Item*>(database.FindObjectByID(id, kItemClass));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->number, 10 + at);
    EXPECT_EQ(std::string(part->name), "part" + std::to_string(at));
    part->RemoveReference();
  }
  copy->RemoveReference();
}

TEST_F(PartListTest, PurgingDropsAStoredRootAndKeepsAnUnstoredOne) {
  CArxDatabase database;
  MemoryFile file;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
  std::vector<int32_t> ids = AddItems(owner->GetParts(), 70);
  EXPECT_TRUE(database.Commit());
  CArxPartList& parts = owner->GetParts();
  ASSERT_NE(parts.GetRoot(false), nullptr);
  EXPECT_TRUE(parts.Purge(nullptr));
  EXPECT_TRUE(parts.CanPurge(nullptr)) << "nothing loaded is nothing to keep";
  // The tree is read again from its mark.
  ASSERT_EQ(parts.GetCount(), 70);
  for (int32_t i = 0; i < 70; ++i) EXPECT_EQ(parts.GetPartID(i), ids[static_cast<size_t>(i)]) << i;

  auto* loose = new CArxPartMgr();
  auto* item = new Item();
  loose->GetParts().AddPart(*item);
  item->RemoveReference();
  EXPECT_FALSE(loose->GetParts().Purge(nullptr));
  EXPECT_FALSE(loose->GetParts().CanPurge(nullptr));
  EXPECT_NE(loose->GetParts().GetRoot(false), nullptr);
  EXPECT_EQ(loose->GetParts().GetCount(), 1);
  loose->RemoveReference();
  owner->RemoveReference();
  EXPECT_TRUE(database.Commit());
  database.Close();
}

TEST_F(PartListTest, PartIteratorSelectsAndReplacesTheListsRoot) {
  CArxDatabase database;
  MemoryFile file;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  CArxPartMgr* owner = NewPositionalOwner(database, kItemClass);
  CArxPartList& parts = owner->GetParts();
  std::vector<int32_t> ids = AddItems(parts, 5);
  std::unique_ptr<CArxPartIterator> iterator(parts.MakeIterator(nullptr));
  CArxIDSelect select(ids[3]);
  ArxTreeContext before = ArxCurrentTree();
  iterator->SetSelect(&select);
  EXPECT_EQ(iterator->GetSelect(), &select);
  iterator->Reset();
  ASSERT_TRUE(iterator->HasCurrent());
  EXPECT_EQ(iterator->Current()->GetID(), ids[3]);
  EXPECT_EQ(iterator->Next(), nullptr);
  iterator->SetSelect(nullptr);
  EXPECT_EQ(ArxCurrentTree().leafClass, before.leafClass) << "the tree context is given back";

  // Only the list's own root can be replaced; a new root of a stored list
  // is stored with it.
  CArxIndex* oldRoot = parts.GetRoot(false);
  auto* fresh = static_cast<CArxIndex*>(ArxMakeIDList());
  EXPECT_FALSE(iterator->ReplaceChild(fresh, nullptr));
  EXPECT_EQ(parts.GetRoot(false), oldRoot);
  // The list's hold on the old root passes to the caller.
  EXPECT_TRUE(iterator->ReplaceChild(oldRoot, fresh));
  EXPECT_EQ(parts.GetRoot(false), fresh);
  EXPECT_NE(fresh->GetMark(), 0);
  EXPECT_EQ(parts.GetRootMark(), fresh->GetMark());
  // Without a new root the list forgets its root.
  EXPECT_TRUE(iterator->ReplaceChild(fresh, nullptr));
  EXPECT_EQ(parts.GetRoot(false), nullptr);
  EXPECT_EQ(parts.GetRootMark(), 0);
  iterator.reset();
  fresh->RemoveFromFile();
  fresh->RemoveReference();
  oldRoot->RemoveFromFile();
  oldRoot->RemoveReference();
  owner->GetParts().DropRoot();
  owner->RemoveReference();
  EXPECT_TRUE(database.Commit());
  database.Close();
}

TEST_F(CArxDatabaseTest, WalkingAStoreLargerThanTheBudgetPurgesAsItGoes) {
  MemoryFile file;
  MakeStore(file, 3000);
  constexpr int32_t kLimit = 256 * 1024;
  ArxSetMemoryLimit(kLimit);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  int32_t peak = 0;
  for (int32_t id = 1; id <= 3000; ++id) {
    CArxPersist* found = database.FindObjectByID(id);
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(static_cast<Item*>(found)->number, 1000 - (id - 1));
    found->RemoveReference();
    peak = std::max(peak, ArxGetMemoryInUse());
  }
  EXPECT_LE(peak, kLimit + 64 * 1024);
}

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
  static bool HasExtra(const CArxFormat* format) { return format && format->GetFileType() >= kFirstNewLayoutType; }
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
    new CArxMetaClass(kVersionedClass, 1, "Versioned", Versioned::Create, nullptr, Versioned::NeedsConversion);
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
      if (object->GetClassID() == kVersionedClass) numbers[object->GetID()] = static_cast<Versioned*>(object)->value;
      if (object->GetClassID() != kVersionedClass) numbers[object->GetID()] = static_cast<Item*>(object)->number;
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

// Store blocks that run out after a countdown: the first `gAllowed` come
// from malloc, every later one fails.
int gAllowed = -1;
void* CountdownAllocate(size_t size) {
  if (gAllowed == 0) return nullptr;
  if (gAllowed > 0) --gAllowed;
  return std::malloc(size);
}
void* CountdownResize(void* block, size_t size) {
  if (gAllowed == 0) return nullptr;
  if (gAllowed > 0) --gAllowed;
  return std::realloc(block, size);
}
void CountdownRelease(void* block) { std::free(block); }
constexpr ArxAllocator kCountdown{CountdownAllocate, CountdownResize, CountdownRelease};

TEST_F(CArxDatabaseUpgradeTest, RunningOutOfMemoryWhileConvertingAndCommittingFailsWith12) {
  MemoryFile original;
  AddObjects(original, 20);
  environment.newFileType = 0x4F56000B;
  ArxInstallAllocator(&kCountdown);
  int failures = 0;
  bool finished = false;
  for (int allowed = 0; allowed < 5000 && !finished; ++allowed) {
    SCOPED_TRACE(allowed);
    MemoryFile file;
    file.bytes = original.bytes;
    {
      CArxDatabase database;
      database.SetFile(&file);
      gAllowed = allowed;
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
      gAllowed = -1;
    }
    if (finished || file.bytes != original.bytes) continue;
    // Nothing was written: the file is as it was.
    int32_t fileType = 0;
    EXPECT_EQ(ReadBack(file, &fileType).size(), 40u);
  }
  ArxInstallAllocator(nullptr);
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
    for (int32_t at = 0; at < list.GetCount(); ++at) EXPECT_EQ(list.GetPartID(at), parts[id][static_cast<size_t>(at)]);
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

// ---- The marker (the dirty queue) and the scratch object.

TEST_F(CArxDatabaseTest, MarkerComesWithTheFirstChangeAndGoesWithTheCommit) {
  MemoryFile file;
  MakeStore(file, 10);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_EQ(database.GetMarker(), nullptr);
    auto* item = static_cast<Item*>(database.FindObjectByID(4));
    ASSERT_NE(item, nullptr);
    item->number = 77;
    item->SetDirty(kArxChanged);
    ArxMarker* marker = database.GetMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->database, &database);
    EXPECT_FALSE(marker->busy);
    EXPECT_EQ(database.GetLaundrySize(), 1u);
    // At most one marker per database.
    EXPECT_EQ(ArxCreateMarker(&database), nullptr);
    EXPECT_TRUE(database.Commit());
    EXPECT_EQ(database.GetMarker(), nullptr);
    EXPECT_EQ(item->GetDirtyState(), kArxClean);
    item->RemoveReference();
    database.Close();
  }
  EXPECT_EQ(StoredNumber(file, 4), 77);
}

TEST_F(CArxDatabaseTest, CommitWithoutForceWritesTheLaundryAndTheHeaderNotTheRoots) {
  MemoryFile file;
  MakeStore(file, 40);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* item = static_cast<Item*>(database.FindObjectByID(5));
  ASSERT_NE(item, nullptr);
  item->number = 55;
  item->SetDirty(kArxChanged);
  EXPECT_EQ(database.AllocateIDs(1), 41);  // the header changes too
  // A class node with a dirty state the laundry does not hold: a walk of
  // the roots would write it, the laundry does not.
  CArxIndex* classRoot = database.GetClassList(false);
  ASSERT_NE(classRoot, nullptr);
  classRoot->SetDirtyState(kArxChanged);
  const int32_t rootMark = classRoot->GetMark();
  const int32_t rootEnd = rootMark + classRoot->GetFileLength(database.GetWriteFormat());
  const int32_t itemMark = item->GetMark();
  const int32_t itemEnd = itemMark + item->GetFileLength(database.GetWriteFormat());
  auto touchesRoot = [&] {
    return std::any_of(file.writeLog.begin(), file.writeLog.end(), [&](const std::pair<int32_t, int32_t>& write) {
      return write.first < rootEnd && write.first + write.second > rootMark;
    });
  };
  file.writeLog.clear();
  EXPECT_TRUE(database.Commit());
  EXPECT_FALSE(touchesRoot());
  bool wroteItem = false;
  bool wroteHeader = false;
  for (const auto& [offset, count] : file.writeLog) {
    wroteItem = wroteItem || (offset <= itemMark && offset + count >= itemEnd);
    wroteHeader = wroteHeader || offset == 0;
  }
  EXPECT_TRUE(wroteItem);
  EXPECT_TRUE(wroteHeader);
  EXPECT_EQ(classRoot->GetDirtyState(), kArxChanged);

  // A forced commit walks the roots and writes what is dirty there.
  file.writeLog.clear();
  EXPECT_TRUE(database.Commit(true));
  EXPECT_TRUE(touchesRoot());
  EXPECT_EQ(classRoot->GetDirtyState(), kArxClean);
  item->RemoveReference();
  database.Close();
  EXPECT_EQ(StoredNumber(file, 5), 55);
}

// A database that keeps a count of its saves in a stored item, changed as
// each commit has worked off the laundry.
class SaveCountingDatabase : public CArxDatabase {
 public:
  int32_t MarkerCommitted(ArxMarker* marker, bool forget) override {
    if (forget || !counter) return 0;
    ++counter->number;
    counter->SetDirty(kArxChanged);
    return 0;
  }
  Item* counter = nullptr;
};

TEST_F(CArxDatabaseTest, ChangeMadeWhileACommitRunsIsWrittenWithoutForce) {
  MemoryFile file;
  MakeStore(file, 10);
  {
    SaveCountingDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    database.counter = static_cast<Item*>(database.FindObjectByID(3));
    ASSERT_NE(database.counter, nullptr);
    database.counter->number = 0;
    auto* item = static_cast<Item*>(database.FindObjectByID(4));
    ASSERT_NE(item, nullptr);
    item->number = 77;
    item->SetDirty(kArxChanged);
    EXPECT_TRUE(database.Commit());
    // Only its dirty state was set, yet the same commit wrote it.
    EXPECT_EQ(database.counter->GetDirtyState(), kArxClean);
    EXPECT_EQ(database.GetLaundrySize(), 0u);
    item->RemoveReference();
    database.counter->RemoveReference();
    database.counter = nullptr;
    database.Close();
  }
  EXPECT_EQ(StoredNumber(file, 4), 77);
  EXPECT_EQ(StoredNumber(file, 3), 1);
}

TEST_F(CArxDatabaseTest, BusyOrForeignMarkerIsNotCommitted) {
  MemoryFile file;
  MakeStore(file, 10);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  auto* item = static_cast<Item*>(database.FindObjectByID(2));
  ASSERT_NE(item, nullptr);
  item->number = -2;
  item->SetDirty(kArxChanged);
  ArxMarker* marker = database.GetMarker();
  ASSERT_NE(marker, nullptr);
  const std::vector<uint8_t> before = file.bytes;

  marker->busy = true;
  EXPECT_FALSE(ArxCommitMarker(marker, database.GetFileStream(), false, false, false));
  EXPECT_FALSE(database.Commit());
  EXPECT_FALSE(database.Commit(true, false, false));
  EXPECT_EQ(file.bytes, before);
  EXPECT_EQ(database.GetMarker(), marker);
  EXPECT_EQ(database.GetLaundrySize(), 1u);
  EXPECT_EQ(item->GetDirtyState(), kArxChanged);

  // Another database's marker is not this one's to write.
  MemoryFile otherFile;
  CArxDatabase other;
  OpenStore(other, otherFile, kArxReadAccess | kArxWriteAccess, true);
  marker->busy = false;
  EXPECT_FALSE(other.Commit(false, false, false, marker));
  EXPECT_EQ(database.GetLaundrySize(), 1u);

  EXPECT_TRUE(database.Commit(false, false, false, marker));
  EXPECT_NE(file.bytes, before);
  EXPECT_EQ(database.GetMarker(), nullptr);
  EXPECT_EQ(database.GetDirtyObjectCount(), 0);
  item->RemoveReference();
  other.Close();
  database.Close();
}

TEST_F(CArxDatabaseTest, RevertLetsGoOfObjectsThatOnlyTheLaundryHeld) {
  MemoryFile file;
  MakeStore(file, 40);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  ASSERT_NO_FATAL_FAILURE(ChangeItems(database, 40));
  auto* kept = static_cast<Item*>(database.FindObjectByID(7));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(database.GetLaundrySize(), 40u);
  database.Revert();
  EXPECT_EQ(database.GetMarker(), nullptr);
  EXPECT_EQ(database.GetDirtyObjectCount(), 0);
  // The object still held elsewhere read its record again.
  EXPECT_EQ(kept->number, 1000 - 6);
  EXPECT_EQ(kept->GetDirtyState(), kArxClean);
  kept->RemoveReference();
  for (int32_t id : {1, 20, 40}) {
    auto* item = static_cast<Item*>(database.FindObjectByID(id));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->number, 1000 - (id - 1));
    item->RemoveReference();
  }
  EXPECT_FALSE(database.IsDirty());
  database.Close();
}

TEST_F(CArxDatabaseTest, RebuiltIndexIsTheScratchObjectUntilCommitted) {
  MemoryFile file;
  MakeStore(file, 120);
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_TRUE(database.ReconcileClasses());
    CArxClass* node = nullptr;
    int16_t at = 0;
    ASSERT_TRUE(database.FindClassEntry(kItemClass, &node, &at));
    CArxIndex* root = database.GetIndexRoot(node, at, 1, false);
    ASSERT_NE(root, nullptr);
    // 80 items split the new index: the scratch object follows its root.
    EXPECT_FALSE(root->IsLeaf());
    EXPECT_EQ(database.GetScratchObject(), root);
    // Unwritten, it survives a purge.
    (void)database.Purge(1 << 20);
    EXPECT_EQ(database.GetScratchObject(), root);
    EXPECT_TRUE(database.Commit());
    EXPECT_EQ(database.GetScratchObject(), nullptr);
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  CArxLongSelect byNumber(kNumberTag, 1000 - 100);
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, false), 101);
}

TEST_F(CArxDatabaseTest, ScratchObjectGoesOnRevertAndClose) {
  MemoryFile file;
  MakeStore(file, 30);
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_TRUE(database.ReconcileClasses());
  EXPECT_NE(database.GetScratchObject(), nullptr);
  database.Revert();
  EXPECT_EQ(database.GetScratchObject(), nullptr);
  // The file never had the index: reconciling builds it again.
  EXPECT_TRUE(database.ReconcileClasses());
  EXPECT_NE(database.GetScratchObject(), nullptr);
  database.Close();
  EXPECT_EQ(database.GetScratchObject(), nullptr);
}

TEST_F(CArxDatabaseTest, ClassIteratorEntersThroughAnInheritedKeyIndex) {
  MemoryFile file;
  MakeStore(file, 30);  // ids 3, 6, ... 30 are parts; item id n has number 1001 - n
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag, 0, true);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_TRUE(database.ReconcileClasses());
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto walk = [&](int32_t classID, CArxSelect* select, bool subclasses, bool forward, ArxTreeContext* context) {
    std::vector<int32_t> ids;
    CArxClassIterator iterator(&database, classID, select, subclasses, forward);
    if (context) *context = iterator.GetIndexContext();
    for (CArxPersist* object = iterator.Current(); object; object = iterator.Next()) ids.push_back(object->GetID());
    return ids;
  };
  // Numbers from 980 up: ids 1 to 21, in number order (descending ids).
  CArxLongSelect fromNumber(kNumberTag, 980);
  fromNumber.SetMode(kArxMatch | kArxAbove);
  struct Case {
    int32_t classID;
    bool subclasses;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      // The parts' own walk goes through the items' index, restricted to parts.
      {kPartClass, false, {21, 18, 15, 12, 9, 6, 3}},
      // The items alone: the shared index holds parts too.
      {kItemClass, false, {20, 19, 17, 16, 14, 13, 11, 10, 8, 7, 5, 4, 2, 1}},
      // Items with parts: the shared index once, every object once.
      {kItemClass, true, {21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(::testing::Message() << "class " << row.classID << " subclasses " << row.subclasses);
    ArxTreeContext context;
    EXPECT_EQ(walk(row.classID, &fromNumber, row.subclasses, true, &context), row.expected);
    EXPECT_EQ(context.leafClass, -7);
    EXPECT_EQ(context.objectClass, kItemClass);
    EXPECT_EQ(context.keyType, kNumberTag);
    std::vector<int32_t> reversed(row.expected.rbegin(), row.expected.rend());
    EXPECT_EQ(walk(row.classID, &fromNumber, row.subclasses, false, nullptr), reversed);
  }
  // An exact key stands on its one object; one of another class gives none.
  CArxLongSelect exact(kNumberTag, 1001 - 9);
  EXPECT_EQ(walk(kPartClass, &exact, false, true, nullptr), std::vector<int32_t>{9});
  EXPECT_EQ(walk(kItemClass, &exact, false, true, nullptr), std::vector<int32_t>{});
  // A select on another field walks the indexes by id.
  CArxIDSelect byID(4);
  ArxTreeContext context;
  EXPECT_EQ(walk(kItemClass, &byID, true, true, &context), std::vector<int32_t>{4});
  EXPECT_EQ(context.leafClass, 7);
}

// A deferred task that commits the database it runs for.
class NestedCommit : public PendingOperation {
 public:
  NestedCommit(CArxDatabase& database, int& answer, bool& sawBusy)
      : database_(database), answer_(answer), sawBusy_(sawBusy) {}
  bool Run(int32_t*) override {
    sawBusy_ = database_.GetMarker() && database_.GetMarker()->busy;
    answer_ = database_.Commit() ? 1 : 0;
    return true;
  }

 private:
  CArxDatabase& database_;
  int& answer_;
  bool& sawBusy_;
};

TEST_F(CArxDatabaseTest, CommitFromADeferredTaskFindsTheMarkerBusy) {
  MemoryFile file;
  MakeStore(file, 10);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    auto* item = static_cast<Item*>(database.FindObjectByID(3));
    ASSERT_NE(item, nullptr);
    item->number = 33;
    item->SetDirty(kArxChanged);
    // A deferred free makes the commit run the task queue first.
    int32_t mark = database.AllocateExtent(16);
    database.DeferFree(mark, 16);
    ASSERT_EQ(database.GetPendingCount(), 1);
    int answer = -1;
    bool sawBusy = false;
    environment.QueuePending(new NestedCommit(database, answer, sawBusy));
    EXPECT_TRUE(database.Commit());
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(database.GetPendingCount(), 0);
    EXPECT_EQ(database.GetMarker(), nullptr);
    item->RemoveReference();
    database.Close();
  }
  EXPECT_EQ(StoredNumber(file, 3), 33);
}

}  // namespace
}  // namespace npoveq::store
