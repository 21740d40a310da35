// The running exam over a test document the model writes: selection and
// order for a given state of the random sequence, preparation, identity
// records, answers, options from the page, times and print geometry.
#include "delivery/ExamSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "algo/testing/RandomSeed.h"
#include "base/SortedLists.h"
#include "delivery/AnswerCheck.h"
#include "delivery/DisplayContext.h"
#include "delivery/tests/support/SessionDocument.h"
#include "model/MExamNode.h"
#include "model/MFontSpec.h"
#include "model/MMemoryHolder.h"
#include "support/ExamDocument.h"
#include "support/TextEngine.h"
#include "textservices/EquationExporter.h"
#include "toolkit/Print.h"
#include "toolkit/Widget.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::delivery {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MNode;
using model::MQuestion;
using model::MQuizOptions;
using shell::UnicodeString;

// Converts a session string through SystemText, so each expectation can compare against an
// ordinary narrow literal.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

std::string PlainText(const CArxCountedRef<MFormattedText>& text) {
  if (text.IsNull()) return "<none>";
  UnicodeString plain;
  text->GetPlainText(plain);
  return Text(plain);
}

// Returns the UTF-8 text of every message box the win32 testing layer has recorded. Tests take the
// size before and after an action to count only the boxes that action raised.
std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const auto& call : win32::testing::MessageBoxCalls()) texts.push_back(win32::ToUtf8(call.text));
  return texts;
}

// The tests use the session-document fixture's helpers (Session, Exam, Options, QuestionNode,
// NewQuestion, AddAnswer, Reopen). The members here only build numbered questions and read names
// back in delivered or stored order.
class ExamSessionTest : public testing::SessionDocumentTest {
 protected:
  // Questions "Q1" to "Qn" of the kind below the root, all movable but
  // those listed.
  void MakeQuestions(int count, std::vector<int> fixed = {}, int32_t kind = 0) {
    // Numbering starts at 1 so the names match Q(). A number in fixed outside 1..count matches no
    // question and has no effect.
    for (int i = 1; i <= count; ++i) {
      const std::string name = "Q" + std::to_string(i);
      MNode* node = QuestionNode(name.c_str(), NewQuestion(kind));
      for (int f : fixed) {
        if (f == i) node->SetMovable(false);
      }
    }
  }
  // The names of the delivered questions in order.
  std::vector<std::string> Delivered() {
    std::vector<std::string> names;
    // The session numbers its questions from 1 through GetQuestionCount. The range test below
    // shows that 0 and numbers past the count give a null node.
    for (int n = 1; n <= Session().GetQuestionCount(); ++n)
      names.push_back(Text(Session().GetQuestion(n)->GetName()));
    return names;
  }
  std::vector<std::string> ChildNames(MNode& node) {
    std::vector<std::string> names;
    // Children are 1-based as well. The order is the node's stored order, so the pooled node and
    // the stored root can be compared with the same helper.
    for (int i = 1; i <= node.CountChildren(); ++i) names.push_back(Text(node.GetChild(i)->GetName()));
    return names;
  }
  // Dereferences without a check, so callers pass only numbers that hold a question.
  MQuestion& QuestionAt(int n) { return *ExamSession::QuestionOf(Session().GetQuestion(n)); }
  // Builds expected name lists. For example, Q({2, 5, 6}) gives {"Q2", "Q5", "Q6"}.
  static std::vector<std::string> Q(std::initializer_list<int> numbers) {
    std::vector<std::string> names;
    for (int n : numbers) names.push_back("Q" + std::to_string(n));
    return names;
  }

  // Kept for the fixture's lifetime so the text engine it scopes outlives every test body and
  // every text made in it.
  model::testing::TextEngineScope engine;
};

// ---- Selection and order.

TEST_F(ExamSessionTest, WithoutPoolOrScramblingTheOutlineStaysAsStored) {
  // With no pool and no scrambling, Begin makes no pooled copy: the root is still the stored one.
  // It draws nothing, so the seed set below is unchanged afterwards.
  MakeQuestions(4);
  MNode* root = Root();
  Session().SetScrambleQuestions(false);
  Session().SetQuestionPool(0);
  algo::testing::SetRandomSeed(1234);
  Session().Begin();
  EXPECT_EQ(Exam().GetRootNode().Get(), root);
  EXPECT_EQ(Delivered(), Q({1, 2, 3, 4}));
  EXPECT_EQ(algo::testing::GetRandomSeed(), 1234) << "nothing drawn";
  // Begin still marks the options as started and stamps the date and a five-character start clock,
  // as in "09:05".
  EXPECT_NE(Options().GetFlags() & MQuizOptions::kStartedFlag, 0);
  EXPECT_FALSE(Session().GetDate().IsEmpty());
  EXPECT_EQ(Session().GetStartClock().Length(), 5);
}

// One Begin run. pooled is the children of the node that becomes the exam root, in stored order
// after removals. delivered is the order the student sees. seedAfter is the generator state Begin
// leaves behind.
struct SelectionCase {
  const char* what;
  int count;
  std::vector<int> fixed;
  int16_t pool;
  bool scramble;
  int32_t seed;
  std::vector<std::string> pooled;     // the drawn node's children
  std::vector<std::string> delivered;  // the delivered node's children
  const char* deliveredTitle;
  int32_t seedAfter;
};

TEST_F(ExamSessionTest, TheGeneratorStateDecidesSelectionAndOrder) {
  // Pool sizes equal to or above the count leave the seed at 1234, so no draw happens. The
  // unscrambled and fixed-Q4 cases share a seed and end state, and they differ only in that Q4
  // holds fourth place with Q3 moving after it. The title joins "Pool Mode" and "Scrambled" with a
  // dash.
  const std::vector<SelectionCase> cases = {
      {"pool of 3 over 10 keeps the drawn ones in order",
       10,
       {},
       3,
       false,
       1234,
       Q({2, 5, 6}),
       Q({2, 5, 6}),
       "Pool Mode",
       2758442},
      {"pool as large as the test removes nothing",
       10,
       {},
       10,
       false,
       1234,
       Q({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       Q({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       "Pool Mode",
       1234},
      {"pool larger than the test removes nothing",
       4,
       {},
       12,
       false,
       1234,
       Q({1, 2, 3, 4}),
       Q({1, 2, 3, 4}),
       "Pool Mode",
       1234},
      {"scrambling permutes every question",
       10,
       {},
       0,
       true,
       1234,
       Q({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       Q({2, 7, 1, 3, 4, 9, 6, 8, 5, 10}),
       "Scrambled",
       697203},
      {"a question that is not movable keeps its place",
       10,
       {4},
       0,
       true,
       1234,
       Q({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       Q({2, 7, 1, 4, 3, 9, 6, 8, 5, 10}),
       "Scrambled",
       697203},
      {"pool then scrambling",
       10,
       {},
       4,
       true,
       4321,
       Q({1, 5, 6, 8}),
       Q({8, 1, 5, 6}),
       "Pool Mode-Scrambled",
       2679267},
      {"a fixed pair stays while other questions can go",
       5,
       {2, 3},
       2,
       false,
       777,
       Q({2, 3}),
       Q({2, 3}),
       "Pool Mode",
       2539572},
  };
  // Each case closes the document and opens a fresh memory file, so questions from earlier cases
  // do not pile up. The session is dropped before the options are set so they land on a session
  // over the new document.
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDocument();
    file = store::testing::MemoryFile();
    OpenDocument(/*writable=*/true);
    MakeQuestions(c.count, c.fixed);
    // Captured before Begin, so the checks below can show Begin replaces the root with a new
    // pooled node yet leaves the stored outline with all count children.
    NodeRef storedRoot = Exam().GetRootNode();
    session.reset();
    Session().SetQuestionPool(c.pool);
    Session().SetScrambleQuestions(c.scramble);
    ASSERT_TRUE(algo::testing::SetRandomSeed(c.seed));
    Session().Begin();
    // After Begin the root is the pooled node. The current node holds the delivered order and is
    // also the start node.
    NodeRef pooled = Exam().GetRootNode();
    NodeRef delivered = Exam().GetCurrentNode();
    ASSERT_NE(pooled.Get(), storedRoot.Get());
    EXPECT_EQ(Exam().GetStartNode().Get(), delivered.Get());
    EXPECT_EQ(ChildNames(*pooled), c.pooled);
    EXPECT_EQ(Delivered(), c.delivered);
    EXPECT_EQ(ChildNames(*storedRoot).size(), static_cast<size_t>(c.count)) << "the stored outline is kept";
    EXPECT_EQ(Text(delivered->GetTitle()), c.deliveredTitle);
    // The pooled node is titled "Pool Mode" whenever a pool was asked for, even when the pool
    // removed nothing.
    EXPECT_EQ(Text(pooled->GetTitle()), c.pool != 0 ? "Pool Mode" : "");
    EXPECT_EQ(algo::testing::GetRandomSeed(), c.seedAfter);
    // Dropped here so no session outlives the document that the next iteration closes.
    session.reset();
  }
}

TEST_F(ExamSessionTest, AFixedPairGoesOnlyWhenNothingMovableIsLeft) {
  // Q1 and Q2 are fixed and Q3 is movable, with a pool of 1. The movable Q3 is removed first, and
  // then one of the pair must go too, so the one left is Q1 or Q2.
  MakeQuestions(3, {1, 2});
  Session().SetQuestionPool(1);
  Session().SetScrambleQuestions(false);
  ASSERT_TRUE(algo::testing::SetRandomSeed(5000));
  Session().Begin();
  ASSERT_EQ(Session().GetQuestionCount(), 1);
  EXPECT_NE(Delivered()[0], "Q3") << "the movable question goes first";
}

TEST_F(ExamSessionTest, ANegativeOrHugePoolMeansNoPool) {
  MakeQuestions(3);
  Session().SetScrambleQuestions(false);
  // The setter stores a negative pool as 0, so Begin delivers every question in stored order.
  Session().SetQuestionPool(-5);
  EXPECT_EQ(Options().GetQuestionPool(), 0);
  Session().Begin();
  EXPECT_EQ(Delivered(), Q({1, 2, 3}));
}

TEST_F(ExamSessionTest, TheSelectionIsSavedWithTheStartedFlag) {
  // Pool 2 with scrambling, then a reopen. The saved start node keeps the delivered order, the
  // saved root keeps only the two pooled questions, and the started flag survives.
  MakeQuestions(5);
  Session().SetQuestionPool(2);
  Session().SetScrambleQuestions(true);
  ASSERT_TRUE(algo::testing::SetRandomSeed(1234));
  Session().Begin();
  const std::vector<std::string> order = Delivered();
  session.reset();
  Reopen();
  ASSERT_NE(exam.Get(), nullptr);
  NodeRef start = Exam().GetStartNode();
  ASSERT_TRUE(start.IsSet());
  EXPECT_EQ(ChildNames(*start), order);
  EXPECT_EQ(ChildNames(*Exam().GetRootNode()).size(), 2u);
  EXPECT_NE(Session().GetOptions()->GetFlags() & MQuizOptions::kStartedFlag, 0);
}

TEST_F(ExamSessionTest, QuestionsOutsideTheRangeOrWithoutExamAreEmpty) {
  MakeQuestions(2);
  EXPECT_EQ(Session().GetQuestionCount(), 2);
  // -1, 0 and 3 all fall outside 1..2. Each gives a null node, kind -1, filter 0 and no correct
  // answer, rather than failing.
  for (int n : {-1, 0, 3}) {
    EXPECT_TRUE(Session().GetQuestion(n).IsNull()) << n;
    EXPECT_EQ(Session().GetQuestionKind(n), -1) << n;
    EXPECT_EQ(Session().GetAnswerFilter(n), 0) << n;
    EXPECT_TRUE(Session().GetCorrectAnswer(n, 1).IsNull()) << n;
  }
  // A session over no exam reports no questions and no time limit, and Begin on it returns without
  // effect on anything checked here.
  ExamSession empty(nullptr, CArxCountedRef<model::MDocumentFile>());
  EXPECT_EQ(empty.GetQuestionCount(), 0);
  EXPECT_TRUE(empty.GetQuestion(1).IsNull());
  empty.Begin();
  EXPECT_FALSE(empty.HasTimeLimit());
}

// ---- Preparation.

TEST_F(ExamSessionTest, PreparingShufflesOnceAndMarksTheQuestion) {
  // Four answers, the third correct. The first PrepareQuestion shuffles them and writes the
  // identity record: three blank places followed by the "#regened" mark.
  MakeQuestions(1);
  MQuestion& question = QuestionAt(1);
  for (int i = 0; i < 4; ++i) AddAnswer(&question, i == 2);
  const std::vector<int32_t> stored = AnswerIDs(question);
  ASSERT_TRUE(algo::testing::SetRandomSeed(1234));
  Session().PrepareQuestion(1);
  const std::vector<int32_t> shuffled = AnswerIDs(question);
  EXPECT_NE(shuffled, stored);
  EXPECT_EQ(Text(question.GetResponseState()), "   #regened");
  EXPECT_TRUE(Session().IsRegenerated(1));
  // The second call finds the mark and does nothing. The answer order stays the same and the
  // generator state is not advanced.
  const int32_t seed = algo::testing::GetRandomSeed();
  Session().PrepareQuestion(1);
  EXPECT_EQ(AnswerIDs(question), shuffled) << "a prepared question is left alone";
  EXPECT_EQ(algo::testing::GetRandomSeed(), seed);
  EXPECT_EQ(Text(question.GetResponseState()), "   #regened");
}

TEST_F(ExamSessionTest, PreparingAPlaceWithoutAQuestionDoesNothing) {
  MakeQuestions(1);
  const int32_t seed = algo::testing::GetRandomSeed();
  // 0, 2 and 40 hold no question, so nothing is drawn and question 1 stays unprepared with an
  // empty record.
  for (int n : {0, 2, 40}) Session().PrepareQuestion(n);
  EXPECT_EQ(algo::testing::GetRandomSeed(), seed);
  EXPECT_FALSE(Session().IsRegenerated(1));
  EXPECT_EQ(Text(QuestionAt(1).GetResponseState()), "");
}

TEST_F(ExamSessionTest, WithoutShufflingTheChoicesKeepTheirOrder) {
  MakeQuestions(1);
  MQuestion& question = QuestionAt(1);
  for (int i = 0; i < 4; ++i) AddAnswer(&question);
  // The record is three characters: a letter, a mark place and a space. With shuffling off the
  // order is kept, and preparing appends "#regened" after those three characters without touching
  // them.
  question.SetResponseState(UnicodeString("B* "));
  const std::vector<int32_t> stored = AnswerIDs(question);
  Session().SetShuffleAnswers(false);
  Session().PrepareQuestion(1);
  EXPECT_EQ(AnswerIDs(question), stored);
  EXPECT_EQ(Text(question.GetResponseState()), "B* #regened") << "the record keeps the letter and the mark";
}

TEST_F(ExamSessionTest, ShowingAQuestionPreparesAndSavesIt) {
  MakeQuestions(2);
  // Showing question 2 makes it current and prepares only it. The reopen shows the mark was
  // written to the stored document, not just held in memory.
  Session().ShowQuestion(2);
  EXPECT_EQ(Session().GetCurrentQuestion(), 2);
  EXPECT_TRUE(Session().IsRegenerated(2));
  EXPECT_FALSE(Session().IsRegenerated(1));
  session.reset();
  Reopen();
  EXPECT_TRUE(Session().IsRegenerated(2)) << "the mark was saved";
}

TEST_F(ExamSessionTest, DuplicatesAreOtherQuestionsOfTheSameName) {
  MakeQuestions(2);
  // A second question node also named Q1, holding a new question. Q1 and its twin are duplicates
  // of each other, while Q2 has no namesake.
  MNode* twin = QuestionNode("Q1", NewQuestion());
  NodeRef first = Session().GetQuestion(1);
  NodeRef second = Session().GetQuestion(2);
  // Questions without variables hold the same (no) values.
  EXPECT_TRUE(Session().HasDuplicateVariables(first));
  EXPECT_TRUE(Session().HasDuplicateVariables(NodeRef(twin)));
  EXPECT_FALSE(Session().HasDuplicateVariables(second)) << "no other question is named Q2";
  // The same question under another node of that name is no duplicate.
  MNode* again = QuestionNode("Q2", &QuestionAt(2));
  EXPECT_FALSE(Session().HasDuplicateVariables(NodeRef(again)));
  EXPECT_FALSE(Session().HasDuplicateVariables(NodeRef()));
}

TEST_F(ExamSessionTest, RegenerationAvoidsTheValuesOfASameNamedQuestion) {
  struct Case {
    const char* what;
    const char16_t* variables;
    bool regenerate;
    bool duplicateAfter;
  };
  // The definitions are the ones the case texts describe. With the condition only one value is
  // allowed, so the twins cannot be made to differ and the draws must stop.
  const std::vector<Case> cases = {
      {"two values: drawn again until they differ", u"\\v1(1,2)", true, false},
      {"a condition that allows one value: the draws stop", u"\\v1(1,2) (\\v1<2)", true, true},
      {"regeneration off", u"\\v1(1,2)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDocument();
    file = store::testing::MemoryFile();
    OpenDocument(/*writable=*/true);
    session.reset();
    std::vector<MQuestion*> twins;
    // Two algorithmic questions under nodes of the same name "Alg". The quiet Regenerate must
    // succeed, except in the case whose condition leaves the twins equal anyway.
    for (int i = 0; i < 2; ++i) {
      MQuestion* question = NewQuestion(2);
      CArxCountedRef<model::MCalcVariant> variant = Document().NewCalcVariant();
      variant->SetDefinitions(UnicodeString(c.variables), UnicodeString());
      question->SetCalcVariant(variant.Get());
      ASSERT_NE(question->GetVariantCount(), 1);
      ASSERT_TRUE(question->Regenerate(CArxCountedRef<model::MCalcVariant>(), /*quiet=*/true) ||
                  !c.duplicateAfter);
      QuestionNode("Alg", question);
      twins.push_back(question);
    }
    // Both start with the same values.
    while (!twins[0]->SameVariables(*twins[1]))
      twins[0]->Regenerate(CArxCountedRef<model::MCalcVariant>(), true);
    Session().SetRegenerate(c.regenerate);
    ASSERT_TRUE(algo::testing::SetRandomSeed(1234));
    // Question 1 is the first twin. With regeneration on it is redrawn away from its twin's
    // values, where the definitions allow that. It is marked prepared in every case.
    Session().PrepareQuestion(1);
    EXPECT_EQ(twins[0]->SameVariables(*twins[1]), c.duplicateAfter);
    EXPECT_TRUE(Session().IsRegenerated(1)) << "prepared all the same";
    session.reset();
  }
}

// ---- Identity texts and answers.

TEST_F(ExamSessionTest, MarksLiveInTheIdentityText) {
  // SetMarked on an empty record builds " * ": a star in the second place. Clearing the mark puts
  // a space there and leaves the letter and the "#regened" suffix as they were.
  MakeQuestions(1);
  EXPECT_FALSE(Session().IsMarked(1));
  Session().SetMarked(1, true);
  EXPECT_EQ(Text(QuestionAt(1).GetResponseState()), " * ");
  EXPECT_TRUE(Session().IsMarked(1));
  QuestionAt(1).SetResponseState(UnicodeString("C* #regened"));
  Session().SetMarked(1, false);
  EXPECT_EQ(Text(QuestionAt(1).GetResponseState()), "C  #regened");
  EXPECT_FALSE(Session().IsMarked(1));
  EXPECT_TRUE(Session().IsRegenerated(1));
}

TEST_F(ExamSessionTest, TheChosenLetterIsTheStudentAnswer) {
  MakeQuestions(2);
  // A letter in the first place of the record is the student answer, and it wins over the stored
  // answer text. With that place blank the stored text comes back.
  QuestionAt(1).SetStudentAnswer(NewText("stored"));
  QuestionAt(1).SetResponseState(UnicodeString("C  "));
  EXPECT_EQ(PlainText(Session().GetStudentAnswer(1)), "C");
  QuestionAt(1).SetResponseState(UnicodeString(" * #regened"));
  EXPECT_EQ(PlainText(Session().GetStudentAnswer(1)), "stored");
  // A question with no answer gives a set but empty text, not a null reference.
  CArxCountedRef<MFormattedText> none = Session().GetStudentAnswer(2);
  ASSERT_TRUE(none.IsSet());
  EXPECT_FALSE(none->HasText());
}

TEST_F(ExamSessionTest, AScoredQuestionTakesNoNewAnswer) {
  MakeQuestions(2);
  // The first answer is stored. Once the record carries "#scored", a later answer is ignored and
  // the first one stays.
  Session().SetStudentAnswer(1, NewText("12"));
  EXPECT_EQ(PlainText(QuestionAt(1).GetStudentAnswer()), "12");
  QuestionAt(1).SetResponseState(UnicodeString("   #regened#scored"));
  Session().SetStudentAnswer(1, NewText("13"));
  EXPECT_EQ(PlainText(QuestionAt(1).GetStudentAnswer()), "12");
  EXPECT_TRUE(Session().IsScoredAt(1));
  EXPECT_FALSE(Session().IsScoredAt(2));
  // The options' scored flag makes every question count as scored, so question 2 refuses its first
  // answer too. An out-of-range number is simply ignored.
  Options().SetFlags(MQuizOptions::kScoredFlag);
  EXPECT_TRUE(Session().IsScoredAt(2)) << "a scored test scores every question";
  Session().SetStudentAnswer(2, NewText("7"));
  EXPECT_TRUE(QuestionAt(2).GetStudentAnswer().IsNull());
  Session().SetStudentAnswer(-1, NewText("7"));
}

TEST_F(ExamSessionTest, CorrectAnswersByKind) {
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<bool> correct;  // answers, correct ones set
    bool trueFalse;
    bool alternate;
    int k;
    const char* expected;
  };
  // Choice questions give the letter of the first correct answer; with k=2 there is no second
  // letter. The true/false kind gives T or F. The bimodal kind gives a letter, or the correct
  // answer's text in its alternate form. Short answer gives answer 1's text even when no answer is
  // marked correct. Essay gives none.
  const std::vector<Case> cases = {
      {"the third choice", 0, {false, false, true, false}, false, false, 1, "C"},
      {"the first correct choice", 0, {true, false, true}, false, false, 1, "A"},
      {"no correct choice", 0, {false, false}, false, false, 1, "<none>"},
      {"only one answer letter", 0, {false, true}, false, false, 2, "<none>"},
      {"true", 4, {}, true, false, 1, "T"},
      {"false", 4, {}, false, false, 1, "F"},
      {"bimodal as choices", 5, {false, true}, false, false, 1, "B"},
      {"bimodal as short answer: the correct answer's text", 5, {false, true}, false, true, 1, "answer 2"},
      {"short answer: answer 1's text", 2, {false, false}, false, false, 1, "answer 1"},
      {"short answer without answers", 2, {}, false, false, 1, "<none>"},
      {"essay", 1, {true}, false, false, 1, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MQuestion* question = NewQuestion(c.kind);
    question->SetTrueFalseAnswer(c.trueFalse);
    question->SetAlternateForm(c.alternate);
    for (std::size_t i = 0; i < c.correct.size(); ++i) {
      CArxCountedRef<model::MAnswer> answer = AddAnswer(question, c.correct[i]);
      answer->SetText(NewText(("answer " + std::to_string(i + 1)).c_str()));
    }
    QuestionNode(c.what, question);
    // Earlier cases' questions stay in the outline, so the question just added is the last one and
    // GetQuestionCount addresses it.
    EXPECT_EQ(PlainText(Session().GetCorrectAnswer(Session().GetQuestionCount(), c.k)), c.expected);
  }
}

TEST_F(ExamSessionTest, ShortAnswerPartsFollowTheAnswerText) {
  MQuestion* question = NewQuestion(2);
  CArxCountedRef<model::MAnswer> answer = AddAnswer(question, true);
  answer->SetText(NewText("x+1"));
  answer->AddPartText(NewText("part one"));
  answer->AddPartText(NewText(""));
  QuestionNode("SA", question);
  // k=1 is the answer's own text, and k=2 onward are its part texts in order. An empty part and a
  // k past the parts both give a null reference.
  EXPECT_EQ(PlainText(Session().GetCorrectAnswer(1, 1)), "x+1");
  EXPECT_EQ(PlainText(Session().GetCorrectAnswer(1, 2)), "part one");
  EXPECT_EQ(PlainText(Session().GetCorrectAnswer(1, 3)), "<none>") << "an empty part is none";
  EXPECT_EQ(PlainText(Session().GetCorrectAnswer(1, 4)), "<none>");
}

TEST_F(ExamSessionTest, TheAnswerFilterComesFromTheQuestion) {
  MakeQuestions(1);
  // Stored values 0 through 5 come back unchanged. Anything else, such as 6 or -1, is reported as
  // 0.
  for (int32_t stored : {0, 3, 5, 6, -1}) {
    QuestionAt(1).SetCharacterFilter(stored);
    EXPECT_EQ(Session().GetAnswerFilter(1), stored >= 0 && stored <= 5 ? stored : 0) << stored;
  }
}

TEST_F(ExamSessionTest, AnswerLinesAndFilterAreStoredWithTheQuestion) {
  struct Case {
    int16_t blankCount;
    int32_t lines;
    bool lettered;
  };
  // The low byte is the number of answer lines, and a nonzero high byte marks lettered lines. For
  // example, 0x0104 gives 4 lettered lines, 0xFF00 gives 0 lettered lines, and 0x00FF gives 255
  // plain lines.
  for (const Case& c : std::vector<Case>{{1, 1, false},
                                         {0x0003, 3, false},
                                         {0x0104, 4, true},
                                         {static_cast<int16_t>(0xFF00), 0, true},
                                         {0x00FF, 255, false}}) {
    MQuestion question;
    question.SetBlankCount(c.blankCount);
    EXPECT_EQ(question.GetAnswerLineCount(), c.lines) << c.blankCount;
    EXPECT_EQ(question.HasLetteredLines(), c.lettered) << c.blankCount;
  }
  MakeQuestions(1);
  QuestionAt(1).SetCharacterFilter(4);
  // 0x0102 means 2 lettered lines. The reopen shows both this and filter 4 are saved with the
  // question.
  QuestionAt(1).SetBlankCount(0x0102);
  session.reset();
  Reopen();
  EXPECT_EQ(Session().GetAnswerFilter(1), 4);
  EXPECT_EQ(QuestionAt(1).GetAnswerLineCount(), 2);
  EXPECT_TRUE(QuestionAt(1).HasLetteredLines());
}

TEST_F(ExamSessionTest, AFailedSaveIsTold) {
  MakeQuestions(1);
  const std::size_t before = BoxTexts().size();
  // A question inside the document and the document itself save without a box. A question that
  // belongs to no document, a null document file and a free-standing exam each fail and raise one
  // "Unable to save changes." box, three in all.
  EXPECT_TRUE(model::SaveDocumentOf(&QuestionAt(1)));
  EXPECT_TRUE(model::SaveDocumentOf(&Document()));
  EXPECT_EQ(BoxTexts().size(), before);
  MQuestion loose;
  EXPECT_FALSE(model::SaveDocumentOf(&loose));
  EXPECT_FALSE(model::SaveDocumentOf(static_cast<model::MDocumentFile*>(nullptr)));
  model::MExam looseExam;
  EXPECT_FALSE(looseExam.SaveDocument());
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), before + 3);
  for (std::size_t i = before; i < boxes.size(); ++i) EXPECT_EQ(boxes[i], "Unable to save changes.");
}

// ---- Display letters and contexts.

TEST_F(ExamSessionTest, DisplayLettersFollowScoringAndMode) {
  // A choice question and then a short-answer question, numbered 1 and 2. The display letters are
  // built from E (explanations) and A (correct answers), and they appear only once scoring
  // applies.
  MakeQuestions(1);
  MakeQuestions(1, {}, 2);
  NodeRef choice = Session().GetQuestion(1);
  NodeRef shortAnswer = Session().GetQuestion(2);
  EXPECT_EQ(Text(Session().GetDisplayOptions(shortAnswer)), "") << "nothing before scoring";
  Session().SetShowExplanations(true);
  Session().ShowQuestion(2);
  EXPECT_EQ(Text(Session().GetDisplayOptions(shortAnswer)), "");
  // Marking question 2 scored turns on both letters for it. The choice question gets only "E" in
  // this mode, and "A" drops out once correct answers are turned off.
  QuestionAt(2).SetResponseState(UnicodeString("   #regened#scored"));
  EXPECT_EQ(Text(Session().GetDisplayOptions(shortAnswer)), "EA");
  EXPECT_EQ(Text(Session().GetDisplayOptions(choice)), "E") << "the current question is scored";
  Session().SetShowCorrectAnswers(false);
  EXPECT_EQ(Text(Session().GetDisplayOptions(shortAnswer)), "E");
  Session().SetShowCorrectAnswers(true);
  Session().SetShowExplanations(false);
  // Preview mode shows the answer letters without scoring: "AA" for short answer and "A" for
  // choice. Tutorial mode with the scored flag goes back to "EA" for every question.
  Session().SetMode(MQuizOptions::kPreviewMode);
  EXPECT_EQ(Text(Session().GetDisplayOptions(shortAnswer)), "AA");
  EXPECT_EQ(Text(Session().GetDisplayOptions(choice)), "A");
  Session().SetMode(MQuizOptions::kTutorialMode);
  Options().SetFlags(MQuizOptions::kScoredFlag);
  Session().SetShowExplanations(true);
  Session().ShowQuestion(1);
  EXPECT_EQ(Text(Session().GetDisplayOptions(shortAnswer)), "EA") << "a scored test scores every question";

  // The print context adds its own "A" on top of the session's letters, and turning off its
  // correct answers removes only that one. It takes the exam, question numbers and the
  // recorded-answer setting from the session.
  PrintDisplayContext print(&Session());
  EXPECT_EQ(Text(print.GetDisplayOptions(shortAnswer)), "EAA") << "the print context adds its own A";
  print.SetShowCorrectAnswers(false);
  EXPECT_EQ(Text(print.GetDisplayOptions(shortAnswer)), "EA");
  EXPECT_EQ(Text(print.GetQuestionNumber(shortAnswer)), "2");
  EXPECT_EQ(print.GetExam().Get(), &Exam());
  Session().SetShowStudentAnswer(false);
  EXPECT_FALSE(print.ShowRecordedAnswer());
  Session().SetShowStudentAnswer(true);
  EXPECT_TRUE(print.ShowRecordedAnswer());
}

TEST_F(ExamSessionTest, TheSessionAnswersItsOwnOperations) {
  MakeQuestions(3);
  ExamSession& s = Session();
  // Numbers are the 1-based delivery position as text. A node that is not a delivered question,
  // here the root, gets "". The correct-answer color reads 2 until SetAnswerColor changes it.
  EXPECT_EQ(Text(s.GetQuestionNumber(s.GetQuestion(3))), "3");
  EXPECT_EQ(Text(s.GetQuestionNumber(NodeRef(Root()))), "") << "not a question of the test";
  EXPECT_FALSE(s.ShowQuestionNumber(s.GetQuestion(1)));
  EXPECT_EQ(s.GetCorrectAnswerColor(), 2);
  s.SetAnswerColor(5);
  EXPECT_EQ(s.GetCorrectAnswerColor(), 5);
  EXPECT_TRUE(s.ShowRecordedAnswer());
  EXPECT_EQ(s.GetExam().Get(), &Exam());
  EXPECT_EQ(Text(s.GetTitle()), "Unkown");
  EXPECT_EQ(s.GetQuestionKind(1), 0);
}

TEST_F(ExamSessionTest, ContextsAnswerByTheirKind) {
  MakeQuestions(1, {}, 4);
  NodeRef node = Session().GetQuestion(1);
  DisplayContext plain;
  ExamDisplayContext& exam = Session();
  struct Row {
    const char* what;
    int32_t plain;
    int32_t exam;
    int32_t got[2];
  };
  // Gaps are an eighth of the logical resolution: 12 pixels at 96 dpi.
  const int32_t r = toolkit::LogicalDpi();
  // Each got pair is evaluated while the table is built, so a row compares a plain
  // DisplayContext's default with the session's answer for the same true/false node.
  const std::vector<Row> rows = {
      {"true/false as choices", 0, 1, {plain.ShowTrueFalseAsChoices(), exam.ShowTrueFalseAsChoices()}},
      {"instruction", 0, 1, {plain.ShowInstruction(node), exam.ShowInstruction(node)}},
      {"note", 0, 1, {plain.ShowNote(node), exam.ShowNote(node)}},
      {"empty parts", 1, 0, {plain.ShowEmptyParts(), exam.ShowEmptyParts()}},
      {"choice top gap", 0, r / 8, {plain.GetChoiceTopGap(node), exam.GetChoiceTopGap(node)}},
      {"choice labels", 0, 4, {plain.GetChoiceLabelStyle(node), exam.GetChoiceLabelStyle(node)}},
      {"selection frame", 0, 1, {plain.GetSelectionFrameFlag(), exam.GetSelectionFrameFlag()}},
      {"bimodal option", 0, 1, {plain.GetBimodalOption(), exam.GetBimodalOption()}},
      {"question gap", r / 8, r / 8, {plain.GetQuestionGap(), exam.GetQuestionGap()}},
      {"reserved 11", 1, 1, {plain.Reserved11(), exam.Reserved11()}},
      {"reserved 10", 0, 0, {plain.Reserved10(), exam.Reserved10()}},
      {"vocabulary form", 5, 5, {plain.GetVocabularyForm(), exam.GetVocabularyForm()}},
      {"split threshold", 100, 100, {plain.GetSplitThreshold(), exam.GetSplitThreshold()}},
      {"field mode", 1, 1, {plain.GetFieldMode(), exam.GetFieldMode()}},
      {"true/false choices", 1, 1, {plain.ShowTrueFalseChoices(), exam.ShowTrueFalseChoices()}},
      {"question header", 1, 1, {plain.ShowQuestionHeader(), exam.ShowQuestionHeader()}},
      {"work-space scale", 1, 1, {plain.GetWorkSpaceScale(), exam.GetWorkSpaceScale()}},
      {"page columns", 1, 1, {plain.GetPageColumnCount(), exam.GetPageColumnCount()}},
      {"question number", 1, 0, {plain.ShowQuestionNumber(node), exam.ShowQuestionNumber(node)}},
      {"recorded answer", 0, 1, {plain.ShowRecordedAnswer(), exam.ShowRecordedAnswer()}},
      {"indent of an exam node", -1, -1, {plain.GetIndentLevels(node), exam.GetIndentLevels(node)}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got[0], row.plain) << row.what;
    EXPECT_EQ(row.got[1], row.exam) << row.what;
  }
  // The plain context returns the reference as given, while the exam context wraps it in a
  // sentence pointing to the textbook pages.
  EXPECT_EQ(Text(plain.FormatPageReference(UnicodeString("12-14"))), "12-14");
  EXPECT_EQ(Text(exam.FormatPageReference(UnicodeString("12-14"))),
            "Refer to pp. 12-14 in your textbook for more help.");
  EXPECT_EQ(Text(plain.GetQuestionNumber(node)), "");
  EXPECT_EQ(Text(plain.GetDisplayOptions(node)), "");
  EXPECT_EQ(Text(plain.GetOutlineName(node)), "Q1");
  EXPECT_EQ(Text(exam.GetOutlineName(node)), "Q1");
  // A plain context leaves the caller's style; the exam's comes from the test.
  Exam().GetFontSpec7().SetSize(17);
  Exam().GetFontSpec1().SetSize(9);
  model::MFontSpec style;
  plain.GetLabelStyle(node, style);
  EXPECT_EQ(style.GetSize(), 10);
  exam.GetLabelStyle(node, style);
  EXPECT_EQ(style.GetSize(), 17);
  exam.GetInfoStyle(node, style);
  EXPECT_EQ(style.GetSize(), 9);
  // A true/false question is a choice question in an exam context.
  EXPECT_EQ(Session().GetQuestionKind(1), 0);
}

// ---- Options from the page.

TEST_F(ExamSessionTest, PageParametersSetTheOptions) {
  struct Case {
    const char* name;
    const char* value;
    std::function<std::string(MQuizOptions&)> read;
    const char* expected;
  };
  auto testTime = [](MQuizOptions& o) { return Text(o.GetTestTime()); };
  auto warnTime = [](MQuizOptions& o) { return Text(o.GetWarnTime()); };
  auto pool = [](MQuizOptions& o) { return std::to_string(o.GetQuestionPool()); };
  auto mode = [](MQuizOptions& o) { return std::to_string(o.GetMode()); };
  auto regenerate = [](MQuizOptions& o) { return std::string(o.GetRegenerate() ? "on" : "off"); };
  auto scramble = [](MQuizOptions& o) { return std::string(o.GetScrambleQuestions() ? "on" : "off"); };
  auto points = [](MQuizOptions& o) { return std::string(o.GetQuestionPoints() ? "on" : "off"); };
  auto user = [](MQuizOptions& o) { return Text(o.GetUserId()); };
  // Minutes become "HH:MM" ("90" gives "01:30") and are capped at "99:59". Trailing text, an empty
  // value or a negative value leaves the earlier "00:10"; warn time works the same way. The pool
  // is clamped to 32767, while negatives and non-numbers give 0. Mode names match in any letter
  // case, and an unknown name gives 0.
  const std::vector<Case> cases = {
      {"testtime", "90", testTime, "01:30"},
      {"testtime", "45", testTime, "00:45"},
      {"testtime", "90 minutes", testTime, "00:10"},
      {"testtime", "", testTime, "00:10"},
      {"testtime", "999999", testTime, "99:59"},
      {"testtime", "-30", testTime, "00:10"},
      {"warntime", "-1", warnTime, "00:02"},
      {"warntime", "5", warnTime, "00:05"},
      {"warntime", "59", warnTime, "00:59"},
      {"warntime", "90", warnTime, "01:30"},
      {"questionpool", "3", pool, "3"},
      {"questionpool", "-4", pool, "0"},
      {"questionpool", "40000", pool, "32767"},
      {"questionpool", "99999999999999999999", pool, "32767"},
      {"questionpool", "x3", pool, "0"},
      {"mode", "Preview", mode, "16"},
      {"mode", "TUTORIAL", mode, "1"},
      {"mode", "edit", mode, "256"},
      {"mode", "print", mode, "4096"},
      {"mode", "other", mode, "0"},
      {"regenerate", "no", regenerate, "off"},
      {"regenerate", "YES", regenerate, "on"},
      {"regenerate", "", regenerate, "on"},
      {"scramblequestions", "nope", scramble, "off"},
      {"questionpoints", "No", points, "off"},
      {"userid", "Ann Lee", user, "Ann Lee"},
      {"userid", "", user, ""},
      {"studentid", "S-17", [](MQuizOptions& o) { return Text(o.GetStudentId()); }, "S-17"},
  };
  // Each case starts a fresh session and resets every option to a known value. The lookup answers
  // only the parameter under test and returns an empty string for all others, so just one option
  // can change.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    session.reset();
    Options().SetTestTime(UnicodeString("00:10"));
    Options().SetWarnTime(UnicodeString("00:02"));
    Options().SetQuestionPool(0);
    Options().SetMode(0);
    Options().SetRegenerate(true);
    Options().SetScrambleQuestions(true);
    Options().SetQuestionPoints(true);
    Options().SetUserId(UnicodeString());
    Options().SetStudentId(UnicodeString());
    ApplyPageParameters(Session(), [&](const char* name) {
      return std::string(name) == c.name ? UnicodeString(c.value) : UnicodeString();
    });
    EXPECT_EQ(c.read(Options()), c.expected);
  }
}

TEST_F(ExamSessionTest, StartTimesAreTakenOnlyWhenReal) {
  struct Case {
    const char* text;
    const char* date;  // empty: refused
    const char* clock;
  };
  // Accepted text is month/day/year hour:minute followed by an upper-case AM or PM. The separators
  // may be other non-digits, and text may come before the date. The date is zero-padded, as with
  // year 7 giving "0007". The clock is 24-hour: 12 AM gives 00 and 9 PM gives 21.
  const std::vector<Case> cases = {
      {"5/3/2007 9:05 AM", "05/03/2007", "09:05"},
      {"5/3/2007 9:00 PM", "05/03/2007", "21:00"},
      {"1/2/7 12:15 AM", "01/02/0007", "00:15"},
      {"1/2/2007 12:15 PM", "01/02/2007", "12:15"},
      {"12/31/2007 11:59 PM", "12/31/2007", "23:59"},
      {"1/31/2007 9:00 AM", "01/31/2007", "09:00"},
      {"2/29/2008 9:00 AM", "02/29/2008", "09:00"},
      {"Date: 3-4-2010 at 10.30, PM", "03/04/2010", "22:30"},
      {"4/31/2007 9:00 AM", "", ""},
      {"2/29/2007 9:00 AM", "", ""},
      {"13/1/2007 9:00 AM", "", ""},
      {"0/1/2007 9:00 AM", "", ""},
      {"5/0/2007 9:00 AM", "", ""},
      {"5/3/0 9:00 AM", "", ""},
      {"5/3/2007 13:00 PM", "", ""},
      {"5/3/2007 24:00 PM", "", ""},
      {"5/3/2007 0:30 AM", "", ""},
      {"5/3/2007 9:60 AM", "", ""},
      {"5/3/2007 9:05", "", ""},
      {"5/3/2007 9:05 XM", "", ""},
      {"5/3/2007 9:05 A", "", ""},
      {"5/3/20070 9:05 AM", "", ""},
      {"5/3/2007 9:05 am", "", ""},
      {"99999999999999/3/2007 9:05 AM", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    session.reset();
    Session().SetStartTime(UnicodeString(c.text));
    EXPECT_EQ(Text(Session().GetDate()), c.date);
    EXPECT_EQ(Text(Session().GetStartClock()), c.clock);
  }
}

TEST_F(ExamSessionTest, BeginKeepsAStartTimeFromThePage) {
  MakeQuestions(1);
  // A start time set from the page beforehand survives Begin, which otherwise stamps the current
  // date and clock.
  Session().SetStartTime(UnicodeString("5/3/2007 9:05 AM"));
  Session().Begin();
  EXPECT_EQ(Text(Session().GetDate()), "05/03/2007");
  EXPECT_EQ(Text(Session().GetStartClock()), "09:05");
}

// ---- Time.

TEST_F(ExamSessionTest, OneWarningThenTimeUpOnTheZeroTick) {
  // Each CheckTimeWarning call counts one second. After 1499 calls, 301 seconds remain, shown as
  // "00:06", so part of a minute counts as a whole one. Call 1500 leaves exactly 5 minutes and
  // raises the single warning box, though it still returns false.
  Session().SetTestTime(30);
  Session().SetWarnTime(5);
  ASSERT_TRUE(Session().HasTimeLimit());
  EXPECT_EQ(Text(Session().GetTimeLeftText()), "00:30");
  const std::size_t boxesBefore = BoxTexts().size();
  for (int tick = 1; tick < 25 * 60; ++tick) ASSERT_FALSE(Session().CheckTimeWarning()) << tick;
  EXPECT_EQ(BoxTexts().size(), boxesBefore);
  EXPECT_EQ(Text(Session().GetTimeLeftText()), "00:06");
  EXPECT_FALSE(Session().CheckTimeWarning());
  std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), boxesBefore + 1);
  EXPECT_EQ(boxes.back(), "You have 00:05 minutes left to complete this test.");
  EXPECT_TRUE(Session().WasTimeWarningShown());
  for (int tick = 25 * 60 + 1; tick < 30 * 60; ++tick) ASSERT_FALSE(Session().CheckTimeWarning()) << tick;
  EXPECT_EQ(BoxTexts().size(), boxesBefore + 1) << "the warning comes once";
  // Call 1800 uses the last of the 30 minutes. It is the first to return true, with "00:00" left
  // and 1800 seconds elapsed.
  EXPECT_TRUE(Session().CheckTimeWarning()) << "no time left";
  EXPECT_EQ(Text(Session().GetTimeLeftText()), "00:00");
  EXPECT_EQ(Session().GetElapsedSeconds(), 30 * 60);
}

TEST_F(ExamSessionTest, AOneMinuteWarningSaysMinute) {
  // "01:30" is 90 minutes. After 89 × 60 = 5340 ticks, 60 seconds remain, which shows "00:01" and
  // triggers the warning, worded with the singular "minute".
  Session().SetTestTime(90);
  Session().SetWarnTime(1);
  const std::size_t boxesBefore = BoxTexts().size();
  for (int tick = 1; tick <= 89 * 60; ++tick) ASSERT_FALSE(Session().CheckTimeWarning());
  EXPECT_EQ(Text(Session().GetTimeLeftText()), "00:01") << "hours count 60 minutes";
  EXPECT_EQ(BoxTexts().size(), boxesBefore + 1);
  EXPECT_EQ(BoxTexts().back(), "You have 00:01 minute left to complete this test.");
}

TEST_F(ExamSessionTest, OnlyAFiveCharacterPositiveLimitIsALimit) {
  struct Case {
    const char* limit;
    bool has;
  };
  // Only an "HH:MM" text of exactly five characters with a positive value is a limit. Without one,
  // the time-left text is empty and CheckTimeWarning never reports time up.
  for (const Case& c : std::vector<Case>{{"00:30", true},
                                         {"01:00", true},
                                         {"00:00", false},
                                         {"", false},
                                         {"0:30", false},
                                         {"00-30", false},
                                         {"100:00", false}}) {
    Options().SetTestTime(UnicodeString(c.limit));
    EXPECT_EQ(Session().HasTimeLimit(), c.has) << c.limit;
    EXPECT_EQ(Session().GetTimeLeftText().IsEmpty(), !c.has) << c.limit;
    EXPECT_FALSE(Session().CheckTimeWarning()) << c.limit;
  }
}

// ---- Palette keys.

TEST_F(ExamSessionTest, ArithmeticKeysComeForNumbersAndOperators) {
  struct Case {
    const char* answer;
    int already;  // names in the list before
    std::vector<std::string> added;
  };
  // An answer with digits or operators adds three template names, while letters alone add none.
  // Starting from 6 names, "a/b" adds two; starting from 8, "7" adds none, so both lists end with
  // 8 names. A second call adds nothing new.
  const std::vector<Case> cases = {
      {"2", 0, {"~fraction_templ", "~superscript", "~square_root_templ"}},
      {"x-y", 0, {"~fraction_templ", "~superscript", "~square_root_templ"}},
      {"abc", 0, {}},
      {"a/b", 6, {"~fraction_templ", "~superscript"}},
      {"7", 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MQuestion* question = NewQuestion(2);
    AddAnswer(question, true)->SetText(NewText(c.answer));
    QuestionNode(c.answer, question);
    shell::SortedStringList list;
    for (int i = 0; i < c.already; ++i) list.Insert(UnicodeString(("k" + std::to_string(i)).c_str()));
    Session().AddArithmeticKeys(Session().GetQuestionCount(), list);
    EXPECT_EQ(list.Count(), c.already + static_cast<int>(c.added.size()));
    for (const std::string& name : c.added) EXPECT_TRUE(list.Contains(UnicodeString(name.c_str()))) << name;
    Session().AddArithmeticKeys(Session().GetQuestionCount(), list);
    EXPECT_EQ(list.Count(), c.already + static_cast<int>(c.added.size())) << "names go in once";
  }
}

TEST_F(ExamSessionTest, PaletteKeysNameTheCharactersOfQuestionAndAnswers) {
  MQuestion* question = NewQuestion(2);
  // The question text ends in the character held in pi. The expected key is that character's
  // symbol name, copied unit by unit until a zero unit or EQ_SYMBOL_NAME_UNITS.
  UnicodeString pi(static_cast<char16_t>(0x03C0));
  CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
  text->SetText("Area of r" + pi);
  question->SetQuestionText(text);
  AddAnswer(question, true)->SetText(NewText("x^2"));
  QuestionNode("keys", question);
  shell::SortedStringList list;
  Session().GetPaletteKeys(1, list);
  const eq_symbol_rec* symbol = eqTranslateUnicodeChar(0x03C0);
  ASSERT_NE(symbol, nullptr);
  std::u16string name;
  for (std::size_t i = 0; i < EQ_SYMBOL_NAME_UNITS && symbol->name[i] != 0; ++i)
    name.push_back(symbol->name[i]);
  EXPECT_TRUE(list.Contains(UnicodeString(name.c_str())));
  const int count = list.Count();
  Session().GetPaletteKeys(1, list);
  EXPECT_EQ(list.Count(), count) << "names go in once";
}

// ---- The sample test.

// The evaluator's text of a document, without its leading mark.
std::u16string EvaluatorText(const CArxCountedRef<MFormattedText>& text) {
  // Exports the text in the evaluator kind, keeping fields, as UTF-16 units. Under 2 bytes gives
  // an empty string. Leading byte-order marks in either byte order and trailing zero units are
  // stripped, so AnswerMatches sees only the text.
  CArxCountedRef<model::MMemoryHolder> holder = text->Export(model::kEvaluatorKind, model::kKeepFieldsMode);
  std::u16string units;
  if (holder.IsNull() || holder->GetSize() < 2) return units;
  richtext::MemoryLock lock(holder->GetMemory());
  units.assign(lock.As<char16_t>(), static_cast<std::size_t>(holder->GetSize() / 2));
  while (!units.empty() && (units.front() == 0xFEFF || units.front() == 0xFFFE)) units.erase(0, 1);
  while (!units.empty() && units.back() == 0) units.pop_back();
  return units;
}

TEST_F(ExamSessionTest, TheSampleTestDeliversItsPoolPairAndShortAnswers) {
  // Skips rather than fails when the sample store is absent. Otherwise its bytes are loaded into a
  // fresh memory file and opened writable.
  std::ifstream in(NPOVEQ_SAMPLE_STORE, std::ios::binary);
  if (!in) GTEST_SKIP() << "the sample test is written by the build: " << NPOVEQ_SAMPLE_STORE;
  CloseDocument();
  file = store::testing::MemoryFile();
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  OpenDocument(/*writable=*/true);
  ASSERT_NE(exam.Get(), nullptr);
  std::vector<std::string> stored = ChildNames(*Exam().GetRootNode());
  // Returns the 0-based index, or names.size() when the name is absent. The assert below guards
  // against that, and adding 1 turns an index into the session's 1-based number.
  auto position = [&](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  const auto first = position(stored, "Q10 pair first");
  const auto second = position(stored, "Q11 pair second");
  ASSERT_LT(second, static_cast<std::ptrdiff_t>(stored.size()));
  ASSERT_EQ(second, first + 1);
  // With scrambling at seed 4242 the delivered order must differ from the stored one, yet the
  // fixed pair Q10 and Q11 keeps the same two adjacent places.
  Session().SetScrambleQuestions(true);
  ASSERT_TRUE(algo::testing::SetRandomSeed(4242));
  Session().Begin();
  const std::vector<std::string> delivered = Delivered();
  ASSERT_EQ(delivered.size(), stored.size());
  EXPECT_NE(delivered, stored);
  EXPECT_EQ(position(delivered, "Q10 pair first"), first) << "the pair keeps its places";
  EXPECT_EQ(position(delivered, "Q11 pair second"), second);

  struct Check {
    const char* name;
    const char16_t* student;
    bool matches;
    int16_t points;
  };
  // Each short-answer question is checked with one matching and one non-matching response against
  // its first correct answer, as exported for the evaluator, and with its point value.
  const std::vector<Check> checks = {
      {"Q12 tolerance", u"3.14", true, 3}, {"Q12 tolerance", u"3.2", false, 3},
      {"Q13 digits", u"1230", true, 2},    {"Q13 digits", u"1234", false, 2},
      {"Q14 expression", u"x+x", true, 4}, {"Q14 expression", u"x*x", false, 4},
      {"Q15 text", u"Paris", true, 1},     {"Q15 text", u"Lyon", false, 1},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(std::string(c.name) + " " +
                 std::string(c.student, c.student + std::char_traits<char16_t>::length(c.student)));
    const int n = static_cast<int>(position(delivered, c.name)) + 1;
    ASSERT_LE(n, Session().GetQuestionCount());
    EXPECT_EQ(Session().GetQuestionKind(n), 2);
    EXPECT_EQ(QuestionAt(n).GetPoints(), c.points);
    CArxCountedRef<MFormattedText> correct = Session().GetCorrectAnswer(n, 1);
    if (correct.IsNull()) {
      ADD_FAILURE() << "no correct answer";
      continue;
    }
    EXPECT_EQ(AnswerMatches(c.student, EvaluatorText(correct)), c.matches);
  }
  shell::SortedStringList keys;
  // The keys come back sorted. They are the group's fence, the fraction, superscript and
  // square-root templates, and the symbol named in the question.
  Session().GetPaletteKeys(static_cast<int>(position(delivered, "Q3 pond")) + 1, keys);
  std::vector<std::string> names;
  for (int i = 0; i < keys.Count(); ++i) names.push_back(Text(keys.List().At(i)));
  // The fence of the group, the templates and the symbol.
  EXPECT_EQ(names, (std::vector<std::string>{"~double_paren", "~fraction_templ", "~pi_l",
                                             "~square_root_templ", "~superscript"}));
  // The pooled questions Q7 to Q9 are choice questions with question text, a first answer and a
  // correct answer.
  for (const char* pool : {"Q7 pool a", "Q8 pool b", "Q9 pool c"}) {
    const int n = static_cast<int>(position(delivered, pool)) + 1;
    EXPECT_EQ(Session().GetQuestionKind(n), 0) << pool;
    EXPECT_NE(PlainText(QuestionAt(n).GetQuestionText()), "") << pool;
    EXPECT_NE(PlainText(QuestionAt(n).GetAnswer(1)->GetText()), "") << pool;
    EXPECT_EQ(Session().GetCorrectAnswer(n, 1).IsSet(), true) << pool;
  }
}

// ---- Print settings.

TEST(PrintSettingsTest, LetterPaperInPixels) {
  // The expected pixels assume 96 dpi. The defaults are letter paper, 8.5 × 11 inches = 816 × 1056
  // pixels, with 48-pixel margins leaving 720 printable.
  if (toolkit::LogicalDpi() != 96) GTEST_SKIP() << "the figures are for 96 pixels per inch";
  PrintSettings settings;
  EXPECT_EQ(settings.GetPaperWidth(), 816);
  EXPECT_EQ(settings.GetPaperHeight(), 1056);
  EXPECT_EQ(settings.GetPrintableWidth(), 720);
  EXPECT_DOUBLE_EQ(settings.GetLeftMargin(), 48.0);
  toolkit::PageSetup setup = settings.GetPrinterRecord().Setup();
  EXPECT_EQ(setup.scaling, kPrintScalingSetting);
  // The setup figures are divided by 72.27 per inch: 612 gives 812.95, rounded to 813, and 792
  // gives 1052. The 36.135 margins are half of 72.27, which is 48 pixels, so the printable width
  // is 813 − 96 = 717.
  setup.paperWidth = 612;
  setup.paperHeight = 792;
  setup.leftMargin = setup.rightMargin = 36.135;
  settings.GetPrinterRecord().SetSetup(setup);
  EXPECT_EQ(settings.GetPaperWidth(), 813);
  EXPECT_EQ(settings.GetPrintableWidth(), 717);
  EXPECT_EQ(settings.GetPaperHeight(), 1052);
  // Landscape swaps the width and height. A width and height of 0 fall back to letter size.
  setup.orientation = 1;
  settings.GetPrinterRecord().SetSetup(setup);
  EXPECT_EQ(settings.GetPaperWidth(), 1052) << "across in landscape is the paper's height";
  EXPECT_EQ(settings.GetPaperHeight(), 813);
  setup.orientation = 0;
  setup.paperWidth = 0;
  setup.paperHeight = 0;
  settings.GetPrinterRecord().SetSetup(setup);
  EXPECT_EQ(settings.GetPaperWidth(), 816) << "8.5 inches";
  EXPECT_EQ(settings.GetPaperHeight(), 1056) << "11 inches";
  // At 96 dpi a width of 95 falls back to 816, while 96 is used: 96 × 96 / 72.27 = 127.5, which
  // gives 128.
  setup.paperWidth = 95;
  settings.GetPrinterRecord().SetSetup(setup);
  EXPECT_EQ(settings.GetPaperWidth(), 816) << "below the resolution number";
  setup.paperWidth = 96;
  settings.GetPrinterRecord().SetSetup(setup);
  EXPECT_EQ(settings.GetPaperWidth(), 128);
  EXPECT_EQ(&settings.GetPrinterRecord(), &settings.GetPrinterRecord()) << "one record kept";
  EXPECT_EQ(settings.GetPrintWidget(), nullptr);
}

TEST_F(ExamSessionTest, TheSessionsRecordHasTheTestsMargins) {
  // The session's record uses 36.135 on three sides. The bottom margin is 43 converted by 72.27/72
  // into the same unit. The margin getters turn each value into pixels by r / 72.27, so 36.135 is
  // 48 pixels at 96 dpi.
  toolkit::PageSetup setup = Session().GetPrinterRecord().Setup();
  EXPECT_DOUBLE_EQ(setup.leftMargin, 36.135);
  EXPECT_DOUBLE_EQ(setup.rightMargin, 36.135);
  EXPECT_DOUBLE_EQ(setup.topMargin, 36.135);
  EXPECT_DOUBLE_EQ(setup.bottomMargin, 43 * 72270.0 / 72000);
  EXPECT_EQ(setup.scaling, kPrintScalingSetting);
  const double r = toolkit::LogicalDpi();
  EXPECT_DOUBLE_EQ(Session().GetTopMargin(), 36.135 * r / 72.27);
  EXPECT_DOUBLE_EQ(Session().GetBottomMargin(), 43 * 72270.0 / 72000 * r / 72.27);
  EXPECT_DOUBLE_EQ(Session().GetRightMargin(), 36.135 * r / 72.27);
}

}  // namespace
}  // namespace npoveq::delivery
