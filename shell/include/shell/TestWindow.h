// The test window part of the window chain: it sits between the document
// window and the host window, keeps the instance's toolkit window and the
// flag that lets the rich-text controls see window messages, and runs the
// test. Until the test-taking window lands, this is its small base: the
// received test is opened and shown whole, read-only, in one text control
// over PanelMain (the title, then each question's number, kind, text and
// answers), and the browser's status line gives the title and the number
// of questions.
// TODO [TEST-WINDOW]: the test-taking window replaces this part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/PluginWindow.h"

struct lm_control_rec;

namespace npoveq::toolkit {
class Display;
class Window;
}  // namespace npoveq::toolkit

namespace npoveq::shell {

class ReceivedTest;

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
  /// Opens and shows the test once the document has been received and the
  /// instance shown (a page parameter "hidden" of "true", in any case,
  /// counts as shown); once only. A test that cannot be opened (not
  /// compatible, newer, damaged) gets one log line and its text in the
  /// status line, and nothing is shown. True while the test is shown.
  virtual bool StartTest();
  /// Shows a message page: the text, its title, and whether the page
  /// offers its return button.
  virtual void ShowError(const char* text, const char* title, bool showReturn);

  /// Binds the panels of the toolkit window just made; the delivery's
  /// window binds them, this base leaves them as they are.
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
  /// The test opened by StartTest (null before, or when it failed).
  ReceivedTest* OpenedTest() const { return openedTest.get(); }
  /// The text control that shows it (null without).
  lm_control_rec* TestTextControl() const { return testControl; }
  /// Why the test could not be opened (empty when it was, or before).
  const std::string& OpenFailure() const { return openFailure; }

 protected:
  toolkit::Window* toolkitWindow = nullptr;
  std::uint8_t lorimEvents = 0;

 private:
  /// Fills a read-only control over PanelMain with the opened test.
  void ShowOpenedTest();
  /// Takes the control and the opened test down.
  void CloseOpenedTest();

  bool progressShown = false;
  int progressStep = 0;
  bool reachedTestStart = false;
  std::unique_ptr<ReceivedTest> openedTest;
  std::unique_ptr<toolkit::Display> testDisplay;
  lm_control_rec* testControl = nullptr;
  std::string openFailure;
};

}  // namespace npoveq::shell
