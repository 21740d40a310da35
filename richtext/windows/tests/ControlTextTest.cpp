// The plain text and font messages of a hosted control: WM_SETTEXT and
// WM_GETTEXT, WM_SETFONT and WM_GETFONT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlInt.h"
#include "support/ControlInputFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {
namespace {

using testing::ControlInputFixture;

class ControlTextTest : public ControlInputFixture {
 protected:
  // Sends WM_SETTEXT with the string pointer in lParam; wParam is unused and passed as 0.
  LRESULT SetWholeText(const char16_t* text) {
    return SendLorimMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
};

TEST_F(ControlTextTest, GetTextCopiesWhatFitsAndAlwaysTerminates) {
  struct Row {
    WPARAM size;
    LRESULT copied;
    std::u16string text;
  };
  // Each row is a buffer size, the count WM_GETTEXT should return, and the text it should leave.
  // The count is the size less one for the terminator, capped at the 11 characters of "hello
  // world", so sizes 12 and 40 both copy 11.
  const Row rows[] = {
      {1, 0, u""}, {2, 1, u"h"}, {6, 5, u"hello"}, {12, 11, u"hello world"}, {40, 11, u"hello world"},
  };
  SetText(u"hello world");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    // Prefilled with '#' so the check after the call can see how far the control wrote.
    std::vector<char16_t> buffer(64, u'#');
    EXPECT_EQ(SendLorimMessage(control, WM_GETTEXT, row.size, reinterpret_cast<LPARAM>(buffer.data())),
              row.copied);
    EXPECT_EQ(std::u16string(buffer.data()), row.text);
    EXPECT_EQ(buffer[static_cast<size_t>(row.copied) + 1], u'#');  // nothing written past the terminator
  }
  // A size of 0 writes nothing at all.
  char16_t untouched = u'#';
  EXPECT_EQ(SendLorimMessage(control, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(&untouched)), 0);
  EXPECT_EQ(untouched, u'#');
}

TEST_F(ControlTextTest, GetTextReadsAcrossTextBlocks) {
  // More than one block's worth of characters.
  std::u16string text;
  // 6000 characters of a to z repeating, so the text spans more than one text block; the assertion
  // below confirms this before the real check.
  for (int i = 0; i < 6000; ++i) {
    text += static_cast<char16_t>(u'a' + i % 26);
  }
  SetText(text);
  ASSERT_GT(lmNumTextblocks(doc), 1);
  // There is room for every character plus the terminator, so the whole text should come back and
  // the count should equal 6000.
  std::vector<char16_t> buffer(text.size() + 1, u'#');
  EXPECT_EQ(SendLorimMessage(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data())),
            static_cast<LRESULT>(text.size()));
  EXPECT_EQ(std::u16string(buffer.data()), text);
}

TEST_F(ControlTextTest, SetTextReplacesEverythingWithoutAChangeNotice) {
  SetText(u"old text");
  lmSetSelection(doc, 2, 3, 0, 0);
  // Pushing an empty step raises undo_index to 1. Seeing it back at 0 after WM_SETTEXT shows the
  // list was cleared rather than kept.
  push_control_undo(Instance(), 0);
  EXPECT_EQ(SetWholeText(u"new"), 0);
  EXPECT_EQ(Text(), u"new");
  EXPECT_EQ(Instance()->undo_index, 0);  // the undo list was emptied
  EXPECT_TRUE(notices.Of(LMN_CHANGE).empty());

  // A null pointer and an empty string both count as no text: each clears a non-empty document to
  // size 0.
  for (const char16_t* empty : {static_cast<const char16_t*>(nullptr), u""}) {
    SCOPED_TRACE(empty ? "empty" : "null");
    SetWholeText(u"something");
    EXPECT_EQ(SetWholeText(empty), 0);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(lmTextSize(doc), 0);
  }
  EXPECT_TRUE(notices.Of(LMN_CHANGE).empty());
}

// Installed as the text-increment hook so that every text insertion fails with LM_ERR_NO_MEMORY,
// raised through the document's memory globals.
void FailingTextIncrement(lorim_rec* doc, int32_t, int32_t) {
  Raise(doc->globals->mem_globals, LM_ERR_NO_MEMORY, 0);
}

TEST_F(ControlTextTest, AFailingSetTextTellsTheOwnerAndGoesNoFurther) {
  SetText(u"old");
  {
    // Kept in its own block so the lock ends with the scope, before the message is sent.
    MemoryLock lock(doc);
    lock.As<lorim_rec>()->hooks.slot[LM_HOOK_TEXT_INCREMENT] = AsSlot(FailingTextIncrement);
  }
  // WM_SETTEXT still returns 0 when the insertion fails. The owner learns of the failure only
  // through a single LMN_FAILURE notice carrying the error code.
  EXPECT_EQ(SetWholeText(u"new text"), 0);
  const auto failures = notices.Of(LMN_FAILURE);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].value, LM_ERR_NO_MEMORY);
  {
    MemoryLock lock(doc);
    // Puts back the normal increment hook so the document behaves as usual for whatever the test
    // fixture does with it afterwards.
    lock.As<lorim_rec>()->hooks.slot[LM_HOOK_TEXT_INCREMENT] = AsSlot(lmTextIncrementProc);
  }
}

TEST_F(ControlTextTest, SetFontAppliesTheFontObjectAndGetFontAnswersTheSelections) {
  SetText(u"abc");
  lmSetSelection(doc, 0, 3, 0, 0);
  // Bold at height -30 with a face name the checks can find again, both through LM_GETLOGFONT and
  // through WM_GETFONT.
  HFONT font = CreateFontW(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Fixed Test");
  ASSERT_NE(font, nullptr);
  // Through the host window: the handle needs all of wParam.
  Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
  LOGFONTW applied{};
  SendLorimMessage(control, LM_GETLOGFONT, 0, reinterpret_cast<LPARAM>(&applied));
  EXPECT_EQ(std::u16string(applied.lfFaceName), u"Fixed Test");
  EXPECT_EQ(applied.lfWeight, FW_BOLD);
  EXPECT_NEAR(applied.lfHeight, -30, 1);  // through whole points
  EXPECT_EQ(Instance()->undo_index, 1);   // one format step for the change

  // WM_GETFONT answers for the current selection, which still spans all three characters.
  const auto current = reinterpret_cast<HFONT>(Send(WM_GETFONT));
  ASSERT_NE(current, nullptr);
  LOGFONTW answered{};
  // GetObjectW returns the number of bytes it filled, so a full LOGFONTW shows the answer is a
  // usable font handle.
  ASSERT_EQ(GetObjectW(current, sizeof answered, &answered), static_cast<int>(sizeof answered));
  EXPECT_EQ(std::u16string(answered.lfFaceName), u"Fixed Test");
  DeleteObject(font);
}

TEST_F(ControlTextTest, BothSendsCarryAFontHandleWhole) {
  struct Case {
    const char* name;
    bool direct;
  };
  const Case cases[] = {{"hosted", false}, {"direct", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(u"abc");
    lmSetSelection(doc, 0, 3, 0, 0);
    HFONT font = CreateFontW(-24, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Fixed Test");
    ASSERT_NE(font, nullptr);
    ASSERT_GT(reinterpret_cast<uintptr_t>(font), 0xFFFFu)
        << "the handle must not fit 16 bits to show the cut";
    // The HFONT travels as a whole WPARAM in both the hosted and the direct send. If either send
    // narrowed it to 16 bits, the font would not be found and the face-name check would fail.
    const auto handle = reinterpret_cast<WPARAM>(font);
    if (c.direct) {
      SendDirectMessage(doc, WM_SETFONT, handle, 0);
    } else {
      SendLorimMessage(control, WM_SETFONT, handle, 0);
    }
    LOGFONTW applied{};
    SendLorimMessage(control, LM_GETLOGFONT, 0, reinterpret_cast<LPARAM>(&applied));
    EXPECT_EQ(std::u16string(applied.lfFaceName), u"Fixed Test");
    EXPECT_EQ(applied.lfWeight, FW_BOLD);
    DeleteObject(font);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
