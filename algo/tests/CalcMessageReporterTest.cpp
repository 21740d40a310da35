// Tests of the calculation message reporter: where the evaluator's messages
// go when the start-up has set a reporter, and when none is set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algo/CalcMessages.h"
#include "algo/CalcStackMachine.h"
#include "algo/DeveloperOption.h"
#include "algo/NumberFormat.h"
#include "algo/VariableTable.h"
#include "algo/testing/CalcMessageLog.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::algo {
namespace {

// Holds the texts handed to Collect, the reporter these tests install; SetUp empties it.
std::vector<std::string> reported;

void Collect(const char* text) { reported.push_back(text); }

class CalcMessageReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reported.clear();
    // Taking the log empties it, so the count checked later covers only this test's messages.
    testing::TakeCalcMessages();
    SetCalcMessagesQuiet(false);
  }
  void TearDown() override {
    // Setting null reinstates the default reporter, as the last test shows, so later tests get the
    // message box again.
    SetCalcMessageReporter(nullptr);
    SetCalcMessagesQuiet(false);
  }

  void Divide() {
    VariableTable table;
    Evaluate(u"1 0 /", table);
  }
};

TEST_F(CalcMessageReporterTest, ASetReporterTakesTheMessagesInsteadOfTheBox) {
  SetCalcMessageReporter(Collect);
  // Box calls accumulate across tests, so the checks compare against this baseline.
  std::size_t boxes = win32::testing::MessageBoxCalls().size();
  Divide();
  EXPECT_EQ(reported, (std::vector<std::string>{"Attempt to divide by 0."}));
  EXPECT_EQ(win32::testing::MessageBoxCalls().size(), boxes);
  // Still recorded, and still silenced by the quiet flag.
  EXPECT_EQ(testing::TakeCalcMessages().size(), 1u);
  // Quiet silences the reporter as well: the second division adds nothing to reported.
  SetCalcMessagesQuiet(true);
  Divide();
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(CalcMessageReporterTest, NumberFormatWarningsGoThroughTheReporter) {
  // A lambda without captures converts to the procedure pointer, so the value it returns has to
  // live in a static.
  static int option = 0;
  option = 7;
  DeveloperOptionProc previous = SetDeveloperOptionProc([] { return option; });
  SetCalcMessageReporter(Collect);
  VariableTable table;
  // Written out in full, 1e300 is a 1 followed by 300 zeros, 301 characters, the length the
  // warning names.
  table.result = 1e300;
  FormatNumber(table, NumberSeparators{});
  SetDeveloperOptionProc(previous);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "ERROR: Variable exceeded 256 chars. Length was: 301");
}

TEST_F(CalcMessageReporterTest, SettingReturnsThePreviousAndNullRestoresTheBox) {
  CalcMessageReporter original = SetCalcMessageReporter(Collect);
  EXPECT_NE(original, nullptr);
  EXPECT_EQ(SetCalcMessageReporter(nullptr), Collect);
  EXPECT_EQ(SetCalcMessageReporter(nullptr), original);

  std::size_t boxes = win32::testing::MessageBoxCalls().size();
  Divide();
  std::vector<win32::testing::MessageBoxCall> calls = win32::testing::MessageBoxCalls();
  ASSERT_EQ(calls.size(), boxes + 1);
  EXPECT_EQ(calls.back().text, u"Attempt to divide by 0.");
  EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace npoveq::algo
