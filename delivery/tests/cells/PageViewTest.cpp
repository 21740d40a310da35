// Page views: page rectangles with their gaps, continuous mode, pages made
// inside the margins, drawing a page, clicks, keys and selection across
// pages, and cells and nodes found on any page.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/NodeCollector.h"
#include "delivery/PageView.h"
#include "faultsim/FaultSim.h"
#include "model/MLorim.h"
#include "model/MRunTimeNodes.h"
#include "support/CellTestSupport.h"

namespace npoveq::delivery {
namespace {

using testing::AreaCall;
using testing::BoxCell;
using testing::CallsNamed;
using testing::LogArea;
using testing::Put;

/// Pages and margins as a test sets them, over a logging area; the
/// content built and the rects scrolled into view are counted.
class TestPageView : public PageView {
 public:
  explicit TestPageView(std::shared_ptr<std::vector<AreaCall>> log) : log_(std::move(log)) {}

  int32_t PageWidth() override { return width; }
  int32_t PageHeight() override { return height; }
  int16_t TopMargin() override { return top; }
  int16_t LeftMargin() override { return left; }
  int16_t BottomMargin() override { return bottom; }
  int16_t RightMargin() override { return right; }
  int16_t PageGap() override { return gap; }
  DrawingArea* EnsureArea() override {
    if (GetArea() == nullptr) {
      SetArea(new LogArea(log_, 0, 0, 2000, 400));
      ++areasMade;
    }
    return GetArea();
  }
  void BuildContent(bool redraw) override { ++builds; }
  void ScrollIntoView(const CellRect& rect) override { scrolled.push_back(rect); }

  int32_t width = 100;
  int32_t height = 200;
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  int16_t gap = 24;
  int areasMade = 0;
  int builds = 0;
  std::vector<CellRect> scrolled;

 private:
  std::shared_ptr<std::vector<AreaCall>> log_;
};

/// A leaf whose selection asks for the answer field's flag.
class FlagBox : public BoxCell {
 public:
  using BoxCell::BoxCell;
  bool QuerySelectionFlag() override { return true; }
};

/// A leaf that hands its node to a collector while selected.
class CollectedBox : public BoxCell {
 public:
  using BoxCell::BoxCell;
  void CollectSelectedNodes(NodeCollector& nodes) override {
    if (IsSelected()) nodes.Add(GetNode(false).Get());
  }
};

class PageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveAtStart = LiveCellCount();
    view = std::make_unique<TestPageView>(log);
  }
  void TearDown() override {
    view.reset();
    EXPECT_EQ(LiveCellCount(), liveAtStart);
  }

  // Three pages, each with a cell at its top and one below it.
  void ThreePagesWithCells() {
    for (int k = 1; k <= 3; ++k) {
      CellGroup* page = view->AddPage();
      ASSERT_NE(page, nullptr);
      const CellRect r = page->GetRect();
      tops.push_back(Put(*page, new BoxCell(20, nodes[k - 1]), CellRect{r.x, r.y, r.width, 20}));
      lows.push_back(Put(*page, new BoxCell(20), CellRect{r.x, r.y + 20, r.width, 20}));
    }
  }

  std::shared_ptr<std::vector<AreaCall>> log = std::make_shared<std::vector<AreaCall>>();
  std::unique_ptr<TestPageView> view;
  const NodeRef nodes[3] = {model::MNode::NewQuestionNode(), model::MNode::NewQuestionNode(),
                            model::MNode::NewQuestionNode()};
  std::vector<BoxCell*> tops;
  std::vector<BoxCell*> lows;
  int32_t liveAtStart = 0;
};

// Three pages of the default 100 by 200 with gap 24, each holding a 20-high top cell and a 20-high
// low cell.
TEST_F(PageViewTest, PagesStackWithGapsAroundAndBetween) {
  ThreePagesWithCells();
  EXPECT_EQ(view->GetPageCount(), 3);
  // Page 1 sits one gap (24) in from the left and the top. Page 2 starts at 24 + 200 + 24 = 248
  // and page 3 at 248 + 224 = 472.
  EXPECT_EQ(view->GetPageRect(1), (CellRect{24, 24, 100, 200}));
  EXPECT_EQ(view->GetPageRect(2), (CellRect{24, 248, 100, 200}));
  EXPECT_EQ(view->GetPageRect(3), (CellRect{24, 472, 100, 200}));
  // The width is 24 + 100 + 24 = 148. The height is four gaps and three pages: 4 × 24 + 3 × 200 =
  // 696. The view's own rect matches it.
  EXPECT_EQ(view->GetTotalSize(), (CellRect{0, 0, 148, 696}));
  EXPECT_EQ(view->GetRect(), (CellRect{0, 0, 148, 696}));
  // Each page's content lies where its page is.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(view->GetPage(k)->GetRect(), view->GetPageRect(static_cast<int16_t>(k))) << k;
    EXPECT_EQ(view->GetPage(k)->GetPageNumber(), k);
    EXPECT_EQ(view->GetPage(k)->GetParent(), view.get());
  }
  // Pages are numbered from 1, so page 0 and one past the count give null.
  EXPECT_EQ(view->GetPage(0), nullptr);
  EXPECT_EQ(view->GetPage(4), nullptr);
  EXPECT_EQ(view->areasMade, 1) << "one area for every page";
}

TEST_F(PageViewTest, PointsOnAPagesRightOrBottomEdgeAreOnNoPage) {
  ThreePagesWithCells();
  // Page 1 spans x 24–123 and y 24–223. So x 124 and y 224 lie one past its edges and fall on no
  // page. The same holds for y 247 and 471 in the gaps, for x 23 left of the pages, and for (0, 0)
  // in the outer gap.
  const struct {
    int32_t x, y, page;
  } cases[] = {
      {24, 24, 1},  {123, 24, 1}, {124, 24, 0}, {24, 223, 1}, {24, 224, 0}, {23, 100, 0}, {50, 247, 0},
      {50, 248, 2}, {50, 471, 0}, {50, 472, 3}, {50, 671, 3}, {50, 672, 0}, {0, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(view->PageAt(CellPoint{c.x, c.y}), c.page) << c.x << ", " << c.y;
  // (30, 250) is 2 units into page 2 and inside tops[1], which covers y 248–267.
  EXPECT_EQ(view->HitTest(CellPoint{30, 250}), tops[1]);
  EXPECT_EQ(view->HitTest(CellPoint{30, 230}), nullptr) << "in the gap below page 1";
  EXPECT_EQ(view->HitTest(CellPoint{124, 250}), nullptr) << "on page 2's right edge";
}

TEST_F(PageViewTest, ContinuousModeHasNoGaps) {
  // The margins are set after the switch to show that in this mode they shrink the page content
  // but never move it off the origin.
  view->SetContinuous();
  view->top = 5;
  view->left = 10;
  EXPECT_TRUE(view->IsContinuous());
  EXPECT_EQ(view->GetPageRect(1), (CellRect{0, 0, 100, 200}));
  CellGroup* page = view->AddPage();
  ASSERT_NE(page, nullptr);
  // The width is 100 − left 10 = 90 and the height is 200 − top 5 = 195, with x and y still 0.
  EXPECT_EQ(page->GetRect(), (CellRect{0, 0, 90, 195})) << "at the origin, margins only shrink it";
  EXPECT_EQ(view->GetTotalSize(), (CellRect{0, 0, 100, 200}));
  EXPECT_EQ(view->PageAt(CellPoint{0, 0}), 1);
  // x 100 is one past the only page's right edge.
  EXPECT_EQ(view->PageAt(CellPoint{100, 0}), 0);
}

TEST_F(PageViewTest, PagesAreMadeInsideTheMargins) {
  view->top = 5;
  view->left = 10;
  view->bottom = 15;
  view->right = 20;
  // Page 1's content is its page rect moved in by the left and top margins and reduced by both
  // pairs. That gives x 24 + 10 = 34, y 24 + 5 = 29, width 100 − 10 − 20 = 70 and height 200 − 5 −
  // 15 = 180.
  ASSERT_NE(view->AddPage(), nullptr);
  CellGroup* second = view->AddPage();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(view->GetPage(1)->GetRect(), (CellRect{34, 29, 70, 180}));
  // Page 2 starts at 248, so its content starts at 248 + 5 = 253.
  EXPECT_EQ(second->GetRect(), (CellRect{34, 253, 70, 180}));
  EXPECT_EQ(second->GetArea()->GetParent(), nullptr) << "the page keeps a clone of the sub-area";
  EXPECT_TRUE(view->GetArea()->GetChildren().empty()) << "the sub-area is gone";
  // The cells of the pages reach the view's display context and the view.
  DisplayContext* context = view->GetDisplayContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(second->GetDisplayContext(), context);
  EXPECT_EQ(view->GetDisplayContext(), context) << "made once";
  // A cell put on page 2 finds the view and its page number through its parents.
  auto* cell = Put(*second, new BoxCell(10), CellRect{34, 253, 70, 10});
  EXPECT_EQ(cell->GetPageView(), view.get());
  EXPECT_EQ(cell->GetPageNumber(), 2);
}

TEST_F(PageViewTest, MarginsThatLeaveNoRoomMakeNoPage) {
  // A page has no room when the margins on one axis add up to the page size or more. That happens
  // with 50 + 50 = 100 of the width and with 100 + 100 = 200 of the height. One unit less, as in
  // 49 + 50 or 99 + 100, leaves room for a page.
  const struct {
    int16_t top, left, bottom, right;
    bool made;
  } cases[] = {
      {0, 50, 0, 50, false}, {0, 60, 0, 50, false}, {100, 0, 100, 0, false},
      {0, 0, 200, 0, false}, {0, 49, 0, 50, true},  {99, 0, 100, 0, true},
  };
  for (const auto& c : cases) {
    // The pages are cleared before each row, so the count checked below reflects that row alone.
    view->ClearPages();
    view->top = c.top;
    view->left = c.left;
    view->bottom = c.bottom;
    view->right = c.right;
    EXPECT_EQ(view->AddPage() != nullptr, c.made)
        << c.top << " " << c.left << " " << c.bottom << " " << c.right;
    EXPECT_EQ(view->GetPageCount(), c.made ? 1 : 0);
  }
}

TEST_F(PageViewTest, ClearingForgetsPagesMarkAndCurrentCell) {
  const int32_t live = LiveCellCount();
  ThreePagesWithCells();
  // The mark and the current cell are set on the view and read back through a cell, so the view
  // holds both for all its cells.
  view->SetRootMark(7);
  view->SetCurrentCell(tops[0]);
  EXPECT_EQ(tops[0]->GetRootMark(), 7);
  EXPECT_EQ(tops[0]->GetCurrentCell(), tops[0]);
  view->ClearPages();
  EXPECT_EQ(view->GetPageCount(), 0);
  EXPECT_EQ(view->GetRootMark(), 0);
  EXPECT_EQ(view->GetCurrentCell(), nullptr);
  EXPECT_EQ(view->GetPage(1), nullptr);
  // This is compared with the count taken before any page. So clearing must delete the pages as
  // well as the cells on them.
  EXPECT_EQ(LiveCellCount(), live) << "every page and its cells deleted";
  // Pages come back numbered from 1.
  ThreePagesWithCells();
  EXPECT_EQ(view->GetPage(1)->GetPageNumber(), 1);
  // Clearing resets the layout too: the first page made afterwards lands at page 1's position
  // again.
  EXPECT_EQ(view->GetPage(1)->GetRect(), (CellRect{24, 24, 100, 200}));
}

TEST_F(PageViewTest, AnEmptyViewAnswersNothing) {
  // With no pages every query answers empty. Click and Key still answer true, and drawing a page
  // that does not exist logs nothing.
  EXPECT_EQ(view->First(true), nullptr);
  EXPECT_EQ(view->Last(true), nullptr);
  EXPECT_FALSE(view->GetNode(true).IsSet());
  EXPECT_EQ(view->CountSelected(), 0);
  EXPECT_EQ(view->CountNodeCells(), 0);
  EXPECT_FALSE(view->QuerySelectionFlag());
  EXPECT_EQ(view->PageAt(CellPoint{30, 30}), 0);
  EXPECT_EQ(view->HitTest(CellPoint{30, 30}), nullptr);
  EXPECT_FALSE(view->NodeNear(CellPoint{30, 30}, 0).IsSet());
  EXPECT_TRUE(view->Click(30, 30));
  EXPECT_TRUE(view->Key(22));
  EXPECT_TRUE(view->scrolled.empty());
  view->DrawPage(1, nullptr);
  view->DrawPageInOwnArea(1);
  EXPECT_TRUE(log->empty());
}

TEST_F(PageViewTest, ItIsAlwaysTheRootAndNeverPlacedOrCopied) {
  EXPECT_EQ(view->GetPageView(), view.get());
  // SetParent on the view is ignored, so the view stays without a parent.
  ContainerCell other;
  view->SetParent(&other);
  EXPECT_EQ(view->GetParent(), nullptr);
  // Place refuses the cell, so the test still owns it and deletes it itself.
  LayoutCell* cell = new BoxCell(10);
  EXPECT_FALSE(view->Place(cell, true, nullptr, false));
  delete cell;
  EXPECT_EQ(view->Split(10), nullptr);
  EXPECT_EQ(view->Clone(), nullptr);
  EXPECT_EQ(view->GetFreeArea(), CellRect());
  EXPECT_EQ(view->GetPageNumber(), 0);
  EXPECT_FALSE(view->Draw(nullptr));
  EXPECT_EQ(view->GetViewCode(), 0);
  EXPECT_FALSE(view->GetViewDocument().IsSet());
  // Only EnsureArea makes the area, and only when a page is added.
  EXPECT_EQ(view->GetArea(), nullptr) << "no area before a page";
  // The default gap is a quarter inch.
  struct DefaultGap : TestPageView {
    using TestPageView::TestPageView;
    // This calls back to the base method, so the gap is the base class's default rather than the
    // fixture's 24.
    int16_t PageGap() override { return PageView::PageGap(); }
  } plain(log);
  EXPECT_EQ(plain.PageGap(), LayoutResolution() / 4);
}

TEST_F(PageViewTest, WalksCrossFromPageToPage) {
  ThreePagesWithCells();
  EXPECT_EQ(view->First(true), tops[0]);
  EXPECT_EQ(view->Last(true), lows[2]);
  std::vector<LayoutCell*> walked;
  // Next on a page's last cell moves on to the first cell of the next page. Previous crosses back
  // the same way.
  for (LayoutCell* c = view->First(true); c; c = c->Next(true, nullptr)) walked.push_back(c);
  EXPECT_EQ(walked, (std::vector<LayoutCell*>{tops[0], lows[0], tops[1], lows[1], tops[2], lows[2]}));
  walked.clear();
  for (LayoutCell* c = view->Last(true); c; c = c->Previous(true, nullptr)) walked.push_back(c);
  EXPECT_EQ(walked, (std::vector<LayoutCell*>{lows[2], tops[2], lows[1], tops[1], lows[0], tops[0]}));
  // Only a page is answered for.
  EXPECT_EQ(view->Next(true, tops[0]), nullptr);
  EXPECT_EQ(view->Previous(true, tops[0]), nullptr);
  BoxCell stranger(10);
  EXPECT_EQ(view->Next(true, &stranger), nullptr);
}

TEST_F(PageViewTest, ClicksSelectOnTheirPageAndClearOutsideEveryPage) {
  ThreePagesWithCells();
  // Only the top cells are selectable; the lows stay unselectable.
  for (BoxCell* cell : tops) cell->SetSelectable(true);
  EXPECT_TRUE(view->Click(30, 250));
  EXPECT_TRUE(tops[1]->IsSelected());
  EXPECT_TRUE(view->Click(30, 480));
  EXPECT_TRUE(tops[2]->IsSelected());
  EXPECT_TRUE(tops[1]->IsSelected()) << "each page keeps its own selection";
  // A click that no cell takes clears the selection of every page.
  EXPECT_TRUE(view->Click(30, 270));
  EXPECT_FALSE(tops[1]->IsSelected());
  EXPECT_FALSE(tops[2]->IsSelected());

  // The three points are in the gap under page 1, on page 2's right edge and in the outer gap.
  // Each click must leave every page without a selection.
  for (const CellPoint outside : {CellPoint{30, 230}, CellPoint{124, 250}, CellPoint{5, 5}}) {
    view->Select(false);
    EXPECT_TRUE(view->Click(outside.x, outside.y));
    for (BoxCell* cell : tops) EXPECT_FALSE(cell->IsSelected()) << outside.x << ", " << outside.y;
  }
}

TEST_F(PageViewTest, SelectionReachesEveryPage) {
  ThreePagesWithCells();
  for (BoxCell* cell : tops) cell->SetSelectable(true);
  view->Select(true);
  for (BoxCell* cell : tops) EXPECT_TRUE(cell->IsSelected());
  for (BoxCell* cell : lows) EXPECT_FALSE(cell->IsSelected()) << "not selectable";
  // The first page counts along the walk, which runs on through the later
  // pages; a sum over the pages would count them again.
  EXPECT_EQ(view->CountSelected(), 3);
  view->Deselect(true);
  for (BoxCell* cell : tops) EXPECT_FALSE(cell->IsSelected());
  EXPECT_EQ(view->CountSelected(), 0);

  // The flag of a selected cell on a later page.
  EXPECT_FALSE(view->QuerySelectionFlag());
  CellGroup* third = view->GetPage(3);
  // The cell sits at y 520 on page 3, below the two cells already there. The flag is asked only of
  // selected cells, so it stays false until this cell is selected.
  auto* flagged = Put(*third, new FlagBox(10), CellRect{24, 520, 100, 10});
  flagged->SetSelectable(true);
  EXPECT_FALSE(view->QuerySelectionFlag());
  flagged->Select(false);
  EXPECT_TRUE(view->QuerySelectionFlag());
}

TEST_F(PageViewTest, SelectedNodesAreCollectedFromEveryPage) {
  for (int k = 1; k <= 3; ++k) {
    CellGroup* page = view->AddPage();
    ASSERT_NE(page, nullptr);
    const CellRect r = page->GetRect();
    // Pages 1 and 3 select their cell and page 2 leaves its cell unselected, so only nodes[0] and
    // nodes[2] are collected.
    auto* cell = Put(*page, new CollectedBox(20, nodes[k - 1]), CellRect{r.x, r.y, r.width, 20});
    cell->SetSelectable(true);
    if (k != 2) cell->Select(false);
  }
  NodeCollector collected;
  view->CollectSelectedNodes(collected);
  ASSERT_EQ(collected.Count(), 2);
  EXPECT_TRUE(collected.Contains(nodes[0].Get()));
  EXPECT_TRUE(collected.Contains(nodes[2].Get()));
}

TEST_F(PageViewTest, RedrawingTheSelectionDrawsSelectedCellsOfEveryPage) {
  ThreePagesWithCells();
  for (BoxCell* cell : tops) cell->SetSelectable(true);
  tops[0]->Select(false);
  tops[2]->Select(false);
  // The log is cleared so that only the frames drawn by the redraw are counted.
  log->clear();
  view->RedrawSelection();
  const std::vector<AreaCall> frames = CallsNamed(*log, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 2u);
  // The selected tops[0] and tops[2] lie at y 24 and 472. The unselected tops[1] at 248 draws no
  // frame.
  EXPECT_EQ(frames[0].top, 24);
  EXPECT_EQ(frames[1].top, 472);
}

TEST_F(PageViewTest, KeysGoToTheFirstPageAndScrollTheCurrentCellIntoView) {
  ThreePagesWithCells();
  const NodeRef a1(model::MAnswerNode::New().Get());
  const NodeRef a2(model::MAnswerNode::New().Get());
  CellGroup* first = view->GetPage(1);
  // The two answer cells go on page 1 at y 64 and 74, below the two cells already there.
  auto* answer1 = Put(*first, new BoxCell(10, a1), CellRect{24, 64, 100, 10});
  auto* answer2 = Put(*first, new BoxCell(10, a2), CellRect{24, 74, 100, 10});
  answer1->SetSelectable(true);
  answer2->SetSelectable(true);
  EXPECT_TRUE(view->Key(22));
  EXPECT_TRUE(view->scrolled.empty()) << "no current cell";
  view->SetCurrentCell(answer1);
  // With answer1 current, key 22 selects answer2, and the current cell's rect is the last one
  // scrolled into view.
  EXPECT_TRUE(view->Key(22));
  EXPECT_TRUE(answer2->IsSelected());
  ASSERT_FALSE(view->scrolled.empty());
  EXPECT_EQ(view->scrolled.back(), view->GetCurrentCell()->GetRect());
  EXPECT_TRUE(view->Key(99)) << "a key nothing takes still answers true";
}

TEST_F(PageViewTest, NodesAreFoundOnAnyPage) {
  ThreePagesWithCells();
  // The view's first node is the node of the first cell on page 1. GetNode(false) gives none for
  // the view itself.
  EXPECT_EQ(view->GetNode(true).Get(), nodes[0].Get());
  EXPECT_FALSE(view->GetNode(false).IsSet());
  EXPECT_EQ(view->FindNodeCell(nodes[2]), tops[2]);
  const NodeRef missing = model::MNode::NewQuestionNode();
  EXPECT_EQ(view->FindNodeCell(missing), nullptr);
  // The rect starts with marker values so the failing lookup below can be shown to leave it
  // untouched.
  CellRect rect{1, 2, 3, 4};
  EXPECT_TRUE(view->GetNodeRect(nodes[1], rect));
  EXPECT_EQ(rect, tops[1]->GetRect());
  rect = CellRect{1, 2, 3, 4};
  EXPECT_FALSE(view->GetNodeRect(missing, rect));
  EXPECT_EQ(rect, (CellRect{1, 2, 3, 4})) << "untouched when not found";
  // (30, 480) is on page 3 inside tops[2], whose node is nodes[2].
  EXPECT_EQ(view->NodeNear(CellPoint{30, 480}, 0).Get(), nodes[2].Get());
  EXPECT_FALSE(view->NodeNear(CellPoint{30, 230}, 0).IsSet()) << "in a gap";

  // Removing asks every page and answers false.
  EXPECT_FALSE(view->RemoveNodeCells(nodes[1]));
  EXPECT_EQ(view->FindNodeCell(nodes[1]), nullptr);
  // Page 2 keeps only lows[1], which shows no node. tops[2] on page 3 is untouched.
  EXPECT_EQ(view->GetPage(2)->CountChildren(), 1);
  EXPECT_EQ(view->FindNodeCell(nodes[2]), tops[2]);
}

TEST_F(PageViewTest, ANodeRectOfNoSizeIsPassedForALaterPage) {
  ThreePagesWithCells();
  // A zero-size rect at the top of page 1 is passed over, so the lookup goes on to the later cell
  // for the same node on page 3.
  tops[0]->SetRect(CellRect{24, 24, 0, 0});
  Put(*view->GetPage(3), new BoxCell(10, nodes[0]), CellRect{24, 600, 100, 10});
  CellRect rect;
  EXPECT_TRUE(view->GetNodeRect(nodes[0], rect));
  EXPECT_EQ(rect, (CellRect{24, 600, 100, 10}));
}

TEST_F(PageViewTest, APageIsDrawnIntoTheGivenOrItsOwnArea) {
  ThreePagesWithCells();
  auto otherLog = std::make_shared<std::vector<AreaCall>>();
  // A second log lets drawing into a given area be told apart from drawing into the view's own
  // area.
  LogArea other(otherLog, 0, 0, 2000, 400);
  log->clear();
  view->DrawPage(2, &other);
  EXPECT_TRUE(log->empty());
  std::vector<AreaCall> drawn = CallsNamed(*otherLog, "DrawOutline");
  ASSERT_EQ(drawn.size(), 2u);
  // Page 2's cells are drawn at their own positions, y 248 and 268, and nothing goes to the view's
  // area.
  EXPECT_EQ(drawn[0].top, 248);
  EXPECT_EQ(drawn[1].top, 268);

  view->DrawPageInOwnArea(3);
  drawn = CallsNamed(*log, "DrawOutline");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].top, 472);

  otherLog->clear();
  log->clear();
  // Page 0, one past the count and a negative number name no page, so neither call draws anywhere.
  for (const int16_t page : {int16_t{0}, int16_t{4}, int16_t{-1}}) {
    view->DrawPage(page, &other);
    view->DrawPageInOwnArea(page);
  }
  EXPECT_TRUE(log->empty());
  EXPECT_TRUE(otherLog->empty());
}

TEST_F(PageViewTest, RefreshMakesTheAreaAgainAndBuildsTheContent) {
  ThreePagesWithCells();
  view->SetNeedsRefresh(true);
  EXPECT_TRUE(view->NeedsRefresh());
  // Refresh builds the content once, clears the flag and drops the area.
  view->Refresh(true);
  EXPECT_EQ(view->builds, 1);
  EXPECT_FALSE(view->NeedsRefresh());
  EXPECT_EQ(view->GetArea(), nullptr) << "forgotten until a page needs it";
  view->ClearPages();
  ASSERT_NE(view->AddPage(), nullptr);
  // Adding a page after the refresh makes a second area through EnsureArea.
  EXPECT_EQ(view->areasMade, 2);
}

TEST_F(PageViewTest, ARunOutOfMemoryWhileAddingAPageLeavesTheViewAsItWas) {
  // One page is added first, so there is an area and a view state to compare against after a
  // failed add.
  ASSERT_NE(view->AddPage(), nullptr);
  const int32_t live = LiveCellCount();
  for (std::size_t n = 0;; ++n) {
    bool failed = false;
    std::size_t injected = 0;
    {
      // Allocation n fails, and so does every one after it. The count of injected failures, read
      // while the scope is open, tells whether any allocation was reached.
      faultsim::ScopedFailAfter fail(n, faultsim::FailMode::AllLater);
      try {
        view->AddPage();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      injected = faultsim::InjectedFailures();
    }
    // A failed add must leave one page, the same live cells and no sub-area on the view's area.
    if (failed) {
      EXPECT_EQ(view->GetPageCount(), 1);
      EXPECT_EQ(LiveCellCount(), live);
      EXPECT_TRUE(view->GetArea()->GetChildren().empty()) << "no sub-area left behind";
    }
    // No injected failure means AddPage made all its allocations before n was reached. So every
    // failure point has been tried, and the loop ends with the second page added.
    if (injected == 0) {
      EXPECT_FALSE(failed);
      EXPECT_EQ(view->GetPageCount(), 2);
      break;
    }
    // Bound on the loop in case failures keep being injected.
    ASSERT_LT(n, 50u);
  }
}

}  // namespace
}  // namespace npoveq::delivery
