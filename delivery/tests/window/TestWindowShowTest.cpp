// The texts of the test window's header strip and the command buttons each
// exam mode leaves, on a small panel made from resource text.
#include "delivery/TestWindowShow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitFixture.h"

namespace npoveq::delivery {
namespace {

// Each row gives the six CounterFigures values and the exact header text. Going by the rows, the
// first flag gives the short position-only form and the second decides whether points appear. The
// position is padded to three digits, so "  1" and "100" take the same width. The singular "1
// point" gets one extra trailing space, so the unanswered column starts at the same place as with
// "points".
TEST(CounterTextTest, PatternsAndColumns) {
  struct Row {
    CounterFigures figures;
    const char* expected;
  };
  const Row rows[] = {
      // Question points in use: the singular keeps the columns.
      {{false, true, 1, 1, 1, 0}, "#  1 of 1      1 point      # Unanswered:   0"},
      {{false, true, 1, 1, 11, 0}, "#  1 of 1     11 points     # Unanswered:   0"},
      {{false, true, 1, 1, 21, 0}, "#  1 of 1     21 points     # Unanswered:   0"},
      {{false, true, 3, 5, 2, 4}, "#  3 of 5      2 points     # Unanswered:   4"},
      {{false, true, 100, 100, 100, 100}, "#100 of 100  100 points     # Unanswered: 100"},
      // Without question points.
      {{false, false, 12, 20, 7, 3}, "# 12 of 20      # Unanswered:   3"},
      {{false, false, 1, 1, 1, 1}, "#  1 of 1       # Unanswered:   1"},
      // Reviewing or edit mode: the position alone.
      {{true, true, 12, 20, 1, 3}, "# 12 of 20 "},
      {{true, false, 1, 1, 1, 0}, "#  1 of 1  "},
  };
  for (const Row& row : rows) {
    // Tracing with the expected text names the failing row in the output, since all rows share one
    // EXPECT.
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(CounterText(row.figures), row.expected);
  }
}

TEST(CounterTextTest, HeaderTexts) {
  // An empty time gives an empty header, not a bare "Time remaining: " label.
  EXPECT_EQ(TimeRemainingText(""), "");
  EXPECT_EQ(TimeRemainingText("00:09"), "Time remaining: 00:09");
  EXPECT_EQ(PercentScoreText(3, 75), "3 correct 75%");
  // Zero counts are formatted like any other value, giving "0 correct 0%".
  EXPECT_EQ(PercentScoreText(0, 0), "0 correct 0%");
  EXPECT_EQ(PercentScoreText(12, 100), "12 correct 100%");
}

// One window with PanelTest, a time text area and a Buttons sub-panel of eleven buttons. The tests
// pass PanelTest to the show functions and expect the buttons one level further down to change, so
// those functions must search below direct children.
const char* const kPanelFile = R"(toolkit-resources 1
module TestMod
  window Win1 rect=0,0,400,300 text="Test"
    panel PanelTest parent=Win1 rect=0,0,400,300
      textarea TAreaTimeRemaining parent=PanelTest rect=300,0,100,20
      panel Buttons parent=PanelTest rect=0,250,400,50
        button PButPrevious parent=Buttons rect=0,0,30,20 text="Previous"
        button PButNext parent=Buttons rect=30,0,30,20 text="Next"
        button PButSummary parent=Buttons rect=60,0,30,20 text="Go to"
        button PButMark parent=Buttons rect=90,0,30,20 text="Mark"
        button PButHelp parent=Buttons rect=120,0,30,20 text="Help"
        button PButPrint parent=Buttons rect=150,0,30,20 text="Print"
        button PButCheck parent=Buttons rect=180,0,30,20 text="Check"
        button PButRegen parent=Buttons rect=210,0,30,20 text="Regenerate"
        button PButSave parent=Buttons rect=240,0,30,20 text="Save"
        button PButExit parent=Buttons rect=270,0,30,20 text="Exit"
        button PButScore parent=Buttons rect=300,0,30,20 text="Score"
)";

// Shown() reports buttons in this order, whatever their place on screen. Every name here must
// exist in kPanelFile, because Shown() dereferences each Find result without checking it.
const std::vector<std::string> kButtons = {"PButPrevious", "PButNext",  "PButSummary", "PButMark",
                                           "PButHelp",     "PButPrint", "PButCheck",   "PButRegen",
                                           "PButSave",     "PButExit",  "PButScore"};

class TestPanelTest : public toolkit::ToolkitFixture {
 protected:
  // The ASSERTs stop the test early if the resource text fails to open or Win1 or PanelTest is
  // missing, so the tests can use window and panel without null checks.
  void SetUp() override {
    ToolkitFixture::SetUp();
    ASSERT_TRUE(OpenText(kPanelFile));
    window = toolkit::LoadWindow("TestMod", "Win1");
    ASSERT_NE(window, nullptr);
    panel = window->Find("PanelTest");
    ASSERT_NE(panel, nullptr);
  }
  // The buttons shown, in the order of kButtons.
  std::string Shown() {
    // Builds a space-separated list of the visible buttons; it is empty when none are shown.
    std::string shown;
    for (const std::string& name : kButtons) {
      if (!window->Find(name)->IsVisible()) continue;
      if (!shown.empty()) shown += " ";
      shown += name;
    }
    return shown;
  }

  toolkit::Window* window = nullptr;
  toolkit::Widget* panel = nullptr;
};

// Each row holds an exam mode, the instPrint flag, the variant count, the expected visible buttons
// and whether Regenerate should be enabled. Tutorial shows navigation and Exit, plus Print only
// with instPrint. Preview shows Help, Check and Regen in every row, with Regen enabled only for 2
// variants and disabled for 0 or 1. Edit always shows Print and Save. Mode 0 shows Score in place
// of Exit. Mixed bits and kModePrint behave like mode 0.
TEST_F(TestPanelTest, ModeButtons) {
  struct Row {
    int16_t mode;
    bool instPrint;
    int variants;
    const char* shown;
    bool regenerateEnabled;
  };
  const Row rows[] = {
      {kModeTutorial, false, 1, "PButPrevious PButNext PButSummary PButMark PButHelp PButExit", true},
      {kModeTutorial, true, 1, "PButPrevious PButNext PButSummary PButMark PButHelp PButPrint PButExit",
       true},
      {kModePreview, true, 1, "PButHelp PButCheck PButRegen", false},
      {kModePreview, false, 2, "PButHelp PButCheck PButRegen", true},
      {kModePreview, false, 0, "PButHelp PButCheck PButRegen", false},
      {kModeEdit, false, 1, "PButPrevious PButNext PButHelp PButPrint PButSave", true},
      {kModeEdit, true, 1, "PButPrevious PButNext PButHelp PButPrint PButSave", true},
      {0, false, 1, "PButPrevious PButNext PButSummary PButMark PButHelp PButScore", true},
      {0, true, 1, "PButPrevious PButNext PButSummary PButMark PButHelp PButPrint PButScore", true},
      // Modes are whole values: a mix of bits is an ordinary test.
      {kModeTutorial | kModePreview, false, 2,
       "PButPrevious PButNext PButSummary PButMark PButHelp PButScore", true},
      {kModePrint, false, 1, "PButPrevious PButNext PButSummary PButMark PButHelp PButScore", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + (row.instPrint ? " instprint " : " ") +
                 std::to_string(row.variants));
    // Every button is shown and enabled before each row, so the hiding or disabling from one row
    // cannot carry into the next.
    for (const std::string& name : kButtons) {
      window->Find(name)->Show();
      window->Find(name)->Enable();
    }
    ApplyModeToPanel(panel, row.mode, row.instPrint, row.variants);
    EXPECT_EQ(Shown(), row.shown);
    EXPECT_EQ(window->Find("PButRegen")->IsEnabled(), row.regenerateEnabled);
  }
}

// Starting from all hidden, preview shows only Check and Regen and enables Regen for 3 variants.
// Help stays hidden, so preview shows just those two and leaves Help's visibility as it found it.
TEST_F(TestPanelTest, PreviewShowsTheButtonsItNeedsEvenWhenHidden) {
  for (const std::string& name : kButtons) window->Find(name)->Hide();
  window->Find("PButRegen")->Disable();
  ApplyModeToPanel(panel, kModePreview, false, 3);
  EXPECT_EQ(Shown(), "PButCheck PButRegen");
  EXPECT_TRUE(window->Find("PButRegen")->IsEnabled());
}

// With true, Previous, Next, Summary and Mark are hidden and Check is shown. With false the
// reverse happens. The other six buttons keep the visibility they had from the resource.
TEST_F(TestPanelTest, TutorialButtonsFollowWhetherTheQuestionCanBeChecked) {
  ShowTutorialButtons(panel, true);
  EXPECT_EQ(Shown(), "PButHelp PButPrint PButCheck PButRegen PButSave PButExit PButScore");
  ShowTutorialButtons(panel, false);
  EXPECT_EQ(Shown(),
            "PButPrevious PButNext PButSummary PButMark PButHelp PButPrint PButRegen PButSave PButExit "
            "PButScore");
}

// A widget holding no buttons, and a null panel, are both accepted without harm. PButNext staying
// visible shows that nothing outside the given panel was touched.
TEST_F(TestPanelTest, MissingButtonsAndPanelsAreSkipped) {
  window->Find("PButRegen")->Show();
  toolkit::Widget* empty = window->Find("TAreaTimeRemaining");
  ApplyModeToPanel(empty, kModePreview, false, 2);
  ShowTutorialButtons(empty, true);
  ApplyModeToPanel(nullptr, kModePreview, false, 2);
  ShowTutorialButtons(nullptr, true);
  EXPECT_TRUE(window->Find("PButNext")->IsVisible());
}

// SetChangedText writes the text and returns true only when it differs from the current text,
// comparing case-sensitively. An unchanged text, including an empty one repeated, returns false. A
// null widget also returns false.
TEST_F(TestPanelTest, ChangedTextIsSetOnceAndCaseCounts) {
  toolkit::Widget* time = window->Find("TAreaTimeRemaining");
  EXPECT_TRUE(SetChangedText(time, "Time remaining: 00:10"));
  EXPECT_EQ(time->Text(), "Time remaining: 00:10");
  EXPECT_FALSE(SetChangedText(time, "Time remaining: 00:10"));
  EXPECT_TRUE(SetChangedText(time, "time remaining: 00:10"));
  EXPECT_TRUE(SetChangedText(time, ""));
  EXPECT_EQ(time->Text(), "");
  EXPECT_FALSE(SetChangedText(time, ""));
  EXPECT_FALSE(SetChangedText(nullptr, "x"));
}

}  // namespace
}  // namespace npoveq::delivery
