// The recording area and the drawing cells it makes: which cell each
// drawing call records with which values, how each kind measures, splits and
// draws itself again, the choice mark's answer letter and the text cell's
// picture places.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "delivery/TextCell.h"
#include "model/MQuestion.h"
#include "support/CellTestSupport.h"
#include "toolkit/Image.h"

namespace npoveq::delivery {
namespace {

using testing::AreaCall;
using testing::BoxCell;
using testing::CallsNamed;
using testing::LogArea;
using testing::Put;
using testing::SetContext;

class CellRecordingTest : public ::testing::Test {
 protected:
  // The page is built on the fixture's context and logging area, and recorders in each test write
  // into its current column.
  void SetUp() override {
    liveAtStart = LiveCellCount();
    page = std::make_unique<CellGroup>(&context, &area);
    target = page->CurrentColumn();
  }
  void TearDown() override {
    // The page is freed before the count is compared, so its cells count as gone.
    page.reset();
    EXPECT_EQ(LiveCellCount(), liveAtStart);
  }

  // Gives the rectangle in x, y, width, height order so a whole rectangle can be compared in one
  // check.
  std::vector<int32_t> Rect(const LayoutCell* cell) {
    const CellRect r = const_cast<LayoutCell*>(cell)->GetRect();
    return {r.x, r.y, r.width, r.height};
  }

  std::shared_ptr<std::vector<AreaCall>> log = std::make_shared<std::vector<AreaCall>>();
  LogArea area{log, 0, 0, 500, 300};
  SetContext context;
  std::unique_ptr<CellGroup> page;
  ContainerCell* target = nullptr;
  int32_t liveAtStart = 0;
};

TEST_F(CellRecordingTest, EveryDrawingCallBecomesACellAtTheAreasRectangle) {
  CellRecordingArea recorder(target);
  EXPECT_EQ(recorder.GetTop(), 0);
  EXPECT_EQ(recorder.GetWidth(), 300);
  EXPECT_FALSE(recorder.IsHidden());
  // SetRect takes top, left, height, width: (40, 10, 20, 100) becomes the rectangle x 10, y 40,
  // width 100, height 20 checked below.
  recorder.SetRect(40, 10, 20, 100);
  model::MFontSpec font;
  std::unique_ptr<toolkit::Image> picture = toolkit::Image::Create(16, 12, 32);
  // A string drawn with the selectable tag becomes a selectable cell that keeps the tag; the next
  // call, with the tag plus one, gives a plain cell.
  recorder.DrawString(shell::UnicodeString("choice"), font, 2, 14, kSelectableStringTag);
  recorder.DrawString(shell::UnicodeString("plain"), font, 0, 0, kSelectableStringTag + 1);
  // The shown string passes the selectable tag too, yet its cell ends up with tag 0 and is not
  // selectable.
  recorder.DrawStringShown(shell::UnicodeString("shown"), font, 1, 3, 1, kSelectableStringTag);
  recorder.DrawWholeString(shell::UnicodeString("whole"), font, 5);
  recorder.DrawBottomRule();
  recorder.DrawIcon(picture.get(), 3, false, 6);
  recorder.DrawBubble(font, 2, true, 1);
  // Drawing that shows no content records nothing.
  recorder.DrawOutline(4);
  recorder.Fill(3);
  recorder.DrawCross();
  recorder.DrawSelectionFrame(true, true, 0, 0);
  EXPECT_EQ(recorder.GetLiveCellContainer(), target);

  // Seven content calls make seven children; the four calls after them add none.
  ASSERT_EQ(target->CountChildren(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    LayoutCell* cell = target->ChildAt(i);
    EXPECT_EQ(cell->GetParent(), target);
    EXPECT_EQ(Rect(cell), (std::vector<int32_t>{10, 40, 100, 20})) << i;
  }
  auto* choice = dynamic_cast<StringCell*>(target->ChildAt(0));
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(choice->IsSelectable());
  EXPECT_EQ(choice->GetTag(), kSelectableStringTag);
  EXPECT_EQ(choice->GetAlignment(), 2);
  EXPECT_EQ(choice->GetPosition(), 14);
  EXPECT_FALSE(choice->IsWhole());
  EXPECT_FALSE(target->ChildAt(1)->IsSelectable());
  auto* shown = dynamic_cast<StringCell*>(target->ChildAt(2));
  EXPECT_EQ(shown->GetTag(), 0);
  EXPECT_FALSE(shown->IsSelectable());
  auto* whole = dynamic_cast<StringCell*>(target->ChildAt(3));
  EXPECT_TRUE(whole->IsWhole());
  EXPECT_EQ(whole->GetTag(), 5);
  EXPECT_EQ(whole->GetAlignment(), 0);
  ASSERT_NE(dynamic_cast<RuleCell*>(target->ChildAt(4)), nullptr);
  // The rule's height is the area's 20, whatever width it is asked about.
  EXPECT_EQ(target->ChildAt(4)->HeightForWidth(100, nullptr, nullptr), 20);
  ASSERT_NE(dynamic_cast<PictureCell*>(target->ChildAt(5)), nullptr);
  EXPECT_EQ(target->ChildAt(5)->GetTag(), 6);
  // The picture's height is 12, the second size given to Image::Create.
  EXPECT_EQ(target->ChildAt(5)->HeightForWidth(100, nullptr, nullptr), 12);
  ASSERT_NE(dynamic_cast<BubbleCell*>(target->ChildAt(6)), nullptr);
  EXPECT_EQ(target->ChildAt(6)->GetTag(), 0);

  // Drawn again, each cell makes its call on the page's area.
  log->clear();
  page->Draw(nullptr);
  std::vector<std::string> names;
  for (const AreaCall& call : *log) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"DrawString", "DrawString", "DrawString", "DrawWholeString",
                                             "DrawBottomRule", "DrawIcon", "DrawBubble"}));
  // The logged values are the recorded alignment and position, followed by 0.
  EXPECT_EQ((*log)[0].values, (std::vector<int64_t>{2, 14, 0}));
  EXPECT_EQ((*log)[0].text, u"choice");
  EXPECT_EQ((*log)[2].values, (std::vector<int64_t>{1, 3, 0}));
  EXPECT_EQ((*log)[4].top, 40) << "the rule runs along the last row but one";
  EXPECT_EQ((*log)[4].height, 19);
  EXPECT_EQ((*log)[5].values, (std::vector<int64_t>{3, 1, 0}));
  EXPECT_EQ((*log)[5].pointer, picture.get());
  // The bubble's logged values are 2, 1 and 1.
  EXPECT_EQ((*log)[6].values, (std::vector<int64_t>{2, 1, 1}));
}

TEST_F(CellRecordingTest, CellsAreInsertedByTopAndMeasureThroughThePage) {
  CellRecordingArea recorder(target);
  model::MFontSpec font;
  recorder.SetRect(50, 0, 10, 100);
  // Cells are ordered by top. "a" at top 20 goes before "b" at 50, and "c", also at 50, goes after
  // "b", so equal tops keep the order of recording.
  recorder.DrawString(shell::UnicodeString("b"), font, 0, 0, 2);
  recorder.SetRect(20, 0, 10, 100);
  recorder.DrawString(shell::UnicodeString("a"), font, 0, 0, 1);
  recorder.SetRect(50, 0, 10, 100);
  recorder.DrawString(shell::UnicodeString("c"), font, 0, 0, 3);
  ASSERT_EQ(target->CountChildren(), 3);
  EXPECT_EQ(target->ChildAt(0)->GetTag(), 1);
  EXPECT_EQ(target->ChildAt(1)->GetTag(), 2);
  EXPECT_EQ(target->ChildAt(2)->GetTag(), 3);

  static_cast<LogArea*>(page->GetArea())->SetStringHeight(17);
  // Measuring goes through the page's area, so the height set on that area (17) comes back.
  EXPECT_EQ(recorder.MeasureStringAtWidth(100, shell::UnicodeString("x"), font, nullptr), 17);
  int32_t baseline = -1;
  // With no target there is no page to ask, so the measure is 0 and the baseline is set to 0.
  EXPECT_EQ(CellRecordingArea(nullptr).MeasureString(shell::UnicodeString("x"), font, &baseline), 0);
  EXPECT_EQ(baseline, 0);

  // A clone records into the same target.
  std::unique_ptr<DrawingArea> copy(recorder.Clone());
  // The clone keeps the last rectangle set, top 50.
  EXPECT_EQ(copy->GetTop(), 50);
  copy->DrawBottomRule();
  EXPECT_EQ(target->CountChildren(), 4);
}

TEST_F(CellRecordingTest, StringHeightAddsTheSpacesAroundTheText) {
  area.SetStringHeight(20);
  StringCell cell(shell::UnicodeString("x"), model::MFontSpec(), 0, 0, false);
  // With no spaces set, the height is the area's string height, 20.
  EXPECT_EQ(cell.HeightForWidth(100, nullptr, &area), 20);
  cell.SetBottomSpace(static_cast<int16_t>(LayoutResolution() / 16));
  EXPECT_EQ(cell.HeightForWidth(100, nullptr, &area), 20 + LayoutResolution() / 16);
  cell.SetTopSpace(3);
  EXPECT_EQ(cell.HeightForWidth(100, nullptr, &area), 23 + LayoutResolution() / 16);

  // A split part asks for the rest and is linked after its source.
  LayoutCell* part = cell.Split(7);
  // The part asks for the 7 left over after the split.
  EXPECT_EQ(part->HeightForWidth(100, nullptr, &area), 7);
  EXPECT_EQ(cell.GetNextPart(), part);
  EXPECT_EQ(part->GetPreviousPart(), &cell);
  delete part;
  // Deleting the part clears the source's link to it.
  EXPECT_EQ(cell.GetNextPart(), nullptr);
}

TEST_F(CellRecordingTest, StringDrawsAtItsPositionBelowTheTopSpaceWithOutlineAndFrame) {
  auto* cell = Put(*target, new StringCell(shell::UnicodeString("s"), model::MFontSpec(), 1, 9, false),
                   CellRect{0, 0, 100, 20});
  cell->SetTopSpace(4);
  cell->SetFramed(true);
  cell->SetSelectable(true);
  // Chosen (with no immediate redraw) before drawing, so the draw adds the selection frame.
  cell->Select(false);
  cell->SetBackColor(7);
  // With the context's frame flag set, the draw adds an outline to the string.
  context.frameFlag = true;
  log->clear();
  EXPECT_TRUE(cell->Draw(&area));
  std::vector<std::string> names;
  for (const AreaCall& call : *log) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"DrawString", "DrawOutline", "DrawSelectionFrame"}));
  // The position 9 is moved down by the top space 4, giving 13.
  EXPECT_EQ((*log)[0].values, (std::vector<int64_t>{1, 13, 0}));
  EXPECT_EQ((*log)[1].values, (std::vector<int64_t>{4}));
  EXPECT_EQ((*log)[2].values, (std::vector<int64_t>{1, 1, 0, 0}));
  EXPECT_EQ(cell->GetFont().GetBackColor(), 7u);
  // A draw depth of 0 afterwards shows each level the draw entered was left again.
  EXPECT_EQ(area.GetDrawDepth(), 0);

  // An area that cannot draw draws nothing.
  LogArea hidden(log, 0, 0, 0, 0);
  log->clear();
  EXPECT_FALSE(cell->Draw(&hidden));
  EXPECT_TRUE(log->empty());
}

TEST_F(CellRecordingTest, ChoiceMarkWritesTheAnswerLetterIntoTheIdentityText) {
  struct Case {
    int32_t kind;
    const char* before;
    int32_t tag;
    const char* after;
    /// The mark sits in an answer's cell; else straight in the question's,
    /// as true and false shown as choices have no answers of their own.
    bool inAnswerCell = true;
  };
  // Kind 0 with tag 1 gives "B  ", and kind 4 with tags 1 and 0 gives "F  " and "T  ". An earlier
  // letter is replaced while the characters after it stay, and blank text becomes the letter
  // followed by two spaces.
  const Case cases[] = {
      {0, "", 1, "B  "},           {4, "", 1, "F  "},
      {4, "", 0, "T  "},           {0, "C *#regened", 0, "A *#regened"},
      {2, "   ", 3, "D  "},        {4, "", 0, "T  ", false},
      {4, "T  ", 1, "F  ", false},
  };
  for (const Case& c : cases) {
    model::CArxCountedRef<model::MQuestion> question(new model::MQuestion());
    question->RemoveReference();
    question->SetKind(c.kind);
    question->SetResponseState(shell::UnicodeString(c.before));
    NodeRef node = testing::QuestionHolderNode::New(question.Get());
    // The question's cell holds the answer cell that holds the mark.
    auto* questionCell = Put(*target, new testing::NodeContainer(node), CellRect{0, 0, 100, 50});
    ContainerCell* answerCell =
        c.inAnswerCell ? Put(*questionCell, new ContainerCell(), CellRect{0, 0, 100, 20}) : questionCell;
    auto* mark = Put(*answerCell, new ChoiceMarkCell(nullptr, nullptr), CellRect{0, 0, 20, 20});
    auto* other = Put(*answerCell, new ChoiceMarkCell(nullptr, nullptr), CellRect{20, 0, 20, 20});
    mark->SetTag(c.tag);
    other->Select(false);
    // The click at (5, 5) lands in the mark at 0 to 20 and misses `other` at 20 to 40.
    EXPECT_TRUE(page->Click(5, 5));
    EXPECT_TRUE(mark->IsSelected());
    EXPECT_FALSE(other->IsSelected()) << "the page's selection is cleared";
    EXPECT_TRUE(question->GetResponseState().Equals(shell::UnicodeString(c.after)))
        << c.before << " -> " << question->GetResponseState().SystemText();
    // The question cell is removed and freed each round, so the next case's click finds only its
    // own cells.
    target->Remove(questionCell);
    delete questionCell;
  }
}

TEST_F(CellRecordingTest, ChoiceMarkWithoutAQuestionSelectsItselfOnly) {
  // No parent; a parent without a parent; a grandparent without a node; a
  // node without a question.
  ChoiceMarkCell alone(nullptr, nullptr);
  EXPECT_TRUE(alone.Click(0, 0));
  EXPECT_TRUE(alone.IsSelected());

  auto* answerCell = Put(*target, new ContainerCell(), CellRect{0, 0, 100, 20});
  auto* mark = Put(*answerCell, new ChoiceMarkCell(nullptr, nullptr), CellRect{0, 0, 20, 20});
  EXPECT_TRUE(page->Click(5, 5));
  EXPECT_TRUE(mark->IsSelected());

  ContainerCell top;
  auto* direct = Put(top, new ChoiceMarkCell(nullptr, nullptr), CellRect{0, 0, 20, 20});
  EXPECT_TRUE(direct->Click(1, 1));
  EXPECT_TRUE(direct->IsSelected());

  auto* section =
      Put(*target, new testing::NodeContainer(model::MNode::NewSection()), CellRect{0, 100, 100, 50});
  auto* inner = Put(*section, new ContainerCell(), CellRect{0, 100, 100, 20});
  auto* sectionMark = Put(*inner, new ChoiceMarkCell(nullptr, nullptr), CellRect{0, 100, 20, 20});
  // Clicking the mark under a section selects it and clears the mark selected by the earlier
  // click.
  EXPECT_TRUE(page->Click(5, 105));
  EXPECT_TRUE(sectionMark->IsSelected());
  EXPECT_FALSE(mark->IsSelected());
}

TEST_F(CellRecordingTest, ChoiceMarkDrawsItsPictureBySelection) {
  std::unique_ptr<toolkit::Image> normal = toolkit::Image::Create(8, 8, 32);
  std::unique_ptr<toolkit::Image> chosen = toolkit::Image::Create(8, 8, 32);
  auto* mark = Put(*target, new ChoiceMarkCell(normal.get(), chosen.get()), CellRect{30, 40, 20, 20});
  log->clear();
  // Not selectable, still selected; redrawn at once in its place.
  mark->Select(true);
  EXPECT_TRUE(mark->IsSelected());
  auto icons = CallsNamed(*log, "DrawIcon");
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].pointer, chosen.get());
  // The chosen picture is drawn with values 1, 0, 0 at the mark's top 40 and left 30.
  EXPECT_EQ(icons[0].values, (std::vector<int64_t>{1, 0, 0}));
  EXPECT_EQ((std::vector<int32_t>{icons[0].top, icons[0].left}), (std::vector<int32_t>{40, 30}));
  mark->Deselect(true);
  icons = CallsNamed(*log, "DrawIcon");
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[1].pointer, normal.get());
  // Redrawing in place leaves no child areas behind on the page's area.
  EXPECT_TRUE(area.GetChildren().empty());
  std::unique_ptr<LayoutCell> copy(mark->Split(5));
  EXPECT_EQ(copy->GetPreviousPart(), nullptr) << "a copy, not a linked part";
}

TEST_F(CellRecordingTest, RichTextWithoutADocumentDrawsNothingAndFitsAnywhere) {
  CellRecordingArea recorder(target);
  recorder.SetRect(0, 0, 33, 80);
  // An empty text reference makes a cell with no document to draw.
  recorder.DrawText(TextRef(), 80, 0, 1);
  ASSERT_EQ(target->CountChildren(), 1);
  LayoutCell* cell = target->ChildAt(0);
  // With nothing to measure, the cell keeps the height of the area it was recorded in, 33.
  EXPECT_EQ(cell->GetRect().height, 33) << "the area's height";
  EXPECT_EQ(cell->HeightForWidth(80, &context, &area), 33);
  // A break is accepted at whatever height is offered, here 21.
  EXPECT_EQ(cell->BreakHeight(80, 21, false), 21);
  log->clear();
  EXPECT_FALSE(cell->Draw(&area));
  EXPECT_TRUE(log->empty());
}

TEST_F(CellRecordingTest, TextCellPutsItsPictureInOneOfNinePlaces) {
  std::unique_ptr<toolkit::Image> picture = toolkit::Image::Create(16, 16, 32);
  struct Case {
    int32_t placement;
    bool framed;
    int32_t x;
    int32_t y;
  };
  // A cell 100 wide and 40 high at (0, 0).
  const Case cases[] = {
      {6, false, 0, 0},   {6, true, 1, 1},    {7, false, 42, 0},  {8, false, 16, 0},
      {3, false, 0, 16},  {4, false, 42, 16}, {5, false, 16, 16}, {0, false, 0, 12},
      {1, false, 42, 12}, {2, false, 16, 12}, {4, true, 42, 17},
  };
  for (const Case& c : cases) {
    TextCell cell(shell::UnicodeString("Question"), model::MFontSpec(), 0, 0, false);
    cell.SetPicture(picture.get());
    cell.SetPicturePlacement(c.placement);
    cell.SetFramed(c.framed);
    // Draw may make pieces of the area; counting areas before and after shows they are freed along
    // with `place`.
    const int32_t areas = DrawingArea::LiveCount();
    auto place = std::make_unique<LogArea>(log, 0, 0, 40, 100);
    log->clear();
    EXPECT_TRUE(cell.Draw(place.get()));
    place.reset();
    EXPECT_EQ(DrawingArea::LiveCount(), areas) << "every piece goes with the area";
    const auto icons = CallsNamed(*log, "DrawIcon");
    ASSERT_EQ(icons.size(), 1u) << c.placement;
    // Framing moves the picture down by one: placement 6 goes from (0, 0) to (1, 1), and placement
    // 4 from y 16 to 17 while x stays 42.
    EXPECT_EQ((std::vector<int32_t>{icons[0].left, icons[0].top}), (std::vector<int32_t>{c.x, c.y}))
        << "placement " << c.placement << (c.framed ? " framed" : "");
    // Placements 6 and 1 draw the picture at its own size, 16 by 16.
    if (c.placement == 6 || c.placement == 1) {
      EXPECT_EQ((std::vector<int32_t>{icons[0].width, icons[0].height}), (std::vector<int32_t>{16, 16}));
    }
    EXPECT_EQ(icons[0].values, (std::vector<int64_t>{3, 1, 0}));
  }
}

TEST_F(CellRecordingTest, SelectedTextCellShowsAGreyBackgroundAndNoFrame) {
  auto* cell = Put(*target, new TextCell(shell::UnicodeString("Points"), model::MFontSpec(), 0, 0, false),
                   CellRect{0, 0, 100, 20});
  cell->SetSelectable(true);
  cell->SetBackColor(9);
  log->clear();
  cell->Select(true);
  // Selecting a text cell marks it with a background, not a frame, so no selection frame is drawn
  // even with an immediate redraw.
  EXPECT_TRUE(CallsNamed(*log, "DrawSelectionFrame").empty());
  log->clear();
  EXPECT_TRUE(cell->Draw(&area));
  std::vector<std::string> names;
  for (const AreaCall& call : *log) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Fill", "DrawString"}));
  // The grey fill comes before the string, and the font's back colour is 1 while the string is
  // drawn over it.
  EXPECT_EQ((*log)[0].values[0], model::PackColorCode(187, 187, 187));
  EXPECT_EQ(cell->GetFont().GetBackColor(), 1u) << "drawn on the grey";
  EXPECT_TRUE(cell->IsSelected());
  // The cell's own back colour stays 9; only the drawing uses the grey.
  EXPECT_EQ(cell->GetBackColor(), 9);

  // Split and copied, it is a plain string cell without the picture.
  std::unique_ptr<toolkit::Image> picture = toolkit::Image::Create(4, 4, 32);
  cell->SetPicture(picture.get());
  std::unique_ptr<LayoutCell> part(cell->Split(10));
  std::unique_ptr<LayoutCell> copy(cell->Clone());
  EXPECT_EQ(dynamic_cast<TextCell*>(part.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TextCell*>(copy.get()), nullptr);
  ASSERT_NE(dynamic_cast<StringCell*>(part.get()), nullptr);
  log->clear();
  part->Deselect(false);
  part->Draw(&area);
  // The plain string part carries no picture, so drawing it calls no DrawIcon.
  EXPECT_TRUE(CallsNamed(*log, "DrawIcon").empty());
}

}  // namespace
}  // namespace npoveq::delivery
