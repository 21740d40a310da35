// What the style, paragraph, document and container message groups share:
// the draw mode a redraw argument stands for and the notices that follow a
// change of the selection's formats.
#pragma once

#include "richtext/windows/LorimControl.h"

namespace npoveq::richtext::windows {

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
