// The fixture of the scrolling and printing tests: a window 200 x 100 and
// a document of one-line paragraphs on the "Fixed Test" face (characters
// 10 wide, lines 20 tall) laid out at once, drawn either through the
// window's own context (so a recording DC sees every call) or on the
// window itself (so the caret can be made). Hooks of the document can be
// recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/SelectDocument.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows::testing {

/// One hook call: which hook and its three values.
struct HookCall {
  std::string hook;
  intptr_t a = 0;
  intptr_t b = 0;
  intptr_t c = 0;
  bool operator==(const HookCall&) const = default;
};

inline std::vector<HookCall>* gHookCalls = nullptr;

inline void RecordScrollAdjust(void*, void* h, void* v, void* mode) {
  if (gHookCalls) {
    gHookCalls->push_back({"adjust", reinterpret_cast<intptr_t>(h), reinterpret_cast<intptr_t>(v),
                           reinterpret_cast<intptr_t>(mode)});
  }
}
inline void RecordDrawScroll(void*, void* verb, void*, void* mode) {
  if (gHookCalls) {
    gHookCalls->push_back({"draw", reinterpret_cast<intptr_t>(verb), 0, reinterpret_cast<intptr_t>(mode)});
  }
}
inline void RecordWait(void*, void* verb, void* done, void* total) {
  if (gHookCalls) {
    gHookCalls->push_back({"wait", reinterpret_cast<intptr_t>(verb), reinterpret_cast<intptr_t>(done),
                           reinterpret_cast<intptr_t>(total)});
  }
}

class ScrollDocumentTest : public richtext::testing::EngineFixture {
 protected:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 100;
  static constexpr int kLine = 20;
  /// The characters of one line of Open: "line X" and the paragraph end.
  static constexpr int32_t kLineChars = 7;

  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    testWindow = std::make_unique<TestWindow>(u"scroll-test", kWidth, kHeight);
    window = testWindow->get();
    ASSERT_NE(window, nullptr);
    dc = GetDC(window);
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    gHookCalls = &hookCalls;
  }
  void TearDown() override {
    gHookCalls = nullptr;
    if (ref) {
      ForgetCaretState(ref);
      UnuseMemory(ref);
      lmDispose(ref);
    }
    ReleaseDC(window, dc);
    testWindow.reset();
    EngineFixture::TearDown();
    win32::testing::ResetLayer();
  }

  /// Opens the document with `lines` paragraphs "line N" (one line each on
  /// a page `pageWidth` wide), visible over `visible` (the whole window by
  /// default), and lays it out.
  void Open(int lines, bool onWindow = false, int pageWidth = kWidth,
            rectangle visible = rectangle{0, 0, kHeight, kWidth}) {
    std::u16string text;
    for (int i = 0; i < lines; ++i) {
      text += u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u'\r';
    }
    OpenText(text, onWindow, pageWidth, visible);
    lmPaginateNow(ref, doc->text_size, 0);
  }
  /// Opens the document with the text, not laid out; attributes are set
  /// before the text goes in.
  void OpenText(const std::u16string& text, bool onWindow = false, int pageWidth = kWidth,
                rectangle visible = rectangle{0, 0, kHeight, kWidth}, uint32_t attributes = 0) {
    const rectangle page{0, 0, 100000, pageWidth};
    shape_ref vis = lmRectToShape(&memory, &visible);
    shape_ref pageArea = lmRectToShape(&memory, &page);
    const intptr_t device = onWindow ? reinterpret_cast<intptr_t>(window) : reinterpret_cast<intptr_t>(dc);
    ref = lmNew(globals.get(), device, vis, pageArea, 0, 0);
    lmDisposeShape(vis);
    lmDisposeShape(pageArea);
    ASSERT_NE(ref, 0u);
    doc = static_cast<lorim_rec*>(UseMemory(ref));
    UseFixedFace(doc);
    doc->attributes |= attributes;
    if (!text.empty()) {
      lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2,
               0, 0);
    }
  }
  /// Records the scroll-adjust, draw-scroll and wait hooks of the document.
  void RecordHooks() {
    doc->hooks.slot[LM_HOOK_SCROLL_ADJUST] = reinterpret_cast<lm_proc>(RecordScrollAdjust);
    doc->hooks.slot[LM_HOOK_DRAW_SCROLL] = reinterpret_cast<lm_proc>(RecordDrawScroll);
    doc->hooks.slot[LM_HOOK_WAIT] = reinterpret_cast<lm_proc>(RecordWait);
  }
  co_ordinate Position() {
    co_ordinate position{};
    lmScrollPosition(ref, &position);
    return position;
  }
  int32_t MaxV() {
    int32_t max = 0;
    lmScrollParamValues(doc, nullptr, &max, nullptr, nullptr, nullptr, nullptr);
    return max;
  }
  /// The pieces of the block holding the offset, the closing record left out.
  std::vector<line_segment> Pieces(int32_t offset = 0) { return BlockPieces(ref, offset); }
  /// Moves without drawing to the position.
  void MoveTo(int32_t v, int32_t h = 0) {
    const co_ordinate now = Position();
    lmScrollPixels(ref, now.h - h, now.v - v, 0);
    EXPECT_EQ(Position().v, v);
    EXPECT_EQ(Position().h, h);
  }
  /// The calls of that name recorded on the window's context.
  std::vector<win32::testing::GdiCall> Calls(const char* name) {
    std::vector<win32::testing::GdiCall> out;
    for (const win32::testing::GdiCall& call : win32::testing::RecordedCalls(dc)) {
      if (call.name == name) {
        out.push_back(call);
      }
    }
    return out;
  }

  std::unique_ptr<TestWindow> testWindow;
  HWND window = nullptr;
  HDC dc = nullptr;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
  std::vector<HookCall> hookCalls;
};

}  // namespace npoveq::richtext::windows::testing
