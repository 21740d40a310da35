// Tests of the answer and resource nodes below a question node: one node
// per answer, what they answer as nodes, their own lock, the question
// operations they map to (insert, remove, neighbours, note), copying, and
// that they never enter the store.
#include <gtest/gtest.h>

#include <vector>

#include "model/MAnswer.h"
#include "model/MExamNode.h"
#include "model/MNodeArray.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MRunTimeNodes.h"
#include "model/MStringResource.h"
#include "store/CArxDatabase.h"
#include "support/ExamDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::ExamDocumentTest;
using NodeRef = CArxCountedRef<MNode>;

// Converts to std::string so that EXPECT_EQ compares plain strings and shows both sides when they
// differ.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// The fixture keeps counted references to the answers and to every node it hands out, because the
// accessors below return raw pointers that are only valid while these references live.
class RunTimeNodeTest : public ExamDocumentTest {
 protected:
  // A question node holding a multiple-choice question with n answers.
  MExamNode* QuestionWith(int n) {
    // Answer positions are 1-based: GetAnswer(1) is answers[0], as the first test checks.
    question = NewQuestion(0);
    for (int i = 0; i < n; ++i) answers.push_back(AddAnswer(question));
    return static_cast<MExamNode*>(QuestionNode("Q 1", question));
  }
  // The fixture's references are dropped before the base teardown runs, so none outlives the
  // document the base fixture manages.
  void TearDown() override {
    held.clear();
    answers.clear();
    ExamDocumentTest::TearDown();
  }
  MAnswerNode* NodeOf(int n) {
    // Appending to `held` keeps the node alive; From returns only a raw pointer into it, so a
    // second call for the same answer must give the same node.
    NodeRef node = MAnswerNode::ForAnswer(question->GetAnswer(n).Get());
    held.push_back(node);
    return MAnswerNode::From(node.Get());
  }

  MQuestion* question = nullptr;
  std::vector<CArxCountedRef<MAnswer>> answers;
  std::vector<NodeRef> held;
};

// The field value 35 is pinned as read; its meaning is not decoded here.
TEST_F(RunTimeNodeTest, AnAnswerHasOneNodeThatAnswersAsALeaf) {
  QuestionWith(2);
  MAnswerNode* node = NodeOf(1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(NodeOf(1), node) << "a second cell reuses the answer's node";
  EXPECT_EQ(node->GetAnswer().Get(), answers[0].Get());
  EXPECT_EQ(answers[0]->GetNode().Get(), node);
  EXPECT_EQ(node->GetClassID(), kAnswerNodeClass);
  EXPECT_TRUE(node->GetName().IsEmpty());
  EXPECT_TRUE(node->GetTitle().IsEmpty());
  EXPECT_TRUE(node->IsLeaf());
  // The leaf still counts one question, and collecting question nodes adds the node itself.
  EXPECT_EQ(node->CountQuestions(), 1);
  EXPECT_EQ(node->GetDepth(), 0);
  EXPECT_EQ(node->GetLevel(), 1);
  EXPECT_TRUE(node->GetQuestion().IsNull());
  EXPECT_EQ(node->GetContentClassID(), kAnswerClass);
  EXPECT_EQ(node->GetContentID(), answers[0]->GetID());
  EXPECT_EQ(node->GetContent().Get(), static_cast<MObject*>(answers[0].Get()));
  EXPECT_FALSE(node->CanAddChild(node));
  MNodeArray collected;
  node->CollectQuestionNodes(collected);
  EXPECT_EQ(collected.Count(), 1);
  EXPECT_TRUE(node->NewLikeNode()->GetClassID() == kAnswerNodeClass);
  int16_t kind = 0;
  EXPECT_TRUE(node->GetField(kNodeKindField, store::kArxTypeShort, &kind));
  EXPECT_EQ(kind, 35);
}

TEST_F(RunTimeNodeTest, SettingNoAnswerClearsTheLinkAndGivesThePrevious) {
  QuestionWith(1);
  MAnswerNode* node = NodeOf(1);
  // SetAnswer returns the answer it replaces, so clearing twice gives a null reference the second
  // time.
  CArxCountedRef<MAnswer> previous = node->SetAnswer(nullptr);
  EXPECT_EQ(previous.Get(), answers[0].Get());
  EXPECT_EQ(node->GetContentID(), 0);
  EXPECT_TRUE(node->GetAnswer().IsNull());
  EXPECT_TRUE(node->SetAnswer(nullptr).IsNull());
}

TEST_F(RunTimeNodeTest, TheLockIsTheNodesOwnWhateverTheDocument) {
  QuestionWith(1);
  // These references belong to the document that Reopen closes, so they are released first.
  answers.clear();
  question = nullptr;
  Reopen(/*writable=*/false);
  CArxCountedRef<MQuestion> read = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(read.IsSet());
  // The node is made from the question read back in, so its lock state cannot come from the
  // fixture's earlier writable document.
  NodeRef node = MAnswerNode::ForAnswer(read->GetAnswer(1).Get());
  held.push_back(node);
  EXPECT_FALSE(node->IsLocked()) << "a document that cannot be written does not lock it";
  node->Lock();
  EXPECT_TRUE(node->IsLocked());
  node->Unlock();
  EXPECT_FALSE(node->IsLocked());
}

// Each row starts from three answers. With reference 2, kBeforeReference puts the new answer at
// position 2 and kAfterReference at 3. With no reference, before acts as first (1) and after as
// last (4).
TEST_F(RunTimeNodeTest, AnswerNodesGoWhereTheModeSays) {
  struct Row {
    int mode;
    int reference;  // answer position of the reference node; 0 none
    int position;   // where the new answer lands
  } rows[] = {
      {kBeforeReference, 2, 2}, {kBeforeReference, 0, 1}, {kAfterReference, 2, 3},
      {kAfterReference, 0, 4},  {kFirst, 0, 1},           {kLast, 0, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " reference " << row.reference);
    // Each row opens a fresh memory file, so the rows do not see one another's answers and the
    // count is always 3 before the insert.
    held.clear();
    answers.clear();
    CloseDocument();
    file = store::testing::MemoryFile();
    OpenDocument(/*writable=*/true);
    MExamNode* owner = QuestionWith(3);
    // A row with reference 0 passes nullptr instead of a node.
    MNode* reference = row.reference ? NodeOf(row.reference) : nullptr;
    CArxCountedRef<MAnswerNode> fresh = MAnswerNode::New();
    // The fresh node has no answer, so adding it makes one in the question at the position the
    // mode picks.
    owner->AddChildContent(fresh.Get(), row.mode, reference);
    ASSERT_EQ(question->GetAnswerCount(), 4);
    CArxCountedRef<MAnswer> made = fresh->GetAnswer();
    ASSERT_TRUE(made.IsSet()) << "a node without answer gets a new one";
    EXPECT_EQ(question->IndexOfAnswer(made.Get()), row.position);
    EXPECT_EQ(fresh->GetParent().Get(), owner);
    EXPECT_EQ(fresh->GetLevel(), 2);
    // The node stays in memory only.
    EXPECT_EQ(fresh->GetMark(), 0);
    EXPECT_EQ(fresh->GetID(), 0);
    EXPECT_EQ(Database().GetObjectCount(kAnswerNodeClass, false), 0);
    // Removing the node also removes its answer from the question, and IndexOfAnswer then gives
    // -1.
    owner->RemoveChildContent(fresh.Get());
    EXPECT_EQ(question->GetAnswerCount(), 3);
    EXPECT_EQ(question->IndexOfAnswer(made.Get()), -1);
    EXPECT_TRUE(fresh->GetParent().IsNull());
  }
  // A document with run-time nodes saves and opens as before.
  Reopen();
  CArxCountedRef<MQuestion> read = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(read.IsSet());
  EXPECT_EQ(read->GetAnswerCount(), 3);
}

TEST_F(RunTimeNodeTest, NeighboursAreTheNodesOfTheNeighbouringAnswers) {
  MExamNode* owner = QuestionWith(3);
  MNode* first = NodeOf(1);
  MNode* second = NodeOf(2);
  MNode* third = NodeOf(3);
  // Neighbours follow answer order: the first answer has no previous node and the last has no
  // next, and a null child gives null.
  EXPECT_TRUE(owner->PreviousChild(first).IsNull());
  EXPECT_EQ(owner->NextChild(first).Get(), second);
  EXPECT_EQ(owner->PreviousChild(third).Get(), second);
  EXPECT_TRUE(owner->NextChild(third).IsNull());
  EXPECT_TRUE(owner->NextChild(nullptr).IsNull());
}

TEST_F(RunTimeNodeTest, AResourceNodeBecomesTheQuestionsNote) {
  MExamNode* owner = QuestionWith(0);
  CArxCountedRef<MStringResource> resource =
      owner->GetResourceManager()->NewStringResource(UnicodeString("Topic"));
  ASSERT_TRUE(resource.IsSet());
  NodeRef node = MResourceNode::ForResource(resource.Get());
  held.push_back(node);
  MResourceNode* resourceNode = MResourceNode::From(node.Get());
  ASSERT_NE(resourceNode, nullptr);
  EXPECT_EQ(resourceNode->GetResource().Get(), static_cast<MResource*>(resource.Get()));
  EXPECT_EQ(node->GetContentClassID(), resource->GetClassID());
  EXPECT_EQ(node->GetContentID(), resource->GetID());
  EXPECT_TRUE(node->GetName().IsEmpty());
  // Adding the resource node under the question sets the question's note name to the resource's
  // name; removing it clears the note name again.
  owner->AddChildContent(node.Get(), kLast, nullptr);
  EXPECT_EQ(Text(question->GetNoteName()), Text(resource->Name()));
  EXPECT_EQ(node->GetMark(), 0);
  owner->RemoveChildContent(node.Get());
  EXPECT_TRUE(question->GetNoteName().IsEmpty());
  // Clearing the resource returns the previous one, and the content class then falls back to the
  // node's own class.
  CArxCountedRef<MResource> previous = resourceNode->SetResource(nullptr);
  EXPECT_EQ(previous.Get(), static_cast<MResource*>(resource.Get()));
  EXPECT_EQ(node->GetContentClassID(), kResourceNodeClass);
}

TEST_F(RunTimeNodeTest, CopyingAnAnswerNodeCopiesItsAnswer) {
  QuestionWith(1);
  // Both flags are set so that the copy can be checked to carry them over.
  answers[0]->SetFlag2(true);
  answers[0]->SetFlag1(true);
  MAnswerNode* source = NodeOf(1);
  CArxCountedRef<MAnswerNode> target = MAnswerNode::New();
  // Gives the target a parent in the open document before the copy is made.
  target->SetParent(Root());
  // CopyContentFrom returns the target's content after the copy, which is a new answer distinct
  // from the source's.
  CArxCountedRef<MObject> content = target->CopyContentFrom(source);
  CArxCountedRef<MAnswer> copy = target->GetAnswer();
  ASSERT_TRUE(copy.IsSet());
  EXPECT_NE(copy.Get(), answers[0].Get());
  EXPECT_EQ(content.Get(), static_cast<MObject*>(copy.Get()));
  EXPECT_TRUE(copy->GetFlag1());
  EXPECT_TRUE(copy->GetFlag2());
  // A node of another content kind changes nothing.
  CArxCountedRef<MResourceNode> other = MResourceNode::New();
  EXPECT_EQ(target->CopyContentFrom(other.Get()).Get(), static_cast<MObject*>(copy.Get()));
}

TEST_F(RunTimeNodeTest, AnAnswerNodeAnswersItsAnswersFeedback) {
  QuestionWith(1);
  MAnswerNode* node = NodeOf(1);
  MFormattedText* feedback = nullptr;
  ASSERT_TRUE(node->GetField(kAnswerFeedbackField, store::kArxTypePointer, &feedback));
  ASSERT_NE(feedback, nullptr);
  EXPECT_EQ(feedback, answers[0]->GetSecondText().Get()) << "the answer's own feedback text";
  feedback->RemoveReference();
  // Without an answer the field is no node field.
  CArxCountedRef<MAnswerNode> empty = MAnswerNode::New();
  MFormattedText* none = nullptr;
  EXPECT_FALSE(empty->GetField(kAnswerFeedbackField, store::kArxTypePointer, &none));
  EXPECT_EQ(none, nullptr);
}

TEST_F(RunTimeNodeTest, CopyingAResourceNodeCopiesItsResource) {
  MExamNode* owner = QuestionWith(0);
  CArxCountedRef<MStringResource> resource =
      owner->GetResourceManager()->NewStringResource(UnicodeString("Topic"));
  ASSERT_TRUE(resource.IsSet());
  // The display text set here is compared on the copy, so the copy carries over the resource's
  // text and not only its class.
  resource->SetText(UnicodeString("Read the whole question first."));
  NodeRef source = MResourceNode::ForResource(resource.Get());
  held.push_back(source);
  CArxCountedRef<MResourceNode> target = MResourceNode::New();
  target->SetParent(Root());
  CArxCountedRef<MObject> content = target->CopyContentFrom(source.Get());
  CArxCountedRef<MResource> copy = target->GetResource();
  ASSERT_TRUE(copy.IsSet());
  EXPECT_NE(copy.Get(), static_cast<MResource*>(resource.Get()));
  EXPECT_EQ(content.Get(), static_cast<MObject*>(copy.Get()));
  EXPECT_EQ(copy->GetClassID(), resource->GetClassID());
  EXPECT_EQ(Text(copy->GetDisplayText()), "Read the whole question first.");
  // The copy is stored in the document: it has a nonzero ID different from the source's, and a
  // name of its own, and the target's content ID follows it.
  EXPECT_NE(copy->GetID(), 0) << "the copy is in the document";
  EXPECT_NE(copy->GetID(), resource->GetID());
  EXPECT_FALSE(copy->Name().Equals(resource->Name())) << "the copy takes a name of its own";
  EXPECT_EQ(target->GetContentID(), copy->GetID());
  // A node of another content kind changes nothing.
  CArxCountedRef<MAnswerNode> other = MAnswerNode::New();
  EXPECT_EQ(target->CopyContentFrom(other.Get()).Get(), static_cast<MObject*>(copy.Get()));
}

}  // namespace
}  // namespace npoveq::model
