// Documents on real devices: a window's device, the same-window device,
// scaling moved into the device, and the insert query on waiting typing.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Leaves every message to default handling, so posted WM_CHAR and WM_KEYDOWN stay queued where
// lmInsertQuery can see them.
LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class DocumentDeviceTest : public richtext::testing::EngineFixture {
 protected:
  // The Windows layer is installed so that lmNew builds real window devices.
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"engine-document-test");
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, windowClass.lpszClassName, reinterpret_cast<LPCWSTR>(u"doc"), WS_POPUP, 0, 0,
                             200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window);
    EngineFixture::TearDown();
    // The layer is reset only after the engine fixture has torn down, which may still use it.
    win32::testing::ResetLayer();
  }
  HWND window = nullptr;
};

TEST_F(DocumentDeviceTest, AWindowDocumentOwnsItsDevice) {
  // The window handle is passed as the device argument, which makes the document use that window's
  // device.
  lm_ref ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(window), 0, 0, 0, 0);
  ASSERT_NE(ref, 0u);
  graf_device device;
  lmGetDefaultDevice(ref, &device);
  EXPECT_EQ(device.window, window);
  EXPECT_EQ(lmGetAttributes(ref) & LM_ATTR_PLAIN_DEVICE, 0u);
  EXPECT_NE(device.resolution, 0u);

  graf_device same;
  lmInitSameDevice(ref, &same);
  EXPECT_EQ(same.window, window);
  // The same-window device gets its own state stack and is closed separately from the document.
  EXPECT_NE(same.device_state_stack, device.device_state_stack);
  lmCloseDevice(globals.get(), &same);
  lmDispose(ref);
}

TEST_F(DocumentDeviceTest, WithoutAFocusWindowTheDefaultDeviceIsACopy) {
  // With no focus window, LM_DEFAULT_DEVICE has no window to use and falls back to a copy flagged
  // as a plain device.
  SetFocus(nullptr);
  lm_ref ref = lmNew(globals.get(), LM_DEFAULT_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(ref, 0u);
  EXPECT_NE(lmGetAttributes(ref) & LM_ATTR_PLAIN_DEVICE, 0u);
  lmDispose(ref);
}

TEST_F(DocumentDeviceTest, ScalingMovesIntoTheDevice) {
  lm_ref ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(window), 0, 0, 0, 0);
  // The origin is {3, 4}, and the ratio packs 2 in the high half and 1 in the low half, giving
  // 0x20001.
  scale_rec scaling{{3, 4}, (2 << 16) | 1};
  lmSetScaling(ref, &scaling, 0);
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  EXPECT_EQ(doc->device.scale.ratio, (2 << 16) | 1);
  EXPECT_EQ(doc->device.scale.origin.h, 4);
  // Once moved into the device, the document's own ratio is cleared to 0, while lmGetScaling still
  // reads back the device value.
  EXPECT_EQ(doc->scale.ratio, 0);
  EXPECT_NE(doc->device.area_flags & LM_AREA_SCALING, 0);
  UnuseMemory(ref);
  scale_rec back;
  lmGetScaling(ref, &back);
  EXPECT_EQ(back.ratio, (2 << 16) | 1);
  lmDispose(ref);
}

TEST_F(DocumentDeviceTest, InsertQueryAnswersWhetherMoreTypingWaits) {
  lm_ref ref = lmNew(globals.get(), reinterpret_cast<intptr_t>(window), 0, 0, 0, 0);
  auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
  // An empty queue answers 0. A queued WM_CHAR answers 1. A queued WM_KEYDOWN answers 0, even with
  // the WM_CHAR still there.
  EXPECT_EQ(lmInsertQuery(doc, nullptr, 0), 0);
  PostMessageW(window, WM_CHAR, 'a', 0);
  EXPECT_EQ(lmInsertQuery(doc, nullptr, 0), 1);
  PostMessageW(window, WM_KEYDOWN, 'B', 0);
  EXPECT_EQ(lmInsertQuery(doc, nullptr, 0), 0);  // a key press is waiting too
  MSG message;
  // Drains the posted messages so none stay queued after the test.
  while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
  }
  UnuseMemory(ref);
  lmDispose(ref);
}

}  // namespace
}  // namespace npoveq::richtext::windows
