// Windowed controls of the form frame: their native windows, layout,
// painting, and the panel, label and button.
#include "com/Forms.h"

#include "win32/WinBase.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace npoveq::com {

// The frame's windows and the controls they belong to. A map rather than a
// window long, so a component that subclasses a control's window (a
// plug-in in a panel) may use the window's longs and properties freely.
struct ControlWindows {
  // A function-local static, so the map exists on first use whatever the order of static
  // initialisation. It is shared by every control.
  static std::unordered_map<HWND, TWinControl*>& Map() {
    static std::unordered_map<HWND, TWinControl*> map;
    return map;
  }

  static constexpr const char16_t* kClassName = u"TWinControl";

  static bool EnsureClass() { return RegisterWindowClassOnce(kClassName, &WindowProc, CS_DBLCLKS); }

  // WM_NCCREATE carries the control pointer passed as the last CreateWindowExW argument, so the
  // map entry and handle are set before any later message. Windows not in the map get default
  // processing. On WM_NCDESTROY the entry goes and the handle is cleared, so a later Handle() call
  // makes a new window.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
      if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* control = static_cast<TWinControl*>(create->lpCreateParams);
        if (control != nullptr) {
          Map()[hwnd] = control;
          // Handle() relies on this assignment: it ignores CreateWindowExW's return value and
          // reads handle instead.
          control->handle = hwnd;
        }
      }
      auto it = Map().find(hwnd);
      if (it == Map().end()) return DefWindowProcW(hwnd, message, wParam, lParam);
      TWinControl* control = it->second;
      if (message == WM_NCDESTROY) {
        Map().erase(it);
        control->handle = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
      }
      TMessage m{message, wParam, lParam, 0};
      control->WndProc(m);
      return m.Result;
    } catch (...) {
      // Nothing may unwind into the window system.
      return 0;
    }
  }
};

namespace {

// A hidden popup that holds a control's window while the control has no parent window. It is
// created on first use by ParkingWindow.
HWND parkingWindow = nullptr;

LRESULT CALLBACK ParkingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The text is measured with the font selected, then placed by half the spare space. Example: a
// 100-wide rect and 40-wide text start at left + 30. The old object is put back before the font is
// deleted, because a font still selected into a DC must not be deleted.
void DrawCentredText(HDC dc, const RECT& rect, const std::u16string& text, const TFont& font,
                     COLORREF color) {
  if (text.empty()) return;
  HFONT handle = font.Create();
  HGDIOBJ old = handle != nullptr ? SelectObject(dc, handle) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  TextOutW(dc, rect.left + (rect.right - rect.left - size.cx) / 2,
           rect.top + (rect.bottom - rect.top - size.cy) / 2, text.c_str(), static_cast<int>(text.size()));
  if (old != nullptr) SelectObject(dc, old);
  if (handle != nullptr) DeleteObject(handle);
}

void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  // A pen is made and deleted for each line.
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// A one-pixel 3-D frame: light on the top and left, dark on the right and
// bottom (the other way round when sunken).
void DrawBevel(HDC dc, const RECT& r, bool raised) {
  // The right and bottom edges are drawn at right - 1 and bottom - 1, because a RECT's right and
  // bottom lie outside the area.
  COLORREF light = ColorToRGB(clBtnHighlight), dark = ColorToRGB(clBtnShadow);
  if (!raised) std::swap(light, dark);
  DrawLine(dc, r.left, r.bottom - 1, r.left, r.top, light);
  DrawLine(dc, r.left, r.top, r.right - 1, r.top, light);
  DrawLine(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, dark);
  DrawLine(dc, r.right - 1, r.bottom - 1, r.left, r.bottom - 1, dark);
}

}  // namespace

// With the clSystemColor bit set, the low byte is passed to GetSysColor as an index. Otherwise the
// top byte is dropped to leave a COLORREF.
COLORREF ColorToRGB(TColor color) {
  if (color & clSystemColor) return GetSysColor(static_cast<int>(color & 0xFF));
  return color & 0x00FFFFFF;
}

bool IsValidColor(TColor color) {
  // Top bytes 0, 1 and 2 are accepted whatever the rest. 0x80 is accepted only when the low 24
  // bits do not exceed COLOR_INFOBK.
  switch (color >> 24) {
    case 0x00:
    case 0x01:
    case 0x02:
      return true;
    case 0x80:
      return (color & 0x00FFFFFF) <= COLOR_INFOBK;
    default:
      return false;
  }
}

int TFont::Size(int ppi) const {
  // Height is negative for a character height in pixels. Example: Height -16 at 96 ppi gives 16 *
  // 72 / 96 = 12 points. A nonpositive ppi counts as 96.
  if (ppi <= 0) ppi = 96;
  return static_cast<int>(std::lround(-Height * 72.0 / ppi));
}

void TFont::SetSize(int points, int ppi) {
  if (ppi <= 0) ppi = 96;
  // This is the inverse of Size: 9 points at 96 ppi gives 12 pixels, so Height becomes -12.
  Height = -static_cast<int>(std::lround(points * static_cast<double>(ppi) / 72.0));
}

HFONT TFont::Create() const {
  LOGFONTW logical{};
  logical.lfHeight = Height;
  logical.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
  logical.lfItalic = Italic;
  logical.lfUnderline = Underline;
  logical.lfStrikeOut = StrikeOut;
  logical.lfCharSet = Charset;
  // The face name is cut to LF_FACESIZE - 1 characters. The rest of lfFaceName is zero from the
  // value-initialisation, so the name stays terminated. The caller owns the returned font and must
  // delete it.
  std::size_t length = std::min<std::size_t>(Name.size(), LF_FACESIZE - 1);
  std::copy_n(Name.begin(), length, logical.lfFaceName);
  return CreateFontIndirectW(&logical);
}

bool RegisterWindowClassOnce(const char16_t* name, WNDPROC procedure, UINT style, HBRUSH background) {
  WNDCLASSW existing{};
  // A class already registered in the process counts as success, so repeated calls are harmless.
  // Only a failed registration returns false.
  if (GetClassInfoW(nullptr, name, &existing)) return true;
  WNDCLASSW windowClass{};
  windowClass.style = style;
  windowClass.lpfnWndProc = procedure;
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = name;
  return RegisterClassW(&windowClass) != 0;
}

HWND ParkingWindow() {
  // IsWindow catches a parking window destroyed from outside, which is then made again. If
  // creation fails, null is returned and the next call tries again.
  if (parkingWindow != nullptr && IsWindow(parkingWindow)) return parkingWindow;
  static constexpr const char16_t* kParkingClass = u"TParkingWindow";
  RegisterWindowClassOnce(kParkingClass, &ParkingProc);
  parkingWindow =
      CreateWindowExW(0, kParkingClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return parkingWindow;
}

TWinControl::TWinControl(TWinControl* parentControl) {
  // This only links the control into the parent's list; the window is made later by Handle().
  if (parentControl != nullptr) SetParent(parentControl);
}

TWinControl::~TWinControl() {
  // Children are orphaned, not destroyed. Their parent pointer is cleared so they never reach this
  // object again.
  for (TWinControl* child : children) child->parent = nullptr;
  children.clear();
  Unlink();
  // No message may reach this object once it is gone, whatever window it had.
  std::erase_if(ControlWindows::Map(), [this](const auto& entry) { return entry.second == this; });
  if (handle != nullptr) {
    HWND window = std::exchange(handle, nullptr);
    DestroyWindow(window);
  }
}

// If this control is its form's active control, that is cleared so the form keeps no pointer to
// it. The form must be found before parent is nulled, because ParentForm walks up from parent.
void TWinControl::Unlink() {
  if (parent == nullptr) return;
  auto& siblings = parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  if (TForm* form = parent->ParentForm(); form != nullptr && form->ActiveControl() == this)
    form->SetActiveControl(nullptr);
  parent = nullptr;
}

bool TWinControl::HandleAllocated() const { return handle != nullptr && IsWindow(handle); }

HWND TWinControl::Handle() {
  if (HandleAllocated()) return handle;
  // A handle that IsWindow rejects is dropped here, so nothing goes on using a dead window.
  handle = nullptr;
  if (!ControlWindows::EnsureClass()) return nullptr;
  // Making the parent's window first is recursive: the chain is created from the root down.
  HWND parentHandle = parent != nullptr ? parent->Handle() : parentWindow;
  // Making the parent's window makes its children's too, this one's among them.
  if (HandleAllocated()) return handle;
  DWORD style = WindowStyle();
  // A control becomes a child window when there is a parent handle, otherwise a popup. It is
  // created visible only when it has a parent handle.
  style |= parentHandle != nullptr ? WS_CHILD : WS_POPUP;
  if (visible && (parentHandle != nullptr)) style |= WS_VISIBLE;
  if (!enabled) style |= WS_DISABLED;
  if (tabStop) style |= WS_TABSTOP;
  CreateWindowExW(0, ControlWindows::kClassName, caption.c_str(), style, left, top, width, height,
                  parentHandle, nullptr, nullptr, this);
  // Still null means creation failed before WM_NCCREATE set the handle.
  if (handle == nullptr) return nullptr;
  // Children are given windows only after this one exists, and layout runs once all of them have
  // windows.
  for (TWinControl* child : children) child->Handle();
  AlignControls();
  return handle;
}

TWinControl* TWinControl::FindControl(HWND window) {
  auto it = ControlWindows::Map().find(window);
  return it == ControlWindows::Map().end() ? nullptr : it->second;
}

// Walks up the window chain, at most 256 levels, and returns the nearest window that belongs to a
// control. A plug-in's inner window inside a panel thus maps to the panel.
TWinControl* TWinControl::ControlAtOrAbove(HWND window) {
  for (int depth = 0; window != nullptr && depth < 256; ++depth) {
    if (TWinControl* control = FindControl(window)) return control;
    window = GetParent(window);
  }
  return nullptr;
}

void TWinControl::SetParent(TWinControl* newParent) {
  if (newParent == parent) return;
  // If this control is found among newParent's ancestors, the call does nothing. Example: if B is
  // inside A, A->SetParent(B) is ignored.
  for (TWinControl* up = newParent; up != nullptr; up = up->parent)
    if (up == this) return;  // not inside itself
  Unlink();
  parent = newParent;
  if (parent != nullptr) parent->children.push_back(this);
  if (HandleAllocated()) {
    HWND parentHandle = parent != nullptr ? parent->Handle() : parentWindow;
    ::SetParent(handle, parentHandle != nullptr ? parentHandle : ParkingWindow());
    if (parent != nullptr) parent->AlignControls();
  }
}

// The window is used only while the control has no parent control. The control is shown only when
// it is visible and a window is given.
void TWinControl::SetParentWindow(HWND window) {
  parentWindow = window;
  if (parent == nullptr && HandleAllocated()) {
    ::SetParent(handle, window != nullptr ? window : ParkingWindow());
    ShowWindow(handle, visible && window != nullptr ? SW_SHOWNA : SW_HIDE);
    Invalidate();
  }
}

TForm* TWinControl::ParentForm() {
  TWinControl* control = this;
  while (control->parent != nullptr) control = control->parent;
  // Returns null when the root of the parent chain is not a TForm.
  return dynamic_cast<TForm*>(control);
}

void TWinControl::SetBounds(int newLeft, int newTop, int newWidth, int newHeight) {
  // Negative sizes are clamped to 0.
  newWidth = std::max(newWidth, 0);
  newHeight = std::max(newHeight, 0);
  bool sized = newWidth != width || newHeight != height;
  left = newLeft;
  top = newTop;
  width = newWidth;
  height = newHeight;
  // Without a window, layout and Resize run here only when the size changed. A pure move triggers
  // neither.
  if (HandleAllocated()) {
    // The window's WM_SIZE aligns the children and calls Resize.
    MoveWindow(handle, left, top, width, height, TRUE);
  } else if (sized) {
    AlignControls();
    Resize();
  }
}

void TWinControl::SetAlign(TAlign value) {
  align = value;
  // The parent lays out again, because the docking order depends on each child's align.
  if (parent != nullptr) parent->AlignControls();
}

void TWinControl::SetColor(TColor value) {
  color = value;
  Invalidate();
}

void TWinControl::SetCaption(std::u16string value) {
  caption = std::move(value);
  if (HandleAllocated()) SetWindowTextW(handle, caption.c_str());
  Invalidate();
}

void TWinControl::SetVisible(bool value) {
  visible = value;
  if (HandleAllocated()) ShowWindow(handle, value ? SW_SHOWNA : SW_HIDE);
  // AlignControls skips hidden children, so the parent must lay out again after a change of
  // visibility.
  if (parent != nullptr) parent->AlignControls();
}

void TWinControl::SetEnabled(bool value) {
  enabled = value;
  if (HandleAllocated()) EnableWindow(handle, value ? TRUE : FALSE);
}

// A control can take focus only when it and every ancestor are visible and enabled. Whether a
// window exists is not checked.
bool TWinControl::CanFocus() const {
  for (const TWinControl* control = this; control != nullptr; control = control->parent)
    if (!control->visible || !control->enabled) return false;
  return true;
}

bool TWinControl::Focused() const { return handle != nullptr && GetFocus() == handle; }

void TWinControl::SetFocus() {
  // Creates the window first if needed. If creation fails, nothing happens.
  if (HWND window = Handle()) ::SetFocus(window);
}

void TWinControl::Invalidate() {
  if (HandleAllocated()) InvalidateRect(handle, nullptr, TRUE);
}

void TWinControl::Repaint() {
  if (HandleAllocated()) UpdateWindow(handle);
}

// The message goes straight to WndProc, not through the window system. Without a window, the
// default handler leaves the result at 0.
LRESULT TWinControl::Perform(UINT message, WPARAM wParam, LPARAM lParam) {
  TMessage m{message, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

// Children are docked in five passes: all alTop children in list order, then alBottom, alLeft,
// alRight, and finally alClient. Each docked child takes a strip off the free rectangle. Example:
// a 200x100 client, a top child 20 high and a left child 50 wide give (0,0,200,20), then
// (0,20,50,80), and an alClient child gets (50,20,150,80). Every alClient child gets the same
// remainder. Other align values are never placed.
void TWinControl::AlignControls() {
  RECT free = ClientRect();
  auto place = [](TWinControl* child, int x, int y, int w, int h) {
    // Skipping unchanged bounds avoids a needless SetBounds, along with its move and layout, on
    // every pass.
    if (child->left == x && child->top == y && child->width == w && child->height == h) return;
    child->SetBounds(x, y, w, h);
  };
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TWinControl* child : children) {
      if (child->align != kind || !child->visible) continue;
      // The free size is clamped at 0, so when strips overrun the client area later children get
      // zero rather than negative sizes.
      int freeWidth = std::max<int>(free.right - free.left, 0),
          freeHeight = std::max<int>(free.bottom - free.top, 0);
      switch (kind) {
        case alTop:
          place(child, free.left, free.top, freeWidth, child->height);
          free.top += child->height;
          break;
        case alBottom:
          place(child, free.left, free.bottom - child->height, freeWidth, child->height);
          free.bottom -= child->height;
          break;
        case alLeft:
          place(child, free.left, free.top, child->width, freeHeight);
          free.left += child->width;
          break;
        case alRight:
          place(child, free.right - child->width, free.top, child->width, freeHeight);
          free.right -= child->width;
          break;
        default:
          place(child, free.left, free.top, freeWidth, freeHeight);
          break;
      }
    }
  }
}

void TWinControl::DefaultHandler(TMessage& message) {
  message.Result =
      handle != nullptr ? DefWindowProcW(handle, message.Msg, message.WParam, message.LParam) : 0;
}

void TWinControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    // Returning 1 tells the system the background is already filled in the control's color.
    case WM_ERASEBKGND: {
      HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
      RECT client = ClientRect();
      FillRect(reinterpret_cast<HDC>(message.WParam), &client, brush);
      DeleteObject(brush);
      message.Result = 1;
      return;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(handle, &paint);
      if (dc != nullptr) {
        Paint(dc);
        EndPaint(handle, &paint);
      } else {
        // Validating when BeginPaint fails stops the same WM_PAINT from arriving again and again.
        ValidateRect(handle, nullptr);
      }
      message.Result = 0;
      return;
    }
    case WM_SIZE:
      // The fields follow the window's real size. Layout and Resize run here for every size change
      // made through MoveWindow.
      width = LOWORD(message.LParam);
      height = HIWORD(message.LParam);
      AlignControls();
      Resize();
      message.Result = 0;
      return;
    case WM_MOVE:
      // The cast to SHORT keeps negative positions. Example: a low word of 0xFFF6 becomes -10.
      left = static_cast<SHORT>(LOWORD(message.LParam));
      top = static_cast<SHORT>(HIWORD(message.LParam));
      message.Result = 0;
      return;
    default:
      DefaultHandler(message);
  }
}

TPanel::TPanel(TWinControl* parent) : TWinControl(parent) {}

void TPanel::SetBevelOuter(TBevelCut value) {
  bevelOuter = value;
  Invalidate();
}

void TPanel::Paint(HDC dc) {
  RECT client = ClientRect();
  // Only bvRaised and bvLowered draw a bevel; any other value draws none.
  if (bevelOuter == bvRaised || bevelOuter == bvLowered) DrawBevel(dc, client, bevelOuter == bvRaised);
  DrawCentredText(dc, client, Caption(), Font(), ColorToRGB(clBtnText));
}

TLabel::TLabel(TWinControl* parent) : TWinControl(parent) {
  // The label takes its parent's color, so its erased background matches the parent.
  if (parent != nullptr) SetColor(parent->Color());
}

void TLabel::Paint(HDC dc) {
  if (Caption().empty()) return;
  HFONT handle = Font().Create();
  HGDIOBJ old = handle != nullptr ? SelectObject(dc, handle) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(clWindowText));
  // Unlike the panel and button, the label draws its text at the top-left corner, not centred.
  TextOutW(dc, 0, 0, Caption().c_str(), static_cast<int>(Caption().size()));
  if (old != nullptr) SelectObject(dc, old);
  if (handle != nullptr) DeleteObject(handle);
}

// Buttons take part in the tab order.
TButton::TButton(TWinControl* parent) : TWinControl(parent) { SetTabStop(true); }

// OnClick runs first, then a set ModalResult is handed to the button's form, if it has one.
void TButton::Click() {
  if (OnClick) OnClick();
  if (ModalResult != mrNone) {
    if (TForm* form = ParentForm()) form->SetModalResult(ModalResult);
  }
}

void TButton::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_LBUTTONDOWN:
      pressed = true;
      // Capturing the mouse means the release still arrives here when the pointer has left the
      // button.
      SetCapture(Handle());
      Invalidate();
      message.Result = 0;
      return;
    case WM_LBUTTONUP: {
      bool wasPressed = pressed;
      pressed = false;
      if (GetCapture() == Handle()) ReleaseCapture();
      Invalidate();
      int x = static_cast<SHORT>(LOWORD(message.LParam)), y = static_cast<SHORT>(HIWORD(message.LParam));
      // A click needs a press on this button and a release inside the client area. Example: a
      // release at x = -3 gives no click.
      if (wasPressed && x >= 0 && y >= 0 && x < Width() && y < Height()) Click();
      message.Result = 0;
      return;
    }
    case WM_KEYDOWN:
      // Space and Return click at once on key down. Other keys fall through to the base handler.
      if (message.WParam == VK_SPACE || message.WParam == VK_RETURN) {
        Click();
        message.Result = 0;
        return;
      }
      break;
    default:
      break;
  }
  TWinControl::WndProc(message);
}

void TButton::Paint(HDC dc) {
  RECT client = ClientRect();
  // A flat button shows a bevel only while pressed. A pressed button is drawn sunken, otherwise
  // raised.
  if (!Flat || pressed) DrawBevel(dc, client, !pressed);
  // Disabled buttons draw their text in the shadow color.
  DrawCentredText(dc, client, Caption(), Font(), ColorToRGB(Enabled() ? clBtnText : clBtnShadow));
}

}  // namespace npoveq::com
