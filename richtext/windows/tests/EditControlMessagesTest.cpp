// The edit-control messages a text control answers, in the argument places
// its callers use: selection, the edit rectangle, the modified state, line
// queries, replacing the selection and its undo steps, EM_GETLINE's size
// word, the text limit and the undo buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SelectInt.h"
#include "richtext/windows/LorimScrap.h"
#include "support/MessageGroupFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;

// Fixture for the edit-control messages: it reads the selection straight from the engine, and
// packs or passes the LPARAM values the messages expect.
class EditControlMessagesTest : public MessageGroupFixture {
 protected:
  // Reads the selection with lmGetSelection and not through a message, because EM_GETSEL answers
  // zero here (see the last test), so it could not check what the other messages did.
  select_pair Selection() {
    select_pair pair{};
    lmGetSelection(doc, &pair.begin, &pair.end);
    return pair;
  }
  // Packs two 16-bit words into an LPARAM with low in bits 0-15 and high in bits 16-31, so
  // Words(2, 5) is 0x00050002; a cast such as static_cast<uint16_t>(-2) puts 0xFFFE in its word.
  static LPARAM Words(uint16_t low, uint16_t high) {
    return static_cast<LPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
  }
  static LPARAM Chars(const char16_t* text) { return reinterpret_cast<LPARAM>(text); }
};

// wParam 9 is ignored: both offsets come from lParam's low and high words, and the message answers
// 0.
TEST_F(EditControlMessagesTest, SetSelTakesBothOffsetsFromLParam) {
  EXPECT_EQ(Send(EM_SETSEL, 9, Words(2, 5)), 0);
  EXPECT_EQ(Selection().begin, 2);
  EXPECT_EQ(Selection().end, 5);
  Send(EM_SETSEL, 0, Words(7, 7));
  EXPECT_EQ(Selection().begin, 7);
  EXPECT_EQ(Selection().end, 7);
}

TEST_F(EditControlMessagesTest, GetLineCopiesOverTheSizeWordWithoutTerminator) {
  Replace(u"0123456789\rsecond");
  struct Row {
    const char* name;
    WPARAM line;
    int16_t size;
    LRESULT copied;
    std::u16string text;
  };
  const Row rows[] = {
      {"three of a ten-character line", 1, 3, 3, u"012"},
      {"the whole line without its paragraph end", 1, 40, 10, u"0123456789"},
      {"the second line", 2, 40, 6, u"second"},
      {"a size of zero", 1, 0, 0, u""},
      {"a negative size copies nothing", 1, -2, 0, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Filling the buffer with 0xEEEE shows every cell the message writes, including a terminator
    // if one were written.
    std::vector<uint16_t> buffer(64, 0xEEEE);
    // The first cell carries the buffer size in characters; a size of -2 goes in as 0xFFFE.
    buffer[0] = static_cast<uint16_t>(row.size);
    EXPECT_EQ(Send(EM_GETLINE, row.line, reinterpret_cast<LPARAM>(buffer.data())), row.copied);
    EXPECT_EQ(std::u16string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(row.copied)),
              row.text);
    // If nothing is copied, the size word itself is left in place.
    if (row.copied == 0) {
      EXPECT_EQ(buffer[0], static_cast<uint16_t>(row.size)) << "the size word is left";
    }
    // The cell just past the copy must be untouched; with nothing copied that is buffer[1],
    // because buffer[0] still holds the size word.
    EXPECT_EQ(buffer[static_cast<size_t>(row.copied) + (row.copied ? 0 : 1)], 0xEEEE) << "no terminator";
  }
}

TEST_F(EditControlMessagesTest, LineQueries) {
  Replace(u"first\rsecond line\rthird");
  Select(8, 10);
  struct Row {
    const char* name;
    UINT message;
    WPARAM wParam;
    LRESULT result;
  };
  const Row rows[] = {
      {"line count", EM_GETLINECOUNT, 0, 3},
      {"second line's start", EM_LINEINDEX, 2, 6},
      {"third line's start", EM_LINEINDEX, 3, 18},
      {"length of the line at 7", EM_LINELENGTH, 7, 12},
      {"line of offset 20", EM_LINEFROMCHAR, 20, 3},
      {"-1 is the selection start's line", EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 2},
      {"line of offset 0", EM_LINEFROMCHAR, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Send(row.message, row.wParam), row.result);
  }
}

TEST_F(EditControlMessagesTest, ModifyStateFollowsTheChangeCounter) {
  Send(EM_SETMODIFY, 1);
  EXPECT_EQ(Send(EM_GETMODIFY), 0);
  Send(EM_REPLACESEL, 0, Chars(u"changed"));
  EXPECT_EQ(Send(EM_GETMODIFY), 1);
  // wParam 1 still marks the text as not changed.
  Send(EM_SETMODIFY, 1);
  EXPECT_EQ(Send(EM_GETMODIFY), 0);
  // EM_SETMODIFY with wParam 1 also resets the engine's change counter to zero.
  EXPECT_EQ(lmGetChangeCtr(doc), 0);
  // The instance's own modified field alone makes EM_GETMODIFY answer 1, even with a zero change
  // counter.
  instance->modified = 1;
  EXPECT_EQ(Send(EM_GETMODIFY), 1);
  Send(EM_SETMODIFY, 0);
  EXPECT_EQ(instance->modified, 0);
}

TEST_F(EditControlMessagesTest, ReplaceSelRecordsOneStepForEachChange) {
  struct Row {
    const char* name;
    select_pair selection;
    const char16_t* text;
    std::u16string after;
    int steps;
  };
  const Row rows[] = {
      {"empty text at an insertion point does nothing", {3, 3}, u"", u"abcdef", 0},
      {"null text at an insertion point does nothing", {3, 3}, nullptr, u"abcdef", 0},
      {"empty text deletes a range", {1, 3}, u"", u"adef", 1},
      {"text replaces a range", {1, 3}, u"XY", u"aXYdef", 1},
      {"text goes in at an insertion point", {6, 6}, u"!", u"abcdef!", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Replace(u"abcdef");
    Select(row.selection.begin, row.selection.end);
    // Both counts are taken after Replace and Select, so only the EM_REPLACESEL call is measured.
    const int steps = UndoSteps();
    const size_t changes = ChangeNotices();
    EXPECT_EQ(Send(EM_REPLACESEL, 0, Chars(row.text)), 0);
    EXPECT_EQ(Text(), row.after);
    EXPECT_EQ(UndoSteps() - steps, row.steps);
    EXPECT_EQ(ChangeNotices(), changes) << "no change notice";
  }
}

TEST_F(EditControlMessagesTest, ClearDeletesTheSelectionWithAStepAndNoChangeNotice) {
  for (uint32_t flags : {0u, uint32_t{LM_CONTROL_FLAG_NO_UNDO}}) {
    SCOPED_TRACE(flags);
    // The first pass has no flags; the second sets LM_CONTROL_FLAG_NO_UNDO, under which WM_CLEAR
    // still deletes but records no step.
    Send(LM_SETFLAGS, 0, flags);
    Replace(u"abcdef");
    Select(1, 3);
    const int steps = UndoSteps();
    const size_t changes = ChangeNotices();
    EXPECT_EQ(Send(WM_CLEAR), 0);
    EXPECT_EQ(Text(), u"adef");
    EXPECT_EQ(Selection().begin, 1);
    EXPECT_EQ(Selection().end, 1);
    EXPECT_EQ(UndoSteps() - steps, flags ? 0 : 1);
    EXPECT_EQ(ChangeNotices(), changes);
  }
}

TEST_F(EditControlMessagesTest, EditRectIsThePageAreaOrTheViewWithFlag10) {
  RECT given{10, 20, 150, 250};
  Send(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&given));
  RECT read{};
  Send(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&read));
  EXPECT_EQ(read.left, 10);
  EXPECT_EQ(read.top, 20);
  EXPECT_EQ(read.right, 150);
  rectangle page{};
  rectangle visible{};
  lmAreaBounds(doc, &page, &visible);
  EXPECT_EQ(page.left, 10);
  EXPECT_NE(visible.left, 10) << "without flag 0x10 the view stays";
  // With the flag the view follows, and the view is what EM_GETRECT reads.
  Send(LM_SETFLAGS, 0, LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW);
  RECT other{5, 6, 120, 130};
  // The scroll-bar bit is cleared first, so the check below shows that EM_SETRECTNP sets it again.
  instance->state_bits &= ~LM_CONTROL_STATE_SCROLL_BARS;
  Send(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&other));
  EXPECT_NE(instance->state_bits & LM_CONTROL_STATE_SCROLL_BARS, 0);
  lmAreaBounds(doc, &page, &visible);
  EXPECT_EQ(visible.top, 6);
  EXPECT_EQ(visible.right, 120);
  Send(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&read));
  EXPECT_EQ(read.bottom, visible.bottom);
  EXPECT_EQ(read.left, 5);
}

TEST_F(EditControlMessagesTest, LimitUndoStateAndTheUndoBuffer) {
  Send(EM_LIMITTEXT, 12);
  EXPECT_EQ(instance->text_limit, 12);
  Send(EM_LIMITTEXT, 0);
  EXPECT_EQ(instance->text_limit, 0);
  EXPECT_EQ(Send(EM_CANUNDO), 0);
  // An empty undo record pushed by hand is enough for EM_CANUNDO to answer 1.
  push_control_undo(instance, lmAllocateNewRef(Memory(), sizeof(lm_undo_rec), 1, 0, 1));
  EXPECT_EQ(Send(EM_CANUNDO), 1);
  Send(EM_EMPTYUNDOBUFFER);
  EXPECT_EQ(instance->undo_list, 0u);
  EXPECT_EQ(instance->undo_index, 0);
  EXPECT_EQ(Send(EM_CANUNDO), 0);
  // After the undo buffer is emptied, EM_UNDO and WM_UNDO still answer 1.
  EXPECT_EQ(Send(EM_UNDO), 1);
  EXPECT_EQ(Send(WM_UNDO), 1);
  EXPECT_EQ(Send(EM_SETTABSTOPS, 3), 0);
}

TEST_F(EditControlMessagesTest, LineScrollMovesByColumnsAndLines) {
  Replace(
      u"1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12\r13\r14\r15\r16\r17\r18\r19\r20\r21\r22\r23\r24\r25\r26\r27\r2"
      u"8");
  rectangle first{};
  // The first line's height stands for every line of the single-digit text.
  lmCharacterRect(doc, 0, 0, 0, &first);
  co_ordinate before{};
  lmScrollPosition(doc, &before);
  // A high word of 0xFFFE (-2) moves the vertical scroll position by two line heights; the +1 that
  // follows takes one back, leaving a net move of one line.
  Send(EM_LINESCROLL, 0, Words(0, static_cast<uint16_t>(-2)));
  co_ordinate after{};
  lmScrollPosition(doc, &after);
  EXPECT_EQ(after.v - before.v, 2 * (first.bottom - first.top));
  Send(EM_LINESCROLL, 0, Words(0, 1));
  lmScrollPosition(doc, &after);
  EXPECT_EQ(after.v - before.v, first.bottom - first.top);
}

TEST_F(EditControlMessagesTest, MessagesOutsideTheSubsetAreAnsweredZero) {
  Select(2, 5);
  // Each of these answers 0, even EM_GETSEL with a selection of 2..5 set.
  for (UINT message : {UINT{EM_GETSEL}, UINT{EM_SCROLL}, UINT{EM_SCROLLCARET}, UINT{EM_FMTLINES},
                       UINT{EM_SETREADONLY}, UINT{EM_GETFIRSTVISIBLELINE}}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(Send(message, 0, 0), 0);
  }
  EXPECT_EQ(handle_edit_control_message(nullptr, EM_GETLINECOUNT, 0, 0), 0) << "no instance";
}

}  // namespace
}  // namespace npoveq::richtext::windows
