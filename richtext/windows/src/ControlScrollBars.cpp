// Scroll-bar messages in a text control: each scroll-bar code becomes an
// lmScroll verb on its axis, or, for the thumb, the scroll values the bar
// reports; the bars then take the document's new values.
#include "ControlInt.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrolling.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

/// The lmScroll verb of a scroll-bar code: lines and pages up or left are
/// positive, down or right negative; 0 for the thumb and the codes that
/// move nothing.
int16_t ScrollVerb(int16_t code) {
  switch (code) {
    case SB_LINEUP:
      return LM_SCROLL_LINE;
    case SB_LINEDOWN:
      return -LM_SCROLL_LINE;
    case SB_PAGEUP:
      return LM_SCROLL_PAGE;
    case SB_PAGEDOWN:
      return -LM_SCROLL_PAGE;
    case SB_TOP:
      return LM_SCROLL_HOME;
    case SB_BOTTOM:
      return LM_SCROLL_END;
    default:
      return 0;
  }
}

}  // namespace

LRESULT ControlScroll(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam) {
  const auto code = static_cast<int16_t>(LOWORD(wParam));
  const auto position = static_cast<int16_t>(HIWORD(wParam));
  const bool vertical = message == WM_VSCROLL;
  const lm_ref doc = instance->doc;
  if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
    int16_t h = 0;
    int16_t v = 0;
    lmGetScrollValues(doc, &h, &v, nullptr, nullptr);
    if (vertical) {
      v = position;
    } else {
      h = position;
    }
    lmSetScrollValues(doc, h, v, code == SB_THUMBPOSITION ? 1 : 0, instance->scroll_mode);
  } else if (const int16_t verb = ScrollVerb(code)) {
    lmScroll(doc, vertical ? 0 : verb, vertical ? verb : 0, instance->scroll_mode);
  }
  update_scroll_bars(window, instance, 0);
  return 0;
}

}  // namespace npoveq::richtext::windows
