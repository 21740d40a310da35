// The view areas over toolkit widgets and the mapping of document
// rectangles into a widget's 16-bit coordinates.
#include "delivery/WidgetAreas.h"

#include <algorithm>
#include <cstdint>

#include "delivery/PrintingState.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {
namespace {

// Values beyond the 16-bit range stand at its nearer end rather than
// wrapping round to the other side of the widget.
int16_t Cut16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

Rect16 Cut16(int64_t left, int64_t top, int64_t width, int64_t height) {
  return {Cut16(left), Cut16(top), Cut16(width), Cut16(height)};
}

}  // namespace

void MapRectToWidget(toolkit::Widget* widget, int32_t left, int32_t top, int32_t width, int32_t height,
                     Rect16& rect, Rect16* clip) {
  if (IsPrinting() || !widget) {
    rect = Cut16(left, top, width, height);
    if (clip) *clip = rect;
    return;
  }
  const toolkit::Rect visibleRect = widget->InnerRect();
  const toolkit::Point scroll = widget->ScrollPosition();
  const int64_t screenLeft = int64_t{visibleRect.left} + left - scroll.x;
  const int64_t screenTop = int64_t{visibleRect.top} + top - scroll.y;
  const int64_t right = screenLeft + width;
  const int64_t bottom = screenTop + height;
  // The edges held to the 16-bit range; the clip is cut from them, so an
  // area taller than the range still clips to what shows of it.
  int64_t l = 0;
  int64_t t = 0;
  int64_t r = 0;
  int64_t b = 0;
  if (right >= -32767 && screenLeft <= 32766 && bottom >= -32767 && screenTop <= 32766) {
    l = std::max<int64_t>(screenLeft, -32768);
    t = std::max<int64_t>(screenTop, -32768);
    r = std::min<int64_t>(right, 32767);
    b = std::min<int64_t>(bottom, 32767);
  }
  rect = Cut16(l, t, r - l, b - t);
  if (!clip) return;
  l = std::max<int64_t>(l, visibleRect.left);
  t = std::max<int64_t>(t, visibleRect.top);
  r = std::min<int64_t>(r, visibleRect.Right());
  b = std::min<int64_t>(b, visibleRect.Bottom());
  *clip = Cut16(l, t, std::max<int64_t>(r - l, 0), std::max<int64_t>(b - t, 0));
}

// ---- Widget area.

WidgetArea::WidgetArea(toolkit::Widget* pageArea) : widget(pageArea) {
  if (widget) SetRect(0, 0, widget->ExtentHeight(), widget->ExtentWidth());
  UpdateVisible();
}

DrawingArea* WidgetArea::Clone() const {
  auto* clone = new WidgetArea();
  clone->widget = widget;
  CopyGeometryTo(*clone);
  return clone;
}

void WidgetArea::GetDrawRect(Rect16& rect, Rect16* clip) {
  MapRectToWidget(widget, left, top, width, height, rect, clip);
}

// ---- Character palette area.

CharacterPaletteArea::CharacterPaletteArea(toolkit::Widget* widget, const Rect16& rect) : widget(widget) {
  SetRect(rect.top, rect.left, rect.height, rect.width);
  UpdateVisible();
}

DrawingArea* CharacterPaletteArea::Clone() const {
  auto* clone = new CharacterPaletteArea(widget, {});
  CopyGeometryTo(*clone);
  return clone;
}

void CharacterPaletteArea::GetDrawRect(Rect16& rect, Rect16* clip) {
  rect = Cut16(left, top, width, height);
  if (clip) *clip = rect;
}

// ---- Panel area.

PanelArea::PanelArea(toolkit::Widget* panel) : panel(panel) {
  widget = panel;
  const toolkit::Rect view = panel ? panel->InnerRect() : toolkit::Rect{};
  SetRect(0, 0, view.height, view.width);
  UpdateVisible();
}

DrawingArea* PanelArea::Clone() const {
  auto* clone = new PanelArea(nullptr);
  clone->panel = panel;
  clone->widget = panel;
  CopyGeometryTo(*clone);
  return clone;
}

}  // namespace npoveq::delivery
