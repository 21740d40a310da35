// The instance's window object: it subclasses the browser's window for the
// embedded element, hosts the toolkit window "Win1" of "RMod1" inside it,
// routes the window's messages to the toolkit, draws itself scaled into a
// printer device context, and shows the instance's boxes owned by the
// browser window.
//
// Design notes:
// 1. A browser window carries the property "instance->pdata" (the owning
//    instance) from its first attachment until the host window goes; our
//    procedure finds its instance through it.
// 2. The window procedure taken from the browser window is put back when
//    the host window goes, on the window that was subclassed, even when a
//    null record made the host window forget its browser window; moving to
//    another window puts it back on the old one, moves the toolkit window
//    and takes the new window's own procedure.
// 3. While one instance's message is handled, a message for another
//    instance is answered with 0 and not dispatched: a paint stays pending
//    (its window stays invalid) and is painted later.
// 4. Only the outermost message of an instance follows the browser
//    window's position and brings the toolkit's windows up to date.
#pragma once

#include "npapi/NPAPI.h"
#include "shell/TestWindow.h"
#include "win32/WinTypes.h"
#include "win32/WinUser.h"

namespace npoveq::shell {

/// The name of the browser window's property that holds the instance.
inline constexpr char16_t kInstanceProperty[] = u"instance->pdata";

class PluginHostWindow : public TestWindow {
 public:
  explicit PluginHostWindow(PluginInstance* instance) : TestWindow(instance) {}
  /// Detaches and deletes the toolkit window and gives the browser window
  /// its own procedure back.
  ~PluginHostWindow() override;

  /// Attaches to the record's window (subclassing it and making the toolkit
  /// window the first time), re-places the toolkit window for the same
  /// window again, or forgets the window for a null record or one without
  /// a window: 0.
  NPError SetWindow(NPWindow* window) override;
  /// Calls StartTest and returns whether it succeeded.
  bool OpenDocument() override;
  /// The boxes are owned by the browser window; while one is up the
  /// rich-text controls see no window message (the flag comes back after).
  void ReportError(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  bool AskYesNo(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  /// Draws the window scaled into the printer device context: the record's
  /// rectangle of printer units gets the whole window. Nothing when the
  /// window or the print rectangle has no size. printerContext is the
  /// record's platform print value, an HDC.
  void DrawScaled(NPEmbedPrint* print, void* printerContext);

  /// Follows the browser window: when its screen rectangle differs from the
  /// remembered one (one for all instances), remembers it and re-places the
  /// toolkit window.
  void TrackPosition(HWND browserWindow);
  /// Detaches and deletes the toolkit window, puts the browser window's own
  /// procedure back and removes the property.
  void DestroyToolkitWindow();

  toolkit::Window* ToolkitWindow() const { return toolkitWindow; }
  /// The attached browser window, or null.
  HWND BrowserWindow() const { return browserWindow; }
  /// The window our procedure is installed on, or null.
  HWND SubclassedWindow() const { return subclassed; }
  /// The subclassed window's own procedure.
  WNDPROC BrowserProcedure() const { return browserProcedure; }
  /// The copy of the last record that attached a window (all zero when none).
  const NPWindow& WindowRecord() const { return record; }

 private:
  void Attach(NPWindow* window);
  // Puts the subclassed window's own procedure back and removes the
  // property (when the window still exists).
  void ReleaseSubclassing();
  // Shows a box with the browser window as its owner, then none again;
  // the rich-text controls see no window message while it is up.
  template <typename Show>
  bool OwnedByBrowserWindow(Show show);

  NPWindow record{};
  HWND browserWindow = nullptr;
  WNDPROC browserProcedure = nullptr;
  HWND subclassed = nullptr;
};

/// The window procedure installed on the browser window.
LRESULT CALLBACK PluginWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

/// The instance whose message is being handled, or null when idle.
PluginInstance* CurrentMessageInstance();

}  // namespace npoveq::shell
