// Seams between the toolkit's modules (private).
#pragma once

#include "toolkit/Types.h"

#include "win32/WinTypes.h"

#include <cstdint>
#include <string_view>

namespace npoveq::toolkit {
class Widget;
class Window;
}  // namespace npoveq::toolkit

namespace npoveq::toolkit::detail {

void StartWindowModule();
void StopWindowModule();  ///< deletes every window
void StartImageModule();
void StopImageModule();
void StopPrintModule();
void InstallDefaultImageFormats();
void ResetCore();

// Timers (Timers.cpp).
void AddTimer(Widget* widget, std::string_view name, std::uint32_t ms);
bool RemoveTimer(Widget* widget, std::string_view name);
bool HasTimer(const Widget* widget, std::string_view name);
void RemoveTimersOf(const Widget* widget);
/// Fires every due timer once; returns how many fired.
int FireDueTimers();
void ClearTimers();
/// Timers fired since start-up.
std::uint64_t TimersFired();
/// Asks the widget's native window to wake its loop in ms (Window.cpp).
void ScheduleWake(Widget* widget, std::uint32_t ms);

// Drawing (Drawing.cpp, or the stand-in without a drawing layer).
/// The toolkit's own look of a widget kind, drawn into rect (window
/// coordinates) of the widget's window.
void DrawDefault(Widget* widget, const Rect& area);
/// Runs a widget's draw event with its drawing port clipped to area.
void DrawWidget(Widget* widget, const Rect& area);
/// Forgets cached device contexts of a window about to go.
void ForgetWindowDrawing(Window* window);

/// Where drawings begun on a widget go while a display records a metafile
/// over it (Display.cpp): the metafile's context, in the widget's own
/// coordinates, clipped to rect. A null widget means no recording.
struct RecordingTarget {
  Widget* widget = nullptr;
  HDC dc = nullptr;
  Rect rect;
};
/// Installs a target; the one it replaces, which the caller puts back.
RecordingTarget SetRecordingTarget(const RecordingTarget& target);

}  // namespace npoveq::toolkit::detail
