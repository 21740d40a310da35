// The form frame: windowed controls (panel, label, button) and forms with
// their events, focus and tab order and modal showing, over the Win32
// layer's windows. It stands in for the class library's forms that an
// ActiveX form (com/ActiveForm.h) is built on, keeping its names.
//
// Each control owns one native window, made on first use of Handle(). A
// control's window may hold windows of other components (a plug-in's
// window inside a panel); messages to the control's own window reach
// WndProc, which a control overrides and passes on to its base for the
// default handling.
//
// Ownership: a control does not own its children; whoever makes a control
// keeps it (as a member, usually) and destroys it, which takes it out of its
// parent. Destroying a control destroys its window and with it the windows
// inside.
#pragma once

#include "com/OleControls.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

#include <functional>
#include <string>
#include <vector>

namespace npoveq::com {

/// A colour as OLE gives it: 0x00BBGGRR, or 0x80000000 | a system colour
/// index.
using TColor = OLE_COLOR;
inline constexpr TColor clSystemColor = 0x80000000u;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
inline constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
inline constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;

/// The RGB value of a colour (system colours looked up).
COLORREF ColorToRGB(TColor color);
/// True for an RGB value, a palette entry (0x01 or 0x02 in the high byte)
/// or a system colour whose index exists.
bool IsValidColor(TColor color);

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TPosition { poDesigned, poScreenCenter };

/// Keys and buttons held with a key or mouse event.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 0x1;
inline constexpr TShiftState ssAlt = 0x2;
inline constexpr TShiftState ssCtrl = 0x4;
inline constexpr TShiftState ssLeft = 0x8;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;
inline constexpr TShiftState ssDouble = 0x40;

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;
inline constexpr TModalResult mrCancel = IDCANCEL;

using TCursor = SHORT;
inline constexpr TCursor crDefault = 0;

/// A message as a control's WndProc sees it; Result is what the window
/// answers.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

// Messages of the frame's own, sent to controls.
#define CM_BASE 0xB000
/// WParam is a virtual key about to be used for dialog navigation (Tab,
/// arrows, Return, Escape); a control that answers non-zero gets the key
/// itself instead.
#define CM_WANTSPECIALKEY (CM_BASE + 14)
/// Sent to a form for a key pressed in a window on it: WParam the virtual
/// key, LParam the window. A non-zero answer means the key was handled and
/// goes no further.
#define CM_CHILDKEY (CM_BASE + 23)

struct TFont {
  std::u16string Name = u"MS Sans Serif";
  /// Negative: the character height in pixels.
  int Height = -11;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  BYTE Charset = DEFAULT_CHARSET;

  /// The size in points at ppi pixels per inch, rounded.
  int Size(int ppi) const;
  void SetSize(int points, int ppi);
  /// A new GDI font; the caller deletes it.
  HFONT Create() const;
};

class TForm;

class TWinControl {
 public:
  explicit TWinControl(TWinControl* parent = nullptr);
  virtual ~TWinControl();
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;

  /// The control's window, made (with its parent's) on first use. Null only
  /// when the Win32 layer refuses it.
  HWND Handle();
  bool HandleAllocated() const;
  /// The control a window of the frame belongs to, or null.
  static TWinControl* FindControl(HWND window);
  /// The control whose window is window or holds it (a plug-in's window
  /// inside a panel gives the panel), or null.
  static TWinControl* ControlAtOrAbove(HWND window);

  TWinControl* Parent() const { return parent; }
  void SetParent(TWinControl* newParent);
  /// A native window to live in when the control has no parent control
  /// (null: a top-level window).
  HWND ParentWindow() const { return parentWindow; }
  void SetParentWindow(HWND window);
  const std::vector<TWinControl*>& Controls() const { return children; }
  /// The form this control is on (itself for a form), or null.
  TForm* ParentForm();

  int Left() const { return left; }
  int Top() const { return top; }
  int Width() const { return width; }
  int Height() const { return height; }
  void SetBounds(int newLeft, int newTop, int newWidth, int newHeight);
  void SetWidth(int value) { SetBounds(left, top, value, height); }
  void SetHeight(int value) { SetBounds(left, top, width, value); }
  RECT ClientRect() const { return RECT{0, 0, width, height}; }

  TAlign Align() const { return align; }
  void SetAlign(TAlign value);
  TColor Color() const { return color; }
  void SetColor(TColor value);
  const std::u16string& Caption() const { return caption; }
  void SetCaption(std::u16string value);
  bool Visible() const { return visible; }
  void SetVisible(bool value);
  bool Enabled() const { return enabled; }
  void SetEnabled(bool value);
  bool TabStop() const { return tabStop; }
  void SetTabStop(bool value) { tabStop = value; }
  TFont& Font() { return font; }
  /// Repaints after a change to Font().
  void FontChanged() { Invalidate(); }

  /// Visible and enabled, with every parent.
  bool CanFocus() const;
  bool Focused() const;
  void SetFocus();
  void Invalidate();
  /// Paints what is invalid now.
  void Repaint();

  /// Runs message through WndProc directly, as if the window had it.
  LRESULT Perform(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  /// Every message of the window and of Perform. The default handling
  /// erases with Color, paints, aligns children on a resize and passes the
  /// rest to DefaultHandler.
  virtual void WndProc(TMessage& message);
  /// The window's default procedure.
  virtual void DefaultHandler(TMessage& message);
  /// Draws the control (the background is already erased).
  virtual void Paint(HDC dc) {}
  /// After the size changed and the children were aligned.
  virtual void Resize() {}
  virtual DWORD WindowStyle() const { return WS_CLIPCHILDREN | WS_CLIPSIBLINGS; }

  /// Lays the aligned children out in the client area.
  void AlignControls();

 private:
  friend struct ControlWindows;
  void Unlink();

  HWND handle = nullptr;
  HWND parentWindow = nullptr;
  TWinControl* parent = nullptr;
  std::vector<TWinControl*> children;
  int left = 0, top = 0, width = 0, height = 0;
  TAlign align = alNone;
  TColor color = clBtnFace;
  std::u16string caption;
  bool visible = true;
  bool enabled = true;
  bool tabStop = false;
  TFont font;
};

/// A panel: a rectangle of Color with an optional bevel and its caption
/// centred.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent = nullptr);
  TBevelCut BevelOuter() const { return bevelOuter; }
  void SetBevelOuter(TBevelCut value);

 protected:
  void Paint(HDC dc) override;

 private:
  TBevelCut bevelOuter = bvRaised;
};

/// A line of text.
class TLabel : public TWinControl {
 public:
  explicit TLabel(TWinControl* parent = nullptr);

 protected:
  void Paint(HDC dc) override;
};

/// A push button. A click runs OnClick and, when ModalResult is set, ends
/// its form's modal showing with it.
class TButton : public TWinControl {
 public:
  explicit TButton(TWinControl* parent = nullptr);
  TModalResult ModalResult = mrNone;
  /// The button Return presses; the modal default answer.
  bool Default = false;
  /// Drawn without a raised frame until pressed.
  bool Flat = false;
  std::function<void()> OnClick;
  void Click();

 protected:
  void WndProc(TMessage& message) override;
  void Paint(HDC dc) override;

 private:
  bool pressed = false;
};

enum THelpType { htKeyword, htContext };

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  TPosition Position = poDesigned;
  /// Keys pressed in the form's controls reach the form's key events first.
  bool KeyPreview = false;
  int PixelsPerInch = 96;
  bool Scaled = true;
  bool AutoScroll = true;
  bool AutoSize = false;
  bool DoubleBuffered = false;
  bool DropTarget = false;
  std::u16string HelpFile;
  std::u16string HelpKeyword;
  THelpType HelpType = htContext;
  TCursor Cursor = crDefault;

  TModalResult ModalResult() const { return modalResult; }
  void SetModalResult(TModalResult value) { modalResult = value; }
  TWinControl* ActiveControl() const { return activeControl; }
  void SetActiveControl(TWinControl* control);
  /// The control after (or before) current in tab order among the form's
  /// controls that can take the focus: with checkTabStop only tab stops,
  /// with checkParent only current's siblings. Wraps round once; null when
  /// there is none. A null current starts at the ends.
  TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent);
  /// Makes the next control active and focused.
  void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

  /// Shows the form as a modal window until a button or the host gives it
  /// a result, and answers it. With no one to click (the headless host),
  /// the handler of the test interface answers; by default the Default
  /// button is pressed, or the form is cancelled.
  int ShowModal();
  bool InModal() const { return modal; }

  // Events.
  std::function<void()> OnCreate;
  std::function<void()> OnDestroy;
  std::function<void()> OnActivate;
  std::function<void()> OnDeactivate;
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void()> OnPaint;
  std::function<void()> OnResize;
  /// key is the character; setting it to 0 eats it.
  std::function<void(WCHAR& key)> OnKeyPress;
  /// key is the virtual key; setting it to 0 eats it.
  std::function<void(WORD& key, TShiftState shift)> OnKeyDown;
  std::function<void(TMouseButton button, TShiftState shift, int x, int y)> OnMouseDown;

  /// Run OnCreate and OnDestroy once each.
  void DoCreate();
  void DoDestroy();

 protected:
  void WndProc(TMessage& message) override;
  void Resize() override;
  virtual void KeyPress(WCHAR& key);
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void Click();
  virtual void DblClick();
  virtual void Activate();
  virtual void Deactivate();

  /// The shift state of a mouse message's wParam, or of the keyboard now.
  static TShiftState ShiftStateOf(WPARAM mouseKeys);
  static TShiftState KeyboardShiftState();

 private:
  TModalResult modalResult = mrNone;
  TWinControl* activeControl = nullptr;
  bool modal = false;
  bool created = false;
  bool destroyed = false;
  bool clickPending = false;
};

/// The frame's hidden window that holds forms not yet placed in a
/// container.
HWND ParkingWindow();

/// Registers a window class of the process unless it is there already (a
/// layer reset drops the classes registered since start-up).
bool RegisterWindowClassOnce(const char16_t* name, WNDPROC procedure, UINT style = 0,
                             HBRUSH background = nullptr);

}  // namespace npoveq::com
