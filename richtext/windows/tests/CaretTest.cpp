// The draw-cursor hook on the system caret: made, placed and shown for the
// insertion point, destroyed, never made where it cannot be seen or for a
// document without a window; the blink timing, idle hook and highlight colour.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinesInArea.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "support/FixedFace.h"
#include "support/TestWindow.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

namespace lt = npoveq::win32::testing;

// Document attribute bit that the tests expect set once verb 3 shows the caret, clear after verb
// 4, and still clear when a blink (verb 1) only makes a missing caret.
constexpr uint32_t kCaretOn = 0x40000;
// Document attribute bit that tracks whether a system caret exists: verbs 1, 2 and 3 set it, verb
// 4 clears it, and no verb sets it where the caret could not be seen.
constexpr uint32_t kCaretCreated = 0x8000000;

// Each test gets a real test window and a document on it whose visible area is 0 to 100 down and 0
// to 200 across, so carets at x 10 to 200 can be made and those past 200 cannot.
class CaretTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  void SetUp() override {
    EngineFixture::SetUp();
    testWindow = std::make_unique<testing::TestWindow>(u"engine-caret-test", 320, 240);
    window = testWindow->get();
    ASSERT_NE(window, nullptr);
    ref = NewDocument(reinterpret_cast<intptr_t>(window), rectangle{0, 0, 100, 200});
    doc = static_cast<lorim_rec*>(UseMemory(ref));
  }
  // Undoes SetUp in reverse: the caret state and memory of the document are dropped before it is
  // disposed, the window goes only after the document drawing on it, and the testing layer is
  // reset last so the next test starts with no caret.
  void TearDown() override {
    ForgetCaretState(ref);
    UnuseMemory(ref);
    lmDispose(ref);
    testWindow.reset();
    EngineFixture::TearDown();
    lt::ResetLayer();
  }
  /// A document on the Fixed Test face whose one line "abcdef" sits in a
  /// container from 10 to 390 across, starting 10 down.
  lm_ref NewDocument(intptr_t device, rectangle visible) {
    // The visible rectangle becomes a shape handed to lmNew; the draw-cursor hook checks caret
    // placement against this area.
    memory_ref vis = lmRectToShape(&memory, &visible);
    lm_ref made = lmNew(globals.get(), device, vis, 0, 0, 0);
    auto* d = static_cast<lorim_rec*>(UseMemory(made));
    testing::UseFixedFace(d);
    const std::u16string text = u"abcdef";
    d->text_size = static_cast<int32_t>(text.size());
    text_block block;
    GetMemoryRecord(d->text_blocks, 0, &block);
    // The text memory is sized in characters before the copy; the lock is scoped so it is released
    // before the block is written back.
    SetMemorySize(block.text, d->text_size);
    {
      MemoryLock chars(block.text);
      std::copy(text.begin(), text.end(), chars.As<uint16_t>());
    }
    block.end = d->text_size;
    const rectangle container{10, 10, 190, 390};
    EXPECT_GT(BuildPlainLines(d, &block, container, true), 0);
    // The page area is set to the container, so a caret's x is 10 plus the point's position: At(2)
    // lands at 10 + 20 = 30.
    lmSetShapeRect(d->page_area, &container);
    *static_cast<text_block*>(UseMemory(d->text_blocks)) = block;
    UnuseMemory(d->text_blocks);
    line_segment first;
    GetMemoryRecord(block.lines, 0, &first);
    // The caret's top is expected at baseline minus ascent, and its height at ascent plus descent
    // of the first style.
    baseline = first.bounds.bottom - first.descent;
    style_info style;
    GetMemoryRecord(d->style_list, 0, &style);
    height = style.ascent + style.descent;
    ascent = style.ascent;
    UnuseMemory(made);
    return made;
  }
  // Positions follow the face's 10-pixel advance, so offset n sits n * 10 across the container.
  select_point At(int32_t offset) {
    select_point point{};
    point.offset = offset;
    point.position = offset * 10;
    return point;
  }

  std::unique_ptr<testing::TestWindow> testWindow;
  HWND window = nullptr;
  lm_ref ref = 0;
  lorim_rec* doc = nullptr;
  int32_t baseline = 0;
  int32_t height = 0;
  int32_t ascent = 0;
};

TEST_F(CaretTest, ShowingMakesAndPlacesTheCaretAndHidingDestroysIt) {
  select_point point = At(2);
  lmDrawCursorProc(doc, &point, 3);
  lt::CaretState caret = lt::GetCaretState();
  EXPECT_EQ(caret.owner, window);
  EXPECT_EQ(caret.width, 1);
  EXPECT_EQ(caret.height, height);
  EXPECT_EQ(caret.pos.x, 10 + 20);
  EXPECT_EQ(caret.pos.y, baseline - ascent);
  EXPECT_TRUE(caret.visible);
  EXPECT_EQ(doc->attributes & (kCaretOn | kCaretCreated), kCaretOn | kCaretCreated);

  // Blink and idle verbs leave a made caret alone.
  point = At(4);
  // A blink leaves a made caret where it was: At(4) would be x 50, yet it stays at 30.
  lmDrawCursorProc(doc, &point, 1);
  EXPECT_EQ(lt::GetCaretState().pos.x, 30);
  // Verb 7 moves it.
  lmDrawCursorProc(doc, &point, 7);
  EXPECT_EQ(lt::GetCaretState().pos.x, 50);

  // Hiding destroys the system caret and clears both attribute bits.
  lmDrawCursorProc(doc, &point, 4);
  EXPECT_EQ(lt::GetCaretState().owner, nullptr);
  EXPECT_EQ(doc->attributes & (kCaretOn | kCaretCreated), 0u);
}

TEST_F(CaretTest, ABlinkMakesAMissingCaretButNeverMovesAMadeOne) {
  select_point point = At(2);
  // The caret is made and placed at 30 but not turned on: only the created bit is expected.
  lmDrawCursorProc(doc, &point, 1);
  EXPECT_EQ(lt::GetCaretState().pos.x, 30);
  EXPECT_EQ(doc->attributes & (kCaretOn | kCaretCreated), kCaretCreated);
  point = At(4);
  // Verb 2 on a made caret also leaves it at 30, as does the following blink.
  lmDrawCursorProc(doc, &point, 2);
  lmDrawCursorProc(doc, &point, 1);
  EXPECT_EQ(lt::GetCaretState().pos.x, 30);
}

// A global, because the hook slot takes a plain function; it is null outside the test that uses
// it.
std::vector<int16_t>* containerVerbs = nullptr;
void RecordContainer(lorim_rec*, int32_t container, rectangle*, const scale_rec*, const co_ordinate*,
                     int16_t verb, int32_t*) {
  // Placing the caret asks for container 1; verbs 0 and 1 come before and after the placement.
  EXPECT_EQ(container, 1);
  containerVerbs->push_back(verb);
}

TEST_F(CaretTest, TheContainerHookBracketsPlacingTheCaret) {
  std::vector<int16_t> verbs;
  containerVerbs = &verbs;
  doc->hooks.slot[LM_HOOK_MODIFY_CONTAINER] = HookSlot<LM_HOOK_MODIFY_CONTAINER>(RecordContainer);
  select_point point = At(1);
  lmDrawCursorProc(doc, &point, 3);
  EXPECT_EQ(verbs, (std::vector<int16_t>{0, 1}));
  lmDrawCursorProc(doc, &point, 4);  // hiding needs no place
  EXPECT_EQ(verbs.size(), 2u);
  containerVerbs = nullptr;
}

TEST_F(CaretTest, ACaretOutsideTheVisibleAreaIsNeverCreated) {
  select_point beyond = At(0);
  beyond.position = 250;  // x 260: right of the visible 0..200
  for (int16_t verb : {1, 2, 3, 6, 8}) {
    SCOPED_TRACE(verb);
    lmDrawCursorProc(doc, &beyond, verb);
    EXPECT_EQ(lt::GetCaretState().owner, nullptr);
    EXPECT_EQ(doc->attributes & kCaretCreated, 0u);
    // The on bit is cleared so each verb is tried from the same attributes.
    doc->attributes &= ~kCaretOn;
  }
  // Nor one whose line lies below the visible area.
  lm_ref low = NewDocument(reinterpret_cast<intptr_t>(window), rectangle{60, 0, 100, 200});
  auto* lowDoc = static_cast<lorim_rec*>(UseMemory(low));
  select_point point = At(1);
  lmDrawCursorProc(lowDoc, &point, 3);
  EXPECT_EQ(lt::GetCaretState().owner, nullptr);
  ForgetCaretState(low);
  UnuseMemory(low);
  lmDispose(low);
}

TEST_F(CaretTest, NoCaretWithoutAWindowOrWhenTheDocumentRefusesOne) {
  // LM_COPY_DEVICE in place of a window handle: there is no window to own a caret.
  lm_ref bare = NewDocument(LM_COPY_DEVICE, rectangle{0, 0, 100, 200});
  auto* bareDoc = static_cast<lorim_rec*>(UseMemory(bare));
  select_point point = At(1);
  lmDrawCursorProc(bareDoc, &point, 3);
  EXPECT_EQ(lt::GetCaretState().owner, nullptr);
  UnuseMemory(bare);
  lmDispose(bare);

  // Each entry sets one bit in one attribute word; either bit alone is expected to stop verb 3,
  // and each is cleared before the next is tried.
  const struct {
    uint32_t attributes;
    uint32_t attributes2;
  } refusals[] = {{0x8, 0}, {0, 0x2000000}};
  for (const auto& r : refusals) {
    doc->attributes |= r.attributes;
    doc->attributes2 |= r.attributes2;
    lmDrawCursorProc(doc, &point, 3);
    EXPECT_EQ(lt::GetCaretState().owner, nullptr);
    doc->attributes &= ~r.attributes;
    doc->attributes2 &= ~r.attributes2;
  }
  lmDrawCursorProc(doc, &point, 10);  // not a verb
  EXPECT_EQ(lt::GetCaretState().owner, nullptr);
}

TEST_F(CaretTest, TheCaretTakesTheDocumentWidthAndOffset) {
  // The per-document caret record: width 2 gives a caret 3 wide, and the offset's first member (3)
  // raises y while its second (4) moves x left, from 20 to 16.
  CaretState& state = DocumentCaretState(doc);
  state.width = 2;
  state.offset = co_ordinate{3, 4};
  select_point point = At(1);
  lmDrawCursorProc(doc, &point, 3);
  lt::CaretState caret = lt::GetCaretState();
  EXPECT_EQ(caret.width, 3);
  EXPECT_EQ(caret.pos.x, 20 - 4);
  EXPECT_EQ(caret.pos.y, baseline - ascent - 3);
  // Verb 9 only notes where the caret goes.
  point = At(5);
  lmDrawCursorProc(doc, &point, 9);
  // The noted point is 10 + 50 across, with no offset taken off, and one below the caret's top;
  // the system caret itself stays at 16.
  EXPECT_EQ(state.point.h, 60);
  EXPECT_EQ(state.point.v, baseline - ascent + 1);
  EXPECT_EQ(lt::GetCaretState().pos.x, 16);
}

TEST_F(CaretTest, ActivationMakesAFlaggedCaretAgain) {
  select_point point = At(1);
  lmDrawCursorProc(doc, &point, 2);
  ASSERT_NE(doc->attributes & kCaretCreated, 0u);
  // With this bit set, verb 8 makes the caret again at the new point (10 + 30 = 40) and clears the
  // bit.
  doc->attributes |= 0x80000000u;
  point = At(3);
  lmDrawCursorProc(doc, &point, 8);
  EXPECT_EQ(lt::GetCaretState().owner, window);
  EXPECT_EQ(lt::GetCaretState().pos.x, 40);
  EXPECT_EQ(doc->attributes & 0x80000000u, 0u);
}

TEST_F(CaretTest, CaretTimeComesOnceASecond) {
  // On a manual clock at 5000 ms the first call is caret time; then 400 ms is too soon and 1100 ms
  // in all is past the one-second mark.
  lt::UseManualClock(5000);
  EXPECT_EQ(lmIsCaretTime(doc), 1);
  EXPECT_EQ(lmIsCaretTime(doc), 0);
  lt::AdvanceClock(400);
  EXPECT_EQ(lmIsCaretTime(doc), 0);
  lt::AdvanceClock(700);
  EXPECT_EQ(lmIsCaretTime(doc), 1);
  lt::UseRealClock();
}

// A global for the plain-function draw hook; each call appends the span of length characters that
// starts at offset.
std::u16string* flashDrawn = nullptr;
void RecordFlashDraw(lorim_rec*, style_walk*, const uint16_t* text, int16_t offset, int16_t length,
                     draw_points*, int32_t, int16_t) {
  flashDrawn->append(reinterpret_cast<const char16_t*>(text + offset), static_cast<size_t>(length));
}

TEST_F(CaretTest, IdleTimeRedrawsTheLinesOfFlashingRuns) {
  // Run again after the style change, so any style entry that the change made also records its
  // draws.
  auto recordDraws = [&] {
    MemoryLock styles(doc->style_list);
    for (int32_t i = 0; i < GetMemorySize(doc->style_list); ++i) {
      styles.As<style_info>()[i].procs.slot[LM_STYLE_DRAW] = StyleSlot<LM_STYLE_DRAW>(RecordFlashDraw);
    }
  };
  std::u16string drawn;
  flashDrawn = &drawn;
  recordDraws();
  lmIdleProc(doc, 1);
  EXPECT_EQ(drawn, u"");  // nothing flashes
  // Characters 2 to 4 flash: their line is drawn again, once.
  style_info flashing{};
  style_info mask{};
  // Only style field 24 is given, with the matching mask entry at -1, over characters 2 to 4.
  flashing.styles[24] = 1;
  mask.styles[24] = -1;
  select_pair range{2, 4};
  lmSetStyleInfo(ref, &range, &flashing, &mask, 0);
  recordDraws();
  // Idle verb 2 draws nothing; verb 1 redraws the whole line holding the flashing run.
  lmIdleProc(doc, 2);
  EXPECT_EQ(drawn, u"");
  lmIdleProc(doc, 1);
  EXPECT_EQ(drawn, u"abcdef");
  drawn.clear();
  // These bits of the two attribute words decide whether an idle call redraws flashing runs.
  doc->attributes |= 0x10000;  // inactive
  lmIdleProc(doc, 1);
  EXPECT_EQ(drawn, u"");
  doc->attributes2 |= 0x10000;  // unless asked to run anyway
  lmIdleProc(doc, 1);
  EXPECT_EQ(drawn, u"abcdef");
  flashDrawn = nullptr;
}

TEST_F(CaretTest, TheHighlightColourIsTheSystemOne) {
  // The return value is cast to DWORD before it is compared with the system's highlight colour.
  EXPECT_EQ(static_cast<DWORD>(lmHiliteColor(doc)), GetSysColor(COLOR_HIGHLIGHT));
}

}  // namespace
}  // namespace npoveq::richtext::windows
