// The toolkit's test interface: events injected by widget name, timers
// advanced on the Win32 layer's manual clock, window snapshots as PNG, and
// a reset between tests. Used by tests, tools and the browser stand-in,
// never by system code.
#pragma once

#include "toolkit/Widget.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::toolkit::testing {

/// Deletes every window, timer, resource library and image, shuts the
/// modules down, and restores the default hooks and texts.
void ResetToolkit();

/// The widget of that name in the window (the window itself for its own
/// name), or null.
Widget* FindWidget(Window* window, std::string_view name);

/// Native mouse messages at a point of the named widget (its centre when
/// x or y is negative), through the toolkit's window procedure as a native
/// window would deliver them. False when the widget is unknown or hidden.
bool InjectMouseDown(Window* window, std::string_view name, int x = -1, int y = -1);
bool InjectMouseUp(Window* window, std::string_view name, int x = -1, int y = -1);
bool InjectMouseMove(Window* window, std::string_view name, int x = -1, int y = -1);
/// A press and release at a point of the widget (the centre's coordinate
/// for a negative x or y), both queued before either is handled, so a press-tracking
/// loop in the mouse-down event finds the release waiting. False when the
/// widget is unknown or hidden.
bool InjectClick(Window* window, std::string_view name, int x = -1, int y = -1);
/// A key press (and its character, when not 0) to the focused widget; with
/// alt, pressed with Alt, as the system key messages that bring it.
void InjectKey(Window* window, UINT virtualKey, char16_t character = 0, bool alt = false);
/// Sends an event with a data value to the named widget's procedure;
/// false when unknown.
bool SendEventTo(Window* window, std::string_view name, int event, std::intptr_t data = 0);

/// Advances the Win32 layer's manual clock by ms and lets the toolkit run
/// its events and timers. Returns the number of timers that fired.
int AdvanceTimers(std::uint32_t ms);

/// Draws what is pending and writes the window's pixels (its area of the
/// native window it draws into) as a PNG file. False without a drawing
/// layer or on a write error.
bool SnapshotWindow(Window* window, const std::string& path);
/// 0x00RRGGBB of one pixel of the window (window coordinates), or
/// 0xFFFFFFFF when it has none.
std::uint32_t WindowPixel(Window* window, int x, int y);

/// Answers of the print dialog, used in order; once the script runs out
/// the dialog answers OK. An error answers with extendedError (as the
/// common dialog's extended error code).
enum class DialogAnswer { Ok, Cancel, Error };
void ScriptPrintDialog(std::vector<DialogAnswer> answers, std::uint32_t extendedError = 0x1008);
/// How often the print dialog was shown since the last reset.
int PrintDialogCount();

}  // namespace npoveq::toolkit::testing
