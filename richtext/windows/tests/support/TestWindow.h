// A plain popup window of a class of its own for the drawing tests, gone
// with the object.
#pragma once

#include <gtest/gtest.h>

#include "richtext/core/Lorim.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows::testing {

class TestWindow {
 public:
  TestWindow(const char16_t* className, int width, int height) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(className);
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, reinterpret_cast<LPCWSTR>(u"doc"), WS_POPUP, 0, 0,
                              width, height, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window_, nullptr);
  }
  ~TestWindow() { DestroyWindow(window_); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

/// A new document drawn into the window, with the given visible and page
/// areas; 0 when it cannot be made.
inline lm_ref NewWindowDocument(lm_globals* globals, lmm_globals* memory, HWND window, const rectangle& visible,
                                const rectangle& page) {
  shape_ref vis = lmRectToShape(memory, &visible);
  shape_ref pageArea = lmRectToShape(memory, &page);
  lm_ref ref = lmNew(globals, reinterpret_cast<intptr_t>(window), vis, pageArea, 0, 0);
  lmDisposeShape(vis);
  lmDisposeShape(pageArea);
  return ref;
}

}  // namespace npoveq::richtext::windows::testing
