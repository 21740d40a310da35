// Typing on the Windows layer: keys wait while the window's queue holds
// more typed characters, and straight quotes become curly through the
// layer's own character information ("Fixed Test" face).
#include <gtest/gtest.h>

#include <string>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

LRESULT CALLBACK QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class TypingOnWindowsTest : public richtext::testing::DocumentFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    DocumentFixture::SetUp();
    testing::UseFixedFace(doc);
    const rectangle page{0, 0, 1000, 200};
    lmSetShapeRect(doc->page_area, &page);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = QuietWindowProc;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"typing-test");
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, windowClass.lpszClassName, reinterpret_cast<LPCWSTR>(u"typing"), WS_POPUP, 0,
                             0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    DrainQueue();
    DestroyWindow(window);
    DocumentFixture::TearDown();
    win32::testing::ResetLayer();
  }
  void DrainQueue() {
    MSG message;
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
    }
  }
  int32_t Type(const std::u16string& keys, int16_t drawMode = 0) {
    return lmInsert(ref, reinterpret_cast<const uint16_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                    -1, 0, 0, drawMode);
  }
  std::u16string Text() {
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    MemoryLock chars(block.text);
    return std::u16string(chars.As<char16_t>(), static_cast<size_t>(GetMemorySize(block.text)));
  }
  HWND window = nullptr;
};

TEST_F(TypingOnWindowsTest, KeysWaitWhileTheQueueHoldsMoreTyping) {
  // The window the insert query looks at; drawing stays on the copied device.
  doc->device.window = window;
  PostMessageW(window, WM_CHAR, 'b', 0);
  EXPECT_EQ(Type(u"a", 2), 0);
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 1);

  // A key press waiting as well means the typing burst is over.
  PostMessageW(window, WM_KEYDOWN, 'C', 0);
  doc->device.window = nullptr;
  EXPECT_EQ(Type(u"b", 0), 1);  // the waiting key went in (with drawing) first
  EXPECT_EQ(Text(), u"ab");
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);
}

TEST_F(TypingOnWindowsTest, SmartQuotesFollowTheLayersQuoteClasses) {
  doc->attributes |= 0x800;
  Type(u"say \"hi\" it's");
  EXPECT_EQ(Text(), u"say \u201Chi\u201D it\u2019s");
}

TEST_F(TypingOnWindowsTest, AnArrowOnADrawnRangeStepsFromTheEndItPointsAt) {
  // Erasing the drawn highlight collapses the selection, so the range's ends
  // must be read first.
  struct Case {
    const char* name;
    char16_t key;
    int32_t insertion;
  };
  const Case cases[] = {{"right arrow: from the end", 29, 6}, {"left arrow: from the start", 28, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmSetSelection(ref, 0, doc->text_size, 0, 0);
    Type(u"abcdefgh");
    lmPaginateNow(ref, doc->text_size, 0);
    lmSetSelection(ref, 2, 5, 0, 1);
    ASSERT_EQ(doc->num_selects, 1);
    Type(std::u16string(1, c.key), 2);
    EXPECT_EQ(doc->num_selects, 0);
    EXPECT_EQ(lmCurrentInsertion(doc), c.insertion);
    EXPECT_EQ(Text(), u"abcdefgh");
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
