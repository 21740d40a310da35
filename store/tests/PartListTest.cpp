// Tests of part lists in the database: record layouts, positional and
// keyed lists, the part iterator, storing with the owner, copying, removal
// and purging.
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

using testing::MemoryFile;

// A list leaf that holds its parts, as an index by id does: a part read
// through the list has the leaf as its parent.
constexpr int32_t kHeldPartsClass = 60;
// Registered in SetUp with ArxIDKeyCallback as its key callback, so a list given this leaf class
// gets leaves that hold their parts, not id-list leaves. The later tests rely on this for the
// part's parent being the leaf, for removal taking a part out of the file, and for copying cloning
// the parts.
class HeldParts : public CArxIDIndex {
 public:
  static CArxPersist* Create() { return new HeldParts(); }
  int32_t GetClassID() const override { return kHeldPartsClass; }
};

class PartListTest : public CArxDatabaseTest {
 protected:
  // Each test gets three classes registered after the base setup: the holding leaf, the part
  // manager as class 10, and leaf class 11 made by ArxMakeIDList. Class 11 is the leaf class the
  // positional helper and the id-list tests name.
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
  // Each row gives the record length and the values read back, for a format built from that
  // version and the three switches a, b and c. In these rows, b on adds the key type (16 to 20
  // bytes), c on adds the part class (12 to 16 bytes), and with both off the record is 12 bytes.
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
    // The stream is 512 long, and the record is written at 256. The mark must advance by exactly
    // the record length for both Write and Read, so a record of the wrong size fails here.
    io.stream.SetLength(512, true);
    list.Init(nullptr, -7, kKeyType, 40);
    io.stream.SetMark(256);
    list.Write(io.stream);
    EXPECT_EQ(io.stream.GetMark(), 256 + row.length);
    // Read back over the same list: what the record lacks is not kept
    // from before either.
    io.stream.SetMark(256);
    // In every row, the count reads as 0 and the leaf class -7 set by Init survives the read. Only
    // the key type and part class fall back to their defaults when the row's switches leave them
    // out.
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
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(parts.GetPartID(i), items[static_cast<size_t>(order[i])]->GetID()) << i;
  // Position 5 lies past the four parts in the leaf. It is refused with kArxBadArgument, and the
  // count stays unchanged.
  EXPECT_EQ(ArxCatch([&] { parts.AddPartAt(*items[0], leaf, 5); }), kArxBadArgument);
  EXPECT_EQ(parts.GetCount(), 4);

  // A keyed list takes no part by position.
  auto* keyed = new CArxPartMgr();
  database.AddObject(*keyed);
  keyed->GetParts().AddPart(*items[0]);
  keyed->GetParts().AddPartAt(*items[1], keyed->GetParts().GetRoot(false), 0);
  EXPECT_EQ(keyed->GetParts().GetCount(), 1);
  // Each item was added to the database here, so the test drops the one reference it took at
  // creation.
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
    // These items are not added to the database. They get marks and ids only because the owner's
    // list is stored.
    items.back()->Set(i, "part");
  }
  ArxTreeContext before = ArxCurrentTree();
  {
    // Building the iterator on a list with no root leaves it in kNoTree and creates no root. The
    // list's part class and leaf class show through the iterator's getters.
    CArxPartIterator iterator(&database, &parts, nullptr);
    EXPECT_EQ(iterator.GetKind(), ArxTag("Iprt"));
    EXPECT_EQ(iterator.GetPartClass(), kItemClass);
    EXPECT_EQ(iterator.GetLeafClass(), 11);
    EXPECT_EQ(iterator.GetState(), CArxIndexIterator::kNoTree) << "no root is made";
    EXPECT_EQ(parts.GetRoot(false), nullptr);

    // With true, the part goes before the current one. The final order [3,0,2,1] holds only if the
    // iterator stays on items[0] through the Add and both later inserts.
    iterator.InsertAt(*items[0], true);  // no root yet: first, and stored
    EXPECT_NE(items[0]->GetMark(), 0);
    ASSERT_TRUE(iterator.HasCurrent());
    EXPECT_EQ(iterator.Current(), items[0]);
    iterator.Add(*items[1]);              // last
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
    // Current starts at the first part, and Next returns null after the last. The walk therefore
    // matches the list order exactly.
    for (CArxPersist* part = iterator.Current(); part; part = iterator.Next()) walked.push_back(part);
    EXPECT_EQ(walked, (std::vector<CArxPersist*>{items[3], items[0], items[2], items[1]}));
    // A list that has a root takes nothing from an iterator standing nowhere.
    EXPECT_FALSE(iterator.HasCurrent());
    CArxIndex* root = parts.GetRoot(false);
    // SetNode(nullptr, 0) leaves the iterator standing nowhere. On a list that already has a root,
    // both Add and InsertAt then do nothing, and the root is left in place.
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
    // The loose manager's list is keyed, so InsertAt adds nothing. Add puts the part into a new
    // root, but the part gets no mark because the owner is not stored.
    CArxPartIterator iterator(&database, &loose->GetParts(), nullptr);
    iterator.InsertAt(*items[4], true);
    EXPECT_EQ(loose->GetParts().GetCount(), 0);
    iterator.Add(*items[4]);
    EXPECT_EQ(loose->GetParts().GetCount(), 1);
    EXPECT_EQ(items[4]->GetMark(), 0);
    EXPECT_EQ(iterator.GetNode(), loose->GetParts().GetRoot(false)) << "started over on the new root";
  }
  loose->RemoveReference();
  // The loose list holds items[4], and the positional list holds the other four. The test drops
  // its own creation references.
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
  // Seventy parts make an inner root over three leaves, so the walk and the removals cross leaf
  // boundaries.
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
        // RemoveCurrent leaves the iterator on the following part, so Next is called only after a
        // part that stays. This loop removes indexes 0, 2, 4 and so on.
        iterator.RemoveCurrent();
      } else {
        iterator.Next();
      }
    }
  }
  ASSERT_EQ(parts.GetCount(), 35);
  // After the walk, part i is the original part 2i+1. For example, position 0 holds ids[1] and
  // position 34 holds ids[69].
  for (int32_t i = 0; i < 35; ++i) EXPECT_EQ(parts.GetPartID(i), ids[static_cast<size_t>(2 * i + 1)]) << i;
  // No leaf seen in these tests holds 40 entries, so position 40 of the first leaf is refused with
  // kArxBadArgument.
  EXPECT_EQ(ArxCatch([&] { parts.RemovePart(parts.GetRoot(false)->FirstLeaf(), 40, nullptr); }),
            kArxBadArgument);
  {
    // MakeIterator returns an iterator already on the first part, and the caller owns it. Removing
    // until nothing is current empties the list, which then drops its root and clears its root
    // mark.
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
    // Without Init the list is keyed and does not take duplicates. Adding part 3 twice therefore
    // still leaves 40 entries.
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
  // After reopening, the ids come back in the order the parts were added. Each part's number
  // equals its position.
  for (int32_t i = 0; i < 40; ++i) {
    auto* part = static_cast<Item*>(database.FindObjectByID(parts.GetPartID(i)));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->number, i);
    part->RemoveReference();
  }
  {
    // An id-list entry answers its part through the database.
    ArxTreeContext saved = ArxCurrentTree();
    // GetEntry on a leaf reads its classes from the global tree context, so the context is set to
    // leaf class 11 and part class 1 only around that call. Part class 1 is the one that, per the
    // first test's comment, finds objects of any class. The context is then restored so later code
    // sees what it had.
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
  // With duplicates on, the same part is added twice. Both positions then answer the same id.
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
    // The new root's mark and the count of 33 reach the file only if the owner is written again.
    // The read-only session below would see a count of 32 or an old root otherwise.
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
    // Init runs before the owner is stored, so the tree is built in memory and its root mark stays
    // 0. The items themselves are added to the database, so they have ids at once.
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
    // The field tagged "part" hands back a pointer to the owner's own list, not a copy of it.
    EXPECT_TRUE(owner->GetField(ArxTag("part"), ArxTag("part"), &field));
    EXPECT_EQ(field, &owner->GetParts());
    // Storing the owner stores the tree it built, which gives the list a nonzero root mark.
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
  // With the holding leaf class, each part belongs to the leaf. After the commit, the part's
  // parent is the root leaf, and the part has a file mark.
  owner->GetParts().Init(owner, kHeldPartsClass, kArxTagNull, kItemClass, false, true);
  std::vector<int32_t> ids = AddItems(owner->GetParts(), 3);
  EXPECT_TRUE(database.Commit());
  CArxPersist* part = database.FindObjectByID(ids[1]);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->GetParent(), owner->GetParts().GetRoot(false));
  ASSERT_NE(part->GetMark(), 0);
  // RemoveObject on a held part clears its mark as well as taking it out of the list. This differs
  // from id-list leaves, whose parts stay in the file.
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

    // The owner is removed from the database and then from the file. The inner root and its leaves
    // all lose their marks along with the list's root mark.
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
  // Removed before the commit, the owner is absent when the file is reopened.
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
    // The extra reference keeps the root alive after DropRoot, so its mark can be checked before
    // the reference is given back.
    root->AddReference();  // to see it leave the file
    parts.DropRoot();
    EXPECT_EQ(parts.GetCount(), 0);
    EXPECT_EQ(parts.GetRootMark(), 0);
    EXPECT_EQ(root->GetMark(), 0);
    root->RemoveReference();
    EXPECT_EQ(parts.GetRoot(false), nullptr);
    // DropRoot on a list with no root does nothing, and the count stays 0.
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
  // The empty list and the null root were committed, so they persist across reopening.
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
  // The part added here is discarded by CopyFrom, which replaces the copy's contents and takes the
  // source's part class as well.
  copy->GetParts().AddPart(*extra);  // dropped by the copy
  copy->GetParts().CopyFrom(source->GetParts());
  EXPECT_EQ(copy->GetParts().GetPartClass(), kItemClass);
  ASSERT_EQ(copy->GetParts().GetCount(), 30);
  std::vector<int32_t> copied;
  for (int32_t i = 0; i < 30; ++i) copied.push_back(copy->GetParts().GetPartID(i));
  // The copy's order is not compared here, only which ids it holds.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, ids);
  EXPECT_EQ(source->GetParts().GetCount(), 30) << "a stored list keeps its parts";
  // The copy gets a tree of its own, with its own root mark. It lists the same stored parts while
  // the source keeps all 30.
  EXPECT_NE(copy->GetParts().GetRootMark(), source->GetParts().GetRootMark());

  // A tree in memory only changes hands.
  auto* loose = new CArxPartMgr();
  // This owner is never stored, so its tree and parts exist in memory only.
  loose->GetParts().Init(loose, 11, kArxTagNull, kItemClass, false, true);  // parts without ids yet
  AddItems(loose->GetParts(), 3);
  CArxIndex* looseRoot = loose->GetParts().GetRoot(false);
  auto* taker = new CArxPartMgr();
  database.AddObject(*taker);
  // CopyFrom moves an unstored tree. The taker gets the very same root object, and the loose list
  // is left empty with no root. The taker is stored, so the moved tree gets a root mark.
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
  // CopyFrom on the manager copies its part list along with it. The result has 30 parts although
  // this manager is never stored.
  whole->CopyFrom(*source);
  EXPECT_EQ(whole->GetParts().GetCount(), 30);

  // Every object created in this test gives back its one creation reference, including the
  // unstored ones.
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
    // The source's leaves hold their parts, so the copy cannot share them. It gets three new
    // parts, while the source keeps its three.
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
  // Six Item objects are in the file: the three originals and three clones.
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
  // The tree is stored and committed, so Purge drops it from memory and returns true. With nothing
  // loaded, CanPurge then reports true.
  EXPECT_TRUE(parts.Purge(nullptr));
  EXPECT_TRUE(parts.CanPurge(nullptr)) << "nothing loaded is nothing to keep";
  // The tree is read again from its mark.
  ASSERT_EQ(parts.GetCount(), 70);
  for (int32_t i = 0; i < 70; ++i) EXPECT_EQ(parts.GetPartID(i), ids[static_cast<size_t>(i)]) << i;

  auto* loose = new CArxPartMgr();
  auto* item = new Item();
  loose->GetParts().AddPart(*item);
  item->RemoveReference();
  // The loose owner's tree exists only in memory, so Purge refuses and returns false. CanPurge
  // also answers false, and the root and its one part stay.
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
  // The select matches only ids[3]. Reset applies it, so the walk yields that part once, and Next
  // then returns null.
  CArxIDSelect select(ids[3]);
  ArxTreeContext before = ArxCurrentTree();
  iterator->SetSelect(&select);
  EXPECT_EQ(iterator->GetSelect(), &select);
  iterator->Reset();
  ASSERT_TRUE(iterator->HasCurrent());
  EXPECT_EQ(iterator->Current()->GetID(), ids[3]);
  EXPECT_EQ(iterator->Next(), nullptr);
  // Clearing the select restores the tree context that the iterator had changed.
  iterator->SetSelect(nullptr);
  EXPECT_EQ(ArxCurrentTree().leafClass, before.leafClass) << "the tree context is given back";

  // Only the list's own root can be replaced; a new root of a stored list
  // is stored with it.
  CArxIndex* oldRoot = parts.GetRoot(false);
  auto* fresh = static_cast<CArxIndex*>(ArxMakeIDList());
  // ReplaceChild succeeds only when its first argument is the list's current root. With fresh not
  // yet the root, the call returns false and leaves the root as it was.
  EXPECT_FALSE(iterator->ReplaceChild(fresh, nullptr));
  EXPECT_EQ(parts.GetRoot(false), oldRoot);
  // The list's hold on the old root passes to the caller.
  EXPECT_TRUE(iterator->ReplaceChild(oldRoot, fresh));
  EXPECT_EQ(parts.GetRoot(false), fresh);
  // The list is stored, so the replacement root is stored at once, and the list's root mark
  // follows it.
  EXPECT_NE(fresh->GetMark(), 0);
  EXPECT_EQ(parts.GetRootMark(), fresh->GetMark());
  // Without a new root the list forgets its root.
  EXPECT_TRUE(iterator->ReplaceChild(fresh, nullptr));
  EXPECT_EQ(parts.GetRoot(false), nullptr);
  EXPECT_EQ(parts.GetRootMark(), 0);
  // The iterator is released first. The caller then takes both roots out of the file and drops its
  // references, since the list no longer holds either one.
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

}  // namespace
}  // namespace npoveq::store
