// Tests of the store's memory budget and low-memory callback.
#include "store/ArxMemory.h"

#include <gtest/gtest.h>

#include <new>

#include "store/ArxFailure.h"

#if __has_include("win32/testing/LayerTesting.h")
#include "win32/testing/LayerTesting.h"
#define STORE_TEST_WIN32 1
#endif

namespace npoveq::store {
namespace {

// State shared between the purge callback and the tests. SetUp zeroes every field, so no test sees
// counts or amounts left over from another.
int gPurges = 0;
int32_t gFreePerPurge = 0;
int32_t gLastRequest = 0;
// Counts each call and records the amount asked for. It then gives gFreePerPurge bytes back to the
// budget, and reports progress only when that amount is positive. With the default of 0, each pass
// frees nothing and reports no progress.
bool Purge(int32_t request) {
  ++gPurges;
  gLastRequest = request;
  ArxReleaseMemory(gFreePerPurge);
  return gFreePerPurge > 0;
}

size_t gHandlerBytes = 0;
// Records the byte count it is asked for and always claims success, so the callback has no need to
// purge after it.
bool Handler(size_t bytes) {
  gHandlerBytes = bytes;
  return true;
}

// Resets the budget before and after each test, so a limit, purge proc or handler set by one test
// cannot reach the next.
class ArxMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetMemoryBudget();
    gPurges = 0;
    gFreePerPurge = 0;
    gLastRequest = 0;
    gHandlerBytes = 0;
  }
  void TearDown() override { testing::ResetMemoryBudget(); }
};

// A reservation that exactly reaches the limit still fits and never calls the purge proc.
TEST_F(ArxMemoryTest, ReservationUnderTheLimitNeverPurges) {
  ArxSetPurgeAllProc(Purge);
  ArxReserveMemory(kArxDefaultMemoryLimit);
  EXPECT_EQ(ArxGetMemoryInUse(), kArxDefaultMemoryLimit);
  EXPECT_EQ(gPurges, 0);
  ArxReleaseMemory(100);
  EXPECT_EQ(ArxGetMemoryInUse(), kArxDefaultMemoryLimit - 100);
}

// With 900 of 1000 in use, 200 more overshoots by 100. Purge frees nothing, so each of the five
// passes fails and the reservation throws.
TEST_F(ArxMemoryTest, ReservationFailsAfterFivePassesWithoutProgress) {
  ArxSetPurgeAllProc(Purge);
  ArxSetMemoryLimit(1000);
  ArxReserveMemory(900);
  EXPECT_EQ(ArxCatch([] { ArxReserveMemory(200); }), kArxOutOfMemory);
  EXPECT_EQ(gPurges, 5);
  EXPECT_EQ(gLastRequest, 100) << "the excess is asked for";
  EXPECT_EQ(ArxGetMemoryInUse(), 900) << "a failed reservation charges nothing";
}

// Each purge frees 60 bytes. After the first, 840 + 200 = 1040 is still over 1000. After the
// second, 780 + 200 = 980 fits, which gives two purges and 980 in use.
TEST_F(ArxMemoryTest, PurgesThatFreeEnoughLetTheReservationThrough) {
  ArxSetPurgeAllProc(Purge);
  ArxSetMemoryLimit(1000);
  ArxReserveMemory(900);
  gFreePerPurge = 60;
  ArxReserveMemory(200);
  EXPECT_EQ(gPurges, 2);
  EXPECT_EQ(ArxGetMemoryInUse(), 900 - 120 + 200);
}

TEST_F(ArxMemoryTest, LowMemoryCallbackOrder) {
  // The application's handler comes first, asked for 0x7E800 bytes.
  ArxSetLowMemoryHandler(Handler);
  // ArxLowMemoryCallback is called directly here rather than through a failing allocation.
  EXPECT_TRUE(ArxLowMemoryCallback());
  EXPECT_EQ(gHandlerBytes, 0x7E800u);
  ArxSetLowMemoryHandler(nullptr);

  // Then up to five purges of the open databases.
  ArxSetPurgeAllProc(Purge);
  // Freeing even one byte counts as progress, so the callback stops after a single purge and
  // reports success.
  gFreePerPurge = 1;
  EXPECT_TRUE(ArxLowMemoryCallback());
  EXPECT_EQ(gPurges, 1);
  // Back to purges that free nothing, with the count restarted, so the next call runs every pass.
  gFreePerPurge = 0;
  gPurges = 0;

  // Without a previous new-handler it fails with 12.
  EXPECT_EQ(ArxCatch([] { (void)ArxLowMemoryCallback(); }), kArxOutOfMemory);
  EXPECT_EQ(gPurges, 5);
}

int gPreviousCalls = 0;
void PreviousHandler() { ++gPreviousCalls; }

// When nothing else frees memory, the new-handler the callback replaced is
// asked; returning, it counts as having freed some.
TEST_F(ArxMemoryTest, WithoutProgressThePreviousNewHandlerIsAsked) {
  // Installed first, so that ArxInstallLowMemoryCallback finds it as the handler it replaces.
  std::new_handler original = std::set_new_handler(PreviousHandler);
  ArxInstallLowMemoryCallback();
  ArxSetPurgeAllProc(Purge);
  gPreviousCalls = 0;
  EXPECT_TRUE(ArxLowMemoryCallback());
  EXPECT_EQ(gPurges, 5);
  EXPECT_EQ(gPreviousCalls, 1);
  ArxRemoveLowMemoryCallback();
  // Removing the callback put PreviousHandler back, which is what swapping the original in
  // returns.
  EXPECT_EQ(std::set_new_handler(original), &PreviousHandler);
}

size_t gRefusals = 0;
// Counts its calls and reports that nothing was freed.
bool Refuse(size_t) {
  ++gRefusals;
  return false;
}

TEST_F(ArxMemoryTest, InstalledAsTheNewHandlerAndRemovedAgain) {
  std::new_handler before = std::get_new_handler();
  ArxInstallLowMemoryCallback();
  std::new_handler handler = std::get_new_handler();
  EXPECT_NE(handler, before);
  // A failing standard allocation calls it: freed memory lets the allocation
  // try again, nothing freed ends it with std::bad_alloc.
  ArxSetLowMemoryHandler(Handler);
  EXPECT_NO_THROW(handler());
  ArxSetLowMemoryHandler(Refuse);
  EXPECT_THROW(handler(), std::bad_alloc);
  EXPECT_EQ(gRefusals, 1u);
  ArxSetLowMemoryHandler(nullptr);
  // A second install before the single remove below must not record the store's own handler as the
  // previous one; otherwise that remove could not bring back `before`.
  ArxInstallLowMemoryCallback();  // once per process
  ArxRemoveLowMemoryCallback();
  EXPECT_EQ(std::get_new_handler(), before);
}

// On any platform the figure only has to be positive.
TEST_F(ArxMemoryTest, AvailableMemoryIsAnswered) { EXPECT_GT(ArxGetAvailableMemory(), 0u); }

#ifdef STORE_TEST_WIN32
// The figure is the injected ullAvailVirtual, capped at the largest 32-bit value. 123456 passes
// through, 0xFFFFFFFF stays, and 5 GiB is cut to 0xFFFFFFFF.
TEST_F(ArxMemoryTest, AvailableMemoryIsTheVirtualFigureCapped) {
  struct Case {
    unsigned long long available;
    uint32_t answer;
  };
  const Case cases[] = {{123456, 123456}, {0xFFFFFFFFull, 0xFFFFFFFFu}, {5ull << 30, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    // dwLength must hold the structure's size, as the Windows API requires of MEMORYSTATUSEX.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    status.ullTotalVirtual = 8ull << 30;
    status.ullAvailVirtual = c.available;
    npoveq::win32::testing::SetMemoryStatus(status);
    EXPECT_EQ(ArxGetAvailableMemory(), c.answer);
  }
  // Drops the injected status so that later tests see the real figures.
  npoveq::win32::testing::ClearMemoryStatus();
}
#endif

}  // namespace
}  // namespace npoveq::store
