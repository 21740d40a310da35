// Showing a question in the test window: the question's page with the
// answer area, palette and prompt arranged around it, the header strip's
// counter, bookmark and time, the one-second test timer, the message page,
// the mode buttons, and the procedure of every page area.
#include "delivery/TestWindowShow.h"

#include <cstdio>
#include <initializer_list>

#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

void ReplaceAll(std::string& text, std::string_view needle, std::string_view replacement) {
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + replacement.size())) {
    text.replace(at, needle.size(), replacement);
  }
}

std::string Formatted(const char* format, int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

void SetShown(toolkit::Widget* panel, std::string_view name, bool shown) {
  toolkit::Widget* widget = panel->Find(name);
  if (widget == nullptr) return;
  if (shown) {
    widget->Show();
  } else {
    widget->Hide();
  }
}

void HideAll(toolkit::Widget* panel, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) SetShown(panel, name, false);
}

}  // namespace

std::string CounterText(const CounterFigures& figures) {
  std::string text;
  if (figures.positionOnly) {
    text = "#~current of ~total";
  } else if (figures.questionPoints) {
    text = "#~current of ~total  ~points points     # Unanswered: ~unanswered";
  } else {
    text = "#~current of ~total     # Unanswered: ~unanswered";
  }
  ReplaceAll(text, "~current", Formatted("%3d", figures.current));
  ReplaceAll(text, "~total", Formatted("%-3d", figures.total));
  ReplaceAll(text, "~points", Formatted("%3d", figures.points));
  // The blank keeps the columns after it where they are.
  if (figures.points == 1) ReplaceAll(text, "1 points", "1 point ");
  ReplaceAll(text, "~unanswered", Formatted("%3d", figures.unanswered));
  return text;
}

std::string TimeRemainingText(std::string_view timeLeft) {
  if (timeLeft.empty()) return std::string();
  return "Time remaining: " + std::string(timeLeft);
}

std::string PercentScoreText(int correct, int percent) {
  std::string text = "~correct correct ~percent%";
  ReplaceAll(text, "~correct", std::to_string(correct));
  ReplaceAll(text, "~percent", std::to_string(percent));
  return text;
}

bool SetChangedText(toolkit::Widget* area, std::string_view text) {
  if (area == nullptr || area->Text() == text) return false;
  area->SetText(text);
  return true;
}

void ApplyModeToPanel(toolkit::Widget* panel, int16_t mode, bool instPrint, int firstQuestionVariants) {
  if (panel == nullptr) return;
  switch (mode) {
    case kModeTutorial:
      HideAll(panel, {"PButCheck", "PButScore", "PButRegen", "PButSave"});
      SetShown(panel, "PButPrint", instPrint);
      return;
    case kModePreview: {
      SetShown(panel, "PButCheck", true);
      SetShown(panel, "PButRegen", true);
      if (toolkit::Widget* regenerate = panel->Find("PButRegen")) {
        if (firstQuestionVariants > 1) {
          regenerate->Enable();
        } else {
          regenerate->Disable();
        }
      }
      HideAll(panel,
              {"PButNext", "PButPrevious", "PButScore", "PButSummary", "PButMark", "PButExit", "PButSave", "PButPrint"});
      return;
    }
    case kModeEdit:
      HideAll(panel, {"PButSummary", "PButCheck", "PButRegen", "PButMark", "PButExit", "PButScore"});
      return;
    default:
      HideAll(panel, {"PButExit", "PButCheck", "PButRegen", "PButSave"});
      SetShown(panel, "PButPrint", instPrint);
      return;
  }
}

void ShowTutorialButtons(toolkit::Widget* panel, bool checkable) {
  if (panel == nullptr) return;
  SetShown(panel, "PButCheck", checkable);
  for (std::string_view name : {"PButPrevious", "PButNext", "PButSummary", "PButMark"}) SetShown(panel, name, !checkable);
}

}  // namespace npoveq::delivery
