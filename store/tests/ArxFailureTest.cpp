// Tests of the store's failure frames.
#include "store/ArxFailure.h"

#include <gtest/gtest.h>

#include <vector>

namespace npoveq::store {
namespace {

// Counts failures that were raised with no frame linked.
int gUnframedReports = 0;
void CountUnframed(int16_t, const char*, const std::source_location&) { ++gUnframedReports; }

class ArxFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gUnframedReports = 0;
    // The old reporter is kept so that TearDown can put it back.
    old_ = ArxSetUnframedFailureReporter(CountUnframed);
  }
  void TearDown() override {
    ArxSetUnframedFailureReporter(old_);
    // A frame left linked would change how later tests fail.
    EXPECT_EQ(ArxInnermostFailureFrame(), nullptr) << "a test left a frame linked";
  }
  ArxUnframedFailureReporter old_ = nullptr;
};

TEST_F(ArxFailureTest, NestedPropagatingFramesPassTheCodeOutward) {
  std::vector<int> cleanups;
  // ArxCatch returns the code of a failure that propagates out through both ArxProtect calls.
  int16_t code = ArxCatch([&] {
    ArxProtect(
        [&] {
          ArxProtect([&] { ArxFail(kArxNoHeader); },
                     [&](const ArxFailure& f) { cleanups.push_back(f.Code()); });
        },
        [&](const ArxFailure& f) { cleanups.push_back(-f.Code()); });
  });
  EXPECT_EQ(code, kArxNoHeader);
  EXPECT_EQ(cleanups, (std::vector<int>{kArxNoHeader, -kArxNoHeader})) << "inner cleanup runs first";
  EXPECT_EQ(ArxLastFailureCode(), kArxNoHeader);
  EXPECT_EQ(gUnframedReports, 0);
  EXPECT_STREQ(ArxLastFailureLocation().file_name(), __FILE__)
      << "propagation keeps the place of the first failure";
}

TEST_F(ArxFailureTest, MessageTravelsWithTheCode) {
  const char* message = nullptr;
  int16_t code = ArxCatch([&] {
    ArxProtect([] { ArxFail(kArxFileFailed, kArxReadFailedMessage); },
               [&](const ArxFailure& f) { message = f.Message(); });
  });
  EXPECT_EQ(code, kArxFileFailed);
  EXPECT_STREQ(message, "File read failed!");
  EXPECT_STREQ(ArxLastFailureMessage(), "File read failed!");
}

TEST_F(ArxFailureTest, ClearedPropagateFlagAbsorbsTheFailure) {
  bool after = false;
  int16_t code = ArxCatch([&] {
    // Clearing propagate makes this ArxProtect absorb the failure after its cleanup. Execution
    // goes on past it, and ArxCatch returns 0.
    ArxProtect(
        [](CArxFailureFrame& frame) {
          frame.propagate = 0;
          ArxFail(kArxOutOfMemory);
        },
        [](const ArxFailure&) {});
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(after);
}

// With no frame linked, the failure is reported once and then thrown as an ArxFailure.
TEST_F(ArxFailureTest, FailureWithoutFrameIsReportedAndNeverReturns) {
  bool returned = false;
  try {
    ArxFail(kArxUnknownValueType);
    returned = true;
  } catch (const ArxFailure& failure) {
    EXPECT_EQ(failure.Code(), kArxUnknownValueType);
  }
  EXPECT_FALSE(returned);
  EXPECT_EQ(gUnframedReports, 1);
}

TEST_F(ArxFailureTest, RawFramesFollowPushAndPop) {
  ArxFailureFrame outer, inner;
  ArxPushFailureFrame(&outer);
  ArxPushFailureFrame(&inner);
  // A pushed frame propagates by default.
  EXPECT_EQ(inner.propagate, 1);
  EXPECT_EQ(ArxInnermostFailureFrame(), &inner);
  try {
    ArxFail(kArxIndexOwnerInOldFile);
  } catch (const ArxFailure&) {
  }
  // The failure unlinked the frame it jumped to.
  EXPECT_EQ(ArxInnermostFailureFrame(), &outer);
  ArxPopFailureFrame();
  ArxPopFailureFrame();  // nothing left: no effect
  EXPECT_EQ(ArxInnermostFailureFrame(), nullptr);
}

// ArxFailIfNull fails only on null. ArxFailIfError fails on any nonzero code, and the test expects
// a positive code to fail as kArxOutOfMemory.
TEST_F(ArxFailureTest, HelpersFailOnlyOnTheirCondition) {
  int value = 0;
  EXPECT_EQ(ArxCatch([&] { ArxFailIfNull(&value); }), 0);
  EXPECT_EQ(ArxCatch([] { ArxFailIfNull(nullptr); }), kArxOutOfMemory);
  EXPECT_EQ(ArxCatch([] { ArxFailIfError(0); }), 0);
  EXPECT_EQ(ArxCatch([] { ArxFailIfError(-84); }), kArxIndexOwnerInOldFile);
  EXPECT_EQ(ArxCatch([] { ArxFailIfError(12); }), kArxOutOfMemory) << "a positive code fails too";
}

TEST_F(ArxFailureTest, ANullReporterPutsTheStandardOneBack) {
  ArxSetUnframedFailureReporter(nullptr);
  // Setting a reporter returns the previous one, which is the standard one after null.
  EXPECT_NE(ArxSetUnframedFailureReporter(CountUnframed), nullptr);
  // The standard reporter writes to standard error and the failure still
  // reaches its catcher.
  ArxSetUnframedFailureReporter(nullptr);
  testing::internal::CaptureStderr();
  try {
    ArxFail(kArxUnknownValueType);
  } catch (const ArxFailure&) {
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("store failure"), std::string::npos);
  ArxSetUnframedFailureReporter(CountUnframed);
  // The standard reporter handled the failure, so the counter was never touched.
  EXPECT_EQ(gUnframedReports, 0);
}

}  // namespace
}  // namespace npoveq::store
