// The edit message group: selection, inserting and reading text, the undo
// list's state, LM_SETUNDOABLE, caret moves, numbering of lines and
// paragraphs, character rectangles, word and paragraph bounds, the
// highlight region and engine failures inside protected messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SelectInt.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimScrap.h"
#include "support/MessageGroupFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;

// Fixture for the edit message group. Unlike the edit-control tests, it reads the selection back
// through LM_GETSELECTION.
class EditMessagesTest : public MessageGroupFixture {
 protected:
  select_pair Selection() {
    select_pair pair{};
    SendWith(LM_GETSELECTION, 0, &pair);
    return pair;
  }
  /// An empty undo record (it holds nothing) standing in for a step.
  memory_ref Step() { return lmAllocateNewRef(Memory(), sizeof(lm_undo_rec), 1, 0, 1); }
};

TEST_F(EditMessagesTest, SelectionMessagesMoveAndReportTheSelection) {
  struct Row {
    const char* name;
    UINT message;
    WPARAM wParam;
    select_pair before;
    select_pair after;
  };
  // The text size is read before the rows are built, because the rows for "select all" and for the
  // end of the text use it.
  const int32_t size = lmTextSize(doc);
  const Row rows[] = {
      {"select all", LM_SELECTALL, 0, {2, 5}, {0, size}},
      {"caret right of the begin", LM_CARETRIGHT, 1, {2, 5}, {3, 3}},
      {"caret left of the begin", LM_CARETLEFT, 0, {2, 5}, {1, 1}},
      {"caret right of an insertion point", LM_CARETRIGHT, 0, {7, 7}, {8, 8}},
      {"caret right at the end stays at the end", LM_CARETRIGHT, 0, {size, size}, {size, size}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // SendWith needs a writable pair, so the row's pair is copied.
    select_pair set = row.before;
    SendWith(LM_SETSELECTION, 0, &set);
    EXPECT_EQ(Selection().begin, row.before.begin);
    EXPECT_EQ(Selection().end, row.before.end);
    Send(row.message, row.wParam);
    EXPECT_EQ(Selection().begin, row.after.begin);
    EXPECT_EQ(Selection().end, row.after.end);
    // LM_HASSELECTION answers 1 only when the resulting range is not empty.
    EXPECT_EQ(Send(LM_HASSELECTION), row.after.begin != row.after.end ? 1 : 0);
  }
}

TEST_F(EditMessagesTest, GetTextCopiesWithinTheTextAndWritesNoTerminator) {
  std::u16string hundred;
  for (int i = 0; i < 100; ++i) {
    hundred += static_cast<char16_t>(u'A' + i % 26);
  }
  Replace(hundred);
  // The insertion point at 40 is where a request with offset -1 reads from.
  lmSetSelection(doc, 40, 40, 0, 0);
  struct Row {
    const char* name;
    int32_t offset;
    int32_t count;
    int32_t copied;
    int32_t firstOffset;
  };
  const Row rows[] = {
      {"ten from 95 of 100 gives five", 95, 10, 5, 95},
      {"from the start", 0, 3, 3, 0},
      {"the insertion point", -1, 2, 2, 40},
      {"past the end gives nothing", 150, 4, 0, 0},
      {"a count of zero", 10, 0, 0, 0},
      {"a negative count", 10, -5, 0, 0},
      {"everything", 0, 1000, 100, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // At 1100 cells, the buffer holds the request for 1000 and the untouched cell checked after
    // the copy.
    std::vector<uint16_t> buffer(1100, 0xEEEE);
    lm_text_request request{row.offset, row.count, buffer.data()};
    EXPECT_EQ(SendWith(LM_GETTEXT, 0, &request), row.copied);
    for (int32_t i = 0; i < row.copied; ++i) {
      ASSERT_EQ(buffer[static_cast<size_t>(i)], hundred[static_cast<size_t>(row.firstOffset + i)]) << i;
    }
    EXPECT_EQ(buffer[static_cast<size_t>(row.copied)], 0xEEEE) << "no terminator";
  }
  // A request without a buffer answers 0.
  lm_text_request noBuffer{0, 5, nullptr};
  EXPECT_EQ(SendWith(LM_GETTEXT, 0, &noBuffer), 0);
}

TEST_F(EditMessagesTest, InsertTextReplacesTheSelectionAndRefusesEmptyCounts) {
  Replace(u"abcdef");
  lmSetSelection(doc, 1, 3, 0, 0);
  // LM_INSERTTEXT reads an int32 count followed by that many UTF-16 characters. They replace the
  // selection 1..3, leaving the caret at 4 after "XYZ".
  struct Block {
    int32_t count;
    uint16_t text[3];
  };
  Block block{3, {u'X', u'Y', u'Z'}};
  EXPECT_EQ(SendWith(LM_INSERTTEXT, 1, &block), 0);
  EXPECT_EQ(Text(), u"aXYZdef");
  EXPECT_EQ(Selection().begin, 4);
  for (int32_t count : {0, -1}) {
    SCOPED_TRACE(count);
    Block empty{count, {u'Q', u'Q', u'Q'}};
    SendWith(LM_INSERTTEXT, 0, &empty);
    EXPECT_EQ(Text(), u"aXYZdef");
  }
  // An lParam of 0 answers 0.
  EXPECT_EQ(Send(LM_INSERTTEXT, 0, 0), 0);
}

TEST_F(EditMessagesTest, UndoStateFollowsTheListAndItsIndex) {
  EXPECT_EQ(Send(LM_CANUNDO), 0);
  EXPECT_EQ(Send(LM_CANREDO), 0);
  // Two pushed steps leave the index past both: undo is possible and redo is not. Moving the index
  // back to 1 and then to 0 brings redo in, and at 0 takes undo away.
  push_control_undo(instance, Step());
  push_control_undo(instance, Step());
  EXPECT_EQ(Send(LM_CANUNDO), 1);
  EXPECT_EQ(Send(LM_CANREDO), 0);
  // One step back: the step after the index is the one a redo applies.
  instance->undo_index = 1;
  EXPECT_EQ(Send(LM_CANUNDO), 1);
  EXPECT_EQ(Send(LM_CANREDO), 1);
  instance->undo_index = 0;
  EXPECT_EQ(Send(LM_CANUNDO), 0);
  EXPECT_EQ(Send(LM_CANREDO), 1);
  dispose_control_undo(instance);
  EXPECT_EQ(Send(LM_CANREDO), 0);
}

TEST_F(EditMessagesTest, SetUndoableSwitchesRecordingAndAnswersTheOldFlags) {
  Send(LM_SETFLAGS, 0, LM_CONTROL_FLAG_NO_UNDO | LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW);
  // Both calls answer PAGE_FOLLOWS_VIEW alone, whether NO_UNDO was set before the call or is set
  // by it.
  EXPECT_EQ(Send(LM_SETUNDOABLE, 1), LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW);
  EXPECT_EQ(instance->control_flags & LM_CONTROL_FLAG_NO_UNDO, 0u);
  EXPECT_EQ(Send(LM_SETUNDOABLE, 0), LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW);
  EXPECT_NE(instance->control_flags & LM_CONTROL_FLAG_NO_UNDO, 0u);
  // Off: neither edits nor format changes record a step.
  const int steps = UndoSteps();
  Send(LM_INSERTBREAK, 0, 0);
  Send(LM_SETJUSTIFY, 0, 1);
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"new"));
  EXPECT_EQ(UndoSteps(), steps);
  Send(LM_SETUNDOABLE, 1);
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"more"));
  EXPECT_EQ(UndoSteps(), steps + 1);
}

TEST_F(EditMessagesTest, MoveCaretCollapsesThenMoves) {
  const int32_t size = lmTextSize(doc);
  struct Row {
    const char* name;
    WPARAM how;
    LPARAM amount;
    int32_t caret;
  };
  // The selection before each row is 4..9.
  const Row rows[] = {
      {"to an offset", 0, 7, 7},
      {"to an offset past the end", 0, 500, size},
      {"by an amount from the collapsed begin", 1, 3, 7},
      {"by -1 stays", 1, -1, 4},
      {"to the text start", 2, 0, 0},
      {"to the text end", 3, 0, size},
      {"any other way only collapses", 99, 0, 4},
      {"to the top of the view", 6, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Select(4, 9);
    Send(LM_MOVECARET, row.how, row.amount);
    EXPECT_EQ(Selection().begin, row.caret);
    EXPECT_EQ(Selection().end, row.caret);
  }
}

TEST_F(EditMessagesTest, LinesAndParagraphsAreNumberedFromOne) {
  Replace(u"one\rtwo\rthree");
  EXPECT_EQ(Send(LM_GETPARCOUNT), 3);
  EXPECT_EQ(Send(LM_GETLINECOUNT), 3);
  struct Row {
    const char* name;
    UINT message;
    LPARAM lParam;
    LRESULT result;
  };
  // Each paragraph fits on one line, so lines and paragraphs share numbers. "one\r" takes 0-3, so
  // paragraph 2 starts at 4 and paragraph 3 at 8.
  const Row rows[] = {
      {"second paragraph starts at 4", LM_PARTOOFFSET, 2, 4},
      {"third paragraph starts at 8", LM_PARTOOFFSET, 3, 8},
      {"offset 5 is in paragraph 2", LM_OFFSETTOPAR, 5, 2},
      {"offset 9 is in paragraph 3", LM_OFFSETTOPAR, 9, 3},
      {"third line starts at 8", LM_LINETOOFFSET, 3, 8},
      {"offset 9 is on line 3", LM_OFFSETTOLINE, 9, 3},
      {"offset 0 is on line 1", LM_OFFSETTOLINE, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Send(row.message, 0, row.lParam), row.result);
  }
}

TEST_F(EditMessagesTest, FindWordAndParagraphFillThePair) {
  Replace(u"Styled text\rsecond par");
  // Only begin is an input: offset 8 lies in "text", so the pair is filled as 7..11.
  select_pair word{8, 0};
  SendWith(LM_FINDWORD, 0, &word);
  EXPECT_EQ(word.begin, 7);
  EXPECT_EQ(word.end, 11);
  select_pair par{14, 0};
  SendWith(LM_FINDPAR, 0, &par);
  // "Styled text\r" is 12 characters, so the second paragraph runs from 12 to the text end at 22.
  EXPECT_EQ(par.begin, 12);
  EXPECT_EQ(par.end, 22);
}

TEST_F(EditMessagesTest, CharRectGivesTheRectangleAndMinusTheScroll) {
  Replace(u"a line\ranother line\rand a third");
  // The text is scrolled five pixels first, so the answer's scroll must be the negated scroll
  // position.
  lmScrollPixels(doc, 0, -5, 0);
  co_ordinate scroll{};
  lmScrollPosition(doc, &scroll);
  rectangle expected{};
  lmCharacterRect(doc, 9, 0, 1, &expected);
  lm_char_rect block{9, {}, {}};
  SendWith(LM_GETCHARRECT, 0, &block);
  EXPECT_EQ(block.rect.top, expected.top);
  EXPECT_EQ(block.rect.left, expected.left);
  EXPECT_EQ(block.rect.bottom, expected.bottom);
  EXPECT_EQ(block.rect.right, expected.right);
  EXPECT_GT(block.rect.right, block.rect.left);
  EXPECT_EQ(block.scroll.v, -scroll.v);
  EXPECT_EQ(block.scroll.h, -scroll.h);
}

TEST_F(EditMessagesTest, HiliteRegionCoversTheRangeAndBelongsToTheCaller) {
  select_pair range{0, 6};
  auto region = reinterpret_cast<HRGN>(SendWith(LM_GETHILITERGN, 0, &range));
  ASSERT_NE(region, nullptr);
  RECT box{};
  EXPECT_NE(GetRgnBox(region, &box), NULLREGION);
  rectangle first{};
  lmCharacterRect(doc, 0, 0, 1, &first);
  EXPECT_LE(box.left, first.left);
  EXPECT_GT(box.right, box.left);
  // The region belongs to the caller, who must delete it; DeleteObject succeeding shows it is a
  // live handle.
  EXPECT_TRUE(DeleteObject(region));
  // An insertion point has no highlight.
  Select(3, 3);
  EXPECT_EQ(Send(LM_GETHILITERGN, 0, 0), 0);
}

TEST_F(EditMessagesTest, WithoutAnInstanceEveryMessageAnswersZero) {
  // A document made with lmNew alone has no control instance.
  lm_ref bare = lmNew(Globals(), LM_COPY_DEVICE, 0, 0, 0, 0);
  documents.push_back(bare);
  select_pair pair{1, 2};
  for (UINT message :
       {UINT{LM_GETSELECTION}, UINT{LM_SETSELECTION}, UINT{LM_GETLINECOUNT}, UINT{LM_SETUNDOABLE}}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(SendDirectMessage(bare, message, 0, reinterpret_cast<LPARAM>(&pair)), 0);
    EXPECT_EQ(handle_edit_message(nullptr, message, 0, reinterpret_cast<LPARAM>(&pair)), 0);
  }
  // No message wrote into the pair.
  EXPECT_EQ(pair.begin, 1);
  EXPECT_EQ(pair.end, 2);
}

TEST_F(EditMessagesTest, DirectDocumentsTakeTheGroupToo) {
  lm_ref direct = MakeDirectDocument();
  InsertText(direct, u"direct text");
  select_pair set{2, 6};
  SendDirectMessage(direct, LM_SETSELECTION, 0, reinterpret_cast<LPARAM>(&set));
  int32_t begin = 0;
  int32_t end = 0;
  lmGetSelection(direct, &begin, &end);
  EXPECT_EQ(begin, 2);
  EXPECT_EQ(end, 6);
  // As on a control, LM_CARETRIGHT moves one past the begin of 2..6.
  SendDirectMessage(direct, LM_CARETRIGHT, 0, 0);
  lmGetSelection(direct, &begin, &end);
  EXPECT_EQ(begin, 3);
  EXPECT_EQ(end, 3);
}

TEST_F(EditMessagesTest, AFailedInsertionIsToldToTheOwnerAndTheControlCarriesOn) {
  Replace(u"kept");
  lmSetSelection(doc, 4, 4, 0, 0);
  // The block holds a count of 20000 followed by 20000 'x' characters.
  std::vector<uint8_t> block(sizeof(int32_t) + 2 * 20000);
  const int32_t count = 20000;
  std::memcpy(block.data(), &count, sizeof count);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t c = u'x';
    std::memcpy(block.data() + sizeof count + 2 * i, &c, 2);
  }
  // Fault simulation makes failures start at once and continue until ClearFailures, so the
  // insertion cannot complete.
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  const LRESULT result = SendWith(LM_INSERTTEXT, 0, block.data());
  faultsim::ClearFailures();
  EXPECT_EQ(result, 0);
  // Exactly one LMN_FAILURE notice with a non-zero value reaches the owner. The text keeps "kept",
  // and the control still answers LM_SELECTALL afterwards.
  const auto failures = notices.Of(LMN_FAILURE);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].value, 0);
  EXPECT_EQ(Text(0, 4), u"kept");
  Send(LM_SELECTALL);
  EXPECT_EQ(Selection().begin, 0);
}

}  // namespace
}  // namespace npoveq::richtext::windows
