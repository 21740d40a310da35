// Results of a running exam over a test document the model writes: result
// words before and after scoring, scoring once with its counters, points and
// percent, the results text with its stops, the time texts and the values a
// result post sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTimeText.h"
#include "delivery/ExamSession.h"
#include "delivery/tests/support/SessionDocument.h"
#include "model/MAdornment.h"
#include "model/MAnswer.h"
#include "model/MExamNode.h"
#include "model/MQuizOptions.h"
#include "richtext/core/Lorim.h"
#include "shell/ResultFields.h"
#include "support/ExamDocument.h"
#include "support/TextEngine.h"
#include "textservices/EquationExporter.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MQuestion;
using model::MQuizOptions;
using shell::UnicodeString;

// Gives the session's UnicodeString results as std::string, so they can be compared with the plain
// literals below.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Each test builds its questions in the fixture's document with NewQuestion, AddAnswer and
// QuestionNode, then reads every result back through Session(); questions are numbered from 1 in
// the order they are added.
class ExamScoringTest : public testing::SessionDocumentTest {
 protected:
  // A correct answer as the author's editor marks it: the whole text one
  // literal segment of the evaluator text.
  CArxCountedRef<MFormattedText> MarkedText(const char* text) {
    CArxCountedRef<MFormattedText> made = NewText(text);
    lm_ref document = made->LockDocumentForChange();
    style_info values{};
    style_info mask;
    // The mask starts from lmInitStyleMask with 0 and then only slot 28 is set, so lmSetStyleInfo
    // changes that one style and leaves the others as NewText made them.
    lmInitStyleMask(&mask, 0);
    values.styles[28] = 1;
    mask.styles[28] = -1;
    // The range is the byte length of the text, which matches the character count only for the
    // plain ASCII answers these tests use.
    const select_pair all{0, static_cast<int32_t>(std::strlen(text))};
    lmSetStyleInfo(document, &all, &values, &mask, 0);
    // Pairs with LockDocumentForChange above; the text must be unlocked before it is handed to an
    // answer.
    made->UnlockDocument();
    return made;
  }
  // A short-answer question named so, with its correct answers (none: a
  // question without a correct answer) and the points it is worth.
  MQuestion* ShortAnswer(const char* name, std::vector<const char*> correct, int16_t points = 1) {
    MQuestion* question = NewQuestion(2);
    // The first is the answer's text, the others its alternatives.
    if (!correct.empty()) {
      // The true argument marks this answer as the correct one, as the multiple-choice case later
      // does for its second answer.
      CArxCountedRef<model::MAnswer> answer = AddAnswer(question, true);
      answer->SetText(MarkedText(correct[0]));
      // Alternatives go in as part texts; the "second answer" question is scored CORRECT for
      // "x+1", its second text.
      for (std::size_t i = 1; i < correct.size(); ++i) answer->AddPartText(MarkedText(correct[i]));
    }
    question->SetPoints(points);
    // The node name is what GetAnswerText and the post's answer field later return for this
    // question.
    QuestionNode(name, question);
    return question;
  }
  std::vector<std::string> Words() {
    std::vector<std::string> words;
    for (int n = 1; n <= Session().GetQuestionCount(); ++n)
      words.push_back(Text(Session().GetQuestionStatusText(n)));
    return words;
  }
  std::string ResultsText() {
    CArxCountedRef<model::MAdornment> adornment = Exam().GetAdornment();
    if (adornment.IsNull() || adornment->GetText().IsNull()) return "<none>";
    UnicodeString plain;
    adornment->GetText()->GetPlainText(plain);
    return Text(plain);
  }
  // One elapsed second per tick of the test timer.
  void Elapse(int seconds) {
    for (int i = 0; i < seconds; ++i) Session().CheckTimeWarning();
  }

  // Kept as a member so the text engine is in place for every helper above during the whole test.
  model::testing::TextEngineScope engine;
};

TEST_F(ExamScoringTest, ResultWordsBeforeAndAfterScoring) {
  ShortAnswer("right", {"12"});
  ShortAnswer("wrong", {"12"});
  ShortAnswer("left", {"12"});
  ShortAnswer("nothing correct", {});
  ShortAnswer("second answer", {"5", "x+1"});
  ShortAnswer("trailing blanks", {"7"});
  // Questions 3 and 4 get no answer; 4 has no correct answer either, so it reads UNANSWERED now
  // and INCORRECT once scored.
  Session().SetStudentAnswer(1, NewText("12"));
  Session().SetStudentAnswer(2, NewText("13"));
  Session().SetStudentAnswer(5, NewText("x+1"));
  // A trailing blank and return still count as answered, and later as a correct "7".
  Session().SetStudentAnswer(6, NewText("7 \r"));
  EXPECT_EQ(Words(), (std::vector<std::string>{"ANSWERED", "ANSWERED", "UNANSWERED", "UNANSWERED", "ANSWERED",
                                               "ANSWERED"}));
  EXPECT_EQ(Session().CountUnanswered(), 2);
  EXPECT_FALSE(Session().IsAnswered(3));
  EXPECT_FALSE(Session().HasResults());

  // Called for its side effect: it scores the whole test, and the returned text is ignored here.
  Session().GetResultsText();
  EXPECT_EQ(Words(),
            (std::vector<std::string>{"CORRECT", "INCORRECT", "SKIPPED", "INCORRECT", "CORRECT", "CORRECT"}));
  EXPECT_TRUE(Session().IsCorrect(1));
  EXPECT_FALSE(Session().IsCorrect(2));
  EXPECT_TRUE(Session().IsAnswered(3)) << "skipped is not unanswered";
  EXPECT_EQ(Session().CountUnanswered(), 0);
  EXPECT_TRUE(Session().HasResults());
  // Worked counts: correct are 1, 5 and 6; incorrect 2 and 4; skipped 3; not correct is incorrect
  // plus skipped, 3; percent is 3 of 6, 50.
  EXPECT_EQ(Session().GetCorrectCount(), 3);
  EXPECT_EQ(Session().GetIncorrectCount(), 2);
  EXPECT_EQ(Session().GetSkippedCount(), 1);
  EXPECT_EQ(Session().GetNotCorrectCount(), 3);
  EXPECT_EQ(Session().GetPercentScore(), 50);
  EXPECT_NE(Options().GetFlags() & MQuizOptions::kScoredFlag, 0);
  EXPECT_EQ(Text(Exam().GetDescription()), "AB");
  EXPECT_EQ(Text(Session().GetIdentityText(1)), "   #regened#scored");

  // Scoring again never counts twice.
  Session().GetResultsText();
  EXPECT_EQ(Session().GetCorrectCount(), 3);
  EXPECT_EQ(Session().GetIncorrectCount(), 2);
  EXPECT_EQ(Session().GetSkippedCount(), 1);
  EXPECT_EQ(Text(Session().GetIdentityText(1)), "   #regened#scored");

  // The counters live in the saved test.
  session.reset();
  Reopen();
  EXPECT_TRUE(Session().HasResults());
  EXPECT_EQ(Session().GetCorrectCount(), 3);
  // Index 2 is question 3, the one left without an answer.
  EXPECT_EQ(Words()[2], "SKIPPED");
}

TEST_F(ExamScoringTest, LettersAndUnmarkedTextsAreComparedAsText) {
  const struct {
    const char* what;
    int32_t kind;
    bool trueFalse;
    const char* choice;   // the identity's letter, or null
    const char* written;  // the student's text, or null
    const char* word;
  } cases[] = {
      {"choice right", model::kMultipleChoice, false, "B", nullptr, "CORRECT"},
      {"choice wrong", model::kMultipleChoice, false, "C", nullptr, "INCORRECT"},
      {"true/false right", model::kTrueFalse, true, "T", nullptr, "CORRECT"},
      {"true/false wrong", model::kTrueFalse, true, "F", nullptr, "INCORRECT"},
      {"unmarked text, other case", model::kShortAnswer, false, nullptr, "paris", "CORRECT"},
      {"unmarked text, wrong", model::kShortAnswer, false, nullptr, "Lyon", "INCORRECT"},
  };
  // Without shuffling, the letters follow the order the answers are added, so "B" is the second
  // answer, the one marked correct.
  Session().SetShuffleAnswers(false);
  int n = 0;
  for (const auto& c : cases) {
    MQuestion* question = NewQuestion(c.kind);
    if (c.kind == model::kMultipleChoice) {
      for (int i = 0; i < 3; ++i) AddAnswer(question, i == 1)->SetText(NewText(i == 1 ? "right" : "wrong"));
    } else if (c.kind == model::kTrueFalse) {
      question->SetTrueFalseAnswer(c.trueFalse);
    } else {
      // An unmarked correct text; "paris" is scored CORRECT against "Paris", so the case of
      // letters does not count here.
      AddAnswer(question, true)->SetText(NewText("Paris"));
    }
    QuestionNode(c.what, question);
    ++n;
    // The identity text is the chosen letter followed by two blanks; n is the 1-based number of
    // the question just added.
    if (c.choice) Session().SetIdentityText(n, UnicodeString((std::string(c.choice) + "  ").c_str()));
    if (c.written) Session().SetStudentAnswer(n, NewText(c.written));
  }
  Session().GetResultsText();
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(Text(Session().GetQuestionStatusText(i + 1)), cases[i].word) << cases[i].what;
}

TEST_F(ExamScoringTest, ScoringOneQuestionAndTakingItBack) {
  ShortAnswer("one", {"12"});
  ShortAnswer("two", {"12"});
  Session().SetStudentAnswer(1, NewText("12"));
  // Question 1 is prepared before it is scored; question 2 is scored without an answer and reads
  // SKIPPED.
  Session().PrepareQuestion(1);
  EXPECT_EQ(Text(Session().ScoreQuestion(1)), "CORRECT");
  EXPECT_EQ(Text(Session().ScoreQuestion(2)), "SKIPPED");
  EXPECT_EQ(Text(Session().ScoreQuestion(1)), "CORRECT");
  EXPECT_EQ(Text(Session().GetIdentityText(1)), "   #regened#scored#scored") << "the mark goes on again";
  EXPECT_FALSE(Session().HasResults()) << "a single check counts nothing";

  // With false, only the "#scored" marks are taken off and "#regened" stays; with true, as at the
  // next check, both go and the three blanks remain.
  Session().UnscoreQuestion(1, false);
  EXPECT_EQ(Text(Session().GetIdentityText(1)), "   #regened");
  EXPECT_EQ(Text(Session().GetQuestionStatusText(1)), "ANSWERED");
  Session().UnscoreQuestion(2, false);
  EXPECT_EQ(Text(Session().GetQuestionStatusText(2)), "UNANSWERED");
  Session().ScoreQuestion(1);
  Session().UnscoreQuestion(1, true);
  EXPECT_EQ(Text(Session().GetIdentityText(1)), "   ");

  // Once the whole test is scored, taking one question back changes nothing.
  Options().SetFlags(Options().GetFlags() | MQuizOptions::kScoredFlag);
  Session().UnscoreQuestion(1, false);
  EXPECT_EQ(Text(Session().GetQuestionStatusText(1)), "CORRECT");
}

// One row of the points table: the points given to each question, the switch set in the options,
// and what the session should report back.
struct PointsCase {
  const char* what;
  std::vector<int16_t> points;
  bool switchOn;
  std::vector<int> correct;  // positions answered right
  bool uses;
  std::vector<int> questionPoints;
  int total;
  int pointsCorrect;
  int pointsIncorrect;
  int percent;
};

class QuestionPointsTest : public ExamScoringTest, public ::testing::WithParamInterface<PointsCase> {};

TEST_P(QuestionPointsTest, PointsAndPercent) {
  const PointsCase& c = GetParam();
  for (std::size_t i = 0; i < c.points.size(); ++i)
    ShortAnswer(("Q" + std::to_string(i + 1)).c_str(), {"4"}, c.points[i]);
  Options().SetQuestionPoints(c.switchOn);
  for (std::size_t n = 1; n <= c.points.size(); ++n) {
    // Positions in correct are 1-based; listed questions get the right "4", the others "5".
    bool right = std::find(c.correct.begin(), c.correct.end(), static_cast<int>(n)) != c.correct.end();
    Session().SetStudentAnswer(static_cast<int>(n), NewText(right ? "4" : "5"));
  }
  // During the test the total is computed, never divided by.
  EXPECT_EQ(Session().GetPercentScore(), 0);
  EXPECT_EQ(Session().UsesQuestionPoints(), c.uses);
  EXPECT_EQ(Options().GetQuestionPoints(), c.uses);
  for (std::size_t n = 1; n <= c.points.size(); ++n)
    EXPECT_EQ(Session().GetQuestionPoints(static_cast<int>(n)), c.questionPoints[n - 1]) << n;
  EXPECT_EQ(Session().GetPointsTotal(), c.total);
  Session().GetResultsText();
  EXPECT_EQ(Session().GetPointsCorrect(), c.pointsCorrect);
  EXPECT_EQ(Session().GetPointsIncorrect(), c.pointsIncorrect);
  EXPECT_EQ(Session().GetPointsSkipped(), 0);
  EXPECT_EQ(Session().GetPercentScore(), c.percent);
  if (c.uses) {
    EXPECT_EQ(Options().GetPointsTotal(), c.total) << "kept in the options";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionPointsTest,
    ::testing::Values(
        PointsCase{"third of 1, 1, 5 right", {1, 1, 5}, true, {3}, true, {1, 1, 5}, 7, 5, 2, 71},
        PointsCase{"1, 1, 1 clears the switch", {1, 1, 1}, true, {1}, false, {1, 1, 1}, 3, 1, 2, 33},
        PointsCase{"0 or less counts 1", {0, -3, 2}, true, {3}, true, {1, 1, 2}, 4, 2, 2, 50},
        PointsCase{"switch off counts questions", {1, 1, 5}, false, {3}, false, {1, 1, 1}, 3, 1, 2, 33},
        PointsCase{"2 of 3", {1, 1, 1}, false, {1, 2}, false, {1, 1, 1}, 3, 2, 1, 67}),
    [](const ::testing::TestParamInfo<PointsCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ExamScoringTest, OneOfEightRoundsHalfUp) {
  for (int i = 1; i <= 8; ++i) ShortAnswer(("Q" + std::to_string(i)).c_str(), {"1"});
  Session().SetStudentAnswer(1, NewText("1"));
  Session().GetResultsText();
  // 1 of 8 is 12.5, which comes out as 13.
  EXPECT_EQ(Session().GetPercentScore(), 13);
}

TEST_F(ExamScoringTest, TimeTexts) {
  const struct {
    const char* start;  // null: none set
    int seconds;
    const char* elapsed;
    const char* end;
  } cases[] = {
      {"12/14/2026 10:45 AM", 0, "00:01", "10:46"},
      {"12/14/2026 10:45 AM", 29, "00:01", "10:46"},
      {"12/14/2026 10:45 AM", 90, "00:02", "10:47"},
      {"12/14/2026 10:45 AM", 1800, "00:30", "11:15"},
      {"12/14/2026 10:45 AM", 95 * 60 + 40, "01:36", "12:21"},
      {"12/14/2026 09:59 AM", 60, "00:01", "10:00"},
      {"12/14/2026 11:50 PM", 1800, "00:30", "00:20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.seconds) + " s");
    // A fresh session for each row, so no ticks from the row before are counted.
    session.reset();
    Session().SetStartTime(UnicodeString(c.start));
    Elapse(c.seconds);
    EXPECT_EQ(Text(Session().GetElapsedTimeText()), c.elapsed);
    EXPECT_EQ(Text(Session().GetEndTimeText()), c.end);
    EXPECT_EQ(Text(Session().GetDateText()), "12/14/2026");
  }
  // Without a start the clock and the date are today's.
  session.reset();
  // Five characters is the hours-and-minutes form that the rows above show.
  EXPECT_EQ(Text(Session().GetStartTimeText()).size(), 5u);
  EXPECT_EQ(Text(Session().GetDateText()), shell::CurrentDateText());
}

TEST_F(ExamScoringTest, ResultsTextOfAnUntitledTest) {
  ShortAnswer("one", {"3"});
  ShortAnswer("two", {"3"});
  Session().SetStudentAnswer(1, NewText("3"));
  Session().SetStartTime(UnicodeString("12/14/2026 10:45 AM"));
  Session().SetUserId(UnicodeString("student7"));
  EXPECT_EQ(Exam().GetAdornment().IsNull(), true);
  Session().GetResultsText();
  // Without a title or an adornment before, scoring creates the adornment and writes its text with
  // these fixed labels and tab stops.
  EXPECT_EQ(ResultsText(), "Exam:\tUnkown\rName:\tstudent7\tDate: 12/14/2026\rScore:\t50%\r");
  MFormattedText::ParagraphFormat format;
  Exam().GetAdornment()->GetText()->GetParagraphFormat(format);
  int resolution = toolkit::LogicalDpi();
  EXPECT_EQ(format.tabs[0].tab_type & 0xFF, 1);
  // Tab stops scale with the logical resolution: at 96 dpi these are 96*5/8=60 and 96*15/2-1=719;
  // the third stop at 0 ends the list.
  EXPECT_EQ(format.tabs[0].position, resolution * 5 / 8);
  EXPECT_EQ(format.tabs[1].tab_type & 0xFF, 3);
  EXPECT_EQ(format.tabs[1].position, resolution * 15 / 2 - 1);
  EXPECT_EQ(format.tabs[2].position, 0);

  // A titled test's text is written again in the same adornment.
  int adornment = Exam().GetAdornment()->GetID();
  Session().SetTitle(UnicodeString("Algebra"));
  Session().GetResultsText();
  EXPECT_EQ(Exam().GetAdornment()->GetID(), adornment);
  EXPECT_EQ(ResultsText(), "Exam:\tAlgebra\rName:\tstudent7\tDate: 12/14/2026\rScore:\t50%\r");
}

TEST_F(ExamScoringTest, NoQuestionsScoresZero) {
  Root();
  EXPECT_EQ(Session().GetQuestionCount(), 0);
  // With no questions the percent is 0, never a division by a zero total.
  EXPECT_EQ(Session().GetPercentScore(), 0);
  EXPECT_EQ(Session().GetPointsTotal(), 0);
  Session().GetResultsText();
  EXPECT_NE(ResultsText().find("Score:\t0%\r"), std::string::npos);
  // Scoring an empty test still writes the results text, but HasResults stays false.
  EXPECT_FALSE(Session().HasResults());
}

TEST_F(ExamScoringTest, ValuesOfTheResultPost) {
  ShortAnswer("alpha", {"2"}, 1);
  ShortAnswer("beta", {"2"}, 3);
  Session().SetStudentAnswer(2, NewText("2"));
  Session().SetStartTime(UnicodeString("12/14/2026 10:45 AM"));
  Elapse(12 * 60);
  EXPECT_EQ(Text(Session().GetAnswerText(1)), "alpha");
  // Number 3 is past the two questions, and it gives an empty text.
  EXPECT_EQ(Text(Session().GetAnswerText(3)), "");
  Session().GetResultsText();
  shell::ResultValues values = Session().GetResultValues();
  EXPECT_EQ(values.correct, 1);
  EXPECT_EQ(values.incorrect, 0);
  EXPECT_EQ(values.skipped, 1);
  // Question 2 is worth 3 of the 4 points and is the only one answered, so the score is 3 of 4,
  // 75, with question 1's 1 point skipped.
  EXPECT_EQ(values.percentScore, 75);
  EXPECT_EQ(values.pointsTotal, 4);
  EXPECT_EQ(values.pointsCorrect, 3);
  EXPECT_EQ(values.pointsIncorrect, 0);
  EXPECT_EQ(values.pointsSkipped, 1);
  EXPECT_EQ(values.elapsedTime, "00:12");
  EXPECT_EQ(values.date, "12/14/2026");
  EXPECT_EQ(values.startTime, "10:45");
  // Twelve ticks of sixty seconds give 00:12, and the start plus twelve minutes gives this end
  // time.
  EXPECT_EQ(values.endTime, "10:57");
  ASSERT_EQ(values.questions.size(), 2u);
  EXPECT_EQ(values.questions[0].status, "SKIPPED");
  EXPECT_EQ(values.questions[0].answer, "alpha");
  EXPECT_EQ(values.questions[1].status, "CORRECT");
  EXPECT_EQ(values.questions[1].answer, "beta");
}

}  // namespace
}  // namespace npoveq::delivery
