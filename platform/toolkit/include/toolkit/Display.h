// The display of a toolkit window: the screen drawing context that the
// system's pictures and plots are made for, and recording an enhanced
// metafile of what is drawn on it over a rectangle.
#pragma once

#include "toolkit/Types.h"

#include "win32/WinTypes.h"

#include <functional>

namespace npoveq::toolkit {

class Widget;

class Display {
 public:
  /// The display of a widget of a toolkit window (borrowed: the caller
  /// keeps the widget alive as long as the display is used); null allowed.
  explicit Display(Widget* widget) : widget_(widget) {}

  Widget* GetWidget() const { return widget_; }
  /// The device context of the widget's window: its native window's, or a
  /// printer's while the window prints. Null without a widget, outside a
  /// window or before the window has a native window.
  HDC DC() const;
  /// Dots per inch of that device context on each axis (the logical
  /// resolution without one).
  int DpiX() const;
  int DpiY() const;

  /// Records an enhanced metafile of what is drawn on the display over rect
  /// while body runs. The toolkit's drawing calls (outside drawings that
  /// body begins itself on other widgets) and Win32 calls on
  /// CurrentDrawingDC() go to the metafile, in the display's coordinates
  /// and clipped to rect; so do drawings begun on the display's widget,
  /// shown or not, in its own coordinates (a plot's frame draws so). The
  /// metafile's frame is rect and its reference device the display's
  /// context (the screen without one). The caller owns the result
  /// (DeleteEnhMetaFile); null when rect is empty or the metafile cannot be
  /// made. When body throws, the recording is dropped and the exception
  /// passes on.
  HENHMETAFILE RecordEnhMetaFile(const Rect& rect, const std::function<void()>& body) const;

 private:
  Widget* widget_;
};

}  // namespace npoveq::toolkit
