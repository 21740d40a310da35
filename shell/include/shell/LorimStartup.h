// The engines' start and stop for the process, the control layer's global
// callback, and the toolkit message filter that hands window messages to
// the text controls.
#pragma once

#include <cstdint>
#include <memory>

#include "base/HighResolutionOutput.h"
#include "richtext/windows/LorimControl.h"
#include "win32/WinTypes.h"

namespace npoveq::shell {

/// Starts the text engine with the callback, then the equation engine from
/// "eqfonts.win" (or the resource "eqdata"), removes the document keys this
/// system never stores, makes the default printer's device context and
/// installs the message filter. False when the text engine or the equation
/// engine could not start; a second call only installs the filter again.
bool LorimInit(lm_global_callback callback);
/// Stops the equation engine, then the text engine (and drops PrinterDC).
void LorimShutdown();

/// The control layer's global callback. Always 0.
intptr_t global_callback(lm_ref doc, int16_t message, uint16_t wParam, intptr_t lParam);

bool LorimEventFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InstallLorimEventFilter();
void SuspendLorimEvents();
void ResumeLorimEvents();

// ScreenResolution, PrinterDC and CurrentDisplay (base/HighResolutionOutput.h)
// are set here: the resolution and the printer by LorimInit.

/// Whether each engine is started (for the shutdown and for tests).
bool TextEngineStarted();
bool EquationEngineStarted();

}  // namespace npoveq::shell
