// Cells allocate through the memory layer; when it runs out, layout,
// splitting, cloning, insertion and recording fail with std::bad_alloc and
// leave every tree whole: each child's parent is its container, part links
// go both ways, and no cell is lost or owned twice (the live count returns
// to where it was once the trees are gone).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "faultsim/FaultSim.h"
#include "support/CellTestSupport.h"

namespace npoveq::delivery {
namespace {

using testing::BoxCell;
using testing::LogArea;
using testing::Put;

// Checks the links of the tree below the container; the count of cells in
// it (the container included).
int32_t CheckTree(ContainerCell& container) {
  // The container itself counts as one; each leaf adds one and each nested container adds its own
  // recursive total, so the result is every cell in the tree.
  int32_t count = 1;
  for (int32_t i = 0; i < container.CountChildren(); ++i) {
    LayoutCell* child = container.ChildAt(i);
    // Every child must point back at this container as its parent.
    EXPECT_EQ(child->GetParent(), &container);
    // Part links must agree both ways: a next part names this child as its previous part, and a
    // previous part names it as its next.
    if (child->GetNextPart()) {
      EXPECT_EQ(child->GetNextPart()->GetPreviousPart(), child);
    }
    if (child->GetPreviousPart()) {
      EXPECT_EQ(child->GetPreviousPart()->GetNextPart(), child);
    }
    if (auto* inner = dynamic_cast<ContainerCell*>(child))
      count += CheckTree(*inner);
    else
      ++count;
  }
  return count;
}

// Runs the step with the n-th allocation failing, for n = 0, 1, ... until
// it runs without a failure; `check` looks at the state after each run.
void FailEachAllocation(const std::function<void()>& step, const std::function<void(bool failed)>& check) {
  // Run n lets the step go until the fault layer fails it at the n-th allocation, so together the
  // runs reach each allocation point in turn.
  for (std::size_t n = 0;; ++n) {
    bool failed = false;
    std::size_t injected = 0;
    {
      // The injected count is read while this scope is still open, before the fault setting is
      // removed at its end.
      faultsim::ScopedFailAfter fail(n, faultsim::FailMode::AllLater);
      try {
        step();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      injected = faultsim::InjectedFailures();
    }
    // `check` runs after every run, failed or not, so it can verify the tree and release whatever
    // the run left behind before the next run rebuilds it.
    check(failed);
    // No injected failure means the step finished before reaching allocation n, so every earlier n
    // has already been covered and the loop ends. If this happens at n = 0, the step never
    // allocated anything.
    if (injected == 0) {
      EXPECT_FALSE(failed);
      EXPECT_GT(n, 0u) << "the step allocates nothing";
      return;
    }
    // Stops a step that keeps failing from looping without end.
    ASSERT_LT(n, 200u);
  }
}

class CellFaultTest : public ::testing::Test {
 protected:
  // Cells may already be alive before the test starts, so each test compares against this starting
  // count.
  void SetUp() override { liveAtStart = LiveCellCount(); }
  void TearDown() override { EXPECT_EQ(LiveCellCount(), liveAtStart); }

  std::shared_ptr<std::vector<testing::AreaCall>> log = std::make_shared<std::vector<testing::AreaCall>>();
  int32_t liveAtStart = 0;
};

TEST_F(CellFaultTest, PlacingAcrossColumnsLeavesTheCellWithItsOwner) {
  testing::SetContext context;
  context.columns = 3;
  int runs = 0;
  std::unique_ptr<CellGroup> page;
  LayoutCell* cell = nullptr;
  LogArea area(log, 0, 0, 100, 300);
  FailEachAllocation(
      [&] {
        ++runs;
        // A make_unique that throws leaves `page` null or holding the previous run's group, so the
        // check below only walks a page that exists.
        page = std::make_unique<CellGroup>(&context, &area);
        ContainerCell* first = page->CurrentColumn();
        Put(*first, new BoxCell(10), CellRect{0, 0, 10, 10});
        page->AddColumn(0);
        cell = new BoxCell(250);
        int32_t remaining = 0;
        // A box 250 high placed into a page area 300 high with three columns, after a 10-high box
        // already sits in the first column.
        page->Place(cell, false, &remaining, false);
      },
      [&](bool failed) {
        // A cell the caller still holds outside any tree accounts for one live cell beyond those
        // in the tree.
        if (page) {
          const int32_t inTree = CheckTree(*page);
          // Whatever the caller still holds is in no tree.
          if (cell && cell->GetParent() == nullptr) {
            EXPECT_EQ(LiveCellCount(), liveAtStart + inTree + 1);
          } else {
            EXPECT_EQ(LiveCellCount(), liveAtStart + inTree);
          }
        }
        // Only a cell left outside the tree is deleted here. One the page took is freed by
        // page.reset(). The pointer is cleared so the next run cannot see a stale value.
        if (cell && cell->GetParent() == nullptr) delete cell;
        cell = nullptr;
        page.reset();
        EXPECT_EQ(LiveCellCount(), liveAtStart);
      });
  // More than three runs shows that the step met several allocation points, not just one.
  EXPECT_GT(runs, 3);
}

TEST_F(CellFaultTest, SplittingAContainerMovesNothingUntilItCan) {
  std::unique_ptr<ContainerCell> source;
  LayoutCell* made = nullptr;
  FailEachAllocation(
      [&] {
        made = nullptr;
        source.reset();
        // The container is built under a local owner and only moved into `source` once complete,
        // so a failure partway through leaves `source` null rather than half built.
        auto fresh = std::make_unique<ContainerCell>();
        fresh->SetRect(CellRect{0, 0, 50, 100});
        Put(*fresh, new BoxCell(30), CellRect{0, 0, 50, 30});
        Put(*fresh, new BoxCell(40), CellRect{0, 30, 50, 40});
        Put(*fresh, new BoxCell(30), CellRect{0, 70, 50, 30});
        source = std::move(fresh);
        // Children sit at y 0 to 30, 30 to 70 and 70 to 100, so a split at 50 cuts through the
        // middle child, 20 into its 40.
        made = source->Split(50);
      },
      [&](bool failed) {
        if (source) {
          const int32_t inSource = CheckTree(*source);
          // A failed split must leave the source exactly as it was: three children, the crossing
          // child still 40 high and with no next part.
          if (failed) {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(source->CountChildren(), 3);
            EXPECT_EQ(source->ChildAt(1)->GetRect().height, 40) << "the crossing child is whole";
            EXPECT_EQ(source->ChildAt(1)->GetNextPart(), nullptr);
          } else {
            auto* part = dynamic_cast<ContainerCell*>(made);
            ASSERT_NE(part, nullptr);
            // Two containers (source and made part) plus four cells: the three original children
            // and the part split off the crossing child.
            EXPECT_EQ(CheckTree(*part) + inSource, 1 + 1 + 4);
          }
        }
        delete made;
        made = nullptr;
        source.reset();
      });
}

TEST_F(CellFaultTest, CloningAPageLeavesNoPartialCopy) {
  LogArea area(log, 0, 0, 100, 300);
  CellGroup page(nullptr, &area);
  for (int i = 0; i < 4; ++i) {
    LayoutCell* cell = new BoxCell(10);
    page.Place(cell, false, nullptr, false);
  }
  // Taken after the four boxes are placed, so only cells made by Clone change the count.
  const int32_t live = LiveCellCount();
  LayoutCell* copy = nullptr;
  FailEachAllocation([&] { copy = page.Clone(); },
                     [&](bool failed) {
                       if (failed) {
                         EXPECT_EQ(LiveCellCount(), live);
                       } else {
                         // A complete copy holds as many cells as the page's tree, root included.
                         EXPECT_EQ(LiveCellCount(), live + CheckTree(page));
                       }
                       delete copy;
                       copy = nullptr;
                     });
}

TEST_F(CellFaultTest, RecordingDropsTheCellThatCannotBeInserted) {
  LogArea area(log, 0, 0, 100, 300);
  std::unique_ptr<CellGroup> page;
  FailEachAllocation(
      [&] {
        page = std::make_unique<CellGroup>(nullptr, &area);
        CellRecordingArea recorder(page->CurrentColumn());
        model::MFontSpec font;
        for (int i = 0; i < 6; ++i) {
          recorder.SetRect(i * 10, 0, 10, 100);
          // Each round records three cells: a string, a rule and a bubble.
          recorder.DrawString(shell::UnicodeString("x"), font, 0, 0, i);
          recorder.DrawBottomRule();
          recorder.DrawBubble(font, 1, false, 2);
        }
      },
      [&](bool failed) {
        if (page) {
          const int32_t inTree = CheckTree(*page);
          // Whatever failed, every live cell made by the run is in the tree, so a cell that could
          // not be inserted was freed, not leaked.
          EXPECT_EQ(LiveCellCount(), liveAtStart + inTree);
          ContainerCell* column = page->GetCurrentColumn();
          if (column && !failed) {
            // Six rounds of three recorded cells each give 18 children.
            EXPECT_EQ(column->CountChildren(), 18);
          }
        }
        page.reset();
      });
}

TEST_F(CellFaultTest, SplittingALeafLinksOnlyAMadePart) {
  StringCell cell(shell::UnicodeString("x"), model::MFontSpec(), 0, 0, false);
  {
    // Every allocation fails here, starting with the first.
    faultsim::ScopedFailAfter fail(0, faultsim::FailMode::AllLater);
    EXPECT_THROW(cell.Split(5), std::bad_alloc);
  }
  // The failed split must not leave a link to a part that was never made.
  EXPECT_EQ(cell.GetNextPart(), nullptr);
}

}  // namespace
}  // namespace npoveq::delivery
