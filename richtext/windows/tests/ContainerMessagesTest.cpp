// The container message group: page and view rectangles under the flag
// that makes the page follow the view, containers set, added, merged,
// counted, read, removed, replaced and hit, exclusions with their reference
// values, and the uniform inset.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/MessageGroupFixture.h"

namespace npoveq::richtext::windows {
namespace {

using testing::MessageGroupFixture;

// Fixture helpers that build area records, send the container and exclusion messages with a record
// passed through SendWith, and compare rectangles field by field.
class ContainerMessagesTest : public MessageGroupFixture {
 protected:
  // The arguments follow the field order of rectangle (top, left, bottom, right), not RECT's left,
  // top, right, bottom. Every other field of the record stays zero from value-initialization.
  static lm_area_record Area(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    lm_area_record area{};
    area.bounds = rectangle{top, left, bottom, right};
    return area;
  }
  // A merge of 0 adds the area whole. The test below shows what a nonzero merge does to an area
  // that crosses another.
  void Add(lm_area_record area, WPARAM merge = 0) { SendWith(LM_ADDCONTAINER, merge, &area); }
  void AddExclusion(lm_area_record area) { SendWith(LM_ADDEXCLUSION, 0, &area); }
  // The record is filled with 0x5A before it is sent, so any field the control does not write
  // comes back as that pattern and not as zero. The read-back test relies on this to see that
  // spare_1 and spare_3 really are cleared.
  lm_area_record Get(UINT message, WPARAM number) {
    lm_area_record area;
    std::fill_n(reinterpret_cast<char*>(&area), sizeof area, 0x5A);
    SendWith(message, number, &area);
    return area;
  }
  static bool Same(const rectangle& a, const rectangle& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  }
  // Packs two 16-bit numbers into one LPARAM, high word first: Pair(2, 1) gives 0x00020001.
  static LPARAM Pair(uint16_t high, uint16_t low) {
    return static_cast<LPARAM>((uint32_t{high} << 16) | low);
  }
};

// Setting the page rect and reading it back gives the same rectangle in both rows. Only under
// LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW does the view rect change with it, and in both rows the
// document's page bounds take the new left edge of 20.
TEST_F(ContainerMessagesTest, ThePageRectOrTheViewRect) {
  struct Row {
    uint32_t flags;
    bool viewChanges;
  };
  for (const Row& row : {Row{0, false}, Row{LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW, true}}) {
    SCOPED_TRACE(row.flags);
    Send(LM_SETFLAGS, 0, row.flags);
    const rectangle view = instance->view_rect;
    RECT rect{20, 10, 180, 150};
    SendWith(LM_SETPAGERECT, 0, &rect);
    RECT page{};
    SendWith(LM_GETPAGERECT, 0, &page);
    EXPECT_EQ(page.left, 20);
    EXPECT_EQ(page.top, 10);
    EXPECT_EQ(page.right, 180);
    EXPECT_EQ(page.bottom, 150);
    EXPECT_EQ(Same(instance->view_rect, view), !row.viewChanges);
    rectangle pageBounds;
    lmAreaBounds(doc, &pageBounds, nullptr);
    EXPECT_EQ(pageBounds.left, 20);
    // Back to where the next row starts.
    instance->view_rect = instance->page_rect = rectangle{0, 0, 200, 300};
    Send(LM_SETFLAGS, 0, 0);
    // The rectangles and flags are written straight into the instance, then apply_control_areas is
    // called so the document areas are made from them before the next row reads lmAreaBounds.
    apply_control_areas(instance);
  }
}

TEST_F(ContainerMessagesTest, TheViewRectSetsTheVisibleAreaAndUnderTheFlagThePageArea) {
  for (uint32_t flags : {0u, uint32_t{LM_CONTROL_FLAG_PAGE_FOLLOWS_VIEW}}) {
    SCOPED_TRACE(flags);
    instance->control_flags = flags;
    rectangle pageBefore;
    lmAreaBounds(doc, &pageBefore, nullptr);
    // The right edge is 105 plus the flags value, so each row uses a different width. A page right
    // edge left over from the other row cannot make the check pass by chance.
    RECT rect{5, 6, 105 + static_cast<LONG>(flags), 106};
    SendWith(LM_SETVIEWRECT, 0, &rect);
    RECT bounds{};
    SendWith(LM_GETVIEWBOUNDS, 0, &bounds);
    EXPECT_EQ(bounds.left, 5);
    EXPECT_EQ(bounds.right, rect.right);
    rectangle page;
    lmAreaBounds(doc, &page, nullptr);
    EXPECT_EQ(page.right == rect.right, flags != 0);
  }
}

// LM_SETCONTAINER leaves exactly one container and LM_ADDCONTAINER appends. LM_AUTOCONTAINERS
// drops them all and clears the containers state bit.
TEST_F(ContainerMessagesTest, ContainersAreCountedOnlyWhileTheyWereGiven) {
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 0);
  lm_area_record only = Area(0, 0, 50, 80);
  SendWith(LM_SETCONTAINER, 0, &only);
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 1);
  Add(Area(0, 100, 50, 180));
  Add(Area(60, 0, 90, 80));
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 3);
  Send(LM_AUTOCONTAINERS);
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 0);
  EXPECT_EQ(instance->state_bits & LM_CONTROL_STATE_CONTAINERS, 0);
  rectangle page;
  lmAreaBounds(doc, &page, nullptr);
  EXPECT_EQ(page.right, 300);  // made from the control's rectangles again
}

TEST_F(ContainerMessagesTest, AMergedContainerNeverOverlapsAnotherAnAddedOneStandsWhole) {
  const rectangle crossing{40, 40, 100, 120};
  for (WPARAM merge : {WPARAM{0}, WPARAM{1}}) {
    SCOPED_TRACE(merge);
    lm_area_record first = Area(0, 0, 50, 80);
    SendWith(LM_SETCONTAINER, 0, &first);
    lm_area_record area{};
    area.bounds = crossing;
    SendWith(LM_ADDCONTAINER, merge, &area);
    // At least two are asserted because merging may leave the crossing area in more than one
    // piece.
    const auto count = static_cast<WPARAM>(Send(LM_NUMCONTAINERS));
    ASSERT_GE(count, 2u);
    bool overlap = false;
    bool whole = false;
    // Containers are numbered from 1 and each pair is tested once (j > i). Number 0 is the bounds
    // record.
    for (WPARAM i = 1; i <= count; ++i) {
      const rectangle a = Get(LM_GETCONTAINER, i).bounds;
      whole = whole || Same(a, crossing);
      for (WPARAM j = i + 1; j <= count; ++j) {
        rectangle common;
        const rectangle b = Get(LM_GETCONTAINER, j).bounds;
        overlap = overlap || lmSectRect(&a, &b, &common) != 0;
      }
    }
    EXPECT_EQ(overlap, merge == 0);
    EXPECT_EQ(whole, merge == 0);
    EXPECT_TRUE(Same(Get(LM_GETCONTAINER, 0).bounds, rectangle{0, 0, 100, 120}));
  }
}

// The scroll is handed back negated: a saved_scroll of v 7, h 3 reads as v -7, h -3 for record 0
// and for each container.
TEST_F(ContainerMessagesTest, ReadingAContainerGivesItsRectangleAndTheScroll) {
  lm_area_record first = Area(0, 0, 50, 80);
  SendWith(LM_SETCONTAINER, 0, &first);
  Add(Area(60, 100, 90, 180));
  {
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    record->saved_scroll = co_ordinate{7, 3};
    UnuseMemory(doc);
  }
  struct Row {
    WPARAM number;
    rectangle bounds;
    co_ordinate scroll;
  };
  // Numbers past the two containers, up to 0xFFFF, come back with bounds and scroll zeroed rather
  // than left with the 0x5A fill.
  const Row rows[] = {
      {0, {0, 0, 90, 180}, {-7, -3}},  // the bounds
      {1, {0, 0, 50, 80}, {-7, -3}},  {2, {60, 100, 90, 180}, {-7, -3}},
      {3, {0, 0, 0, 0}, {0, 0}},  // beyond the list: zeroed
      {0xFFFF, {0, 0, 0, 0}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const lm_area_record area = Get(LM_GETCONTAINER, row.number);
    EXPECT_TRUE(Same(area.bounds, row.bounds));
    EXPECT_EQ(area.scroll.v, row.scroll.v);
    EXPECT_EQ(area.scroll.h, row.scroll.h);
    EXPECT_EQ(area.spare_1, 0);
    EXPECT_EQ(area.spare_3, 0);
  }
}

TEST_F(ContainerMessagesTest, RemovingNeverTakesTheLastContainerOrTheBounds) {
  lm_area_record only = Area(0, 0, 50, 80);
  SendWith(LM_SETCONTAINER, 0, &only);
  // Removing the only container is refused and the count stays 1.
  Send(LM_REMOVECONTAINER, 1);
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 1);
  Add(Area(60, 100, 90, 180));
  Send(LM_REMOVECONTAINER, 0);  // record 0 is the bounds
  // Number 5 is past the two containers and changes nothing.
  Send(LM_REMOVECONTAINER, 5);
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 2);
  Send(LM_REMOVECONTAINER, 1);
  EXPECT_EQ(Send(LM_NUMCONTAINERS), 1);
  // The bounds follow what is left.
  EXPECT_TRUE(Same(Get(LM_GETCONTAINER, 0).bounds, rectangle{60, 100, 90, 180}));
}

// Container 1 moves to rows 100..150. Point (10, 120) lies in it, and (120, 70) lies in container
// 2 (rows 60..90, columns 100..180). Point (10, 10), where container 1 used to be, now hits
// nothing and gives 0.
TEST_F(ContainerMessagesTest, ReplacingAndHittingContainers) {
  lm_area_record first = Area(0, 0, 50, 80);
  SendWith(LM_SETCONTAINER, 0, &first);
  Add(Area(60, 100, 90, 180));
  lm_area_record moved = Area(100, 0, 150, 80);
  SendWith(LM_REPLACECONTAINER, 1, &moved);
  EXPECT_TRUE(Same(Get(LM_GETCONTAINER, 1).bounds, moved.bounds));
  struct Row {
    int x;
    int y;
    LRESULT container;
  };
  for (const Row& row : {Row{10, 120, 1}, Row{120, 70, 2}, Row{10, 10, 0}}) {
    SCOPED_TRACE(::testing::Message() << row.x << "," << row.y);
    EXPECT_EQ(Send(LM_PTINCONTAINER, 0, PointParam(row.x, row.y)), row.container);
  }
}

TEST_F(ContainerMessagesTest, ExclusionsKeepTheirReferenceValuesThroughSwapsAndRemovals) {
  EXPECT_EQ(Send(LM_NUMEXCLUSIONS), 0);
  AddExclusion(Area(10, 10, 30, 60));
  AddExclusion(Area(40, 10, 70, 60));
  ASSERT_EQ(Send(LM_NUMEXCLUSIONS), 2);
  Send(LM_SETEXCLUSIONREFCON, 1, 111);
  Send(LM_SETEXCLUSIONREFCON, 2, 222);
  // Point x 20, y 50 lies only in the second exclusion (rows 40..70, columns 10..60). After the
  // swap that same area is number 1.
  EXPECT_EQ(Send(LM_PTINEXCLUSION, 0, PointParam(20, 50)), 2);

  // Each reference value travels with its exclusion in the swap: 222 moves to number 1 and 111 to
  // number 2.
  Send(LM_SWAPEXCLUSIONS, 0, Pair(2, 1));
  EXPECT_TRUE(Same(Get(LM_GETEXCLUSION, 1).bounds, rectangle{40, 10, 70, 60}));
  EXPECT_TRUE(Same(Get(LM_GETEXCLUSION, 2).bounds, rectangle{10, 10, 30, 60}));
  EXPECT_EQ(Send(LM_GETEXCLUSIONREFCON, 1), 222);
  EXPECT_EQ(Send(LM_GETEXCLUSIONREFCON, 2), 111);
  EXPECT_EQ(Send(LM_PTINEXCLUSION, 0, PointParam(20, 50)), 1);
  EXPECT_TRUE(Same(Get(LM_GETEXCLUSION, 3).bounds, rectangle{0, 0, 0, 0}));

  lm_area_record replaced = Area(100, 100, 120, 140);
  // Replacing an exclusion's bounds keeps its reference value 111.
  SendWith(LM_REPLACEEXCLUSION, 2, &replaced);
  EXPECT_TRUE(Same(Get(LM_GETEXCLUSION, 2).bounds, replaced.bounds));
  EXPECT_EQ(Send(LM_GETEXCLUSIONREFCON, 2), 111);

  // Removing number 1 moves the old number 2 down, reference value included.
  Send(LM_REMOVEEXCLUSION, 1);
  ASSERT_EQ(Send(LM_NUMEXCLUSIONS), 1);
  EXPECT_EQ(Send(LM_GETEXCLUSIONREFCON, 1), 111);

  AddExclusion(Area(10, 10, 30, 60));
  Send(LM_SETEXCLUSIONREFCON, 2, 333);
  Send(LM_CLEAREXCLUSIONS);
  EXPECT_EQ(Send(LM_NUMEXCLUSIONS), 0);
  // A new exclusion starts without the old values.
  AddExclusion(Area(10, 10, 30, 60));
  // After the clear, the first new exclusion reads 0, though the slots held 111 and 333 before.
  EXPECT_EQ(Send(LM_GETEXCLUSIONREFCON, 1), 0);
  {
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    // After the clear and one add, the document's long_list holds no more than one entry.
    EXPECT_LE(GetMemorySize(record->long_list), 1);
    UnuseMemory(doc);
  }
}

TEST_F(ContainerMessagesTest, TheInsetSetsFourValuesAndItsFlag) {
  // The inset is stored as given, even negative, in page_values 6 to 9. LM_DOCINFO_PAGE_INDENTS is
  // set for any nonzero inset and cleared for 0.
  for (int32_t inset : {6, 0, -2}) {
    SCOPED_TRACE(inset);
    Send(LM_SETINSET, 0, inset);
    const doc_info info = Info();
    for (int slot = 6; slot <= 9; ++slot) {
      EXPECT_EQ(info.page_values[slot], inset) << slot;
    }
    EXPECT_EQ((info.attributes & LM_DOCINFO_PAGE_INDENTS) != 0, inset != 0);
  }
}

TEST_F(ContainerMessagesTest, ChangeNoticesComeWhereTheyBelong) {
  lm_area_record area = Area(0, 0, 50, 80);
  lm_area_record other = Area(60, 0, 90, 80);
  RECT rect{0, 0, 300, 200};
  struct Row {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    size_t notices;
  };
  // The rows run in order on one control, so later rows depend on earlier ones. "replace container
  // 2" and "remove container 2" need the set and add before them, and the exclusion rows act on
  // the one added just above.
  const Row rows[] = {
      {"page rect", LM_SETPAGERECT, 0, reinterpret_cast<LPARAM>(&rect), 0},
      {"view rect", LM_SETVIEWRECT, 0, reinterpret_cast<LPARAM>(&rect), 0},
      {"set container", LM_SETCONTAINER, 0, reinterpret_cast<LPARAM>(&area), 1},
      {"add container", LM_ADDCONTAINER, 0, reinterpret_cast<LPARAM>(&other), 1},
      {"replace container", LM_REPLACECONTAINER, 2, reinterpret_cast<LPARAM>(&other), 1},
      {"remove container", LM_REMOVECONTAINER, 2, 0, 1},
      {"auto containers", LM_AUTOCONTAINERS, 0, 0, 1},
      {"add exclusion", LM_ADDEXCLUSION, 0, reinterpret_cast<LPARAM>(&area), 1},
      {"replace exclusion", LM_REPLACEEXCLUSION, 1, reinterpret_cast<LPARAM>(&other), 1},
      {"swap", LM_SWAPEXCLUSIONS, 0, Pair(1, 1), 0},
      {"refcon", LM_SETEXCLUSIONREFCON, 1, 4, 0},
      {"remove exclusion", LM_REMOVEEXCLUSION, 1, 0, 1},
      {"clear exclusions", LM_CLEAREXCLUSIONS, 0, 0, 1},
      {"inset", LM_SETINSET, 0, 3, 0},
      {"nothing", 0x3417, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counting the difference keeps notices from setup and earlier rows out of each row's count.
    const size_t before = ChangeNotices();
    Send(row.message, row.wParam, row.lParam);
    EXPECT_EQ(ChangeNotices() - before, row.notices);
  }
}

}  // namespace
}  // namespace npoveq::richtext::windows
