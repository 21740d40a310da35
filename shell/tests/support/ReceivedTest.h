// The test the instance received, opened from its "test_data" buffer for
// the stream tests: unpacked in place, classified by its version status,
// opened as a store over the buffer, with its exam, root section and
// questions in outline order, every object loaded inside one failure frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MDocumentFile.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "shell/DataBufferFileObject.h"
#include "shell/ReceivedTestTexts.h"

namespace npoveq::shell {

class DataBuffer;

/// A file that passed the version check but cannot be opened or holds no
/// exam.
inline constexpr const char* kDamagedTestText = "The test file is damaged and cannot be opened.";

class ReceivedTest {
 public:
  /// Opens the buffer's test. Null, with *message set to the text to show,
  /// when it cannot be unpacked, is refused by its version status (2 not
  /// compatible, 4 newer) or cannot be opened; *status gets the version
  /// status when it was read (else 0).
  static std::unique_ptr<ReceivedTest> Open(DataBuffer& data, std::string* message, int* status = nullptr);
  /// Lets go of every object, then closes the store.
  ~ReceivedTest();
  ReceivedTest(const ReceivedTest&) = delete;
  ReceivedTest& operator=(const ReceivedTest&) = delete;

  model::MTestDocumentFile& Document() { return *document_; }
  model::MProblemSet& Exam() { return *exam_; }
  model::MNode& Root() { return *root_; }
  /// The root section's title.
  UnicodeString Title();
  /// The questions in outline order.
  const std::vector<model::CArxCountedRef<model::MQuestion>>& Questions() const { return questions_; }

 private:
  explicit ReceivedTest(DataBuffer& data);

  DataBufferFileObject file_;
  model::CArxCountedRef<model::MTestDocumentFile> document_;
  model::CArxCountedRef<model::MProblemSet> exam_;
  model::CArxCountedRef<model::MNode> root_;
  std::vector<model::CArxCountedRef<model::MQuestion>> questions_;
};

}  // namespace npoveq::shell
