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
#include "delivery/QuestionCells.h"
#include "delivery/QuestionViews.h"
#include "delivery/WidgetAreas.h"
#include "model/MAnswer.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MFormattedTextResource.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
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
  int32_t GetQuestionIconMask() override { return iconMask; }
  int32_t GetCorrectAnswerColor() override { return answerColor; }
  int32_t GetIndentLevels(const NodeRef&) override { return indentLevels; }
  bool ShowWorkSpace() override { return workSpace; }

  int32_t iconMask = 0;
  int32_t answerColor = 2;
  int32_t indentLevels = 0;
  bool workSpace = false;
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
  // A short answer without answer lines unless a test gives it some (the
  // one line of a new question asks a minimum body height).
  model::MQuestion* Question(int32_t kind, const char* text) {
    model::MQuestion* question = NewQuestion(kind);
    question->SetBlankCount(0);
    question->SetQuestionText(Text(text));
    return question;
  }
  NodeRef Node(model::MQuestion* question) { return NodeRef(QuestionNode("Q1", question)); }
  // A note or instruction resource of the document with the text.
  template <class Kind>
  model::MResourceName Resource(const char* prefix, const char* kindText, const char* text) {
    auto manager = ExamDocumentTest::Document().GetResourceManager();
    auto* made = new Kind(manager->MakeUniqueName(UnicodeString(prefix)), UnicodeString(kindText));
    model::CArxCountedRef<Kind> held(made);
    ExamDocumentTest::Document().AddObject(made);
    made->SetText(Text(text));
    return made->GetName();
  }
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
    Collect(column, cells);
    return cells;
  }

  // The cells of the container in order; an answer's cell on screen stands
  // for the cells drawn into it.
  static void Collect(ContainerCell* container, std::vector<Recorded>& cells) {
    for (int i = 0; i < container->CountChildren(); ++i) {
      LayoutCell* cell = container->ChildAt(i);
      if (auto* answer = dynamic_cast<AnswerCell*>(cell)) {
        Collect(answer, cells);
        continue;
      }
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
    // The font record's own line height comes from the toolkit's metrics
    // in points: 16 points (21 pixels), or 16 when an earlier start left
    // the toolkit's resolution at points; the views take what it says.
    EXPECT_GE(FixedFont().GetLineHeight(), kLine);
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
    // A true/false question shown as two choices gets the multiple-choice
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

// The body of a one-line question: its line and R/24 below.
constexpr int32_t kBody = kLine + kR / 24;
// Where the parts begin: right of the icon column (R/4) and the number
// column ("8888) ", 6 characters and 2).
constexpr int32_t kPartLeft = kR / 4 + 6 * kChar + 2;

TEST_F(QuestionViewTest, InformationLinesShowWhatTheLettersAskAndHaveAValueFor) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    model::MQuestion* question = doc.Question(2, "Name the capital.");
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    auto measure = [&](const char* letters) {
      context.letters = letters;
      std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
      return view->Measure(300, &page.area);
    };
    const int32_t bare = measure("");
    EXPECT_EQ(bare, kBody + kR / 8);
    // Difficulty 0 is not shown here: D alone gives no line, D and Q only
    // the kind.
    EXPECT_EQ(measure("D"), bare);
    EXPECT_EQ(measure("DQ"), bare + kLine + kR / 24);
    EXPECT_EQ(measure("DQL"), bare + 2 * kLine + kR / 24);
    EXPECT_EQ(measure("U"), bare + kLine + kR / 24) << "the date line is kept";

    context.letters = "DQ";
    {
      std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
      const auto cells = Record(*view, page.Column());
      const Recorded* type = FindString(cells, "Type: SA");
      ASSERT_TRUE(type);
      EXPECT_EQ(type->rect.y, kBody);
      EXPECT_EQ(type->rect.x, kPartLeft);
      for (const Recorded& r : cells) EXPECT_NE(r.text.rfind("Diff: ", 0), 0u) << r.text;
      // A break inside the information lines is their top.
      std::unique_ptr<QuestionView> breaking(CreateQuestionView(node, &context, kViewFull));
      EXPECT_EQ(breaking->FindPageBreak(300, kBody + 3, &page.area), kBody);
      EXPECT_EQ(breaking->FindPageBreak(300, 400, &page.area), 400);
    }

    // With a difficulty: items in cells of the label and k "M"s ("M" is 10
    // wide measured alone), then the identity line above them.
    page.group.Reset(&context, &page.area);
    question->SetDifficulty(3);
    context.letters = "LDQ";
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    const auto cells = Record(*view, page.Column());
    const Recorded* id = FindString(cells, "ID: Q1");
    const Recorded* diff = FindString(cells, "Diff: 3");
    const Recorded* type = FindString(cells, "Type: SA");
    ASSERT_TRUE(id);
    ASSERT_TRUE(diff);
    ASSERT_TRUE(type);
    EXPECT_EQ(id->rect.y, kBody);
    EXPECT_EQ(diff->rect.y, kBody + kLine);
    EXPECT_EQ(diff->rect.x, kPartLeft);
    EXPECT_EQ(diff->rect.width, (6 * kChar + 2) + 3 * (kChar + 2));
    EXPECT_EQ(type->rect.x, kPartLeft + diff->rect.width);
    EXPECT_EQ(type->rect.width, (6 * kChar + 2) + 4 * (kChar + 2));
  });
}

TEST_F(QuestionViewTest, LetteredAnswerLinesFillTheColumnAndSetTheMinimumHeight) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "B";
    model::MQuestion* question = doc.Question(2, "Rivers?");
    question->SetBlankCount(0x0103);
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    const int32_t fontLine = FixedFont().GetLineHeight();
    // The blank is 90 points: 120 pixels at the right.
    const int32_t column = kR * 90 / 72;
    // Fixed height: the gap alone; the lines ask 5 line heights of the
    // number style.
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(view->Measure(300, &page.area), kR / 8 + 5 * fontLine);
    const auto cells = Record(*view, page.Column());
    const Recorded* number = FindString(cells, "1) ");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->rect.x, 300 - column);
    EXPECT_EQ(number->string->GetPosition(), kAscent);
    const char* labels[] = {"a.  ", "b.  ", "c.  "};
    const int32_t tops[] = {0, kAscent, kAscent + 2 * fontLine};
    const int32_t heights[] = {kAscent, 2 * fontLine, 2 * fontLine};
    for (int i = 0; i < 3; ++i) {
      const Recorded* label = FindString(cells, labels[i]);
      ASSERT_TRUE(label) << labels[i];
      EXPECT_EQ(label->rect.y, tops[i]) << labels[i];
      EXPECT_EQ(label->rect.x, 300 - column + number->rect.width);
      EXPECT_EQ(label->string->GetPosition(), heights[i]) << "on the strip's bottom";
    }
    const auto rules = OfKind(cells, "rule");
    ASSERT_EQ(rules.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rules[i]->rect.y, tops[i]);
      EXPECT_EQ(rules[i]->rect.height, heights[i]);
      EXPECT_EQ(rules[i]->rect.Right(), 300);
    }

    // Lettered with no count: one line, its label across the whole
    // column, and no minimum; unlettered with no count: no lines.
    struct Case {
      int16_t count;
      size_t labels;
      size_t rules;
    };
    for (const Case c : {Case{0x0100, 1, 0}, Case{0x0000, 0, 0}}) {
      question->SetBlankCount(c.count);
      page.group.Reset(&context, &page.area);
      std::unique_ptr<QuestionView> lines(CreateQuestionView(node, &context, kViewFull));
      EXPECT_EQ(lines->Measure(300, &page.area), kBody + kR / 8);
      const auto drawn = Record(*lines, page.Column());
      const Recorded* only = FindString(drawn, "a.  ");
      EXPECT_EQ(only != nullptr, c.labels == 1);
      if (only) {
        EXPECT_EQ(only->rect.Right(), 300);
      }
      EXPECT_EQ(OfKind(drawn, "rule").size(), c.rules);
    }
  });
}

TEST_F(QuestionViewTest, NumbersDimmingAndTheHeadingBreak) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.number = "12";
    context.letters = "AEDQ";
    model::MQuestion* question = doc.Question(2, "Text");
    doc.AddAnswer(question, true)->SetText(doc.Text("answer"));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    {
      std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
      const auto cells = Record(*view, page.Column());
      const Recorded* number = FindString(cells, "12)");
      ASSERT_TRUE(number);
      EXPECT_EQ(number->rect.x, kR / 4);
      EXPECT_EQ(number->rect.width, 6 * kChar + 2 - (kR / 18 - 1)) << "8888) less R/18 - 1";
      EXPECT_EQ(number->string->GetAlignment(), kAlignRight);
    }

    // Dimmed: the outline entry and the number in light grey, nothing
    // else but the gap.
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> dimmed(CreateQuestionView(node, &context, kViewFull | kViewDimmed));
    EXPECT_EQ(dimmed->Measure(300, &page.area), kLine + kR / 8);
    const auto cells = Record(*dimmed, page.Column());
    ASSERT_EQ(cells.size(), 2u);
    const Recorded* outline = FindString(cells, "Outline name");
    const Recorded* number = FindString(cells, "12)");
    ASSERT_TRUE(outline);
    ASSERT_TRUE(number);
    EXPECT_EQ(outline->string->GetFont().GetTextColor(), kDimmedTextColor);
    EXPECT_EQ(number->string->GetFont().GetTextColor(), kDimmedTextColor);
    EXPECT_EQ(outline->rect.x, kPartLeft);
    EXPECT_EQ(outline->string->GetPosition(), kAscent);

    // A kind heading: its wrapped line and R/8; a break inside it moves
    // the whole view, one inside the body breaks at the body's top.
    context.kindHeading = true;
    context.heading = "Short answers";
    context.letters = "";
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> headed(CreateQuestionView(node, &context, kViewFull));
    const int32_t heading = kLine + kR / 8;
    EXPECT_EQ(headed->Measure(300, &page.area), heading + kBody + kR / 8);
    EXPECT_EQ(headed->FindPageBreak(300, 10, &page.area), 0);
    EXPECT_EQ(headed->FindPageBreak(300, heading + 5, &page.area), heading);
    std::unique_ptr<QuestionView> drawn(CreateQuestionView(node, &context, kViewFull));
    const auto headedCells = Record(*drawn, page.Column());
    const Recorded* title = FindString(headedCells, "Short answers");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->rect.y, 0);
    EXPECT_EQ(title->rect.height, heading);
    EXPECT_EQ(OfKind(headedCells, "text").front()->rect.y, heading);
  });
}

TEST_F(QuestionViewTest, EmptyCorrectAnswersDropTheAnswerPartUnlessEmptyPartsShow) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "A";
    model::MQuestion* question = doc.Question(2, "Text");
    doc.AddAnswer(question, true)->SetText(doc.Text(""));
    doc.AddAnswer(question, false)->SetText(doc.Text("wrong"));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(view->Measure(300, &page.area), kBody + kR / 8);
    context.emptyParts = true;
    std::unique_ptr<QuestionView> shown(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(shown->Measure(300, &page.area), kBody + kLine + kR / 8);
    const auto cells = Record(*shown, page.Column());
    ASSERT_TRUE(FindString(cells, "Answer: "));
    EXPECT_EQ(OfKind(cells, "text").size(), 1u) << "the body alone: no answer text is drawn";
  });
}

TEST_F(QuestionViewTest, TrueFalseColumnAnswerWordsAndMark) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "B";
    model::MQuestion* question = doc.Question(4, "The sky is green.");
    question->SetTrueFalseAnswer(false);
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    const toolkit::Image* mark = toolkit::ModuleImage("OVIcons", "CorrectAnswerMark");

    // 54 points without the "T or F" text: the blank and its rule.
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    auto cells = Record(*view, page.Column());
    const int32_t column = kR * 54 / 72;
    const Recorded* number = nullptr;
    for (const Recorded& r : cells)
      if (r.text == "1)" && r.rect.x == 300 - column) number = &r;
    ASSERT_TRUE(number) << "the number left in the blank column";
    EXPECT_EQ(number->cell->GetTag(), 0) << "a plain string, not one to select";
    ASSERT_FALSE(OfKind(cells, "rule").empty());
    EXPECT_EQ(OfKind(cells, "rule").front()->rect.Right(), 300);

    // The answer: two cells, the mark in the stored answer's.
    context.letters = "A";
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> answered(CreateQuestionView(node, &context, kViewFull));
    cells = Record(*answered, page.Column());
    const int32_t inset = kR / 16 + 10;
    const int32_t answerLeft = kPartLeft + 8 * kChar + 2;
    const Recorded* trueWord = FindString(cells, "True");
    const Recorded* falseWord = FindString(cells, "False");
    ASSERT_TRUE(trueWord);
    ASSERT_TRUE(falseWord);
    EXPECT_EQ(trueWord->rect.x, answerLeft + inset);
    const int32_t falseCell = answerLeft + (4 * kChar + 2) + inset + kR / 4;
    EXPECT_EQ(falseWord->rect.x, falseCell + inset);
    EXPECT_EQ(falseWord->string->GetPosition(), kAscent);
    const auto pictures = OfKind(cells, "picture");
    ASSERT_TRUE(mark) << "the plug-in's resource file carries the icon";
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->rect.x, falseCell);
    EXPECT_EQ(pictures[0]->rect.width, 10);
    EXPECT_EQ(pictures[0]->rect.y, kBody + kAscent - 10);
    EXPECT_EQ(pictures[0]->rect.height, 10);

    // The word alone, and "T or F" as wide as its pixels taken as points.
    context.trueFalseChoices = false;
    context.trueFalseBlank = true;
    context.letters = "AB";
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> word(CreateQuestionView(node, &context, kViewFull));
    cells = Record(*word, page.Column());
    EXPECT_TRUE(FindString(cells, "FALSE"));
    EXPECT_FALSE(FindString(cells, "True"));
    const Recorded* blank = FindString(cells, "T or F");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->rect.x, 300 - kR * (6 * kChar + 2) / 72);
  });
}

TEST_F(QuestionViewTest, ShortAnswerUnderTheExamContextDrawnOnThePage) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "AE";
    model::MQuestion* question =
        doc.Question(2, "What is the boiling point of water at sea level, in degrees?");
    auto right = doc.AddAnswer(question, true);
    right->SetText(doc.Text("100"));
    right->SetSecondText(doc.Text("Water boils at 100 degrees."));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    const auto cells = Record(*view, page.Column());
    window->Update();
    EXPECT_TRUE(page.group.Draw(nullptr));
    // The body wraps to three lines at 210 (26 characters a line); the
    // parts follow below it.
    const Recorded* answer = FindString(cells, "Answer: ");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rect.y, 3 * kLine + kR / 24);
    const testing::InkBox body = InkIn(10 + kPartLeft, 10, 210, 3 * kLine);
    ASSERT_FALSE(body.Empty());
    EXPECT_GE(body.bottom - body.top, 2 * kLine) << "three lines of text";
    EXPECT_FALSE(InkIn(10 + kPartLeft, 10 + answer->rect.y, 300 - kPartLeft, kLine).Empty());
    EXPECT_FALSE(InkIn(10 + kPartLeft, 10 + answer->rect.y + kLine, 300 - kPartLeft, kLine).Empty());
    EXPECT_FALSE(InkIn(10 + kR / 4, 10, 50, kLine).Empty()) << "the number";
    Snapshot("question-short-answer-exam");
  });
}

TEST_F(QuestionViewTest, TrueFalseInReviewShowsTheStudentsLetterAndItsCross) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "ABE";
    model::MQuestion* question = doc.Question(4, "The sky is green.");
    question->SetTrueFalseAnswer(false);
    question->SetAnswerText(doc.Text("It is blue."));
    question->SetResponseState(UnicodeString("T  #regened"));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    const auto cells = Record(*view, page.Column());
    window->Update();
    EXPECT_TRUE(page.group.Draw(nullptr));
    // The blank holds the student's "T" centred and, since the key is "F",
    // an "X" at its right end.
    const Recorded* letter = FindString(cells, "T");
    const Recorded* cross = FindString(cells, "X");
    ASSERT_TRUE(letter);
    ASSERT_TRUE(cross);
    EXPECT_EQ(letter->string->GetAlignment(), kAlignCentre);
    EXPECT_EQ(cross->rect.Right(), 300);
    EXPECT_EQ(cross->rect.width, kChar + 2);
    EXPECT_TRUE(FindString(cells, "Explanation: "));
    EXPECT_FALSE(InkIn(10 + 300 - (kChar + 2), 10, kChar + 2, kLine).Empty()) << "the cross is drawn";
    // The blank's rule stays visible under the letter: the whole width of
    // the blank in the row above its bottom.
    const Recorded* rule = OfKind(cells, "rule").front();
    EXPECT_EQ(Ink(10 + rule->rect.x, 10 + rule->rect.Bottom() - 2, rule->rect.width, 1), rule->rect.width);
    Snapshot("question-true-false-review");

    // Answered as the key says: no cross.
    question->SetResponseState(UnicodeString("f  #regened"));
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> right(CreateQuestionView(node, &context, kViewFull));
    const auto rightCells = Record(*right, page.Column());
    EXPECT_TRUE(FindString(rightCells, "f"));
    EXPECT_FALSE(FindString(rightCells, "X"));
  });
}

TEST_F(QuestionViewTest, ABreakInsideALongBodyFallsOnALineTop) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += std::string(i ? "\r" : "") + "Line";
    NodeRef node = doc.Node(doc.Question(2, lines.c_str()));
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(view->Measure(300, &page.area), 10 * kLine + kR / 24 + kR / 8);
    // Under an inch down no line break counts; below, the top of the line
    // that holds the limit.
    EXPECT_EQ(view->FindPageBreak(300, 50, &page.area), 0);
    EXPECT_EQ(view->FindPageBreak(300, 100, &page.area), 96);
    EXPECT_EQ(view->FindPageBreak(300, 130, &page.area), 128);
    // In the gap: the limit.
    const int32_t inGap = 10 * kLine + kR / 24 + 3;
    EXPECT_EQ(view->FindPageBreak(300, inGap, &page.area), inGap);
  });
}

TEST_F(QuestionViewTest, NoteAndInstructionStandAboveTheQuestion) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    model::MQuestion* question = doc.Question(2, "Body");
    question->SetNoteName(doc.Resource<model::MNoteResource>("NT", "Note", "A note."));
    question->SetInstructionName(doc.Resource<model::MInstructionResource>("IR", "Instruction", "Do this."));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(view->Measure(300, &page.area), 2 * kLine + kBody + kR / 8);
    const auto cells = Record(*view, page.Column());
    const auto texts = OfKind(cells, "text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->rect.y, 0);
    EXPECT_EQ(texts[0]->rect.x, 0) << "the header across the whole width";
    EXPECT_EQ(texts[1]->rect.y, kLine);
    EXPECT_EQ(texts[2]->rect.y, 2 * kLine);
    EXPECT_EQ(texts[2]->rect.x, kPartLeft);
    std::unique_ptr<QuestionView> breaking(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(breaking->FindPageBreak(300, 5, &page.area), 0);
    EXPECT_EQ(breaking->FindPageBreak(300, kLine + 5, &page.area), kLine);
    // The plain context shows neither.
    DisplayContext plain;
    std::unique_ptr<QuestionView> bare(CreateQuestionView(node, &plain, kViewFull));
    EXPECT_LT(bare->Measure(300, &page.area), 2 * kLine + kBody);
  });
}

TEST_F(QuestionViewTest, AnswerOnlyViewsShowTheAnswerOrTheAnswerColumn) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "AE";
    model::MQuestion* question = doc.Question(2, "What is 2+2?");
    question->SetBlankCount(1);
    doc.AddAnswer(question, true)->SetText(doc.Text("4"));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    // The answer body alone, at the left (no icon column), without label.
    std::unique_ptr<QuestionView> answer(CreateQuestionView(node, &context, kViewAnswerOnly));
    EXPECT_TRUE(static_cast<FormattedQuestionView*>(answer.get())->GetDisplayLetters().IsEmpty())
        << "the answer-only letters";
    EXPECT_EQ(answer->Measure(300, &page.area), kLine);
    auto cells = Record(*answer, page.Column());
    ASSERT_EQ(OfKind(cells, "text").size(), 1u);
    EXPECT_EQ(OfKind(cells, "text")[0]->rect.y, 0);
    EXPECT_FALSE(FindString(cells, "Answer: "));
    const Recorded* number = FindString(cells, "1)");
    ASSERT_TRUE(number) << "the number column stays";
    EXPECT_EQ(number->rect.x, 0);

    // Without letters: the answer column in the left 3/4 inch, no number
    // column.
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> column(
        CreateQuestionView(node, &context, kViewAnswerOnly | kViewNoLetters));
    cells = Record(*column, page.Column());
    EXPECT_TRUE(OfKind(cells, "text").empty());
    const Recorded* blankNumber = FindString(cells, "1) ");
    ASSERT_TRUE(blankNumber);
    EXPECT_EQ(blankNumber->rect.x, 0);
    const auto rules = OfKind(cells, "rule");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->rect.x, 3 * kChar + 2);
    EXPECT_EQ(rules[0]->rect.Right(), kR * 3 / 4);
  });
}

TEST_F(QuestionViewTest, IconColumnWorkSpaceAndComment) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.iconMask = 7;
    context.workSpace = true;
    context.letters = "R";
    // A bimodal question in its alternate form is a short answer.
    model::MQuestion* question = doc.Question(5, "Body");
    question->SetAlternateForm(true);
    question->SetTextRef2(doc.Text("A comment."));
    question->SetSheetValue(3);
    NodeRef node = doc.Node(question);
    node->SetMovable(false);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    ASSERT_TRUE(dynamic_cast<ShortAnswerView*>(view.get()));
    // Body, comment, three blank lines of work space (at most R/6), gap.
    EXPECT_EQ(view->Measure(300, &page.area), kBody + kLine + 3 * kLine + kR / 8);
    const auto cells = Record(*view, page.Column());
    const auto pictures = OfKind(cells, "picture");
    ASSERT_EQ(pictures.size(), 2u) << "the pin and the book";
    // The column's icons carry no tag: nothing but pictures.
    EXPECT_EQ(pictures[0]->cell->GetTag(), 0);
    EXPECT_EQ(pictures[1]->cell->GetTag(), 0);
    EXPECT_EQ(pictures[0]->rect.y, 0);
    EXPECT_EQ(pictures[0]->rect.height, 16);
    EXPECT_EQ(pictures[0]->rect.width, kR / 4);
    EXPECT_EQ(pictures[1]->rect.y, 16);
    EXPECT_EQ(pictures[1]->rect.height, 13);
    EXPECT_EQ(pictures[1]->rect.width, 15);
    const Recorded* comment = FindString(cells, "Comment: ");
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->rect.y, kBody);
    // The work space breaks at its top.
    std::unique_ptr<QuestionView> breaking(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(breaking->FindPageBreak(300, kBody + kLine + 20, &page.area), kBody + kLine);

    // Ruled work space of a kind-8 question: 12 + 6 pixels a step.
    question->SetKind(8);
    question->SetSheetValue((1 << 16) | 3);
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> ruled(CreateQuestionView(node, &context, kViewFull));
    const auto ruledCells = Record(*ruled, page.Column());
    const auto rules = OfKind(ruledCells, "rule");
    ASSERT_EQ(rules.size(), 2u) << "two whole strips of 18 in 48";
    EXPECT_EQ(rules[0]->rect.y, kBody + kLine);
    EXPECT_EQ(rules[0]->rect.height, 18);
    EXPECT_EQ(rules[1]->rect.y, kBody + kLine + 18);
  });
}

TEST_F(QuestionViewTest, ExpectedAnswerCarriesItsIconColourAndTags) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "AEJ";
    context.answerColor = 5;
    model::MQuestion* question = doc.Question(2, "What is 2+2?");
    doc.AddAnswer(question, false)->SetText(doc.Text("5"));
    auto right = doc.AddAnswer(question, true);
    right->SetText(doc.Text("4"));
    right->AddPartText(doc.Text("four"));
    right->SetSecondText(doc.Text("Sum."));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    const auto cells = Record(*view, page.Column());
    const auto texts = OfKind(cells, "text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->cell->GetTag(), kTagQuestionText);
    EXPECT_EQ(texts[1]->cell->GetTag(), kTagAnswerText);
    EXPECT_EQ(texts[2]->cell->GetTag(), kTagSecondText);
    // The icon in the 14 pixels left of the answer, the text right of it,
    // as wide as itself under the correct-answer colour.
    const int32_t answerLeft = kPartLeft + 8 * kChar + 2;
    const auto pictures = OfKind(cells, "picture");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->cell->GetTag(), kTagExpectedAnswerIcon);
    EXPECT_EQ(pictures[0]->rect.x, answerLeft);
    EXPECT_EQ(pictures[0]->rect.width, 14);
    EXPECT_EQ(pictures[0]->rect.height, 10);
    EXPECT_EQ(pictures[0]->rect.y, kBody + kAscent - 10);
    EXPECT_EQ(texts[1]->rect.x, answerLeft + 14);
    EXPECT_EQ(texts[1]->rect.width, kChar + 2);
    EXPECT_EQ(dynamic_cast<LeafCell*>(texts[1]->cell)->GetBackColor(), 5);
    EXPECT_EQ(dynamic_cast<LeafCell*>(texts[2]->cell)->GetBackColor(), 2) << "the colour is set back";

    // Answer-only views leave the icon out.
    page.group.Reset(&context, &page.area);
    context.answerLetters = "J";
    std::unique_ptr<QuestionView> answerOnly(CreateQuestionView(node, &context, kViewAnswerOnly));
    EXPECT_TRUE(OfKind(Record(*answerOnly, page.Column()), "picture").empty());
  });
}

// A correct answer carries the author's checking options after a 0x0F
// mark; a student is shown the answer alone, on screen and in print.
TEST_F(QuestionViewTest, ExpectedAnswerIsShownWithoutItsCheckingOptions) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "A";
    context.answerColor = 5;
    model::MQuestion* question = doc.Question(2, "Give pi.");
    auto right = doc.AddAnswer(question, true);
    right->SetText(doc.Text("3.14\x0f numerictolerance=\"0.01\""));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    EXPECT_EQ(view->Measure(300, &page.area), kBody + kLine + kR / 8) << "one line of answer";
    const auto cells = Record(*view, page.Column());
    const auto texts = OfKind(cells, "text");
    ASSERT_EQ(texts.size(), 2u);
    const TextRef& shown = dynamic_cast<RichTextCell*>(texts[1]->cell)->GetDocument();
    ASSERT_TRUE(shown.IsSet());
    UnicodeString plain;
    shown->GetPlainText(plain);
    EXPECT_EQ(Narrow(plain), "3.14");
    EXPECT_EQ(texts[1]->rect.width, 4 * kChar + 2) << "the colour lies under the answer alone";
    // The stored answer keeps its options for the checking.
    UnicodeString stored;
    right->GetText()->GetPlainText(stored);
    EXPECT_EQ(Narrow(stored), "3.14\x0f numerictolerance=\"0.01\"");

    // Options from the first character on leave nothing of them to show.
    right->SetText(doc.Text("\x0f sigdigits=\"3\""));
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> optionsOnly(CreateQuestionView(node, &context, kViewFull));
    const auto optionsCells = Record(*optionsOnly, page.Column());
    for (const Recorded* text : OfKind(optionsCells, "text")) {
      UnicodeString drawn;
      dynamic_cast<RichTextCell*>(text->cell)->GetDocument()->GetPlainText(drawn);
      EXPECT_EQ(Narrow(drawn).find("sigdigits"), std::string::npos) << Narrow(drawn);
    }

    // An answer without options is shown as it is stored.
    right->SetText(doc.Text("4"));
    page.group.Reset(&context, &page.area);
    std::unique_ptr<QuestionView> plainView(CreateQuestionView(node, &context, kViewFull));
    const auto plainCells = Record(*plainView, page.Column());
    const auto plainTexts = OfKind(plainCells, "text");
    ASSERT_EQ(plainTexts.size(), 2u);
    EXPECT_EQ(dynamic_cast<RichTextCell*>(plainTexts[1]->cell)->GetDocument().Get(), right->GetText().Get());
  });
}

TEST_F(QuestionViewTest, OutlineEntriesAreIndentedByTheirLevels) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.indentLevels = 3;
    NodeRef node = doc.Node(doc.Question(2, "Body"));
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewOutline));
    EXPECT_EQ(view->Measure(300, &page.area), kLine) << "one line, no gap";
    const auto cells = Record(*view, page.Column());
    const Recorded* outline = FindString(cells, "Outline name");
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->rect.x, 3 * (kR / 12) + kR / 4 + 6 * kChar + 2);
    EXPECT_EQ(outline->string->GetFont().GetTextColor(), FixedFont().GetTextColor());
    EXPECT_TRUE(OfKind(cells, "text").empty());
  });
}

TEST_F(QuestionViewTest, ExplanationTakesTheFirstSecondTextsBaseline) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "E";
    context.emptyParts = true;
    model::MQuestion* question = doc.Question(2, "Body");
    doc.AddAnswer(question, true)->SetSecondText(doc.Text("Sum."));
    // An empty second text shown as empty parts: a line with no baseline.
    doc.AddAnswer(question, false)->SetSecondText(doc.Text(""));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    // Both texts one below the other, the part on the first one's
    // baseline: 2 lines.
    EXPECT_EQ(view->Measure(300, &page.area), kBody + 2 * kLine + kR / 8);
  });
}

TEST_F(QuestionViewTest, TheDateLineFollowsTheItemsLine) {
  Run([&] {
    Document doc;
    ViewContext context(doc.ExamRef());
    context.letters = "QG";
    model::MQuestion* question = doc.Question(2, "Body");
    question->SetCreatedDate(UnicodeString("Wed Jan 02 02:03:04 1980"));
    NodeRef node = doc.Node(question);
    Page page(Find("Page"), &context);
    std::unique_ptr<QuestionView> view(CreateQuestionView(node, &context, kViewFull));
    const auto cells = Record(*view, page.Column());
    const Recorded* type = FindString(cells, "Type: SA");
    const Recorded* created = FindString(cells, "Created On:  Jan 02 1980");
    ASSERT_TRUE(type);
    ASSERT_TRUE(created);
    EXPECT_EQ(type->rect.y, kBody);
    EXPECT_EQ(created->rect.y, kBody + kLine);
  });
}

TEST(QuestionViewText, ShortenDateKeepsMonthDayAndYearAndLeavesShortTextsAlone) {
  struct Case {
    const char* date;
    const char* shortened;
  };
  const Case cases[] = {
      {"Wed Jan 02 02:03:04 1980", " Jan 02 1980"},
      {"", ""},
      {"Jan 02", "Jan 02"},
      {"12345678901234567", "12345678901234567"},  // 17: unchanged
      {"123456789012345678", " 45678"},            // 18: the last five
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(ShortenDate(UnicodeString(c.date))), c.shortened) << c.date;
}

TEST(QuestionViewText, SaveErrorTextIsKeptUntilReset) {
  EXPECT_STREQ(GetSaveErrorText(), "");
  SetSaveErrorText("Unable to save changes.");
  EXPECT_STREQ(GetSaveErrorText(), "Unable to save changes.");
  ResetSaveErrorText();
  EXPECT_STREQ(GetSaveErrorText(), "");
}

}  // namespace
}  // namespace npoveq::delivery
