// Tests of the purgeable data handle: extents, loading, the budget, purging
// and writing with the owner's record.
#include "store/CArxHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

using testing::FakeDatabase;
using testing::FakeObject;

class CArxHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetMemoryBudget();
    owner.space = &database;
    owner.mark = 256;
  }
  void TearDown() override { testing::ResetMemoryBudget(); }

  std::string Bytes(CArxHandle& handle) {
    const uint8_t* data = handle.GetData();
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(handle.GetSize()))
                : "";
  }

  FakeDatabase database;
  FakeObject owner;
};

TEST_F(CArxHandleTest, StoredOwnerGetsAnExtentOfTheNewSize) {
  CArxHandle handle(&owner);
  handle.SetBytes("hello", 5);
  EXPECT_EQ(handle.GetMark(), 256);
  EXPECT_EQ(database.end, 264) << "5 bytes take an extent of 8";
  EXPECT_TRUE(handle.IsDirty());
  EXPECT_GT(owner.changes, 0);
  EXPECT_EQ(ArxGetMemoryInUse(), 5);

  // The same size keeps the extent and rewrites in place.
  handle.SetBytes("HELLO", 5);
  EXPECT_EQ(handle.GetMark(), 256);
  EXPECT_TRUE(database.freed.empty());

  // A different size frees the old extent and takes a new one.
  handle.SetBytes("hello world", 11);
  ASSERT_EQ(database.freed.size(), 1u);
  EXPECT_EQ(database.freed[0], (std::pair<int32_t, int32_t>{256, 5}));
  EXPECT_EQ(handle.GetMark(), 264);
  EXPECT_EQ(database.end, 280);
  EXPECT_EQ(ArxGetMemoryInUse(), 11);
  EXPECT_FALSE(handle.IsBusy());
}

TEST_F(CArxHandleTest, WriteStoresMarkSizeAndDirtyData) {
  CArxHandle handle(&owner);
  handle.SetBytes("abcdef", 6);
  CArxStream& stream = *database.GetMainStream();
  stream.SetMark(512);
  database.io.stream.SetLength(520, true);
  handle.Write(stream);
  EXPECT_FALSE(handle.IsDirty());
  EXPECT_EQ(stream.GetMark(), 520) << "the data went to its own mark";
  stream.Flush();
  const auto& file = database.io.file.bytes;
  EXPECT_EQ(std::string(file.begin() + 512, file.begin() + 520), std::string("\0\0\x01\0\0\0\0\x06", 8));
  EXPECT_EQ(std::string(file.begin() + 256, file.begin() + 262), "abcdef");
}

// While busy (being written or replaced) a handle writes its mark and size
// but leaves its data for the write that follows.
TEST_F(CArxHandleTest, ABusyHandleWritesItsRecordButNotItsData) {
  CArxHandle handle(&owner);
  handle.SetBytes("abcdef", 6);
  CArxStream& stream = *database.GetMainStream();
  database.io.stream.SetLength(520, true);
  handle.SetBusy(true);
  stream.SetMark(512);
  handle.Write(stream);
  stream.Flush();
  EXPECT_TRUE(handle.IsDirty());
  const auto& file = database.io.file.bytes;
  EXPECT_EQ(std::string(file.begin() + 512, file.begin() + 520), std::string("\0\0\x01\0\0\0\0\x06", 8));
  EXPECT_EQ(std::string(file.begin() + 256, file.begin() + 262), std::string(6, '\0'));
  handle.SetBusy(false);
  stream.SetMark(512);
  handle.Write(stream);
  stream.Flush();
  EXPECT_FALSE(handle.IsDirty());
  EXPECT_EQ(std::string(file.begin() + 256, file.begin() + 262), "abcdef");
}

CArxHandle* gPurgedHandle = nullptr;
int32_t gAmountAfterPurge = -1;

// A reservation's purge pass that asks the one handle to give its data back.
bool PurgeTheHandle(int32_t request) {
  int32_t amount = request;
  gPurgedHandle->PurgeData(amount);
  if (gAmountAfterPurge < 0) gAmountAfterPurge = amount;
  return amount == 0;
}

// A purge counts as satisfied once the memory in use fell by the amount
// since the reservation began.
TEST_F(CArxHandleTest, PurgeIsSatisfiedOnceTheAmountWentSinceTheReservation) {
  struct Case {
    int32_t reservation;
    int32_t amountAfter;
  };
  for (const Case& c : {Case{4, 0}, Case{100, 100}}) {
    SCOPED_TRACE(c.reservation);
    CArxHandle handle(&owner);
    handle.SetBytes("12345678", 8);
    CArxStream& stream = *database.GetMainStream();
    database.io.stream.SetLength(600, true);
    stream.SetMark(512);
    handle.Write(stream);
    stream.Flush();
    ASSERT_EQ(ArxGetMemoryInUse(), 8);
    gPurgedHandle = &handle;
    gAmountAfterPurge = -1;
    ArxSetPurgeAllProc(PurgeTheHandle);
    ArxSetMemoryLimit(8);
    (void)ArxCatch([&] { ArxReserveMemory(c.reservation); });
    ArxSetPurgeAllProc(nullptr);
    ArxSetMemoryLimit(kArxDefaultMemoryLimit);
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_EQ(gAmountAfterPurge, c.amountAfter);
    gPurgedHandle = nullptr;
    ArxReleaseMemory(ArxGetMemoryInUse());
  }
}

TEST_F(CArxHandleTest, ForgetThenReadAgainLoadsFromTheMark) {
  CArxHandle handle(&owner);
  handle.SetBytes("persist", 7);
  CArxStream& stream = *database.GetMainStream();
  database.io.stream.SetLength(600, true);
  stream.SetMark(512);
  handle.Write(stream);
  stream.Flush();

  handle.Forget();
  EXPECT_FALSE(handle.IsLoaded());
  EXPECT_EQ(handle.GetSize(), 0);
  EXPECT_EQ(ArxGetMemoryInUse(), 0);

  stream.SetMark(512);
  handle.Read(stream);
  EXPECT_EQ(handle.GetSize(), 7);
  EXPECT_FALSE(handle.IsLoaded()) << "the data stays in the file until asked for";
  EXPECT_EQ(Bytes(handle), "persist");
  EXPECT_EQ(ArxGetMemoryInUse(), 7);
  EXPECT_FALSE(owner.busy) << "the owner's busy state is restored";
}

TEST_F(CArxHandleTest, PurgeDropsOnlyCleanDataThatCanBeReadAgain) {
  CArxHandle handle(&owner);
  handle.SetBytes("12345678", 8);
  int32_t amount = 100;
  EXPECT_FALSE(handle.PurgeData(amount)) << "dirty data stays";
  CArxStream& stream = *database.GetMainStream();
  stream.SetMark(400);
  handle.Write(stream);
  stream.Flush();
  handle.SetBusy(true);
  EXPECT_FALSE(handle.PurgeData(amount)) << "busy data stays";
  handle.SetBusy(false);
  EXPECT_TRUE(handle.PurgeData(amount));
  EXPECT_EQ(ArxGetMemoryInUse(), 0);
  EXPECT_EQ(Bytes(handle), "12345678");

  // Clean data without an extent would be lost: it is kept.
  CArxHandle unowned;
  unowned.SetBytes("x", 1);
  unowned.SetDirty(false);
  EXPECT_FALSE(unowned.PurgeData(amount));
}

// Room reserved behind the data is the handle's own: the size, the bytes
// written and the budget's charge are the data's, and any new block (set,
// loaded again) is exactly its size.
TEST_F(CArxHandleTest, ReservedRoomIsNeverPartOfTheData) {
  CArxHandle handle(&owner);
  EXPECT_FALSE(handle.ReserveData(64)) << "no data to make room behind";
  handle.SetBytes("abcd", 4);
  EXPECT_EQ(handle.GetCapacity(), 4);
  ASSERT_TRUE(handle.ReserveData(64));
  EXPECT_EQ(handle.GetCapacity(), 64);
  EXPECT_EQ(handle.GetSize(), 4);
  EXPECT_EQ(Bytes(handle), "abcd");
  EXPECT_EQ(ArxGetMemoryInUse(), 4);
  EXPECT_TRUE(handle.ReserveData(16)) << "enough room already";
  EXPECT_EQ(handle.GetCapacity(), 64);

  // Resized within its room, in a store: as SetData of a new size, a new
  // extent of exactly that size, the charge of the new size.
  std::memcpy(handle.GetData() + 4, "efgh", 4);
  handle.ResizeData(8);
  EXPECT_EQ(Bytes(handle), "abcdefgh");
  EXPECT_EQ(handle.GetCapacity(), 64);
  ASSERT_EQ(database.freed.size(), 1u);
  EXPECT_EQ(database.freed[0], (std::pair<int32_t, int32_t>{256, 4}));
  EXPECT_EQ(handle.GetMark(), 264);
  EXPECT_EQ(ArxGetMemoryInUse(), 8);

  // Only the data's bytes are written, at its mark.
  CArxStream& stream = *database.GetMainStream();
  database.io.stream.SetLength(600, true);
  stream.SetMark(512);
  handle.Write(stream);
  stream.Flush();
  const auto& file = database.io.file.bytes;
  EXPECT_EQ(std::string(file.begin() + 512, file.begin() + 520), std::string("\0\0\x01\x08\0\0\0\x08", 8));
  EXPECT_EQ(std::string(file.begin() + 264, file.begin() + 272), "abcdefgh");

  // Purged and loaded again: an exact block.
  int32_t amount = 100;
  EXPECT_TRUE(handle.PurgeData(amount));
  EXPECT_EQ(handle.GetCapacity(), 0);
  EXPECT_EQ(Bytes(handle), "abcdefgh");
  EXPECT_EQ(handle.GetCapacity(), 8);

  // Another block replaces the room too.
  ASSERT_TRUE(handle.ReserveData(32));
  handle.SetBytes("xy", 2);
  EXPECT_EQ(handle.GetCapacity(), 2);
}

// Outside a store a resize has no extent to take, but still forgets the one
// it had (its owner left the store) and marks the data and its owner dirty,
// as setting data does.
TEST_F(CArxHandleTest, ResizeOutsideAStoreActsAsSettingData) {
  CArxHandle handle(&owner);
  handle.SetBytes("abcd", 4);
  ASSERT_NE(handle.GetMark(), 0);
  handle.SetDirty(false);
  owner.space = nullptr;
  int changes = owner.changes;
  ASSERT_TRUE(handle.ReserveData(8));
  handle.ResizeData(4);
  EXPECT_NE(handle.GetMark(), 0) << "the same size keeps the extent";
  EXPECT_TRUE(handle.IsDirty());
  handle.ResizeData(6);
  EXPECT_EQ(handle.GetMark(), 0);
  EXPECT_EQ(handle.GetSize(), 6);
  EXPECT_TRUE(handle.IsDirty());
  EXPECT_GT(owner.changes, changes);
  EXPECT_TRUE(database.freed.empty()) << "no store to give the extent back to";
}

TEST_F(CArxHandleTest, CopyFromEmptyEmpties) {
  CArxHandle full(&owner);
  full.SetBytes("data", 4);
  CArxHandle empty;
  full.CopyFrom(empty);
  EXPECT_EQ(full.GetSize(), 0);
  EXPECT_FALSE(full.IsLoaded());
  EXPECT_EQ(ArxGetMemoryInUse(), 0);

  CArxHandle source;
  source.SetBytes("abcd", 4);
  CArxHandle same;
  same.SetBytes("wxyz", 4);
  same.SetDirty(false);
  same.CopyFrom(source);
  EXPECT_EQ(Bytes(same), "abcd");
  EXPECT_TRUE(same.IsDirty());
}

TEST_F(CArxHandleTest, FailedChargeLeavesNoBlockAndTheBusyBit) {
  ArxSetMemoryLimit(4);
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    CArxHandle handle(&owner);
    handle.SetBusy(busy);
    EXPECT_EQ(ArxCatch([&] { handle.SetBytes("too large", 9); }), kArxOutOfMemory);
    EXPECT_EQ(handle.IsBusy(), busy);
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_EQ(ArxGetMemoryInUse(), 0);
  }
}

TEST_F(CArxHandleTest, ABlockGivenToAFailedSetDataIsFreed) {
  // Freeing the old extent fails before the new block is taken: the block
  // is freed all the same (the leak check of the test run sees it).
  CArxHandle handle(&owner);
  handle.SetBytes("hello", 5);
  database.failFreeAt = 0;
  EXPECT_EQ(ArxCatch([&] { handle.SetBytes("hello world", 11); }), kArxFileFailed);
  EXPECT_FALSE(handle.IsBusy());
  EXPECT_EQ(handle.GetMark(), 256) << "the old extent is still the handle's";
}

TEST_F(CArxHandleTest, SpaceFollowsTheLockedBit) {
  owner.mark = 0;  // not stored yet: no extent on SetData
  CArxHandle handle(&owner);
  handle.SetBytes("abc", 3);
  EXPECT_EQ(handle.GetMark(), 0);
  EXPECT_FALSE(handle.SetLocked(true));
  handle.AllocateSpace();
  EXPECT_EQ(handle.GetMark(), 0) << "a locked handle takes no space";
  EXPECT_TRUE(handle.SetLocked(false));
  handle.AllocateSpace();
  EXPECT_EQ(handle.GetMark(), 256);
  handle.FreeSpace();
  EXPECT_EQ(handle.GetMark(), 0);
  ASSERT_EQ(database.freed.size(), 1u);
  EXPECT_EQ(database.freed[0], (std::pair<int32_t, int32_t>{256, 3}));
}

TEST_F(CArxHandleTest, CommitRelocatesDataAboveTheFirstFreeExtent) {
  CArxHandle handle(&owner);
  handle.SetBytes("move me!", 8);
  CArxStream& stream = *database.GetMainStream();
  EXPECT_FALSE(handle.Commit(stream, false, true)) << "nothing free below it";
  database.firstFree = 8;
  EXPECT_TRUE(handle.Commit(stream, false, true));
  EXPECT_EQ(handle.GetMark(), 264);
  EXPECT_EQ(database.freed.back(), (std::pair<int32_t, int32_t>{256, 8}));
  // Written data stays where it is unless the commit is forced.
  handle.Write(stream);
  ASSERT_FALSE(handle.IsDirty());
  EXPECT_FALSE(handle.Commit(stream, false, true)) << "clean handles are left alone";
  EXPECT_EQ(handle.GetMark(), 264);
  handle.SetBusy(true);
  EXPECT_FALSE(handle.Commit(stream, true, true)) << "busy handles are left alone";
}

TEST_F(CArxHandleTest, DamagedMarkOrSizeIsRefused) {
  struct Case {
    int32_t mark;
    int32_t size;
    int16_t code;
  };
  const Case cases[] = {{-8, 4, kArxFileFailed}, {8, -1, kArxFileFailed}, {0, 4, kArxFileFailed}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    testing::OpenStream io;
    io.stream.WriteLong(c.mark);
    io.stream.WriteLong(c.size);
    io.stream.Flush();
    io.stream.SetLength(8);
    io.stream.SetMark(0);
    CArxHandle handle(&owner);
    EXPECT_EQ(ArxCatch([&] { handle.Read(io.stream); }), c.code);
  }
  // A size reaching past the file fails when the data is loaded.
  CArxStream& stream = *database.GetMainStream();
  stream.SetLength(400, true);
  stream.SetMark(300);
  stream.WriteLong(256);
  stream.WriteLong(1 << 30);
  stream.Flush();
  stream.SetMark(300);
  CArxHandle handle(&owner);
  handle.Read(stream);
  EXPECT_EQ(ArxCatch([&] { handle.GetData(); }), kArxFileFailed);
  EXPECT_EQ(ArxGetMemoryInUse(), 0);
  EXPECT_FALSE(owner.busy);
}

}  // namespace
}  // namespace npoveq::store
