// The process-wide output state the drawing code reads: the high-resolution
// output flag, set while the plug-in draws its window into a printer or a
// picture at more than screen resolution (the plots draw their shading on
// white and their frames twice; pictures and plots are rendered for the
// device); the screen's resolution, in which picture and plot sizes turn
// into pixels; the default printer's device context; and the test window's
// display, whose context is the screen drawing context for pictures.
//
// The engines' start-up (LorimInit) reads the resolution and makes the
// printer's context; the test window sets its display. They live here so
// that the plots and the model, which never link the shell, can read them.
#pragma once

#include <cstdint>

#include "win32/WinTypes.h"

namespace npoveq::toolkit {
class Display;
}

namespace npoveq::shell {

/// Set while the window draws into a printer at high resolution.
bool HighResolutionOutput();
void SetHighResolutionOutput(bool on);

/// Sets the flag for a scope; the old value comes back when it ends, on
/// every way out.
class HighResolutionScope {
 public:
  explicit HighResolutionScope(bool on) : saved_(HighResolutionOutput()) { SetHighResolutionOutput(on); }
  ~HighResolutionScope() { SetHighResolutionOutput(saved_); }
  HighResolutionScope(const HighResolutionScope&) = delete;
  HighResolutionScope& operator=(const HighResolutionScope&) = delete;

 private:
  bool saved_;
};

/// Dots per inch of the screen on each axis.
struct ScreenDotsPerInch {
  std::int16_t horizontal = 96;
  std::int16_t vertical = 96;
};
/// 96 by 96 until start-up reads the screen's, so that no size is ever
/// divided by zero.
ScreenDotsPerInch ScreenResolution();
/// An axis of 0 or less keeps its value.
void SetScreenResolution(ScreenDotsPerInch resolution);

/// The default printer's device context; null without one. Owned by the
/// engines' start-up, which deletes it at shutdown.
HDC PrinterDC();
void SetPrinterDC(HDC dc);

/// The test window's display (borrowed); null until the window sets one.
toolkit::Display* CurrentDisplay();
void SetCurrentDisplay(toolkit::Display* display);

}  // namespace npoveq::shell
