// Layout of cells into columns and pages: insertion by top, columns, the
// column algorithm with force and remaining, splitting across columns,
// headers and footers, splitting and cloning containers, the live count.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/LayoutCell.h"
#include "support/CellTestSupport.h"

namespace npoveq::delivery {
namespace {

using testing::BoxCell;
using testing::LogArea;
using testing::Put;
using testing::SetContext;

using Log = std::shared_ptr<std::vector<testing::AreaCall>>;

class LayoutCellTest : public ::testing::Test {
 protected:
  // Records how many cells are alive before the test, so TearDown can compare. Every cell a test
  // creates must be freed by then, so cells that a container refused or removed are deleted by
  // hand.
  void SetUp() override { liveAtStart = LiveCellCount(); }
  void TearDown() override { EXPECT_EQ(LiveCellCount(), liveAtStart) << "a cell outlived its test"; }

  // One call list shared by every LogArea a test makes, so calls from several areas, and from the
  // sub-areas used while drawing, land in one place.
  Log log = std::make_shared<std::vector<testing::AreaCall>>();
  int32_t liveAtStart = 0;
};

// Collects the children's tags in child order, so the order after inserting can be compared with a
// plain vector.
std::vector<int32_t> Tags(ContainerCell& container) {
  std::vector<int32_t> tags;
  for (int32_t i = 0; i < container.CountChildren(); ++i) tags.push_back(container.ChildAt(i)->GetTag());
  return tags;
}

// Insert by top walks the children and puts a cell before the first child whose top is greater. A
// child with an equal top stays ahead, so cells with equal tops keep the order they came in.
TEST_F(LayoutCellTest, InsertByTopKeepsTopsOrderedAndEqualTopsInInsertionOrder) {
  struct Case {
    std::vector<int32_t> tops;
    std::vector<int32_t> order;  // tags (the index of insertion) after inserting
  };
  // For example, tops {30, 10, 20} give tag 1 (top 10), then tag 2 (top 20), then tag 0 (top 30).
  // In {5, 5, 0, 5} the top 0 goes first and the three tops of 5 stay as inserted: 0, 1, 3.
  const Case cases[] = {
      {{10, 10, 10}, {0, 1, 2}},
      {{30, 10, 20}, {1, 2, 0}},
      {{10, 0, 10, 0}, {1, 3, 0, 2}},
      {{5, 5, 0, 5}, {2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    ContainerCell container;
    for (std::size_t i = 0; i < c.tops.size(); ++i) {
      // Each cell's tag is its index of insertion, which is what the expected orders list.
      auto* cell = Put(container, new BoxCell(5), CellRect{0, c.tops[i], 10, 5});
      cell->SetTag(static_cast<int32_t>(i));
      EXPECT_EQ(cell->GetParent(), &container);
    }
    EXPECT_EQ(Tags(container), c.order);
  }
}

TEST_F(LayoutCellTest, InsertWithoutTopAppends) {
  ContainerCell container;
  Put(container, new BoxCell(5), CellRect{0, 50, 10, 5})->SetTag(1);
  auto* second = new BoxCell(5);
  second->SetRect(CellRect{0, 0, 10, 5});
  second->SetTag(2);
  // With false the top is ignored, so the cell whose top is 0 still goes after the one at 50.
  container.Insert(second, false);
  EXPECT_EQ(Tags(container), (std::vector<int32_t>{1, 2}));
  // Remove only unlinks the cell. It is deleted below so the live count matches at TearDown.
  container.Remove(second);
  EXPECT_EQ(container.CountChildren(), 1);
  delete second;
}

TEST_F(LayoutCellTest, EmptyContainerAnswersItselfOnlyWhenDeep) {
  ContainerCell container;
  // With deep set, an empty container answers with itself. Without it, the answer is nullptr.
  EXPECT_EQ(container.First(true), &container);
  EXPECT_EQ(container.Last(true), &container);
  EXPECT_EQ(container.First(false), nullptr);
  EXPECT_EQ(container.Last(false), nullptr);

  auto* inner = Put(container, new ContainerCell(), CellRect{0, 0, 10, 10});
  auto* leaf = Put(*inner, new BoxCell(5), CellRect{0, 0, 10, 5});
  EXPECT_EQ(container.First(true), leaf);
  EXPECT_EQ(container.First(false), inner);
  // A leaf asked without depth answers with itself.
  EXPECT_EQ(leaf->First(false), leaf);
}

// AddColumn(0) takes an equal share of the width: (300 - 2 * 24) / 3 = 84. Each new column is cut
// from the left of the page's free area, and the next one starts a gap later.
TEST_F(LayoutCellTest, AddColumnSharesTheWidthAndTakesTheGapBetween) {
  ContainerCell page;
  page.SetRect(CellRect{10, 20, 300, 400});
  page.SetFreeArea(page.GetRect());
  page.SetColumnCount(3);
  page.SetColumnGap(24);
  std::vector<CellRect> made;
  for (int i = 0; i < 3; ++i) {
    ContainerCell* column = page.AddColumn(0);
    ASSERT_NE(column, nullptr) << i;
    EXPECT_EQ(page.GetCurrentColumn(), column);
    EXPECT_EQ(column->GetFreeArea(), column->GetRect());
    made.push_back(column->GetRect());
  }
  // The columns start at x 10, then 10 + 84 + 24 = 118, then 118 + 108 = 226. After the third
  // column the free area is at 310 with width 0.
  EXPECT_EQ(made[0], (CellRect{10, 20, 84, 400}));
  EXPECT_EQ(made[1], (CellRect{118, 20, 84, 400}));
  EXPECT_EQ(made[2], (CellRect{226, 20, 84, 400}));
  EXPECT_EQ(page.GetFreeArea().x, 310);
  EXPECT_EQ(page.GetFreeArea().width, 0);
  // A fourth column finds no width, so AddColumn returns nullptr and the page is left with no
  // current column.
  EXPECT_EQ(page.AddColumn(0), nullptr);
  EXPECT_EQ(page.GetCurrentColumn(), nullptr);
}

// A column needs a free height above 0, and a free width of at least the asked width. An asked
// width of 0 takes whatever is free.
TEST_F(LayoutCellTest, AddColumnRefusesWithoutFreeHeightOrWidth) {
  struct Case {
    CellRect free;
    int32_t width;
    bool made;
  };
  // Free height 0 or -3 refuses and 1 is enough. A free width of 49 refuses a column of 50, while
  // exactly 50 is accepted.
  const Case cases[] = {
      {{0, 0, 100, 0}, 50, false}, {{0, 0, 100, -3}, 50, false}, {{0, 0, 100, 1}, 50, true},
      {{0, 0, 49, 10}, 50, false}, {{0, 0, 50, 10}, 50, true},   {{0, 0, 100, 10}, 0, true},
  };
  for (const Case& c : cases) {
    ContainerCell page;
    page.SetRect(CellRect{0, 0, 100, 10});
    page.SetFreeArea(c.free);
    // SetFreeArea is repeated after this because making the column may have used up free area.
    page.CurrentColumn();  // a current column that a refusal must clear
    page.SetFreeArea(c.free);
    ContainerCell* column = page.AddColumn(c.width);
    EXPECT_EQ(column != nullptr, c.made) << c.free.width << "x" << c.free.height << " for " << c.width;
    // The current column is always whatever AddColumn returned, so a refusal leaves nullptr.
    EXPECT_EQ(page.GetCurrentColumn(), column);
  }
}

// A column stacks cells from the top of its free area, gives each cell the column's width, and
// moves the free area down by the cell's height.
TEST_F(LayoutCellTest, ColumnStacksCellsAndRefusesOneTallerThanWhatIsLeft) {
  ContainerCell column;
  column.SetRect(CellRect{0, 0, 100, 50});
  column.SetFreeArea(column.GetRect());
  LayoutCell* first = new BoxCell(30);
  int32_t remaining = -1;
  // A cell 30 high fits the 50 that are free: nothing is left over, so remaining is 0, and 20 stay
  // free at y 30.
  ASSERT_TRUE(column.Place(first, false, &remaining, false));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(first->GetRect(), (CellRect{0, 0, 100, 30}));
  EXPECT_EQ(column.GetFreeArea(), (CellRect{0, 30, 100, 20}));

  LayoutCell* second = new BoxCell(21);
  remaining = -1;
  // 21 is more than the 20 left. The cell is refused whole, with remaining 0 and no parent, so the
  // test still owns it.
  EXPECT_FALSE(column.Place(second, false, &remaining, false));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(second->GetParent(), nullptr);
  EXPECT_EQ(column.CountChildren(), 1);

  // Zero height is never placed, not even forced into an empty column.
  LayoutCell* empty = new BoxCell(0);
  EXPECT_FALSE(column.Place(empty, false, nullptr, false));
  EXPECT_FALSE(column.Place(empty, true, nullptr, true));
  EXPECT_EQ(empty->GetParent(), nullptr);
  delete empty;

  // The same cell fits exactly what is left once it is 20 high.
  delete second;
  second = new BoxCell(20);
  // A height of exactly 20 fits and closes the column, with a free height of 0.
  EXPECT_TRUE(column.Place(second, false, nullptr, false));
  EXPECT_EQ(column.GetFreeArea().height, 0);
}

// An empty column takes a cell taller than its free height. The placed height is clipped to the
// column (here 50), or to the cell's break point when that is higher up.
TEST_F(LayoutCellTest, EmptyColumnCutsATallCellAndCloses) {
  struct Case {
    // Where the cell allows a break. 0 means it cannot break.
    int32_t breakAt;
    bool force;
    int32_t placedHeight;
    // Expected leftover. For a break at 80 it is 120 - 80 = 40, measured from the break, not 120 -
    // 50 from the clipped height.
    int32_t remaining;
  };
  // Free height 50, cell 120.
  const Case cases[] = {
      {0, false, 50, 70},   // cannot break: takes the whole column
      {40, false, 40, 80},  // breaks where it can
      {80, false, 50, 40},  // a break below the free height is cut to it
  };
  for (const Case& c : cases) {
    ContainerCell column;
    column.SetRect(CellRect{0, 100, 100, 50});
    column.SetFreeArea(column.GetRect());
    auto* box = new BoxCell(120);
    box->SetBreakAt(c.breakAt);
    LayoutCell* cell = box;
    int32_t remaining = 0;
    ASSERT_TRUE(column.Place(cell, c.force, &remaining, false));
    EXPECT_EQ(cell->GetRect().height, c.placedHeight);
    EXPECT_EQ(remaining, c.remaining);
    EXPECT_EQ(column.GetFreeArea().height, 0) << "the column is closed";
    // A closed column's free area starts at its bottom: 100 + 50 = 150.
    EXPECT_EQ(column.GetFreeArea().y, 150);
  }
}

// The column already holds 30 of its 50, and the box is 40 high with a break at 15.
TEST_F(LayoutCellTest, ForcedCellIsCutInAColumnThatHoldsCells) {
  ContainerCell column;
  column.SetRect(CellRect{0, 0, 100, 50});
  column.SetFreeArea(column.GetRect());
  LayoutCell* first = new BoxCell(30);
  column.Place(first, false, nullptr, false);
  auto* box = new BoxCell(40);
  box->SetBreakAt(15);
  LayoutCell* cell = box;
  int32_t remaining = 0;
  // Not empty and the split percentage is 100: no break is asked, and a
  // forced cell with break 0 is not placed.
  EXPECT_FALSE(column.Place(cell, true, &remaining, false));
  EXPECT_EQ(cell->GetParent(), nullptr);
  // As if empty it breaks where it can.
  EXPECT_TRUE(column.Place(cell, false, &remaining, true));
  EXPECT_EQ(cell->GetRect(), (CellRect{0, 30, 100, 15}));
  EXPECT_EQ(remaining, 25);
}

// With the context's split percent at 50, a forced cell taller than half the page is asked for a
// break, even in a column that holds cells.
TEST_F(LayoutCellTest, SplitPercentBelowHundredAsksForABreakInAFullColumn) {
  SetContext context;
  context.splitPercent = 50;
  auto log = std::make_shared<std::vector<testing::AreaCall>>();
  LogArea area(log, 0, 0, 100, 100);
  CellGroup page(&context, &area);
  ContainerCell* column = page.CurrentColumn();
  LayoutCell* first = new BoxCell(60);
  ASSERT_TRUE(page.Place(first, false, nullptr, false));
  auto* box = new BoxCell(80);
  box->SetBreakAt(30);
  LayoutCell* cell = box;
  int32_t remaining = 0;
  // 80 is above half of the page's 100, so a forced cell breaks at 30.
  ASSERT_TRUE(column->Place(cell, true, &remaining, false));
  EXPECT_EQ(cell->GetRect().height, 30);
  // Remaining is 80 - 30 = 50.
  EXPECT_EQ(remaining, 50);
}

// The context asks for two columns over a page 200 wide and 100 high. The gap between columns is a
// quarter of the layout resolution.
TEST_F(LayoutCellTest, PageMovesToTheNextColumnAndSplitsAcrossColumnsAndPages) {
  SetContext context;
  context.columns = 2;
  LogArea area(log, 0, 0, 100, 200);  // two columns of 100 less the gap
  CellGroup page(&context, &area);
  EXPECT_EQ(page.GetColumnGap(), LayoutResolution() / 4);

  LayoutCell* first = new BoxCell(80);
  int32_t remaining = 0;
  ASSERT_TRUE(page.Place(first, false, &remaining, false));
  ContainerCell* left = page.GetCurrentColumn();

  // Too tall for what is left: not placed, and the page goes on to its
  // next column.
  LayoutCell* second = new BoxCell(40);
  // 80 of the column's 100 are used, so 40 does not fit. The page refuses the cell rather than
  // opening a column by itself, and the test calls AddColumn.
  EXPECT_FALSE(page.Place(second, false, &remaining, false));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(second->GetParent(), nullptr);
  ASSERT_NE(page.AddColumn(0), nullptr);
  ASSERT_TRUE(page.Place(second, false, &remaining, false));
  ContainerCell* right = page.GetCurrentColumn();
  EXPECT_NE(left, right);
  EXPECT_EQ(second->GetParent(), right);
  const int32_t gap = LayoutResolution() / 4;
  const int32_t columnWidth = (200 - gap) / 2;
  // For example at 96 dots per inch the gap is 24 and each column is (200 - 24) / 2 = 88 wide, so
  // the right column starts at x 112.
  EXPECT_EQ(second->GetRect(), (CellRect{columnWidth + gap, 0, columnWidth, 40}));
}

// A cell taller than a column is cut into linked parts, one per column. The page's Place carries
// on into the next column by itself.
TEST_F(LayoutCellTest, TallCellContinuesInTheNextColumnAndLeavesTheRestForANewPage) {
  SetContext context;
  context.columns = 2;
  LogArea area(log, 0, 0, 100, 200);
  CellGroup page(&context, &area);
  auto* box = new BoxCell(250);
  box->SetTag(7);
  LayoutCell* cell = box;
  int32_t remaining = 0;
  ASSERT_TRUE(page.Place(cell, false, &remaining, false));
  ASSERT_EQ(page.CountChildren(), 2);
  auto* left = dynamic_cast<ContainerCell*>(page.ChildAt(0));
  auto* right = dynamic_cast<ContainerCell*>(page.ChildAt(1));
  ASSERT_EQ(left->CountChildren(), 1);
  ASSERT_EQ(right->CountChildren(), 1);
  LayoutCell* head = left->ChildAt(0);
  LayoutCell* tail = right->ChildAt(0);
  EXPECT_EQ(head, box);
  // Each part is a full column of 100, and the tail carries the head's tag 7.
  EXPECT_EQ(head->GetRect().height, 100);
  EXPECT_EQ(tail->GetRect().height, 100);
  EXPECT_EQ(tail->GetTag(), 7);
  EXPECT_EQ(head->GetNextPart(), tail);
  EXPECT_EQ(tail->GetPreviousPart(), head);
  // No third column: what is left goes on with the last part placed.
  EXPECT_EQ(remaining, 50);
  EXPECT_EQ(cell, tail);
  EXPECT_EQ(page.GetCurrentColumn(), nullptr);
}

// A page with zero height has no room, so even a forced cell is refused. Remaining is reset from 5
// to 0.
TEST_F(LayoutCellTest, PageWithoutRoomPlacesNothing) {
  LogArea area(log, 0, 0, 0, 200);
  CellGroup page(nullptr, &area);
  LayoutCell* cell = new BoxCell(10);
  int32_t remaining = 5;
  EXPECT_FALSE(page.Place(cell, true, &remaining, false));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(cell->GetParent(), nullptr);
  delete cell;
}

// The page's first node comes from the first cell placed, not from later ones.
TEST_F(LayoutCellTest, FirstNodeOfAPageIsTheFirstPlacedCellsNode) {
  LogArea area(log, 0, 0, 100, 100);
  CellGroup page(nullptr, &area);
  const NodeRef first = model::MNode::NewSection();
  const NodeRef second = model::MNode::NewSection();
  LayoutCell* a = new BoxCell(10, first);
  LayoutCell* b = new BoxCell(10, second);
  page.Place(a, false, nullptr, false);
  page.Place(b, false, nullptr, false);
  EXPECT_EQ(page.GetFirstNode().Get(), first.Get());
  EXPECT_EQ(page.GetNode(true).Get(), first.Get());
  EXPECT_FALSE(page.GetNode(false).IsSet());
}

// The LogArea arguments are top, left, height and width, so the page rect is x 7, y 5, 200 wide,
// 100 high.
TEST_F(LayoutCellTest, HeaderSpansThePageBeforeAnyColumn) {
  SetContext context;
  context.columns = 2;
  LogArea area(log, 5, 7, 100, 200);
  CellGroup page(&context, &area);
  EXPECT_EQ(page.GetRect(), (CellRect{7, 5, 200, 100}));
  LayoutCell* header = new BoxCell(30);
  int32_t height = -1;
  // A header placed before any column spans the whole page width. It reports 0 left over and
  // pushes the free area down to y 5 + 30 = 35, leaving 70.
  ASSERT_TRUE(page.PlaceHeader(header, false, &height));
  EXPECT_EQ(height, 0);
  EXPECT_EQ(header->GetRect(), (CellRect{7, 5, 200, 30}));
  EXPECT_EQ(header->GetParent(), &page);
  EXPECT_EQ(page.GetFreeArea(), (CellRect{7, 35, 200, 70}));

  // A header taller than the page is cut and tells what did not fit.
  LayoutCell* tall = new BoxCell(90);
  ASSERT_TRUE(page.PlaceHeader(tall, false, &height));
  // 90 against the 70 free: the header is clipped to 70 and 20 is reported as left over.
  EXPECT_EQ(height, 20);
  EXPECT_EQ(tall->GetRect().height, 70);

  // Once a column exists only the height is told.
  LogArea other(log, 0, 0, 100, 200);
  CellGroup second(&context, &other);
  second.CurrentColumn();
  auto* late = new BoxCell(45);
  // Once a column exists, PlaceHeader returns false and reports the header's full height of 45.
  EXPECT_FALSE(second.PlaceHeader(late, false, &height));
  EXPECT_EQ(height, 45);
  EXPECT_EQ(late->GetParent(), &second);
  EXPECT_EQ(second.CountChildren(), 1);
  delete late;
}

// The footer reserves the taller of its own height and the other cell's, here 25. That shrinks the
// free area to 100 - 25 = 75. The footer's top, 90, follows from its own height of 10.
TEST_F(LayoutCellTest, FooterSitsAtTheBottomAndReservesTheTallerHeight) {
  LogArea area(log, 0, 0, 100, 200);
  CellGroup page(nullptr, &area);
  LayoutCell* footer = new BoxCell(10);
  BoxCell other(25);
  ASSERT_TRUE(page.PlaceFooter(footer, &other));
  EXPECT_EQ(page.GetFooterHeight(), 25);
  EXPECT_EQ(footer->GetRect(), (CellRect{0, 90, 200, 25}));
  EXPECT_EQ(page.GetFreeArea(), (CellRect{0, 0, 200, 75}));
  EXPECT_EQ(footer->GetParent(), &page);

  // Without free height nothing is placed.
  LogArea flat(log, 0, 0, 0, 200);
  CellGroup full(nullptr, &flat);
  auto* refused = new BoxCell(10);
  // With no free height, nothing is placed, no footer height is kept, and the test still owns the
  // cell.
  EXPECT_FALSE(full.PlaceFooter(refused, nullptr));
  EXPECT_EQ(full.CountChildren(), 0);
  EXPECT_EQ(full.GetFooterHeight(), 0);
  EXPECT_EQ(refused->GetParent(), nullptr);
  delete refused;
}

// Reset clears the children, the current column, the first node, the page number and the footer
// height. It then takes the new context, and its rect and free area from the new area.
TEST_F(LayoutCellTest, ResetEmptiesThePageForTheNextOne) {
  SetContext context;
  LogArea area(log, 0, 0, 100, 200);
  CellGroup page(&context, &area);
  page.SetPageNumber(3);
  LayoutCell* cell = new BoxCell(10, model::MNode::NewSection());
  page.Place(cell, false, nullptr, false);
  page.PlaceFooter(new BoxCell(5), nullptr);
  LogArea next(log, 40, 10, 300, 150);
  SetContext otherContext;
  page.Reset(&otherContext, &next);
  EXPECT_EQ(page.CountChildren(), 0);
  EXPECT_EQ(page.GetCurrentColumn(), nullptr);
  EXPECT_FALSE(page.GetFirstNode().IsSet());
  EXPECT_EQ(page.GetPageNumber(), 0);
  EXPECT_EQ(page.GetFooterHeight(), 0);
  EXPECT_EQ(page.GetDisplayContext(), &otherContext);
  EXPECT_EQ(page.GetRect(), (CellRect{10, 40, 150, 300}));
  EXPECT_EQ(page.GetFreeArea(), (CellRect{10, 40, 150, 300}));
  // The page keeps a copy of the area, not the caller's object, yet it still reads the top of 40.
  ASSERT_NE(page.GetArea(), &next) << "the page keeps its own copy";
  EXPECT_EQ(page.GetArea()->GetTop(), 40);
}

// The split line is the bottom of the last child less the asked height: 190 - 40 = 150. Children
// above the line stay, a child crossing it is cut, and children below it move into the new part.
// The part spans from the line to the source's bottom: 200 - 150 = 50.
TEST_F(LayoutCellTest, ContainerSplitKeepsMovesAndCutsChildren) {
  ContainerCell source;
  source.SetRect(CellRect{0, 100, 50, 100});
  auto* above = Put(source, new BoxCell(30), CellRect{0, 100, 50, 30});
  auto* crossing = Put(source, new BoxCell(40), CellRect{0, 130, 50, 40});
  auto* below = Put(source, new BoxCell(20), CellRect{0, 170, 50, 20});
  // Split line at 190 - 40 = 150.
  LayoutCell* made = source.Split(40);
  auto* part = dynamic_cast<ContainerCell*>(made);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetRect(), (CellRect{0, 100, 50, 50}));
  EXPECT_EQ(part->GetContentHeight(), 50);
  EXPECT_EQ(part->GetColumnCount(), 1);
  EXPECT_EQ(part->GetColumnGap(), 0);
  ASSERT_EQ(source.CountChildren(), 2);
  EXPECT_EQ(source.ChildAt(0), above);
  EXPECT_EQ(source.ChildAt(1), crossing);
  // The crossing child keeps 130 to 150. Its other 20 become a linked part at the top of the new
  // container.
  EXPECT_EQ(crossing->GetRect(), (CellRect{0, 130, 50, 20}));
  ASSERT_EQ(part->CountChildren(), 2);
  LayoutCell* cut = part->ChildAt(0);
  EXPECT_EQ(cut->GetRect().y, 100);
  EXPECT_EQ(cut->HeightForWidth(50, nullptr, nullptr), 20);
  EXPECT_EQ(crossing->GetNextPart(), cut);
  EXPECT_EQ(part->ChildAt(1), below);
  // The child below moves up by the 50 between the line and the part's top, from y 170 to y 120,
  // under the 20-high cut part.
  EXPECT_EQ(below->GetRect(), (CellRect{0, 120, 50, 20}));
  EXPECT_EQ(below->GetParent(), part);
  EXPECT_EQ(cut->GetParent(), part);
  // Only the cut child's parts are linked, not the containers.
  EXPECT_EQ(made->GetPreviousPart(), nullptr) << "containers are not linked";
  delete made;
  EXPECT_EQ(crossing->GetNextPart(), nullptr) << "deleting a part unlinks it";
}

// A set content height replaces the children's bottom: 100 + 60 - 30 = 130. The second child
// starts on the line, so it moves whole, and the part is 200 - 130 = 70 high.
TEST_F(LayoutCellTest, ContainerSplitUsesTheContentHeightWhenKnown) {
  ContainerCell source;
  source.SetRect(CellRect{0, 100, 50, 100});
  source.SetContentHeight(60);
  Put(source, new BoxCell(30), CellRect{0, 100, 50, 30});
  Put(source, new BoxCell(30), CellRect{0, 130, 50, 30});
  // Split line at 100 + 60 - 30 = 130: the second child moves whole.
  std::unique_ptr<LayoutCell> made(source.Split(30));
  auto* part = dynamic_cast<ContainerCell*>(made.get());
  EXPECT_EQ(source.CountChildren(), 1);
  ASSERT_EQ(part->CountChildren(), 1);
  EXPECT_EQ(part->ChildAt(0)->GetRect().y, 100);
  EXPECT_EQ(part->GetRect().height, 70);
}

// Clone copies the page, its column and the placed cell, which is three more live cells. The
// copy's current column points at its own first child, and the copy has its own area.
TEST_F(LayoutCellTest, CloneCopiesTheTreeAndItsCurrentColumn) {
  LogArea area(log, 0, 0, 100, 100);
  CellGroup page(nullptr, &area);
  page.SetTag(4);
  LayoutCell* cell = new BoxCell(10);
  cell->SetTag(9);
  page.Place(cell, false, nullptr, false);
  const int32_t before = LiveCellCount();
  std::unique_ptr<LayoutCell> copy(page.Clone());
  EXPECT_EQ(LiveCellCount(), before + 3);
  auto* group = dynamic_cast<CellGroup*>(copy.get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetTag(), 4);
  EXPECT_EQ(group->GetParent(), nullptr);
  ASSERT_EQ(group->CountChildren(), 1);
  EXPECT_EQ(group->GetCurrentColumn(), group->ChildAt(0));
  EXPECT_NE(group->GetCurrentColumn(), page.GetCurrentColumn());
  LayoutCell* copied = group->GetCurrentColumn()->ChildAt(0);
  EXPECT_EQ(copied->GetTag(), 9);
  EXPECT_EQ(copied->GetParent(), group->GetCurrentColumn());
  EXPECT_EQ(copied->GetRect(), cell->GetRect());
  EXPECT_NE(group->GetArea(), page.GetArea());
  copy.reset();
  EXPECT_EQ(LiveCellCount(), before);
}

// Moving a container shifts every child by the same offset, here (5, 100): the leaf goes from (12,
// 15) to (17, 115). The free area is left where it was.
TEST_F(LayoutCellTest, MovingAContainerMovesItsChildrenButNotItsFreeArea) {
  ContainerCell outer;
  outer.SetRect(CellRect{0, 0, 100, 100});
  outer.SetFreeArea(CellRect{0, 40, 100, 60});
  auto* inner = Put(outer, new ContainerCell(), CellRect{10, 10, 50, 20});
  auto* leaf = Put(*inner, new BoxCell(5), CellRect{12, 15, 20, 5});
  outer.SetRect(CellRect{5, 100, 100, 100});
  EXPECT_EQ(inner->GetRect(), (CellRect{15, 110, 50, 20}));
  EXPECT_EQ(leaf->GetRect(), (CellRect{17, 115, 20, 5}));
  EXPECT_EQ(outer.GetFreeArea(), (CellRect{0, 40, 100, 60}));
}

// Drawing gives each child a sub-area at its own rect. The second child, at y 40 and 20 high
// inside a container 50 high, is clipped to 10.
TEST_F(LayoutCellTest, DrawingGivesEachChildASubAreaClippedAtTheBottom) {
  LogArea area(log, 0, 0, 100, 100);
  ContainerCell container;
  container.SetRect(CellRect{0, 0, 100, 50});
  Put(container, new BoxCell(10), CellRect{5, 10, 30, 20})->SetTag(1);
  Put(container, new BoxCell(10), CellRect{5, 40, 30, 20})->SetTag(2);
  EXPECT_TRUE(container.Draw(&area));
  const auto calls = testing::CallsNamed(*log, "DrawOutline");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].values[0], 101);
  EXPECT_EQ((std::vector<int32_t>{calls[0].top, calls[0].left, calls[0].height, calls[0].width}),
            (std::vector<int32_t>{10, 5, 20, 30}));
  EXPECT_EQ(calls[1].height, 10) << "cut at the container's bottom";
  EXPECT_TRUE(area.GetChildren().empty()) << "sub-areas go after drawing";
  ContainerCell unplaced;
  // A container with no area draws nothing and returns false.
  EXPECT_FALSE(unplaced.Draw(nullptr));
}

}  // namespace
}  // namespace npoveq::delivery
