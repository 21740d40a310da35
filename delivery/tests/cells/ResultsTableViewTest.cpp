// The question list over a running exam: blocks side by side as the page
// width allows, one row a question with its number, points, answered mark
// or result and the pointer at the current question; the heading words;
// empty rows that fill the last block; the colour of a regenerated
// question's number; icons for marked questions, results and the current
// question. The table is laid out into an area that logs what is drawn,
// with every string 12 units high.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/ExamSession.h"
#include "delivery/QuestionCells.h"
#include "delivery/QuestionViews.h"
#include "delivery/ResultsTableView.h"
#include "delivery/TextCell.h"
#include "model/MAnswer.h"
#include "model/MQuizOptions.h"
#include "richtext/core/Lorim.h"
#include "support/CellTestSupport.h"
#include "support/SessionDocument.h"
#include "support/TextEngine.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using shell::UnicodeString;
using testing::AreaCall;
using testing::LogArea;

// Units to an inch that every expected width and gap here is computed in, e.g. seven inches is 672
// and a sixteenth is 6.
constexpr int32_t kResolution = 96;

// Strings are compared as system text so that expectations can be written as std::string.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Question views that draw nothing: the current question is only a number
// here.
class BlankView : public QuestionView {
 public:
  using QuestionView::QuestionView;
  // A fixed, non-zero height, so each question still measures as something while drawing nothing.
  int32_t Measure(int32_t width, DrawingArea* measureArea) override { return 10; }
  int32_t FindPageBreak(int32_t width, int32_t limit, DrawingArea* area) override { return 0; }
  void Draw(DrawingArea* area) override {}
};

// Installed in SetUp, so any question view the session makes while these tests run is a BlankView.
QuestionView* MakeBlankView(const NodeRef& node, DisplayContext* context, int32_t flags) {
  return new BlankView(node, context, flags);
}

// The table laid out into a logging area as tall as a page.
class LoggedTable : public ResultsTableView {
 public:
  using ResultsTableView::ResultsTableView;
  // The logging area is made on first use and returned on later calls, until SetPanel drops it.
  DrawingArea* EnsureArea() override {
    if (GetArea() == nullptr) SetArea(new LogArea(log, 0, 0, 20000, 2000));
    return GetArea();
  }
  // Shared between the view and each LogArea it makes, so the test can read the calls after
  // DrawPage through CallsNamed.
  std::shared_ptr<std::vector<AreaCall>> log = std::make_shared<std::vector<AreaCall>>();
};

// One column of a block as laid out: its cells top to bottom.
struct Column {
  CellRect rect;
  // Holds null where a child is not a TextCell; Texts and Tags turn that into a visible mismatch
  // rather than a crash.
  std::vector<TextCell*> cells;
};

// A block's columns in order: number, then the columns of the rest.
struct Block {
  CellRect rect;
  // Stays 0 when the block has no second container child.
  int32_t restColumns = 0;
  std::vector<Column> columns;
};

// Each ContainerCell child of page 1 is read as a block: child 0 is the number column and child 1
// holds the other columns. Other children are skipped, and no page gives an empty list.
std::vector<Block> Blocks(ResultsTableView& view) {
  std::vector<Block> blocks;
  CellGroup* page = view.GetPage(1);
  if (page == nullptr) return blocks;
  auto columnOf = [](LayoutCell* cell) {
    Column column;
    auto* container = dynamic_cast<ContainerCell*>(cell);
    // A child that is not a container gives an empty column with a default rect.
    if (container == nullptr) return column;
    column.rect = container->GetRect();
    for (int32_t k = 0; k < container->CountChildren(); ++k)
      column.cells.push_back(dynamic_cast<TextCell*>(container->ChildAt(k)));
    return column;
  };
  for (int32_t i = 0; i < page->CountChildren(); ++i) {
    auto* block = dynamic_cast<ContainerCell*>(page->ChildAt(i));
    if (block == nullptr) continue;
    Block read;
    read.rect = block->GetRect();
    if (block->CountChildren() > 0) read.columns.push_back(columnOf(block->ChildAt(0)));
    // The rest's columns follow the number column, so column k lines up with heading k of a case.
    if (auto* rest = dynamic_cast<ContainerCell*>(block->ChildAt(1))) {
      read.restColumns = rest->GetColumnCount();
      for (int32_t k = 0; k < rest->CountChildren(); ++k) read.columns.push_back(columnOf(rest->ChildAt(k)));
    }
    blocks.push_back(read);
  }
  return blocks;
}

std::vector<std::string> Texts(const Column& column) {
  std::vector<std::string> texts;
  // The placeholder keeps the row count, so a wrong cell kind shows up as a text mismatch.
  for (TextCell* cell : column.cells) texts.push_back(cell ? Text(cell->GetText()) : "<not a text cell>");
  return texts;
}

std::vector<int32_t> Tags(const Column& column) {
  std::vector<int32_t> tags;
  // -1 stands for a non-text cell, which no real row uses.
  for (TextCell* cell : column.cells) tags.push_back(cell ? cell->GetTag() : -1);
  return tags;
}

class ResultsTableViewTest : public testing::SessionDocumentTest {
 protected:
  // Seven inches of page: 7 × 96 + 48 + 16 = 736 wide, from which the view's page width comes out
  // at 672 in the table cases. The four icons are 16 by 16, and the expected icon positions below
  // subtract that 16.
  void SetUp() override {
    SessionDocumentTest::SetUp();
    previous = SetQuestionViewMaker(&MakeBlankView);
    toolkit::WidgetSpec spec;
    spec.name = "Page";
    // Seven inches of page, after 16 and half an inch.
    spec.rect = toolkit::Rect{0, 0, 7 * kResolution + kResolution / 2 + 16, 300};
    pageArea = std::make_unique<toolkit::Widget>(spec, nullptr);
    for (auto& icon : icons) icon = toolkit::Image::Create(16, 16, 32);
  }
  // The session is dropped before the view maker it used is restored and before the base fixture
  // tears down.
  void TearDown() override {
    session.reset();
    SetQuestionViewMaker(previous);
    SessionDocumentTest::TearDown();
  }

  ExamSession& Exam() {
    // Made on first use over the page area, unless a test already put a session in place, e.g. one
    // with no page area.
    if (!session) {
      session = std::make_unique<ExamSession>(pageArea.get(),
                                              CArxCountedRef<model::MDocumentFile>(open->document.Get()));
    }
    return *session;
  }

  // A correct answer as the author's editor marks it.
  CArxCountedRef<MFormattedText> MarkedText(const char* text) {
    CArxCountedRef<MFormattedText> made = NewText(text);
    // Style slot 28 is set on the whole text, 0 to strlen, e.g. {0, 1} for "4". The mask of -1
    // limits the change to that one slot.
    lm_ref document = made->LockDocumentForChange();
    style_info values{};
    style_info mask;
    lmInitStyleMask(&mask, 0);
    values.styles[28] = 1;
    mask.styles[28] = -1;
    const select_pair all{0, static_cast<int32_t>(std::strlen(text))};
    lmSetStyleInfo(document, &all, &values, &mask, 0);
    made->UnlockDocument();
    return made;
  }
  // Short-answer questions whose correct answer is "4", worth the points.
  void Questions(const std::vector<int16_t>& points) {
    // Question i + 1 gets points[i], so nodes Q1…Qn follow the order of the vector.
    for (std::size_t i = 0; i < points.size(); ++i) {
      model::MQuestion* question = NewQuestion(2);
      AddAnswer(question, true)->SetText(MarkedText("4"));
      question->SetPoints(points[i]);
      QuestionNode(("Q" + std::to_string(i + 1)).c_str(), question);
    }
  }
  void SetIcons(ResultsTableView& view) {
    // Order: mark, correct, incorrect, you-are-here. Tests find drawn icons by comparing pointers
    // against these images.
    view.SetIcons(icons[0].get(), icons[1].get(), icons[2].get(), icons[3].get());
  }

  model::testing::TextEngineScope engine;
  std::unique_ptr<toolkit::Widget> pageArea;
  std::unique_ptr<toolkit::Image> icons[4];  // mark, correct, incorrect, you are here
  QuestionViewMaker previous = nullptr;
};

struct TableCase {
  const char* what;
  std::vector<int16_t> points;
  bool reviewing;
  // Widget bounds are set to this plus 16 and half an inch, so the view's page width equals it.
  int pageWidth;  // 0: no page area
  // Expected number of blocks, and of rows under the heading in every block, empty rows included.
  int32_t blocks;
  int32_t rows;
  // An empty heading is the pointer column.
  std::vector<std::string> headings;
};

class TableShapeTest : public ResultsTableViewTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableShapeTest, BlocksColumnsAndRowsFollowThePageWidth) {
  const TableCase& c = GetParam();
  Questions(c.points);
  // With no page area the view falls back to five inches, 480, as the PageWidth check expects.
  if (c.pageWidth == 0) {
    session =
        std::make_unique<ExamSession>(nullptr, CArxCountedRef<model::MDocumentFile>(open->document.Get()));
  } else {
    pageArea->SetBounds(toolkit::Rect{0, 0, c.pageWidth + kResolution / 2 + 16, 300});
  }
  ExamSession& exam = Exam();
  // Whether a "Points" heading is expected decides whether the session uses question points.
  const bool points = std::find(c.headings.begin(), c.headings.end(), "Points") != c.headings.end();
  exam.SetQuestionPoints(points);
  ASSERT_EQ(exam.UsesQuestionPoints(), points);
  LoggedTable view(&exam);
  view.SetReviewing(c.reviewing);
  view.Build(nullptr);
  EXPECT_EQ(view.PageWidth(), c.pageWidth == 0 ? 5 * kResolution : c.pageWidth);
  ASSERT_EQ(view.GetPageCount(), 1);
  const std::vector<Block> blocks = Blocks(view);
  ASSERT_EQ(static_cast<int32_t>(blocks.size()), c.blocks);
  const int32_t count = static_cast<int32_t>(c.points.size());
  // Columns besides the numbers: Points when used, Answered unless reviewing, and one more (the
  // pointer, or Result when reviewing). E.g. reviewing with points gives 1 + 0 + 1 = 2.
  const int32_t e = (points ? 1 : 0) + (c.reviewing ? 0 : 1) + 1;
  for (int32_t i = 0; i < c.blocks; ++i) {
    SCOPED_TRACE(::testing::Message() << "block " << i + 1);
    const Block& block = blocks[static_cast<size_t>(i)];
    // E.g. 672 / 2 = 336, which is wider than the columns need.
    EXPECT_EQ(block.rect.width, view.PageWidth() / c.blocks) << "an equal share of the page";
    ASSERT_EQ(block.columns.size(), c.headings.size());
    EXPECT_EQ(block.restColumns, e);
    // The number column is seven-eighths of an inch, 84; every other column is a full inch, 96.
    EXPECT_EQ(block.columns[0].rect.width, kResolution * 7 / 8);
    for (size_t k = 1; k < block.columns.size(); ++k) EXPECT_EQ(block.columns[k].rect.width, kResolution);
    EXPECT_EQ(block.columns[1].rect.x, block.rect.x + kResolution * 7 / 8 + kResolution / 16)
        << "a sixteenth of an inch after the numbers";

    // Headings, then one row a question of the block; rows past the last
    // question are empty and untagged.
    std::vector<std::string> numbers{"Question"};
    std::vector<int32_t> tags{0};
    for (int32_t j = 1; j <= c.rows; ++j) {
      // Questions run down a block and then on to the next one, e.g. with 5 rows, row 1 of block 2
      // is question 6.
      const int32_t n = j + i * c.rows;
      numbers.push_back(n <= count ? std::to_string(n) : "");
      tags.push_back(n <= count ? n : 0);
    }
    EXPECT_EQ(Texts(block.columns[0]), numbers);
    EXPECT_EQ(Tags(block.columns[0]), tags);
    for (size_t k = 1; k < block.columns.size(); ++k) {
      SCOPED_TRACE(c.headings[k]);
      const std::vector<std::string> texts = Texts(block.columns[k]);
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0], c.headings[k]);
      const bool pointer = c.headings[k].empty();
      // Questions actually in this block, e.g. seven questions with 4 rows leave 3 for block 2,
      // and one question leaves 0 there.
      const int32_t inBlock = std::max(0, std::min(c.rows, count - i * c.rows));
      // The pointer column has no cells for empty rows.
      EXPECT_EQ(static_cast<int32_t>(texts.size()), 1 + (pointer ? inBlock : c.rows));
      if (c.headings[k] == "Points") {
        for (int32_t j = 1; j <= inBlock; ++j) {
          // The same numbering as above, zero-based into the points list.
          const int16_t worth = c.points[static_cast<size_t>(j - 1 + i * c.rows)];
          EXPECT_EQ(texts[static_cast<size_t>(j)], std::to_string(worth)) << "question " << j + i * c.rows;
        }
      }
      if (!pointer) {
        EXPECT_EQ(Tags(block.columns[k]), tags);
      }
    }
  }
}

const std::vector<int16_t> kTen(10, 1);
// Uneven points, so a row shifted in the Points column shows up.
const std::vector<int16_t> kTenWithPoints{1, 2, 1, 1, 3, 1, 1, 1, 1, 1};

// The cases expect a block to take an inch per column, so blocks = page width / (96 × (rest
// columns + 1)), rounded down, and at least one. Rows = questions / blocks, rounded up. E.g. 672 /
// 288 = 2 blocks of 5 rows, 575 / 288 gives 1 block of 10, and seven questions in 2 blocks give 4
// rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableShapeTest,
    ::testing::Values(
        TableCase{"ten questions, 288-unit blocks",
                  kTen,
                  false,
                  7 * kResolution,
                  2,
                  5,
                  {"Question", "Answered", ""}},
        TableCase{"seven questions",
                  std::vector<int16_t>(7, 1),
                  false,
                  7 * kResolution,
                  2,
                  4,
                  {"Question", "Answered", ""}},
        TableCase{"reviewing: 192-unit blocks", kTen, true, 7 * kResolution, 3, 4, {"Question", "Result"}},
        TableCase{"points: 384-unit blocks",
                  kTenWithPoints,
                  false,
                  7 * kResolution,
                  1,
                  10,
                  {"Question", "Points", "Answered", ""}},
        TableCase{"points when reviewing: 288-unit blocks",
                  kTenWithPoints,
                  true,
                  7 * kResolution,
                  2,
                  5,
                  {"Question", "Points", "Result"}},
        TableCase{
            "one unit short of two blocks", kTen, false, 2 * 288 - 1, 1, 10, {"Question", "Answered", ""}},
        TableCase{"no page area: five inches", kTen, false, 0, 1, 10, {"Question", "Answered", ""}},
        TableCase{"one question", {1}, false, 7 * kResolution, 2, 1, {"Question", "Answered", ""}},
        TableCase{
            "reviewing: exactly three 192-unit blocks", kTen, true, 3 * 192, 3, 4, {"Question", "Result"}}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ResultsTableViewTest, CellsOfARowDuringTheTest) {
  Questions(std::vector<int16_t>(10, 1));
  ExamSession& exam = Exam();
  exam.ShowQuestion(7);
  // The test expects IsRegenerated(3) to hold after this identity text.
  exam.SetIdentityText(3, UnicodeString("   #regened"));
  exam.SetMarked(3, true);
  exam.SetMarked(8, true);
  // Any answer counts as answered: question 7's wrong "5" still shows "Y".
  exam.SetStudentAnswer(2, NewText("4"));
  exam.SetStudentAnswer(7, NewText("5"));
  ASSERT_EQ(exam.GetCurrentQuestion(), 7);

  LoggedTable view(&exam);
  SetIcons(view);
  view.Build(nullptr);
  const std::vector<Block> blocks = Blocks(view);
  // Ten questions on 672 units with two rest columns: 2 blocks of 5 rows.
  ASSERT_EQ(blocks.size(), 2u);
  const int32_t space = kResolution / 16;

  // Headings: centred on the font's ascent, neither framed nor
  // selectable, a sixteenth of an inch below.
  for (const Column& column : blocks[0].columns) {
    TextCell* heading = column.cells.at(0);
    EXPECT_EQ(heading->GetAlignment(), 1);
    EXPECT_EQ(heading->GetPosition(), heading->GetFont().GetAscentHeight());
    EXPECT_FALSE(heading->IsFramed());
    EXPECT_FALSE(heading->IsSelectable());
    EXPECT_EQ(heading->GetBottomSpace(), space);
    UnicodeString name;
    heading->GetFont().GetFontName(name);
    EXPECT_EQ(Text(name), "Arial");
    EXPECT_EQ(heading->GetFont().GetSize(), 10);
  }

  for (int32_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(::testing::Message() << "question " << n);
    const Block& block = blocks[n <= 5 ? 0 : 1];
    // E.g. question 8 is row 3 of block 2; row 0 is the heading.
    const size_t row = static_cast<size_t>(n <= 5 ? n : n - 5);
    TextCell* number = block.columns[0].cells.at(row);
    TextCell* answered = block.columns[1].cells.at(row);
    TextCell* pointer = block.columns[2].cells.at(row);
    EXPECT_EQ(Text(number->GetText()), std::to_string(n));
    EXPECT_EQ(number->GetFont().GetStyle(), 5);
    // Showing question 7 gave it new values.
    const bool regenerated = n == 3 || n == 7;
    ASSERT_EQ(exam.IsRegenerated(n), regenerated);
    EXPECT_EQ(number->GetFont().GetTextColor(), regenerated ? 10 : 7) << "regenerated in colour 10";
    EXPECT_EQ(Text(answered->GetText()), n == 2 || n == 7 ? "Y" : " ");
    for (TextCell* cell : {number, answered}) {
      EXPECT_EQ(cell->GetTag(), n);
      EXPECT_TRUE(cell->IsSelectable());
      EXPECT_TRUE(cell->IsFramed());
      EXPECT_EQ(cell->GetBottomSpace(), space);
      EXPECT_EQ(cell->GetAlignment(), 1);
      EXPECT_EQ(cell->IsSelected(), n == 7) << "the current question's row is selected";
    }
    EXPECT_EQ(Text(pointer->GetText()), " ");
    EXPECT_EQ(pointer->GetTag(), 0);
    EXPECT_FALSE(pointer->IsSelectable());
    EXPECT_FALSE(pointer->IsFramed());
    EXPECT_EQ(pointer->GetAlignment(), 0);
    EXPECT_EQ(pointer->GetPosition(), 0);
    EXPECT_EQ(pointer->GetTopSpace(), kResolution / 32);
    EXPECT_EQ(pointer->GetBottomSpace(), kResolution / 32);
    // Rows line up across the columns.
    EXPECT_EQ(answered->GetRect().y, number->GetRect().y);
    EXPECT_EQ(pointer->GetRect().y, number->GetRect().y);
    EXPECT_EQ(pointer->GetRect().height, number->GetRect().height);
  }

  // Icons: marks on the numbers at their top-left corner inside the
  // frame, the pointer at the current question, centred on its height.
  view.DrawPage(1, nullptr);
  // Icons are matched by image and position, not by drawing order.
  struct Icon {
    const void* image;
    int32_t tag;
    int32_t top, left;
  };
  std::vector<Icon> drawn;
  for (const AreaCall& call : testing::CallsNamed(*view.log, "DrawIcon")) {
    drawn.push_back({call.pointer, 0, call.top, call.left});
  }
  auto numberOf = [&](int32_t n) {
    return blocks[n <= 5 ? 0 : 1].columns[0].cells.at(static_cast<size_t>(n <= 5 ? n : n - 5))->GetRect();
  };
  // Question 7 is row 2 of the second block, in its pointer column.
  const CellRect here = blocks[1].columns[2].cells.at(2)->GetRect();
  // A 16-high icon centred in the row, e.g. a 30-high row gives y + 7.
  const int32_t hereTop = here.y + (here.height - 16) / 2;
  // Each entry: icon index, top, left. The marks sit one unit inside the number's frame.
  const std::vector<std::vector<int32_t>> expected = {
      {0, numberOf(3).y + 1, numberOf(3).x + 1},
      {0, numberOf(8).y + 1, numberOf(8).x + 1},
      {3, hereTop, here.x},
  };
  ASSERT_EQ(drawn.size(), expected.size());
  for (const auto& want : expected) {
    const void* image = icons[want[0]].get();
    bool found = false;
    for (const Icon& icon : drawn)
      found = found || (icon.image == image && icon.top == want[1] && icon.left == want[2]);
    EXPECT_TRUE(found) << "icon " << want[0] << " at " << want[1] << ", " << want[2];
  }

  // The content ends a quarter inch below the last row of the first
  // block.
  const CellRect last = numberOf(5);
  // The first block holds the most rows, so its last row sets the bottom, plus a quarter inch, 24.
  EXPECT_EQ(view.GetContentHeight(), last.y + last.height + kResolution / 4);
  EXPECT_EQ(view.GetRect(), (CellRect{0, 0, view.PageWidth(), view.GetContentHeight()}));
  EXPECT_EQ(view.GetDisplayContext(), static_cast<DisplayContext*>(&exam));
}

TEST_F(ResultsTableViewTest, ReviewingShowsResultIconsAndNoAnsweredOrPointerColumn) {
  // Seven questions, reviewing: 672 / 192 gives 3 blocks, and 7 / 3 rounded up gives 3 rows.
  Questions({1, 1, 1, 1, 1, 1, 1});
  ExamSession& exam = Exam();
  exam.ShowQuestion(2);
  exam.SetMarked(1, true);
  exam.SetStudentAnswer(1, NewText("4"));
  exam.SetStudentAnswer(2, NewText("5"));
  exam.SetStudentAnswer(4, NewText("4"));
  // The results are asked for before IsCorrect is checked, and the result icons depend on
  // IsCorrect.
  exam.GetResultsText();
  ASSERT_TRUE(exam.IsCorrect(1));
  ASSERT_FALSE(exam.IsCorrect(2));

  LoggedTable view(&exam);
  SetIcons(view);
  view.SetReviewing(true);
  view.Build(nullptr);
  const std::vector<Block> blocks = Blocks(view);
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_EQ(blocks[0].columns.size(), 2u) << "number and result only";
  // Result cells hold blank text; the result is shown only by the icon.
  EXPECT_EQ(Texts(blocks[0].columns[1]), (std::vector<std::string>{"Result", " ", " ", " "}));
  // Block 3 holds question 7 and two empty rows.
  EXPECT_EQ(Texts(blocks[2].columns[0]), (std::vector<std::string>{"Question", "7", "", ""}));

  view.DrawPage(1, nullptr);
  std::vector<const void*> results;
  for (const AreaCall& call : testing::CallsNamed(*view.log, "DrawIcon")) results.push_back(call.pointer);
  // One result icon a question, in order; no mark and no pointer while
  // reviewing.
  std::vector<const void*> expected;
  // Questions 1 and 4 were answered "4", which is correct; the others, answered wrongly or not at
  // all, get the incorrect icon.
  for (int n = 1; n <= 7; ++n) expected.push_back(n == 1 || n == 4 ? icons[1].get() : icons[2].get());
  EXPECT_EQ(results, expected);

  // Centred in the cell (inside its frame).
  const std::vector<AreaCall> calls = testing::CallsNamed(*view.log, "DrawIcon");
  const CellRect cell = blocks[0].columns[1].cells.at(1)->GetRect();
  // Centred inside the one-unit frame: x + 1 + (width − 2 − 16) / 2, and likewise for the top.
  EXPECT_EQ(calls.at(0).left, cell.x + 1 + (cell.width - 2 - 16) / 2);
  EXPECT_EQ(calls.at(0).top, cell.y + 1 + (cell.height - 2 - 16) / 2);
  EXPECT_TRUE(blocks[0].columns[1].cells.at(2)->IsSelected()) << "the current question's row";
}

TEST_F(ResultsTableViewTest, PanelsPagesAndTablesThatDoNotFit) {
  Questions(std::vector<int16_t>(4, 1));
  ExamSession& exam = Exam();
  LoggedTable view(&exam);
  EXPECT_EQ(view.GetRect(), CellRect()) << "nothing before a build";
  view.Build(nullptr);
  ASSERT_EQ(view.GetPageCount(), 1);

  // A new panel drops the pages and the area.
  toolkit::WidgetSpec spec;
  spec.name = "Panel";
  spec.rect = toolkit::Rect{0, 0, 200, 200};
  toolkit::Widget panel(spec, nullptr);
  // The build is not redone here; Refresh does it below, into the panel that was kept.
  view.SetPanel(&panel);
  EXPECT_EQ(view.GetPanel(), &panel);
  EXPECT_EQ(view.GetPageCount(), 0);
  EXPECT_EQ(view.GetArea(), nullptr);
  EXPECT_EQ(view.GetRect(), CellRect());
  view.Refresh(false);
  EXPECT_EQ(view.GetPageCount(), 1) << "built again into the kept panel";
  EXPECT_EQ(view.GetPanel(), &panel);

  // A page area too narrow for a block's columns keeps the numbers and
  // leaves out the rest; one with no room at all gives no page.
  pageArea->SetBounds(toolkit::Rect{0, 0, 150 + kResolution / 2 + 16, 300});
  view.Build(&panel);
  std::vector<Block> blocks = Blocks(view);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].columns.size(), 1u);
  EXPECT_EQ(Texts(blocks[0].columns[0]), (std::vector<std::string>{"Question", "1", "2", "3", "4"}));

  // A page width of 0 leaves no page at all, and the rect and content height are zero.
  pageArea->SetBounds(toolkit::Rect{0, 0, kResolution / 2 + 16, 300});
  view.Build(&panel);
  EXPECT_EQ(view.GetPageCount(), 0);
  EXPECT_EQ(view.GetRect(), CellRect());
  EXPECT_EQ(view.GetContentHeight(), 0);

  // Without an exam there is nothing to list.
  LoggedTable none(nullptr);
  // With no exam, Build makes no page, even when given a panel.
  none.Build(&panel);
  EXPECT_EQ(none.GetPageCount(), 0);
}

}  // namespace
}  // namespace npoveq::delivery
