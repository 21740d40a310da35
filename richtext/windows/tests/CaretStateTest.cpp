// The caret's state: where it stands, when the draw-cursor hook is called
// for it, and the caret verbs of the queries on wrapped and ended lines.
//
// The text lays out as "abcdefgh " (0 to 9, wrapped), "ijklmnopqrstuvwxyz\r"
// (9 to 28) and "next" (28 to 32), each line 20 pixels high.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/core/ProcSlots.h"
#include "support/SelectDocument.h"

namespace npoveq::richtext::windows {
namespace {

constexpr char16_t kText[] = u"abcdefgh ijklmnopqrstuvwxyz\rnext";

std::vector<int16_t> cursorVerbs;
void RecordCursor(lorim_rec*, select_point*, int16_t verb) { cursorVerbs.push_back(verb); }

class CaretStateTest : public testing::SelectDocumentTest {
 protected:
  void SetUp() override {
    SelectDocumentTest::SetUp();
    cursorVerbs.clear();
  }
  void RecordCursorVerbs() {
    doc->hooks.slot[LM_HOOK_DRAW_CURSOR] = HookSlot<LM_HOOK_DRAW_CURSOR>(RecordCursor);
  }
  rectangle Caret(int32_t offset, int16_t* result = nullptr) {
    rectangle r{};
    int16_t got = lmCaretPosition(ref, offset, &r);
    if (result) {
      *result = got;
    }
    return r;
  }
};

TEST_F(CaretStateTest, TheCaretIsOneUnitWideOnItsLinePiece) {
  LayOut(kText);
  lmSetSelection(ref, 12, 12, 0, 0);
  int16_t result = 0;
  rectangle r = Caret(-1, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 31);
  // The computed insertion point is kept.
  EXPECT_EQ(Points()[0].flags & 0x1, 0);

  // A given offset, in window coordinates.
  doc->scroll = co_ordinate{20, 10};
  r = Caret(4);
  EXPECT_EQ(r.top, -20);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 31);
}

TEST_F(CaretStateTest, AHighlightedRangeStillReportsItsFirstPoint) {
  LayOut(kText);
  lmSetSelection(ref, 2, 5, 0, 0);
  int16_t result = 1;
  rectangle r = Caret(-1, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 21);
}

TEST_F(CaretStateTest, LineEndVerbOnWrappedAndEndedLines) {
  LayOut(kText);
  // A wrapped line: the caret goes after its last character, at the line's end.
  lmSetSelection(ref, 2, 2, 0, 0);
  lmSetCaretPosition(ref, 3, 0);
  EXPECT_EQ(Points()[0].offset, 9);
  rectangle r = Caret(-1);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 90);
  // A line ended by its paragraph end: the caret stays before the break.
  lmSetSelection(ref, 12, 12, 0, 0);
  lmSetCaretPosition(ref, 3, 0);
  EXPECT_EQ(Points()[0].offset, 27);
  r = Caret(-1);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.left, 180);
}

TEST_F(CaretStateTest, CursorStateDrawsOnlyAnActiveInsertionPoint) {
  LayOut(kText);
  RecordCursorVerbs();
  lmSetSelection(ref, 3, 3, 0, 0);
  lmSetCursorState(ref, 3);
  EXPECT_EQ(cursorVerbs, (std::vector<int16_t>{3}));

  cursorVerbs.clear();
  lmSetSelection(ref, 3, 6, 0, 0);
  lmSetCursorState(ref, 3);
  EXPECT_TRUE(cursorVerbs.empty());

  lmSetSelection(ref, 3, 3, 0, 0);
  for (int16_t states : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(states);
    lmSetHiliteStates(ref, states == 1 ? 2 : 1, states == 2 ? 2 : 1, 0);
    cursorVerbs.clear();
    lmSetCursorState(ref, 3);
    EXPECT_TRUE(cursorVerbs.empty());
  }
  lmSetHiliteStates(ref, 1, 1, 0);
  cursorVerbs.clear();
  static std::vector<int16_t> deviceVerbs;
  deviceVerbs.clear();
  doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(
      [](lorim_rec*, int16_t verb, graf_device*, const lm_color*) { deviceVerbs.push_back(verb); });
  lmRemoveCaret(doc, 1);
  EXPECT_EQ(cursorVerbs, (std::vector<int16_t>{4}));
  // Prepared for the removal, the device is given back after it.
  ASSERT_FALSE(deviceVerbs.empty());
  EXPECT_EQ(deviceVerbs.front(), 0);
  EXPECT_EQ(deviceVerbs.back(), 1);
  deviceVerbs.clear();
  lmRemoveCaret(doc, 0);
  EXPECT_TRUE(deviceVerbs.empty()) << "unprepared, the device is left alone";
}

TEST_F(CaretStateTest, TheCursorStateIsTheCaretShownBit) {
  LayOut(kText);
  EXPECT_EQ(lmGetCursorState(ref), 0);
  doc->attributes |= 0x40000;
  EXPECT_EQ(lmGetCursorState(ref), 1);
}

}  // namespace
}  // namespace npoveq::richtext::windows
