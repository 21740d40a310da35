// The paragraph message group: indents with their selector and sign, the
// other format fields, tab stops and the tie to the next paragraph, with
// the undo steps and change notices each leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/MessageGroupFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;
using testing::Trail;

class ParagraphMessagesTest : public MessageGroupFixture {
 protected:
  // Puts the indent value's 16 bits in the high word and the selector in the low word, so a
  // negative value arrives as its two's-complement bits: selector 2 with value -10 gives (0xFFF6
  // << 16) | 2.
  static LPARAM IndentParam(uint16_t selector, int16_t value) {
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16) | selector);
  }
};

TEST_F(ParagraphMessagesTest, TheSelectorPicksTheIndentAndItsSign) {
  struct Row {
    uint16_t selector;
    int16_t value;
    int32_t left;  // before and after (the engine keeps a first line right of the page edge)
    int32_t right;
    int32_t first;
  };
  // The expected values show the selector rule: 2 sets the first-line indent and keeps the sign, 1
  // sets the right indent, and any other selector (0, 5, 0xFFFF) sets the left indent. Left and
  // right read the 16 bits as unsigned, so -10 becomes 65526.
  const Row rows[] = {
      {2, -10, 20, 0, -10}, {0, -10, 65526, 0, 0}, {1, -10, 20, 65526, 0},
      {5, 30, 30, 0, 0},    {0xFFFF, 7, 7, 0, 0},  {2, 12, 20, 0, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "selector " << row.selector << " value " << row.value);
    par_info start{};
    par_info mask{};
    start.indents.left_indent = 20;
    // A mask of -1 on all three indents makes the reset write every one of them, so each row
    // starts from left 20, right 0, first 0 whatever the row before left behind.
    mask.indents = par_indents{-1, -1, -1};
    lmSetParInfo(doc, nullptr, &start, &mask, 0);
    Send(LM_SETINDENT, 0, IndentParam(row.selector, row.value));
    const par_indents indents = Par().indents;
    EXPECT_EQ(indents.left_indent, row.left);
    EXPECT_EQ(indents.right_indent, row.right);
    EXPECT_EQ(indents.first_indent, row.first);
    // Picks the field that LM_GETINDENT should return for the same selector: right for 1,
    // first-line for 2, left for every other selector, the same split the setter uses.
    const int32_t selected = row.selector == 1 ? row.right : row.selector == 2 ? row.first : row.left;
    EXPECT_EQ(Send(LM_GETINDENT, 0, row.selector), selected);
  }
}

TEST_F(ParagraphMessagesTest, FormatFieldsReadBack) {
  struct Row {
    const char* name;
    UINT set;
    UINT get;
    LPARAM value;
  };
  const Row rows[] = {
      {"justification", LM_SETJUSTIFY, LM_GETJUSTIFY, 2},
      {"negative justification", LM_SETJUSTIFY, LM_GETJUSTIFY, -1},
      {"spacing", LM_SETSPACING, LM_GETSPACING, 0x18000},
      {"space before", LM_SETSPACEBEFORE, LM_GETSPACEBEFORE, 14},
      {"space after", LM_SETSPACEAFTER, LM_GETSPACEAFTER, 9},
  };
  // Each setter is followed at once by its getter, so a value is checked before the next row's
  // message can overwrite it, and -1 for justification must come back signed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Send(row.set, 0, row.value);
    EXPECT_EQ(Send(row.get), row.value);
  }
  // After all rows, the paragraph record must hold the last spacing, space-before and space-after
  // values unchanged in these three auxiliary fields.
  const par_info par = Par();
  EXPECT_EQ(par.aux_par_long_2, 0x18000);
  EXPECT_EQ(par.aux_par_long_6, 14);
  EXPECT_EQ(par.aux_par_long_7, 9);
}

TEST_F(ParagraphMessagesTest, UndoStepsAndChangeNoticesComeWhereTheyBelong) {
  // The stop is passed to LM_SETTAB by its address in lParam, so it must outlive the ExpectTrails
  // call.
  tab_stop stop{1, 50, 0, 0};
  // The last two numbers of each row are the undo-step and change-notice counts that ExpectTrails
  // checks for that message. The "nothing" row sends a message outside this group and expects
  // neither.
  const Trail trails[] = {
      {"indent", LM_SETINDENT, 0, IndentParam(0, 5), 1, 0},
      {"justify", LM_SETJUSTIFY, 0, 1, 1, 1},
      {"spacing", LM_SETSPACING, 0, 0x10000, 1, 0},
      {"space before", LM_SETSPACEBEFORE, 0, 3, 0, 0},
      {"space after", LM_SETSPACEAFTER, 0, 3, 0, 0},
      {"tab", LM_SETTAB, 0, reinterpret_cast<LPARAM>(&stop), 1, 1},
      {"keep with next", LM_SETKEEPWITHNEXT, 0, 1, 0, 0},
      {"nothing", 0x2810, 0, 1, 0, 0},
  };
  ExpectTrails(trails);
}

TEST_F(ParagraphMessagesTest, WithoutTabsTheBufferIsLeftAlone) {
  tab_stop buffer[2];
  // Every byte is filled with 0x5A so that any write by the getters would show up as a change in
  // the patterns checked below.
  std::fill_n(reinterpret_cast<char*>(buffer), sizeof buffer, 0x5A);
  EXPECT_EQ(Send(LM_GETTABCOUNT), 0);
  EXPECT_EQ(SendWith(LM_GETTABS, 0, buffer), 0);
  int32_t shares[2] = {0x5A5A5A5A, 0x5A5A5A5A};
  EXPECT_EQ(SendWith(LM_GETTABCOUNTS, 0, shares), 0);
  EXPECT_EQ(buffer[0].position, 0x5A5A5A5A);
  EXPECT_EQ(shares[0], 0x5A5A5A5A);
}

TEST_F(ParagraphMessagesTest, TabsAreCopiedOutWithTheirShares) {
  tab_stop first{1, 40, 0, 0};
  tab_stop second{3, 90, '.', 0};
  SendWith(LM_SETTAB, 0, &first);
  SendWith(LM_SETTAB, 0, &second);
  ASSERT_EQ(Send(LM_GETTABCOUNT), 2);
  tab_stop stops[3] = {};
  // 777 sits past the two stops that exist, so its survival proves LM_GETTABS writes only as many
  // entries as it returns.
  stops[2].position = 777;
  EXPECT_EQ(SendWith(LM_GETTABS, 0, stops), 2);
  EXPECT_EQ(stops[0].position, 40);
  EXPECT_EQ(stops[1].position, 90);
  EXPECT_EQ(stops[1].leader, '.');
  EXPECT_EQ(stops[2].position, 777);
  // As with 777 above, 5 in the third slot checks that LM_GETTABCOUNTS stops after the returned
  // count of 2.
  int32_t shares[3] = {0, 0, 5};
  EXPECT_EQ(SendWith(LM_GETTABCOUNTS, 0, shares), 2);
  EXPECT_NE(shares[0], 0);
  EXPECT_NE(shares[1], 0);
  EXPECT_EQ(shares[2], 5);
  // A stop of type 0 takes the stop away.
  tab_stop remove{0, 40, 0, 0};
  SendWith(LM_SETTAB, 0, &remove);
  EXPECT_EQ(Send(LM_GETTABCOUNT), 1);
}

TEST_F(ParagraphMessagesTest, TabCountsSayHowManySelectedParagraphsCarryEachStop) {
  // Three paragraphs: the first two with stops at 40 and at 90 with a
  // leader, the third with 40, 90 without the leader and 130.
  Replace(u"one\rtwo\rthree");
  // "one\rtwo\r" is 8 characters, so 0 to 8 covers the first two paragraphs and 8 to the end
  // covers the third.
  const select_pair firstTwo{0, 8};
  const select_pair third{8, lmTextSize(doc)};
  const tab_stop at40{1, 40, 0, 0};
  const tab_stop dotted90{1, 90, '.', 0};
  const tab_stop plain90{1, 90, 0, 0};
  const tab_stop at130{1, 130, 0, 0};
  for (const tab_stop* stop : {&at40, &dotted90}) {
    lmSetTab(doc, &firstTwo, stop, 0);
  }
  for (const tab_stop* stop : {&at40, &plain90, &at130}) {
    lmSetTab(doc, &third, stop, 0);
  }
  struct Case {
    const char* name;
    select_pair selection;
    std::vector<int32_t> positions;
    std::vector<int32_t> counts;
  };
  // A stop is counted only where it is carried the same way, leader included. With all three
  // selected, 90 counts 2 for the two dotted stops, not the plain one. From offset 5, which is
  // inside "two", it counts 1 and 40 counts 2.
  const Case cases[] = {
      {"all three", {0, lmTextSize(doc)}, {40, 90, 130}, {3, 2, 1}},
      {"the second and third", {5, lmTextSize(doc)}, {40, 90, 130}, {2, 1, 1}},
      {"the first", {0, 2}, {40, 90}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selection.begin, c.selection.end);
    const auto n = static_cast<size_t>(Send(LM_GETTABCOUNT));
    ASSERT_EQ(n, c.positions.size());
    std::vector<tab_stop> stops(n);
    // One extra slot beyond n holds 0x5A so that a write past the returned count is caught at the
    // back() check.
    std::vector<int32_t> counts(n + 1, 0x5A);
    EXPECT_EQ(SendWith(LM_GETTABS, 0, stops.data()), static_cast<LRESULT>(n));
    EXPECT_EQ(SendWith(LM_GETTABCOUNTS, 0, counts.data()), static_cast<LRESULT>(n));
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(stops[i].position, c.positions[i]);
    }
    EXPECT_EQ(counts.back(), 0x5A);
    counts.pop_back();
    EXPECT_EQ(counts, c.counts);
  }
  // The masks of the engine's own list are unchanged: -1 only for a stop
  // that every paragraph with stops carries alike.
  SelectAll();
  memory_ref tabs = lmAllocateNewRef(Memory(), sizeof(tab_stop), 0, 0, 0);
  memory_ref masks = lmAllocateNewRef(Memory(), sizeof(int32_t), 0, 0, 0);
  lmGetTabList(doc, nullptr, tabs, masks, nullptr);
  // The refs were made with element sizes, so the size is a count of entries: one mask per stop at
  // 40, 90 and 130.
  ASSERT_EQ(GetMemorySize(masks), 3);
  std::vector<int32_t> got(3);
  {
    // The lock lives only in this block so the memory is unlocked again before it is disposed
    // below.
    MemoryLock lock(masks);
    std::copy_n(lock.As<int32_t>(), 3, got.begin());
  }
  EXPECT_EQ(got, (std::vector<int32_t>{-1, 0, 0}));
  DisposeMemory(tabs);
  DisposeMemory(masks);
}

TEST_F(ParagraphMessagesTest, KeepWithNextTouchesOnlyItsFlag) {
  par_info values{};
  par_info mask{};
  // Bit 0x4 is set first with a full mask, so the checks below can see that keep-with-next flips
  // only bit 0x1 (0x4 to 0x5 and back) and leaves the other bit alone.
  values.class_word = 0x4;
  mask.class_word = 0xFFFF;
  lmSetParInfo(doc, nullptr, &values, &mask, 0);
  EXPECT_EQ(Send(LM_GETKEEPWITHNEXT), 0);
  Send(LM_SETKEEPWITHNEXT, 0, 1);
  EXPECT_EQ(Send(LM_GETKEEPWITHNEXT), 1);
  EXPECT_EQ(Par().class_word, 0x5);
  Send(LM_SETKEEPWITHNEXT, 0, 0);
  EXPECT_EQ(Send(LM_GETKEEPWITHNEXT), 0);
  EXPECT_EQ(Par().class_word, 0x4);
}

}  // namespace
}  // namespace npoveq::richtext::windows
