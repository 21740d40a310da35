// Tests of the store environment, format descriptors and the metaclass
// registry.
#include "store/CArxEnvironment.h"

#include <gtest/gtest.h>

#include "store/ArxMemory.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
namespace {

class CArxEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetMemoryBudget(); }
  void TearDown() override { testing::ResetMemoryBudget(); }
  CArxEnvironment environment;
};

TEST_F(CArxEnvironmentTest, DescriptorsOfTheFourVersions) {
  struct Row {
    int32_t version;
    bool a, b, c;
    int32_t slots;
  };
  for (Row row : {Row{512, true, false, false, 4}, Row{768, true, false, false, 4},
                  Row{769, true, false, true, 4}, Row{1024, true, true, true, 6}}) {
    SCOPED_TRACE(row.version);
    const CArxFormat* format = environment.GetFormat(nullptr, false, row.version, 0x4F560003);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->GetVersion(), row.version);
    EXPECT_EQ(format->GetFileType(), 0x4F560003);
    EXPECT_TRUE(format->HasVersionLong());
    EXPECT_EQ(format->GetPartListSwitch(0), row.a);
    EXPECT_EQ(format->GetPartListSwitch(1), row.b);
    EXPECT_EQ(format->GetPartListSwitch(2), row.c);
    EXPECT_EQ(format->GetEntriesPerNode(), 16);
    EXPECT_EQ(format->GetIndexSlots(), row.slots);
    // Made once: a later request with another file type gets the same one.
    EXPECT_EQ(environment.GetFormat(nullptr, true, row.version, 0x4F56000B), format);
  }
}

TEST_F(CArxEnvironmentTest, UnknownVersionsHaveNoDescriptor) {
  for (int32_t version : {0, 511, 770, 1023, 1025, 0x03010000, -1}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(environment.GetFormat(nullptr, false, version, kArxDefaultFileType), nullptr);
  }
  EXPECT_EQ(environment.GetFileType(nullptr), 0x4F56000B);
  EXPECT_EQ(CArxEnvironment::Current(), &environment);
}

TEST(CArxFormatTest, CompareAndIsSame) {
  struct Row {
    int32_t type1, version1, type2, version2;
    int16_t compare, same;
  };
  const Row rows[] = {
      {0x4F56000B, 769, 0x4F56000B, 1024, 1, 0},  // the other is newer
      {0x4F56000B, 1024, 0x4F56000B, 769, 6, 0},  // the other is older
      {0x4F56000B, 1024, 0x4F56000B, 1024, 2, 2},
      {0x4F560005, 1024, 0x4F56000B, 1024, 1, 0},
      {0x4F56000B, 769, 0x4F560005, 1024, 6, 0},  // a lower type is tested first
      // Versions and types compare unsigned: a "negative" one is the highest.
      {0x4F56000B, 1024, static_cast<int32_t>(0x8F560000), 1024, 1, 0},
      {0x4F56000B, static_cast<int32_t>(0x80000000), 0x4F56000B, 1024, 6, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.version1 << " vs " << row.version2);
    CArxFormat mine(row.type1, row.version1, 1, 1, 1, 1, 16, 6);
    CArxFormat other(row.type2, row.version2, 1, 1, 1, 1, 16, 6);
    EXPECT_EQ(mine.Compare(other), row.compare);
    EXPECT_EQ(mine.IsSame(other), row.same);
  }
}

TEST_F(CArxEnvironmentTest, StoreClassesAreRegisteredWithoutParents) {
  struct Row {
    int32_t id;
    const char* name;
    int16_t definitions;
  };
  for (Row row : {Row{1, "CArxPersist", 1}, Row{3, "CArxClass", 0}, Row{4, "CArxSubclass", 0},
                  Row{5, "CArxFreeList", 0}, Row{6, "CArxInode", 0}, Row{7, "CArxIDIndex", 0},
                  Row{-7, "CArxLongIndex", 0}, Row{-6, "CArxStringIndex", 0}, Row{-2, "CArxLaundry", 0}}) {
    SCOPED_TRACE(row.name);
    CArxMetaClass* meta = CArxMetaClass::Find(row.id);
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->GetName(), row.name);
    EXPECT_EQ(meta->GetParentCount(), 0);
    EXPECT_EQ(meta->GetParentID(0), 0);
    EXPECT_EQ(meta->GetIndexDefCount(), row.definitions);
  }
  // Class 1 starts with the definition by object id.
  const CArxIndexDef& byID = CArxMetaClass::Find(1)->GetIndexDef(0);
  EXPECT_EQ(byID.keyID, 7);
  EXPECT_EQ(byID.owner, 1);
  EXPECT_EQ(byID.keyType, kArxTagNull);
  EXPECT_EQ(byID.useCount, 1);
  // The blob, part manager and ID list come with the application.
  for (int32_t id : {0, 2, 10, 11, -36, 101}) EXPECT_EQ(CArxMetaClass::Find(id), nullptr) << id;
  // Registering again changes nothing.
  CArxMetaClass* persist = CArxMetaClass::Find(1);
  ArxRegisterStoreClasses();
  EXPECT_EQ(CArxMetaClass::Find(1), persist);
}

TEST_F(CArxEnvironmentTest, EndingTheEnvironmentEmptiesTheRegistry) {
  {
    CArxEnvironment second;
    EXPECT_EQ(CArxEnvironment::Current(), &second);
  }
  EXPECT_EQ(CArxMetaClass::Find(1), nullptr);
  EXPECT_EQ(CArxEnvironment::Current(), nullptr);
  // A new environment registers them again.
  CArxEnvironment third;
  EXPECT_NE(CArxMetaClass::Find(1), nullptr);
}

// Counts destructions, to see that a replaced metaclass is destroyed.
int gDestroyed = 0;
class CountedMeta : public CArxMetaClass {
 public:
  using CArxMetaClass::CArxMetaClass;
  ~CountedMeta() override { ++gDestroyed; }
};

TEST_F(CArxEnvironmentTest, ReplacingAMetaclassDestroysTheOldOne) {
  gDestroyed = 0;
  auto* first = new CountedMeta(40, 1, "First", nullptr);
  EXPECT_EQ(CArxMetaClass::Find(40), first);
  auto* second = new CountedMeta(40, 1, "Second", nullptr);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(CArxMetaClass::Find(40), second);
  EXPECT_STREQ(CArxMetaClass::Find(40)->GetName(), "Second");
  delete second;
  EXPECT_EQ(CArxMetaClass::Find(40), nullptr);

  // Ids outside the registry stay with their maker.
  CountedMeta outside(101, 0, "Outside", nullptr);
  EXPECT_EQ(CArxMetaClass::Find(101), nullptr);
}

TEST_F(CArxEnvironmentTest, KindsParentsAndInheritedKeyFactory) {
  auto key = [](int32_t, void*, intptr_t, intptr_t) -> intptr_t { return 7; };
  new CArxMetaClass(20, 1, "Base", nullptr, key);
  new CArxMetaClass(21, 20, "Middle", nullptr);
  auto* leaf = new CArxMetaClass(22, 21, "Leaf", nullptr);
  EXPECT_TRUE(leaf->IsKindOf(22));
  EXPECT_TRUE(leaf->IsKindOf(20));
  EXPECT_TRUE(leaf->IsKindOf(1));
  EXPECT_FALSE(leaf->IsKindOf(3));
  EXPECT_EQ(leaf->GetParentID(0), 21);
  EXPECT_EQ(leaf->GetParentID(1), 0);
  EXPECT_EQ(leaf->GetParent(0), CArxMetaClass::Find(21));
  EXPECT_EQ(leaf->GetKeyFactory(), CArxMetaClass::Find(20)->GetKeyFactory());
  // A registration loop never hangs the walk.
  new CArxMetaClass(30, 31, "LoopA", nullptr);
  auto* loop = new CArxMetaClass(31, 30, "LoopB", nullptr);
  EXPECT_FALSE(loop->IsKindOf(1));
  EXPECT_EQ(loop->GetKeyFactory(), nullptr);
}

TEST_F(CArxEnvironmentTest, AddIndexPropagatesToEveryDescendantWithUseCounts) {
  const int32_t kLongType = ArxTag("long");
  auto* base = new CArxMetaClass(20, 1, "Base", nullptr);
  auto* child = new CArxMetaClass(21, 20, "Child", nullptr);
  auto* grandchild = new CArxMetaClass(22, 21, "Grandchild", nullptr);
  auto* other = new CArxMetaClass(23, 1, "Other", nullptr);

  base->AddIndex(-7, kLongType, 0, true);
  ASSERT_EQ(base->FindIndexDef(-7, kLongType), 1);
  for (CArxMetaClass* meta : {child, grandchild}) {
    SCOPED_TRACE(meta->GetName());
    int16_t n = meta->FindIndexDef(-7, kLongType);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(meta->GetIndexDef(n).owner, 20);
  }
  EXPECT_EQ(other->FindIndexDef(-7, kLongType), -1);
  // The owner counts itself and both descendants.
  EXPECT_EQ(base->GetIndexDef(1).useCount, 3);

  int32_t ids[16];
  ASSERT_EQ(grandchild->GetKeyIDs(ids), 2);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], -7);

  // The grandchild takes the index over: it gives its use back to the base.
  grandchild->AddIndex(-7, kLongType, 0, false);
  EXPECT_EQ(grandchild->GetIndexDef(1).owner, 22);
  EXPECT_EQ(grandchild->GetIndexDef(1).useCount, 1);
  EXPECT_EQ(base->GetIndexDef(1).useCount, 2);
  // Setting it again on its owner starts its count afresh at 1.
  base->AddIndex(-7, kLongType, 0, false);
  EXPECT_EQ(base->GetIndexDef(1).useCount, 1);
}

TEST_F(CArxEnvironmentTest, LastUseGivenBackRemovesTheOwnersDefinition) {
  const int32_t kText = ArxTag("text");
  auto* base = new CArxMetaClass(20, 1, "Base", nullptr);
  auto* child = new CArxMetaClass(21, 20, "Child", nullptr);
  base->AddIndex(-6, kText);
  child->AddIndex(-6, kText, 20);
  EXPECT_EQ(child->GetIndexDef(1).owner, 20);
  EXPECT_EQ(base->GetIndexDef(1).useCount, 2);
  // Setting its own definition again puts the owner's count back to 1.
  base->AddIndex(-6, kText);
  EXPECT_EQ(base->GetIndexDef(1).useCount, 1);
  // The child takes the index over and gives its use back: the base's count
  // reaches 0 and its definition goes; later definitions move down.
  base->AddIndex(-7, ArxTag("long"));
  child->AddIndex(-6, kText);
  EXPECT_EQ(base->FindIndexDef(-6, kText), -1);
  EXPECT_EQ(base->GetIndexDefCount(), 2);
  EXPECT_EQ(base->GetIndexDef(1).keyID, -7);
  EXPECT_EQ(child->GetIndexDef(1).owner, 21);
  EXPECT_EQ(child->GetIndexDef(1).useCount, 1);
}

}  // namespace
}  // namespace npoveq::store
