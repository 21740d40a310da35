// A plain popup window of a class of its own for the drawing tests, gone
// with the object.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "richtext/core/Lorim.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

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
inline lm_ref NewWindowDocument(lm_globals* globals, lmm_globals* memory, HWND window,
                                const rectangle& visible, const rectangle& page) {
  shape_ref vis = lmRectToShape(memory, &visible);
  shape_ref pageArea = lmRectToShape(memory, &page);
  lm_ref ref = lmNew(globals, reinterpret_cast<intptr_t>(window), vis, pageArea, 0, 0);
  lmDisposeShape(vis);
  lmDisposeShape(pageArea);
  return ref;
}

/// An engine on the Windows layer with one document drawn into a test
/// window of its own, visible over the whole window.
class WindowDocumentFixture : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void OpenWindowDocument(const char16_t* className, int width, int height, const rectangle& page) {
    testWindow = std::make_unique<TestWindow>(className, width, height);
    window = testWindow->get();
    ASSERT_NE(window, nullptr);
    ref = NewWindowDocument(globals.get(), &memory, window, rectangle{0, 0, height, width}, page);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    dc = GetDC(window);
  }
  void TearDown() override {
    if (dc) {
      ReleaseDC(window, dc);
    }
    if (ref) {
      UnuseMemory(ref);
      lmDispose(ref);
    }
    testWindow.reset();
    EngineFixture::TearDown();
    win32::testing::ResetLayer();
  }

  std::unique_ptr<TestWindow> testWindow;
  HWND window = nullptr;
  HDC dc = nullptr;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
};

}  // namespace npoveq::richtext::windows::testing
