// Opening the received test over the instance's data buffer.
#include "support/ReceivedTest.h"

#include "base/PathString.h"
#include "model/MAnswer.h"
#include "model/MDocumentDatabase.h"
#include "model/MNodeArray.h"
#include "shell/DataBuffer.h"
#include "store/ArxFailure.h"

namespace npoveq::shell {

namespace {

// Version statuses that Open refuses; any other status goes on to opening the store.
constexpr int kNotCompatible = 2;
constexpr int kNewerVersion = 4;

}  // namespace

// The document is made with an empty path. Its bytes come from file_ over the buffer once Open
// sets file_ as the database's stream parameter.
ReceivedTest::ReceivedTest(DataBuffer& data)
    : file_(data), document_(new model::MTestDocumentFile(PathString())) {}

// The body runs before any member is destroyed. The document is therefore closed while file_,
// declared first and destroyed last, still wraps the buffer.
ReceivedTest::~ReceivedTest() {
  questions_.clear();
  root_.Release();
  exam_.Release();
  document_->Close();
}

// Zeroing first means a failure to unpack or to attach the stream leaves *status at 0, since the
// version status is never read.
std::unique_ptr<ReceivedTest> ReceivedTest::Open(DataBuffer& data, std::string* message, int* status) {
  if (status) *status = 0;
  if (data.IsCompressed() && !data.Decompress()) {
    *message = kDamagedTestText;
    return nullptr;
  }
  std::unique_ptr<ReceivedTest> test(new ReceivedTest(data));
  // The stream must be attached before GetVersionStatus and Open, because both read through file_.
  if (!test->document_->GetDatabase()->SetStreamParameter(&test->file_)) {
    *message = kDamagedTestText;
    return nullptr;
  }
  const int version = test->document_->GetVersionStatus();
  // The status is passed out even when it is one that gets refused, so callers can tell status 2
  // from status 4.
  if (status) *status = version;
  if (version == kNotCompatible || version == kNewerVersion) {
    *message = version == kNotCompatible ? kNotCompatibleText : kNewerVersionText;
    return nullptr;
  }
  if (!test->document_->Open(/*writable=*/true)) {
    *message = kDamagedTestText;
    return nullptr;
  }
  // A store damaged past its header fails while its objects load: every
  // object the view needs is reached here, inside one failure frame.
  const int16_t failure = store::ArxCatch([&] {
    test->exam_ = test->document_->GetExam();
    if (test->exam_.IsSet()) test->root_ = test->exam_->GetRootNode();
    // With no exam or no root, the lambda returns early and the null-root check after the frame
    // reports the test as damaged.
    if (test->root_.IsNull()) return;
    model::MNodeArray nodes;
    test->root_->CollectQuestionNodes(nodes);
    for (int32_t i = 0; i < nodes.Count(); ++i) {
      model::CArxCountedRef<model::MNode> node = nodes.At(i);
      model::CArxCountedRef<model::MQuestion> question;
      if (node.IsSet()) question = node->GetQuestion();
      if (question.IsNull()) continue;
      // The result is discarded. The call only makes the text load inside the frame.
      question->GetQuestionText();
      // Answers are numbered from 1 through GetAnswerCount inclusive.
      for (int32_t n = 1; n <= question->GetAnswerCount(); ++n) {
        model::CArxCountedRef<model::MAnswer> answer = question->GetAnswer(n);
        if (answer.IsSet()) answer->GetText();
      }
      test->questions_.push_back(question);
    }
  });
  // A nonzero code from ArxCatch and a missing root are treated the same. The half-built test is
  // destroyed by its unique_ptr on return.
  if (failure != 0 || test->root_.IsNull()) {
    *message = kDamagedTestText;
    return nullptr;
  }
  return test;
}

// Dereferences root_, which is non-null for any object Open returned.
UnicodeString ReceivedTest::Title() { return root_->GetTitle(); }

}  // namespace npoveq::shell
