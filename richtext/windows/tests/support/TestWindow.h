// A plain popup window of a class of its own for the drawing tests, gone
// with the object.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace npoveq::richtext::windows::testing
