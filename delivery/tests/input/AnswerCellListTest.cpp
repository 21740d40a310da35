// The page area lists the answer cells of the question it shows, so that a
// host sharing the toolkit can click them: the choice marks of a multiple
// choice, the two cells of a true/false question, none for a short answer,
// and nothing from an area that shows no question. It lists the question's
// texts too, each with the box of its first glyph, so that a host can tell
// a text drawn whole from one cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "delivery/DrawingArea.h"
#include "model/MAnswer.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "npapi/PlayScript.h"
#include "npapi/ScriptPlayer.h"
#include "support/StartedSample.h"
#include "toolkit/Events.h"

namespace npoveq::delivery {
namespace {

using testing::SampleInstance;
using testing::StartedSampleTest;
using List = toolkit::AnswerCellList;

List Listed(toolkit::Widget* area, std::intptr_t* answer = nullptr) {
  List list;
  list.count = -1;
  const std::intptr_t result =
      area->Send(toolkit::kEventListAnswerCells, reinterpret_cast<std::intptr_t>(&list));
  if (answer != nullptr) *answer = result;
  return list;
}

// Clicks the middle of a listed cell as the student's mouse would.
void ClickMiddle(toolkit::Widget* area, const List::Entry& cell) {
  const toolkit::Rect at = area->NativeRect();
  HWND native = area->GetWindow()->Native();
  const LPARAM point = MAKELPARAM(at.left + cell.left + cell.width / 2, at.top + cell.top + cell.height / 2);
  PostMessageW(native, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(native, WM_LBUTTONUP, 0, point);
  toolkit::ProcessEvents();
}

class AnswerCellListTest : public StartedSampleTest {};

TEST_F(AnswerCellListTest, ChoiceMarksAndTrueFalseCellsAreListedWhereAClickAnswers) {
  Run([](SampleInstance& instance) {
    toolkit::Widget* area = instance.Find("SPanl1");
    ASSERT_NE(area, nullptr);
    struct Case {
      int question;
      int kind;
      int cells;
      int clicked;  ///< the cell clicked, from 1
    };
    // The sample's first two questions: four choices, then true or false.
    for (const Case& c : {Case{1, List::kChoiceMark, 4, 3}, Case{2, List::kTrueFalse, 2, 2}}) {
      SCOPED_TRACE(c.question);
      instance.Window()->ShowQuestion(c.question, true);
      std::intptr_t answer = 0;
      const List list = Listed(area, &answer);
      EXPECT_EQ(answer, 1);
      ASSERT_EQ(list.count, c.cells);
      for (int i = 0; i < list.count; ++i) {
        const List::Entry& cell = list.entries[i];
        EXPECT_EQ(cell.question, c.question);
        EXPECT_EQ(cell.kind, c.kind);
        EXPECT_EQ(cell.choice, i + 1);
        EXPECT_GT(cell.width, 0);
        EXPECT_GT(cell.height, 0);
        // Inside the area, and apart from the cell before.
        EXPECT_GE(cell.left, 0);
        EXPECT_GE(cell.top, 0);
        EXPECT_LE(cell.left + cell.width, area->Bounds().width);
        if (i > 0) {
          const List::Entry& before = list.entries[i - 1];
          EXPECT_TRUE(cell.top >= before.top + before.height || cell.left >= before.left + before.width);
        }
      }
      EXPECT_FALSE(instance.Exam()->IsAnswered(c.question));
      ClickMiddle(area, list.entries[c.clicked - 1]);
      EXPECT_TRUE(instance.Exam()->IsAnswered(c.question)) << "the listed cell answers when clicked";
    }
    // A short answer is typed: its area lists no cell.
    const int shortAnswer = instance.ShowShortAnswerFrom(1);
    ASSERT_NE(shortAnswer, 0);
    std::intptr_t answer = 0;
    EXPECT_EQ(Listed(area, &answer).count, 0);
    EXPECT_EQ(answer, 1);
    // Another panel's area shows no question, and leaves the list alone.
    toolkit::Widget* help = instance.Toolkit()->Find("PanelHelp")->Find("SPanl1");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(Listed(help, &answer).count, -1);
    EXPECT_EQ(answer, 0);
  });
}

// A script chooses a cell by its place in the list: the stand-in clicks its
// middle, and the choice is answered; a place beyond the list is a failed
// step.
TEST_F(AnswerCellListTest, AScriptChoosesAListedCellByItsPlace) {
  Run([](SampleInstance& instance) {
    toolkit::Widget* area = instance.Find("SPanl1");
    ASSERT_NE(area, nullptr);
    instance.Window()->ShowQuestion(1, true);
    const List list = Listed(area);
    ASSERT_EQ(list.count, 4);
    npapi::ScriptPlayer player("", nullptr);
    player.SetEmbedWindow(instance.browser);
    auto choose = [&](const char* line) {
      npapi::PlayScript script = npapi::ParsePlayScript(line, "choose");
      EXPECT_TRUE(script.ok) << script.error;
      std::vector<npapi::PlayStep> steps = player.Play(script.actions.at(0), 1);
      EXPECT_FALSE(steps.empty());
      return steps.empty() ? npapi::PlayStep{} : steps[0];
    };
    const npapi::PlayStep beyond = choose("choose 5");
    EXPECT_FALSE(beyond.ok);
    EXPECT_EQ(beyond.detail, "choose 5: the question shown lists 4 answer cells");
    EXPECT_FALSE(instance.Exam()->IsAnswered(1));
    const npapi::PlayStep third = choose("choose 3");
    EXPECT_TRUE(third.ok) << third.detail;
    const List::Entry& cell = list.entries[2];
    EXPECT_EQ(third.detail, "choose 3: question 1: click PanelTest.SPanl1 " +
                                std::to_string(cell.left + cell.width / 2) + " " +
                                std::to_string(cell.top + cell.height / 2));
    EXPECT_TRUE(instance.Exam()->IsAnswered(1));
  });
}

toolkit::TextCellList ListedTexts(toolkit::Widget* area, std::intptr_t* answer) {
  toolkit::TextCellList list;
  list.count = -1;
  *answer = area->Send(toolkit::kEventListTextCells, reinterpret_cast<std::intptr_t>(&list));
  return list;
}

TEST_F(AnswerCellListTest, TextsAreListedWithWhereTheirFirstGlyphLies) {
  Run([](SampleInstance& instance) {
    toolkit::Widget* area = instance.Find("SPanl1");
    ASSERT_NE(area, nullptr);
    instance.Window()->ShowQuestion(1, true);
    std::intptr_t answer = 0;
    toolkit::TextCellList list = ListedTexts(area, &answer);
    EXPECT_EQ(answer, 1);
    // The question's own text, then its four choices' texts.
    ASSERT_EQ(list.count, 5);
    std::vector<std::u16string> choices;
    for (int i = 0; i < list.count; ++i) {
      const toolkit::TextCellList::Entry& text = list.entries[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(text.question, 1);
      EXPECT_EQ(text.answer, i);
      ASSERT_TRUE(text.hasGlyph);
      // Left-aligned texts begin at their rectangle's top left.
      EXPECT_EQ(text.glyphLeft, text.left);
      EXPECT_EQ(text.glyphTop, text.top);
      EXPECT_GT(text.glyphWidth, 0);
      EXPECT_LT(text.glyphWidth, text.width);
      EXPECT_GT(text.glyphHeight, 0);
      EXPECT_LE(text.glyphHeight, text.height);
      if (i > 0) choices.push_back(text.text);
    }
    EXPECT_EQ(std::u16string(list.entries[0].text), u"A wheel turns \uFFFC of a full turn. How many");
    std::sort(choices.begin(), choices.end());
    EXPECT_EQ(choices, (std::vector<std::u16string>{u"180°", u"270°", u"90°", u"None of these"}));

    // Blanks before the first glyph are passed over; an equation first is
    // the first glyph; a text of blanks only has none.
    model::CArxCountedRef<model::MQuestion> question =
        ExamSession::QuestionOf(instance.Exam()->GetQuestion(1));
    ASSERT_TRUE(question.IsSet());
    const int32_t before = list.entries[0].glyphLeft;
    const int32_t width = list.entries[0].glyphWidth;
    question->GetQuestionText()->InsertString(shell::UnicodeString(u" \t\u00A0"), 0);
    for (int32_t i = 1; i <= question->GetAnswerCount(); ++i) {
      TextRef text = question->GetAnswer(i)->GetText();
      shell::UnicodeString plain;
      text->GetPlainText(plain);
      if (plain == shell::UnicodeString(u"180°")) text->SetText(shell::UnicodeString(u" \r\n\t"));
      if (plain == shell::UnicodeString(u"270°")) {
        text->SetText(shell::UnicodeString(u""));
        ASSERT_TRUE(text->InsertTemplate(/*code=*/-2, /*stay=*/false));
        text->AppendString(shell::UnicodeString(u" turn"));
      }
    }
    list = ListedTexts(area, &answer);
    ASSERT_EQ(list.count, 5);
    EXPECT_TRUE(list.entries[0].hasGlyph);
    EXPECT_GT(list.entries[0].glyphLeft, before);
    EXPECT_EQ(list.entries[0].glyphWidth, width) << "the same glyph, further in";
    EXPECT_EQ(std::u16string(list.entries[0].text).substr(0, 7), u"A wheel");
    int blank = 0;
    int equation = 0;
    for (int i = 1; i < list.count; ++i) {
      const toolkit::TextCellList::Entry& text = list.entries[i];
      if (!text.hasGlyph) ++blank;
      if (text.hasGlyph && text.text[0] == u'\uFFFC') {
        ++equation;
        EXPECT_EQ(text.glyphLeft, text.left);
        EXPECT_EQ(std::u16string(text.text).substr(1), u" turn");
      }
    }
    EXPECT_EQ(blank, 1);
    EXPECT_EQ(equation, 1);

    // Another panel's area shows no question, and leaves the list alone.
    toolkit::Widget* help = instance.Toolkit()->Find("PanelHelp")->Find("SPanl1");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(ListedTexts(help, &answer).count, -1);
    EXPECT_EQ(answer, 0);
  });
}

}  // namespace
}  // namespace npoveq::delivery
