// The test window part of the window chain: it sits between the document
// window and the host window and keeps what the shell calls of the window
// that runs a test: the boxes, the sending progress, the start, the message
// page, the binding of the panels, the instance's toolkit window and the
// flag that lets the rich-text controls see window messages. The
// delivery's window does the work; this base only records what the shell
// asked, so the shell runs (and is tested) without it.
#pragma once

#include <cstdint>

#include "shell/PluginWindow.h"

namespace npoveq::toolkit {
class Window;
}  // namespace npoveq::toolkit

namespace npoveq::shell {

class TestWindow : public PluginDocumentWindow {
 public:
  explicit TestWindow(PluginInstance* instance);
  ~TestWindow() override;

  /// Shows an error box owned by the browser window.
  virtual void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// Asks a Yes/No question owned by the browser window; true for Yes.
  virtual bool AskYesNo(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// Starts showing the progress of a result post ("Sending file...", 100
  /// steps).
  virtual void BeginSending();
  /// Moves the progress to the nearest step of value (kept in 0 .. 100).
  virtual void SetSendingProgress(double value);
  virtual void EndSending();
  /// Starts the test once the document has been received and the instance
  /// shown (a page parameter "hidden" of "true", in any case, counts as
  /// shown). This base has no test to start: it notes that the start was
  /// reached and answers false.
  virtual bool StartTest();
  /// Shows a message page: the text, its title, and whether the page
  /// offers its return button.
  virtual void ShowError(const char* text, const char* title, bool showReturn);

  /// Binds the panels of the toolkit window just made; the delivery's
  /// window binds them, this base only hides the test panel.
  virtual void SetUpPanels(PluginInstance* instance);

  /// The instance's toolkit window (none until made).
  toolkit::Window* ToolkitWindowOfTest() const { return toolkitWindow; }
  /// Whether the rich-text controls see window messages first.
  bool LorimEventsEnabled() const { return lorimEvents != 0; }
  void SetLorimEvents(bool enabled) { lorimEvents = enabled ? 1 : 0; }

  bool ProgressShown() const { return progressShown; }
  int ProgressStep() const { return progressStep; }
  /// Whether StartTest found the document received and the instance shown.
  bool ReachedTestStart() const { return reachedTestStart; }

 protected:
  toolkit::Window* toolkitWindow = nullptr;
  std::uint8_t lorimEvents = 0;

 private:
  bool progressShown = false;
  int progressStep = 0;
  bool reachedTestStart = false;
};

}  // namespace npoveq::shell
