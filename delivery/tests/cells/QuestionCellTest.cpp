// Question, answer and resource cells: measuring and breaking through the
// question's view (with the one-inch rule), building children from what
// the view draws, drawing continuations, splitting and cloning, clicks,
// selection and nodes; answer nodes reused or made, resource texts; and
// failed allocations that leave every tree whole.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "delivery/NodeCollector.h"
#include "delivery/QuestionCells.h"
#include "delivery/QuestionViews.h"
#include "faultsim/FaultSim.h"
#include "model/MFormattedTextResource.h"
#include "model/MResourceManager.h"
#include "model/MRunTimeNodes.h"
#include "support/CellTestSupport.h"
#include "support/ExamDocument.h"
#include "support/TextEngine.h"

namespace npoveq::delivery {
namespace {

using testing::LogArea;
using testing::Put;
using testing::SetContext;

using Log = std::shared_ptr<std::vector<testing::AreaCall>>;
using shell::UnicodeString;

// What the stand-in views answer, and what they were asked.
struct Script {
  // The height Measure returns.
  int32_t height = 16;
  // The height FindPageBreak returns, whatever limit it was asked with.
  int32_t breakAt = 0;
  // Strings drawn one below the other, each `lineHeight` high; a line's
  // tag is its index, line 1 is selectable.
  int32_t lines = 0;
  int32_t lineHeight = 20;
  // Counts views made through MakeScriptView. Tests use it to show that a cached height or a
  // continuation makes no new view.
  int32_t made = 0;
  // Stays -1 until a view is made.
  int32_t lastFlags = -1;
  DisplayContext* lastContext = nullptr;
  DrawingArea* lastMeasureArea = nullptr;
  // One FindPageBreak call: its width and limit, and the top, left, height and width of the area
  // it was given.
  struct Break {
    int32_t width, limit, top, left, height, areaWidth;
  };
  std::vector<Break> breaks;
};
// During a test this points at the fixture's Script. It is set before the maker is installed and
// cleared after the maker is removed, since the views read and write it.
Script* script = nullptr;

class ScriptView : public QuestionView {
 public:
  using QuestionView::QuestionView;
  // Records the measuring area, so tests can tell a given area from a clone of the page's area.
  int32_t Measure(int32_t width, DrawingArea* measureArea) override {
    script->lastMeasureArea = measureArea;
    return script->height;
  }
  // Records each request, then answers with the scripted height.
  int32_t FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) override {
    script->breaks.push_back(
        {width, limit, area->GetTop(), area->GetLeft(), area->GetHeight(), area->GetWidth()});
    return script->breakAt;
  }
  // With no lines, one string "whole" is drawn into the area. Otherwise each line gets a sub-area
  // lineHeight high at top + i × lineHeight, so three lines of 20 sit at 0, 20 and 40.
  void Draw(DrawingArea* area) override {
    if (script->lines == 0) {
      area->DrawString(UnicodeString("whole"), model::MFontSpec(), 0, 0, 0);
      return;
    }
    for (int32_t i = 0; i < script->lines; ++i) {
      DrawingArea* line = area->MakeSubArea(area->GetTop() + i * script->lineHeight, area->GetLeft(),
                                            script->lineHeight, area->GetWidth());
      line->DrawString(UnicodeString("line"), model::MFontSpec(), 0, 0, i == 1 ? kSelectableStringTag : i);
    }
  }
};

// One selection frame, drawn at once in the context's style (plain here).
void ExpectOneFrameDrawnNow(const std::vector<testing::AreaCall>& calls) {
  // Exactly one selection frame, whose logged values must be these four.
  const auto frames = testing::CallsNamed(calls, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].values, (std::vector<int64_t>{0, 1, 0, 0}));
}

// SetQuestionViewMaker installs this, so every view a cell makes comes through here. The flags and
// context are kept for the tests to check.
QuestionView* MakeScriptView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  ++script->made;
  script->lastFlags = flags;
  script->lastContext = context;
  return new ScriptView(node, context, flags);
}

// Runs the step with the n-th allocation failing, for n = 0, 1, ... until
// it runs without a failure; `check` looks at the state after each run.
void FailEachAllocation(const std::function<void()>& step, const std::function<void(bool failed)>& check) {
  // n counts the allocations allowed before the failures start; run 0 fails the very first
  // allocation.
  for (std::size_t n = 0;; ++n) {
    bool failed = false;
    std::size_t injected = 0;
    {
      faultsim::ScopedFailAfter fail(n, faultsim::FailMode::AllLater);
      try {
        step();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      injected = faultsim::InjectedFailures();
    }
    // check runs after every run, the last successful one included.
    check(failed);
    // No injected failure means the step ran to its end before reaching allocation n, so every
    // failure point has been tried.
    if (injected == 0) {
      EXPECT_FALSE(failed);
      return;
    }
    // Bound on the loop in case failures keep coming.
    ASSERT_LT(n, 200u);
  }
}

class QuestionCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // script must point at this fixture's Script before any view is made.
    script = &views;
    previous = SetQuestionViewMaker(&MakeScriptView);
    // Both counts are taken before `area` exists. TearDown therefore resets `area` before
    // comparing the area count.
    liveAtStart = LiveCellCount();
    areasAtStart = DrawingArea::LiveCount();
  }
  void TearDown() override {
    SetQuestionViewMaker(previous);
    script = nullptr;
    area.reset();
    EXPECT_EQ(LiveCellCount(), liveAtStart) << "a cell outlived its test";
    EXPECT_EQ(DrawingArea::LiveCount(), areasAtStart) << "an area outlived its test";
  }

  // A page of the height (one column unless the context says otherwise).
  std::unique_ptr<CellGroup> Page(int32_t height, int32_t width = 300) {
    // Each call replaces the area and deletes the previous one, so a page from an earlier call
    // must already be gone.
    area = std::make_unique<LogArea>(log, 0, 0, height, width);
    return std::make_unique<CellGroup>(&context, area.get());
  }

  // The layout resolution: the inch that the tests measure heights and breaks in.
  const int32_t R = LayoutResolution();
  Script views;
  QuestionViewMaker previous = nullptr;
  Log log = std::make_shared<std::vector<testing::AreaCall>>();
  SetContext context;
  std::unique_ptr<LogArea> area;
  // The node that most question cells in these tests show.
  NodeRef node = model::MNode::NewSection();
  int32_t liveAtStart = 0;
  int32_t areasAtStart = 0;
};

TEST_F(QuestionCellTest, MeasuresThroughItsViewOnceAndWithAClonedPageArea) {
  auto page = Page(500);
  // Flags 2 reach the view maker unchanged, as lastFlags shows.
  auto* cell = new QuestionCell(node, 2, 0);
  cell->SetParent(page.get());
  views.height = 3 * R;
  // No area is given, so the height comes from a view made for this call, measuring on a clone of
  // the page's area.
  EXPECT_EQ(cell->HeightForWidth(200, &context, nullptr), 3 * R);
  EXPECT_EQ(views.made, 1);
  EXPECT_EQ(views.lastFlags, 2);
  EXPECT_EQ(views.lastContext, &context);
  EXPECT_NE(views.lastMeasureArea, nullptr);
  EXPECT_NE(views.lastMeasureArea, page->GetArea()) << "a clone of the page's area, deleted after";
  EXPECT_EQ(cell->GetContentHeight(), 3 * R);

  // A given area is used as it is; the height is measured again until the
  // cell has children.
  LogArea given(log, 0, 0, 10, 10);
  views.height = 40;
  // With an area given, the view measures on it and the new scripted 40 comes back, so nothing had
  // been cached yet.
  EXPECT_EQ(cell->HeightForWidth(200, &context, &given), 40);
  EXPECT_EQ(views.lastMeasureArea, &given);
  // Once built, the cell answers with the cached 40 and makes no new view, even though the script
  // now says 99.
  cell->BuildChildren(&context);
  const int32_t made = views.made;
  views.height = 99;
  EXPECT_EQ(cell->HeightForWidth(200, &context, nullptr), 40) << "built: the cached height";
  EXPECT_EQ(views.made, made);

  // A continuation asks for what it continues, without a view.
  QuestionCell continued(node, 2, 77);
  // The continued height 77 is returned as it is.
  EXPECT_EQ(continued.HeightForWidth(200, &context, nullptr), 77);
  EXPECT_EQ(views.made, made);
  delete cell;
}

TEST_F(QuestionCellTest, TallQuestionMovesWholeOutOfAUsedColumn) {
  auto page = Page(3 * R);
  // A box of height R fills the first inch and leaves 2R of the 3R column.
  LayoutCell* first = new testing::BoxCell(R);
  ASSERT_TRUE(page->Place(first, false, nullptr, false));
  views.height = 3 * R;
  views.breakAt = R + R / 2;
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  int32_t remaining = -1;
  // The 3R question does not fit in the 2R left. Since the column already holds a cell, the
  // question is refused whole rather than broken: remaining is 0 and the question gets no parent.
  EXPECT_FALSE(page->CurrentColumn()->Place(cell, false, &remaining, false));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(question->GetParent(), nullptr);
  EXPECT_TRUE(views.breaks.empty()) << "a used column never asks where to break";
  delete question;
}

TEST_F(QuestionCellTest, TallQuestionBreaksWhereItsViewSaysAndContinuesInTheNextColumn) {
  // The page gets two columns, each 2R high.
  context.columns = 2;
  auto page = Page(2 * R, 300);
  views.height = 3 * R;
  views.breakAt = R + R / 2;
  auto* question = new QuestionCell(node, 2, 0);
  question->SetTag(5);
  LayoutCell* cell = question;
  int32_t remaining = 0;
  // Place breaks the 3R question at 1.5R in the first column and puts the 1.5R rest in the second.
  // `cell` now names that continuation.
  ASSERT_TRUE(page->Place(cell, false, &remaining, false));
  EXPECT_EQ(remaining, 0);

  auto* left = dynamic_cast<ContainerCell*>(page->ChildAt(0));
  auto* right = dynamic_cast<ContainerCell*>(page->ChildAt(1));
  ASSERT_EQ(left->CountChildren(), 1);
  ASSERT_EQ(right->CountChildren(), 1);
  EXPECT_EQ(left->ChildAt(0), question);
  EXPECT_EQ(question->GetRect().height, R + R / 2);
  auto* tail = dynamic_cast<QuestionCell*>(right->ChildAt(0));
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(cell, tail);
  // 3R − 1.5R = 1.5R continues, with the same flags and node as the first part.
  EXPECT_EQ(tail->GetContinuedHeight(), 3 * R - (R + R / 2));
  EXPECT_EQ(tail->GetRect().height, 3 * R - (R + R / 2));
  EXPECT_EQ(tail->GetDisplayFlags(), 2);
  EXPECT_TRUE(tail->ShowsNode(node, false));
  EXPECT_EQ(question->GetNextPart(), tail);
  EXPECT_EQ(tail->GetPreviousPart(), question);

  // The view was asked with the free height, on a sub-area as tall as the
  // question at the cell's left and width.
  ASSERT_EQ(views.breaks.size(), 1u);
  const Script::Break& asked = views.breaks[0];
  // The limit is the column's free 2R. The sub-area spans the whole question's 3R from top 0.
  EXPECT_EQ(asked.limit, 2 * R);
  EXPECT_EQ(asked.top, 0);
  EXPECT_EQ(asked.left, question->GetRect().x);
  EXPECT_EQ(asked.height, 3 * R);
  EXPECT_EQ(asked.areaWidth, question->GetRect().width);

  // A continuation's view starts above it by what was already shown.
  views.breaks.clear();
  // The continuation's area top is its continued height minus the full height: 1.5R − 3R = −1.5R.
  // So the part already shown lies above the area.
  tail->BreakHeight(100, R, true);
  ASSERT_EQ(views.breaks.size(), 1u);
  EXPECT_EQ(views.breaks[0].top, tail->GetContinuedHeight() - 3 * R);
}

TEST_F(QuestionCellTest, BreakIsRefusedUnderAnInchUnlessForcedAndOnlyForFullOrAnswerViews) {
  auto page = Page(500);
  struct Case {
    int32_t flags;
    int32_t breakAt;
    bool force;
    int32_t expected;
  };
  // Each row is flags, scripted break, force, expected. A break under R (R/2 or R − 1) is refused
  // unless forced, while a forced R/2 is kept. A negative break gives 0 even when forced. Flags
  // with neither the 2 nor the 4 bit set (1, 8, 0x10) give 0 without asking the view, and 6 has
  // both bits set and breaks at R.
  const Case cases[] = {
      {2, R / 2, false, 0},     {2, R / 2, true, R / 2}, {2, R, false, R},    {2, R - 1, false, 0},
      {4, 2 * R, false, 2 * R}, {2, -5, true, 0},        {1, 2 * R, true, 0}, {8, 2 * R, true, 0},
      {0x10, 2 * R, true, 0},   {6, R, false, R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " break " + std::to_string(c.breakAt));
    QuestionCell cell(node, c.flags, 0);
    // The cell needs a page above it for its view to be asked, as the loose cell below shows.
    cell.SetParent(page.get());
    views.breakAt = c.breakAt;
    views.breaks.clear();
    EXPECT_EQ(cell.BreakHeight(200, 3 * R, c.force), c.expected);
    EXPECT_EQ(views.breaks.empty(), (c.flags & 6) == 0) << "no view is asked when the question cannot split";
  }
  // Off a page there is nothing to ask.
  QuestionCell alone(node, 2, 0);
  views.breakAt = 2 * R;
  EXPECT_EQ(alone.BreakHeight(200, 3 * R, true), 0);
}

TEST_F(QuestionCellTest, UnbreakableQuestionIsCutAtTheHeightOfAnEmptyColumn) {
  // An empty column 2R high.
  auto page = Page(2 * R);
  views.height = 3 * R;
  views.breakAt = R + R / 2;
  // With flags 1 the view is never asked to break. So the 3R question is cut at the column's 2R,
  // and the 1R that does not fit comes back in remaining.
  auto* question = new QuestionCell(node, 1, 0);
  LayoutCell* cell = question;
  int32_t remaining = 0;
  ASSERT_TRUE(page->Place(cell, false, &remaining, false));
  EXPECT_EQ(question->GetRect().height, 2 * R);
  EXPECT_EQ(remaining, R);
  EXPECT_TRUE(views.breaks.empty());
}

TEST_F(QuestionCellTest, BuildChildrenRecordsTheViewsDrawingOnce) {
  auto page = Page(500);
  views.height = 60;
  // Three lines of 20 make three string children at y 0, 20 and 40, each the page's full 300 wide.
  views.lines = 3;
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  question->BuildChildren(&context);
  ASSERT_EQ(question->CountChildren(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    LayoutCell* child = question->ChildAt(i);
    EXPECT_NE(dynamic_cast<StringCell*>(child), nullptr);
    EXPECT_EQ(child->GetParent(), question);
    EXPECT_EQ(child->GetRect(), (CellRect{0, i * 20, 300, 20}));
  }
  EXPECT_TRUE(question->ChildAt(1)->IsSelectable());
  EXPECT_EQ(views.lastContext, &context);
  const int32_t made = views.made;
  // A second call keeps the three children and makes no new view.
  question->BuildChildren(&context);
  EXPECT_EQ(question->CountChildren(), 3);
  EXPECT_EQ(views.made, made);

  // Drawn from then on as its children; the view is not asked again.
  log->clear();
  // The page draws the three strings and no frame, since nothing is selected.
  EXPECT_TRUE(page->Draw(nullptr));
  EXPECT_EQ(testing::CallsNamed(*log, "DrawString").size(), 3u);
  EXPECT_TRUE(testing::CallsNamed(*log, "DrawSelectionFrame").empty());
  EXPECT_EQ(views.made, made);

  // (Selecting the leaf goes through the chain of parts, which selects the
  // children as well.)
  question->LeafCell::Select(false);
  // Deselecting child 1 again leaves only the question selected, so its own frame follows the
  // strings.
  question->ChildAt(1)->Deselect(false);
  log->clear();
  LogArea into(log, 0, 0, 60, 300);
  EXPECT_TRUE(question->Draw(&into));
  EXPECT_EQ(testing::CallsNamed(*log, "DrawString").size(), 3u);
  ExpectOneFrameDrawnNow(*log);
  EXPECT_EQ(views.made, made);
}

TEST_F(QuestionCellTest, WithoutChildrenTheViewDrawsAndAContinuationShowsItsLastUnits) {
  auto page = Page(500);
  views.height = 100;
  // A 100-high whole question at y 0 and a continuation of its last 40 at y 200, both on the same
  // column and neither with children.
  auto* whole = Put(*page->CurrentColumn(), new QuestionCell(node, 2, 0), CellRect{0, 0, 300, 100});
  auto* tail = Put(*page->CurrentColumn(), new QuestionCell(node, 2, 40), CellRect{0, 200, 300, 40});
  log->clear();
  LogArea target(log, 200, 0, 40, 300);
  EXPECT_TRUE(tail->Draw(&target));
  auto strings = testing::CallsNamed(*log, "DrawString");
  ASSERT_EQ(strings.size(), 1u);
  // The view is drawn 60 above the target (100 − 40 already shown) and 100 high. So only its last
  // 40 units fall inside the target at 200.
  EXPECT_EQ(strings[0].top, 200 - 60);
  EXPECT_EQ(strings[0].height, 40 + 60);
  EXPECT_EQ(strings[0].width, 300);

  log->clear();
  LogArea plain(log, 0, 0, 100, 300);
  EXPECT_TRUE(whole->Draw(&plain));
  strings = testing::CallsNamed(*log, "DrawString");
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].top, 0);
  EXPECT_EQ(strings[0].height, 100);
  EXPECT_TRUE(testing::CallsNamed(*log, "DrawSelectionFrame").empty());

  // A selected question is framed after its view has drawn.
  whole->LeafCell::Select(false);
  ASSERT_TRUE(whole->IsSelected());
  log->clear();
  EXPECT_TRUE(whole->Draw(&plain));
  // Exactly two calls: the view's string first, then the frame.
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].name, "DrawString");
  ExpectOneFrameDrawnNow(*log);
}

TEST_F(QuestionCellTest, NothingIsDrawnOffAPageWithoutAContextOrIntoAHiddenArea) {
  struct HiddenArea : LogArea {
    using LogArea::LogArea;
    bool IsHidden() override { return true; }
  };
  // The hidden area reports itself hidden; the shown one draws normally.
  HiddenArea hidden(log, 0, 0, 50, 50);
  LogArea shown(log, 0, 0, 50, 50);
  auto page = Page(500);
  auto* onPage = Put(*page->CurrentColumn(), new QuestionCell(node, 2, 0), CellRect{0, 0, 50, 50});
  QuestionCell alone(node, 2, 0);
  // A page with a null context.
  CellGroup noContext(nullptr, &shown);
  auto* contextless = Put(*noContext.CurrentColumn(), new QuestionCell(node, 2, 0), CellRect{0, 0, 50, 50});
  log->clear();
  // Each call returns false before any view is made: the target is hidden, the cell is on no page,
  // or there is no context.
  EXPECT_FALSE(onPage->Draw(&hidden));
  EXPECT_FALSE(alone.Draw(&shown));
  EXPECT_FALSE(contextless->Draw(&shown));
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(views.made, 0);
}

TEST_F(QuestionCellTest, ClickOnNoChildIsHandledAndSelectsNothing) {
  auto page = Page(500);
  views.height = 100;
  // Two lines of 20, so the children cover y 0–40 of the 100-high question, and child 1 (20–40) is
  // selectable.
  views.lines = 2;
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  question->BuildChildren(&context);
  EXPECT_FALSE(question->IsSelectable());
  // Below the children but inside the question's 100 units, the hit is the question itself. At 101
  // the point is outside it.
  EXPECT_EQ(question->HitTest(CellPoint{10, 90}), question);
  EXPECT_EQ(question->HitTest(CellPoint{10, 101}), nullptr);
  EXPECT_EQ(question->HitTest(CellPoint{10, 25}), question->ChildAt(1));

  // The click is taken even though no cell ends up selected.
  EXPECT_TRUE(page->Click(10, 90));
  EXPECT_EQ(page->CountSelected(), 0);
  // A selectable child of the question is selected by the page.
  EXPECT_TRUE(page->Click(10, 25));
  EXPECT_TRUE(question->ChildAt(1)->IsSelected());
  EXPECT_FALSE(question->IsSelected());
  // The click at 90 hits the question, which is not selectable, so the selection made at 25 stays.
  EXPECT_TRUE(page->Click(10, 90));
  EXPECT_TRUE(question->ChildAt(1)->IsSelected()) << "a click on the question leaves the selection";
  question->Deselect(false);
  EXPECT_FALSE(question->ChildAt(1)->IsSelected());
  question->Select(false);
  EXPECT_TRUE(question->ChildAt(1)->IsSelected());
  EXPECT_FALSE(question->IsSelected()) << "selecting a question selects its children only";
}

TEST_F(QuestionCellTest, RedrawSelectionFramesTheCellWhenSelectedElseItsChildren) {
  auto page = Page(500);
  views.height = 100;
  views.lines = 2;
  // Lines of 30 put child 1 at 30–60.
  views.lineHeight = 30;
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  question->BuildChildren(&context);
  // An answer below the lines at 70–90, holding a selectable box at 75–85.
  auto* answer = Put(*question, new AnswerCell(nullptr, 0), CellRect{0, 70, 300, 20});
  auto* inner = Put(*answer, new testing::BoxCell(10), CellRect{0, 75, 100, 10});
  inner->SetSelectable(true);
  question->ChildAt(1)->Select(false);
  log->clear();
  // Only the selected child is framed, at its top 30 and with its height 30.
  question->RedrawSelection();
  auto frames = testing::CallsNamed(*log, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].top, 30) << "the child's frame";
  EXPECT_EQ(frames[0].height, 30);

  question->ChildAt(1)->Deselect(false);
  // Selects the question itself, then deselects the child that the selection reached. Only the
  // question's frame, over its full 100, is left to draw.
  question->LeafCell::Select(false);
  question->ChildAt(1)->Deselect(false);
  log->clear();
  question->RedrawSelection();
  frames = testing::CallsNamed(*log, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].top, 0) << "the question's own frame";
  EXPECT_EQ(frames[0].height, 100);

  // An answer likewise: its children's frames, or its own.
  inner->Select(false);
  log->clear();
  answer->RedrawSelection();
  frames = testing::CallsNamed(*log, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].top, 75);
  // Once it is selectable and selected itself, with inner deselected, the answer frames its own
  // rect at 70, height 20.
  answer->SetSelectable(true);
  answer->LeafCell::Select(false);
  inner->Deselect(false);
  log->clear();
  answer->RedrawSelection();
  frames = testing::CallsNamed(*log, "DrawSelectionFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].top, 70);
  EXPECT_EQ(frames[0].height, 20);
}

TEST_F(QuestionCellTest, MovingAQuestionOrAnAnswerMovesWhatItHolds) {
  auto page = Page(500);
  views.height = 60;
  views.lines = 2;
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  question->BuildChildren(&context);
  auto* answer = Put(*question, new AnswerCell(nullptr, 0), CellRect{0, 40, 300, 20});
  auto* inner = Put(*answer, new testing::BoxCell(10), CellRect{5, 45, 100, 10});
  // Moving from (0, 0) to (10, 100) shifts every cell inside by the same 10 and 100. The answer
  // goes from y 40 to 140 and the inner box from (5, 45) to (15, 145).
  question->SetRect(CellRect{10, 100, 300, 60});
  EXPECT_EQ(question->GetRect(), (CellRect{10, 100, 300, 60}));
  EXPECT_EQ(question->ChildAt(0)->GetRect(), (CellRect{10, 100, 300, 20}));
  EXPECT_EQ(answer->GetRect(), (CellRect{10, 140, 300, 20}));
  EXPECT_EQ(inner->GetRect(), (CellRect{15, 145, 100, 10}));
  // (20, 150) now lies inside the moved box, so hit testing follows the moved rects.
  EXPECT_EQ(question->HitTest(CellPoint{20, 150}), inner);
}

TEST_F(QuestionCellTest, NodeQueries) {
  auto page = Page(500);
  auto* question = Put(*page->CurrentColumn(), new QuestionCell(node, 2, 0), CellRect{0, 0, 100, 100});
  NodeRef other = model::MNode::NewSection();
  EXPECT_EQ(question->GetNode(false).Get(), node.Get());
  EXPECT_EQ(question->GetNode(true).Get(), node.Get());
  EXPECT_TRUE(question->ShowsNode(node, false));
  EXPECT_FALSE(question->ShowsNode(other, true));
  // An unset node is shown by no cell.
  EXPECT_FALSE(question->ShowsNode(NodeRef(), true));
  EXPECT_EQ(question->CountNodeCells(), 1);
  EXPECT_EQ(page->CountNodeCells(), 1);
  CellRect rect;
  EXPECT_FALSE(question->GetNodeRect(node, rect)) << "asked of its children";

  // Not selected: the selected cells inside answer.
  NodeRef answerNode(model::MAnswerNode::New().Get());
  auto* answer = Put(*question, new AnswerCell(nullptr, 0), CellRect{0, 10, 100, 20});
  // The box with the answer node is put straight into the question, not into the answer.
  auto* inner = Put(*question, new testing::BoxCell(10, answerNode), CellRect{0, 40, 100, 10});
  inner->SetSelectable(true);
  inner->Select(false);
  {
    NodeCollector nodes;
    page->CollectSelectedNodes(nodes);
    ASSERT_EQ(nodes.Count(), 0) << "a box adds nothing";
  }
  EXPECT_EQ(answer->CountNodeCells(), 1);

  EXPECT_FALSE(page->RemoveNodeCells(other));
  EXPECT_EQ(page->CurrentColumn()->CountChildren(), 1);
  // Removing an unshown node leaves the column alone, while removing the question's node takes the
  // question out. Both calls answer false.
  EXPECT_FALSE(page->RemoveNodeCells(node));
  EXPECT_EQ(page->CurrentColumn()->CountChildren(), 0) << "the question's cell is removed";
}

TEST_F(QuestionCellTest, SplitTakesTheChildrenBelowTheLineAndCloneCopiesThem) {
  auto page = Page(500);
  views.height = 90;
  // Three lines of 30 at y 0, 30 and 60, 90 in all.
  views.lines = 3;
  views.lineHeight = 30;
  auto* question = new QuestionCell(node, 2, 0);
  question->SetTag(9);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  question->BuildChildren(&context);
  ASSERT_EQ(question->CountChildren(), 3);
  LayoutCell* last = question->ChildAt(2);

  // Taken before the split, the clone has all three children reparented to it and no parent of its
  // own. It keeps the tag and node, starts uncontinued and measures its built 90.
  std::unique_ptr<LayoutCell> copy(question->Clone());
  auto* clone = dynamic_cast<QuestionCell*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->CountChildren(), 3);
  EXPECT_EQ(clone->ChildAt(0)->GetParent(), clone);
  EXPECT_EQ(clone->GetContinuedHeight(), 0);
  EXPECT_EQ(clone->GetParent(), nullptr);
  EXPECT_EQ(clone->GetTag(), 9);
  EXPECT_TRUE(clone->ShowsNode(node, false));
  EXPECT_EQ(clone->HeightForWidth(300, &context, nullptr), 90);

  // 45 units left: the line at 60 moves, the one crossing 45 is cut.
  std::unique_ptr<LayoutCell> made(question->Split(45));
  auto* part = dynamic_cast<QuestionCell*>(made.get());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(question->GetNextPart(), part);
  EXPECT_EQ(part->GetPreviousPart(), question);
  EXPECT_EQ(part->GetContinuedHeight(), 45);
  EXPECT_EQ(part->GetDisplayFlags(), 2);
  EXPECT_EQ(question->CountChildren(), 2);
  ASSERT_EQ(part->CountChildren(), 2);
  EXPECT_EQ(part->ChildAt(1), last);
  EXPECT_EQ(last->GetParent(), part);
  EXPECT_EQ(part->ChildAt(0)->GetPreviousPart(), question->ChildAt(1));
  EXPECT_EQ(question->ChildAt(1)->GetRect().height, 15);
  EXPECT_EQ(part->HeightForWidth(300, &context, nullptr), 45);
  // Like any container's lower part, it is free down to its bottom.
  EXPECT_EQ(part->GetFreeArea(), part->GetRect());
  made.reset();
  EXPECT_EQ(question->GetNextPart(), nullptr);
  copy.reset();
}

TEST_F(QuestionCellTest, AnswerCellsCollectDrawAndPassClicksToTheirChildren) {
  auto page = Page(500);
  model::CArxCountedRef<model::MQuestion> held(new model::MQuestion());
  held->RemoveReference();
  held->SetKind(0);
  // The node holds the question, so a click on a choice mark reaches the question's response.
  NodeRef questionNode = testing::QuestionHolderNode::New(held.Get());
  auto* question =
      Put(*page->CurrentColumn(), new QuestionCell(questionNode, 2, 0), CellRect{0, 0, 300, 100});
  auto* answer = Put(*question, new AnswerCell(nullptr, 0), CellRect{0, 20, 300, 30});
  // The mark covers x 0–20 and y 20–40; the text box covers x 30–230 on the same row.
  auto* mark = Put(*answer, new ChoiceMarkCell(nullptr, nullptr), CellRect{0, 20, 20, 20});
  auto* text = Put(*answer, new testing::BoxCell(20), CellRect{30, 20, 200, 20});
  mark->SetTag(2);

  EXPECT_FALSE(answer->IsSelectable());
  // (5, 25) is on the mark. (250, 45) is inside the answer but right of both children, so the hit
  // is the answer itself.
  EXPECT_EQ(answer->HitTest(CellPoint{5, 25}), mark);
  EXPECT_EQ(answer->HitTest(CellPoint{250, 45}), answer);
  // Here the answer measures 30, as tall as its rect, at any width. A break at 17 is accepted as
  // given.
  EXPECT_EQ(answer->HeightForWidth(10, &context, nullptr), 30);
  EXPECT_EQ(answer->BreakHeight(10, 17, false), 17);
  // A click goes only to a child: there is none at (250, 45), and the box at (50, 25) does not
  // handle it.
  EXPECT_FALSE(answer->Click(250, 45)) << "no child there";
  EXPECT_FALSE(answer->Click(50, 25)) << "the child does not handle it";
  // Through the page the click reaches the mark, which is selected and changes the held question's
  // response text.
  EXPECT_TRUE(page->Click(5, 25));
  EXPECT_TRUE(mark->IsSelected());
  EXPECT_EQ(held->GetResponseState().SystemText(), std::string("C  "));

  // Selecting an answer selects its children and, when selectable, itself.
  text->SetSelectable(true);
  // The text becomes selected, but the answer does not until it is made selectable.
  answer->Select(false);
  EXPECT_TRUE(text->IsSelected());
  EXPECT_FALSE(answer->IsSelected());
  answer->SetSelectable(true);
  answer->Select(false);
  EXPECT_TRUE(answer->IsSelected());
  EXPECT_EQ(answer->CountSelected(), 1);
  {
    NodeCollector nodes;
    page->CollectSelectedNodes(nodes);
    EXPECT_EQ(nodes.Count(), 0) << "an answer made for no answer has no node";
  }
  log->clear();
  LogArea into(log, 20, 0, 30, 300);
  // The selected answer draws the mark's icon and then one frame.
  EXPECT_TRUE(answer->Draw(&into));
  EXPECT_EQ(testing::CallsNamed(*log, "DrawIcon").size(), 1u);
  ExpectOneFrameDrawnNow(*log);
  // Without an area of the caller's, into its page's.
  log->clear();
  EXPECT_TRUE(answer->Draw(nullptr));
  EXPECT_EQ(testing::CallsNamed(*log, "DrawIcon").size(), 1u);
  // Deselecting the answer reaches every child as well.
  answer->Deselect(false);
  EXPECT_FALSE(answer->IsSelected());
  EXPECT_FALSE(text->IsSelected());
  EXPECT_FALSE(mark->IsSelected());

  // Without a context above it, nothing.
  AnswerCell loose(nullptr, 0);
  log->clear();
  // With no page above it there is no context, so nothing is drawn.
  EXPECT_FALSE(loose.Draw(&into));
  EXPECT_TRUE(log->empty());
  AnswerCell continued(nullptr, 12);
  // A continuation measures as its continued 12.
  EXPECT_EQ(continued.HeightForWidth(10, &context, nullptr), 12);
}

TEST_F(QuestionCellTest, AnswerCellSplitContinuesItAndCloneCopiesIt) {
  auto* answer = new AnswerCell(nullptr, 0);
  answer->SetRect(CellRect{0, 0, 100, 40});
  answer->SetTag(3);
  auto* top = Put(*answer, new testing::BoxCell(20), CellRect{0, 0, 100, 20});
  auto* bottom = Put(*answer, new testing::BoxCell(20), CellRect{0, 20, 100, 20});
  // Split at 20: the top box (0–20) stays, and the bottom box (20–40) goes to the part, which
  // continues 20.
  std::unique_ptr<LayoutCell> made(answer->Split(20));
  auto* part = dynamic_cast<AnswerCell*>(made.get());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetContinuedHeight(), 20);
  EXPECT_EQ(answer->GetNextPart(), part);
  EXPECT_EQ(answer->CountChildren(), 1);
  EXPECT_EQ(answer->ChildAt(0), top);
  ASSERT_EQ(part->CountChildren(), 1);
  EXPECT_EQ(part->ChildAt(0), bottom);
  // Taken after the split, the clone keeps the tag and the one child left, and has no link to the
  // part.
  std::unique_ptr<LayoutCell> copied(answer->Clone());
  auto* copy = dynamic_cast<AnswerCell*>(copied.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTag(), 3);
  EXPECT_EQ(copy->CountChildren(), 1);
  EXPECT_EQ(copy->GetNextPart(), nullptr);
  made.reset();
  delete answer;
}

// ------------------------------------------------ cells over a test document

class QuestionCellDocumentTest : public model::testing::ExamDocumentTest {
 protected:
  void SetUp() override {
    // The base setup runs first, and only then is the scripted maker installed.
    ExamDocumentTest::SetUp();
    script = &views;
    previous = SetQuestionViewMaker(&MakeScriptView);
  }
  void TearDown() override {
    SetQuestionViewMaker(previous);
    script = nullptr;
    ExamDocumentTest::TearDown();
  }

  template <class Kind>
  model::CArxCountedRef<Kind> NewResource(const char* prefix, const char* kindText, const char* characters) {
    // The resource gets a unique name from the prefix and is added to the document. It is then
    // given a new formatted text holding the characters, and the returned reference keeps it alive
    // for the caller.
    model::CArxCountedRef<model::MResourceManager> manager = Document().GetResourceManager();
    auto* made = new Kind(manager->MakeUniqueName(UnicodeString(prefix)), UnicodeString(kindText));
    model::CArxCountedRef<Kind> held(made);
    Document().AddObject(made);
    TextRef text = Document().NewFormattedText();
    text->SetText(UnicodeString(characters));
    made->SetText(text);
    return held;
  }

  model::testing::TextEngineScope engine;
  Script views;
  QuestionViewMaker previous = nullptr;
  Log log = std::make_shared<std::vector<testing::AreaCall>>();
  SetContext context;
};

TEST_F(QuestionCellDocumentTest, AnswerCellReusesTheAnswersNodeAndNewAnswerCellMakesItsOwn) {
  model::MQuestion* question = NewQuestion(0);
  model::CArxCountedRef<model::MAnswer> answer = AddAnswer(question, true);
  // The new answer has no node yet.
  ASSERT_FALSE(answer->GetNode().IsSet());

  // A NewAnswerCell leaves the answer's link alone, with or without one.
  auto fresh = std::make_unique<NewAnswerCell>(answer.Get(), 0);
  NodeRef freshNode = fresh->GetNode(false);
  ASSERT_TRUE(freshNode.IsSet());
  EXPECT_EQ(freshNode->GetClassID(), model::kAnswerNodeClass);
  EXPECT_EQ(model::MAnswerNode::From(freshNode.Get())->GetAnswer().Get(), answer.Get());
  EXPECT_FALSE(answer->GetNode().IsSet());

  // An AnswerCell makes a node on first need and links it to the answer.
  auto first = std::make_unique<AnswerCell>(answer.Get(), 0);
  NodeRef linked = first->GetNode(false);
  ASSERT_TRUE(linked.IsSet());
  EXPECT_EQ(answer->GetNode().Get(), linked.Get()) << "made and linked to the answer";
  EXPECT_EQ(model::MAnswerNode::From(linked.Get())->GetAnswer().Get(), answer.Get());
  EXPECT_NE(linked.Get(), freshNode.Get());

  // A second AnswerCell finds the link and reuses the node.
  auto second = std::make_unique<AnswerCell>(answer.Get(), 0);
  EXPECT_EQ(second->GetNode(false).Get(), linked.Get()) << "the answer's node is reused";
  // The second NewAnswerCell also makes its own node and carries its continued height of 5.
  auto another = std::make_unique<NewAnswerCell>(answer.Get(), 5);
  EXPECT_NE(another->GetNode(false).Get(), linked.Get());
  EXPECT_NE(another->GetNode(false).Get(), freshNode.Get());
  EXPECT_EQ(answer->GetNode().Get(), linked.Get());
  EXPECT_EQ(another->GetContinuedHeight(), 5);

  // Selected, an answer adds its node once.
  first->SetSelectable(true);
  first->Select(false);
  second->SetSelectable(true);
  second->Select(false);
  NodeCollector nodes;
  first->CollectSelectedNodes(nodes);
  second->CollectSelectedNodes(nodes);
  fresh->CollectSelectedNodes(nodes);
  // first and second share the linked node, so it is collected once, and the unselected fresh cell
  // adds nothing.
  ASSERT_EQ(nodes.Count(), 1);
  EXPECT_EQ(nodes.Nodes().At(0).Get(), linked.Get());
  EXPECT_TRUE(first->ShowsNode(linked, false));
  EXPECT_FALSE(fresh->ShowsNode(linked, false));
  // For an answer cell, removing its own node answers true.
  EXPECT_TRUE(first->RemoveNodeCells(linked));

  // The node lives on with the answer once the cells are gone.
  first.reset();
  second.reset();
  // With both cells and the local reference gone, only the answer holds the node.
  linked.Release();
  ASSERT_TRUE(answer->GetNode().IsSet());
  EXPECT_EQ(model::MAnswerNode::From(answer->GetNode().Get())->GetAnswer().Get(), answer.Get());
  // Unlinks the node from the answer before the test ends.
  answer->SetNode(NodeRef());
}

TEST_F(QuestionCellDocumentTest, ResourceCellShowsAnInstructionOrNoteTextAndSplitsAsText) {
  auto instruction = NewResource<model::MInstructionResource>("IR", "Instruction", "do this");
  auto note = NewResource<model::MNoteResource>("NT", "Note", "a note");
  // Both resource kinds take the same path, and each run makes its own cell and page.
  for (model::MFormattedTextResource* resource :
       {static_cast<model::MFormattedTextResource*>(instruction.Get()),
        static_cast<model::MFormattedTextResource*>(note.Get())}) {
    ResourceCell cell(resource, 0);
    cell.SetRect(CellRect{0, 0, 100, 30});
    cell.SetTag(0x24000009);
    // The cell's document is the resource's own text.
    EXPECT_EQ(cell.GetDocument().Get(), resource->GetText().Get());
    NodeRef node = cell.GetNode(false);
    ASSERT_TRUE(node.IsSet());
    EXPECT_EQ(node->GetClassID(), model::kResourceNodeClass);
    EXPECT_EQ(model::MResourceNode::From(node.Get())->GetResource().Get(), resource);
    EXPECT_FALSE(cell.IsSelectable());
    EXPECT_EQ(cell.CountNodeCells(), 1);
    EXPECT_TRUE(cell.ShowsNode(node, false));
    EXPECT_TRUE(cell.RemoveNodeCells(node));

    // Drawn as its text, on a page.
    LogArea pageArea(log, 0, 0, 400, 300);
    CellGroup page(&context, &pageArea);
    auto* shown = Put(*page.CurrentColumn(), new ResourceCell(resource, 0), CellRect{0, 0, 300, 30});
    log->clear();
    LogArea into(log, 0, 0, 30, 300);
    // The cell draws as one DrawText of the resource's text, with no view string.
    EXPECT_TRUE(shown->Draw(&into));
    const auto texts = testing::CallsNamed(*log, "DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].pointer, resource->GetText().Get());
    EXPECT_TRUE(testing::CallsNamed(*log, "DrawString").empty());

    // Split at 12 gives a plain rich text cell over the same text, continuing 12 units and
    // carrying the source's tag. Clone likewise gives a rich text cell, not a resource cell.
    std::unique_ptr<LayoutCell> made(cell.Split(12));
    EXPECT_EQ(dynamic_cast<ResourceCell*>(made.get()), nullptr);
    auto* part = dynamic_cast<RichTextCell*>(made.get());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetDocument().Get(), resource->GetText().Get());
    EXPECT_EQ(part->GetContinuedHeight(), 12);
    EXPECT_EQ(cell.GetNextPart(), part);
    EXPECT_EQ(part->GetTag(), 0x24000009);
    made.reset();
    std::unique_ptr<LayoutCell> copy(cell.Clone());
    EXPECT_EQ(dynamic_cast<ResourceCell*>(copy.get()), nullptr);
    ASSERT_NE(dynamic_cast<RichTextCell*>(copy.get()), nullptr);
    // No question view is made anywhere in this loop.
    EXPECT_EQ(views.made, 0);
  }
}

TEST_F(QuestionCellDocumentTest, ResourceCellWithoutATextIsMeasuredAndDrawnByItsView) {
  // A general text resource gives the cell no document, so the view measures and draws it.
  auto other = NewResource<model::MFormattedTextResource>("FT", "Text", "general");
  LogArea pageArea(log, 0, 0, 400, 300);
  CellGroup page(&context, &pageArea);
  auto* cell = Put(*page.CurrentColumn(), new ResourceCell(other.Get(), 0), CellRect{0, 0, 300, 30});
  EXPECT_FALSE(cell->GetDocument().IsSet());
  views.height = 44;
  // The script's 44 comes back, with the view made with flags 2.
  EXPECT_EQ(cell->HeightForWidth(300, &context, nullptr), 44);
  EXPECT_EQ(views.lastFlags, 2);
  EXPECT_NE(views.lastMeasureArea, nullptr);
  EXPECT_NE(views.lastMeasureArea, page.GetArea()) << "a clone of the page's area";

  log->clear();
  LogArea into(log, 0, 0, 30, 300);
  EXPECT_TRUE(cell->Draw(&into));
  EXPECT_EQ(testing::CallsNamed(*log, "DrawString").size(), 1u);
  EXPECT_EQ(views.lastContext, &context);

  // Selected (as a creator may make it), it frames itself and is collected.
  cell->SetSelectable(true);
  // Once selected, the cell frames itself after drawing and the page collects its node.
  cell->Select(false);
  log->clear();
  EXPECT_TRUE(cell->Draw(&into));
  ExpectOneFrameDrawnNow(*log);
  NodeCollector nodes;
  page.CollectSelectedNodes(nodes);
  ASSERT_EQ(nodes.Count(), 1);
  EXPECT_EQ(nodes.Nodes().At(0).Get(), cell->GetNode(false).Get());

  ResourceCell loose(other.Get(), 0);
  log->clear();
  // With no page above it the loose cell draws nothing.
  EXPECT_FALSE(loose.Draw(&into));
  EXPECT_TRUE(log->empty());
}

TEST_F(QuestionCellDocumentTest, ViewsPutResourceAndAnswerCellsIntoTheQuestionOnScreen) {
  struct AttachingContext : testing::SetContext {
    // The test turns this on before the instruction is added.
    bool AttachInstructionCells() override { return attach; }
    bool attach = false;
  };
  AttachingContext attaching;
  model::MQuestion* question = NewQuestion(0);
  model::CArxCountedRef<model::MAnswer> answer = AddAnswer(question, true);
  NodeRef questionNode(QuestionNode("Q1", question));
  auto instruction = NewResource<model::MInstructionResource>("IR", "Instruction", "do this");
  auto note = NewResource<model::MNoteResource>("NT", "Note", "a note");
  LogArea pageArea(log, 0, 0, 400, 300);
  CellGroup page(&attaching, &pageArea);
  auto* cell = Put(*page.CurrentColumn(), new QuestionCell(questionNode, 2, 0), CellRect{0, 0, 300, 200});

  // Off screen nothing is made and the caller draws itself.
  LogArea plain(log, 0, 0, 20, 100);
  // A plain LogArea records into no cell, so AddResourceCell answers false and OpenAnswerCell
  // gives null.
  EXPECT_FALSE(
      AddResourceCell(&plain, ResourceRef(instruction.Get()), kTagInstruction, questionNode, &attaching));
  EXPECT_EQ(OpenAnswerCell(&plain, answer, false), nullptr);

  // Clones of the recorder record into `cell`, and each clone's rect decides where the made cell
  // goes.
  CellRecordingArea recorder(cell);
  std::unique_ptr<DrawingArea> noteArea(recorder.Clone());
  // SetRect takes top, left, height and width, so (10, 5, 20, 200) gives the cell x 5, y 10, width
  // 200 and height 20.
  noteArea->SetRect(10, 5, 20, 200);
  ASSERT_TRUE(AddResourceCell(noteArea.get(), ResourceRef(note.Get()), kTagNote, questionNode, &attaching));
  std::unique_ptr<DrawingArea> instructionArea(recorder.Clone());
  instructionArea->SetRect(40, 5, 30, 200);
  // Attaching is off for the note and on for the instruction, so only the instruction's node gets
  // the question node as parent.
  attaching.attach = true;
  ASSERT_TRUE(AddResourceCell(instructionArea.get(), ResourceRef(instruction.Get()), kTagInstruction,
                              questionNode, &attaching));
  ASSERT_EQ(cell->CountChildren(), 2);
  auto* noteCell = dynamic_cast<ResourceCell*>(cell->ChildAt(0));
  auto* instructionCell = dynamic_cast<ResourceCell*>(cell->ChildAt(1));
  ASSERT_NE(noteCell, nullptr);
  ASSERT_NE(instructionCell, nullptr);
  EXPECT_EQ(noteCell->GetTag(), kTagNote);
  EXPECT_EQ(noteCell->GetRect(), (CellRect{5, 10, 200, 20}));
  EXPECT_EQ(noteCell->GetDocument().Get(), note->GetText().Get());
  EXPECT_EQ(instructionCell->GetTag(), kTagInstruction);
  EXPECT_EQ(instructionCell->GetRect(), (CellRect{5, 40, 200, 30}));
  EXPECT_FALSE(noteCell->GetNode(false)->GetParent().IsSet()) << "only an instruction is attached";
  EXPECT_EQ(instructionCell->GetNode(false)->GetParent().Get(), questionNode.Get());

  // An answer's cell at the area, and an area that records into it.
  std::unique_ptr<DrawingArea> choiceArea(recorder.Clone());
  choiceArea->SetRect(80, 20, 25, 250);
  // Makes an answer cell at the area's rect and returns an area that records into it. With false,
  // the cell reuses the answer's node.
  std::unique_ptr<DrawingArea> into = OpenAnswerCell(choiceArea.get(), answer, false);
  ASSERT_NE(into, nullptr);
  ASSERT_EQ(cell->CountChildren(), 3);
  auto* answerCell = dynamic_cast<AnswerCell*>(cell->ChildAt(2));
  ASSERT_NE(answerCell, nullptr);
  EXPECT_EQ(dynamic_cast<NewAnswerCell*>(answerCell), nullptr);
  EXPECT_EQ(answerCell->GetRect(), (CellRect{20, 80, 250, 25}));
  EXPECT_EQ(answerCell->GetNode(false).Get(), answer->GetNode().Get());
  EXPECT_EQ(into->GetLiveCellContainer(), answerCell);
  EXPECT_EQ(into->GetTop(), 80);
  // A string drawn into the returned area becomes a child of the answer cell with the area's rect.
  into->DrawString(UnicodeString("choice"), model::MFontSpec(), 0, 0, 0);
  ASSERT_EQ(answerCell->CountChildren(), 1);
  EXPECT_EQ(answerCell->ChildAt(0)->GetRect(), (CellRect{20, 80, 250, 25}));

  std::unique_ptr<DrawingArea> secondArea(recorder.Clone());
  secondArea->SetRect(110, 20, 25, 250);
  // With true, a NewAnswerCell with its own node is made as the fourth child.
  std::unique_ptr<DrawingArea> second = OpenAnswerCell(secondArea.get(), answer, true);
  ASSERT_NE(second, nullptr);
  auto* fresh = dynamic_cast<NewAnswerCell*>(cell->ChildAt(3));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->GetNode(false).Get(), answer->GetNode().Get());

  // A cell made for an area higher up than the last goes in by its top,
  // before the cells below it.
  auto later = NewResource<model::MNoteResource>("NT2", "Note", "a later note");
  std::unique_ptr<DrawingArea> betweenArea(recorder.Clone());
  // Top 60 lies between the instruction at 40 and the answer at 80. Insertion by top gives the
  // order note 10, instruction 40, this note 60, answer 80, new answer 110.
  betweenArea->SetRect(60, 5, 15, 200);
  ASSERT_TRUE(
      AddResourceCell(betweenArea.get(), ResourceRef(later.Get()), kTagNote, questionNode, &attaching));
  ASSERT_EQ(cell->CountChildren(), 5);
  EXPECT_EQ(cell->ChildAt(1), instructionCell);
  EXPECT_EQ(cell->ChildAt(2)->GetRect(), (CellRect{5, 60, 200, 15}));
  EXPECT_EQ(cell->ChildAt(3), answerCell);
  answer->SetNode(NodeRef());
}

TEST_F(QuestionCellDocumentTest, RealViewsMeasureBreakAndBuildTheirCells) {
  // With a null maker the real views are used.
  SetQuestionViewMaker(nullptr);
  model::MQuestion* essay = NewQuestion(1);
  model::MQuestion* shortAnswer = NewQuestion(2);
  model::CArxCountedRef<model::MAnswer> answer = AddAnswer(shortAnswer, true);
  ASSERT_TRUE(answer->GetText().IsSet());
  answer->GetText()->SetText(UnicodeString("forty-two"));
  NodeRef essayNode(QuestionNode("E1", essay));
  NodeRef shortNode(QuestionNode("S1", shortAnswer));
  // The page is only 10 high.
  LogArea pageArea(log, 0, 0, 10, 300);
  CellGroup page(&context, &pageArea);

  // An essay cannot be shown: one 16-pixel line that never breaks, cut at
  // the height of the empty column it meets.
  auto* cell = new QuestionCell(essayNode, 2, 0);
  LayoutCell* placing = cell;
  int32_t remaining = 0;
  ASSERT_TRUE(page.Place(placing, false, &remaining, false));
  // The content measures 16, the cell is cut to the column's 10, and 16 − 10 = 6 comes back as
  // remaining. The break stays 0 even when forced.
  EXPECT_EQ(cell->GetContentHeight(), 16);
  EXPECT_EQ(cell->GetRect().height, 10);
  EXPECT_EQ(remaining, 6);
  EXPECT_EQ(cell->BreakHeight(300, 10, true), 0);
  cell->BuildChildren(&context);
  ASSERT_EQ(cell->CountChildren(), 1);
  auto* line = dynamic_cast<StringCell*>(cell->ChildAt(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line->GetText().SystemText()), "Illegal question type: Essay");

  // A short answer shown as its answer alone: the answer text is recorded
  // into an answer cell holding the answer's node.
  LogArea tallArea(log, 0, 0, 400, 300);
  // Each line of text in this area is 30 high.
  tallArea.SetTextHeight(30);
  CellGroup tall(&context, &tallArea);
  // Flags 4 show the question as its answer alone.
  auto* answerOnly = new QuestionCell(shortNode, 4, 0);
  placing = answerOnly;
  ASSERT_TRUE(tall.Place(placing, false, nullptr, false));
  answerOnly->BuildChildren(&context);
  AnswerCell* found = nullptr;
  // Keeps the last answer cell among the children.
  for (int32_t i = 0; i < answerOnly->CountChildren(); ++i)
    if (auto* a = dynamic_cast<AnswerCell*>(answerOnly->ChildAt(i))) found = a;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetNode(false).Get(), answer->GetNode().Get());
  ASSERT_GE(found->CountChildren(), 1);
  // The answer cell ends with the rich text cell of the answer's text.
  EXPECT_NE(dynamic_cast<RichTextCell*>(found->Last(false)), nullptr);
  answer->SetNode(NodeRef());
}

// ------------------------------------------------------------------ faults

TEST_F(QuestionCellTest, FailedAllocationsWhileLayingOutAQuestionLeaveNothingHalfLinked) {
  // Two columns and a break at 1.5R, so each run splits the question across the columns.
  context.columns = 2;
  views.height = 3 * R;
  views.breakAt = R + R / 2;
  views.lines = 4;
  views.lineHeight = R;
  FailEachAllocation(
      [&] {
        auto page = Page(2 * R, 300);
        // The cell is owned until it is released for Place. If Place throws, the test deletes it
        // before passing the failure on.
        std::unique_ptr<QuestionCell> owned(new QuestionCell(node, 2, 0));
        LayoutCell* cell = owned.get();
        owned.release();
        try {
          page->Place(cell, false, nullptr, false);
        } catch (...) {
          delete cell;
          throw;
        }
        // After Place, `cell` names the last part it placed.
        auto* question = dynamic_cast<QuestionCell*>(cell);
        ASSERT_NE(question, nullptr);
        question->BuildChildren(&context);
        EXPECT_EQ(question->CountChildren(), 4);
        std::unique_ptr<LayoutCell> copy(question->Clone());
        std::unique_ptr<LayoutCell> part(question->Split(R + R / 2));
      },
      [&](bool) { EXPECT_EQ(LiveCellCount(), liveAtStart); });
}

TEST_F(QuestionCellTest, FailedRecordingLeavesTheQuestionWithoutChildren) {
  views.height = 4 * R;
  views.lines = 4;
  auto page = Page(5 * R);
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  // Taken after placing and before any children exist.
  const int32_t live = LiveCellCount();
  bool sawFailure = false;
  FailEachAllocation([&] { question->BuildChildren(&context); },
                     [&](bool failed) {
                       if (failed) {
                         sawFailure = true;
                         EXPECT_EQ(question->CountChildren(), 0);
                         EXPECT_EQ(LiveCellCount(), live);
                       } else {
                         EXPECT_EQ(question->CountChildren(), 4);
                       }
                     });
  // At least one allocation inside BuildChildren was failed.
  EXPECT_TRUE(sawFailure);
}

TEST_F(QuestionCellTest, FailedSplitOrCloneOfABuiltQuestionKeepsItWhole) {
  views.height = 90;
  views.lines = 3;
  views.lineHeight = 30;
  auto page = Page(500);
  auto* question = new QuestionCell(node, 2, 0);
  LayoutCell* cell = question;
  ASSERT_TRUE(page->Place(cell, false, nullptr, false));
  question->BuildChildren(&context);
  const int32_t live = LiveCellCount();
  // Whether the clone fails or not, the question keeps its three children and no cell is left
  // over.
  FailEachAllocation([&] { std::unique_ptr<LayoutCell> copy(question->Clone()); },
                     [&](bool) {
                       EXPECT_EQ(LiveCellCount(), live);
                       EXPECT_EQ(question->CountChildren(), 3);
                     });
  FailEachAllocation(
      [&] {
        // After each successful split, the part's children are taken back so the next run starts
        // from the whole question.
        std::unique_ptr<LayoutCell> part(question->Split(45));
        // Put back as it was for the next run.
        auto* made = dynamic_cast<QuestionCell*>(part.get());
        while (made->CountChildren() > 0) {
          LayoutCell* child = made->ChildAt(0);
          made->Remove(child);
          // A child with a previous part is the lower piece of a cut line. Its height goes back to
          // the piece it came from, and it is deleted.
          if (child->GetPreviousPart()) {
            LayoutCell* source = child->GetPreviousPart();
            CellRect r = source->GetRect();
            r.height += child->GetRect().height;
            source->SetRect(r);
            delete child;
          } else {
            // A moved child gets 45 added back to its y and is put back into the question.
            CellRect r = child->GetRect();
            r.y += 45;
            child->SetRect(r);
            question->Insert(child, true);
          }
        }
      },
      [&](bool failed) {
        // Failed or not, the question ends with its three children, none linked to a next part,
        // and no part of its own.
        EXPECT_EQ(LiveCellCount(), live);
        ASSERT_EQ(question->CountChildren(), 3);
        for (int32_t i = 0; i < 3; ++i) {
          EXPECT_EQ(question->ChildAt(i)->GetParent(), question);
          EXPECT_EQ(question->ChildAt(i)->GetNextPart(), nullptr);
        }
        EXPECT_EQ(question->GetNextPart(), nullptr);
      });
}

}  // namespace
}  // namespace npoveq::delivery
