// The window system's records: classes, windows and the state user32 keeps
// for the one user-interface thread.
//
// Design notes:
// 1. A window's rectangle is kept in its parent's client coordinates (screen
//    coordinates for a top-level window); the client area is the whole
//    window, so client coordinates start at the window's top-left.
// 2. The update region is a RectList in client coordinates; WM_PAINT is
//    produced while it is not empty and the window is visible.
// 3. Code that calls a window procedure never keeps a WindowRecord pointer
//    across the call: the procedure may destroy the window. It looks the
//    window up again afterwards.
#pragma once

#include "common/HandleTable.h"
#include "common/RectList.h"
#include "common/WindowInternals.h"
#include "win32/WinUser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace npoveq::win32 {

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;  ///< as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<BYTE> classBytes;
};

struct ScrollBarState {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  bool shown = false;
  bool enabled = true;
};

struct WindowRecord {
  ATOM classAtom = 0;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};            ///< in the parent's client coordinates (note 1)
  HWND parent = nullptr;  ///< null for a top-level window
  HWND owner = nullptr;
  std::vector<HWND> children;  ///< top of the z-order first
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0;  ///< GWLP_ID (the menu argument of a child)
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;             ///< one pointer-sized slot per 4 cbWndExtra bytes
  std::map<std::u16string, HANDLE> props;  ///< keys folded to upper case
  RectList update;                         ///< note 2
  bool eraseOnPaint = false;
  ScrollBarState hscroll;
  ScrollBarState vscroll;
  BackingSurfaceSlot backing;
  int dcCount = 0;
  bool destroying = false;

  ~WindowRecord() {
    if (backing.destroy && backing.surface) backing.destroy(backing.surface);
  }
};

HandleTable<WindowRecord>& WindowTable();
WindowClass* FindClassByAtom(ATOM atom);

/// The live window behind hwnd, or null with ERROR_INVALID_WINDOW_HANDLE.
WindowRecord* LookupWindow(HWND hwnd);
/// The same without touching the last error.
WindowRecord* PeekWindow(HWND hwnd);

int Width(const RECT& rect);
int Height(const RECT& rect);
/// hwnd's client origin in screen coordinates.
POINT ScreenOrigin(HWND hwnd);
/// True when hwnd and all its ancestors are visible.
bool IsShownOnScreen(HWND hwnd);

// Parts of the window system that live in other files.
void ForgetWindowInMessages(HWND hwnd);  ///< queue entries and timers
void ForgetWindowInInput(HWND hwnd);     ///< focus, capture, caret, active
void ForgetWindowInClipboard(HWND hwnd);
void ReleaseWindowDCs(HWND hwnd);
void InvalidateWhole(HWND hwnd, bool erase);
void ResetMessages();
void ResetInput();
void ResetPaint();
void UpdateKeyState(const MSG& msg);

}  // namespace npoveq::win32
