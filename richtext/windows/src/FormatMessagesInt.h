// What the style, paragraph, document and container message groups share:
// the draw mode a redraw argument stands for and the notices that follow a
// change of the selection's formats.
#pragma once

#include "richtext/windows/LorimControl.h"

namespace npoveq::richtext::windows {

/// What a group does with one message to a control.
using GroupMessage = LRESULT (*)(HWND window, lm_control_inst* instance, UINT message, WPARAM wParam,
                                 LPARAM lParam);

/// Runs the group's message on the target's control; 0 when there is none.
inline LRESULT ForControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam, GroupMessage group) {
  lm_control_inst* instance = find_control_inst(window);
  return instance ? group(window, instance, message, wParam, lParam) : 0;
}

/// The draw mode of a message's redraw argument: the control's edit mode,
/// or no drawing.
inline int16_t RedrawMode(const lm_control_inst* instance, WPARAM redraw) {
  return redraw ? instance->edit_mode : int16_t{0};
}

/// What a change of formats tells the owner afterwards.
enum class Notices { None, Height, ChangeAndHeight, Change };

/// The change notice first, then the height notice when the change was
/// drawn.
inline void SendNotices(lm_control_inst* instance, WPARAM redraw, Notices notices) {
  if (notices == Notices::ChangeAndHeight || notices == Notices::Change) {
    notify_change(instance);
  }
  if (redraw && (notices == Notices::ChangeAndHeight || notices == Notices::Height)) {
    notify_height(instance);
  }
}

}  // namespace npoveq::richtext::windows
