// A four-choice question of the started plug-in drawn in the "Fixed Test"
// face into a page of a toolkit window through the recording area: where
// the labels and texts of two rows of two land, the pixels they leave,
// and a click on an answer button that records its letter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "delivery/MultipleChoiceView.h"
#include "delivery/WidgetAreas.h"
#include "model/MFormattedText.h"
#include "support/CellTestSupport.h"
#include "support/ExamDocument.h"
#include "support/StartedWindow.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::InkBox;
using testing::StartedWindowTest;

// The page area lies at (10, 10) of the window, 300 by 200.
constexpr int kPageX = 10;
constexpr int kPageY = 10;

model::MFontSpec FixedFont() {
  model::MFontSpec font;
  font.SetFontName(UnicodeString(u"Fixed Test"));
  font.SetSize(12);
  return font;
}

class FixedContext : public DisplayContext {
 public:
  void GetNumberStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  void GetLabelStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  int32_t GetChoiceLabelStyle(const NodeRef&) override { return form; }
  bool ShowRecordedAnswer() override { return true; }
  int32_t form = kLabelUpperParen;
};

class ChoiceDocument : public model::testing::ExamDocumentTest {
 public:
  ChoiceDocument() { SetUp(); }
  ~ChoiceDocument() override { TearDown(); }
  void TestBody() override {}

  TextRef FixedText(const char* text) {
    TextRef made = Document().NewFormattedText();
    made->SetText(UnicodeString(text));
    made->SelectAll(0);
    made->SetFontName(UnicodeString(u"Fixed Test"), 0);
    made->SetFontSize(12, 0);
    made->SetSelection(0, 0, 0);
    return made;
  }
  // "Which planet is largest?" with four one-word answers, B correct.
  NodeRef FourChoices() {
    question = NewQuestion(0);
    question->SetQuestionText(FixedText("Which planet is largest?"));
    for (const char* word : {"Mars", "Jupiter", "Venus", "Earth"}) {
      model::CArxCountedRef<model::MAnswer> answer = AddAnswer(question, std::string(word) == "Jupiter");
      answer->SetText(FixedText(word));
    }
    return NodeRef(QuestionNode("Q", question));
  }

  model::MQuestion* question = nullptr;
};

class MultipleChoiceWindowTest : public StartedWindowTest {
 protected:
  // The question's cell on a page over the window's page area; the view
  // records each choice into an answer cell of its own inside it.
  struct Page {
    explicit Page(MultipleChoiceWindowTest& test, DisplayContext* context, const NodeRef& node)
        : area(test.Find("Page")), group((area.SetRect(0, 0, 200, 300), context), &area) {
      inner = new testing::NodeContainer(node);
      inner->SetRect(CellRect{0, 0, 300, 200});
      group.CurrentColumn()->Insert(inner, true);
    }
    WidgetArea area;
    CellGroup group;
    ContainerCell* inner = nullptr;
  };
};

TEST_F(MultipleChoiceWindowTest, FourChoicesStandInTwoRowsOfTwo) {
  Run([&] {
    ChoiceDocument document;
    FixedContext context;
    const NodeRef node = document.FourChoices();
    Page page(*this, &context, node);
    CellRecordingArea recorder(page.inner);
    MultipleChoiceView view(node, &context, kViewFull);

    // The label column is "A)" and 96/24 more, × 3/2. A quarter of 300 less
    // the gaps and the label column cannot hold "Jupiter" (56), a third
    // neither, a half can.
    const int32_t sample = recorder.GetStringWidth(UnicodeString("A)"), FixedFont());
    ASSERT_GE(sample, 16);
    const int32_t lcw = (sample + 4) * 3 / 2;
    EXPECT_EQ(view.LabelColumnWidth(&recorder), lcw);
    ASSERT_LT((300 - 48) / 3 - lcw, 56);
    int32_t baseline = 0;
    const int32_t height = view.MeasureBody(300, &baseline, &recorder);
    EXPECT_EQ(view.GetColumns(), 2);
    EXPECT_EQ(view.GetRows(), 2);
    int32_t lineBaseline = 0;
    const int32_t line =
        page.area.MeasureText(document.question->GetQuestionText(), 300, &lineBaseline, kNormalFieldMode);
    ASSERT_GE(line, 16);
    EXPECT_EQ(baseline, lineBaseline);
    EXPECT_EQ(view.ChoiceHeight(1), line);
    EXPECT_EQ(height, 3 * line);

    recorder.SetRect(0, 0, height, 300);
    view.DrawBody(&recorder);
    const std::vector<StringCell*> labels = testing::CellsBelow<StringCell>(*page.inner);
    const std::vector<RichTextCell*> texts = testing::CellsBelow<RichTextCell>(*page.inner);
    ASSERT_EQ(labels.size(), 4u);
    ASSERT_EQ(texts.size(), 5u);
    // Columns 138 wide, 24 apart; labels right-aligned in the label column
    // less 4; texts right of it.
    const std::vector<std::vector<int32_t>> labelRects = {{0, line, lcw - 4, line},
                                                          {162, line, lcw - 4, line},
                                                          {0, 2 * line, lcw - 4, line},
                                                          {162, 2 * line, lcw - 4, line}};
    const char* const letters[] = {"A)", "B)", "C)", "D)"};
    for (size_t j = 0; j < 4; ++j) {
      const CellRect r = labels[j]->GetRect();
      EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}), labelRects[j]) << j;
      EXPECT_EQ(std::string(labels[j]->GetText().SystemText()), letters[j]);
      EXPECT_EQ(labels[j]->GetAlignment(), kAlignRight);
      EXPECT_EQ(labels[j]->GetPosition(), lineBaseline);
    }
    EXPECT_EQ(texts[0]->GetRect().y, 0);
    EXPECT_EQ(texts[2]->GetRect().x, 162 + lcw);
    EXPECT_EQ(texts[2]->GetRect().y, line);
    EXPECT_EQ(texts[2]->GetTag(), kTagAnswerText);

    // Drawn: "B)" ends at the right of its label piece, "Jupiter" begins
    // right of the label column.
    window->Update();
    EXPECT_TRUE(page.group.Draw(nullptr));
    const InkBox b = InkIn(kPageX + 162, kPageY + line, lcw, line);
    ASSERT_FALSE(b.Empty());
    EXPECT_GE(b.left, kPageX + 162 + lcw - 4 - sample - 1);
    EXPECT_LE(b.right, kPageX + 162 + lcw - 4);
    const InkBox jupiter = InkIn(kPageX + 162 + lcw, kPageY + line, 300 - 162 - lcw, line);
    ASSERT_FALSE(jupiter.Empty());
    EXPECT_LE(jupiter.left, kPageX + 162 + lcw + 2);
    EXPECT_LE(jupiter.right, kPageX + 162 + lcw + 7 * 8 + 2);
    // Nothing in the gap between the columns.
    EXPECT_EQ(Ink(kPageX + 139, kPageY + line, 22, 2 * line), 0);
    Snapshot("choice-four-columns");
  });
}

TEST_F(MultipleChoiceWindowTest, AClickOnTheSecondButtonRecordsB) {
  Run([&] {
    ChoiceDocument document;
    FixedContext context;
    context.form = kLabelButton;
    const NodeRef node = document.FourChoices();
    Page page(*this, &context, node);
    CellRecordingArea recorder(page.inner);
    MultipleChoiceView view(node, &context, kViewFull);
    const int32_t height = view.MeasureBody(300, nullptr, &recorder);
    recorder.SetRect(0, 0, height, 300);
    view.DrawBody(&recorder);
    const std::vector<ChoiceMarkCell*> buttons = testing::CellsBelow<ChoiceMarkCell>(*page.inner);
    ASSERT_EQ(buttons.size(), 4u);
    window->Update();
    EXPECT_TRUE(page.group.Draw(nullptr));
    Snapshot("choice-buttons-before");

    const CellRect box = buttons[1]->GetRect();
    EXPECT_EQ(box.width, 20);
    EXPECT_EQ(box.height, 20);
    EXPECT_TRUE(page.group.Click(box.x + 10, box.y + 10));
    EXPECT_TRUE(buttons[1]->IsSelected());
    const UnicodeString identity = document.question->GetResponseState();
    ASSERT_GT(identity.Length(), 0);
    EXPECT_EQ(identity.Chars()[0], u'B');
    EXPECT_TRUE(page.group.Draw(nullptr));
    Snapshot("choice-buttons-after");

    // Once prepared, the recorded choice is B and its button shows chosen.
    document.question->SetResponseState(UnicodeString("B  #regened"));
    MultipleChoiceView again(node, &context, kViewFull);
    EXPECT_EQ(again.GetRecordedAnswer(), 2);
  });
}

}  // namespace
}  // namespace npoveq::delivery
