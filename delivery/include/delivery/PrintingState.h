// The printing state: on only while a print run draws (and while the
// widget prepares its pages for one); the view areas print instead of
// displaying while it is on. A nested toolkit call that must draw on the
// screen meanwhile (the busy window) suspends it and resumes it after.
#pragma once

#include "win32/WinTypes.h"

namespace npoveq::toolkit {
class Window;
}

namespace npoveq::delivery {

/// True while a print run draws.
bool IsPrinting();
/// Switches printing on with the printer's drawing context as the window's
/// current one (the previous context is kept), and off again, putting that
/// context back. The window may be null (the state alone).
void StartPrintingState(toolkit::Window* window, HDC printer);
void EndPrintingState();
/// The printer's drawing context of the run, null when none.
HDC PrintingDC();

/// Around a nested toolkit call during a print run: saves the flag,
/// switches printing off and puts the screen context back; Resume makes
/// the printer's context current again and restores the flag. Pairs nest;
/// outside a print run they change nothing.
void SuspendPrinting();
void ResumePrinting();

}  // namespace npoveq::delivery
