// A test document over a memory file, opened for reading or writing, with
// its exam and its quiz options at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MQuizOptions.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::model::testing {

/// What a search of the database found, as T when `from` takes it for one:
/// the first object of the class, or the one with the id. The answer holds
/// it alone (the search's reference is handed over).
template <class T>
CArxCountedRef<T> FindFirst(store::CArxDatabase& database, int32_t classID, T* (*from)(store::CArxPersist*)) {
  store::CArxPersist* found = database.FindObject(classID, nullptr, /*subclasses=*/false);
  CArxCountedRef<T> held(from(found));
  if (found) found->RemoveReference();
  return held;
}
template <class T>
CArxCountedRef<T> FindByID(store::CArxDatabase& database, int32_t id, int32_t classID,
                           T* (*from)(store::CArxPersist*)) {
  store::CArxPersist* found = database.FindObjectByID(id, classID);
  CArxCountedRef<T> held(from(found));
  if (found) found->RemoveReference();
  return held;
}

struct TestDocument {
  explicit TestDocument(store::testing::MemoryFile& file, bool writable = false)
      : document(new MTestDocumentFile(shell::PathString())) {
    EXPECT_TRUE(document->GetDatabase()->SetStreamParameter(&file));
    opened = document->Open(writable);
  }
  // What the test holds goes before the database.
  ~TestDocument() {
    exam.Release();
    options.Release();
    document->Close();
  }
  /// The document's exam, or null.
  MExam* Exam() {
    exam = document->GetExam();
    return static_cast<MExam*>(exam.Get());
  }
  /// The document's first quiz options record, or null.
  MQuizOptions* Options() {
    options.Release();
    store::CArxPersist* found = document->GetDatabase()->FindObject(kQuizOptionsClass, nullptr, false);
    if (!found) return nullptr;
    options = CArxCountedRef<MQuizOptions>(static_cast<MQuizOptions*>(found));
    found->RemoveReference();
    return options.Get();
  }
  store::CArxDatabase* Database() { return document->GetDatabase(); }

  CArxCountedRef<MTestDocumentFile> document;
  CArxCountedRef<MProblemSet> exam;
  CArxCountedRef<MQuizOptions> options;
  bool opened = false;
};

/// The bytes of a test document the model saved with an exam alone.
inline std::vector<uint8_t> SavedExamDocument() {
  store::testing::MemoryFile file;
  TestDocument open(file, /*writable=*/true);
  auto* exam = new MExam();
  CArxCountedRef<MProblemSet> held(exam);
  open.document->AddObject(exam);
  EXPECT_TRUE(open.document->SaveDocument());
  held.Release();
  open.document->Close();
  return file.bytes;
}

}  // namespace npoveq::model::testing
