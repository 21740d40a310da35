// Tests of the question ordering: natural comparison of names, the page
// numbers, the attribute comparisons behind the code letters, the orderings
// of the exam by mode, and the counted node array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/MExam.h"
#include "model/MNode.h"
#include "model/MNodeArray.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "model/QuestionOrder.h"
#include "support/ExamDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::ExamDocumentTest;

std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Only the sign of a comparison result is checked, so a comparer returning -7 and one returning -1
// both pass as -1.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Digit runs compare by numeric value and leading zeros drop out, so "Q007" equals "Q7"; case
// counts only when everything else ties, which is why "item 2" follows "Item 2" but "item 10"
// still follows "Item 2" on 10 against 2.
TEST(CompareNaturalTest, NumbersCompareByValueAndCaseOnlyBreaksTies) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  } rows[] = {
      {"Item 2", "Item 10", -1},
      {"Item 10", "Item 2", 1},
      {"Item", "Item 1", -1},
      {"item 2", "Item 2", 1},
      {"Item 2", "item 2", -1},
      {"item 10", "Item 2", 1},
      {"Q007", "Q7", 0},
      {"abc", "ABD", -1},
      {"", "", 0},
      {"", "a", -1},
      {"x1y", "x1", 1},
      {"x1", "x1y", -1},
      {"2", "10", -1},
      {"a1b2", "a1b10", -1},
      {"A", "a", -1},
      {"Item 2a", "Item 2b", -1},
  };
  // The trace names the pair, so a failing row can be found among the others.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << row.a << "\" vs \"" << row.b << '"');
    EXPECT_EQ(Sign(CompareNatural(UnicodeString(row.a), UnicodeString(row.b))), row.sign);
  }
}

// Runs of digits become numbers and anything else separates them; text before the first digit
// yields a 0, as "A5" gives {0, 5}; values wrap to 16 bits, as 70000 - 65536 = 4464; and no more
// than ten numbers are kept.
TEST(PageTextTest, NumbersSplitAtEveryOtherCharacter) {
  struct Row {
    const char* text;
    std::vector<uint16_t> numbers;
  } rows[] = {
      {"12-3", {12, 3}},
      {"", {}},
      {"A5", {0, 5}},
      {"12-", {12}},
      {"p.4, 7", {0, 4, 7}},
      {"70000", {4464}},
      {"1.2.3.4.5.6.7.8.9.10.11.12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<uint16_t> numbers;
    // The return value is the count of numbers stored, so it must match the vector's size.
    EXPECT_EQ(SplitNumbers(UnicodeString(row.text), numbers), static_cast<int>(row.numbers.size()));
    EXPECT_EQ(numbers, row.numbers);
  }
}

// The result is read and written: numbers decide only from 0, and spaces are ignored ("12 - 3"
// equals "12-3"); but a page against no page wins even over an earlier kEqual, as the last row
// shows, while two blank texts leave kEqual alone.
TEST(PageTextTest, PagesCompareByTheirNumbers) {
  struct Row {
    const char* own;
    const char* other;
    int before;
    int after;
  } rows[] = {
      {"12-3", "12-10", 0, kOwnFirst}, {"12-10", "12-3", 0, kOtherFirst}, {"12", "12-1", 0, kOwnFirst},
      {"12-1", "12", 0, kOtherFirst},  {"12 - 3", "12-3", 0, kEqual},     {"5", "", 0, kOwnFirst},
      {"", "5", 0, kOtherFirst},       {"", "", 0, kUndetermined},        {"", "  ", kEqual, kEqual},
      {"5", "6", kEqual, kEqual},      {"5", "", kEqual, kOwnFirst},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << '"' << row.own << "\" vs \"" << row.other << "\" from " << row.before);
    int result = row.before;
    ComparePageTexts(UnicodeString(row.own), UnicodeString(row.other), result);
    EXPECT_EQ(result, row.after);
  }
}

// Differing numbers set the order, smaller first; equal numbers leave whatever result was passed
// in.
TEST(PageTextTest, NumbersDecideOnlyWhenTheyDiffer) {
  struct Row {
    int32_t a;
    int32_t b;
    int before;
    int after;
  } rows[] = {{1, 2, 0, kOwnFirst}, {2, 1, 0, kOtherFirst}, {2, 2, 0, kUndetermined}, {2, 2, kEqual, kEqual}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.a << " vs " << row.b);
    int result = row.before;
    CompareNumbers(row.a, row.b, result);
    EXPECT_EQ(result, row.after);
  }
}

// ---- Nodes by codes.

class CompareByCodesTest : public ExamDocumentTest {
 protected:
  // Builds a question of the given kind and difficulty and hangs it under a new node named name in
  // the outline.
  MNode* Node(const char* name, int32_t difficulty = 0, int32_t kind = 0) {
    MQuestion* question = NewQuestion(kind);
    question->SetDifficulty(difficulty);
    return QuestionNode(name, question);
  }
  // Makes a "Topic" string resource whose name a question's topic can point at, so comparisons see
  // its text.
  CArxCountedRef<MStringResource> Descriptor(const char* name, const char* text) {
    CArxCountedRef<MStringResource> made =
        Root()->GetResourceManager()->NewStringResource(UnicodeString("Topic"));
    made->SetName(MResourceName(name));
    made->SetText(UnicodeString(text));
    return made;
  }
};

// The letters are tried left to right and the first one that decides wins: "DL" falls past the
// equal difficulties 3 and 3 to the pages 12-3 and 12-10, and "WP" is settled by sheet values 7
// and 2 before P is reached.
TEST_F(CompareByCodesTest, CodesAreTakenInTurnUntilOneDecides) {
  MNode* a = Node("A", 3, 0);
  MNode* b = Node("B", 3, 4);
  MNode* c = Node("C", 1, 0);
  a->GetQuestion()->SetPageText(UnicodeString("12-3"));
  b->GetQuestion()->SetPageText(UnicodeString("12-10"));
  a->GetQuestion()->SetSheetValue(7);
  b->GetQuestion()->SetSheetValue(2);
  struct Row {
    MNode* own;
    MNode* other;
    const char* codes;
    int result;
  } rows[] = {
      {a, b, "L", kOwnFirst},
      {b, a, "L", kOtherFirst},
      {a, a, "L", kUndetermined},
      {a, b, "DL", kOwnFirst},
      {a, c, "DL", kOtherFirst},
      // Only equal difficulties: the appended blank compares instructions,
      // and anything but equal becomes undetermined.
      {a, b, "D", kUndetermined},
      {a, b, "P", kOwnFirst},
      {a, b, "W", kOtherFirst},
      {a, b, "WP", kOtherFirst},
      {a, b, "Q", kOwnFirst},
      {b, a, "Q", kOtherFirst},
      {a, c, "Q", kUndetermined},
      {a, b, "V", kUndetermined},
      {a, b, "C", kUndetermined},
      {a, b, "", kUndetermined},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << Text(row.own->GetName()) << " vs " << Text(row.other->GetName())
                                      << " by \"" << row.codes << '"');
    EXPECT_EQ(row.own->CompareByCodes(row.other, UnicodeString(row.codes)), row.result);
  }
  // A node without a question, or a null other node, gives undetermined in either direction.
  MNode* empty = QuestionNode("E", nullptr);
  EXPECT_EQ(a->CompareByCodes(empty, UnicodeString("L")), kUndetermined);
  EXPECT_EQ(empty->CompareByCodes(a, UnicodeString("L")), kUndetermined);
  EXPECT_EQ(a->CompareByCodes(nullptr, UnicodeString("L")), kUndetermined);
}

// The resolved texts decide and not the resource names: SR:1 sorts before SR:2 by name, but its
// "beta" goes after "alpha".
TEST_F(CompareByCodesTest, DescriptorValuesCompareByTheirStringsTexts) {
  Descriptor("SR:1", "beta");
  Descriptor("SR:2", "alpha");
  Descriptor("SR:3", "alpha");
  MNode* one = Node("1");
  MNode* two = Node("2");
  MNode* three = Node("3");
  MNode* none = Node("4");
  one->GetQuestion()->SetTopic(MResourceName("SR:1"));
  two->GetQuestion()->SetTopic(MResourceName("SR:2"));
  three->GetQuestion()->SetTopic(MResourceName("SR:3"));
  struct Row {
    MNode* own;
    MNode* other;
    int result;
  } rows[] = {
      {one, two, kOtherFirst},
      {two, one, kOwnFirst},
      // Equal texts leave it to the appended blank, which undoes anything
      // but equal instructions.
      {two, three, kUndetermined},
      {one, one, kUndetermined},
      // No value comes before a value.
      {one, none, kOtherFirst},
      {none, one, kOwnFirst},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << Text(row.own->GetName()) << " vs " << Text(row.other->GetName()));
    EXPECT_EQ(row.own->CompareByCodes(row.other, UnicodeString("T")), row.result);
  }
}

// ---- The exam's orderings.

class OrderingTest : public ExamDocumentTest {
 protected:
  // Records each progress call so tests can check the step count set, whether progress was shown,
  // and how many steps were taken; -1 means the count was never set.
  struct Steps : ProgressSteps {
    void SetStepCount(int32_t count) override { steps = count; }
    void Show() override { shown = true; }
    void Step() override { ++taken; }
    int32_t steps = -1;
    bool shown = false;
    int taken = 0;
  };
  MNode* Node(const char* name) { return QuestionNode(name, NewQuestion()); }
  // Children are indexed from 1 through CountChildren inclusive.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    MNode* root = Root();
    for (int i = 1; i <= root->CountChildren(); ++i) names.push_back(Text(root->GetChild(i)->GetName()));
    return names;
  }
};

// The two "Item 2" nodes are kept in their insertion order, which the pointer checks below
// confirm: a stable ordering.
TEST_F(OrderingTest, ByTextNumbersCompareByValueAndEqualNamesKeepTheirOrder) {
  MNode* first = Node("Item 2");
  Node("Item 10");
  Node("item 2");
  MNode* second = Node("Item 2");
  Node("Item");
  Exam().SetOrderMode(MExam::kOrderByName);
  Steps steps;
  EXPECT_TRUE(Exam().OrderQuestions(&steps));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Item", "Item 2", "Item 2", "item 2", "Item 10"}));
  EXPECT_EQ(Root()->GetChild(2).Get(), first);
  EXPECT_EQ(Root()->GetChild(3).Get(), second);
  // With five children the count set is 4 and four steps are taken.
  EXPECT_EQ(steps.steps, 4);
  EXPECT_TRUE(steps.shown);
  EXPECT_EQ(steps.taken, 4);
  // Ordered already: nothing moves.
  EXPECT_FALSE(Exam().OrderQuestions(nullptr));
  // The order is the outline's own and comes back from the file.
  Reopen();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Item", "Item 2", "Item 2", "item 2", "Item 10"}));
}

// None of these modes reorders; mode 3 still shows progress and steps twice over two children,
// while the others touch no progress at all.
TEST_F(OrderingTest, ModesWithoutOrderingChangeNothing) {
  Node("B");
  Node("A");
  for (int32_t mode : {3, 4, -1}) {
    SCOPED_TRACE(mode);
    Exam().SetOrderMode(mode);
    Steps steps;
    EXPECT_FALSE(Exam().OrderQuestions(&steps));
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(steps.taken, mode == 3 ? 2 : 0);
    EXPECT_EQ(steps.shown, mode == 3);
  }
}

// Whether an anchored node can stay out of sorted order depends on whether the codes decide.
TEST_F(OrderingTest, ByCodesAnchoredQuestionsAreSeatedFirst) {
  struct Row {
    const char* codes;
    const char* anchored;
    bool changed;
    std::vector<std::string> order;
  } rows[] = {
      // Codes that decide put everything in place whatever is anchored.
      {"L", "", true, {"A", "B", "C"}},
      {"L", "C", true, {"A", "B", "C"}},
      // Undetermined children go after every entry: anchored ones first.
      {"D", "", false, {"C", "A", "B"}},
      {"D", "B", true, {"B", "C", "A"}},
      {"D", "A", true, {"A", "C", "B"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.codes << " anchored " << row.anchored);
    // Each row starts a fresh in-memory document, so nodes from earlier rows do not linger.
    CloseDocument();
    file = store::testing::MemoryFile();
    OpenDocument(/*writable=*/true);
    for (const char* name : {"C", "A", "B"}) {
      MNode* node = Node(name);
      // Only the node named by the row is pinned; an empty name pins none.
      if (std::string(name) == row.anchored) node->SetMovable(false);
    }
    Exam().SetOrderMode(MExam::kOrderByCodes);
    Exam().SetOrderCodes(UnicodeString(row.codes));
    Steps steps;
    // Changed is true only when the final order differs from "C", "A", "B" as inserted.
    EXPECT_EQ(Exam().OrderQuestions(&steps), row.changed);
    EXPECT_EQ(Names(), row.order);
    EXPECT_TRUE(steps.shown);
    EXPECT_EQ(steps.steps, 2);
  }
}

// Kind 4 is placed before kind 1, so the order follows a type ranking and not the kind numbers.
TEST_F(OrderingTest, ByQIDTheTypeOrderDecides) {
  QuestionNode("essay", NewQuestion(1));
  QuestionNode("true-false", NewQuestion(4));
  QuestionNode("choice", NewQuestion(0));
  Exam().SetOrderMode(MExam::kOrderByQID);
  EXPECT_TRUE(Exam().OrderQuestions(nullptr));
  EXPECT_EQ(Names(), (std::vector<std::string>{"choice", "true-false", "essay"}));
}

// With no questions, no mode 0 to 3 reports a change.
TEST_F(OrderingTest, AnEmptyOutlineOrdersToNothing) {
  Root();
  for (int32_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    Exam().SetOrderMode(mode);
    EXPECT_FALSE(Exam().OrderQuestions(nullptr));
  }
}

// ---- The node array.

using NodeArrayTest = ExamDocumentTest;

// Each entry holds one reference, so a node held twice adds two: copying adds two more, and
// removing, destroying and clearing give them back.
TEST_F(NodeArrayTest, CopiesHoldTheirOwnReferencesAndRemoveAtReleasesOne) {
  MNode* a = QuestionNode("a", nullptr);
  MNode* b = QuestionNode("b", nullptr);
  uint16_t before = a->GetRefCount();
  MNodeArray array;
  array.Append(a);
  array.Append(b);
  // Index 2 equals the count, so this appends.
  array.InsertAt(a, 2);
  EXPECT_EQ(array.Count(), 3);
  EXPECT_EQ(array.At(2).Get(), a) << "an index equal to the count appends";
  EXPECT_EQ(a->GetRefCount(), before + 2);
  {
    MNodeArray copy(array);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(a->GetRefCount(), before + 4);
    copy.RemoveAt(0);
    EXPECT_EQ(copy.At(0).Get(), b);
    EXPECT_EQ(a->GetRefCount(), before + 3);
    // Indexes outside the array are ignored and leave the count as it was.
    copy.RemoveAt(5);
    copy.RemoveAt(-1);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_TRUE(array.Contains(a));
  }
  EXPECT_EQ(a->GetRefCount(), before + 2);
  array.Clear();
  EXPECT_EQ(a->GetRefCount(), before);
}

// Only other nodes with an equal name are gathered; the node asked about is not among them.
TEST_F(NodeArrayTest, SameNamedNodesAreGatheredOnce) {
  MNode* first = QuestionNode("Q 1", NewQuestion());
  QuestionNode("Q 2", NewQuestion());
  MNode* same = QuestionNode("Q 1", NewQuestion());
  MNodeArray nodes;
  exam->FindSameNamedNodes(first, nodes);
  ASSERT_EQ(nodes.Count(), 1);
  EXPECT_EQ(nodes.At(0).Get(), same);
  // Gathering again into the same array does not add an entry already there.
  exam->FindSameNamedNodes(first, nodes);
  EXPECT_EQ(nodes.Count(), 1) << "a node already there is not added again";
}

}  // namespace
}  // namespace npoveq::model
