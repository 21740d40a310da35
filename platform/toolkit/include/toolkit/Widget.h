// Windows, panels and widgets: the toolkit's tree of named rectangles with
// procedures, loaded by name from a resource module and realised on a
// native window of the Win32 layer.
//
// Coordinates: a widget's bounds are in its parent; "window coordinates"
// are relative to the top-left of its toolkit window; "native coordinates"
// are window coordinates moved by the native offset of the window (where
// the toolkit window's top-left lies in the client area of the native
// window it draws into).
//
// Ownership: the toolkit owns every window (DeleteWindow frees one) and a
// window owns its widgets. Owner objects are borrowed.
#pragma once

#include "toolkit/Events.h"
#include "toolkit/Resources.h"
#include "toolkit/Types.h"

#include "win32/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::toolkit {

class Widget;
class Window;
class Image;
class ImageList;

/// A widget procedure: gets every event of its widget with one data value.
/// It calls DefaultProc for what it leaves to the toolkit.
using WidgetProc = std::intptr_t (*)(Widget* widget, int event, std::intptr_t data);

/// How the mouse button stands (MouseState).
enum class MouseState { Up, SinglePress, DoublePress };

class Widget {
 public:
  Widget(const WidgetSpec& spec, Widget* parent);
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  const std::string& Name() const { return name_; }
  WidgetKind Kind() const { return kind_; }
  Widget* Parent() const { return parent_; }
  Window* GetWindow();
  const std::vector<std::unique_ptr<Widget>>& Children() const { return children_; }

  /// A descendant by name at any depth (case ignored), or null.
  Widget* Find(std::string_view name);

  void* Owner() const { return owner_; }
  void SetOwner(void* owner) { owner_ = owner; }

  // Procedures and events.
  WidgetProc Proc() const { return proc_; }
  /// Installs a procedure; null restores the default one.
  void SetProc(WidgetProc proc) { proc_ = proc; }
  /// Sends one event to the widget's procedure (or its default procedure).
  std::intptr_t Send(int event, std::intptr_t data = 0);
  /// The toolkit's own handling of an event for this widget's kind.
  std::intptr_t DefaultProc(int event, std::intptr_t data);

  // Visibility and enabling. The own flags, and the flags with every
  // ancestor counted (a widget is shown only when it and all its ancestors
  // are visible).
  void Show();
  void Hide();
  bool IsVisible() const { return visible_; }
  bool IsShown() const;
  void Enable();
  void Disable();
  bool IsEnabled() const { return enabled_; }
  bool IsEnabledWithAncestors() const;

  // Geometry.
  const Rect& Bounds() const { return bounds_; }
  /// Moves or sizes the widget (kEventGeometry, and kEventResize when the
  /// size changed); the old and new areas are invalidated.
  void SetBounds(const Rect& bounds);
  int Border() const { return border_; }
  void SetBorder(int border);
  Rect LocalRect() const { return {0, 0, bounds_.width, bounds_.height}; }
  /// What shows of the content: inside the border, less the vertical
  /// scroll bar's strip while a page area shows one.
  Rect InnerRect() const;
  Rect WindowRect() const;
  Rect NativeRect();
  /// The parts of the widget that show, in window coordinates: its window
  /// rectangle clipped by its ancestors, less the later siblings (and
  /// their later siblings up the tree) that are shown over it, less the
  /// scroll bars of page areas it lies in (its own among them). Empty when
  /// not shown.
  std::vector<Rect> VisibleRegion();
  /// As VisibleRegion, with the widget's own scroll bar left in (where
  /// the toolkit draws the bar).
  std::vector<Rect> VisibleRegionWithBar();
  /// The widget at a window point: the deepest shown widget containing it
  /// (later siblings first), or this widget, or null outside.
  Widget* HitTest(int x, int y);

  // Content.
  const std::string& Text() const { return text_; }  ///< UTF-8
  void SetText(std::string_view text);               ///< redraws when changed
  ImageList* Images() const { return images_; }
  /// The images shown (borrowed; the caller keeps them alive).
  void SetImages(ImageList* images);
  Image* GetImage() const { return image_; }
  void SetImage(Image* image);
  std::uint16_t Flags() const { return flags_; }
  void SetFlags(std::uint16_t flags) { flags_ = flags; }

  // Scrolling page areas: the scrollable extent and the scroll position.
  int ExtentWidth() const { return extentWidth_ ? extentWidth_ : bounds_.width; }
  int ExtentHeight() const { return extentHeight_ ? extentHeight_ : bounds_.height; }
  void SetExtent(int width, int height);
  Point ScrollPosition() const { return scroll_; }
  /// Sets the scroll position, kept within the extent (kEventScroll when it
  /// changes).
  void SetScrollPosition(int x, int y);

  /// A page area shows a vertical scroll bar inside its border, at its
  /// right, while its extent is taller than the area (while there is
  /// something to scroll).
  static constexpr int kScrollBarWidth = 16;
  /// One click on a bar's arrow, and one turn of the mouse wheel.
  static constexpr int kScrollStep = 16;
  static constexpr int kWheelStep = 3 * kScrollStep;
  bool HasVerticalBar() const;
  /// The parts of the vertical bar in widget coordinates (all empty
  /// without a bar): the whole strip, its arrows, the track between them
  /// and the thumb on the track, sized by the share of the page that shows.
  struct ScrollBarParts {
    Rect bar;
    Rect up;
    Rect down;
    Rect track;
    Rect thumb;
  };
  ScrollBarParts VerticalBarParts() const;

  // Sliders.
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Value() const { return value_; }
  void SetRange(int minimum, int maximum);
  void SetValue(int value);  ///< kept within the range; redraws

  // Redrawing.
  /// Marks the widget's area (with or without its border) for redrawing.
  void Invalidate(bool withBorder = true);
  /// Invalidates and redraws at once.
  void Redraw(bool withBorder = true);

  // Focus.
  void TakeFocus();
  bool HasFocus();

  // Timers: a named one-shot timer; kEventTimer with the name when it is
  // due on the Win32 layer's clock. A second start of a name restarts it.
  void StartTimer(std::string_view name, std::uint32_t ms);
  bool StopTimer(std::string_view name);
  bool HasTimer(std::string_view name) const;

  // Press tracking of buttons.
  bool IsPressed() const { return pressed_; }
  void SetPressed(bool pressed) { pressed_ = pressed; }

 protected:
  friend class Window;
  std::string name_;
  WidgetKind kind_;
  Widget* parent_;
  std::vector<std::unique_ptr<Widget>> children_;
  void* owner_ = nullptr;
  WidgetProc proc_ = nullptr;
  bool visible_;
  bool enabled_;
  Rect bounds_;
  int border_;
  std::string text_;
  ImageList* images_ = nullptr;
  Image* image_ = nullptr;
  std::uint16_t flags_ = 0;
  int extentWidth_;
  int extentHeight_;
  Point scroll_;
  int minimum_;
  int maximum_;
  int value_;
  bool pressed_ = false;
  bool hovered_ = false;
  // A scroll bar's thumb being dragged: where the pointer holds it.
  bool draggingThumb_ = false;
  int thumbGrip_ = 0;

 private:
  Rect FrameRect() const { return LocalRect().Inset(border_); }
  std::vector<Rect> Region(bool ownBar);
  std::vector<Rect> ShownRegion();
  std::intptr_t ScrollBarEvent(int event, std::intptr_t data);
};

/// A toolkit window: the root of a widget tree, with its native window,
/// its device context, its pending redraws, focus and capture.
class Window : public Widget {
 public:
  Window(const WidgetSpec& spec, std::string moduleName);
  ~Window() override;

  const std::string& ModuleName() const { return module_; }

  /// Makes the window's own native window (a hidden top-level window of the
  /// toolkit's class) and takes a device context of it. True when done or
  /// done before.
  bool Realize();
  bool IsRealized() const { return ownNative_ != nullptr; }

  /// The native window drawn into: the window's own, or the foreign one it
  /// is hosted in.
  HWND Native() const { return native_ ? native_ : ownNative_; }
  HWND OwnNative() const { return ownNative_; }
  /// Draws into a foreign native window from now on (null: its own again),
  /// with a device context of it.
  void SetNative(HWND native);
  /// Marks the window as hosted inside a foreign native window.
  void SetHosted(bool hosted) { hosted_ = hosted; }
  bool IsHosted() const { return hosted_; }
  Point NativeOffset() const { return nativeOffset_; }
  void SetNativeOffset(Point offset) { nativeOffset_ = offset; }

  /// Hosts the window in a foreign native window in one step: marks it
  /// hosted, places it over the native window's client area, draws into
  /// it and registers it, so the native window's messages reach the
  /// toolkit through ToolkitWindowProc.
  void HostIn(HWND native);
  /// Undoes HostIn: unregisters the native window, clears the hosted mark
  /// and draws into the window's own native window again.
  void Unhost();

  /// The window's placement (screen position and size). The size becomes
  /// the window rectangle of its widgets; a hosted window keeps its native
  /// window where it is.
  void SetPlacement(int left, int top, int width, int height);
  Rect Placement() const { return placement_; }

  /// The device context drawing goes to: a printer's while printing
  /// (SetOutputDC), otherwise the native window's.
  HDC OutputDC();
  /// Points output at another device context (null: the screen again),
  /// such as a printer's: the window draws there at its own coordinates
  /// (without the native offset), under whatever mapping the device
  /// context has. With widgetAtOrigin, each drawn widget is placed at the
  /// device context's origin instead and drawn whole (a print job's pages).
  void SetOutputDC(HDC dc, bool widgetAtOrigin = false) {
    outputDC_ = dc;
    widgetAtOrigin_ = dc != nullptr && widgetAtOrigin;
  }
  bool IsPrinting() const { return outputDC_ != nullptr; }
  bool DrawsWidgetsAtOrigin() const { return widgetAtOrigin_; }
  /// The widget a print job prints through and the paper it prints on
  /// (logical units, from the origin of the printable area): that widget
  /// and those within it print over the whole paper, shown or not. A null
  /// widget ends it.
  void SetPrintTarget(Widget* widget, const Rect& paper) {
    printTarget_ = widget;
    printPaper_ = widget != nullptr ? paper : Rect{};
  }
  Widget* PrintTarget() const { return printTarget_; }
  Rect PrintPaper() const { return printPaper_; }

  /// Pending redraw area, in window coordinates.
  const std::vector<Rect>& InvalidArea() const { return invalid_; }
  void InvalidateRect(const Rect& rect);
  /// Draws every shown widget touching the pending area, in tree order, and
  /// clears it.
  void Update();
  /// Redraws the whole window now (mode 109: every widget gets kEventDraw).
  void RedrawAll();

  Widget* Focus() const { return focus_; }
  void SetFocusWidget(Widget* widget);
  Widget* Capture() const { return capture_; }
  void SetCapture(Widget* widget);
  void ReleaseCapture() { SetCapture(nullptr); }
  bool IsActive() const { return active_; }
  void SetActive(bool active);

  /// Keyboard capture: while set, keys go to this widget instead of the
  /// focused one.
  void SetKeyboardCapture(Widget* widget) { keyboardCapture_ = widget; }
  Widget* KeyboardCapture() const { return keyboardCapture_; }

  /// The animated wait cursor: 128 frames; each advance shows the next
  /// one (127 is followed by 0) unless a mouse button is down.
  void AdvanceBusyCursor();
  int BusyCursorFrame() const { return busyFrame_; }

  /// Notes a native mouse message's position and button without sending
  /// events (press tracking).
  void NoteMouse(UINT message, LPARAM lParam);

  /// True while the key events of a system key (a key pressed with Alt)
  /// are being sent; they come as kEventKeyDown and kEventChar like any
  /// other key.
  bool IsSystemKey() const { return systemKey_; }

  MouseState GetMouseState() const { return mouseState_; }
  Point MousePosition() const { return mouse_; }  ///< window coordinates

  /// Handles one native message for this window (mouse, keys, paint,
  /// timers, focus); false when the message is not the toolkit's.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  /// Widgets that were deleted while an event ran are kept until the outer
  /// event returns; the tree stays valid for its callers.
  void Forget(Widget* widget);

 private:
  void MouseEvent(UINT message, int x, int y);
  void SetHovered(Widget* widget);

  std::string module_;
  HWND ownNative_ = nullptr;
  HWND native_ = nullptr;
  bool hosted_ = false;
  Point nativeOffset_;
  Rect placement_;
  HDC ownDC_ = nullptr;
  HDC foreignDC_ = nullptr;
  HDC outputDC_ = nullptr;
  bool widgetAtOrigin_ = false;
  Widget* printTarget_ = nullptr;
  Rect printPaper_;
  std::vector<Rect> invalid_;
  Widget* focus_ = nullptr;
  Widget* capture_ = nullptr;
  Widget* hover_ = nullptr;
  Widget* keyboardCapture_ = nullptr;
  int busyFrame_ = 0;
  bool active_ = true;
  MouseState mouseState_ = MouseState::Up;
  bool systemKey_ = false;
  Point mouse_;
  int updating_ = 0;
};

/// Loads window `name` of resource module `module` with every widget below
/// it, as the resource file describes them. Null (and a report through the
/// error module) when the module or window is unknown. Owned by the
/// toolkit until DeleteWindow.
Window* LoadWindow(std::string_view module, std::string_view name);
/// Destroys a window, its widgets, timers and own native window.
void DeleteWindow(Window* window);
/// Every open toolkit window, oldest first.
std::vector<Window*> Windows();
/// The toolkit window whose native window (own or foreign) this is.
Window* WindowFromNative(HWND native);

/// Registers a foreign native window: its messages then reach the toolkit
/// window through ToolkitWindowProc. Unregister before it goes away.
void RegisterNativeWindow(HWND native, Window* window);
void UnregisterNativeWindow(HWND native);

/// The toolkit's window procedure (its window class's, and what a host
/// window passes its messages to). Calls the message filter first.
LRESULT CALLBACK ToolkitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

/// Brings every window up to date: due timers fire and pending redraws
/// are drawn.
void UpdateWindows();
/// Dispatches queued native messages (without waiting), then updates the
/// windows. Returns the number of messages dispatched.
int ProcessEvents();
/// A modal wait of ms milliseconds on the Win32 layer's clock that keeps
/// dispatching events and firing timers; returns early when stop (if
/// given) becomes true.
void WaitModal(std::uint32_t ms, const bool* stop = nullptr);
/// The window the print run draws (set by the application), or null.
void SetPrintingWidget(Widget* widget);
Widget* PrintingWidget();

/// Mouse state while a press is being tracked (a modal loop in a mouse
/// down event): takes the window's next queued mouse message without
/// handing it to widgets (it moves MousePosition or ends the press),
/// dispatching other queued messages before it, and answers whether the
/// button is still down. One mouse message a call, so a tracking loop sees
/// every position.
bool StillDown(Window* window);

/// The logical resolution in pixels per inch: the Win32 layer's screen
/// resolution (96 when it gives none).
int LogicalDpi();

}  // namespace npoveq::toolkit
