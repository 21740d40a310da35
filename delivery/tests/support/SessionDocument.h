// A writable test document with an exam (the model's test fixture) and an
// exam session over it, made on first use; plain and evaluator texts come
// from the exporters the plug-in installs.
#pragma once

#include <memory>

#include "delivery/DrawingArea.h"
#include "delivery/ExamSession.h"
#include "support/ExamDocument.h"
#include "textservices/EquationExporter.h"

namespace npoveq::delivery::testing {

class SessionDocumentTest : public model::testing::ExamDocumentTest {
 protected:
  void SetUp() override {
    equation::InstallEquationExporters();
    ExamDocumentTest::SetUp();
  }
  void TearDown() override {
    session.reset();
    // The areas' shared scratch text lives in this test's text engine;
    // the next test starts another.
    TextViewShutdown();
    ExamDocumentTest::TearDown();
    equation::RemoveEquationExporters();
  }

  ExamSession& Session() {
    if (!session) {
      session = std::make_unique<ExamSession>(
          nullptr, model::CArxCountedRef<model::MDocumentFile>(open->document.Get()));
    }
    return *session;
  }
  model::MQuizOptions& Options() { return *Session().GetOptions(); }
  model::CArxCountedRef<model::MFormattedText> NewText(const char* text) {
    model::CArxCountedRef<model::MFormattedText> made = Document().NewFormattedText();
    made->SetText(shell::UnicodeString(text));
    return made;
  }

  std::unique_ptr<ExamSession> session;
};

}  // namespace npoveq::delivery::testing
