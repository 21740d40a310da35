// Tests of the memory layer: the reserve and its release steps, the
// recovery chain and its rounding, allocation through the heap kit under
// injected failures, the heap hooks and the system block register.
#include "base/PluginMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryReserveInt.h"
#include "SystemBlockRegister.h"
#include "base/HeapHooks.h"
#include "base/MemoryReserve.h"
#include "faultsim/FaultSim.h"
#include "npapi/testing/FreshProcess.h"
#include "store/ArxMemory.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::shell {
namespace {

namespace fail = faultsim;

// A reserve that sees as much memory as the test says.
class FixedReserve : public MemoryReserve {
 public:
  // The test sets the reported available memory directly, so each case can pin how Take sizes the
  // reserve from it.
  explicit FixedReserve(std::uint32_t available) : available(available) {}
  std::uint32_t AvailableBytes() override { return available; }
  std::uint32_t available;
};

// One recorded message box, with its caption and text converted to UTF-8 for comparison.
struct Box {
  std::string caption, text;
};

// Returns the message boxes recorded from index first onward, so a test sees only the boxes shown
// since that point and none from earlier tests.
std::vector<Box> BoxesSince(std::size_t first) {
  std::vector<Box> boxes;
  auto calls = win32::testing::MessageBoxCalls();
  for (std::size_t i = first; i < calls.size(); ++i) {
    boxes.push_back({win32::ToUtf8(calls[i].caption), win32::ToUtf8(calls[i].text)});
  }
  return boxes;
}

// What the recovery chain asked of the neighbours.
struct RecoveryLog {
  // Counts calls to the text purge proc; each RecoverMemory call is expected to ask the texts
  // once, before the store.
  int textPurges = 0;
  // What the text purge proc reports, i.e. whether the texts freed memory.
  bool textAnswer = false;
  // Each request the store purge proc received, in order, so tests can check the size the recovery
  // chain asked for.
  std::vector<std::int32_t> storeRequests;
  bool storeAnswer = false;
};
// The purge procs installed in SetUp are captureless lambdas turned into plain function pointers,
// so they reach the fixture's log through this global; it is null outside a test.
RecoveryLog* recoveryLog = nullptr;

class PluginMemoryTest : public ::testing::Test {
 protected:
  // Installs purge procs that record into the fixture's log, keeping the previous procs so
  // TearDown can put them back.
  void SetUp() override {
    recoveryLog = &log;
    previousText = SetTextPurgeProc([](int flag) {
      EXPECT_EQ(flag, 0);
      ++recoveryLog->textPurges;
      return recoveryLog->textAnswer;
    });
    previousStore = store::ArxSetPurgeAllProc([](std::int32_t request) {
      recoveryLog->storeRequests.push_back(request);
      return recoveryLog->storeAnswer;
    });
    // Boxes shown before this test are skipped by Boxes().
    boxesBefore = win32::testing::MessageBoxCalls().size();
  }
  // Undoes everything SetUp and the test changed: injected failures, the installed reserve
  // (SetMemoryReserve hands back the previous one, which is deleted), both purge procs and the
  // faked memory status.
  void TearDown() override {
    fail::ClearFailures();
    delete SetMemoryReserve(nullptr);
    SetTextPurgeProc(previousText);
    store::ArxSetPurgeAllProc(previousStore);
    win32::testing::ClearMemoryStatus();
    recoveryLog = nullptr;
  }
  std::vector<Box> Boxes() const { return BoxesSince(boxesBefore); }
  // The reserve takes its block before it is installed, and the reserve it replaces is deleted.
  void UseReserve(std::uint32_t available) {
    auto* reserve = new FixedReserve(available);
    reserve->Take();
    delete SetMemoryReserve(reserve);
  }
  // Fakes the process memory status with fixed physical and total virtual sizes, so only the
  // available virtual memory varies between calls.
  static void SetAvailableVirtual(std::uint64_t bytes) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    status.ullTotalPhys = status.ullAvailPhys = 1ull << 30;
    status.ullTotalVirtual = 1ull << 31;
    status.ullAvailVirtual = bytes;
    win32::testing::SetMemoryStatus(status);
  }

  RecoveryLog log;
  TextPurgeProc previousText = nullptr;
  store::ArxPurgeAllProc previousStore = nullptr;
  std::size_t boxesBefore = 0;
};

TEST_F(PluginMemoryTest, ReserveIsATenthOfAvailableMemoryWhenThatIsLess) {
  struct Case {
    std::uint32_t available, reserve;
  };
  // The reserve is a tenth of the available memory, capped at 256 KB: 2000000 gives 200000,
  // 2621440 gives 262144 exactly, 100000000 is capped at 262144, and 0 gives an empty reserve that
  // holds no block.
  const Case cases[] = {{2000000, 200000}, {2621440, 262144}, {100000000, 262144}, {0, 0}};
  for (const Case& c : cases) {
    FixedReserve reserve(c.available);
    reserve.Take();
    EXPECT_EQ(reserve.Size(), c.reserve) << c.available;
    EXPECT_EQ(reserve.HoldsBlock(), c.reserve > 0);
  }
}

// What the reserve counts as available: the free bytes inside the heap's
// pools and the process's available virtual memory.
TEST_F(PluginMemoryTest, AvailableBytesArePoolFreeBytesAndVirtualMemory) {
  // Allocating and freeing a block leaves free bytes inside the heap's pools, so the sum below has
  // a nonzero pool part.
  void* block = PluginAlloc(1000);
  ASSERT_NE(block, nullptr);
  PluginFree(block);
  ASSERT_GT(PoolFreeBytes(), 0u);
  SetAvailableVirtual(5000000);
  PluginMemoryReserve reserve;
  EXPECT_EQ(reserve.AvailableBytes(), PoolFreeBytes() + 5000000u);
  // The sum is an inclusive limit: a request of exactly that many bytes passes, and one byte more
  // fails.
  EXPECT_TRUE(reserve.CanAllocate(PoolFreeBytes() + 5000000u));
  EXPECT_FALSE(reserve.CanAllocate(PoolFreeBytes() + 5000001u));
}

TEST_F(PluginMemoryTest, ReleaseWarnsThenGivesTheLastErrorAndFails) {
  // Without a reserve there is nothing to release, so the call fails and no box is shown.
  EXPECT_FALSE(ReleaseMemoryReserve(100 * 1024)) << "no reserve: nothing to give";
  EXPECT_TRUE(Boxes().empty());
  UseReserve(100000000);
  ASSERT_EQ(CurrentMemoryReserve()->Size(), kReserveTarget);
  // The release is made in 128 KB steps, so asking for 100 KB takes one full step from the 256 KB
  // reserve and shows the warning box.
  EXPECT_TRUE(ReleaseMemoryReserve(100 * 1024));  // counts as 128 KB
  EXPECT_EQ(CurrentMemoryReserve()->Size(), 128u * 1024);
  EXPECT_TRUE(CurrentMemoryReserve()->HoldsBlock());
  // Releasing the remaining 128 KB empties the reserve and returns false, showing the error box
  // instead of a second warning.
  EXPECT_FALSE(ReleaseMemoryReserve(128 * 1024));
  EXPECT_EQ(CurrentMemoryReserve()->Size(), 0u);
  EXPECT_FALSE(ReleaseMemoryReserve(1)) << "the reserve is gone";
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text, "Running very low on memory!");
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[1].text, "Out of memory!");
}

TEST_F(PluginMemoryTest, CanAllocateAsksTheReserveWhenThereIsOne) {
  // With no reserve installed, any size is allowed, even the largest 32-bit value.
  EXPECT_TRUE(MemoryReserveCanAllocate(0xFFFFFFFFu)) << "no reserve yet";
  UseReserve(1000);
  EXPECT_TRUE(MemoryReserveCanAllocate(0));
  EXPECT_TRUE(MemoryReserveCanAllocate(1000));
  EXPECT_FALSE(MemoryReserveCanAllocate(1001));
  delete SetMemoryReserve(nullptr);
  EXPECT_TRUE(MemoryReserveCanAllocate(1001)) << "after the reserve is deleted";
  // CreateMemoryReserve installs a reserve only when none exists.
  CreateMemoryReserve();
  CreateMemoryReserve();  // the second call does nothing
  EXPECT_NE(CurrentMemoryReserve(), nullptr);
  DestroyMemoryReserve();
  EXPECT_EQ(CurrentMemoryReserve(), nullptr);
}

TEST_F(PluginMemoryTest, RecoveryAsksTheStoreForWholeStepsOf256K) {
  struct Case {
    std::size_t size;
    std::int32_t asked;
  };
  const Case cases[] = {
      {1, 262144}, {262144, 262144}, {262145, 524288}, {524288, 786432}, {1000000, 1048576}};
  for (const Case& c : cases) {
    log.storeRequests.clear();
    // No reserve is installed and neither purge proc frees anything, so recovery fails after the
    // store has been asked exactly once.
    EXPECT_FALSE(RecoverMemory(c.size));
    ASSERT_EQ(log.storeRequests.size(), 1u);
    // The expected requests are listed case by case at the edges of the 256 KB step.
    EXPECT_EQ(log.storeRequests[0], c.asked) << c.size;
  }
}

TEST_F(PluginMemoryTest, RecoveryStopsAtTheFirstStepThatFreed) {
  UseReserve(100000000);
  log.textAnswer = true;
  // The texts are asked first and report success, so the chain stops there.
  EXPECT_TRUE(RecoverMemory(10));
  EXPECT_TRUE(log.storeRequests.empty()) << "texts freed memory: the store is not asked";
  log.textAnswer = false;
  log.storeAnswer = true;
  EXPECT_TRUE(RecoverMemory(10));
  EXPECT_EQ(CurrentMemoryReserve()->Size(), kReserveTarget) << "the store freed memory: the reserve stays";
  log.storeAnswer = false;
  // When neither neighbour frees memory, the chain falls back to the reserve; releasing all of it
  // still counts as failure.
  EXPECT_FALSE(RecoverMemory(10)) << "giving up the last of the reserve is no success";
  EXPECT_EQ(CurrentMemoryReserve()->Size(), 0u) << "256 KB asked: the whole reserve goes";
  // One text purge for each of the three RecoverMemory calls.
  EXPECT_EQ(log.textPurges, 3);
}

TEST_F(PluginMemoryTest, AllocationRetriesWhileRecoveryFreesSomething) {
  log.textAnswer = true;
  {
    // Only the next allocation attempt fails; the text purge reports success, so the allocation is
    // retried and succeeds after one purge.
    fail::ScopedFailAfter countdown(0, fail::FailMode::Next);
    void* block = PluginAlloc(100);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(log.textPurges, 1);
    PluginFree(block);
  }
  log.textAnswer = false;
  // Every later attempt fails and recovery frees nothing, so the allocations return null instead
  // of retrying forever.
  fail::ScopedFailAfter countdown(0, fail::FailMode::AllLater);
  EXPECT_EQ(PluginAlloc(100), nullptr);
  EXPECT_EQ(PluginCalloc(4, 8), nullptr);
  // A 4 by 8 calloc asks recovery for a single 256 KB step.
  EXPECT_EQ(log.storeRequests.back(), 262144);
  // Calloc asks the recovery for one element's size, not the whole block's.
  EXPECT_EQ(PluginCalloc(2, 300000), nullptr);
  // One element of 300000 bytes needs two steps, 524288, rather than a size based on the full
  // 600000 bytes.
  EXPECT_EQ(log.storeRequests.back(), 524288);
}

TEST_F(PluginMemoryTest, ReallocCallocAndFree) {
  // Writes ten bytes, including the terminating zero, so the string checks below can read the
  // block.
  auto* block = static_cast<char*>(PluginRealloc(nullptr, 10));  // a null block allocates
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(IsPluginBlock(block));
  std::memcpy(block, "ten bytes", 10);
  {
    fail::ScopedFailAfter countdown(0, fail::FailMode::AllLater);
    EXPECT_EQ(PluginRealloc(block, 100000), nullptr);
  }
  // The block survives the failed resize with its contents unchanged, so the caller still owns it.
  EXPECT_STREQ(block, "ten bytes") << "a failed resize keeps the block";
  block = static_cast<char*>(PluginRealloc(block, 100000));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "ten bytes");
  PluginFree(block);
  auto* zeros = static_cast<unsigned char*>(PluginCalloc(10, 10));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(zeros[i], 0);
  PluginFree(zeros);
  // Freeing null is accepted and does nothing.
  PluginFree(nullptr);
  int local = 0;
  EXPECT_FALSE(IsPluginBlock(&local));
}

TEST_F(PluginMemoryTest, HeapErrorsAreShownAndOnlySomeAreFatal) {
  // Kinds 1, 2, 7 and 8 are not fatal; every other kind tested, including 0 and an out-of-range
  // 100, is fatal.
  for (std::uint16_t kind : {1, 2, 7, 8}) EXPECT_EQ(HeapErrorIsFatal(kind), 0) << kind;
  for (std::uint16_t kind : {0, 3, 4, 5, 6, 9, 100}) EXPECT_EQ(HeapErrorIsFatal(kind), 1) << kind;
  EXPECT_EQ(HeapErrorHook(7, "null block freed", nullptr), 0);
  EXPECT_EQ(HeapErrorHook(3, "block freed that is not in use", nullptr), 1);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  // Each hook call shows one box; the error box has an empty caption and the hook's message as its
  // text.
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_EQ(boxes[0].text, "null block freed");
  EXPECT_EQ(HeapRetryHook(0x8000, 10, 0, 0), 0);
}

TEST_F(PluginMemoryTest, LowAndOutOfMemoryHooksWatchAvailableVirtualMemory) {
  UseReserve(100000000);
  SetAvailableVirtual(100ull << 20);
  // With 100 MB available, the low-memory hook allows the 64 KB request without touching the
  // reserve.
  EXPECT_EQ(HeapLowMemoryHook(nullptr, 64 * 1024), 1);
  EXPECT_EQ(HeapOutOfMemoryHook(64), 0) << "plenty of memory: no recovery";
  EXPECT_TRUE(log.storeRequests.empty());
  SetAvailableVirtual(300 * 1024);
  // 300 KB - 64 KB is below the 256 KB margin: the reserve gives 128 KB.
  EXPECT_EQ(HeapLowMemoryHook(nullptr, 64 * 1024), 1);
  EXPECT_EQ(CurrentMemoryReserve()->Size(), 128u * 1024);
  // Below 512 KB the chain runs: 256 KB asked, the rest of the reserve goes,
  // and a release that leaves no reserve reports no success.
  EXPECT_EQ(HeapOutOfMemoryHook(64), 0);
  EXPECT_EQ(log.storeRequests, std::vector<std::int32_t>{262144});
  EXPECT_EQ(CurrentMemoryReserve()->Size(), 0u);
  // A 1 GB request cannot be met with the reserve already gone, so the hook refuses it.
  EXPECT_EQ(HeapLowMemoryHook(nullptr, 1 << 30), 0) << "a size beyond the memory, and no reserve left";
}

TEST_F(PluginMemoryTest, SystemBlocksAreRegisteredAndFreedTogether) {
  std::size_t liveBefore = win32::testing::LiveGlobalBlocks();
  SystemBlockRegister blockRegister;
  std::vector<void*> blocks;
  for (int i = 0; i < 300; ++i) {
    blocks.push_back(SystemAlloc(32));
    ASSERT_TRUE(blockRegister.Add(blocks.back()));
  }
  EXPECT_EQ(blockRegister.Count(), 300u);
  // Register slots come in pages of 256, so 300 blocks need two pages.
  EXPECT_EQ(blockRegister.PageCount(), 2u) << "256 blocks to a page";
  EXPECT_TRUE(blockRegister.Remove(blocks[5]));
  EXPECT_FALSE(blockRegister.Remove(blocks[5]));
  // The register no longer lists the block, so it is freed by hand here.
  SystemFree(blocks[5]);
  void* again = SystemAlloc(32);
  ASSERT_TRUE(blockRegister.Add(again));
  // The new block goes into the slot left by the removed one, so no third page is needed.
  EXPECT_EQ(blockRegister.PageCount(), 2u) << "a freed slot is used again";
  blockRegister.FreeAll();
  EXPECT_EQ(blockRegister.Count(), 0u);
  // FreeAll returns every registered block and the register's own pages.
  EXPECT_EQ(win32::testing::LiveGlobalBlocks(), liveBefore) << "every block and page was given back";

  std::size_t registered = TheSystemBlockRegister().Count();
  // System blocks the heap kit allocates are recorded in the process-wide register, and freeing
  // them removes them again.
  void* kitBlock = HeapAllocSystemBlock(4096, 0);
  ASSERT_NE(kitBlock, nullptr);
  EXPECT_EQ(TheSystemBlockRegister().Count(), registered + 1);
  HeapFreeSystemBlock(kitBlock);
  // Freeing a null system block leaves the register unchanged.
  HeapFreeSystemBlock(nullptr);
  EXPECT_EQ(TheSystemBlockRegister().Count(), registered);
}

TEST(PluginMemoryExitTest, TheExitPathGivesEverySystemBlockBack) {
  // Runs in a fresh process because after the exit path the heap cannot allocate again, as the
  // last check shows.
  npapi::testing::RunInFreshProcess([] {
    // Global blocks that are not the heap's (the heap may exist already).
    std::size_t liveBefore = win32::testing::LiveGlobalBlocks() - TheSystemBlockRegister().Count() -
                             TheSystemBlockRegister().PageCount();
    std::vector<void*> blocks;
    // The spread of sizes makes the heap take system blocks, so the register is not empty before
    // the exit path.
    for (std::size_t size : {16, 500, 5000, 100000}) blocks.push_back(PluginAlloc(size));
    EXPECT_GT(TheSystemBlockRegister().Count(), 0u);
    EXPECT_GT(win32::testing::LiveGlobalBlocks(), liveBefore);
    FreeAllSystemBlocks();
    EXPECT_TRUE(PluginHeapReleased());
    EXPECT_EQ(TheSystemBlockRegister().Count(), 0u);
    EXPECT_EQ(TheSystemBlockRegister().PageCount(), 0u);
    EXPECT_EQ(win32::testing::LiveGlobalBlocks(), liveBefore);
    EXPECT_EQ(PluginAlloc(16), nullptr) << "no heap after the exit path";
  });
}

}  // namespace
}  // namespace npoveq::shell
