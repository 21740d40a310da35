// Tests of stored blobs in the database: data loaded on demand, kept
// readable when the blob leaves the file, reverted, copied and purged.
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
  for (const Case& row :
       {Case{"same size keeps the extent", kSize}, Case{"new size moves", 2 * kSize}, Case{"emptied", 0}}) {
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

}  // namespace
}  // namespace npoveq::store
