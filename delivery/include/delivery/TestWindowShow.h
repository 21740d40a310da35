// What the test window shows around a question, kept apart from the window
// so that it can be checked without one: the counter, time and score texts
// of the header strip, the exam modes, and the command buttons each mode
// leaves on the test panel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::delivery {

/// Exam modes, the options record's 16-bit mode value compared whole; any
/// other value is the ordinary test.
inline constexpr int16_t kModeTutorial = 1;
inline constexpr int16_t kModePreview = 16;
inline constexpr int16_t kModeEdit = 256;
inline constexpr int16_t kModePrint = 4096;

/// The figures of the counter area.
struct CounterFigures {
  /// Reviewing, or edit mode: only the position is shown.
  bool positionOnly = false;
  /// Question points are in use: the current question's points are shown.
  bool questionPoints = false;
  int current = 0;
  int total = 0;
  int points = 0;
  int unanswered = 0;
};

/// The counter text, such as "# 12 of 20      # Unanswered:   3": the
/// position right-aligned in three places, the count left-aligned in three,
/// the points and the unanswered count right-aligned in three, and
/// "1 point" in the singular.
std::string CounterText(const CounterFigures& figures);

/// "Time remaining: " and the time left, or nothing without a time left.
std::string TimeRemainingText(std::string_view timeLeft);

/// "3 correct 75%".
std::string PercentScoreText(int correct, int percent);

/// Sets the text of an area when it differs (case counts); true when it
/// changed. Nothing and false without an area.
bool SetChangedText(toolkit::Widget* area, std::string_view text);

/// Shows, hides and enables the test panel's command buttons for the mode
/// (a button the panel lacks is skipped): PButPrint follows instPrint in
/// tutorial and ordinary tests; preview enables PButRegen only when the
/// first question has more than one variant.
void ApplyModeToPanel(toolkit::Widget* panel, int16_t mode, bool instPrint, int firstQuestionVariants);

/// Tutorial mode: a question that can be checked shows PButCheck and hides
/// the navigation buttons (PButPrevious, PButNext, PButSummary, PButMark);
/// otherwise the reverse.
void ShowTutorialButtons(toolkit::Widget* panel, bool checkable);

}  // namespace npoveq::delivery
