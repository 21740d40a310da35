// Tests of the installable allocator: every block the store makes and frees
// goes through it, and each block goes back to the allocator that made it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/ArxPagePool.h"
#include "store/CArxHandle.h"
#include "store/CArxPersist.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

// Keeps the blocks it made; a free or resize of any other block is foreign.
struct Counting {
  // The blocks this allocator has handed out and not yet taken back.
  std::set<void*> live;
  int allocations = 0;
  int frees = 0;
  int foreign = 0;
};
// The allocator functions are plain function pointers, so they reach the counts through this
// global, which SetUp sets.
Counting* gCounting = nullptr;

void* CountingAllocate(size_t size) {
  void* block = std::malloc(size);
  if (block) {
    gCounting->live.insert(block);
    ++gCounting->allocations;
  }
  return block;
}

void* CountingResize(void* block, size_t size) {
  // A null block is passed on as an allocation, the same rule realloc follows.
  if (!block) return CountingAllocate(size);
  if (gCounting->live.erase(block) == 0) ++gCounting->foreign;
  void* moved = std::realloc(block, size);
  // When realloc fails, the old block stays valid, so it is recorded as live again.
  gCounting->live.insert(moved ? moved : block);
  return moved;
}

void CountingRelease(void* block) {
  // Every call is counted, including calls for foreign blocks.
  if (gCounting->live.erase(block) == 0) ++gCounting->foreign;
  ++gCounting->frees;
  std::free(block);
}

constexpr ArxAllocator kCounting{CountingAllocate, CountingResize, CountingRelease};

class Record : public CArxPersist {
 public:
  int32_t GetClassID() const override { return 41; }
};

class ArxAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetMemoryBudget();
    // A page pool left by an earlier test was made by the defaults.
    ASSERT_TRUE(ArxReleasePagePool());
    gCounting = &counting;
    // Installed last, so only blocks made from here on are counted.
    ArxInstallAllocator(&kCounting);
  }
  void TearDown() override {
    // The pool is released while the counting allocator is still installed, so its blocks go back
    // to the allocator that made them.
    ArxReleasePagePool();
    ArxInstallAllocator(nullptr);
    gCounting = nullptr;
    testing::ResetMemoryBudget();
  }

  Counting counting;
};

TEST_F(ArxAllocatorTest, HandleStreamAndPersistRoundTripThroughTheInstalledAllocator) {
  {
    testing::FakeDatabase database;
    testing::FakeObject owner;
    owner.space = &database;
    owner.mark = 256;
    CArxHandle handle(&owner);
    handle.SetBytes("persist", 7);
    CArxStream& stream = *database.GetMainStream();
    // Room for the handle's write at 512.
    database.io.stream.SetLength(600, true);
    stream.SetMark(512);
    handle.Write(stream);
    stream.Flush();
    void* data = handle.PeekData();
    EXPECT_EQ(counting.live.count(data), 1u) << "set data comes from the allocator";
    handle.Forget();
    EXPECT_EQ(counting.live.count(data), 0u) << "the forgotten data went back";

    stream.SetMark(512);
    handle.Read(stream);
    ASSERT_NE(handle.GetData(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(handle.GetData()), 7), "persist");
    EXPECT_EQ(counting.live.count(handle.PeekData()), 1u) << "loaded data comes from the allocator";

    int32_t size = 7;
    // Reads 7 bytes at the owner's mark; the block must come from the installed allocator.
    uint8_t* block = stream.ReadBlock(256, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(counting.live.count(block), 1u);
    ArxFree(block);

    auto* record = new Record();
    EXPECT_EQ(counting.live.count(record), 1u) << "stored objects come from the allocator";
    record->RemoveReference();
    // Releasing the pool here lets the check below require exactly as many frees as allocations.
    ArxReleasePagePool();
  }
  EXPECT_GE(counting.allocations, 4);
  EXPECT_EQ(counting.frees, counting.allocations);
  EXPECT_TRUE(counting.live.empty());
  EXPECT_EQ(counting.foreign, 0);
}

TEST_F(ArxAllocatorTest, NullPutsTheDefaultsBackAndResizeKeepsTheBlock) {
  void* block = ArxAlloc(16);
  ASSERT_NE(block, nullptr);
  // A resize of a counted block keeps it counted, and it is not added to allocations.
  block = ArxRealloc(block, 4096);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(counting.live.count(block), 1u);
  ArxFree(block);
  ArxFree(nullptr);
  EXPECT_EQ(counting.frees, 1) << "a null block is not handed to the allocator";

  // After this, blocks come from the defaults, so the counts below stay as they were.
  ArxInstallAllocator(nullptr);
  block = ArxAlloc(16);
  ASSERT_NE(block, nullptr);
  ArxFree(block);
  EXPECT_EQ(counting.allocations, 1);
  EXPECT_EQ(counting.frees, 1);
  EXPECT_EQ(counting.foreign, 0);
}

}  // namespace
}  // namespace npoveq::store
