// Tests of the long and string indexes in the database: finding through
// them, the planning of AND selects, key order and limits, node records,
// and compacting commits that move the records the indexes lead to.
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

// An AND select of the terms, leading count and reorder flag as given.
std::unique_ptr<CArxAndSelect> AllOf(std::vector<std::unique_ptr<CArxSelect>> terms, int16_t leading,
                                     bool reorder) {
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
    int32_t firstTag;  // of the planned select
    int16_t leading;   // after planning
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

// The string index's key callback, except that rating a select fails.
intptr_t FailingStringRating(int32_t request, void* subject, intptr_t first, intptr_t second) {
  if (request == ArxTag("ncsp")) ArxFail(kArxBadArgument);
  return ArxStringKeyCallback(request, subject, first, second);
}

// Planning tries the terms in their own order first and moves them only in
// a second pass: a rating that fails in either pass leaves the AND select's
// reorder flag as the caller set it.
TEST_F(KeyIndexTest, FailedRatingLeavesTheReorderFlagAsTheCallerSetIt) {
  MemoryFile file;
  MakeStore(file, 10);
  CArxDatabase database;
  OpenStore(database, file, kArxReadAccess, false);
  new CArxMetaClass(kArxStringIndexClass, 0, "CArxStringIndex", CArxStringIndex::Create, FailingStringRating);
  for (bool reorder : {true, false}) {
    SCOPED_TRACE(reorder ? "reorder allowed" : "terms stay");
    std::vector<std::unique_ptr<CArxSelect>> terms;
    terms.push_back(std::make_unique<CArxStringSelect>(kNameTag, "item3"));
    terms.push_back(std::make_unique<CArxLongSelect>(kNumberTag, 997));
    std::unique_ptr<CArxAndSelect> select = AllOf(std::move(terms), 2, reorder);
    int16_t code = ArxCatch([&] { (void)database.FindObject(kItemClass, select.get(), false); });
    EXPECT_EQ(code, kArxBadArgument);
    EXPECT_EQ((select->GetFlags() & CArxSelect::kReorder) != 0, reorder);
  }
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
      {"every item, then every part", kItemClass, true, nullptr, 100, {1,  2,  4,  5,  7,  8,  10, 11,
                                                                       13, 14, 16, 17, 19, 20, 22, 23,
                                                                       25, 26, 28, 29, 31, 32, 34, 35,
                                                                       37, 38, 40, 3,  6,  9,  12, 15,
                                                                       18, 21, 24, 27, 30, 33, 36, 39}},
      {"a nonzero answer ends it", kItemClass, true, nullptr, 3, {1, 2, 4}},
      // Through the number index: the items numbered 990 and above.
      {"by key",
       kItemClass,
       false,
       std::make_unique<CArxLongSelect>(kNumberTag, 990, 6),
       100,
       {1, 2, 4, 5, 7, 8, 10, 11}},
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

}  // namespace
}  // namespace npoveq::store
