// The entries of the control library that the objects layer fills in.
#include "richtext/windows/ControlObjects.h"

namespace npoveq::richtext::windows {

namespace {

// Starts empty, so each forwarder below answers 0 until an objects layer installs its entries.
ControlObjectsOps controlObjects;

}  // namespace

void InstallControlObjects(const ControlObjectsOps* ops) {
  // A null pointer clears every entry; the table is copied, so the caller's struct need not
  // outlive this call.
  controlObjects = ops ? *ops : ControlObjectsOps{};
}

const ControlObjectsOps& InstalledControlObjects() { return controlObjects; }

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext::windows;

extern "C" {

LRESULT handle_subref_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto handler = controlObjects.subrefMessage;
  return handler ? handler(window, message, wParam, lParam) : 0;
}

LRESULT handle_embed_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto handler = controlObjects.embedMessage;
  return handler ? handler(window, message, wParam, lParam) : 0;
}

// With no arrow step installed this answers 0, and ControlCharacter goes on to insert the
// character itself.
int16_t subref_arrow_step(lm_control_inst* instance, uint16_t character) {
  auto step = controlObjects.arrowStep;
  return step ? step(instance, character) : 0;
}

}  // extern "C"
