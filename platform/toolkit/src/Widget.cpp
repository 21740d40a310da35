// Widgets: the tree, visibility and enabling with ancestors, geometry in
// the three coordinate systems, visible regions and the default
// procedures of each kind.
#include "toolkit/Widget.h"

#include "ToolkitInternals.h"

#include "win32/WinUser.h"

#include <algorithm>

namespace npoveq::toolkit {

namespace {

// The parts of a that b does not cover (at most four rectangles).
void Subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
  // The top and bottom bands span a's full width, while the side bands span only the overlap's
  // height, so the pieces never overlap. Example: a = {0,0,10,10}, b = {3,3,4,4} gives {0,0,10,3},
  // {0,7,10,3}, {0,3,3,4} and {7,3,3,4}.
  Rect overlap = a.Intersect(b);
  if (overlap.IsEmpty()) {
    out.push_back(a);
    return;
  }
  if (overlap.top > a.top) {
    out.push_back({a.left, a.top, a.width, overlap.top - a.top});
  }
  if (overlap.Bottom() < a.Bottom()) {
    out.push_back({a.left, overlap.Bottom(), a.width, a.Bottom() - overlap.Bottom()});
  }
  if (overlap.left > a.left) {
    out.push_back({a.left, overlap.top, overlap.left - a.left, overlap.height});
  }
  if (overlap.Right() < a.Right()) {
    out.push_back({overlap.Right(), overlap.top, a.Right() - overlap.Right(), overlap.height});
  }
}

// Pre-order. Each widget gets its own IsShown state, which also depends on its ancestors.
void SendVisibilityToTree(Widget* widget) {
  widget->Send(kEventVisibility, widget->IsShown() ? 1 : 0);
  for (const auto& child : widget->Children()) {
    SendVisibilityToTree(child.get());
  }
}

}  // namespace

// spec.minimum must not exceed spec.maximum, as std::clamp requires for the value.
Widget::Widget(const WidgetSpec& spec, Widget* parent)
    : name_(spec.name),
      kind_(spec.kind),
      parent_(parent),
      visible_(spec.visible),
      enabled_(spec.enabled),
      bounds_(spec.rect),
      border_(spec.border),
      text_(spec.text),
      extentWidth_(spec.extentWidth),
      extentHeight_(spec.extentHeight),
      minimum_(spec.minimum),
      maximum_(spec.maximum),
      value_(std::clamp(spec.value, spec.minimum, spec.maximum)) {}

// Pending timers are dropped so that none fires for a deleted widget.
Widget::~Widget() { detail::RemoveTimersOf(this); }

// The root of the tree; null when the root is not a window, as for a detached subtree.
Window* Widget::GetWindow() {
  Widget* w = this;
  while (w->parent_) {
    w = w->parent_;
  }
  return w->kind_ == WidgetKind::Window ? static_cast<Window*>(w) : nullptr;
}

// Depth-first in child order: a child is tested before its descendants, and they before later
// siblings. The widget itself is not tested.
Widget* Widget::Find(std::string_view name) {
  for (const auto& child : children_) {
    if (SameName(child->name_, name)) {
      return child.get();
    }
    if (Widget* found = child->Find(name)) {
      return found;
    }
  }
  return nullptr;
}

// A custom procedure replaces the default one entirely; it may call DefaultProc itself.
std::intptr_t Widget::Send(int event, std::intptr_t data) {
  if (proc_) {
    return proc_(this, event, data);
  }
  return DefaultProc(event, data);
}

// In a window, a page area's mouse events all go to its scroll bar. Draw events carry a Rect
// pointer; a zero pointer draws nothing but still returns 1.
std::intptr_t Widget::DefaultProc(int event, std::intptr_t data) {
  Window* window = GetWindow();
  if (kind_ == WidgetKind::PageArea && window &&
      (event == kEventMouseDown || event == kEventMouseMove || event == kEventMouseUp)) {
    return ScrollBarEvent(event, data);
  }
  switch (event) {
    case kEventDraw:
      if (data) {
        detail::DrawDefault(this, *reinterpret_cast<const Rect*>(data));
      }
      return 1;
    case kEventScroll:
    case kEventEnabled:
    case kEventDisabled:
      Invalidate();
      return 0;
    default:
      break;
  }
  // The point is in local coordinates. A press takes the capture, moves toggle pressed_ as the
  // pointer leaves or re-enters, and a release inside while pressed and enabled sends kEventClick.
  bool button = kind_ == WidgetKind::Button || kind_ == WidgetKind::ImageButton;
  if (button && window) {
    int x = PointX(data);
    int y = PointY(data);
    bool inside = LocalRect().Contains(x, y);
    switch (event) {
      case kEventMouseDown:
        if (!IsEnabledWithAncestors()) {
          return 0;
        }
        window->SetCapture(this);
        pressed_ = true;
        Redraw();
        return 1;
      case kEventMouseMove:
        if (window->Capture() == this && pressed_ != inside) {
          pressed_ = inside;
          Redraw();
        }
        return 1;
      case kEventMouseUp: {
        // A release without this widget holding the capture is ignored, for example when the press
        // began elsewhere.
        if (window->Capture() != this) {
          return 0;
        }
        window->ReleaseCapture();
        bool wasPressed = pressed_;
        pressed_ = false;
        Redraw();
        if (inside && wasPressed && IsEnabledWithAncestors()) {
          Send(kEventClick, 0);
        }
        return 1;
      }
      default:
        return 0;
    }
  }
  // x maps linearly across the inner width; the long long product avoids overflow. Example: range
  // 0..100, inner width 101, x = 50 gives 50 * 100 / 100 = 50. A width of 1 or less is skipped to
  // avoid dividing by zero.
  if (kind_ == WidgetKind::Slider && (event == kEventMouseDown || event == kEventMouseMove)) {
    Rect inner = InnerRect();
    if (inner.width > 1 && IsEnabledWithAncestors()) {
      int x = std::clamp(PointX(data) - inner.left, 0, inner.width - 1);
      SetValue(minimum_ +
               static_cast<int>(static_cast<long long>(x) * (maximum_ - minimum_) / (inner.width - 1)));
    }
    return 1;
  }
  return 0;
}

// Presses on the bar hold the capture until the button comes up, so the
// page under the pointer takes no click meanwhile. The bar is redrawn at
// once: a host's own message loop updates no toolkit window.
std::intptr_t Widget::ScrollBarEvent(int event, std::intptr_t data) {
  // While the capture is held, a release ends it and a move drags the thumb. The thumb offset maps
  // to a rounded scroll position. Example: room 80, range 400, offset 20 gives (8000 + 40) / 80 =
  // 100.
  Window* window = GetWindow();
  int x = PointX(data);
  int y = PointY(data);
  if (event == kEventMouseUp || event == kEventMouseMove) {
    if (window->Capture() != this) {
      return 0;
    }
    if (event == kEventMouseUp) {
      draggingThumb_ = false;
      window->ReleaseCapture();
      return 1;
    }
    if (draggingThumb_) {
      ScrollBarParts parts = VerticalBarParts();
      int room = parts.track.height - parts.thumb.height;
      int range = ExtentHeight() - bounds_.height;
      if (room > 0 && range > 0) {
        int offset = std::clamp(y - thumbGrip_ - parts.track.top, 0, room);
        SetScrollPosition(scroll_.x,
                          static_cast<int>((static_cast<long long>(offset) * range + room / 2) / room));
        window->Update();
      }
    }
    return 1;
  }
  // A press on the arrows steps by kScrollStep, a press on the track pages, and a press on the
  // thumb starts a drag; every press on the bar takes the capture.
  if (!HasVerticalBar() || !IsEnabledWithAncestors()) {
    return 0;
  }
  ScrollBarParts parts = VerticalBarParts();
  if (!parts.bar.Contains(x, y)) {
    return 0;
  }
  // One page is the frame's height.
  int page = FrameRect().height;
  if (parts.up.Contains(x, y)) {
    SetScrollPosition(scroll_.x, scroll_.y - kScrollStep);
  } else if (parts.down.Contains(x, y)) {
    SetScrollPosition(scroll_.x, scroll_.y + kScrollStep);
  } else if (parts.thumb.Contains(x, y)) {
    draggingThumb_ = true;
    // Where in the thumb it was grabbed, so the thumb does not jump under the pointer when the
    // drag begins.
    thumbGrip_ = y - parts.thumb.top;
  } else if (y < parts.thumb.top) {
    SetScrollPosition(scroll_.x, scroll_.y - page);
  } else {
    SetScrollPosition(scroll_.x, scroll_.y + page);
  }
  window->SetCapture(this);
  window->Update();
  return 1;
}

// A top-level toolkit window shows and hides its own native window too.
static void ShowNative(Widget* widget, bool show) {
  // Only windows with their own native window, not hosted ones, are shown or hidden natively.
  if (widget->Kind() != WidgetKind::Window) {
    return;
  }
  auto* window = static_cast<Window*>(widget);
  if (window->OwnNative() && !window->IsHosted()) {
    ShowWindow(window->OwnNative(), show ? SW_SHOWNA : SW_HIDE);
  }
}

// Acts only on a change. The widget is invalidated after it becomes visible; it gets kEventShow 1,
// then its whole subtree gets visibility events.
void Widget::Show() {
  if (visible_) {
    return;
  }
  visible_ = true;
  ShowNative(this, true);
  Invalidate();
  Send(kEventShow, 1);
  SendVisibilityToTree(this);
}

// Focus, mouse capture and keyboard capture are cleared when held by this widget or any of its
// descendants, found by walking up from the holder.
void Widget::Hide() {
  if (!visible_) {
    return;
  }
  Invalidate();  // while still shown, so the area behind is redrawn
  visible_ = false;
  ShowNative(this, false);
  if (Window* window = GetWindow()) {
    for (Widget* w = window->Focus(); w; w = w->parent_) {
      if (w == this) {
        window->SetFocusWidget(nullptr);
        break;
      }
    }
    for (Widget* w = window->Capture(); w; w = w->parent_) {
      if (w == this) {
        window->ReleaseCapture();
        break;
      }
    }
    for (Widget* w = window->KeyboardCapture(); w; w = w->parent_) {
      if (w == this) {
        window->SetKeyboardCapture(nullptr);
        break;
      }
    }
  }
  Send(kEventShow, 0);
  SendVisibilityToTree(this);
}

// True only when this widget and every ancestor are visible.
bool Widget::IsShown() const {
  for (const Widget* w = this; w; w = w->parent_) {
    if (!w->visible_) {
      return false;
    }
  }
  return true;
}

// Only this widget gets kEventEnabled, whose default handling invalidates it; descendants get no
// event although IsEnabledWithAncestors changes for them.
void Widget::Enable() {
  if (enabled_) {
    return;
  }
  enabled_ = true;
  Send(kEventEnabled, 0);
}

void Widget::Disable() {
  if (!enabled_) {
    return;
  }
  enabled_ = false;
  Send(kEventDisabled, 0);
}

bool Widget::IsEnabledWithAncestors() const {
  for (const Widget* w = this; w; w = w->parent_) {
    if (!w->enabled_) {
      return false;
    }
  }
  return true;
}

// Both the old and the new area are invalidated. kEventGeometry is always sent; move and resize
// events are sent only for what changed.
void Widget::SetBounds(const Rect& bounds) {
  if (bounds == bounds_) {
    return;
  }
  bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  bool moved = bounds.left != bounds_.left || bounds.top != bounds_.top;
  Invalidate();
  bounds_ = bounds;
  Invalidate();
  Send(kEventGeometry, 0);
  if (moved) {
    Send(kEventMove, 0);
  }
  if (resized) {
    Send(kEventResize, 0);
  }
}

// A negative border is stored as 0.
void Widget::SetBorder(int border) {
  if (border == border_) {
    return;
  }
  border_ = std::max(0, border);
  Invalidate();
  Send(kEventGeometry, 0);
}

// Adds the offsets of every ancestor except the root, whose bounds are its placement; a root
// returns its LocalRect. Example: a widget at (5,5) in a panel at (10,20) lands at (15,25), minus
// the scroll of each page-area ancestor.
Rect Widget::WindowRect() const {
  if (!parent_) {
    return LocalRect();
  }
  Rect r = bounds_;
  for (const Widget* p = parent_; p->parent_; p = p->parent_) {
    r = r.Offset(p->bounds_.left, p->bounds_.top);
  }
  // Children of a scrolling page area move with its page.
  for (const Widget* p = parent_; p; p = p->parent_) {
    if (p->kind_ == WidgetKind::PageArea) {
      r = r.Offset(-p->scroll_.x, -p->scroll_.y);
    }
  }
  return r;
}

// Window coordinates shifted by the window's NativeOffset.
Rect Widget::NativeRect() {
  Window* window = GetWindow();
  Point offset = window ? window->NativeOffset() : Point{};
  return WindowRect().Offset(offset.x, offset.y);
}

// The frame minus the bar's width when the bar is shown.
Rect Widget::InnerRect() const {
  Rect inner = FrameRect();
  if (HasVerticalBar()) {
    inner.width -= kScrollBarWidth;
  }
  return inner;
}

// Only page areas whose content is taller than their bounds get a bar.
bool Widget::HasVerticalBar() const {
  Rect frame = FrameRect();
  // A bar wider than half the area would leave no page to scroll.
  return kind_ == WidgetKind::PageArea && extentHeight_ > bounds_.height &&
         frame.width >= 2 * kScrollBarWidth && frame.height > 0;
}

// The arrows are square unless the frame is shorter than two bar widths. The thumb is proportional
// to frame over extent with a minimum of 8, and its offset is proportional to scroll_.y over the
// range. Example: track 68, frame 100, extent 400 gives a thumb of 68 * 100 / 400 = 17.
Widget::ScrollBarParts Widget::VerticalBarParts() const {
  ScrollBarParts parts;
  if (!HasVerticalBar()) {
    return parts;
  }
  Rect frame = FrameRect();
  parts.bar = {frame.Right() - kScrollBarWidth, frame.top, kScrollBarWidth, frame.height};
  int arrow = std::min(kScrollBarWidth, frame.height / 2);
  parts.up = {parts.bar.left, frame.top, kScrollBarWidth, arrow};
  parts.down = {parts.bar.left, frame.Bottom() - arrow, kScrollBarWidth, arrow};
  parts.track = {parts.bar.left, parts.up.Bottom(), kScrollBarWidth, frame.height - 2 * arrow};
  // A track with no height gets no thumb.
  if (parts.track.height <= 0) {
    parts.track = {};
    return parts;
  }
  long long extent = extentHeight_;
  long long range = extent - bounds_.height;
  int thumb = static_cast<int>(parts.track.height * static_cast<long long>(frame.height) / extent);
  thumb = std::min(parts.track.height, std::max(thumb, std::min(8, parts.track.height)));
  int room = parts.track.height - thumb;
  int offset =
      static_cast<int>(room * static_cast<long long>(std::clamp<long long>(scroll_.y, 0, range)) / range);
  parts.thumb = {parts.bar.left, parts.track.top + offset, kScrollBarWidth, thumb};
  return parts;
}

std::vector<Rect> Widget::VisibleRegion() { return Region(false); }

std::vector<Rect> Widget::VisibleRegionWithBar() { return Region(true); }

// With ownBar false the walk starts at this widget, so a page area's own bar is cut out too. With
// ownBar true it starts at the parent, keeping the bar in the region.
std::vector<Rect> Widget::Region(bool ownBar) {
  std::vector<Rect> region = ShownRegion();
  // Nothing draws under a page area's scroll bar but the bar.
  for (Widget* w = ownBar ? parent_ : this; w; w = w->parent_) {
    if (!w->HasVerticalBar()) {
      continue;
    }
    Rect bar = w->VerticalBarParts().bar;
    Rect origin = w->WindowRect();
    std::vector<Rect> next;
    for (const Rect& r : region) {
      Subtract(r, bar.Offset(origin.left, origin.top), next);
    }
    region = std::move(next);
  }
  return region;
}

// In window coordinates: the widget's rect is cut to each ancestor's rect, then later visible
// siblings at every level are subtracted, since HitTest treats later children as lying on top.
std::vector<Rect> Widget::ShownRegion() {
  std::vector<Rect> region;
  if (!IsShown()) {
    return region;
  }
  Rect clip = WindowRect();
  for (const Widget* p = parent_; p; p = p->parent_) {
    clip = clip.Intersect(p->WindowRect());
  }
  if (clip.IsEmpty()) {
    return region;
  }
  region.push_back(clip);
  // Later siblings of this widget and of each ancestor lie above it.
  for (const Widget* w = this; w->parent_; w = w->parent_) {
    const auto& siblings = w->parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == w; });
    for (++it; it != siblings.end(); ++it) {
      if (!(*it)->visible_) {
        continue;
      }
      Rect cover = (*it)->WindowRect();
      std::vector<Rect> next;
      for (const Rect& r : region) {
        Subtract(r, cover, next);
      }
      region = std::move(next);
    }
  }
  return region;
}

// x and y are window coordinates, and the bar is tested in local ones. Children are tried last
// first so the topmost wins. Enabled state is not checked.
Widget* Widget::HitTest(int x, int y) {
  if (!visible_ || !WindowRect().Contains(x, y)) {
    return nullptr;
  }
  if (HasVerticalBar()) {
    Rect r = WindowRect();
    if (VerticalBarParts().bar.Contains(x - r.left, y - r.top)) {
      return this;
    }
  }
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Widget* hit = (*it)->HitTest(x, y)) {
      return hit;
    }
  }
  return this;
}

// An unchanged text invalidates nothing.
void Widget::SetText(std::string_view text) {
  if (text_ == text) {
    return;
  }
  text_ = text;
  Invalidate();
}

void Widget::SetImages(ImageList* images) {
  images_ = images;
  Invalidate();
}

void Widget::SetImage(Image* image) {
  image_ = image;
  Invalidate();
}

// Negative sizes become 0. The scroll position is re-clamped to the new extent, sending
// kEventScroll only if it moved.
void Widget::SetExtent(int width, int height) {
  bool hadBar = HasVerticalBar();
  extentWidth_ = std::max(0, width);
  extentHeight_ = std::max(0, height);
  if (HasVerticalBar() != hadBar) {
    Invalidate();
  }
  SetScrollPosition(scroll_.x, scroll_.y);
}

// Clamped to 0..extent minus size. Example: extent height 400, bounds height 100, y = 350 gives
// 300.
void Widget::SetScrollPosition(int x, int y) {
  Point p{std::clamp(x, 0, std::max(0, ExtentWidth() - bounds_.width)),
          std::clamp(y, 0, std::max(0, ExtentHeight() - bounds_.height))};
  if (p == scroll_) {
    return;
  }
  scroll_ = p;
  Send(kEventScroll, 0);
}

// Reversed limits are accepted and swapped; the value is re-clamped into the new range.
void Widget::SetRange(int minimum, int maximum) {
  minimum_ = std::min(minimum, maximum);
  maximum_ = std::max(minimum, maximum);
  SetValue(value_);
}

void Widget::SetValue(int value) {
  value = std::clamp(value, minimum_, maximum_);
  if (value == value_) {
    return;
  }
  value_ = value;
  Invalidate();
}

// Does nothing for a detached or hidden widget. Without withBorder, the border is inset from the
// area.
void Widget::Invalidate(bool withBorder) {
  Window* window = GetWindow();
  if (!window || !IsShown()) {
    return;
  }
  Rect r = WindowRect();
  if (!withBorder) {
    r = r.Inset(border_);
  }
  window->InvalidateRect(r);
}

// Draws at once rather than waiting for the next update.
void Widget::Redraw(bool withBorder) {
  Invalidate(withBorder);
  if (Window* window = GetWindow()) {
    window->Update();
  }
}

void Widget::TakeFocus() {
  if (Window* window = GetWindow()) {
    window->SetFocusWidget(this);
  }
}

bool Widget::HasFocus() {
  Window* window = GetWindow();
  return window && window->Focus() == this;
}

// Starting a timer with a name already in use restarts it.
void Widget::StartTimer(std::string_view name, std::uint32_t ms) { detail::AddTimer(this, name, ms); }
bool Widget::StopTimer(std::string_view name) { return detail::RemoveTimer(this, name); }
bool Widget::HasTimer(std::string_view name) const { return detail::HasTimer(this, name); }

}  // namespace npoveq::toolkit
