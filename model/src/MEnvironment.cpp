// The model's store environment, its class registry and the version check.
#include "model/MEnvironment.h"

#include <new>

#include "base/PluginMemory.h"
#include "model/MAdornment.h"
#include "model/MAnswer.h"
#include "model/MCalcVariant.h"
#include "model/MDescriptorList.h"
#include "model/MExam.h"
#include "model/MExamNode.h"
#include "model/MFormattedText.h"
#include "model/MFormattedTextResource.h"
#include "model/MFunctionPlotResource.h"
#include "model/MGraphicResource.h"
#include "model/MLorim.h"
#include "model/MPreference.h"
#include "model/MQuestion.h"
#include "model/MQuizOptions.h"
#include "model/MResourceManager.h"
#include "model/MSectionNode.h"
#include "model/MStoreFormat.h"
#include "model/MStringResource.h"
#include "model/MStudyWizardOptions.h"
#include "store/ArxFailure.h"
#include "store/CArxBlob.h"
#include "store/CArxDatabase.h"
#include "store/CArxFormat.h"
#include "store/CArxMetaClass.h"
#include "store/CArxPartList.h"
#include "store/CArxPersist.h"
#include "store/CArxSelect.h"

namespace npoveq::model {
namespace {

using store::CArxFormat;
using store::CArxPersist;

// Index classes named by the index definitions.
constexpr int32_t kStringIndexClass = -6;
constexpr int32_t kLongIndexClass = -7;

// The store header's first long is the file type; anything up to the header
// length is no store.
constexpr int32_t kHeaderLength = 256;
// From this type on a class entry reserves 16 index slots, before it 4.
constexpr int32_t kFirstWideIndexType = 0x4F560005;

// Conversion tests: the old file's type is below the given one.
template <int32_t kBelow>
bool ConvertsBelow(const CArxFormat* oldFormat, const CArxFormat* newFormat) {
  // A null old format never converts; otherwise the class converts when the old format's file type
  // is below the template value: with kBelow 0x4F560009, type 0x4F560007 converts and 0x4F560009
  // does not.
  return oldFormat && oldFormat->GetFileType() < kBelow;
}

// The factory for ids 30 and 37 builds a plain CArxPersist, so an object stored under either id
// loads as neither MProblemSet nor MResource; the shown lookups check class ids before casting.
CArxPersist* MakePersist() { return new CArxPersist(); }

// One registration: the class id, its parent id, its name, the factory for loaded objects, and an
// optional key factory and conversion test. In kClasses every parent other than 0 and 1 appears in
// an earlier row.
struct ClassRow {
  int32_t id;
  int32_t parent;
  const char* name;
  store::ArxFactory factory;
  store::ArxKeyFactory keyFactory;
  store::ArxConversionTest conversion;
};

// The model's classes in registration order.
const ClassRow kClasses[] = {
    {11, 0, "CArxIDList", store::ArxMakeIDList, store::ArxIDKeyCallback, nullptr},
    // Problem sets are stored only as exams.
    {30, 1, "MProblemSet", MakePersist, nullptr, ConvertsBelow<0x4F56000B>},
    {29, 30, "MExam", MExam::Create, nullptr, ConvertsBelow<0x4F56000B>},
    {10, 1, "CArxPartMgr", store::CArxPartMgr::Create, nullptr, nullptr},
    // Nodes are stored only as section or exam nodes.
    {22, 10, "MNode", store::CArxPartMgr::Create, nullptr, nullptr},
    {31, 22, "MSectionNode", MSectionNode::Create, nullptr, nullptr},
    {33, 22, "MExamNode", MExamNode::Create, nullptr, ConvertsBelow<0x4F560009>},
    {24, 1, "MQuestion", MQuestion::Create, nullptr, ConvertsBelow<0x4F560009>},
    {27, 1, "MAnswer", MAnswer::Create, nullptr, ConvertsBelow<0x4F560009>},
    {2, 1, "CArxBlob", store::CArxBlob::Create, nullptr, nullptr},
    // Engine documents are stored only as formatted texts and style runs.
    {34, 2, "MLorim", store::CArxBlob::Create, nullptr, ConvertsBelow<0x4F560007>},
    {26, 34, "MFormattedText", MFormattedText::Create, nullptr, ConvertsBelow<0x4F560007>},
    {35, 34, "MStyleRunStructure", MStyleRunStructure::Create, nullptr, ConvertsBelow<0x4F560007>},
    {28, 1, "MAdornment", MAdornment::Create, nullptr, nullptr},
    {36, 1, "MResourceManager", MResourceManager::Create, nullptr, nullptr},
    // Resources are stored only as their subclasses.
    {37, 1, "MResource", MakePersist, nullptr, nullptr},
    {39, 37, "MGraphicResource", MGraphicResource::Create, nullptr, ConvertsBelow<0x4F560004>},
    {45, 37, "MFunctionPlotResource", MFunctionPlotResource::Create, nullptr, nullptr},
    {48, 37, "MFormattedTextResource", MFormattedTextResource::Create, nullptr, nullptr},
    {40, 37, "MInstructionResource", MInstructionResource::Create, nullptr, nullptr},
    {38, 37, "MStringResource", MStringResource::Create, nullptr, nullptr},
    {44, 1, "MCalcVariant", MCalcVariant::Create, nullptr, nullptr},
    {46, 1, "MPreference", MPreference::Create, nullptr, nullptr},
    {47, 37, "MNoteResource", MNoteResource::Create, nullptr, nullptr},
    {49, 48, "MOutlineResource", MOutlineResource::Create, nullptr, nullptr},
    {50, 1, "MQuizOptions", MQuizOptions::Create, nullptr, ConvertsBelow<0x4F560009>},
    {51, 1, "MStudyWizardOptions", MStudyWizardOptions::Create, nullptr, nullptr},
    {52, 1, "MDescriptorList", MDescriptorList::Create, nullptr, nullptr},
};

struct IndexRow {
  int32_t owner;
  int32_t indexClass;
  int32_t keyType;
  bool copiedToSubclasses;
};

// Applied only after every class row, since each owner is looked up by id; a row whose owner
// failed to register is skipped.
const IndexRow kIndexes[] = {
    {37, kStringIndexClass, 0x37000002, true},  // the resource's name
    {37, kStringIndexClass, 0x37000004, true},  // the resource's kind text
    {22, kLongIndexClass, 0x22000002, true},    // the parent node's object id
    {39, kStringIndexClass, 0x39000000, false},
};

// Slot of a file type, -1 for a type without one.
int FormatSlot(int32_t fileType) {
  // Type 0 shares slot 0 with kFirstFormatID; type kFirstFormatID + k takes slot k, so
  // kFirstFormatID + 2 gives slot 2.
  if (fileType == 0) return 0;
  if (fileType < kFirstFormatID || fileType > kCurrentFormatID) return -1;
  return fileType - kFirstFormatID;
}

std::unique_ptr<CArxFormat> MakeFormat(int32_t fileType, int32_t version, int32_t slotType) {
  // The slot's type, not the file's, picks 4 or 16 index slots, so a type-0 file is sized as
  // kFirstFormatID; the other format parameters are the same for every type.
  int32_t indexSlots = slotType < kFirstWideIndexType ? 4 : 16;
  return std::make_unique<MStoreFormat>(fileType, version, 1, 1, 1, 1, 16, indexSlots);
}

}  // namespace

// ---- The base environment and its queue.

MBaseEnvironment::~MBaseEnvironment() {
  // Queued operations are deleted unrun, last first, before the array goes.
  if (!queue_) return;
  for (int32_t i = queue_->GetCount() - 1; i >= 0; --i) {
    delete static_cast<store::PendingOperation*>(queue_->At(i));
  }
  queue_.reset();
}

void MBaseEnvironment::QueuePending(store::PendingOperation* operation) {
  // Ownership is taken at once: if making the array or appending fails, the operation is deleted;
  // a null operation is dropped.
  std::unique_ptr<store::PendingOperation> owned(operation);
  if (!owned) return;
  if (!queue_) {
    try {
      queue_ = std::make_unique<PointerArray>();
    } catch (const std::bad_alloc&) {
      store::ArxFail(store::kArxOutOfMemory);
    }
  }
  queue_->Append(owned.get());
  owned.release();
}

// The last queued runs first; each operation leaves the queue and is deleted whether or not it
// failed, and operations queued during a run are run too. Only the first failure's code and
// message are raised again, after the queue is freed.
void MBaseEnvironment::RunPending() {
  if (!queue_) return;
  int16_t firstCode = 0;
  const char* firstMessage = nullptr;
  while (queue_->GetCount() > 0) {
    int32_t last = queue_->GetCount() - 1;
    std::unique_ptr<store::PendingOperation> operation(
        static_cast<store::PendingOperation*>(queue_->At(last)));
    queue_->RemoveAt(last);
    int32_t result = 0;
    int16_t code = store::ArxCatch([&] { operation->Run(&result); });
    if (code != 0 && firstCode == 0) {
      firstCode = code;
      firstMessage = store::ArxLastFailureMessage();
    }
  }
  queue_.reset();
  if (firstCode != 0) store::ArxFail(firstCode, firstMessage);
}

void MBaseEnvironment::CancelPending(store::PendingOperation* operation) {
  // Only the match nearest the end is removed and deleted; an operation not in the queue is left
  // undeleted.
  if (!queue_) return;
  for (int32_t i = queue_->GetCount() - 1; i >= 0; --i) {
    if (queue_->At(i) != operation) continue;
    queue_->RemoveAt(i);
    delete operation;
    return;
  }
}

int32_t MBaseEnvironment::PurgeCurrent(int32_t amount) {
  // Purges only the current database, if any, and always reports 0.
  if (store::CArxDatabase* current = store::CArxDatabase::Current()) current->Purge(amount);
  return 0;
}

// once is ignored: every call runs the whole queue.
void MBaseEnvironment::Service(bool once) { RunPending(); }

// ---- The model's environment.

MEnvironment::MEnvironment(store::ArxProgressHook progress)
    : savedLimit_(store::ArxGetMemoryLimit()),
      savedProgress_(store::ArxSetProgressHook(progress)),
      savedLowMemory_(store::ArxSetLowMemoryHandler(shell::RecoverMemory)) {
  // The previous limit, progress hook and low-memory handler were saved in the initializer list
  // before being replaced; the destructor restores them in reverse order.
  store::ArxSetMemoryLimit(kModelMemoryBudget);
  RegisterModelClasses();
  InstallTextPurge();
}

MEnvironment::~MEnvironment() {
  RemoveTextPurge();
  store::ArxSetLowMemoryHandler(savedLowMemory_);
  store::ArxSetProgressHook(savedProgress_);
  store::ArxSetMemoryLimit(savedLimit_);
}

const CArxFormat* MEnvironment::GetFormat(store::CArxStream* stream, bool flag, int32_t version,
                                          int32_t fileType) {
  // Formats are cached per slot: the first request makes the slot's format; a later one with the
  // same version reuses it and retags its file type, so type 0 and kFirstFormatID share one
  // object. Another version is found or added in otherVersions_ by version and type; an unknown
  // type gives nullptr.
  int slot = FormatSlot(fileType);
  if (slot < 0) return nullptr;
  int32_t slotType = kFirstFormatID + slot;
  std::unique_ptr<CArxFormat>& format = formats_[slot];
  if (!format) {
    format = MakeFormat(fileType == 0 ? kFirstFormatID : fileType, version, slotType);
    return format.get();
  }
  if (format->GetVersion() == version) {
    format->SetFileType(fileType);
    return format.get();
  }
  for (std::unique_ptr<CArxFormat>& other : otherVersions_) {
    if (other->GetVersion() != version || other->GetFileType() != fileType) continue;
    return other.get();
  }
  otherVersions_.push_back(MakeFormat(fileType, version, slotType));
  return otherVersions_.back().get();
}

void RegisterModelClasses() {
  // Store classes are registered first; each metaclass is made with new and not kept here. A row
  // that runs out of memory is skipped, and its index rows then find no owner.
  store::ArxRegisterStoreClasses();
  for (const ClassRow& row : kClasses) {
    // A metaclass belongs to the registry once made.
    try {
      new store::CArxMetaClass(row.id, row.parent, row.name, row.factory, row.keyFactory, row.conversion);
    } catch (const std::bad_alloc&) {
      // Left out: the store then does not know the class.
    }
  }
  for (const IndexRow& row : kIndexes) {
    store::CArxMetaClass* owner = store::CArxMetaClass::Find(row.owner);
    if (owner) owner->AddIndex(row.indexClass, row.keyType, 0, row.copiedToSubclasses);
  }
}

// ---- Version status.

int GetVersionStatus(store::CArxDatabase* database) {
  store::CArxFileStream* stream = database ? database->GetFileStream() : nullptr;
  if (!stream) return kNoDocument;
  // The stream is opened read-only only when it was closed, and closed again afterwards, so its
  // open state is unchanged.
  bool wasOpen = stream->IsOpen();
  int status = kNotCompatible;
  int16_t code = store::ArxCatch([&] {
    if (!wasOpen) stream->Open(store::kArxReadAccess);
    // A stream no longer than kHeaderLength stays kNotCompatible; otherwise the type is the long
    // at offset 0.
    if (stream->GetLength() <= kHeaderLength) return;
    stream->SetMark(0);
    int32_t fileType = stream->ReadLong(store::ArxTag("type"));
    // Equal to kCurrentFormatID is current, from kFirstFormatID up to below it is older, above it
    // up to kLastReservedFormatID is newer; any other type stays kNotCompatible, as does a read
    // failure.
    if (fileType == 0) {
      status = kNoDocument;
    } else if (fileType == kCurrentFormatID) {
      status = kCurrentVersion;
    } else if (fileType >= kFirstFormatID && fileType < kCurrentFormatID) {
      status = kOlderVersion;
    } else if (fileType > kCurrentFormatID && fileType <= kLastReservedFormatID) {
      status = kNewerVersion;
    }
  });
  if (code != 0) status = kNotCompatible;
  if (!wasOpen && stream->IsOpen()) stream->Close();
  return status;
}

shell::UnicodeString GetPluginName() { return shell::UnicodeString("Orvanta Plugin"); }

shell::UnicodeString GetPluginVersion() { return shell::UnicodeString("7.4"); }

}  // namespace npoveq::model
