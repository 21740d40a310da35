// Tests of the question's values, texts and answers: the defaults and kind
// names, the variant texts, storing texts (shared, copied, removed), the
// made-on-demand text fields and the answer-space line count, the answer
// list, the correct answer and shuffling.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "model/MAnswer.h"
#include "model/MFormattedText.h"
#include "model/MQuestion.h"
#include "store/CArxDatabase.h"
#include "support/ExamDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::ExamDocumentTest;
using TextRef = CArxCountedRef<MFormattedText>;

// Compares through the system-text form so that expectations can be plain string literals.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

TEST(QuestionValuesTest, ANewQuestionIsAMultipleChoiceWithOneBlankOfWidth90) {
  CArxCountedRef<MQuestion> question(new MQuestion());
  // Drops the reference the new object starts with, leaving the counted reference as its holder.
  question->RemoveReference();
  EXPECT_EQ(question->GetKind(), 0);
  EXPECT_EQ(Text(question->GetKindName()), "MC");
  EXPECT_EQ(question->GetDifficulty(), 0);
  EXPECT_EQ(question->GetBlankWidth(), 90);
  EXPECT_EQ(question->GetBlankCount(), 1);
  EXPECT_EQ(question->GetAnswerCount(), 0);
  EXPECT_TRUE(question->GetQuestionText().IsNull());
  EXPECT_TRUE(question->GetAnswer(1).IsNull());
  EXPECT_EQ(question->GetVariantCount(), 1);
  EXPECT_EQ(Text(question->GetVariantText()), "1");
}

TEST(QuestionValuesTest, KindNames) {
  struct Row {
    int32_t kind;
    const char* name;
  } rows[] = {{0, "MC"}, {1, "ES"}, {2, "SA"}, {3, "MA"}, {4, "TF"}, {5, "BI"},
              {6, "VO"}, {7, "??"}, {8, "SA"}, {9, "??"}, {-1, "??"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(Text(MQuestion::KindName(row.kind)), row.name);
  }
}

// Counts up to 50 show as numbers; 51 and above all read "50+".
TEST(QuestionValuesTest, VariantCountsAbove50ShowAsFiftyPlus) {
  struct Row {
    int32_t count;
    const char* text;
  } rows[] = {{1, "1"}, {50, "50"}, {51, "50+"}, {1000, "50+"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(Text(MQuestion::VariantCountText(row.count)), row.text);
  }
}

TEST(QuestionValuesTest, TheSheetValueHoldsTheWorksheetLowAndTheLinesHigh) {
  CArxCountedRef<MQuestion> question(new MQuestion());
  question->RemoveReference();
  // 0xFFFE8001: the low half 0x8001 comes back as an unsigned worksheet number, and the high half
  // 0xFFFE reads as a signed -2.
  question->SetSheetValue(static_cast<int32_t>(0xFFFE8001u));
  EXPECT_EQ(question->GetWorksheetNumber(), 0x8001);
  EXPECT_EQ(question->GetPackedHigh(), -2);
}

// The rows fit lines times sheet less one: 2 by 3 and 3 by 2 give 5, and 1 by 1 gives 0. A zero or
// negative factor gives 0, and the largest inputs stop at kMaxAnswerSpaceLines instead of
// overflowing.
TEST(QuestionValuesTest, AnswerSpaceLinesAreBoundedWhateverTheFileSays) {
  struct Row {
    int16_t lines;
    int32_t sheet;
    int32_t count;
  } rows[] = {
      {2, 3, 5},
      {1, 1, 0},
      {0, 3, 0},
      {-4, 3, 0},
      {2, 0, 0},
      {2, -7, 0},
      {3, 2, 5},
      {32767, INT32_MAX, kMaxAnswerSpaceLines},
      {1, kMaxAnswerSpaceLines + 1, kMaxAnswerSpaceLines},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.lines << " x " << row.sheet);
    EXPECT_EQ(AnswerSpaceLineCount(row.lines, row.sheet), row.count);
  }
}

TEST(QuestionValuesTest, DatesLoseTheirLineFeedsAndTheModifiedFallsBackToTheCreated) {
  CArxCountedRef<MQuestion> question(new MQuestion());
  question->RemoveReference();
  question->SetCreatedDate(UnicodeString("Mon Jan  1 10:00:00 2007\n"));
  EXPECT_EQ(Text(question->GetCreatedDate()), "Mon Jan  1 10:00:00 2007");
  // With no modified date set, the created date stands in for it.
  EXPECT_EQ(Text(question->GetModifiedDate()), "Mon Jan  1 10:00:00 2007");
  question->SetModifiedDate(UnicodeString("Tue Jan  2 10:00:00 2007\n"));
  EXPECT_EQ(Text(question->GetModifiedDate()), "Tue Jan  2 10:00:00 2007");
  // An empty created date becomes now on the first request, then stays.
  CArxCountedRef<MQuestion> fresh(new MQuestion());
  fresh->RemoveReference();
  // A fresh question has no created date, so the first request stamps the current time without a
  // line feed, and later requests return that same text.
  UnicodeString first = fresh->GetCreatedDate();
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_EQ(first.Find(UnicodeString("\n")), -1);
  EXPECT_EQ(Text(fresh->GetCreatedDate()), Text(first));
}

// ---- Texts.

using QuestionTextTest = ExamDocumentTest;

// Each of the five text places is run through the same four steps: share a stored text, copy a
// loose text into the text already there, clear the place, then fill an empty place from a loose
// text.
TEST_F(QuestionTextTest, EveryTextPlaceSharesCopiesAndRemovesByTheSameRule) {
  using Getter = TextRef (MQuestion::*)();
  using Setter = void (MQuestion::*)(const TextRef&);
  // Member pointers let one loop body drive every getter and setter pair.
  struct Place {
    const char* name;
    Getter get;
    Setter set;
  } places[] = {
      {"question text", &MQuestion::GetQuestionText, &MQuestion::SetQuestionText},
      {"second text", &MQuestion::GetTextRef2, &MQuestion::SetTextRef2},
      {"student answer", &MQuestion::GetStudentAnswer, &MQuestion::SetStudentAnswer},
      {"answer space", &MQuestion::GetTextRef4, &MQuestion::SetTextRef4},
      {"answer text", &MQuestion::GetAnswerText, &MQuestion::SetAnswerText},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    MQuestion* question = NewQuestion();
    // A stored text is shared, not copied.
    TextRef stored = Document().NewFormattedText();
    (question->*place.set)(stored);
    TextRef got = (question->*place.get)();
    ASSERT_TRUE(got.IsSet());
    EXPECT_EQ(got->GetID(), stored->GetID());
    EXPECT_EQ(got.Get(), stored.Get());
    // A text in memory only goes into the place's own text.
    TextRef loose(new MFormattedText());
    loose->RemoveReference();
    (question->*place.set)(loose);
    TextRef after = (question->*place.get)();
    EXPECT_EQ(after->GetID(), stored->GetID()) << "copied into the text already there";
    EXPECT_EQ(loose->GetID(), 0);
    // An empty pointer takes the text out of the database.
    int32_t id = stored->GetID();
    got.Release();
    after.Release();
    stored.Release();
    (question->*place.set)(TextRef());
    EXPECT_TRUE((question->*place.get)().IsNull());
    store::CArxPersist* found = Database().FindObjectByID(id, kFormattedTextClass);
    EXPECT_EQ(found, nullptr);
    if (found) found->RemoveReference();
    // A text in memory only in an empty place makes a new stored text.
    (question->*place.set)(loose);
    TextRef made = (question->*place.get)();
    ASSERT_TRUE(made.IsSet());
    EXPECT_NE(made->GetID(), 0);
    EXPECT_NE(made.Get(), loose.Get());
  }
}

// Two questions point at one text; after a save and reopen the first question still refers to that
// same id, so no copy was made.
TEST_F(QuestionTextTest, ASharedTextStaysSharedThroughASave) {
  MQuestion* first = NewQuestion();
  MQuestion* second = NewQuestion();
  TextRef text = Document().NewFormattedText();
  first->SetTextRef2(text);
  second->SetTextRef2(text);
  int32_t id = text->GetID();
  text.Release();
  Reopen();
  CArxCountedRef<MQuestion> question = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(question.IsSet());
  TextRef shared = question->GetTextRef2();
  ASSERT_TRUE(shared.IsSet());
  EXPECT_EQ(shared->GetID(), id);
}

// Asking for a missing text field as a pointer makes and stores the text (nonzero id); a second
// request returns the same object. Each request hands out a reference that the caller must remove.
TEST_F(QuestionTextTest, TextFieldsAreMadeOnDemandAndHandedOutWithAReference) {
  for (int32_t field : {kQuestionAnswerTextField, kQuestionSecondTextField, kQuestionAnswerSpaceField}) {
    SCOPED_TRACE(::testing::Message() << std::hex << field);
    MQuestion* question = NewQuestion();
    MFormattedText* made = nullptr;
    ASSERT_TRUE(question->GetField(field, store::kArxTypePointer, &made));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetID(), 0);
    MFormattedText* again = nullptr;
    ASSERT_TRUE(question->GetField(field, store::kArxTypePointer, &again));
    EXPECT_EQ(again, made) << "made once";
    made->RemoveReference();
    again->RemoveReference();
  }
  int32_t value = 0;
  MQuestion* question = NewQuestion();
  // The variant count of a new question reads 1 through its field too.
  EXPECT_TRUE(question->GetField(kQuestionVariantCountField, store::kArxTypeLong, &value));
  EXPECT_EQ(value, 1);
}

// Reading the second-answer field adds answers until there are two: from 0 or 1 it grows to 2, and
// with 2 or 3 the count stays. An answer already at position 2 keeps its text.
TEST_F(QuestionTextTest, TheSecondAnswerFieldMakesTheMissingAnswers) {
  for (int32_t answers : {0, 1, 2, 3}) {
    SCOPED_TRACE(answers);
    MQuestion* question = NewQuestion();
    for (int32_t i = 0; i < answers; ++i) AddAnswer(question);
    // The text id of an existing second answer is taken before the field read, to show that the
    // read did not replace it.
    int32_t second = answers >= 2 ? question->GetAnswer(2)->GetText()->GetID() : 0;
    MFormattedText* text = nullptr;
    ASSERT_TRUE(question->GetField(kQuestionSecondAnswerField, store::kArxTypePointer, &text));
    EXPECT_EQ(question->GetAnswerCount(), std::max(answers, 2));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetID(), question->GetAnswer(2)->GetText()->GetID());
    if (second != 0) {
      EXPECT_EQ(text->GetID(), second);
    }
    text->RemoveReference();
  }
}

// As a long, a date field gives a positive day number, and an unset modified date repeats the
// created one; as a string pointer it gives the stored text with its line feed, which
// GetCreatedDate strips.
TEST_F(QuestionTextTest, DatesAsFieldsGiveDayNumbersOrTexts) {
  MQuestion* question = NewQuestion();
  question->SetCreatedDate(UnicodeString("Mon Jan  1 10:00:00 2007\n"));
  int32_t created = 0;
  int32_t modified = 0;
  EXPECT_TRUE(question->GetField(kQuestionCreatedField, store::kArxTypeLong, &created));
  EXPECT_TRUE(question->GetField(kQuestionModifiedField, store::kArxTypeLong, &modified));
  EXPECT_GT(created, 0);
  EXPECT_EQ(modified, created) << "the created date stands in";
  const char* text = nullptr;
  EXPECT_TRUE(question->GetField(kQuestionCreatedField, store::kArxTypeStringPointer, &text));
  EXPECT_STREQ(text, "Mon Jan  1 10:00:00 2007\n");
}

// ---- Answers.

using QuestionAnswerTest = ExamDocumentTest;

// Positions are 1-based: c inserted at 1 goes first, and d at 4 lands after a, b and c. Removing
// position 2 takes a out, and positions 0 and 4 then give null. Removing position 9 leaves the
// count at 3.
TEST_F(QuestionAnswerTest, AnswersTakeThePositionsTheyAreGiven) {
  MQuestion* question = NewQuestion();
  CArxCountedRef<MAnswer> a = AddAnswer(question);
  CArxCountedRef<MAnswer> b = AddAnswer(question);
  CArxCountedRef<MAnswer> c = Document().NewAnswer(nullptr);
  CArxCountedRef<MAnswer> d = Document().NewAnswer(nullptr);
  question->InsertAnswer(c.Get(), 1);
  question->InsertAnswer(d.Get(), 4);
  EXPECT_EQ(AnswerIDs(*question), (std::vector<int32_t>{c->GetID(), a->GetID(), b->GetID(), d->GetID()}));
  EXPECT_EQ(question->IndexOfAnswer(b.Get()), 3);
  question->RemoveAnswer(2);
  EXPECT_EQ(AnswerIDs(*question), (std::vector<int32_t>{c->GetID(), b->GetID(), d->GetID()}));
  EXPECT_EQ(question->IndexOfAnswer(a.Get()), -1);
  EXPECT_TRUE(question->GetAnswer(4).IsNull());
  EXPECT_TRUE(question->GetAnswer(0).IsNull());
  question->RemoveAnswer(9);
  EXPECT_EQ(question->GetAnswerCount(), 3);
  // The order and the answers' texts come back from the file.
  int32_t textID = b->GetText()->GetID();
  std::vector<int32_t> ids = AnswerIDs(*question);
  a.Release();
  b.Release();
  c.Release();
  d.Release();
  Reopen();
  CArxCountedRef<MQuestion> again = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(again.IsSet());
  EXPECT_EQ(AnswerIDs(*again), ids);
  EXPECT_EQ(again->GetAnswer(2)->GetText()->GetID(), textID);
}

// FindCorrectAnswer searches from the given 1-based start. In choice, answers 2 and 4 are correct:
// a start of 1 or 0 finds 2, a start of 3 finds 4, and a start of 5 finds none (-1). For kind 4, a
// true statement gives 1 and a false one gives 2.
TEST_F(QuestionAnswerTest, TheCorrectAnswer) {
  MQuestion* choice = NewQuestion(0);
  AddAnswer(choice);
  AddAnswer(choice, /*correct=*/true);
  AddAnswer(choice);
  AddAnswer(choice, /*correct=*/true);
  MQuestion* none = NewQuestion(0);
  AddAnswer(none);
  MQuestion* trueFalse = NewQuestion(4);
  AddAnswer(trueFalse, /*correct=*/true);
  struct Row {
    MQuestion* question;
    bool statement;
    int32_t start;
    int32_t found;
  } rows[] = {
      {choice, false, 1, 2}, {choice, false, 3, 4},   {choice, false, 5, -1},   {choice, false, 0, 2},
      {none, false, 1, -1},  {trueFalse, true, 1, 1}, {trueFalse, false, 1, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << row.question->GetKind() << " from " << row.start);
    row.question->SetTrueFalseAnswer(row.statement);
    EXPECT_EQ(row.question->FindCorrectAnswer(row.start), row.found);
  }
}

// Shuffles a question of the kind whose answers are locked as given, many
// times; each resulting order in terms of the original positions.
class ShuffleTest : public ExamDocumentTest {
 protected:
  // Makes a question with one answer per entry of locked, shuffles it rounds times, and records
  // each order as positions in the original list; it checks every round that no locked answer
  // moved.
  std::set<std::vector<int>> Shuffles(int32_t kind, const std::vector<bool>& locked, int rounds) {
    MQuestion* question = NewQuestion(kind);
    for (bool lock : locked) AddAnswer(question, false, lock);
    std::vector<int32_t> original = AnswerIDs(*question);
    std::set<std::vector<int>> seen;
    for (int round = 0; round < rounds; ++round) {
      question->ShuffleAnswers();
      std::vector<int> order;
      for (int32_t id : AnswerIDs(*question)) {
        // Maps each answer id back to its index in the original order.
        order.push_back(static_cast<int>(std::find(original.begin(), original.end(), id) - original.begin()));
      }
      seen.insert(order);
      for (size_t i = 0; i < locked.size(); ++i) {
        if (locked[i]) {
          EXPECT_EQ(order[i], static_cast<int>(i)) << "a locked answer moved";
        }
      }
      // Start again from the original order.
      question->ShuffleAnswers();
      while (AnswerIDs(*question) != original) question->ShuffleAnswers();
    }
    return seen;
  }
};

// With two of three answers locked, the one free answer has nowhere to go, so only the original
// order appears.
TEST_F(ShuffleTest, TwoLockedOfThreeChangeNothing) {
  EXPECT_EQ(Shuffles(0, {true, false, true}, 5), (std::set<std::vector<int>>{{0, 1, 2}}));
}

// The two free answers either keep their places or swap; 40 rounds are run so that both orders
// show up.
TEST_F(ShuffleTest, TwoFreeAnswersStayOrSwap) {
  std::set<std::vector<int>> seen = Shuffles(0, {false, true, false}, 40);
  EXPECT_EQ(seen, (std::set<std::vector<int>>{{0, 1, 2}, {2, 1, 0}}));
}

// Kinds 0 and 5 both shuffle. With three free answers, the original order never comes back as a
// result, and more than one order appears.
TEST_F(ShuffleTest, ThreeOrMoreFreeAnswersAlwaysMoveOne) {
  for (int32_t kind : {0, 5}) {
    SCOPED_TRACE(kind);
    std::set<std::vector<int>> seen = Shuffles(kind, {false, false, true, false}, 30);
    EXPECT_EQ(seen.count(std::vector<int>{0, 1, 2, 3}), 0u);
    EXPECT_GT(seen.size(), 1u);
  }
}

// Every other kind listed keeps the given order however often it is shuffled.
TEST_F(ShuffleTest, OnlyChoiceKindsAreShuffled) {
  for (int32_t kind : {1, 2, 3, 4, 6, 8}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Shuffles(kind, {false, false, false}, 3), (std::set<std::vector<int>>{{0, 1, 2}}));
  }
}

}  // namespace
}  // namespace npoveq::model
