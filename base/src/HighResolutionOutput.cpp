// The process-wide output state: the high-resolution output flag, the
// screen resolution, the default printer and the current display.
#include "base/HighResolutionOutput.h"

namespace npoveq::shell {
namespace {

bool highResolution = false;
ScreenDotsPerInch screenResolution;
HDC printerDC = nullptr;
toolkit::Display* currentDisplay = nullptr;

}  // namespace

bool HighResolutionOutput() { return highResolution; }

void SetHighResolutionOutput(bool on) { highResolution = on; }

ScreenDotsPerInch ScreenResolution() { return screenResolution; }

void SetScreenResolution(ScreenDotsPerInch resolution) {
  if (resolution.horizontal > 0) screenResolution.horizontal = resolution.horizontal;
  if (resolution.vertical > 0) screenResolution.vertical = resolution.vertical;
}

HDC PrinterDC() { return printerDC; }

void SetPrinterDC(HDC dc) { printerDC = dc; }

toolkit::Display* CurrentDisplay() { return currentDisplay; }

void SetCurrentDisplay(toolkit::Display* display) { currentDisplay = display; }

}  // namespace npoveq::shell
