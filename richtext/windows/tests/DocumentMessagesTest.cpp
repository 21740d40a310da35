// The document message group: page colour, the three pens and who owns
// them, columns, scale, margins, the two attribute bits, breaks and their
// undo step, the page of an offset or a point, a page's position, the
// palette and the value pair of the document information.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "SelectInt.h"
#include "support/MessageGroupFixture.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;

class DocumentMessagesTest : public MessageGroupFixture {
 protected:
  // A nonzero result from GetObjectW shows the handle is still a live pen.
  static LOGPEN Described(HPEN pen) {
    LOGPEN described{};
    EXPECT_NE(GetObjectW(pen, sizeof described, &described), 0);
    return described;
  }
  // Casting each half to uint16_t first keeps a negative low half from sign-extending into the
  // high half: Pair(4, -1) gives 0x0004FFFF.
  static LPARAM Pair(int16_t high, int16_t low) {
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                               static_cast<uint16_t>(low));
  }
  // Answers 0 when no text is found at the offset. The text block is released only when it was
  // actually taken.
  uint16_t CharAt(int32_t offset) {
    DocLock record(doc);
    memory_ref text = 0;
    int32_t count = 0;
    const uint16_t* at = lmTextFromOffset(record.get(), offset, &text, &count);
    const uint16_t c = at ? *at : 0;
    if (at) {
      UnuseMemory(text);
    }
    return c;
  }
  // Counts the rectangles in the page area: one per column, or one per container.
  int32_t Containers() {
    DocLock record(doc);
    return lmNumRectsInShape(record->page_area);
  }
};

TEST_F(DocumentMessagesTest, ThePageColourGoesThroughTheEngine) {
  Send(LM_SETPAGECOLOR, 0, 0x3366CC);
  EXPECT_EQ(Send(LM_GETPAGECOLOR), 0x3366CC);
  lm_color color{};
  lmGetPageColor(doc, &color);
  // COLORREF 0x3366CC holds red in its low byte, so red comes back as 0xCC and blue as 0x33 in the
  // high byte of each 16-bit component.
  EXPECT_EQ(color.red >> 8, 0xCC);
  EXPECT_EQ(color.blue >> 8, 0x33);
}

TEST_F(DocumentMessagesTest, AMadeColumnPenIsGreyAndWideAndRaisesThePageGap) {
  {
    DocLock record(doc);
    // The page gap starts at 1, below the pen width, so raising it to at least 4 is visible.
    record->info.page_values[0] = 1;
  }
  // Style 0 and no pen makes the default column pen, which is grey and 4 wide.
  Send(LM_SETCOLUMNPEN, 0, 0);
  HPEN pen = reinterpret_cast<HPEN>(Send(LM_GETCOLUMNPEN));
  ASSERT_NE(pen, nullptr);
  const LOGPEN described = Described(pen);
  EXPECT_EQ(described.lopnColor, 0x808080u);
  EXPECT_EQ(described.lopnWidth.x, 4);
  EXPECT_EQ(instance->column_rule_width, 4);
  EXPECT_GE(Info().page_values[0], 4);
}

TEST_F(DocumentMessagesTest, FramePensAreMadeTakenAndRemoved) {
  struct Row {
    const char* name;
    UINT set;
    UINT get;
    // A pointer to the instance's width field, so each row checks its own pen's width.
    int16_t lm_control_inst::*width;
  };
  const Row rows[] = {
      {"view frame", LM_SETVIEWFRAMEPEN, LM_GETVIEWFRAMEPEN, &lm_control_inst::view_frame_width},
      {"page frame", LM_SETPAGEFRAMEPEN, LM_GETPAGEFRAMEPEN, &lm_control_inst::page_frame_width},
      {"column rule", LM_SETCOLUMNPEN, LM_GETCOLUMNPEN, &lm_control_inst::column_rule_width},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counts live pens first, so the test can show the made pen is deleted and nothing leaks.
    const size_t pensBefore = win32::testing::LiveGdiObjects(OBJ_PEN);
    Send(row.set, PS_DASH, 0);
    HPEN made = reinterpret_cast<HPEN>(Send(row.get));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Described(made).lopnStyle, static_cast<UINT>(PS_DASH));
    // The made column pen is grey, which the earlier test shows, so only the frame pens are
    // checked for black and width 1 here.
    if (row.set != LM_SETCOLUMNPEN) {
      EXPECT_EQ(Described(made).lopnColor, 0u);
      EXPECT_EQ(instance->*row.width, 1);
    }
    // A given pen is taken with its width; the made one is deleted.
    LOGPEN wide{PS_SOLID, POINT{6, 0}, 0xFF};
    HPEN given = CreatePenIndirect(&wide);
    Send(row.set, 0, reinterpret_cast<LPARAM>(given));
    EXPECT_EQ(reinterpret_cast<HPEN>(Send(row.get)), given);
    EXPECT_EQ(instance->*row.width, 6);
    // Exactly one pen more than at the start: the given one. The made pen was deleted.
    EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pensBefore + 1);
    // Giving the same pen again keeps it.
    Send(row.set, 0, reinterpret_cast<LPARAM>(given));
    EXPECT_EQ(Described(given).lopnWidth.x, 6);
    // A negative style removes the pen and its width.
    Send(row.set, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(Send(row.get), 0);
    EXPECT_EQ(instance->*row.width, 0);
    EXPECT_EQ(win32::testing::LiveGdiObjects(OBJ_PEN), pensBefore);
  }
}

TEST_F(DocumentMessagesTest, AViewFramePenInsetsTheVisibleArea) {
  rectangle before;
  lmAreaBounds(doc, nullptr, &before);
  Send(LM_SETVIEWFRAMEPEN, 0, 0);
  rectangle framed;
  lmAreaBounds(doc, nullptr, &framed);
  // A made view frame pen is 1 wide, which moves the top and left edges of the visible area in by
  // 1.
  EXPECT_EQ(framed.top, before.top + 1);
  EXPECT_EQ(framed.left, before.left + 1);
  Send(LM_SETVIEWFRAMEPEN, static_cast<WPARAM>(-1), 0);
  rectangle after;
  lmAreaBounds(doc, nullptr, &after);
  EXPECT_EQ(after.top, before.top);
}

TEST_F(DocumentMessagesTest, ColumnsSplitThePageArea) {
  struct Row {
    LPARAM param;
    int32_t columns;
    LRESULT packed;
  };
  // A bare 3 reads back with high half 1, and so does a 0 high half. A negative count leaves one
  // rectangle and reads back as -1.
  const Row rows[] = {
      {3, 3, 0x10003},
      {Pair(8, 2), 2, 0x80002},
      {Pair(0, 1), 1, 0x10001},
      {Pair(4, -1), 1, static_cast<LRESULT>(int32_t{-1})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.param);
    Send(LM_SETCOLUMNS, 0, row.param);
    EXPECT_EQ(Send(LM_GETCOLUMNS), row.packed);
    EXPECT_EQ(Containers(), row.columns);
  }
  Send(LM_SETCOLUMNS, 0, Pair(10, 3));
  DocLock record(doc);
  rectangle first;
  rectangle second;
  // Compares the rectangles at records 1 and 2: the 10 from the high half is the space between
  // them.
  GetMemoryRecord(record->page_area, 1, &first);
  GetMemoryRecord(record->page_area, 2, &second);
  EXPECT_EQ(second.left - first.right, 10);
}

TEST_F(DocumentMessagesTest, ColumnsTakeThePageAreaBackFromContainers) {
  lm_area_record area{};
  area.bounds = rectangle{0, 0, 50, 50};
  // Adding a container sets the containers state bit, and setting columns must then clear it.
  SendWith(LM_ADDCONTAINER, 0, &area);
  ASSERT_NE(instance->state_bits & LM_CONTROL_STATE_CONTAINERS, 0);
  Send(LM_SETCOLUMNS, 0, 2);
  EXPECT_EQ(instance->state_bits & LM_CONTROL_STATE_CONTAINERS, 0);
  EXPECT_EQ(Containers(), 2);
}

TEST_F(DocumentMessagesTest, DocValuesComeBackPacked) {
  struct Row {
    int16_t first;
    int16_t second;
    LRESULT expected;
  };
  // The rows show that a negative low half makes the whole answer read as that negative value
  // (-2), while a negative high half gives 0xFFFF0005. Each half is also kept separately in
  // geometry_a and geometry_b.
  const Row rows[] = {
      {2, 3, 0x20003},
      {2, -2, -2},
      {-1, 5, static_cast<LRESULT>(int32_t{-65536 + 5})},
      {0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.first << ", " << row.second);
    Send(LM_SETDOCVALUES, 0, Pair(row.first, row.second));
    EXPECT_EQ(Send(LM_GETDOCVALUES), row.expected);
    EXPECT_EQ(Info().geometry_a, row.first);
    EXPECT_EQ(Info().geometry_b, row.second);
  }
}

TEST_F(DocumentMessagesTest, ScaleMarginsAndAttributeBitsReadBack) {
  Send(LM_SETSCALE, 0, 0x00020001);
  EXPECT_EQ(Send(LM_GETSCALE), 0x00020001);

  rectangle before;
  lmAreaBounds(doc, &before, nullptr);
  // The negative bottom margin is kept exactly as given. Only the left and top insets are checked
  // against the area.
  RECT margins{5, 6, 7, -8};
  SendWith(LM_SETMARGINS, 0, &margins);
  RECT back{};
  SendWith(LM_GETMARGINS, 0, &back);
  EXPECT_EQ(back.left, 5);
  EXPECT_EQ(back.top, 6);
  EXPECT_EQ(back.right, 7);
  EXPECT_EQ(back.bottom, -8);
  rectangle after;
  lmAreaBounds(doc, &after, nullptr);
  EXPECT_EQ(after.left, before.left + 5);
  EXPECT_EQ(after.top, before.top + 6);

  struct Row {
    UINT set;
    UINT get;
    uint32_t bit;
  };
  // Each bit is set and then cleared through its own message pair, and each step is checked both
  // by the reply and by the document attributes.
  for (const Row& row :
       {Row{LM_SETDOCFLAG40, LM_GETDOCFLAG40, 0x40}, Row{LM_SETDOCFLAG80, LM_GETDOCFLAG80, 0x80}}) {
    SCOPED_TRACE(row.bit);
    Send(row.set, 1);
    EXPECT_EQ(Send(row.get), 1);
    EXPECT_EQ(lmGetAttributes(doc) & row.bit, row.bit);
    Send(row.set, 0);
    EXPECT_EQ(Send(row.get), 0);
    EXPECT_EQ(lmGetAttributes(doc) & row.bit, 0u);
  }
}

TEST_F(DocumentMessagesTest, BreaksAreInsertedWithTheirUndoStep) {
  struct Row {
    LPARAM kind;
    uint32_t flags;
    int codeIndex;  // -1: nothing inserted
    int undoSteps;
  };
  // Kind 0 inserts ctl_chars[5] and kind 1 inserts ctl_chars[6]. Kind 2 inserts nothing and adds
  // no undo step. With LM_CONTROL_FLAG_NO_UNDO the break is still inserted, but without a step.
  const Row rows[] = {
      {0, 0, 5, 1},
      {1, 0, 6, 1},
      {2, 0, -1, 0},
      {0, LM_CONTROL_FLAG_NO_UNDO, 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << row.kind << " flags " << std::hex << row.flags);
    // Flags are set for every row, so the no-undo flag applies only to the last row.
    Send(LM_SETFLAGS, 0, row.flags);
    // The insertion point is put at 3, so an inserted break is found at offset 3.
    Select(3, 3);
    const int32_t size = lmTextSize(doc);
    const int steps = UndoSteps();
    Send(LM_INSERTBREAK, 0, row.kind);
    EXPECT_EQ(UndoSteps() - steps, row.undoSteps);
    if (row.codeIndex < 0) {
      EXPECT_EQ(lmTextSize(doc), size);
      continue;
    }
    ASSERT_EQ(lmTextSize(doc), size + 1);
    EXPECT_EQ(CharAt(3), Globals()->ctl_chars[row.codeIndex]);
  }
}

TEST_F(DocumentMessagesTest, WithoutPagesAnOffsetIsOnNoPage) {
  Send(LM_SETFLAGS, 0, 0);
  // Flags 0 leave both low attribute bits clear, so the document has no pages.
  ASSERT_EQ(Info().attributes & 0x3, 0u);
  EXPECT_EQ(Send(LM_OFFSETTOPAGE, 0, 3), 0);
}

TEST_F(DocumentMessagesTest, PagesOfOffsetsAndPoints) {
  // Pages repeat downwards; a page break sends the rest to page 2.
  Send(LM_SETFLAGS, 0, 0x20);
  ASSERT_NE(Info().attributes & 0x1, 0u);
  Select(5, 5);
  Send(LM_INSERTBREAK, 0, 0);
  // Paginates now, so the page numbers below take the break at offset 5 into account.
  lmPaginateNow(doc, lmTextSize(doc), 0);
  EXPECT_EQ(Send(LM_OFFSETTOPAGE, 0, 1), 1);
  EXPECT_EQ(Send(LM_OFFSETTOPAGE, 0, lmTextSize(doc) - 1), 2);

  {
    DocLock record(doc);
    // saved_scroll {5, 6} comes back as scroll.v 5 and scroll.h 6, so a co_ordinate lists the
    // vertical value first.
    record->saved_scroll = co_ordinate{5, 6};
  }
  lm_page_position second{};
  second.page = 2;
  SendWith(LM_GETPAGEPOSITION, 0, &second);
  EXPECT_EQ(second.scroll.v, 5);
  EXPECT_EQ(second.scroll.h, 6);
  rectangle page;
  lmAreaBounds(doc, &page, nullptr);
  // One page step is the page height plus the gap in page_values[0], so page 2's top is page.top
  // plus one step.
  const int32_t step = page.bottom - page.top + Info().page_values[0];
  EXPECT_EQ(second.bounds.top, page.top + step);
  EXPECT_EQ(second.bounds.left, page.left);
  EXPECT_EQ(second.bounds.bottom - second.bounds.top, page.bottom - page.top);

  // Points 2 pixels inside the top-left corner of page 1 and of page 2.
  co_ordinate inFirst{page.top + 2, page.left + 2};
  EXPECT_EQ(SendWith(LM_PTTOPAGE, 0, &inFirst), 1);
  co_ordinate inSecond{page.top + step + 2, page.left + 2};
  EXPECT_EQ(SendWith(LM_PTTOPAGE, 0, &inSecond), 2);
}

TEST_F(DocumentMessagesTest, APagesPositionCountsAllItsColumns) {
  Send(LM_SETCOLUMNS, 0, 3);
  ASSERT_EQ(Containers(), 3);
  ASSERT_NE(Info().attributes & 0x1, 0u);
  rectangle page;
  lmAreaBounds(doc, &page, nullptr);
  lm_page_position second{};
  second.page = 2;
  SendWith(LM_GETPAGEPOSITION, 0, &second);
  // Even with three columns, page 2 still starts one page height plus the gap below page 1.
  EXPECT_EQ(second.bounds.top, page.top + (page.bottom - page.top + Info().page_values[0]));
}

TEST_F(DocumentMessagesTest, ThePaletteIsTheDocumentsDevicePalette) {
  // Version 0x300 with one entry. The test owns the palette and takes it back from the document
  // with LM_SETPALETTE 0 before deleting it.
  LOGPALETTE palette{0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE handle = CreatePalette(&palette);
  Send(LM_SETPALETTE, 0, reinterpret_cast<LPARAM>(handle));
  EXPECT_EQ(reinterpret_cast<HPALETTE>(Send(LM_GETPALETTE)), handle);
  Send(LM_SETPALETTE, 0, 0);
  DeleteObject(handle);
}

TEST_F(DocumentMessagesTest, NumbersAtTheEdgesAreTakenSafely) {
  Send(LM_SETCOLUMNS, 0, 3);
  rectangle page;
  lmAreaBounds(doc, &page, nullptr);
  // Page numbers from INT32_MIN up to 1 all give page 1's top. Larger ones only need to be
  // answered without failing.
  for (int32_t number : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
    SCOPED_TRACE(number);
    lm_page_position position{};
    position.page = number;
    SendWith(LM_GETPAGEPOSITION, 0, &position);
    if (number <= 1) {
      EXPECT_EQ(position.bounds.top, page.top);  // taken as the first page
    }
  }
  for (int32_t edge : {INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(edge);
    {
      DocLock record(doc);
      // The scroll is half the edge value and the point is the edge itself, so both extremes are
      // tried together.
      record->saved_scroll = co_ordinate{edge / 2, edge / 2};
    }
    co_ordinate point{edge, edge};
    // Far above the first page is before it; far below, on a page.
    EXPECT_EQ(SendWith(LM_PTTOPAGE, 0, &point) >= 1, edge > 0);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
