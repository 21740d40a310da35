// The question page over a running exam: the page's size, the question at
// a position laid out on one page by the view the factory makes, the
// session's own page view, and a layout that runs out of memory leaving an
// empty page instead of a half-built one. Views are stood in by a view
// that draws a given number of lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "base/MessageBoxes.h"
#include "delivery/CellGroup.h"
#include "delivery/QuestionCells.h"
#include "delivery/QuestionPageView.h"
#include "delivery/QuestionViews.h"
#include "faultsim/FaultSim.h"
#include "model/MQuestion.h"
#include "store/ArxFailure.h"
#include "support/CellTestSupport.h"
#include "support/SessionDocument.h"
#include "win32/LayerConfig.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;

// Lines each `lineHeight` high, drawn one below the other; line 1 can be
// selected.
struct Script {
  int32_t lines = 3;
  int32_t lineHeight = 20;
  int32_t made = 0;
  int32_t lastFlags = -1;
  // A store failure the view raises after drawing its first line.
  int16_t failWith = 0;
};
Script* script = nullptr;

class LinesView : public QuestionView {
 public:
  using QuestionView::QuestionView;
  int32_t Measure(int32_t width, DrawingArea* measureArea) override {
    return script->lines * script->lineHeight;
  }
  int32_t FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) override { return 0; }
  void Draw(DrawingArea* area) override {
    for (int32_t i = 0; i < script->lines; ++i) {
      DrawingArea* line = area->MakeSubArea(area->GetTop() + i * script->lineHeight, area->GetLeft(),
                                            script->lineHeight, area->GetWidth());
      line->DrawString(UnicodeString("line"), model::MFontSpec(), 0, 0, i == 1 ? kSelectableStringTag : i);
      if (script->failWith != 0) store::ArxFail(script->failWith);
    }
  }
};

QuestionView* MakeLinesView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  ++script->made;
  script->lastFlags = flags;
  return new LinesView(node, context, flags);
}

std::string ReadLog() {
  std::ifstream in(shell::LogFilePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class QuestionPageViewTest : public testing::SessionDocumentTest {
 protected:
  void SetUp() override {
    // A log of this test's own.
    savedPaths = win32::GetPathConfig();
    root = std::filesystem::temp_directory_path() / ("question-page-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    win32::PathConfig paths = savedPaths;
    paths.root = root.string();
    win32::SetPathConfig(paths);
    SessionDocumentTest::SetUp();
    script = &lines;
    previous = SetQuestionViewMaker(&MakeLinesView);
    for (int i = 1; i <= 2; ++i) QuestionNode(("Q" + std::to_string(i)).c_str(), NewQuestion(2));
    liveAtStart = LiveCellCount();
  }
  void TearDown() override {
    session.reset();
    EXPECT_EQ(LiveCellCount(), liveAtStart) << "every cell of the page deleted with the session";
    SetQuestionViewMaker(previous);
    script = nullptr;
    SessionDocumentTest::TearDown();
    win32::SetPathConfig(savedPaths);
    std::filesystem::remove_all(root);
  }

  // The question cell at the top of the first column of the view's page;
  // null when none.
  static QuestionCell* ShownCell(PageView& view) {
    CellGroup* page = view.GetPage(1);
    auto* column = page ? dynamic_cast<ContainerCell*>(page->ChildAt(0)) : nullptr;
    return column ? dynamic_cast<QuestionCell*>(column->ChildAt(0)) : nullptr;
  }

  win32::PathConfig savedPaths;
  std::filesystem::path root;
  Script lines;
  QuestionViewMaker previous = nullptr;
  int32_t liveAtStart = 0;
};

TEST_F(QuestionPageViewTest, TheSessionShowsEachQuestionOnOnePageOfItsView) {
  EXPECT_EQ(Session().GetPageView(), nullptr) << "made on first use";
  Session().ShowQuestion(2);
  QuestionPageView* view = Session().GetPageView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetExamSession(), &Session());
  EXPECT_EQ(view->GetDisplayContext(), static_cast<DisplayContext*>(&Session()));
  EXPECT_EQ(view->GetPageCount(), 1);
  QuestionCell* cell = ShownCell(*view);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetNode(false).Get(), Session().GetQuestion(2).Get());
  EXPECT_EQ(cell->GetDisplayFlags(), kQuestionPageFlags);
  EXPECT_EQ(script->lastFlags, kQuestionPageFlags);
  EXPECT_EQ(cell->CountChildren(), 3) << "what the view drew became the cell's children";
  EXPECT_EQ(cell->GetPageView(), view);

  // The page reaches down to the bottom of the question.
  const int32_t gap = LayoutResolution() / 4;
  EXPECT_EQ(view->GetRect(), (CellRect{0, 0, view->PageWidth(), gap + 60}));

  // The next question replaces it in the same view.
  Session().ShowQuestion(1);
  EXPECT_EQ(Session().GetPageView(), view);
  EXPECT_EQ(view->GetPageCount(), 1);
  cell = ShownCell(*view);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetNode(false).Get(), Session().GetQuestion(1).Get());

  // Refreshing shows the session's current question again.
  lines.lines = 5;
  view->Refresh(true);
  cell = ShownCell(*view);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetNode(false).Get(), Session().GetQuestion(1).Get());
  EXPECT_EQ(cell->CountChildren(), 5);
  EXPECT_EQ(view->GetRect().height, gap + 100);

  const int32_t before = LiveCellCount();
  Session().ClosePageView();
  EXPECT_EQ(Session().GetPageView(), nullptr);
  EXPECT_LT(LiveCellCount(), before);
  Session().ClosePageView();
}

TEST_F(QuestionPageViewTest, OnePageAsTallAsAnyQuestion) {
  QuestionPageView view(&Session());
  const int32_t r = LayoutResolution();
  EXPECT_EQ(view.PageWidth(), 5 * r) << "no page area";
  EXPECT_EQ(view.PageHeight(), 10000);
  EXPECT_EQ(view.TopMargin(), 0);
  EXPECT_EQ(view.LeftMargin(), 0);
  EXPECT_EQ(view.BottomMargin(), 0);
  EXPECT_EQ(view.RightMargin(), 0);
  EXPECT_EQ(view.GetRect(), CellRect()) << "no page yet";
  EXPECT_EQ(view.GetArea(), nullptr);
  DrawingArea* area = view.EnsureArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(view.EnsureArea(), area) << "made once";

  // A position without a question leaves the page empty.
  for (const int32_t position : {0, 3, -1}) {
    view.ShowQuestion(position);
    EXPECT_EQ(view.GetPageCount(), 1) << position;
    EXPECT_EQ(view.GetPage(1)->CountChildren(), 0) << position;
    EXPECT_EQ(view.GetRect(), (CellRect{0, 0, 5 * r, r / 4})) << position;
  }
  EXPECT_EQ(lines.made, 0);

  // Without a running exam the page stays empty.
  QuestionPageView alone(nullptr);
  EXPECT_EQ(alone.PageWidth(), 5 * r);
  alone.ShowQuestion(1);
  EXPECT_EQ(alone.GetPageCount(), 1);
  EXPECT_EQ(alone.GetPage(1)->CountChildren(), 0);
  EXPECT_EQ(lines.made, 0);
}

TEST_F(QuestionPageViewTest, AskingForTheRectLeavesThePageAsItIs) {
  QuestionPageView view(&Session());
  view.ShowQuestion(0);
  CellGroup* page = view.GetPage(1);
  ASSERT_NE(page, nullptr);
  const int32_t r = LayoutResolution();
  EXPECT_EQ(view.GetRect(), (CellRect{0, 0, 5 * r, r / 4}));
  EXPECT_EQ(page->GetCurrentColumn(), nullptr) << "no column made by a question";
  EXPECT_EQ(page->CountChildren(), 0);

  // A header taller than the page asks the view for its rect while it is
  // placed; it fills the page, and nothing goes over it afterwards.
  auto* header = new testing::BoxCell(20000);
  int32_t rest = 0;
  ASSERT_TRUE(page->PlaceHeader(header, true, &rest));
  EXPECT_EQ(rest, 20000 - 10000);
  LayoutCell* box = new testing::BoxCell(50);
  int32_t left = 0;
  const bool placed = page->Place(box, false, &left, false);
  if (!placed) delete box;
  EXPECT_FALSE(placed) << "the page is full";
  ASSERT_EQ(page->CountChildren(), 1);
  EXPECT_EQ(page->ChildAt(0), header);
}

TEST_F(QuestionPageViewTest, ARunOutOfMemoryDuringTheLayoutLeavesAnEmptyPage) {
  Session().ShowQuestion(1);  // the current question for Refresh
  QuestionPageView view(&Session());
  view.ShowQuestion(1);
  ASSERT_NE(ShownCell(view), nullptr);
  ASSERT_EQ(ShownCell(view)->CountChildren(), 3);
  const int32_t whole = LiveCellCount();
  int failures = 0;
  for (const bool refresh : {false, true}) {
    for (std::size_t n = 0;; ++n) {
      const std::size_t logged = ReadLog().size();
      bool escaped = false;
      std::size_t injected = 0;
      {
        faultsim::ScopedFailAfter fail(n, faultsim::FailMode::AllLater);
        try {
          if (refresh) {
            view.Refresh(false);
          } else {
            view.ShowQuestion(1);
          }
        } catch (const std::bad_alloc&) {
          escaped = true;
        }
        injected = faultsim::InjectedFailures();
      }
      EXPECT_FALSE(escaped) << n;
      QuestionCell* cell = ShownCell(view);
      if (view.GetPageCount() == 0) {
        ++failures;
        EXPECT_EQ(view.First(true), nullptr);
        EXPECT_EQ(view.GetRect(), CellRect());
        const std::string log = ReadLog();
        EXPECT_NE(log.find("Question 1 could not be laid out: out of memory", logged), std::string::npos)
            << n;
      } else {
        ASSERT_NE(cell, nullptr) << n;
        EXPECT_EQ(cell->CountChildren(), 3) << n;
        EXPECT_EQ(LiveCellCount(), whole) << n;
      }
      if (injected == 0) break;
      ASSERT_LT(n, 400u);
    }
  }
  EXPECT_GT(failures, 0);
  // Nothing was left behind: the next layout is whole.
  view.ShowQuestion(2);
  ASSERT_NE(ShownCell(view), nullptr);
  EXPECT_EQ(ShownCell(view)->CountChildren(), 3);
  EXPECT_EQ(LiveCellCount(), whole);
}

TEST_F(QuestionPageViewTest, AStoreFailureClearsThePageAndOnlyOutOfMemoryStopsThere) {
  QuestionPageView view(&Session());
  lines.failWith = store::kArxOutOfMemory;
  const int32_t live = LiveCellCount();
  EXPECT_NO_THROW(view.ShowQuestion(2));
  EXPECT_EQ(view.GetPageCount(), 0);
  EXPECT_EQ(LiveCellCount(), live);
  EXPECT_NE(ReadLog().find("Question 2 could not be laid out: out of memory"), std::string::npos);

  lines.failWith = 0;
  view.ShowQuestion(1);
  ASSERT_NE(ShownCell(view), nullptr);
  lines.failWith = store::kArxFileFailed;
  int16_t code = 0;
  try {
    view.ShowQuestion(1);
  } catch (const store::ArxFailure& failure) {
    code = failure.Code();
  }
  EXPECT_EQ(code, store::kArxFileFailed) << "the caller hears of it";
  EXPECT_EQ(view.GetPageCount(), 0) << "but no half-built page stays";
  EXPECT_EQ(LiveCellCount(), live);
}

}  // namespace
}  // namespace npoveq::delivery
