// The test window part of the window chain: it sits between the document
// window and the host window, keeps the instance's toolkit window and the
// flag that lets the rich-text controls see window messages, and runs the
// test. Until the test-taking window lands, this is its small base: the
// document is recognised as ready, but no test is built.
// TODO [TEST-WINDOW]: the test-taking window replaces this part.
#pragma once

#include <cstdint>

#include "shell/PluginWindow.h"

namespace npoveq::toolkit {
class Window;
}

namespace npoveq::shell {

class TestWindow : public PluginDocumentWindow {
 public:
  explicit TestWindow(PluginInstance* instance) : PluginDocumentWindow(instance) {}

  /// Shows an error box owned by the browser window.
  virtual void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// Asks a Yes/No question owned by the browser window; true for Yes.
  virtual bool AskYesNo(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// Starts showing the progress of a post ("Sending file...", 100 steps).
  virtual void BeginProgress();
  /// Moves the progress to the nearest step of value (kept in 0 .. 100).
  virtual void SetProgress(double value);
  virtual void EndProgress();
  /// Opens and builds the test once the document has been received and the
  /// instance shown (a page parameter "hidden" of "true", in any case,
  /// counts as shown). False: the test window is not available yet.
  virtual bool StartTest();
  /// Shows an error page with a title and a text.
  virtual void ShowError(const char* title, const char* text, bool flag);

  /// Binds the panels of the toolkit window just made.
  void SetUpPanels(PluginInstance* instance);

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
