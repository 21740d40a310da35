// Tests of the pending queue: the environment runs it newest first, one
// failing operation does not stop the others, and a database's deferred
// frees run before its commit, on its close, or are cancelled when it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxEnvironment.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::store {
namespace {

using testing::MemoryFile;

// Appends its name to a log when run (and fails when asked) and when it
// ends.
class LoggedOperation : public PendingOperation {
 public:
  LoggedOperation(std::vector<std::string>& log, std::string name, int16_t failure = 0)
      : log_(log), name_(std::move(name)), failure_(failure) {}
  ~LoggedOperation() override { log_.push_back("end " + name_); }
  bool Run(int32_t*) override {
    log_.push_back("run " + name_);
    if (failure_ == kArxFileFailed) ArxFail(failure_, kArxWriteFailedMessage);
    if (failure_ != 0) ArxFail(failure_);
    return true;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  int16_t failure_;
};

TEST(PendingOperationTest, QueueRunsNewestFirstAndAFailureWaitsForTheRest) {
  CArxEnvironment environment;
  std::vector<std::string> log;
  // Of two failures, the first to run is the one reported.
  environment.QueuePending(new LoggedOperation(log, "a", kArxOutOfMemory));
  environment.QueuePending(new LoggedOperation(log, "b", kArxFileFailed));
  environment.QueuePending(new LoggedOperation(log, "c"));
  int16_t code = ArxCatch([&] { environment.RunPending(); });
  EXPECT_EQ(code, kArxFileFailed);
  EXPECT_STREQ(ArxLastFailureMessage(), kArxWriteFailedMessage);
  EXPECT_EQ(log, (std::vector<std::string>{"run c", "end c", "run b", "end b", "run a", "end a"}));

  log.clear();
  EXPECT_EQ(ArxCatch([&] { environment.RunPending(); }), 0);
  EXPECT_TRUE(log.empty());
}

TEST(PendingOperationTest, CancelledOperationEndsUnrun) {
  CArxEnvironment environment;
  std::vector<std::string> log;
  auto* kept = new LoggedOperation(log, "kept");
  auto* cancelled = new LoggedOperation(log, "cancelled");
  environment.QueuePending(kept);
  environment.QueuePending(cancelled);
  environment.QueuePending(new LoggedOperation(log, "newest"));
  environment.CancelPending(cancelled);
  EXPECT_EQ(log, (std::vector<std::string>{"end cancelled"}));
  environment.RunPending();
  EXPECT_EQ(log,
            (std::vector<std::string>{"end cancelled", "run newest", "end newest", "run kept", "end kept"}));
}

class DeferredFreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database.SetFile(&file);
    database.Create();
    database.Open(kArxReadAccess | kArxWriteAccess, true);
    first = database.AllocateExtent(64);
    second = database.AllocateExtent(64);
  }
  CArxEnvironment environment;
  MemoryFile file;
  CArxDatabase database;
  int32_t first = 0;
  int32_t second = 0;
};

TEST_F(DeferredFreeTest, DeferredFreeRunsBeforeTheCommit) {
  database.DeferFree(first, 64);
  EXPECT_EQ(database.GetPendingCount(), 1);
  // Neither free nor used until the queue runs.
  EXPECT_NE(database.GetFirstFreeMark(), first);
  EXPECT_TRUE(database.Commit());
  EXPECT_EQ(database.GetPendingCount(), 0);
  EXPECT_EQ(database.GetFirstFreeMark(), first);
}

TEST_F(DeferredFreeTest, ClosingRunsTheQueueAndDestroyingCancelsIt) {
  database.DeferFree(first, 64);
  database.Close();
  EXPECT_EQ(database.GetPendingCount(), 0);

  std::vector<std::string> log;
  environment.QueuePending(new LoggedOperation(log, "other"));
  {
    // A database that is not open has nothing to free into: its frees go
    // with it, unrun, and other work stays queued.
    CArxDatabase gone;
    gone.DeferFree(first, 64);
    EXPECT_EQ(gone.GetPendingCount(), 1);
  }
  EXPECT_TRUE(log.empty());
  environment.RunPending();
  EXPECT_EQ(log, (std::vector<std::string>{"run other", "end other"}));
}

}  // namespace
}  // namespace npoveq::store
