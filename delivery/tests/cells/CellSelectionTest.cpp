// Hit-testing, walks, node queries, selection with its frame, clicks and
// keys over trees of cells.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/LayoutCell.h"
#include "delivery/NodeCollector.h"
#include "model/MRunTimeNodes.h"
#include "support/CellTestSupport.h"

namespace npoveq::delivery {
namespace {

using testing::BoxCell;
using testing::CallsNamed;
using testing::LogArea;
using testing::Put;
using testing::SetContext;

/// A page whose current cell a test sets, as the page view keeps it.
class RootCell : public ContainerCell {
 public:
  // Each override answers a query that cells forward up through their parents, so descendants
  // reach these fields. The fixed page number 7 lets a check see that the answer came from this
  // page.
  LayoutCell* GetCurrentCell() override { return current; }
  void SetCurrentCell(LayoutCell* cell) override { current = cell; }
  DrawingArea* GetArea() override { return area; }
  DisplayContext* GetDisplayContext() override { return context; }
  int32_t GetRootMark() override { return mark; }
  void SetRootMark(int32_t value) override { mark = value; }
  // Returning itself means every cell below this page that asks for the page view gets this
  // object.
  LayoutCell* GetPageView() override { return this; }
  int32_t GetPageNumber() override { return 7; }

  // The fields are public so tests can set the current cell and read the mark directly, without
  // going through the overrides.
  LayoutCell* current = nullptr;
  int32_t mark = 0;
  DrawingArea* area = nullptr;
  DisplayContext* context = nullptr;
};

/// A cell with a leaf's flags and a container's children, as a question's
/// answer cell is: one LayoutCell under both.
class AnswerLikeCell : public LeafCell, public ContainerCell {
 public:
  // Both bases share one LayoutCell, so each override names the base that supplies it. Walking,
  // hit-testing, the free area and placing follow the container's children, while selecting and
  // node removal act like a leaf.
  LayoutCell* Previous(bool deep, LayoutCell* from) override { return ContainerCell::Previous(deep, from); }
  LayoutCell* Next(bool deep, LayoutCell* from) override { return ContainerCell::Next(deep, from); }
  LayoutCell* First(bool deep) override { return ContainerCell::First(deep); }
  LayoutCell* Last(bool deep) override { return ContainerCell::Last(deep); }
  LayoutCell* HitTest(CellPoint point) override { return ContainerCell::HitTest(point); }
  CellRect GetFreeArea() override { return ContainerCell::GetFreeArea(); }
  void Deselect(bool redraw) override { LeafCell::Deselect(redraw); }
  void Select(bool redraw) override { LeafCell::Select(redraw); }
  void RedrawSelection() override { LeafCell::RedrawSelection(); }
  // Counts as one node cell whatever its children hold, which is why the page counts 1 after one
  // of these is placed.
  int32_t CountNodeCells() override { return 1; }
  int32_t CountSelected() override { return LeafCell::CountSelected(); }
  bool RemoveNodeCells(const NodeRef& node) override { return LeafCell::RemoveNodeCells(node); }
  bool Place(LayoutCell*& cell, bool force, int32_t* remaining, bool asIfEmpty) override {
    return ContainerCell::Place(cell, force, remaining, asIfEmpty);
  }
};

// Each test gets a fresh page, 200 wide and 400 high, drawing into a logging area and a settable
// context.
class CellSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.SetRect(CellRect{0, 0, 200, 400});
    root.area = &area;
    root.context = &context;
  }

  // The area shares this log, so tests clear it before an action and then read back only that
  // action's DrawSelectionFrame calls.
  std::shared_ptr<std::vector<testing::AreaCall>> log = std::make_shared<std::vector<testing::AreaCall>>();
  LogArea area{log, 0, 0, 400, 200};
  SetContext context;
  RootCell root;
};

// Edges are inclusive. A cell at x 10, width 30, y 20, height 40 hits x 10 through 40 and y 20
// through 60, and each case one past an edge misses.
TEST_F(CellSelectionTest, PointsOnTheRightAndBottomEdgesHit) {
  auto* cell = Put(root, new BoxCell(10), CellRect{10, 20, 30, 40});
  struct Case {
    CellPoint point;
    bool hits;
  };
  const Case cases[] = {
      {{10, 20}, true},  {{40, 60}, true},  {{40, 20}, true}, {{10, 60}, true},
      {{41, 30}, false}, {{20, 61}, false}, {{9, 30}, false}, {{20, 19}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root.HitTest(c.point) == cell, c.hits) << c.point.x << "," << c.point.y;
  }
  // A container answers nothing outside its own rectangle, even where a
  // child lies; a page does not test its own.
  auto* outside = Put(root, new BoxCell(10), CellRect{150, 390, 100, 100});
  // The point at x 240 lies inside the child's span 150 to 250 but past the page's width of 200,
  // so nothing is found. At x 160 both rectangles contain it.
  EXPECT_EQ(root.HitTest(CellPoint{240, 395}), nullptr);
  EXPECT_EQ(root.HitTest(CellPoint{160, 395}), outside);
  // A group built with no context acts as the page and skips its own rectangle. Only the column's
  // 10 by 10 rectangle keeps the point at 505 from reaching the far cell.
  CellGroup page(nullptr, &area);
  auto* column = Put(page, new ContainerCell(), CellRect{0, 0, 10, 10});
  auto* far = Put(*column, new BoxCell(5), CellRect{500, 500, 10, 10});
  EXPECT_EQ(page.HitTest(CellPoint{505, 505}), nullptr) << "the column tests its rectangle";
  // Once removed, the column is no longer the page's, and it is deleted at the end. A clone placed
  // straight on the page is then hit.
  page.Remove(column);
  Put(page, far->Clone(), CellRect{500, 500, 10, 10});
  EXPECT_NE(page.HitTest(CellPoint{505, 505}), nullptr);
  delete column;
}

TEST_F(CellSelectionTest, WalkStopsAtTheFirstContainerAfterALeaf) {
  auto* a = Put(root, new BoxCell(10), CellRect{0, 0, 10, 10});
  auto* group = Put(root, new ContainerCell(), CellRect{0, 10, 10, 20});
  Put(*group, new BoxCell(10), CellRect{0, 10, 10, 10});
  Put(root, new BoxCell(10), CellRect{0, 30, 10, 10});
  std::vector<LayoutCell*> walk;
  // The deep walk goes from a to group and then ends. It never enters the group or reaches the
  // third box.
  for (LayoutCell* c = root.First(true); c; c = c->Next(true, nullptr)) walk.push_back(c);
  EXPECT_EQ(walk, (std::vector<LayoutCell*>{a, group}));
  // Backwards the same: from the last leaf to the container.
  std::vector<LayoutCell*> back;
  // Walking backwards from the last cell also yields two cells, the second being the group.
  for (LayoutCell* c = root.Last(true); c; c = c->Previous(true, nullptr)) back.push_back(c);
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1], group);
  // A cell that is not a child gets no answer.
  BoxCell stranger(5);
  // Asked to step from a cell that is not its child, the container returns nullptr both ways.
  EXPECT_EQ(root.Next(true, &stranger), nullptr);
  EXPECT_EQ(root.Previous(true, &stranger), nullptr);
}

TEST_F(CellSelectionTest, NodeQueriesFindTheCellThatShowsTheNode) {
  const NodeRef first = model::MNode::NewSection();
  const NodeRef second = model::MNode::NewQuestionNode();
  auto* a = Put(root, new BoxCell(10, first), CellRect{0, 0, 100, 10});
  auto* b = Put(root, new BoxCell(10, second), CellRect{0, 10, 100, 10});
  // The text set here is what GetNodeText returns for this node. A box without set text answers
  // "0", as the check on a shows.
  b->SetText("42");
  CellRect rect;
  ASSERT_TRUE(root.GetNodeRect(second, rect));
  EXPECT_EQ(rect, b->GetRect());
  EXPECT_EQ(root.FindNodeCell(first), a);
  EXPECT_FALSE(root.GetNodeRect(NodeRef(model::MNode::NewSection()), rect));
  EXPECT_TRUE(root.GetNodeText(second).Equals(shell::UnicodeString("42")));
  EXPECT_TRUE(root.GetNodeText(NodeRef()).IsEmpty());
  EXPECT_TRUE(a->GetNodeText(first).Equals(shell::UnicodeString("0")));
  // As the paired checks show, true finds the node's cell through the children and false does not.
  // Likewise, GetNode with true yields the first cell's node.
  EXPECT_TRUE(root.ShowsNode(second, true));
  EXPECT_FALSE(root.ShowsNode(second, false));
  EXPECT_EQ(root.GetNode(true).Get(), first.Get());
  EXPECT_FALSE(root.GetNode(false).IsSet());

  // Removing the cells of a node deletes them; containers answer false.
  const int32_t live = LiveCellCount();
  EXPECT_FALSE(root.RemoveNodeCells(first));
  EXPECT_EQ(LiveCellCount(), live - 1);
  EXPECT_EQ(root.CountChildren(), 1);
  EXPECT_EQ(root.ChildAt(0), b);
}

TEST_F(CellSelectionTest, RemovingTheCurrentColumnClearsIt) {
  const NodeRef node = model::MNode::NewSection();
  ContainerCell page;
  page.SetRect(CellRect{0, 0, 100, 100});
  page.SetFreeArea(page.GetRect());
  // CurrentColumn gives a column inside the page's free area, and the cell goes in through that
  // column's own Place.
  ContainerCell* column = page.CurrentColumn();
  LayoutCell* cell = new BoxCell(10, node);
  column->Place(cell, false, nullptr, false);
  // The column holds the node's only cell; the column itself is kept.
  page.RemoveNodeCells(node);
  EXPECT_EQ(column->CountChildren(), 0);
  // After its only cell is removed, the column stays as the page's current column.
  EXPECT_EQ(page.GetCurrentColumn(), column);
}

// A worked case: the point (50,15) hits the unnoded box at y 10, and looking back finds the
// section at y 0. With kAnswerClass nothing earlier matches, so the search goes forward to the
// answer at y 20.
TEST_F(CellSelectionTest, NodeNearLooksBackFromTheCellAtThePointThenForward) {
  const NodeRef section = model::MNode::NewSection();
  const NodeRef answer(model::MAnswerNode::New().Get());
  Put(root, new BoxCell(10, section), CellRect{0, 0, 100, 10});
  Put(root, new BoxCell(10), CellRect{0, 10, 100, 10});
  Put(root, new BoxCell(10, answer), CellRect{0, 20, 100, 10});
  Put(root, new BoxCell(10), CellRect{0, 30, 100, 10});
  struct Case {
    CellPoint point;
    int32_t classId;
    const model::MNode* expected;
  };
  const Case cases[] = {
      {{50, 15}, 0, section.Get()},                   // back from the empty cell
      {{50, 25}, 0, answer.Get()},                    // the cell itself
      {{50, 15}, model::kAnswerClass, answer.Get()},  // nothing back: forward
      {{50, 35}, model::kSectionNodeClass, section.Get()},
      {{50, 500}, 0, answer.Get()},  // below everything: the last cell, back
      {{500, 5}, 0, answer.Get()},   // no cell across: the last cell
      {{50, 5}, 99, nullptr},        // nothing matches: the last cell examined
  };
  for (const Case& c : cases) {
    // Each case prints its point on failure, since two cases share (50, 15).
    EXPECT_EQ(root.NodeNear(c.point, c.classId).Get(), c.expected) << c.point.x << "," << c.point.y;
  }
  ContainerCell empty;
  // A container with no cells has nothing to examine and returns an unset node.
  EXPECT_FALSE(empty.NodeNear(CellPoint{0, 0}, 0).IsSet());

  // The walk starts at the first leaf, inside a first child that holds
  // cells of its own.
  ContainerCell nested;
  nested.SetRect(CellRect{0, 0, 100, 100});
  const NodeRef inner = model::MNode::NewSection();
  // The first leaf sits inside this group, so the walk from the hit at (50, 5) answers the inner
  // section.
  auto* group = Put(nested, new ContainerCell(), CellRect{0, 0, 100, 10});
  Put(*group, new BoxCell(10, inner), CellRect{0, 0, 100, 10});
  Put(nested, new BoxCell(10, answer), CellRect{0, 10, 100, 10});
  EXPECT_EQ(nested.NodeNear(CellPoint{50, 5}, 0).Get(), inner.Get());
}

// upper (width 100) and lower (width 80) touch at y 10, so each join is the smaller width, 80.
// apart starts at y 30, after lower ends at 20, so it joins nothing.
TEST_F(CellSelectionTest, SelectingStackedCellsJoinsTheirFramesByTheSmallerWidth) {
  auto* upper = Put(root, new BoxCell(10), CellRect{0, 0, 100, 10});
  auto* lower = Put(root, new BoxCell(10), CellRect{0, 10, 80, 10});
  auto* apart = Put(root, new BoxCell(10), CellRect{0, 30, 100, 10});
  for (BoxCell* cell : {upper, lower, apart}) cell->SetSelectable(true);
  upper->Select(false);
  lower->Select(false);
  apart->Select(false);
  EXPECT_EQ(root.CountSelected(), 3);
  // Cleared so that only the redraw's frames are counted.
  log->clear();
  root.RedrawSelection();
  const auto frames = CallsNamed(*log, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 3u);
  // style true, now false; joins top and bottom.
  EXPECT_EQ(frames[0].values, (std::vector<int64_t>{1, 0, 0, 80}));
  EXPECT_EQ(frames[1].values, (std::vector<int64_t>{1, 0, 80, 0}));
  EXPECT_EQ(frames[2].values, (std::vector<int64_t>{1, 0, 0, 0})) << "a gap between: no join";
  // The frame is drawn at lower's own place: top 10, left 0, height 10 and width 80.
  EXPECT_EQ((std::vector<int32_t>{frames[1].top, frames[1].left, frames[1].height, frames[1].width}),
            (std::vector<int32_t>{10, 0, 10, 80}));
  EXPECT_TRUE(area.GetChildren().empty());

  // Drawn now with the plain context: joins; with the frame flag: none.
  log->clear();
  // With the plain flag, lower's top join to the selected upper is 80 and the second value is 1.
  // With the frame flag both joins are 0.
  lower->DrawSelection(&area, false, true);
  EXPECT_EQ(CallsNamed(*log, "DrawSelectionFrame")[0].values, (std::vector<int64_t>{0, 1, 80, 0}));
  log->clear();
  lower->DrawSelection(&area, true, true);
  EXPECT_EQ(CallsNamed(*log, "DrawSelectionFrame")[0].values, (std::vector<int64_t>{1, 1, 0, 0}));

  // Joins only count selected neighbours.
  upper->Deselect(false);
  log->clear();
  lower->DrawSelection(&area, false, false);
  EXPECT_EQ(CallsNamed(*log, "DrawSelectionFrame")[0].values, (std::vector<int64_t>{0, 0, 0, 0}));
}

TEST_F(CellSelectionTest, SelectWithRedrawDrawsTheFrameByTheContextsFlag) {
  // The cell starts at y 390 with height 30 in a page 400 high, so its frame is clipped to 400 -
  // 390 = 10.
  auto* cell = Put(root, new BoxCell(10), CellRect{5, 390, 50, 30});
  for (bool flag : {false, true}) {
    // The context's frame flag becomes the first recorded value on each pass.
    context.frameFlag = flag;
    cell->SetSelectable(true);
    log->clear();
    cell->Select(true);
    const auto frames = CallsNamed(*log, "DrawSelectionFrame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].values[0], flag ? 1 : 0);
    EXPECT_EQ(frames[0].values[1], 1);
    EXPECT_EQ(frames[0].height, 10) << "clipped at the parent's bottom";
    log->clear();
    // A second Select on a selected cell draws nothing. Deselect draws one frame, and a second
    // Deselect draws nothing.
    cell->Select(true);
    EXPECT_TRUE(log->empty()) << "already selected";
    cell->Deselect(true);
    EXPECT_FALSE(cell->IsSelected());
    EXPECT_EQ(CallsNamed(*log, "DrawSelectionFrame").size(), 1u);
    log->clear();
    cell->Deselect(true);
    EXPECT_TRUE(log->empty()) << "not selected";
  }
  cell->SetSelectable(false);
  // Once the cell is made unselectable, Select leaves it unselected.
  cell->Select(true);
  EXPECT_FALSE(cell->IsSelected());
}

TEST_F(CellSelectionTest, SelectionReachesEveryPartOfASplitCell) {
  auto* cell = Put(root, new BoxCell(40), CellRect{0, 0, 50, 20});
  cell->SetSelectable(true);
  // Splitting the 40-high box at 20 yields a second part. Selecting either part selects both, and
  // deselecting the original clears the part as well.
  LayoutCell* part = cell->Split(20);
  Put(root, part, CellRect{60, 0, 50, 20});
  part->Select(false);
  EXPECT_TRUE(cell->IsSelected());
  EXPECT_TRUE(part->IsSelected());
  EXPECT_EQ(root.CountSelected(), 2);
  cell->Deselect(false);
  EXPECT_FALSE(part->IsSelected());
}

TEST_F(CellSelectionTest, ClickSelectsOnlyASelectableCellAndPassesOthersUp) {
  auto* column = Put(root, new ContainerCell(), CellRect{0, 0, 200, 100});
  auto* plain = Put(*column, new BoxCell(10), CellRect{0, 0, 200, 10});
  auto* first = Put(*column, new BoxCell(10), CellRect{0, 10, 200, 10});
  auto* second = Put(*column, new BoxCell(10), CellRect{0, 20, 200, 10});
  first->SetSelectable(true);
  second->SetSelectable(true);
  // Click takes x then y: (5,15) lands on first, which spans y 10 to 20.
  EXPECT_TRUE(root.Click(5, 15));
  EXPECT_TRUE(first->IsSelected());
  // Selecting second deselects first, so only one stays selected.
  EXPECT_TRUE(root.Click(5, 25));
  EXPECT_FALSE(first->IsSelected());
  EXPECT_TRUE(second->IsSelected());
  EXPECT_EQ(root.CountSelected(), 1);
  // Not selectable and not handling it: up to the column, then the page.
  EXPECT_FALSE(root.Click(5, 5));
  EXPECT_TRUE(second->IsSelected());
  EXPECT_FALSE(plain->IsSelected());
  EXPECT_FALSE(root.Click(5, 300));
}

TEST_F(CellSelectionTest, KeysMoveAmongCellsOfTheCurrentCellsKind) {
  // Question 1: its text and two answers; question 2: text and an answer.
  const NodeRef q1 = model::MNode::NewQuestionNode();
  const NodeRef q2 = model::MNode::NewQuestionNode();
  const NodeRef a1(model::MAnswerNode::New().Get());
  const NodeRef a2(model::MAnswerNode::New().Get());
  const NodeRef a3(model::MAnswerNode::New().Get());
  auto* question1 = Put(root, new ContainerCell(), CellRect{0, 0, 200, 30});
  auto* text1 = Put(*question1, new BoxCell(10, q1), CellRect{0, 0, 200, 10});
  auto* answer1 = Put(*question1, new BoxCell(10, a1), CellRect{0, 10, 200, 10});
  auto* answer2 = Put(*question1, new BoxCell(10, a2), CellRect{0, 20, 200, 10});
  auto* question2 = Put(root, new ContainerCell(), CellRect{0, 30, 200, 20});
  auto* text2 = Put(*question2, new BoxCell(10, q2), CellRect{0, 30, 200, 10});
  auto* answer3 = Put(*question2, new BoxCell(10, a3), CellRect{0, 40, 200, 10});
  for (BoxCell* cell : {text1, answer1, answer2, text2, answer3}) cell->SetSelectable(true);

  // No current cell, or one without a node: nothing.
  EXPECT_FALSE(root.Key(22));
  BoxCell nodeless(10);
  root.current = &nodeless;
  EXPECT_FALSE(root.Key(22));
  EXPECT_EQ(root.CountSelected(), 0);

  root.current = answer1;
  EXPECT_FALSE(root.Key(21)) << "no earlier answer in the question";
  EXPECT_EQ(root.CountSelected(), 0);
  // From answer1, 22 selects the next answer in the same question, answer2. Code 21 finds none
  // before answer1.
  EXPECT_TRUE(root.Key(22));
  EXPECT_TRUE(answer2->IsSelected());

  root.current = answer2;
  // The next answer belongs to question2, so the move stops at the end of question1.
  EXPECT_FALSE(root.Key(22)) << "the next answer is another question's";
  EXPECT_FALSE(answer3->IsSelected());

  // Question cells move across questions; unselectable ones are passed.
  root.current = text1;
  // With answer1 unselectable, the forward walk from text1 passes it but ends at question2's
  // container before reaching text2.
  answer1->SetSelectable(false);
  EXPECT_FALSE(root.Key(22)) << "the walk ends at the next question's container";
  root.current = text2;
  EXPECT_FALSE(root.Key(21));
  EXPECT_FALSE(root.Key(23)) << "other codes do nothing";
  ContainerCell empty;
  // An empty container has no current cell, so the key is refused.
  EXPECT_FALSE(empty.Key(22));
}

TEST_F(CellSelectionTest, ACellOfBothKindsHasOneRectParentAndTag) {
  auto* cell = Put(root, new AnswerLikeCell(), CellRect{10, 20, 100, 40});
  cell->SetTag(5);
  auto* inner = Put(*cell, new BoxCell(10), CellRect{10, 20, 100, 10});
  LeafCell* leaf = cell;
  ContainerCell* container = cell;
  // Seen through either base, the cell has one rectangle, one parent and one tag, because both
  // views convert to the same LayoutCell.
  EXPECT_EQ(leaf->GetRect(), container->GetRect());
  EXPECT_EQ(leaf->GetParent(), &root);
  EXPECT_EQ(static_cast<LayoutCell*>(leaf), static_cast<LayoutCell*>(container));
  EXPECT_EQ(container->GetTag(), 5);
  // It moves its children, walks like a container and selects like a leaf.
  container->SetRect(CellRect{10, 30, 100, 40});
  EXPECT_EQ(inner->GetRect().y, 30);
  // Hit-testing follows the container base down to the plain child.
  EXPECT_EQ(root.HitTest(CellPoint{15, 35}), inner);
  cell->SetSelectable(true);
  // The child is not selectable, so the click passes up to this cell, which selects like a leaf.
  EXPECT_TRUE(root.Click(15, 35));
  EXPECT_TRUE(cell->IsSelected()) << "the click passes up from the plain child";
  EXPECT_EQ(root.CountNodeCells(), 1);
}

TEST_F(CellSelectionTest, CellsAskTheRootThroughTheirParents) {
  auto* column = Put(root, new ContainerCell(), CellRect{0, 0, 100, 100});
  auto* leaf = Put(*column, new BoxCell(10), CellRect{0, 0, 100, 10});
  for (LayoutCell* cell : std::initializer_list<LayoutCell*>{leaf, column}) {
    EXPECT_EQ(cell->GetPageView(), &root);
    EXPECT_EQ(cell->GetArea(), &area);
    EXPECT_EQ(cell->GetDisplayContext(), &context);
    EXPECT_EQ(cell->GetPageNumber(), 7);
    // A mark set through any descendant lands on the page's field, and reading it back goes to the
    // same field.
    cell->SetRootMark(cell == leaf ? 3 : 4);
    EXPECT_EQ(root.mark, cell == leaf ? 3 : 4);
    EXPECT_EQ(cell->GetRootMark(), root.mark);
    cell->SetCurrentCell(cell);
    EXPECT_EQ(root.current, cell);
    EXPECT_EQ(cell->GetCurrentCell(), cell);
    // Here the owner and target of each cell are the cell itself.
    EXPECT_EQ(cell->GetOwnerCell(), cell);
    EXPECT_EQ(cell->GetTargetCell(), cell);
  }
  // The split percent is read from the page's display context.
  context.splitPercent = 60;
  EXPECT_EQ(leaf->GetSplitPercent(), 60);
  // Without a parent: none, 0 and the defaults.
  BoxCell alone(5);
  // A parentless cell drops these setters. Its getters give nullptr or 0, the split percent 100
  // and an empty free area, and Place returns false.
  alone.SetRootMark(9);
  alone.SetCurrentCell(&alone);
  EXPECT_EQ(alone.GetRootMark(), 0);
  EXPECT_EQ(alone.GetCurrentCell(), nullptr);
  EXPECT_EQ(alone.GetPageView(), nullptr);
  EXPECT_EQ(alone.GetArea(), nullptr);
  EXPECT_EQ(alone.GetDisplayContext(), nullptr);
  EXPECT_EQ(alone.GetPageNumber(), 0);
  EXPECT_EQ(alone.GetSplitPercent(), 100);
  EXPECT_EQ(alone.GetFreeArea(), CellRect());
  LayoutCell* offered = leaf;
  EXPECT_FALSE(alone.Place(offered, true, nullptr, true));
}

TEST_F(CellSelectionTest, CountsAndCollections) {
  auto* a = Put(root, new BoxCell(10), CellRect{0, 0, 10, 10});
  Put(root, new BoxCell(10), CellRect{0, 10, 10, 10});
  EXPECT_EQ(root.CountNodeCells(), 0);
  EXPECT_EQ(root.CountSelected(), 0);
  a->SetSelectable(true);
  // SelectOnly selects a, and the count shows one selected cell.
  EXPECT_TRUE(root.SelectOnly(a));
  EXPECT_EQ(root.CountSelected(), 1);
  EXPECT_FALSE(root.QuerySelectionFlag());
  NodeCollector nodes;
  // The selected box carries no node, so nothing is collected.
  root.CollectSelectedNodes(nodes);
  EXPECT_EQ(nodes.Count(), 0);
  const NodeRef node = model::MNode::NewSection();
  nodes.Add(node.Get());
  // The collector counts a null entry too, making 2. Contains matches only the node added, not a
  // newly made one.
  nodes.Add(nullptr);
  EXPECT_EQ(nodes.Count(), 2);
  EXPECT_TRUE(nodes.Contains(node.Get()));
  EXPECT_FALSE(nodes.Contains(model::MNode::NewSection().Get()));
}

}  // namespace
}  // namespace npoveq::delivery
