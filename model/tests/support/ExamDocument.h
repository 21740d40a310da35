// A writable test document in memory with an exam, and helpers that make
// questions, answers and question nodes in it; the fixture holds what it
// makes until the document closes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/MAnswer.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "store/testing/MemoryStore.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"

namespace npoveq::model::testing {

class ExamDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenDocument(/*writable=*/true); }
  void TearDown() override { CloseDocument(); }

  void OpenDocument(bool writable) {
    open = std::make_unique<TestDocument>(file, writable);
    ASSERT_TRUE(open->opened);
    exam = open->document->GetExam();
    if (exam.IsNull() && writable) {
      auto* made = new MExam();
      exam = CArxCountedRef<MProblemSet>(made);
      open->document->AddObject(made);
    }
  }
  void CloseDocument() {
    nodes.clear();
    questions.clear();
    exam.Release();
    open.reset();
  }
  // Saves, closes and opens the document again.
  void Reopen(bool writable = true) {
    if (open->Database()->IsOpen() && !open->Database()->IsReadOnly()) {
      ASSERT_TRUE(open->document->SaveDocument());
    }
    CloseDocument();
    OpenDocument(writable);
  }
  MExam& Exam() { return *static_cast<MExam*>(exam.Get()); }
  MDocumentFile& Document() { return *open->document; }
  store::CArxDatabase& Database() { return *open->Database(); }

  // A question of the kind in the document.
  MQuestion* NewQuestion(int32_t kind = 0) {
    auto* question = new MQuestion();
    questions.emplace_back(question);
    open->document->AddObject(question);
    question->SetKind(kind);
    return question;
  }
  // A new answer appended to the question.
  CArxCountedRef<MAnswer> AddAnswer(MQuestion* question, bool correct = false, bool locked = false) {
    CArxCountedRef<MAnswer> answer = open->document->NewAnswer(question);
    answer->SetFlag2(correct);
    answer->SetFlag1(locked);
    return answer;
  }
  // A question node named so under the node (the root when null), holding
  // the question (none when null).
  MNode* QuestionNode(const char* name, MQuestion* question, MNode* parent = nullptr) {
    CArxCountedRef<MNode> node = exam->NewQuestionNode(nullptr);
    node->SetName(shell::UnicodeString(name));
    if (question) node->SetQuestion(question);
    nodes.push_back(node);
    (parent ? parent : Root())->AddChild(node.Get());
    return node.Get();
  }
  // The exam's root section, made when it has none.
  MNode* Root() {
    CArxCountedRef<MNode> root = exam->GetRootNode();
    if (root.IsNull()) {
      root = exam->NewSectionNode();
      exam->SetRootNode(root.Get());
    }
    nodes.push_back(root);
    return root.Get();
  }
  // The answers' ids in order.
  static std::vector<int32_t> AnswerIDs(MQuestion& question) {
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= question.GetAnswerCount(); ++i) {
      CArxCountedRef<MAnswer> answer = question.GetAnswer(i);
      ids.push_back(answer.IsSet() ? answer->GetID() : 0);
    }
    return ids;
  }

  TypedEnvironment environment;
  store::testing::MemoryFile file;
  std::unique_ptr<TestDocument> open;
  CArxCountedRef<MProblemSet> exam;
  std::vector<CArxCountedRef<MQuestion>> questions;
  std::vector<CArxCountedRef<MNode>> nodes;
};

}  // namespace npoveq::model::testing
