// Fuzz target: outside page-parameter texts into a running exam. The input
// is system-code-page text, one parameter per line in the order
// "starttime", "testtime", "warntime", "questionpool", "scramblequestions";
// the exam is a fresh test of five questions (the second and third fixed)
// that then begins, counts a few seconds and answers its time left. Any
// input must end in a test, never a crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "delivery/ExamSession.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "store/testing/MemoryStore.h"

using namespace npoveq;

namespace {

class FuzzEnvironment : public model::MEnvironment {
 public:
  int32_t GetFileType(store::ArxStoreSpace*) override { return model::kCurrentFormatID; }
};

constexpr const char* kNames[] = {"starttime", "testtime", "warntime", "questionpool", "scramblequestions"};
constexpr int kQuestions = 5;
constexpr int kTicks = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzEnvironment* environment = new FuzzEnvironment();
  (void)environment;
  if (size > 4096) return 0;
  std::vector<std::string> values(std::size(kNames));
  size_t field = 0;
  for (size_t i = 0; i < size && field < values.size(); ++i) {
    if (data[i] == '\n') {
      ++field;
    } else if (data[i] != 0) {
      values[field].push_back(static_cast<char>(data[i]));
    }
  }

  store::testing::MemoryFile file;
  model::CArxCountedRef<model::MDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  if (!document->GetDatabase()->SetStreamParameter(&file) || !document->Open(/*writable=*/true)) return 0;
  {
    auto* exam = new model::MExam();
    model::CArxCountedRef<model::MProblemSet> held(exam);
    exam->RemoveReference();
    document->AddObject(exam);
    model::CArxCountedRef<model::MNode> root = exam->NewSectionNode();
    exam->SetRootNode(root.Get());
    std::vector<model::CArxCountedRef<model::MQuestion>> questions;
    for (int i = 1; i <= kQuestions; ++i) {
      auto* question = new model::MQuestion();
      questions.emplace_back(question);
      question->RemoveReference();
      document->AddObject(question);
      model::CArxCountedRef<model::MNode> node = exam->NewQuestionNode(nullptr);
      node->SetQuestion(question);
      node->SetMovable(i != 2 && i != 3);
      root->AddChild(node.Get());
    }
    delivery::ExamSession session(nullptr, document);
    delivery::ApplyPageParameters(session, [&](const char* name) {
      for (size_t i = 0; i < std::size(kNames); ++i) {
        if (std::string(name) == kNames[i]) return shell::UnicodeString(values[i].c_str());
      }
      return shell::UnicodeString();
    });
    session.Begin();
    for (int tick = 0; tick < kTicks; ++tick) (void)session.CheckTimeWarning();
    (void)session.GetTimeLeftText();
    for (int n = 1; n <= session.GetQuestionCount(); ++n) (void)session.GetQuestion(n);
  }
  document->Close();
  return 0;
}
