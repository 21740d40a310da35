// A test document over a memory file, opened for reading or writing, with
// its exam and its quiz options at hand.
#pragma once

#include <gtest/gtest.h>

#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MQuizOptions.h"
#include "store/testing/MemoryStore.h"

namespace npoveq::model::testing {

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

}  // namespace npoveq::model::testing
