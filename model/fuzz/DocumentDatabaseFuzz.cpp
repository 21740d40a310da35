// Fuzz target: opens outside bytes as a test's document database through
// the model's environment, as the test window opens a download: version
// check, a read-only open, the exam with its links, texts, descriptors and
// quiz options, every object of every model class with the texts of
// adornments, preference records and quiz options, the outline's walks,
// names and children, questions' names, resources and their manager's
// look-ups, descriptor labels and study-wizard values, questions' answers
// with their texts and alternatives, the answer nodes and the XML summary.
// Then a writable
// copy, which converts an older format, takes a new adornment and a
// preference, changes the exam and its quiz options, grows the outline and
// the resources, shuffles answers, orders the questions by every mode, and
// is saved. Any damage must end in a store failure or
// an empty answer, never a crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/CArxCountedRef.h"
#include "model/MAdornment.h"
#include "model/MAnswer.h"
#include "model/MDescriptorList.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MExam.h"
#include "model/MNode.h"
#include "model/MNodeArray.h"
#include "model/MPreference.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "model/MResourceManager.h"
#include "model/MRunTimeNodes.h"
#include "model/MStringResource.h"
#include "model/MStudyWizardOptions.h"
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

// Every getter is called only for its effect and its result is dropped. An over-read or crash
// while decoding an exam's fields shows up under the sanitizer.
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
  // Starts at -1, so type names and orders are also asked for a negative kind.
  for (int32_t kind = -1; kind <= 7; ++kind) {
    (void)exam.GetTypeName(kind);
    (void)exam.GetTypeOrder(kind, true);
  }
  // Font specs 0, 1, 3, 5, 6 and 7 are read, and each one's name is fetched into a fresh string.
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

// Reads a node's own fields, then checks its links: the index of the node under its parent,
// children at the edges, and its question.
void WalkNode(model::MNode& node) {
  (void)node.GetName();
  (void)node.GetNumber();
  (void)node.GetLevel();
  (void)node.GetDepth();
  (void)node.CountQuestions();
  model::MNodeArray collected;
  node.CollectQuestionNodes(collected);
  (void)node.GetTitle().Length();
  (void)node.GetDisplayName();
  (void)node.GetLocationText();
  (void)node.IsLocked();
  (void)node.GetContentClassID();
  const char* name = nullptr;
  (void)node.GetField(model::kNodeNameField, store::kArxTypeStringPointer, &name);
  // IndexOfChild is asked only when a parent is set, so a root without a parent is not
  // dereferenced.
  CArxCountedRef<model::MNode> parent = node.GetParent();
  if (parent.IsSet()) (void)parent->IndexOfChild(&node);
  int count = node.CountChildren();
  // Positions 0 and count + 1 probe past the ends, next to the first children and the last.
  for (int position : {0, 1, 2, count, count + 1}) {
    CArxCountedRef<model::MNode> child = node.GetChild(position);
    // NextChild runs only on a child that was actually found.
    if (child.IsSet()) (void)node.NextChild(child.Get());
  }
  CArxCountedRef<model::MQuestion> question = node.GetQuestion();
  if (question.IsSet()) {
    (void)question->GetTopic().Length();
    (void)question->GetNodeFlag();
  }
}

void WalkQuestion(model::MQuestion& question) {
  (void)question.GetResourceManager();
  (void)question.GetInstructionName().Length();
  (void)question.GetKindName();
  (void)question.GetVariantText();
  (void)question.GetPageText();
  (void)question.FindCorrectAnswer(1);
  (void)question.GetQuestionText();
  (void)question.GetTextRef4();
  // Answer indexes 0–3, count and count + 1 are tried. A null answer is skipped, so only its
  // look-up is tested.
  int32_t count = question.GetAnswerCount();
  for (int32_t n : {0, 1, 2, 3, count, count + 1}) {
    CArxCountedRef<model::MAnswer> answer = question.GetAnswer(n);
    if (answer.IsNull()) continue;
    (void)question.IndexOfAnswer(answer.Get());
    (void)answer->GetText();
    (void)answer->GetSecondText();
    int32_t parts = answer->GetPartCount();
    // Asks for the first part and for the part at the reported count, which may itself be 0 or
    // negative.
    for (int32_t part : {1, parts}) (void)answer->GetPartText(part);
    // Maps the answer back to its answer node and reads that node's class only when one comes
    // back.
    CArxCountedRef<model::MNode> node = model::MAnswerNode::ForAnswer(answer.Get());
    if (node.IsSet()) (void)node->GetContentClassID();
  }
}

void WalkResourceManager(model::MResourceManager& manager) {
  (void)manager.GetCounter().Length();
  (void)manager.GetProblemSet();
  // "SR:" has nothing after its prefix; the other names each carry a one-letter part.
  for (const char* name : {"SR:", "IR:x", "NT:x", "GR:x", "FP:x"}) {
    (void)manager.FindByName(model::MResourceName(name));
    (void)manager.FindString(model::MResourceName(name));
  }
  // The selection is owned by the unique_ptr. When SelectByKind gives none, the loop never starts.
  // Otherwise it ends when NextResource returns null.
  std::unique_ptr<model::MResourceSelection> kinds(manager.SelectByKind(shell::UnicodeString("Topic")));
  for (model::MResource* resource = kinds ? kinds->CurrentResource() : nullptr; resource;
       resource = kinds->NextResource()) {
    (void)resource->GetDisplayText();
  }
}

void WalkObjects(model::MDocumentDatabase& database) {
  // Each class gets its own ArxCatch, so a store failure while finding one class does not stop the
  // classes after it.
  for (int32_t classID : kClasses) {
    std::vector<store::CArxPersist*> objects;
    (void)store::ArxCatch([&] { database.FindObject(classID, nullptr, false, &objects); });
    for (store::CArxPersist* object : objects) {
      (void)store::ArxCatch([&] {
        // The first matching branch wins. Exact class IDs are tested by GetClassID; the From
        // look-ups give null for other kinds and fall through. Moving a branch changes which walk
        // an object gets.
        if (object->GetClassID() == model::kAdornmentClass) {
          (void)static_cast<model::MAdornment*>(object)->GetText();
        } else if (object->GetClassID() == model::kExamClass) {
          WalkExam(*static_cast<model::MExam*>(object));
        } else if (object->GetClassID() == model::kQuizOptionsClass) {
          WalkQuizOptions(*static_cast<model::MQuizOptions*>(object));
        } else if (model::MNode* node = model::MNode::From(object)) {
          WalkNode(*node);
        } else if (model::MResourceManager* manager = model::MResourceManager::From(object)) {
          WalkResourceManager(*manager);
        } else if (model::MStringResource* resource = model::MStringResource::From(object)) {
          (void)resource->GetText().Length();
          int32_t length = 0;
          (void)resource->GetField(model::kStringResourceLengthField, store::kArxTypeLong, &length);
        } else if (model::MDescriptorList* list = model::MDescriptorList::From(object)) {
          for (int n = 0; n <= 6; ++n) (void)list->GetText(n);
        } else if (object->GetClassID() == model::kStudyWizardOptionsClass) {
          (void)static_cast<model::MStudyWizardOptions*>(object)->GetText(1).Length();
        } else if (model::MQuestion* question = model::MQuestion::From(object)) {
          WalkQuestion(*question);
        } else if (object->GetClassID() == model::kPreferenceClass) {
          auto* preference = static_cast<model::MPreference*>(object);
          (void)preference->GetText(true, true);
          (void)preference->GetText(false, false);
        }
        (void)model::GetDocumentFileOf(object);
      });
      // Drops this object's reference after its walk, one call per collected object.
      object->RemoveReference();
    }
  }
}

// Runs in this order: attach the bytes, check the version, open, read everything, export, and,
// when writable, edit, save and purge. Close is reached only after a successful Open; each earlier
// failure returns.
void OpenDocument(const uint8_t* data, size_t size, bool writable) {
  // Declared before the document, so it is destroyed after it and the document never outlives the
  // stream it reads.
  store::testing::MemoryFile file;
  file.bytes.assign(data, data + size);
  CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  if (!document->GetDatabase()->SetStreamParameter(&file)) return;
  // Only these two statuses stop here; an older format goes on and is converted by the writable
  // open.
  int status = document->GetVersionStatus();
  // The test window refuses these.
  if (status == model::kNotCompatible || status == model::kNewerVersion) return;
  if (!document->Open(writable)) return;
  (void)document->GetExam();
  (void)document->GetProblemSet();
  WalkObjects(*document->GetDatabase());
  (void)store::ArxCatch([&] { (void)document->ExportXml(); });
  if (writable) {
    (void)store::ArxCatch([&] {
      CArxCountedRef<model::MAdornment> adornment = document->NewAdornment();
      adornment->SetText(document->NewFormattedText());
      // Made with new and handed straight to AddObject, with no counted reference kept here.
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
      // The exam's quiz options are changed through the exam; this group also bumps the serial
      // number and sets the description.
      asExam->GetQuizOptions()->SetCorrectCount(1);
    });
    (void)store::ArxCatch([&] {
      CArxCountedRef<model::MProblemSet> exam = document->GetExam();
      if (exam.IsNull()) return;
      CArxCountedRef<model::MResourceManager> manager = exam->GetResourceManager();
      if (manager.IsSet()) {
        CArxCountedRef<model::MStringResource> value =
            manager->NewStringResource(shell::UnicodeString("Topic"));
        // Only a string resource that was actually created gets its text.
        if (value.IsSet()) value->SetText(shell::UnicodeString("fuzz"));
      }
      CArxCountedRef<model::MDescriptorList> list = exam->GetDescriptorList();
      if (list.IsSet()) (void)list->GetResource(2, true);
      CArxCountedRef<model::MNode> root = exam->GetRootNode();
      if (root.IsNull()) return;
      auto* asExam = static_cast<model::MExam*>(exam.Get());
      // Each of the four modes is set before its own ordering, so questions are reordered four
      // times in one document.
      for (int32_t mode : {0, 1, 2, 3}) {
        asExam->SetOrderMode(mode);
        (void)asExam->OrderQuestions(nullptr);
      }
      // Takes the child at position 1 of the root, then its question if it has one.
      CArxCountedRef<model::MNode> first = root->GetChild(1);
      CArxCountedRef<model::MQuestion> question =
          first.IsSet() ? first->GetQuestion() : CArxCountedRef<model::MQuestion>();
      if (question.IsSet()) question->ShuffleAnswers();
      CArxCountedRef<model::MNode> added = exam->NewQuestionNode(nullptr);
      // A new question node goes in at position 1, after which the child at the last position is
      // removed.
      if (added.IsSet()) root->InsertChild(added.Get(), 1);
      (void)root->RemoveChild(root->CountChildren());
    });
    (void)document->SaveDocument();
    // Purge follows the save, once the edits are written.
    document->Purge();
  }
  document->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One environment is made on the first input and kept for the whole process, never deleted. The
  // 64 KiB memory limit is set with it, once.
  static model::MEnvironment* environment = [] {
    auto* made = new model::MEnvironment();
    // A budget small enough that walks purge on the way.
    store::ArxSetMemoryLimit(64 * 1024);
    return made;
  }();
  (void)environment;
  // Inputs over 1 << 22 bytes (4 MiB) are skipped.
  if (size > (1u << 22)) return 0;
  // The same bytes are opened twice: first read-only, then writable. Each opening works on its own
  // copy in a fresh MemoryFile.
  OpenDocument(data, size, /*writable=*/false);
  OpenDocument(data, size, /*writable=*/true);
  return 0;
}
