// Question views over the started plug-in's text engine, measured and drawn
// in the "Fixed Test" face into a page's recording area, so that every
// recorded cell's rectangle is exact: at 96 dots per inch a 12-point line is
// 16 pixels high with its baseline 12 down, and every character is 8 wide.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "delivery/CellGroup.h"
#include "delivery/CellRecordingArea.h"
#include "delivery/DrawingCells.h"
#include "delivery/MultipleChoiceView.h"
#include "delivery/QuestionViews.h"
#include "delivery/WidgetAreas.h"
#include "model/MAnswer.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "support/ExamDocument.h"
#include "support/StartedWindow.h"
#include "toolkit/Image.h"

namespace npoveq::delivery {
namespace {

using shell::UnicodeString;
using testing::StartedWindowTest;

constexpr int32_t kLine = 16;    // line height of the face at 12 points
constexpr int32_t kAscent = 12;  // its baseline
constexpr int32_t kChar = 8;     // every character's advance
constexpr int32_t kR = 96;
constexpr int32_t kFontLine = 21;  // the font record's line height: 16 points in pixels

model::MFontSpec FixedFont() {
  model::MFontSpec font;
  font.SetFontName(UnicodeString(u"Fixed Test"));
  font.SetSize(12);
  return font;
}

std::string Narrow(const UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) out += static_cast<char>(*text.CharAt(i));
  return out;
}

// An exam context whose fonts are all the fixed face and whose number,
// letters and switches a test sets.
class ViewContext : public ExamDisplayContext {
 public:
  explicit ViewContext(model::CArxCountedRef<model::MExam> exam) : exam_(std::move(exam)) {}

  void GetExtraStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  void GetInfoStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  void GetOutlineStyle(const NodeRef&, model::MFontSpec& style, int) override { style = FixedFont(); }
  void GetHeadingStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  void GetNumberStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  void GetLabelStyle(const NodeRef&, model::MFontSpec& style) override { style = FixedFont(); }
  bool GetBimodalOption() override { return true; }
  bool ShowTrueFalseAsChoices() override { return trueFalseAsChoices; }
  bool ShowEmptyParts() override { return emptyParts; }
  bool ShowKindHeading(const NodeRef&) override { return kindHeading; }
  UnicodeString GetKindHeading(int) override { return UnicodeString(heading.c_str()); }
  bool ShowTrueFalseBlank(const NodeRef&) override { return trueFalseBlank; }
  bool ShowTrueFalseChoices() override { return trueFalseChoices; }
  UnicodeString GetQuestionNumber(const NodeRef&) override { return UnicodeString(number.c_str()); }
  UnicodeString GetDisplayOptions(const NodeRef&) override { return UnicodeString(letters.c_str()); }
  UnicodeString GetAnswerOnlyOptions(const NodeRef&) override { return UnicodeString(answerLetters.c_str()); }
  UnicodeString GetOutlineName(const NodeRef&) override { return UnicodeString("Outline name"); }
  model::CArxCountedRef<model::MExam> GetExam() override { return exam_; }

  bool trueFalseAsChoices = false;
  bool emptyParts = false;
  bool kindHeading = false;
  bool trueFalseBlank = false;
  bool trueFalseChoices = true;
  std::string heading;
  std::string number = "1";
  std::string letters;
  std::string answerLetters;

 private:
  model::CArxCountedRef<model::MExam> exam_;
};

// A writable test document for the questions, made inside the started
// plug-in.
struct Document : model::testing::ExamDocumentTest {
  void TestBody() override {}
  using ExamDocumentTest::AddAnswer;
  using ExamDocumentTest::QuestionNode;
  Document() { SetUp(); }
  ~Document() override { TearDown(); }

  model::CArxCountedRef<model::MFormattedText> Text(const char* text) {
    model::CArxCountedRef<model::MFormattedText> made = ExamDocumentTest::Document().NewFormattedText();
    made->SetText(UnicodeString(text));
    made->SelectAll(0);
    made->SetFontName(UnicodeString(u"Fixed Test"), 0);
    made->SetFontSize(12, 0);
    made->SetSelection(0, 0, 0);
    return made;
  }
  model::MQuestion* Question(int32_t kind, const char* text) {
    model::MQuestion* question = NewQuestion(kind);
    question->SetQuestionText(Text(text));
    return question;
  }
  NodeRef Node(model::MQuestion* question) { return NodeRef(QuestionNode("Q1", question)); }
  model::CArxCountedRef<model::MExam> ExamRef() {
    return model::CArxCountedRef<model::MExam>(static_cast<model::MExam*>(exam.Get()));
  }
};

// What a view recorded: the cells of the page's column in order.
struct Recorded {
  LayoutCell* cell;
  CellRect rect;
  std::string kind;  // "string", "text", "rule", "picture"
  std::string text;  // a string cell's text
  const StringCell* string = nullptr;
};

class QuestionViewTest : public StartedWindowTest {
 protected:
  // Draws the view into a recording area over the page's column and
  // answers the cells it made.
  std::vector<Recorded> Record(QuestionView& view, ContainerCell* column) {
    {
      CellRecordingArea recorder(column);
      view.Draw(&recorder);
    }
    std::vector<Recorded> cells;
    for (int i = 0; i < column->CountChildren(); ++i) {
      LayoutCell* cell = column->ChildAt(i);
      Recorded r{cell, cell->GetRect(), "other", ""};
      if (auto* s = dynamic_cast<const StringCell*>(cell)) {
        r.kind = "string";
        r.text = Narrow(s->GetText());
        r.string = s;
      } else if (dynamic_cast<const RichTextCell*>(cell)) {
        r.kind = "text";
      } else if (dynamic_cast<const RuleCell*>(cell)) {
        r.kind = "rule";
      } else if (dynamic_cast<const PictureCell*>(cell)) {
        r.kind = "picture";
      }
      cells.push_back(r);
    }
    return cells;
  }

  static const Recorded* FindString(const std::vector<Recorded>& cells, const std::string& text) {
    for (const Recorded& r : cells)
      if (r.kind == "string" && r.text == text) return &r;
    return nullptr;
  }
  static std::vector<const Recorded*> OfKind(const std::vector<Recorded>& cells, const std::string& kind) {
    std::vector<const Recorded*> found;
    for (const Recorded& r : cells)
      if (r.kind == kind) found.push_back(&r);
    return found;
  }
};

TEST_F(QuestionViewTest, ProbeTheFaceMetrics) {
  Run([&] {
    ASSERT_EQ(LayoutResolution(), kR);
    WidgetArea page(Find("Page"));
    page.SetRect(0, 0, 600, 300);
    int32_t baseline = 0;
    EXPECT_EQ(page.MeasureString(" ", FixedFont(), &baseline), kLine);
    EXPECT_EQ(baseline, kAscent);
    EXPECT_EQ(page.GetStringWidth("8888) ", FixedFont()), 6 * kChar + 2);
    EXPECT_EQ(FixedFont().GetLineHeight(), kFontLine);
    int32_t empty = 0;
    EXPECT_EQ(page.MeasureString("", FixedFont(), &empty), kLine);
    Document doc;
    auto text = doc.Text("One line");
    EXPECT_EQ(page.MeasureText(text, 200, &baseline, 1), kLine);
    EXPECT_EQ(baseline, kAscent);
  });
}

// A page of one column over the page widget, 300 wide.
struct Page {
  explicit Page(toolkit::Widget* widget, DisplayContext* context) : area(widget), group(context, &area) {
    area.SetRect(0, 0, 600, 300);
    area.UpdateVisible();
    group.Reset(context, &area);
  }
  ContainerCell* Column() { return group.CurrentColumn(); }
  WidgetArea area;
  CellGroup group;
};

TEST_F(QuestionViewTest, FactoryMakesTheViewOfTheKindOrSaysWhyNot) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    struct Case {
      int32_t kind;
      const char* view;  // "short", "tf" or the unsupported line
    };
    const Case cases[] = {
        {1, "Illegal question type: Essay"},
        {2, "short"},
        {3, "Illegal question type: Matching"},
        {4, "tf"},
        {6, "Illegal question type: Vocabulary"},
        {7, "Illegal question type: Unknown Type"},
        {8, "short"},
    };
    for (const Case& c : cases) {
      NodeRef node = doc.Node(doc.Question(c.kind, "Text"));
      std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
      ASSERT_TRUE(view);
      if (std::string(c.view) == "short") {
        EXPECT_TRUE(dynamic_cast<ShortAnswerView*>(view.get())) << c.kind;
      } else if (std::string(c.view) == "tf") {
        EXPECT_TRUE(dynamic_cast<TrueFalseView*>(view.get())) << c.kind;
      } else {
        auto* unsupported = dynamic_cast<UnsupportedQuestionView*>(view.get());
        ASSERT_TRUE(unsupported) << c.kind;
        EXPECT_EQ(Narrow(unsupported->GetMessage()), c.view);
        EXPECT_EQ(view->Measure(300, nullptr), 16);
        EXPECT_EQ(view->FindPageBreak(300, 100, nullptr), 0);
      }
    }
    // A true/false question shown as two choices is a multiple-choice
    // view; a node without a question says so.
    context.trueFalseAsChoices = true;
    NodeRef tf = doc.Node(doc.Question(4, "Text"));
    std::unique_ptr<QuestionView> choices(CreateQuestionView(tf, &context, kViewFull));
    EXPECT_TRUE(dynamic_cast<MultipleChoiceView*>(choices.get()));
    NodeRef empty(doc.QuestionNode("none", nullptr));
    std::unique_ptr<QuestionView> none(CreateQuestionView(empty, &context, kViewFull));
    auto* unsupported = dynamic_cast<UnsupportedQuestionView*>(none.get());
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(Narrow(unsupported->GetMessage()), "Error: Could not locate question.");
    std::unique_ptr<QuestionView> nothing(CreateQuestionView(NodeRef(), &context, kViewFull));
    EXPECT_TRUE(dynamic_cast<UnsupportedQuestionView*>(nothing.get()));

    // The line is drawn at the top left of the area.
    Page page(Find("Page"), &context);
    const auto cells = Record(*none, page.Column());
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].text, "Error: Could not locate question.");
    EXPECT_EQ(cells[0].rect.y, 0);
    EXPECT_EQ(cells[0].rect.x, 0);
  });
}

TEST_F(QuestionViewTest, ShortAnswerWithAnswerAndExplanationLiesInOrder) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "AE";
    model::MQuestion* question = doc.Question(2, "What is 2+2?");
    auto wrong = doc.AddAnswer(question, false);
    wrong->SetText(doc.Text("5"));
    auto right = doc.AddAnswer(question, true);
    right->SetText(doc.Text("4"));
    right->SetSecondText(doc.Text("Two and two."));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);

    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    // Body 16 + R/24, answer 16, explanation 16, gap R/8.
    const int32_t body = kLine + kR / 24;
    const int32_t expected = body + kLine + kLine + kR / 8;
    EXPECT_EQ(view->Measure(300, &page.area), expected);
    const auto cells = Record(*view, page.Column());

    // Icon column R/4, number column "8888) " (50): the body at 74, R/6
    // narrower than what is left.
    const auto texts = OfKind(cells, "text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->rect.x, kR / 4 + 50);
    EXPECT_EQ(texts[0]->rect.y, 0);
    EXPECT_EQ(texts[0]->rect.width, 300 - kR / 4 - 50 - kR / 6);
    const Recorded* number = FindString(cells, "1)");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->rect.x, kR / 4);
    EXPECT_EQ(number->rect.width, 50 - (kR / 18 - 1));
    EXPECT_EQ(number->string->GetAlignment(), kAlignRight);
    EXPECT_EQ(number->string->GetPosition(), kAscent);

    const Recorded* answer = FindString(cells, "Answer: ");
    const Recorded* explanation = FindString(cells, "Explanation: ");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(explanation);
    EXPECT_EQ(answer->rect.y, body);
    // The parts lie right of the icon and number columns, as wide as
    // what they leave.
    const int32_t partLeft = kR / 4 + 50;
    EXPECT_EQ(answer->rect.x, partLeft);
    EXPECT_EQ(answer->rect.width, 8 * kChar + 2);
    EXPECT_EQ(answer->string->GetPosition(), kAscent);
    EXPECT_EQ(explanation->rect.y, body + kLine);
    // The expected answer right of its label, the second text right of
    // its own.
    EXPECT_EQ(texts[1]->rect.y, body);
    EXPECT_EQ(texts[1]->rect.x, partLeft + answer->rect.width);
    EXPECT_EQ(texts[2]->rect.y, body + kLine);
    EXPECT_EQ(texts[2]->rect.x, partLeft + explanation->rect.width);
    EXPECT_EQ(FindString(cells, "Type: SA"), nullptr) << "no information lines";

    // Without a second text the explanation part goes (empty parts are
    // not shown here), and so does its height.
    right->SetSecondText(model::CArxCountedRef<model::MFormattedText>());
    std::unique_ptr<QuestionView> shorter(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(shorter->Measure(300, &page.area), expected - kLine);
    // Breaks: inside the answer part below the top its top; below
    // everything the limit itself.
    std::unique_ptr<QuestionView> breaking(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(breaking->FindPageBreak(300, body + 5, &page.area), body);
    EXPECT_EQ(breaking->FindPageBreak(300, 500, &page.area), 500);
    EXPECT_EQ(breaking->FindPageBreak(300, 10, &page.area), 0) << "inside the one-line body";
  });
}

}  // namespace
}  // namespace npoveq::delivery
