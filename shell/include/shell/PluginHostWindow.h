// The instance's window object: it attaches to the browser's window for the
// embedded element and opens the document once the file has arrived and
// the window has been shown.
//
// The window system and the test window are not available yet: the window
// record is kept, but no subclassing, toolkit window or test happens.
// TODO(issue 8): subclassing, the toolkit window "Win1", message routing,
// DrawScaled and the boxes, on the test window part.
#pragma once

#include "shell/PluginWindow.h"

namespace npoveq::shell {

class PluginHostWindow : public PluginDocumentWindow {
 public:
  explicit PluginHostWindow(PluginInstance* instance) : PluginDocumentWindow(instance) {}

  /// Attaches to the record's window, or forgets it for a null record or
  /// one without a window: 0.
  NPError SetWindow(NPWindow* window) override;

  /// Calls StartTest and returns whether it succeeded.
  bool OpenDocument() override;

  /// Opens and builds the test once the document has been received and
  /// the instance shown (a page parameter "hidden" of "true", in any case,
  /// counts as shown). False: the test window is not available yet.
  virtual bool StartTest();

  /// Draws the window scaled into the printer device context of print.
  /// Nothing yet: the window system is not available.
  void DrawScaled(NPEmbedPrint* print, void* printerContext);

  /// The attached browser window handle, or null.
  void* BrowserWindow() const { return browserWindow; }

  /// The copy of the last record that attached a window (all zero when none).
  const NPWindow& WindowRecord() const { return record; }

  /// Whether StartTest found the document received and the instance shown.
  bool ReachedTestStart() const { return reachedTestStart; }

 private:
  NPWindow record{};
  void* browserWindow = nullptr;
  bool reachedTestStart = false;
};

}  // namespace npoveq::shell
