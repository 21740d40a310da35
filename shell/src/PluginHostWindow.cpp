// The instance's window object, as far as it goes without a window system.
#include "shell/PluginHostWindow.h"

#include <strings.h>
#include <cstdio>

#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {

NPError PluginHostWindow::SetWindow(NPWindow* window) {
  bool hasWindow = window != nullptr && window->window != nullptr;
  if (browserWindow != nullptr) {
    if (!hasWindow) {
      record = NPWindow{};
      browserWindow = nullptr;
      return NPERR_NO_ERROR;
    }
    if (window->window == browserWindow) return NPERR_NO_ERROR;
  } else if (!hasWindow) {
    record = NPWindow{};
    return NPERR_NO_ERROR;
  }
  browserWindow = window->window;
  record = *window;
  return NPERR_NO_ERROR;
}

bool PluginHostWindow::OpenDocument() { return StartTest(); }

bool PluginHostWindow::StartTest() {
  PluginInstance* instance = Instance();
  if (instance == nullptr) return false;
  PageParameters* parameters = instance->Parameters();
  if (!instance->IsShown() && parameters != nullptr && strcasecmp(parameters->Get("hidden"), "true") == 0) {
    instance->SetShown(true);
  }
  if (!instance->IsDocumentReceived() || !instance->IsShown()) return false;
  if (!reachedTestStart) {
    std::fprintf(stderr, "npoveqplugin: document received and shown; the test window is not available yet\n");
  }
  reachedTestStart = true;
  return false;
}

void PluginHostWindow::DrawScaled(NPEmbedPrint*, void*) {}

}  // namespace npoveq::shell
