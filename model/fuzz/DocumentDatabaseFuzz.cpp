// Fuzz target: opens outside bytes as a test's document database through
// the model's environment, as the test window opens a download: version
// check, a read-only open, the exam with its links, texts, descriptors and
// quiz options, every object of every model class with the texts of
// adornments, preference records and quiz options. Then a writable copy,
// which converts an older format, takes a new adornment and a preference,
// changes the exam and its quiz options, and is saved. Any damage must end in a store failure or an empty
// answer, never a crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/CArxCountedRef.h"
#include "model/MAdornment.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "model/MNode.h"
#include "model/MPreference.h"
#include "model/MQuizOptions.h"
#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxPersist.h"
#include "store/testing/MemoryStore.h"

namespace {

using namespace npoveq;
using model::CArxCountedRef;

// Every class the model registers, the store's part managers and blobs
// among them.
constexpr int32_t kClasses[] = {2,  10, 11, 22, 24, 26, 27, 28, 29, 30, 31, 33, 34, 35,
                                36, 37, 38, 39, 40, 44, 45, 46, 47, 48, 49, 50, 51, 52};

void WalkExam(model::MExam& exam) {
  (void)exam.GetRootNode();
  (void)exam.GetStartNode();
  (void)exam.CountCurrentChildren();
  (void)exam.GetAdornment();
  (void)exam.GetFormattedTextRef();
  (void)exam.GetDescription().Length();
  (void)exam.GetCreationDate();
  (void)exam.GetModificationDate();
  (void)exam.GetOrderCodes();
  for (int32_t kind = -1; kind <= 7; ++kind) {
    (void)exam.GetTypeName(kind);
    (void)exam.GetTypeOrder(kind, true);
  }
  for (model::MFontSpec* font : {&exam.GetFontSpec0(), &exam.GetFontSpec1(), &exam.GetFontSpec3(),
                                 &exam.GetFontSpec5(), &exam.GetFontSpec6(), &exam.GetFontSpec7()}) {
    shell::UnicodeString name;
    font->GetFontName(name);
  }
  (void)exam.GetBaseName();
  (void)exam.FindQuizOptions();
}

void WalkQuizOptions(model::MQuizOptions& options) {
  (void)options.GetTestTime().Length();
  (void)options.GetWarnTime().Length();
  (void)options.GetUserId().SystemText();
  (void)options.GetStudentId().Length();
  (void)options.IsScored();
}

void WalkObjects(model::MDocumentDatabase& database) {
  for (int32_t classID : kClasses) {
    std::vector<store::CArxPersist*> objects;
    (void)store::ArxCatch([&] { database.FindObject(classID, nullptr, false, &objects); });
    for (store::CArxPersist* object : objects) {
      (void)store::ArxCatch([&] {
        if (object->GetClassID() == model::kAdornmentClass) {
          (void)static_cast<model::MAdornment*>(object)->GetText();
        } else if (object->GetClassID() == model::kExamClass) {
          WalkExam(*static_cast<model::MExam*>(object));
        } else if (object->GetClassID() == model::kQuizOptionsClass) {
          WalkQuizOptions(*static_cast<model::MQuizOptions*>(object));
        } else if (object->GetClassID() == model::kPreferenceClass) {
          auto* preference = static_cast<model::MPreference*>(object);
          (void)preference->GetText(true, true);
          (void)preference->GetText(false, false);
        }
        (void)model::GetDocumentFileOf(object);
      });
      object->RemoveReference();
    }
  }
}

void OpenDocument(const uint8_t* data, size_t size, bool writable) {
  store::testing::MemoryFile file;
  file.bytes.assign(data, data + size);
  CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  if (!document->GetDatabase()->SetStreamParameter(&file)) return;
  int status = document->GetVersionStatus();
  // The test window refuses these.
  if (status == model::kNotCompatible || status == model::kNewerVersion) return;
  if (!document->Open(writable)) return;
  (void)document->GetExam();
  (void)document->GetProblemSet();
  WalkObjects(*document->GetDatabase());
  if (writable) {
    (void)store::ArxCatch([&] {
      CArxCountedRef<model::MAdornment> adornment = document->NewAdornment();
      adornment->SetText(document->NewFormattedText());
      auto* preference = new model::MPreference();
      preference->SetText(shell::UnicodeString("fuzz"), true, true);
      document->AddObject(preference);
    });
    (void)store::ArxCatch([&] {
      CArxCountedRef<model::MProblemSet> exam = document->GetExam();
      if (exam.IsNull()) return;
      auto* asExam = static_cast<model::MExam*>(exam.Get());
      (void)asExam->NextSerialNumber();
      asExam->SetDescription(shell::UnicodeString("fuzzed"));
      asExam->GetQuizOptions()->SetCorrectCount(1);
    });
    (void)document->SaveDocument();
    document->Purge();
  }
  document->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static model::MEnvironment* environment = [] {
    auto* made = new model::MEnvironment();
    // A budget small enough that walks purge on the way.
    store::ArxSetMemoryLimit(64 * 1024);
    return made;
  }();
  (void)environment;
  if (size > (1u << 22)) return 0;
  OpenDocument(data, size, /*writable=*/false);
  OpenDocument(data, size, /*writable=*/true);
  return 0;
}
