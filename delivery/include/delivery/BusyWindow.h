// The small progress window of long operations (ordering questions,
// printing, sending results): a message, a slider, an optional Cancel
// button, and an animation that runs while the caller keeps stepping it.
// Open busy windows form a list, newest first; steps from the store's
// progress hook advance the newest.
#pragma once

#include <cstdint>
#include <string>

#include "model/QuestionOrder.h"

namespace npoveq::model {
struct CancelRecord;
}
namespace npoveq::toolkit {
class Widget;
class Window;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

/// The slider moves at most this many times over a run of steps.
inline constexpr int32_t kBusySliderMoves = 250;
/// Ticks of 10 ms: the least time between two animation steps, and between
/// two changes of the dots.
inline constexpr uint32_t kBusyAnimateTicks = 5;
inline constexpr uint32_t kBusyDotTicks = 40;

class BusyWindow : public model::ProgressSteps {
 public:
  /// Loads and centres the window with the message; the Cancel button is
  /// hidden. Not shown until Show. A cancel target's claimed flag is set
  /// by the Cancel button (once).
  explicit BusyWindow(const std::string& message, model::CancelRecord* cancelTarget = nullptr);
  ~BusyWindow() override;
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

  void SetMessage(const std::string& text);
  void SetStepCount(int32_t count) override;
  void Show() override;
  void SetPosition(int32_t position);
  /// One unit of progress: the slider moves, and the newest open busy
  /// window animates.
  void Step() override;
  /// True when the dots or the stripes were drawn (at most every 50 ms).
  bool Animate();
  void ShowCancel();
  void HideCancel();
  void HideSlider();
  /// Any busy window's Cancel was clicked since the last one was made.
  static bool WasCancelled();

  toolkit::Window* GetWindow() const { return window_; }
  bool IsShown() const { return shown_; }
  int32_t StepCount() const { return stepCount_; }
  int32_t Position() const { return position_; }
  int32_t StepsPerMove() const { return stepsPerMove_; }
  int32_t StripePhase() const { return stripePhase_; }
  int32_t DotCount() const { return dotCount_; }
  BusyWindow* Older() const { return older_; }
  BusyWindow* Newer() const { return newer_; }

 private:
  toolkit::Widget* Part(const char* name) const;
  void Redraw();
  void DrawStripes();
  static std::intptr_t CancelProc(toolkit::Widget* widget, int event, std::intptr_t data);

  toolkit::Window* window_ = nullptr;
  bool shown_ = false;
  int32_t stepCount_ = 0;
  int32_t position_ = 0;
  int32_t stepsPerMove_ = 1;
  int32_t stripePhase_ = 0;
  BusyWindow* older_ = nullptr;
  BusyWindow* newer_ = nullptr;
  int32_t dotCount_ = 0;
  model::CancelRecord* cancelTarget_;
};

/// The open busy window of a toolkit window, or null.
BusyWindow* BusyWindowFind(toolkit::Window* window);
/// The newest open busy window, or null.
BusyWindow* NewestBusyWindow();
/// Steps the newest open busy window, when one is open.
void BusyWindowStepTop();
/// Places the window in the middle of the screen; one with a title bar
/// goes 40 pixels higher when its top would be lower than that.
void BusyWindowCenter(toolkit::Window* window);
/// Hands BusyWindowStepTop to the shell, whose store progress step calls
/// it (done when the library loads).
void InstallBusyWindowStep();

}  // namespace npoveq::delivery
