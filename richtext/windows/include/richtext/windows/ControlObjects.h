// The control library's message groups and hooks that work on the nested
// documents and embedded objects of the objects layer. The Windows layer
// does not link that layer: it fills this table at start-up
// (InstallControlObjects), and each entry left null does nothing (its
// messages answer 0, its hook keeps the engine's default).
#pragma once

#include "richtext/windows/LorimControl.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The subref group (0x3100 to 0x31FF); 0 without an instance.
LM_EXPORT LRESULT handle_subref_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Moves the caret into, out of or past templates for an arrow key; 1 when
/// it moved the caret.
LM_EXPORT int16_t subref_arrow_step(lm_control_inst* instance, uint16_t character);

#ifdef __cplusplus
}  // extern "C"

namespace npoveq::richtext::windows {

struct ControlObjectsOps {
  LRESULT (*subrefMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  int16_t (*arrowStep)(lm_control_inst* instance, uint16_t character) = nullptr;
  /// The control's subset hooks, put over the engine's defaults by the
  /// library's first start.
  lm_proc subsetMeasure = nullptr;
  lm_proc subsetDraw = nullptr;
};

/// Installs the table process-wide (copied); null empties it.
void InstallControlObjects(const ControlObjectsOps* ops);
const ControlObjectsOps& InstalledControlObjects();

}  // namespace npoveq::richtext::windows
#endif
