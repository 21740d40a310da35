// View areas bound to toolkit widgets: the widget area over a scrolling
// page area (and the panel area the page views make over their panel), the
// character palette area over a fixed rectangle of a widget, and the
// mapping of document rectangles into a widget's 16-bit coordinates.
#pragma once

#include <cstdint>

#include "delivery/DrawingArea.h"

namespace npoveq::toolkit {
class Widget;
}

namespace npoveq::delivery {

/// Maps a rectangle in the widget's document pixels (left, top, width,
/// height) to the widget: moved by its visible rectangle and its scroll
/// position and cut to the 16-bit range (0, 0, 0, 0 when it lies wholly
/// outside); the clip is the result cut to the visible rectangle. While
/// printing the rectangle is only cut to 16 bits, and the clip equals it.
void MapRectToWidget(toolkit::Widget* widget, int32_t left, int32_t top, int32_t width, int32_t height,
                     Rect16& rect, Rect16* clip);

/// An area over a scrolling page-area widget; it spans the widget's
/// scrollable extent. The widget is borrowed.
class WidgetArea : public ViewArea {
 public:
  /// No widget: draws nothing.
  WidgetArea() = default;
  explicit WidgetArea(toolkit::Widget* pageArea);

  DrawingArea* Clone() const override;
  void GetDrawRect(Rect16& rect, Rect16* clip) override;
  toolkit::Widget* GetWidget() override { return widget; }

 protected:
  toolkit::Widget* widget = nullptr;
};

/// An area over a fixed rectangle of a widget (the character buttons). The
/// widget is borrowed.
class CharacterPaletteArea : public ViewArea {
 public:
  CharacterPaletteArea(toolkit::Widget* widget, const Rect16& rect);

  DrawingArea* Clone() const override;
  void GetDrawRect(Rect16& rect, Rect16* clip) override;
  toolkit::Widget* GetWidget() override { return widget; }

 private:
  toolkit::Widget* widget;
};

/// The area a page view makes over its panel: the panel's view size, from
/// the top.
class PanelArea : public WidgetArea {
 public:
  explicit PanelArea(toolkit::Widget* panel);

  DrawingArea* Clone() const override;
  toolkit::Widget* GetWidget() override { return panel; }

 private:
  toolkit::Widget* panel;
};

}  // namespace npoveq::delivery
