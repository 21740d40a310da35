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
#include "support/DatabaseFixture.h"
#include "support/StoreFileReader.h"
#include "support/StoreFileWriter.h"

namespace npoveq::store {
namespace {

// MakeStore(file, 100) gives ids 1 to 100. Id n holds number 1000 - (n - 1) and name "item"
// followed by n - 1. Ids divisible by 3 are parts, which leaves 33 parts and 67 items.
TEST_F(CArxDatabaseTest, StoreReopensFromItsBytesAndFindsObjectsByIDAndKeys) {
  MemoryFile file;
  MakeStore(file, 100);

  // The database reads a fresh copy of the bytes, so what it finds comes from the stored bytes
  // alone.
  MemoryFile copy;
  copy.bytes = file.bytes;
  CArxDatabase database;
  OpenStore(database, copy, kArxReadAccess, false);
  EXPECT_EQ(database.GetClassCount(), 3);  // 1, Item and Part
  // One past the highest id handed out.
  EXPECT_EQ(database.GetNextID(), 101);
  EXPECT_EQ(database.GetObjectCount(1, true), 100);
  EXPECT_EQ(database.GetObjectCount(0, true), 100) << "class 0 stands for class 1";
  // Without subclasses the count leaves the 33 parts out.
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 67);
  EXPECT_EQ(database.GetObjectCount(kPartClass, true), 33);
  for (int32_t id = 1; id <= 100; ++id) {
    SCOPED_TRACE(id);
    CArxPersist* found = database.FindObjectByID(id);
    EXPECT_NE(found, nullptr);
    if (!found) continue;
    auto* item = static_cast<Item*>(found);
    EXPECT_EQ(item->number, 1000 - (id - 1));
    // Every third id was made a part, the rest items.
    EXPECT_EQ(found->GetClassID(), id % 3 == 0 ? kPartClass : kItemClass);
    found->RemoveReference();
  }
  EXPECT_EQ(database.FindObjectByID(101), nullptr);

  CArxLongSelect byNumber(kNumberTag, 990);
  // Number 990 = 1000 - (id - 1) gives id 11. It is searched with subclasses, though 11 is an
  // item.
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, true), 11);
  // Without a list the first match ends the search.
  EXPECT_EQ(FoundID(database, kItemClass, nullptr, false), 1);

  // "item41" is the name of id 42. Since 42 is divisible by 3 it is a part, reached here by
  // searching class 1 with subclasses.
  CArxStringSelect byName(kNameTag, "item41");
  CArxPersist* found = database.FindObject(1, &byName, true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetID(), 42);
  EXPECT_EQ(found->GetClassID(), kPartClass);
  found->RemoveReference();

  std::vector<CArxPersist*> parts;
  // With a list, every match is collected, each with a reference the caller must give back, and
  // the call itself answers nullptr.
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
    // Only an object marked dirty is written; the field changes alone would not reach the file.
    item->SetDirty(kArxChanged);
    EXPECT_TRUE(database.IsDirty());
    item->RemoveReference();
    CArxPersist* gone = database.FindObjectByID(6);
    ASSERT_NE(gone, nullptr);
    // RemoveObject does not give back the caller's reference, so it is still given back on the
    // next line.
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
  // The 40 objects less the removed id 6.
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
  // A removed object is still held here, so its state can be checked after the commit.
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
  // Closing without a commit drops the change unwritten.
  database.Close();
  EXPECT_EQ(changed->GetDirtyState(), kArxClean) << "dropped with the laundry";
  changed->RemoveReference();
  // Id 4 keeps its committed number 1000 - 3, since the change was dropped.
  EXPECT_EQ(StoredNumber(file, 4), 1000 - 3);
}

TEST_F(CArxDatabaseTest, RevertGoesBackToTheLastCommit) {
  MemoryFile file;
  MakeStore(file, 40);
  // The committed bytes, kept to show after the revert that nothing in them changed.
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
  // With 40 stored objects the next id handed out is 41.
  EXPECT_EQ(added->GetID(), 41);
  ASSERT_TRUE(database.IsDirty());

  database.Revert();
  EXPECT_FALSE(database.IsDirty());
  // The held object reads its record again; the added one has no place.
  EXPECT_EQ(changed->number, 1000 - 4);
  EXPECT_STREQ(changed->name, "item4");
  changed->RemoveReference();
  // An added object that was reverted has no place in the file (mark 0).
  EXPECT_EQ(added->GetMark(), 0);
  added->RemoveReference();
  // The next id goes back to 41, so that id will be handed out again.
  EXPECT_EQ(database.GetNextID(), 41);
  EXPECT_EQ(database.GetObjectCount(1, true), 40);
  // The removal was undone, so id 6 is found once more.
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
    // MakeStore commits a store of `count` objects into `file`, which is then opened again for the
    // test.
    MakeStore(file, count);
    OpenStore(database, file, access, false);
  }
  // The id of what FindObjectByID answers, asked twice (0 for none; -1 when
  // the two answers differ).
  static int32_t Found(CArxDatabase& database, int32_t id, int32_t classID = 1) {
    // Both answers go through the same call, so the second can come from the id table the first
    // one filled.
    int32_t answers[2] = {};
    for (int32_t& answer : answers) {
      CArxPersist* found = database.FindObjectByID(id, classID);
      answer = found ? found->GetID() : 0;
      // An object with another id becomes -2, which matches no case, so the test fails on it.
      if (found && found->GetID() != id) answer = -2;
      if (found) found->RemoveReference();
    }
    // Two answers that disagree are reported as -1, which also matches no case.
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
  // Id 3 is a part, so it is found under 1, 0, Item and Part, but not under Linked or class 2. Id
  // 38 is an item, so Part finds nothing, while 39 is a part. Ids 41 and -5 and unknown class 77
  // give none.
  const Case cases[] = {
      {1, 1, 1},          {1, 0, 1},          {1, kItemClass, 1},   {1, kPartClass, 0},  {3, 1, 3},
      {3, kItemClass, 3}, {3, kPartClass, 3}, {3, kLinkedClass, 0}, {3, 2, 0},           {40, 1, 40},
      {41, 1, 0},         {-5, 1, 0},         {39, kPartClass, 39}, {38, kPartClass, 0}, {38, kItemClass, 38},
      {1, 77, 0},
  };
  // The second pass over the same cases is answered from the table the first pass filled.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " in class " + std::to_string(c.classID));
      EXPECT_EQ(Found(database, c.id, c.classID), c.found);
    }
  }
}

TEST_F(FindByIDTest, RemovedAndRevertedObjectsAreNotFound) {
  OpenNewStore(40, kArxReadAccess | kArxWriteAccess);
  // Every id is looked up first, so the table knows every leaf before the removal.
  for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(Found(database, id), id);

  CArxPersist* gone = database.FindObjectByID(6);
  ASSERT_NE(gone, nullptr);
  database.RemoveObject(*gone);
  gone->RemoveReference();
  // The table knew id 6's leaf, yet the removal must hide it, whichever class is asked for.
  EXPECT_EQ(Found(database, 6), 0);
  EXPECT_EQ(Found(database, 6, kPartClass), 0);
  EXPECT_EQ(Found(database, 5), 5);
  EXPECT_EQ(Found(database, 7), 7);

  auto* added = new Item();
  added->Set(7, "added");
  database.AddObject(*added);
  const int32_t addedID = added->GetID();
  added->RemoveReference();
  // An object not yet committed is found as well.
  EXPECT_EQ(Found(database, addedID), addedID);

  database.Revert();
  // Revert must drop the table's entry for the added object.
  EXPECT_EQ(Found(database, addedID), 0) << "added after the last commit";
  // The same revert brings back id 6, which had been removed.
  EXPECT_EQ(Found(database, 6), 6) << "removed after the last commit";
  EXPECT_EQ(Found(database, 5), 5);
}

TEST_F(FindByIDTest, EntriesThatMovedToNewLeavesAreFoundThere) {
  OpenNewStore(40, kArxReadAccess | kArxWriteAccess);
  for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(Found(database, id), id);
  // Hundreds more items split the leaves the table knows.
  for (int i = 0; i < 600; ++i) {
    // Parts and items alternate, so the leaves of both classes' indexes split.
    Item* item = i % 2 ? new Part() : new Item();
    item->Set(i, "more");
    database.AddObject(*item);
    item->RemoveReference();
  }
  // Ids 41 to 640 are the added ones, looked up before the commit.
  for (int32_t id = 1; id <= 640; ++id) ASSERT_EQ(Found(database, id), id);
  EXPECT_TRUE(database.Commit());
  // After the commit, the same ids are looked up from the highest down.
  for (int32_t id = 640; id >= 1; --id) ASSERT_EQ(Found(database, id), id);
  EXPECT_EQ(Found(database, 641), 0);
}

TEST_F(FindByIDTest, ALeafKeptAfterItsTreeWentAnswersNothing) {
  OpenNewStore(40, kArxReadAccess | kArxWriteAccess);
  // The iterator holds the first leaf of the items' index by id.
  CArxClassIterator iterator(&database, kItemClass, nullptr, false);
  ASSERT_NE(iterator.Current(), nullptr);
  EXPECT_EQ(Found(database, 1), 1);
  // Marks the items' class temporary, and the next call removes its objects. The items' tree goes
  // while the iterator still holds its first leaf, so the table must not answer from that held
  // leaf.
  database.SetClassTemporary(kItemClass, true);
  database.RemoveTemporaryObjects();
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 0);
  EXPECT_EQ(Found(database, 1), 0);
  // Parts live in their own tree, which the removal leaves alone.
  EXPECT_EQ(Found(database, 3), 3) << "parts keep their own index";
}

TEST_F(FindByIDTest, PurgedLeavesAreReadAgain) {
  OpenNewStore(1000, kArxReadAccess);
  for (int round = 0; round < 3; ++round) {
    // Each round looks up every id, then every second, then every third.
    for (int32_t id = 1; id <= 1000; id += 1 + round) ASSERT_EQ(Found(database, id), id);
    const int32_t loaded = ArxGetMemoryInUse();
    (void)database.Purge(100);
    EXPECT_LT(ArxGetMemoryInUse(), loaded / 2) << "leaves and objects went";
  }
  auto* item = static_cast<Item*>(database.FindObjectByID(500));
  ASSERT_NE(item, nullptr);
  // After three purges id 500 is read again and holds 1000 - 499.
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
      // Every id here is divisible by 3 and so a part. Odd ones are asked for as items and even
      // ones as class 1, then each again as a part.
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
    // Class 0 with subclasses walks every object forward.
    CArxClassIterator iterator(&database, 0, nullptr, true);
    for (CArxPersist* object = iterator.Current(); object; object = iterator.Next()) {
      forward.push_back(object->GetID());
    }
  }
  ASSERT_EQ(forward.size(), 40u);
  // Items (class 40) first in id order, then parts (class 41).
  EXPECT_EQ(forward[0], 1);
  // Ids 1 to 40 hold 13 parts (3 to 39) and 27 items, so index 26 is the last item and index 27
  // the first part.
  EXPECT_EQ(forward[26], 40);  // the last of 27 items
  EXPECT_EQ(forward[27], 3);   // the first part
  std::vector<int32_t> backward;
  {
    // The fifth argument set to false walks backward.
    CArxClassIterator iterator(&database, 0, nullptr, true, false);
    for (CArxPersist* object = iterator.Current(); object; object = iterator.Next()) {
      backward.push_back(object->GetID());
    }
  }
  ASSERT_EQ(backward.size(), forward.size());
  // The backward walk is the forward walk exactly reversed.
  for (size_t i = 0; i < backward.size(); ++i) EXPECT_EQ(backward[i], forward[forward.size() - 1 - i]) << i;
  // Number 995 belongs to id 6, a part. Started from Item with subclasses, the iterator finds it
  // in the Part class and reports that class.
  CArxLongSelect byNumber(kNumberTag, 1000 - 5);
  CArxClassIterator selected(&database, kItemClass, &byNumber, true);
  ASSERT_NE(selected.Current(), nullptr);
  EXPECT_EQ(selected.Current()->GetID(), 6);
  EXPECT_EQ(selected.GetCurrentClass(), kPartClass);
  // No other object has that number.
  EXPECT_EQ(selected.Next(), nullptr);
  // An unknown class yields no objects and does not fail.
  CArxClassIterator none(&database, 77, nullptr, true);
  EXPECT_EQ(none.Current(), nullptr);
}

TEST_F(CArxDatabaseTest, AddingAClassWithANewParentAddsTwoClasses) {
  MemoryFile file;
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
  EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kPartClass)));
  EXPECT_EQ(database.GetClassCount(), 3);  // Part, then Item and 1 above it
  // A class already in the store is not added again and answers false.
  EXPECT_FALSE(database.AddClass(CArxMetaClass::Find(kPartClass)));
  EXPECT_EQ(database.GetClassCount(), 3);
  // Class 2 raises the count by only one.
  EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(2)));
  EXPECT_EQ(database.GetClassCount(), 4);
  // An unknown class has a count of 0.
  EXPECT_EQ(database.GetObjectCount(77, true), 0);
}

TEST_F(CArxDatabaseTest, AddingAClassWhoseParentIsNewToAStoreWithItsGrandparentAddsTwo) {
  // Item (and 1 above it) are stored already; the new class's parent is not.
  constexpr int32_t kMiddle = 43;
  constexpr int32_t kLeaf = 44;
  // Middle derives from Item and Leaf from Middle; both are made through Item's factory.
  new CArxMetaClass(kMiddle, kItemClass, "Middle", Item::Create);
  new CArxMetaClass(kLeaf, kMiddle, "Leaf", Item::Create);
  MemoryFile file;
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, true);
    EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kItemClass)));
    // Adding Item brings class 1 along with it.
    EXPECT_EQ(database.GetClassCount(), 2);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  ASSERT_EQ(database.GetClassCount(), 2);
  EXPECT_TRUE(database.AddClass(CArxMetaClass::Find(kLeaf)));
  // Leaf and its parent Middle are both added, and Item is reused.
  EXPECT_EQ(database.GetClassCount(), 4);
  std::vector<int32_t> order;
  database.CollectClasses(1, true, order);
  // Classes come parents first, down the chain from class 1.
  EXPECT_EQ(order, (std::vector<int32_t>{1, kItemClass, kMiddle, kLeaf}));
  EXPECT_TRUE(database.Commit());
  database.Close();

  CArxDatabase reopened;
  OpenStore(reopened, file, kArxReadAccess, false);
  EXPECT_EQ(reopened.GetClassCount(), 4);
  order.clear();
  reopened.CollectClasses(kItemClass, true, order);
  // The chain starts at the class asked for.
  EXPECT_EQ(order, (std::vector<int32_t>{kItemClass, kMiddle, kLeaf}));
}

TEST_F(CArxDatabaseTest, ManySubclassesKeepTheOrderTheyWereAddedIn) {
  // More subclasses than one subclass node holds: the index grows an inode
  // root, and later ones still go after the last.
  constexpr int32_t kFirst = 70;
  constexpr int32_t kCount = 12;
  // Twelve subclasses of Item, ids 70 to 81, registered for this test.
  for (int32_t id = kFirst; id < kFirst + kCount; ++id)
    new CArxMetaClass(id, kItemClass, "Sub", Item::Create);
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
    // The order is that of adding (81 down to 70), not of the ids.
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  std::vector<int32_t> order;
  database.CollectClasses(kItemClass, true, order);
  // A reopened store keeps the same order.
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
    // The file is set and opened directly, without OpenStore, and read-only.
    database.SetFile(&file);
    database.Open(kArxReadAccess, false);  // read-only: nothing removed
    // 30 objects hold 10 parts, all still there in a read-only open.
    EXPECT_EQ(database.GetObjectCount(kPartClass, false), 10);
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  // Opened for writing, the temporary class has been emptied.
  EXPECT_EQ(database.GetObjectCount(kPartClass, false), 0);
  // The 20 items are kept.
  EXPECT_EQ(database.GetObjectCount(kItemClass, false), 20);
  EXPECT_EQ(database.FindObjectByID(3), nullptr);
  CArxPersist* item = database.FindObjectByID(1);
  ASSERT_NE(item, nullptr);
  item->RemoveReference();
  EXPECT_TRUE(database.Commit());
}

TEST_F(CArxDatabaseTest, AllocateIDsHandsOutARun) {
  CArxDatabase database;
  // A database never opened starts its ids at 1. A run of three takes ids 1 to 3 and leaves 4
  // next, which dirties the database.
  EXPECT_EQ(database.AllocateIDs(3), 1);
  EXPECT_EQ(database.GetNextID(), 4);
  EXPECT_TRUE(database.IsDirty());
}

// Every dirty request from every dirty state, driven through the database:
// the state the object is left in, whether it entered the laundry, left it
// or stayed as it was, and whether the next commit writes a stored object.
TEST_F(CArxDatabaseTest, LaundryStateTable) {
  enum Laundry { kStays, kEnters, kLeaves };
  struct Row {
    const char* name;
    int16_t from;
    int16_t request;
    int16_t to;
    Laundry laundry;
  };
  // Two rows stand out. An added object that is then removed leaves as clean. A second removal
  // ends clean yet keeps its laundry entry.
  const Row rows[] = {
      {"clean, cleaned", kArxClean, kArxClean, kArxClean, kStays},
      {"clean, added", kArxClean, kArxAdded, kArxAdded, kEnters},
      {"clean, changed", kArxClean, kArxChanged, kArxChanged, kEnters},
      {"clean, removed", kArxClean, kArxRemoved, kArxRemoved, kEnters},
      {"added, cleaned", kArxAdded, kArxClean, kArxClean, kLeaves},
      {"added, added", kArxAdded, kArxAdded, kArxAdded, kStays},
      {"added, changed: stays added", kArxAdded, kArxChanged, kArxAdded, kStays},
      {"added, removed: never was", kArxAdded, kArxRemoved, kArxClean, kLeaves},
      {"changed, cleaned", kArxChanged, kArxClean, kArxClean, kLeaves},
      {"changed, added", kArxChanged, kArxAdded, kArxChanged, kStays},
      {"changed, changed", kArxChanged, kArxChanged, kArxChanged, kStays},
      {"changed, removed", kArxChanged, kArxRemoved, kArxRemoved, kStays},
      {"removed, cleaned", kArxRemoved, kArxClean, kArxClean, kLeaves},
      {"removed, added again: changed", kArxRemoved, kArxAdded, kArxChanged, kStays},
      {"removed, changed", kArxRemoved, kArxChanged, kArxRemoved, kStays},
      {"removed twice: clean, still queued", kArxRemoved, kArxRemoved, kArxClean, kStays},
  };
  MemoryFile file;
  MakeStore(file, 20);
  std::vector<std::pair<int32_t, bool>> written;  // stored id, whether the commit writes it
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    int32_t storedID = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Item* item = nullptr;
      // Added rows use a fresh object. Every other row takes the next stored id, so no object is
      // used by two rows.
      if (row.from == kArxAdded) {
        item = new Item();
        database.AddObject(*item);
      } else {
        item = static_cast<Item*>(database.FindObjectByID(++storedID));
        ASSERT_NE(item, nullptr);
        // The number is set before any dirty request, so the stored file shows whether the commit
        // wrote the object.
        item->number = -storedID;
        // The starting state is reached through the database as well.
        if (row.from != kArxClean) database.SetObjectDirty(*item, row.from);
      }
      ASSERT_EQ(item->GetDirtyState(), row.from);
      const size_t queued = database.GetLaundrySize();
      const int32_t dirty = database.GetDirtyObjectCount();
      database.SetObjectDirty(*item, row.request);
      EXPECT_EQ(item->GetDirtyState(), row.to);
      // Entering the laundry adds one entry and one dirty object; leaving takes one of each away.
      const int step = row.laundry == kEnters ? 1 : row.laundry == kLeaves ? -1 : 0;
      EXPECT_EQ(database.GetLaundrySize(), queued + step);
      EXPECT_EQ(database.GetDirtyObjectCount(), dirty + step);
      // Only stored objects are checked after the commit; an object left in any state but clean
      // counts as written.
      if (row.from != kArxAdded) written.emplace_back(storedID, row.to != kArxClean);
      item->RemoveReference();
    }
    EXPECT_TRUE(database.Commit());
    EXPECT_EQ(database.GetLaundrySize(), 0u);
    database.Close();
  }
  // MakeStore numbered item i (id i + 1) 1000 - i.
  for (const auto& [id, changed] : written) {
    SCOPED_TRACE(id);
    // For example, row "removed, cleaned" ends clean, so its id keeps 1000 - (id - 1).
    EXPECT_EQ(StoredNumber(file, id), changed ? -id : 1000 - (id - 1));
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
  // Only the item leaves; its index and class nodes stay queued.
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
    // One entry for each of the 90 changed objects, spread over several laundry nodes.
    EXPECT_EQ(database.GetLaundrySize(), 90u);
    EXPECT_EQ(database.GetDirtyObjectCount(), 90);
    // Every third change is called off: those leave the laundry from
    // anywhere in its nodes, and are not written.
    for (size_t i = 2; i < changed.size(); i += 3) changed[i]->SetDirty(kArxClean);
    // Ids 3, 6, ... 90 (30 of them) left, leaving 60.
    EXPECT_EQ(database.GetLaundrySize(), 60u);
    EXPECT_EQ(database.GetDirtyObjectCount(), 60);
    // The laundry keeps what it needs, so the test's references can go before the commit.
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
    // Written are the first 90 ids except the multiples of 3, whose changes were called off.
    bool written = id <= 90 && id % 3 != 0;
    EXPECT_EQ(item->number, written ? -id : 1000 - (id - 1)) << id;
    item->RemoveReference();
  }
}

TEST_F(CArxDatabaseTest, ReadOnlyDatabaseWritesNothing) {
  MemoryFile file;
  MakeStore(file, 5);
  std::vector<uint8_t> before = file.bytes;
  // Only writes made from here on are logged.
  file.writeLog.clear();
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  EXPECT_TRUE(database.IsReadOnly());
  auto* item = static_cast<Item*>(database.FindObjectByID(2));
  ASSERT_NE(item, nullptr);
  item->Set(7, "x");
  item->SetDirty(kArxChanged);
  item->RemoveReference();
  // Even a forced commit refuses on a read-only database and answers false.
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
  // Failing at the current write count makes the next write fail.
  file.failWriteAt = file.writes;
  // ArxCatch returns the failure code thrown inside the lambda.
  int16_t code = ArxCatch([&] { database.Commit(); });
  EXPECT_EQ(code, kArxFileFailed);
  EXPECT_TRUE(database.IsDamaged());
  // Once damaged, even a forced commit writes nothing.
  int writes = file.writes;
  EXPECT_FALSE(database.Commit(true));
  EXPECT_EQ(file.writes, writes);
  database.Close();
}

// A revert that fails while reading a changed object back (its record is
// damaged now) keeps whatever it had not done yet queued for the next try.
TEST_F(CArxDatabaseTest, FailedRevertKeepsWhatItHadNotDoneQueued) {
  MemoryFile file;
  MakeStore(file, 5);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  std::vector<Item*> held;
  for (int32_t id : {2, 4}) {
    auto* item = static_cast<Item*>(database.FindObjectByID(id));
    ASSERT_NE(item, nullptr);
    item->number = -id;
    item->SetDirty(kArxChanged);
    // The test holds both items, so the revert must read each one back.
    held.push_back(item);  // held, so that the revert reads it back
  }
  ASSERT_EQ(database.GetLaundrySize(), 2u);
  // The revert's first read fails.
  file.failReadAt = file.reads;
  EXPECT_EQ(ArxCatch([&] { database.Revert(); }), kArxFileFailed);
  // Both entries are still queued for another try.
  EXPECT_EQ(database.GetLaundrySize(), 2u);
  file.failReadAt = -1;
  for (Item* item : held) item->RemoveReference();
  database.Close();
}

TEST_F(CArxDatabaseTest, CopyThatFailsToWriteLeavesTheOriginalAsItWas) {
  MemoryFile file;
  MakeStore(file, 60);
  const std::vector<uint8_t> original = file.bytes;
  bool finished = false;
  // Each round fails one more write of the copy, so every point in the commit is hit until a round
  // runs through; 2000 rounds at most.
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
    // The open database is moved to an empty file and opened there as a new store. Its commit then
    // writes all 60 objects into the copy.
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
    // Whichever write failed, the original file is untouched.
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
  // Some round must have finished its commit.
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
    // The headers differ only in file type and version.
    writer.Header(test.fileType, 0, 0, 0, 1, test.version);
    MemoryFile file;
    file.bytes = writer.Bytes();
    // Truncated to the case's size.
    file.bytes.resize(test.size);
    CArxDatabase database;
    database.SetFile(&file);
    int16_t code = ArxCatch([&] { database.Open(kArxReadAccess, false); });
    // Each case fails with kArxNoHeader, leaves the database closed, and does not make it current.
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
  // When the registry matches the file, reconciling changes nothing and answers false.
  EXPECT_FALSE(database.ReconcileClasses());
  EXPECT_FALSE(database.IsDirty());
  database.Commit();
  database.Close();
  // Even after a commit the bytes stay as they were.
  EXPECT_EQ(file.bytes, before);
}

TEST_F(CArxDatabaseTest, AncestorOwnedIndexInAVersion768FileFailsWithMinus84) {
  testing::StoreFileWriter writer;
  // A header of version 768, the rest of the file padded to 264 bytes.
  writer.Header(kArxDefaultFileType, 0, 0, 0, 1, 768);
  MemoryFile file;
  file.bytes = writer.Bytes();
  file.bytes.resize(264);
  // The last argument makes Item's index one that its subclasses share.
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag, 0, true);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_EQ(database.GetVersion(), 768);
  ASSERT_TRUE(database.AddClass(CArxMetaClass::Find(kPartClass)));
  // Version 768 files cannot take such an index: reconciling throws kArxIndexOwnerInOldFile.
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
    // The data's mark is read after the commit.
    firstMark = blob->GetHandle().GetMark();
    EXPECT_NE(firstMark, 0);
    std::vector<uint8_t> large(4000, 0xCD);
    blob->GetHandle().SetBytes(large.data(), 4000);
    blob->SetDirty(kArxChanged);
    database.Commit();
    // Growing from 16 to 4000 bytes moves the data to another extent.
    EXPECT_NE(blob->GetHandle().GetMark(), firstMark);
    blob->RemoveReference();
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  auto* blob = static_cast<CArxBlob*>(database.FindObjectByID(id));
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(blob->GetHandle().GetSize(), 4000);
  // The last of the 4000 bytes reads back after reopening.
  EXPECT_EQ(blob->GetHandle().GetData()[3999], 0xCD);
  blob->RemoveReference();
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
  // Id 150 is read from the file again and holds 1000 - 149.
  CArxPersist* again = database.FindObjectByID(150);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<Item*>(again)->number, 1000 - 149);
  again->RemoveReference();
}

// Loads the objects with ids first to last and lets go of them again.
void LoadObjects(CArxDatabase& database, int32_t first, int32_t last) {
  // ASSERT_NE returns only from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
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
  // The baseline in use with nothing loaded.
  const int32_t idle = ArxGetMemoryInUse();
  ASSERT_NO_FATAL_FAILURE(LoadObjects(database, 1, 100));
  ASSERT_LT(ArxGetMemoryInUse() - idle, 65536) << "a hundred objects take less than 64 KB";
  // Everything the hundred objects took went, yet less than the 64 KB the request is raised to, so
  // the purge answers false.
  EXPECT_FALSE(database.Purge(100)) << "less than 64 KB went";
  EXPECT_LT(ArxGetMemoryInUse(), idle + 65536);

  // A reservation of 100 bytes over the budget: its purge goes on until
  // half a megabyte went, and stops there.
  ASSERT_NO_FATAL_FAILURE(LoadObjects(database, 1, 12000));
  const int32_t loaded = ArxGetMemoryInUse();
  ASSERT_GT(loaded - idle, 2 * 0x80000);
  const int32_t limit = ArxGetMemoryLimit();
  // With the limit set to exactly what is in use, a 100-byte reservation overshoots and must
  // purge.
  ArxSetMemoryLimit(loaded);
  EXPECT_EQ(ArxCatch([] { ArxReserveMemory(100); }), 0);
  ArxSetMemoryLimit(limit);
  // What went, counting the 100 bytes the reservation charged.
  const int32_t freed = loaded + 100 - ArxGetMemoryInUse();
  EXPECT_GE(freed, 0x80000);
  // At least half a megabyte, and less than 64 KB more than that.
  EXPECT_LT(freed, 0x80000 + 0x10000) << "the purge stopped once half a megabyte went";
}

// Every open database is asked, the newest first, until one frees enough.
TEST_F(CArxDatabaseTest, PurgeAllAsksOlderDatabasesWhenANewerFreesNothing) {
  MemoryFile older, newer;
  MakeStore(older, 2000);
  // The newer store is small: purged first, it cannot free 64 KB alone.
  MakeStore(newer, 10);
  CArxDatabase first;
  OpenStore(first, older, kArxReadAccess, false);
  ASSERT_NO_FATAL_FAILURE(LoadObjects(first, 1, 2000));
  CArxDatabase second;
  OpenStore(second, newer, kArxReadAccess, false);
  int32_t loaded = ArxGetMemoryInUse();
  // The older database, with its 2000 loaded objects, gives the rest.
  EXPECT_TRUE(CArxDatabase::PurgeAll(100));
  EXPECT_GE(loaded - ArxGetMemoryInUse(), 65536);
  first.Close();
  second.Close();
  // With no database open, nothing can be purged.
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
    // A 1-byte reservation at the limit must free changed objects, and mode 2 commits them first
    // so they can go.
    ArxSetMemoryLimit(ArxGetMemoryInUse());
    EXPECT_EQ(ArxCatch([] { ArxReserveMemory(1); }), 0) << "the changed objects went after a commit";
    ArxSetMemoryLimit(limit);
    EXPECT_FALSE(database.IsDirty());
    database.Close();
  }
  // The commit made during the purge wrote id 150's change.
  EXPECT_EQ(StoredNumber(file, 150), -150);
}

TEST_F(CArxDatabaseTest, ReferencesLoadOnDemand) {
  MemoryFile file;
  MakeStore(file, 10);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  CArxObjectRef none;
  EXPECT_EQ(none.GetObject(), nullptr);
  // An empty reference loads nothing and makes no key.
  EXPECT_EQ(none.MakeKey(), nullptr);

  CArxObjectRef reference(4);
  // A reference made from an id alone searches the current database.
  CArxPersist* loaded = reference.GetObject();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetID(), 4);
  EXPECT_EQ(reference.GetObject(), loaded);  // held, not searched again
  uint16_t count = loaded->GetRefCount();
  // Setting the object it already holds leaves the count as it was.
  reference.Set(loaded);
  EXPECT_EQ(loaded->GetRefCount(), count);
  CArxObjectRef copy;
  copy.CopyFrom(reference);
  // The copy holds a reference of its own.
  EXPECT_EQ(loaded->GetRefCount(), count + 1);
  copy.SetID(5);
  // A new id lets go of the held object; the object for id 5 is loaded on demand.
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
  // The database opened last is the current one.
  ASSERT_EQ(CArxDatabase::Current(), &other);
  // A reference made from an object takes that object's database.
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
  // The references let go before the owner's reference is given back.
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
  // After the creator's reference is given back, the reference holds the only one.
  object->RemoveReference();
  ASSERT_EQ(object->GetRefCount(), 1) << "the reference is the only holder";
  reference.Set(object);
  ASSERT_FALSE(gone);
  EXPECT_EQ(reference.GetObject(), object);
  EXPECT_EQ(object->GetRefCount(), 1);
  // Setting null frees the object and clears the id.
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
    // Each object refers to the other, which makes a cycle.
    first->next.SetID(second->GetID());
    second->next.SetID(first->GetID());
    // Marked after the ids are set, so the commit writes both references.
    first->SetDirty(kArxChanged);
    second->SetDirty(kArxChanged);
    database.Commit();
    first->RemoveReference();
    second->RemoveReference();
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  // Loading id 1 loads 2, whose reference loads 1 again, and so on until the depth limit throws
  // kArxFileFailed.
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
    // An item record: its persistent header, then the number 500 + i, then the name as kNameSize
    // bytes with a letter first and zeros after.
    item.Persist(0, 0, 1).Long(500 + i);
    for (int c = 0; c < Item::kNameSize; ++c) item.Byte(c == 0 ? 'a' + i : 0);
    items[i] = writer.Place(item);
  }
  RecordBytes index;
  index.Persist(kNodeRoot, 0, 1).Short(2);
  // Node count 2, then 32 pairs of mark and id, only the first two filled.
  for (int i = 0; i < 32; ++i) index.Long(i < 2 ? items[i] : 0).Long(i < 2 ? i + 1 : 0);
  int32_t indexMark = writer.Place(index);
  RecordBytes subclasses;
  // One subclass, Item, then the other seven slots empty.
  subclasses.Persist(kNodeRoot, 0, 1).Short(1).Long(kItemClass);
  for (int i = 1; i < 8; ++i) subclasses.Long(0);
  int32_t subclassMark = writer.Place(subclasses);
  RecordBytes classes;
  classes.Persist(kNodeRoot, 0, 1).Short(2);
  // Definition 7 is each class's index by id. Class 1 has a root of 0 and points at the subclass
  // node, while Item's root is the index node.
  testing::AppendClassEntry(classes, 1024, 16, false, 1, 1, 0, subclassMark, 0, {{7, 0, 1, kNull}});
  testing::AppendClassEntry(classes, 1024, 16, false, 0, kItemClass, 2, 0, 0,
                            {{7, indexMark, kItemClass, kNull}});
  int32_t classMark = writer.Place(classes, 4408);
  // Type, class root, class count 2, next id 3, version 1024.
  writer.Header(kArxDefaultFileType, 0, classMark, 2, 3, 1024);
  return writer.Bytes();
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
      // The writer gave id n the number 500 + (n - 1).
      EXPECT_EQ(item->number, 499 + id);
      EXPECT_EQ(item->name[0], 'a' + id - 1);
      item->RemoveReference();
    }
    auto* added = new Item();
    added->Set(7, "new");
    database.AddObject(*added);
    // The next id came from the header.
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
  // A second, number index on the items, so that the reader also walks a key index.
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
  // Class 1 has Item below it, and Item has Part.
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
      // The number follows the 6-byte header, and the 32-byte name follows the 4-byte number.
      items[id] = {reader.Long(static_cast<size_t>(mark) + 6),
                   reader.Text(static_cast<size_t>(mark) + 10, 32)};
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
  // Each key is the number stored in that id's record.
  for (const auto& [key, id] : keys) EXPECT_EQ(key, items[id].first) << id;
}

TEST_F(CArxDatabaseTest, QuestionClassKeepsNoKeyIndexInNewerFiles) {
  // Class 24 is the application's question class.
  class Question : public Item {
   public:
    static CArxPersist* Create() { return new Question(); }
    // The class id the store reads for these objects.
    int32_t GetClassID() const override { return 24; }
  };
  new CArxMetaClass(24, 1, "Question", Question::Create);
  // Registers a number index on class 24, like the one on Item.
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
  // The entry keeps both definitions, yet the key index has no root and none is made.
  EXPECT_EQ(node->GetClassEntry(at).indexes[1].rootMark, 0);
  EXPECT_EQ(database.GetIndexRoot(node, at, 1, true), nullptr);
  // Searches by the key still find them, by looking at each.
  CArxLongSelect byNumber(kNumberTag, 73);
  // 73 is the fourth question's number (70 + 3) in a new store, so its id is 4.
  EXPECT_EQ(FoundID(database, 24, &byNumber, false), 4);
}

TEST_F(CArxDatabaseTest, NewIndexDefinitionIsFilledOnReconcile) {
  MemoryFile file;
  MakeStore(file, 30);
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    // The first reconcile fills the new definition; the second finds nothing left to do.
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
  // 991 = 1000 - 9 belongs to id 10.
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, false), 10);
}

TEST_F(CArxDatabaseTest, InheritedIndexHoldsSubclassObjectsAndServesEachClass) {
  MemoryFile file;
  MakeStore(file, 30);  // ids 3, 6, ... 30 are parts
  // The items' number index, taken over by the parts.
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag, 0, true);
  // Entries in a class's second index: -1 when the class is unknown, 0 when the index has no root.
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
  // Id 3 is a part and id 1 an item, both in the one shared index. A part is found as a part, or
  // as an item with subclasses, but not as an item alone.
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
    // A part added after reconciling goes into the owner's index.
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
    // The late part took id 31.
    EXPECT_EQ(FoundID(database, kPartClass, &byNumber, false), 31);
  }
  // The parts keep an index of their own from now on: both are rebuilt.
  CArxMetaClass::Find(kPartClass)->AddIndex(-7, kNumberTag);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    EXPECT_TRUE(database.ReconcileClasses());
    EXPECT_FALSE(database.ReconcileClasses());
    // Items keep 20 entries, and the parts 10 plus the late one.
    EXPECT_EQ(entryCount(database, kItemClass), 20);
    EXPECT_EQ(entryCount(database, kPartClass), 11);
    EXPECT_TRUE(database.Commit());
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  // The same cases hold with separate indexes.
  checkCases(database);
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
    // Adding the late class raises the count to 3.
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
  // The late class shares the index but does not own it, so 0.
  EXPECT_EQ(database.GetShareCount(kLateClass, -7, kNumberTag), 0);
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
  // The walk may go past the limit by at most 64 KB.
  EXPECT_LE(peak, kLimit + 64 * 1024);
}

// ---- The marker (the dirty queue) and the scratch object.

TEST_F(CArxDatabaseTest, MarkerComesWithTheFirstChangeAndGoesWithTheCommit) {
  MemoryFile file;
  MakeStore(file, 10);
  {
    CArxDatabase database;
    OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
    // No marker before the first change.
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
    // The marker goes once the commit wrote everything it held.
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
  // The root's extent is its mark plus its length in the write format.
  const int32_t rootEnd = rootMark + classRoot->GetFileLength(database.GetWriteFormat());
  const int32_t itemMark = item->GetMark();
  const int32_t itemEnd = itemMark + item->GetFileLength(database.GetWriteFormat());
  // True when any logged write overlaps the class root's extent.
  auto touchesRoot = [&] {
    return std::any_of(file.writeLog.begin(), file.writeLog.end(),
                       [&](const std::pair<int32_t, int32_t>& write) {
                         return write.first < rootEnd && write.first + write.second > rootMark;
                       });
  };
  file.writeLog.clear();
  EXPECT_TRUE(database.Commit());
  EXPECT_FALSE(touchesRoot());
  bool wroteItem = false;
  bool wroteHeader = false;
  for (const auto& [offset, count] : file.writeLog) {
    // A write that covers the item's whole record.
    wroteItem = wroteItem || (offset <= itemMark && offset + count >= itemEnd);
    wroteHeader = wroteHeader || offset == 0;
  }
  EXPECT_TRUE(wroteItem);
  EXPECT_TRUE(wroteHeader);
  // Not being queued, it stayed changed.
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
  // After each commit has worked off the laundry, this raises the counter and marks it changed,
  // unless told to forget.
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
    // Zero in memory, without a dirty mark; the commit's callback makes it 1.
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
  // Written as 1 by the same commit.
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

  // A busy marker stops ArxCommitMarker and both commits, and nothing changes.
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
  // A commit given another database's marker answers false and leaves that laundry queued.
  EXPECT_FALSE(other.Commit(false, false, false, marker));
  EXPECT_EQ(database.GetLaundrySize(), 1u);

  // Given its own marker, no longer busy, the commit writes it.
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
  // One entry for each of the 40 changed items.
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
    // The commit writes it and lets it go.
    EXPECT_EQ(database.GetScratchObject(), nullptr);
    database.Close();
  }
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  CArxLongSelect byNumber(kNumberTag, 1000 - 100);
  EXPECT_EQ(FoundID(database, kItemClass, &byNumber, false), 101);
}

// A purge works on each tree in that tree's own context, the unwritten
// scratch tree's included, and hands the caller's context back.
TEST_F(CArxDatabaseTest, PurgeGivesTheCallersTreeContextBack) {
  MemoryFile file;
  MakeStore(file, 120);
  CArxMetaClass::Find(kItemClass)->AddIndex(-7, kNumberTag);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess | kArxWriteAccess, false);
  EXPECT_TRUE(database.ReconcileClasses());
  // Arbitrary but distinct values, so each one can be checked afterwards.
  const ArxTreeContext caller{kItemClass, kPartClass, kNameTag};
  for (bool scratch : {true, false}) {
    SCOPED_TRACE(scratch ? "with a scratch tree" : "after the commit");
    ASSERT_EQ(database.GetScratchObject() != nullptr, scratch);
    // Sets the caller's context for this round's purge.
    ArxTreeScope tree(caller);
    (void)database.Purge(1 << 20);
    EXPECT_EQ(ArxCurrentTree().leafClass, caller.leafClass);
    EXPECT_EQ(ArxCurrentTree().objectClass, caller.objectClass);
    EXPECT_EQ(ArxCurrentTree().keyType, caller.keyType);
    if (scratch) {
      // Writes the scratch tree, so the second round runs without one.
      EXPECT_TRUE(database.Commit());
    }
  }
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
  // The ids an iterator walks, with the index context it chose written to `context` when that is
  // given.
  auto walk = [&](int32_t classID, CArxSelect* select, bool subclasses, bool forward,
                  ArxTreeContext* context) {
    std::vector<int32_t> ids;
    CArxClassIterator iterator(&database, classID, select, subclasses, forward);
    if (context) *context = iterator.GetIndexContext();
    for (CArxPersist* object = iterator.Current(); object; object = iterator.Next())
      ids.push_back(object->GetID());
    return ids;
  };
  // Numbers from 980 up: ids 1 to 21, in number order (descending ids).
  CArxLongSelect fromNumber(kNumberTag, 980);
  // Match or above takes numbers from 980 up, which are ids 1 to 21.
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
    // Each walk goes through the shared index: leaf class -7, objects of Item, number keys.
    EXPECT_EQ(context.leafClass, -7);
    EXPECT_EQ(context.objectClass, kItemClass);
    EXPECT_EQ(context.keyType, kNumberTag);
    std::vector<int32_t> reversed(row.expected.rbegin(), row.expected.rend());
    EXPECT_EQ(walk(row.classID, &fromNumber, row.subclasses, false, nullptr), reversed);
  }
  // An exact key stands on its one object; one of another class gives none.
  CArxLongSelect exact(kNumberTag, 1001 - 9);
  // 992 belongs to id 9, a part, so Item alone finds nothing.
  EXPECT_EQ(walk(kPartClass, &exact, false, true, nullptr), std::vector<int32_t>{9});
  EXPECT_EQ(walk(kItemClass, &exact, false, true, nullptr), std::vector<int32_t>{});
  // A select on another field walks the indexes by id.
  CArxIDSelect byID(4);
  ArxTreeContext context;
  EXPECT_EQ(walk(kItemClass, &byID, true, true, &context), std::vector<int32_t>{4});
  // The index by id has key 7.
  EXPECT_EQ(context.leafClass, 7);
}

// A deferred task that commits the database it runs for.
class NestedCommit : public PendingOperation {
 public:
  NestedCommit(CArxDatabase& database, int& answer, bool& sawBusy)
      : database_(database), answer_(answer), sawBusy_(sawBusy) {}
  bool Run(int32_t*) override {
    // Notes whether the outer commit's marker is busy while this task runs.
    sawBusy_ = database_.GetMarker() && database_.GetMarker()->busy;
    // Records whether the nested commit reports success.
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
    // The nested commit found the marker busy and answered false, while the outer commit still
    // wrote id 3.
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
