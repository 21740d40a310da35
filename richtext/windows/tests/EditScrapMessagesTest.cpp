// The edit messages over scraps and undo records: text as a global block,
// preparing, undoing and redoing steps through the control's list, and
// copying and pasting scraps with their three paste kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SelectInt.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimScrap.h"
#include "support/MessageGroupFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;

// Fixture helpers that turn the control's messages into one-line calls; Send, Select, Replace,
// Text, UndoSteps, ChangeNotices, instance and doc come from the base fixture.
class EditScrapMessagesTest : public MessageGroupFixture {
 protected:
  // The lock gives the block's UTF-16 units, and the string copies them up to the first zero. The
  // block is unlocked before returning, so the caller can still free it.
  static std::u16string BlockText(HGLOBAL handle) {
    const auto* units = static_cast<const char16_t*>(GlobalLock(handle));
    std::u16string text(units);
    GlobalUnlock(handle);
    return text;
  }
  LRESULT ReplaceSel(const char16_t* text) { return Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
  // Only the low 16 bits of the result are kept, as a signed value to compare with the LM_UNDO
  // kinds.
  int16_t CurrentType() { return static_cast<int16_t>(Send(LM_GETUNDOTYPE)); }
  // The paste row in PrepareUndoRecordsByKind depends on this: with an empty clipboard and no
  // scrap given, nothing can be recorded. Opening with no owner window must succeed.
  void EmptyTheClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  static LPARAM Ref(lm_ref scrap) { return static_cast<LPARAM>(scrap); }
};

// Three cases: the current selection, an explicit range that overrides the selection, and an empty
// selection that yields no block at all.
TEST_F(EditScrapMessagesTest, CopyTextGivesATerminatedGlobalBlock) {
  Replace(u"Some text here");
  struct Row {
    const char* name;
    select_pair selection;
    bool range;
    select_pair given;
    const char16_t* text;
  };
  const Row rows[] = {
      {"the selection", {5, 9}, false, {}, u"text"},
      {"a range given", {5, 9}, true, {0, 4}, u"Some"},
      {"nothing selected", {3, 3}, false, {}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Select(row.selection.begin, row.selection.end);
    // Copied to a local so the message gets a non-const address that stays valid for the whole
    // send.
    select_pair given = row.given;
    auto handle =
        reinterpret_cast<HGLOBAL>(Send(LM_COPYTEXT, 0, row.range ? reinterpret_cast<LPARAM>(&given) : 0));
    if (!row.text) {
      EXPECT_EQ(handle, nullptr);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    // The block holds the text plus a terminating zero, two bytes per unit: "text" gives (4 + 1) *
    // 2 = 10 bytes.
    EXPECT_EQ(GlobalSize(handle), (std::char_traits<char16_t>::length(row.text) + 1) * 2);
    EXPECT_EQ(BlockText(handle), row.text);
    // Freed here because the handle returned by LM_COPYTEXT belongs to the caller.
    GlobalFree(handle);
  }
}

TEST_F(EditScrapMessagesTest, UndoAndRedoWalkTheList) {
  Replace(u"abcdef");
  // With nothing recorded, the undo index cannot move, so the text is untouched.
  EXPECT_EQ(Send(LM_UNDO), 0) << "an empty list";
  EXPECT_EQ(Text(), u"abcdef");
  EXPECT_EQ(Send(LM_CANUNDO), 0);
  Select(1, 3);
  ReplaceSel(u"XY");
  EXPECT_EQ(Text(), u"aXYdef");
  EXPECT_EQ(Send(LM_CANUNDO), 1);
  // Replacing "bc" with "XY" is recorded under the insert-data kind, although it also removes
  // text.
  EXPECT_EQ(CurrentType(), LM_UNDO_INSERT_DATA);
  EXPECT_EQ(Send(LM_UNDO), 0);
  EXPECT_EQ(Text(), u"abcdef");
  EXPECT_EQ(Send(LM_CANUNDO), 0);
  EXPECT_EQ(Send(LM_CANREDO), 1);
  Send(LM_REDO);
  EXPECT_EQ(Text(), u"aXYdef");
  EXPECT_EQ(Send(LM_CANUNDO), 1);
  EXPECT_EQ(Send(LM_CANREDO), 0);
  EXPECT_EQ(Send(LM_REDO), 0) << "nothing after the index";
  EXPECT_EQ(Text(), u"aXYdef");
  // Undone again, then a new step: the redo step is dropped.
  Send(LM_UNDO);
  Select(0, 0);
  ReplaceSel(u"Z");
  EXPECT_EQ(Send(LM_CANREDO), 0);
  EXPECT_EQ(Text(), u"Zabcdef");
  // EM_UNDO reaches the same list as LM_UNDO: the "Z" step goes and "abcdef" is back.
  Send(EM_UNDO);
  EXPECT_EQ(Text(), u"abcdef");
}

TEST_F(EditScrapMessagesTest, PrepareUndoRecordsByKind) {
  Replace(u"abcdef");
  Select(1, 3);
  struct Row {
    const char* name;
    WPARAM kind;
    LPARAM data;
    bool recorded;
  };
  const Row rows[] = {
      {"a clear", LM_UNDO_CLEAR, 0, true},
      {"an insertion of two", LM_UNDO_INSERT_DATA, 2, true},
      {"formats", LM_UNDO_FORMATS, 0, true},
      {"a paste from an empty clipboard", LM_UNDO_PASTE_SCRAP, 0, false},
  };
  EmptyTheClipboard();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted before each send, so each row is checked on its own: a recorded kind adds exactly
    // one step, and an unrecorded one adds none.
    const int steps = UndoSteps();
    const auto record = static_cast<memory_ref>(Send(LM_PREPAREUNDO, row.kind, row.data));
    EXPECT_EQ(record != 0, row.recorded);
    EXPECT_EQ(UndoSteps() - steps, row.recorded ? 1 : 0);
    if (record) {
      EXPECT_EQ(lmUndoType(record), row.kind);
      // The new record sits at the control's undo index, so the index points at the latest step.
      EXPECT_EQ(get_control_undo(instance, instance->undo_index), record);
    }
  }
  // A scrap given is recorded as the paste.
  lm_ref scrap = static_cast<lm_ref>(Send(LM_COPY));
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(lmUndoType(static_cast<memory_ref>(Send(LM_PREPAREUNDO, LM_UNDO_PASTE_SCRAP, Ref(scrap)))),
            LM_UNDO_PASTE_SCRAP);
  Send(LM_DISPOSESCRAP, 0, Ref(scrap));
  // Off: nothing, not even the freeing of kind 0.
  Send(LM_SETUNDOABLE, 0);
  EXPECT_EQ(Send(LM_PREPAREUNDO, LM_UNDO_CLEAR), 0);
  EXPECT_EQ(Send(LM_PREPAREUNDO, 0), 0);
  EXPECT_NE(instance->undo_list, 0u);
  Send(LM_SETUNDOABLE, 1);
  EXPECT_EQ(Send(LM_PREPAREUNDO, 0), 0);
  EXPECT_EQ(instance->undo_list, 0u);
  EXPECT_EQ(instance->undo_index, 0);
}

TEST_F(EditScrapMessagesTest, CopyAndPasteScraps) {
  Replace(u"one two");
  Select(0, 3);
  lm_ref scrap = static_cast<lm_ref>(Send(LM_COPY));
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(lmTextSize(scrap), 3);
  Select(3, 3);
  EXPECT_EQ(Send(LM_COPY), 0) << "nothing selected";
  struct Row {
    const char* name;
    UINT message;
    std::u16string after;
  };
  const Row rows[] = {
      {"paste", LM_PASTE, u"one twoone"},
      {"paste as text", LM_PASTETEXT, u"one twooneone"},
      {"paste matching the style", LM_PASTEMATCHSTYLE, u"one twooneoneone"},
  };
  // The scrap's own default style is one the document's is not.
  style_info before{};
  // Bold is set on the scrap's own default style, so a paste that matches the document's style
  // would have to change it. The checks after the loop show the scrap gets it back.
  lmGetDefaultStyle(scrap, &before);
  before.styles[LM_STYLE_BOLD] = 1;
  lmSetDefaultStyle(scrap, &before, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The caret is moved to the end before each row, so the rows add up: "one two" plus "one" once
    // per row.
    lmSetSelection(doc, lmTextSize(doc), lmTextSize(doc), 0, 0);
    const size_t changes = ChangeNotices();
    EXPECT_EQ(Send(row.message, 1, Ref(scrap)), 0);
    EXPECT_EQ(Text(), row.after);
    // Each successful paste sends exactly one change notice; the paste with lParam 0 that follows
    // must send none and change no text.
    EXPECT_EQ(ChangeNotices(), changes + 1);
    EXPECT_EQ(Send(row.message, 1, 0), 0);
    EXPECT_EQ(Text(), row.after) << "no scrap, no paste";
  }
  style_info after{};
  lmGetDefaultStyle(scrap, &after);
  EXPECT_EQ(after.styles[LM_STYLE_BOLD], 1) << "the scrap's own style is put back";
  EXPECT_EQ(after.font_index, before.font_index);
  EXPECT_EQ(after.use_count, before.use_count);
  Send(LM_DISPOSESCRAP, 0, Ref(scrap));
  // Disposing of a null scrap returns 0.
  EXPECT_EQ(Send(LM_DISPOSESCRAP, 0, 0), 0);
}

// The clipboard the objects layer would give: a scrap of fixed text to
// paste, and a record of what was put.
std::vector<int32_t> gPutSizes;
// Builds a new shell scrap holding the six units of "pasted" and reports kind 3 through the out
// parameter; the UINT argument is ignored.
lm_ref FakeGetScrap(lm_globals* globals, UINT, int16_t* kind) {
  lm_ref scrap = lmNewShell(globals);
  lmInsert(scrap, reinterpret_cast<const uint16_t*>(u"pasted"), 6, 0, 2, 0, 0);
  *kind = 3;
  return scrap;
}
// Records the scrap's text size for selector 0 and -1 for any other selector, so a row can check
// both which selectors were put and how much text.
void FakePutScrap(lm_ref scrap, UINT, int16_t selector) {
  gPutSizes.push_back(selector == 0 ? lmTextSize(scrap) : -1);
}

// Swaps the clipboard hooks for the fakes and sends each standard message with "one" selected.
// Copy puts three units; cut puts them and removes them as one undo step; paste replaces the
// selection with "pasted" and sends one notice; clear removes without putting. The saved hooks are
// reinstalled at the end.
TEST_F(EditScrapMessagesTest, ClipboardMessagesNotifyAsTheirKindsDo) {
  const ControlObjectsOps saved = InstalledControlObjects();
  ControlObjectsOps ops = saved;
  ops.getScrap = FakeGetScrap;
  ops.putScrap = FakePutScrap;
  InstallControlObjects(&ops);
  gPutSizes.clear();
  struct Row {
    const char* name;
    UINT message;
    std::u16string after;
    size_t changeNotices;
    int steps;
    std::vector<int32_t> put;
  };
  const Row rows[] = {
      {"copy", WM_COPY, u"one two", 0, 0, {3}},
      {"cut", WM_CUT, u" two", 0, 1, {3}},
      {"paste", WM_PASTE, u"pasted two", 1, 1, {}},
      {"clear", WM_CLEAR, u" two", 0, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the same text and selection, so no row depends on the one before it.
    Replace(u"one two");
    Select(0, 3);
    gPutSizes.clear();
    const size_t changes = ChangeNotices();
    const int steps = UndoSteps();
    EXPECT_EQ(Send(row.message), 0);
    EXPECT_EQ(Text(), row.after);
    EXPECT_EQ(ChangeNotices() - changes, row.changeNotices);
    EXPECT_EQ(UndoSteps() - steps, row.steps);
    EXPECT_EQ(gPutSizes, row.put);
    // Every message must leave the clipboard closed again.
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  }
  InstallControlObjects(&saved);
}

}  // namespace
}  // namespace npoveq::richtext::windows
