// Failure frames: nesting, what a frame keeps and clears, and the fatal
// path of a failure with no frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryTestSupport.h"
#include "faultsim/FaultSim.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext {
namespace {

using testing::MemoryFixture;

// Fixture that stores every line passed to Log in logLines during a test, so tests can check what
// the failure path reported.
class FailureTest : public MemoryFixture {
 protected:
  // A function-local static, so the lambda given to SetLogSink captures nothing and still reaches
  // the store.
  static std::vector<std::string>& logLines() {
    static std::vector<std::string> lines;
    return lines;
  }
  void SetUp() override {
    MemoryFixture::SetUp();
    // Cleared before the sink is installed, so lines from an earlier test never count toward this
    // one's totals.
    logLines().clear();
    SetLogSink([](const char* line) { logLines().push_back(line); });
  }
  void TearDown() override {
    // The sink is removed before the base teardown, so anything logged later goes to standard
    // error rather than into this test's vector.
    SetLogSink(nullptr);
    MemoryFixture::TearDown();
  }
};

// With a sink, the line arrives as given. With none, it goes to standard error with a newline
// appended, and the vector keeps its single earlier line.
TEST_F(FailureTest, LogLinesGoToTheSinkOrElseToStandardError) {
  Log("engine: to the sink");
  EXPECT_EQ(logLines(), std::vector<std::string>{"engine: to the sink"});
  SetLogSink(nullptr);
  ::testing::internal::CaptureStderr();
  Log("engine: no sink");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "engine: no sink\n");
  EXPECT_EQ(logLines().size(), 1u);
}

// The inner catch part re-raises with the stored fail_info, so the outer part sees code 300 with
// info 77. "not reached" shows that control leaves the outer try part once the failure passes
// outward. Afterwards the code and info stay in the globals, no frame is left and nothing reaches
// the debug proc.
TEST_F(FailureTest, NestedSectionsPassTheFailureOutward) {
  std::vector<std::string> trail;
  Protected(
      &g,
      [&] {
        Protected(
            &g, [&] { lmFailure(&g, 300, 77); },
            [&](const EngineFailure& inner) {
              trail.push_back("inner " + std::to_string(inner.code));
              EXPECT_NE(g.chain, nullptr);  // the outer frame is still open
              RaiseAgain(&g, g.fail_info);
            });
        trail.push_back("not reached");
      },
      [&](const EngineFailure& outer) {
        trail.push_back("outer " + std::to_string(outer.code) + " " + std::to_string(outer.info));
      });
  EXPECT_EQ(trail, (std::vector<std::string>{"inner 300", "outer 300 77"}));
  EXPECT_EQ(g.last_error, 300);
  EXPECT_EQ(g.fail_info, 77);
  EXPECT_EQ(g.chain, nullptr);
  EXPECT_TRUE(debugCodes().empty());
}

// seenInInner starts as the non-null value 1, so a catch part that never ran cannot pass as the
// outer frame. Inside the inner catch, g.chain already points at the outer frame, so the inner
// frame is unlinked before its catch part runs. The inner catch returns normally, so the outer
// catch part must never run.
TEST_F(FailureTest, EachCatchPartSeesItsOwnFrameUnlinked) {
  lm_handler_frame* seenInInner = reinterpret_cast<lm_handler_frame*>(1);
  Protected(
      &g,
      [&] {
        lm_handler_frame* outerFrame = g.chain;
        Protected(
            &g, [&] { lmFailure(&g, 5, 0); }, [&](const EngineFailure&) { seenInInner = g.chain; });
        EXPECT_EQ(seenInInner, outerFrame);
      },
      [&](const EngineFailure&) { ADD_FAILURE() << "the inner section ended the failure"; });
  EXPECT_EQ(g.chain, nullptr);
}

// Pushing a frame zeroes last_error and fail_info2 but keeps fail_info. lmSuccess pops the only
// frame, which empties the chain.
TEST_F(FailureTest, PushKeepsTheFailInfoAndClearsTheRest) {
  g.last_error = 9;
  g.fail_info = 1234;
  g.fail_info2 = 5678;
  lm_handler_frame frame{};
  lmPushHandler(&g, &frame);
  EXPECT_EQ(g.last_error, 0);
  EXPECT_EQ(g.fail_info, 1234);
  EXPECT_EQ(g.fail_info2, 0);
  EXPECT_EQ(g.chain, &frame);
  lmSuccess(&g);
  EXPECT_EQ(g.chain, nullptr);
}

// Zero and the allowed code both return quietly. Any other code is raised with info 0, for example
// 257 with 256 allowed, or -1 with 0 allowed.
TEST_F(FailureTest, FailNotErrorPassesOnlyOtherCodes) {
  struct Case {
    int16_t allowed;
    int16_t code;
    bool raises;
  };
  const Case cases[] = {{256, 0, false}, {256, 256, false}, {256, 257, true}, {0, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto failure = Failure([&] { lmFailNotError(&g, c.allowed, c.code); });
    EXPECT_EQ(failure.has_value(), c.raises);
    if (failure) {
      EXPECT_EQ(failure->code, c.code);
      EXPECT_EQ(failure->info, 0);
    }
  }
}

// A value whose low 16 bits are zero becomes 0, so 0x10000 gives 0. Every other value is returned
// unchanged, including 0x10001 and -1.
TEST_F(FailureTest, ProcessErrorKeepsOnlyCodesWithLowBits) {
  struct Case {
    int32_t in;
    int32_t out;
  };
  for (Case c : {Case{0, 0}, Case{0x10000, 0}, Case{-1, -1}, Case{256, 256}, Case{0x10001, 0x10001}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lmProcessError(c.in), c.out);
  }
}

// The error code is replaced on each call, but the two info values from the first call survive the
// second. Setting them pushes no frame.
TEST_F(FailureTest, SetFailInfoNeverOverwritesInfoThatIsSet) {
  lmSetFailInfo(&g, 12, 100, 200);
  EXPECT_EQ(g.last_error, 12);
  EXPECT_EQ(g.fail_info, 100);
  EXPECT_EQ(g.fail_info2, 200);
  lmSetFailInfo(&g, 13, 101, 201);
  EXPECT_EQ(g.last_error, 13);
  EXPECT_EQ(g.fail_info, 100);
  EXPECT_EQ(g.fail_info2, 200);
  EXPECT_EQ(g.chain, nullptr);
}

// The failure hands back the signed code, while last_error holds its 16-bit pattern. For -1000
// that pattern is 65536 - 1000 = 64536, which is 0xFC18.
TEST_F(FailureTest, CodesAreStoredIn16Bits) {
  for (int16_t code : {int16_t{-1}, int16_t{-1000}}) {
    auto failure = Failure([&] { lmFailure(&g, code, 0); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, code);
  }
  EXPECT_EQ(g.last_error, 0xFC18);
}

// With no frame, lmFailure never returns: carriedOn stays false and FatalEngineError carries the
// code. The debug proc receives LM_ERR_NO_HANDLER once, and exactly one line is logged.
TEST_F(FailureTest, AFailureWithNoFrameIsFatalReportedAndLogged) {
  bool carriedOn = false;
  try {
    lmFailure(&g, LM_ERR_NO_MEMORY, 3);
    carriedOn = true;
  } catch (const FatalEngineError& error) {
    EXPECT_EQ(error.code(), LM_ERR_NO_MEMORY);
  }
  EXPECT_FALSE(carriedOn);
  EXPECT_EQ(debugCodes(), std::vector<int16_t>{LM_ERR_NO_HANDLER});
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_NE(logLines()[0].find("256"), std::string::npos);
  EXPECT_EQ(g.last_error, LM_ERR_NO_MEMORY);

  // The no-handler callback replaces the debug proc.
  static int calls;
  // calls is static so that the captureless lambda stored in no_handler can count its calls.
  calls = 0;
  g.no_handler = [](lmm_globals*) { ++calls; };
  EXPECT_THROW(lmFailure(&g, 7, 0), FatalEngineError);
  EXPECT_EQ(calls, 1);
  // The count stays at one, so the debug proc was skipped while the no_handler callback was set.
  EXPECT_EQ(debugCodes().size(), 1u);
}

// Ending a section with no open frame throws nothing. It only reports LM_ERR_NO_HANDLER and logs
// one line.
TEST_F(FailureTest, ASectionEndWithNoFrameIsReportedOnly) {
  lmSuccess(&g);
  EXPECT_EQ(debugCodes(), std::vector<int16_t>{LM_ERR_NO_HANDLER});
  EXPECT_EQ(logLines().size(), 1u);
}

// The inner HandlerFrame is destroyed while a non-engine exception unwinds and takes itself off
// the chain. The outer frame stays open until Success pops it, and nothing reaches the debug proc.
TEST_F(FailureTest, AFrameLeftByAForeignExceptionUnlinksItself) {
  try {
    HandlerFrame outer(&g);
    try {
      HandlerFrame inner(&g);
      throw std::runtime_error("not an engine failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g.chain != nullptr, true);
    outer.Success();
  } catch (...) {
    ADD_FAILURE();
  }
  EXPECT_EQ(g.chain, nullptr);
  EXPECT_TRUE(debugCodes().empty());
}

TEST_F(FailureTest, StartupWithoutMemoryReachesTheDebugProcAndStops) {
  lmm_globals other{};
  // From here on, every allocation fails, so startup cannot get its first block.
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  // The fresh globals get the standard debug proc, which only logs here.
  EXPECT_THROW(lmMemStartup(&other, 0), FatalEngineError);
  // Cleared before the checks, so allocations made later in this test succeed again.
  faultsim::ClearFailures();
  // The failed startup leaves the no-memory code in the fresh globals and no master directory.
  EXPECT_EQ(other.last_error, LM_ERR_NO_MEMORY);
  EXPECT_EQ(other.master_directory, nullptr);
  EXPECT_FALSE(logLines().empty());
}

// The layer is reset on both sides, so only the quit message posted by lmDebugProc is counted: one
// message, with value 1.
TEST_F(FailureTest, TheStandardDebugProcAsksTheLoopToQuitAndReturns) {
  win32::testing::ResetLayer();
  lmDebugProc(LM_ERR_NO_HANDLER, 0);
  EXPECT_EQ(win32::testing::QuitMessages(), std::vector<int>{1});
  win32::testing::ResetLayer();
}

}  // namespace
}  // namespace npoveq::richtext
