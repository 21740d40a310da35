// The test window's small base.
#include "shell/TestWindow.h"

#include <strings.h>
#include <cmath>
#include <cstdio>

#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {

void TestWindow::BeginProgress() {
  progressShown = true;
  progressStep = 0;
}

void TestWindow::SetProgress(double value) {
  if (!progressShown) return;
  if (!(value >= 0)) value = 0;  // NaN too
  if (value > 100) value = 100;
  progressStep = static_cast<int>(std::lround(value));
}

void TestWindow::EndProgress() { progressShown = false; }

bool TestWindow::StartTest() {
  PluginInstance* instance = Instance();
  if (instance == nullptr) return false;
  PageParameters* parameters = instance->Parameters();
  if (!instance->IsShown() && parameters != nullptr && strcasecmp(parameters->Get("hidden"), "true") == 0) {
    instance->SetShown(true);
  }
  if (!instance->IsDocumentReceived() || !instance->IsShown()) return false;
  if (!reachedTestStart) {
    std::fprintf(
        stderr,
        "npoveqplugin: document received and shown; the test window is not available yet [TEST-WINDOW]\n");
  }
  reachedTestStart = true;
  return false;
}

void TestWindow::ShowError(const char* title, const char* text, bool) {
  ReportError("%s\n\n%s", title != nullptr ? title : "", text != nullptr ? text : "");
}

void TestWindow::SetUpPanels(PluginInstance*) {
  // The panels of "Win1" come from the resource file; binding their
  // procedures belongs to the test-taking window.
}

}  // namespace npoveq::shell
