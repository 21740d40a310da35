// Builds without the Win32 layer's drawing part: widgets keep their state
// and get their draw events, but nothing reaches pixels.
#include "ToolkitInternals.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"
#include "toolkit/testing/ToolkitTesting.h"

namespace npoveq::toolkit::detail {

void DrawDefault(Widget*, const Rect&) {}

void DrawWidget(Widget* widget, const Rect& area) {
  Rect r = area;
  widget->Send(kEventDraw, reinterpret_cast<std::intptr_t>(&r));
}

void ForgetWindowDrawing(Window*) {}

}  // namespace npoveq::toolkit::detail

namespace npoveq::toolkit {

std::vector<std::string> FontFaceNames() { return {}; }

}  // namespace npoveq::toolkit

namespace npoveq::toolkit::testing {

bool SnapshotWindow(Window*, const std::string&) { return false; }
std::uint32_t WindowPixel(Window*, int, int) { return 0xFFFFFFFFu; }

}  // namespace npoveq::toolkit::testing
