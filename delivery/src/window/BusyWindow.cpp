// The busy window: a toolkit window of the plug-in's resource file that
// long operations step. Its animation is paced by the toolkit's tick
// clock, so an operation that steps thousands of times a second draws
// only every 50 ms.
#include "delivery/BusyWindow.h"

#include <algorithm>

#include "delivery/PrintingState.h"
#include "model/MStudyWizardOptions.h"
#include "shell/DeliveryHooks.h"
#include "toolkit/Drawing.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "win32/WinUser.h"

namespace npoveq::delivery {
namespace {

// Shows a progress window loaded from the "EWBusy" resource module and keeps every open one in a
// doubly linked list whose head, newest, is what the shell's step hook steps. A caller constructs
// it, may set a step count and show it, then steps it or sets its position; until Show, Redraw
// draws nothing. Step moves the slider only once per stepsPerMove_ steps and asks the newest
// window to animate, and Animate paces itself by tick stamps shared by all windows. A Cancel click
// sets a flag shared by all windows, which is cleared whenever another window opens.
constexpr char kModule[] = "EWBusy";
constexpr char kWindow[] = "Window";
constexpr char kSlider[] = "Slider";
constexpr char kText[] = "Text";
constexpr char kCancel[] = "CPButCancel";
constexpr char kCancelLabel[] = "CTArea1";
// Upward shift, in pixels, that BusyWindowCenter applies to windows with a title bar.
constexpr int kTitleBarLift = 40;

// Shared by every busy window: the newest open one, the Cancel flag, and
// the ticks of the last animation step and of the last change of the dots.
BusyWindow* newest = nullptr;
bool cancelled = false;
// These stamps are shared, so several windows stepping together still animate at most once per
// kBusyAnimateTicks.
uint32_t lastAnimation = 0;
uint32_t lastDots = 0;

uint32_t BusyTicks() { return toolkit::TickCount(); }

// Drawing of the busy window goes to the screen even inside a print run.
class ScreenDrawing {
 public:
  // Suspends only a print run that is active, and remembers that, so the destructor resumes
  // exactly what was suspended.
  ScreenDrawing() : suspended_(IsPrinting()) {
    if (suspended_) SuspendPrinting();
  }
  ~ScreenDrawing() {
    if (suspended_) ResumePrinting();
  }
  ScreenDrawing(const ScreenDrawing&) = delete;
  ScreenDrawing& operator=(const ScreenDrawing&) = delete;

 private:
  bool suspended_;
};

// Runs at library load, so the shell's step hook points at BusyWindowStepTop before any operation
// steps.
[[maybe_unused]] const bool installedAtLoad = [] {
  InstallBusyWindowStep();
  return true;
}();

}  // namespace

BusyWindow::BusyWindow(const std::string& message, model::CancelRecord* cancelTarget)
    : cancelTarget_(cancelTarget) {
  window_ = toolkit::LoadWindow(kModule, kWindow);
  if (window_) {
    window_->Realize();
    BusyWindowCenter(window_);
    if (toolkit::Widget* slider = Part(kSlider)) slider->SetProc(nullptr);
    if (toolkit::Widget* text = Part(kText)) text->SetText(message);
    if (toolkit::Widget* cancel = Part(kCancel)) cancel->SetProc(CancelProc);
  }
  // A new window clears any Cancel left by an earlier one.
  cancelled = false;
  HideCancel();
  // Links this window in front of the previous newest; the destructor unlinks it from any position
  // in the list.
  older_ = newest;
  if (older_) older_->newer_ = this;
  newest = this;
}

BusyWindow::~BusyWindow() {
  if (window_) toolkit::DeleteWindow(window_);
  window_ = nullptr;
  if (newer_) newer_->older_ = older_;
  if (older_) older_->newer_ = newer_;
  // The head moves back to the older window only when this window is the head.
  if (newest == this) newest = older_;
}

toolkit::Widget* BusyWindow::Part(const char* name) const { return window_ ? window_->Find(name) : nullptr; }

void BusyWindow::Redraw() {
  // Nothing is drawn before Show, so a window set up over several calls appears once, complete.
  if (!shown_ || !window_) return;
  ScreenDrawing screen;
  window_->Update();
}

void BusyWindow::SetMessage(const std::string& text) {
  if (toolkit::Widget* widget = Part(kText)) widget->SetText(text);
  Redraw();
}

void BusyWindow::SetStepCount(int32_t count) {
  // Counts at or below kBusySliderMoves keep the previous stepsPerMove_. If kBusySliderMoves were
  // 100, a count of 1000 would give 10, and Step would then move the slider at positions 0, 10, 20
  // and so on.
  if (count > kBusySliderMoves) stepsPerMove_ = count / kBusySliderMoves;
  if (toolkit::Widget* slider = Part(kSlider)) {
    slider->Show();
    slider->SetRange(0, count);
  }
  stepCount_ = count;
  position_ = 0;
  Redraw();
}

void BusyWindow::Show() {
  ScreenDrawing screen;
  shown_ = true;
  if (!window_) return;
  window_->Show();
  window_->RedrawAll();
  window_->AdvanceBusyCursor();
}

void BusyWindow::SetPosition(int32_t position) {
  // Clamped from above only: a position past the count shows as the count.
  position_ = std::min(position, stepCount_);
  if (toolkit::Widget* slider = Part(kSlider)) slider->SetValue(position_);
  Redraw();
  if (window_) window_->AdvanceBusyCursor();
}

void BusyWindow::Step() {
  toolkit::Widget* slider = Part(kSlider);
  if (position_ < stepCount_) {
    // The slider is set one ahead because position_ is incremented only at the end of this call.
    if (slider && position_ % stepsPerMove_ == 0) {
      slider->SetValue(position_ + 1);
      Redraw();
    }
  } else if (position_ == stepCount_ && slider) {
    // From here on the slider is an indeterminate bar.
    slider->SetValue(0);
    slider->Show();
    Redraw();
  }
  // The newest window animates, not necessarily this one, so a nested operation's window keeps
  // moving while an outer one steps.
  if (newest) newest->Animate();
  ++position_;
}

bool BusyWindow::Animate() {
  const uint32_t now = BusyTicks();
  // Returns false without drawing when no more than kBusyAnimateTicks have passed since any
  // window's last animation; the unsigned subtraction keeps the difference right across a wrap of
  // the tick counter.
  if (now - lastAnimation <= kBusyAnimateTicks) return false;
  if (now - lastDots > kBusyDotTicks) {
    if (toolkit::Widget* text = Part(kText)) {
      std::string message = text->Text();
      while (!message.empty() && message.back() == '.') message.pop_back();
      message.append(static_cast<size_t>(dotCount_), '.');
      text->SetText(message);
    }
    dotCount_ = dotCount_ == 4 ? 0 : dotCount_ + 1;
    lastDots = now;
  }
  lastAnimation = now;
  // Past the step count, the slider shows moving stripes instead of a fill.
  if (position_ >= stepCount_) DrawStripes();
  Redraw();
  return true;
}

void BusyWindow::DrawStripes() {
  toolkit::Widget* slider = Part(kSlider);
  if (!slider) return;
  const int height = slider->Bounds().height;
  // The phase advances even when nothing is drawn. It wraps from above height minus 3 to 4 minus
  // height, so a slider 12 high runs from -8 to 9 and then starts over.
  if (++stripePhase_ > height - 3) stripePhase_ = 3 - (height - 1);
  if (!shown_ || !slider->IsShown()) return;
  ScreenDrawing screen;
  window_->Update();
  if (!toolkit::BeginDrawing(slider)) return;
  const toolkit::Rect all = slider->LocalRect();
  toolkit::SetBackColour(toolkit::NamedColour(2));
  toolkit::EraseRectangle(all);
  toolkit::SetForeColour(toolkit::NamedColour(3));
  toolkit::FrameRectangle(all);
  toolkit::PushClip(all.Inset(1));
  toolkit::SetForeColour(toolkit::Colour::FromRgb8(0, 0, 128));
  toolkit::SetPenSize(2, 1);
  // Each diagonal rises left to right across the slider's height. The diagonals start one height
  // left of the phase and repeat every two heights, and the clip one pixel inside the frame trims
  // their ends.
  for (int x = stripePhase_ - height; x < all.width + height; x += 2 * height) {
    toolkit::DrawLine(x, all.height, x + all.height, 0);
  }
  toolkit::PopClip();
  toolkit::EndDrawing();
}

void BusyWindow::ShowCancel() {
  if (toolkit::Widget* cancel = Part(kCancel)) cancel->Show();
  if (toolkit::Widget* label = Part(kCancelLabel)) label->Show();
  Redraw();
}

void BusyWindow::HideCancel() {
  if (toolkit::Widget* cancel = Part(kCancel)) cancel->Hide();
  if (toolkit::Widget* label = Part(kCancelLabel)) label->Hide();
  Redraw();
}

void BusyWindow::HideSlider() {
  if (toolkit::Widget* slider = Part(kSlider)) slider->Hide();
  Redraw();
}

bool BusyWindow::WasCancelled() { return cancelled; }

std::intptr_t BusyWindow::CancelProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  // Only clicks are handled here; other events go to the default procedure.
  if (event != toolkit::kEventClick) return widget->DefaultProc(event, data);
  if (BusyWindow* busy = BusyWindowFind(widget->GetWindow())) {
    cancelled = true;
    // Besides setting the shared flag, a click claims the window's cancel record through ClaimOnce
    // when one was given.
    if (busy->cancelTarget_) model::ClaimOnce(busy->cancelTarget_);
  }
  // A click is reported as handled even when its window is not a busy window.
  return 1;
}

BusyWindow* BusyWindowFind(toolkit::Window* window) {
  for (BusyWindow* busy = newest; busy; busy = busy->Older()) {
    // A null window never matches, so BusyWindowFind(nullptr) returns null.
    if (window && busy->GetWindow() == window) return busy;
  }
  return nullptr;
}

BusyWindow* NewestBusyWindow() { return newest; }

void BusyWindowStepTop() {
  if (newest) newest->Step();
}

void BusyWindowCenter(toolkit::Window* window) {
  if (!window) return;
  const toolkit::Rect placement = window->Placement();
  // Centres on the primary screen's metrics. For example, a window 200 high on a screen 768 high
  // gets a top of 284, which becomes 244 if the window has a title bar.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - placement.width) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - placement.height) / 2;
  const HWND native = window->OwnNative();
  // Both caption bits must be set, since WS_CAPTION combines the border and the title bar.
  const bool titled = native && (GetWindowLongW(native, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  // The lift applies only when top exceeds it, so the window never moves above the screen's top
  // edge.
  if (titled && top > kTitleBarLift) top -= kTitleBarLift;
  window->SetPlacement(left, top, placement.width, placement.height);
}

void InstallBusyWindowStep() { shell::SetBusyWindowStepHook(BusyWindowStepTop); }

}  // namespace npoveq::delivery
