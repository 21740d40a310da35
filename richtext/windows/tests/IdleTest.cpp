// Idle time: the idle hook with the blink verb, keys typed ahead inserted,
// and the caret drawn only when it may be.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "richtext/core/ProcSlots.h"
#include "support/SelectDocument.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Each hook appends the verb it is given, in call order; SetUp clears both lists, so every test
// starts with empty records.
std::vector<int16_t> idleVerbs;
std::vector<int16_t> cursorVerbs;
void RecordIdle(lorim_rec*, int16_t verb) { idleVerbs.push_back(verb); }
void RecordCursor(lorim_rec*, select_point*, int16_t verb) { cursorVerbs.push_back(verb); }

// Passes every message to DefWindowProcW, so the window only supplies a message queue for the
// type-ahead tests.
LRESULT CALLBACK QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class IdleTest : public testing::SelectDocumentTest {
 protected:
  void SetUp() override {
    SelectDocumentTest::SetUp();
    idleVerbs.clear();
    cursorVerbs.clear();
    // Replaces the document's idle and caret hooks with the recorders, so every call lmIdle makes
    // to them is logged along with its verb.
    doc->hooks.slot[LM_HOOK_IDLE] = HookSlot<LM_HOOK_IDLE>(RecordIdle);
    doc->hooks.slot[LM_HOOK_DRAW_CURSOR] = HookSlot<LM_HOOK_DRAW_CURSOR>(RecordCursor);
  }
  /// Types a key while another waits on the window's queue, so it is kept
  /// for later.
  void TypeAhead(HWND window, char16_t key) {
    // The window is set only for the insert, so that lmInsert sees the 'z' waiting on the window's
    // queue; it is cleared afterward so later calls see no window.
    doc->device.window = window;
    PostMessageW(window, WM_CHAR, 'z', 0);
    lmInsert(ref, reinterpret_cast<const uint16_t*>(&key), 1, -1, 0, 0, 2);
    MSG message;
    // Empties the queue, including the posted 'z', so no message is left over for the later idle
    // calls.
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
    }
    doc->device.window = nullptr;
  }
  HWND MakeWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = QuietWindowProc;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"idle-test");
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, reinterpret_cast<LPCWSTR>(u"idle"), WS_POPUP, 0, 0,
                           200, 100, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(IdleTest, TheBlinkVerbReachesTheIdleAndCursorHooks) {
  LayOut(u"abc");
  // With the manual clock at 10000 the three calls give both hooks the verbs 1, 2, 1; the 1000
  // advance comes between the second and third calls.
  win32::testing::UseManualClock(10000);
  EXPECT_EQ(lmIdle(ref), 0);
  EXPECT_EQ(lmIdle(ref), 0);  // within the same second
  win32::testing::AdvanceClock(1000);
  EXPECT_EQ(lmIdle(ref), 0);
  EXPECT_EQ(idleVerbs, (std::vector<int16_t>{1, 2, 1}));
  EXPECT_EQ(cursorVerbs, (std::vector<int16_t>{1, 2, 1}));
}

TEST_F(IdleTest, NoCaretWhileARangeIsHighlightedOrDrawingIsOff) {
  LayOut(u"abcdef");
  // Each attribute bit is set alone and cleared again before the next case, so every case checks
  // that one bit's effect on the caret hook.
  const std::pair<uint32_t, bool> cases[] = {{0x8, false}, {0x10000, false}, {0x20000, false}};
  for (const auto& [attribute, drawn] : cases) {
    SCOPED_TRACE(attribute);
    doc->attributes |= attribute;
    cursorVerbs.clear();
    idleVerbs.clear();
    lmIdle(ref);
    EXPECT_EQ(idleVerbs.size(), 1u);  // the idle hook always runs
    EXPECT_EQ(!cursorVerbs.empty(), drawn);
    doc->attributes &= ~attribute;
  }
  // A highlighted range from 1 to 4 also keeps lmIdle from calling the caret hook.
  lmSetSelection(ref, 1, 4, 0, 0);
  cursorVerbs.clear();
  lmIdle(ref);
  EXPECT_TRUE(cursorVerbs.empty());
  EXPECT_EQ(lmGlobalIdle(0), 0);
}

TEST_F(IdleTest, KeysTypedAheadGoInAtIdleTime) {
  LayOut(u"ab");
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  TypeAhead(window, u'c');
  ASSERT_EQ(GetMemorySize(doc->pending_keys), 1);
  EXPECT_EQ(doc->text_size, 2);

  // Not while the caret may not be drawn.
  doc->attributes |= 0x8;
  // While bit 0x8 is set, lmIdle returns 0 and the pending key stays queued.
  EXPECT_EQ(lmIdle(ref), 0);
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 1);
  doc->attributes &= ~0x8u;

  // A return of 1 means the pending key went in: the text grows from 2 to 3. The next call finds
  // nothing pending and returns 0.
  EXPECT_EQ(lmIdle(ref), 1);
  EXPECT_EQ(GetMemorySize(doc->pending_keys), 0);
  EXPECT_EQ(doc->text_size, 3);
  EXPECT_EQ(lmIdle(ref), 0);
  DestroyWindow(window);
}

}  // namespace
}  // namespace npoveq::richtext::windows
