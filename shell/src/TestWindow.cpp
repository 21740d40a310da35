// The test window's small base.
#include "shell/TestWindow.h"

#include <strings.h>
#include <cmath>

#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"
#include "toolkit/Widget.h"

namespace npoveq::shell {

TestWindow::TestWindow(PluginInstance* instance) : PluginDocumentWindow(instance) {}

TestWindow::~TestWindow() = default;

// SetSendingProgress only takes effect between BeginSending and EndSending; each sending starts
// again from step 0.
void TestWindow::BeginSending() {
  progressShown = true;
  progressStep = 0;
}

void TestWindow::SetSendingProgress(double value) {
  if (!progressShown) return;
  // Every comparison with NaN is false, so this one test sends both negative values and NaN to 0.
  if (!(value >= 0)) value = 0;  // NaN too
  if (value > 100) value = 100;
  // The step is rounded to the nearest whole number: 49.5 gives 50, 99.4 gives 99.
  progressStep = static_cast<int>(std::lround(value));
}

void TestWindow::EndSending() { progressShown = false; }

bool TestWindow::StartTest() {
  PluginInstance* instance = Instance();
  if (instance == nullptr) return false;
  PageParameters* parameters = instance->Parameters();
  // The hidden parameter marks an unshown instance as shown, so a hidden test can pass the check
  // below without being displayed.
  if (!instance->IsShown() && parameters != nullptr && strcasecmp(parameters->Get("hidden"), "true") == 0) {
    instance->SetShown(true);
  }
  // StartTest returns false on every path; reachedTestStart only records that a shown instance
  // with a received document got this far.
  if (!instance->IsDocumentReceived() || !instance->IsShown()) return false;
  reachedTestStart = true;
  return false;
}

void TestWindow::ShowError(const char* text, const char* title, bool) {
  // The title comes first, then a blank line, then the text; a null for either becomes an empty
  // string.
  ReportError("%s\n\n%s", title != nullptr ? title : "", text != nullptr ? text : "");
}

void TestWindow::SetUpPanels(PluginInstance*) {
  // Without the delivery's window nothing runs the test panel, which lies
  // over PanelMain in the resource file: PanelMain shows alone.
  toolkit::Widget* test = toolkitWindow != nullptr ? toolkitWindow->Find("PanelTest") : nullptr;
  if (test != nullptr) test->Hide();
}

}  // namespace npoveq::shell
