// Tests of the heap kit: blocks across size classes, resizing, pool counts,
// every hook, the error kinds and the failure countdown.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif
#include <vector>

#include "faultsim/FaultSim.h"
#include "heapkit/HeapKit.h"

using namespace npoveq::heapkit;
namespace fail = npoveq::faultsim;

namespace {

// What the hooks saw, reset by each fixture.
struct HookLog {
  // Every system block the allocation hook handed out and the free hook has not yet taken back;
  // TearDown expects it empty, so a block the heap never returns shows up here.
  std::set<void*> systemBlocks;
  int lowMemoryCalls = 0;
  // What the low-memory hook returns; a test sets 0 to have the hook refuse a new system block.
  int lowMemoryAnswer = 1;
  int outOfMemoryCalls = 0;
  // How many more calls of the out-of-memory hook report that memory was freed; each nonzero
  // answer spends one, so 1 gives exactly one retry.
  int outOfMemoryAnswer = 0;
  int retryCalls = 0;
  unsigned retryCode = 0;
  std::vector<std::uint16_t> errors;
  bool configured = false;
};
// The hook lambdas capture nothing, so they reach the running fixture's log through this pointer;
// SetUp sets it before CreateHeap and TearDown clears it after DestroyHeap.
HookLog* hookLog = nullptr;

// Every hook writes into hookLog, so hookLog must point at a live log whenever a heap built from
// these hooks is created, used or destroyed.
HeapHooks RecordingHooks() {
  HeapHooks hooks;
  hooks.configure = [](HeapConfig* config) {
    hookLog->configured = true;
    // The heap is expected to offer a default page size of 64 KB to the configure hook.
    EXPECT_EQ(config->pageSize, 64u * 1024);
  };
  hooks.lowMemory = [](Heap*, std::size_t) {
    ++hookLog->lowMemoryCalls;
    return hookLog->lowMemoryAnswer;
  };
  hooks.allocSystemBlock = [](std::size_t size, unsigned flags) -> void* {
    EXPECT_EQ(flags, 0u);
    void* block = std::malloc(size);
    hookLog->systemBlocks.insert(block);
    return block;
  };
  hooks.freeSystemBlock = [](void* block) {
    // erase returns how many entries it removed, so 1 means the block was live and 0 means it was
    // freed twice or never came from the allocation hook.
    EXPECT_EQ(hookLog->systemBlocks.erase(block), 1u) << "system block freed twice or never made";
    std::free(block);
  };
  hooks.outOfMemory = [](std::size_t) {
    ++hookLog->outOfMemoryCalls;
    // Returns the current answer and then lowers it, so an answer of 1 yields 1 on the first call
    // and 0 on every later one.
    return hookLog->outOfMemoryAnswer > 0 ? hookLog->outOfMemoryAnswer-- : 0;
  };
  hooks.retry = [](unsigned code, std::size_t, int, int) {
    ++hookLog->retryCalls;
    hookLog->retryCode = code;
    return 0;
  };
  hooks.error = [](std::uint16_t kind, const char*, void*) {
    hookLog->errors.push_back(kind);
    return 0;
  };
  return hooks;
}

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before CreateHeap because the configure hook runs during creation and the first test
    // expects it to have run.
    hookLog = &log;
    heap = CreateHeap(RecordingHooks());
    ASSERT_NE(heap, nullptr);
  }
  void TearDown() override {
    // Clears any countdown a test left behind, so DestroyHeap and the free hook it calls run
    // without injected failures.
    fail::ClearFailures();
    DestroyHeap(heap);
    EXPECT_TRUE(log.systemBlocks.empty()) << "system blocks left after the heap was destroyed";
    hookLog = nullptr;
  }
  HookLog log;
  Heap* heap = nullptr;
};

TEST_F(HeapTest, BlocksOfEverySizeAreAlignedDistinctAndKeepTheirBytes) {
  EXPECT_TRUE(log.configured);
  // Sizes around the 16-byte class, around 8192 (the largest pooled size) and large blocks of
  // 100000 and 1 MB, plus zero.
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 1000, 4096, 8191, 8192, 8193, 100000, 1 << 20};
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    auto* block = static_cast<unsigned char*>(HeapAllocate(heap, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    // The reported size is the requested size, not the slot size.
    EXPECT_EQ(HeapBlockSize(heap, block), size);
    // Each block is filled with the low byte of its size (8193 gives 0x01, 100000 gives 0xA0), so
    // overlapping blocks show as wrong bytes in the later check.
    std::memset(block, static_cast<int>(size & 0xFF), size);
    blocks.emplace_back(block, size);
  }
  for (auto [block, size] : blocks) {
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(block[i], size & 0xFF) << "block of " << size << " overwritten";
  }
  HeapStats stats = HeapGetStats(heap);
  EXPECT_EQ(stats.blocksInUse, blocks.size());
  for (auto [block, size] : blocks) HeapFree(heap, block);
  stats = HeapGetStats(heap);
  EXPECT_EQ(stats.blocksInUse, 0u);
  EXPECT_EQ(stats.bytesInUse, 0u);
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(HeapTest, EverySlotOfEveryClassIsAligned) {
  // Three blocks of each size fill the first slots of its class's page, so a
  // slot size that is no multiple of 16 shows in the second or third.
  std::vector<void*> blocks;
  // Every size from 1 to 8192 is tried, so each class is reached by at least one size.
  for (std::size_t size = 1; size <= 8192; ++size) {
    for (int i = 0; i < 3; ++i) {
      void* block = HeapAllocate(heap, size);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << "block " << i << " of " << size;
      blocks.push_back(block);
    }
  }
  for (void* block : blocks) HeapFree(heap, block);
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(HeapTest, ResizeStaysInPlaceOnlyWithinItsSlotAndItsKind) {
  struct Case {
    std::size_t from, to;
    bool inPlace;
  };
  // 100 grows to 112 inside the 112 class's slot but not to 113; a large block of 20000 shrinks in
  // place and moves when grown by 8; shrinking it to 8193 keeps it large, while 8192 is pooled and
  // moves it.
  const Case cases[] = {
      {100, 112, true},     {100, 113, false},    // the 112 class's slot
      {8000, 8192, true},   {8000, 8193, false},  // the largest pooled size, and just above it
      {20000, 19000, true}, {20000, 20008, false},
      {20000, 8193, true},  {20000, 8192, false},  // a large block shrunk to a pooled size moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    void* block = HeapAllocate(heap, c.from);
    ASSERT_NE(block, nullptr);
    void* resized = HeapResize(heap, block, c.to);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized == block, c.inPlace);
    EXPECT_EQ(HeapBlockSize(heap, resized), c.to);
    HeapFree(heap, resized);
  }
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(HeapTest, ResizeKeepsContentsInPlaceAndWhenMoved) {
  // A null block makes the resize act as an allocation.
  auto* block = static_cast<char*>(HeapResize(heap, nullptr, 10));  // null block allocates
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789", 10);
  struct Step {
    std::size_t size;
  };
  const std::size_t steps[] = {16, 5, 3000, 20000, 9000, 40, 10};
  // Bytes beyond the smallest size so far are not kept: after the step to 5, only "01234" must
  // survive the later growth to 3000, 20000 and on.
  std::size_t kept = 10;
  for (std::size_t size : steps) {
    SCOPED_TRACE(size);
    block = static_cast<char*>(HeapResize(heap, block, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapBlockSize(heap, block), size);
    if (size < kept) kept = size;
    EXPECT_EQ(std::memcmp(block, "0123456789", kept), 0);
  }
  HeapFree(heap, block);
}

TEST_F(HeapTest, FailedResizeLeavesTheOldBlock) {
  auto* block = static_cast<char*>(HeapAllocate(heap, 32));
  std::memcpy(block, "keep", 5);
  // With zero successes and every later allocation failing, the move to a 50000-byte block cannot
  // get memory.
  fail::FailAfter(0, fail::FailMode::AllLater);
  EXPECT_EQ(HeapResize(heap, block, 50000), nullptr);
  fail::ClearFailures();
  EXPECT_STREQ(block, "keep");
  // The old block keeps both its contents and its size after the failed resize.
  EXPECT_EQ(HeapBlockSize(heap, block), 32u);
  HeapFree(heap, block);
}

TEST_F(HeapTest, FreePoolBytesCountRoomInPages) {
  // A fresh heap holds no pages, so it has no pool room.
  EXPECT_EQ(HeapFreeBytes(heap), 0u);
  void* a = HeapAllocate(heap, 100);  // class 112
  std::size_t room = HeapFreeBytes(heap);
  EXPECT_GT(room, 0u);
  void* b = HeapAllocate(heap, 100);
  // The second 100-byte block takes one 112-byte slot out of the page opened by the first.
  EXPECT_EQ(HeapFreeBytes(heap), room - 112);
  HeapFree(heap, b);
  EXPECT_EQ(HeapFreeBytes(heap), room);
  // A large block has a system block of its own and adds no pool room.
  void* large = HeapAllocate(heap, 50000);  // its own system block: no pool room
  EXPECT_EQ(HeapFreeBytes(heap), room);
  HeapFree(heap, large);
  HeapFree(heap, a);
}

TEST_F(HeapTest, OneBlockLeavesTheRestOfItsPageAsPoolRoom) {
  // A 64 KB page less its 96-byte record, in slots of 16 header bytes plus
  // the class size.
  struct Case {
    std::size_t size, classSize;
  };
  const Case cases[] = {{1, 16}, {16, 16}, {100, 112}, {8192, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* block = HeapAllocate(heap, c.size);
    // For class 16: (65536 - 96) / 32 = 2045 slots, leaving 2044 * 16 bytes; class 112 gives 511
    // slots, class 8192 gives 7.
    std::size_t slots = (64 * 1024 - 96) / (16 + c.classSize);
    EXPECT_EQ(HeapGetStats(heap).freePoolBytes, (slots - 1) * c.classSize);
    HeapFree(heap, block);
    // The heap is rebuilt so each case starts with no pages.
    DestroyHeap(heap);
    heap = CreateHeap(RecordingHooks());
    ASSERT_NE(heap, nullptr);
  }
}

TEST_F(HeapTest, AnEmptiedSecondPageGoesBackAndTheClassServesOn) {
  // 2045 slots of the 16-byte class fit a page; one more opens a second.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<void*> blocks;
    // 2046 blocks of 8 bytes go to the 16-byte class, one more than a page's 2045 slots, so a
    // second page opens.
    for (int i = 0; i < 2046; ++i) {
      void* block = HeapAllocate(heap, 8);
      ASSERT_NE(block, nullptr);
      ASSERT_TRUE(HeapOwns(heap, block)) << i;
      blocks.push_back(block);
    }
    EXPECT_EQ(HeapGetStats(heap).systemBlocks, 2u);
    for (void* block : blocks) HeapFree(heap, block);
    // After all are freed, one page stays; the second round checks that the class still serves
    // from it and opens a second page again.
    EXPECT_EQ(HeapGetStats(heap).systemBlocks, 1u) << "one empty page is kept";
  }
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(HeapTest, ADamagedPageRecordIsReportedNotUsed) {
  void* block = HeapAllocate(heap, 40);
  ASSERT_EQ(log.systemBlocks.size(), 1u);
  // The block's page is the heap's only system block; its first four bytes are saved and zeroed.
  auto* page = static_cast<unsigned char*>(*log.systemBlocks.begin());
  unsigned char magic[4];
  std::memcpy(magic, page, 4);
  std::memset(page, 0, 4);
  EXPECT_EQ(HeapBlockSize(heap, block), 0u);
  EXPECT_EQ(HeapResize(heap, block, 41), nullptr);
  HeapFree(heap, block);
  std::vector<std::uint16_t> expected = {kErrorDamagedPage, kErrorDamagedPage};
  // The three calls on the damaged page give two damaged-page reports, and the block stays
  // allocated.
  EXPECT_EQ(log.errors, expected);
  std::memcpy(page, magic, 4);
  // Restoring the saved bytes makes the block valid again; the last free adds no report.
  EXPECT_EQ(HeapBlockSize(heap, block), 40u) << "the block stayed live";
  HeapFree(heap, block);
  EXPECT_EQ(log.errors.size(), 2u);
}

TEST_F(HeapTest, SystemBlocksComeAndGoThroughTheHooks) {
  void* large = HeapAllocate(heap, 70000);
  EXPECT_EQ(log.systemBlocks.size(), 1u);
  // The large block's own system block is preceded by exactly one low-memory hook call.
  EXPECT_EQ(log.lowMemoryCalls, 1);
  HeapFree(heap, large);
  EXPECT_TRUE(log.systemBlocks.empty());
  // Fill more than one page of one class; emptying the second page gives it back.
  std::vector<void*> blocks;
  // 100 bytes use the 112 class, whose page holds 511 slots, so 700 blocks need two pages.
  for (int i = 0; i < 700; ++i) blocks.push_back(HeapAllocate(heap, 100));
  EXPECT_EQ(log.systemBlocks.size(), 2u);
  for (void* block : blocks) HeapFree(heap, block);
  EXPECT_EQ(log.systemBlocks.size(), 1u) << "one empty page is kept per class";
}

TEST_F(HeapTest, LowMemoryHookCanRefuseANewSystemBlock) {
  // The first allocation needs a new page, which the hook now refuses; the request then goes
  // through the out-of-memory and retry hooks and counts as one failure.
  log.lowMemoryAnswer = 0;
  EXPECT_EQ(HeapAllocate(heap, 64), nullptr);
  EXPECT_EQ(log.outOfMemoryCalls, 1);
  EXPECT_EQ(log.retryCalls, 1);
  EXPECT_EQ(log.retryCode, 0x8000u);
  EXPECT_EQ(HeapGetStats(heap).failures, 1u);
  log.lowMemoryAnswer = 1;
  void* block = HeapAllocate(heap, 64);
  EXPECT_NE(block, nullptr);
  HeapFree(heap, block);
}

TEST_F(HeapTest, OutOfMemoryHookThatFreedSomethingGetsARetry) {
  // The one injected failure fails the first attempt; the out-of-memory hook reports memory freed,
  // and the retry succeeds without the retry hook being called.
  log.outOfMemoryAnswer = 1;
  fail::FailAfter(0, fail::FailMode::Next);
  void* block = HeapAllocate(heap, 64);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(log.outOfMemoryCalls, 1);
  EXPECT_EQ(log.retryCalls, 0);
  EXPECT_EQ(fail::InjectedFailures(), 1u);
  HeapFree(heap, block);
}

TEST_F(HeapTest, CountdownLetsKRequestsThroughThenFailsNextOrAllLater) {
  struct Case {
    fail::FailMode mode;
    std::size_t successes;
    std::vector<bool> expected;  // per request: succeeded
  };
  // Next with 0 fails only the first request; Next with 2 fails only the third; AllLater with 1
  // lets one through and fails the rest.
  const Case cases[] = {
      {fail::FailMode::Next, 0, {false, true, true}},
      {fail::FailMode::Next, 2, {true, true, false, true}},
      {fail::FailMode::AllLater, 1, {true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.successes);
    // The countdown lives for one case only.
    fail::ScopedFailAfter countdown(c.successes, c.mode);
    std::vector<void*> blocks;
    for (bool expected : c.expected) {
      void* block = HeapAllocate(heap, 24);
      EXPECT_EQ(block != nullptr, expected);
      if (block != nullptr) blocks.push_back(block);
    }
    for (void* block : blocks) HeapFree(heap, block);
  }
}

TEST_F(HeapTest, ErrorKindsReachTheErrorHook) {
  void* block = HeapAllocate(heap, 40);
  HeapFree(heap, block);
  // The second free of the same block, a null free, an address inside a stack buffer and a zeroed
  // request of 2^40 * 2^10 bytes must each give one error, in this order.
  HeapFree(heap, block);
  HeapFree(heap, nullptr);
  alignas(16) unsigned char notOurs[64] = {};
  HeapFree(heap, notOurs + 16);
  EXPECT_EQ(HeapAllocateZeroed(heap, std::size_t{1} << 40, 1 << 10), nullptr);
  // The oversized request is refused before any recovery hook is called.
  EXPECT_EQ(log.outOfMemoryCalls, 0) << "a request too large for anything needs no recovery";
  std::vector<std::uint16_t> expected = {kErrorDoubleFree, kErrorNullFree, kErrorBadBlock,
                                         kErrorRequestTooLarge};
  EXPECT_EQ(log.errors, expected);
  HeapAllocate(heap, 8);  // left in use on purpose
  DestroyHeap(heap);
  // Nulled so that TearDown does not destroy the heap a second time.
  heap = nullptr;
  EXPECT_EQ(log.errors.back(), kErrorBlocksInUse);
}

TEST_F(HeapTest, OwnershipIsToldByAddressAlone) {
  void* small = HeapAllocate(heap, 10);
  void* large = HeapAllocate(heap, 100000);
  void* foreign = std::malloc(10);
  EXPECT_TRUE(HeapOwns(heap, small));
  EXPECT_TRUE(HeapOwns(heap, large));
  EXPECT_FALSE(HeapOwns(heap, foreign));
  EXPECT_FALSE(HeapOwns(heap, nullptr));
  HeapFree(heap, large);
  // A large block's address stops being owned once it is freed.
  EXPECT_FALSE(HeapOwns(heap, large)) << "a large block's system block is gone";
  HeapFree(heap, small);
  std::free(foreign);
}

TEST_F(HeapTest, ZeroedBlocksAreZeroEvenWhenReused) {
  auto* dirty = static_cast<unsigned char*>(HeapAllocate(heap, 64));
  std::memset(dirty, 0xAB, 64);
  HeapFree(heap, dirty);
  // The 8 by 8 request is the same 64 bytes as the freed dirty block, so a reused slot must be
  // cleared.
  auto* clean = static_cast<unsigned char*>(HeapAllocateZeroed(heap, 8, 8));
  ASSERT_NE(clean, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(clean[i], 0);
  HeapFree(heap, clean);
}

TEST(HeapDefaultsTest, DefaultErrorHandlingAbortsOnADoubleFree) {
  // The threadsafe style runs the dying statement in a fresh process, so the child does not
  // inherit the parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Heap* heap = CreateHeap(HeapHooks{});
        void* block = HeapAllocate(heap, 16);
        HeapFree(heap, block);
        HeapFree(heap, block);
      },
      "block freed that is not in use");
}

TEST(HeapConfigTest, SmallPagesSendWhatNoSlotHoldsToItsOwnBlock) {
  HeapHooks hooks;
  // The test's comments hold that a page size of 1000 is raised to 4096.
  hooks.configure = [](HeapConfig* config) { config->pageSize = 1000; };  // raised to 4096
  Heap* heap = CreateHeap(hooks);
  ASSERT_NE(heap, nullptr);
  // A 4096-byte page holds one 3584-byte slot but no slot of the 4096 class,
  // so anything larger gets a block of its own.
  struct Case {
    std::size_t size, systemBytesOfTwo;
  };
  // 3584 gives one slot per page, so two blocks take two pages; 3585 uses the 3600 class, which no
  // page holds, so each gets 96 + 16 + 3600 bytes; 4000 gets 96 + 16 + 4000.
  const Case cases[] = {{3584, 2 * 4096}, {3585, 2 * (96 + 16 + 3600)}, {4000, 2 * (96 + 16 + 4000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* blocks[2];
    for (void*& block : blocks) {
      block = HeapAllocate(heap, c.size);
      ASSERT_NE(block, nullptr);
      // The block's last byte must still be owned, so it lies inside the memory the heap holds for
      // it.
      EXPECT_TRUE(HeapOwns(heap, static_cast<char*>(block) + c.size - 1)) << "the block lies in its page";
    }
    EXPECT_EQ(HeapGetStats(heap).systemBytes, c.systemBytesOfTwo);
    for (void* block : blocks) HeapFree(heap, block);
    DestroyHeap(heap);
    heap = CreateHeap(hooks);
    ASSERT_NE(heap, nullptr);
  }
  DestroyHeap(heap);
}

TEST(HeapDefaultsTest, DefaultSystemBlocksGoBackToTheCHeap) {
#if !defined(__SANITIZE_ADDRESS__)
  auto inUse = [] {
    struct mallinfo2 info = mallinfo2();
    // Bytes in use in the C heap's arenas plus bytes in its separately mapped blocks.
    return info.uordblks + info.hblkhd;
  };
  std::size_t before = inUse();
#endif
  // Under AddressSanitizer the leak check at exit watches these blocks.
  Heap* heap = CreateHeap(HeapHooks{});
  ASSERT_NE(heap, nullptr);
  void* large = HeapAllocate(heap, 1 << 20);
  void* small = HeapAllocate(heap, 24);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  HeapFree(heap, large);
  HeapFree(heap, small);
  DestroyHeap(heap);
#if !defined(__SANITIZE_ADDRESS__)
  // After DestroyHeap, the C heap holds at most 4096 more bytes than before, so the 1 MB block and
  // the page went back.
  EXPECT_LT(inUse(), before + 4096);
#endif
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Pools must not hide overruns and stale uses from AddressSanitizer.
TEST(HeapSanitizerTest, OverrunAndUseAfterFreeAreCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Heap* heap = CreateHeap(HeapHooks{});
        auto* block = static_cast<volatile char*>(HeapAllocate(heap, 100));
        block[100] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        Heap* heap = CreateHeap(HeapHooks{});
        auto* block = static_cast<volatile char*>(HeapAllocate(heap, 100));
        HeapFree(heap, const_cast<char*>(block));
        block[0] = 1;
      },
      "use-after-poison");
}
#endif
