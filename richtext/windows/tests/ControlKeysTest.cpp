// Keys and typed characters in a hosted control: keys that become engine
// codes, Home and End, the page keys, the key filter, the text limit, the
// case bits, undo steps of typing, the notices, and WM_SYSCHAR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlInt.h"
#include "richtext/windows/LorimScrap.h"
#include "richtext/windows/LorimScrolling.h"
#include "support/ControlInputFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlInputFixture;

class ControlKeysTest : public ControlInputFixture {};

// Each key is handled (result 1), changes the text and caret as in the row, and sends one
// LMN_KEYDONE carrying the engine code: 28 for left, 29 for right, 127 for delete.
TEST_F(ControlKeysTest, ArrowAndDeleteKeysBecomeEngineCodes) {
  struct Row {
    WPARAM key;
    uint16_t code;
    std::u16string text;
    int32_t caret;
  };
  // From "abcdef" with the caret at 3.
  const Row rows[] = {
      {VK_LEFT, 28, u"abcdef", 2},
      {VK_RIGHT, 29, u"abcdef", 4},
      {VK_DELETE, 127, u"abcef", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    MakeInputControl(0);
    SetText(u"abcdef");
    lmSetSelection(doc, 3, 3, 0, 0);
    EXPECT_EQ(Send(WM_KEYDOWN, row.key), 1);
    Send(WM_KEYUP, row.key);
    EXPECT_EQ(Text(), row.text);
    EXPECT_EQ(Selection(), std::make_pair(row.caret, row.caret));
    const auto done = notices.Of(LMN_KEYDONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].value, row.code);
  }
}

// The lines start at 0, 6 and 13, so caret 8 is column 2 of "second". Up gives column 2 of
// "first", which is 2. Two downs give 13 + 2 = 15.
TEST_F(ControlKeysTest, UpAndDownMoveBetweenLines) {
  SetText(u"first\rsecond\rthird");
  lmSetSelection(doc, 8, 8, 0, 0);  // "se|cond"
  Key(VK_UP);
  EXPECT_EQ(Selection().first, 2);
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Selection().first, 15);
  EXPECT_EQ(Text(), u"first\rsecond\rthird");
}

// In "one two\rthree", "three" starts at 8 and the text ends at 13. From 9, Home gives 8, and with
// Shift the selection keeps 9 as its other end.
TEST_F(ControlKeysTest, HomeAndEndMoveToTheLineOrTextEdgesAndShiftExtends) {
  struct Row {
    std::vector<WPARAM> held;
    WPARAM key;
    std::pair<int32_t, int32_t> selection;
  };
  // "one two" / "three": the caret starts at 9, inside "three".
  const Row rows[] = {
      {{}, VK_HOME, {8, 8}},           {{}, VK_END, {13, 13}},
      {{VK_CONTROL}, VK_HOME, {0, 0}}, {{VK_CONTROL}, VK_END, {13, 13}},
      {{VK_SHIFT}, VK_HOME, {8, 9}},   {{VK_SHIFT, VK_CONTROL}, VK_HOME, {0, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.key << " with " << row.held.size() << " held");
    MakeInputControl(0);
    SetText(u"one two\rthree");
    lmSetSelection(doc, 9, 9, 0, 0);
    // Held keys are pressed before the key and released after it. Modifiers() of 0 then shows that
    // the key-ups cleared every modifier.
    for (WPARAM key : row.held) {
      Send(WM_KEYDOWN, key);
    }
    EXPECT_EQ(Send(WM_KEYDOWN, row.key), 1);
    for (WPARAM key : row.held) {
      Send(WM_KEYUP, key);
    }
    EXPECT_EQ(Selection(), row.selection);
    EXPECT_EQ(Modifiers(), 0);
  }
}

// Thirty lines overflow the view, so Page Down can scroll. The host window's vertical scroll bar
// position moves with it, and Page Up returns exactly to the start.
TEST_F(ControlKeysTest, PageKeysScrollByAPageAndTypeNothing) {
  MakeInputControl(LM_STYLE_BIT_VSCROLL);
  std::u16string text;
  for (int line = 0; line < 30; ++line) {
    text += u"line\r";
  }
  SetText(text);
  const std::u16string before = Text();
  co_ordinate start{};
  lmScrollPosition(doc, &start);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_NEXT), 1);
  co_ordinate down{};
  lmScrollPosition(doc, &down);
  EXPECT_GT(down.v, start.v + 50);  // about a page of the 100-pixel view
  EXPECT_LE(down.v, start.v + 100);
  EXPECT_EQ(GetScrollPos(host, SB_VERT) > 0, true);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_PRIOR), 1);
  co_ordinate up{};
  lmScrollPosition(doc, &up);
  EXPECT_EQ(up.v, start.v);
  // Neither key put a character (11, 12: a page break) into the text.
  EXPECT_EQ(Text(), before);
  EXPECT_TRUE(notices.Of(LMN_CHANGE).empty());
}

TEST_F(ControlKeysTest, TheKeyFilterSeesEveryCharacterAndItsAnswerDecides) {
  struct Row {
    intptr_t answer;
    LRESULT result;
    std::u16string text;
  };
  const Row rows[] = {
      {0, 1, u"x"},   // let through
      {3, 1, u""},    // taken: the remainder of the answer
      {2, 0, u""},    // taken, even answer
      {-1, -1, u""},  // the sign is kept
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    MakeInputControl(0);
    // Answers are cleared so that only this row's answer is queued for the single filter notice.
    notices.answers.clear();
    notices.Answer(LMN_KEYFILTER, row.answer);
    SetNotifyMask(LMN_MASK_KEYFILTER | LMN_MASK_CHANGE);
    EXPECT_EQ(Char(u'x'), row.result);
    EXPECT_EQ(Text(), row.text);
    ASSERT_EQ(notices.Of(LMN_KEYFILTER).size(), 1u);
    EXPECT_EQ(notices.Of(LMN_KEYFILTER)[0].value, u'x');
  }
}

// UNICODE_NOCHAR gives TRUE with no notice and no text. A real character comes in at caret 0, so
// "ab" becomes "zab".
TEST_F(ControlKeysTest, UnicodeNoCharIsAnsweredYesAndTypesNothing) {
  SetText(u"ab");
  SetNotifyMask(LMN_MASK_KEYFILTER | LMN_MASK_CHANGE);
  notices.notices.clear();
  // The question whether the control takes WM_UNICHAR at all.
  EXPECT_EQ(Send(WM_UNICHAR, UNICODE_NOCHAR), TRUE);
  EXPECT_EQ(Text(), u"ab");
  EXPECT_TRUE(notices.notices.empty());
  // A character that comes this way is typed like any other.
  EXPECT_EQ(Send(WM_UNICHAR, u'z'), 1);
  EXPECT_EQ(Text(), u"zab");
  EXPECT_EQ(notices.Of(LMN_KEYFILTER).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 1u);
}

// With Ctrl held, the Tab key-down itself asks the key filter, passing the value 0xFF.
TEST_F(ControlKeysTest, CtrlTabTypesTheCharacterTheKeyFilterKnows) {
  SetNotifyMask(LMN_MASK_KEYFILTER);
  notices.Answer(LMN_KEYFILTER, 1);
  Send(WM_KEYDOWN, VK_CONTROL);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB), 1);
  Send(WM_KEYUP, VK_CONTROL);
  ASSERT_EQ(notices.Of(LMN_KEYFILTER).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_KEYFILTER)[0].value, 0xFF);
  // Without Ctrl the key does nothing here: the tab comes as a character.
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB), 1);
  EXPECT_EQ(notices.Of(LMN_KEYFILTER).size(), 1u);
}

// "abcd" is at the limit of 4. Letters, space, 13, 10 and 9 are refused with result 0 and no
// change. Backspace (8), delete (127) and the arrows 28 and 29 still pass, the arrows only moving
// the caret.
TEST_F(ControlKeysTest, AtTheTextLimitOnlyCharactersThatAddTextAreRefused) {
  struct Row {
    char16_t character;
    bool passes;
  };
  const Row rows[] = {
      {u'z', false}, {u' ', false}, {13, false}, {10, false}, {9, false},
      {8, true},     {127, true},   {28, true},  {29, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.character));
    MakeInputControl(0);
    SetText(u"abcd");
    lmSetSelection(doc, 2, 2, 0, 0);
    Instance()->text_limit = 4;
    const LRESULT result = Char(row.character);
    EXPECT_EQ(result, row.passes ? 1 : 0);
    const bool changed = Text() != u"abcd" || Selection().first != 2;
    EXPECT_EQ(changed, row.passes);
  }
  // Below the limit a letter goes in.
  MakeInputControl(0);
  SetText(u"abc");
  Instance()->text_limit = 4;
  EXPECT_EQ(Char(u'z'), 1);
  EXPECT_EQ(Text(), u"zabc");
}

// The digit is never changed. With both bits set, the lowercase bit decides.
TEST_F(ControlKeysTest, CaseBitsTurnLettersAndLowerCaseWins) {
  struct Row {
    uint32_t style;
    std::u16string typed;
    std::u16string text;
  };
  const Row rows[] = {
      {0, u"aZ1", u"aZ1"},
      {LM_STYLE_BIT_UPPERCASE, u"aZ1", u"AZ1"},
      {LM_STYLE_BIT_LOWERCASE, u"aZ1", u"az1"},
      {LM_STYLE_BIT_UPPERCASE | LM_STYLE_BIT_LOWERCASE, u"aZ1", u"az1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    MakeInputControl(row.style);
    Type(row.typed);
    EXPECT_EQ(Text(), row.text);
  }
}

// 'x' goes in at 0, giving "xab", with a change notice but no LMN_KEYDONE. The right arrow moves
// the caret to 2 and sends no change notice. Backspace then removes the 'a', leaving "xb", and its
// LMN_KEYDONE carries 8.
TEST_F(ControlKeysTest, TypingSendsChangeNoticesArrowsDoNot) {
  SetText(u"ab");
  Char(u'x');
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 1u);
  EXPECT_TRUE(notices.Of(LMN_KEYDONE).empty());
  Key(VK_RIGHT);
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 1u);
  Char(8);
  EXPECT_EQ(notices.Of(LMN_CHANGE).size(), 2u);
  ASSERT_EQ(notices.Of(LMN_KEYDONE).size(), 2u);
  EXPECT_EQ(notices.Of(LMN_KEYDONE)[1].value, 8);
  EXPECT_EQ(Text(), u"xb");
}

TEST_F(ControlKeysTest, ShiftWithArrowsExtendsTheSelection) {
  SetText(u"abcdef");
  lmSetSelection(doc, 2, 2, 0, 0);
  Send(WM_KEYDOWN, VK_SHIFT);
  Send(WM_KEYDOWN, VK_RIGHT);
  Send(WM_KEYDOWN, VK_RIGHT);
  Send(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(Selection(), std::make_pair(2, 4));
  EXPECT_EQ(Text(), u"abcdef");
}

class ControlTypingUndoTest : public ControlInputFixture {
 protected:
  // Reads steps 1 through undo_index in order, writing 0 for a step number with no step.
  std::vector<uint16_t> StepKinds() {
    std::vector<uint16_t> kinds;
    for (int32_t i = 1; i <= Instance()->undo_index; ++i) {
      const memory_ref step = get_control_undo(Instance(), i);
      kinds.push_back(step ? lmUndoType(step) : 0);
    }
    return kinds;
  }
};

// After two backspaces the text is "a". The left arrow takes the caret to 0, so delete removes the
// 'a' and opens a third, forward step.
TEST_F(ControlTypingUndoTest, ATypedRunIsOneStepABackspaceStartsAnother) {
  Type(u"abc");
  EXPECT_EQ(StepKinds(), (std::vector<uint16_t>{kUndoKeys}));
  Char(8);
  EXPECT_EQ(StepKinds(), (std::vector<uint16_t>{kUndoKeys, kUndoBackspaceKeys}));
  Char(8);
  EXPECT_EQ(StepKinds(), (std::vector<uint16_t>{kUndoKeys, kUndoBackspaceKeys}));
  // Arrows record nothing.
  Key(VK_LEFT);
  EXPECT_EQ(Instance()->undo_index, 2);
  Key(VK_DELETE);
  EXPECT_EQ(StepKinds(), (std::vector<uint16_t>{kUndoKeys, kUndoBackspaceKeys, kUndoForwardKeys}));
  EXPECT_EQ(Text(), u"");
}

// The first undo removes the whole backspace step, both characters. The second removes the whole
// typed run.
TEST_F(ControlTypingUndoTest, EachStepUndoesAsOne) {
  Type(u"abc");
  Char(8);
  Char(8);
  ASSERT_EQ(StepKinds(), (std::vector<uint16_t>{kUndoKeys, kUndoBackspaceKeys}));
  Send(WM_UNDO);
  EXPECT_EQ(Text(), u"abc");
  Send(WM_UNDO);
  EXPECT_EQ(Text(), u"");
}

// The format step is prepared first, so typing opens its own keys step after it rather than
// extending that one.
TEST_F(ControlTypingUndoTest, AFormatStepIsNotExtendedByTyping) {
  prepare_format_undo(Instance());
  Type(u"ab");
  EXPECT_EQ(StepKinds(), (std::vector<uint16_t>{kUndoFormats, kUndoKeys}));
}

// Typing and backspace still change the text to "a" while undo_index stays 0.
TEST_F(ControlTypingUndoTest, AControlWithoutUndoRecordsNone) {
  MakeInputControl(0, LM_CONTROL_FLAG_NO_UNDO);
  Type(u"ab");
  Char(8);
  EXPECT_EQ(Instance()->undo_index, 0);
  EXPECT_EQ(Text(), u"a");
}

// modifiersSeen is static so the captureless lambda can write it. It is reset because a static
// keeps its value between runs. With the mask set, the filter sees ALT during the notice, and the
// modifiers are 0 again afterwards.
TEST_F(ControlKeysTest, SysCharGoesToTheKeyFilterWithAltHeld) {
  static uint16_t modifiersSeen = 0;
  modifiersSeen = 0;
  EXPECT_EQ(Send(WM_SYSCHAR, 'f'), 0);  // no filter asked for: nothing
  EXPECT_TRUE(notices.Of(LMN_KEYFILTER).empty());
  SetNotifyMask(LMN_MASK_KEYFILTER);
  notices.Answer(LMN_KEYFILTER, 5);
  notices.during = [](const testing::Notice&) { modifiersSeen = Library().modifiers; };
  EXPECT_EQ(Send(WM_SYSCHAR, 'f'), 1);
  EXPECT_EQ(modifiersSeen, LM_MODIFIER_ALT);
  EXPECT_EQ(Modifiers(), 0);
  ASSERT_EQ(notices.Of(LMN_KEYFILTER).size(), 1u);
  EXPECT_EQ(notices.Of(LMN_KEYFILTER)[0].value, 'f');
  EXPECT_EQ(Text(), u"");
}

// Of all 256 values, only 28 to 31 count as arrow characters.
TEST_F(ControlKeysTest, IsArrowCharKnowsTheGlobalsCodes) {
  for (uint16_t c = 0; c < 256; ++c) {
    const bool arrow = c >= 28 && c <= 31;
    EXPECT_EQ(is_arrow_char(c) != 0, arrow) << c;
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
